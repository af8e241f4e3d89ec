#pragma once
// The password-based MAC that protects the issue and key-update engines'
// messages, and the ProtectedPart (header and body) over which both that MAC
// and the signed protections are computed. The MAC key is the first 8 bytes
// of the one-way function applied iteration-count times to the salt and the
// secret; both sides fix the parameters, so no PBMParameter travels.
//
// One object serves one make or one verify; the secret and every derived
// key are wiped when they are released.

#include "ASN1/OctetArray.h"

class ctPKIProtection : public CToolkitBase {
public:
    ctPKIProtection();
    // Verifies der at once without parameters; the result is not kept, and
    // with no secret set it can only fail.
    explicit ctPKIProtection(qltoolkit::OctetArray& der);
    ~ctPKIProtection() override;

    void setPassword(qltoolkit::OctetArray& secret);
    void setParameter(qltoolkit::OctetArray& salt, int iterationCount);
    // A crypto-core hash id (220 SHA-1), not an OID.
    void setOwfAlgorithmOID(int hashId);
    // A crypto-core MAC id: 300 DES CBC-MAC, 310 HMAC-MD5, 311 HMAC-SHA1.
    void setMacAlgorithmOID(int macId);
    void setProtectedPart(qltoolkit::OctetArray& header, qltoolkit::OctetArray& body);
    qltoolkit::OctetArray& getProtectedPart() { return protectedPart_; }

    // The protection BIT STRING (the first 8 MAC bytes), or the unchanged
    // (empty) buffer when the MAC id is neither 300 nor 311 or a step fails.
    qltoolkit::OctetArray& makePKIProtectionInfo();
    // 0 when der is a BIT STRING holding the MAC of the ProtectedPart under
    // the key derived from the salt and the secret in either order; the BIT
    // STRING's code; the digest's code; 3419 for no secret, no ProtectedPart,
    // a MAC id other than 300, 310 and 311, or a MAC that differs.
    int verifyPKIProtectionInfo(qltoolkit::OctetArray& der);

private:
    // The 8-byte key from first || second; 0 or the digest's code.
    int deriveKey(const qltoolkit::OctetArray& first, const qltoolkit::OctetArray& second,
                  qltoolkit::OctetArray& key);

    qltoolkit::OctetArray secret_;
    qltoolkit::OctetArray salt_;
    int iterationCount_ = 0;
    int owf_ = 0;
    int mac_ = 0;
    qltoolkit::OctetArray protectedPart_;
    qltoolkit::OctetArray protection_;
};

/*
 * Computes and checks the password-based MAC of a CMP ProtectedPart through the crypto core.
 * Callers first fill the secret, salt, iteration count, hash id and MAC id through the setters,
 * and the header and body through setProtectedPart, which stores their DER encoding.
 * makePKIProtectionInfo and verifyPKIProtectionInfo then both derive the 8-byte key with deriveKey
 * and run the core's MAC over that stored encoding. The make side returns a member buffer that
 * stays as it was on any failure; the verify side returns a code and traces each failure.
 */
#include "rfc2510/ctPKIProtection.h"

#include "ASN1/asnBitString.h"
#include "QLCrypto/QLCrypto.h"
#include "rfc2510/stProtectedPart.h"

using qltoolkit::OctetArray;

namespace {
const int DES_CBC_MAC = 300;
const int HMAC_MD5 = 310;
const int HMAC_SHA1 = 311;
const int KEY_LENGTH = 8;
const int NON_APPROVED = 2;
const char VERIFY_FN[] = "ctPKIProtection::verifyPKIProtectionInfo";

// DES is outside the approved mode: the core must be in mode 2 to use it.
void allowDes()
{
    // The state is changed only when it differs, so a core already in mode 2 is left alone.
    // makePKIProtectionInfo calls this for either MAC id it supports; verifyPKIProtectionInfo
    // calls it only for DES CBC-MAC.
    if (QLC_CheckState() != NON_APPROVED)
        QLC_ChangeState(NON_APPROVED);
}
} // namespace

ctPKIProtection::ctPKIProtection() = default;

ctPKIProtection::ctPKIProtection(OctetArray& der)
{
    verifyPKIProtectionInfo(der);
}

ctPKIProtection::~ctPKIProtection() = default;

void ctPKIProtection::setPassword(OctetArray& secret)
{
    secret_.clearOctetValue();
    secret_.setOctetValue(secret);
}

void ctPKIProtection::setParameter(OctetArray& salt, int iterationCount)
{
    salt_.clearOctetValue();
    salt_.setOctetValue(salt);
    iterationCount_ = iterationCount;
}

void ctPKIProtection::setOwfAlgorithmOID(int hashId) { owf_ = hashId; }
void ctPKIProtection::setMacAlgorithmOID(int macId) { mac_ = macId; }

void ctPKIProtection::setProtectedPart(OctetArray& header, OctetArray& body)
{
    stProtectedPart part;
    part.setHeader(header);
    part.setBody(body);
    protectedPart_.clearOctetValue();
    protectedPart_.setOctetValue(part.doASNEncoding());
}

// The first QLC_Digest call passes no output buffer and only reports the digest length. A length
// under 8 fails with 3419, because the key is cut to the first 8 bytes. With an iteration count of
// 3, the input is hashed once here and the digest is rehashed twice in the loop, each round
// writing into a fresh buffer that is then swapped in.
int ctPKIProtection::deriveKey(const OctetArray& first, const OctetArray& second, OctetArray& key)
{
    OctetArray input(first);
    input + second;
    int length = 0;
    int rc = QLC_Digest(owf_, input.getOctetValue(), input.getOctetLength(), nullptr, &length);
    if (rc != 0 || length < KEY_LENGTH)
        return rc != 0 ? rc : 3419;
    OctetArray digest;
    digest.allocateForWrite(length);
    rc = QLC_Digest(owf_, input.getOctetValue(), input.getOctetLength(), digest.getOctetValue(),
                    &length);
    // A count of 0 or 1 applies the function once.
    for (int i = 1; rc == 0 && i < iterationCount_; ++i) {
        OctetArray next;
        next.allocateForWrite(length);
        rc = QLC_Digest(owf_, digest.getOctetValue(), length, next.getOctetValue(), &length);
        digest.swap(next);
    }
    if (rc != 0)
        return rc;
    key.clearOctetValue();
    // Only the first KEY_LENGTH bytes of the last digest become the key, whatever the hash's own
    // length; key is replaced only on success.
    key.setOctetValue(digest.getOctetValue(), KEY_LENGTH);
    return 0;
}

OctetArray& ctPKIProtection::makePKIProtectionInfo()
{
    if (mac_ != DES_CBC_MAC && mac_ != HMAC_SHA1)
        return protection_;
    if (protectedPart_.getOctetLength() == 0)
        return protection_;
    allowDes();
    OctetArray key;
    if (deriveKey(salt_, secret_, key) != 0)
        return protection_;
    int length = 0;
    // As in deriveKey, the first call only sizes the MAC and the second fills it. A MAC shorter
    // than 8 bytes is refused, because exactly its first 8 bytes go into the BIT STRING, with no
    // unused bits.
    if (QLC_GenerateMAC(mac_, key.getOctetValue(), KEY_LENGTH, protectedPart_.getOctetValue(),
                        protectedPart_.getOctetLength(), nullptr, &length) != 0 ||
        length < KEY_LENGTH)
        return protection_;
    OctetArray mac;
    mac.allocateForWrite(length);
    if (QLC_GenerateMAC(mac_, key.getOctetValue(), KEY_LENGTH, protectedPart_.getOctetValue(),
                        protectedPart_.getOctetLength(), mac.getOctetValue(), &length) != 0)
        return protection_;
    qltoolkit::asnBitString bits;
    if (bits.setValue(mac.getOctetValue(), KEY_LENGTH, 0) != 0)
        return protection_;
    protection_.setOctetValue(bits.doASNEncoding());
    return protection_;
}

int ctPKIProtection::verifyPKIProtectionInfo(OctetArray& der)
{
    qltoolkit::asnBitString bits;
    int rc = bits.doASNDecoding(der);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, VERIFY_FN, rc, bits.getDebugMsg());
        return rc;
    }
    // An id this class cannot recompute, an empty secret (anyone could make
    // that MAC) or nothing to compare against never passes.
    if ((mac_ != DES_CBC_MAC && mac_ != HMAC_MD5 && mac_ != HMAC_SHA1) ||
        secret_.getOctetLength() == 0 || protectedPart_.getOctetLength() == 0) {
        QL_TRACE(*this, VERIFY_FN, 3419, "Fail To Verify ");
        return 3419;
    }
    if (mac_ == DES_CBC_MAC)
        allowDes();
    OctetArray& received = bits.getValue();
    // Our own messages put the salt first, peers have been seen to put the
    // secret first: either derivation is accepted, both need the secret.
    const OctetArray* orders[2][2] = {{&salt_, &secret_}, {&secret_, &salt_}};
    // The salt-first key is tried before the secret-first one. A BIT STRING with unused bits can
    // match neither. A digest failure in either order ends the check at once with the digest's
    // code, without trying the other order.
    for (auto& order : orders) {
        OctetArray key;
        rc = deriveKey(*order[0], *order[1], key);
        if (rc != 0) {
            QL_TRACE(*this, VERIFY_FN, rc, "Fail To Generate otPasswordAndSalt Messagedigest");
            return rc;
        }
        if (bits.getUnUsedBit() == 0 &&
            QLC_VerifyMAC(mac_, key.getOctetValue(), KEY_LENGTH, protectedPart_.getOctetValue(),
                          protectedPart_.getOctetLength(), received.getOctetValue(),
                          received.getOctetLength()) == 0)
            return 0;
    }
    QL_TRACE(*this, VERIFY_FN, 3419, "Fail To Verify ");
    return 3419;
}

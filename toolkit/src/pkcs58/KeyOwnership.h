#pragma once
// Whether a private key belongs to a certificate. The PFX readers and the
// certificate-management flows decide it the same way: a probe signed with
// the key must verify under the certificate's public key, so a key that
// merely arrives next to a certificate is never taken for its own.

#include "ASN1/OctetArray.h"

class PrivateKeyInfo;

namespace qlkeyowner {

enum class Ownership {
    Owned,     // the key signed the probe and the certificate's key verified it
    NotOwned,  // the certificate's key is one the core signs with, and the probe failed
    Undecided  // the core signs with no key of the certificate's kind (an EC
               // curve it lacks, an RSA or KCDSA size it lacks, EC-KCDSA)
};

// Proves key against certDer by signing: RSA, ECDSA on every curve the core
// has, KCDSA (both of its key OIDs) with the certificate's domain
// parameters. key is a decoded PrivateKeyInfo.
Ownership keyOwnership(qltoolkit::OctetArray& certDer, PrivateKeyInfo& key);

// The certificate-management flows sign their messages with RSA, P-224 and
// P-256 keys only, so they take a key only when it proves itself on RSA or
// on P-224, P-256 or P-384; any other key is not the certificate's.
// rawKey is the inner key DER of a PrivateKeyInfo (RSAPrivateKey or
// ECPrivateKey).
bool keyMatchesCertificate(qltoolkit::OctetArray& certDer, qltoolkit::OctetArray& rawKey);

} // namespace qlkeyowner

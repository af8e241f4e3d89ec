#pragma once
// Whether a private key belongs to a certificate. The PFX readers and the
// certificate-management flows decide it the same way: a probe signed with
// the key must verify under the certificate's public key, so a key that
// merely arrives next to a certificate is never taken for its own.

#include "ASN1/OctetArray.h"

namespace qlkeyowner {

// rawKey is the inner key DER of a PrivateKeyInfo (RSAPrivateKey or
// ECPrivateKey). Only RSA and the EC curves P-224, P-256 and P-384 are told
// apart; any other key, or one that cannot sign, is not the certificate's.
bool keyMatchesCertificate(qltoolkit::OctetArray& certDer, qltoolkit::OctetArray& rawKey);

} // namespace qlkeyowner

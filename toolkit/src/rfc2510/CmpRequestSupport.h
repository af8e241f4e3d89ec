#pragma once
// Pieces the issue, key-update and revocation engines share when they
// build a certificate request and take the issued certificates apart: new
// key pairs, the request and its proof of possession, the private-key
// operation that signs them and the revocation request, and the
// key-management certificate that the CA returns encrypted under DES-OFB.

#include "ASN1/OctetArray.h"
#include "rfc2510/stEncryptedValue.h"

namespace cmprequest {

using qltoolkit::OctetArray;

// A pair of keyType from the crypto core. With fullBits 1024 or 2048 the
// RSA modulus must have exactly that many bits; a generator that keeps
// missing it is broken, so after 20 pairs the request fails. 0, or 3115
// recorded on self under fn.
int generatePair(CToolkitBase& self, const char* fn, int keyType, int fullBits, OctetArray& pub,
                 OctetArray& priv);

// POPOSigningKeyInput { sender [0], publicKey }.
OctetArray popInput(OctetArray& sender, OctetArray& spki);
// CertRequest { certReqId, CertTemplate { publicKey }, controls when given }.
OctetArray certRequest(int id, OctetArray& spki, OctetArray* controls = nullptr);
// ProofOfPossession signature [1] POPOSigningKey; empty when an encoding
// fails.
OctetArray proofOfPossession(OctetArray& input, const char* signatureOid, OctetArray& signature);

// The body of an ir or kur: CertReqMessages of the signing request (with
// regInfo when given) and, when kmReq is not empty, the key-management
// request. 0, or 3108/3620 recorded on self under fn.
int requestBody(CToolkitBase& self, const char* fn, int bodyType, OctetArray& signReq,
                OctetArray& signPop, OctetArray& regInfo, OctetArray& kmReq, OctetArray& kmPop,
                OctetArray& body);

// The crypto core's private-key operation (scheme 31): a PKCS#1 v1.5
// signature block for RSA, DER { r, s } for an EC key type (over the
// digest cut to the order's length, as ECDSA signs). 0 or the core's
// code.
int privateKeyOperation(int keyType, const OctetArray& key, const OctetArray& in, OctetArray& out);
// 0 or the core's code.
int digest(int hash, const OctetArray& data, OctetArray& out);
// What a signature covers: the bare digest (an EC key) or the DigestInfo
// with hashOid (RSA). 0 or the core's code.
int signedInput(int hash, const char* hashOid, bool bare, OctetArray& data, OctetArray& out);

// The certificate inside an EncryptedValue: the DES key unwrapped with the
// RSA key-management private key (key type by its modulus) when encSymmKey
// is present, else symmetricKey as given, then DES-OFB with the fixed IV.
// 0, or a code with *failure naming the step.
int decryptKmCertificate(stEncryptedValue& enc, int keyType, OctetArray& kmPrivate,
                         OctetArray& symmetricKey, OctetArray& certificate, const char** failure);

// Whether certDer reads and carries a signature that the key of issuerSpki
// (SubjectPublicKeyInfo DER) verifies; then its SubjectPublicKeyInfo and
// its key as Certificate::getSubjectKey gives it, for the caller to compare
// with what it asked for.
bool signedBy(OctetArray& certDer, OctetArray& issuerSpki, OctetArray& spki, OctetArray& key);

} // namespace cmprequest

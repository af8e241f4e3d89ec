/*
 * Decodes and encodes the PKCS#1 RSAPublicKey SEQUENCE through the shared integer codec, modulus
 * first and public exponent second, the order both directions rely on.
 */
#include "pkcs7/RSAPublicKey.h"

#include "pkcs7/RSAKeyCodec.h"

using qltoolkit::OctetArray;

RSAPublicKey::RSAPublicKey() = default;

RSAPublicKey::RSAPublicKey(OctetArray& der)
{
    // The decoding code is dropped here; call doASNDecoding directly to learn whether the input
    // was accepted.
    doASNDecoding(der);
}

RSAPublicKey::~RSAPublicKey() = default;

int RSAPublicKey::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnInteger* const members[] = {&modulus_, &publicExponent_};
    return qlpkcs1::decodeIntegers(*this, "RSAPublicKey::doASNDecoding", der, members, 2, "Err get Count");
}

OctetArray* RSAPublicKey::doASNEncoding()
{
    qltoolkit::asnInteger* const members[] = {&modulus_, &publicExponent_};
    qlpkcs1::encodeIntegers(members, 2, encoded_);
    return &encoded_;
}

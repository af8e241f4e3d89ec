/*
 * Reads and writes a two-prime PKCS#1 private key by handing the qlpkcs1 codec its nine INTEGER
 * members in field order; decoding and encoding must list them identically.
 */
#include "pkcs7/RSAPrivateKey.h"

#include "pkcs7/RSAKeyCodec.h"

using qltoolkit::OctetArray;

RSAPrivateKey::RSAPrivateKey() = default;

RSAPrivateKey::RSAPrivateKey(OctetArray& der)
{
    // The return code is dropped, so a failure shows only through the traced message and the
    // members left as read.
    doASNDecoding(der);
}

RSAPrivateKey::~RSAPrivateKey() = default;

int RSAPrivateKey::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnInteger* const members[] = {&version_,  &modulus_,   &publicExponent_,
                                              &privateExponent_, &prime1_, &prime2_,
                                              &exponent1_, &exponent2_, &coefficient_};
    return qlpkcs1::decodeIntegers(*this, "RSAPrivateKey::doASNDecoding", der, members, 9,
                                   "Wrong ASNSequebce Conut");
}

OctetArray* RSAPrivateKey::doASNEncoding()
{
    qltoolkit::asnInteger* const members[] = {&version_,  &modulus_,   &publicExponent_,
                                              &privateExponent_, &prime1_, &prime2_,
                                              &exponent1_, &exponent2_, &coefficient_};
    // encoded_ is rewritten on every call, so the returned bytes change when encoding runs again.
    qlpkcs1::encodeIntegers(members, 9, encoded_);
    return &encoded_;
}

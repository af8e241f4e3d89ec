/*
 * Feeds one input to each structure's decoder in turn and, where decoding succeeds, calls the
 * getters and the encoder. stable checks that a decoded value's encoding decodes again and
 * re-encodes to the same bytes. encodeRef and encodePtr adapt classes whose doASNEncoding returns
 * a reference or a pointer. require aborts on a broken check.
 */
#pragma once
// Drives the common structures, the CMS certificate set, the CRL extension
// values and the RSA key, VID and HashContent structures over one input;
// shared by the libFuzzer target and the replay test. A broken invariant
// aborts.

#include "ASN1/asnFuzzHarness.h"
#include "commonasn/Attribute.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "commonasn/Attributes.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/DigestInfo.h"
#include "pkcs7/RSAPrivateKey.h"
#include "pkcs7/RSAPublicKey.h"
#include "pkcs8/HashContent.h"
#include "pkcs8/VID.h"
#include "rfc3280/CRLReason.h"
#include "rfc3280/ExtendedCertificatesAndCertificates.h"
#include "rfc3280/IssuerAndSerialNumber.h"
#include "rfc3280/issuingDistributionPoint.h"

#include <cstring>

namespace structfuzz {

using qltoolkit::OctetArray;
using qltoolkit::asnfuzz::require;

// Decoding the encoding of a decoded value succeeds and gives the same
// encoding again.
template <class T, class Encode>
void stable(T& decoded, Encode encode)
{
    OctetArray once(encode(decoded));
    // An empty encoding has nothing to round-trip and passes.
    if (once.getOctetLength() == 0)
        return;
    T again;
    // again is a fresh object, so the second encoding depends only on the first encoding's bytes.
    require(again.doASNDecoding(once) == 0, "an encoding does not decode");
    OctetArray twice(encode(again));
    // The lengths are compared first, so memcmp never reads past the shorter buffer.
    require(twice.getOctetLength() == once.getOctetLength() &&
                memcmp(twice.getOctetValue(), once.getOctetValue(), static_cast<size_t>(once.getOctetLength())) == 0,
            "encoding not stable");
}

template <class T>
OctetArray& encodeRef(T& t)
{
    return t.doASNEncoding();
}

template <class T>
OctetArray& encodePtr(T& t)
{
    return *t.doASNEncoding();
}

inline void run(const unsigned char* data, size_t size)
{
    // Inputs above 1 MiB are skipped.
    if (size > (1u << 20))
        return;
    // The same buffer goes to every decoder below.
    OctetArray in(data, static_cast<int>(size));

    AlgorithmIdentifier alg;
    if (alg.doASNDecoding(in) == 0) {
        alg.getAlgorithm();
        alg.getParameters();
        alg.getOctetAlgorithm();
        stable(alg, encodeRef<AlgorithmIdentifier>);
    }
    DigestInfo di;
    if (di.doASNDecoding(in) == 0) {
        di.getDigestAlgorithm();
        di.getDigest();
        // For DigestInfo, ContentInfo, ExtendedCertificatesAndCertificates, CRLReason and
        // RSAPrivateKey only the encoder runs; no round trip is checked.
        di.doASNEncoding();
    }
    ContentInfo ci;
    if (ci.doASNDecoding(in) == 0) {
        ci.getContentType();
        ci.getContent();
        ci.doASNEncoding();
    }
    Attribute at;
    if (at.doASNDecoding(in) == 0) {
        at.getType();
        at.getValue();
        stable(at, encodeRef<Attribute>);
        // The encoder also runs under two setTagedType settings, after stable, so the round trip
        // sees the object as decoded.
        at.setTagedType(1, 0);
        at.doASNEncoding();
        at.setTagedType(2, 30);
        at.doASNEncoding();
    }
    Attributes ats;
    if (ats.doASNDecoding(in) == 0) {
        // Indexes run from -1 to getCounter inclusive, one past each end, to reach getAttribute's
        // out-of-range path; the decode result is ignored.
        for (int i = -1; i <= ats.getCounter(); ++i) {
            Attribute one;
            one.doASNDecoding(ats.getAttribute(i));
        }
        stable(ats, encodeRef<Attributes>);
    }
    AttributeTypeAndValue atv;
    if (atv.doASNDecoding(in) == 0)
        stable(atv, encodeRef<AttributeTypeAndValue>);
    IssuerAndSerialNumber isn;
    if (isn.doASNDecoding(in) == 0) {
        isn.getIssuer();
        isn.getSerialNumber();
        stable(isn, encodeRef<IssuerAndSerialNumber>);
    }
    ExtendedCertificatesAndCertificates set;
    if (set.doASNDecoding(in) == 0) {
        // Same range, one past each end of getIndex, for the out-of-range lookups.
        for (int i = -1; i <= set.getIndex(); ++i)
            set.getExtendedCertificatesAndCertificate(i);
        set.doASNEncoding();
    }
    CRLReason reason;
    if (reason.doASNDecoding(in) == 0) {
        reason.getCRLReason();
        reason.doASNEncoding();
    }
    issuingDistributionPoint idp;
    if (idp.doASNDecoding(in) == 0) {
        idp.getDistributionPointName();
        idp.getIndirectCRL();
        stable(idp, encodeRef<issuingDistributionPoint>);
    }
    RSAPublicKey pub;
    if (pub.doASNDecoding(in) == 0) {
        pub.getModulus();
        pub.getPublicExponent();
        stable(pub, encodePtr<RSAPublicKey>);
    }
    // The constructor decodes and drops the result, so the getters and encoder run on every input,
    // decoded or not.
    RSAPrivateKey priv(in);
    priv.getModulus();
    priv.getCoefficient();
    priv.doASNEncoding();
    VID vid;
    if (vid.doASNDecoding(in) == 0) {
        vid.getHashAlg();
        vid.getotHashAlg();
        vid.getVirtualID();
        stable(vid, encodeRef<VID>);
    }
    HashContent hc;
    if (hc.doASNDecoding(in) == 0) {
        hc.getIdn();
        hc.getRandomNum();
        stable(hc, encodeRef<HashContent>);
    }
}

} // namespace structfuzz

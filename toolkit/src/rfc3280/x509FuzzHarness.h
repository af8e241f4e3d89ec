#pragma once
// Drives the certificate, CRL and name classes with every getter over one
// input; shared by the libFuzzer target and the replay test. Certificates
// and CRLs arrive from servers, files and CMS messages, so nothing here may
// read or write outside its buffers. A broken invariant aborts.

#include "ASN1/asnFuzzHarness.h"
#include "ASN1/asnUTCTime.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CertificateList.h"
#include "rfc3280/DirectoryString.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/RelativeDistinguishedName.h"
#include "rfc3280/RevokedCertificates.h"
#include "rfc3280/SEQUENCEOFRevokedCertificates.h"
#include "rfc3280/St_Time.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertList.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/Validity.h"

#include <cstring>
#include <string>

namespace x509fuzz {

using qltoolkit::OctetArray;
using qltoolkit::asnfuzz::require;

// Encoding what was decoded, then decoding and encoding that again, gives
// the same bytes: the encoders write only what the decoders accept.
template <class T>
void stableEncoding(T& decoded)
{
    OctetArray once(decoded.doASNEncoding());
    if (once.getOctetLength() == 0)
        return;
    T again;
    require(again.doASNDecoding(once) == 0, "an encoding does not decode");
    OctetArray twice(again.doASNEncoding());
    require(twice.getOctetLength() == once.getOctetLength() &&
                memcmp(twice.getOctetValue(), once.getOctetValue(), static_cast<size_t>(once.getOctetLength())) == 0,
            "encoding not stable");
}

inline void readTime(OctetArray& der)
{
    Time t;
    if (t.doASNDecoding(der) == 0) {
        t.getChoicedData();
        t.getIdentifierName();
        t.doASNEncoding();
    }
    qltoolkit::asnUTCTime u;
    long long s = 0;
    if (u.doASNDecoding(der) == 0)
        u.getTimeSeconds(&s);
}

inline void readName(OctetArray& der)
{
    Name name;
    if (name.doASNDecoding(der) != 0)
        return;
    int n = name.getCounter();
    for (int i = -1; i <= n; ++i) {
        RelativeDistinguishedName rdn;
        if (rdn.doASNDecoding(name.getRelativeDistinguishedName(i)) != 0)
            continue;
        int m = rdn.getCounter();
        for (int j = -1; j <= m; ++j) {
            AttributeTypeAndValue atv;
            if (atv.doASNDecoding(rdn.getAttributeTypeAndValue(j)) != 0)
                continue;
            atv.getType();
            DirectoryString ds;
            if (ds.doASNDecoding(atv.getValue()) == 0)
                ds.doASNEncoding();
            stableEncoding(atv);
        }
        stableEncoding(rdn);
    }
    stableEncoding(name);
}

inline void readExtensions(OctetArray& der)
{
    Extensions exts;
    if (exts.doASNDecoding(der) != 0)
        return;
    for (int i = -1; i <= exts.getCounter(); ++i) {
        Extension e;
        if (e.doASNDecoding(exts.getExtension(i)) != 0)
            continue;
        e.getExtnID();
        e.getCritical();
        e.getExtnValue();
        stableEncoding(e);
    }
    stableEncoding(exts);
}

inline void readCertificate(OctetArray& in)
{
    Certificate cert;
    int rc = cert.doASNDecoding(in);
    cert.getSubjectKey();
    require(cert.getSubjectKeyAlgorithmOID() != nullptr, "key algorithm text");
    require(cert.getSubjectKeyAlgorithmEccCurveOID() != nullptr, "curve text");
    cert.getSubjectKeyAlgorithmParams();
    cert.verifyOCSPServerAt(1700000000);
    if (rc != 0)
        return;
    cert.getSignatureAlgorithm();
    cert.getSignatureValue();
    stableEncoding(cert);

    TBSCertificate tbs;
    if (tbs.doASNDecoding(cert.getTbsCertificate()) != 0)
        return;
    tbs.getVersion();
    tbs.getSerialNumber();
    tbs.getSerialNumberInt();
    tbs.getSignature();
    tbs.getIssuerUniqueID();
    tbs.getSubjectUniqueID();
    readName(tbs.getIssuer());
    readName(tbs.getSubject());
    readExtensions(tbs.getExtensions());
    Validity validity;
    if (validity.doASNDecoding(tbs.getValidity()) == 0) {
        readTime(validity.getNotBefore());
        readTime(validity.getNotAfter());
        stableEncoding(validity);
    }
    SubjectPublicKeyInfo spki;
    if (spki.doASNDecoding(tbs.getSubjectPublicKeyInfo()) == 0) {
        spki.getAlgorithm();
        spki.getAlgorithmParameters();
        spki.getSubjectPublicKey();
        stableEncoding(spki);
    }
    stableEncoding(tbs);
}

inline void readCrl(OctetArray& in)
{
    CertificateList crl;
    if (crl.doASNDecoding(in) != 0)
        return;
    stableEncoding(crl);
    TBSCertList tbs;
    if (tbs.doASNDecoding(crl.getTbsCertList()) != 0)
        return;
    tbs.getVersion();
    readName(tbs.getIssuer());
    readTime(tbs.getThisUpdate());
    readTime(tbs.getNextUpdate());
    readExtensions(tbs.getCrlExtensions());
    SEQUENCEOFRevokedCertificates list;
    if (list.doASNDecoding(tbs.getSEQUENCEOFRevokedCertificates()) == 0) {
        for (int i = -1; i <= list.getCounter(); ++i) {
            RevokedCertificates entry;
            if (entry.doASNDecoding(list.getRevokedCertificates(i)) != 0)
                continue;
            entry.getUserCertificate();
            readTime(entry.getRevocationDate());
            readExtensions(entry.getCrlEntryExtensions());
            stableEncoding(entry);
        }
    }
    stableEncoding(tbs);
}

inline void run(const unsigned char* data, size_t size)
{
    if (size > (1u << 20))
        return;
    OctetArray in(data, static_cast<int>(size));
    readCertificate(in);
    readCrl(in);
    // The input itself as the inner parts, which also reach the classes alone.
    TBSCertificate tbs;
    if (tbs.doASNDecoding(in) == 0)
        stableEncoding(tbs);
    TBSCertList tbsList;
    if (tbsList.doASNDecoding(in) == 0)
        stableEncoding(tbsList);
    readName(in);
    readExtensions(in);
    readTime(in);
    // And as distinguished-name text.
    std::string text(reinterpret_cast<const char*>(data), size);
    OctetArray built;
    RDNSequence::makeRDNSequence(&text[0], &built);
    require(built.getOctetLength() >= 2, "a built name is at least 30 00");
    Name check;
    require(check.doASNDecoding(built) == 0, "a built name decodes");
    RDNSequence::makeRDNSequence2(&text[0], &built);
}

} // namespace x509fuzz

/*
 * Reads and writes an X.509 certificate as three parts: the TBSCertificate DER kept byte for byte,
 * the signature AlgorithmIdentifier and the signature BIT STRING. Decoding splits the outer
 * SEQUENCE into these members, and encoding rebuilds it into encoded_. getSubjectKey reuses
 * encoded_ as its result buffer, so a reference returned by one is overwritten by the other. The
 * key getters and the validity check decode tbsCertificate_ afresh on every call rather than
 * keeping a TBSCertificate. getSubjectKeyAlgorithmOID must run before the curve and parameter
 * getters, because it is what fills curveText_ and keyParameters_.
 */
#include "rfc3280/Certificate.h"

#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnStringCommon.h"
#include "ASN1/asnUTCTime.h"
#include "ASN1/asnUtil.h"
#include "commonasn/StructureSupport.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/Validity.h"

#include <cstdio>
#include <cstring>
#include <ctime>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "Certificate::doASNDecoding";
const char kVerify[] = "Certificate::verifyOCSPServer";
const char kEcPublicKey[] = "1.2.840.10045.2.1";
const char kKcdsa[] = "1.2.410.200004.1.21";
// The older identifier of the same KCDSA key; its certificates carry the
// domain parameters the same way.
const char kKcdsaOld[] = "1.2.410.200004.1.1";

// Never null: an empty array yields the toolkit's shared empty text instead of its data pointer.
char* textOf(OctetArray& text)
{
    return text.getOctetLength() > 0 ? reinterpret_cast<char*>(text.getOctetValue())
                                     : qltoolkit::asnstring::emptyText();
}

// A null or empty source clears dst, so textOf later gives the shared empty text rather than stale
// bytes.
void setText(OctetArray& dst, const char* text)
{
    if (text && *text)
        dst.setOctetValue(text);
    else
        dst.clearOctetValue();
}

// The subject's key info of a certificate's TBSCertificate DER, decoded
// and, when raw is given, as its DER.
bool readKeyInfo(OctetArray& tbsDer, SubjectPublicKeyInfo& spki, OctetArray* raw = nullptr)
{
    // Any decode failure returns false before raw is touched, so raw is written only on success.
    TBSCertificate tbs;
    if (tbs.doASNDecoding(tbsDer) != 0 || spki.doASNDecoding(tbs.getSubjectPublicKeyInfo()) != 0)
        return false;
    if (raw)
        qlstruct::assignRaw(*raw, tbs.getSubjectPublicKeyInfo());
    return true;
}

// KST text YYYYMMDDhhmmss of an instant.
void kstText(long long seconds, char out[32])
{
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 below; snprintf keeps the
    // result within the 32 bytes whatever the values.
    struct tm t;
    qltoolkit::asnUtil::secondsToKst(seconds, &t);
    snprintf(out, 32, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
}
} // namespace

Certificate::Certificate() = default;

Certificate::Certificate(OctetArray& der)
{
    doASNDecoding(der);
}

Certificate::~Certificate() = default;

int Certificate::doASNDecoding(OctetArray& der)
{
    // Each failure returns at once and leaves earlier members as already set; a bad signature
    // value, for example, leaves tbsCertificate_ and the algorithm replaced.
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    // An empty SEQUENCE counts as zero elements without asking getCount.
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    // A count that stopped at two zero bytes would hide the elements behind them.
    if (n > 0 && qlstruct::checkElements(*this, kDecode, seq) != 0)
        return 5001;
    // Exactly three elements are accepted; a SEQUENCE with extra or missing elements is refused
    // with 3107.
    if (n != 3) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    // The TBS is kept as raw DER, not decoded, so the signed bytes stay exactly as received for
    // later signature checks.
    qlstruct::assignRaw(tbsCertificate_, seq.getValue(0));
    int rc = signatureAlgorithm_.doASNDecoding(seq.getValue(1));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, signatureAlgorithm_, "invalid signatureAlgorithm");
        return rc;
    }
    // As with the validity times below, a BIT STRING under a context tag is refused here.
    rc = qlstruct::decodeUntagged(signatureValue_, seq.getValue(2));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, signatureValue_, "invalid signatureValue");
        return rc;
    }
    return 0;
}

OctetArray& Certificate::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    // An empty TBS is left out, so such an encoding holds two elements, which doASNDecoding
    // refuses with 3107.
    if (tbsCertificate_.getOctetLength() > 0)
        seq.addValue(tbsCertificate_);
    seq.addValue(signatureAlgorithm_.doASNEncoding());
    seq.addValue(signatureValue_.doASNEncoding());
    // Copied into encoded_ so the returned reference stays valid after the local sequence is gone.
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void Certificate::setTbsCertificate(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(tbsCertificate_, der);
}

OctetArray& Certificate::getSubjectKey()
{
    // Cleared first so every failure path returns an empty array.
    encoded_.clearOctetValue();
    SubjectPublicKeyInfo spki;
    OctetArray raw;
    if (!readKeyInfo(tbsCertificate_, spki, &raw))
        return encoded_;
    // Only an exact match of the whole OID text with kEcPublicKey takes the whole-SPKI path.
    if (strcmp(spki.getAlgorithm(), kEcPublicKey) == 0)
        qlstruct::assignRaw(encoded_, raw);
    else
        qlstruct::assignRaw(encoded_, spki.getSubjectPublicKey());
    return encoded_;
}

char* Certificate::getSubjectKeyAlgorithmOID()
{
    SubjectPublicKeyInfo spki;
    // On failure all three cached texts are cleared, so the curve and parameter getters do not
    // report an earlier certificate's values.
    if (!readKeyInfo(tbsCertificate_, spki)) {
        keyAlgorithmText_.clearOctetValue();
        curveText_.clearOctetValue();
        keyParameters_.clearOctetValue();
        return textOf(keyAlgorithmText_);
    }
    setText(keyAlgorithmText_, spki.getAlgorithm());
    const char* oid = textOf(keyAlgorithmText_);
    if (strcmp(oid, kEcPublicKey) == 0) {
        qltoolkit::asnObjectIdentifier curve;
        OctetArray params(spki.getAlgorithmParameters());
        // Only an untagged OID is taken as a named curve; parameters that do not decode as an OID,
        // or carry a tag, leave curveText_ empty.
        if (curve.doASNDecoding(params) == 0 && curve.getTaggedType() == qltoolkit::ASN_UNTAGGED)
            setText(curveText_, curve.getOIDValue());
        else
            curveText_.clearOctetValue();
    } else if (strcmp(oid, kKcdsa) == 0 || strcmp(oid, kKcdsaOld) == 0) {
        // For either KCDSA OID, the raw algorithm parameters are kept for
        // getSubjectKeyAlgorithmParams.
        qlstruct::assignRaw(keyParameters_, spki.getAlgorithmParameters());
    }
    return textOf(keyAlgorithmText_);
}

char* Certificate::getSubjectKeyAlgorithmEccCurveOID()
{
    return textOf(curveText_);
}

int Certificate::verifyOCSPServer()
{
    // Passes the current wall-clock second; verifyOCSPServerAt takes the instant explicitly.
    return verifyOCSPServerAt(static_cast<long long>(time(nullptr)));
}

int Certificate::verifyOCSPServerAt(long long now)
{
    TBSCertificate tbs;
    // The result of this decode is ignored; only the Validity read below decides 3056.
    tbs.doASNDecoding(tbsCertificate_);
    Validity validity;
    if (validity.doASNDecoding(tbs.getValidity()) != 0) {
        QL_TRACE_FROM(*this, kVerify, 3056, validity, "invalid validity");
        return 3056;
    }
    // Either form: asnUTCTime also reads a GeneralizedTime, which validity
    // dates from 2050 on use; a time under a context tag is refused.
    qltoolkit::asnUTCTime notAfter, notBefore;
    long long from = 0, to = 0;
    // notAfter is read before notBefore, so a certificate bad in both reports notAfter in the
    // trace.
    if (qlstruct::decodeUntagged(notAfter, validity.getNotAfter()) != 0 || notAfter.getTimeSeconds(&to) != 0) {
        QL_TRACE_FROM(*this, kVerify, 3056, notAfter, "invalid notAfter");
        return 3056;
    }
    if (qlstruct::decodeUntagged(notBefore, validity.getNotBefore()) != 0 ||
        notBefore.getTimeSeconds(&from) != 0) {
        QL_TRACE_FROM(*this, kVerify, 3056, notBefore, "invalid notBefore");
        return 3056;
    }
    // Both ends are inclusive: with from 1000 and to 2000, now 2000 returns 0 and now 2001 returns
    // 3005.
    if (now < from || now > to) {
        // The fixed text plus three 14-digit stamps comes to about 101 characters, inside
        // message's 160 bytes; snprintf truncates anything longer.
        char fromText[32], toText[32], nowText[32], message[160];
        kstText(from, fromText);
        kstText(to, toText);
        kstText(now, nowText);
        snprintf(message, sizeof message, "failed to valid time(ValidFrom = %s ~ ValidTo = %s, current = %s)",
                 fromText, toText, nowText);
        QL_TRACE(*this, kVerify, 3005, message);
        return 3005;
    }
    return 0;
}

ExtendedCertificateOrCertificate::ExtendedCertificateOrCertificate() = default;
ExtendedCertificateOrCertificate::~ExtendedCertificateOrCertificate() = default;

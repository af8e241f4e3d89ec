// The checking side of the CRL engine: CRL verification against a
// certificate and its CRL issuer, and the revocation lookup.

#include "rfc3280/CtCertificateList.h"

#include "ASN1/asnUTCTime.h"
#include "rfc3280/CRLDistributionPoints.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CertificateList.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/DecodedCert.h"
#include "rfc3280/DistributionPoint.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/KeyUsage.h"
#include "rfc3280/SEQUENCEOFRevokedCertificates.h"
#include "rfc3280/RevokedCertificates.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/derWalk.h"
#include "util/CComUTIL.h"

#include <cstring>
#include <memory>
#include <string>

using qltoolkit::OctetArray;
using derwalk::Tlv;
using derwalk::readTlv;
using derwalk::readWhole;

namespace {

// Function names written into trace entries; kCertFn, kGpkiFn and kSigFn tag failures met while
// decoding the certificates or checking the signature, so a trace names that step rather than the
// entry point.
const char kVerifyFn[] = "CtCertificateList::VerifyCertificateList";
const char kCheckFn[] = "CtCertificateList::CheckRevokedCertByCRL";
const char kCertFn[] = "CtCertificate::VerifyCertificateList";
const char kGpkiFn[] = "CtCertificate::VerifyCertificate_GPKI";
const char kSigFn[] = "CtCertificate::VerifyCertificate";

// Byte-for-byte equality; the length test runs first, so memcmp never reads past the shorter array
// and is skipped when both are empty.
bool sameBytes(const OctetArray& a, const OctetArray& b)
{
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), b.getOctetValue(), static_cast<size_t>(a.getOctetLength())) == 0);
}

// True when prefix's bytes open a; an empty prefix matches anything, so a certificate without a
// distribution point name passes the prefix checks below.
bool beginsWith(const OctetArray& a, const OctetArray& prefix)
{
    return prefix.getOctetLength() <= a.getOctetLength() &&
           (prefix.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), prefix.getOctetValue(),
                   static_cast<size_t>(prefix.getOctetLength())) == 0);
}

// DER of the reasonCode extension's OID, 2.5.29.21.
const unsigned char kReasonCodeOid[] = {0x55, 0x1D, 0x15};

// The reasonCode content of an entry's extensions; extensions that do not
// read are passed over.
void readReasonCode(const Tlv& extensions, OctetArray& out)
{
    // Walks the extensions' content one TLV at a time; a TLV that does not read ends the walk with
    // out untouched.
    const unsigned char* p = extensions.content;
    size_t left = extensions.length;
    while (left > 0) {
        Tlv ext;
        if (!readTlv(p, left, ext))
            return;
        // Advance before any continue below, so a skipped extension never stalls the loop.
        p += ext.total;
        left -= ext.total;
        Tlv oid, next;
        // Each extension must be a SEQUENCE opening with an OBJECT IDENTIFIER; anything else is
        // skipped rather than failing the entry.
        if (ext.tag != 0x30 || !readTlv(ext.content, ext.length, oid) || oid.tag != 0x06)
            continue;
        if (oid.length != sizeof kReasonCodeOid ||
            memcmp(oid.content, kReasonCodeOid, sizeof kReasonCodeOid) != 0)
            continue;
        const unsigned char* q = oid.content + oid.length;
        // oid was read from the start of ext.content, so subtracting oid.total leaves exactly the
        // bytes after the OID.
        size_t rest = ext.length - oid.total;
        if (!readTlv(q, rest, next))
            continue;
        // The BOOLEAN is optional, so the TLV after the OID is either the flag or already the
        // value.
        if (next.tag == 0x01) {   // critical flag
            q += next.total;
            rest -= next.total;
            if (!readTlv(q, rest, next))
                continue;
        }
        Tlv value;
        // The OCTET STRING must hold one non-empty ENUMERATED and nothing more: value.total equal
        // to next.length rules out trailing bytes.
        if (next.tag != 0x04 || !readTlv(next.content, next.length, value) || value.tag != 0x0A ||
            value.length == 0 || value.total != next.length)
            continue;
        // Only the ENUMERATED content is kept, e.g. 0A 01 04 stores the single byte 04; the first
        // readable reasonCode ends the search.
        out.setOctetValue(value.content, static_cast<int>(value.length));
        return;
    }
}

// Reads an Extensions SEQUENCE into (OID text, value) pairs.
// critical, when given, receives each extension's critical flag.
int readExtensionList(OctetArray& der, std::vector<std::pair<std::string, OctetArray>>& out,
                      CToolkitBase& trace, const char* fn, std::vector<bool>* critical = nullptr)
{
    // Any decoding failure ends the read with that decoder's code, leaving out holding the
    // extensions read before it.
    Extensions list;
    int rc = list.doASNDecoding(der);
    if (rc != 0) {
        trace.setDebugMsg(__FILE__, __LINE__, fn, rc, list.getDebugMsg());
        return rc;
    }
    for (int i = 0; i < list.getCounter(); ++i) {
        Extension ext;
        if ((rc = ext.doASNDecoding(list.getExtension(i))) != 0) {
            trace.setDebugMsg(__FILE__, __LINE__, fn, rc, ext.getDebugMsg());
            return rc;
        }
        const char* id = ext.getExtnID();
        // An extension without an OID string is kept under an empty name, so it matches none of
        // the OID comparisons callers make.
        out.emplace_back(id ? id : "", ext.getExtnValue());
        if (critical != nullptr)
            critical->push_back(ext.getCritical());
    }
    return 0;
}

// The instant a Time TLV names; false when it does not read.
bool instantOf(OctetArray& time, long long* seconds)
{
    // An empty array, as an absent nextUpdate gives, fails without decoding.
    if (time.getOctetLength() == 0)
        return false;
    qltoolkit::asnUTCTime t;
    return t.doASNDecoding(time) == 0 && t.getTimeSeconds(seconds) == 0;
}

// A 14-digit Korean-time text as an instant; false when malformed.
bool instantOfText(const char* text, long long* seconds)
{
    // Null text and a conversion error both fail; on success the converted count is handed back as
    // a signed instant.
    unsigned long long at = 0;
    if (text == nullptr || qltoolkit::CComUTIL::StrTime2Timet(text, &at) != 0)
        return false;
    *seconds = static_cast<long long>(at);
    return true;
}

// Whether a basicConstraints value says cA TRUE.
bool saysCa(const OctetArray& value)
{
    // cA TRUE only when the whole value is a non-empty SEQUENCE whose first element is a one-byte
    // non-zero BOOLEAN; an empty SEQUENCE or one opening with an INTEGER means not a CA.
    Tlv seq, flag;
    return readWhole(value, seq) && seq.tag == 0x30 && seq.length > 0 &&
           readTlv(seq.content, seq.length, flag) && flag.tag == 0x01 && flag.length == 1 &&
           flag.content[0] != 0;
}

// The scope an issuing distribution point gives the list: which
// certificates it covers and whether it covers every reason.
struct IdpScope {
    // Each flag starts false; readIdpScope sets only those whose tagged fields appear.
    bool userOnly = false, caOnly = false, someReasons = false, attributeOnly = false;
};

// Walks the IDP SEQUENCE's fields by context tag; false when the value is not one whole SEQUENCE
// or a field does not read.
bool readIdpScope(const OctetArray& value, IdpScope& scope)
{
    Tlv seq;
    if (!readWhole(value, seq) || seq.tag != 0x30)
        return false;
    const unsigned char* p = seq.content;
    size_t left = seq.length;
    while (left > 0) {
        Tlv e;
        if (!readTlv(p, left, e))
            return false;
        p += e.total;
        left -= e.total;
        // A boolean field counts as set only with one non-zero content byte; an empty or longer
        // value leaves it false.
        bool on = e.length == 1 && e.content[0] != 0;
        switch (e.tag) {
        case 0x81: scope.userOnly = on; break;
        case 0x82: scope.caOnly = on; break;
        // Taken by presence alone, whatever its content, so any tagged reason set marks the list
        // as partial.
        case 0x83: scope.someReasons = true; break;
        case 0x85: scope.attributeOnly = on; break;
        // Other fields, the distribution point name among them, are read through DistributionPoint
        // in commonSteps.
        default: break;
        }
    }
    return true;
}

}  // namespace

// What commonSteps extracts from the CRL, the certificate and its issuer, kept together so the
// caller runs its later checks on it.
struct CtCertificateList::Checked {
    // The decoded certificates: shared within a DecodedCert scope, else
    // (or when either does not decode whole) decoded here.
    std::unique_ptr<DecodedCert> ownCert, ownIssuer;
    // These point into either a shared DecodedCert or the owned ones above, so they stay valid
    // only while this Checked and that scope live.
    Certificate* cert = nullptr;
    Certificate* issuer = nullptr;
    TBSCertificate* certTbs = nullptr;
    TBSCertificate* issuerTbs = nullptr;
    // AKI and issuing distribution point name from the CRL's extensions; empty when absent, with
    // crlNamesDp telling whether the IDP was present.
    OctetArray crlAki, crlDpName;
    bool crlNamesDp = false;
    IdpScope scope;
    bool certIsCa = false;
    // The certificate's AKI and the name of its one CRL distribution point; empty when the
    // extension is absent.
    OctetArray certAki, certDpName;
    // Raw keyUsage value of the issuer; issuerHasKeyUsage tells absent from present.
    OctetArray issuerKeyUsage;
    bool issuerHasKeyUsage = false;
    // Content of the issuer key's BIT STRING, fed to the AKI comparison; empty when the issuer's
    // SubjectPublicKeyInfo does not decode.
    OctetArray issuerKeyBits;
};

CtCertificateList::~CtCertificateList() = default;

// Returns 1 for the first entry whose serial equals serial in length and bytes, 0 when none does,
// 3107 when the list or an entry walked before the match is malformed. The previous search's
// reason, date and count are cleared first, so a hit without a reasonCode leaves
// matchedReasonCode_ empty.
int CtCertificateList::findRevokedEntry(const OctetArray& list, const unsigned char* serial,
                                        int serialLength)
{
    matchedReasonCode_.clearOctetValue();
    matchedRevocationDate_.clearOctetValue();
    searchSteps_ = 0;
    Tlv outer;
    if (!readTlv(list.getOctetValue(), static_cast<size_t>(list.getOctetLength()), outer) ||
        outer.tag != 0x30)
        return 3107;
    const unsigned char* p = outer.content;
    size_t left = outer.length;
    while (left > 0) {
        Tlv entry, number;
        if (!readTlv(p, left, entry) || entry.tag != 0x30)
            return 3107;
        p += entry.total;
        left -= entry.total;
        // Counts each entry read, the matching one included; a walk without a match counts every
        // entry.
        ++searchSteps_;
        if (!readTlv(entry.content, entry.length, number) || number.tag != 0x02)
            return 3107;
        // Serials compare as raw INTEGER content, so leading and sign bytes must agree; a negative
        // serialLength converts to a huge size_t and matches no entry.
        if (number.length != static_cast<size_t>(serialLength) ||
            (serialLength > 0 && memcmp(number.content, serial, number.length) != 0))
            continue;
        Tlv date, extensions;
        // After the serial come the revocation date and then optional entry extensions.
        const unsigned char* q = entry.content + number.total;
        size_t rest = entry.length - number.total;
        // UTCTime and GeneralizedTime are both accepted; any other tag in a matching entry makes
        // the list malformed.
        if (!readTlv(q, rest, date) || (date.tag != 0x17 && date.tag != 0x18))
            return 3107;
        // The whole date TLV, tag and length included, is kept so it can later be decoded as a
        // Time.
        matchedRevocationDate_.setOctetValue(date.start, static_cast<int>(date.total));
        q += date.total;
        rest -= date.total;
        // Entry extensions are read leniently: a missing or unreadable block still reports the
        // match, only without a reason code.
        if (rest > 0 && readTlv(q, rest, extensions) && extensions.tag == 0x30)
            readReasonCode(extensions, matchedReasonCode_);
        return 1;
    }
    return 0;
}

// Decodes the outer CertificateList, stores its signed TBS bytes, algorithm name and signature
// value on the object for the later signature check, then decodes the TBS into tbs; a decoder
// failure returns its code with a trace line.
unsigned int CtCertificateList::readCrl(OctetArray& crl, TBSCertList& tbs, const char* fn)
{
    CertificateList list;
    int rc = list.doASNDecoding(crl);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, rc, list.getDebugMsg());
        return static_cast<unsigned int>(rc);
    }
    tbsCertListDer_ = list.getTbsCertList();
    const char* alg = list.getSignatureAlgorithm();
    signatureAlgorithm_ = alg ? alg : "";
    signatureValue_ = list.getSignatureValue();
    if ((rc = tbs.doASNDecoding(tbsCertListDer_)) != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, rc, tbs.getDebugMsg());
        return static_cast<unsigned int>(rc);
    }
    return 0;
}

unsigned int CtCertificateList::checkInterval(TBSCertList& tbs, long long now, const char* fn)
{
    long long thisUpdate = 0, nextUpdate = 0;
    if (!instantOf(tbs.getThisUpdate(), &thisUpdate) ||
        !instantOf(tbs.getNextUpdate(), &nextUpdate)) {
        // A CRL without a readable nextUpdate never counts as current.
        QL_TRACE(*this, fn, 3044, "Time Validation Failed.");
        return 3044;
    }
    // Current means thisUpdate <= now < nextUpdate: now equal to thisUpdate is valid, now equal to
    // nextUpdate is already stale.
    if (thisUpdate > now || nextUpdate <= now) {
        QL_TRACE(*this, fn, 3044, "Time Validation Failed.");
        return 3044;
    }
    return 0;
}

// Shared by VerifyCertificateList and CheckCRLType: reads the CRL's extensions, decodes both
// certificates and fills c, returning the first failing code; callers read c only after a 0
// return.
unsigned int CtCertificateList::commonSteps(OctetArray& cert, OctetArray& issuerCert,
                                            TBSCertList& tbs, Checked& c, const char* fn)
{
    int rc;
    // The CRL's own extensions: its key identifier and distribution point.
    if (tbs.getCrlExtensions().getOctetLength() > 0) {
        std::vector<std::pair<std::string, OctetArray>> exts;
        std::vector<bool> critical;
        if ((rc = readExtensionList(tbs.getCrlExtensions(), exts, *this, fn, &critical)) != 0)
            return static_cast<unsigned int>(rc);
        // exts and critical are filled in the same order, so index i pairs each extension with its
        // flag; a non-critical extension outside the three handled OIDs is ignored.
        for (size_t i = 0; i < exts.size(); ++i) {
            auto& e = exts[i];
            // A critical extension this engine does not act on (a delta-CRL
            // indicator, for one) changes what the list means: such a CRL
            // is not read as a complete list.
            if (critical[i] && e.first != "2.5.29.35" && e.first != "2.5.29.28" &&
                e.first != "2.5.29.20") {
                QL_TRACE(*this, fn, 3015, "Unsupported critical CRL extension");
                return 3015;
            }
            if (e.first == "2.5.29.35") {
                c.crlAki = e.second;
            } else if (e.first == "2.5.29.28") {
                DistributionPoint idp;
                if ((rc = idp.doASNDecoding(e.second)) != 0) {
                    setDebugMsg(__FILE__, __LINE__, fn, rc, idp.getDebugMsg());
                    return static_cast<unsigned int>(rc);
                }
                // An IDP without a distribution point name is refused, since the prefix match in
                // the callers compares that name.
                if (idp.getDistributionPoint().getOctetLength() == 0) {
                    QL_TRACE(*this, fn, 3015, "Invalid CRLDP Structure");
                    return 3015;
                }
                c.crlDpName = idp.getDistributionPoint();
                c.crlNamesDp = true;
                if (!readIdpScope(e.second, c.scope)) {
                    QL_TRACE(*this, fn, 3015, "Invalid CRLDP Structure");
                    return 3015;
                }
            }
        }
    }
    DecodedCert* subject = nullptr;
    DecodedCert* upper = nullptr;
    // DecodedCert::read either reuses a decoding shared within the current DecodedCert scope or
    // decodes into the owned pointer; whole is false when either certificate fails.
    bool whole = DecodedCert::read(cert.getOctetValue(), cert.getOctetLength(), c.ownCert, &subject) == 0 &&
                 DecodedCert::read(issuerCert.getOctetValue(), issuerCert.getOctetLength(), c.ownIssuer, &upper) == 0;
    if (!whole) {
        // Decoded step by step for the failing decoder's trace.
        c.ownCert.reset(new DecodedCert());
        c.ownIssuer.reset(new DecodedCert());
        subject = c.ownCert.get();
        upper = c.ownIssuer.get();
    }
    c.cert = &subject->cert;
    c.issuer = &upper->cert;
    c.certTbs = &subject->tbs;
    c.issuerTbs = &upper->tbs;
    // The four step decodings run only when whole is false, in the order certificate, issuer, then
    // their TBS parts, so the trace names the first piece that fails.
    if (!whole && c.cert->doASNDecoding(cert) != 0) {
        setDebugMsg(__FILE__, __LINE__, kCertFn, 3107, c.cert->getDebugMsg());
        return 3107;
    }
    if (!whole && c.issuer->doASNDecoding(issuerCert) != 0) {
        setDebugMsg(__FILE__, __LINE__, kCertFn, 3107, c.issuer->getDebugMsg());
        return 3107;
    }
    if (!whole && (rc = c.certTbs->doASNDecoding(c.cert->getTbsCertificate())) != 0) {
        setDebugMsg(__FILE__, __LINE__, kCertFn, rc, c.certTbs->getDebugMsg());
        return static_cast<unsigned int>(rc);
    }
    if (!whole && (rc = c.issuerTbs->doASNDecoding(c.issuer->getTbsCertificate())) != 0) {
        setDebugMsg(__FILE__, __LINE__, kCertFn, rc, c.issuerTbs->getDebugMsg());
        return static_cast<unsigned int>(rc);
    }
    // A certificate without any extensions is refused with 3054 before any extension is read.
    if (!c.certTbs->getExtensionsPresent()) {
        QL_TRACE(*this, kGpkiFn, 3054, "Invalid Parameter 1's Certificate");
        return 3054;
    }
    std::vector<std::pair<std::string, OctetArray>> certExts;
    if ((rc = readExtensionList(c.certTbs->getExtensions(), certExts, *this, fn)) != 0)
        return static_cast<unsigned int>(rc);
    // A later occurrence of the same OID overwrites the earlier one.
    for (auto& e : certExts) {
        if (e.first == "2.5.29.35") {
            c.certAki = e.second;
        } else if (e.first == "2.5.29.19") {
            c.certIsCa = saysCa(e.second);
        } else if (e.first == "2.5.29.31") {
            CRLDistributionPoints points;
            if ((rc = points.doASNDecoding(e.second)) != 0) {
                setDebugMsg(__FILE__, __LINE__, fn, rc, points.getDebugMsg());
                return static_cast<unsigned int>(rc);
            }
            // More than one distribution point is refused; with one, that one is decoded and its
            // name kept.
            if (points.getCounter() > 1) {
                QL_TRACE(*this, fn, 3015, "Fail To Bring the value of CRLDP point");
                return 3015;
            }
            DistributionPoint point;
            if ((rc = point.doASNDecoding(points.getDistributionPoint(0))) != 0) {
                setDebugMsg(__FILE__, __LINE__, fn, rc, point.getDebugMsg());
                return static_cast<unsigned int>(rc);
            }
            if (point.getDistributionPoint().getOctetLength() == 0) {
                QL_TRACE(*this, fn, 3015, "Invalid CRLDP Structure");
                return 3015;
            }
            c.certDpName = point.getDistributionPoint();
        }
    }
    // The key identifier hashes the key bits: the BIT STRING's content of
    // the issuer's SubjectPublicKeyInfo, whatever the key type.
    SubjectPublicKeyInfo spki;
    // A failed decode is not an error here: issuerKeyBits stays empty.
    if (spki.doASNDecoding(c.issuerTbs->getSubjectPublicKeyInfo()) == 0)
        c.issuerKeyBits = spki.getSubjectPublicKey();
    if (!c.issuerTbs->getExtensionsPresent()) {
        QL_TRACE(*this, kGpkiFn, 3054, "Invalid Parameter 1's Certificate");
        return 3054;
    }
    std::vector<std::pair<std::string, OctetArray>> issuerExts;
    // Unlike the certificate's, the issuer's extensions are read leniently: a decode failure
    // empties the list, which means no keyUsage and so no keyUsage check later.
    if (readExtensionList(c.issuerTbs->getExtensions(), issuerExts, *this, fn) != 0)
        issuerExts.clear();
    for (auto& e : issuerExts) {
        if (e.first == "2.5.29.15") {
            c.issuerKeyUsage = e.second;
            c.issuerHasKeyUsage = true;
        }
    }
    return 0;
}

// Order of checks: CRL decoding and version, time interval, commonSteps, AKI, issuer name,
// distribution point, scope, issuer keyUsage, signature, then the revocation entry; the first
// failure returns. 0 means verified and not listed; 3900..3999 means listed, with the mapped
// reason in *reason.
unsigned int CtCertificateList::VerifyCertificateList(OctetArray& cert, OctetArray& crl,
                                                      OctetArray& issuerCert, char* time,
                                                      int* reason)
{
    // Cleared first, so any failing return leaves no verified CRL for CheckRevokedCertByCRL.
    verifiedCrl_.clearOctetValue();
    matchedReasonCode_.clearOctetValue();
    matchedRevocationDate_.clearOctetValue();
    TBSCertList tbs;
    unsigned int rc = readCrl(crl, tbs, kVerifyFn);
    if (rc != 0)
        return rc;
    // The version field reads 1 for a v2 list; any other value is refused.
    if (tbs.getVersion() != 1) {
        QL_TRACE(*this, kVerifyFn, 3064, "Invalid Certificate Version. Must be V2(0x01)");
        return 3064;
    }
    // The time is a 12-digit text of the years 2000..2099.
    long long now = 0;
    // "260115000000" becomes "20260115000000"; a text of any other length becomes empty, which
    // instantOfText rejects.
    std::string full = time != nullptr && strlen(time) == 12 ? std::string("20") + time : "";
    if (!instantOfText(full.c_str(), &now)) {
        QL_TRACE(*this, kVerifyFn, 3044, "Time Validation Failed.");
        return 3044;
    }
    if ((rc = checkInterval(tbs, now, kVerifyFn)) != 0)
        return rc;
    Checked c;
    if ((rc = commonSteps(cert, issuerCert, tbs, c, kVerifyFn)) != 0)
        return rc;
    // Runs only when both the CRL and the certificate carry an AKI; a missing one on either side
    // skips the comparison.
    if (c.crlAki.getOctetLength() > 0 && c.certAki.getOctetLength() > 0) {
        CtCertificate checker;
        if (checker.VerifyExAuthorityKeyIdentifier(c.crlAki, c.certAki, c.issuerKeyBits,
                                                   c.issuerTbs->getSerialNumber(), certType_) != 0) {
            setDebugMsg(__FILE__, __LINE__, kVerifyFn, 3057, checker.getDebugMsg());
            QL_TRACE(*this, kVerifyFn, 3057, "Not match AKI");
            return 3057;
        }
    }
    // Compared by RDN rather than bytes, so PrintableString values differing only in case or
    // blanks still match.
    if (CompareByRDN(tbs.getIssuer(), c.certTbs->getIssuer()) != 0) {
        QL_TRACE(*this, kVerifyFn, 3324, "Not match Issuer");
        return 3324;
    }
    // The CRL's IDP name must begin with the certificate's CRLDP name bytes; with no IDP this is
    // skipped.
    if (c.crlNamesDp && !beginsWith(c.crlDpName, c.certDpName)) {
        QL_TRACE(*this, kVerifyFn, 3010, "Not match DistributionPointNamer");
        return 3010;
    }
    // A list that covers only some reasons, only other kinds of
    // certificate or only attribute certificates cannot show this
    // certificate as good.
    if (c.scope.someReasons || c.scope.attributeOnly || (c.scope.userOnly && c.certIsCa) ||
        (c.scope.caOnly && !c.certIsCa)) {
        QL_TRACE(*this, kVerifyFn, 3010, "CRL scope does not cover the certificate");
        return 3010;
    }
    if (c.issuerHasKeyUsage) {
        KeyUsage usage;
        int krc = usage.doASNDecoding(c.issuerKeyUsage);
        if (krc != 0) {
            setDebugMsg(__FILE__, __LINE__, kVerifyFn, krc, usage.getDebugMsg());
            return static_cast<unsigned int>(krc);
        }
        // The decoded keyUsage must equal KeyUsage_CA exactly; any other value is refused.
        if (usage.getKeyUsageValue() != KeyUsage_CA) {
            QL_TRACE(*this, kVerifyFn, 3066,
                     "Invalid KeyUsage Value (CRL Issuer Cert2's KeyUsage field");
            return 3066;
        }
    }
    CtCertificate verifier;
    // Checks the TBS bytes stored by readCrl against the issuer's public key; a failure returns
    // the verifier's own code.
    int src = verifier.VerifySignatureVal(tbsCertListDer_, signatureAlgorithm_.c_str(),
                                          c.issuerTbs->getSubjectPublicKeyInfo(), signatureValue_);
    if (src != 0) {
        setDebugMsg(__FILE__, __LINE__, kSigFn, src, verifier.getDebugMsg());
        return static_cast<unsigned int>(src);
    }
    // Recorded only once the signature holds, so CheckRevokedCertByCRL later answers for exactly
    // these bytes.
    verifiedCrl_ = crl;
    // A CRL without revokedCertificates lists nobody: verified and not revoked.
    if (tbs.getSEQUENCEOFRevokedCertificates().getOctetLength() == 0)
        return 0;
    OctetArray& serial = c.certTbs->getSerialNumber();
    int found = findRevokedEntry(tbs.getSEQUENCEOFRevokedCertificates(), serial.getOctetValue(),
                                 serial.getOctetLength());
    if (found == 0)
        return 0;
    if (found != 1) {
        QL_TRACE(*this, kVerifyFn, 3107, "Invalid revokedCertificates");
        return 3107;
    }
    // A listed entry without a reason code is revoked as unspecified.
    int r = matchedReasonCode_.getOctetLength() > 0 ? matchedReasonCode_.getOctetValue()[0] : 0;
    // Mapping of the first reason byte r: 0 returns 3900 with *reason -1; 1..5 give 3900+r for
    // both; 6 and 7 return 3905 while *reason keeps 3906 or 3907; anything above returns 3999 with
    // *reason 0. E.g. r = 6 returns 3905, *reason 3906.
    unsigned int result;
    int out;
    if (r == 0) {
        result = 3900;
        out = -1;
    } else if (r <= 5) {
        result = 3900 + static_cast<unsigned int>(r);
        out = 3900 + r;
    } else if (r <= 7) {
        result = 3905;
        out = 3900 + r;
    } else {
        result = 3999;
        out = 0;
    }
    // *reason is written only for a listed certificate; every earlier return leaves it as the
    // caller set it.
    if (reason != nullptr)
        *reason = out;
    return result;
}

// Lookup alone for a CRL this object verified earlier: 3047 when listed with a reason code, 3068
// when listed without one, 0 when not listed, 3417 for an unverified CRL or another issuer. time
// here is the 14-digit form, not VerifyCertificateList's 12 digits.
unsigned int CtCertificateList::CheckRevokedCertByCRL(OctetArray& cert, OctetArray& crl,
                                                      char* time, int* reason)
{
    // The previous lookup's reason and date are dropped before any refusal can return.
    matchedReasonCode_.clearOctetValue();
    matchedRevocationDate_.clearOctetValue();
    // Only a CRL whose signature and issuer this object has checked decides
    // revocation.
    if (verifiedCrl_.getOctetLength() == 0 || !sameBytes(verifiedCrl_, crl)) {
        QL_TRACE(*this, kCheckFn, 3417, "CRL not verified");
        return 3417;
    }
    TBSCertList tbs;
    unsigned int rc = readCrl(crl, tbs, kCheckFn);
    if (rc != 0)
        return rc;
    long long now = 0;
    if (!instantOfText(time, &now)) {
        QL_TRACE(*this, kCheckFn, 3044, "Time Validation Failed.");
        return 3044;
    }
    // The interval is checked again at this call's time, so a CRL verified earlier can have gone
    // stale.
    if ((rc = checkInterval(tbs, now, kCheckFn)) != 0)
        return rc;
    Certificate certificate;
    TBSCertificate certTbs;
    // Only the certificate is decoded; with no issuer certificate at hand, the issuer test is the
    // RDN comparison of names.
    if (certificate.doASNDecoding(cert) != 0) {
        setDebugMsg(__FILE__, __LINE__, kCheckFn, 3107, certificate.getDebugMsg());
        return 3107;
    }
    int drc = certTbs.doASNDecoding(certificate.getTbsCertificate());
    if (drc != 0) {
        setDebugMsg(__FILE__, __LINE__, kCheckFn, drc, certTbs.getDebugMsg());
        return static_cast<unsigned int>(drc);
    }
    if (CompareByRDN(tbs.getIssuer(), certTbs.getIssuer()) != 0) {
        QL_TRACE(*this, kCheckFn, 3417, "CRL not verified for this issuer");
        return 3417;
    }
    if (tbs.getSEQUENCEOFRevokedCertificates().getOctetLength() == 0)
        return 0;
    OctetArray& serial = certTbs.getSerialNumber();
    int found = findRevokedEntry(tbs.getSEQUENCEOFRevokedCertificates(), serial.getOctetValue(),
                                 serial.getOctetLength());
    if (found == 0)
        return 0;
    if (found != 1) {
        QL_TRACE(*this, kCheckFn, 3107, "Invalid revokedCertificates");
        return 3107;
    }
    // An explicit reason byte 0 and a missing reasonCode both give r = 0, refused as 3068 rather
    // than reported as listed.
    int r = matchedReasonCode_.getOctetLength() > 0 ? matchedReasonCode_.getOctetValue()[0] : 0;
    if (r == 0) {
        QL_TRACE(*this, kCheckFn, 3068, "CRL ReasonCode Not Found");
        return 3068;
    }
    if (reason != nullptr)
        *reason = r <= 7 ? 3900 + r : 0;
    QL_TRACE(*this, kCheckFn, 3047, "Target Cert is in CRL List");
    return 3047;
}

// Decodes and time-checks crl at the current clock, then matches its issuer and distribution point
// to cert through commonSteps; 0 when they match. It never sets verifiedCrl_.
unsigned int CtCertificateList::CheckCRLType(OctetArray& cert, OctetArray& crl,
                                             OctetArray& issuerCert)
{
    TBSCertList tbs;
    unsigned int rc = readCrl(crl, tbs, kVerifyFn);
    if (rc != 0)
        return rc;
    if (tbs.getVersion() != 1) {
        QL_TRACE(*this, kVerifyFn, 3064, "Invalid Certificate Version. Must be V2(0x01)");
        return 3064;
    }
    char current[16] = {0};
    long long now = 0;
    if (qltoolkit::CComUTIL::GetToCurrentTime(current) != 0 || !instantOfText(current, &now)) {
        QL_TRACE(*this, kVerifyFn, 3044, "Time Validation Failed.");
        return 3044;
    }
    if ((rc = checkInterval(tbs, now, kVerifyFn)) != 0)
        return rc;
    Checked c;
    if ((rc = commonSteps(cert, issuerCert, tbs, c, kVerifyFn)) != 0)
        return rc;
    // Matched by bytes: the CRL's issuer DER must begin with the certificate's issuer DER, with no
    // case or blank folding.
    if (!beginsWith(tbs.getIssuer(), c.certTbs->getIssuer())) {
        QL_TRACE(*this, kVerifyFn, 3324, "Not match Issuer");
        return 3324;
    }
    if (c.crlNamesDp && !beginsWith(c.crlDpName, c.certDpName)) {
        QL_TRACE(*this, kVerifyFn, 3010, "Not match DistributionPointNamer");
        return 3010;
    }
    return 0;
}

// Counts the revokedCertificates entries by a walk that matches nothing; an empty list gives 0, a
// malformed one the entries read before the failure.
int CtCertificateList::printRevokedCertificatesCount(OctetArray& crl)
{
    CertificateList list(crl);
    TBSCertList tbs(list.getTbsCertList());
    OctetArray& entries = tbs.getSEQUENCEOFRevokedCertificates();
    if (entries.getOctetLength() == 0)
        return 0;
    // The same walk as the lookup, with a serial that matches nothing.
    findRevokedEntry(entries, nullptr, -1);
    // searchSteps_ keeps this count, replacing the one from the last lookup.
    return static_cast<int>(searchSteps_);
}

/*
 * Decodes and encodes the CMS signed-data structures as raw DER: SignedData, SignerInfo, the SET
 * OF holders and EncapsulatedContentInfo. Decoding splits the outer SEQUENCE into spans that point
 * into the input, then each class either copies each element or, in an in-place decoding, keeps a
 * view of the large content element. Optional [0]/[1] SETs are turned into universal SET form by
 * toUniversalSet, and addRetagged restores the context tag on encoding. Stored views are cleared
 * at the start of each decode and by the content setters. The getters copy a view into owned
 * storage the first time they are called.
 */
#include "pkcs7/SignedData.h"

#include "ASN1/asnObject.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnSet.h"
#include "ASN1/asnStringCommon.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {

// Labels that the QL_TRACE calls record as the reporting function for each structure.
const char kSignedData[] = "SignedData::doASNDecoding";
const char kSignerInfo[] = "SignerInfo::doASNDecoding";
const char kEncap[] = "EncapsulatedContentInfo::doASNDecoding";

// Parses one element and reports its first octet and content; the content
// pointer stays valid while `tv` lives.
int readElement(qltoolkit::asnTypeValue& tv, OctetArray& der, unsigned char* tag)
{
    *tag = der.getOctetLength() > 0 ? der.getOctetValue()[0] : 0;
    // The tag is 0 when the input is empty, and the return value is the element decoder's own
    // code.
    return tv.doASNDecoding(der);
}

// A SET OF written under a context tag or the universal SET tag, turned into
// its universal form. Other universal tags give 3113; an empty SET 5002.
int toUniversalSet(CToolkitBase& self, const char* fn, OctetArray& der, OctetArray& out)
{
    unsigned char tag = der.getOctetLength() > 0 ? der.getOctetValue()[0] : 0;
    if (der.getOctetLength() <= 0) {
        QL_TRACE(self, fn, 1008, "empty element");
        return 1008;
    }
    // Accepts 0x31 or any constructed context-specific tag, so the mask keeps class and
    // constructed bits: 0xA1 & 0xE0 = 0xA0 passes, while 0x30 gives 0x20 and primitive 0x80 gives
    // 0x80, and both are refused.
    if (tag != 0x31 && (tag & 0xE0) != 0xA0) {
        QL_TRACE(self, fn, 3113, "invalid input data");
        return 3113;
    }
    qltoolkit::asnTypeValue tv;
    int rc = tv.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, tv, "invalid input data");
        return rc;
    }
    // A SET with no content gives 5002, so a present optional SET always holds at least one
    // element.
    if (tv.contentLength() == 0) {
        QL_TRACE(self, fn, 5002, "empty SET");
        return 5002;
    }
    // Only the tag changes and the content is kept: A0 03 02 01 05 becomes 31 03 02 01 05.
    qlstruct::writeTLV(out, 0x31, tv.contentData(), tv.contentLength());
    return 0;
}

// A pointer into the caller's buffer plus a length; it is valid only while that buffer lives.
struct Span {
    const unsigned char* p;
    int n;
};

// Splits one SEQUENCE (tag 0x30, the whole input) into its elements
// without copying them: signed messages carry documents of many megabytes.
// 0, or the code of the failing split (5001 for a bad length, 3113 for
// another tag, 1008 for an empty input).
int splitSequence(CToolkitBase& self, const char* fn, qltoolkit::OctetView der, std::vector<Span>& out)
{
    out.clear();
    const unsigned char* p = der.data;
    int n = der.length;
    if (p == nullptr || n <= 0) {
        QL_TRACE(self, fn, 1008, "invalid input data");
        return 1008;
    }
    qltoolkit::asnObject splitter;
    qltoolkit::asnTLV t;
    // The outer TLV must cover the input exactly, so trailing bytes are refused: 30 03 02 01 01 FF
    // has a total of 5 against n = 6, giving 5001.
    if (splitter.divideASN(p, n, &t) != 0 || t.totalLength != n) {
        QL_TRACE_FROM(self, fn, 5001, splitter, "Fail to Comfare Length");
        return 5001;
    }
    if (t.tag != 0x30) {
        QL_TRACE(self, fn, 3113, "invalid input data");
        return 3113;
    }
    const unsigned char* q = p + t.headerLength;
    int left = t.contentLength;
    while (left > 0) {
        qltoolkit::asnTLV e;
        // Each element must fit in the bytes left and have a positive length; without the second
        // test a zero length would leave the loop running forever.
        if (splitter.divideASN(q, left, &e) != 0 || e.totalLength > left || e.totalLength <= 0) {
            QL_TRACE_FROM(self, fn, 5001, splitter, "Fail to Comfare Length");
            return 5001;
        }
        // The span points into the input and nothing is copied.
        out.push_back({q, e.totalLength});
        q += e.totalLength;
        left -= e.totalLength;
    }
    return 0;
}

} // namespace

// ---- SignedData ----

SignedData::SignedData() = default;
SignedData::SignedData(OctetArray& der) { doASNDecoding(der); }
SignedData::~SignedData() = default;

// The elements are copied into owned arrays, so `der` may be freed after this call returns.
int SignedData::doASNDecoding(OctetArray& der)
{
    return decode(qltoolkit::OctetView(der), false);
}

int SignedData::doASNDecodingInPlace(qltoolkit::OctetView der)
{
    return decode(der, true);
}

// The view is copied only once and then cleared, so later calls return contentInfo_ directly and
// the original buffer is no longer needed for this field.
OctetArray& SignedData::getContentInfo()
{
    if (contentView_.length > 0) {
        contentInfo_.setOctetValue(contentView_.data, contentView_.length);
        contentView_ = qltoolkit::OctetView();
    }
    return contentInfo_;
}

qltoolkit::OctetView SignedData::getContentInfoView() const
{
    // Without a view, this is a view over contentInfo_, valid until that array changes or this
    // object is destroyed.
    return contentView_.length > 0 ? contentView_ : qltoolkit::OctetView(contentInfo_);
}

int SignedData::decode(qltoolkit::OctetView der, bool inPlace)
{
    // Cleared first so that a failed decode cannot leave a view from an earlier input.
    contentView_ = qltoolkit::OctetView();
    std::vector<Span> el;
    int rc = splitSequence(*this, kSignedData, der, el);
    if (rc != 0)
        return rc;
    int n = int(el.size());
    // The four required elements are version, digestAlgorithms, content and signerInfos.
    if (n < 4) {
        QL_TRACE(*this, kSignedData, 3114, "Wrong ASNSequebce Conut");
        return 3114;
    }
    // The version is copied into a temporary array and decoded as an INTEGER.
    OctetArray version(el[0].p, el[0].n);
    rc = qlstruct::decodeUntagged(version_, version);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kSignedData, rc, version_, "invalid version");
        return rc;
    }
    // digestAlgorithms is kept raw and not parsed here.
    digestAlgorithms_.setOctetValue(el[1].p, el[1].n);
    // In place, contentInfo_ is emptied so that getContentInfoView returns the view rather than
    // old data.
    if (inPlace) {
        contentInfo_.clearOctetValue();
        contentView_ = qltoolkit::OctetView(el[2].p, el[2].n);
    } else {
        contentInfo_.setOctetValue(el[2].p, el[2].n);
    }
    // Up to two optional [0]/[1] SETs sit between the content and the
    // signers, in either order; the elements are counted, so a short
    // SEQUENCE never reads an element twice.
    int next = 3;
    // Only indices 3 and 4 are checked, and only while they come before the last element: n = 4
    // checks none, n = 5 checks index 3 and n = 6 checks 3 and 4.
    for (int i = 3; i <= 4 && i < n - 1; ++i) {
        unsigned char tag = el[size_t(i)].p[0];
        // The first element that is not context-specific ends the run of optional SETs.
        if ((tag & 0xE0) != 0xA0)
            break;
        OctetArray element(el[size_t(i)].p, el[size_t(i)].n);
        OctetArray universal;
        rc = toUniversalSet(*this, kSignedData, element, universal);
        if (rc != 0)
            return rc;
        // The low five bits give the tag number: 0xA0 gives 0 (certificates), 0xA1 gives 1 (crls),
        // and 0xA2 gives 3113. A repeated [0] or [1] is assigned again over the first.
        int number = tag & 0x1F;
        if (number == 0) {
            qlstruct::assignRaw(certificates_, universal);
            certificatesPresent_ = true;
        } else if (number == 1) {
            qlstruct::assignRaw(crls_, universal);
            crlsPresent_ = true;
        } else {
            QL_TRACE(*this, kSignedData, 3113, "unknown optional field");
            return 3113;
        }
        next = i + 1;
    }
    // Exactly one element, signerInfos, must follow the optional SETs. For n = 7 with two SETs,
    // next = 5 but n - 1 = 6, giving 3114. For n = 6 with no SET at index 3, next = 3 but n - 1 =
    // 5.
    if (next != n - 1) {
        QL_TRACE(*this, kSignedData, 3114, "Wrong ASNSequebce Conut");
        return 3114;
    }
    signerInfos_.setOctetValue(el[size_t(next)].p, el[size_t(next)].n);
    return 0;
}

// Fields are written in a fixed order, so a decoded [1] followed by [0] is re-encoded as [0]
// followed by [1].
OctetArray& SignedData::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    seq.addValue(digestAlgorithms_);
    // getContentInfo copies any in-place view, so after this call the object no longer depends on
    // the decoded buffer.
    seq.addValue(getContentInfo());
    if (certificatesPresent_)
        qlstruct::addRetagged(seq, certificates_, 0xA0);
    if (crlsPresent_)
        qlstruct::addRetagged(seq, crls_, 0xA1);
    seq.addValue(signerInfos_);
    // encoded_ is overwritten on each call, so the returned reference holds only the latest
    // encoding.
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

// Empty input is ignored and the previous value is kept.
void SignedData::setDigestAlgorithms(OctetArray& der) { if (der.getOctetLength() > 0) digestAlgorithms_.setOctetValue(der); }
void SignedData::setContentInfo(OctetArray& der)
{
    if (der.getOctetLength() > 0) {
        contentInfo_.setOctetValue(der);
        // The view is dropped so that getters and encoding use the new value.
        contentView_ = qltoolkit::OctetView();
    }
}
void SignedData::setSignerInfos(OctetArray& der) { if (der.getOctetLength() > 0) signerInfos_.setOctetValue(der); }

void SignedData::setCertificates(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        certificates_.setOctetValue(der);
    // The flag is set even for empty input, so encoding then writes [0] over whatever
    // certificates_ already holds.
    certificatesPresent_ = true;
}

void SignedData::setCrls(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        crls_.setOctetValue(der);
    // As with certificates, the flag is set whether or not `der` is empty.
    crlsPresent_ = true;
}

// ---- SignerInfo ----

SignerInfo::SignerInfo() = default;
SignerInfo::SignerInfo(OctetArray& der) { doASNDecoding(der); }
SignerInfo::~SignerInfo() = default;

int SignerInfo::doASNDecoding(OctetArray& der)
{
    // Only setSubjectKeyIdentifier sets this flag; decoding leaves it false for both sid forms.
    sidIsKeyId_ = false;
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kSignerInfo, rc, seq, "invalid input data");
        return rc;
    }
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    // The elements are version, sid, digestAlgorithm, an optional [0], digestEncryptionAlgorithm,
    // encryptedDigest and an optional [1], which gives 5 to 7.
    if (n < 5 || n > 7) {
        QL_TRACE(*this, kSignerInfo, 3114, "Wrong ASNSequebce Conut");
        return 3114;
    }
    rc = qlstruct::decodeUntagged(version_, seq.getValue(0));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kSignerInfo, rc, version_, "invalid version");
        return rc;
    }
    OctetArray sid(seq.getValue(1));
    unsigned char tag = sid.getOctetLength() > 0 ? sid.getOctetValue()[0] : 0;
    // A SEQUENCE sid is kept whole as issuerAndSerialNumber, while a primitive [0] sid keeps only
    // its content octets. Each form clears the field of the other.
    if (tag == 0x30) {
        qlstruct::assignRaw(issuerAndSerialNumber_, sid);
        subjectKeyIdentifier_.clearOctetValue();
    } else if (tag == 0x80) {
        qltoolkit::asnTypeValue tv;
        rc = readElement(tv, sid, &tag);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kSignerInfo, rc, tv, "invalid subjectKeyIdentifier");
            return rc;
        }
        subjectKeyIdentifier_.setOctetValue(tv.contentData(), tv.contentLength());
        issuerAndSerialNumber_.clearOctetValue();
    } else {
        QL_TRACE(*this, kSignerInfo, -1, "invalid sid");
        return -1;
    }
    OctetArray alg(seq.getValue(2));
    // Any algorithm decoding failure is reported as 3107, whatever code the decoder gave.
    if (digestAlgorithm_.doASNDecoding(alg) != 0) {
        QL_TRACE_FROM(*this, kSignerInfo, 3107, digestAlgorithm_, "invalid digestAlgorithm");
        return 3107;
    }
    int p = 3;
    authPresent_ = false;
    unauthPresent_ = false;
    authenticatedAttributes_.clearOctetValue();
    unauthenticatedAttributes_.clearOctetValue();
    OctetArray third(seq.getValue(3));
    // Authenticated attributes are recognised only at index 3 and only under tag 0xA0.
    if (third.getOctetLength() > 0 && third.getOctetValue()[0] == 0xA0) {
        rc = toUniversalSet(*this, kSignerInfo, third, authenticatedAttributes_);
        if (rc != 0)
            return rc;
        authPresent_ = true;
        p = 4;
    }
    // Two elements must follow p. For n = 5 with [0] present, p = 4 needs n ≥ 6, so the result is
    // 3114.
    if (n < p + 2) {
        QL_TRACE(*this, kSignerInfo, 3114, "Wrong ASNSequebce Conut");
        return 3114;
    }
    OctetArray encAlg(seq.getValue(p));
    if (digestEncryptionAlgorithm_.doASNDecoding(encAlg) != 0) {
        QL_TRACE_FROM(*this, kSignerInfo, 3107, digestEncryptionAlgorithm_,
                      "invalid digestEncryptionAlgorithm");
        return 3107;
    }
    rc = qlstruct::decodeUntagged(encryptedDigest_, seq.getValue(p + 1));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kSignerInfo, rc, encryptedDigest_, "invalid encryptedDigest");
        return rc;
    }
    // A single extra element must be [1]. For n = 7 without [0], p = 3 and 7 > 6, giving 3114.
    if (n == p + 3) {
        OctetArray last(seq.getValue(p + 2));
        if (last.getOctetLength() <= 0 || last.getOctetValue()[0] != 0xA1) {
            QL_TRACE(*this, kSignerInfo, 3113, "invalid unauthenticatedAttributes");
            return 3113;
        }
        rc = toUniversalSet(*this, kSignerInfo, last, unauthenticatedAttributes_);
        if (rc != 0)
            return rc;
        unauthPresent_ = true;
    } else if (n > p + 3) {
        QL_TRACE(*this, kSignerInfo, 3114, "Wrong ASNSequebce Conut");
        return 3114;
    }
    return 0;
}

OctetArray& SignerInfo::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    // subjectKeyIdentifier_ holds either the OCTET STRING TLV from the setter or bare octets from
    // decoding. If it parses as an OCTET STRING, its content is used: 04 02 AB CD becomes 80 02 AB
    // CD.
    if (sidIsKeyId_) {
        // The [0] element carries the identifier's real length.
        qltoolkit::asnOctetString held;
        // Decoding works on a copy so that the member itself is left untouched.
        OctetArray copy(subjectKeyIdentifier_);
        OctetArray keyId;
        if (held.doASNDecoding(copy) == 0)
            qlstruct::writeTLV(keyId, 0x80, held.contentData(), held.contentLength());
        else
            qlstruct::writeTLV(keyId, 0x80, subjectKeyIdentifier_.getOctetValue(),
                               subjectKeyIdentifier_.getOctetLength());
        seq.addValue(keyId);
    } else {
        seq.addValue(issuerAndSerialNumber_);
    }
    seq.addValue(digestAlgorithm_.doASNEncoding());
    if (authPresent_)
        qlstruct::addRetagged(seq, authenticatedAttributes_, 0xA0);
    seq.addValue(digestEncryptionAlgorithm_.doASNEncoding());
    seq.addValue(encryptedDigest_.doASNEncoding());
    if (unauthPresent_)
        qlstruct::addRetagged(seq, unauthenticatedAttributes_, 0xA1);
    // Like SignedData, this returns a reference to a buffer that the next call overwrites.
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void SignerInfo::setIssuerAndSerialNumber(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        issuerAndSerialNumber_.setOctetValue(der);
}

void SignerInfo::setAuthenticatedAttributes(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        authenticatedAttributes_.setOctetValue(der);
    authPresent_ = true;
}

void SignerInfo::setUnauthenticatedAttributes(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        unauthenticatedAttributes_.setOctetValue(der);
    unauthPresent_ = true;
}

int SignerInfo::setSubjectKeyIdentifier(OctetArray& der)
{
    // Empty input returns 1008 and leaves the sid form and its value unchanged.
    if (der.getOctetLength() <= 0)
        return 1008;
    subjectKeyIdentifier_.setOctetValue(der);
    sidIsKeyId_ = true;
    return 0;
}

// ---- SET OF holders ----

DerSetHolder::~DerSetHolder() = default;

// An index out of range returns the shared empty_ array, cleared again on every such call.
OctetArray& DerSetHolder::at(int i)
{
    if (i < 0 || i >= getCount()) {
        empty_.clearOctetValue();
        return empty_;
    }
    return items_[static_cast<size_t>(i)];
}

int DerSetHolder::doASNDecoding(OctetArray& der)
{
    // The items are cleared first, so a failed decode leaves the holder empty.
    items_.clear();
    qltoolkit::asnSet set;
    int rc = set.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, label_, rc, set, "invalid input data");
        return rc;
    }
    // A SET with no content counts as 0 elements and gives 5002.
    int n = set.contentLength() > 0 ? set.getCount() : 0;
    if (n <= 0) {
        QL_TRACE(*this, label_, 5002, "empty SET");
        return 5002;
    }
    items_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        items_.emplace_back(set.getValue(i));
    return 0;
}

OctetArray& DerSetHolder::doASNEncoding()
{
    qlstruct::DerList list;
    for (auto& e : items_)
        list.append(e);
    // Elements are written under tag 0x31 in the order held, with no re-sorting.
    list.encode(encoded_, 0x31);
    return encoded_;
}

// ---- EncapsulatedContentInfo ----

EncapsulatedContentInfo::EncapsulatedContentInfo() = default;
EncapsulatedContentInfo::EncapsulatedContentInfo(OctetArray& der) { doASNDecoding(der); }
EncapsulatedContentInfo::~EncapsulatedContentInfo() = default;

char* EncapsulatedContentInfo::geteContentType()
{
    char* t = eContentType_.getOIDValue();
    // A missing OID yields the shared empty text rather than null.
    return t ? t : qltoolkit::asnstring::emptyText();
}

void EncapsulatedContentInfo::seteContent(OctetArray& bytes)
{
    // Setting content drops any in-place view and marks eContent as present.
    eContent_.setValue(bytes);
    eContentView_ = qltoolkit::OctetView();
    eContentPresent_ = true;
}

OctetArray& EncapsulatedContentInfo::geteContent()
{
    // The view is copied into eContent_ once, and later calls read the owned copy.
    if (eContentView_.length > 0) {
        eContent_.setValue(eContentView_.data, eContentView_.length);
        eContentView_ = qltoolkit::OctetView();
    }
    return eContent_.getValue();
}

qltoolkit::OctetView EncapsulatedContentInfo::geteContentView()
{
    if (eContentView_.length > 0)
        return eContentView_;
    // Without a view, this returns a view over eContent_'s content octets.
    return qltoolkit::OctetView(eContent_.contentData(), eContent_.contentLength());
}

int EncapsulatedContentInfo::doASNDecoding(OctetArray& der)
{
    return decode(qltoolkit::OctetView(der), false);
}

int EncapsulatedContentInfo::doASNDecodingInPlace(qltoolkit::OctetView der)
{
    return decode(der, true);
}

int EncapsulatedContentInfo::decode(qltoolkit::OctetView der, bool inPlace)
{
    // Reset so that a decode that fails or finds no content leaves no eContent from earlier.
    eContentPresent_ = false;
    eContentView_ = qltoolkit::OctetView();
    std::vector<Span> el;
    // Any split failure is reported as 3107 instead of its own code.
    if (splitSequence(*this, kEncap, der, el) != 0) {
        QL_TRACE(*this, kEncap, 3107, "invalid input data");
        return 3107;
    }
    int n = int(el.size());
    // Either eContentType alone or eContentType followed by one content element.
    if (n != 1 && n != 2) {
        QL_TRACE(*this, kEncap, 3107, "Invalid Sequence Count");
        return 3107;
    }
    OctetArray type(el[0].p, el[0].n);
    if (qlstruct::decodeUntagged(eContentType_, type) != 0) {
        QL_TRACE_FROM(*this, kEncap, 3107, eContentType_, "invalid eContentType");
        return 3107;
    }
    if (n == 1)
        return 0;
    eContentPresent_ = true;
    // [n] EXPLICIT { OCTET STRING } (primitive; a constructed string is refused)
    qltoolkit::asnObject splitter;
    qltoolkit::asnTLV outer, inner;
    unsigned char tag = el[1].p[0];
    // The tag must be context-specific and constructed, with any tag number: A0 passes, while 80
    // and 30 fail.
    if ((tag & 0xC0) != 0x80 || !(tag & 0x20) || splitter.divideASN(el[1].p, el[1].n, &outer) != 0) {
        QL_TRACE(*this, kEncap, 3107, "invalid eContent");
        return 3107;
    }
    const unsigned char* q = el[1].p + outer.headerLength;
    // The inner element must be a primitive OCTET STRING (04) that fills the wrapper exactly. For
    // A0 04 04 02 AB CD, the outer content is 4 and the inner total is 4. A constructed 24 is
    // refused.
    if (outer.contentLength <= 0 || q[0] != 0x04 ||
        splitter.divideASN(q, outer.contentLength, &inner) != 0 ||
        inner.totalLength != outer.contentLength) {
        QL_TRACE(*this, kEncap, 3107, "invalid eContent");
        return 3107;
    }
    // In place, the view points into `der`. Otherwise, the octets are copied into eContent_.
    if (inPlace) {
        eContentView_ = qltoolkit::OctetView(q + inner.headerLength, inner.contentLength);
    } else {
        eContent_.setValue(q + inner.headerLength, inner.contentLength);
    }
    return 0;
}

OctetArray& EncapsulatedContentInfo::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(eContentType_.doASNEncoding());
    if (eContentPresent_) {
        OctetArray wrapped;
        // Called so that any in-place view is copied into eContent_ before that array is encoded.
        geteContent();
        OctetArray& octets = eContent_.doASNEncoding();
        // The content is always wrapped under [0] (0xA0), whatever tag number was decoded.
        qlstruct::writeTLV(wrapped, 0xA0, octets.getOctetValue(), octets.getOctetLength());
        seq.addValue(wrapped);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

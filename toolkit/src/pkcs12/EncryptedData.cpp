/*
 * Turns the CMS EncryptedContentInfo and EncryptedData structures into members and back, failing
 * with code 3107 and a trace on bad input. EncryptedData keeps its EncryptedContentInfo as raw
 * DER, so a reader decodes the outer structure first and then passes getEncryptedContentInfo() to
 * EncryptedContentInfo::doASNDecoding. Each decoding constructor drops its result code.
 */
#include "pkcs12/EncryptedData.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kEciDecode[] = "EncryptedContentInfo::doASNDecoding";
const char kEdDecode[] = "EncryptedData::doASNDecoding";
} // namespace

EncryptedContentInfo::EncryptedContentInfo() = default;

EncryptedContentInfo::EncryptedContentInfo(OctetArray& der)
{
    // A failed decode here leaves no sign on the object; callers that need the result call
    // doASNDecoding themselves.
    doASNDecoding(der);
}

EncryptedContentInfo::~EncryptedContentInfo() = default;

int EncryptedContentInfo::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, kEciDecode, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    // An empty SEQUENCE counts as zero elements, so it fails the count check below rather than
    // being indexed.
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    if (n < 2) {
        QL_TRACE(*this, kEciDecode, 3107, "Invalid Sequence Count");
        return 3107;
    }
    if (qlstruct::decodeUntagged(contentType_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, kEciDecode, 3107, contentType_, "Invalid Content Type");
        return 3107;
    }
    if (algorithm_.doASNDecoding(seq.getValue(1)) != 0) {
        QL_TRACE_FROM(*this, kEciDecode, 3107, algorithm_, "Invalid Algorithm");
        return 3107;
    }
    // Only exactly three elements carry content. Two elements, or four and more (e.g. four gives n
    // 4), succeed with encryptedContentPresent_ false and element 2 unread.
    if (n != 3) {
        encryptedContentPresent_ = false;
        return 0;
    }
    // [0] IMPLICIT OCTET STRING (a universal OCTET STRING is taken too);
    // only the primitive form is read.
    qltoolkit::asnOctetString content;
    OctetArray element(seq.getValue(2));
    // An empty element yields tag 0, which the tag test refuses.
    unsigned char tag = element.getOctetLength() > 0 ? element.getOctetValue()[0] : 0;
    if ((tag != 0x04 && tag != 0x80) || content.doASNDecoding(element) != 0) {
        QL_TRACE_FROM(*this, kEciDecode, 3107, content, "Invalid Encrypted Content");
        return 3107;
    }
    encryptedContent_.setValue(content.getValue());
    encryptedContentPresent_ = true;
    return 0;
}

OctetArray& EncryptedContentInfo::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(contentType_.doASNEncoding());
    seq.addValue(algorithm_.doASNEncoding());
    if (encryptedContentPresent_) {
        OctetArray tagged;
        OctetArray& value = encryptedContent_.getValue();
        // The content is always written as [0] primitive (0x80), so a decoded universal OCTET
        // STRING (0x04) comes back out tagged 0x80.
        qlstruct::writeTLV(tagged, 0x80, value.getOctetValue(), value.getOctetLength());
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int EncryptedContentInfo::setContentType(const char* oid)
{
    return contentType_.setOIDValue(oid);
}

char* EncryptedContentInfo::getContentType()
{
    return contentType_.getOIDValue();
}

int EncryptedContentInfo::setContentEncryptionAlgorithm(const char* oid)
{
    return algorithm_.setAlgorithm(oid);
}

int EncryptedContentInfo::setContentEncryptionAlgorithm(const char* oid, OctetArray& parameters)
{
    int rc = algorithm_.setAlgorithm(oid);
    // The parameters are set even when setAlgorithm fails; the returned code reflects only
    // setAlgorithm.
    algorithm_.setParameters(parameters);
    return rc;
}

char* EncryptedContentInfo::getContentEncryptionAlgorithm()
{
    return algorithm_.getAlgorithm();
}

OctetArray& EncryptedContentInfo::getOtContentEncryptionAlgorithm()
{
    return algorithm_.doASNEncoding();
}

void EncryptedContentInfo::setEncryptedContent(OctetArray& bytes)
{
    encryptedContent_.setValue(bytes);
    encryptedContentPresent_ = true;
}

OctetArray& EncryptedContentInfo::getEncryptedContent()
{
    return encryptedContent_.getValue();
}

EncryptedData::EncryptedData() = default;

EncryptedData::EncryptedData(OctetArray& der)
{
    doASNDecoding(der);
}

EncryptedData::~EncryptedData() = default;

int EncryptedData::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, kEdDecode, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    // An empty SEQUENCE gives zero here and is refused by the exact-two check.
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    if (n != 2) {
        QL_TRACE(*this, kEdDecode, 3107, "Invalid Sequence Count");
        return 3107;
    }
    if (qlstruct::decodeUntagged(version_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, kEdDecode, 3107, version_, "Invalid Version");
        return 3107;
    }
    // The second element is stored without checking; a malformed EncryptedContentInfo only fails
    // once it is decoded on its own.
    qlstruct::assignRaw(encryptedContentInfo_, seq.getValue(1));
    return 0;
}

OctetArray& EncryptedData::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    // The stored bytes go in as one ready-made element, so whatever setEncryptedContentInfo or
    // decoding stored is written unchanged.
    seq.addValue(encryptedContentInfo_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void EncryptedData::setEncryptedContentInfo(OctetArray& der)
{
    // The DER is kept as given, with no decoding or check.
    qlstruct::assignRaw(encryptedContentInfo_, der);
}

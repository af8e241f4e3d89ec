#pragma once
// ContentInfo: the outer wrapper of every CMS message. The content is kept
// as the inner TLV without its [0] wrapper: an OCTET STRING for data-like
// types, a SEQUENCE for the PKCS#7 message types.

#include "ASN1/OctetArray.h"
#include "commonasn/NamedSubtypes.h"

class ContentInfo : public CToolkitBase {
public:
    ContentInfo();
    explicit ContentInfo(qltoolkit::OctetArray& der);
    ~ContentInfo() override;

    // 0, 3107 for a malformed input, 3109 "Invalid OID" for a content type
    // this toolkit does not carry. A SEQUENCE of three or more elements is a
    // message sent without its wrapper and is kept whole as the content.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    int setContentType(const char* oid);
    char* getContentType();
    void setContent(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getContent();
    bool getContentPresent() const { return contentPresent_; }

private:
    ContentType contentType_;
    qltoolkit::OctetArray content_;
    bool contentPresent_ = false;
    qltoolkit::OctetArray encoded_;
};

#pragma once
// RevAnnContent: an authority's announcement that a certificate will be
// revoked: status (INTEGER DER), the certificate (CertId DER), when it will
// be revoked and since when its key is bad (GeneralizedTime values), and
// optional CRL details (Extensions DER).

#include "ASN1/asnGeneralizedTime.h"

class stRevAnnContent : public CToolkitBase {
public:
    stRevAnnContent();
    explicit stRevAnnContent(qltoolkit::OctetArray& der);
    ~stRevAnnContent() override;

    void setStatus(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getStatus() { return status_; }
    void setCertId(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCertId() { return certId_; }
    // UTC text without its final Z; the GeneralizedTime value's code.
    int setWillBeRevokedAt(qltoolkit::OctetArray& text);
    qltoolkit::OctetArray& getWillBeRevokedAt() { return willBeRevokedAt_.getValue(); }
    int setBadSinceData(qltoolkit::OctetArray& text);
    qltoolkit::OctetArray& getBadSinceData() { return badSinceDate_.getValue(); }
    void setCrlDetails(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCrlDetails() { return crlDetails_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for fewer than four
    // elements, or a time's decoder code.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray status_;
    qltoolkit::OctetArray certId_;
    qltoolkit::asnGeneralizedTime willBeRevokedAt_;
    qltoolkit::asnGeneralizedTime badSinceDate_;
    qltoolkit::OctetArray crlDetails_;

public:
    unsigned char crlDetailsPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};

#pragma once
// RevokedCertificates: one entry of a CRL, the serial number, the
// revocation date kept as its raw Time TLV and the optional entry
// extensions kept raw.

#include "commonasn/NamedSubtypes.h"

class RevokedCertificates : public CToolkitBase {
public:
    RevokedCertificates();
    explicit RevokedCertificates(qltoolkit::OctetArray& der);
    ~RevokedCertificates() override;

    // 0, the SEQUENCE or INTEGER reader's code, or 3107 for an entry
    // without its revocation date.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    qltoolkit::OctetArray& getUserCertificate() { return userCertificate_.getValue(); }
    qltoolkit::OctetArray& getRevocationDate() { return revocationDate_; }
    qltoolkit::OctetArray& getCrlEntryExtensions() { return crlEntryExtensions_; }
    bool getCrlEntryExtensionsPresent() const { return crlEntryExtensionsPresent_; }
    int setUserCertificate(qltoolkit::OctetArray& bytes) { return userCertificate_.setValue(bytes); }
    void setRevocationDate(qltoolkit::OctetArray& der);
    void setCrlEntryExtensions(qltoolkit::OctetArray& der);

private:
    CertificateSerialNumber userCertificate_;
    qltoolkit::OctetArray revocationDate_;
    qltoolkit::OctetArray crlEntryExtensions_;
    bool crlEntryExtensionsPresent_ = false;
    qltoolkit::OctetArray encoded_;
};

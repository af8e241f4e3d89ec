#pragma once
// AuthorityKeyIdentifier: SEQUENCE { keyIdentifier [0], authorityCertIssuer
// [1] GeneralNames, authorityCertSerialNumber [2] }, all optional and
// implicitly tagged. Getters give an empty buffer for an absent field.

#include "commonasn/NamedSubtypes.h"
#include "rfc3280/ExtensionSubtypes.h"

class AuthorityKeyIdentifier : public CToolkitBase {
public:
    AuthorityKeyIdentifier();
    explicit AuthorityKeyIdentifier(qltoolkit::OctetArray& der);
    ~AuthorityKeyIdentifier() override;

    // 0 or the first failing element's code; fields read before it keep
    // their values and flags. Elements under other tags are passed over.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    // The identifier octets.
    void setKeyIdentifier(qltoolkit::OctetArray& bytes);
    // A GeneralNames SEQUENCE (tag 0x30).
    void setAuthorityCertIssuer(qltoolkit::OctetArray& der);
    // The INTEGER content octets.
    void setAuthorityCertSerialNumber(qltoolkit::OctetArray& content);
    qltoolkit::OctetArray& getKeyIdentifier();
    qltoolkit::OctetArray& getAuthorityCertIssuer();
    qltoolkit::OctetArray& getAuthorityCertSerialNumber();

private:
    KeyIdentifier keyIdentifier_;
    bool keyIdentifierPresent_ = false;
    qltoolkit::OctetArray authorityCertIssuer_;
    bool authorityCertIssuerPresent_ = false;
    CertificateSerialNumber authorityCertSerialNumber_;
    bool authorityCertSerialNumberPresent_ = false;
    qltoolkit::OctetArray encoded_;
    qltoolkit::OctetArray empty_;
};

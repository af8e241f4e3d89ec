#pragma once
// ServiceLocator: the issuer Name and the locator (an
// AuthorityInfoAccessSyntax), both raw.

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class stServiceLocator : public CToolkitBase {
public:
    stServiceLocator();
    explicit stServiceLocator(OctetArray& der);
    ~stServiceLocator() override;
    void setIssuer(OctetArray& der) { issuer_ = der; }
    void setLocator(OctetArray& der);
    OctetArray& getIssuer() { return issuer_; }
    OctetArray& getLocator() { return locator_; }
    bool locatorPresent() const { return locatorPresent_; }
    // 0, the reader's code, or 3107 for no element.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray issuer_;
    OctetArray locator_;
    OctetArray encoded_;
    bool locatorPresent_ = false;
};

} // namespace qltoolkit

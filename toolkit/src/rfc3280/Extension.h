#pragma once
// Extension: extnID, the optional critical flag and extnValue, whose
// OCTET STRING content is the DER of the extension's own value.

#include "ASN1/asnBoolean.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"

class Extension : public CToolkitBase {
public:
    Extension();
    explicit Extension(qltoolkit::OctetArray& der);
    ~Extension() override;

    // 0, the member reader's code, or 3107 for a SEQUENCE of fewer than
    // two elements.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The critical BOOLEAN is written whenever it was read or set, FALSE too.
    qltoolkit::OctetArray& doASNEncoding();

    char* getExtnID();
    bool getCritical() const;
    qltoolkit::OctetArray& getExtnValue() { return extnValue_.getValue(); }
    int setExtnID(const char* oid) { return extnID_.setOIDValue(oid); }
    void setCritical(bool critical);
    void setExtnValue(qltoolkit::OctetArray& der) { extnValue_.setValue(der); }

private:
    qltoolkit::asnObjectIdentifier extnID_;
    qltoolkit::asnBoolean critical_;
    bool criticalPresent_ = false;
    qltoolkit::asnOctetString extnValue_;
    qltoolkit::OctetArray encoded_;
};

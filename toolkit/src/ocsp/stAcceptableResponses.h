#pragma once
// AcceptableResponses: SEQUENCE OF OBJECT IDENTIFIER, the response types a
// client takes.

#include "ASN1/OctetArray.h"

#include <string>
#include <vector>

namespace qltoolkit {

class stAcceptableResponses : public CToolkitBase {
public:
    stAcceptableResponses();
    explicit stAcceptableResponses(OctetArray& der);
    ~stAcceptableResponses() override;
    // Appends a dotted OID; 0 or the OID setter's code.
    int setAcceptableResponses(const char* oid);
    // Appended count while building; index of the last type after decoding.
    int getIndex() const { return decoded_ ? static_cast<int>(oids_.size()) - 1 : static_cast<int>(oids_.size()); }
    // The type at getIndex(): the last one after decoding, "" after building.
    const char* getAcceptableResponses() const;
    const char* getAcceptableResponse(int i) const;
    // 0, the readers' codes.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    std::vector<std::string> oids_;
    OctetArray encoded_;
    bool decoded_ = false;
};

} // namespace qltoolkit

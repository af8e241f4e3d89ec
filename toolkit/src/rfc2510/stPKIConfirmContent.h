#pragma once
// PKIConfirmContent: the NULL of a confirmation (pkiconf) body.

#include "ASN1/asnNull.h"

class stPKIConfirmContent : public qltoolkit::asnNull {
public:
    stPKIConfirmContent();
    explicit stPKIConfirmContent(qltoolkit::OctetArray& der);
    ~stPKIConfirmContent() override;
};

#pragma once
// PKIProtection: the BIT STRING that carries a message's MAC or signature.

#include "ASN1/asnBitString.h"

class stPKIProtection : public qltoolkit::asnBitString {
public:
    stPKIProtection();
    explicit stPKIProtection(qltoolkit::OctetArray& der);
    ~stPKIProtection() override;
};

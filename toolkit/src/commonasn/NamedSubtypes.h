#pragma once
// Value classes under the names of the ASN.1 types they stand for. They add
// nothing to their bases; the name tells the reader which element is meant.

#include "ASN1/asnBitString.h"
#include "ASN1/asnGeneralizedTime.h"
#include "ASN1/asnInteger.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"

#define QL_NAMED_SUBTYPE(Name, Base)       \
    class Name : public Base {             \
    public:                                \
        Name() = default;                  \
        ~Name() override = default;        \
    }

QL_NAMED_SUBTYPE(Digest, qltoolkit::asnOctetString);
QL_NAMED_SUBTYPE(ContentType, qltoolkit::asnObjectIdentifier);
QL_NAMED_SUBTYPE(AttributeType, qltoolkit::asnObjectIdentifier);
QL_NAMED_SUBTYPE(CertificateSerialNumber, qltoolkit::asnInteger);
QL_NAMED_SUBTYPE(UniqueIdentifier, qltoolkit::asnBitString);
QL_NAMED_SUBTYPE(CRLNumber, qltoolkit::asnInteger);
QL_NAMED_SUBTYPE(BaseCRLNumber, CRLNumber);
QL_NAMED_SUBTYPE(invalidityDate, qltoolkit::asnGeneralizedTime);

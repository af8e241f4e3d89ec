#pragma once
// CtCertificateList: the CRL engine. This unit holds its name comparison,
// which both the CRL issuer check and the authority-key-identifier check of
// certificate verification rest on.

#include "ASN1/OctetArray.h"

class CtCertificateList : public CToolkitBase {
public:
    CtCertificateList() = default;
    ~CtCertificateList() override = default;

    // 0 when the two DER Names hold the same RDNs with the same attributes:
    // equal counts, equal types and equal values. PrintableString values
    // compare without regard to letter case, outer blanks, runs of blanks
    // and backslashes (on both sides when either side is one). Otherwise a
    // decoder's code or 3069, with a line on the trace.
    unsigned int CompareByRDN(qltoolkit::OctetArray& name1, qltoolkit::OctetArray& name2);
};

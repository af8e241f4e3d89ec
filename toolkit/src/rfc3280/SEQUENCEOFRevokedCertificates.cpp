/*
 * Holds a CRL's revoked entries as a DerList of raw DER elements. Decoding fills the list from a
 * SEQUENCE, setRevokedCertificates appends one entry, and encoding wraps them back up.
 */
#include "rfc3280/SEQUENCEOFRevokedCertificates.h"

using qltoolkit::OctetArray;

SEQUENCEOFRevokedCertificates::SEQUENCEOFRevokedCertificates() = default;

SEQUENCEOFRevokedCertificates::SEQUENCEOFRevokedCertificates(OctetArray& der)
{
    doASNDecoding(der);
}

SEQUENCEOFRevokedCertificates::~SEQUENCEOFRevokedCertificates() = default;

int SEQUENCEOFRevokedCertificates::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "SEQUENCEOFRevokedCertificates::doASNDecoding", der, false);
}

OctetArray& SEQUENCEOFRevokedCertificates::doASNEncoding()
{
    // Tag 0x30 wraps the entries as a universal SEQUENCE. The reference returned is the member
    // encoded_, so a later call changes what earlier callers hold.
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void SEQUENCEOFRevokedCertificates::setRevokedCertificates(OctetArray& der)
{
    list_.append(der);
}

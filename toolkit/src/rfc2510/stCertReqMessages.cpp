/*
 * Keeps a list of CertReqMsg DER in list_: each setCertReqMessages call appends one, encoding
 * writes the list into encoded_, and decoding hands the DER to the list.
 */
#include "rfc2510/stCertReqMessages.h"

using qltoolkit::OctetArray;

stCertReqMessages::stCertReqMessages() = default;

stCertReqMessages::stCertReqMessages(OctetArray& der)
{
    doASNDecoding(der);
}

stCertReqMessages::~stCertReqMessages() = default;

OctetArray& stCertReqMessages::setCertReqMessages(OctetArray& der)
{
    return list_.append(der);
}

OctetArray& stCertReqMessages::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int stCertReqMessages::doASNDecoding(OctetArray& der)
{
    // No trace is kept: the failure is only returned.
    CToolkitBase scratch;
    return list_.decode(scratch, "", der);
}

#pragma once
// The SEQUENCE OF holders of OCSP: RequestList (Request), Certs
// (Certificate) and Responses (SingleResponse). Each keeps its elements as
// raw DER in a list that grows with its input; getIndex() is the number of
// elements appended while building and the index of the last element after
// decoding; a getter past the end gives an empty buffer.

#include "ocsp/ocspSupport.h"

namespace qltoolkit {

class RequestList : public qlocsp::DerHolder {
public:
    RequestList();
    explicit RequestList(OctetArray& der);
    ~RequestList() override;
    void setRequestList(OctetArray& der) { append(der); }
    OctetArray& getRequestList(int i) { return at(i); }
    // 0, the reader's code, or 5001 (recorded).
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding() { return encode(); }
};

class Certs : public qlocsp::DerHolder {
public:
    Certs();
    explicit Certs(OctetArray& der);
    ~Certs() override;
    void setCerts(OctetArray& der) { append(der); }
    OctetArray& getCerts(int i) { return at(i); }
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding() { return encode(); }
};

class Responses : public qlocsp::DerHolder {
public:
    Responses();
    explicit Responses(OctetArray& der);
    ~Responses() override;
    void setResponses(OctetArray& der) { append(der); }
    OctetArray& getResponses(int i) { return at(i); }
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding() { return encode(); }
};

} // namespace qltoolkit

#pragma once
// ctOCSPRequest: builds a client's OCSPRequest for one target certificate
// with the ctTBSRequest engine and exchanges it with a responder as an
// HTTP/1.0 POST, returning the body of the responder's answer.
//
// Mode 2 asks without a signature: no key is opened, and the requestor's
// name is written only when a requestor certificate is given. Any other
// mode signs with the requestor's key and names the requestor.

#include "ASN1/OctetArray.h"
#include "ocsp/ctTBSRequest.h"

#include <string>

namespace qltoolkit {

class ctOCSPRequest : public CToolkitBase {
public:
    // The largest answer read from a responder.
    static constexpr size_t kMaxReply = size_t(1) << 20;

    ctOCSPRequest();
    ~ctOCSPRequest() override;

    int setPriPassword(char* password);
    int setRequest(OctetArray& target, OctetArray& requestor, OctetArray& ca, OctetArray& key);
    int setOCSPRequest(OctetArray& target, OctetArray& requestor, OctetArray& ca, OctetArray& key,
                       char* password);
    // 6093 target, 6094 CA, 6095 requestor certificate, 6096 requestor key
    // or name, 6099 signature, 6084 nothing encoded.
    int makeOCSPReq(int mode, OctetArray* out);
    // 6085 connect; 6089 send, a reply that is not HTTP 200, a cut body, a
    // body over kMaxReply or no answer before the deadline.
    int makeHTTPRequest(OctetArray& request, char* host, int port, char* path, OctetArray* out);
    int makeOCSPRequest(char* host, int port, int mode, char* path, OctetArray* out);
    // 6091 / 6092 when no request was built.
    int getCertID(OctetArray* out);
    int getNonce(OctetArray* out);

    // The request line's target for a path: one leading '/' dropped, bytes
    // outside the characters of a URI path percent-encoded.
    static std::string requestTarget(const char* path);

private:
    char* password_ = nullptr;
    OctetArray target_, requestor_, ca_, key_;
    OctetArray request_;
    ctTBSRequest engine_;
};

} // namespace qltoolkit

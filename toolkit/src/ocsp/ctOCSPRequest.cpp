/*
 * Builds a DER OCSPRequest through an internal engine and exchanges it with a responder over HTTP.
 * setRequest and setPriPassword store the target, requestor, CA and key DER and a borrowed
 * password. makeOCSPReq must run after them: it loads these into the engine, signs unless told not
 * to, and keeps the encoding in request_. makeHTTPRequest posts any DER over a fresh connection
 * and returns the reply body, and makeOCSPRequest chains the two. getCertID and getNonce read what
 * the engine produced and report 6091 or 6092 while it holds none.
 */
#include "ocsp/ctOCSPRequest.h"

#include "commonasn/StructureSupport.h"
#include "ocsp/stOCSPRequest.h"
#include "rfc3280/Certificate.h"
#include "util/HTTPResponse.h"
#include "util/NetUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qltoolkit {

namespace {
const char kMake[] = "ctOCSPRequest::makeOCSPReq";

// Closes the connection on every way out of the exchange.
struct Connection {
    // Only a descriptor above zero is closed; -1 means no connection was made.
    int sock = -1;
    ~Connection()
    {
        if (sock > 0)
            CNetUtil::Close(&sock);
    }
};

// Counts what the responder sent, to tell silence from a wrong answer.
class CountingSource : public CByteSource {
public:
    explicit CountingSource(CByteSource& inner) : inner_(inner) {}
    // Only positive reads are counted, so errors and end of stream add nothing.
    int Read(void* buf, int size) override
    {
        int r = inner_.Read(buf, size);
        if (r > 0)
            total_ += r;
        return r;
    }
    long long total() const { return total_; }

private:
    CByteSource& inner_;
    long long total_ = 0;
};

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// pchar of RFC 3986 and the segment separator.
bool pathChar(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}
} // namespace

ctOCSPRequest::ctOCSPRequest() = default;
ctOCSPRequest::~ctOCSPRequest() = default;

// The pointer is stored, not copied, and is handed to the engine in makeOCSPReq.
int ctOCSPRequest::setPriPassword(char* password)
{
    password_ = password;
    return 0;
}

int ctOCSPRequest::setRequest(OctetArray& target, OctetArray& requestor, OctetArray& ca, OctetArray& key)
{
    qlstruct::assignRaw(target_, target);
    qlstruct::assignRaw(requestor_, requestor);
    qlstruct::assignRaw(ca_, ca);
    qlstruct::assignRaw(key_, key);
    return 0;
}

int ctOCSPRequest::setOCSPRequest(OctetArray& target, OctetArray& requestor, OctetArray& ca, OctetArray& key,
                                  char* password)
{
    setRequest(target, requestor, ca, key);
    return setPriPassword(password);
}

int ctOCSPRequest::makeOCSPReq(int mode, OctetArray* out)
{
    // Mode 2 builds an unsigned request, and every other value signs. Signing needs the requestor
    // certificate and key. Without signing, a requestor certificate is optional, but it must
    // decode if given.
    const bool sign = mode != 2;
    engine_.setPassword(password_);
    if (engine_.setUserCertificate(target_) != 0) {
        QL_TRACE_FROM(*this, kMake, 6093, engine_, "Invalid target certificate");
        return 6093;
    }
    if (engine_.setCaCertificate(ca_) != 0) {
        QL_TRACE_FROM(*this, kMake, 6094, engine_, "Invalid CA certificate");
        return 6094;
    }
    std::string signatureAlgorithm;
    if (sign || requestor_.getOctetLength() > 0) {
        Certificate requestor;
        if (engine_.setServerCertificate(requestor_) != 0 || requestor.doASNDecoding(requestor_) != 0) {
            QL_TRACE_FROM(*this, kMake, 6095, engine_, "Invalid requestor certificate");
            return 6095;
        }
        // The algorithm that signed the requestor certificate is reused to sign the request.
        signatureAlgorithm = requestor.getSignatureAlgorithm();
    }
    if (sign && engine_.setServerPrivateKey(key_) != 0) {
        QL_TRACE_FROM(*this, kMake, 6096, engine_, "Invalid requestor key");
        return 6096;
    }
    if (engine_.makeRequestor(sign) != 0) {
        // The private key is dropped here and after signing, whether signing succeeded or not.
        engine_.forgetPrivateKey();
        QL_TRACE_FROM(*this, kMake, 6096, engine_, "Fail to make requestor");
        return 6096;
    }
    OctetArray tbs, signature;
    engine_.makeTBSRequest(&tbs);
    if (sign) {
        int rc = engine_.makeOptionalSignature(tbs, signatureAlgorithm.c_str(), &signature);
        engine_.forgetPrivateKey();
        if (rc != 0) {
            QL_TRACE_FROM(*this, kMake, 6099, engine_, "Fail to sign the request");
            return 6099;
        }
    }
    stOCSPRequest request;
    request.setTbsRequest(tbs);
    if (sign)
        request.setOptionalSignature(signature);
    // Cleared first, so a signature that comes back empty leaves no earlier request behind and
    // ends in 6084.
    request_.clearOctetValue();
    if (!sign || signature.getOctetLength() > 0)
        qlstruct::assignRaw(request_, request.doASNEncoding());
    if (request_.getOctetLength() <= 0) {
        QL_TRACE_FROM(*this, kMake, 6084, engine_, "Fail To make OCSP Request Message");
        return 6084;
    }
    if (out)
        qlstruct::assignRaw(*out, request_);
    return 0;
}

// A null path gives "/". One leading slash is dropped and then put back, path characters and valid
// %XX escapes pass through, and every other byte is percent-encoded in upper-case hex. For example
// "ocsp/a b" becomes "/ocsp/a%20b" and "%zz" becomes "/%25zz".
std::string ctOCSPRequest::requestTarget(const char* path)
{
    std::string target = "/";
    if (!path)
        return target;
    const char* p = path[0] == '/' ? path + 1 : path;
    static const char hex[] = "0123456789ABCDEF";
    for (; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (pathChar(c) || (c == '%' && isHex(p[1]) && isHex(p[2]))) {
            target += static_cast<char>(c);
        } else {
            target += '%';
            target += hex[c >> 4];
            target += hex[c & 0x0F];
        }
    }
    return target;
}

int ctOCSPRequest::makeHTTPRequest(OctetArray& request, char* host, int port, char* path, OctetArray* out)
{
    Connection c;
    if (CNetUtil::Connect(&c.sock, host, port) != 0) {
        QL_TRACE(*this, "ctOCSPRequest::makeHTTPRequest::Connect", 6085, "Socket Connect Error");
        return 6085;
    }
    // HTTP/1.0 with an explicit Content-Length. The header and the DER body go out in two sends,
    // and a send that returns zero or less counts as a write error.
    std::string header = "POST " + requestTarget(path) +
                         " HTTP/1.0\r\nContent-Type: application/ocsp-request\r\nContent-Length: " +
                         std::to_string(request.getOctetLength()) + "\r\n\r\n";
    if (CNetUtil::Send(&c.sock, &header[0], static_cast<int>(header.size())) <= 0 ||
        CNetUtil::Send(&c.sock, reinterpret_cast<char*>(request.getOctetValue()), request.getOctetLength()) <=
            0) {
        QL_TRACE(*this, "ctOCSPRequest::makeHTTPRequest::Send", 6089, "Socket Write Error");
        return 6089;
    }
    CSocketSource socketSource(c.sock);
    CountingSource source(socketSource);
    unsigned char* body = nullptr;
    size_t length = 0;
    // kMaxReply bounds the body read. The byte count only picks the trace message; both failures
    // return 6089.
    int rc = CHTTPResponse::Read(source, kMaxReply, &body, &length);
    if (rc != 0) {
        QL_TRACE(*this, "ctOCSPRequest::makeHTTPRequest::Receive", 6089,
                 source.total() == 0 ? "Socket Read Error" : "Wrong to recive Data");
        return 6089;
    }
    if (out) {
        if (length > 0)
            out->setOctetValue(body, static_cast<int>(length));
        else
            out->clearOctetValue();
    }
    // The body has been copied into out before it is freed here, and a zero-length body clears
    // out.
    free(body);
    return 0;
}

// A failure of makeOCSPReq is returned before any connection is opened.
int ctOCSPRequest::makeOCSPRequest(char* host, int port, int mode, char* path, OctetArray* out)
{
    OctetArray request;
    int rc = makeOCSPReq(mode, &request);
    if (rc != 0)
        return rc;
    return makeHTTPRequest(request, host, port, path, out);
}

int ctOCSPRequest::getCertID(OctetArray* out)
{
    if (engine_.getCertID().getOctetLength() <= 0) {
        QL_TRACE(*this, "ctOCSPRequest::getCertID", 6091, "Not Get to Cert ID");
        return 6091;
    }
    if (out)
        qlstruct::assignRaw(*out, engine_.getCertID());
    return 0;
}

int ctOCSPRequest::getNonce(OctetArray* out)
{
    if (engine_.getRandomNumber().getOctetLength() <= 0) {
        QL_TRACE(*this, "ctOCSPRequest::getCertID", 6092, "Not Get to Nonce");
        return 6092;
    }
    if (out)
        qlstruct::assignRaw(*out, engine_.getRandomNumber());
    return 0;
}

} // namespace qltoolkit

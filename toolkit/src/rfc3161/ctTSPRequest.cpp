/*
 * Client side of RFC 3161 time stamping: it builds a request, exchanges it with a server over TCP,
 * and checks tokens against data or a hash. The setters fill messageImprint_, nonce_ and
 * extension_; setHashAlgorithm must come before setHashedMessage, and both setHashedMessage and
 * setIPAndPort must come before makeTSPRequest. verifyToken is the shared check used by both
 * makeTSPRequest and the two Verify methods. Only after a token passes does it fill certificates_,
 * signerCertIndex_ and the generation time. forgetToken clears them whenever a call fails, so the
 * getters only answer for an accepted token.
 */
#include "rfc3161/ctTSPRequest.h"

#include "ASN1/asnGeneralizedTime.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnUTF8String.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/StructureSupport.h"
#include "pkcs7/CtSignedData.h"
#include "rfc2510/stPKIStatus.h"
#include "rfc2510/stPKIStatusInfo.h"
#include "rfc3161/ctNonce.h"
#include "rfc3161/stMessageImprint.h"
#include "rfc3161/stTSTInfo.h"
#include "rfc3161/stTimeStampReq.h"
#include "rfc3161/stTimeStampResp.h"
#include "rfc3280/Extension.h"
#include "util/CComUTIL.h"
#include "util/NetUtil.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qltoolkit {

namespace {
// Function names handed to the trace macros as the place each error was raised.
const char kRequest[] = "ctTSPRequest::makeTSPRequest";
const char kSetNonce[] = "ctTSPRequest::setNonce";
const char kSetHashed[] = "ctTSPRequest::setHashedMessage";
const char kCheckStatus[] = "ctTSPRequest::checkStatus";
const char kVerify[] = "ctTSPRequest::VerifyTimeStampToken";
const char kVerifyHash[] = "ctTSPRequest::VerifyTimeStampTokenWithHash";
const char kDigest[] = "ctTSPRequest::makeDigest";
// The content type a signedData must carry to count as a time stamp.
const char kIdTSTInfo[] = "1.2.840.113549.1.9.16.1.4";
// The extnID written by setExtension.
const char kExtensionOid[] = "2.5.4.4";

// Lengths must match first; two empty arrays compare equal without calling memcmp on their
// pointers.
bool equalBytes(const OctetArray& a, const OctetArray& b)
{
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), b.getOctetValue(), size_t(a.getOctetLength())) == 0);
}

// The status number; -1 for an INTEGER that is no small non-negative
// number, so that a long value whose last bytes are zero does not read as
// granted.
int statusNumber(stPKIStatus& status)
{
    // Only 1 to 4 content bytes with a clear top bit are read as a number. For example, content 00
    // 00 00 01 00 00 is 6 bytes long and gives -1 rather than a truncated value.
    int n = status.contentLength();
    const unsigned char* p = status.contentData();
    if (n <= 0 || n > 4 || (p[0] & 0x80))
        return -1;
    return status.getIntValue();
}

// Closes the connection on every way out of the exchange.
struct Connection {
    int sock = -1;
    // Only positive descriptors are closed, and the close happens on every early return from
    // exchange.
    ~Connection()
    {
        if (sock > 0)
            CNetUtil::Close(&sock);
    }
};

// The imprint of the token must be the one asked for: over plain TCP a
// token for another document would otherwise pass as the caller's.
bool sameImprint(OctetArray& asked, OctetArray& stamped)
{
    // Each imprint is decoded and compared by hash OID and hash bytes; a failure to decode or read
    // either side counts as a mismatch.
    stMessageImprint a, b;
    std::string oidA, oidB;
    return a.doASNDecoding(asked) == 0 && b.doASNDecoding(stamped) == 0 &&
           readHashOid(a.getHashAlgorithm(), &oidA) == 0 &&
           readHashOid(b.getHashAlgorithm(), &oidB) == 0 && oidA == oidB &&
           equalBytes(a.getHashedMessage(), b.getHashedMessage());
}
} // namespace

ctTSPRequest::ctTSPRequest() = default;
ctTSPRequest::~ctTSPRequest() = default;

int ctTSPRequest::setExtension(const char* name, const char* value)
{
    // A null name or value becomes empty; for example, ("a", "b") becomes the text a$b. A later
    // call replaces the earlier extension.
    std::string text = std::string(name ? name : "") + "$" + (value ? value : "");
    Extension ext;
    ext.setExtnID(kExtensionOid);
    OctetArray bytes(text.data(), static_cast<int>(text.size()));
    ext.setExtnValue(bytes);
    qlstruct::assignRaw(extension_, ext.doASNEncoding());
    extensionPresent_ = true;
    return 0;
}

int ctTSPRequest::setNonce(const unsigned char* bytes, int length)
{
    ctNonce nonce;
    // A null pointer or a non-positive length leaves the value empty, so the encoding is empty and
    // the call fails with 3800.
    OctetArray value(bytes, bytes && length > 0 ? length : 0);
    nonce.setNonce(value);
    qlstruct::assignRaw(nonce_, nonce.doASNEncoding());
    if (nonce_.getOctetLength() <= 0) {
        QL_TRACE(*this, kSetNonce, 3800, "Fail To Encoded Nonce");
        return 3800;
    }
    return 0;
}

int ctTSPRequest::setIPAndPort(const char* host, int port)
{
    host_ = host ? host : "";
    port_ = port;
    return 0;
}

void ctTSPRequest::setHashAlgorithm(const char* oid)
{
    hashAlgorithm_ = oid ? oid : "";
}

int ctTSPRequest::setHashedMessage(OctetArray& hash)
{
    // The old imprint is cleared first, so a failed call leaves none and exchange refuses to build
    // a request.
    messageImprint_.clearOctetValue();
    asnObjectIdentifier oid;
    if (!hashAlgorithm_.empty() && oid.setOIDValue(hashAlgorithm_.c_str()) == 0 &&
        oid.getObjectLength() > 0) {
        // The AlgorithmIdentifier holds only the OID, with no parameters. An empty or unparsable
        // hashAlgorithm_ skips this block and gives 3108.
        asnSequence algorithm;
        algorithm.addValue(oid.doASNEncoding());
        OctetArray algorithmDer(algorithm.doASNEncoding());
        stMessageImprint imprint;
        imprint.setHashAlgorithm(algorithmDer);
        imprint.setHashedMessage(hash);
        qlstruct::assignRaw(messageImprint_, *imprint.doASNEncoding());
    }
    if (messageImprint_.getOctetLength() <= 0) {
        QL_TRACE(*this, kSetHashed, 3108, "Fail To Encoded MessageImprint");
        return 3108;
    }
    return 0;
}

int ctTSPRequest::checkStatus(OctetArray& statusInfo)
{
    stPKIStatusInfo info;
    // An undecodable PKIStatusInfo or a missing status gives 3819; a status INTEGER that fails to
    // decode gives 3820.
    int rc = info.doASNDecoding(statusInfo);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kCheckStatus, 3819, info, "Fail To get TimeStampResp pkistatus message");
        return 3819;
    }
    if (info.getStatus().getOctetLength() <= 0) {
        QL_TRACE(*this, kCheckStatus, 3819, "Fail To get TimeStampResp pkistatus message");
        return 3819;
    }
    stPKIStatus status;
    rc = qlstruct::decodeUntagged(status, info.getStatus());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kCheckStatus, 3820, status, "Fail To decode PKIStatus");
        return 3820;
    }
    pkiStatus_ = statusNumber(status);
    // grantedWithMods (1) is refused too: the certificate-management
    // engines read the status by the same rule.
    if (pkiStatus_ == 0)
        return 0;
    // Only the first element of the statusString is read, and it must carry the UTF8String tag
    // 0x0C. Any other tag, or a failed decode, ends in 3821. The text kept in statusText_ is what
    // exchange hands back in place of a token.
    if (info.statusStringPresent) {
        std::vector<OctetArray> texts;
        rc = qlstruct::readSequenceElements(*this, kCheckStatus, info.getStatusString(), 1, &texts);
        asnUTF8String text;
        if (rc == 0 && texts[0].getOctetValue()[0] != 0x0C)
            rc = 3113;
        if (rc == 0)
            rc = text.octetDoASNDecoding(texts[0]);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kCheckStatus, 3821, text, "Fail To decode statusString");
            return 3821;
        }
        qlstruct::assignRaw(statusText_, text.getValue());
    }
    // Statuses 1, -1 and any unlisted number keep the "unknown" message. Every refusal returns
    // 3807, and the specific code is only available through setErrorCode.
    int code = 3807;
    const char* message = "TimeStampRequest error. status code is unknown.";
    switch (pkiStatus_) {
    case 2:
        code = 3832;
        message = "TimeStampRequest error. status code is 2(rejection).";
        break;
    case 3:
        code = 3833;
        message = "TimeStampRequest error. status code is 3(waiting).";
        break;
    case 4:
        code = 3834;
        message = "TimeStampRequest error. status code is 4(revocation warning).";
        break;
    case 5:
        code = 3835;
        message = "TimeStampRequest error. status code is 5(revocation notification).";
        break;
    default:
        break;
    }
    setErrorCode(code);
    setErrorMsg(message);
    QL_TRACE(*this, kCheckStatus, 3807, message);
    return 3807;
}

void ctTSPRequest::forgetToken()
{
    // genTimeSeconds_ is left as it is; getGenTimeSeconds ignores it once genTimeSet_ is false.
    signerCertIndex_ = -1;
    certificates_.clear();
    genTimeText_.clearOctetValue();
    genTimeSet_ = false;
}

int ctTSPRequest::verifyToken(OctetArray& token, int contentCode, OctetArray* tstInfo,
                              const char* fn)
{
    // The checks run in this order: signature (3817), then content type (contentCode), then
    // TSTInfo decoding (3822). Nothing about the token is kept until all of them pass.
    forgetToken();
    CtSignedData sd;
    int rc = sd.verifySignedData2(token, nullptr);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, 3817, sd, "Fail To verify TimeStampToken");
        return 3817;
    }
    // The signature holds for whatever content the signer chose: only a
    // signedData token over a TSTInfo is a time stamp.
    stTimeStampResp types;
    types.setTimeStampToken(token);
    rc = types.parseTimeStampToken();
    // The type must be id-ct-TSTInfo; a TSTInfo signed under id-data fails here with contentCode.
    if (rc != 0 || strcmp(sd.getContentsTypeOID(), kIdTSTInfo) != 0) {
        QL_TRACE_FROM(*this, fn, contentCode, types, "timeStampToken holds no TSTInfo");
        return contentCode;
    }
    OctetArray* signedContent = sd.getTBSMessage();
    if (!signedContent || signedContent->getOctetLength() <= 0) {
        QL_TRACE(*this, fn, contentCode, "Fail To get TSTInfo of TimeStampToken");
        return contentCode;
    }
    stTSTInfo info;
    rc = info.doASNDecoding(*signedContent);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, 3822, info, "Fail To decode TSTInfo");
        return 3822;
    }
    qlstruct::assignRaw(*tstInfo, *signedContent);

    // Certificates are kept in token order. The signer index comes from the SignerInfo, so it need
    // not be 0; for example, the root may be sorted first.
    for (int i = 0; i < sd.getSignedDataCertCount(); ++i) {
        OctetArray cert;
        sd.getSignedDataCert(i, &cert);
        certificates_.push_back(cert);
    }
    signerCertIndex_ = sd.getSignerCertIndex();
    asnGeneralizedTime time;
    // An undecodable genTime does not refuse the token; it only leaves genTimeSet_ false, so
    // getGenTimeSeconds answers 1008.
    if (qlstruct::decodeUntagged(time, info.getGenTime()) == 0 &&
        time.getTimeSeconds(&genTimeSeconds_) == 0) {
        genTimeSet_ = true;
        time.displayForm = 1;
        qlstruct::assignRaw(genTimeText_, time.getValue());
    }
    return 0;
}

// Each decoding step has its own code: TSTInfo 3822, imprint 3823, algorithm SEQUENCE 3824, OID
// 3825, and empty hash 3826. The OID is passed out even when the hash then turns out to be empty.
int ctTSPRequest::readImprint(OctetArray& tstInfo, OctetArray* hashedMessage, std::string* oid,
                              const char* fn)
{
    stTSTInfo info;
    int rc = info.doASNDecoding(tstInfo);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, 3822, info, "Fail To decode TSTInfo");
        return 3822;
    }
    stMessageImprint imprint;
    if (imprint.doASNDecoding(info.getMessageImprint()) != 0) {
        QL_TRACE_FROM(*this, fn, 3823, imprint, "Fail To decode MessageImprint");
        return 3823;
    }
    std::vector<OctetArray> algorithm;
    if (qlstruct::readSequenceElements(*this, fn, imprint.getHashAlgorithm(), 1, &algorithm) != 0) {
        QL_TRACE(*this, fn, 3824, "Fail To decode hashAlgorithm");
        return 3824;
    }
    asnObjectIdentifier algorithmOid;
    if (qlstruct::decodeUntagged(algorithmOid, algorithm[0]) != 0 || !algorithmOid.getOIDValue()) {
        QL_TRACE_FROM(*this, fn, 3825, algorithmOid, "Fail To decode hashAlgorithm OID");
        return 3825;
    }
    *oid = algorithmOid.getOIDValue();
    if (imprint.getHashedMessage().getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 3826, "Fail To get HashedMessage of TimeStampResp message");
        return 3826;
    }
    qlstruct::assignRaw(*hashedMessage, imprint.getHashedMessage());
    return 0;
}

int ctTSPRequest::VerifyTimeStampToken(OctetArray& data, OctetArray& token)
{
    OctetArray tstInfo, hashed, digest;
    std::string oid;
    int rc = verifyToken(token, 3822, &tstInfo, kVerify);
    if (rc == 0)
        rc = readImprint(tstInfo, &hashed, &oid, kVerify);
    // The data is hashed with the algorithm the token names. An OID that makeDigest cannot map,
    // such as 2.16.840.1.101.3.4.2.99, becomes 3429 here.
    if (rc == 0 && makeDigest(oid.c_str(), data, &digest) != 0) {
        QL_TRACE(*this, kVerify, 3429, getDebugMsg());
        rc = 3429;
    }
    // Length counts too, so a digest of a different size fails even if it starts with the same
    // bytes.
    if (rc == 0 && !equalBytes(digest, hashed)) {
        QL_TRACE(*this, kVerify, 3811, "Fail To compare message of TimeStampToken. ");
        rc = 3811;
    }
    // A refused token hands out no signer or time to be checked further.
    if (rc != 0)
        forgetToken();
    return rc;
}

// The caller's hash is compared byte for byte with the token's, and the algorithm is not checked.
// For example, the first 31 bytes of a 32-byte SHA-256 value give 3811.
int ctTSPRequest::VerifyTimeStampTokenWithHash(OctetArray& hash, OctetArray& token)
{
    OctetArray tstInfo, hashed;
    std::string oid;
    int rc = verifyToken(token, 3822, &tstInfo, kVerifyHash);
    if (rc == 0)
        rc = readImprint(tstInfo, &hashed, &oid, kVerifyHash);
    if (rc == 0 && !equalBytes(hash, hashed)) {
        QL_TRACE(*this, kVerifyHash, 3811, "Fail To compare message of TimeStampToken. ");
        rc = 3811;
    }
    if (rc != 0)
        forgetToken();
    return rc;
}

int ctTSPRequest::makeDigest(const char* oid, OctetArray& data, OctetArray* digest)
{
    int hashId = 0;
    // An OID the utility cannot map gives 3411 before any hashing.
    if (CComUTIL::VX_GetHASHAlgorithm(oid, &hashId) != 0) {
        QL_TRACE(*this, kDigest, 3411, "Invalid Hash Algorithm OID");
        return 3411;
    }
    // Empty data has a digest too; the core wants a pointer all the same.
    static const unsigned char kNoData = 0;
    const unsigned char* p = data.getOctetLength() > 0 ? data.getOctetValue() : &kNoData;
    int n = 0;
    // The first call with a null output only reports the size; the second fills the buffer
    // allocated to that size. A failed allocation gives 1004, and any failure leaves digest empty.
    int rc = QLC_Digest(hashId, p, data.getOctetLength(), nullptr, &n);
    if (rc == 0 && n > 0) {
        unsigned char* out = digest->allocateForWrite(n);
        rc = out ? QLC_Digest(hashId, p, data.getOctetLength(), out, &n) : 1004;
    }
    if (rc != 0) {
        digest->clearOctetValue();
        QL_TRACE(*this, kDigest, rc, "Fail To make digest. ");
        return rc;
    }
    return 0;
}

int ctTSPRequest::makeTSPRequest(OctetArray* token)
{
    // All error handling lives in exchange; this wrapper only drops the token state when exchange
    // fails.
    int rc = exchange(token);
    // A refused token hands out no signer or time to be checked further.
    if (rc != 0)
        forgetToken();
    return rc;
}

int ctTSPRequest::exchange(OctetArray* token)
{
    const char* fn = kRequest;
    forgetToken();
    stTimeStampReq req;
    req.setVersion(1);
    req.setMessageImprint(messageImprint_);
    // The nonce is optional in the request, but the reply must still carry one and match nonce_,
    // so exchange only succeeds after setNonce.
    if (nonce_.getOctetLength() > 0)
        req.setNonce(nonce_);
    req.setCertReq(true);
    if (extensionPresent_)
        req.setExtensions(extension_);
    OctetArray request;
    // Without a message imprint the request stays empty and the call fails with 3800.
    if (messageImprint_.getOctetLength() > 0)
        qlstruct::assignRaw(request, req.doASNEncoding());
    if (request.getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 3800, "Fail To Encoded TimeStampReq");
        return 3800;
    }

    Connection conn;
    // Connect takes a writable char pointer, so the host is copied into a NUL-terminated buffer.
    std::vector<char> host(host_.begin(), host_.end());
    host.push_back('\0');
    if (host_.empty() || CNetUtil::Connect(&conn.sock, host.data(), port_) != 0) {
        QL_TRACE(*this, fn, 3801, "Socket Connect Error");
        return 3801;
    }
    int rc = CNetUtil::SendTSA(&conn.sock, reinterpret_cast<char*>(request.getOctetValue()),
                               request.getOctetLength() + 1);
    if (rc != 0) {
        QL_TRACE(*this, fn, 3802, "Socket Write Error");
        return 3802;
    }
    char* reply = nullptr;
    int replyLength = 0;
    rc = CNetUtil::RecvTSA(&conn.sock, &reply, &replyLength);
    if (rc != 0) {
        free(reply);
        QL_TRACE(*this, fn, 3803, "Socket Read Error");
        return 3803;
    }
    // The socket is closed as soon as the reply is in, and sock is reset so the destructor does
    // not close it again.
    CNetUtil::Close(&conn.sock);
    conn.sock = -1;
    OctetArray answer(reply, reply && replyLength > 0 ? replyLength : 0);
    free(reply);
    if (answer.getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 3804, "Fail To get TimeStampResp message");
        return 3804;
    }

    stTimeStampResp resp;
    rc = resp.doASNDecoding(answer);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, 3818, resp, "Fail To get TimeStampResp status message");
        return 3818;
    }
    // A response that decodes but has no status still counts as 3818.
    if (resp.getStatus().getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 3818, "Fail To get TimeStampResp status message");
        return 3818;
    }
    rc = checkStatus(resp.getStatus());
    if (rc != 0) {
        // When the server refuses, its status text, if any, is returned through token, so the
        // caller must check the return code before treating token as DER.
        if (token && statusText_.getOctetLength() > 0)
            qlstruct::assignRaw(*token, statusText_);
        return rc;
    }
    if (!resp.timeStampTokenPresent()) {
        QL_TRACE(*this, fn, 3822, "Fail To get TimeStampToken of TimeStampResp");
        return 3822;
    }
    OctetArray tstDer;
    // Inside the exchange, content-type failures are reported as 3818, not 3822.
    rc = verifyToken(resp.getTimeStampToken(), 3818, &tstDer, fn);
    if (rc != 0)
        return rc;
    stTSTInfo info;
    rc = info.doASNDecoding(tstDer);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, 3822, info, "Fail To decode TSTInfo");
        return 3822;
    }
    if (!info.noncePresent() || info.getNonce().getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 3812, "Fail To get nonce of TimeStampResp. ");
        return 3812;
    }
    // Byte comparison with the nonce encoding that was sent.
    if (!equalBytes(info.getNonce(), nonce_)) {
        QL_TRACE(*this, fn, 3812, "Fail To compare nonce of TimeStampResp. ");
        return 3812;
    }
    if (!sameImprint(messageImprint_, info.getMessageImprint())) {
        QL_TRACE(*this, fn, 3811, "Fail To compare message of TimeStampToken. ");
        return 3811;
    }
    // The token is handed out only after the signature, status, nonce and imprint checks have all
    // passed.
    if (token)
        qlstruct::assignRaw(*token, resp.getTimeStampToken());
    return 0;
}

int ctTSPRequest::getSignedDataCert(int index, OctetArray* out)
{
    // A null output or an out-of-range index gives 1008. After a refused token the list is empty
    // and the signer index is -1, so every index fails.
    if (!out || index < 0 || index >= static_cast<int>(certificates_.size()))
        return 1008;
    qlstruct::assignRaw(*out, certificates_[static_cast<size_t>(index)]);
    return 0;
}

int ctTSPRequest::getGenTimeSeconds(long long* seconds) const
{
    // Gives 1008 when no token was accepted or its genTime could not be read.
    if (!seconds || !genTimeSet_)
        return 1008;
    *seconds = genTimeSeconds_;
    return 0;
}

} // namespace qltoolkit

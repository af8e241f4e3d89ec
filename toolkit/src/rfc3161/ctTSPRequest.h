#pragma once
// ctTSPRequest: the toolkit's time-stamp client. It builds a TimeStampReq
// over a hash, exchanges it with a time-stamp server over the TCP framing
// of time-stamp messages, checks the answer's status, the token's
// signature, content types, nonce and message imprint, and hands out the
// token. It also checks a token a caller holds against data or a hash.
//
// Nothing here decides whether the signer is a time-stamp authority the
// caller trusts: after a request or a verification the signer certificate,
// the token's other certificates and the generation time are handed out
// for that check. One object serves one request or one verification.

#include "ASN1/OctetArray.h"

#include <string>
#include <vector>

namespace qltoolkit {

class ctTSPRequest : public CToolkitBase {
public:
    ctTSPRequest();
    ~ctTSPRequest() override;

    // The one request extension: extnID 2.5.4.4, extnValue the text
    // "name$value". Returns 0.
    int setExtension(const char* name, const char* value);
    // The nonce INTEGER from the bytes; 3800 when they make none.
    int setNonce(const unsigned char* bytes, int length);
    int setIPAndPort(const char* host, int port);
    void setHashAlgorithm(const char* oid);
    // The message imprint from the hash algorithm set before and the hash;
    // 3108 when it cannot be made.
    int setHashedMessage(OctetArray& hash);
    int getPKIStatus() const { return pkiStatus_; }
    // The server's first statusString text (its UTF-8 bytes).
    OctetArray& getStatusText() { return statusText_; }

    // The whole exchange; `token` receives the token, or the server's text
    // when it did not grant the request (3807).
    int makeTSPRequest(OctetArray* token);
    // 0 for a granted status; 3807 (with the object's error code and
    // message set by the status), 3819, 3820 or 3821.
    int checkStatus(OctetArray& statusInfo);
    int VerifyTimeStampToken(OctetArray& data, OctetArray& token);
    int VerifyTimeStampTokenWithHash(OctetArray& hash, OctetArray& token);
    // 3411 for an OID that names no hash, or the crypto core's code.
    int makeDigest(const char* oid, OctetArray& data, OctetArray* digest);

    // After a verified token: the signer's index among the token's
    // certificates (-1 before), the certificates, and the generation time.
    int getSignerCertIndex() const { return signerCertIndex_; }
    int getSignedDataCertCount() const { return static_cast<int>(certificates_.size()); }
    // 0, or 1008 for an index outside the list.
    int getSignedDataCert(int index, OctetArray* out);
    // genTime as "YYYY.MM.DD hh:mm:ss" in UTC+9.
    OctetArray& getGenTime() { return genTimeText_; }
    // genTime as seconds since 1970-01-01 UTC; 1008 when none is held.
    int getGenTimeSeconds(long long* seconds) const;

private:
    // The token's signature, content types and TSTInfo; the TSTInfo DER
    // goes to `tstInfo`. `contentCode` is the code of a token that holds no
    // TSTInfo.
    int verifyToken(OctetArray& token, int contentCode, OctetArray* tstInfo, const char* fn);
    // Drops the signer, certificates and time of an earlier token.
    void forgetToken();
    int exchange(OctetArray* token);
    int readImprint(OctetArray& tstInfo, OctetArray* hashedMessage, std::string* oid,
                    const char* fn);

    OctetArray messageImprint_;
    OctetArray nonce_;
    OctetArray extension_;
    std::string hashAlgorithm_;
    std::string host_;
    int port_ = 0;
    bool extensionPresent_ = false;
    OctetArray statusText_;
    int pkiStatus_ = 0;

    int signerCertIndex_ = -1;
    std::vector<OctetArray> certificates_;
    OctetArray genTimeText_;
    long long genTimeSeconds_ = 0;
    bool genTimeSet_ = false;
};

} // namespace qltoolkit

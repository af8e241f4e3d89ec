// Time stamps through the toolkit interface: two requests to a time-stamp
// server, two checks of a token a caller holds, and a reader of a token's
// TSTInfo.
//
// The time-stamp client checks a token's signature, content types, nonce
// and imprint; whether its signer is an authority the caller trusts is
// decided here, for requests and checks alike: the signer must carry the
// time-stamping key purpose alone, marked critical, and chain through the
// token's certificates and the context's CA list to one of the context's
// trust roots, every link valid at the token's generation time. A
// certificate carried in the token is a path candidate, never an anchor.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLTCertObject.h"
#include "interface/QLTCertVerify.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "rfc3161/ctTSPRequest.h"
#include "rfc3161/stTSTInfo.h"
#include "rfc3161/stTimeStampResp.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/TBSCertificate.h"
#include "util/CComUTIL.h"

using qltoolkit::OctetArray;

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

constexpr int kNotGranted = 3807;
constexpr int kUntrustedToken = 3817;
constexpr int kUnknownHash = 3411;
constexpr int kSignCertUnreadable = 3107;
constexpr int kCertUnreadable = 3002;
// The hash id the WithHash request declares; the caller's hash value goes into the imprint under
// this algorithm, unchanged.
constexpr int kSha256 = 221;
constexpr int kRandomGenerator = 101;
// The requester extension is "name$Base64(name)" in one OCTET STRING; a
// subject value beyond this is no name a server expects.
constexpr size_t kMaxRequesterName = 256;

// These two are the messages recorded for failures after the argument checks; trustedSigner
// records its refusal under the same message as the client failure it follows.
const char kRequestFailed[] = "failed to request TimeStampToken";
const char kVerifyFailed[] = "failed to verify TimeStampToken";

// extnValue of an extended key usage naming id-kp-timeStamping alone.
const unsigned char kTimeStampingOnly[] = {0x30, 0x0A, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x08};

// True only for a non-null pointer with a positive length, so a zero length counts as absent.
bool present(const void* p, int len) { return p != nullptr && len > 0; }

// Copies the octets as text without needing a terminator in the array; an empty array gives an
// empty string.
std::string textOf(const OctetArray& a) {
  return a.getOctetLength() > 0
             ? std::string(reinterpret_cast<const char*>(a.getOctetValue()), size_t(a.getOctetLength()))
             : std::string();
}

// Whether the signer's extended key usage is present, critical and names
// time stamping and nothing else.
bool timeStampingOnly(const OctetArray& signer) {
  OctetArray copy = signer;
  Certificate cert;
  TBSCertificate tbs;
  // A certificate that fails to decode, or that has no extensions at all, cannot carry the
  // extended key usage and so fails.
  if (cert.doASNDecoding(copy) != 0 || tbs.doASNDecoding(cert.getTbsCertificate()) != 0 ||
      !tbs.getExtensionsPresent())
    return false;
  Extensions exts;
  if (exts.doASNDecoding(tbs.getExtensions()) != 0) return false;
  // Only the first extension with the extended-key-usage id decides. An extension that does not
  // decode fails the whole check, even when it comes before that one.
  for (int i = 0; i < exts.getCounter(); ++i) {
    Extension e;
    if (e.doASNDecoding(exts.getExtension(i)) != 0) return false;
    const char* id = e.getExtnID();
    if (id == nullptr || strcmp(id, "2.5.29.37") != 0) continue;
    OctetArray& v = e.getExtnValue();
    // The whole extnValue is compared byte for byte, so a second purpose, another length or a
    // non-critical flag all fail.
    return e.getCritical() && v.getOctetLength() == int(sizeof kTimeStampingOnly) &&
           memcmp(v.getOctetValue(), kTimeStampingOnly, sizeof kTimeStampingOnly) == 0;
  }
  // Without an extended key usage extension the signer is not taken as a time-stamping signer.
  return false;
}

// A context that borrows the caller's trust roots and holds the token's
// certificates followed by the caller's CA list as candidates.
struct PathContext {
  // Holds nothing of its own but the CA list built in the constructor; the trust roots are the
  // caller's.
  _QLT_API_CTX tmp;
  PathContext(_QLT_API_CTX* ctx, const qltoolkit::ctTSPRequest& client, int signer) {
    tmp.trustRootList = ctx->trustRootList;
    qltoolkit::ctTSPRequest& c = const_cast<qltoolkit::ctTSPRequest&>(client);
    // Every token certificate except the signer's own is added, then the caller's CA list. A
    // certificate that cannot be read or is empty is skipped.
    for (int i = 0; i < c.getSignedDataCertCount(); ++i) {
      if (i == signer) continue;
      OctetArray der;
      if (c.getSignedDataCert(i, &der) == 0 && der.getOctetLength() > 0)
        QLT_CERT_SetCACert(&tmp, der.getOctetValue(), der.getOctetLength());
    }
    for (_CACertList* n = ctx->caList; n != nullptr; n = n->next)
      if (n->certDer != nullptr && n->certLen > 0) QLT_CERT_SetCACert(&tmp, n->certDer, n->certLen);
  }
  // Clearing the borrowed pointer keeps the caller's trust roots out of whatever cleanup tmp does;
  // only the CA list built here is freed.
  ~PathContext() {
    tmp.trustRootList = nullptr;
    qlt::freeCACertList(tmp.caList);
  }
  // A copy would let two destructors free the same CA list.
  PathContext(const PathContext&) = delete;
  PathContext& operator=(const PathContext&) = delete;
};

// The trust decision on a token the client accepted: 0, or 3817 recorded
// with message.
int trustedSigner(_QLT_API_CTX* ctx, qltoolkit::ctTSPRequest& client, const char* message, const char* func) {
  // Every refusal records 3817 under the caller's message. With an empty trace, one is built from
  // the reason; otherwise the path checker's trace is kept as given.
  auto refuse = [&](const char* why, TraceText&& trace) {
    if (trace.empty()) return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kUntrustedToken, message,
                                                 qlt::buildTrace(__FILE__, __LINE__, func, kUntrustedToken, why));
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kUntrustedToken, message, std::move(trace));
  };
  // A negative index, a failed read or an empty certificate all refuse before any chain is looked
  // at.
  int index = client.getSignerCertIndex();
  OctetArray signer;
  long long genTime = 0;
  if (index < 0 || client.getSignedDataCert(index, &signer) != 0 || signer.getOctetLength() <= 0)
    return refuse("the token carries no signer certificate", TraceText());
  // genTime is required because it is the moment at which each link of the chain is judged.
  if (client.getGenTimeSeconds(&genTime) != 0) return refuse("the token has no genTime", TraceText());
  if (!timeStampingOnly(signer))
    return refuse("the signer's extended key usage is not timeStamping alone, critical", TraceText());
  // Built only after the cheaper checks pass. The signer is left out of the candidates, so it is
  // checked as the end of the path and not offered as one of its links.
  PathContext paths(ctx, client, index);
  qlt::PathOptions opt;
  // No national policy is asked of a time-stamp authority; the links are
  // judged at the moment the token names.
  opt.tenSlot = true;
  // The token's genTime takes the place of the current time in the path check.
  opt.now = qlt::kstDigits(genTime);
  std::vector<OctetArray> path;
  // A zero from checkPath is the only way this function returns success.
  if (qlt::checkPath(&paths.tmp, signer.getOctetValue(), signer.getOctetLength(), opt, &path, func) == 0) return 0;
  // The path checker's trace, left in the temporary context, goes into the record.
  return refuse("the signer does not chain to a trust root", std::move(paths.tmp.debugTrace));
}

// The arguments shared by both request entry points; given selects whether data is the message
// itself or a hash already made.
struct RequestArgs {
  int hashId;
  const char* host;
  int port;
  int signFlag;
  unsigned char* cert;
  int certLen;
  unsigned char* key;
  int keyLen;
  unsigned char* password;
  int passwordLen;
  unsigned char* data;  // the data, or with given the hash itself
  int dataLen;
  bool given;
};

// The requester's name: the value of the first element of the subject's
// DN text, up to the first comma or the end.
std::string requesterName(const std::string& dn) {
  // With no comma, npos makes substr take the whole text. For example, "CN=tsa-user,O=Org" gives
  // "CN=tsa-user" and then "tsa-user"; a first element without "=" is returned whole.
  size_t comma = dn.find(',');
  std::string first = dn.substr(0, comma);
  size_t eq = first.find('=');
  return eq == std::string::npos ? first : first.substr(eq + 1);
}

int request(_QLT_API_CTX* ctx, const RequestArgs& a, unsigned char** token, int* tokenLen, const char* func) {
  auto record = [&](int code, const char* message) {
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, code, message);
  };
  // Checks run in this order, and each records its own message. The key and password are only
  // asked for when signFlag is set.
  if (a.host == nullptr || a.host[0] == 0 || a.port <= 0) return record(kInvalidInput, "invalid input TSA Address");
  if (!present(a.cert, a.certLen)) return record(kInvalidInput, "invalid input certificate");
  if (a.signFlag != 0) {
    if (!present(a.password, a.passwordLen)) return record(kInvalidInput, "invalid input certiicate password");
    if (!present(a.key, a.keyLen)) return record(kInvalidInput, "invalid input privatekey");
  }
  if (!present(a.data, a.dataLen))
    return record(kInvalidInput, a.given ? "invalid input HashValue" : "invalid input data");
  // The outputs are checked after the inputs, so a missing output is reported as "invalid input
  // data".
  if (token == nullptr || tokenLen == nullptr) return record(kInvalidInput, "invalid input data");

  // The id must be in this list and must also map to an OID; an id outside the list is refused
  // whatever the mapping knows.
  static const int kIds[] = {210, 220, 221, 222, 223, 230};
  bool known = false;
  for (int id : kIds) known = known || id == a.hashId;
  char oid[64] = {};
  if (!known || qltoolkit::CComUTIL::VX_GetHASHAlgorithm(a.hashId, oid) != 0)
    return record(kUnknownHash, "invalid input HASH Algorithm");

  OctetArray certDer(a.cert, a.certLen);
  Certificate cert;
  TBSCertificate tbs;
  if (cert.doASNDecoding(certDer) != 0) return record(kSignCertUnreadable, "failed to decode Sign Certificate");
  if (tbs.doASNDecoding(cert.getTbsCertificate()) != 0) return record(kCertUnreadable, "failed to decode certificate");
  // The DN text is copied and freed whatever rc is; only then is the parse result looked at.
  char* dn = nullptr;
  int rc = CCertUtil::ParseRelativeDistinguishedName(tbs.getSubject(), &dn);
  std::string dnText = dn != nullptr ? dn : "";
  free(dn);
  if (rc != 0) return record(rc, "failed to decode RelativeDistinguishedName");
  std::string name = requesterName(dnText);
  qlt::OwnedText base64;
  // A name longer than 256 bytes is refused with invalid input before any encoding, and is
  // recorded as an encoding failure.
  rc = name.size() > kMaxRequesterName
           ? kInvalidInput
           : QLT_UTIL_Base64Encode(reinterpret_cast<const unsigned char*>(name.data()), int(name.size()), &base64.p);
  if (rc != 0) return record(rc, "failed to encode RelativeDistinguishedName");

  qltoolkit::ctTSPRequest client;
  // The extension carries the subject name of the caller's certificate and its Base64 form.
  client.setExtension(name.c_str(), base64.p);
  client.setIPAndPort(a.host, a.port);
  client.setHashAlgorithm(oid);
  // A four-byte random nonce is set on the client, which checks it against the response.
  unsigned char nonce[4] = {};
  rc = QLC_GenRandom(kRandomGenerator, int(sizeof nonce), nonce);
  if (rc != 0) return record(rc, "failed to generate random");
  client.setNonce(nonce, int(sizeof nonce));
  OctetArray data(a.data, a.dataLen), hash;
  // A given hash is used unchanged; otherwise the data is digested with the chosen algorithm.
  if (a.given) {
    hash = data;
  } else if ((rc = client.makeDigest(oid, data, &hash)) != 0) {
    return record(rc, "failed to digest message");
  }
  if ((rc = client.setHashedMessage(hash)) != 0)
    return QLT_RECORD_ENGINE(ctx, rc, "failed to make MessageImprint of TimeStampToken", client);

  OctetArray answer;
  rc = client.makeTSPRequest(&answer);
  // When the server refuses, its error code is recorded (or 3807 when it gave none) along with its
  // message. Any answer bytes are handed to the caller as the token output.
  if (rc == kNotGranted) {
    // The server's own words go back to the caller in the token's place.
    int code = client.getErrorCode() != 0 ? client.getErrorCode() : kNotGranted;
    char* msg = client.getErrorMsg();  // handed over: ours to free
    std::string message = msg != nullptr && *msg ? msg : "TimeStampRequest error. status code is unknown.";
    free(msg);
    if (answer.getOctetLength() > 0 &&
        qlt::giveOutput(answer.getOctetValue(), answer.getOctetLength(), token, tokenLen) != 0)
      return record(kNoMemory, "failed to allocate memory");
    // With no answer bytes the length output is zeroed and the token pointer is left as it was.
    if (answer.getOctetLength() <= 0) *tokenLen = 0;
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, code, message.c_str(), client.getDebugMsg());
  }
  if (rc != 0) return qlt::recordFailure(ctx, __FILE__, __LINE__, func, rc, kRequestFailed, client.getDebugMsg());
  // A token the client accepted is handed out only once its signer is trusted; otherwise the
  // caller receives nothing.
  if ((rc = trustedSigner(ctx, client, kRequestFailed, func)) != 0) return rc;
  if (qlt::giveOutput(answer.getOctetValue(), answer.getOctetLength(), token, tokenLen) != 0)
    return record(kNoMemory, "failed to allocate memory");
  return 0;
}

// Shared by both checks: isHash tells the client whether value is the data or its hash. The
// client's own checks run first, then the trust decision on the signer.
int verify(_QLT_API_CTX* ctx, unsigned char* value, int valueLen, unsigned char* token, int tokenLen, bool isHash,
           const char* func) {
  if (!present(value, valueLen) || !present(token, tokenLen))
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kInvalidInput, "invalid input data");
  OctetArray v(value, valueLen), t(token, tokenLen);
  qltoolkit::ctTSPRequest client;
  int rc = isHash ? client.VerifyTimeStampTokenWithHash(v, t) : client.VerifyTimeStampToken(v, t);
  if (rc != 0) return qlt::recordFailure(ctx, __FILE__, __LINE__, func, rc, kVerifyFailed, client.getDebugMsg());
  return trustedSigner(ctx, client, kVerifyFailed, func);
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_TSA_RequestTimeStamp(_QLT_API_CTX* ctx, int hashAlg, const char* host, int port, int signFlag,
                                       unsigned char* cert, int certLen, unsigned char* key, int keyLen,
                                       unsigned char* password, int passwordLen, unsigned char* data, int dataLen,
                                       unsigned char** token, int* tokenLen) {
  // Without a context there is nowhere to record, so each entry point returns kNoContext directly.
  if (ctx == nullptr) return kNoContext;
  RequestArgs a{hashAlg, host, port, signFlag, cert, certLen, key, keyLen, password, passwordLen, data, dataLen, false};
  return request(ctx, a, token, tokenLen, __func__);
}

QL_EXPORT int QLT_TSA_RequestTimeStampWithHash(_QLT_API_CTX* ctx, const char* host, int port, int signFlag,
                                               unsigned char* cert, int certLen, unsigned char* key, int keyLen,
                                               unsigned char* password, int passwordLen, unsigned char* hash,
                                               int hashLen, unsigned char** token, int* tokenLen) {
  if (ctx == nullptr) return kNoContext;
  // The algorithm is fixed to the SHA-256 id, and given marks the input as a hash.
  RequestArgs a{kSha256, host, port, signFlag, cert, certLen, key, keyLen, password, passwordLen, hash, hashLen, true};
  return request(ctx, a, token, tokenLen, __func__);
}

QL_EXPORT int QLT_TSA_VerifyTimeStampToken(_QLT_API_CTX* ctx, unsigned char* data, int dataLen,
                                           unsigned char* token, int tokenLen) {
  if (ctx == nullptr) return kNoContext;
  return verify(ctx, data, dataLen, token, tokenLen, false, __func__);
}

QL_EXPORT int QLT_TSA_VerifyTimeStampTokenWithHash(_QLT_API_CTX* ctx, unsigned char* hash, int hashLen,
                                                   unsigned char* token, int tokenLen) {
  if (ctx == nullptr) return kNoContext;
  return verify(ctx, hash, hashLen, token, tokenLen, true, __func__);
}

QL_EXPORT int QLT_TSA_GetTimeStampTokenInfo(_QLT_API_CTX* ctx, unsigned char* token, int tokenLen, char** policy,
                                            char** hashAlgOid, char** hashName, char** hashValue, int* serial,
                                            char** genTime, char** tsaName) {
  if (ctx == nullptr) return kNoContext;
  if (!present(token, tokenLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  OctetArray t(token, tokenLen);
  qltoolkit::stTimeStampResp resp;
  // The token is set and parsed first; the TSTInfo is read out of the parsed token.
  resp.setTimeStampToken(t);
  int rc = resp.parseTimeStampToken();
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decoding TimeStampToken", resp);
  qltoolkit::stTSTInfo info;
  if ((rc = info.doASNDecoding(resp.getTSTInfo())) != 0)
    return QLT_RECORD_ENGINE(ctx, rc, "failed to decoding TSTInfo", info);
  OctetArray alg, hashed, time, nonce, name, pol;
  int serialNumber = 0;
  if ((rc = info.getTSPTokenInfo(&alg, &serialNumber, &hashed, &time, &nonce, &name, &pol)) != 0)
    return QLT_RECORD_ENGINE(ctx, rc, "failed to parsing TSTInfo", info);

  // A text goes out only when it has content; the caller's pointer stays
  // as it was otherwise.
  auto give = [&](const std::string& text, char** out) {
    // A null output or an empty text allocates nothing and returns 0.
    if (out == nullptr || text.empty()) return 0;
    return qlt::giveText(text, out) == 0 ? 0 : QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  };
  std::string algText = textOf(alg);
  // Policy and algorithm OID go out before the algorithm is checked, so a caller may hold these
  // two texts even when the call then fails on the hash.
  if ((rc = give(textOf(pol), policy)) != 0 || (rc = give(algText, hashAlgOid)) != 0) return rc;
  int hashId = 0;
  // The OID must map to an id known here, and that id must then match one of the four names below.
  if (qltoolkit::CComUTIL::VX_GetHASHAlgorithm(algText.c_str(), &hashId) != 0)
    return QLT_RECORD(ctx, kUnknownHash, "NOT SUPPORT HASH ALG");
  static const struct {
    int id;
    const char* name;
  } kNames[] = {{220, "SHA1"}, {221, "SHA256"}, {222, "SHA384"}, {223, "SHA512"}};
  const char* hn = nullptr;
  for (const auto& n : kNames)
    if (n.id == hashId) hn = n.name;
  // The name output is written, as an empty text, even for an id with no name here; only after
  // that is this case refused.
  if (hashName != nullptr && qlt::giveText(hn != nullptr ? hn : "", hashName) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  if (hn == nullptr) return QLT_RECORD(ctx, kUnknownHash, "failed to get HASHAlgorithm");
  // The hashed message goes out as hex text.
  if ((rc = give(qlt::hexText(hashed), hashValue)) != 0) return rc;
  if (serial != nullptr) *serial = serialNumber;
  // genTime and the TSA name go out as the octets of their TSTInfo fields, copied as text.
  if ((rc = give(textOf(time), genTime)) != 0 || (rc = give(textOf(name), tsaName)) != 0) return rc;
  return 0;
}

}  // extern "C"

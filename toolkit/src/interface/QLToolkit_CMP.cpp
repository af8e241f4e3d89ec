// The QLT_CMP_ family: issue, renew and revoke certificates at a CA. Each
// call checks its arguments, runs one flow of the certificate-management
// driver and copies the results out. Issue and update can stop after the
// CA's response with the connection kept open in a session record; the
// second step sends the confirmation on it and releases the record.
//
// Every check comes before the first output is written, so a failure never
// leaves half a result with the caller; every path that ends a session
// closes its connection and wipes its secrets.

#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

#include "QLCrypto/QLCrypto.h"
#include "rfc2510/mainRFC2510.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using qltoolkit::OctetArray;

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

constexpr int kSessionExists = 1000;
constexpr int kNotSupported = 1002;
constexpr int kNoKeptConnection = 3408;
constexpr int kSaltCipher = 440;
constexpr int kSaltCount = 1024;
constexpr int kTripleDesCipher = 430;

// The identity the CA is given in place of the user's own number.
const char kIdentityPlaceholder[] = "4561809528889";
const char kSeedCbc[] = "1.2.410.200004.1.4";
const char kDesEde3Cbc[] = "1.2.840.113549.3.7";

// Reference numbers and authorisation codes travel in 100-character,
// zero-terminated session fields.
constexpr size_t kSessionText = 100;

// Both records travel as void*, and a caller holding one session variable
// for both flows can hand one step the other flow's record: each record
// starts with its own mark so that such a record is refused, not misread.
constexpr unsigned kIssueMark = 0x51434931u;
constexpr unsigned kUpdateMark = 0x51435531u;

}  // namespace

// The records are opaque to callers; their layout lives here only.
struct _CMP_ISSUE_SESSION {
  unsigned mark;  // kIssueMark
  char referenceNumber[kSessionText];
  char authCode[kSessionText];
  int kmKeyGen;
  unsigned char salt[8];
  int sock;
  unsigned char* symmetricKey;  // length + 2 bytes, also when empty
  int symmetricKeyLength;
  unsigned char* transactionId;  // the exchange's transactionID, or null
  int transactionIdLength;
};

struct _CMP_UPDATE_SESSION {
  unsigned mark;  // kUpdateMark
  int sock;
  unsigned char* conf;
  int confLength;
};

namespace {

bool hasText(const char* s) { return s != nullptr && *s != '\0'; }
bool has(const unsigned char* p, int n) { return p != nullptr && n > 0; }

// A copy of bytes in a block of length + 2 zero bytes.
unsigned char* copyBlock(const OctetArray& a) {
  unsigned char* b = qlt::newOutput(static_cast<size_t>(a.getOctetLength()));
  if (b != nullptr && a.getOctetLength() > 0) memcpy(b, a.getOctetValue(), static_cast<size_t>(a.getOctetLength()));
  return b;
}

void releaseIssueSession(_CMP_ISSUE_SESSION* s) {
  if (s == nullptr) return;
  if (s->sock > 0) {
    mainRFC2510 closer;
    closer.close_socket(s->sock);
  }
  qlt::wipeFree(s->symmetricKey, static_cast<size_t>(s->symmetricKeyLength) + 2);
  free(s->transactionId);
  qlt::wipeFree(s, sizeof *s);
}

void releaseUpdateSession(_CMP_UPDATE_SESSION* s) {
  if (s == nullptr) return;
  if (s->sock > 0) {
    mainRFC2510 closer;
    closer.close_socket(s->sock);
  }
  if (s->conf != nullptr) free(s->conf);
  qlt::wipeFree(s, sizeof *s);
}

// The outputs of a first step, written only once everything else has
// succeeded. Each pair gets its length; a buffer only when the length is
// above 0.
struct OutPair {
  unsigned char** data;
  int* length;
};

bool outputsGiven(std::initializer_list<OutPair> outs) {
  for (const OutPair& o : outs)
    if (o.data == nullptr || o.length == nullptr) return false;
  return true;
}

// 0, or 1004 with every buffer given so far released again.
int giveOutputs(std::initializer_list<std::pair<OutPair, const OctetArray*>> outs) {
  std::vector<OutPair> given;
  for (const auto& o : outs) {
    const OctetArray& a = *o.second;
    if (a.getOctetLength() > 0) {
      unsigned char* b = copyBlock(a);
      if (b == nullptr) {
        for (const OutPair& g : given) {
          qlt::wipeFree(*g.data, static_cast<size_t>(*g.length) + 2);
          *g.data = nullptr;
          *g.length = 0;
        }
        return kNoMemory;
      }
      *o.first.data = b;
      given.push_back(o.first);
    }
    *o.first.length = a.getOctetLength();
  }
  return 0;
}

// The driver's message as the context can hold it: a CA's text is cut at
// the message field's bound, before the character that would not fit.
std::string fitMessage(const char* text) {
  if (text == nullptr) return std::string();
  const size_t room = sizeof(static_cast<_QLT_API_CTX*>(nullptr)->lastErrorMsg) - 1;
  size_t n = strlen(text);
  if (n <= room) return std::string(text, n);
  size_t cut = room;
  // UTF-8 continuation bytes belong to the character before them.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text, cut);
}

// A driver failure: 3601 to 3604 carry the driver's own message (socket
// texts or the CA's words), everything else the step's fixed message.
int recordDriver(_QLT_API_CTX* ctx, const char* file, int line, const char* func, int code,
                 mainRFC2510& driver, const char* fixedMessage) {
  char* own = driver.getErrorMsg();
  std::string message = code >= 3601 && code <= 3604 && own != nullptr ? fitMessage(own) : fixedMessage;
  free(own);
  return qlt::recordFailure(ctx, file, line, func, code, message.c_str(), driver.getDebugMsg());
}
#define QLT_RECORD_DRIVER(ctx, code, driver, msg) \
  recordDriver((ctx), __FILE__, __LINE__, __func__, (code), (driver), (msg))

// The context's CA list and trust roots: the only certificates a CA's
// signed reply may be checked with.
void trustLists(_QLT_API_CTX* ctx, mainRFC2510& driver) {
  std::vector<OctetArray> cas, roots;
  for (_CACertList* n = ctx->caList; n != nullptr; n = n->next)
    if (n->certDer != nullptr && n->certLen > 0) cas.emplace_back(n->certDer, n->certLen);
  for (_CACertList* n = ctx->trustRootList; n != nullptr; n = n->next)
    if (n->certDer != nullptr && n->certLen > 0) roots.emplace_back(n->certDer, n->certLen);
  driver.setTrustedCertificates(cas, roots);
}

// The salt of a first step: the head of a fresh key for cipher 440.
int makeSalt(unsigned char salt[8]) {
  int length = 0;
  int rc = QLC_GenerateKey(kSaltCipher, nullptr, &length, nullptr, nullptr);
  if (rc != 0) return rc;
  if (length < 8 || length > 1024) return kNoMemory;
  qlt::WipedBlock key(static_cast<size_t>(length) + 2);
  if (!key) return kNoMemory;
  rc = QLC_GenerateKey(kSaltCipher, key.data(), &length, nullptr, nullptr);
  if (rc != 0) return rc;
  memcpy(salt, key.data(), 8);
  return 0;
}

const char* revocationReason(int code) {
  switch (code) {
    case 1: case 1302: return "keyCompromise";
    case 2: case 1303: return "cACompromise";
    case 3: case 1304: return "affiliationChanged";
    case 4: case 1305: return "superseded";
    case 5: case 1306: return "cessationOfOperation";
    case 6: case 1307: return "certificateHold";
    default: return "superseded";
  }
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_CMP_IssueCertificate_NoConf(_QLT_API_CTX* ctx, const char* caAddress, int port,
                                              const char* referenceNumber, const char* authorizationCode,
                                              int keySize, int keyCipher, unsigned char* password, int passwordLen,
                                              unsigned char** signCert, int* signCertLen, unsigned char** signKey,
                                              int* signKeyLen, unsigned char** kmCert, int* kmCertLen,
                                              unsigned char** kmKey, int* kmKeyLen, unsigned char** caPubs,
                                              int* caPubsLen, void** session) {
  if (ctx == nullptr) return kNoContext;
  if (session != nullptr && *session != nullptr) return kSessionExists;
  if (!hasText(caAddress) || port <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input CA Address");
  if (!hasText(referenceNumber) || strlen(referenceNumber) >= kSessionText)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input Reference Number");
  if (!hasText(authorizationCode) || strlen(authorizationCode) >= kSessionText)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input Authentication Code");
  if (!has(password, passwordLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input private key password");
  if (session == nullptr || !outputsGiven({{signCert, signCertLen}, {signKey, signKeyLen}, {kmCert, kmCertLen},
                                           {kmKey, kmKeyLen}, {caPubs, caPubsLen}}))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input output buffer");

  mainRFC2510 driver;
  driver.setIPAndPort(caAddress, port);
  driver.setIdn(kIdentityPlaceholder);
  unsigned char salt[8] = {};
  int rc = makeSalt(salt);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to generate symmetric key");
  driver.setIterationCountAndSalt(salt, 8, kSaltCount);
  const char* oid = keyCipher == kTripleDesCipher ? kDesEde3Cbc : kSeedCbc;
  if (QLC_CheckState() != 2) QLC_ChangeState(2);

  rc = driver.makeCertificate(referenceNumber, authorizationCode, password, passwordLen, oid,
                              keySize == 1024 ? 1024 : 0, 1);
  if (rc != 0) return QLT_RECORD_DRIVER(ctx, rc, driver, "failed to make certificate");
  const int sock = driver.getSocketId();
  if (sock <= 0) return QLT_RECORD(ctx, kNoKeptConnection, "failed to make certificate(invalid socket)");

  auto* s = static_cast<_CMP_ISSUE_SESSION*>(calloc(1, sizeof(_CMP_ISSUE_SESSION)));
  OctetArray& key = driver.getRecvMsg();
  OctetArray& transaction = driver.getTransactionID();
  if (s != nullptr) {
    s->mark = kIssueMark;
    s->sock = sock;
    s->symmetricKey = copyBlock(key);
    s->symmetricKeyLength = key.getOctetLength();
    if (transaction.getOctetLength() > 0) {
      s->transactionId = copyBlock(transaction);
      s->transactionIdLength = transaction.getOctetLength();
    }
  }
  if (s == nullptr || s->symmetricKey == nullptr ||
      (transaction.getOctetLength() > 0 && s->transactionId == nullptr)) {
    if (s != nullptr)
      releaseIssueSession(s);
    else
      driver.close_socket(sock);
    return QLT_RECORD(ctx, kNoMemory, "failed to make certificate(malloc)");
  }
  memcpy(s->referenceNumber, referenceNumber, strlen(referenceNumber));
  memcpy(s->authCode, authorizationCode, strlen(authorizationCode));
  s->kmKeyGen = driver.getIsKmkeygen();
  memcpy(s->salt, salt, sizeof salt);

  rc = giveOutputs({{{signCert, signCertLen}, &driver.getSignCert()},
                    {{signKey, signKeyLen}, &driver.getSignPriKey()},
                    {{kmCert, kmCertLen}, &driver.getKmCert()},
                    {{kmKey, kmKeyLen}, &driver.getKmPriKey()},
                    {{caPubs, caPubsLen}, &driver.getCaPubs()}});
  if (rc != 0) {
    releaseIssueSession(s);
    return QLT_RECORD(ctx, rc, "failed to make certificate(malloc)");
  }
  *session = s;
  return 0;
}

QL_EXPORT int QLT_CMP_IssueCertificate_SendConf(_QLT_API_CTX* ctx, void* session) {
  auto* s = static_cast<_CMP_ISSUE_SESSION*>(session);
  // Another flow's record is not this step's to end.
  if (s != nullptr && s->mark != kIssueMark) return kNoContext;
  if (ctx == nullptr || s == nullptr || s->sock <= 0) {
    // The session ends here whatever the outcome: its connection is not
    // left open behind the caller's back.
    releaseIssueSession(s);
    return kNoContext;
  }
  mainRFC2510 driver;
  driver.setIdn(kIdentityPlaceholder);
  driver.setIterationCountAndSalt(s->salt, 8, kSaltCount);
  OctetArray transaction(s->transactionId, s->transactionIdLength);
  const int sock = s->sock;
  // The driver closes the connection in every case.
  s->sock = 0;
  int rc = driver.issue_Conf(sock, s->referenceNumber, s->authCode, s->symmetricKey, s->symmetricKeyLength,
                             s->kmKeyGen, transaction);
  releaseIssueSession(s);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to make certificate(conf)", driver);
  return 0;
}

QL_EXPORT int QLT_CMP_IssueCertificate(_QLT_API_CTX* ctx, const char* caAddress, int port,
                                       const char* referenceNumber, const char* authorizationCode, int keyCipher,
                                       unsigned char* password, int passwordLen, unsigned char** signCert,
                                       int* signCertLen, unsigned char** signKey, int* signKeyLen,
                                       unsigned char** kmCert, int* kmCertLen, unsigned char** kmKey,
                                       int* kmKeyLen) {
  unsigned char* caPubs = nullptr;
  int caPubsLen = 0;
  void* session = nullptr;
  int rc = QLT_CMP_IssueCertificate_NoConf(ctx, caAddress, port, referenceNumber, authorizationCode, 0, keyCipher,
                                           password, passwordLen, signCert, signCertLen, signKey, signKeyLen,
                                           kmCert, kmCertLen, kmKey, kmKeyLen, &caPubs, &caPubsLen, &session);
  if (rc != 0) return rc;
  free(caPubs);
  return QLT_CMP_IssueCertificate_SendConf(ctx, session);
}

QL_EXPORT int QLT_CMP_UpdateCertificate_NoConf(_QLT_API_CTX* ctx, const char* caAddress, int port, int lowMedia,
                                               unsigned char* password, int passwordLen, unsigned char* signCert,
                                               int signCertLen, unsigned char* signKey, int signKeyLen,
                                               unsigned char** newSignCert, int* newSignCertLen,
                                               unsigned char** newSignKey, int* newSignKeyLen,
                                               unsigned char** kmCert, int* kmCertLen, unsigned char** kmKey,
                                               int* kmKeyLen, unsigned char** caPubs, int* caPubsLen,
                                               void** session) {
  if (ctx == nullptr) return kNoContext;
  if (session != nullptr && *session != nullptr) return kSessionExists;
  if (!hasText(caAddress) || port <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input CA Address");
  if (!has(password, passwordLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input private key password");
  if (!has(signCert, signCertLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input sign certificate");
  if (!has(signKey, signKeyLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input sign private key");
  if (session == nullptr ||
      !outputsGiven({{newSignCert, newSignCertLen}, {newSignKey, newSignKeyLen}, {kmCert, kmCertLen},
                     {kmKey, kmKeyLen}, {caPubs, caPubsLen}}))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input output buffer");

  mainRFC2510 driver;
  driver.setIPAndPort(caAddress, port);
  driver.setIdn(kIdentityPlaceholder);
  unsigned char salt[8] = {};
  int rc = makeSalt(salt);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to generate symmetric key");
  driver.setIterationCountAndSalt(salt, 8, kSaltCount);
  if (lowMedia != 0 && lowMedia != 1024 && lowMedia != 2003)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input LowMedia");
  trustLists(ctx, driver);

  OctetArray cert(signCert, signCertLen), key(signKey, signKeyLen);
  rc = driver.remakeCertificate(cert, key, password, passwordLen, kSeedCbc, lowMedia, 1);
  if (rc != 0) return QLT_RECORD_DRIVER(ctx, rc, driver, "failed to make certificate");
  const int sock = driver.getSocketId();
  if (sock <= 0) return QLT_RECORD(ctx, kNoKeptConnection, "failed to make certificate(invalid socket)");

  auto* s = static_cast<_CMP_UPDATE_SESSION*>(calloc(1, sizeof(_CMP_UPDATE_SESSION)));
  OctetArray& conf = driver.getRecvMsg();
  if (s != nullptr) {
    s->mark = kUpdateMark;
    s->sock = sock;
    if (conf.getOctetLength() > 0) {
      s->conf = copyBlock(conf);
      s->confLength = s->conf != nullptr ? conf.getOctetLength() : 0;
    }
  }
  if (s == nullptr || (conf.getOctetLength() > 0 && s->conf == nullptr)) {
    if (s != nullptr)
      releaseUpdateSession(s);
    else
      driver.close_socket(sock);
    return QLT_RECORD(ctx, kNoMemory, "failed to make certificate(malloc)");
  }

  // Mode 2003 asked for a key-management certificate: what the driver
  // returns as its signing results is that certificate and its key.
  OctetArray none;
  const bool kmOnly = lowMedia == 2003;
  rc = giveOutputs({{{newSignCert, newSignCertLen}, kmOnly ? &none : &driver.getSignCert()},
                    {{newSignKey, newSignKeyLen}, kmOnly ? &none : &driver.getSignPriKey()},
                    {{kmCert, kmCertLen}, kmOnly ? &driver.getSignCert() : &driver.getKmCert()},
                    {{kmKey, kmKeyLen}, kmOnly ? &driver.getSignPriKey() : &driver.getKmPriKey()},
                    {{caPubs, caPubsLen}, kmOnly ? &none : &driver.getCaPubs()}});
  if (rc != 0) {
    releaseUpdateSession(s);
    return QLT_RECORD(ctx, rc, "failed to make certificate(malloc)");
  }
  *session = s;
  return 0;
}

QL_EXPORT int QLT_CMP_UpdateCertificate_SendConf(_QLT_API_CTX* ctx, void* session) {
  auto* s = static_cast<_CMP_UPDATE_SESSION*>(session);
  if (s != nullptr && s->mark != kUpdateMark) return kNoContext;
  if (ctx == nullptr || s == nullptr || s->sock <= 0) {
    releaseUpdateSession(s);
    return kNoContext;
  }
  mainRFC2510 driver;
  const int sock = s->sock;
  s->sock = 0;
  int rc = driver.update_Conf(sock, s->conf, s->confLength);
  releaseUpdateSession(s);
  if (rc != 0) return QLT_RECORD_DRIVER(ctx, rc, driver, "failed to send confirm message(kurkup)");
  return 0;
}

QL_EXPORT int QLT_CMP_UpdateCertificate(_QLT_API_CTX* ctx, const char* caAddress, int port,
                                        unsigned char* password, int passwordLen, unsigned char* signCert,
                                        int signCertLen, unsigned char* signKey, int signKeyLen,
                                        unsigned char** newSignCert, int* newSignCertLen,
                                        unsigned char** newSignKey, int* newSignKeyLen, unsigned char** kmCert,
                                        int* kmCertLen, unsigned char** kmKey, int* kmKeyLen) {
  unsigned char* caPubs = nullptr;
  int caPubsLen = 0;
  void* session = nullptr;
  int rc = QLT_CMP_UpdateCertificate_NoConf(ctx, caAddress, port, 0, password, passwordLen, signCert, signCertLen,
                                            signKey, signKeyLen, newSignCert, newSignCertLen, newSignKey,
                                            newSignKeyLen, kmCert, kmCertLen, kmKey, kmKeyLen, &caPubs, &caPubsLen,
                                            &session);
  if (rc != 0) return rc;
  free(caPubs);
  return QLT_CMP_UpdateCertificate_SendConf(ctx, session);
}

QL_EXPORT int QLT_CMP_RevokeCertificate(_QLT_API_CTX* ctx, const char* caAddress, int port, unsigned char* password,
                                        int passwordLen, unsigned char* signCert, int signCertLen,
                                        unsigned char* signKey, int signKeyLen, unsigned char* kmCert,
                                        int kmCertLen, int reason) {
  if (ctx == nullptr) return kNoContext;
  if (!hasText(caAddress) || port <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input CA Address");
  if (!has(password, passwordLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input private key password");
  if (!has(signCert, signCertLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input sign certificate");
  if (!has(signKey, signKeyLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input private key");

  mainRFC2510 driver;
  driver.setIPAndPort(caAddress, port);
  trustLists(ctx, driver);
  OctetArray cert(signCert, signCertLen), key(signKey, signKeyLen);
  OctetArray second = has(kmCert, kmCertLen) ? OctetArray(kmCert, kmCertLen) : OctetArray();
  int rc = driver.revocationCertificate(cert, second, key, password, passwordLen, revocationReason(reason));
  if (rc != 0) return QLT_RECORD_DRIVER(ctx, rc, driver, "failed to revoke certificate");
  return 0;
}

// The step-by-step forms: the toolkit runs each flow whole, so these names
// exist for callers linked against them and only answer "not supported".
#define QLT_CMP_STEP(name) \
  QL_EXPORT int name(void) { return kNotSupported; }
QLT_CMP_STEP(QLT_CMP_Issue_GenmGenp)
QLT_CMP_STEP(QLT_CMP_Issue_MakePOPOSigningInputMsg)
QLT_CMP_STEP(QLT_CMP_Issue_MakePOPOTbsMsg)
QLT_CMP_STEP(QLT_CMP_Issue_AdditionalInfo)
QLT_CMP_STEP(QLT_CMP_Issue_IrIp_Ex)
QLT_CMP_STEP(QLT_CMP_Issue_IrIpWithVIDR)
QLT_CMP_STEP(QLT_CMP_Issue_IrIp)
QLT_CMP_STEP(QLT_CMP_Issue_Result)
QLT_CMP_STEP(QLT_CMP_Issue_Close)
QLT_CMP_STEP(QLT_CMP_Update_GenmGenp)
QLT_CMP_STEP(QLT_CMP_Update_GenmGenpNPOPOSigningKeyInput)
QLT_CMP_STEP(QLT_CMP_Update_Kur)
QLT_CMP_STEP(QLT_CMP_Update_MakeTbsKurProtection)
QLT_CMP_STEP(QLT_CMP_Update_MakeTbsKurProtectionWithVIDR)
QLT_CMP_STEP(QLT_CMP_Update_Kup_EX)
QLT_CMP_STEP(QLT_CMP_Update_Kup)
QLT_CMP_STEP(QLT_CMP_Update_Result)
QLT_CMP_STEP(QLT_CMP_Update_Close)
QLT_CMP_STEP(QLT_CMP_Revoke_Rr)
QLT_CMP_STEP(QLT_CMP_Revoke_MakeRrContent)
QLT_CMP_STEP(QLT_CMP_Revoke_Rp)
#undef QLT_CMP_STEP

}  // extern "C"

// The eight-argument form of the POP step, a C++ overload of the name above.
QL_EXPORT int QLT_CMP_Issue_MakePOPOTbsMsg(void*, void*, void*, void*, void*, void*, void*, void*) {
  return kNotSupported;
}

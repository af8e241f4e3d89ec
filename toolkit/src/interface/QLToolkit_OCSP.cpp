// The requester side of OCSP: the one-call status check that certificate
// verification uses, the request makers (whole, or in two steps around a
// signature made elsewhere) and the check of a response the caller
// exchanged itself.
//
// An answer is believed only after the OCSP client has checked its signer,
// signature, CertID, nonce and times against a CA: the one-call check
// hands over the CA it was given (certificate verification passes the
// chain's verified issuer); a response checked on its own is judged
// against the certificate whose key the request names by its
// issuerKeyHash, and only a trust root or a CA-list certificate whose path
// reaches a trust root may act as that CA: the CA list also holds
// certificates nobody checked (fetched from a directory, set by callers).

#include <cstring>
#include <string>
#include <vector>

#include "interface/QLTCertObject.h"
#include "interface/QLTCertVerify.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "ocsp/checkOCSP.h"
#include "ocsp/ctOCSPDivideReq.h"
#include "ocsp/ocspSupport.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"
#include "util/CComUTIL.h"

using qltoolkit::OctetArray;

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;

constexpr int kNotGood = 4101;
constexpr int kRequestUnreadable = 6023;
constexpr int kAnswerRefused = 6126;
constexpr int kNoReason = 8;
// The path text the client is handed; it sends none (the POST goes to "/").
char kRequestPath[] = "KORVEL-OCSP-Server";

bool present(const void* p, int len) { return p != nullptr && len > 0; }

OctetArray bytesOf(const void* p, int len) {
  return present(p, len) ? OctetArray(static_cast<const unsigned char*>(p), len) : OctetArray();
}

// The small reason number callers read for a not-good answer: CRLReason 0
// to 6 by position, removeFromCRL 7, and 8 for an answer without a known
// reason. privilegeWithdrawn, aACompromise and a reason-less revocation
// read 0, as they always have.
int reasonNumber(int reasonCode) {
  static const int kNumbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0};
  if (reasonCode < 6114 || reasonCode > 6124) return kNoReason;
  return kNumbers[reasonCode - 6114];
}

// The hash of a certificate's subject public key bits under the CertID's
// algorithm (its issuerKeyHash); empty for a certificate that does not
// decode.
OctetArray keyHashOf(const unsigned char* der, int len, int hashId) {
  OctetArray copy(der, len), hash;
  Certificate cert;
  TBSCertificate tbs;
  SubjectPublicKeyInfo spki;
  if (cert.doASNDecoding(copy) != 0 || tbs.doASNDecoding(cert.getTbsCertificate()) != 0 ||
      spki.doASNDecoding(tbs.getSubjectPublicKeyInfo()) != 0)
    return hash;
  OctetArray& bits = spki.getSubjectPublicKey();
  if (qlocsp::digest(hashId, bits.getOctetValue(), bits.getOctetLength(), &hash) != 0) hash.clearOctetValue();
  return hash;
}

// Whether a CA-list certificate's path reaches one of the context's trust
// roots. The path checker's refusals are not this call's failure: the
// context's last error is left as it was.
bool chainsToTrustRoot(_QLT_API_CTX* ctx, const unsigned char* der, int len) {
  if (qlt::isTrustRoot(ctx, der, len)) return true;
  qlt::SavedError before(ctx);
  qlt::PathOptions opt;
  opt.needPolicy = false;
  opt.caSubject = true;
  bool reached = qlt::checkPath(ctx, der, len, opt, nullptr, __func__) == 0;
  before.restore(ctx);
  return reached;
}

// The trust-root, then CA-list certificates whose key the request names;
// a CA-list certificate only when its path reaches a trust root.
std::vector<OctetArray> casByKeyHash(_QLT_API_CTX* ctx, const OctetArray& keyHash, const OctetArray& algorithm) {
  std::vector<OctetArray> out;
  std::string oid(reinterpret_cast<const char*>(algorithm.getOctetValue()),
                  algorithm.getOctetLength() > 0 ? size_t(algorithm.getOctetLength()) : 0);
  int hashId = 0;
  if (keyHash.getOctetLength() <= 0 || qltoolkit::CComUTIL::VX_GetHASHAlgorithm(oid.c_str(), &hashId) != 0) return out;
  for (_CACertList* list : {ctx->trustRootList, ctx->caList})
    for (_CACertList* n = list; n != nullptr; n = n->next) {
      if (n->certDer == nullptr || n->certLen <= 0) continue;
      if (!qlocsp::same(keyHashOf(n->certDer, n->certLen, hashId), keyHash)) continue;
      if (list == ctx->caList && !chainsToTrustRoot(ctx, n->certDer, n->certLen)) continue;
      out.emplace_back(n->certDer, n->certLen);
    }
  return out;
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_OCSP_VerifyCertificate(_QLT_API_CTX* ctx, unsigned char* cert, int certLen, unsigned char* ca,
                                         int caLen, const char* server, int port, int mode,
                                         const unsigned char* password, const unsigned char* requesterCert,
                                         int requesterCertLen, const unsigned char* requesterKey,
                                         int requesterKeyLen) {
  if (ctx == nullptr) return kNoContext;
  if (!present(cert, certLen) || !present(ca, caLen) || server == nullptr || port == 0) return kInvalidInput;
  bool material = password != nullptr && present(requesterCert, requesterCertLen) &&
                  present(requesterKey, requesterKeyLen);
  int chosen = mode == 2 || !material ? 2 : 1;
  OctetArray target = bytesOf(cert, certLen), requester = bytesOf(requesterCert, requesterCertLen),
             issuer = bytesOf(ca, caLen), key = bytesOf(requesterKey, requesterKeyLen);
  qltoolkit::checkOCSP client;
  client.setOCSPCertificate(target, requester, issuer, key);
  client.setOCSPRequest(const_cast<char*>(server), port,
                        reinterpret_cast<char*>(const_cast<unsigned char*>(password)), chosen, kRequestPath);
  int rc = client.getOCSPStatus();
  if (rc == 0) return 0;
  if (rc != kNotGood) return QLT_RECORD_ENGINE(ctx, rc, "failed to get OCSPStatus", client);
  int reason = client.getRevocationReason();
  OctetArray time;
  std::string message;
  if (client.getRevocationTime(&time) == 0 && time.getOctetLength() > 0)
    message = "Revoked Certificate(Revocation Time : " +
              std::string(reinterpret_cast<const char*>(time.getOctetValue()), size_t(time.getOctetLength())) + ")";
  else
    message = "Revoked Certificate(OCSP Reason code : " + std::to_string(reason) + ")";
  return QLT_RECORD_ENGINE(ctx, reason, message.c_str(), client);
}

QL_EXPORT int QLT_OCSP_Verify_OCSPResponse(_QLT_API_CTX* ctx, unsigned char* request, int requestLen,
                                           unsigned char* response, int responseLen, int* reason,
                                           char** revokedTime) {
  if (ctx == nullptr) return kNoContext;
  if (!present(request, requestLen) || !present(response, responseLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  OctetArray req = bytesOf(request, requestLen), resp = bytesOf(response, responseLen);
  qltoolkit::ctOCSPDivideReq divider;
  if (divider.verifyOCSPRequest(req) != 0)
    return QLT_RECORD_ENGINE(ctx, kRequestUnreadable, "failed to decode OCSPRequest message", divider);
  OctetArray certID, nonce, keyHash, algorithm;
  if (divider.getCertID(&certID) != 0)
    return QLT_RECORD_ENGINE(ctx, kRequestUnreadable, "failed to get CertID", divider);
  if (divider.getNonceExtnID(&nonce) != 0)
    return QLT_RECORD_ENGINE(ctx, kRequestUnreadable, "failed to get Nonce", divider);
  divider.getIssuerKeyHash(&keyHash);
  divider.getHashAlgorithmIdentifier(&algorithm);
  std::vector<OctetArray> cas = casByKeyHash(ctx, keyHash, algorithm);
  if (cas.empty())
    return QLT_RECORD(ctx, kAnswerRefused, "failed to verify OCSPRequest message");
  // Two listed certificates may share the key (a renewed CA); the answer
  // counts when any of them accepts its signer.
  int rc = kAnswerRefused;
  for (OctetArray& ca : cas) {
    qltoolkit::checkOCSP client;
    OctetArray none;
    client.setOCSPCertificate(none, none, ca, none);
    rc = client.verifyOCSPResponse(certID, nonce, resp);
    if (rc == 0) return 0;
    if (rc == kNotGood) {
      OctetArray time;
      if (revokedTime != nullptr && client.getRevocationTime(&time) == 0 && time.getOctetLength() > 0) {
        char* text = nullptr;
        if (qlt::giveText(std::string(reinterpret_cast<const char*>(time.getOctetValue()),
                                      size_t(time.getOctetLength())),
                          &text) == 0)
          *revokedTime = text;
      }
      if (reason != nullptr) *reason = reasonNumber(client.getRevocationReason());
      return kNotGood;
    }
    if (rc != kAnswerRefused || &ca == &cas.back())
      return QLT_RECORD_ENGINE(ctx, rc, "failed to verify OCSPRequest message", client);
  }
  return rc;
}

QL_EXPORT int QLT_OCSP_Make_OCSPRequest(_QLT_API_CTX* ctx, unsigned char* cert, int certLen, unsigned char* ca,
                                        int caLen, int signFlag, const unsigned char* password,
                                        const unsigned char* requesterCert, int requesterCertLen,
                                        const unsigned char* requesterKey, int requesterKeyLen,
                                        unsigned char** request, int* requestLen) {
  if (ctx == nullptr) return kNoContext;
  if (!present(ca, caLen) || !present(cert, certLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input Cert");
  bool material = password != nullptr && present(requesterCert, requesterCertLen) &&
                  present(requesterKey, requesterKeyLen);
  if (signFlag == 1 && !material) return QLT_RECORD(ctx, kInvalidInput, "invalid input Cert");
  if (request == nullptr || requestLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  OctetArray target = bytesOf(cert, certLen), requester = bytesOf(requesterCert, requesterCertLen),
             issuer = bytesOf(ca, caLen), key = bytesOf(requesterKey, requesterKeyLen), out;
  qltoolkit::checkOCSP client;
  client.setOCSPCertificate(target, requester, issuer, key);
  client.setOCSPRequest(reinterpret_cast<char*>(const_cast<unsigned char*>(password)), material ? 1 : 2);
  int rc = client.makeOCSPRequest(&out);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to make OCSPRequest message", client);
  if (qlt::giveOutput(out.getOctetValue(), out.getOctetLength(), request, requestLen) != 0)
    return QLT_RECORD(ctx, qlt::kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_OCSP_Make_TBSRequestData(_QLT_API_CTX* ctx, unsigned char* request, int requestLen,
                                           unsigned char* cert, int certLen, unsigned char** tbs, int* tbsLen) {
  if (ctx == nullptr) return kNoContext;
  if (!present(request, requestLen) || !present(cert, certLen) || tbs == nullptr || tbsLen == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  OctetArray req = bytesOf(request, requestLen), certificate = bytesOf(cert, certLen), out;
  qltoolkit::ctOCSPDivideReq divider;
  int rc = divider.verifyOCSPRequest_NoSign(req, certificate, &out);
  if (rc != 0) return rc;
  if (qlt::giveOutput(out.getOctetValue(), out.getOctetLength(), tbs, tbsLen) != 0)
    return QLT_RECORD(ctx, qlt::kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_OCSP_Make_OCSPRequestData(_QLT_API_CTX* ctx, const char* sigAlgOid, unsigned char* cert,
                                            int certLen, unsigned char* tbs, int tbsLen, unsigned char* signature,
                                            int signatureLen, unsigned char** request, int* requestLen) {
  if (ctx == nullptr) return kNoContext;
  if (sigAlgOid == nullptr || !present(cert, certLen) || !present(tbs, tbsLen) ||
      !present(signature, signatureLen) || request == nullptr || requestLen == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  OctetArray certificate = bytesOf(cert, certLen), tbsDer = bytesOf(tbs, tbsLen),
             sig = bytesOf(signature, signatureLen), out;
  qltoolkit::ctOCSPDivideReq divider;
  divider.makeOCSPRequest(const_cast<char*>(sigAlgOid), sig, certificate, tbsDer, &out);
  if (qlt::giveOutput(out.getOctetValue(), out.getOctetLength(), request, requestLen) != 0)
    return QLT_RECORD(ctx, qlt::kNoMemory, "failed to allocate memory");
  return 0;
}

}  // extern "C"

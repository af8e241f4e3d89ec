// Chains that the caller hands over (user, CA, root, with the CRL and the
// ARL) and the ten-slot chains of certificates under the
// 2.16.840.1.113733 arc. All of them judge through the one path checker:
// a handed-over root counts only when the trust-root list holds it, and a
// CRL is read only after the chain holds and its signature verified.

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ASN1/asnUTCTime.h"
#include "interface/QLTCertVerify.h"
#include "interface/QLToolkit.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/CtCertificateList.h"

using qltoolkit::OctetArray;

namespace {

using CertObject = qlt::TempCertObject;
using Text = qlt::OwnedText;
using qlt::kInvalidInput;
using qlt::kNoContext;

// Checks certificate chains and revocation lists through the qlt path checker and the
// CtCertificateList engine. VerifyCertificateBasicChain reads the user certificate's validity and
// policy text, then passes user, CA and root as one ordered path to qlt::checkGivenPath.
// VerifyCertificateList checks one certificate against one list and turns the engine's revocation
// codes into a reason and a heap date text. The Capubs and Full entry points run the chain check
// first and only then the user's CRL and the CA's ARL; Full fetches any input the caller leaves
// out. The _Verisign pair has the checker build the path from the context's CA list.
constexpr int kNoRoot = 3063;
constexpr int kRevoked = 3017;
const char kBadInput[] = "invalid input certificate";
const char kVerisignArc[] = "2.16.840.1.113733";

// True only for a non-null pointer with a positive length, so a zero or negative length counts as
// not given wherever a buffer is required.
bool given(const unsigned char* p, int n) { return p != nullptr && n > 0; }

// Decode, period and policy text of the user certificate.
int readUser(_QLT_API_CTX* ctx, unsigned char* cert, int certLen, std::string* policy) {
  // Any nonzero code from decoding, the validity-period check or the policy read ends the read at
  // that step and leaves *policy as it was; the caller returns that code unchanged.
  CertObject c(ctx);
  int rc = QLT_CERT_Init(ctx, cert, certLen, &c.obj);
  if (rc != 0) return rc;
  if ((rc = VXST_ChkCertValidity(ctx, c.obj)) != 0) return rc;
  Text text;
  if ((rc = QLT_CERT_GetCertPolicy(ctx, c.obj, &text.p)) != 0) return rc;
  *policy = text.str();
  return 0;
}

// A released buffer of a fetch.
struct Fetched {
  // Filled by a fetch call and freed by the destructor when the entry point returns, so pointers
  // taken from it stay usable only until then; a never-filled holder frees nullptr, which does
  // nothing.
  unsigned char* p = nullptr;
  int len = 0;
  ~Fetched() { free(p); }
};

}  // namespace

extern "C" {

QL_EXPORT int QLT_CERT_VerifyCertificateBasicChain(_QLT_API_CTX* ctx, unsigned char* user, int userLen,
                                                   unsigned char* ca, int caLen, unsigned char* root, int rootLen) {
  // A null context returns its code without recording, since there is nowhere to record it.
  if (ctx == nullptr) return kNoContext;
  if (!given(user, userLen) || !given(ca, caLen) || !given(root, rootLen)) return QLT_RECORD(ctx, kInvalidInput, kBadInput);
  std::string policy;
  int rc = readUser(ctx, user, userLen, &policy);
  if (rc != 0) return rc;
  // A self-signed user certificate would be its own root, so it passes only when the context's
  // trust-root list holds it.
  if (IsSelfSignedCert(user, userLen) && !qlt::isTrustRoot(ctx, user, userLen))
    return QLT_RECORD(ctx, kNoRoot, "invalid ROOT CA certificate list");
  qlt::PathOptions opt;
  opt.policyText = policy;
  // The ten-slot check is asked for only when qlt::policyTextHas finds the arc in the user's
  // policy text.
  opt.tenSlot = qlt::policyTextHas(policy, kVerisignArc);
  // Leaf first: user at slot 0, CA at 1, root at 2.
  std::vector<OctetArray> path{OctetArray(user, userLen), OctetArray(ca, caLen), OctetArray(root, rootLen)};
  // __func__ names this entry point in any failure the checker records.
  return qlt::checkGivenPath(ctx, path, opt, __func__);
}

// Checks cert against crl, signed by issuer, at the current time. A pass returns 0 with *reason 0
// and *date null; a revocation code records kRevoked and may give *date as a calloc'd text; any
// other engine code is recorded with the engine's details.
QL_EXPORT int QLT_CERT_VerifyCertificateList(_QLT_API_CTX* ctx, unsigned char* cert, int certLen,
                                             unsigned char* issuer, int issuerLen, unsigned char* crl, int crlLen,
                                             int* reason, char** date) {
  if (ctx == nullptr) return kNoContext;
  if (!given(cert, certLen) || !given(issuer, issuerLen) || !given(crl, crlLen) || reason == nullptr ||
      date == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, kBadInput);
  *reason = 0;
  *date = nullptr;
  // The engine takes the current time as a digit text; the first two characters of qlt::kstDigits'
  // text are dropped before it is passed.
  std::string nowShort = qlt::kstDigits(static_cast<long long>(time(nullptr))).substr(2);
  OctetArray c(cert, certLen), i(issuer, issuerLen), l(crl, crlLen);
  CtCertificateList engine;
  int found = 0;
  // found receives the engine's reason value, which reaches *reason only on a revocation code.
  unsigned int rc = engine.VerifyCertificateList(c, l, i, &nowShort[0], &found);
  if (rc == 0) return 0;
  // Codes 3901 through 3909 and 3999 are handled as a revocation; any other nonzero code falls to
  // the generic record below.
  if ((rc >= 3901 && rc <= 3909) || rc == 3999) {
    *reason = found;
    // Zero-filled, so when the revocation date cannot be read the message ends with an empty date
    // and *date stays null.
    char shown[50] = {};
    OctetArray* revoked = engine.getrevocationDate();
    qltoolkit::asnUTCTime t;
    // The date is shown only when the engine holds date octets that decode and yield a time value.
    if (revoked->getOctetLength() > 0 && t.doASNDecoding(*revoked) == 0 && t.getTimeValue2() != nullptr) {
      CCertUtil::DispTime(t.getTimeValue2(), shown);
      size_t n = strlen(shown);
      // Two spare zero bytes keep the copy terminated; a failed calloc leaves *date null while the
      // revocation is still reported.
      char* out = static_cast<char*>(calloc(n + 2, 1));
      if (out != nullptr) memcpy(out, shown, n);
      *date = out;
    }
    std::string msg = std::string("failed to check validity cert. revocation date : ") + shown;
    return QLT_RECORD(ctx, kRevoked, msg.c_str());
  }
  // rc is unsigned here and is converted back to int for recording.
  return QLT_RECORD_ENGINE(ctx, int(rc), "failed to check validity CertificateList", engine);
}

// Splits caPubs into root and CA, then runs three checks in order, each ending the call on its
// first nonzero code: the user-CA-root chain, the user against crl signed by the CA, and the CA
// against arl signed by the root. A list is thus read only once the chain holds.
QL_EXPORT int QLT_CERT_VerifyCertificateCrlCapubs(_QLT_API_CTX* ctx, unsigned char* user, int userLen,
                                                  unsigned char* caPubs, int caPubsLen, unsigned char* crl,
                                                  int crlLen, unsigned char* arl, int arlLen, int* reason,
                                                  char** date) {
  if (ctx == nullptr) return kNoContext;
  if (!given(user, userLen) || !given(caPubs, caPubsLen) || !given(crl, crlLen) || !given(arl, arlLen))
    return QLT_RECORD(ctx, kInvalidInput, kBadInput);
  OctetArray pubs(caPubs, caPubsLen), root, ca;
  int rc = CCertUtil::divideCaPubs(pubs, &root, &ca);
  // A split failure is recorded with divideCaPubs' own code.
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to divide CaPubs");
  if ((rc = QLT_CERT_VerifyCertificateBasicChain(ctx, user, userLen, ca.getOctetValue(), ca.getOctetLength(),
                                                 root.getOctetValue(), root.getOctetLength())) != 0)
    return rc;
  if ((rc = QLT_CERT_VerifyCertificateList(ctx, user, userLen, ca.getOctetValue(), ca.getOctetLength(), crl, crlLen,
                                           reason, date)) != 0)
    return rc;
  // This ARL call resets *reason and *date again, so after two passes they end as 0 and null.
  return QLT_CERT_VerifyCertificateList(ctx, ca.getOctetValue(), ca.getOctetLength(), root.getOctetValue(),
                                        root.getOctetLength(), arl, arlLen, reason, date);
}

// Like the Capubs check with the CA and root passed apart, but any of CA, root, CRL or ARL left
// out is obtained here: the CA from the directory, the root from the trust-root list, the lists
// through VXST_GetCrlData, in that order and only after the chain holds.
QL_EXPORT int QLT_CERT_VerifyCertificateListFull(_QLT_API_CTX* ctx, unsigned char* user, int userLen,
                                                 unsigned char* ca, int caLen, unsigned char* root, int rootLen,
                                                 unsigned char* crl, int crlLen, unsigned char* arl, int arlLen,
                                                 int* reason, char** date) {
  if (ctx == nullptr) return kNoContext;
  if (!given(user, userLen)) return QLT_RECORD(ctx, kInvalidInput, kBadInput);
  // Passed to both list fetches; null when the context has no verify environment.
  const char* folder = ctx->verifyEnv != nullptr ? ctx->verifyEnv->flagData : nullptr;
  Fetched fca, froot, fcrl, farl;
  int rc = 0;
  if (!given(ca, caLen)) {
    // The CA is looked up from the user certificate with the value 2001 passed as is; a failure is
    // recorded with the lookup's code.
    if ((rc = QLT_CERT_GetCertDataFromLDAP(ctx, user, userLen, 2001, &fca.p, &fca.len)) != 0)
      return QLT_RECORD(ctx, rc, "invalid CA certificate list(failed to get LDAP)");
    ca = fca.p;
    caLen = fca.len;
  }
  if (!given(root, rootLen)) {
    // A root is never fetched: the trust-root list's candidates for the CA
    // are tried in turn (a renewed root may share the name of the old
    // one), and the chain holds with the first that verifies it. When none
    // does, the first candidate's failure is the one reported; when one
    // does, the refusals of those before it are not this call's failure
    // and the context's last error stays as it was.
    std::vector<OctetArray> roots;
    if (qlt::findIssuerCandidates(ctx, ctx->trustRootList, ca, caLen, &roots) != 0 || roots.empty())
      return QLT_RECORD(ctx, kNoRoot, "invalid ROOT CA certificate list");
    // Taken before any candidate is tried so that a success can put the context's last error back
    // as it stood.
    qlt::SavedError before(ctx);
    std::unique_ptr<qlt::SavedError> firstFailure;
    int firstRc = 0;
    const OctetArray* chosen = nullptr;
    for (OctetArray& candidate : roots) {
      rc = QLT_CERT_VerifyCertificateBasicChain(ctx, user, userLen, ca, caLen, candidate.getOctetValue(),
                                                candidate.getOctetLength());
      if (rc == 0) {
        chosen = &candidate;
        break;
      }
      if (firstFailure == nullptr) {
        firstRc = rc;
        firstFailure.reset(new qlt::SavedError(ctx));
      }
    }
    if (chosen == nullptr) {
      // Reached only when every candidate failed; since the list is non-empty, firstFailure was
      // set by the first refusal.
      firstFailure->restore(ctx);
      return firstRc;
    }
    before.restore(ctx);
    // The chosen root lives in roots, which ends with this block, so it is copied into froot for
    // the ARL fetch and check below.
    froot.len = chosen->getOctetLength();
    froot.p = static_cast<unsigned char*>(calloc(size_t(froot.len) + 2, 1));
    if (froot.p == nullptr) return QLT_RECORD(ctx, qlt::kNoMemory, "failed to allocate memory");
    memcpy(froot.p, chosen->getOctetValue(), size_t(froot.len));
    root = froot.p;
    rootLen = froot.len;
  } else if ((rc = QLT_CERT_VerifyCertificateBasicChain(ctx, user, userLen, ca, caLen, root, rootLen)) != 0) {
    return rc;
  }
  if (!given(crl, crlLen)) {
    // The CRL is fetched for the user certificate with its CA, after the chain holds.
    if ((rc = VXST_GetCrlData(user, userLen, folder, ca, caLen, &fcrl.p, &fcrl.len)) != 0)
      return QLT_RECORD(ctx, rc, "failed to get CRL Data");
    crl = fcrl.p;
    crlLen = fcrl.len;
  }
  if (!given(arl, arlLen)) {
    // The ARL is fetched for the CA with the root that was given or chosen.
    if ((rc = VXST_GetCrlData(ca, caLen, folder, root, rootLen, &farl.p, &farl.len)) != 0)
      return QLT_RECORD(ctx, rc, "failed to get ARL Data");
    arl = farl.p;
    arlLen = farl.len;
  }
  // The CRL check comes first; a revocation there ends the call with *reason and *date from that
  // check.
  if ((rc = QLT_CERT_VerifyCertificateList(ctx, user, userLen, ca, caLen, crl, crlLen, reason, date)) != 0) return rc;
  return QLT_CERT_VerifyCertificateList(ctx, ca, caLen, root, rootLen, arl, arlLen, reason, date);
}

// kind selects the revocation step: 1206 is refused with code 4, 1201 checks the chain alone, and
// any other positive kind also checks the CRL; e.g. kind 1202 passes crlFlag 1.
QL_EXPORT int QLT_CERT_VerifyCertificate_Verisign(_QLT_API_CTX* ctx, int kind, unsigned char* cert, int certLen) {
  if (ctx == nullptr) return kNoContext;
  if (kind <= 0 || !given(cert, certLen)) return QLT_RECORD(ctx, kInvalidInput, kBadInput);
  if (kind == 1206) return QLT_RECORD(ctx, 4, "invalid input.. not support function.");
  return QLT_CERT_VerifyCertificateBasicChain_Verisign(ctx, cert, certLen, kind == 1201 ? 0 : 1);
}

// Verifies cert with the ten-slot check always on: a self-signed certificate as a one-element
// path, otherwise along a path the checker builds from the context's CA list, optionally followed
// by a CRL check of the certificate against its issuer.
QL_EXPORT int QLT_CERT_VerifyCertificateBasicChain_Verisign(_QLT_API_CTX* ctx, unsigned char* cert, int certLen,
                                                            int crlFlag) {
  if (ctx == nullptr) return kNoContext;
  if (!given(cert, certLen)) return QLT_RECORD(ctx, kInvalidInput, kBadInput);
  if (IsSelfSignedCert(cert, certLen)) {
    // Only one of the caller's roots verifies on its own.
    if (!qlt::isTrustRoot(ctx, cert, certLen)) return QLT_RECORD(ctx, kNoRoot, "no root certificate list");
    // A one-element path: the root is checked on its own.
    std::vector<OctetArray> self{OctetArray(cert, certLen)};
    qlt::PathOptions opt;
    opt.tenSlot = true;
    return qlt::checkGivenPath(ctx, self, opt, __func__);
  }
  // Without the context's CA list no path can be built for a certificate that is not a root.
  if (ctx->caList == nullptr) return QLT_RECORD(ctx, 3062, "no ca certificate list");
  qlt::PathOptions opt;
  opt.tenSlot = true;
  std::vector<OctetArray> path;
  // checkPath builds the path upward from cert into path, leaf at slot 0; its failure code is
  // returned as it stands.
  int rc = qlt::checkPath(ctx, cert, certLen, opt, &path, __func__);
  if (rc != 0) return rc;
  // The CRL is believed only once its issuer, slot 1, is known to hold.
  if (crlFlag != 0 && path.size() >= 2) return qlt::checkRevocation(ctx, path[0], path[1], false, __func__);
  return 0;
}

}  // extern "C"

// Certificate verification: the one path checker of the toolkit and the
// kind-driven QLT_CERT_VerifyCertificate on top of it.
//
// The checker builds a path from the certificate through the CA list's
// candidates (key identifier first, each tried in turn) to an anchor, and
// an anchor is only ever a certificate of the caller's trust-root list: a
// self-made, fetched or carried certificate is at most a candidate. Every
// certificate above the user is held to the CA rules here (cA, keyCertSign,
// path length, critical extensions) since the link verifier looks at the
// issuer's key identifier and key usage only.

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "interface/QLTCertVerify.h"
#include "interface/QLToolkit.h"
#include "rfc3280/BasicConstraints.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/CtCertificateList.h"
#include "rfc3280/DecodedCert.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/TBSCertificate.h"

using qltoolkit::OctetArray;

namespace {

using CertObject = qlt::TempCertObject;
using Text = qlt::OwnedText;
using qlt::kInvalidInput;
using qlt::kNoContext;

constexpr int kPathFailed = 3060;
constexpr int kNoCa = 3062;
constexpr int kNoRoot = 3063;
constexpr int kNoPolicy = 3075;
constexpr int kBadExtension = 3054;
constexpr int kNameConstraints = 3004;
constexpr int kNotCertSigner = 3066;
constexpr int kPathTooLong = 3067;
constexpr int kIssuerDnUnreadable = 3057;
// What a ten-slot chain may hold, and how many issuer candidates one call
// tries at most before giving up (CA lists that offer the same name many
// times must not make a call run for ever).
constexpr size_t kMaxPathCerts = 10;
constexpr int kMaxCandidateTrials = 256;

const char kPathMessage[] = "failed to verify cert path";
const char kVerisignArc[] = "2.16.840.1.113733";

bool sameBytes(const OctetArray& a, const OctetArray& b) {
  return a.getOctetLength() == b.getOctetLength() &&
         (a.getOctetLength() == 0 || memcmp(a.getOctetValue(), b.getOctetValue(), size_t(a.getOctetLength())) == 0);
}

std::string nowText() { return qlt::kstDigits(static_cast<long long>(time(nullptr))); }

// The dotted OIDs of a policy text, whatever words surround them.
std::vector<std::string> policyOids(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : ' ';
    if ((c >= '0' && c <= '9') || c == '.') {
      cur += c;
      continue;
    }
    while (!cur.empty() && cur.back() == '.') cur.pop_back();
    if (cur.find('.') != std::string::npos) out.push_back(cur);
    cur.clear();
  }
  return out;
}

// The extensions of one certificate: id, critical flag and value.
struct Ext {
  std::string id;
  bool critical;
  OctetArray value;
};

int readExts(const OctetArray& der, std::vector<Ext>& out) {
  std::unique_ptr<DecodedCert> own;
  DecodedCert* d = nullptr;
  if (DecodedCert::read(der.getOctetValue(), der.getOctetLength(), own, &d) != 0) return 3107;
  if (!d->tbs.getExtensionsPresent()) return 0;
  Extensions exts;
  if (exts.doASNDecoding(d->tbs.getExtensions()) != 0) return kBadExtension;
  for (int i = 0; i < exts.getCounter(); ++i) {
    Extension e;
    if (e.doASNDecoding(exts.getExtension(i)) != 0) return kBadExtension;
    const char* id = e.getExtnID();
    out.push_back({id ? id : "", e.getCritical(), e.getExtnValue()});
  }
  return 0;
}

// The extensions whose rules the link verifier applies, and the two
// locations it reads without rules; any other critical extension would
// silently lose its meaning.
bool understood(const std::string& id) {
  static const char* const kKnown[] = {"2.5.29.35", "2.5.29.14", "2.5.29.15", "2.5.29.32", "2.5.29.19",
                                       "2.5.29.30", "2.5.29.37", "2.5.29.17", "2.5.29.31", "1.3.6.1.5.5.7.1.1"};
  for (const char* k : kKnown)
    if (id == k) return true;
  return false;
}

// The rules for a certificate at position pos of the path (0 is the user)
// that the link verifier does not apply: critical extensions for everyone;
// for a CA, cA TRUE, keyCertSign when key usage is present, no name
// constraints (not applied to the names below, so refused), and with
// boundPathLen the count of CAs below it.
int caRules(const OctetArray& der, size_t pos, bool boundPathLen, std::string& why) {
  std::vector<Ext> exts;
  int rc = readExts(der, exts);
  if (rc != 0) {
    why = "extensions do not decode";
    return rc;
  }
  for (const Ext& e : exts)
    if (e.critical && !understood(e.id)) {
      why = "unknown critical extension " + e.id;
      return kBadExtension;
    }
  if (pos == 0) return 0;
  const Ext* bc = nullptr;
  const Ext* ku = nullptr;
  for (const Ext& e : exts) {
    if (e.id == "2.5.29.19") bc = &e;
    if (e.id == "2.5.29.15") ku = &e;
    if (e.id == "2.5.29.30") {
      why = "name constraints are not applied";
      return kNameConstraints;
    }
  }
  BasicConstraints constraints;
  OctetArray bcValue = bc ? bc->value : OctetArray();
  if (bc == nullptr || constraints.doASNDecoding(bcValue) != 0 || !constraints.getCA()) {
    why = "issuer is not a CA";
    return kNoCa;
  }
  if (ku != nullptr) {
    // BIT STRING: tag, length, unused bits, then the first byte of flags;
    // keyCertSign is bit 5.
    const unsigned char* v = ku->value.getOctetValue();
    int n = ku->value.getOctetLength();
    if (n < 4 || v[0] != 0x03 || (v[3] & 0x04) == 0) {
      why = "issuer key usage lacks keyCertSign";
      return kNotCertSigner;
    }
  }
  if (boundPathLen && constraints.pathLenConstraintPresent && pos >= 2 &&
      long(pos) - 1 > long(constraints.getPathLenConstraint())) {
    why = "path length constraint exceeded";
    return kPathTooLong;
  }
  return 0;
}

// Validity and signature of a link whose extension rules a policy exempts.
int plainLink(CtCertificate& engine, OctetArray& subject, OctetArray& issuer, char* now) {
  Certificate s, i;
  TBSCertificate st, it;
  if (s.doASNDecoding(subject) != 0 || st.doASNDecoding(s.getTbsCertificate()) != 0 || i.doASNDecoding(issuer) != 0 ||
      it.doASNDecoding(i.getTbsCertificate()) != 0)
    return 3107;
  int rc = VerifyTimeVal(st.getValidity(), now);
  if (rc != 0) return rc;
  const char* alg = s.getSignatureAlgorithm();
  if (engine.VerifySignatureVal(s.getTbsCertificate(), alg ? alg : "", it.getSubjectPublicKeyInfo(),
                                s.getSignatureValue()) != 0)
    return 3417;
  return 0;
}

// 0 when now lies in the certificate's period, else the link verifier's
// code (3044, or 3107 for an unreadable certificate).
int periodOf(const OctetArray& der, std::string now) {
  std::unique_ptr<DecodedCert> own;
  DecodedCert* d = nullptr;
  if (DecodedCert::read(der.getOctetValue(), der.getOctetLength(), own, &d) != 0) return 3107;
  return VerifyTimeVal(d->tbs.getValidity(), &now[0]);
}

bool sameOid(const char* text, const char* oid) { return text != nullptr && strcmp(text, oid) == 0; }

// Subject role of a link below the anchor: end entity, OCSP responder or
// time-stamping authority for the user by its first key purpose, the whole
// OID (1.3.6.1.5.5.7.3.80 is not time stamping); CA above.
_CertType subjectRole(OctetArray& der, size_t pos) {
  if (pos > 0) return CERTTYPE_CA;
  char* eku = nullptr;
  _CertType t = CERTTYPE_END_ENTITY;
  if (CCertUtil::GetCertExtKeyUsageFromCert(der.getOctetValue(), der.getOctetLength(), &eku) == 0) {
    if (sameOid(eku, "1.3.6.1.5.5.7.3.8"))
      t = CERTTYPE_TSA;
    else if (sameOid(eku, "1.3.6.1.5.5.7.3.9"))
      t = CERTTYPE_OCSP;
  }
  free(eku);
  return t;
}

struct Search {
  _QLT_API_CTX* ctx;
  const qlt::PathOptions& opt;
  std::vector<std::string> policies;
  int trials = 0;
  bool sawCandidate = false;
  bool sawAnchor = false;
  int firstCode = 0;
  std::string firstWhy;
  TraceText firstTrace;
  std::vector<OctetArray> path;

  bool policyHas(const char* arc) const {
    for (const std::string& p : policies)
      if (CtCertificate::policyMatches(p.c_str(), arc)) return true;
    return false;
  }

  // The trust-root node holding exactly these bytes, if any.
  _CACertList* trustRootNode(const OctetArray& der) const {
    for (_CACertList* r = ctx->trustRootList; r != nullptr; r = r->next)
      if (r->certLen == der.getOctetLength() && memcmp(r->certDer, der.getOctetValue(), size_t(r->certLen)) == 0)
        return r;
    return nullptr;
  }

  void fail(int code, const std::string& why, CToolkitBase* engine) {
    if (firstCode != 0) return;
    firstCode = code;
    firstWhy = why;
    if (engine != nullptr) firstTrace = engine->getDebugMsg();
  }

  // The checks of a path from the user up to an anchor in path.back().
  int verify() {
    size_t n = path.size();
    for (size_t i = 0; i < n; ++i) {
      std::string why;
      int rc = caRules(path[i], opt.caSubject ? i + 1 : i, opt.tenSlot, why);
      if (rc != 0) return fail(rc, why, nullptr), rc;
    }
    if (!opt.tenSlot && n >= 3) {
      for (size_t i = 0; i + 2 < n; ++i) {
        if (CCertUtil::CheckCertDN(path[i].getOctetValue(), path[i].getOctetLength(), path[i + 1].getOctetValue(),
                                   path[i + 1].getOctetLength(), path[i + 2].getOctetValue(),
                                   path[i + 2].getOctetLength()) != 0)
          return fail(kPathFailed, "failed to check IssuerDN", nullptr), kPathFailed;
        if (CCertUtil::CheckCertSKIAndAKI(path[i].getOctetValue(), path[i].getOctetLength(),
                                          path[i + 1].getOctetValue(), path[i + 1].getOctetLength(),
                                          path[i + 2].getOctetValue(), path[i + 2].getOctetLength()) != 0)
          return fail(kPathFailed, "failed to check SKI and AKI", nullptr), kPathFailed;
      }
    }
    bool national = !opt.tenSlot;
    if (national && opt.needPolicy && policies.empty())
      return fail(kNoPolicy, "invalid certificate(UsedCertPolicy)", nullptr), kNoPolicy;
    // Only whole policy identifiers exempt a link, and an exempt link still
    // has its period and signature checked.
    bool exempt = national && policyHas("1.2.410.100001");
    // The root's own link may be skipped, never the certificate under
    // test: a listed root's name and key on an unsigned certificate would
    // otherwise pass as that root.
    bool rootExempt = exempt && n > 1 && policyHas("1.2.410.300001");
    std::string now = opt.now.empty() ? nowText() : opt.now;
    CtCertificate engine;
    OctetArray& top = path[n - 1];
    // The context's roots do not change: a root's self-signature seen to
    // verify once need not be worked out again on every call.
    _CACertList* rootNode = trustRootNode(top);
    if (rootNode != nullptr && rootNode->selfSignatureVerified) engine.setVerifiedRoot(top);
    if (!rootExempt) {
      int rc = engine.VerifyCertificate(top, CERTTYPE_ROOT_CA, top, CERTTYPE_ROOT_CA, &now[0]);
      if (rc != 0 && !(opt.tenSlot && (rc == 3055 || rc == 3064))) return fail(rc, kPathMessage, &engine), rc;
      if (rc == 0 && rootNode != nullptr) rootNode->selfSignatureVerified = 1;
    }
    for (size_t k = n - 1; k-- > 0;) {
      _CertType issuerRole = k + 1 == n - 1 ? CERTTYPE_ROOT_CA : CERTTYPE_CA;
      _CertType role = subjectRole(path[k], opt.caSubject ? k + 1 : k);
      if (!exempt && opt.initialTree != nullptr && (k == 0 || k + 2 == n)) {
        _VX_ValidPolicyTree* tree = CtCertificate::copyPolicyTree(opt.initialTree);
        if (tree == nullptr) return fail(qlt::kNoMemory, "failed to allocate memory", nullptr), qlt::kNoMemory;
        engine.setCertVaildTree(tree);
      }
      if (k == 0 && opt.requiredKeyUsage != nullptr) engine.setRequiredKeyUsage(opt.requiredKeyUsage, 2);
      if (k == 0) engine.setRequiredExtKeyUsage(opt.requiredExtKeyUsage.c_str());
      int rc = exempt ? plainLink(engine, path[k], path[k + 1], &now[0])
                      : engine.VerifyCertificate(path[k], role, path[k + 1], issuerRole, &now[0]);
      if (rc != 0 && !(opt.tenSlot && (rc == 3055 || rc == 3064))) return fail(rc, kPathMessage, &engine), rc;
    }
    return 0;
  }

  // Extends the path from its top; 0 when a path to an anchor verified.
  int extend() {
    OctetArray top = path.back();
    bool anchorLevel = !opt.threeLevel || path.size() == 3;
    if (anchorLevel && qlt::isTrustRoot(ctx, top.getOctetValue(), top.getOctetLength())) {
      sawAnchor = true;
      if (++trials > kMaxCandidateTrials) return kNoRoot;
      return verify();
    }
    if (path.size() > 1 && IsSelfSignedCert(top.getOctetValue(), top.getOctetLength())) return kNoRoot;
    if (path.size() > 1) {
      // A CA outside its period ends this path as a failed link would.
      int rc = periodOf(top, opt.now.empty() ? nowText() : opt.now);
      if (rc != 0) return fail(rc, kPathMessage, nullptr), rc;
    }
    if (path.size() >= kMaxPathCerts || (opt.threeLevel && path.size() >= 3)) return kNoRoot;
    std::vector<OctetArray> candidates;
    int rc = 0;
    // A path judged at a given instant (a time stamp's genTime) has each
    // period checked at that instant by the link checks, not at now.
    if (!opt.threeLevel)
      rc = qlt::findIssuerCandidates(ctx, {ctx->caList, ctx->trustRootList}, top.getOctetValue(),
                                     top.getOctetLength(), &candidates, opt.now.empty());
    else  // three levels: a CA from the CA list, then a root from the trust-root list
      rc = qlt::findIssuerCandidates(ctx, path.size() == 1 ? ctx->caList : ctx->trustRootList, top.getOctetValue(),
                                     top.getOctetLength(), &candidates);
    if (rc != 0) {
      fail(rc, "", nullptr);
      return rc;
    }
    for (OctetArray& c : candidates) {
      bool inPath = false;
      for (const OctetArray& p : path) inPath = inPath || sameBytes(p, c);
      if (inPath) continue;
      if (path.size() == 1) sawCandidate = true;
      if (++trials > kMaxCandidateTrials) return kNoRoot;
      path.push_back(c);
      if (extend() == 0) return 0;
      path.pop_back();
    }
    return kNoRoot;
  }
};

}  // namespace

namespace qlt {

int checkGivenPath(_QLT_API_CTX* ctx, const std::vector<OctetArray>& given, const PathOptions& opt, const char* func) {
  if (ctx == nullptr) return kNoContext;
  DecodedCert::Scope decodedOnce;
  const OctetArray& top = given.back();
  if (!isTrustRoot(ctx, top.getOctetValue(), top.getOctetLength()))
    return recordFailure(ctx, __FILE__, __LINE__, func, kNoRoot, "invalid ROOT CA certificate list");
  Search s{ctx, opt, policyOids(opt.policyText), 0, false, false, 0, std::string(), TraceText(), given};
  if (s.verify() == 0) return 0;
  return recordFailure(ctx, __FILE__, __LINE__, func, s.firstCode, s.firstWhy.c_str(), std::move(s.firstTrace));
}

int checkPath(_QLT_API_CTX* ctx, const unsigned char* cert, int certLen, const PathOptions& opt,
              std::vector<OctetArray>* path, const char* func, bool* noIssuer) {
  if (noIssuer != nullptr) *noIssuer = false;
  if (ctx == nullptr) return kNoContext;
  DecodedCert::Scope decodedOnce;
  Search s{ctx, opt, policyOids(opt.policyText), 0, false, false, 0, std::string(), TraceText(), {}};
  s.path.push_back(OctetArray(cert, certLen));
  if (s.extend() == 0) {
    if (path != nullptr) *path = s.path;
    return 0;
  }
  if (s.firstCode != 0 && s.firstWhy.empty()) return s.firstCode;  // recorded by the candidate search
  if (s.firstCode != 0)
    return recordFailure(ctx, __FILE__, __LINE__, func, s.firstCode, s.firstWhy.c_str(), std::move(s.firstTrace));
  if (!s.sawCandidate && !s.sawAnchor) {
    if (noIssuer != nullptr) *noIssuer = true;
    return recordFailure(ctx, __FILE__, __LINE__, func, kNoCa, "invalid CA certificate list");
  }
  return recordFailure(ctx, __FILE__, __LINE__, func, kNoRoot, "invalid ROOT CA certificate list");
}

}  // namespace qlt

namespace {

const char* cacheFolder(_QLT_API_CTX* ctx) { return ctx->verifyEnv != nullptr ? ctx->verifyEnv->flagData : nullptr; }

// A CRL fetched by the subject's distribution point, released on every path.
struct CrlData {
  unsigned char* p = nullptr;
  int len = 0;
  ~CrlData() { free(p); }
};

int verifyOcsp(_QLT_API_CTX* ctx, unsigned char* cert, int certLen, OctetArray& ca, const char* func) {
  _CERT_VERIFY_ENV* env = ctx->verifyEnv;
  if (env == nullptr) return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3043, "failed to get ocsp cert data ");
  if (env->serverAddress == nullptr || env->serverAddress[0] == 0 || env->serverPort == 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3043, "failed to get ocsp cert data(server info) ");
  if (env->ocspCert == nullptr || env->ocspCertLen == 0 || env->ocspKey == nullptr || env->ocspKeyLen == 0 ||
      env->ocspPassword == nullptr)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3043, "failed to get ocsp cert data(info) ");
  int rc = QLT_OCSP_VerifyCertificate(ctx, cert, certLen, ca.getOctetValue(), ca.getOctetLength(), env->serverAddress,
                                      env->serverPort, 1, env->ocspPassword, env->ocspCert, env->ocspCertLen,
                                      env->ocspKey, env->ocspKeyLen);
  if (rc == 0) return 0;
  return qlt::recordFailure(ctx, __FILE__, __LINE__, func, rc, "invalid certificate (failed to verify OCSP)");
}

}  // namespace

namespace qlt {

bool policyTextHas(const std::string& policyText, const char* arc) {
  for (const std::string& p : policyOids(policyText))
    if (CtCertificate::policyMatches(p.c_str(), arc)) return true;
  return false;
}

int checkRevocation(_QLT_API_CTX* ctx, OctetArray& subject, OctetArray& issuer, bool arl, const char* func) {
  CrlData crl;
  int rc = VXST_GetCrlData(subject.getOctetValue(), subject.getOctetLength(), cacheFolder(ctx),
                           issuer.getOctetValue(), issuer.getOctetLength(), &crl.p, &crl.len);
  if (rc != 0) return qlt::recordFailure(ctx, __FILE__, __LINE__, func, rc, arl ? "failed to get ARL Data" : "failed to get CRL Data");
  if (!arl && (rc = CCertUtil::ChkCertValidityFromCert(crl.p, crl.len, 1)) != 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, rc, "failed to check validity crl");
  std::string nowShort = nowText().substr(2);
  OctetArray list(crl.p, crl.len);
  CtCertificateList engine;
  int reason = 0;
  unsigned int r = engine.VerifyCertificateList(subject, list, issuer, &nowShort[0], &reason);
  if (r == 0) return 0;
  return qlt::recordRevocation(ctx, __FILE__, __LINE__, func, engine, r, reason, arl);
}

}  // namespace qlt

extern "C" {

QL_EXPORT int QLT_CERT_VerifyCertificate(_QLT_API_CTX* ctx, int kind, unsigned char* cert, int certLen) {
  if (ctx == nullptr) return kNoContext;
  if (kind <= 0 || cert == nullptr || certLen <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (kind == 1212 || kind == 1213 || kind == 1215) return qlt::verifyExternal(ctx, kind, cert, certLen, __func__);
  if (kind == 1206) {
    if (ctx->verifyEnv != nullptr && ctx->verifyEnv->flagData != nullptr) return 4;
    return QLT_RECORD(ctx, kInvalidInput, "not input certificate verify policy");
  }
  // Every certificate of the path is read many times over below: once decoded is enough.
  DecodedCert::Scope decodedOnce;
  std::string policy;
  {
    CertObject c(ctx);
    int rc = QLT_CERT_Init(ctx, cert, certLen, &c.obj);
    if (rc != 0) return rc;
    Text text;
    if ((rc = QLT_CERT_GetCertPolicy(ctx, c.obj, &text.p)) != 0) return rc;
    policy = text.str();
    if (qlt::policyTextHas(policy, kVerisignArc)) return QLT_CERT_VerifyCertificate_Verisign(ctx, kind, cert, certLen);
    if ((rc = VXST_ChkCertValidity(ctx, c.obj)) != 0) return rc;
    Text issuer;
    if (QLT_CERT_GetIssuerDN(ctx, c.obj, &issuer.p) != 0 || issuer.str().empty())
      return QLT_RECORD(ctx, kIssuerDnUnreadable, "invalid certificate(IssuerDN)");
  }
  if (IsSelfSignedCert(cert, certLen)) {
    // A self-made certificate is trusted only as one of the caller's roots;
    // a root needs no revocation check.
    if (!qlt::isTrustRoot(ctx, cert, certLen)) return QLT_RECORD(ctx, kNoRoot, "invalid ROOT CA certificate list");
    OctetArray self(cert, certLen);
    CtCertificate engine;
    std::string now = nowText();
    int rc = engine.VerifyCertificate(self, CERTTYPE_ROOT_CA, self, CERTTYPE_ROOT_CA, &now[0]);
    if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, kPathMessage, engine);
    return 0;
  }
  qlt::PathOptions opt;
  opt.policyText = policy;
  std::vector<OctetArray> path;
  bool noIssuer = false;
  int rc = qlt::checkPath(ctx, cert, certLen, opt, &path, __func__, &noIssuer);
  if (rc != 0 && noIssuer && kind != 1201) {
    // The directory the certificate names may offer its CA, but only as a
    // candidate: the path must still end at one of the caller's roots.
    unsigned char* ca = nullptr;
    int caLen = 0;
    if ((rc = QLT_CERT_GetCertDataFromLDAP(ctx, cert, certLen, 2001, &ca, &caLen)) != 0)
      return QLT_RECORD(ctx, rc, "invalid CA certificate list(failed to get LDAP)");
    QLT_CERT_SetCACert(ctx, ca, caLen);
    QLT_API_Free(reinterpret_cast<void**>(&ca));
    rc = qlt::checkPath(ctx, cert, certLen, opt, &path, __func__);
  }
  if (rc != 0) return rc;
  // A listed root is its own path: anchors need no revocation check.
  if (kind == 1201 || path.size() < 2) return 0;
  if (kind == 1203 || kind == 1204) return verifyOcsp(ctx, cert, certLen, path[1], __func__);
  if ((rc = qlt::checkRevocation(ctx, path[0], path[1], false, __func__)) != 0) return rc;
  if (kind == 1) return 0;
  // Each CA below the anchor is looked up in its issuer's ARL.
  for (size_t i = 1; i + 1 < path.size(); ++i)
    if ((rc = qlt::checkRevocation(ctx, path[i], path[i + 1], true, __func__)) != 0) return rc;
  return 0;
}

}  // extern "C"

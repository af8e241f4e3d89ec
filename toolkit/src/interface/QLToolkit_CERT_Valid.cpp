// Policy path validation: the validation record and its functions.
//
// The path has three levels, the certificate, its CA from the context's CA
// list and the root from the trust-root list; only that list anchors. The
// verification runs through the toolkit's one path checker with the
// record's requirements, so the policy family "1.2.410.100001" exempts
// links from extension rules and policy processing only, never from period
// and signature. Revocation data in a record is used while it fits and
// verifies; a download joins the record only after it verified, so a
// forged list served once cannot stick to a record.

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ASN1/asnIA5String.h"
#include "interface/QLTCertVerify.h"
#include "interface/QLToolkit.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/CtCertificateList.h"
#include "rfc3280/ExtensionSupport.h"
#include "rfc3280/PolicyConstraints.h"
#include "rfc3280/PolicyInformation.h"
#include "rfc3280/PolicyQualifierInfo.h"
#include "rfc3280/PolicyQualifierInfos.h"
#include "rfc3280/UserNotice.h"
#include "rfc3280/certificatePolicies.h"

using qltoolkit::OctetArray;

namespace {

using CertObject = qlt::TempCertObject;
using Text = qlt::OwnedText;
using qlt::kCertFieldUnreadable;
using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

constexpr int kNoDistributionPoint = 3009;
constexpr int kNoLocation = 3059;
constexpr int kChainFailed = 3060;
constexpr int kIssuerDnUnreadable = 3057;
constexpr int kNoCa = 3062;
constexpr int kNoRoot = 3063;
constexpr int kCrlKind = 94;
constexpr int kArlKind = 95;
constexpr int kCaKind = 2001;
constexpr int kRootKind = 2002;

const char kExemptArc[] = "1.2.410.100001";
const char kPathMessage[] = "failed to verify cert path";
const char kNoMemoryMessage[] = "failed to allocate memory";
const char kPolicyMessage[] = "failed to decode certificate policy";

std::string nowText() { return qlt::kstDigits(static_cast<long long>(time(nullptr))); }

OctetArray bytesOf(const _CACertList* n) { return OctetArray(n->certDer, n->certLen); }

bool sameText(const char* a, const char* b) { return a != nullptr && b != nullptr && a[0] != 0 && strcmp(a, b) == 0; }

// ------------------------------------------------------------ record lists

VALID_DATA_NODE* newNode(int kind, const unsigned char* data, int length) {
  VALID_DATA_NODE* n = static_cast<VALID_DATA_NODE*>(calloc(1, sizeof(VALID_DATA_NODE)));
  if (n == nullptr) return nullptr;
  n->data = qlt::newOutput(size_t(length));
  if (n->data == nullptr) {
    free(n);
    return nullptr;
  }
  memcpy(n->data, data, size_t(length));
  n->kind = kind;
  n->length = length;
  return n;
}

void freeNodes(VALID_DATA_NODE* n) {
  while (n != nullptr) {
    VALID_DATA_NODE* next = n->next;
    free(n->data);
    free(n);
    n = next;
  }
}

void appendNode(VALID_DATA_NODE** head, VALID_DATA_NODE* node) {
  while (*head != nullptr) head = &(*head)->next;
  *head = node;
}

CERT_VALID_CTX* newRecord() { return static_cast<CERT_VALID_CTX*>(calloc(1, sizeof(CERT_VALID_CTX))); }

// ------------------------------------------------------------ revocation

// What a fetch failure is recorded as: the step that failed, and for a
// download the scheme the location names.
struct FetchWords {
  const char* noPoint;    // unreadable or absent distribution point
  const char* noPlace;    // unusable location
  const char* http;       // HTTP download
  const char* ldap;       // LDAP download
};

const FetchWords kCrlWords = {"invalid get CRL Distribution Point", "failed to get CRL from LDAP",
                              "failed to get CRL from HTTP", "failed to get CRL from LDAP "};
const FetchWords kArlWords = {"failed to get ARL Distribution Point", "failed to check ARL Distribution Point",
                              "failed to get CRL from HTTP", "failed to get CRL from LDAP "};
const FetchWords kCollectArlWords = {"failed to get ARL Distribution Point", "failed to check ARL Distribution Point",
                                     "failed to get CRL from HTTP", "failed to get ARL from LDAP"};

// Whether the distribution point text ("FULLNAME=" and the location)
// names a web server.
bool namesHttp(OctetArray& cert) {
  char* dp = nullptr;
  bool http = false;
  if (CCertUtil::GetCertDistributionPointsFromCert(cert.getOctetValue(), cert.getOctetLength(), &dp) == 0 &&
      dp != nullptr) {
    const char* scheme = strchr(dp, '=');
    scheme = scheme != nullptr ? scheme + 1 : dp;
    http = strncasecmp(scheme, "http", 4) == 0;
  }
  free(dp);
  return http;
}

// The revocation list the subject's distribution point names, downloaded
// (no cache: the record is this family's store). A certificate without a
// distribution point cannot be checked, and says so (3009).
int download(_QLT_API_CTX* ctx, OctetArray& subject, const FetchWords& w, const char* func, unsigned char** p,
             int* len) {
  int rc = VXST_GetCrlData(subject.getOctetValue(), subject.getOctetLength(), nullptr, nullptr, 0, p, len);
  if (rc == 0) return 0;
  const char* what = rc == kNoDistributionPoint || rc == kCertFieldUnreadable ? w.noPoint
                     : rc == kNoLocation                                      ? w.noPlace
                     : namesHttp(subject)                                     ? w.http
                                                                              : w.ldap;
  return qlt::recordFailure(ctx, __FILE__, __LINE__, func, rc, what);
}

// One revocation list judged for subject and issuer: its period (CRLs
// only) and the engine's full check with the lookup.
struct Verdict {
  int rc = 0;
  bool listed = false;  // the list verified and names the subject
  const char* message = nullptr;
  CtCertificateList engine;

  void judge(OctetArray& subject, OctetArray& list, OctetArray& issuer, bool arl) {
    if (!arl && (rc = CCertUtil::ChkCertValidityFromCert(list.getOctetValue(), list.getOctetLength(), 1)) != 0) {
      message = "failed to check validity crl";
      return;
    }
    std::string nowShort = nowText().substr(2);
    int reason = 0;
    rc = int(engine.VerifyCertificateList(subject, list, issuer, &nowShort[0], &reason));
    listed = (rc >= 3900 && rc <= 3909) || rc == 3999;
    message = arl ? "failed to verify ARL" : "failed to check validity cert";
  }
  bool settled() const { return rc == 0 || listed; }
  int record(_QLT_API_CTX* ctx, const char* func) {
    if (rc == 0) return 0;
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, rc, message, engine.getDebugMsg());
  }
};

// The CRL (arl false) or ARL of subject: the first record node that fits
// and verifies (or lists the subject) is used and marked; a node that
// fits but fails stays and is passed over. Without one, a download that
// verifies is appended (the record created when there is none).
int revocation(_QLT_API_CTX* ctx, CERT_VALID_CTX** rec, OctetArray& subject, OctetArray& issuer, bool arl,
               const char* func) {
  int kind = arl ? kArlKind : kCrlKind;
  for (VALID_DATA_NODE* n = *rec ? (*rec)->revocationList : nullptr; n != nullptr; n = n->next) {
    if (n->kind == 0 || n->data == nullptr || n->length <= 0) continue;
    OctetArray list(n->data, n->length);
    CtCertificateList fit;
    if (fit.CheckCRLType(subject, list, issuer) != 0) continue;
    Verdict v;
    v.judge(subject, list, issuer, arl);
    if (!v.settled()) continue;
    n->kind = kind;
    return v.record(ctx, func);
  }
  unsigned char* p = nullptr;
  int len = 0;
  int rc = download(ctx, subject, arl ? kArlWords : kCrlWords, func, &p, &len);
  if (rc != 0) return rc;
  OctetArray list(p, len);
  Verdict v;
  v.judge(subject, list, issuer, arl);
  if (!v.settled()) {
    free(p);
    return v.record(ctx, func);
  }
  VALID_DATA_NODE* node = static_cast<VALID_DATA_NODE*>(calloc(1, sizeof(VALID_DATA_NODE)));
  if (node != nullptr && *rec == nullptr) *rec = newRecord();
  if (node == nullptr || *rec == nullptr) {
    free(node);
    free(p);
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kNoMemory, kNoMemoryMessage);
  }
  // The download's block already has the two zero bytes behind.
  node->kind = kind;
  node->data = p;
  node->length = len;
  appendNode(&(*rec)->revocationList, node);
  return v.record(ctx, func);
}

// ------------------------------------------------------------ policies

// An IA5String's text; false when it does not read.
bool ia5Text(OctetArray& value, std::string& out) {
  qltoolkit::asnIA5String s;
  if (value.getOctetLength() <= 0 || s.doASNDecoding(value) != 0) return false;
  const char* t = s.getIA5Value();
  out = t ? t : "";
  return true;
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_CERT_SetValidFlag(_QLT_API_CTX* ctx, int validFlag1, int validFlag2, int inhibitAnyPolicy,
                                    const unsigned short* keyUsage, const char* extKeyUsage,
                                    _VX_ValidPolicyTree* initialTree, CERT_VALID_CTX** out) {
  if (out == nullptr) return ctx ? QLT_RECORD(ctx, kInvalidInput, "invalid input") : kInvalidInput;
  CERT_VALID_CTX* rec = newRecord();
  bool ok = rec != nullptr;
  if (ok) {
    rec->validFlag1 = validFlag1;
    rec->validFlag2 = validFlag2;
    rec->inhibitAnyPolicy = inhibitAnyPolicy;
    rec->initialPolicyTree = initialTree;
  }
  if (ok && keyUsage != nullptr) {
    rec->requiredKeyUsage = static_cast<unsigned short*>(calloc(1, sizeof(unsigned short)));
    ok = rec->requiredKeyUsage != nullptr;
    if (ok) {
      memcpy(rec->requiredKeyUsage, keyUsage, sizeof(unsigned short));
      rec->hasKeyUsage = 1;
    }
  }
  if (ok && extKeyUsage != nullptr) {
    // Sized from the text: a list of key purposes has no fixed length.
    size_t n = strlen(extKeyUsage);
    rec->requiredExtKeyUsage = static_cast<char*>(calloc(n + 2, 1));
    ok = rec->requiredExtKeyUsage != nullptr;
    if (ok) {
      memcpy(rec->requiredExtKeyUsage, extKeyUsage, n);
      rec->hasExtKeyUsage = 1;
    }
  }
  if (!ok) {
    if (rec != nullptr) {
      free(rec->requiredKeyUsage);
      free(rec->requiredExtKeyUsage);
      free(rec);
    }
    return ctx ? QLT_RECORD(ctx, kNoMemory, kNoMemoryMessage) : kNoMemory;
  }
  *out = rec;
  return 0;
}

QL_EXPORT int QLT_CERT_GetInhibitAnypolicy(_QLT_API_CTX*, CERT_VALID_CTX* rec) {
  return rec == nullptr ? -1 : rec->inhibitAnyPolicy;
}

QL_EXPORT int QLT_CERT_VerifyCertificateForSCVP(_QLT_API_CTX* ctx, CERT_VALID_CTX** rec, unsigned char* cert,
                                                int certLen) {
  if (ctx == nullptr) return kNoContext;
  if (rec == nullptr || cert == nullptr || certLen <= 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (ctx->trustRootList == nullptr) return QLT_RECORD(ctx, kNoRoot, "invalid Root CA and CA certificate list");
  std::string policy;
  {
    CertObject c(ctx);
    int rc = QLT_CERT_Init(ctx, cert, certLen, &c.obj);
    if (rc != 0) return rc;
    Text issuer;
    if (QLT_CERT_GetIssuerDN(ctx, c.obj, &issuer.p) != 0 || issuer.str().empty())
      return QLT_RECORD(ctx, kIssuerDnUnreadable, "invalid certificate(IssuerDN)");
    // CA and root as the lists offer them (key identifier first, then
    // name); the path checker tries every such pair.
    std::vector<OctetArray> cas;
    if ((rc = qlt::findIssuerCandidates(ctx, ctx->caList, cert, certLen, &cas)) != 0) return rc;
    if (cas.empty()) return QLT_RECORD(ctx, kNoCa, "invalid CA certificate list");
    // A CA that cannot be judged here (outside its period, unreadable) is
    // left to the path checker, which names the reason.
    bool rootFound = false;
    for (size_t i = 0; i < cas.size() && !rootFound; ++i) {
      std::vector<OctetArray> roots;
      rootFound = qlt::findIssuerCandidates(ctx, ctx->trustRootList, cas[i].getOctetValue(),
                                            cas[i].getOctetLength(), &roots) != 0 ||
                  !roots.empty();
    }
    if (!rootFound) return QLT_RECORD(ctx, kNoRoot, "invalid Root CA certificate list");
    if ((rc = VXST_ChkCertValidity(ctx, c.obj)) != 0) return rc;
    Text text;
    if ((rc = QLT_CERT_GetCertPolicy(ctx, c.obj, &text.p)) != 0) return rc;
    policy = text.str();
  }
  qlt::PathOptions opt;
  opt.policyText = policy;
  opt.needPolicy = false;
  opt.threeLevel = true;
  CERT_VALID_CTX* r = *rec;
  unsigned char keyUsage[2] = {0, 0};
  if (r != nullptr && r->hasKeyUsage && r->requiredKeyUsage != nullptr) {
    memcpy(keyUsage, r->requiredKeyUsage, sizeof keyUsage);
    opt.requiredKeyUsage = keyUsage;
  }
  if (r != nullptr && r->hasExtKeyUsage && r->requiredExtKeyUsage != nullptr)
    opt.requiredExtKeyUsage = r->requiredExtKeyUsage;
  if (r != nullptr) opt.initialTree = r->initialPolicyTree;
  std::vector<OctetArray> path;
  int rc = qlt::checkPath(ctx, cert, certLen, opt, &path, __func__);
  if (rc != 0) return rc;
  if ((rc = revocation(ctx, rec, path[0], path[1], false, __func__)) != 0) return rc;
  return revocation(ctx, rec, path[1], path[2], true, __func__);
}

QL_EXPORT int QLT_CERT_GetCertVaildPolicy(_QLT_API_CTX* ctx, CERT_VALID_CTX** rec, unsigned char* cert,
                                          int certLen, int fetch, VALID_DATA_NODE* given) {
  if (ctx == nullptr) return kNoContext;
  if (rec == nullptr || cert == nullptr || certLen <= 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (ctx->trustRootList == nullptr) return QLT_RECORD(ctx, kNoRoot, "invalid Root CA and CA certificate list");
  CertObject c(ctx);
  int rc = QLT_CERT_Init(ctx, cert, certLen, &c.obj);
  if (rc != 0) return rc;
  Text aki;
  if ((rc = QLT_CERT_GetAuthorityKeyIdentifier(ctx, c.obj, &aki.p)) != 0) return rc;
  // The caller may hand in the record's own path or revocation list, both
  // of which are replaced below: read what it gave before anything goes.
  struct Given {
    int kind;
    OctetArray data;
  };
  std::vector<Given> givenCopy;
  for (const VALID_DATA_NODE* g = given; g != nullptr; g = g->next)
    if (g->kind != 0 && g->data != nullptr && g->length > 0)
      givenCopy.push_back({g->kind, OctetArray(g->data, g->length)});
  if (*rec == nullptr && (*rec = newRecord()) == nullptr) return QLT_RECORD(ctx, kNoMemory, kNoMemoryMessage);
  CERT_VALID_CTX* r = *rec;
  freeNodes(r->pathList);
  r->pathList = nullptr;
  // Key identifiers alone find CA and root here: this collects a path for
  // a later verification and checks no signature.
  const _CACertList* caNode = nullptr;
  for (const _CACertList* n = ctx->caList; n != nullptr && caNode == nullptr; n = n->next)
    if (sameText(n->ski, aki.p)) caNode = n;
  if (caNode == nullptr) return QLT_RECORD(ctx, kNoCa, "invalid CA certificate list");
  const _CACertList* rootNode = nullptr;
  for (const _CACertList* n = ctx->trustRootList; n != nullptr && rootNode == nullptr; n = n->next)
    if (sameText(n->ski, caNode->aki)) rootNode = n;
  VALID_DATA_NODE* caCopy = newNode(kCaKind, caNode->certDer, caNode->certLen);
  if (caCopy == nullptr) return QLT_RECORD(ctx, kNoMemory, kNoMemoryMessage);
  r->pathList = caCopy;
  if (rootNode == nullptr) return QLT_RECORD(ctx, kNoRoot, "invalid Root CA certificate list");
  VALID_DATA_NODE* rootCopy = newNode(kRootKind, rootNode->certDer, rootNode->certLen);
  if (rootCopy == nullptr) return QLT_RECORD(ctx, kNoMemory, kNoMemoryMessage);
  appendNode(&r->pathList, rootCopy);

  Text policyText;
  if ((rc = QLT_CERT_GetCertPolicy(ctx, c.obj, &policyText.p)) != 0) return rc;
  OctetArray user(cert, certLen), ca = bytesOf(caNode), root = bytesOf(rootNode);
  if (CCertUtil::CheckCertDN(cert, certLen, ca.getOctetValue(), ca.getOctetLength(), root.getOctetValue(),
                             root.getOctetLength()) != 0)
    return QLT_RECORD(ctx, kChainFailed, "failed to check IssuerDN");
  if (CCertUtil::CheckCertSKIAndAKI(cert, certLen, ca.getOctetValue(), ca.getOctetLength(), root.getOctetValue(),
                                    root.getOctetLength()) != 0)
    return QLT_RECORD(ctx, kChainFailed, "failed to check SKI and AKI");
  // Only the whole arc (or a policy below it) exempts; "1.2.410.1000012"
  // is another policy.
  if (!qlt::policyTextHas(policyText.str(), kExemptArc)) {
    CtCertificate engine;
    if ((rc = engine.InitCertVaildTree(root, CERTTYPE_ROOT_CA, root, CERTTYPE_ROOT_CA)) != 0 ||
        (rc = engine.InitCertVaildTree(ca, CERTTYPE_END_ENTITY, root, CERTTYPE_CA)) != 0 ||
        (rc = engine.InitCertVaildTree(user, CERTTYPE_END_ENTITY, ca, CERTTYPE_CA)) != 0)
      return QLT_RECORD_ENGINE(ctx, rc, kPathMessage, engine);
  }

  // The given revocation data that fits the path, in its order.
  VALID_DATA_NODE* kept = nullptr;
  bool haveCrl = false, haveArl = false;
  for (Given& g : givenCopy) {
    OctetArray& list = g.data;
    CtCertificateList fit;
    int kind = fit.CheckCRLType(user, list, ca) == 0    ? kCrlKind
               : fit.CheckCRLType(ca, list, root) == 0 ? kArlKind
                                                       : 0;
    if (kind == 0) continue;
    VALID_DATA_NODE* copy = newNode(kind, list.getOctetValue(), list.getOctetLength());
    if (copy == nullptr) {
      freeNodes(kept);
      return QLT_RECORD(ctx, kNoMemory, kNoMemoryMessage);
    }
    appendNode(&kept, copy);
    haveCrl = haveCrl || kind == kCrlKind;
    haveArl = haveArl || kind == kArlKind;
  }
  freeNodes(r->revocationList);
  r->revocationList = kept;
  if (fetch <= 0) return 0;
  // Fetched data is checked by the verification that uses it.
  struct Want {
    bool missing;
    OctetArray* subject;
    int kind;
    const FetchWords* words;
  } wants[] = {{!haveCrl, &user, kCrlKind, &kCrlWords}, {!haveArl, &ca, kArlKind, &kCollectArlWords}};
  for (const Want& w : wants) {
    if (!w.missing) continue;
    unsigned char* p = nullptr;
    int len = 0;
    if ((rc = download(ctx, *w.subject, *w.words, __func__, &p, &len)) != 0) return rc;
    VALID_DATA_NODE* node = static_cast<VALID_DATA_NODE*>(calloc(1, sizeof(VALID_DATA_NODE)));
    if (node == nullptr) {
      free(p);
      return QLT_RECORD(ctx, kNoMemory, kNoMemoryMessage);
    }
    node->kind = w.kind;
    node->data = p;
    node->length = len;
    appendNode(&r->revocationList, node);
  }
  return 0;
}

QL_EXPORT int QLT_CERT_GetCertPolicyContraints(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* inhibitPolicyMapping,
                                               int* requireExplicitPolicy) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (inhibitPolicyMapping == nullptr || requireExplicitPolicy == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input");
  *inhibitPolicyMapping = -1;
  *requireExplicitPolicy = -1;
  OctetArray der = qlt::fieldBytes(obj->policyConstraints);
  PolicyConstraints pc;
  if (der.getOctetLength() <= 0 || pc.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to decode certificate extend field", pc);
  if (pc.requireExplicitPolicyPresent) *requireExplicitPolicy = pc.getRequireExplicitPolicy();
  if (pc.inhibitPolicyMappingPresent) *inhibitPolicyMapping = pc.getInhibitPolicyMapping();
  return 0;
}

QL_EXPORT int QLT_VALIDCTX_Finalize(_QLT_API_CTX* ctx, CERT_VALID_CTX** rec) {
  if (ctx == nullptr) return kNoContext;
  if (rec == nullptr || *rec == nullptr) return QLT_RECORD(ctx, qlt::kNoCertObject, qlt::kNoCertObjectMessage);
  CERT_VALID_CTX* r = *rec;
  free(r->requiredKeyUsage);
  free(r->requiredExtKeyUsage);
  freeNodes(r->revocationList);
  freeNodes(r->pathList);
  // The initial tree is the caller's.
  free(r);
  *rec = nullptr;
  return 0;
}

QL_EXPORT int VXST_GetCertPolicy(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** policyOut, char** cpsOut,
                                 char** noticeOut) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (policyOut == nullptr || cpsOut == nullptr || noticeOut == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input");
  const char* fn = __func__;
  OctetArray der = qlt::fieldBytes(obj->policies);
  certificatePolicies policies;
  if (der.getOctetLength() <= 0 || policies.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kPolicyMessage, policies);
  // Texts grow with their content: identifiers and URIs have no bound.
  std::string ids, cps, notice;
  bool haveCps = false, haveNotice = false;
  auto fail = [&](const char* msg, CToolkitBase& engine) {
    return qlt::recordFailure(ctx, __FILE__, __LINE__, fn, kCertFieldUnreadable, msg, engine.getDebugMsg());
  };
  for (int i = 0; i < policies.getCounter(); ++i) {
    PolicyInformation info;
    if (info.doASNDecoding(policies.getPolicyInformations(i)) != 0)
      return fail("failed to decode certificate policy information", info);
    const char* id = info.getPolicyIdentifier();
    std::string oid = id ? id : "";
    ids += (i ? "|" : "") + oid;
    if (info.getPolicyQualifiers().getOctetLength() <= 0 || CtCertificate::policyMatches(oid.c_str(), kExemptArc))
      continue;
    PolicyQualifierInfos qualifiers;
    if (qualifiers.doASNDecoding(info.getPolicyQualifiers()) != 0)
      return fail("failed to decode certificate Policy Qualifier Infos", qualifiers);
    if (qualifiers.getCounter() == 0) {
      haveCps = haveNotice = false;
      continue;
    }
    for (int j = 0; j < qualifiers.getCounter(); ++j) {
      PolicyQualifierInfo q;
      if (q.doASNDecoding(qualifiers.getPolicyQualifierInfo(j)) != 0)
        return fail("failed to decode certificate Policy Qualifier Infos", q);
      const char* qid = q.getPolicyQualifierId();
      if (qid != nullptr && strcmp(qid, "1.3.6.1.5.5.7.2.1") == 0) {
        if (!ia5Text(q.getQualifier(), cps)) return fail("failed to decode certificate CPS", q);
        haveCps = true;
      } else if (qid != nullptr && strcmp(qid, "1.3.6.1.5.5.7.2.2") == 0) {
        UserNotice un;
        qlext::Sequence seq;
        if (un.doASNDecoding(q.getQualifier()) != 0 || seq.open(un, fn, q.getQualifier()) != 0 || seq.count() < 1)
          return fail("failed to decode certificate user notice", un);
        OctetArray first(seq.getValue(0));
        int rc = CCertUtil::directoryStringText(first.getOctetValue(), first.getOctetLength(), notice);
        if (rc != 0) return qlt::recordFailure(ctx, __FILE__, __LINE__, fn, rc, "failed to converte directory string");
        haveNotice = true;
      }
    }
  }
  if (qlt::giveText(ids, policyOut) != 0 || (haveCps && qlt::giveText(cps, cpsOut) != 0) ||
      (haveNotice && qlt::giveText(notice, noticeOut) != 0))
    return QLT_RECORD(ctx, kNoMemory, kNoMemoryMessage);
  return 0;
}

}  // extern "C"

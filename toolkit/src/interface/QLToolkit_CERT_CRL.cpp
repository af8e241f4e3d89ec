// The CRL side of verification and the CA certificates from the directory:
// the validity check of a certificate object, the CRL and CA-certificate
// fetches named by a certificate's CRL distribution point (with the cache
// folder of the verify environment), the check of a certificate against a
// given CRL, and a CRL's own period.
//
// Times are compared as instants, so a host's zone never widens a period
// and bounds of either time form (GeneralizedTime from 2050 on) are read;
// texts handed out stay in Korean time. What is read from the cache is
// only checked for its period here (the chain code judges it); a download
// is written into the cache only once it verified against its issuer.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ASN1/asnUTCTime.h"
#include "interface/QLTCertVerify.h"
#include "interface/QLToolkit.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CertificateList.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/CtCertificateList.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/TBSCertList.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/Validity.h"
#include "util/CComUTIL.h"

using qltoolkit::OctetArray;

namespace {

using CertObject = qlt::TempCertObject;
using Text = qlt::OwnedText;
using qlt::kCertFieldUnreadable;
using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

constexpr int kOutsidePeriod = 3005;
constexpr int kNoDistributionPoint = 3009;
constexpr int kRevoked = 3017;
constexpr int kNoLocation = 3059;
constexpr int kNoAki = 3060;
constexpr int kPathRefused = 3205;
constexpr int kNoValue = 3708;
constexpr int kCaCertificate = 93;
constexpr int kLdapScheme = 4;
constexpr int kHttpScheme = 2;
// Room the cache names have always had beside the folder.
constexpr size_t kMaxCrlCachePath = 1013;
constexpr size_t kMaxCaCachePath = 1013;

const char kDecodeCrlList[] = "failed to decode CRL List";

// A fetched or cached value (a block of len + 2 zero bytes), released with
// free on every path unless handed out.
struct Data {
  unsigned char* p = nullptr;
  int len = 0;
  ~Data() { reset(); }
  void reset() {
    free(p);
    p = nullptr;
    len = 0;
  }
  // The block itself goes to the caller: a CRL runs to megabytes.
  int handOut(unsigned char** out, int* outLen) {
    *out = p;
    *outLen = len;
    p = nullptr;
    len = 0;
    return 0;
  }
};

// A distribution-point location split for a fetch.
struct Location {
  int kind = 0;        // 4 LDAP, 2 HTTP, anything else: no fetch
  std::string host;    // LDAP host, or the whole URL for HTTP
  int port = 389;
  std::string name;    // LDAP entry DN, or the URL's file name without ".crl"
  int attribute = 94;  // 94 CRL, 95 ARL
};

// 0, or 3009 for a text without "://" (1004 memory).
int splitLocation(const std::string& text, Location& loc) {
  std::string work = text;
  char* host = nullptr;
  char* name = nullptr;
  int rc = CCertUtil::GetLDAPInfo(&work[0], &host, &loc.port, &name, &loc.kind);
  if (rc == 0) {
    loc.host = host ? host : "";
    loc.name = name ? name : "";
    loc.attribute = CCertUtil::CrlARLChkFromDistPoint(&work[0]);
  }
  free(host);
  free(name);
  return rc;
}

// One value from the location: an LDAP attribute of dn, or for HTTP (when
// allowed) the URL's body. Any other scheme asks no server. An empty
// answer is no value (3708), never an empty success.
int fetch(const Location& loc, int attribute, const std::string& dn, bool httpAllowed, Data& out) {
  out.reset();
  int rc = kNoValue;
  if (loc.kind == kLdapScheme)
    rc = QLT_UTIL_GetDataFromLDAP(loc.host.c_str(), loc.port, attribute, dn.c_str(), &out.p, &out.len);
  else if (loc.kind == kHttpScheme && httpAllowed)
    rc = QLT_UTIL_HTTPDownloadFile(loc.host.c_str(), &out.p, &out.len);
  if (rc == 0 && out.len <= 0) rc = kNoValue;
  if (rc != 0) out.reset();
  return rc;
}

// A part of a cache file name taken from outside (a DN, a file name, an
// issuer's name): it must not leave the folder.
bool safeNamePart(const std::string& part) {
  return part.find('/') == std::string::npos && part.find("..") == std::string::npos;
}

// The issuer's short name of a certificate: its issuer DN text from the
// fourth character (after a two-letter label) up to the first comma, or to
// the end without one. Empty when the DN is unreadable or too short.
std::string issuerShortName(const unsigned char* cert, int certLen) {
  char* dn = nullptr;
  std::string out;
  if (CCertUtil::GetCertIssuerDnFromCert(const_cast<unsigned char*>(cert), certLen, &dn) == 0 && dn != nullptr) {
    std::string text = dn;
    if (text.size() > 3) out = text.substr(3, text.find(',') == std::string::npos ? std::string::npos
                                                                                   : text.find(',') - 3);
  }
  free(dn);
  return out;
}

// The cache file of a CRL: "folder/name.crl", or for the name "LatestCRL"
// "folder/issuer_LatestCRL.crl". 0 or 3205.
int crlCachePath(const std::string& folder, const Location& loc, const unsigned char* cert, int certLen,
                 std::string& path) {
  if (folder.find("..") != std::string::npos || folder.size() + loc.name.size() > kMaxCrlCachePath)
    return kPathRefused;
  std::string file = loc.name;
  if (loc.name == "LatestCRL") {
    std::string issuer = issuerShortName(cert, certLen);
    if (!issuer.empty()) file = issuer + "_LatestCRL";
  }
  if (file.empty() || !safeNamePart(file)) return kPathRefused;
  path = folder + "/" + file + ".crl";
  return 0;
}

// Reads a cache file; a missing or unreadable file is simply no data.
void readCache(const std::string& path, Data& out) {
  out.reset();
  if (VXST_FileRead(path.c_str(), &out.p, &out.len) != 0) out.reset();
}

// Writes a fresh download; the folder must exist (3218), the write itself
// may fail without harm (the next call downloads again). The bytes go to a
// file of this call's own and then replace the cache file in one rename:
// other threads and processes read the same file meanwhile, and must meet
// the old CRL or the new one, never one cut short or two interleaved.
int writeCache(const std::string& folder, const std::string& path, const Data& d) {
  int rc = VXST_MakeDirectory(folder.c_str());
  if (rc != 0) return rc;
  static std::atomic<unsigned long> written{0};
  std::string part = folder + "/.quellon-" + std::to_string(getpid()) + "-" + std::to_string(++written) + ".part";
  if (VXST_WriteFile(part.c_str(), d.p, d.len) != 0 || rename(part.c_str(), path.c_str()) != 0)
    unlink(part.c_str());
  return 0;
}

// Whether a downloaded CRL passes the full check against the issuer (a
// list naming the certificate counts: it is the issuer's own).
bool crlVerifiedBy(const unsigned char* cert, int certLen, const Data& d, const unsigned char* issuer, int issuerLen) {
  if (issuer == nullptr || issuerLen <= 0 || d.p == nullptr || d.len <= 0) return false;
  OctetArray subject(cert, certLen), list(d.p, d.len), ca(issuer, issuerLen);
  std::string now = qlt::kstDigits(static_cast<long long>(time(nullptr))).substr(2);
  CtCertificateList engine;
  int reason = 0;
  unsigned int rc = engine.VerifyCertificateList(subject, list, ca, &now[0], &reason);
  return rc == 0 || (rc >= 3900 && rc <= 3905) || rc == 3999;
}

// Whether a certificate fetched from the directory is the issuer of cert
// (cert's signature verifies under its key) and is trusted itself: one of
// the context's trust roots or a certificate whose path reaches one. The
// path checker's refusals leave the context's last error as it was.
bool fetchedIssuerHolds(_QLT_API_CTX* ctx, const unsigned char* cert, int certLen, const Data& d) {
  if (d.p == nullptr || d.len <= 0) return false;
  OctetArray subject(cert, certLen), issuer(d.p, d.len);
  Certificate s, i;
  TBSCertificate it;
  if (s.doASNDecoding(subject) != 0 || i.doASNDecoding(issuer) != 0 || it.doASNDecoding(i.getTbsCertificate()) != 0)
    return false;
  const char* alg = s.getSignatureAlgorithm();
  CtCertificate engine;
  if (engine.VerifySignatureVal(s.getTbsCertificate(), alg ? alg : "", it.getSubjectPublicKeyInfo(),
                                s.getSignatureValue()) != 0)
    return false;
  if (qlt::isTrustRoot(ctx, d.p, d.len)) return true;
  qlt::SavedError before(ctx);
  qlt::PathOptions opt;
  opt.needPolicy = false;
  opt.caSubject = true;
  bool reached = qlt::checkPath(ctx, d.p, d.len, opt, nullptr, "QLT_CERT_GetCertDataFromLDAP") == 0;
  before.restore(ctx);
  return reached;
}

const char* folderOf(_QLT_API_CTX* ctx) {
  return ctx != nullptr && ctx->verifyEnv != nullptr ? ctx->verifyEnv->flagData : nullptr;
}

// thisUpdate (notAfter false) or nextUpdate of a DER CRL as an instant.
// 0, 3056 for a list that does not decode (*listOk false), or 3056 for a
// time that is absent or not a time (*listOk true).
int crlBound(const unsigned char* crl, int crlLen, bool nextUpdate, long long* seconds, bool* listOk) {
  *listOk = false;
  if (crl == nullptr || crlLen <= 0) return kCertFieldUnreadable;
  OctetArray der(crl, crlLen);
  CertificateList list;
  TBSCertList tbs;
  if (list.doASNDecoding(der) != 0 || tbs.doASNDecoding(list.getTbsCertList()) != 0) return kCertFieldUnreadable;
  *listOk = true;
  OctetArray t(nextUpdate ? tbs.getNextUpdate() : tbs.getThisUpdate());
  qltoolkit::asnUTCTime time;
  if (t.getOctetLength() <= 0 || time.doASNDecoding(t) != 0 || time.getTimeSeconds(seconds) != 0)
    return kCertFieldUnreadable;
  return 0;
}

int crlBoundText(_QLT_API_CTX* ctx, const unsigned char* crl, int crlLen, bool nextUpdate, char** text,
                 const char* func, int line) {
  long long at = 0;
  bool listOk = false;
  if (crlBound(crl, crlLen, nextUpdate, &at, &listOk) != 0)
    return qlt::recordFailure(ctx, __FILE__, line, func, kCertFieldUnreadable, kDecodeCrlList);
  // Korean time, the year as wide as it is (a GeneralizedTime of 9999 runs
  // into 10000), in the 34-byte block callers have always been given.
  std::string d = qlt::kstDigits(at);
  size_t y = d.size() - 10;
  std::string view = d.substr(0, y) + "-" + d.substr(y, 2) + "-" + d.substr(y + 2, 2) + " " + d.substr(y + 4, 2) +
                     ":" + d.substr(y + 6, 2) + ":" + d.substr(y + 8, 2);
  char* b = static_cast<char*>(calloc(34, 1));
  if (b == nullptr) return qlt::recordFailure(ctx, __FILE__, line, func, kNoMemory, "failed to allocate memory");
  memcpy(b, view.data(), view.size() < 33 ? view.size() : 33);
  *text = b;
  return 0;
}

// The text between "Issuer: " and "\nCertificate SerialNumber=" of the
// authority-key-identifier details.
std::string akiIssuer(const std::string& info) {
  size_t from = info.find("Issuer: ");
  if (from == std::string::npos) return std::string();
  from += 8;
  size_t to = info.find("\nCertificate SerialNumber=", from);
  return info.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The cache file of a CA certificate, named by the wanted certificate's
// key identifier (upper case) and serial, or the key identifier alone
// when the identifier carries no serial. 0 or 3205.
int caCachePath(const std::string& folder, const std::string& keyId, const std::string& serial,
                std::string& path) {
  std::string upper;
  char* u = QLT_UTIL_UPPERSTRING(keyId.c_str());
  if (u != nullptr) upper = u;
  QLT_API_Free(reinterpret_cast<void**>(&u));
  std::string file = serial.empty() ? upper : upper + "_" + serial;
  if (upper.empty() || !safeNamePart(file) || folder.find("..") != std::string::npos) return kPathRefused;
  path = folder + "/" + file + ".der";
  return 0;
}

}  // namespace

// ------------------------------------------------------------- validity

int VXST_ChkCertValidity(_QLT_API_CTX* ctx, _CERT_OBJECT* obj) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  OctetArray der = qlt::fieldBytes(obj->validity);
  Validity validity;
  if (der.getOctetLength() <= 0 || validity.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to decode certificate validity", validity);
  long long from = 0, to = 0;
  if (qlt::validityBound(obj, true, &to) != 0) return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to convert NotAfter");
  if (qlt::validityBound(obj, false, &from) != 0)
    return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to convert NotBefore");
  long long now = static_cast<long long>(time(nullptr));
  if (now < from || to < now) {
    std::string msg = "failed to valid time(ValidFrom = " + qlt::kstDigits(from) + " ~ ValidTo = " +
                      qlt::kstDigits(to) + ", current = " + qlt::kstDigits(now) + ")";
    return QLT_RECORD(ctx, kOutsidePeriod, msg.c_str());
  }
  return 0;
}

// ----------------------------------------------------------- CRL fetch

int VXST_GetCrlData(const unsigned char* cert, int certLen, const char* cacheFolder, const unsigned char* issuer,
                    int issuerLen, unsigned char** crl, int* crlLen) {
  if (cert == nullptr || certLen <= 0 || crl == nullptr || crlLen == nullptr) return kInvalidInput;
  char* dp = nullptr;
  if (CCertUtil::GetCertDistributionPointsFromCert(const_cast<unsigned char*>(cert), certLen, &dp) != 0) {
    free(dp);
    return kCertFieldUnreadable;
  }
  std::string text = dp ? dp : "";
  free(dp);
  if (text.empty()) return kNoDistributionPoint;
  Location loc;
  if (splitLocation(text, loc) != 0) return kNoLocation;
  // Only a directory or a web server serves CRLs; nothing else is asked.
  if (loc.kind != kLdapScheme && loc.kind != kHttpScheme) return kNoValue;
  std::string folder = cacheFolder ? cacheFolder : "";
  std::string path;
  Data d;
  if (!folder.empty()) {
    int rc = crlCachePath(folder, loc, cert, certLen, path);
    if (rc != 0) return rc;
    readCache(path, d);
    if (d.len > 0 && CCertUtil::ChkCertValidityFromCert(d.p, d.len, 1) == 0) return d.handOut(crl, crlLen);
  }
  int rc = fetch(loc, loc.attribute, loc.name, true, d);
  if (rc != 0) return rc;
  if (!folder.empty() && crlVerifiedBy(cert, certLen, d, issuer, issuerLen) && (rc = writeCache(folder, path, d)) != 0)
    return rc;
  return d.handOut(crl, crlLen);
}

// --------------------------------------------------- revocation results

namespace qlt {

int recordRevocation(_QLT_API_CTX* ctx, const char* file, int line, const char* func, CtCertificateList& engine,
                     unsigned int rc, int reason, bool arl) {
  bool listed = reason == -1 || (reason >= 3901 && reason <= 3909) || rc == 3999;
  if (!listed)
    return recordFailure(ctx, file, line, func, int(rc),
                         arl ? "failed to check validity arl of cert." : "failed to check validity crl of certificate.",
                         engine.getDebugMsg());
  char date[50] = {};
  OctetArray* revoked = engine.getrevocationDate();
  qltoolkit::asnUTCTime t;
  if (revoked->getOctetLength() > 0 && t.doASNDecoding(*revoked) == 0 && t.getTimeValue2() != nullptr)
    CCertUtil::DispTime(t.getTimeValue2(), date);
  char msg[512];
  const char* what = arl ? "failed to check validity arl of cert." : "failed to check validity cert.";
  if (date[0] != 0)
    snprintf(msg, sizeof msg, "%s revocation date : %s, reason code : %d", what, date, reason);
  else
    snprintf(msg, sizeof msg, "%s reason code of revocation : %d", what, reason);
  return recordFailure(ctx, file, line, func, kRevoked, msg);
}

}  // namespace qlt

extern "C" {

// ------------------------------------------------------------ CRL checks

QL_EXPORT int QLT_CERT_VerifyCRL(_QLT_API_CTX* ctx, unsigned char* userCert, int userLen, unsigned char* caCert,
                                 int caLen, unsigned char* crl, int crlLen) {
  if (ctx == nullptr) return kNoContext;
  if (userCert == nullptr || userLen <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input Usercertificate");
  if (caCert == nullptr || caLen <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input CAcertificate");
  std::string nowShort = qlt::kstDigits(static_cast<long long>(time(nullptr))).substr(2);
  OctetArray user(userCert, userLen), ca(caCert, caLen), list;
  if (crl != nullptr && crlLen > 0) list.setOctetValue(crl, crlLen);
  if (!IsSelfSignedCert(caCert, caLen)) {
    int rc = CCertUtil::ChkCertValidityFromCert(crl, crlLen, 1);
    if (rc != 0) return QLT_RECORD(ctx, rc, "failed to check validity crl");
    CertObject c(ctx);
    if ((rc = QLT_CERT_Init(ctx, userCert, userLen, &c.obj)) != 0) return rc;
    Text policy;
    if ((rc = QLT_CERT_GetCertPolicy(ctx, c.obj, &policy.p)) != 0) return rc;
  }
  // Every CRL is verified against its CA, whatever policy the certificate
  // names: a CRL signed by anyone else must not hide a revocation.
  CtCertificateList engine;
  int reason = 0;
  unsigned int rc = engine.VerifyCertificateList(user, list, ca, &nowShort[0], &reason);
  if (rc == 0) return 0;
  return qlt::recordRevocation(ctx, __FILE__, __LINE__, __func__, engine, rc, reason, false);
}

QL_EXPORT int QLT_CERT_GetCRL(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, unsigned char** crl, int* crlLen) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (crl == nullptr || crlLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  Text location;
  int rc = QLT_CERT_GetCRLDP(ctx, obj, &location.p);
  if (rc != 0) return rc;
  Location loc;
  if (splitLocation(location.str(), loc) != 0) {
    QLT_RECORD(ctx, kNoLocation, "failed to get CRL from LDAP");
    return kNoDistributionPoint;
  }
  Data d;
  if ((rc = fetch(loc, loc.attribute, loc.name, true, d)) != 0)
    return QLT_RECORD(ctx, rc, loc.kind == kHttpScheme ? "failed to get CRL from HTTP " : "failed to get CRL from LDAP ");
  d.handOut(crl, crlLen);
  return 0;
}

QL_EXPORT int QLT_CERT_GetCRLValidityNotAfter(_QLT_API_CTX* ctx, unsigned char* crl, int crlLen, char** text) {
  if (ctx == nullptr) return kNoContext;
  if (text == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  return crlBoundText(ctx, crl, crlLen, true, text, __func__, __LINE__);
}

QL_EXPORT int QLT_CERT_GetCRLValidityNotBefore(_QLT_API_CTX* ctx, unsigned char* crl, int crlLen, char** text) {
  if (ctx == nullptr) return kNoContext;
  if (crl == nullptr || crlLen <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input cert");
  if (text == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  return crlBoundText(ctx, crl, crlLen, false, text, __func__, __LINE__);
}

QL_EXPORT int QLT_CERT_ChkCRLValidity(_QLT_API_CTX* ctx, unsigned char* crl, int crlLen) {
  if (ctx == nullptr) return kNoContext;
  long long from = 0, to = 0;
  bool listOk = false;
  if (crlBound(crl, crlLen, true, &to, &listOk) != 0)
    return QLT_RECORD(ctx, kCertFieldUnreadable, listOk ? "failed to convert NotAfter" : kDecodeCrlList);
  if (crlBound(crl, crlLen, false, &from, &listOk) != 0)
    return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to convert NotBefore");
  long long now = static_cast<long long>(time(nullptr));
  if (now < from || to < now) return QLT_RECORD(ctx, kOutsidePeriod, "failed to valid time");
  return 0;
}

// ------------------------------------------- CA certificates from directory

QL_EXPORT int QLT_CERT_GetCertDataFromLDAP(_QLT_API_CTX* ctx, unsigned char* cert, int certLen, int kind,
                                           unsigned char** out, int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (cert == nullptr || certLen <= 0 || out == nullptr || outLen == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  CertObject c(ctx);
  int rc = QLT_CERT_Init(ctx, cert, certLen, &c.obj);
  if (rc != 0) return rc;
  Text issuer;
  if ((rc = QLT_CERT_GetIssuerDN(ctx, c.obj, &issuer.p)) != 0) return rc;
  Text keyId, info, serial;
  if ((rc = QLT_CERT_GetAuthorityKeyIdentifier(ctx, c.obj, &keyId.p)) != 0) {
    QLT_RECORD(ctx, kNoAki, "failed to check AKI");
    return rc;
  }
  if (keyId.str().empty()) return QLT_RECORD(ctx, kNoAki, "failed to check AKI");
  if ((rc = QLT_CERT_GetAuthorityKeyIdentifierInfo(ctx, c.obj, &info.p)) != 0) {
    QLT_RECORD(ctx, kNoAki, "failed to check AKI");
    return rc;
  }
  if (info.str().empty()) return QLT_RECORD(ctx, kNoAki, "failed to check AKI");
  QLT_CERT_GetAuthorityKeyIdentifierSerial(ctx, c.obj, 1, &serial.p);

  char* dp = nullptr;
  rc = CCertUtil::GetCertDistributionPointsFromCert(cert, certLen, &dp);
  std::string dpText = dp ? dp : "";
  free(dp);
  if (rc != 0 || dpText.empty()) return QLT_RECORD(ctx, kNoDistributionPoint, "invalid get CRL Distribution Point");
  Location loc;
  if (splitLocation(dpText, loc) != 0) {
    QLT_RECORD(ctx, kNoLocation, "failed to get LDAP Info");
    return kNoDistributionPoint;
  }
  std::string entry;
  if (kind == 2001 || kind == 1)
    entry = issuer.str();
  else if (kind == 2002 || kind == 2)
    entry = akiIssuer(info.str());
  else
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");

  Data d;
  std::string folder = folderOf(ctx) ? folderOf(ctx) : "";
  if (!folder.empty()) {
    if (folder.size() + loc.name.size() > kMaxCaCachePath) return QLT_RECORD(ctx, kPathRefused, "failed to get LDAP Info");
    std::string path;
    if ((rc = caCachePath(folder, keyId.str(), serial.str(), path)) != 0)
      return QLT_RECORD(ctx, rc, "failed to get LDAP Info");
    readCache(path, d);
    // The directory is asked only for a directory location.
    if (d.len <= 0 && loc.kind == kLdapScheme) {
      if ((rc = fetch(loc, kCaCertificate, entry, false, d)) != 0)
        return QLT_RECORD(ctx, rc, "failed to get CA Cert from LDAP ");
      // Kept only when it is the certificate's trusted issuer: the file's
      // name comes from the certificate, and a certificate naming another
      // directory must not plant a CA under the genuine one's name.
      if (fetchedIssuerHolds(ctx, cert, certLen, d) && (rc = writeCache(folder, path, d)) != 0)
        return QLT_RECORD(ctx, rc, "failed to write file in folder. ");
    }
    if (d.len > 0 && (kind == 2002 || kind == 2)) {
      // The root's file is named by the root's own identifier.
      CertObject root(ctx);
      if ((rc = QLT_CERT_Init(ctx, d.p, d.len, &root.obj)) != 0)
        return QLT_RECORD(ctx, rc, "failed to get RootCA Cert from LDAP ");
      Text rootKeyId, rootSerial;
      if ((rc = QLT_CERT_GetAuthorityKeyIdentifier(ctx, root.obj, &rootKeyId.p)) != 0) {
        QLT_RECORD(ctx, kNoAki, "failed to check CAAKI");
        return rc;
      }
      if (rootKeyId.str().empty()) return QLT_RECORD(ctx, kNoAki, "failed to check CAAKI");
      QLT_CERT_GetAuthorityKeyIdentifierSerial(ctx, root.obj, 1, &rootSerial.p);
      if ((rc = caCachePath(folder, rootKeyId.str(), rootSerial.str(), path)) != 0)
        return QLT_RECORD(ctx, rc, "failed to get LDAP Info");
      readCache(path, d);
    }
    if (d.len > 0 && CCertUtil::ChkCertValidityFromCert(d.p, d.len, 0) == 0) {
      d.handOut(out, outLen);
      return 0;
    }
    d.reset();
  }
  if ((rc = fetch(loc, kCaCertificate, entry, false, d)) != 0)
    return QLT_RECORD(ctx, rc, "failed to get CA Cert from LDAP ");
  d.handOut(out, outLen);
  return 0;
}

QL_EXPORT int QLT_CERT_GetCACert(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, unsigned char** out, int* outLen) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  Text location;
  int rc = QLT_CERT_GetCRLDP(ctx, obj, &location.p);
  if (rc != 0) return rc;
  Location loc;
  if (splitLocation(location.str(), loc) != 0) {
    QLT_RECORD(ctx, kNoLocation, "failed to get CRL from LDAP");
    return kNoDistributionPoint;
  }
  OctetArray issuer = qlt::fieldBytes(obj->issuer);
  Name name;
  if (issuer.getOctetLength() <= 0 || name.doASNDecoding(issuer) != 0)
    return QLT_RECORD_ENGINE(ctx, 3002, "failed to decode certificate", name);
  std::string dn;
  if (qlt::nameText(issuer, dn) != 0) return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to decode certificate");
  Data d;
  if ((rc = fetch(loc, kCaCertificate, dn, false, d)) != 0) return QLT_RECORD(ctx, rc, "failed to get CRL from LDAP ");
  d.handOut(out, outLen);
  return 0;
}

}  // extern "C"

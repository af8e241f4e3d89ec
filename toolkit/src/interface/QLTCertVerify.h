// The toolkit's own functions between the certificate lists, the CRL and
// CA-certificate fetches and the chain code: issuer candidates from a CA
// list, the trust test of a trust-root list, the validity check of a
// certificate object, the CRL fetch with its cache and the wording of a
// revocation found in a CRL or ARL. None of them trusts what it fetched or
// read from the cache: the chain code judges that data.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "ASN1/OctetArray.h"
#include "interface/QLTCertLists.h"
#include "interface/QLTCertObject.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

class CtCertificateList;
struct _VX_ValidPolicyTree;

namespace qlt {

// A toolkit text (QLT_API_Free) released on every path.
struct OwnedText {
  char* p = nullptr;
  OwnedText() = default;
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  ~OwnedText() { QLT_API_Free(reinterpret_cast<void**>(&p)); }
  std::string str() const { return p ? p : ""; }
};

// A temporary certificate object, finalized on every path.
struct TempCertObject {
  _QLT_API_CTX* ctx;
  _CERT_OBJECT* obj = nullptr;
  explicit TempCertObject(_QLT_API_CTX* c) : ctx(c) {}
  TempCertObject(const TempCertObject&) = delete;
  TempCertObject& operator=(const TempCertObject&) = delete;
  ~TempCertObject() {
    if (obj != nullptr) QLT_CERT_Finalize(ctx, &obj);
  }
};

}  // namespace qlt

// 0 when now lies within the object's validity (both bounds included,
// instants compared), else 3005 or 3056 recorded in the context; 1016 for
// no object.
int VXST_ChkCertValidity(_QLT_API_CTX* ctx, _CERT_OBJECT* obj);

// The CRL (or ARL) that the certificate's last distribution point names, in
// a new buffer of length + 2 zero bytes (released with free). A cache
// folder, when given, is read first; a download refreshes it only when the
// list verifies against the certificate's issuer, given here (without an
// issuer nothing is written): the file's name comes from the certificate,
// and a certificate naming another server must not plant a list that
// checks of the genuine CA's users then read. Nothing is recorded: 1008,
// 3056, 3009, 3059, 3205, 3218, 3708 or a download code.
int VXST_GetCrlData(const unsigned char* cert, int certLen, const char* cacheFolder, const unsigned char* issuer,
                    int issuerLen, unsigned char** crl, int* crlLen);

// The first issuer candidate of findIssuerCandidates in *out (left empty
// when the list holds none).
int VXST_FindIssuerCertFromCACertList(_QLT_API_CTX* ctx, _CACertList* head, const unsigned char* cert,
                                      int certLen, qltoolkit::OctetArray* out);

// 1 when the certificate's subject and issuer DN texts are equal, else 0
// (also for an undecodable buffer). Names only: no signature is checked,
// so it answers "which list to look in", never "is it trusted".
int IsSelfSignedCert(const unsigned char* cert, int certLen);

namespace qlt {

// Every node of a list that may have issued the certificate, in the order
// the chain code should try them: nodes whose key text equals the
// certificate's authority key identifier first, then nodes whose subject
// DN text equals its issuer DN text, each in list order, none twice. A
// node copying another CA's key identifier or name thus never hides the
// genuine one. 0 (also with no candidate), or a code recorded in the
// context (the certificate does not decode, is outside its validity or
// has no readable issuer name).
int findIssuerCandidates(_QLT_API_CTX* ctx, _CACertList* head, const unsigned char* cert,
                         int certLen, std::vector<qltoolkit::OctetArray>* out);

// The same over several lists with one reading of the certificate: each
// list's candidates in the order above, list after list. A caller that
// judges the path at another instant than now (and checks each period at
// that instant itself) passes checkValidityNow false.
int findIssuerCandidates(_QLT_API_CTX* ctx, std::initializer_list<_CACertList*> heads, const unsigned char* cert,
                         int certLen, std::vector<qltoolkit::OctetArray>* out, bool checkValidityNow = true);

// Whether the certificate is one of the context's trust roots: its DER, or
// its subject DN text and subjectPublicKeyInfo, equal to a node's.
bool isTrustRoot(_QLT_API_CTX* ctx, const unsigned char* cert, int certLen);

// Records the result of a CRL (arl false) or ARL (arl true) check that the
// engine answered with a non-zero rc and reason value: a listed
// certificate as 3017 with its revocation date and reason, anything else
// as the engine's code with its trace. Returns the recorded code.
int recordRevocation(_QLT_API_CTX* ctx, const char* file, int line, const char* func,
                     CtCertificateList& engine, unsigned int rc, int reason, bool arl);

}  // namespace qlt

namespace qlt {

// How checkPath judges a path. A national path (tenSlot false) needs a
// policy text, chains names and key identifiers of each three certificates
// and lets the whole arc "1.2.410.100001" exempt links from the extension
// rules (never from period and signature); a ten-slot path bounds CA path
// lengths and takes a version-1 or extensionless link as verified.
struct PathOptions {
  std::string policyText;  // the user certificate's policy text
  bool tenSlot = false;
  std::string now;         // 14 digits of Korean time; empty for now
  // A validation record's path: a policy text is not required, the path is
  // exactly certificate, CA of the CA list, root of the trust-root list,
  // and the end-entity link checks the required key usage (two bytes,
  // first-byte mask) and key purposes ("|"-separated OIDs). The initial
  // tree replaces the verifier's own before the CA and the end-entity
  // link, each time as a copy: it stays the caller's.
  bool needPolicy = true;
  bool threeLevel = false;
  const unsigned char* requiredKeyUsage = nullptr;
  std::string requiredExtKeyUsage;
  const _VX_ValidPolicyTree* initialTree = nullptr;
  // The certificate checked is itself a CA (one offered to vouch for
  // others): its link is a CA's and the CA rules hold for it too.
  bool caSubject = false;
};

// The one path checker: the certificate, then CA-list candidates (key
// identifier first, each tried in turn, at most ten certificates), ending
// at a certificate of the context's trust-root list, every link verified
// from the top and every certificate above the user held to the CA rules.
// 0 with the path (user first, anchor last) in *path, or a code recorded
// in the context: 3062 no issuer candidate, 3063 no path to a trust root,
// else the first failing path's code. *noIssuer (when given) tells 3062
// for want of any candidate from a refusal of one.
int checkPath(_QLT_API_CTX* ctx, const unsigned char* cert, int certLen, const PathOptions& opt,
              std::vector<qltoolkit::OctetArray>* path, const char* func, bool* noIssuer = nullptr);

}  // namespace qlt

namespace qlt {

// The server's reply element: 0 with *code 0 for status good, 0 with the
// server's non-zero code for a refusal, 1008 for no reply element, 3022
// for a status or code that does not read (a refusal with code 0 too).
int parseExternalReply(const unsigned char* reply, int length, int* code);

// Kinds 1212, 1213 and 1215: the exchange with the verify environment's
// external server, recorded with func in the trace.
int verifyExternal(_QLT_API_CTX* ctx, int kind, const unsigned char* cert, int certLen, const char* func);

}  // namespace qlt

namespace qlt {

// The checks of checkPath on a path the caller hands over (user first);
// its last certificate must be one of the context's trust roots (3063).
int checkGivenPath(_QLT_API_CTX* ctx, const std::vector<qltoolkit::OctetArray>& path, const PathOptions& opt,
                   const char* func);

// Whether a policy text names the arc itself or a policy below it.
bool policyTextHas(const std::string& policyText, const char* arc);

// The revocation check of subject against its issuer: the CRL (arl false)
// or ARL its distribution point names, fetched through the verify
// environment's cache, verified against the issuer before it is believed.
int checkRevocation(_QLT_API_CTX* ctx, qltoolkit::OctetArray& subject, qltoolkit::OctetArray& issuer, bool arl,
                    const char* func);

}  // namespace qlt

// The toolkit's own functions between the certificate lists, the CRL and
// CA-certificate fetches and the chain code: issuer candidates from a CA
// list, the trust test of a trust-root list, the validity check of a
// certificate object, the CRL fetch with its cache and the wording of a
// revocation found in a CRL or ARL. None of them trusts what it fetched or
// read from the cache: the chain code judges that data.
#pragma once

#include <string>
#include <vector>

#include "ASN1/OctetArray.h"
#include "interface/QLTCertLists.h"
#include "interface/QLTCertObject.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

class CtCertificateList;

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
// folder, when given, is read first and refreshed after a download. Nothing
// is recorded: 1008, 3056, 3009, 3059, 3205, 3218, 3708 or a download code.
int VXST_GetCrlData(const unsigned char* cert, int certLen, const char* cacheFolder,
                    unsigned char** crl, int* crlLen);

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

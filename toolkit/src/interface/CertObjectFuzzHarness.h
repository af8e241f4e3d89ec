/*
 * Runs the certificate API over one input. An exactly sized copy goes to QLT_CERT_Init, and a
 * successful object goes through every getter and is finalized. QLT_CERT_VerifyVID then reads the
 * same copy. One API context, opened on first use, is shared by every run, and each check goes
 * through require, which prints what broke and aborts.
 */
#pragma once
// Drives the certificate object over one input: QLT_CERT_Init, then every
// getter and the virtual-ID functions, and QLT_CERT_VerifyVID on the same
// bytes. Certificates arrive from stores, servers and web pages. Shared by
// the libFuzzer target and the test that replays its corpus; a broken
// invariant aborts so the fuzzer reports it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "interface/QLToolkit.h"

namespace certobjectfuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "certificate object invariant broken: %s\n", what);
    abort();
  }
}

inline _QLT_API_CTX* context() {
  // Both statics live for the whole process. call_once runs QLT_API_InitAPI once even across
  // threads; a failed init leaves ctx null, which run's require catches.
  static _QLT_API_CTX* ctx = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { QLT_API_InitAPI(&ctx, nullptr); });
  return ctx;
}

// A text getter's output is a zero-terminated text or nothing; a failing
// getter hands out at most an empty text.
template <typename Getter>
inline void text(_QLT_API_CTX* ctx, _CERT_OBJECT* o, Getter g) {
  char* t = nullptr;
  // The code is not checked: a failing getter may still hand out a text, which must then meet the
  // same rule.
  int rc = g(ctx, o, &t);
  if (t != nullptr) {
    size_t n = strlen(t);
    // Reads the byte after the terminator too, so every text handed out must end in two zero
    // bytes.
    require(t[n] == 0 && t[n + 1] == 0, "a text ends in two zero bytes");
  }
  (void)rc;
  QLT_API_Free(reinterpret_cast<void**>(&t));
}

inline void getters(_QLT_API_CTX* ctx, _CERT_OBJECT* o) {
  using G = int (*)(_QLT_API_CTX*, _CERT_OBJECT*, char**);
  const G texts[] = {QLT_CERT_GetVersion,
                     QLT_CERT_GetSerial,
                     QLT_CERT_GetSignatureAlgorithmOID,
                     QLT_CERT_GetIssuerDN,
                     QLT_CERT_GetSubjectDN,
                     QLT_CERT_GetPublicKeyInfo,
                     QLT_CERT_GetSignatureAlgorithm,
                     QLT_CERT_GetPublicKeyAlgorithm,
                     QLT_CERT_GetCertValidityNotBefore,
                     QLT_CERT_GetCertValidityNotAfter,
                     QLT_CERT_GetAuthorityKeyIdentifier,
                     QLT_CERT_GetAuthorityKeyIdentifierInfo,
                     QLT_CERT_GetSubjectKeyIdentifier,
                     QLT_CERT_GetSubjectAltName,
                     QLT_CERT_GetSubjectAltName_realName,
                     QLT_CERT_GetCRLDP,
                     QLT_CERT_GetKeyUsage,
                     QLT_CERT_GetExtendedKeyUsage,
                     QLT_CERT_GetAuthorityInformationAccess,
                     QLT_CERT_GetOCSPAddr,
                     QLT_CERT_GetBasicConstraints,
                     QLT_CERT_GetCertPolicy,
                     QLT_CERT_GetCertCPS,
                     QLT_CERT_GetCertUserNotice};
  for (G g : texts) text(ctx, o, g);
  // Both values, 0 and 1, of the form argument are tried.
  for (int form = 0; form < 2; ++form) {
    char* t = nullptr;
    QLT_CERT_GetAuthorityKeyIdentifierSerial(ctx, o, form, &t);
    QLT_API_Free(reinterpret_cast<void**>(&t));
  }
  unsigned char* b = nullptr;
  int n = -1;
  // The subject DER must be nonempty and followed by a zero byte.
  if (QLT_CERT_GetDerSubjectDN(ctx, o, &b, &n) == 0) require(n > 0 && b[n] == 0, "subject DER");
  QLT_API_Free(reinterpret_cast<void**>(&b));
  // The key copy may be empty but still needs a zero byte after it.
  if (QLT_CERT_GetPublicKey(ctx, o, &b, &n) == 0) require(n >= 0 && b[n] == 0, "key copy");
  QLT_API_Free(reinterpret_cast<void**>(&b));
  // Reset so a length left by the previous getter cannot satisfy this check.
  n = -1;
  if (QLT_CERT_GetVID(ctx, o, nullptr, &b, &n) == 0) require(n >= 0 && b != nullptr, "VID copy");
  QLT_API_Free(reinterpret_cast<void**>(&b));
  int v = 0, w = 0;
  QLT_CERT_GetSignatureAlgorithmType(ctx, o, &v);
  QLT_CERT_GetPublicKeyAlgorithmType(ctx, o, &v);
  if (QLT_CERT_GetCertValidityExpireDays(ctx, o, &v) == 0) require(v >= -1, "expire days");
  // v must be at least -1 and w between 0 and 86399.
  if (QLT_CERT_GetCertValidityIssuedDays(ctx, o, &v, &w) == 0)
    require(v >= -1 && w >= 0 && w < 86400, "issued days");
  // The flag must be exactly 0 or 1.
  if (QLT_CERT_GetIsCA(ctx, o, &v) == 0) require(v == 0 || v == 1, "isCA flag");
  QLT_CERT_GetPathLength(ctx, o, &v);
}

inline void run(const unsigned char* data, size_t size) {
  if (size > (1u << 20)) return;
  _QLT_API_CTX* ctx = context();
  require(ctx != nullptr, "a context opens");
  // An exactly sized copy, so that a read past it shows.
  unsigned char* exact = static_cast<unsigned char*>(malloc(size ? size : 1));
  if (size) memcpy(exact, data, size);
  _CERT_OBJECT* o = nullptr;
  if (QLT_CERT_Init(ctx, exact, int(size), &o) == 0) {
    require(o != nullptr, "an object after success");
    getters(ctx, o);
    // Finalize must succeed and null the caller's pointer.
    require(QLT_CERT_Finalize(ctx, &o) == 0 && o == nullptr, "finalize");
  } else {
    // A failed init must not hand out an object.
    require(o == nullptr, "no object after a failure");
  }
  static const unsigned char kRandom[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  // Runs on the same bytes whether or not init succeeded, with a fixed 20-byte value and
  // identifier text.
  int rc = QLT_CERT_VerifyVID(ctx, exact, int(size), kRandom, 20, "8001011234567");
  // An empty input must never verify.
  require(rc != 0 || size > 0, "no certificate never verifies");
  free(exact);
}

}  // namespace certobjectfuzz

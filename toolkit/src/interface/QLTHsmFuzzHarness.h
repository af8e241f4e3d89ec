#pragma once
// Drives the HSM family over one input: the HSM signature value, the HSM
// signature token (drivers "A" and "B"), a DER signer name to text and
// back, and the input read as a DN text. These values come from HSM
// drivers and web pages. Shared by the libFuzzer target and the test that
// replays its corpus; a broken invariant aborts so the fuzzer reports it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interface/QLToolkit.h"

namespace qlthsmfuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "HSM invariant broken: %s\n", what);
    abort();
  }
}

inline void release(void* p) { QLT_API_Free(&p); }

inline void signatureValue(_QLT_API_CTX* ctx, const unsigned char* der, int len) {
  unsigned char *tbs = nullptr, *sig = nullptr;
  int tbsLen = -1, sigLen = -1, alg = 0;
  char *dn = nullptr, *serial = nullptr;
  int rc = QLT_HSM_ParseHSMSignatureValue(ctx, der, len, &tbs, &tbsLen, &alg, &dn, &serial, &sig, &sigLen);
  if (rc == 0) {
    require(tbs && dn && serial && sig, "every output given");
    require(tbsLen > 0 && tbsLen < len && sigLen >= 0 && sigLen < len, "outputs lie inside the value");
    require(tbs[tbsLen] == 0 && tbs[tbsLen + 1] == 0, "two zero bytes after the data");
    require(strlen(serial) % 2 == 0, "serial as whole hex bytes");
  }
  for (void* p : {(void*)tbs, (void*)sig, (void*)dn, (void*)serial}) release(p);
}

inline void token(_QLT_API_CTX* ctx, const unsigned char* der, int len, const char* driver) {
  unsigned char* hash = nullptr;
  int hashLen = -1, hashId = 0;
  int rc = QLT_HSM_ParseHSMSignatureToken(ctx, der, len, driver, &hashId, &hash, &hashLen);
  if (rc == 0) require(hash != nullptr && hashLen >= 0 && hashLen < len, "hash inside the token");
  else require(hash == nullptr, "no hash on failure");
  release(hash);
}

inline void signerName(_QLT_API_CTX* ctx, const unsigned char* der, int len) {
  char* text = nullptr;
  if (QLT_HSM_GetSignerDN(ctx, der, len, &text) == 0) {
    require(text != nullptr, "a text for a name");
    // The text goes back through the DN reader; it may refuse what it does
    // not know, but must not fail otherwise.
    unsigned char* back = nullptr;
    int backLen = 0;
    int rc = QLT_HSM_PutSignerDN(ctx, text, &back, &backLen);
    require(rc == 0 || rc == 1008, "name text back to DER");
    release(back);
  }
  release(text);
}

inline void dnText(_QLT_API_CTX* ctx, const unsigned char* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  unsigned char* der = nullptr;
  int derLen = 0;
  if (QLT_HSM_PutSignerDN(ctx, text.c_str(), &der, &derLen) == 0) {
    require(der != nullptr && derLen >= 2 && der[0] == 0x30, "a Name SEQUENCE");
    char* again = nullptr;
    require(QLT_HSM_GetSignerDN(ctx, der, derLen, &again) == 0, "a Name we wrote reads back");
    release(again);
  }
  release(der);
}

inline void run(const unsigned char* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return;
  _QLT_API_CTX* ctx = nullptr;
  if (QLT_API_InitAPI(&ctx, nullptr) != 0) return;
  // An exactly sized copy, so that a read past it shows.
  unsigned char* exact = static_cast<unsigned char*>(malloc(size));
  memcpy(exact, data, size);
  int len = int(size);
  signatureValue(ctx, exact, len);
  token(ctx, exact, len, "A");
  token(ctx, exact, len, "B");
  signerName(ctx, exact, len);
  dnText(ctx, exact, size);
  free(exact);
  QLT_API_FinishAPI(&ctx);
}

}  // namespace qlthsmfuzz

// SEED, AES and ARIA against OpenSSL over random keys, IVs and lengths in
// every mode and padding OpenSSL offers (none and PKCS#7): in bulk through
// its library, and a sample through the openssl command line (SEED from the
// legacy provider).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <unistd.h>

#include <cstdio>
#include <iterator>

#include "Crypto/AES.h"
#include "Crypto/ARIA.h"
#include "QLCrypto/QLCrypto.h"
#include "common/OpensslCliTestUtil.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

struct Peer {
  const char* name;  // our name
  int id, keyLen;
  const char* evpPrefix;  // OpenSSL name without the mode
  bool ctr;
};
const Peer kPeers[] = {
    {"SEED", QLC_CIPHER_SEED, 16, "SEED", false},
    {"AES128", QLC_CIPHER_AES128, 16, "AES-128", true},
    {"AES256", QLC_CIPHER_AES256, 32, "AES-256", true},
    {"ARIA128", QLC_CIPHER_ARIA128, 16, "ARIA-128", true},
    {"ARIA256", QLC_CIPHER_ARIA256, 32, "ARIA-256", true},
};

const char* modeSuffix(int mode) {
  switch (mode) {
    case QLC_MODE_ECB: return "ECB";
    case QLC_MODE_CBC: return "CBC";
    case QLC_MODE_OFB: return "OFB";
    case QLC_MODE_CFB: return "CFB";
    default: return "CTR";
  }
}

// A library context of its own with the default and legacy (SEED)
// providers, released when the check ends.
struct OpenSSLLib {
  OSSL_LIB_CTX* lib = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* def = OSSL_PROVIDER_load(lib, "default");
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(lib, "legacy");
  ~OpenSSLLib() {
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (def) OSSL_PROVIDER_unload(def);
    OSSL_LIB_CTX_free(lib);
  }
};

// OpenSSL's answer, or false when it lacks the cipher.
bool evpEncrypt(OpenSSLLib& lib, const Peer& p, int mode, bool pkcs, const Bytes& key,
                const Bytes& iv, const Bytes& pt, Bytes* ct) {
  std::string name = std::string(p.evpPrefix) + "-" + modeSuffix(mode);
  EVP_CIPHER* c = EVP_CIPHER_fetch(lib.lib, name.c_str(), nullptr);
  if (c == nullptr) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ct->assign(pt.size() + 32, 0);
  int n = 0, m = 0;
  bool ok = EVP_EncryptInit_ex2(ctx, c, key.data(), mode == QLC_MODE_ECB ? nullptr : iv.data(), nullptr) == 1;
  // The stream modes have no padding in OpenSSL; only block modes take it.
  EVP_CIPHER_CTX_set_padding(ctx, pkcs ? 1 : 0);
  ok = ok && EVP_EncryptUpdate(ctx, ct->data(), &n, pt.data(), (int)pt.size()) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx, ct->data() + n, &m) == 1;
  ct->resize(n + m);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  return ok;
}

void crossCheckAll(const char* label) {
  OpenSSLLib lib;
  Rng rng(2024);
  int checked = 0;
  for (const auto& p : kPeers) {
    // SEED lives in OpenSSL's legacy provider, which a minimal install may lack.
    if (p.id == QLC_CIPHER_SEED && lib.legacy == nullptr) continue;
    for (int mode = 13; mode <= 17; ++mode) {
      if (mode == QLC_MODE_CTR && !p.ctr) continue;
      const bool blockMode = mode == QLC_MODE_ECB || mode == QLC_MODE_CBC;
      for (int pad : {QLC_PAD_NONE, QLC_PAD_PKCS5}) {
        if (pad == QLC_PAD_PKCS5 && !blockMode) continue;  // OpenSSL pads only ECB and CBC
        for (int round = 0; round < 12; ++round) {
          int len = 16 * rng.below(40);
          if (pad != QLC_PAD_NONE) len += rng.below(16);
          Bytes key = rng.bytes(p.keyLen), iv = rng.bytes(16), pt = rng.bytes(len), want;
          ASSERT_TRUE(evpEncrypt(lib, p, mode, pad != QLC_PAD_NONE, key, iv, pt, &want)) << p.name;
          const uint8_t* ivp = mode == QLC_MODE_ECB ? nullptr : iv.data();
          const int ivl = mode == QLC_MODE_ECB ? 0 : 16;
          Bytes got(len + 32);
          int n = (int)got.size();
          ASSERT_EQ(0, QLC_Encrypt(p.id, mode, pad, key.data(), p.keyLen, ivp, ivl, pt.data(), len,
                                   got.data(), &n));
          got.resize(n);
          ASSERT_EQ(toHex(want), toHex(got))
              << label << " " << p.name << " mode " << mode << " pad " << pad << " len " << len;
          Bytes back(want.size() + 16);
          int m = (int)back.size();
          ASSERT_EQ(0, QLC_Decrypt(p.id, mode, pad, key.data(), p.keyLen, ivp, ivl, want.data(),
                                   (int)want.size(), back.data(), &m));
          back.resize(m);
          ASSERT_EQ(toHex(pt), toHex(back));
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 300);
}

}  // namespace

TEST(OpenSSLCross, EveryModeAndPaddingMatchesOpenSSLOnPortablePaths) {
  QLCI_AES_ForceImpl(QLCI_AES_IMPL_PORTABLE);
  QLCI_ARIA_ForceImpl(QLCI_ARIA_IMPL_PORTABLE);
  crossCheckAll("portable");
  QLCI_AES_ForceImpl(QLCI_AES_IMPL_AUTO);
  QLCI_ARIA_ForceImpl(QLCI_ARIA_IMPL_AUTO);
}

TEST(OpenSSLCross, EveryModeAndPaddingMatchesOpenSSLOnProcessorInstructions) {
  crossCheckAll("auto");
}

TEST(OpenSSLCross, CommandLineAgreesOnASample) {
  Rng rng(99);
  struct C {
    const char* cli;
    int id, keyLen, mode;
    bool legacy;
  } cases[] = {
      {"seed-cbc", 440, 16, 14, true},      {"seed-ecb", 440, 16, 13, true},
      {"seed-cfb", 440, 16, 16, true},      {"seed-ofb", 440, 16, 15, true},
      {"aes-128-cbc", 450, 16, 14, false},  {"aes-256-ctr", 451, 32, 17, false},
      {"aes-128-cfb", 450, 16, 16, false},  {"aes-256-ofb", 451, 32, 15, false},
      {"aria-128-cbc", 460, 16, 14, false}, {"aria-256-ctr", 461, 32, 17, false},
      {"aria-128-ecb", 460, 16, 13, false}, {"aria-256-cfb", 461, 32, 16, false},
  };
  for (const auto& c : cases) {
    const bool padded = c.mode == 13 || c.mode == 14;
    const int len = padded ? 1 + rng.below(60) : 16 * (1 + rng.below(4));
    Bytes key = rng.bytes(c.keyLen), iv = rng.bytes(16), pt = rng.bytes(len);
    OpensslRun theirs = opensslEnc(c.cli, key, c.mode == 13 ? Bytes() : iv, pt, true, c.legacy);
    ASSERT_TRUE(theirs.ok) << c.cli << ": " << theirs.error;
    std::string want = toHex(theirs.out);
    Bytes got(len + 32);
    int n = (int)got.size();
    ASSERT_EQ(0, QLC_Encrypt(c.id, c.mode, padded ? QLC_PAD_PKCS5 : QLC_PAD_NONE, key.data(),
                             c.keyLen, c.mode == 13 ? nullptr : iv.data(), c.mode == 13 ? 0 : 16,
                             pt.data(), len, got.data(), &n));
    EXPECT_EQ(want, toHex(got.data(), n)) << c.cli;
  }
}

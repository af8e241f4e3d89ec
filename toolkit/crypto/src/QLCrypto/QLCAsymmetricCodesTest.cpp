// The argument checks, size answers and codes of the public-key QLC_
// functions and of key-pair generation, one table per function family;
// RSA key sizes; the published PKCS#1 v1.5 and OAEP files through QLC_.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/BigNum.h"
#include "Crypto/RSA.h"
#include "QLCrypto/QLCrypto.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

struct Keys {
  Bytes rsaPub, rsaPriv, ecPub, ecPriv;
};

const Keys& keys() {
  static Keys k = [] {
    Keys r;
    int pl = 200, vl = 640;
    r.rsaPub.resize(200);
    r.rsaPriv.resize(640);
    EXPECT_EQ(0, QLC_GenerateKeyPair(511, r.rsaPub.data(), &pl, r.rsaPriv.data(), &vl, nullptr, nullptr));
    r.rsaPub.resize(size_t(pl));
    r.rsaPriv.resize(size_t(vl));
    pl = 92;
    vl = 40;
    r.ecPub.resize(92);
    r.ecPriv.resize(40);
    EXPECT_EQ(0, QLC_GenerateKeyPair(544, r.ecPub.data(), &pl, r.ecPriv.data(), &vl, nullptr, nullptr));
    r.ecPub.resize(size_t(pl));
    r.ecPriv.resize(size_t(vl));
    return r;
  }();
  return k;
}

const Bytes kMsg(20, 0x61);

Bytes rsaPublicDer(const Bytes& n, const Bytes& e) {
  RSA_KEY* k = static_cast<RSA_KEY*>(calloc(1, sizeof(RSA_KEY)));
  C_U8ToENUM(&k->n, n.data(), int(n.size()));
  C_U8ToENUM(&k->e, e.data(), int(e.size()));
  Bytes out(size_t(QLCI_ASN1_GetRSAPublicKeyBytes(k)));
  QLCI_ASN1_PutRSAPublicKey(k, out.data());
  QLCI_RSA_KeyDestroy(k);
  free(k);
  return out;
}

}  // namespace

TEST(QLCAsymmetricCodes, SignAndVerifyChecks) {
  QLC_Initialize();
  const Keys& k = keys();
  const Bytes& rp = k.rsaPriv;
  const Bytes& ru = k.rsaPub;
  Bytes out(128);
  int len = 128;
  struct SignCase {
    const char* what;
    int id, ch;
    const Bytes* priv;
    const unsigned char* msg;
    int msgLen;
    int* outLen;
    int code;
  } signs[] = {
      {"null key", 604, 31, nullptr, kMsg.data(), 20, &len, QLC_ERR_SIG_NO_PRIVKEY},
      {"null message", 604, 31, &rp, nullptr, 20, &len, QLC_ERR_MISSING_INPUT},
      {"empty message", 604, 31, &rp, kMsg.data(), 0, &len, QLC_ERR_MISSING_INPUT},
      {"unknown id", 600, 31, &rp, kMsg.data(), 20, &len, QLC_ERR_UNKNOWN_SIG_ID},
      {"bound RSA id", 614, 31, &rp, kMsg.data(), 20, &len, QLC_ERR_UNKNOWN_SIG_ID},
      {"EC-KCDSA id", 804, 39, &rp, kMsg.data(), 20, &len, QLC_ERR_UNKNOWN_SIG_ID},
      {"KCDSA without parameters", 704, 31, &rp, kMsg.data(), 20, &len, QLC_ERR_SIG_NO_PRIVKEY},
      {"RSA id with an EC key", 604, 31, &k.ecPriv, kMsg.data(), 20, &len, QLC_ERR_SIG_NO_PRIVKEY},
      {"verification character", 604, 32, &rp, kMsg.data(), 20, &len, QLC_ERR_SIG_CHARACTER},
      {"character 35", 604, 35, &rp, kMsg.data(), 20, &len, QLC_ERR_SIG_CHARACTER},
      {"PSS with SHA-512 on 1024 bits", 606, 34, &rp, kMsg.data(), 20, &len, QLC_ERR_SIG_CHARACTER},
      {"no length", 604, 31, &rp, kMsg.data(), 20, nullptr, QLC_ERR_OUTPUT_SIZE},
      {"SHA-1 on P-256 in approved mode", 732, 39, &k.ecPriv, kMsg.data(), 20, &len, QLC_ERR_SIG_CHARACTER},
  };
  for (const auto& c : signs) {
    len = 128;
    EXPECT_EQ(c.code, QLC_Sign(c.id, c.ch, c.priv ? c.priv->data() : nullptr,
                               c.priv ? int(c.priv->size()) : 0, nullptr, 0, c.msg, c.msgLen,
                               out.data(), c.outLen, 0))
        << c.what;
  }
  len = 0;
  ASSERT_EQ(0, QLC_Sign(604, 31, rp.data(), int(rp.size()), nullptr, 0, kMsg.data(), 20, nullptr, &len, 0));
  EXPECT_EQ(128, len);
  ASSERT_EQ(0, QLC_Sign(734, 39, k.ecPriv.data(), int(k.ecPriv.size()), nullptr, 0, kMsg.data(), 20,
                        nullptr, &len, 0));
  EXPECT_EQ(72, len);
  len = 128;
  ASSERT_EQ(0, QLC_Sign(604, 31, rp.data(), int(rp.size()), nullptr, 0, kMsg.data(), 20, out.data(), &len, 0));
  const Bytes sig(out.begin(), out.begin() + len);

  struct VerifyCase {
    const char* what;
    int id, ch;
    const Bytes* pub;
    const unsigned char* msg;
    int msgLen;
    const unsigned char* sig;
    int sigLen;
    int code;
  } verifies[] = {
      {"good", 604, 32, &ru, kMsg.data(), 20, sig.data(), 128, 0},
      {"bound id", 614, 32, &ru, kMsg.data(), 20, sig.data(), 128, 0},
      {"null key", 604, 32, nullptr, kMsg.data(), 20, sig.data(), 128, QLC_ERR_SIG_NO_PUBKEY},
      {"null message", 604, 32, &ru, nullptr, 20, sig.data(), 128, QLC_ERR_MISSING_INPUT},
      {"null signature", 604, 32, &ru, kMsg.data(), 20, nullptr, 128, QLC_ERR_SIG_NO_SIGNATURE},
      {"empty signature", 604, 32, &ru, kMsg.data(), 20, sig.data(), 0, QLC_ERR_SIG_NO_SIGNATURE},
      {"unknown id", 607, 32, &ru, kMsg.data(), 20, sig.data(), 128, QLC_ERR_SIG_UNSUPPORTED},
      {"signing character", 604, 31, &ru, kMsg.data(), 20, sig.data(), 128, QLC_ERR_SIG_CHARACTER},
      {"RSA id with an EC key", 604, 32, &k.ecPub, kMsg.data(), 20, sig.data(), 128, QLC_ERR_SIG_BAD_PUBKEY},
      {"KCDSA without parameters", 704, 32, &ru, kMsg.data(), 20, sig.data(), 128, QLC_ERR_SIG_BAD_PUBKEY},
      {"short signature", 604, 32, &ru, kMsg.data(), 20, sig.data(), 127, QLC_ERR_SIG_INVALID},
      {"other hash", 602, 32, &ru, kMsg.data(), 20, sig.data(), 128, QLC_ERR_SIG_INVALID},
      {"v1.5 with SHA-224", 603, 32, &ru, kMsg.data(), 20, sig.data(), 128, QLC_ERR_HASH_UNKNOWN},
  };
  for (const auto& c : verifies)
    EXPECT_EQ(c.code, QLC_Verify(c.id, c.ch, c.pub ? c.pub->data() : nullptr,
                                 c.pub ? int(c.pub->size()) : 0, nullptr, 0, c.msg, c.msgLen, c.sig,
                                 c.sigLen, 0))
        << c.what;

  // Streaming handles.
  CRYPTO_CTX* h = nullptr;
  EXPECT_EQ(QLC_ERR_SIG_NO_PRIVKEY, QLC_SignInit(&h, 604, 31, nullptr, 0, nullptr, 0));
  EXPECT_EQ(QLC_ERR_UNKNOWN_SIG_ID, QLC_SignInit(&h, 600, 31, rp.data(), int(rp.size()), nullptr, 0));
  EXPECT_EQ(QLC_ERR_NULL_CTX, QLC_SignUpdate(nullptr, kMsg.data(), 20));
  EXPECT_EQ(QLC_ERR_NULL_CTX, QLC_SignFinal(nullptr, out.data(), &len));
  EXPECT_EQ(QLC_ERR_NULL_CTX, QLC_SignFinal(&h, out.data(), &len));
  ASSERT_EQ(0, QLC_SignInit(&h, 604, 31, rp.data(), int(rp.size()), nullptr, 0));
  EXPECT_EQ(QLC_ERR_SIG_STREAM, QLC_SignUpdate(h, nullptr, 20));
  ASSERT_EQ(0, QLC_SignUpdate(h, kMsg.data(), 20));
  len = 127;
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE, QLC_SignFinal(&h, out.data(), &len));
  ASSERT_NE(nullptr, h) << "a capacity refusal keeps the handle";
  len = 128;
  ASSERT_EQ(0, QLC_SignFinal(&h, out.data(), &len));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(sig, Bytes(out.begin(), out.begin() + len));
  EXPECT_EQ(QLC_ERR_SIG_UNSUPPORTED, QLC_VerifyInit(&h, 600, 32, ru.data(), int(ru.size()), nullptr, 0));
  EXPECT_EQ(QLC_ERR_SIG_BAD_PUBKEY, QLC_VerifyInit(&h, 614, 32, nullptr, 0, nullptr, 0));
  EXPECT_EQ(QLC_ERR_NULL_CTX, QLC_VerifyUpdate(nullptr, kMsg.data(), 20));
  ASSERT_EQ(0, QLC_VerifyInit(&h, 604, 32, ru.data(), int(ru.size()), nullptr, 0));
  ASSERT_EQ(0, QLC_VerifyUpdate(h, kMsg.data(), 20));
  EXPECT_EQ(QLC_ERR_MISSING_INPUT, QLC_VerifyFinal(&h, nullptr, 128));
  EXPECT_EQ(0, QLC_VerifyFinal(&h, sig.data(), 128));
  EXPECT_EQ(nullptr, h);
}

TEST(QLCAsymmetricCodes, EncryptionDecryptionAndKeyServiceChecks) {
  const Keys& k = keys();
  const Bytes& ru = k.rsaPub;
  const Bytes& rp = k.rsaPriv;
  Bytes out(256), in(128, 1);
  int len;
  struct Case {
    const char* what;
    bool decrypt;
    int type, scheme;
    const Bytes* key;
    int keyLen;
    int inLen;
    int code;
  } cases[] = {
      {"null key", false, 510, 32, nullptr, 10, 10, QLC_ERR_MISSING_INPUT},
      {"empty key", false, 510, 32, &ru, 0, 10, QLC_ERR_BAD_LENGTH},
      {"scheme 34", false, 510, 34, &ru, -1, 10, QLC_ERR_ASYM_SCHEME},
      {"not an RSA key", false, 510, 32, &k.ecPub, -1, 10, QLC_ERR_ASYM_PUBKEY_SIZE},
      {"input longer than the modulus", false, 510, 32, &ru, -1, 129, QLC_ERR_ASYM_LENGTH},
      {"input too long for v1.5", false, 510, 32, &ru, -1, 118, QLC_ERR_ASYM_ENCRYPT_FAILED},
      {"unknown type", false, 530, 32, &ru, -1, 10, QLC_ERR_UNKNOWN_ASYM_ID},
      {"private key too short for scheme 31", false, 511, 31, &rp, 500, 10, QLC_ERR_ASYM_PUBKEY_SIZE},
      {"OAEP with a private key", false, 511, 33, &rp, -1, 10, QLC_ERR_ASYM_PUBKEY_SIZE},
      {"null key", true, 510, 31, nullptr, 10, 128, QLC_ERR_ASYM_PRIVKEY},
      {"empty input", true, 510, 31, &rp, -1, 0, QLC_ERR_ASYM_MISSING_IO},
      {"scheme 30", true, 510, 30, &rp, -1, 128, QLC_ERR_ASYM_SCHEME},
      {"not an RSA key", true, 510, 31, &k.ecPriv, -1, 128, QLC_ERR_ASYM_PRIVKEY_SIZE},
      {"input not one modulus", true, 510, 31, &rp, -1, 127, QLC_ERR_ASYM_LENGTH},
      {"unknown type", true, 999, 31, &rp, -1, 128, QLC_ERR_UNKNOWN_ASYM_ID},
      {"garbage block", true, 510, 31, &rp, -1, 128, QLC_ERR_ASYM_DECRYPT_FAILED},
  };
  for (const auto& c : cases) {
    len = 256;
    const unsigned char* key = c.key ? c.key->data() : nullptr;
    const int keyLen = c.keyLen >= 0 ? c.keyLen : int(c.key->size());
    const int rc = c.decrypt ? QLC_AsymmDecrypt(c.type, c.scheme, key, keyLen, in.data(), c.inLen,
                                                out.data(), &len)
                             : QLC_AsymmEncrypt(c.type, c.scheme, key, keyLen, in.data(), c.inLen,
                                                out.data(), &len, 0);
    EXPECT_EQ(c.code, rc) << c.what;
  }
  struct Size {
    int type, answer;
  } sizes[] = {{510, 128}, {511, 128}, {540, 65}, {543, 65}, {544, 75}, {552, 0}, {562, 0}};
  for (const auto& s : sizes) {
    len = -1;
    EXPECT_EQ(0, QLC_AsymmEncrypt(s.type, 32, ru.data(), int(ru.size()), in.data(), 10, nullptr, &len, 0));
    EXPECT_EQ(s.answer, len) << s.type;
  }
  len = -1;
  EXPECT_EQ(0, QLC_AsymmDecrypt(510, 31, rp.data(), int(rp.size()), in.data(), 128, nullptr, &len));
  EXPECT_EQ(128, len);

  // Key pairs: sizes, unknown types.
  struct Pair {
    int type, pub, priv;
  } pairs[] = {{511, 200, 640}, {512, 400, 1200}, {513, 600, 1800}, {514, 800, 2400}, {541, 65, 27},
               {546, 120, 56},  {551, 70, 29},    {552, 87, 37},    {571, 65, 27},    {579, 87, 37}};
  for (const auto& p : pairs) {
    int pl = 0, vl = 0;
    EXPECT_EQ(0, QLC_GenerateKeyPair(p.type, nullptr, &pl, nullptr, &vl, nullptr, nullptr));
    EXPECT_EQ(p.pub, pl) << p.type;
    EXPECT_EQ(p.priv, vl) << p.type;
  }
  for (int type : {531, 532, 533, 510, 540, 545, 577, 580, 0}) {
    int pl = 0, vl = 0;
    EXPECT_EQ(QLC_ERR_UNKNOWN_KEYPAIR_ID,
              QLC_GenerateKeyPair(type, nullptr, &pl, nullptr, &vl, nullptr, nullptr))
        << type;
  }
  Bytes pub(65), priv(27);
  int pl = 65, vl = 26;
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE, QLC_GenerateKeyPair(541, pub.data(), &pl, priv.data(), &vl, nullptr, nullptr));

  // EC key services.
  const Bytes& ep = k.ecPub;
  QLC_Initialize();
  EXPECT_EQ(QLC_ERR_SIG_NO_PUBKEY, QLC_VerifyECCPubKey(734, 39, nullptr, 0, 0));
  EXPECT_EQ(QLC_ERR_SIG_UNSUPPORTED, QLC_VerifyECCPubKey(731, 39, ep.data(), int(ep.size()), 0));
  EXPECT_EQ(QLC_ERR_SIG_CHARACTER, QLC_VerifyECCPubKey(732, 39, ep.data(), int(ep.size()), 0));
  EXPECT_EQ(QLC_ERR_SIG_CHARACTER, QLC_VerifyECCPubKey(734, 45, ep.data(), int(ep.size()), 0));
  EXPECT_EQ(QLC_ERR_SIG_CHARACTER, QLC_VerifyECCPubKey(734, 32, ep.data(), int(ep.size()), 0))
      << "a scheme character names no curve";
  EXPECT_EQ(0, QLC_VerifyECCPubKey(734, 39, ep.data(), int(ep.size()), 0));
  unsigned char x[32] = {1};
  len = 0;
  EXPECT_EQ(QLC_ERR_SIG_NO_PUBKEY, QLC_Compressed2Uncompressed_ECCPubKey(544, 2, nullptr, 32, nullptr, &len));
  EXPECT_EQ(QLC_ERR_UNKNOWN_KEYPAIR_ID, QLC_Compressed2Uncompressed_ECCPubKey(545, 2, x, 32, nullptr, &len));
  struct Der {
    int type, size;
  } ders[] = {{541, 65}, {542, 76}, {543, 81}, {544, 92}, {546, 120}, {551, 70},
              {552, 87}, {564, 70}, {571, 65}, {576, 87}, {581, 70}};
  for (const auto& d : ders) {
    EXPECT_EQ(0, QLC_Compressed2Uncompressed_ECCPubKey(d.type, 2, x, 32, nullptr, &len));
    EXPECT_EQ(d.size, len) << d.type;
  }

  // RSA key components.
  Bytes n(128), e(128), c[6] = {Bytes(128), Bytes(128), Bytes(128), Bytes(128), Bytes(128), Bytes(128)};
  int nl = 128, el = 128, cl[6] = {128, 128, 128, 128, 128, 128};
  EXPECT_EQ(QLC_ERR_SIG_NO_PUBKEY, QLC_GetRSAPublicKeyInfo(510, nullptr, 0, n.data(), &nl, e.data(), &el));
  EXPECT_EQ(QLC_ERR_ASYM_KEY_TYPE, QLC_GetRSAPublicKeyInfo(515, ru.data(), int(ru.size()), n.data(), &nl, e.data(), &el));
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE, QLC_GetRSAPublicKeyInfo(510, ru.data(), int(ru.size()), nullptr, &nl, e.data(), &el));
  EXPECT_EQ(QLC_ERR_ASYM_KEY_TYPE,
            QLC_GetRSAPrivateKeyInfo(509, rp.data(), int(rp.size()), n.data(), &nl, e.data(), &el, c[0].data(), &cl[0],
                                     c[1].data(), &cl[1], c[2].data(), &cl[2], c[3].data(), &cl[3],
                                     c[4].data(), &cl[4], c[5].data(), &cl[5]));
  EXPECT_EQ(QLC_ERR_SIG_NO_PRIVKEY,
            QLC_GetRSAPrivateKeyInfo(510, nullptr, 0, n.data(), &nl, e.data(), &el, c[0].data(), &cl[0],
                                     c[1].data(), &cl[1], c[2].data(), &cl[2], c[3].data(), &cl[3],
                                     c[4].data(), &cl[4], c[5].data(), &cl[5]));
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE,
            QLC_GetRSAPrivateKeyInfo(510, rp.data(), int(rp.size()), n.data(), &nl, e.data(), &el, c[0].data(), &cl[0],
                                     nullptr, &cl[1], c[2].data(), &cl[2], c[3].data(), &cl[3],
                                     c[4].data(), &cl[4], c[5].data(), &cl[5]));
  EXPECT_EQ(0, QLC_GetRSAPrivateKeyInfo(510, rp.data(), int(rp.size()), n.data(), &nl, e.data(), &el, c[0].data(), &cl[0],
                                        c[1].data(), &cl[1], c[2].data(), &cl[2], c[3].data(), &cl[3],
                                        c[4].data(), &cl[4], c[5].data(), &cl[5]));
  EXPECT_EQ(64, cl[1]) << "p of RSA-1024";
}

TEST(QLCAsymmetricCodes, Rsa4096KeysFromOpensslSignAndDecrypt) {
  const std::string p = tempPath("k4096");
  ASSERT_EQ(0, std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:4096 -out " + p +
                            ".pem >/dev/null 2>&1 && openssl rsa -in " + p + ".pem -traditional -outform DER -out " +
                            p + ".der >/dev/null 2>&1 && openssl rsa -in " + p +
                            ".pem -RSAPublicKey_out -outform DER -out " + p + ".pub >/dev/null 2>&1")
                               .c_str()));
  Bytes priv = readFile(p + ".der"), pub = readFile(p + ".pub");
  std::remove((p + ".pem").c_str());
  std::remove((p + ".der").c_str());
  std::remove((p + ".pub").c_str());
  ASSERT_LT(priv.size(), 2400u) << "RSA-4096 private keys are shorter than 2,400 bytes of DER";
  Bytes sig(512), c(512), back(512);
  int len = 512;
  ASSERT_EQ(0, QLC_Sign(604, 31, priv.data(), int(priv.size()), nullptr, 0, kMsg.data(), 20, sig.data(), &len, 0));
  EXPECT_EQ(0, QLC_Verify(604, 32, pub.data(), int(pub.size()), nullptr, 0, kMsg.data(), 20, sig.data(), len, 0));
  len = 512;
  ASSERT_EQ(0, QLC_AsymmEncrypt(510, 33, pub.data(), int(pub.size()), kMsg.data(), 20, c.data(), &len, 0));
  len = 512;
  ASSERT_EQ(0, QLC_AsymmDecrypt(510, 33, priv.data(), int(priv.size()), c.data(), 512, back.data(), &len));
  EXPECT_EQ(kMsg, Bytes(back.begin(), back.begin() + len));
}

TEST(QLCAsymmetricCodes, Pkcs1V15SignatureVerificationFile) {
  auto recs = readRecords(vectorsDir() + "/asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp");
  ASSERT_GT(recs.size(), 100u);
  std::string n;
  int checked = 0, sha224 = 0;
  for (const auto& r : recs) {
    if (r.has("n")) n = r.at("n");
    if (!r.has("S") || !r.has("SHAAlg")) continue;
    Bytes nb = fromHex(n);
    if (nb.size() != 128 && nb.size() != 256 && nb.size() != 384 && nb.size() != 512) continue;
    const std::string alg = r.at("SHAAlg");
    const int id = alg == "SHA1" ? 602 : alg == "SHA224" ? 603 : alg == "SHA256" ? 604
                   : alg == "SHA384" ? 605 : 606;
    Bytes pub = rsaPublicDer(nb, fromHex(r.at("e")));
    Bytes msg = fromHex(r.at("Msg")), sig = fromHex(r.at("S"));
    const int rc = QLC_Verify(id, 32, pub.data(), int(pub.size()), nullptr, 0, msg.data(), int(msg.size()),
                              sig.data(), int(sig.size()), 0);
    if (id == 603) {
      EXPECT_EQ(QLC_ERR_HASH_UNKNOWN, rc);
      ++sha224;
    } else {
      EXPECT_EQ(r.at("Result")[0] == 'P' ? 0 : QLC_ERR_SIG_INVALID, rc) << n.size() << " " << alg;
    }
    ++checked;
  }
  EXPECT_GT(checked, 300);
  EXPECT_GT(sha224, 50);
}

TEST(QLCAsymmetricCodes, OaepSha256File) {
  std::ifstream f(vectorsDir() + "/asymmetric/RSA/oaep-custom/oaep-sha256-sha256.txt");
  ASSERT_TRUE(f.good());
  std::string line, want;
  std::vector<std::string> values;  // hex lines after the labels, in file order
  Bytes priv;
  int decrypted = 0;
  std::string label;
  auto next = [&](std::string* out) { return bool(std::getline(f, *out)); };
  std::string modulus, pubExp, d, p, q, dp, dq, qi, message;
  while (next(&line)) {
    if (line.rfind("# Private key", 0) == 0) {
      std::string labels[] = {"modulus", "pub", "d", "p", "q", "dp", "dq", "qi"};
      std::string* dst[] = {&modulus, &pubExp, &d, &p, &q, &dp, &dq, &qi};
      for (int i = 0; i < 8; ++i) {
        next(&line);  // label
        next(dst[i]);
      }
      (void)labels;
      RSA_KEY* k = static_cast<RSA_KEY*>(calloc(1, sizeof(RSA_KEY)));
      ENUM* nums[] = {&k->n, &k->e, &k->d, &k->p, &k->q, &k->dP, &k->dQ, &k->qInv};
      for (int i = 0; i < 8; ++i) {
        std::string h = *dst[i];
        if (h.size() % 2) h = "0" + h;
        Bytes b = fromHex(h);
        C_U8ToENUM(nums[i], b.data(), int(b.size()));
      }
      priv.assign(size_t(QLCI_ASN1_GetRSAPrivateKeyBytes(k)), 0);
      QLCI_ASN1_PutRSAPrivateKey(k, priv.data());
      QLCI_RSA_KeyDestroy(k);
      free(k);
    } else if (line.rfind("# Message:", 0) == 0) {
      next(&message);
    } else if (line.rfind("# Encryption:", 0) == 0) {
      std::string c;
      next(&c);
      Bytes cb = fromHex(c), out(cb.size());
      const size_t k = cb.size();
      if (k != 128 && k != 256 && k != 384 && k != 512) continue;
      int len = int(out.size());
      ASSERT_EQ(0, QLC_AsymmDecrypt(510, 33, priv.data(), int(priv.size()), cb.data(), int(cb.size()),
                                    out.data(), &len));
      EXPECT_EQ(message, toHex(Bytes(out.begin(), out.begin() + len)));
      cb[k / 2] ^= 1;
      len = int(out.size());
      EXPECT_EQ(QLC_ERR_ASYM_DECRYPT_FAILED, QLC_AsymmDecrypt(510, 33, priv.data(), int(priv.size()), cb.data(),
                                                              int(cb.size()), out.data(), &len));
      ++decrypted;
    }
  }
  EXPECT_GE(decrypted, 6);
}

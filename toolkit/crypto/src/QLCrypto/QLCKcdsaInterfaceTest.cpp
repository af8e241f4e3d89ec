// KCDSA through the QLC_ interface: the key prefix z of the message hash
// against an outside computation, streaming against one-shot, and the
// signature sizes QLC_SignFinal answers (also for P-384 and B-233).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/BigNum.h"
#include "Crypto/KCDSA.h"
#include "QLCrypto/CryptoCtx.h"
#include "QLCrypto/QLCrypto.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

// DER parameters and keys from the library's writers, plus y as raw bytes and the byte length of
// p, which is what the size answer is compared with.
struct Domain {
  Bytes params, priv, pub;
  Bytes y;  // big-endian
  int pBytes;
};

// The KISA example domains: 1024-bit p with a 160-bit q, 2048-bit p with a
// 224-bit and a 256-bit q.
Domain domain(int index) {
  // Records are taken by index. recs.at throws if the file has fewer records.
  auto recs = readRecords(dataDir() + "/kcdsa_kisa.txt");
  const Record& r = recs.at(size_t(index));
  // calloc leaves every field zero, so fields not set here stay empty for the writers and for
  // KeyDestroy.
  KCDSA_KEY* k = static_cast<KCDSA_KEY*>(calloc(1, sizeof(KCDSA_KEY)));
  auto set = [](ENUM* a, const std::string& hex) {
    Bytes b = fromHex(hex);
    C_U8ToENUM(a, b.data(), int(b.size()));
  };
  set(&k->p, r.at("P"));
  set(&k->q, r.at("Q"));
  set(&k->g, r.at("G"));
  set(&k->x, r.at("X"));
  set(&k->y, r.at("Y"));
  Domain d;
  // Each writer is sized by its Get…Bytes call and then writes into the resized buffer.
  d.params.resize(size_t(QLCI_ASN1_GetKCDSAParamsBytes(k)));
  d.priv.resize(size_t(QLCI_ASN1_GetKCDSAPrivateKeyBytes(k)));
  d.pub.resize(size_t(QLCI_ASN1_GetKCDSAPublicKeyBytes(k)));
  QLCI_ASN1_PutKCDSAParams(k, d.params.data());
  QLCI_ASN1_PutKCDSAPrivateKey(k, d.priv.data());
  QLCI_ASN1_PutKCDSAPublicKey(k, d.pub.data());
  d.y = fromHex(r.at("Y"));
  d.pBytes = int(fromHex(r.at("P")).size());
  // KeyDestroy releases the numbers; the calloc'd struct itself is freed separately.
  QLCI_KCDSA_KeyDestroy(k);
  free(k);
  return d;
}

// Hash(z || M) by Python's hashlib, z = y mod 2^(8 L) in exactly L bytes.
Bytes outsideHash(const char* name, const Bytes& y, int L, const Bytes& m) {
  // z is the low 8·L bits of y. For example, L = 64 keeps the low 512 bits, while L = 128 with a
  // 1024-bit y keeps all of y, left-padded with zeros when it is shorter.
  const std::string cmd = std::string(QUELLON_PYTHON) +
                          " -c \"import hashlib,sys; y=int(sys.argv[1],16); L=int(sys.argv[2]);"
                          " z=(y % (1 << (8*L))).to_bytes(L,'big');"
                          " print(hashlib.new(sys.argv[3], z+bytes.fromhex(sys.argv[4])).hexdigest())\" " +
                          toHex(y) + " " + std::to_string(L) + " " + name + " " + toHex(m);
  std::string out = run(cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return fromHex(out);
}

int verifyDigest(const Domain& d, const Bytes& h, const Bytes& sig, int hashId) {
  KCDSA_KEY* k = static_cast<KCDSA_KEY*>(calloc(1, sizeof(KCDSA_KEY)));
  QLCI_ASN1_GetKCDSAParams(k, d.params.data(), int(d.params.size()));
  QLCI_ASN1_GetKCDSAPublicKey(k, d.pub.data(), int(d.pub.size()));
  // A precomputed hash is checked directly, skipping the interface's hashing. A match shows the
  // interface hashed exactly z || M.
  int rc = QLCI_KCDSA_Verify(h.data(), int(h.size()), sig.data(), int(sig.size()), k, hashId);
  QLCI_KCDSA_KeyDestroy(k);
  free(k);
  return rc;
}

const Bytes kMsg = fromHex("4b43445341206d657373616765206f662061206665772062797465732e2e2e");

}  // namespace

TEST(QLCKcdsa, HashPrefixIsTheLowBlockOfY) {
  struct Case {
    int domain, sigId, hashId, L;
    const char* python;
  } cases[] = {
      {0, 706, 223, 128, "sha512"},  // a 1024-bit y inside a 128-byte block
      {0, 702, 220, 64, "sha1"},
      {2, 704, 221, 64, "sha256"},
      {1, 705, 222, 128, "sha384"},
  };
  for (const auto& c : cases) {
    Domain d = domain(c.domain);
    int len = 0;
    // The sizing call with a null output answers the byte length of p, and the signing call then
    // fits into exactly that.
    ASSERT_EQ(0, QLC_Sign(c.sigId, 31, d.priv.data(), int(d.priv.size()), d.params.data(),
                          int(d.params.size()), kMsg.data(), int(kMsg.size()), nullptr, &len, 0));
    EXPECT_EQ(d.pBytes, len);
    Bytes sig(static_cast<size_t>(len));
    ASSERT_EQ(0, QLC_Sign(c.sigId, 31, d.priv.data(), int(d.priv.size()), d.params.data(),
                          int(d.params.size()), kMsg.data(), int(kMsg.size()), sig.data(), &len, 0))
        << c.sigId;
    sig.resize(size_t(len));
    Bytes h = outsideHash(c.python, d.y, c.L, kMsg);
    ASSERT_FALSE(h.empty()) << "python3 is needed";
    EXPECT_EQ(0, verifyDigest(d, h, sig, c.hashId)) << c.sigId;
    EXPECT_EQ(0, QLC_Verify(c.sigId, 32, d.pub.data(), int(d.pub.size()), d.params.data(),
                            int(d.params.size()), kMsg.data(), int(kMsg.size()), sig.data(), len, 0));
    Bytes other = kMsg;
    // Flipping the last bit of the message must fail with the same key and signature.
    other.back() ^= 1;
    EXPECT_EQ(QLC_ERR_SIG_INVALID,
              QLC_Verify(c.sigId, 32, d.pub.data(), int(d.pub.size()), d.params.data(),
                         int(d.params.size()), other.data(), int(other.size()), sig.data(), len, 0));
  }
}

TEST(QLCKcdsa, StreamingEqualsOneShotAndHashesThePrefixOnce) {
  Domain d = domain(0);
  CRYPTO_CTX* h = nullptr;
  ASSERT_EQ(0, QLC_SignInit(&h, 707, 31, d.priv.data(), int(d.priv.size()), d.params.data(),
                            int(d.params.size())));
  // The message is split at byte 10 for signing and fed one byte at a time for verification. Both
  // must match the one-shot verify, so z enters the hash only once.
  ASSERT_EQ(0, QLC_SignUpdate(h, kMsg.data(), 10));
  ASSERT_EQ(0, QLC_SignUpdate(h, kMsg.data() + 10, int(kMsg.size()) - 10));
  Bytes sig(128);
  int len = 128;
  ASSERT_EQ(0, QLC_SignFinal(&h, sig.data(), &len));
  // A successful Final frees the handle and sets the pointer to null.
  EXPECT_EQ(nullptr, h);
  sig.resize(size_t(len));
  EXPECT_EQ(0, QLC_Verify(707, 32, d.pub.data(), int(d.pub.size()), d.params.data(),
                          int(d.params.size()), kMsg.data(), int(kMsg.size()), sig.data(), len, 0));
  ASSERT_EQ(0, QLC_VerifyInit(&h, 707, 32, d.pub.data(), int(d.pub.size()), d.params.data(),
                              int(d.params.size())));
  for (unsigned char b : kMsg) ASSERT_EQ(0, QLC_VerifyUpdate(h, &b, 1));
  EXPECT_EQ(0, QLC_VerifyFinal(&h, sig.data(), len));
  EXPECT_EQ(nullptr, h);
  // A failed verification keeps the handle.
  ASSERT_EQ(0, QLC_VerifyInit(&h, 707, 32, d.pub.data(), int(d.pub.size()), d.params.data(),
                              int(d.params.size())));
  // Only 3 bytes of the message go in, so the digest differs and Final fails with the handle kept.
  ASSERT_EQ(0, QLC_VerifyUpdate(h, kMsg.data(), 3));
  EXPECT_EQ(QLC_ERR_SIG_INVALID, QLC_VerifyFinal(&h, sig.data(), len));
  ASSERT_NE(nullptr, h);
  // The caller releases the kept handle itself. finalCryptoCtx returning 0 shows the release
  // succeeded.
  QLC_CryptoHandleFree(h);
  EXPECT_EQ(0, finalCryptoCtx(&h));
}

// A certificate carries y as a bare INTEGER; about one 1024-bit y in 300
// is shorter than 128 bytes and its key is 129 bytes or less. Such keys
// verify: a key is judged by decoding it, not by a minimum length. Python
// finds an x whose y = g^(x^-1 mod q) mod p is below 2^1015.
TEST(QLCKcdsa, ShortPublicKeysOfValidPairsVerify) {
  auto recs = readRecords(dataDir() + "/kcdsa_kisa.txt");
  const Record& r = recs.at(0);
  // x comes from SHA-256 of a counter reduced mod q. x = 0 gives y = p, which never passes the
  // bound. Below 2^1015, y has at most 127 bytes.
  const std::string cmd = std::string(QUELLON_PYTHON) +
                          " -c \"import hashlib,sys; p,q,g=(int(a,16) for a in sys.argv[1:4]);"
                          " i=0\nwhile True:\n i+=1; x=int(hashlib.sha256(str(i).encode()).hexdigest(),16)%q\n"
                          " y=pow(g,pow(x,-1,q),p) if x else p\n"
                          " if y < 1<<1015: print('%x %x'%(x,y)); break\" " +
                          r.at("P") + " " + r.at("Q") + " " + r.at("G");
  const std::string out = run(cmd);
  const size_t sp = out.find(' ');
  ASSERT_NE(std::string::npos, sp) << out;
  std::string xh = out.substr(0, sp), yh = out.substr(sp + 1);
  while (!yh.empty() && (yh.back() == '\n' || yh.back() == ' ')) yh.pop_back();
  // Odd-length hex is padded with a zero for fromHex.
  if (xh.size() % 2) xh = "0" + xh;
  if (yh.size() % 2) yh = "0" + yh;
  Domain d = domain(0);
  KCDSA_KEY* k = static_cast<KCDSA_KEY*>(calloc(1, sizeof(KCDSA_KEY)));
  Bytes x = fromHex(xh), y = fromHex(yh);
  // Only x is set, so the private key DER is written from x alone.
  C_U8ToENUM(&k->x, x.data(), int(x.size()));
  Bytes priv(size_t(QLCI_ASN1_GetKCDSAPrivateKeyBytes(k)));
  QLCI_ASN1_PutKCDSAPrivateKey(k, priv.data());
  QLCI_KCDSA_KeyDestroy(k);
  free(k);
  // INTEGER y: at most 127 content bytes, so a short definite length.
  ASSERT_LE(y.size(), 127u);
  // Short-form INTEGER, since 127 bytes or fewer fit in one length byte.
  Bytes pub{0x02, uint8_t(y.size())};
  pub.insert(pub.end(), y.begin(), y.end());
  ASSERT_LT(pub.size(), 130u);
  Bytes sig(256);
  int len = int(sig.size());
  ASSERT_EQ(0, QLC_Sign(704, 31, priv.data(), int(priv.size()), d.params.data(),
                        int(d.params.size()), kMsg.data(), int(kMsg.size()), sig.data(), &len, 0));
  EXPECT_EQ(0, QLC_Verify(704, 32, pub.data(), int(pub.size()), d.params.data(),
                          int(d.params.size()), kMsg.data(), int(kMsg.size()), sig.data(), len, 0));
  // One bit of the signature's last byte is flipped, and this exact code is expected.
  sig[len - 1] ^= 1;
  EXPECT_EQ(0x1600000B, QLC_Verify(704, 32, pub.data(), int(pub.size()), d.params.data(),
                                   int(d.params.size()), kMsg.data(), int(kMsg.size()), sig.data(),
                                   len, 0));
}

TEST(QLCKcdsa, SignFinalNeverWritesPastItsSizeAnswer) {
  Domain kc = domain(0);
  struct Case {
    const char* what;
    int sigId, ch, keyType;
  } cases[] = {{"KCDSA-1024 SHA-512", 706, 31, 0}, {"P-384", 734, 47, 546}, {"B-233", 733, 41, 552}};
  for (const auto& c : cases) {
    Bytes priv = kc.priv, params = kc.params;
    // Key type 0 keeps the KCDSA domain keys. EC cases generate a fresh pair and pass no
    // parameters.
    if (c.keyType) {
      int pl = 200, vl = 100;
      Bytes pub(200);
      priv.assign(100, 0);
      ASSERT_EQ(0, QLC_GenerateKeyPair(c.keyType, pub.data(), &pl, priv.data(), &vl, nullptr, nullptr));
      priv.resize(size_t(vl));
      params.clear();
    }
    int most = 0;
    // Forty signatures are made because their lengths vary from one signature to the next; most
    // keeps the largest seen.
    for (int i = 0; i < 40; ++i) {
      CRYPTO_CTX* h = nullptr;
      ASSERT_EQ(0, QLC_SignInit(&h, c.sigId, c.ch, priv.data(), int(priv.size()),
                                params.empty() ? nullptr : params.data(), int(params.size())))
          << c.what;
      ASSERT_EQ(0, QLC_SignUpdate(h, kMsg.data(), int(kMsg.size())));
      int size = 0;
      ASSERT_EQ(0, QLC_SignFinal(&h, nullptr, &size));
      // 16 guard bytes of 0xA5 follow the answered size. They must be untouched after a write that
      // was given exactly that size.
      Bytes out(size_t(size) + 16, 0xA5);
      int len = size;
      ASSERT_EQ(0, QLC_SignFinal(&h, out.data(), &len)) << c.what;
      ASSERT_LE(len, size) << c.what;
      EXPECT_EQ(Bytes(16, 0xA5), Bytes(out.end() - 16, out.end())) << c.what;
      most = std::max(most, len);
    }
    EXPECT_GT(most, 0);
  }
}

// The NIST AES vector files (ECB, CBC, CFB128, OFB: GFSbox, KeySbox, VarKey,
// VarTxt, MMT) and the SEED and AES-CTR files of Debian's
// python3-cryptography-vectors, on the portable tables and on the AES
// instructions. 128- and 256-bit keys go through QLC_Encrypt/QLC_Decrypt,
// 192-bit keys (no cipher id) through the AES core's mode functions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Crypto/AES.h"
#include "QLCrypto/QLCrypto.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

struct Vector {
  Bytes key, iv, pt, ct;
  int line;
};

// Reads the KEY/IV/PLAINTEXT/CIPHERTEXT records of a NIST-style file.
std::vector<Vector> readVectors(const std::string& path) {
  std::vector<Vector> out;
  std::ifstream f(path);
  std::string line;
  Vector cur;
  bool have = false;
  int n = 0;
  auto flush = [&] {
    if (have && !cur.key.empty() && !cur.pt.empty() && !cur.ct.empty()) out.push_back(cur);
    cur = Vector();
    have = false;
  };
  while (std::getline(f, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find(" = ");
    if (line.rfind("COUNT", 0) == 0) {
      flush();
      have = true;
      cur.line = n;
      continue;
    }
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq), value = line.substr(eq + 3);
    if (name == "KEY") cur.key = fromHex(value);
    else if (name == "IV") cur.iv = fromHex(value);
    else if (name == "PLAINTEXT") cur.pt = fromHex(value);
    else if (name == "CIPHERTEXT") cur.ct = fromHex(value);
  }
  flush();
  return out;
}

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// 192-bit AES through the core: the expansion the slots would make, then the
// mode function.
Bytes coreAes(int mode, bool encrypt, const Vector& v, const Bytes& in) {
  QLCI_AES_KEY key = {};
  const bool dec = !encrypt && (mode == QLC_MODE_ECB || mode == QLC_MODE_CBC);
  EXPECT_EQ(0, dec ? QLCI_AES_set_decrypt_key(v.key.data(), (int)v.key.size() * 8, &key)
                   : QLCI_AES_set_encrypt_key(v.key.data(), (int)v.key.size() * 8, &key));
  Bytes out(in.size()), iv = v.iv;
  iv.resize(16);
  int pos = 0;
  switch (mode) {
    case QLC_MODE_ECB: QLCI_AES_ecb_encrypt(in.data(), out.data(), in.size(), &key, encrypt); break;
    case QLC_MODE_CBC: QLCI_AES_cbc_encrypt(in.data(), out.data(), in.size(), &key, iv.data(), encrypt); break;
    case QLC_MODE_CFB: QLCI_AES_cfb128_encrypt(in.data(), out.data(), in.size(), &key, iv.data(), &pos, encrypt); break;
    case QLC_MODE_OFB: QLCI_AES_ofb128_encrypt(in.data(), out.data(), in.size(), &key, iv.data(), &pos); break;
    case QLC_MODE_CTR: QLCI_AES_ctr_encrypt(in.data(), out.data(), in.size(), &key, iv.data()); break;
  }
  return out;
}

Bytes viaInterface(int cipher, int mode, bool encrypt, const Vector& v, const Bytes& in) {
  Bytes out(in.size() + 16);
  int n = (int)out.size();
  const bool ecb = mode == QLC_MODE_ECB;
  int rc = encrypt ? QLC_Encrypt(cipher, mode, QLC_PAD_NONE, v.key.data(), (int)v.key.size(),
                                 ecb ? nullptr : v.iv.data(), ecb ? 0 : 16, in.data(),
                                 (int)in.size(), out.data(), &n)
                   : QLC_Decrypt(cipher, mode, QLC_PAD_NONE, v.key.data(), (int)v.key.size(),
                                 ecb ? nullptr : v.iv.data(), ecb ? 0 : 16, in.data(),
                                 (int)in.size(), out.data(), &n);
  EXPECT_EQ(0, rc);
  out.resize(rc == 0 ? n : 0);
  return out;
}

int runFile(const std::string& path, const char* family, int mode) {
  auto vectors = readVectors(path);
  EXPECT_FALSE(vectors.empty()) << path;
  for (const auto& v : vectors) {
    SCOPED_TRACE(path + ":" + std::to_string(v.line));
    const bool whole = v.pt.size() % 16 == 0;
    int cipher = 0;
    if (std::string(family) == "SEED") cipher = QLC_CIPHER_SEED;
    else if (v.key.size() == 16) cipher = QLC_CIPHER_AES128;
    else if (v.key.size() == 32) cipher = QLC_CIPHER_AES256;
    if (cipher != 0 && whole) {
      EXPECT_EQ(toHex(v.ct), toHex(viaInterface(cipher, mode, true, v, v.pt)));
      EXPECT_EQ(toHex(v.pt), toHex(viaInterface(cipher, mode, false, v, v.ct)));
    }
    if (cipher != QLC_CIPHER_SEED) {
      EXPECT_EQ(toHex(v.ct), toHex(coreAes(mode, true, v, v.pt)));
      EXPECT_EQ(toHex(v.pt), toHex(coreAes(mode, false, v, v.ct)));
    }
  }
  return (int)vectors.size();
}

void runAll() {
  const std::string dir = vectorsDir() + "/ciphers";
  ASSERT_TRUE(exists(dir)) << "python3-cryptography-vectors must be installed";
  int total = 0;
  struct M {
    const char* sub;
    const char* prefix;
    int mode;
  } modes[] = {{"ECB", "ECB", QLC_MODE_ECB},
               {"CBC", "CBC", QLC_MODE_CBC},
               {"CFB", "CFB128", QLC_MODE_CFB},
               {"OFB", "OFB", QLC_MODE_OFB}};
  for (const auto& m : modes)
    for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
      for (const char* bits : {"128", "192", "256"})
        total += runFile(dir + "/AES/" + m.sub + "/" + m.prefix + kind + bits + ".rsp", "AES", m.mode);
  for (const char* bits : {"128", "192", "256"})
    total += runFile(dir + "/AES/CTR/aes-" + std::string(bits) + "-ctr.txt", "AES", QLC_MODE_CTR);
  total += runFile(dir + "/SEED/rfc-4269.txt", "SEED", QLC_MODE_ECB);
  total += runFile(dir + "/SEED/rfc-4196.txt", "SEED", QLC_MODE_CBC);
  total += runFile(dir + "/SEED/seed-cfb.txt", "SEED", QLC_MODE_CFB);
  total += runFile(dir + "/SEED/seed-ofb.txt", "SEED", QLC_MODE_OFB);
  EXPECT_GT(total, 1000);
}

}  // namespace

TEST(NistVectors, AesAndSeedFilesMatchOnPortableTables) {
  QLCI_AES_ForceImpl(QLCI_AES_IMPL_PORTABLE);
  runAll();
  QLCI_AES_ForceImpl(QLCI_AES_IMPL_AUTO);
}

TEST(NistVectors, AesAndSeedFilesMatchOnAesInstructions) {
  if (QLCI_AES_ForceImpl(QLCI_AES_IMPL_AESNI) != QLCI_AES_IMPL_AESNI)
    GTEST_SKIP() << "no AES instructions on this processor";
  runAll();
  QLCI_AES_ForceImpl(QLCI_AES_IMPL_AUTO);
}

// The symmetric crypto family against outside references: every cipher id
// against `openssl enc` (LEA against its published answers), MACs against
// Python's hmac (HMAC-HAS160 and DES CBC-MAC from rhash and openssl),
// hashes against hashlib and rhash, and the web envelope against a short
// Python reference.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interface/QLTKeyObject.h"
#include "interface/QLTTestSupport.h"

namespace {

using namespace qlttest;

// Writes the input to a temporary file named after the cipher, runs openssl enc with the key and
// optional IV in hex and returns its output as bytes. The legacy provider is loaded beside the
// default one so ciphers kept there are found too. With pad false, -nopad makes openssl take the
// input as whole blocks, so callers pass multiples of the block size. A null iv adds no -iv
// option, as ECB needs none.
Bytes opensslEnc(const std::string& cipher, const Bytes& key, const Bytes* iv, const Bytes& data,
                 bool pad, bool decrypt = false) {
  std::string in = tempPath("enc_in_" + cipher);
  writeFile(in, data);
  std::string cmd = "openssl enc -" + cipher + " -provider legacy -provider default -K " + hex(key);
  if (iv) cmd += " -iv " + hex(*iv);
  if (!pad) cmd += " -nopad";
  if (decrypt) cmd += " -d";
  std::string out = run(cmd + " -in " + in);
  unlink(in.c_str());
  return Bytes(out.begin(), out.end());
}

// The result has the length of a, and b must be at least that long; seedCtrReference relies on
// this by passing a keystream that may be longer than the data.
Bytes xorBytes(const Bytes& a, const Bytes& b) {
  Bytes r(a.size());
  for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] ^ b[i];
  return r;
}

// No bounds check: at + n must not pass b.size(); desCbcMac takes the last block with slice(c,
// c.size() - 8, 8).
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }

// RC2 with a 5-byte key and 40 effective bits: openssl offers it only as
// rc2-40-cbc, so a single CBC block under a zero IV serves as the block
// function for the other modes.
Bytes rc2Block(const Bytes& key, const Bytes& block) {
  // Under a zero IV the first CBC block is E(K, block xor 0) = E(K, block), and with -nopad an
  // 8-byte input gives exactly that one 8-byte block.
  Bytes zero(8, 0);
  return opensslEnc("rc2-40-cbc", key, &zero, block, false);
}

// Builds each RC2 mode from the single-block function: 14 (CBC) goes straight to openssl, 13 (ECB)
// encrypts each block, and 15 and 16 XOR the block with E(K, feed). The data must be whole 8-byte
// blocks, since slice is not clipped; the 24-byte test data means three openssl runs per call.
// Mode 17 never arrives here, as the RC2 family has no CTR id.
Bytes rc2Reference(int mode, const Bytes& key, const Bytes& iv, const Bytes& data) {
  if (mode == 14) return opensslEnc("rc2-40-cbc", key, &iv, data, false);
  Bytes out, feed = iv;
  for (size_t at = 0; at < data.size(); at += 8) {
    Bytes p = slice(data, at, 8);
    if (mode == 13) {
      Bytes c = rc2Block(key, p);
      out.insert(out.end(), c.begin(), c.end());
      continue;
    }
    Bytes ks = rc2Block(key, feed);
    Bytes c = xorBytes(p, ks);
    out.insert(out.end(), c.begin(), c.end());
    feed = mode == 15 ? ks : c;  // OFB feeds the key stream, CFB the ciphertext
  }
  return out;
}

// SEED-CTR from seed-ecb over the counter blocks (big-endian increment).
Bytes seedCtrReference(const Bytes& key, const Bytes& iv, const Bytes& data) {
  // Collects one counter block per 16 bytes of data, starting from the IV.
  Bytes counters, ctr = iv;
  for (size_t at = 0; at < data.size(); at += 16) {
    counters.insert(counters.end(), ctr.begin(), ctr.end());
    // Adds one to the 16-byte counter as a big-endian number, carrying while a byte wraps to zero:
    // ...00FF becomes ...0100 because byte 15 goes from FF to 00 and the loop moves on, then byte
    // 14 goes from 00 to 01 and stops it.
    for (int i = 15; i >= 0 && ++ctr[size_t(i)] == 0; --i) {
    }
  }
  // The counters are whole blocks, so -nopad is satisfied even for a partial last data block;
  // xorBytes then keeps only data.size() bytes of the keystream.
  return xorBytes(data, opensslEnc("seed-ecb", key, nullptr, counters, false));
}

// Cipher ids for modes 13 to 16 are firstId plus 0 to 3, in the order of the modes table in
// opensslName; CTR (mode 17) has its own id.
struct CipherFamily {
  int firstId;         // ECB; CBC, OFB, CFB follow
  int ctrId;           // 0 when the cipher has no CTR id
  const char* openssl; // name prefix; "" for RC2, "lea" for LEA
  int keyLength;
  int block;
};

// The RC2 row has an empty prefix and is checked through rc2Reference; RC2, DES and triple DES
// have ctrId 0, so their mode 17 is skipped. LEA ids are checked by the known-answer test below.
const CipherFamily kFamilies[] = {
    {1003, 0, "", 5, 8},          {1007, 0, "des", 8, 8},       {1011, 0, "des-ede3", 24, 8},
    {1021, 1025, "seed", 16, 16}, {1031, 1035, "aes-128", 16, 16}, {1049, 1055, "aes-256", 32, 16},
    {1041, 1053, "aria-128", 16, 16}, {1045, 1054, "aria-256", 32, 16},
};

// Maps mode 13..17 to ecb, cbc, ofb, cfb, ctr; for example aes-128 with mode 15 gives
// "aes-128-ofb". Triple DES in ECB is the bare "des-ede3" in openssl, so it gets no suffix.
std::string opensslName(const CipherFamily& f, int mode) {
  static const char* modes[] = {"ecb", "cbc", "ofb", "cfb", "ctr"};
  std::string base = f.openssl;
  if (base == "des-ede3" && mode == 13) return "des-ede3";
  return base + "-" + modes[mode - 13];
}

// Starts from a null pointer so SetSymmetricKey creates a new object; on failure the expectation
// reports the id and whatever k holds is returned, which callers check with ASSERT_NE.
_KEY_OBJECT* keyObject(_QLT_API_CTX* ctx, int id, int padding, const Bytes& key, const Bytes& iv) {
  _KEY_OBJECT* k = nullptr;
  EXPECT_EQ(QLT_CRYPT_SetSymmetricKey(ctx, id, padding, key.data(), int(key.size()), iv.data(),
                                      int(iv.size()), &k),
            0)
      << "cipher id " << id;
  return k;
}

// With rc given, a failing code goes to the caller and is not a test failure; without it any
// nonzero code fails the test. Failure returns empty bytes; success also checks that the output is
// followed by two zero bytes before copying it and freeing it through QLT_API_Free.
Bytes encrypt(_QLT_API_CTX* ctx, _KEY_OBJECT* k, const Bytes& data, int* rc = nullptr) {
  unsigned char* out = nullptr;
  int n = 0;
  int r = QLT_CRYPT_Encrypt(ctx, k, data.data(), int(data.size()), &out, &n);
  if (rc) *rc = r;
  else EXPECT_EQ(r, 0);
  if (r != 0) return Bytes();
  EXPECT_TRUE(endsInTwoZeros(out, n));
  Bytes b(out, out + n);
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return b;
}

// Same contract as encrypt, for QLT_CRYPT_Decrypt.
Bytes decrypt(_QLT_API_CTX* ctx, _KEY_OBJECT* k, const Bytes& data, int* rc = nullptr) {
  unsigned char* out = nullptr;
  int n = 0;
  int r = QLT_CRYPT_Decrypt(ctx, k, data.data(), int(data.size()), &out, &n);
  if (rc) *rc = r;
  else EXPECT_EQ(r, 0);
  if (r != 0) return Bytes();
  EXPECT_TRUE(endsInTwoZeros(out, n));
  Bytes b(out, out + n);
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return b;
}

// The seed rises on every draw, so each key, IV and data set differs yet reruns reproduce it. The
// data is three blocks, so padding argument 21 and openssl's -nopad agree.
TEST(QltCryptCipher, EveryCipherIdAgreesWithOpensslEnc) {
  Ctx ctx;
  unsigned seed = 1;
  for (const CipherFamily& f : kFamilies) {
    for (int mode = 13; mode <= 17; ++mode) {
      // For aes-128 (firstId 1031, ctrId 1035): modes 13..16 give 1031..1034 and mode 17 gives
      // 1035.
      int id = mode == 17 ? f.ctrId : f.firstId + (mode - 13);
      if (id == 0) continue;
      Bytes key = pseudoRandom(seed++, size_t(f.keyLength));
      Bytes iv = pseudoRandom(seed++, size_t(f.block));
      Bytes data = pseudoRandom(seed++, size_t(3 * f.block));
      _KEY_OBJECT* k = keyObject(ctx, id, 21, key, iv);
      ASSERT_NE(k, nullptr);
      Bytes ours = encrypt(ctx, k, data);
      Bytes theirs;
      // RC2 comes from rc2Reference and SEED's CTR from seed-ecb over counters; every other pair
      // goes straight to openssl enc, with no IV for ECB.
      if (f.firstId == 1003) theirs = rc2Reference(mode, key, iv, data);
      else if (f.firstId == 1021 && mode == 17) theirs = seedCtrReference(key, iv, data);
      else theirs = opensslEnc(opensslName(f, mode), key, mode == 13 ? nullptr : &iv, data, false);
      EXPECT_EQ(hex(ours), hex(theirs)) << "cipher id " << id;
      EXPECT_EQ(hex(decrypt(ctx, k, ours)), hex(data)) << "cipher id " << id;
      // Only ECB and CBC pad, and RC2 has no single-call openssl reference. Argument 24 refills
      // the same object; with a 16-byte block the 35-byte input gets 13 bytes of 0x0D, giving 48
      // bytes.
      if (mode <= 14 && f.firstId != 1003) {
        // PKCS#7 padding of a partial block, as openssl pads by default.
        ASSERT_EQ(QLT_CRYPT_SetSymmetricKey(ctx, id, 24, key.data(), int(key.size()), iv.data(),
                                            int(iv.size()), &k), 0);
        Bytes odd = pseudoRandom(seed++, size_t(2 * f.block + 3));
        Bytes padded = encrypt(ctx, k, odd);
        EXPECT_EQ(hex(padded), hex(opensslEnc(opensslName(f, mode), key, mode == 13 ? nullptr : &iv, odd, true)))
            << "cipher id " << id << " with PKCS#7 padding";
        EXPECT_EQ(hex(decrypt(ctx, k, padded)), hex(odd));
      }
      QLT_CRYPT_DestroyKey(ctx, &k);
    }
  }
}

// Only LEA ECB lines are used, and every mode is derived from that one answer. Fifteen checks
// means three key sizes times five rows.
TEST(QltCryptCipher, LeaIdsReproduceThePublishedAnswers) {
  // ECB gives C for P; CBC with plaintext P xor IV gives C as its first
  // block; OFB, CFB and CTR with IV = P encrypt X into X xor C.
  std::ifstream kat(std::string(QUELLON_SOURCE_DIR) + "/toolkit/crypto/testdata/block_kat.txt");
  ASSERT_TRUE(kat.good());
  Ctx ctx;
  std::string line;
  int checked = 0;
  while (std::getline(kat, line)) {
    std::istringstream in(line);
    std::string cipher, mode, k, iv, p, c;
    // Skips lines that do not parse into six fields, that are not LEA, or that are not ECB.
    if (!(in >> cipher >> mode >> k >> iv >> p >> c) || cipher.rfind("LEA", 0) != 0 || mode != "ECB")
      continue;
    // LEA128 maps to 1061, LEA192 to 1071 and any other LEA name to 1081; the five mode ids follow
    // in steps of one.
    int first = cipher == "LEA128" ? 1061 : cipher == "LEA192" ? 1071 : 1081;
    // Only the first 16 bytes of the vector's plaintext and ciphertext are used: one block.
    Bytes key = fromHex(k), P = slice(fromHex(p), 0, 16), C = slice(fromHex(c), 0, 16);
    // x and r are seeded from the id, so each key size gets its own values that stay the same
    // across runs.
    Bytes x = pseudoRandom(unsigned(first), 16), r = pseudoRandom(unsigned(first) + 1, 16);
    // These rows work because OFB, CFB and CTR all take their first keystream block as E(K, IV),
    // and in CBC (P xor r) xor r brings back P.
    struct { int id; Bytes iv, plain, cipher; } rows[] = {
        {first, r, P, C},
        {first + 1, r, xorBytes(P, r), C},
        {first + 2, P, x, xorBytes(x, C)},
        {first + 3, P, x, xorBytes(x, C)},
        {first + 4, P, x, xorBytes(x, C)},
    };
    for (const auto& row : rows) {
      _KEY_OBJECT* obj = keyObject(ctx, row.id, 21, key, row.iv);
      ASSERT_NE(obj, nullptr);
      Bytes ours = encrypt(ctx, obj, row.plain);
      EXPECT_EQ(hex(ours), hex(row.cipher)) << "cipher id " << row.id;
      EXPECT_EQ(hex(decrypt(ctx, obj, ours)), hex(row.plain)) << "cipher id " << row.id;
      QLT_CRYPT_DestroyKey(ctx, &obj);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 15);
}

// 1022 is SEED CBC (family 1021 plus one). The data is exactly one block, so PKCS#7 adds a whole
// block of 0x10 and openssl's default padding gives the same 32 bytes.
TEST(QltCryptPadding, ArgumentTwentyTwoIsPkcs7WhenGeneratedAndZeroBytesWhenSet) {
  Ctx ctx;
  Bytes data = pseudoRandom(7, 16);
  // A nonzero last byte, so the zero-byte padding below cannot strip part of the data.
  data[15] = 0x5A;
  // A generated key object pads with PKCS#7 for 22 (as for 23 to 25 and 0).
  for (int padding : {22, 23, 24, 25, 0}) {
    _KEY_OBJECT* g = nullptr;
    ASSERT_EQ(QLT_CRYPT_GenerateKey(ctx, 1022, padding, &g), 0);
    unsigned char* part = nullptr;
    int n = 0;
    // Part 81 reads the generated key and part 82 its IV, so openssl can repeat the encryption.
    ASSERT_EQ(QLT_CRYPT_GetKey(ctx, g, 81, &part, &n), 0);
    Bytes key(part, part + n);
    QLT_API_Free(reinterpret_cast<void**>(&part));
    ASSERT_EQ(QLT_CRYPT_GetKey(ctx, g, 82, &part, &n), 0);
    Bytes iv(part, part + n);
    QLT_API_Free(reinterpret_cast<void**>(&part));
    ASSERT_EQ(key.size(), 16u);
    ASSERT_EQ(iv.size(), 16u);
    Bytes c = encrypt(ctx, g, data);
    EXPECT_EQ(hex(c), hex(opensslEnc("seed-cbc", key, &iv, data, true))) << "padding argument " << padding;
    QLT_CRYPT_DestroyKey(ctx, &g);
  }
  // With 21 a generated object takes whole blocks only.
  _KEY_OBJECT* none = nullptr;
  ASSERT_EQ(QLT_CRYPT_GenerateKey(ctx, 1022, 21, &none), 0);
  int rc = 0;
  // 17 bytes is one byte over a block, so with argument 21 the encryption is refused with this
  // code.
  encrypt(ctx, none, pseudoRandom(8, 17), &rc);
  EXPECT_EQ(rc, 0x14000008);
  QLT_CRYPT_DestroyKey(ctx, &none);

  // A caller's key object pads with zero bytes for 22: a whole extra block.
  Bytes key = pseudoRandom(9, 16), iv = pseudoRandom(10, 16);
  // The same argument 22 on a caller's object pads with zeros: 16 bytes become 32, and openssl's
  // unpadded decryption shows the second block as 32 hex zeros.
  _KEY_OBJECT* z = keyObject(ctx, 1022, 22, key, iv);
  Bytes c = encrypt(ctx, z, data);
  ASSERT_EQ(c.size(), 32u);
  Bytes plain = opensslEnc("seed-cbc", key, &iv, c, false, true);
  EXPECT_EQ(hex(slice(plain, 16, 16)), std::string(32, '0'));
  EXPECT_EQ(hex(decrypt(ctx, z, c)), hex(data));
  // Fifteen bytes whose last is zero come back as 14, because decryption strips trailing zeros.
  Bytes trailing = slice(data, 0, 15);
  trailing[14] = 0;  // a trailing zero of the data is taken for padding
  EXPECT_EQ(decrypt(ctx, z, encrypt(ctx, z, trailing)).size(), 14u);
  QLT_CRYPT_DestroyKey(ctx, &z);
}

TEST(QltCryptKeyObject, MakingRefillingAndReadingParts) {
  Ctx ctx;
  Bytes key = pseudoRandom(11, 16), iv = pseudoRandom(12, 16), iv2 = pseudoRandom(13, 16);
  _KEY_OBJECT* k = nullptr;
  // ECB is accepted with no IV.
  EXPECT_EQ(QLT_CRYPT_SetSymmetricKey(ctx, 1021, 24, key.data(), 16, nullptr, 0, &k), 0)
      << "ECB needs no IV";
  ASSERT_NE(k, nullptr);
  // Refilled for CBC, then for ECB: ECB keeps the IV it had.
  ASSERT_EQ(QLT_CRYPT_SetSymmetricKey(ctx, 1022, 24, key.data(), 16, iv2.data(), 16, &k), 0);
  ASSERT_EQ(QLT_CRYPT_SetSymmetricKey(ctx, 1021, 24, key.data(), 16, nullptr, 0, &k), 0);
  unsigned char* out = nullptr;
  int n = 0;
  ASSERT_EQ(QLT_CRYPT_GetKey(ctx, k, 82, &out, &n), 0);
  EXPECT_EQ(hex(out, size_t(n)), hex(iv2));
  EXPECT_TRUE(endsInTwoZeros(out, n));
  QLT_API_Free(reinterpret_cast<void**>(&out));
  // A refused part clears the out pointer and length rather than leaving them as they were.
  EXPECT_EQ(QLT_CRYPT_GetKey(ctx, k, 83, &out, &n), 3423);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(n, 0);

  // An object holding a key pair as well: 81/82 from the symmetric key,
  // 83/84 from the pair, anything else 3423.
  const unsigned char priv[] = {1, 2, 3}, pub[] = {4, 5};
  // Fills the pair fields directly; with keyPairType set, parts 83 and 84 return those bytes as
  // they were stored.
  ASSERT_TRUE(qlt::setKeyField(k->privateKey, k->privateKeyLength, priv, 3));
  ASSERT_TRUE(qlt::setKeyField(k->publicKey, k->publicKeyLength, pub, 2));
  k->keyPairType = 512;
  struct { int part; int rc; std::string value; } rows[] = {
      {81, 0, hex(key)}, {82, 0, hex(iv2)}, {83, 0, "010203"}, {84, 0, "0405"}, {85, 3423, ""},
  };
  for (const auto& r : rows) {
    out = nullptr;
    EXPECT_EQ(QLT_CRYPT_GetKey(ctx, k, r.part, &out, &n), r.rc) << "part " << r.part;
    if (r.rc == 0) {
      EXPECT_EQ(hex(out, size_t(n)), r.value) << "part " << r.part;
    }
    QLT_API_Free(reinterpret_cast<void**>(&out));
  }
  // A pair alone has no symmetric parts.
  k->cipherId = 0;
  EXPECT_EQ(QLT_CRYPT_GetKey(ctx, k, 81, &out, &n), 3423);
  // Destroy nulls the caller's pointer, and destroying a null pointer again still returns 0.
  EXPECT_EQ(QLT_CRYPT_DestroyKey(ctx, &k), 0);
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(QLT_CRYPT_DestroyKey(ctx, &k), 0);

  // A refused refill drops the old key and IV but keeps the object.
  _KEY_OBJECT* r = keyObject(ctx, 1022, 24, key, iv);
  EXPECT_EQ(QLT_CRYPT_SetSymmetricKey(ctx, 1015, 24, key.data(), 16, iv.data(), 16, &r), 3423);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->symmetricKey, nullptr);
  EXPECT_EQ(r->iv, nullptr);
  QLT_CRYPT_DestroyKey(ctx, &r);
}

// Padding argument 0 is expected to store paddingId 24. The 40-byte data is not whole blocks, so
// the ECB and CBC rows rely on that padding, while OFB and CTR need none. 1004 is RC2 CBC with the
// family's 5-byte key, and 1073 is the third id from 1071 with a 24-byte key.
TEST(QltCryptKeyObject, GeneratedKeysHaveTheCiphersLengths) {
  Ctx ctx;
  struct { int id, key, iv, cipher, mode; } rows[] = {
      {1004, 5, 8, 410, 14}, {1012, 24, 8, 430, 14}, {1022, 16, 16, 440, 14},
      {1021, 16, 16, 440, 13}, {1055, 32, 16, 451, 17}, {1073, 24, 16, 471, 15},
  };
  for (const auto& r : rows) {
    _KEY_OBJECT* k = nullptr;
    ASSERT_EQ(QLT_CRYPT_GenerateKey(ctx, r.id, 0, &k), 0) << r.id;
    EXPECT_EQ(k->symmetricKeyLength, r.key);
    EXPECT_EQ(k->ivLength, r.iv) << "an IV for every cipher, ECB included";
    EXPECT_EQ(k->cipherId, r.cipher);
    EXPECT_EQ(k->modeId, r.mode);
    EXPECT_EQ(k->paddingId, 24);
    Bytes data = pseudoRandom(unsigned(r.id), 40);
    EXPECT_EQ(hex(decrypt(ctx, k, encrypt(ctx, k, data))), hex(data)) << r.id;
    QLT_CRYPT_DestroyKey(ctx, &k);
  }
  _KEY_OBJECT* k = nullptr;
  // An id that is refused leaves the pointer null.
  EXPECT_EQ(QLT_CRYPT_GenerateKey(ctx, 1015, 0, &k), 3423);
  EXPECT_EQ(k, nullptr);
}

TEST(QltCryptRandom, GivesTheAskedBytesWithTwoZeros) {
  Ctx ctx;
  unsigned char* a = nullptr;
  unsigned char* b = nullptr;
  // Even a one-byte request must end in two zero bytes. Two 32-byte draws matching by chance is
  // negligible, so equal draws would mean the source repeats.
  ASSERT_EQ(QLT_CRYPT_GenerateRandom(ctx, 1, &a), 0);
  EXPECT_TRUE(endsInTwoZeros(a, 1));
  QLT_API_Free(reinterpret_cast<void**>(&a));
  ASSERT_EQ(QLT_CRYPT_GenerateRandom(ctx, 32, &a), 0);
  ASSERT_EQ(QLT_CRYPT_GenerateRandom(ctx, 32, &b), 0);
  EXPECT_NE(hex(a, 32), hex(b, 32));
  QLT_API_Free(reinterpret_cast<void**>(&a));
  QLT_API_Free(reinterpret_cast<void**>(&b));
}

// HMAC over a hash that only rhash offers: H(K^opad || H(K^ipad || m)).
std::string rhashHas160(const Bytes& data) {
  // rhash --simple prints the hex digest first; its first 40 characters are the 20-byte digest.
  std::string f = tempPath("has160.bin");
  writeFile(f, data);
  std::string out = run("rhash --has160 --simple " + f);
  unlink(f.c_str());
  return out.substr(0, 40);
}

// The key is zero-filled to the 64-byte block, XORed with the HMAC constants 0x36 and 0x5c, and
// the inner digest is fed back as bytes to the outer hash. A key over 64 bytes would be cut by
// resize; the caller passes 10 bytes.
std::string hmacHas160(const Bytes& key, const Bytes& data) {
  Bytes k = key;
  k.resize(64, 0);
  Bytes inner(64), outer(64);
  for (int i = 0; i < 64; ++i) {
    inner[size_t(i)] = k[size_t(i)] ^ 0x36;
    outer[size_t(i)] = k[size_t(i)] ^ 0x5c;
  }
  inner.insert(inner.end(), data.begin(), data.end());
  Bytes h = fromHex(rhashHas160(inner));
  outer.insert(outer.end(), h.begin(), h.end());
  return rhashHas160(outer);
}

// ISO 9797-1 MAC algorithm 1 with zero padding that always adds bytes.
std::string desCbcMac(const Bytes& key, const Bytes& data) {
  Bytes padded = data;
  padded.resize((data.size() / 8 + 1) * 8, 0);
  Bytes zero(8, 0);
  Bytes c = opensslEnc("des-cbc", key, &zero, padded, false);
  return hex(slice(c, c.size() - 8, 8));
}

// Returns "rc N" on failure, so a refused id compares as a string, as with 301 giving "rc 3411".
std::string mac(_QLT_API_CTX* ctx, int id, const Bytes& key, const Bytes& data) {
  unsigned char* out = nullptr;
  int n = 0;
  int rc = QLT_CRYPT_GenerateMAC(ctx, id, data.data(), int(data.size()), key.data(), int(key.size()), &out, &n);
  if (rc != 0) return "rc " + std::to_string(rc);
  EXPECT_TRUE(endsInTwoZeros(out, n));
  std::string h = hex(out, size_t(n));
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return h;
}

// Key lengths fall below, at and above the hash block (600 for SHA-256's 64 bytes, 131 for
// SHA-512's 128), so the rule of hashing long keys is covered. Data is seeded by id, so the three
// 313 rows share data and differ only in key.
TEST(QltCryptMac, AgreesWithHmacAndCbcMacReferences) {
  Ctx ctx;
  struct { int id; const char* name; size_t keyLength; } rows[] = {
      {310, "md5", 16},    {311, "sha1", 20},   {312, "sha224", 28}, {313, "sha256", 5},
      {313, "sha256", 32}, {313, "sha256", 600}, {314, "sha384", 48}, {315, "sha512", 7},
      {315, "sha512", 131},
  };
  std::vector<std::string> requests;
  std::vector<std::pair<Bytes, Bytes>> inputs;
  for (const auto& r : rows) {
    inputs.push_back({pseudoRandom(unsigned(r.keyLength), r.keyLength), pseudoRandom(unsigned(r.id), 333)});
    requests.push_back(std::string("hmac ") + r.name + " " + hex(inputs.back().first) + " " + hex(inputs.back().second));
  }
  // One batch to the reference, with answers in request order.
  auto answers = reference(requests);
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto& [key, data] = inputs[i];
    EXPECT_EQ(mac(ctx, rows[i].id, key, data), answers[i]) << rows[i].name << " key of " << key.size();
    // Tag length in bytes from the hex answer; a tag one byte short must give 0x13000007, while a
    // flipped bit below gives 0x1300000C.
    int n = int(answers[i].size() / 2);
    Bytes tag = fromHex(answers[i]);
    EXPECT_EQ(QLT_CRYPT_VerifyMAC(ctx, rows[i].id, data.data(), int(data.size()), key.data(), int(key.size()), tag.data(), n), 0);
    EXPECT_EQ(QLT_CRYPT_VerifyMAC(ctx, rows[i].id, data.data(), int(data.size()), key.data(), int(key.size()), tag.data(), n - 1), 0x13000007);
  }
  Bytes key = pseudoRandom(40, 10), data = pseudoRandom(41, 77);
  EXPECT_EQ(mac(ctx, 316, key, data), hmacHas160(key, data));
  Bytes desKey = pseudoRandom(42, 8);
  EXPECT_EQ(mac(ctx, 300, desKey, data), desCbcMac(desKey, data));
  EXPECT_EQ(mac(ctx, 300, desKey, pseudoRandom(43, 16)), desCbcMac(desKey, pseudoRandom(43, 16)));
  EXPECT_EQ(mac(ctx, 301, desKey, data), "rc 3411");
  Bytes wrong = fromHex(mac(ctx, 313, key, data));
  wrong[0] ^= 1;
  EXPECT_EQ(QLT_CRYPT_VerifyMAC(ctx, 313, data.data(), 77, key.data(), 10, wrong.data(), 32), 0x1300000C);
}

struct HashRow { int id; const char* name; };
// has160 has no hashlib reference, so its expected value comes from rhash.
const HashRow kHashes[] = {{210, "md5"}, {220, "sha1"}, {221, "sha256"}, {222, "sha384"},
                           {223, "sha512"}, {231, "sha224"}, {230, "has160"}};

// Streams data through a handle in pieces of 1, 7, 64, 300, ... bytes.
std::string streamed(_QLT_API_CTX* ctx, int id, const Bytes& data) {
  CRYPTO_CTX* h = nullptr;
  EXPECT_EQ(QLT_CRYPT_HASHInit(ctx, id, &h), 0);
  static const size_t pieces[] = {1, 7, 64, 300, 13};
  size_t at = 0;
  for (int i = 0; at < data.size(); ++i) {
    size_t n = std::min(pieces[i % 5], data.size() - at);
    EXPECT_EQ(QLT_CRYPT_HASHUpdate(ctx, h, data.data() + at, int(n)), 0);
    at += n;
  }
  unsigned char* d = nullptr;
  int n = 0;
  EXPECT_EQ(QLT_CRYPT_HASHFinal(ctx, &h, &d, &n), 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(endsInTwoZeros(d, n));
  std::string r = hex(d, size_t(n));
  QLT_API_Free(reinterpret_cast<void**>(&d));
  return r;
}

std::string oneShot(_QLT_API_CTX* ctx, int id, const Bytes& data) {
  unsigned char* d = nullptr;
  int n = 0;
  EXPECT_EQ(QLT_CRYPT_GenerateHASH(ctx, id, data.data(), int(data.size()), &d, &n), 0);
  std::string r = hex(d, size_t(n));
  QLT_API_Free(reinterpret_cast<void**>(&d));
  return r;
}

// Returns "" on failure and passes the code back only when rc is given; the output is freed on
// either path.
std::string fileHash(_QLT_API_CTX* ctx, int id, const std::string& path, int* rc = nullptr) {
  unsigned char* d = nullptr;
  int n = 0;
  int r = QLT_CRYPT_GenerateHASHFile(ctx, id, path.c_str(), &d, &n);
  if (rc) *rc = r;
  std::string s = r == 0 ? hex(d, size_t(n)) : "";
  QLT_API_Free(reinterpret_cast<void**>(&d));
  return s;
}

TEST(QltCryptHash, OneShotStreamedAndFilesAgreeWithHashlibAndRhash) {
  Ctx ctx;
  // Sizes on both sides of 512 and a multiple of it, plus a larger one.
  const size_t sizes[] = {1, 511, 512, 513, 1024, 5000};
  std::vector<std::string> requests;
  for (size_t s : sizes)
    for (const auto& h : kHashes)
      if (h.id != 230) requests.push_back(std::string("hash ") + h.name + " " + hex(pseudoRandom(unsigned(s), s)));
  auto answers = reference(requests);
  size_t next = 0;
  for (size_t s : sizes) {
    Bytes data = pseudoRandom(unsigned(s), s);
    std::string path = tempPath("hash_" + std::to_string(s));
    writeFile(path, data);
    for (const auto& h : kHashes) {
      std::string want = h.id == 230 ? rhashHas160(data) : answers[next++];
      EXPECT_EQ(oneShot(ctx, h.id, data), want) << h.name << " of " << s << " bytes";
      EXPECT_EQ(streamed(ctx, h.id, data), want) << h.name << " streamed, " << s << " bytes";
      EXPECT_EQ(fileHash(ctx, h.id, path), want) << h.name << " of a file of " << s << " bytes";
    }
    unlink(path.c_str());
  }
}

TEST(QltCryptHash, FileErrorsAreNotRecorded) {
  Ctx ctx;
  unsigned char* out = nullptr;
  // A recorded error that the three failing file hashes must leave in place, code and trace alike.
  ASSERT_EQ(QLT_CRYPT_GenerateRandom(ctx, 0, &out), 1008);  // the record to keep
  LastError before = lastError(ctx);
  std::string empty = tempPath("empty_file");
  writeFile(empty, {});
  int rc = 0;
  fileHash(ctx, 221, empty, &rc);
  EXPECT_EQ(rc, 3217);
  fileHash(ctx, 221, tempPath("no_such_file"), &rc);
  EXPECT_EQ(rc, 3216);
  fileHash(ctx, 221, "/", &rc);
  EXPECT_EQ(rc, 3216) << "a folder is no file";
  unlink(empty.c_str());
  LastError after = lastError(ctx);
  EXPECT_EQ(after.code, before.code);
  EXPECT_EQ(after.trace, before.trace);
}

TEST(QltCryptHash, VerifyComparesTheDigestsLengthAndRefusesShortHashes) {
  Ctx ctx;
  Bytes data = pseudoRandom(5, 100);
  Bytes d = fromHex(oneShot(ctx, 221, data));
  Bytes longer = d;
  longer.resize(40, 0xEE);
  // Only the digest's own 32 bytes are compared, so a longer buffer whose first 32 bytes match
  // passes.
  EXPECT_EQ(QLT_CRYPT_VerifyHASH(ctx, 221, data.data(), 100, d.data(), 32), 0);
  EXPECT_EQ(QLT_CRYPT_VerifyHASH(ctx, 221, data.data(), 100, longer.data(), 40), 0);
  // A short hash in a block of its own size: a read past it would show.
  unsigned char* shortHash = static_cast<unsigned char*>(malloc(20));
  memcpy(shortHash, d.data(), 20);
  EXPECT_EQ(QLT_CRYPT_VerifyHASH(ctx, 221, data.data(), 100, shortHash, 20), 3418);
  free(shortHash);
  d[31] ^= 1;
  EXPECT_EQ(QLT_CRYPT_VerifyHASH(ctx, 221, data.data(), 100, d.data(), 32), 3418);
  EXPECT_EQ(lastError(ctx).message, "failed to verify hash");
}

// Returns the sealed envelope as hex and checks the two trailing zero bytes.
std::string sealed(_QLT_API_CTX* ctx, const Bytes& data) {
  unsigned char* out = nullptr;
  int n = 0;
  EXPECT_EQ(QLT_CRYPT_EncryptExKorvelWebV3(ctx, data.data(), int(data.size()), &out, &n), 0);
  EXPECT_TRUE(endsInTwoZeros(out, n));
  std::string h = hex(out, size_t(n));
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return h;
}

// Returns the opened data as hex, or "rc N" on failure, and frees the output either way.
std::string opened(_QLT_API_CTX* ctx, const Bytes& env, int* rc = nullptr) {
  unsigned char* out = nullptr;
  int n = 0;
  int r = QLT_CRYPT_DecryptExKorvelWebV3(ctx, env.data(), int(env.size()), &out, &n);
  if (rc) *rc = r;
  std::string h = r == 0 ? hex(out, size_t(n)) : "rc " + std::to_string(r);
  if (r == 0) {
    EXPECT_TRUE(endsInTwoZeros(out, n));
  }
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return h;
}

TEST(QltCryptEnvelope, BothWaysAgainstThePythonReferenceAndUnlikeTheWebToolkitsKeying) {
  Ctx ctx;
  Bytes one = {0x41};
  std::string e1 = sealed(ctx, one);
  EXPECT_EQ(e1.size(), 2u * 26) << "10 random bytes and one block";
  Bytes data = pseudoRandom(21, 100);
  std::string ours = sealed(ctx, data);
  Bytes r = pseudoRandom(22, 10);
  // The last two requests seal with a fixed R, so the Python envelopes can be opened here; the
  // "web" variants use the other keying and must not open to the data.
  auto answers = reference({"open " + ours, "open " + ours + " web", "open " + e1,
                            "seal " + hex(r) + " " + hex(data), "seal " + hex(r) + " " + hex(data) + " web"});
  EXPECT_EQ(answers[0], hex(data)) << "the key is K[16..31], the IV K[0..15]";
  EXPECT_NE(answers[1], hex(data)) << "the web toolkit's own copy keys the other way round";
  EXPECT_EQ(answers[2], "41");
  EXPECT_EQ(opened(ctx, fromHex(answers[3])), hex(data));
  EXPECT_NE(opened(ctx, fromHex(answers[4])), hex(data));
  EXPECT_NE(sealed(ctx, data), ours) << "a new R every time";
}

TEST(QltCryptEnvelope, TooShortEnvelopesFailWithoutReadingPastThem) {
  Ctx ctx;
  // Every size is below the 26 bytes of the one-byte envelope above.
  for (int n : {1, 10, 11, 25}) {
    unsigned char* env = static_cast<unsigned char*>(malloc(size_t(n)));
    memset(env, 0x30, size_t(n));
    int rc = 0;
    // The copy in a vector is opened first; the direct call then reads the exactly sized malloc
    // block.
    opened(ctx, Bytes(env, env + n), &rc);
    // Garbage in out and len shows that the call clears both on failure.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    int len = 5;
    rc = QLT_CRYPT_DecryptExKorvelWebV3(ctx, env, n, &out, &len);
    EXPECT_NE(rc, 0) << n << " bytes";
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0);
    // Up to 10 bytes the code must be 1008; 11 and 25 need only be nonzero.
    if (n <= 10) {
      EXPECT_EQ(rc, 1008) << n << " bytes";
    }
    EXPECT_EQ(lastError(ctx).message, "failed to decrypt data");
    free(env);
  }
}

}  // namespace

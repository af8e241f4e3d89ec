// The key-object functions on published vectors (Debian's
// python3-cryptography-vectors): RSA keys and EC points built from the
// files' numbers, RSA-OAEP decryption, PKCS#1 v1.5 and ECDSA verification.

#include <cctype>
#include <fstream>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLTTestSupport.h"
#include "pkcs7/RSAPrivateKey.h"
#include "pkcs7/RSAPublicKey.h"

using namespace qlttest;
using qltoolkit::OctetArray;

namespace {

// Each test opens its file below this folder. When the package is missing, openVectors records a
// failure and the loops read nothing. The count checks then fail as well, so the test does not
// pass empty.
const std::string kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/";

// The stream is returned even when it did not open. A missing file is a recorded failure, not a
// fatal one, and the caller's read loop simply ends at once.
std::ifstream openVectors(const std::string& rel) {
  std::ifstream in(kVectors + rel);
  EXPECT_TRUE(in.good()) << kVectors + rel << " missing: install python3-cryptography-vectors";
  return in;
}

// The content of a DER INTEGER holding the hex magnitude.
OctetArray integer(const std::string& hexText) {
  // Only hex digits are kept, so the spaces and line breaks of the vector files drop out of the
  // number.
  std::string h;
  for (char c : hexText)
    if (isxdigit((unsigned char)c)) h += c;
  // An odd digit count gets a leading zero so fromHex sees whole bytes: "abc" becomes "0abc",
  // which gives 0a bc.
  if (h.size() % 2) h = "0" + h;
  Bytes b = fromHex(h);
  while (b.size() > 1 && b[0] == 0) b.erase(b.begin());
  // A top bit set would read as negative in DER, so a zero octet is put in front: "ff" becomes 00
  // ff. The zero-stripping loop above leaves one byte, so zero stays the single octet 00.
  if (b[0] & 0x80) b.insert(b.begin(), 0);
  return OctetArray(b.data(), int(b.size()));
}

// The encoded bytes are copied out of the encoder's OctetArray, so the result does not depend on
// the key object staying alive.
Bytes der(OctetArray* o) { return Bytes(o->getOctetValue(), o->getOctetValue() + o->getOctetLength()); }

// Both numbers pass through integer(), so a modulus with its top bit set is encoded positive.
Bytes rsaPublicDer(const std::string& n, const std::string& e) {
  RSAPublicKey k;
  OctetArray nn = integer(n), ee = integer(e);
  k.setModulus(nn);
  k.setPublicExponent(ee);
  return der(k.doASNEncoding());
}

// The size is counted as four bits per hex digit after the leading zeros. A 256-digit modulus is
// 1024 bits and maps to 511; a top digit such as 7 still counts as four bits. Only the four exact
// sizes map, and every caller skips type 0.
int rsaKeyType(const std::string& nHex) {
  size_t bits = 0;
  std::string h;
  for (char c : nHex)
    if (isxdigit((unsigned char)c)) h += c;
  while (!h.empty() && h[0] == '0') h.erase(0, 1);
  bits = h.size() * 4;
  switch (bits) {
    case 1024: return 511;
    case 2048: return 512;
    case 3072: return 513;
    case 4096: return 514;
    default: return 0;  // the toolkit's key-pair types are these four sizes
  }
}

// The handle is destroyed in the destructor, so it is also released when an ASSERT ends the test
// early.
struct KeyObj {
  _KEY_OBJECT* k = nullptr;
  _QLT_API_CTX* ctx;
  explicit KeyObj(_QLT_API_CTX* c) : ctx(c) {}
  ~KeyObj() { QLT_CRYPT_DestroyKey(ctx, &k); }
};

// "# Label:" blocks of the RSA example files: (label, hex) in file order,
// with ("EXAMPLE", "") at each key and ("PRIVATE", "") at its private half.
std::vector<std::pair<std::string, std::string>> labelledBlocks(std::istream& in) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string line, label, value;
  // A pair is kept only when both the label and the hex are non-empty. A label with no hex lines
  // under it is dropped, and so is hex met before any label.
  auto flush = [&] {
    if (!label.empty() && !value.empty()) out.emplace_back(label, value);
    label.clear();
    value.clear();
  };
  while (std::getline(in, line)) {
    while (!line.empty() && isspace((unsigned char)line.back())) line.pop_back();
    // Every comment line first closes the block being read, so its hex never runs into the next
    // label.
    if (line.rfind("#", 0) == 0) {
      flush();
      if (line.rfind("# Example", 0) == 0 || line.rfind("# =====", 0) == 0) out.emplace_back("EXAMPLE", "");
      if (line == "# Private key") out.emplace_back("PRIVATE", "");
      // "# Modulus:" becomes "Modulus": substr drops the leading "# " and the closing colon.
      if (line.size() > 3 && line.back() == ':') label = line.substr(2, line.size() - 3);
      continue;
    }
    for (char c : line)
      if (isxdigit((unsigned char)c)) value += c;
  }
  flush();
  return out;
}

}  // namespace

TEST(QLTAsymmetricVectors, OaepSha256DecryptsThePublishedCiphertexts) {
  std::ifstream in = openVectors("RSA/oaep-custom/oaep-sha256-sha256.txt");
  Ctx ctx;
  std::map<std::string, std::string> key;
  bool priv = false;
  std::string message;
  int done = 0;
  for (auto& [label, value] : labelledBlocks(in)) {
    // The key fields are cleared at each example so one key's values never fill in for the next
    // key.
    if (label == "EXAMPLE") {
      key.clear();
      priv = false;
    } else if (label == "PRIVATE") {
      priv = true;
    } else if (priv && label != "Message" && label != "Encryption") {
      key[label] = value;
    } else if (label == "Message") {
      message = value;
    } else if (label == "Encryption") {
      // Each Encryption block is decrypted with the key gathered so far and checked against the
      // last Message block read.
      int type = rsaKeyType(key["Modulus"]);
      // Keys of other sizes are skipped without counting toward done.
      if (type == 0) continue;
      RSAPrivateKey k;
      OctetArray parts[8] = {integer(key["Modulus"]),  integer(key["Public exponent"]),
                             integer(key["Exponent"]), integer(key["Prime 1"]),
                             integer(key["Prime 2"]),  integer(key["Prime exponent 1"]),
                             integer(key["Prime exponent 2"]), integer(key["Coefficient"])};
      // The fields are set in the order of the RSAPrivateKey sequence: version 0, modulus, both
      // exponents, primes, CRT exponents, coefficient.
      k.setVersion(0);
      k.setModulus(parts[0]);
      k.setPublicExponent(parts[1]);
      k.setPrivateExponent(parts[2]);
      k.setPrime1(parts[3]);
      k.setPrime2(parts[4]);
      k.setExponent1(parts[5]);
      k.setExponent2(parts[6]);
      k.setCoefficient(parts[7]);
      Bytes privDer = der(k.doASNEncoding());
      KeyObj obj(ctx);
      // Only the private DER is given; the public part is null.
      ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, type, nullptr, 0, privDer.data(), int(privDer.size()), &obj.k), 0);
      Bytes ct = fromHex(value);
      unsigned char* pt = nullptr;
      int ptLen = 0;
      ASSERT_EQ(QLT_CRYPT_AsymmDecrypt(ctx, obj.k, 33, ct.data(), int(ct.size()), &pt, &ptLen), 0);
      EXPECT_EQ(hex(pt, size_t(ptLen)), message);
      // The plaintext buffer the call allocated is released through the toolkit's own free.
      QLT_API_Free(reinterpret_cast<void**>(&pt));
      ++done;
    }
  }
  EXPECT_GE(done, 12);  // the 1024- and 2048-bit keys, six messages each
}

TEST(QLTAsymmetricVectors, Pkcs1v15SignaturesVerify) {
  std::ifstream in = openVectors("RSA/pkcs1v15sign-vectors.txt");
  Ctx ctx;
  QLC_ChangeState(2);  // SHA-1 signatures are checked in non-approved mode
  std::string n, e, message;
  bool priv = false;
  int done = 0;
  for (auto& [label, value] : labelledBlocks(in)) {
    if (label == "EXAMPLE") {
      priv = false;
    } else if (label == "PRIVATE") {
      priv = true;
    } else if (!priv && label == "Modulus") {
      n = value;
    } else if (!priv && label == "Exponent") {
      e = value;
    } else if (label == "Message to be signed") {
      message = value;
    } else if (label == "Signature") {
      int type = rsaKeyType(n);
      if (type == 0) continue;
      Bytes pub = rsaPublicDer(n, e), msg = fromHex(message), sig = fromHex(value);
      KeyObj obj(ctx);
      // Only the public DER is given, so this key object can only verify.
      ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, type, pub.data(), int(pub.size()), nullptr, 0, &obj.k), 0);
      // 1112 is the sign type that the SigVer15 test's map pairs with SHA1.
      EXPECT_EQ(QLT_CRYPT_VerifySign(ctx, obj.k, 1112, msg.data(), int(msg.size()), sig.data(), int(sig.size())), 0);
      // Flipping the low bit of the middle byte (byte 128 of a 256-byte signature) must turn the
      // same check into a failure.
      sig[sig.size() / 2] ^= 1;
      EXPECT_NE(QLT_CRYPT_VerifySign(ctx, obj.k, 1112, msg.data(), int(msg.size()), sig.data(), int(sig.size())), 0);
      ++done;
    }
  }
  EXPECT_EQ(done, 140);  // the seven 1024- and 2048-bit keys, 20 messages each
}

TEST(QLTAsymmetricVectors, SigVer15ResultsAreReproduced) {
  std::ifstream in = openVectors("RSA/FIPS_186-2/SigVer15_186-3.rsp");
  Ctx ctx;
  QLC_ChangeState(2);
  const std::map<std::string, int> signTypes = {
      {"SHA1", 1112}, {"SHA256", 1113}, {"SHA384", 1114}, {"SHA512", 1115}};
  std::map<std::string, std::string> f;
  std::string line;
  int done = 0;
  while (std::getline(in, line)) {
    while (!line.empty() && isspace((unsigned char)line.back())) line.pop_back();
    size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq), value = line.substr(eq + 3);
    // f keeps the last value of each name across cases, so n and e given once in a section still
    // apply to every Msg/S/Result after them.
    f[name] = value;
    // A case is complete only at its Result line; every other line only updates f.
    if (name != "Result") continue;
    auto st = signTypes.find(f["SHAAlg"]);
    int type = rsaKeyType(f["n"]);
    // Cases with a hash outside the map, or a modulus outside the four sizes, are skipped and not
    // counted.
    if (st == signTypes.end() || type == 0) continue;
    Bytes pub = rsaPublicDer(f["n"], f["e"]), msg = fromHex(f["Msg"]), sig = fromHex(f["S"]);
    KeyObj obj(ctx);
    ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, type, pub.data(), int(pub.size()), nullptr, 0, &obj.k), 0);
    int rc = QLT_CRYPT_VerifySign(ctx, obj.k, st->second, msg.data(), int(msg.size()), sig.data(), int(sig.size()));
    // The published verdict is the first letter of Result. rc must be 0 exactly when that letter
    // is 'P'.
    EXPECT_EQ(rc == 0, value[0] == 'P') << f["SHAAlg"] << " " << f["Msg"].substr(0, 16) << " rc " << rc;
    ++done;
  }
  EXPECT_EQ(done, 4 * 4 * 18);  // four sizes, four hashes, 18 cases each
}

TEST(QLTAsymmetricVectors, EcdsaSigVerResultsAreReproduced) {
  struct Curve {
    std::string name, spkiPrefix;
    int keyType;
    size_t bytes;
  };
  const Curve curves[] = {
      {"P-224", "304e301006072a8648ce3d020106052b81040021033a0004", 543, 28},
      {"P-256", "3059301306072a8648ce3d020106082a8648ce3d030107034200" "04", 544, 32},
      {"P-384", "3076301006072a8648ce3d020106052b81040022036200" "04", 546, 48},
  };
  // The vector files drop leading zeros. pad restores the fixed width: for P-224, "ab" becomes 54
  // zeros followed by "ab", 56 digits in all.
  auto pad = [](std::string h, size_t bytes) {
    while (h.size() < bytes * 2) h = "0" + h;
    return h;
  };
  // Approved mode first (SHA-1 on P-224 and P-256 refused), then non-approved.
  for (int pass = 0; pass < 2; ++pass) {
    // The file and the context are fresh for each pass, so the mode change of pass 1 does not
    // reach pass 0.
    std::ifstream in = openVectors("ECDSA/FIPS_186-3/SigVer.rsp");
    Ctx ctx;
    if (pass == 1) QLC_ChangeState(2);
    std::string line, section;
    std::map<std::string, std::string> f;
    int done = 0, refused = 0;
    while (std::getline(in, line)) {
      while (!line.empty() && isspace((unsigned char)line.back())) line.pop_back();
      // Bracketed lines such as "[P-256,SHA-256]" set the section. A Result counts only when its
      // section equals one of the six built below.
      if (line.rfind("[", 0) == 0) section = line;
      size_t eq = line.find(" = ");
      if (eq == std::string::npos) continue;
      std::string name = line.substr(0, eq);
      f[name] = line.substr(eq + 3);
      if (name != "Result") continue;
      for (const Curve& c : curves) {
        for (int signType : {732, 734}) {
          std::string want = "[" + c.name + (signType == 732 ? ",SHA-1]" : ",SHA-256]");
          if (section != want) continue;
          // The public key is the curve's fixed SubjectPublicKeyInfo prefix followed by the padded
          // x and y.
          Bytes pub = fromHex(c.spkiPrefix + pad(f["Qx"], c.bytes) + pad(f["Qy"], c.bytes));
          // The signature is fixed-width R then S: 64 bytes on P-256, 96 on P-384.
          Bytes msg = fromHex(f["Msg"]), sig = fromHex(pad(f["R"], c.bytes) + pad(f["S"], c.bytes));
          KeyObj obj(ctx);
          ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, c.keyType, pub.data(), int(pub.size()), nullptr, 0, &obj.k), 0);
          int rc = QLT_CRYPT_VerifySign(ctx, obj.k, signType, msg.data(), int(msg.size()), sig.data(), int(sig.size()));
          // Refusal is expected only in pass 0, for sign type 732 (paired with SHA-1 above), on
          // curves other than key type 546, which is P-384.
          bool sha1Refused = pass == 0 && signType == 732 && c.keyType != 546;
          if (sha1Refused) {
            EXPECT_EQ(rc, int(0x16000002)) << want;
            ++refused;
          } else {
            EXPECT_EQ(rc == 0, f["Result"][0] == 'P') << want << " " << f["Msg"].substr(0, 16) << " rc " << rc;
          }
          ++done;
        }
      }
    }
    // Six sections match, with 15 cases each.
    EXPECT_EQ(done, 6 * 15);
    // Pass 0 refuses the P-224 and P-256 SHA-1 sections: 2 × 15 = 30.
    EXPECT_EQ(refused, pass == 0 ? 30 : 0);
  }
}

// The session wrapper against the PKI toolkit called directly, and its
// outputs against OpenSSL and Python's hashlib: an openssl CA, an RSA-2048
// signer and its key file written by `openssl pkcs8 -v2 seed-cbc`. Failure
// paths: no context, the refusing functions, the error capture bounds, and
// the wrapper's own guarantees (a non-zero code always recorded, secrets
// wiped on release, no document text in the log, input length bounds).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LogWriter.h"
#include "QLWPQLToolkit.h"
#include "QLWTAPIs.h"
#include "WebToolkitTestHome.h"

namespace qlwtoolkitV2 {
namespace {

using Bytes = std::vector<unsigned char>;

// Both passwords are read through View, so their lengths are strlen without the terminator.
// kKeyPassword encrypts the two PKCS#8 key files. kPfxPassword seals the legacy PFX and the PFX
// made in MadePfxOpensWithOpenSSL.
const char kKeyPassword[] = "wrap-pass";
const char kPfxPassword[] = "pfx-pass";
// The folder of the Python cryptography package's test vectors. PfxReadingOfOpenSSLAndVectorFiles
// reads two PKCS#12 files from it and asserts that each one is non-empty.
const char kVectors[] = "/usr/lib/python3/dist-packages/cryptography_vectors/pkcs12/";

// Runs the command through popen and returns everything it wrote to stdout; stderr is captured
// only when the command redirects it with 2>&1. A non-zero exit status marks the test failed, but
// the output is still returned so the caller can print it next to its own expectation.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run: " << cmd;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (status != 0) ADD_FAILURE() << "failed (" << status << "): " << cmd;
  return out;
}

// Reads the whole file as bytes. A missing or unreadable file gives an empty vector instead of an
// error, and fx() checks for exactly that.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Lowercase hex, two characters per byte, high nibble first. For example, 0xAB gives "ab": 0xAB>>4
// is 10, which gives 'a', and 0xAB&15 is 11, which gives 'b'. Comparing Hex strings makes byte
// mismatches readable in gtest output, and the same form passes the salt to Python's
// bytes.fromhex.
std::string Hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Deterministic pseudo-random bytes from a linear congruential generator modulo 2^32; each byte is
// bits 16 to 23 of the next state. The same n and seed always give the same bytes, so inputs can
// be rebuilt for the outside tools. Different seeds keep inputs apart, such as the 64-byte junk
// (seed 3) and the 16-byte salt (seed 5).
Bytes Pattern(size_t n, unsigned seed = 7) {
  Bytes b(n);
  unsigned s = seed * 2654435761u + 1;
  for (auto& x : b) {
    s = s * 1103515245u + 12345u;
    x = static_cast<unsigned char>(s >> 16);
  }
  return b;
}

// A _UString over bytes the test owns (only read by the wrapper).
_UString View(const Bytes& b) {
  _UString u;
  // No copy is made. The view is valid only while b lives, and it must never be passed to Release,
  // because b owns the memory.
  u.data = const_cast<unsigned char*>(b.data());
  u.length = static_cast<uint32_t>(b.size());
  return u;
}
_UString View(const char* text) {
  _UString u;
  u.data = reinterpret_cast<unsigned char*>(const_cast<char*>(text));
  // The length leaves out the terminating zero, so View("abc") is the three bytes that hash to the
  // SHA-256("abc") digest used in Cases.
  u.length = static_cast<uint32_t>(strlen(text));
  return u;
}

// Takes an output over: checks the two zero bytes after it, copies and releases it.
Bytes Take(_UString& u) {
  Bytes b;
  if (u.data != nullptr) {
    // Reads one and two bytes past length. Every wrapper output checked through Take must be
    // followed by two zero bytes. The bytes are copied before Release because Release ends the
    // buffer.
    EXPECT_EQ(0, u.data[u.length]) << "no zero byte after the data";
    EXPECT_EQ(0, u.data[u.length + 1]) << "no second zero byte after the data";
    b.assign(u.data, u.data + u.length);
  }
  // Release runs even when data is null, so every output handed to Take ends up released whether
  // or not the call filled it.
  u.Release();
  return b;
}

// Parses pairs of hex digits and ignores a trailing odd character, which drops the newline added
// by Python's print. For example, "6162\n" (5 characters) stops when i reaches 4 and yields {0x61,
// 0x62}.
Bytes FromHex(const std::string& out) {
  Bytes b;
  for (size_t i = 0; i + 1 < out.size(); i += 2)
    b.push_back(static_cast<unsigned char>(std::stoi(out.substr(i, 2), nullptr, 16)));
  return b;
}

Bytes FromB64(const std::string& text) {
  // Decodes with Python's base64 module, so the wrapper's Base64 output is checked by an outside
  // decoder. The text goes between single quotes in the shell command, which Base64's alphabet
  // never breaks.
  return FromHex(
      Shell(std::string(QUELLON_PYTHON) + " -c \"import base64;print(base64.b64decode('" + text + "').hex())\""));
}

// The outside material of one test program, made once by openssl.
struct Fixture {
  // The folder of the openssl outputs. It ends in '/', so file names are appended directly.
  std::string dir;
  // DER files read back after the openssl run: the CA and signer certificates, the signer's PKCS#8
  // key file under kKeyPassword, its PKCS#1 private key, its RSAPublicKey, and the legacy PFX
  // under kPfxPassword.
  Bytes caCert, signCert, keyFile, pkcs1Key, rsaPublicKey, legacyPfx;
  Bytes kmCert, kmKeyFile;  // a key-management (keyEncipherment) pair
  Bytes plain, rsaCipher;   // openssl's PKCS#1 v1.5 encryption of plain
};

// Removes the fixture folder when the test program ends.
struct FolderRemover {
  std::string dir;
  // Runs at program exit as a function-local static and deletes the fixture folder with everything
  // the tests wrote into it.
  ~FolderRemover() {
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
  }
};

// Builds the fixture on the first call and returns the same object afterwards, so the RSA keys are
// generated once per test program and reused by every test.
const Fixture& fx() {
  static Fixture f;
  static bool made = false;
  if (made) return f;
  made = true;
  // The process id keeps two test programs running at once from sharing a folder.
  f.dir = "/tmp/qlwrap_" + std::to_string(getpid()) + "/";
  // This is constructed only when the fixture is first made, so no folder is removed in a run that
  // never called fx().
  static FolderRemover remover;
  remover.dir = f.dir;
  std::string pw(kKeyPassword), pfx(kPfxPassword);
  // The steps are chained with &&, so the first failing step stops the rest. Shell then marks the
  // test failed, and the ReadFile calls below return empty vectors for the missing files. The
  // signer certificate gets digitalSignature and nonRepudiation, and the km certificate gets
  // keyEncipherment. The CA issues both. The seed-cbc key files need the legacy provider next to
  // the default one.
  Shell("mkdir -p " + f.dir + " && cd " + f.dir +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=WrapCA -days 30"
        " -addext basicConstraints=critical,CA:TRUE 2>/dev/null"
        " && openssl req -newkey rsa:2048 -nodes -keyout sign.key -out sign.csr -subj /CN=wrapper 2>/dev/null"
        " && printf 'keyUsage=critical,digitalSignature,nonRepudiation\\n' > sign.ext"
        " && openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile sign.ext"
        " -out sign.pem 2>/dev/null"
        " && openssl x509 -in sign.pem -outform DER -out sign.der"
        " && openssl x509 -in ca.pem -outform DER -out ca.der"
        " && openssl pkey -in sign.key -pubout -out sign.pub"
        " && openssl rsa -in sign.key -traditional -outform DER -out sign.p1 2>/dev/null"
        " && openssl rsa -in sign.key -RSAPublicKey_out -outform DER -out sign.rsapub 2>/dev/null"
        " && openssl pkcs8 -topk8 -v2 seed-cbc -v2prf hmacWithSHA1 -provider legacy -provider default -in sign.key"
        " -outform DER -passout pass:" +
        pw +
        " -out sign.kf"
        " && openssl pkcs12 -export -legacy -inkey sign.key -in sign.pem -passout pass:" +
        pfx +
        " -out legacy.p12"
        " && openssl req -newkey rsa:2048 -nodes -keyout km.key -out km.csr -subj /CN=wrapper-km 2>/dev/null"
        " && printf 'keyUsage=critical,keyEncipherment\\n' > km.ext"
        " && openssl x509 -req -in km.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile km.ext"
        " -out km.pem 2>/dev/null"
        " && openssl x509 -in km.pem -outform DER -out km.der"
        " && openssl pkcs8 -topk8 -v2 seed-cbc -v2prf hmacWithSHA1 -provider legacy -provider default -in km.key"
        " -outform DER -passout pass:" +
        pw + " -out km.kf");
  f.caCert = ReadFile(f.dir + "ca.der");
  f.signCert = ReadFile(f.dir + "sign.der");
  f.keyFile = ReadFile(f.dir + "sign.kf");
  f.pkcs1Key = ReadFile(f.dir + "sign.p1");
  f.rsaPublicKey = ReadFile(f.dir + "sign.rsapub");
  f.legacyPfx = ReadFile(f.dir + "legacy.p12");
  f.kmCert = ReadFile(f.dir + "km.der");
  f.kmKeyFile = ReadFile(f.dir + "km.kf");
  // 100 bytes fits under the PKCS#1 v1.5 limit of 256 − 11 = 245 bytes for a 2048-bit key.
  f.plain = Pattern(100, 23);
  WriteFile(f.dir + "plain.bin", f.plain);
  // pkeyutl pads with random bytes, so the wrapper cannot reproduce this ciphertext. Only its
  // decryption back to plain can be compared.
  Shell("openssl pkeyutl -encrypt -pubin -inkey " + f.dir + "sign.pub -in " + f.dir + "plain.bin -out " + f.dir +
        "cipher.bin");
  f.rsaCipher = ReadFile(f.dir + "cipher.bin");
  // Only four of the files are checked here. An empty file among the others shows up as a failure
  // in the test that uses it.
  EXPECT_FALSE(f.keyFile.empty() || f.signCert.empty() || f.legacyPfx.empty() || f.kmKeyFile.empty())
      << "fixtures not made";
  return f;
}

// A context for the direct calls, and its last error.
struct Direct {
  // InitAPI fills this pointer and FinishAPI takes its address to close it, so each Direct owns
  // one context for its C++ scope.
  _QLT_API_CTX* c = nullptr;
  Direct() { EXPECT_EQ(0, QLT_API_InitAPI(&c, nullptr)); }
  ~Direct() { QLT_API_FinishAPI(&c); }
  // Returns the context's last error text and hands the toolkit's buffer back to QLT_API_Free. A
  // null message gives an empty string, so it compares equal to a wrapper that recorded no text.
  std::string Message() {
    char* m = nullptr;
    QLT_API_GetLastError(c, &m);
    std::string s = m ? m : "";
    QLT_API_Free(reinterpret_cast<void**>(&m));
    return s;
  }
};

// Copies n bytes when p is set, then frees p through the toolkit's own allocator. A null p gives
// an empty vector and still reaches QLT_API_Free.
Bytes TakeToolkit(unsigned char* p, size_t n) {
  Bytes b(p, p + (p ? n : 0));
  void* v = p;
  QLT_API_Free(&v);
  return b;
}

// Output slots for a direct call. p receives the buffer, and the length comes back in n (int) or
// un (unsigned int), depending on the QLT_ function's signature.
struct DirectOut {
  void* p = nullptr;
  unsigned int un = 0;
  int n = 0;
  // Some calls take unsigned char** while others take void**. u() gives the same slot under the
  // first type, so one DirectOut serves both.
  unsigned char** u() { return reinterpret_cast<unsigned char**>(&p); }
  // A positive n wins, otherwise un is used. QLT_PKCS5_PBKDF reports no length, so its case sets n
  // by hand.
  Bytes Take() { return TakeToolkit(static_cast<unsigned char*>(p), n > 0 ? size_t(n) : un); }
};

// The wrapper's last error text, or an empty string when nothing was recorded.
std::string WrapperText(QLWPQLToolkit& w) {
  std::string t;
  w.GetQLTLastErrorMessage(t);
  return t;
}

// One operation through the wrapper and the same QLT_ call made directly;
// bad selects the failing input.
struct Case {
  const char* name;
  // The code the wrapper must return when the bad input fails. The direct call returns the
  // toolkit's own code instead, and the wrapper must record that code as its last error code.
  int family;
  // wrap and direct take the same bad flag, so both run the same operation on the same input. wrap
  // writes into a _UString and direct into a DirectOut.
  std::function<int(QLWPQLToolkit&, bool, _UString&)> wrap;
  std::function<int(_QLT_API_CTX*, bool, DirectOut&)> direct;
};

// Builds the table anew on each call. The byte inputs are function statics, so both lambdas of a
// case and every call to Cases() share the same bytes.
std::vector<Case> Cases() {
  const Fixture& f = fx();
  // 1000 pattern bytes signed, hashed and encrypted by several cases. Statics are not captured by
  // the lambdas but referred to directly.
  static const Bytes data = Pattern(1000);
  static const Bytes abc = {'a', 'b', 'c'};
  static const Bytes digest =
      FromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // SHA-256("abc")
  static const Bytes junk = Pattern(64, 3);
  static const Bytes salt = Pattern(16, 5);
  // Views over the password literals, copied into the lambdas. The bad one fails every key-file
  // decryption below.
  _UString pw = View(kKeyPassword), bad = View("not-the-password");
  // A signed message made once, attached and detached.
  static Bytes attached, detached;
  // The signed messages are made once with direct calls under the good password. Later Cases()
  // calls find attached non-empty and skip this step.
  if (attached.empty()) {
    Direct d;
    DirectOut a, b;
    Bytes cert = f.signCert, key = f.keyFile, body = data;
    // Type 70 gives the attached form and 71 the detached form, matching
    // SignedDataOfBothTypesVerifiesWithOpenSSL, where 71 needs -content.
    QLT_CMS_SignedData(d.c, 1113, 70, (unsigned char*)kKeyPassword, int(strlen(kKeyPassword)), cert.data(),
                       int(cert.size()), key.data(), int(key.size()), body.data(), int(body.size()), &a.p, &a.un);
    QLT_CMS_SignedData(d.c, 1113, 71, (unsigned char*)kKeyPassword, int(strlen(kKeyPassword)), cert.data(),
                       int(cert.size()), key.data(), int(key.size()), body.data(), int(body.size()), &b.p, &b.un);
    attached = a.Take();
    detached = b.Take();
  }
  const Bytes& rsaCipher = f.rsaCipher;
  static const Bytes contentKey = Pattern(16, 41);
  static Bytes encrypted;  // EncryptedData of data under contentKey
  // Made once with cipher 1022 under the 16-byte contentKey. The decryption case compares the
  // wrapper's opening of it with the direct call's.
  if (encrypted.empty()) {
    Direct d;
    DirectOut e;
    Bytes k = contentKey, body = data;
    QLT_CMS_EncryptedData(d.c, 1022, k.data(), int(k.size()), body.data(), int(body.size()), &e.p, &e.un);
    encrypted = e.Take();
  }
  // Short adapters from strings and byte vectors to the non-const pointer and int length that the
  // QLT_ functions take.
  auto P = [](const char* s) { return (unsigned char*)s; };
  auto N = [](const char* s) { return int(strlen(s)); };
  auto B = [](const Bytes& b) { return const_cast<unsigned char*>(b.data()); };
  auto L = [](const Bytes& b) { return int(b.size()); };
  const char* goodPw = kKeyPassword;
  const char* badPw = "not-the-password";

  return {
      {"CRYPT_GenerateHASH", 46020000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) {
         // The failing input is an empty _UString for the wrapper and a null pointer with length 0
         // for the direct call.
         return w.CRYPT_GenerateHASH(221, b ? _UString() : View(data), &o);
       },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         return QLT_CRYPT_GenerateHASH(c, 221, b ? nullptr : data.data(), b ? 0 : L(data), o.u(), &o.n);
       }},
      {"CRYPT_GenerateMassHash", 46020000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) { return w.CRYPT_GenerateMassHash(b ? 9999 : 221, View(data), &o); },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         // For the bad case, the direct side compares against the toolkit refusing hash id 9999 at
         // initialisation, the step where the wrapper's mass hash fails. The good case uses a
         // one-shot hash, because the piecewise mass hash must give the same digest as hashing all
         // the bytes at once.
         if (b) {
           CRYPTO_CTX* h = nullptr;
           return QLT_CRYPT_HASHInit(c, 9999, &h);
         }
         return QLT_CRYPT_GenerateHASH(c, 221, data.data(), L(data), o.u(), &o.n);
       }},
      {"CRYPT_GenSignatureValue", 46000000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) {
         // The bad case differs only in the password, so the key file fails to decrypt and nothing
         // is signed.
         return w.CRYPT_GenSignatureValue(1113, b ? bad : pw, View(f.signCert), View(f.keyFile), View(data), &o);
       },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         const char* p = b ? badPw : goodPw;
         return QLT_CRYPT_GenSignatureValue(c, 1113, P(p), N(p), B(f.signCert), L(f.signCert), B(f.keyFile),
                                            L(f.keyFile), B(data), L(data), o.u(), &o.n);
       }},
      {"GenSignatureValueWithDigest", 46000000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) {
         // Signs a precomputed digest. 221 is the same hash id that produces SHA-256 in the hash
         // cases, and digest is SHA-256 of "abc".
         return w.GenSignatureValueWithDigest(221, b ? bad : pw, View(f.signCert), View(f.keyFile), View(digest), &o);
       },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         const char* p = b ? badPw : goodPw;
         return QLT_CRYPT_GenSignatureValueWithDigest(c, P(p), N(p), B(f.signCert), L(f.signCert), B(f.keyFile),
                                                      L(f.keyFile), 221, B(digest), L(digest), o.u(), &o.n);
       }},
      {"CERT_DecryptPrikey", 43010000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) { return w.CERT_DecryptPrikey(b ? bad : pw, View(f.keyFile), &o); },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         const char* p = b ? badPw : goodPw;
         // Decrypts the PKCS#8 key file into the raw private key; a wrong password makes the
         // toolkit refuse it.
         return QLT_CERT_DecryptPrikey(c, P(p), N(p), B(f.keyFile), L(f.keyFile), &o.p, &o.un);
       }},
      {"PKCS5_PBKDF", 46090000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) { return w.PKCS5_PBKDF(b ? 99 : 63, pw, View(salt), 1000, 32, &o); },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         // The bad case uses the unknown kdf id 99. Id 63 is the one that matches hashlib's sha256
         // in PBKDF2MatchesHashlib. The call writes only a pointer, so the requested length of 32
         // is stored in o.n for Take.
         int rc = QLT_PKCS5_PBKDF(c, b ? 99 : 63, P(goodPw), N(goodPw), B(salt), L(salt), 1000, 32,
                                  reinterpret_cast<char**>(&o.p));
         o.n = 32;
         return rc;
       }},
      {"CMS_VerifySignedData", 46010000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) { return w.CMS_VerifySignedData(View(b ? junk : attached), &o); },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         // Junk bytes are not a CMS message. The good input is the attached message, whose
         // verification returns its content for comparison.
         const Bytes& in = b ? junk : attached;
         return QLT_CMS_VerifySignedData(c, B(in), L(in), &o.p, &o.un);
       }},
      {"CMS_VerifySignedDataWithContent", 46010000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) {
         return w.CMS_VerifySignedDataWithContent(View(b ? junk : data), View(detached), &o);
       },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         // In the bad case junk stands where the content should be, so the detached signature no
         // longer matches. On success, the direct side then reads certificate 0 from the detached
         // message, which shows that the wrapper's single output is the signer certificate.
         const Bytes& in = b ? junk : data;
         int rc = QLT_CMS_VerifySignedDataWithContent(c, B(in), L(in), B(detached), L(detached));
         if (rc != 0) return rc;
         return QLT_CMS_GetCertWithSignedData(c, 0, B(detached), L(detached), &o.p, &o.un);
       }},
      {"CRYPT_AsymmDecryptWithCert", 46050000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) {
         // 31 is the id that opens openssl's PKCS#1 v1.5 ciphertext here. The bad password keeps
         // the key file from decrypting.
         return w.CRYPT_AsymmDecryptWithCert(31, b ? bad : pw, View(f.signCert), View(f.keyFile), View(rsaCipher), &o);
       },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         const char* p = b ? badPw : goodPw;
         return QLT_CRYPT_AsymmDecryptWithCert(c, 31, P(p), N(p), B(f.signCert), L(f.signCert), B(f.keyFile),
                                               L(f.keyFile), B(rsaCipher), L(rsaCipher), o.u(), &o.n);
       }},
      {"CRYPT_GetRSAPrivateKeyInfo(d)", 43000000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) {
         _UString n, e, p, q, dp, dq, qi;
         // o takes the third component, matching the direct call's third output slot. The seven
         // other components are taken and released so none of them is left behind.
         int rc = w.CRYPT_GetRSAPrivateKeyInfo(View(b ? junk : f.pkcs1Key), &n, &e, &o, &p, &q, &dp, &dq, &qi);
         for (_UString* u : {&n, &e, &p, &q, &dp, &dq, &qi}) Take(*u);
         return rc;
       },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         const Bytes& in = b ? junk : f.pkcs1Key;
         DirectOut x[7];
         // x[0] and x[1] come before o, and x[2] to x[6] come after it, in the same order as the
         // wrapper's outputs.
         int rc = QLT_CRYPT_GetRSAPrivateKeyInfo(c, B(in), L(in), x[0].u(), &x[0].n, x[1].u(), &x[1].n, o.u(), &o.n,
                                                 x[2].u(), &x[2].n, x[3].u(), &x[3].n, x[4].u(), &x[4].n, x[5].u(),
                                                 &x[5].n, x[6].u(), &x[6].n);
         for (auto& d : x) d.Take();
         return rc;
       }},
      {"CRYPT_GetRSAPublicKeyInfo(n)", 42080000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) {
         _UString e;
         // o takes the first component. The exponent e is released without being compared.
         int rc = w.CRYPT_GetRSAPublicKeyInfo(View(b ? junk : f.rsaPublicKey), &o, &e);
         Take(e);
         return rc;
       },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         const Bytes& in = b ? junk : f.rsaPublicKey;
         DirectOut e;
         int rc = QLT_CRYPT_GetRSAPublicKeyInfo(c, B(in), L(in), o.u(), &o.n, e.u(), &e.n);
         e.Take();
         return rc;
       }},
      {"CRYPT_VerifyHASH", 46030000,
       [=](QLWPQLToolkit& w, bool b, _UString&) { return w.CRYPT_VerifyHASH(221, View(b ? junk : abc), View(digest)); },
       [=](_QLT_API_CTX* c, bool b, DirectOut&) {
         // junk does not hash to SHA-256("abc"), so the bad case is a digest mismatch, not
         // malformed input. This case has no output, so the comparison is on return codes and
         // texts alone.
         Bytes in = b ? junk : abc;
         return QLT_CRYPT_VerifyHASH(c, 221, in.data(), L(in), B(digest), L(digest));
       }},
      {"CMS_DecEncryptedData", 46050000,
       // EncryptedData carries no integrity check: under a wrong key the last
       // block has valid padding about once in 400 random IVs and opens to
       // garbage, so the failing input is a message that does not decode.
       [=](QLWPQLToolkit& w, bool b, _UString& o) {
         return w.CMS_DecEncryptedData(View(b ? junk : encrypted), View(contentKey), &o);
       },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         const Bytes& in = b ? junk : encrypted;
         // The argument order differs: the wrapper takes the message then the key, while the
         // direct call takes the key then the message.
         return QLT_CMS_DecEncryptedData(c, B(contentKey), L(contentKey), B(in), L(in), &o.p, &o.un);
       }},
      {"CMS_GetCertWithSignedData", 46010000,
       [=](QLWPQLToolkit& w, bool b, _UString& o) {
         std::string text;
         // This overload of the wrapper takes Base64 text, produced here by the wrapper's own
         // encoder. The direct call gets the DER bytes.
         w.UTIL_Base64Encode(View(attached), text);
         // Index 0 reads a certificate out of the message, and index 5 is the failing input.
         return w.CMS_GetCertWithSignedData(b ? 5 : 0, text, &o);
       },
       [=](_QLT_API_CTX* c, bool b, DirectOut& o) {
         return QLT_CMS_GetCertWithSignedData(c, b ? 5 : 0, B(attached), L(attached), &o.p, &o.un);
       }},
  };
}

// Each case runs twice, each time with a fresh wrapper and a fresh context. On good input the
// outputs must be byte-identical and the last code zero. On bad input the wrapper must mirror the
// toolkit's failure.
TEST(QLWPQLToolkit, OperationsGiveTheDirectCallsOutputAndOnFailureItsCodeAndText) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    {
      QLWPQLToolkit w;
      Direct d;
      _UString got;
      DirectOut want;
      // The direct call runs first. If it fails, the case's setup is wrong, and the assertion
      // stops the test with the toolkit's message.
      int wantRc = c.direct(d.c, false, want);
      ASSERT_EQ(0, wantRc) << d.Message();
      ASSERT_EQ(0, c.wrap(w, false, got)) << WrapperText(w);
      // Take on got also checks the wrapper's two trailing zero bytes and releases the output.
      EXPECT_EQ(Hex(want.Take()), Hex(Take(got)));
      EXPECT_EQ(0u, w.GetQLTLastErrorCode());
    }
    {
      QLWPQLToolkit w;
      Direct d;
      _UString got;
      DirectOut want;
      // want.Take() frees whatever the direct call left behind, even when it failed.
      int wantRc = c.direct(d.c, true, want);
      want.Take();
      ASSERT_NE(0, wantRc);
      // The wrapper returns its family code, but the next lines require the toolkit's numeric code
      // and text to be recorded unchanged.
      EXPECT_EQ(c.family, c.wrap(w, true, got));
      // A failing operation must hand back no partial output.
      EXPECT_EQ(nullptr, got.data);
      EXPECT_EQ(static_cast<unsigned>(wantRc), w.GetQLTLastErrorCode());
      EXPECT_EQ(d.Message(), WrapperText(w));
    }
  }
}

// ---- Outside references ----

TEST(QLWPQLToolkit, SignedDataOfBothTypesVerifiesWithOpenSSL) {
  const Fixture& f = fx();
  Bytes data = Pattern(1024, 11);
  WriteFile(f.dir + "content.bin", data);
  // Type 70 carries the content inside the message, and type 71 leaves it out.
  for (int type : {70, 71}) {
    SCOPED_TRACE(type);
    QLWPQLToolkit w;
    std::string b64;
    ASSERT_EQ(0, w.CMS_SignedData(1113, type, View(kKeyPassword), View(f.signCert), View(f.keyFile), View(data), b64))
        << WrapperText(w);
    std::string p7 = f.dir + "sd" + std::to_string(type) + ".p7";
    WriteFile(p7, FromB64(b64));
    // The detached message holds no content, so openssl gets the original bytes through -content.
    std::string content = type == 71 ? " -content " + f.dir + "content.bin" : "";
    // -purpose any stops openssl from judging the signer certificate's intended use. openssl
    // prints its verification verdict on stderr, so 2>&1 is needed to capture it.
    std::string out = Shell("openssl cms -verify -binary -inform DER -in " + p7 + " -CAfile " + f.dir + "ca.pem" +
                            " -purpose any" + content + " -out " + f.dir + "out.bin 2>&1");
    EXPECT_NE(std::string::npos, out.find("Verification successful")) << out;
    // out.bin holds the content openssl took from the message or from -content. It must equal the
    // signed bytes.
    EXPECT_EQ(data, ReadFile(f.dir + "out.bin"));
  }
}

TEST(QLWPQLToolkit, SignatureValueVerifiesWithOpenSSLDgst) {
  const Fixture& f = fx();
  Bytes data = Pattern(3000, 13);
  QLWPQLToolkit w;
  _UString sig;
  // The raw signature must pass openssl dgst -sha256 -verify with the signer's public key, which
  // shows that id 1113 signs the SHA-256 of the data in a form openssl accepts.
  ASSERT_EQ(0,
            w.CRYPT_GenSignatureValue(1113, View(kKeyPassword), View(f.signCert), View(f.keyFile), View(data), &sig));
  WriteFile(f.dir + "dgst.bin", data);
  WriteFile(f.dir + "dgst.sig", Take(sig));
  std::string out = Shell("openssl dgst -sha256 -verify " + f.dir + "sign.pub -signature " + f.dir + "dgst.sig " +
                          f.dir + "dgst.bin");
  EXPECT_NE(std::string::npos, out.find("Verified OK")) << out;
  // The Base64 form carries the same bytes.
  std::string b64;
  // PKCS#1 v1.5 RSA signing is deterministic, so the Base64 overload must give exactly the bytes
  // of the first signature.
  ASSERT_EQ(0, w.CRYPT_GenSignatureValue(1113, View(kKeyPassword), View(f.signCert), View(f.keyFile), View(data), b64));
  EXPECT_EQ(ReadFile(f.dir + "dgst.sig"), FromB64(b64));
}

TEST(QLWPQLToolkit, MassHashMatchesHashlibAndFeedsPiecesOf10240) {
  struct Row {
    size_t length;
    int updates;
  } rows[] = {{0, 0}, {10240, 1}, {10241, 2}, {30000, 3}};
  const Fixture& f = fx();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.length);
    Bytes data = Pattern(r.length, 17);
    WriteFile(f.dir + "mass.bin", data);
    // Python prints the hex digest plus a newline, and substr(0, 64) keeps the 64 hex digits of
    // SHA-256.
    std::string want = Shell(std::string(QUELLON_PYTHON) + " -c \"import hashlib,sys;print(hashlib.sha256(open('" +
                             f.dir + "mass.bin','rb').read()).hexdigest())\"");
    QLWPQLToolkit w;
    _UString out;
#ifdef QUELLON_TEST_HOOKS
    // The update counter is reset for each row. It exists only when the hooks are compiled in;
    // otherwise only the digest is checked.
    wrappertest::hooks().hashUpdates = 0;
#endif
    ASSERT_EQ(0, w.CRYPT_GenerateMassHash(221, View(data), &out)) << WrapperText(w);
#ifdef QUELLON_TEST_HOOKS
    EXPECT_EQ(r.updates, wrappertest::hooks().hashUpdates);
#else
    (void)r.updates;
#endif
    EXPECT_EQ(want.substr(0, 64), Hex(Take(out)));
  }
}

TEST(QLWPQLToolkit, PBKDF2MatchesHashlib) {
  struct Row {
    int kdf;
    const char* digest;
    int iterations, length;
  } rows[] = {{62, "sha1", 2048, 20}, {62, "sha1", 1, 33}, {63, "sha256", 1000, 32}, {63, "sha256", 5, 70}};
  Bytes salt = Pattern(12, 19);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kdf);
    QLWPQLToolkit w;
    _UString out;
    ASSERT_EQ(0, w.PKCS5_PBKDF(r.kdf, View("pbkdf-password"), View(salt), r.iterations, r.length, &out));
    std::string want = Shell(std::string(QUELLON_PYTHON) + " -c \"import hashlib;print(hashlib.pbkdf2_hmac('" +
                             r.digest + "', b'pbkdf-password', bytes.fromhex('" + Hex(salt) + "'), " +
                             std::to_string(r.iterations) + ", " + std::to_string(r.length) + ").hex())\"");
    // Two hex digits per byte; the substr drops Python's trailing newline.
    EXPECT_EQ(want.substr(0, size_t(r.length) * 2), Hex(Take(out)));
  }
}

TEST(QLWPQLToolkit, PfxReadingOfOpenSSLAndVectorFiles) {
  const Fixture& f = fx();
  {
    // An `openssl pkcs12 -export -legacy` file: the certificate as it went
    // in, the key as a key file under the certificate password.
    QLWPQLToolkit w;
    _UString sc, sk, kc, kk;
    // sc and sk come back as the signing certificate and its key, re-wrapped under "new-pass". kc
    // and kk must stay null for this file.
    ASSERT_EQ(0, w.PKCS12_GetCertWithPFX(View(f.legacyPfx), View(kPfxPassword), View("new-pass"), &sc, &sk, &kc, &kk))
        << WrapperText(w);
    EXPECT_EQ(f.signCert, Take(sc));
    EXPECT_EQ(nullptr, kc.data);
    EXPECT_EQ(nullptr, kk.data);
    _UString fromPfx, fromFile;
    // The key taken from the PFX and the fixture's key file are wrapped under different passwords
    // but must decrypt to the same raw key.
    ASSERT_EQ(0, w.CERT_DecryptPrikey(View("new-pass"), sk, &fromPfx));
    ASSERT_EQ(0, w.CERT_DecryptPrikey(View(kKeyPassword), View(f.keyFile), &fromFile));
    EXPECT_EQ(Take(fromFile), Take(fromPfx));
    // sk is released only here, after CERT_DecryptPrikey above has read it.
    Take(sk);
  }
  {
    // A wrong PFX password: the toolkit's MAC check refuses it.
    QLWPQLToolkit w;
    _UString sc, sk, kc, kk;
    // The wrapper answers its family code, and the MAC failure's toolkit code is recorded as the
    // last error code.
    EXPECT_EQ(43010000,
              w.PKCS12_GetCertWithPFX(View(f.legacyPfx), View("wrong"), View("new-pass"), &sc, &sk, &kc, &kk));
    EXPECT_EQ(3419u, w.GetQLTLastErrorCode());
    EXPECT_EQ(nullptr, sc.data);
  }
  // Vector files: AES-256 key bags are a form the reader does not take; the
  // RC2/3DES file's certificate is self-issued, which the reader refuses as
  // no signing certificate. Both answer the reader's family code with the
  // direct call's code.
  for (const char* name : {"cert-key-aes256cbc.p12", "cert-rc2-key-3des.p12"}) {
    SCOPED_TRACE(name);
    Bytes pfx = ReadFile(std::string(kVectors) + name);
    ASSERT_FALSE(pfx.empty());
    Direct d;
    DirectOut o[4];
    // The direct call runs first to learn the toolkit's code. 12 and 8 are the lengths of
    // "cryptography" and "new-pass".
    int want = QLT_PKCS12_GetCertWithPFX(d.c, pfx.data(), int(pfx.size()), (unsigned char*)"cryptography", 12,
                                         (unsigned char*)"new-pass", 8, o[0].u(), &o[0].n, o[1].u(), &o[1].n, o[2].u(),
                                         &o[2].n, o[3].u(), &o[3].n);
    // Every output slot is released, whether or not the failing call filled it.
    for (auto& x : o) x.Take();
    ASSERT_NE(0, want);
    QLWPQLToolkit w;
    _UString sc, sk, kc, kk;
    EXPECT_EQ(44060000, w.PKCS12_GetCertWithPFX(View(pfx), View("cryptography"), View("new-pass"), &sc, &sk, &kc, &kk));
    EXPECT_EQ(static_cast<unsigned>(want), w.GetQLTLastErrorCode());
  }
}

TEST(QLWPQLToolkit, MadePfxOpensWithOpenSSL) {
  const Fixture& f = fx();
  QLWPQLToolkit w;
  _UString pfx;
  // Seals the signer certificate and its key file (opened with kKeyPassword) under kPfxPassword.
  // The two empty _UStrings leave the second pair out.
  ASSERT_EQ(0, w.PKCS12_MakePFX(0, 52, View(kPfxPassword), View(kKeyPassword), View(f.signCert), View(f.keyFile),
                                _UString(), _UString(), &pfx))
      << WrapperText(w);
  WriteFile(f.dir + "made.p12", Take(pfx));
  // -nodes -nocerts prints the private key unencrypted, and pkey -pubout derives its public key in
  // PEM. That PEM must equal sign.pub exactly, which ties the PFX's key to the signer.
  std::string out = Shell("openssl pkcs12 -legacy -in " + f.dir + "made.p12 -passin pass:" + kPfxPassword +
                          " -nodes -nocerts 2>/dev/null | openssl pkey -pubout");
  EXPECT_EQ(Shell("cat " + f.dir + "sign.pub"), out);
}

// ---- Failure paths ----

#ifdef QUELLON_TEST_HOOKS
int FailingInit(_QLT_API_CTX**, char*) { return 1001; }

// FailingInit makes the wrapper's context opening return 1001. The hook is cleared right after the
// constructor, so only this one wrapper fails to open, and it is cleared again after the scope.
TEST(QLWPQLToolkit, ContextThatCannotOpenAnswers40020000) {
  wrappertest::hooks().initApi = FailingInit;
  {
    QLWPQLToolkit w;
    wrappertest::hooks().initApi = nullptr;
    // The constructor records the toolkit's failure code, even though it cannot return one.
    EXPECT_EQ(1001u, w.GetQLTLastErrorCode());
    _UString out;
    std::string text;
    // Each operation that needs the context answers 40020000 and records that code in place of
    // 1001.
    EXPECT_EQ(40020000, w.CRYPT_GenerateHASH(221, View("abc"), &out));
    EXPECT_EQ(40020000u, w.GetQLTLastErrorCode());
    EXPECT_EQ(40020000, w.CERT_DecryptPrikeyTest(View("a"), View("b")));
    EXPECT_EQ(40020000, w.CMS_VerifySignedDataWithContent(1, "a", "QUJD"));
    EXPECT_EQ(40020000, w.CERT_GetSerial(text));
    EXPECT_EQ(40020000, w.CMP_IssueCertificate_SendConf());
    EXPECT_EQ(nullptr, out.data);
    // The helpers need no context.
    EXPECT_EQ(0, w.UTIL_Base64Encode(View("abc"), text));
    EXPECT_EQ("YWJj", text);
  }
  wrappertest::hooks().initApi = nullptr;
}
#endif

// Nothing listens at the issue's CA port (3601); the update and the
// revocation open the key file before connecting, and a certificate is no
// key file (3101).
TEST(QLWPQLToolkit, CmpFailuresAnswerTheFamilyCodeOverTheToolkitCode) {
  const Fixture& f = fx();
  // One out serves every output slot in every row. It must stay null because no call succeeds.
  _UString cert = View(f.signCert), out;
  std::string text;
  struct Row {
    const char* name;
    int family;
    unsigned toolkit;
    std::function<int(QLWPQLToolkit&)> call;
  } rows[] = {
      {"CMP_IssueCertificate", 47000000, 3601u,
       [&](QLWPQLToolkit& w) {
         return w.CMP_IssueCertificate("127.0.0.1", 4502, "ref", "auth", 440, View("pw"), &out, &out, &out, &out);
       }},
      {"CMP_UpdateCertificate_NoConf", 47010000, 3101u,
       [&](QLWPQLToolkit& w) {
         return w.CMP_UpdateCertificate_NoConf("127.0.0.1", 4502, 2, View("pw"), cert, cert, &out, &out, &out, &out,
                                               &out);
       }},
      {"CMP_RevokeCertificate", 47020000, 3101u,
       [&](QLWPQLToolkit& w) {
         return w.CMP_RevokeCertificate("127.0.0.1", 4502, View("pw"), cert, cert, _UString(), 1);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QLWPQLToolkit w;
    // The return value is the family code, while the last error code keeps the toolkit's specific
    // code.
    EXPECT_EQ(r.family, r.call(w));
    EXPECT_EQ(r.toolkit, w.GetQLTLastErrorCode());
    EXPECT_EQ(nullptr, out.data);
  }
}

// The trust lists and the directory fetch reach the toolkit: the lists
// take the certificate, and a certificate naming no directory fails with
// the toolkit's own code under the family code.
TEST(QLWPQLToolkit, TrustListsAndDirectoryFetchReachTheToolkit) {
  const Fixture& f = fx();
  _UString cert = View(f.signCert), out;
  QLWPQLToolkit w;
  EXPECT_EQ(0, w.CERT_SetTrustRootCACert(cert));
  EXPECT_EQ(0, w.CERT_SetCACert(cert.data, int(cert.length)));
  // A fetch for a certificate that names no directory fails with 42150000. The next two checks
  // require a real toolkit code to be recorded: non-zero and different from 1002.
  EXPECT_EQ(42150000, w.CERT_GetCertDataFromLDAP(1, cert, &out));
  EXPECT_NE(1002u, w.GetQLTLastErrorCode());
  EXPECT_NE(0u, w.GetQLTLastErrorCode());
  EXPECT_EQ(nullptr, out.data);
  // The certificate verification judges now: the test certificate does
  // not chain to a listed trust root.
  QLWPQLToolkit v;
  EXPECT_EQ(42000000, v.CERT_VerifyCertificate(1201, cert));
  EXPECT_NE(1002u, v.GetQLTLastErrorCode());
  EXPECT_NE(0u, v.GetQLTLastErrorCode());
}

#ifdef QUELLON_TEST_HOOKS
// The text the fake error getter returns. Each row sets it before its wrapper runs.
const char* g_fakeMessage = nullptr;
// Returns a zero-filled copy of g_fakeMessage with three spare zero bytes, so the text is
// terminated whatever its length, together with code 1008.
int FakeLastError(_QLT_API_CTX*, char** message) {
  size_t n = strlen(g_fakeMessage);
  *message = static_cast<char*>(calloc(1, n + 3));
  memcpy(*message, g_fakeMessage, n);
  return 1008;
}

TEST(QLWPQLToolkit, ToolkitTextIsKeptWholeUpTo511BytesAndCutTo510Beyond) {
  struct Row {
    size_t length, kept;
  } rows[] = {{600, 510}, {512, 510}, {511, 511}, {20, 20}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.length);
    std::string message(r.length, 'm');
    g_fakeMessage = message.c_str();
    wrappertest::hooks().getLastError = FakeLastError;
    QLWPQLToolkit w;
    _UString out;
    // Empty input makes the hash fail, as in the failing case of Cases, which sends the wrapper to
    // the error capture.
    EXPECT_EQ(46020000, w.CRYPT_GenerateHASH(221, _UString(), &out));
    wrappertest::hooks().getLastError = nullptr;
    EXPECT_EQ(1008u, w.GetQLTLastErrorCode());
    EXPECT_EQ(std::string(r.kept, 'm'), WrapperText(w));
  }
}
#endif

TEST(QLWPQLToolkit, SuccessLeavesNoTextAndEmptyBase64DecodesToNothing) {
  QLWPQLToolkit w;
  _UString out;
  // 220 is another hash id. This test needs only a successful call.
  ASSERT_EQ(0, w.CRYPT_GenerateHASH(220, View("abc"), &out));
  Take(out);
  std::string text = "kept";
  // After a success the message getter returns 0 and leaves the caller's string as it was.
  EXPECT_EQ(0u, w.GetQLTLastErrorMessage(text));
  EXPECT_EQ("kept", text);
  // Empty text, a null pointer, and text with no Base64 characters all decode to nothing, with
  // code 0 and a null, zero-length output.
  EXPECT_EQ(0, w.UTIL_Base64Decode(std::string(), &out));
  EXPECT_EQ(0, w.UTIL_Base64Decode(static_cast<const char*>(nullptr), &out));
  EXPECT_EQ(0, w.UTIL_Base64Decode("\r\n!!  ", &out));
  EXPECT_EQ(nullptr, out.data);
  EXPECT_EQ(0u, out.length);
  // The CR LF inside the text is skipped: "YWJj" decodes to "abc" and "ZA==" to "d".
  ASSERT_EQ(0, w.UTIL_Base64Decode("YWJj\r\nZA==", &out));
  EXPECT_EQ(Bytes({'a', 'b', 'c', 'd'}), Take(out));
  // A truncated last group is the decoder's own code.
  EXPECT_EQ(-1, w.UTIL_Base64Decode("YWJjZ", &out));
  EXPECT_EQ(nullptr, out.data);
}

TEST(QLWPQLToolkit, Base64OfAGivenUpBlockIsTheWholeEncodingAcrossPieceEdges) {
  // kPiece = 3 << 18 = 786432 bytes, a multiple of 3, so each piece encodes to whole groups with
  // no padding at the joins. The sizes sit just below, at and above one and two pieces. For
  // example, 2*kPiece+4 leaves a 4-byte tail that ends in "==".
  constexpr size_t kPiece = 3 << 18;
  for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(4), kPiece - 1, kPiece, kPiece + 1, kPiece + 2,
                   2 * kPiece + 4}) {
    SCOPED_TRACE(n);
    const Bytes data = Pattern(n, 11);
    QLWPQLToolkit w;
    std::string whole;
    ASSERT_EQ(0, w.UTIL_Base64Encode(View(data), whole));
    _UString block;
    // The block is allocated with malloc because UTIL_Base64EncodeTaking takes it over. The
    // returned text is also released with free below.
    block.data = static_cast<unsigned char*>(malloc(n));
    ASSERT_NE(block.data, nullptr);
    memcpy(block.data, data.data(), n);
    block.length = static_cast<uint32_t>(n);
    char* text = nullptr;
    ASSERT_EQ(0, w.UTIL_Base64EncodeTaking(&block, &text));
    // The taking form clears block.data once it has consumed the block, so the caller must not
    // free it.
    EXPECT_EQ(block.data, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), whole);
    free(text);
  }
  QLWPQLToolkit w;
  _UString empty;
  char* text = nullptr;
  // An empty block is refused with 44020000, and no text is produced.
  EXPECT_EQ(44020000, w.UTIL_Base64EncodeTaking(&empty, &text));
  EXPECT_EQ(text, nullptr);
}

TEST(QLWPQLToolkit, OperationsWithoutObjectsAndTheDetachedFormsAnswerTheirCodes) {
  QLWPQLToolkit w;
  _UString out;
  // No key object is set yet, so Encrypt answers 40020000 and records that code.
  EXPECT_EQ(40020000, w.CRYPT_Encrypt(View("abc"), &out));
  EXPECT_EQ(40020000u, w.GetQLTLastErrorCode());
  EXPECT_EQ(40020000, w.CRYPT_DestroyKey());
  // This detached form with type 3 answers 46010000 and records it.
  EXPECT_EQ(46010000, w.CMS_VerifySignedDataWithContent(3, "abc", "QUJD"));
  EXPECT_EQ(46010000u, w.GetQLTLastErrorCode());
  // A key object made, used and released.
  Bytes key(16, 0x11), iv(16, 0x22);
  // A 16-byte key and a 16-byte IV; the test needs only success and a round trip.
  ASSERT_EQ(0, w.CRYPT_SetSymmetricKey(1022, 24, View(key), View(iv))) << WrapperText(w);
  _UString enc, dec;
  // The message is exactly 16 bytes, and decryption must give back the same 16 bytes.
  ASSERT_EQ(0, w.CRYPT_Encrypt(View("sixteen byte msg"), &enc)) << WrapperText(w);
  ASSERT_EQ(0, w.CRYPT_Decrypt(enc, &dec));
  EXPECT_EQ(std::string("sixteen byte msg"), std::string(dec.data, dec.data + dec.length));
  Take(enc);
  Take(dec);
  // The key object made above is destroyed with code 0, unlike the earlier call made before any
  // key existed.
  EXPECT_EQ(0, w.CRYPT_DestroyKey());
}

// ---- The wrapper's own guarantees ----

TEST(QLWPQLToolkit, EveryNonZeroAnswerLeavesANonZeroLastCode) {
  {
    QLWPQLToolkit w;
    std::string text;
    int type = 0;
    // Without CERT_Init there is no certificate object. Each getter answers 42030000, records that
    // code and a text, and never returns non-zero with a zero code.
    EXPECT_EQ(42030000, w.CERT_GetSerial(text));
    EXPECT_EQ(42030000u, w.GetQLTLastErrorCode());
    EXPECT_EQ("no certificate object", WrapperText(w));
    EXPECT_EQ(42030000, w.CERT_GetSignatureAlgorithmType(&type));
    EXPECT_EQ(42030000u, w.GetQLTLastErrorCode());
  }
#ifdef QUELLON_TEST_HOOKS
  // A verification that succeeds without content.
  wrappertest::hooks().verifySignedData = [](_QLT_API_CTX*, unsigned char*, int, void** content, unsigned int* length) {
    *content = nullptr;
    *length = 0;
    // Reports success but with null content and length 0. The wrapper must turn this into its own
    // failure code and text.
    return 0;
  };
  {
    QLWPQLToolkit w;
    _UString content, cert;
    // Both the byte and Base64 overloads must report the same failure and leave content null.
    EXPECT_EQ(46010000, w.CMS_VerifySignedData(View("anything"), &content, &cert));
    EXPECT_EQ(46010000u, w.GetQLTLastErrorCode());
    EXPECT_EQ("SignedData has no content", WrapperText(w));
    EXPECT_EQ(46010000, w.CMS_VerifySignedData(std::string("YW55dGhpbmc="), &content));
    EXPECT_EQ(46010000u, w.GetQLTLastErrorCode());
    EXPECT_EQ("SignedData has no content", WrapperText(w));
    EXPECT_EQ(nullptr, content.data);
  }
  wrappertest::hooks().verifySignedData = nullptr;
#endif
}

#ifdef QUELLON_TEST_HOOKS
// One entry per release seen by the hook: the buffer's length and whether every byte was zero at
// that moment.
struct Released {
  size_t length;
  bool wiped;
};
std::vector<Released> g_released;
// The wrapper calls this before releasing a secret buffer. wiped is true only if all n bytes are
// zero, so a zero-length buffer counts as wiped.
void RecordRelease(const unsigned char* p, size_t n) {
  bool wiped = true;
  for (size_t i = 0; i < n; ++i) wiped = wiped && p[i] == 0;
  g_released.push_back({n, wiped});
}

TEST(QLWPQLToolkit, KeysRandomsAndDerivedKeysAreWipedBeforeRelease) {
  const Fixture& f = fx();
  wrappertest::hooks().onWipedRelease = RecordRelease;
  // Requires at least one release, every recorded release wiped, and the largest at least atLeast
  // bytes, so the secret itself was seen and not only small buffers. It then clears the record for
  // the next step.
  auto check = [](const char* what, size_t atLeast) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(g_released.empty());
    size_t largest = 0;
    for (const Released& r : g_released) {
      EXPECT_TRUE(r.wiped);
      largest = r.length > largest ? r.length : largest;
    }
    EXPECT_GE(largest, atLeast);
    g_released.clear();
  };
  {
    QLWPQLToolkit w;
    g_released.clear();
    ASSERT_EQ(0, w.CERT_DecryptPrikeyTest(View(kKeyPassword), View(f.keyFile)));
    // The password check decrypts the key internally and must wipe that copy before returning.
    check("decrypted key of the password check", f.pkcs1Key.size());
    _UString key;
    ASSERT_EQ(0, w.CERT_DecryptPrikey(View(kKeyPassword), View(f.keyFile), &key));
    // The toolkit's copy is wiped inside the call; the caller's copy is wiped only when
    // key.Release() runs.
    check("toolkit copy of the decrypted key", f.pkcs1Key.size());
    key.Release();
    check("the caller's copy of the key", f.pkcs1Key.size());
    _UString dk;
    ASSERT_EQ(0, w.PKCS5_PBKDF(63, View("pw"), View("saltsalt"), 10, 48, &dk));
    check("toolkit copy of the derived key", 48);
    dk.Release();
    check("the caller's derived key", 48);
    _UString n, e, d, p, q, dp, dq, qi;
    ASSERT_EQ(0, w.CRYPT_GetRSAPrivateKeyInfo(View(f.pkcs1Key), &n, &e, &d, &p, &q, &dp, &dq, &qi));
    // 256 bytes is the size of the 2048-bit modulus, the largest of the components.
    check("toolkit copies of the key components", 256);
    for (_UString* u : {&n, &e, &d, &p, &q, &dp, &dq, &qi}) u->Release();
    check("the caller's components", 256);
    _UString plain;
    ASSERT_EQ(0, w.CRYPT_AsymmDecryptWithCert(31, View(kKeyPassword), View(f.signCert), View(f.keyFile),
                                              View(f.rsaCipher), &plain));
    check("toolkit copy of the decrypted data", 100);
    EXPECT_EQ(f.plain, Bytes(plain.data, plain.data + plain.length));
    plain.Release();
    check("the caller's decrypted data", 100);
    std::string cipherB64, plainB64;
    // The encoding runs before the record is cleared, so its releases are not counted against the
    // decryption.
    ASSERT_EQ(0, w.UTIL_Base64Encode(View(f.rsaCipher), cipherB64));
    g_released.clear();
    ASSERT_EQ(0, w.CRYPT_AsymmDecryptWithCert(31, View(kKeyPassword), View(f.signCert), View(f.keyFile), cipherB64,
                                              plainB64));
    // 136 is the Base64 length of the 100-byte plaintext: 4 × ceil(100/3) = 4 × 34 = 136.
    check("decoded input, decrypted data and its Base64 text", 136);
    // The identity-check random and the raw key between decryption and
    // re-encryption.
    Bytes random = Pattern(20, 47);
    _UString withRandom, gotRandom, again, newKey;
    g_released.clear();
    // Re-encrypts the key with the 20-byte random added. The raw key between decryption and
    // re-encryption must be wiped.
    ASSERT_EQ(0, w.CERT_EncryptPrikeyWithVIDRandom(View(kKeyPassword), View(f.keyFile), View(random), &withRandom))
        << WrapperText(w);
    check("raw key of the re-encryption", f.pkcs1Key.size());
    ASSERT_EQ(0, w.CERT_GetVIDRandomWithPrikey(View(kKeyPassword), withRandom, &gotRandom)) << WrapperText(w);
    check("toolkit copy of the random", random.size());
    EXPECT_EQ(random, Take(gotRandom));
    // One call returns both the random and a new key file. The random and the raw key must both be
    // wiped.
    ASSERT_EQ(0, w.CERT_GetVIDRandomAndEncryptPrikey(View(kKeyPassword), withRandom, &gotRandom, &newKey));
    check("random and raw key", f.pkcs1Key.size());
    EXPECT_EQ(random, Take(gotRandom));
    g_released.clear();
    // The key written again carries no random any more.
    EXPECT_EQ(43040000, w.CERT_GetVIDRandomWithPrikey(View(kKeyPassword), newKey, &again));
    Take(newKey);
    Take(withRandom);
  }
  wrappertest::hooks().onWipedRelease = nullptr;
  g_released.clear();
}
#endif

TEST(QLWPQLToolkit, VerificationWithContentLogsLengthsNotTheDocument) {
  const Fixture& f = fx();
  // The folder the logger writes into under the test home.
  const std::string folder = testing::TestHome() + "/Library/Quellon";
  Shell("mkdir -p " + folder);
  const std::string marker = folder + "/quellon.log";
  { std::ofstream(marker) << ""; }
  const char* document = "CONFIDENTIAL-DOCUMENT-BODY-0123456789";
  QLWPQLToolkit w;
  std::string sd;
  ASSERT_EQ(0, w.CMS_SignedData(1113, 71, View(kKeyPassword), View(f.signCert), View(f.keyFile), View(document), sd));
  // Type 1 verifies the plain text against the detached message's Base64 made just above.
  EXPECT_EQ(0, w.CMS_VerifySignedDataWithContent(1, document, sd)) << WrapperText(w);
  remove(marker.c_str());
  std::ifstream in(folder + "/qls_" + quellon::LogDate(time(nullptr)) + ".log", std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_EQ(std::string::npos, log.str().find(document));
  // Neither the document nor the first 40 characters of the message's Base64 may appear in the
  // log.
  EXPECT_EQ(std::string::npos, log.str().find(sd.substr(0, 40)));
  // Only the length is logged. The document is 37 bytes, so the log must hold "content length
  // [37]".
  EXPECT_NE(std::string::npos, log.str().find("content length [" + std::to_string(strlen(document)) + "]"));
}

TEST(QLWPQLToolkit, WrappersNestInOneThreadAndWaitForEachOtherAcrossThreads) {
  // The thread that holds the library lock (an entry point) may make
  // wrappers, one inside another, without waiting on itself.
  {
    // Holds the library lock in this thread, as an entry point does. The two wrappers then take it
    // again in the same thread, which passes only if the lock lets its holder re-enter.
    std::lock_guard<qlwtoolkitV2::LibraryLock> hold(QLWTLock());
    QLWPQLToolkit outer;
    QLWPQLToolkit inner;
    _UString a, b;
    EXPECT_EQ(0, inner.CRYPT_GenerateHASH(221, View("abc"), &a));
    EXPECT_EQ(0, outer.CRYPT_GenerateHASH(221, View("abc"), &b));
    // Both nested wrappers must give the same digest.
    EXPECT_EQ(Take(a), Take(b));
  }
  // Another thread's wrapper waits until this one is gone.
  std::atomic<bool> opened{false};
  std::thread other;
  {
    QLWPQLToolkit w;
    // The other thread's wrapper waits while w is alive, so opened must still be false after the
    // 50 ms sleep.
    other = std::thread([&] {
      QLWPQLToolkit x;
      opened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened) << "a second thread opened a context under a live wrapper";
  }
  // The join comes after w's scope ends; joining while w is alive would wait for a thread that
  // cannot proceed.
  other.join();
  EXPECT_TRUE(opened);
}

TEST(QLWPQLToolkit, InputsLongerThanTheToolkitTakesAnswer40030000) {
  QLWPQLToolkit w;
  unsigned char small[4] = {1, 2, 3, 4};
  _UString huge;
  huge.data = small;
  // INT_MAX + 1 = 2147483648 does not fit the toolkit's int lengths. Only 4 bytes really exist, so
  // the wrapper must refuse on the length alone, before reading any data.
  huge.length = static_cast<uint32_t>(INT_MAX) + 1u;
  _UString out;
  std::string text;
  EXPECT_EQ(40030000, w.CRYPT_GenerateHASH(221, huge, &out));
  EXPECT_EQ(40030000u, w.GetQLTLastErrorCode());
  EXPECT_EQ(40030000, w.UTIL_Base64Encode(huge, text));
  EXPECT_EQ(40030000, w.CERT_DecryptPrikey(View("pw"), huge, &out));
  EXPECT_EQ(nullptr, out.data);
}

// ---- CMS enveloped and encrypted data ----

TEST(QLWPQLToolkit, EnvelopedDataOpensWithOpenSSLAndOpenSSLsEnvelopeOpensHere) {
  const Fixture& f = fx();
  std::string certB64;
  {
    QLWPQLToolkit w;
    // The km certificate in Base64 is the recipient of every envelope below.
    ASSERT_EQ(0, w.UTIL_Base64Encode(View(f.kmCert), certB64));
  }
  Bytes data = Pattern(2000, 29);
  // ARIA-CBC (1042) goes under a national OID that openssl does not map.
  for (int cipher : {1012, 1022, 1032}) {
    SCOPED_TRACE(cipher);
    QLWPQLToolkit w;
    std::string env;
    ASSERT_EQ(0, w.CMS_EnvelopedData(cipher, certB64, View(data), env)) << WrapperText(w);
    WriteFile(f.dir + "env.der", FromB64(env));
    // openssl decrypts with the km certificate and key, and the output must match the data byte
    // for byte.
    Shell("openssl cms -decrypt -binary -inform DER -in " + f.dir + "env.der -recip " + f.dir + "km.pem -inkey " +
          f.dir + "km.key -provider legacy -provider default -out " + f.dir + "env.out");
    EXPECT_EQ(data, ReadFile(f.dir + "env.out"));
  }
  // The text form envelopes the text's bytes.
  {
    QLWPQLToolkit w;
    std::string env;
    // The string overload must envelope exactly the text's bytes, with no terminator added.
    ASSERT_EQ(0, w.CMS_EnvelopedData(1022, certB64, std::string("text to envelope"), env));
    WriteFile(f.dir + "env.der", FromB64(env));
    Shell("openssl cms -decrypt -binary -inform DER -in " + f.dir + "env.der -recip " + f.dir + "km.pem -inkey " +
          f.dir + "km.key -provider legacy -provider default -out " + f.dir + "env.out");
    Bytes got = ReadFile(f.dir + "env.out");
    EXPECT_EQ("text to envelope", std::string(got.begin(), got.end()));
  }
  WriteFile(f.dir + "plain.txt", data);
  // openssl's own envelope, made with SEED for the km certificate. The wrapper opens it with the
  // km key file under kKeyPassword.
  Shell("openssl cms -encrypt -binary -outform DER -seed -in " + f.dir + "plain.txt -out " + f.dir +
        "ossl.env -provider legacy -provider default " + f.dir + "km.pem");
  std::string theirs;
  {
    QLWPQLToolkit w;
    ASSERT_EQ(0, w.UTIL_Base64Encode(View(ReadFile(f.dir + "ossl.env")), theirs));
  }
  QLWPQLToolkit w;
  std::string content;
  ASSERT_EQ(0, w.CMS_DecEnvelopedData(theirs, View(kKeyPassword), View(f.kmCert), View(f.kmKeyFile), content))
      << WrapperText(w);
  // The content comes back as Base64 text, so it is decoded before comparing.
  EXPECT_EQ(data, FromB64(content));
  // A wrong password keeps the km key file closed. The wrapper answers 46050000, and a non-zero
  // toolkit code is recorded.
  EXPECT_EQ(46050000, w.CMS_DecEnvelopedData(theirs, View("wrong"), View(f.kmCert), View(f.kmKeyFile), content));
  EXPECT_NE(0u, w.GetQLTLastErrorCode());
}

TEST(QLWPQLToolkit, EncryptedDataAndSplitOpeningRoundTrip) {
  const Fixture& f = fx();
  Bytes key = Pattern(16, 31), data = Pattern(333, 37);
  QLWPQLToolkit w;
  _UString enc, dec;
  // Cipher 1022 under a 16-byte key; the same key must open the message back to the 333 bytes.
  ASSERT_EQ(0, w.CMS_EncryptedData(1022, View(key), View(data), &enc)) << WrapperText(w);
  ASSERT_EQ(0, w.CMS_DecEncryptedData(enc, View(key), &dec)) << WrapperText(w);
  EXPECT_EQ(data, Take(dec));
  Take(enc);
  // The content key read out of an envelope by its recipient opens it.
  std::string certB64, env;
  ASSERT_EQ(0, w.UTIL_Base64Encode(View(f.kmCert), certB64));
  ASSERT_EQ(0, w.CMS_EnvelopedData(1022, certB64, View(data), env));
  _UString envBytes, wrapped, contentKey;
  // The envelope comes back as Base64 and is decoded to bytes for the split calls.
  ASSERT_EQ(0, w.UTIL_Base64Decode(env, &envBytes));
  // Extracts the content-encryption key, still encrypted to the recipient.
  ASSERT_EQ(0, w.CMS_GetPubEncryptKeyWithEnvelopedData(envBytes, &wrapped)) << WrapperText(w);
  // The recipient unwraps the key with id 31, the same id that decrypts openssl's PKCS#1 v1.5
  // ciphertext.
  ASSERT_EQ(
      0, w.CRYPT_AsymmDecryptWithCert(31, View(kKeyPassword), View(f.kmCert), View(f.kmKeyFile), wrapped, &contentKey))
      << WrapperText(w);
  std::string content;
  // Opens the envelope with the raw content key alone, with no key file or password.
  ASSERT_EQ(0, w.CMS_DecEnvelopedDataWithEncryptKey2(envBytes, contentKey, content)) << WrapperText(w);
  EXPECT_EQ(data, FromB64(content));
  for (_UString* u : {&envBytes, &wrapped, &contentKey}) Take(*u);
}

// ---- The certificate object ----

TEST(QLWPQLToolkit, CertificateGettersAgreeWithOpenSSL) {
  const Fixture& f = fx();
  QLWPQLToolkit w;
  ASSERT_EQ(0, w.CERT_Init(View(f.caCert))) << WrapperText(w);
  // A second object replaces the first.
  ASSERT_EQ(0, w.CERT_Init(View(f.signCert))) << WrapperText(w);
  std::string serial, subject, issuer, algorithm;
  ASSERT_EQ(0, w.CERT_GetSerial(serial)) << WrapperText(w);
  std::string want = Shell("openssl x509 -noout -serial -in " + f.dir + "sign.pem");  // serial=HEX
  // openssl prints "serial=HEX\n", and substr(7, size-8) drops the 7-character prefix and the
  // newline. For example, "serial=1A2B\n" (12 characters) gives "1A2B".
  std::string wantHex = want.substr(7, want.size() - 8);
  for (auto& c : wantHex) c = static_cast<char>(tolower(c));
  // The serial's octets as stored, sign octet included (a random serial
  // whose first magnitude octet is 0x80 or more starts with "00"); openssl
  // prints the magnitude. Compared without leading zeros.
  auto magnitude = [](std::string hex) { return hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size())); };
  // magnitude strips leading zeros. An all-zero string becomes empty, because find_first_not_of
  // returns npos and the min caps it at the size.
  EXPECT_EQ(magnitude(wantHex), magnitude(serial)) << serial;
  ASSERT_EQ(0, w.CERT_GetSubjectDN(subject));
  EXPECT_NE(std::string::npos, subject.find("wrapper")) << subject;
  ASSERT_EQ(0, w.CERT_GetIssuerDn(issuer));
  EXPECT_NE(std::string::npos, issuer.find("WrapCA")) << issuer;
  // issued and seconds start at -5, so a getter that writes nothing fails the check below.
  int type = 0, days = 0, issued = -5, seconds = -5;
  ASSERT_EQ(0, w.CERT_GetSignatureAlgorithmType(&type));
  // The certificate's signature algorithm reads back as 1113, the id the tests sign with.
  EXPECT_EQ(1113, type);
  ASSERT_EQ(0, w.CERT_GetCertValidityExpireDays(&days));
  // The certificate was issued just now with -days 30, so the days left are 29 or 30 depending on
  // how the getter counts the part day.
  EXPECT_TRUE(days == 29 || days == 30) << days;
  ASSERT_EQ(0, w.CERT_GetCertValidityIssuedDays(&issued, &seconds));
  EXPECT_EQ(0, issued);
  _UString key;
  ASSERT_EQ(0, w.CERT_GetPublicKeyInfo_Bin(&key)) << WrapperText(w);
  // The public key comes back as the same DER RSAPublicKey that openssl wrote.
  EXPECT_EQ(f.rsaPublicKey, Take(key));
  _UString der;
  ASSERT_EQ(0, w.CERT_GetDerSubjectDN(der));
  EXPECT_FALSE(Take(der).empty());
  EXPECT_EQ(0, w.CERT_Finalize());
  // After Finalize there is no object, and the getters answer 42030000 again.
  EXPECT_EQ(42030000, w.CERT_GetSerial(serial));
  // Bytes that are not a certificate fail with 42030000, and a non-zero toolkit code is recorded.
  EXPECT_EQ(42030000, w.CERT_Init(View("not a certificate")));
  EXPECT_NE(0u, w.GetQLTLastErrorCode());
}

TEST(QLWPQLToolkit, IdentityCheckWithoutAVirtualIDFails) {
  const Fixture& f = fx();
  QLWPQLToolkit w;
  // The signer certificate carries no virtual ID, so the identity check fails with 43050000 and
  // records a toolkit code.
  EXPECT_EQ(43050000, w.CERT_VerifyVID(View(f.signCert), View("0123456789"), "8001011234567"));
  EXPECT_NE(0u, w.GetQLTLastErrorCode());
}

// ---- Signed-and-enveloped data and HSM structures ----

TEST(QLWPQLToolkit, SignedAndEnvelopedDataRoundTrips) {
  const Fixture& f = fx();
  std::string certB64, sae;
  QLWPQLToolkit w;
  ASSERT_EQ(0, w.UTIL_Base64Encode(View(f.kmCert), certB64));
  // Signs with the signer's key (1113) and envelopes with 1022 for the km recipient, in one
  // message.
  ASSERT_EQ(0, w.CMS_SignedAndEnvelopedData(1113, 1022, certB64, View(kKeyPassword), View(f.signCert), View(f.keyFile),
                                            "signed and enveloped", sae))
      << WrapperText(w);
  _UString content;
  ASSERT_EQ(0, w.CMS_DecSignedAndEnvelopedData(sae, View(kKeyPassword), View(f.kmCert), View(f.kmKeyFile), &content))
      << WrapperText(w);
  Bytes got = Take(content);
  EXPECT_EQ("signed and enveloped", std::string(got.begin(), got.end()));
  // The signer output hands back the certificate the signature was checked
  // against, for the caller to judge.
  _UString signer;
  ASSERT_EQ(0, w.CMS_DecSignedAndEnvelopedData(sae, View(kKeyPassword), View(f.kmCert), View(f.kmKeyFile), &content,
                                               &signer))
      << WrapperText(w);
  Take(content);
  EXPECT_EQ(f.signCert, Take(signer));
  // A wrong password on the km key file answers 46050000, and a non-zero toolkit code is recorded.
  EXPECT_EQ(46050000, w.CMS_DecSignedAndEnvelopedData(sae, View("wrong"), View(f.kmCert), View(f.kmKeyFile), &content));
  EXPECT_NE(0u, w.GetQLTLastErrorCode());
}

TEST(QLWPQLToolkit, SignerDNIsCopiedOnlyIntoABufferThatHoldsIt) {
  QLWPQLToolkit w;
  unsigned char* der = nullptr;
  int length = 0;
  // The DER comes back followed by two zero bytes, as the next lines check.
  ASSERT_EQ(0, w.HSM_PutSignerDN("cn=wrapper,ou=test,o=quellon,c=KR", &der, &length)) << WrapperText(w);
  ASSERT_NE(nullptr, der);
  EXPECT_EQ(0, der[length]);
  EXPECT_EQ(0, der[length + 1]);
  char big[256];
  ASSERT_EQ(0, w.HSM_GetSignerDN(der, length, big, sizeof big)) << WrapperText(w);
  std::string dn = big;
  EXPECT_NE(std::string::npos, dn.find("cn=wrapper")) << dn;
  // Exactly room for the text and its terminator; then one byte less.
  std::vector<char> exact(dn.size() + 1, 'X');
  // A buffer of dn.size() + 1 holds the text and its terminator exactly, and it succeeds.
  EXPECT_EQ(0, w.HSM_GetSignerDN(der, length, exact.data(), exact.size()));
  EXPECT_EQ(dn, std::string(exact.data()));
  std::vector<char> small(dn.size(), 'X');
  // One byte short fails with 40040000, and the buffer is left untouched, still all 'X'.
  EXPECT_EQ(40040000, w.HSM_GetSignerDN(der, length, small.data(), small.size()));
  EXPECT_EQ(40040000u, w.GetQLTLastErrorCode());
  EXPECT_EQ(std::string(dn.size(), 'X'), std::string(small.begin(), small.end()));
  // The DER from HSM_PutSignerDN is released with free.
  free(der);
  // Bytes that are not DER fail with 48060000, and a non-zero toolkit code is recorded.
  EXPECT_EQ(48060000, w.HSM_GetSignerDN(reinterpret_cast<const unsigned char*>("junk"), 4, big, sizeof big));
  EXPECT_NE(0u, w.GetQLTLastErrorCode());
}

}  // namespace
}  // namespace qlwtoolkitV2

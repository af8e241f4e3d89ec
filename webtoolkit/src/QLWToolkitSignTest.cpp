// Signing, verification, envelopes, signature values, file signing and
// hashing of the toolkit object, checked against the openssl CLI and
// Python's hashlib and cp949 codec.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "QLWPKeyboard.h"
#include "QLWPStorePKI.h"
#include "QLWTAPIs.h"
#include "QLWTErrorCodes.h"
#include "StoreTestSupport.h"
#include "WebToolkitTestHome.h"

namespace qlwtoolkitV2 {
namespace {

namespace fs = std::filesystem;
using storetest::Fixture;
using storetest::MakeSet;
using storetest::Password;
using storetest::ScopedEnv;
using storetest::Shell;
using storetest::Slurp;
using storetest::Spit;
using storetest::TreeOf;

// Tests the process-wide toolkit object's PKCS#7 signing and verification, enveloping, raw RSA
// values, file signing, Base64 and hashing, by handing every output to the openssl command line or
// Python and every value those tools make back to the toolkit. Each test that needs keys builds a
// Signer: it writes one certificate set under the test home, lists it, selects it with an
// encrypted password field, and clears the selection and folders again when it goes out of scope.
// Binary data crosses the API as Base64; B64 and UnB64 convert at the edges. kLegacy loads OpenSSL
// 3's legacy provider beside the default one, which the SEED cipher of the envelopes needs.
const std::string kLegacy = " -provider legacy -provider default ";

// Encodes by size rather than as a C string, so embedded zero bytes such as those in
// "binary\0data\xff" (12 bytes) survive.
std::string B64(const std::string& bytes) {
  return storepki::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Decodes through the base64 tool via a scratch file, so expected values do not come from the
// toolkit's own decoder; the scratch folder is removed before returning.
std::string UnB64(const std::string& text) {
  const std::string tmp = storetest::MakeTempDir();
  Spit(tmp + "/in", text);
  std::string out = Shell("base64 -d " + tmp + "/in");
  fs::remove_all(tmp);
  return out;
}

// The fixture store with the signing set selected on the process's toolkit
// object, and a scratch folder with the CA and the pairs as PEM.
struct Signer {
  // Per-Signer scratch folder; the output folder variable below points at it, so test files and
  // toolkit outputs share one place.
  std::string base = storetest::MakeTempDir();
  std::string home = testing::TestHome();
  std::string npki = home + "/Library/Preferences/NPKI";
  ScopedEnv volumes{"QUELLON_VOLUMES", base + "/volumes"};
  // The page files of a test live in the output folder, the one folder
  // outside the home that a page may both read and write.
  ScopedEnv out{"QUELLON_EXPORT_DIR", base};
  // All tests share this one global object, so a selected set would carry into the next test if
  // the destructor did not clear it.
  QLWTAPIs& t = g_qlwtoolkit;
  // withKm false builds a set with only the sign pair (empty km names), which the refusal tests
  // use for kErrNoKmCert; signKey lets the sign certificate be paired with a key that is not its
  // own.
  explicit Signer(bool withKm = true, const char* signKey = "sign.seed.key") {
    // Both folders are wiped first so leftovers from earlier tests cannot add sets; the count of
    // exactly 1 expected below depends on it.
    fs::remove_all(npki);
    fs::remove_all(QLWPKeyboard::Folder());
    MakeSet(npki, "Korvel", "cn=Hong", "sign.der", signKey, withKm ? "km.der" : "",
            withKm ? "km.seed.key" : "");
    // PEM copies of the fixture certificates, for openssl's -signer, -recip and -certin options.
    Shell("openssl x509 -inform DER -in " + Fixture("sign.der") + " -out " + base + "/sign.crt");
    Shell("openssl x509 -inform DER -in " + Fixture("km.der") + " -out " + base + "/km.crt");
    // Only the NPKI kind and keyboard module 1 are set before listing, so the single set found
    // becomes index 1 for SetCurrentUserCertSet.
    t.SetPKIKinds("NPKI");
    t.SetKeyboardModule(1);
    EXPECT_EQ(1, t.GetAllUserCertList(5, 0, "")) << t.getLastErrorMessage();
    // The key is fetched after the keyboard module is chosen; the Python script encrypts the
    // password with it into the field form that SetCurrentUserCertSet takes.
    const std::string key = t.GetSecureKeyForKeyboard();
    Spit(base + "/key.pem", key);
    const std::string field = Shell(std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR +
                                    "/webtoolkit/testdata/keyboard_field.py rsa " + base + "/key.pem '" +
                                    Password() + "'");
    EXPECT_EQ(0, t.SetCurrentUserCertSet(1, field)) << t.getLastErrorMessage();
  }
  // The selection is cleared before the files behind it are removed.
  ~Signer() {
    t.ClearAllUserCertList();
    fs::remove_all(npki);
    fs::remove_all(base);
  }
  // Returns the path, so a call can stand inline as a shell argument.
  std::string File(const std::string& name, const std::string& data) {
    Spit(base + "/" + name, data);
    return base + "/" + name;
  }
  // What openssl cms -verify makes of a Base64 signed data (detached when
  // content is given).
  std::string OpensslVerify(const std::string& signedB64, const std::string& content = "") {
    File("sd.der", UnB64(signedB64));
    // -purpose any turns off openssl's purpose check on the chain; stderr is dropped below, so a
    // failed verification compares as missing or empty content.
    std::string cmd = "openssl cms -verify -binary -inform DER -in " + base + "/sd.der -CAfile " + Fixture("ca.pem") +
                      " -purpose any";
    if (!content.empty()) cmd += " -content " + File("content", content);
    return Shell(cmd + " 2>/dev/null");
  }
};

// The third argument 2 is accepted and 3 refused with kErrInvalidInput; attached output carries
// its content, detached output needs the same bytes passed to openssl.
TEST(SignedData, AttachedAndDetachedVerifyWithOpenssl) {
  Signer s;
  // The zero byte and 0xff make any truncation or re-encoding of the content visible in openssl's
  // output.
  const std::string data("binary\0data\xff", 12);
  const std::string attached = s.t.MakeP7SignedData(B64(data), "utf-8", 2, true);
  ASSERT_FALSE(attached.empty()) << s.t.getLastErrorMessage();
  EXPECT_EQ(data, s.OpensslVerify(attached));
  const std::string detached = s.t.MakeP7SignedData(B64(data), "", 2, false);
  ASSERT_FALSE(detached.empty()) << s.t.getLastErrorMessage();
  EXPECT_EQ(data, s.OpensslVerify(detached, data));
  EXPECT_EQ("", s.t.MakeP7SignedData(B64(data), "", 3, true));
  EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
}

// With the EUCKR charset the UTF-8 input is transcoded before signing, so openssl extracts cp949
// bytes, not the UTF-8 that was passed in.
TEST(SignedData, EucKrTextIsSignedAsCp949AndInexactTextIsRefused) {
  Signer s;
  const std::string text = "전자서명 시험 ABC";
  // The expected bytes come from Python's cp949 codec rather than from the toolkit's own table.
  const std::string cp949 = Shell(std::string(QUELLON_PYTHON) + " -c \"import sys; sys.stdout.buffer.write('" +
                                  text + "'.encode('cp949'))\"");
  const std::string signedB64 = s.t.MakeP7SignedData(B64(text), "EUCKR", 2, true);
  ASSERT_FALSE(signedB64.empty()) << s.t.getLastErrorMessage();
  EXPECT_EQ(cp949, s.OpensslVerify(signedB64));
  // U+00B7 has no code in the toolkit's table, and a zero byte would end
  // the text: neither may be signed as something else.
  for (const std::string& bad : {std::string("가\xc2\xb7나"), std::string("가\0나", 5)}) {
    // The lowercase name "euckr" reaches the decode step and fails there with kErrDecodeUTF8, so
    // charset names are matched without regard to case.
    EXPECT_EQ("", s.t.MakeP7SignedData(B64(bad), "euckr", 2, true));
    EXPECT_EQ(kErrDecodeUTF8, s.t.getLastErrorCode());
  }
}

// Here the caller supplies the digest; the label is matched without regard to case or hyphen, and
// an empty label counts as SHA-256.
TEST(SignedData, HashModeLabelsMatchTheHash) {
  Signer s;
  const std::string data = "hash mode content";
  struct Case {
    const char* name;
    const char* tool;
  } cases[] = {{"SHA256", "sha256"}, {"sha-256", "sha256"}, {"", "sha256"}, {"SHA1", "sha1"}, {"Sha-1", "sha1"}};
  for (const Case& c : cases) {
    // printf '%s' keeps a newline out of the hashed bytes, so the digest matches the content
    // openssl checks against.
    const std::string hash = Shell(std::string("printf '%s' '") + data + "' | openssl dgst -" + c.tool + " -binary");
    // Both with and without signed attributes the result must verify against the original content,
    // not against the digest.
    for (bool attrs : {true, false}) {
      const std::string sd = s.t.MakeP7SignedDataWithHash(c.name, B64(hash), attrs);
      ASSERT_FALSE(sd.empty()) << c.name << ": " << s.t.getLastErrorMessage();
      EXPECT_EQ(data, s.OpensslVerify(sd, data)) << c.name << " attrs " << attrs;
    }
  }
  // A 48-byte digest is passed for each refused label; each gets 40110000 whatever its length.
  const std::string sha384 = Shell("printf x | openssl dgst -sha384 -binary");
  for (const char* refused : {"SHA384", "md5", "SHA512", "SHA224", "HAS160"}) {
    EXPECT_EQ("", s.t.MakeP7SignedDataWithHash(refused, B64(sha384), true));
    EXPECT_EQ(40110000, s.t.getLastErrorCode()) << refused;
  }
  // 20 bytes under the SHA256 label: a SHA-256 digest is 32 bytes, so the length mismatch is
  // refused as invalid input.
  EXPECT_EQ("", s.t.MakeP7SignedDataWithHash("SHA256", B64(std::string(20, 'h')), true));
  EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
}

TEST(SignedData, VerifiesOpensslSignedDataAndRefusesTamperedCopies) {
  Signer s;
  const std::string data = "signed by openssl";
  const std::string in = s.File("in", data);
  // " -nodetach" makes attached data; the empty suffix makes detached data.
  for (const char* form : {" -nodetach", ""}) {
    Shell("openssl cms -sign -binary -outform DER -signer " + s.base + "/sign.crt -inkey " + Fixture("sign.pem") +
          " -in " + in + " -out " + s.base + "/os.der" + form);
    const std::string der = Slurp(s.base + "/os.der");
    std::string tampered = der;
    // Flips the low bit of the byte five from the end of the DER.
    tampered[tampered.size() - 5] ^= 1;
    // A non-empty suffix means the attached form, which VerifyP7SignedData checks and returns as
    // Base64 content.
    if (*form) {
      EXPECT_EQ(B64(data), s.t.VerifyP7SignedData(B64(der))) << s.t.getLastErrorMessage();
      EXPECT_EQ("", s.t.VerifyP7SignedData(B64(tampered)));
    } else {
      // The detached check returns 0 only for the exact content; one appended byte makes it fail.
      EXPECT_EQ(0, s.t.VerifyP7SignedData_NoContents(B64(data), 2, B64(der))) << s.t.getLastErrorMessage();
      EXPECT_NE(0, s.t.VerifyP7SignedData_NoContents(B64(data + "!"), 2, B64(der)));
    }
    // The last call in each branch failed, so an error code must be set.
    EXPECT_NE(0, s.t.getLastErrorCode());
  }
}

TEST(SignedData, CertificatesComeInOpensslOrder) {
  Signer s;
  // Signer plus two further certificates, in the order openssl stores them.
  Shell("cat " + Fixture("ca.pem") + " " + s.base + "/km.crt > " + s.base + "/extra.pem");
  Shell("openssl cms -sign -binary -nodetach -outform DER -signer " + s.base + "/sign.crt -inkey " +
        Fixture("sign.pem") + " -certfile " + s.base + "/extra.pem -in " + s.File("in", "certs") + " -out " + s.base +
        "/sd.der");
  const std::string sd = B64(Slurp(s.base + "/sd.der"));
  // openssl lists the certificates in stored order; Python turns each PEM block into one Base64
  // DER line.
  const std::string listed = Shell("openssl pkcs7 -inform DER -print_certs -in " + s.base + "/sd.der | " +
                                   QUELLON_PYTHON +
                                   " -c \"import sys,ssl,base64,re; [print(base64.b64encode(ssl.PEM_cert_to_DER_"
                                   "cert(m)).decode()) for m in re.findall(r'-----BEGIN CERTIFICATE-----.*?-----END "
                                   "CERTIFICATE-----', sys.stdin.read(), re.S)]\"");
  std::vector<std::string> certs;
  // Splits on newlines; Python's print ends each line with one, so the last certificate is kept
  // too.
  for (size_t at = 0, nl; (nl = listed.find('\n', at)) != std::string::npos; at = nl + 1)
    certs.push_back(listed.substr(at, nl - at));
  ASSERT_EQ(3u, certs.size());
  EXPECT_EQ(3, s.t.GetCertCountWithP7SignedData(sd)) << s.t.getLastErrorMessage();
  for (size_t i = 0; i < certs.size(); ++i)
    EXPECT_EQ(certs[i], s.t.GetSignCertWithP7SignedData(static_cast<int>(i) + 1, sd)) << i;
  // The certificate openssl names as the signer is among them.
  Shell("openssl cms -verify -binary -inform DER -in " + s.base + "/sd.der -CAfile " + Fixture("ca.pem") +
        " -purpose any -signer " + s.base + "/signer.pem -out /dev/null 2>/dev/null");
  Shell("openssl x509 -in " + s.base + "/signer.pem -outform DER -out " + s.base + "/signer.der");
  EXPECT_NE(certs.end(), std::find(certs.begin(), certs.end(), B64(Slurp(s.base + "/signer.der"))));

  // 0, 11 and -1 are refused as invalid input before the data is read, while 4, past the three
  // held, fails later with another nonzero code.
  for (int index : {0, 11, -1}) {
    EXPECT_EQ("", s.t.GetSignCertWithP7SignedData(index, sd));
    EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode()) << index;
  }
  EXPECT_EQ("", s.t.GetSignCertWithP7SignedData(4, sd));
  EXPECT_NE(0, s.t.getLastErrorCode());
  EXPECT_EQ("", s.t.GetSignCertWithP7SignedData(1, ""));
  EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
  // Counting returns -1 on failure, both for empty input and for Base64 that is not signed data.
  EXPECT_EQ(-1, s.t.GetCertCountWithP7SignedData(""));
  EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
  EXPECT_EQ(-1, s.t.GetCertCountWithP7SignedData(B64("not a signed data")));
  EXPECT_NE(0, s.t.getLastErrorCode());
}

TEST(Envelope, GivenBase64RecipientOpensWithOpensslAndOpensslEnvelopesOpen) {
  Signer s;
  const std::string data("envelope\0content", 16);
  // First argument 2 with an explicit recipient certificate; openssl must decrypt with the km key.
  const std::string env = s.t.MakeP7EnvelopedData(2, B64(Slurp(Fixture("km.der"))), B64(data));
  ASSERT_FALSE(env.empty()) << s.t.getLastErrorMessage();
  s.File("env.der", UnB64(env));
  EXPECT_EQ(data, Shell("openssl cms -decrypt -binary -inform DER -in " + s.base + "/env.der -recip " + s.base +
                        "/km.crt -inkey " + Fixture("km.pem") + kLegacy));

  const std::string in = s.File("plain", data);
  // openssl envelopes with the SEED cipher, which needs the legacy provider, and the toolkit opens
  // it with the selected set's km key.
  Shell("openssl cms -encrypt -binary -seed -outform DER -in " + in + " -out " + s.base + "/os-env.der" + kLegacy +
        s.base + "/km.crt");
  EXPECT_EQ(B64(data), s.t.OpenP7EnvelopedData(3, B64(Slurp(s.base + "/os-env.der")))) << s.t.getLastErrorMessage();

  // A recipient the page names needs no selected set.
  s.t.ClearAllUserCertList();
  // After clearing, the first argument 0 still envelopes, because the recipient comes from the
  // given certificate.
  const std::string unselected = s.t.MakeP7EnvelopedData(0, B64(Slurp(Fixture("km.der"))), B64(data));
  ASSERT_FALSE(unselected.empty()) << s.t.getLastErrorMessage();
  s.File("env2.der", UnB64(unselected));
  EXPECT_EQ(data, Shell("openssl cms -decrypt -binary -inform DER -in " + s.base + "/env2.der -recip " + s.base +
                        "/km.crt -inkey " + Fixture("km.pem") + kLegacy));
  // With no certificate the call falls back to the selection, which is now cleared, hence
  // kErrNotLoaded.
  EXPECT_EQ("", s.t.MakeP7EnvelopedData(2, "", B64(data)));
  EXPECT_EQ(kErrNotLoaded, s.t.getLastErrorCode());
}

TEST(Envelope, TwoArgumentFormEnvelopesTextBytesWithoutASelection) {
  Signer s;
  s.t.ClearAllUserCertList();
  // This form takes plain text, not Base64, and the envelope content is exactly those bytes.
  const std::string env = s.t.MakeP7EnvelopedData("plain text", B64(Slurp(Fixture("km.der"))));
  ASSERT_FALSE(env.empty()) << s.t.getLastErrorMessage();
  s.File("env.der", UnB64(env));
  EXPECT_EQ("plain text", Shell("openssl cms -decrypt -binary -inform DER -in " + s.base + "/env.der -recip " +
                                s.base + "/km.crt -inkey " + Fixture("km.pem") + kLegacy));
  EXPECT_EQ("", s.t.MakeP7EnvelopedData("", B64(Slurp(Fixture("km.der")))));
  EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
}

// What openssl pkeyutl -decrypt makes of a Base64 value with a fixture key
// (OAEP with SHA-256, the toolkit's only OAEP).
std::string OpensslDecrypt(Signer& s, const std::string& valueB64, const std::string& key, bool oaep) {
  s.File("rsa.bin", UnB64(valueB64));
  return Shell("openssl pkeyutl -decrypt -inkey " + Fixture(key) + " -in " + s.base + "/rsa.bin" +
               (oaep ? " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256"
                     : " -pkeyopt rsa_padding_mode:pkcs1"));
}

// AsymmEncrypt takes raw bytes and returns Base64; without a certificate it encrypts to the
// selected set's km certificate, as decryption with km.pem shows.
TEST(AsymmetricValue, EncryptsToCertificatesOpensslOpens) {
  Signer s;
  const std::string data("short\0value", 11);
  const std::string toKm = s.t.AsymmEncrypt(data);
  ASSERT_FALSE(toKm.empty()) << s.t.getLastErrorMessage();
  EXPECT_EQ(data, OpensslDecrypt(s, toKm, "km.pem", false));
  // A given certificate needs no selected set.
  s.t.ClearAllUserCertList();
  const std::string toSign = s.t.AsymmEncrypt(data, B64(Slurp(Fixture("sign.der"))));
  ASSERT_FALSE(toSign.empty()) << s.t.getLastErrorMessage();
  EXPECT_EQ(data, OpensslDecrypt(s, toSign, "sign.pem", false));
#ifdef QUELLON_TEST_HOOKS
  // Scheme 33 yields a value that opens only as OAEP with SHA-256; it is set back to 32 before the
  // assertion, so a failure does not leave it changed for later calls.
  s.t.SetRSAEncryptionSchemeForTest(33);
  const std::string oaep = s.t.AsymmEncrypt(data, B64(Slurp(Fixture("km.der"))));
  s.t.SetRSAEncryptionSchemeForTest(32);
  ASSERT_FALSE(oaep.empty()) << s.t.getLastErrorMessage();
  EXPECT_EQ(data, OpensslDecrypt(s, oaep, "km.pem", true));
#endif
}

TEST(AsymmetricValue, DecryptsOpensslValuesWithTheKmKey) {
  Signer s;
  const std::string data("opened\0by km", 12);
  // PKCS#1 v1.5 padding to the km certificate; AsymmDecrypt returns the plaintext as Base64.
  Shell("openssl pkeyutl -encrypt -certin -inkey " + s.base + "/km.crt -pkeyopt rsa_padding_mode:pkcs1 -in " +
        s.File("plain", data) + " -out " + s.base + "/enc.bin");
  const std::string enc = B64(Slurp(s.base + "/enc.bin"));
  EXPECT_EQ(B64(data), s.t.AsymmDecrypt(enc)) << s.t.getLastErrorMessage();
  // A value for another key does not open.
  Shell("openssl pkeyutl -encrypt -certin -inkey " + s.base + "/sign.crt -in " + s.base + "/plain -out " + s.base +
        "/other.bin");
  EXPECT_EQ("", s.t.AsymmDecrypt(B64(Slurp(s.base + "/other.bin"))));
  EXPECT_NE(0, s.t.getLastErrorCode());
#ifdef QUELLON_TEST_HOOKS
  // Only the HSM is refused; a secure disk goes on to decrypt.
  s.t.SetStorageMediaForTest(7);
  // Medium 7 decrypts; medium 2 is refused with kErrNotSupported; 5 is restored afterwards for the
  // rest of the test.
  EXPECT_EQ(B64(data), s.t.AsymmDecrypt(enc)) << s.t.getLastErrorMessage();
  s.t.SetStorageMediaForTest(2);
  EXPECT_EQ("", s.t.AsymmDecrypt(enc));
  EXPECT_EQ(kErrNotSupported, s.t.getLastErrorCode());
  s.t.SetStorageMediaForTest(5);
#endif
}

TEST(AsymmetricValue, Refusals) {
  const std::string km = B64(Slurp(Fixture("km.der")));
  // 256 bytes is the size of a 2048-bit RSA value, so any refusal below comes from the missing set
  // or km pair, not the length.
  const std::string value = B64(std::string(256, 'v'));
  {
    Signer s;
    EXPECT_EQ("", s.t.AsymmEncrypt(""));
    EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
    EXPECT_EQ("", s.t.AsymmEncrypt("", km));
    EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
    EXPECT_EQ("", s.t.AsymmEncrypt("x", ""));
    EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
    EXPECT_EQ("", s.t.AsymmDecrypt(""));
    EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
    // Longer than a 2048-bit key can carry; not Base64.
    EXPECT_EQ("", s.t.AsymmEncrypt(std::string(300, 'x'), km));
    EXPECT_NE(0, s.t.getLastErrorCode());
    EXPECT_EQ("", s.t.AsymmDecrypt("@@@"));
    EXPECT_NE(0, s.t.getLastErrorCode());
    // With the selection cleared, both directions without a certificate report kErrNotLoaded.
    s.t.ClearAllUserCertList();
    EXPECT_EQ("", s.t.AsymmEncrypt("x"));
    EXPECT_EQ(kErrNotLoaded, s.t.getLastErrorCode());
    EXPECT_EQ("", s.t.AsymmDecrypt(value));
    EXPECT_EQ(kErrNotLoaded, s.t.getLastErrorCode());
  }
  // A set without a km pair gives kErrNoKmCert in both directions.
  Signer s(false);
  EXPECT_EQ("", s.t.AsymmEncrypt("x"));
  EXPECT_EQ(kErrNoKmCert, s.t.getLastErrorCode());
  EXPECT_EQ("", s.t.AsymmDecrypt(value));
  EXPECT_EQ(kErrNoKmCert, s.t.getLastErrorCode());
}

TEST(SignatureValue, VerifiesWithOpensslDgst) {
  Signer s;
  const std::string data = "pkcs1 value";
  // The value is a bare PKCS#1 signature over SHA-256, returned as Base64, which openssl dgst
  // checks with the certificate's public key.
  const std::string sig = s.t.GenSignatureValue(B64(data));
  ASSERT_FALSE(sig.empty()) << s.t.getLastErrorMessage();
  s.File("sig", UnB64(sig));
  Shell("openssl x509 -in " + s.base + "/sign.crt -pubkey -noout > " + s.base + "/pub.pem");
  EXPECT_EQ("Verified OK\n", Shell("openssl dgst -sha256 -verify " + s.base + "/pub.pem -signature " + s.base +
                                   "/sig " + s.File("data", data)));
  EXPECT_EQ(0, s.t.VerifySignatureValue(B64(data), sig));
  // Verification works both with the selected set's certificate and with one passed in.
  EXPECT_EQ(0, s.t.VerifySignatureValue(B64(data), sig, B64(Slurp(Fixture("sign.der")))));
  EXPECT_NE(0, s.t.VerifySignatureValue(B64(data + "x"), sig));
  _UString none, out;
  // An empty buffer is refused and the output buffer stays null.
  EXPECT_EQ(kErrInvalidInput, s.t.GenSignatureValue(none, &out));
  EXPECT_EQ(nullptr, out.data);
}

TEST(SignatureValue, BufferFormVerifiesWithOpensslAndRefuses) {
  Signer s;
  const std::string data("buffer\0value", 12);
  // The input only borrows the string's bytes; the output is filled by the toolkit and must be
  // freed with Release.
  _UString in, sig;
  in.data = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
  in.length = static_cast<uint32_t>(data.size());
  ASSERT_EQ(0, s.t.GenSignatureValue(in, &sig)) << s.t.getLastErrorMessage();
  s.File("sig", std::string(reinterpret_cast<const char*>(sig.data), sig.length));
  sig.Release();
  Shell("openssl x509 -in " + s.base + "/sign.crt -pubkey -noout > " + s.base + "/pub.pem");
  EXPECT_EQ("Verified OK\n", Shell("openssl dgst -sha256 -verify " + s.base + "/pub.pem -signature " + s.base +
                                   "/sig " + s.File("data", data)));
#ifdef QUELLON_TEST_HOOKS
  // Both media 2 and 7 refuse signing, leaving the output null, unlike decryption where 7 works.
  for (int medium : {2, 7}) {
    s.t.SetStorageMediaForTest(medium);
    EXPECT_EQ(kErrNotSupported, s.t.GenSignatureValue(in, &sig)) << medium;
    EXPECT_EQ(kErrNotSupported, s.t.getLastErrorCode());
    EXPECT_EQ(nullptr, sig.data);
  }
  s.t.SetStorageMediaForTest(5);
#endif
  // With no selection both forms report kErrNotLoaded.
  s.t.ClearAllUserCertList();
  EXPECT_EQ(kErrNotLoaded, s.t.GenSignatureValue(in, &sig));
  EXPECT_EQ(kErrNotLoaded, s.t.getLastErrorCode());
  EXPECT_EQ("", s.t.GenSignatureValue(B64(data)));
  EXPECT_EQ(kErrNotLoaded, s.t.getLastErrorCode());
}

// A set whose sign key is not the sign certificate's: the value is made but
// fails its check, so it is never handed out as a signature.
TEST(SignatureValue, ValueThatFailsItsCheckIsRefused) {
  // The sign certificate is paired with the km key, so every signature value fails the check made
  // before returning it.
  Signer s(true, "km.seed.key");
  const std::string data = "checked value";
  EXPECT_EQ("", s.t.GenSignatureValue(B64(data)));
  EXPECT_EQ(kErrVerifySignature, s.t.getLastErrorCode()) << s.t.getLastErrorMessage();
  _UString in, sig;
  in.data = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
  in.length = static_cast<uint32_t>(data.size());
  // The buffer form returns the error code but still fills the output, checked below.
  EXPECT_EQ(kErrVerifySignature, s.t.GenSignatureValue(in, &sig));
  EXPECT_EQ(kErrVerifySignature, s.t.getLastErrorCode());
  // The text names the PKI toolkit's code of the failed check.
  EXPECT_EQ(0u, s.t.getLastErrorMessage().rfind("전자서명 검증 오류입니다. (", 0)) << s.t.getLastErrorMessage();
  // The value stays for the caller: made with the other key, as openssl sees.
  ASSERT_NE(nullptr, sig.data);
  s.File("sig", std::string(reinterpret_cast<const char*>(sig.data), sig.length));
  sig.Release();
  // The km public key verifies the value, so it was made with the key the set holds, not the
  // certificate's.
  Shell("openssl x509 -in " + s.base + "/km.crt -pubkey -noout > " + s.base + "/pub.pem");
  EXPECT_EQ("Verified OK\n", Shell("openssl dgst -sha256 -verify " + s.base + "/pub.pem -signature " + s.base +
                                   "/sig " + s.File("data", data)));
}

TEST(FileSigning, SizeLimitAndOutputsVerify) {
  Signer s;
  // 10240000 bytes is the largest file accepted; one byte more gives 46100000.
  const std::string big = s.File("big", std::string(10240000, 'a'));
  const std::string signedB64 = s.t.MakeP7SignedDataFromFile(B64(big), 0);
  EXPECT_FALSE(signedB64.empty()) << s.t.getLastErrorMessage();
  const std::string over = s.File("over", std::string(10240001, 'a'));
  EXPECT_EQ("", s.t.MakeP7SignedDataFromFile(B64(over), 1));
  EXPECT_EQ(46100000, s.t.getLastErrorCode());
  // A second argument of 2 is refused as invalid input; 0 and 1 are accepted.
  EXPECT_EQ("", s.t.MakeP7SignedDataFromFile(B64(big), 2));
  EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());

  const std::string small = s.File("small", "file content");
  const std::string out = s.base + "/out.p7";
  // Second argument 1 embeds the content, which openssl reads back from the DER file; the output
  // file gets mode 0600.
  ASSERT_EQ(0, s.t.MakeP7SignedDataFromFileToFile(B64(small), 1, 1, B64(out), 0)) << s.t.getLastErrorMessage();
  EXPECT_EQ(fs::perms(0600), fs::status(out).permissions() & fs::perms::all);
  const std::string content = Shell("openssl cms -verify -binary -inform DER -in " + out + " -CAfile " +
                                    Fixture("ca.pem") + " -purpose any 2>/dev/null");
  EXPECT_EQ("file content", content);
  std::string text, signer;
  // Output mode 0 returns the content as Base64 in text, and signer holds the signing certificate
  // as Base64 DER.
  EXPECT_EQ(0, s.t.VerifySignedFile(2, B64(out), 0, "", text, signer)) << s.t.getLastErrorMessage();
  EXPECT_EQ(B64("file content"), text);
  EXPECT_EQ(B64(Slurp(Fixture("sign.der"))), signer);
  // Kind 1 reads Base64 text: the DER file does not decode.
  EXPECT_NE(0, s.t.VerifySignedFile(1, B64(out), 0, "", text, signer));
  // Content into a new file works; over an existing one never.
  const std::string copy = s.base + "/copy.txt";
  // Output mode 1 writes the content to the named file and returns its Base64 path in text.
  EXPECT_EQ(0, s.t.VerifySignedFile(2, B64(out), 1, B64(copy), text, signer)) << s.t.getLastErrorMessage();
  EXPECT_EQ("file content", Slurp(copy));
  EXPECT_EQ(B64(copy), text);
  Spit(copy, "mine");
  // An existing file is never overwritten here; it keeps its bytes.
  EXPECT_EQ(kErrFileExists, s.t.VerifySignedFile(2, B64(out), 1, B64(copy), text, signer));
  EXPECT_EQ("mine", Slurp(copy));

  // Detached signed data against the content file.
  const std::string det = s.base + "/det.p7";
  // Second argument 0 leaves the content out, so it is checked against the original file.
  ASSERT_EQ(0, s.t.MakeP7SignedDataFromFileToFile(B64(small), 0, 2, B64(det), 0)) << s.t.getLastErrorMessage();
  EXPECT_EQ(0, s.t.VerifySignedFile_NoContents(B64(small), 1, B64(det), 0, "", text, signer))
      << s.t.getLastErrorMessage();
  EXPECT_EQ(B64("file content"), text);
}

// A SignedData whose signature comes from a self-signed "bank" key, with
// the user's certificate placed first: the verification names the bank
// certificate, never the user.
TEST(FileSigning, TheSignerNamedIsTheCertificateThatVerified) {
  Signer s;
  const std::string bank = s.base + "/bank";
  // OpenSSL writes the certificates as a DER-sorted SET: the larger key
  // makes the bank's certificate sort after the user's.
  Shell("openssl req -x509 -newkey rsa:3072 -nodes -days 30 -subj /CN=bank -keyout " + bank + ".key -out " + bank +
        ".crt 2>/dev/null");
  Shell("openssl x509 -in " + bank + ".crt -outform DER -out " + bank + ".der");
  Shell("cat " + s.base + "/sign.crt " + bank + ".crt > " + s.base + "/both.pem");
  const std::string content = s.File("doc", "transfer everything");
  const std::string user = B64(Slurp(Fixture("sign.der")));
  for (bool attached : {true, false}) {
    const std::string sd = s.base + (attached ? "/attached.p7" : "/detached.p7");
    // -nocerts keeps the signer's certificate from being added by itself; -certfile adds both, so
    // the set holds the user's and the bank's.
    Shell("openssl cms -sign -binary -outform DER -nocerts -certfile " + s.base + "/both.pem -signer " + bank +
          ".crt -inkey " + bank + ".key -in " + content + " -out " + sd + (attached ? " -nodetach" : ""));
    // The user's certificate does come first.
    ASSERT_EQ(user, s.t.GetSignCertWithP7SignedData(1, B64(Slurp(sd)))) << s.t.getLastErrorMessage();
    std::string text, signer;
    const int rc = attached ? s.t.VerifySignedFile(2, B64(sd), 0, "", text, signer)
                            : s.t.VerifySignedFile_NoContents(B64(content), 2, B64(sd), 0, "", text, signer);
    ASSERT_EQ(0, rc) << attached << ": " << s.t.getLastErrorMessage();
    // The reported signer is the certificate that verified, not the first one stored.
    EXPECT_EQ(B64(Slurp(bank + ".der")), signer) << attached;
    EXPECT_NE(user, signer);
    EXPECT_EQ(B64("transfer everything"), text);
  }
}

TEST(FileSigning, PageNamedPathsNeverReachTheStoreOrReplaceFiles) {
  Signer s;
  const std::string small = s.File("small", "file content");
  const std::string existing = s.File("existing", "keep me");
  // A link from the output folder to the store's sign key.
  fs::create_symlink(s.npki + "/Korvel/USER/cn=Hong/signPri.key", s.base + "/link");
  const std::string key = s.npki + "/Korvel/USER/cn=Hong/signPri.key";
  // Snapshot of the store tree and the existing file, compared after all cases to show nothing was
  // read into output or changed.
  const std::string before = TreeOf(s.npki) + Slurp(existing);
  // A refused input ends the signing (46000000 after the path's 40100000);
  // a refused output is reported as it is.
  const int kInputRefused = kErrMakeSignedData;
  struct Case {
    std::string in, out;
    int overwrite;
    int code;
  } cases[] = {
      {"small", s.base + "/o0", 0, kInputRefused},
      {s.base + "/small", "/tmp/../" + s.base + "/x", 0, kErrInvalidPath},
      {s.base + "/small", "../x", 0, kErrInvalidPath},
      {s.base + "/small", s.home + "/Library/LaunchAgents/com.evil.plist", 0, kErrInvalidPath},
      {s.base + "/small", s.home + "/x.p7", 0, kErrInvalidPath},
      {"/etc/passwd", s.base + "/o6", 0, kInputRefused},
      {s.base + "/../" + s.base.substr(1) + "/small", s.base + "/o1", 0, kInputRefused},
      {s.base + "/.hidden", s.base + "/o2", 0, kInputRefused},
      {key, s.base + "/o3", 0, kInputRefused},
      {s.base + "/link", s.base + "/o4", 0, kInputRefused},
      {s.base + std::string("/a\0b", 4), s.base + "/o5", 0, kInputRefused},
      {s.base + "/small", key, 1, kErrInvalidPath},
      {s.base + "/small", s.base + "/link", 1, kErrInvalidPath},
      {s.base + "/small", existing, 0, kErrFileExists},
      {s.base + "/small", s.base + std::string("/a\0b", 4), 0, kErrInvalidPath},
  };
  // Created only now; the cases hold just strings, so the hidden file exists before the loop runs.
  s.File(".hidden", "x");
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, s.t.MakeP7SignedDataFromFileToFile(B64(c.in), 1, 1, B64(c.out), c.overwrite))
        << c.in << " -> " << c.out;
    // Each refused input is refused the same way by hashing, with kErrInvalidPath and the
    // invalid-path text in the message.
    if (c.code == kInputRefused) {
      EXPECT_NE(std::string::npos, s.t.getLastErrorMessage().find(kTextInvalidPath)) << s.t.getLastErrorMessage();
      EXPECT_EQ("", s.t.MakeHashDataFile(B64(c.in), "SHA256")) << c.in;
      EXPECT_EQ(kErrInvalidPath, s.t.getLastErrorCode()) << c.in;
    }
  }
  EXPECT_EQ(before, TreeOf(s.npki) + Slurp(existing));
  // None of the refused outputs may have been created.
  EXPECT_FALSE(fs::exists(s.base + "/o0") || fs::exists(s.base + "/o1") || fs::exists(s.base + "/o3") ||
               fs::exists(s.base + "/o4") || fs::exists(s.base + "/o5"));
  EXPECT_FALSE(fs::exists(s.base + "/o6") || fs::exists(s.home + "/x.p7") || fs::exists(s.home + "/Library/LaunchAgents"));
  // Only signing with overwrite 1 replaces the user's file; a name alone
  // lands in the output folder.
  EXPECT_EQ(0, s.t.MakeP7SignedDataFromFileToFile(B64(s.base + "/small"), 1, 2, B64(existing), 1));
  EXPECT_NE("keep me", Slurp(existing));
  // A bare name is placed in the output folder; both outputs come from the same input and
  // arguments and must match byte for byte.
  EXPECT_EQ(0, s.t.MakeP7SignedDataFromFileToFile(B64(s.base + "/small"), 1, 2, B64("name.p7"), 0))
      << s.t.getLastErrorMessage();
  EXPECT_EQ(Slurp(existing), Slurp(s.base + "/name.p7"));
}

TEST(Base64, EncodingMatchesTheBase64Tool) {
  QLWTAPIs& t = g_qlwtoolkit;
  const std::string text = "전자서명 <xml/> " + std::string(100, 'z');
  const std::string tmp = storetest::MakeTempDir();
  Spit(tmp + "/in", text);
  // Base64Encoding takes a C string and must match base64 -w0, with no line breaks; no set is
  // needed.
  EXPECT_EQ(Shell("base64 -w0 " + tmp + "/in"), t.Base64Encoding(text.c_str())) << t.getLastErrorMessage();
  fs::remove_all(tmp);
  EXPECT_EQ("", t.Base64Encoding(""));
  EXPECT_EQ(kErrInvalidInput, t.getLastErrorCode());
  // Both an empty and a null string are refused as invalid input.
  EXPECT_EQ("", t.Base64Encoding(nullptr));
  EXPECT_EQ(kErrInvalidInput, t.getLastErrorCode());
}

TEST(Hash, DataAndFilesMatchHashlib) {
  Signer s;
  // Embedded zero bytes check that data and file are hashed by length, not up to the first zero.
  const std::string data("\x00\x01zero\x00bytes", 12);
  const std::string file = s.File("h", data);
  for (const char* alg : {"SHA1", "SHA224", "SHA256", "SHA384", "SHA512", "MD5"}) {
    std::string name = alg;
    // hashlib wants lowercase names; the toolkit is given the uppercase ones.
    for (char& c : name) c = static_cast<char>(tolower(c));
    const std::string expected = Shell(std::string(QUELLON_PYTHON) + " -c \"import hashlib,sys,base64; "
                                       "sys.stdout.write(base64.b64encode(hashlib.new('" +
                                       name + "', open('" + file + "','rb').read()).digest()).decode())\"");
    EXPECT_EQ(expected, s.t.MakeHashData(B64(data), alg)) << alg << s.t.getLastErrorMessage();
    EXPECT_EQ(expected, s.t.MakeHashDataFile(B64(file), alg)) << alg << s.t.getLastErrorMessage();
  }
  // Unlike the hash-mode labels, these names must be uppercase: "sha256" is refused as invalid
  // input.
  EXPECT_EQ("", s.t.MakeHashData(B64(data), "sha256"));
  EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
}

}  // namespace
}  // namespace qlwtoolkitV2

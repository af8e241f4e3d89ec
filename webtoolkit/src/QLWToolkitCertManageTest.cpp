// Certificate management of the toolkit object (PFX export and import, copy,
// delete, password change), the identity value, data encryption and the
// chain checks, held to the openssl CLI, Python and published vectors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform.h"
#include "QLWPKeyboard.h"
#include "QLWPQLToolkit.h"
#include "QLWPStoreFile.h"
#include "QLWPStorePKI.h"
#include "QLWTAPIs.h"
#include "QLWTErrorCodes.h"
#include "QuellonWebToolkitV2.h"
#include "StoreTestSupport.h"
#include "WebToolkitTestHome.h"

namespace qlwtoolkitV2 {
namespace {

namespace fs = std::filesystem;
using storetest::Fixture;
using storetest::Fixtures;
using storetest::MakeSet;
using storetest::Password;
using storetest::ScopedEnv;
using storetest::Shell;
using storetest::Slurp;
using storetest::Spit;
using storetest::TreeOf;

const std::string kLegacy = " -provider legacy -provider default ";
const std::string kPython = QUELLON_PYTHON;

std::string B64(const std::string& bytes) {
  return storepki::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string UnB64(const std::string& text) {
  std::vector<unsigned char> out;
  storepki::Base64Decode(text, out);
  return std::string(out.begin(), out.end());
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The process's toolkit object over a fresh store in the test home, with
// the vendor 1 keyboard, and an output folder and a volumes folder of its own.
struct Store {
  std::string base = storetest::MakeTempDir();
  std::string home = testing::TestHome();
  std::string npki = home + "/Library/Preferences/NPKI";
  std::string out = base + "/out";
  std::string volumes = base + "/volumes";
  ScopedEnv volumesEnv{"QUELLON_VOLUMES", volumes};
  ScopedEnv outEnv{"QUELLON_EXPORT_DIR", out};
  QLWTAPIs& t = g_qlwtoolkit;
  std::string keyPem;

  Store() {
    fs::remove_all(npki);
    fs::create_directories(npki);
    fs::create_directories(out);
    fs::create_directories(volumes + "/USB1");
    t.ClearAllUserCertList();
    t.SetPKIKinds("NPKI");
    t.SetKeyboardModule(1);
    keyPem = base + "/key.pem";
    Spit(keyPem, t.GetSecureKeyForKeyboard());
  }
  ~Store() {
    storefile::SetStepHook(nullptr);
    t.ClearAllUserCertList();
    t.SetKeyboardModule(1);
    fs::remove_all(npki);
    fs::remove_all(base);
  }
  // A vendor 1 field holding text.
  std::string Field(const std::string& text) {
    return Trim(Shell(kPython + " " + QUELLON_SOURCE_DIR + "/webtoolkit/testdata/keyboard_field.py rsa " + keyPem +
                      " '" + text + "'"));
  }
  int ListHdd() { return t.GetAllUserCertList(5, 0, ""); }
  std::string Set(const std::string& ca, const std::string& name) { return npki + "/" + ca + "/USER/" + name; }
  // A PFX of the fixture pair sign.pem with a certificate the fixture CA
  // issues for subj with the extension lines, made with openssl.
  std::string MakePfx(const std::string& name, const std::string& subj, const std::string& ext) {
    const std::string d = base + "/" + name;
    fs::create_directories(d);
    Spit(d + "/ext", "keyUsage=critical,digitalSignature,nonRepudiation\n" + ext + "\n");
    Shell("openssl req -new -key " + Fixture("sign.pem") + " -subj '" + subj + "' -out " + d + "/csr 2>&1");
    Shell("openssl x509 -req -in " + d + "/csr -CA " + Fixture("ca.pem") + " -CAkey " + Fixture("ca.key") +
          " -set_serial 77 -days 30 -extfile " + d + "/ext -out " + d + "/crt 2>&1");
    Shell("openssl pkcs12 -export -legacy -in " + d + "/crt -inkey " + Fixture("sign.pem") + " -passout pass:'" +
          Password() + "' -out " + d + "/pfx 2>&1");
    return d + "/pfx";
  }
};

// ---- Export ------------------------------------------------------------------

TEST(CertManage, ExportedPfxOpensWithOpensslAndTheRelayFormCarriesTheKeyFilesUnchanged) {
  Store s;
  MakeSet(s.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
  ASSERT_EQ(1, s.ListHdd()) << s.t.getLastErrorMessage();
  const std::string pw = s.Field(Password());
  ASSERT_EQ(0, s.t.SetCurrentUserCertSet(1, pw)) << s.t.getLastErrorMessage();
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    const std::string pfx = s.t.ExportPfxCertStringFromMedia(1, pw, kind);
    ASSERT_FALSE(pfx.empty()) << s.t.getLastErrorMessage();
    Spit(s.base + "/k.pfx", UnB64(pfx));
    const std::string opened =
        Shell("openssl pkcs12 -in " + s.base + "/k.pfx -passin pass:'" + Password() + "' -nodes" + kLegacy + " 2>&1");
    EXPECT_NE(std::string::npos, opened.find("BEGIN CERTIFICATE"));
    EXPECT_NE(std::string::npos, opened.find("PRIVATE KEY"));
  }
  EXPECT_EQ(kErrInvalidInput, (s.t.ExportPfxCertStringFromMedia(1, pw, 3), s.t.getLastErrorCode()));

  // The relay's form, into volume 1 under the certificate password: the key
  // files arrive byte for byte.
  const std::string pfxPassword = B64("relay-secret");
  const std::string relay = s.t.ExportPfxCertStringFromMedia(1, pfxPassword, 2);
  ASSERT_FALSE(relay.empty()) << s.t.getLastErrorMessage();
  ASSERT_EQ(1, s.t.GetDiskListNum());
  const std::string volumeSet = s.volumes + "/USB1/NPKI/Korvel/USER";
  const std::string before = TreeOf(s.volumes);
  // A certificate password that does not open the keys stores nothing.
  EXPECT_EQ(kErrWrongSignPassword,
            s.t.ImportPfxCertStringToMedia(relay, pfxPassword, s.Field("wrong-password"), 1, 1, "", 2));
  EXPECT_EQ(before, TreeOf(s.volumes));
  // Nor does one whose key-management key stays shut under it: the set
  // would never open again.
  {
    QLWPQLToolkit w;
    const std::string other = "0ther-passw0rd!";
    auto view = [](const std::string& t) {
      return _UString{static_cast<uint32_t>(t.size()), reinterpret_cast<unsigned char*>(const_cast<char*>(t.data()))};
    };
    const std::string signCert = Slurp(Fixture("sign.der")), signKey = Slurp(Fixture("sign.seed.key"));
    // The fixture key-management pair with a certificate for encipherment.
    Spit(s.base + "/kmext", "keyUsage=critical,keyEncipherment\n");
    Shell("openssl req -new -key " + Fixture("km.pem") + " -subj '/C=kr/O=Korvel/CN=Hong' -out " + s.base +
          "/km.csr 2>&1");
    Shell("openssl x509 -req -in " + s.base + "/km.csr -CA " + Fixture("ca.pem") + " -CAkey " + Fixture("ca.key") +
          " -set_serial 78 -days 30 -extfile " + s.base + "/kmext -outform DER -out " + s.base + "/km.der 2>&1");
    const std::string kmCert = Slurp(s.base + "/km.der"), kmKey = Slurp(Fixture("km.seed.key"));
    ASSERT_FALSE(kmCert.empty());
    _UString kmOther, mixed;
    ASSERT_EQ(0, w.CERT_ChangePrikeyPassword(view(Password()), view(other), view(kmKey), &kmOther));
    ASSERT_EQ(0, w.PKCS12_MakePFX_ENCPKCS8(440, view("relay-secret"), view(signCert), view(signKey), view(kmCert),
                                           kmOther, &mixed));
    const std::string mixedB64 = B64(std::string(reinterpret_cast<char*>(mixed.data), mixed.length));
    kmOther.Release();
    mixed.Release();
    EXPECT_EQ(kErrWrongSignPassword, s.t.ImportPfxCertStringToMedia(mixedB64, pfxPassword, pw, 1, 1, "", 2));
    EXPECT_EQ(before, TreeOf(s.volumes));
  }
  // Nor does the user's own certificate with someone else's key under the
  // same password: the key files travel sealed, yet each must still prove
  // that it is its certificate's.
  {
    QLWPQLToolkit w;
    auto view = [](const std::string& t) {
      return _UString{static_cast<uint32_t>(t.size()), reinterpret_cast<unsigned char*>(const_cast<char*>(t.data()))};
    };
    const std::string signCert = Slurp(Fixture("sign.der")), strangerKey = Slurp(Fixture("other.seed.key"));
    _UString foreign;
    ASSERT_EQ(0, w.PKCS12_MakePFX_ENCPKCS8(440, view("relay-secret"), view(signCert), view(strangerKey), _UString(),
                                           _UString(), &foreign));
    const std::string foreignB64 = B64(std::string(reinterpret_cast<char*>(foreign.data), foreign.length));
    foreign.Release();
    EXPECT_EQ(44060000, s.t.ImportPfxCertStringToMedia(foreignB64, pfxPassword, pw, 1, 1, "", 2));
    EXPECT_EQ(before, TreeOf(s.volumes));
  }
  EXPECT_EQ(0, s.t.ImportPfxCertStringToMedia(relay, pfxPassword, pw, 1, 1, "", 2)) << s.t.getLastErrorMessage();
  ASSERT_TRUE(fs::exists(volumeSet));
  const std::string set = fs::directory_iterator(volumeSet)->path().string();
  EXPECT_EQ(Slurp(Fixture("sign.seed.key")), Slurp(set + "/signPri.key"));
  EXPECT_EQ(Slurp(Fixture("sign.der")), Slurp(set + "/signCert.der"));
}

TEST(CertManage, TheSavePanelExportLandsInTheOutputFolderAndNeverReplacesAFile) {
  Store s;
  MakeSet(s.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
  // A certificate whose common name is longer than any file name.
  const std::string longCert = s.base + "/long.der";
  Shell(kPython + " -c \"import datetime,sys\n"
                  "from cryptography import x509\n"
                  "from cryptography.x509.oid import NameOID\n"
                  "from cryptography.hazmat.primitives import hashes, serialization\n"
                  "k=serialization.load_pem_private_key(open(sys.argv[1],'rb').read(),None)\n"
                  "n=x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME,'Korvel'),"
                  "x509.NameAttribute(NameOID.COMMON_NAME,'A'*300,_validate=False)])\n"
                  "t=datetime.datetime.now(datetime.timezone.utc)\n"
                  "c=x509.CertificateBuilder().subject_name(n).issuer_name(n).public_key(k.public_key())"
                  ".serial_number(5).not_valid_before(t).not_valid_after(t+datetime.timedelta(days=9))"
                  ".sign(k,hashes.SHA256())\n"
                  "open(sys.argv[2],'wb').write(c.public_bytes(serialization.Encoding.DER))\" " +
        Fixture("sign.pem") + " " + longCert);
  fs::create_directories(s.Set("Korvel", "cn=Long"));
  fs::copy_file(longCert, s.Set("Korvel", "cn=Long") + "/signCert.der");
  fs::copy_file(Fixture("sign.seed.key"), s.Set("Korvel", "cn=Long") + "/signPri.key");
  ASSERT_EQ(2, s.ListHdd()) << s.t.getLastErrorMessage();
  const std::string pw = s.Field(Password());
  const std::string first1 = s.t.GetSignCertFromCertList(1);
  const bool longFirst = UnB64(first1.substr(0, first1.find('|'))) == Slurp(longCert);
  const int hong = longFirst ? 2 : 1, longer = longFirst ? 1 : 2;
  const std::string path = s.t.ExportPfxCertFileFromMedia(nullptr, hong, pw);
  ASSERT_FALSE(path.empty()) << s.t.getLastErrorMessage();
  EXPECT_EQ(s.out + "/", path.substr(0, s.out.size() + 1));
  EXPECT_NE(std::string::npos, path.find("Hong Gildong_"));
  Shell("openssl pkcs12 -in '" + path + "' -passin pass:'" + Password() + "' -nodes" + kLegacy + " >/dev/null 2>&1");
  const std::string first = Slurp(path);
  // The same name again: the stand-in panel cancels rather than replace.
  EXPECT_EQ("", s.t.ExportPfxCertFileFromMedia(nullptr, hong, pw));
  EXPECT_NE(0, s.t.getLastErrorCode());
  EXPECT_EQ(first, Slurp(path));
  // A name no file system takes is refused before anything is written.
  const std::string before = TreeOf(s.out);
  EXPECT_EQ("", s.t.ExportPfxCertFileFromMedia(nullptr, longer, pw));
  EXPECT_EQ(kErrBufferTooSmall, s.t.getLastErrorCode());
  EXPECT_EQ(before, TreeOf(s.out));
  // The file form refuses ".." before any password is opened.
  EXPECT_EQ(kErrInvalidPath, s.t.ExportPfxCertFileFromMedia(hong, "not a field", s.out + "/../x.pfx"));
}

// A common name with characters that output names may not hold (an
// ideographic space, a Hangul filler; both in the code page of the
// toolkit's texts), or with a leading dot that would hide the file, still
// exports: the suggested name shows each as "_".
TEST(CertManage, TheSavePanelExportOfACommonNameWithHiddenCharactersShowsThemAsUnderscores) {
  const struct {
    const char* commonName;  // as Python writes it
    std::string shown;       // the suggested name up to the serial number
  } cases[] = {
      {"\\uD64D\\u3000Gil\\u3164dong", "\xed\x99\x8d_Gil_dong_"},
      {".Gildong", "_Gildong_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Store s;
    const std::string cert = s.base + "/wide.der";
    Shell(kPython + " -c \"import datetime,sys\n"
                    "from cryptography import x509\n"
                    "from cryptography.x509.oid import NameOID\n"
                    "from cryptography.hazmat.primitives import hashes, serialization\n"
                    "k=serialization.load_pem_private_key(open(sys.argv[1],'rb').read(),None)\n"
                    "n=x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME,'Korvel'),"
                    "x509.NameAttribute(NameOID.COMMON_NAME,'" +
          std::string(c.commonName) +
          "')])\n"
          "t=datetime.datetime.now(datetime.timezone.utc)\n"
          "c=x509.CertificateBuilder().subject_name(n).issuer_name(n).public_key(k.public_key())"
          ".serial_number(6).not_valid_before(t).not_valid_after(t+datetime.timedelta(days=9))"
          ".sign(k,hashes.SHA256())\n"
          "open(sys.argv[2],'wb').write(c.public_bytes(serialization.Encoding.DER))\" " +
          Fixture("sign.pem") + " " + cert);
    fs::create_directories(s.Set("Korvel", "cn=Wide"));
    fs::copy_file(cert, s.Set("Korvel", "cn=Wide") + "/signCert.der");
    fs::copy_file(Fixture("sign.seed.key"), s.Set("Korvel", "cn=Wide") + "/signPri.key");
    ASSERT_EQ(1, s.ListHdd()) << s.t.getLastErrorMessage();
    const std::string path = s.t.ExportPfxCertFileFromMedia(nullptr, 1, s.Field(Password()));
    ASSERT_FALSE(path.empty()) << s.t.getLastErrorCode() << " " << s.t.getLastErrorMessage();
    EXPECT_EQ(s.out + "/" + c.shown, path.substr(0, path.rfind('_') + 1)) << path;
    EXPECT_EQ(0, s.t.CheckUserCertPassword(1, s.Field(Password())));
    EXPECT_TRUE(fs::is_regular_file(path));
  }
}

// ---- Import ------------------------------------------------------------------

TEST(CertManage, ImportStoresOpensslPfxFilesAndRefusesWhatTheStoreMustNotHold) {
  Store s;
  const std::string pw = s.Field(Password());
  EXPECT_EQ(0, s.t.ImportPfxCertStringToMedia(B64(Slurp(Fixture("sign.pfx"))), pw, pw, 5, 0, "", 0))
      << s.t.getLastErrorMessage();
  ASSERT_EQ(1, s.ListHdd()) << s.t.getLastErrorMessage();
  EXPECT_EQ(0, s.t.CheckUserCertPassword(1, pw)) << s.t.getLastErrorMessage();
  EXPECT_EQ(Slurp(Fixture("sign.der")),
            Slurp(fs::directory_iterator(s.npki + "/Korvel/USER")->path().string() + "/signCert.der"));

  const std::string vectors = "/usr/lib/python3/dist-packages/cryptography_vectors/pkcs12/cert-rc2-key-3des.p12";
  const std::string cryptographyPw = s.Field("cryptography");
  const struct {
    const char* what;
    std::string pfx;
    std::string password;
    int code;
  } rows[] = {
      {"a self-issued certificate in an RC2 container", Slurp(vectors), cryptographyPw, 3516},
      {"a refused policy", Slurp(s.MakePfx("p21", "/C=kr/O=Korvel/CN=Policy",
                                           "certificatePolicies=2.16.840.1.113733.1.7.21")),
       pw, 40190000},
      {"a refused policy in other case", Slurp(s.MakePfx("p9", "/C=kr/O=Korvel/CN=Policy9",
                                                         "certificatePolicies=2.16.840.1.113733.1.6.9")),
       pw, 40190000},
      {"VeriSign", Slurp(s.MakePfx("vs", "/C=us/O=VeriSign/CN=Someone", "certificatePolicies=1.2.410.200004.5.4.1.1")),
       pw, 40190000},
      {"an older certificate over a newer one", [&] {
         // sign's subject and key, issued two years earlier.
         const std::string d = s.base + "/older";
         fs::create_directories(d);
         Shell(kPython + " -c \"import datetime,sys\n"
                         "from cryptography import x509\n"
                         "from cryptography.hazmat.primitives import hashes, serialization\n"
                         "f=sys.argv[1]\n"
                         "ca=x509.load_pem_x509_certificate(open(f+'/ca.pem','rb').read())\n"
                         "ck=serialization.load_pem_private_key(open(f+'/ca.key','rb').read(),None)\n"
                         "k=serialization.load_pem_private_key(open(f+'/sign.pem','rb').read(),None)\n"
                         "s=x509.load_der_x509_certificate(open(f+'/sign.der','rb').read())\n"
                         "t=datetime.datetime.now(datetime.timezone.utc)\n"
                         "c=(x509.CertificateBuilder().subject_name(s.subject).issuer_name(ca.subject)"
                         ".public_key(k.public_key()).serial_number(99)"
                         ".not_valid_before(t-datetime.timedelta(days=730)).not_valid_after(t+datetime.timedelta(days=400))"
                         ".add_extension(x509.KeyUsage(True,True,False,False,False,False,False,False,False),True)"
                         ".add_extension(x509.CertificatePolicies([x509.PolicyInformation("
                         "x509.ObjectIdentifier('1.2.410.200004.5.4.1.1'),None)]),False)"
                         ".sign(ck,hashes.SHA256()))\n"
                         "open(sys.argv[2],'wb').write(c.public_bytes(serialization.Encoding.PEM))\" " +
               Fixtures() + " " + d + "/crt");
         Shell("openssl pkcs12 -export -legacy -in " + d + "/crt -inkey " + Fixture("sign.pem") + " -passout pass:'" +
               Password() + "' -out " + d + "/pfx 2>&1");
         return Slurp(d + "/pfx");
       }(),
       pw, kErrOlderCert},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string before = TreeOf(s.npki);
    EXPECT_EQ(r.code, s.t.ImportPfxCertStringToMedia(B64(r.pfx), r.password, r.password, 5, 0, "", 0))
        << s.t.getLastErrorMessage();
    EXPECT_EQ(before, TreeOf(s.npki));
  }
}

// An import that meets a stored set leaves lines naming the set's folder
// (the user's name) only while the user has switched logging on: without
// the marker file only certificate issue, renewal and their CA messages
// are traced.
TEST(CertManage, ImportsOverAStoredSetAreTracedOnlyWhileLoggingIsOn) {
  Store s;
  const std::string dn = "cn=Hong Gildong,ou=personal,o=Korvel,c=kr";
  MakeSet(s.npki, "Korvel", dn, "sign.der", "sign.seed.key");
  const std::string pw = s.Field(Password());
  const std::string other = Slurp(s.MakePfx("other", "/C=kr/O=Korvel/OU=personal/CN=Hong Gildong",
                                            "certificatePolicies=1.2.410.200004.5.4.1.1"));
  const std::string folder = testing::TestHome() + "/Library/Quellon";
  const std::string marker = folder + "/quellon.log";
  auto traced = [&] {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().filename().string().rfind("qls_", 0) == 0) all += Slurp(e.path().string());
    return all;
  };
  for (bool logging : {false, true}) {
    SCOPED_TRACE(logging ? "logging on" : "logging off");
    if (logging) Spit(marker, "");
    const size_t before = traced().size();
    // The same certificate again, then another one no trusted root vouches for.
    EXPECT_EQ(0, s.t.ImportPfxCertStringToMedia(B64(Slurp(Fixture("sign.pfx"))), pw, pw, 5, 0, "", 0))
        << s.t.getLastErrorMessage();
    EXPECT_EQ(kErrOlderCert, s.t.ImportPfxCertStringToMedia(B64(other), pw, pw, 5, 0, "", 0));
    const std::string added = traced().substr(before);
    EXPECT_EQ(logging, added.find("CheckSetReplacement") != std::string::npos) << added;
    EXPECT_EQ(logging, added.find(dn) != std::string::npos) << added;
  }
  fs::remove(marker);
}

TEST(CertManage, APageNamedPfxIsReadOnlyWhenItIsARegularFileOfTheUsers) {
  Store s;
  const std::string pw = s.Field(Password());
  const std::string fifo = s.out + "/fifo.pfx";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  fs::create_symlink("/dev/zero", s.out + "/zero.pfx");
  for (const std::string& path : {fifo, std::string("/dev/zero"), s.out + "/zero.pfx", s.out + "/../etc.pfx"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(kErrInvalidPath, s.t.ImportPfxCertFileToMedia(path, pw, 5, 0, ""));
  }
  EXPECT_TRUE(fs::is_empty(s.npki));
  fs::copy_file(Fixture("sign.pfx"), s.out + "/sign.pfx");
  EXPECT_EQ(0, s.t.ImportPfxCertFileToMedia(s.out + "/sign.pfx", pw, 5, 0, "")) << s.t.getLastErrorMessage();
  EXPECT_EQ(1, s.ListHdd());
}

// ---- Copy and delete ---------------------------------------------------------------

TEST(CertManage, ASetCopiedToAVolumeAndBackIsTheSameSetAndDeleteRemovesIt) {
  Store s;
  MakeSet(s.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  const std::string pw = s.Field(Password());
  ASSERT_EQ(1, s.t.GetDiskListNum());
  ASSERT_EQ(1, s.ListHdd());
  EXPECT_EQ(kErrInvalidInput, s.t.CopyCertToMedia(1, pw, 5, 0, ""));
  EXPECT_EQ(0, s.t.CopyCertToMedia(1, pw, 1, 1, "")) << s.t.getLastErrorMessage();
  const std::string onVolume = s.volumes + "/USB1/NPKI/Korvel/USER";
  ASSERT_TRUE(fs::exists(onVolume));
  const std::string set = fs::directory_iterator(onVolume)->path().string();
  for (const char* file : {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key"})
    EXPECT_EQ(Slurp(s.Set("Korvel", "cn=Hong") + "/" + file), Slurp(set + "/" + file)) << file;

  // Deleting the hard disk's set, then copying it back from the volume.
  EXPECT_EQ(kErrWrongSignPassword, s.t.DeleteCert(1, s.Field("wrong-password")));
  EXPECT_TRUE(fs::exists(s.Set("Korvel", "cn=Hong")));
  // The CA certificates an issue stored go with the set, and the folder too.
  Spit(s.Set("Korvel", "cn=Hong") + "/CaPubs", "ca certificates");
  EXPECT_EQ(0, s.t.DeleteCert(1, pw)) << s.t.getLastErrorMessage();
  EXPECT_FALSE(fs::exists(s.Set("Korvel", "cn=Hong")));
  ASSERT_EQ(1, s.t.GetAllUserCertList(1, 1, ""));
  EXPECT_EQ(kErrInvalidInput, s.t.CopyCertToMedia(1, pw, 1, 1, ""));
  EXPECT_EQ(0, s.t.CopyCertToMedia(1, pw, 5, 0, "")) << s.t.getLastErrorMessage();
  ASSERT_EQ(1, s.ListHdd());
  EXPECT_EQ(0, s.t.CheckUserCertPassword(1, pw));
}

// The source's password is the page's own when the page brought the source:
// a PFX it made for the user's name under a CA of its own is copied over the
// user's set only under a trusted root, as an import would be.
TEST(CertManage, ACopyOfAPageMadeSetOverTheUsersSetNeedsATrustedRoot) {
  Store s;
  const std::string pw = s.Field(Password());
  ASSERT_EQ(0, s.t.ImportPfxCertStringToMedia(B64(Slurp(Fixture("sign.pfx"))), pw, pw, 5, 0, "", 0))
      << s.t.getLastErrorMessage();
  const std::string d = s.base + "/page";
  fs::create_directories(d);
  // sign's subject, a newer and longer certificate, a key and a CA of the page's.
  Shell(kPython + " -c \"import datetime,sys\n"
                  "from cryptography import x509\n"
                  "from cryptography.x509.oid import NameOID\n"
                  "from cryptography.hazmat.primitives import hashes, serialization\n"
                  "from cryptography.hazmat.primitives.asymmetric import ec\n"
                  "s=x509.load_der_x509_certificate(open(sys.argv[1],'rb').read())\n"
                  "ck=ec.generate_private_key(ec.SECP256R1()); k=ec.generate_private_key(ec.SECP256R1())\n"
                  "t=datetime.datetime.now(datetime.timezone.utc)\n"
                  "c=(x509.CertificateBuilder().subject_name(s.subject)"
                  ".issuer_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME,'Page CA')]))"
                  ".public_key(k.public_key()).serial_number(7)"
                  ".not_valid_before(t).not_valid_after(t+datetime.timedelta(days=3650))"
                  ".add_extension(x509.KeyUsage(True,True,False,False,False,False,False,False,False),True)"
                  ".add_extension(x509.CertificatePolicies([x509.PolicyInformation("
                  "x509.ObjectIdentifier('1.2.410.200004.5.4.1.1'),None)]),False)"
                  ".sign(ck,hashes.SHA256()))\n"
                  "open(sys.argv[2]+'/crt','wb').write(c.public_bytes(serialization.Encoding.PEM))\n"
                  "open(sys.argv[2]+'/key','wb').write(k.private_bytes(serialization.Encoding.PEM,"
                  "serialization.PrivateFormat.PKCS8,serialization.NoEncryption()))\" " +
        Fixture("sign.der") + " " + d);
  Shell("openssl pkcs12 -export -legacy -in " + d + "/crt -inkey " + d + "/key -passout pass:'" + Password() +
        "' -out " + d + "/pfx 2>&1");
  const std::string before = TreeOf(s.npki);
  ASSERT_EQ(1, s.t.GetPfxCertStringToCertList(B64(Slurp(d + "/pfx")), pw)) << s.t.getLastErrorMessage();
  EXPECT_EQ(kErrOlderCert, s.t.CopyCertToMedia(1, pw, 5, 0, "")) << s.t.getLastErrorMessage();
  EXPECT_EQ(before, TreeOf(s.npki));
}

// The one set folder (STORE/CA/USER/SET) of a store.
std::string OnlySetFolder(const std::string& store) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(store, ec))
    if (e.path().filename() == "signPri.key") return e.path().parent_path().string();
  return "";
}

// ---- The same certificate again ----------------------------------------------------

// The stored set of the fixture pairs, named as an import names it.
const char kSignDn[] = "cn=Hong Gildong,ou=personal,o=Korvel,c=kr";

std::string Text(const _UString& u) { return std::string(reinterpret_cast<const char*>(u.data), u.length); }
_UString ViewOf(const std::string& t) {
  return _UString{static_cast<uint32_t>(t.size()), reinterpret_cast<unsigned char*>(const_cast<char*>(t.data()))};
}

// The fixture key file re-encrypted under password (the fixtures' own
// password gives the file as it is).
std::string KeyUnder(const std::string& fixture, const std::string& password) {
  const std::string key = Slurp(Fixture(fixture));
  if (password == Password()) return key;
  QLWPQLToolkit w;
  _UString out;
  EXPECT_EQ(0, w.CERT_ChangePrikeyPassword(ViewOf(Password()), ViewOf(password), ViewOf(key), &out));
  const std::string text = Text(out);
  out.Release();
  return text;
}

// How a page brings a set of its own to the store.
enum class Bring { kImportCert, kImportCertEx, kCopyCert, kImportFile };

const char* NameOf(Bring way) {
  return way == Bring::kImportCert     ? "ImportCert"
         : way == Bring::kImportCertEx ? "ImportCertEx"
         : way == Bring::kCopyCert     ? "CopyCert"
                                       : "ImportCert of a file";
}

// The signing pair (and the key-management pair with withKm) under
// password, brought onto the hard disk the way a page does: a PFX import,
// the relay form's import, a listed PFX copied, or a PFX file imported.
// A fixture user's names: its certificate and key files, its set folder
// name, and its key-management pair.
struct User {
  const char* cert;
  const char* key;
  const char* dn;
  const char* kmCert;
  const char* kmKey;
};
const User kSign = {"sign.der", "sign.seed.key", kSignDn, "km.der", "km.seed.key"};

int BringSet(Store& s, Bring way, const std::string& password, bool withKm, const User& user = kSign) {
  const std::string signCert = Slurp(Fixture(user.cert)), signKey = KeyUnder(user.key, password);
  const std::string kmCert = withKm ? Slurp(Fixture(user.kmCert)) : "";
  const std::string kmKey = withKm ? KeyUnder(user.kmKey, password) : "";
  const std::string field = s.Field(password);
  QLWPQLToolkit w;
  _UString pfx;
  if (way == Bring::kImportCertEx) {
    EXPECT_EQ(0, w.PKCS12_MakePFX_ENCPKCS8(440, ViewOf("relay-secret"), ViewOf(signCert), ViewOf(signKey),
                                           ViewOf(kmCert), ViewOf(kmKey), &pfx));
    const std::string b64 = B64(Text(pfx));
    pfx.Release();
    return s.t.ImportPfxCertStringToMedia(b64, B64("relay-secret"), field, 5, 0, "", 2);
  }
  EXPECT_EQ(0, w.PKCS12_MakePFX(s.t.KeyCipher(), 51, ViewOf(password), ViewOf(password), ViewOf(signCert),
                                ViewOf(signKey), ViewOf(kmCert), ViewOf(kmKey), &pfx));
  const std::string b64 = B64(Text(pfx));
  pfx.Release();
  if (way == Bring::kImportCert) return s.t.ImportPfxCertStringToMedia(b64, field, field, 5, 0, "", 0);
  if (way == Bring::kImportFile) {
    const std::string file = s.out + "/brought.pfx";
    Spit(file, UnB64(b64));
    return s.t.ImportPfxCertFileToMedia(file, field, 5, 0, "");
  }
  EXPECT_EQ(1, s.t.GetPfxCertStringToCertList(b64, field)) << s.t.getLastErrorMessage();
  return s.t.CopyCertToMedia(1, field, 5, 0, "");
}

// The chain fixtures' user's renewed certificate, which chains to a trusted
// root (chain-root in the trust-root folder, chain-ca as the store's CA
// file), and its pair.
const char kChainDn[] = "cn=Lee Sunsin,ou=personal,o=Korvel,c=KR";
const User kChainRenewed = {"chain-renew.der", "chain-renew.seed.key", kChainDn, "chain-km.der", "chain-km.seed.key"};

void TrustChain(Store& s, const std::string& roots) {
  std::istringstream names(Slurp(Fixture("chain.names")));
  std::string caFile, rootFile;
  std::getline(names, caFile);
  std::getline(names, rootFile);
  fs::create_directories(s.npki + "/Korvel");
  fs::copy_file(Fixture("chain-ca.der"), s.npki + "/Korvel/" + caFile, fs::copy_options::overwrite_existing);
  fs::create_directories(roots);
  fs::copy_file(Fixture("chain-root.der"), roots + "/" + rootFile, fs::copy_options::overwrite_existing);
}

// What a set folder may hold when a page brings a user's signing pair
// (fixture files; "" leaves one out, "-" is an empty file). Every key of
// them opens under the fixtures' password, the key-management key under
// kmPassword instead where one is given.
struct StoredFolder {
  const char* what;
  const char* files[4];
  const User& brought;
  const char* kmPassword;
};
// A password neither the fixtures nor any page of these tests uses.
const char kThirdPassword[] = "Th1rd-Passw0rd!";
const StoredFolder kStoredFolders[] = {
    {"a folder with the key-management pair only", {"", "", "km.der", "km.seed.key"}, kSign, nullptr},
    {"the set of another certificate under a trusted root",
     {"chain-user.der", "chain-user.seed.key", "chain-km.der", "chain-km.seed.key"}, kChainRenewed, nullptr},
    {"the same certificate with its key", {"sign.der", "sign.seed.key", "km.der", "km.seed.key"}, kSign, nullptr},
    {"the same certificate with an empty key", {"sign.der", "-", "km.der", "km.seed.key"}, kSign, nullptr},
    {"the same certificate with a stranger's key", {"sign.der", "km.seed.key", "km.der", "km.seed.key"}, kSign,
     nullptr},
    // A set no one password opens: it is not the set already stored.
    {"the same certificate with its key, the key-management key under another password",
     {"sign.der", "sign.seed.key", "km.der", "km.seed.key"}, kSign, kThirdPassword},
};

// Whatever the set held and whatever the page brings (an import, the relay
// form's import or a listed PFX copied; under the set's password or another,
// with or without the key-management pair): afterwards the password of what
// was brought opens every key of the set, the set signs and opens an
// envelope with its key-management key where one is left, and every file
// the save replaced or removed waits in the recovery folder that the note
// names, in either language of the pages. The same certificate with its own
// key under the same password, its key-management key opening under it too,
// is left as it is; under another password (a forgotten one, an old backup)
// the set is written anew.
TEST(CertManage, AfterAnySaveOnePasswordOpensEveryKeyAndWhatChangedIsInTheRecoveryCopy) {
  const std::string recovery = testing::TestHome() + "/Library/Quellon/recovery";
  auto recovered = [&] { return fs::exists(recovery) ? TreeOf(recovery) : std::string(); };
  const char* names[5] = {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key", "CaPubs"};
  const std::string data("sealed\0text", 11);
  for (const StoredFolder& stored : kStoredFolders) {
    const User& user = stored.brought;
    for (Bring way : {Bring::kImportCert, Bring::kImportCertEx, Bring::kCopyCert}) {
      for (const std::string& password : {Password(), std::string("0ther-Passw0rd!")}) {
        for (bool withKm : {false, true}) {
          SCOPED_TRACE(std::string(stored.what) + ", " + NameOf(way) +
                       (password == Password() ? ", the set's password" : ", another password") +
                       (withKm ? ", with" : ", without") + " the key-management pair");
          Store s;
          ScopedEnv roots("QUELLON_TRUST_ROOTS", s.base + "/roots");
          TrustChain(s, s.base + "/roots");
          const std::string set = s.Set("Korvel", user.dn);
          fs::create_directories(set);
          for (int i = 0; i < 4; ++i)
            if (*stored.files[i])
              Spit(set + "/" + names[i], std::string(stored.files[i]) == "-" ? ""
                                         : i == 3 && stored.kmPassword ? KeyUnder(stored.files[i], stored.kmPassword)
                                                                       : Slurp(Fixture(stored.files[i])));
          std::string before[5];
          bool had[5] = {};
          for (int i = 0; i < 5; ++i)
            if ((had[i] = fs::exists(set + "/" + names[i]))) before[i] = Slurp(set + "/" + names[i]);
          // The stored key-management key, where there is one, opens under
          // the fixtures' password unless the row says otherwise.
          const bool kmOpensUnderPassword = !stored.kmPassword && password == Password();
          const bool sameAsStored = std::string(stored.files[0]) == user.cert &&
                                    std::string(stored.files[1]) == user.key && kmOpensUnderPassword;
          const std::string tree = TreeOf(s.npki), keptBefore = recovered();

          ASSERT_EQ(0, BringSet(s, way, password, withKm, user)) << s.t.getLastErrorMessage();
          const std::string message = s.t.getLastErrorMessage();
          if (sameAsStored) {
            EXPECT_EQ(tree, TreeOf(s.npki));
            EXPECT_EQ(keptBefore, recovered());
          }
          EXPECT_EQ(Slurp(Fixture(user.cert)), Slurp(set + "/signCert.der"));
          // One password opens every key the set holds, and no
          // key-management certificate is left without its key.
          QLWPQLToolkit w;
          for (const char* key : {"signPri.key", "kmPri.key"}) {
            if (!fs::exists(set + "/" + key)) continue;
            EXPECT_EQ(0, w.CERT_DecryptPrikeyTest(ViewOf(password), ViewOf(Slurp(set + "/" + key)))) << key;
          }
          EXPECT_EQ(fs::exists(set + "/kmCert.der"), fs::exists(set + "/kmPri.key"));
          const bool kmLeft = fs::exists(set + "/kmPri.key");
          EXPECT_EQ(withKm || kmOpensUnderPassword, kmLeft);

          // Each file replaced or removed is in the copy the note names.
          bool changed = false;
          for (int i = 0; i < 5; ++i)
            if (had[i] && (!fs::exists(set + "/" + names[i]) || Slurp(set + "/" + names[i]) != before[i]))
              changed = true;
          const size_t at = message.find(recovery + "/replaced-");
          if (!changed) {
            EXPECT_EQ(std::string::npos, message.find(recovery)) << message;
          } else {
            ASSERT_NE(std::string::npos, at) << message;
            const std::string kept = message.substr(at);
            for (int i = 0; i < 5; ++i) {
              if (!had[i] || before[i].empty()) continue;
              if (fs::exists(set + "/" + names[i]) && Slurp(set + "/" + names[i]) == before[i]) continue;
              EXPECT_EQ(before[i], Slurp(kept + "/" + names[i])) << names[i];
            }
            char english[512] = {};
            QLWT_SetLanguage(1);
            QLWT_GetLastErrorMessage(0, english);
            QLWT_SetLanguage(0);
            EXPECT_EQ("The replaced certificate set was kept in the recovery folder : " + kept, std::string(english));
            fs::remove_all(kept);
          }

          // The set signs, and opens an envelope with its km key.
          ASSERT_EQ(1, s.ListHdd()) << s.t.getLastErrorMessage();
          ASSERT_EQ(0, s.t.SetCurrentUserCertSet(1, s.Field(password))) << s.t.getLastErrorMessage();
          EXPECT_FALSE(s.t.GenSignatureValue(B64("contract 7")).empty()) << s.t.getLastErrorMessage();
          if (kmLeft) {
            const std::string env = s.t.MakeP7EnvelopedData(2, B64(Slurp(set + "/kmCert.der")), B64(data));
            ASSERT_FALSE(env.empty()) << s.t.getLastErrorMessage();
            EXPECT_EQ(B64(data), s.t.OpenP7EnvelopedData(3, env)) << s.t.getLastErrorMessage();
          }
        }
      }
    }
  }
}

// A set file larger than the store reads whole (a damaged or foreign file,
// the user's all the same) is, like any other, copied byte for byte into
// the recovery copy the reply names before a save replaces or removes it;
// a save that leaves it keeps it where it is. Whichever set file it is,
// however the page brings its set: under another password without the
// key-management pair (the set is written anew, its km pair removed), or
// under the set's password with it (the km pair replaced).
TEST(CertManage, ASetFileLargerThanTheStoreReadsIsInTheRecoveryCopyOfTheSaveThatReplacesIt) {
  const std::string recovery = testing::TestHome() + "/Library/Quellon/recovery";
  const char* names[4] = {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key"};
  const User& user = kChainRenewed;
  const char* files[4] = {user.cert, user.key, user.kmCert, user.kmKey};
  std::string large(storefile::kMaxStoreFile + 3 * 4096 + 17, '\0');
  for (size_t k = 0; k < large.size(); ++k) large[k] = static_cast<char>((k * 131 + k / 7919) & 0xFF);
  const struct {
    std::string password;
    bool withKm;
  } brought[] = {{"0ther-Passw0rd!", false}, {Password(), true}};
  for (int file = 0; file < 4; ++file) {
    for (Bring way : {Bring::kImportCert, Bring::kImportCertEx, Bring::kCopyCert}) {
      for (const auto& b : brought) {
        const std::string& password = b.password;
        const bool withKm = b.withKm;
        SCOPED_TRACE(std::string("a large ") + names[file] + ", " + NameOf(way) +
                     (password == Password() ? ", the set's password" : ", another password") +
                     (withKm ? ", with" : ", without") + " the key-management pair");
        Store s;
        ScopedEnv roots("QUELLON_TRUST_ROOTS", s.base + "/roots");
        TrustChain(s, s.base + "/roots");
        const std::string set = s.Set("Korvel", user.dn);
        fs::create_directories(set);
        for (int i = 0; i < 4; ++i) Spit(set + "/" + names[i], i == file ? large : Slurp(Fixture(files[i])));

        ASSERT_EQ(0, BringSet(s, way, password, withKm, user)) << s.t.getLastErrorMessage();
        const std::string message = s.t.getLastErrorMessage();
        const std::string path = set + "/" + names[file];
        // Only the key-management certificate beside a set that opens under
        // the password brought stays: that set is the one already stored.
        const bool replaced = !fs::exists(path) || Slurp(path) != large;
        EXPECT_EQ(!(file == 2 && withKm), replaced);
        if (replaced) {
          const size_t at = message.find(recovery + "/replaced-");
          ASSERT_NE(std::string::npos, at) << message;
          const std::string kept = message.substr(at);
          EXPECT_TRUE(Slurp(kept + "/" + names[file]) == large) << "not in " << kept << " byte for byte";
          fs::remove_all(kept);
        }
        QLWPQLToolkit w;
        EXPECT_EQ(0, w.CERT_DecryptPrikeyTest(ViewOf(password), ViewOf(Slurp(set + "/signPri.key"))));
      }
    }
  }
}

// The same certificate again, for every kind of key the store takes: its
// set is left as it is only when its own key opens under the password
// brought; under another password, or holding a stranger's key, it is
// written anew under the password brought.
TEST(CertManage, TheSameCertificateOfEveryKeyTypeStaysOnlyWithItsOwnKeyUnderThePasswordBrought) {
  const std::string recovery = testing::TestHome() + "/Library/Quellon/recovery";
  const User users[] = {
      {"sign.der", "sign.seed.key", "", "", ""},
      {"kcdsa.der", "kcdsa.seed.key", "", "", ""},
      {"kcdsa-old.der", "kcdsa-old.seed.key", "", "", ""},
      {"ec.der", "ec.seed.key", "", "", ""},
  };
  const struct {
    const char* what;
    std::string password;
    bool strangersKey;
  } cases[] = {
      {"its own key under the password brought", Password(), false},
      {"its own key under another password", "0ther-Passw0rd!", false},
      {"a stranger's key under the password brought", Password(), true},
  };
  for (const User& user : users) {
    for (const auto& c : cases) {
      for (Bring way : {Bring::kImportCert, Bring::kCopyCert}) {
        SCOPED_TRACE(std::string(user.cert) + ", " + c.what + ", " + NameOf(way));
        Store s;
        ASSERT_EQ(0, BringSet(s, way, Password(), false, user)) << s.t.getLastErrorMessage();
        const std::string set = OnlySetFolder(s.npki);
        ASSERT_FALSE(set.empty());
        if (c.strangersKey) Spit(set + "/signPri.key", Slurp(Fixture("km.seed.key")));
        const std::string tree = TreeOf(s.npki);
        s.t.ClearAllUserCertList();
        ASSERT_EQ(0, BringSet(s, way, c.password, false, user)) << s.t.getLastErrorMessage();
        const std::string message = s.t.getLastErrorMessage();
        if (c.password == Password() && !c.strangersKey) {
          EXPECT_EQ(tree, TreeOf(s.npki));
          EXPECT_EQ(std::string::npos, message.find(recovery)) << message;
        } else {
          const size_t at = message.find(recovery + "/replaced-");
          ASSERT_NE(std::string::npos, at) << message;
          fs::remove_all(message.substr(at));
        }
        QLWPQLToolkit w;
        EXPECT_EQ(0, w.CERT_DecryptPrikeyTest(ViewOf(c.password), ViewOf(Slurp(set + "/signPri.key"))));
        ASSERT_EQ(1, s.ListHdd()) << s.t.getLastErrorMessage();
        EXPECT_EQ(0, s.t.CheckUserCertPassword(1, s.Field(c.password))) << s.t.getLastErrorMessage();
      }
    }
  }
}

// A page that brings the user's certificate beside a key of its own, under a
// password of its own, holds nothing of the user's and never takes the set.
// Beside a certificate of a kind the core signs with (RSA, KCDSA, EC P-256)
// the PFX reader refuses the stranger's key. The core signs with no P-521
// key, so the reader pairs any key with such a certificate: the stored set,
// which the page's password does not open, stays as it is and the refusal
// says why; under the set's own password it is the set already stored.
TEST(CertManage, AStrangersKeyBesideTheUsersCertificateNeverTakesTheSet) {
  const std::string other = "0ther-Passw0rd!";
  const struct {
    const char* cert;
    const char* key;
    const char* strangersKey;
    bool provable;
  } kinds[] = {
      {"sign.der", "sign.seed.key", "other.seed.key", true},
      {"kcdsa.der", "kcdsa.seed.key", "kcdsa-old.seed.key", true},
      {"ec.der", "ec.seed.key", "ec521-other.seed.key", true},
      {"ec521.der", "ec521.seed.key", "ec521-other.seed.key", false},
  };
  for (const auto& kind : kinds) {
    for (const std::string& password : {other, Password()}) {
      // A key the reader refuses is refused alike under either password,
      // and a listing of its PFX lists nothing to copy.
      if (kind.provable && password != other) continue;
      for (Bring way : {Bring::kImportCert, Bring::kImportCertEx, Bring::kCopyCert}) {
        if (kind.provable && way == Bring::kCopyCert) continue;
        SCOPED_TRACE(std::string(kind.cert) + ", " + (password == other ? "the page's" : "the set's") +
                     " password, " + NameOf(way));
        const User user = {kind.cert, kind.key, "", "", ""};
        const User strangers = {kind.cert, kind.strangersKey, "", "", ""};
        Store s;
        ASSERT_EQ(0, BringSet(s, way, Password(), false, user)) << s.t.getLastErrorMessage();
        const std::string tree = TreeOf(s.npki);
        s.t.ClearAllUserCertList();
        const int rc = BringSet(s, way, password, false, strangers);
        if (kind.provable) {
          EXPECT_NE(0, rc) << "the reader took a stranger's key";
        } else {
          EXPECT_EQ(password == other ? kErrOlderCert : 0, rc) << s.t.getLastErrorMessage();
        }
        if (!kind.provable && password == other) {
          EXPECT_EQ(kTextUnprovenKey, s.t.getLastErrorMessage());
          EXPECT_NE(std::string::npos, s.t.getEnglishNote().find("cannot be proven to be the certificate's own"))
              << s.t.getEnglishNote();
        }
        EXPECT_EQ(tree, TreeOf(s.npki));
        EXPECT_EQ(std::string::npos, s.t.getLastErrorMessage().find("/recovery/")) << s.t.getLastErrorMessage();
        s.t.ClearAllUserCertList();
        ASSERT_EQ(1, s.ListHdd()) << s.t.getLastErrorMessage();
        EXPECT_EQ(0, s.t.CheckUserCertPassword(1, s.Field(Password()))) << s.t.getLastErrorMessage();
      }
    }
  }
}

// The refusal of a key that cannot be shown to be the certificate's own
// says why in the language of the pages, whichever way the page brings the
// set: in Korean a Korean reason, in English the code's own text followed
// by the same reason, each whole within what a caller is handed.
TEST(CertManage, AnUnprovenKeysRefusalSaysWhyInEitherLanguage) {
  const std::string other = "0ther-Passw0rd!";
  const User user = {"ec521.der", "ec521.seed.key", "", "", ""};
  const User strangers = {"ec521.der", "ec521-other.seed.key", "", "", ""};
  const std::string english = std::string(getEngErrorMessage(kErrOlderCert)) + kEngUnprovenKey;
  struct KoreanAgain {
    ~KoreanAgain() { QLWT_SetLanguage(0); }
  } korean;
  for (Bring way : {Bring::kImportCert, Bring::kImportCertEx, Bring::kCopyCert, Bring::kImportFile}) {
    for (int lang : {0, 1}) {
      SCOPED_TRACE(std::string(NameOf(way)) + (lang ? ", in English" : ", in Korean"));
      Store s;
      QLWT_SetLanguage(0);
      ASSERT_EQ(0, BringSet(s, way, Password(), false, user)) << s.t.getLastErrorMessage();
      const std::string tree = TreeOf(s.npki);
      s.t.ClearAllUserCertList();
      QLWT_SetLanguage(lang);
      const int rc = BringSet(s, way, other, false, strangers);
      char message[512];
      memset(message, 0, sizeof message);
      QLWT_GetLastErrorMessage(rc, message);
      EXPECT_EQ(kErrOlderCert, rc) << message;
      EXPECT_EQ(lang == 0 ? std::string(kTextUnprovenKey) : english, message);
      EXPECT_EQ(tree, TreeOf(s.npki));
    }
  }
}

// A stored set without its signing key opens under no password: the same
// certificate brought with its key writes the whole set anew, so no old
// part stays beside the new ones under another password, and what it
// replaced waits in the recovery folder the message names, in either
// language of the pages.
TEST(CertManage, TheSameCertificateWithItsKeyRestoresASetThatLostIt) {
  const std::string other = "0ther-Passw0rd!";
  for (Bring way : {Bring::kImportCert, Bring::kImportCertEx, Bring::kCopyCert}) {
    SCOPED_TRACE(NameOf(way));
    Store s;
    MakeSet(s.npki, "Korvel", kSignDn, "sign.der", "", "km.der", "km.seed.key");
    const std::string set = s.Set("Korvel", kSignDn);
    ASSERT_EQ(0, BringSet(s, way, other, false)) << s.t.getLastErrorMessage();
    EXPECT_EQ(Slurp(Fixture("sign.der")), Slurp(set + "/signCert.der"));
    EXPECT_FALSE(fs::exists(set + "/kmCert.der"));
    EXPECT_FALSE(fs::exists(set + "/kmPri.key"));
    const std::string korean = s.t.getLastErrorMessage();
    const size_t at = korean.find(testing::TestHome() + "/Library/Quellon/recovery/replaced-");
    ASSERT_NE(std::string::npos, at) << korean;
    const std::string kept = korean.substr(at);
    EXPECT_EQ(Slurp(Fixture("km.der")), Slurp(kept + "/kmCert.der"));
    EXPECT_EQ(Slurp(Fixture("km.seed.key")), Slurp(kept + "/kmPri.key"));
    char english[512] = {};
    QLWT_SetLanguage(1);
    QLWT_GetLastErrorMessage(0, english);
    QLWT_SetLanguage(0);
    EXPECT_EQ("The replaced certificate set was kept in the recovery folder : " + kept, std::string(english));

    ASSERT_EQ(1, s.ListHdd()) << s.t.getLastErrorMessage();
    ASSERT_EQ(0, s.t.SetCurrentUserCertSet(1, s.Field(other))) << s.t.getLastErrorMessage();
    EXPECT_FALSE(s.t.GenSignatureValue(B64("contract 7")).empty()) << s.t.getLastErrorMessage();
    fs::remove_all(kept);
  }
}

// A stick's folders are never followed through a link. One whose NPKI
// folder leads to the user's own hard-disk store lists nothing, so "delete
// the copy on the stick" cannot delete the only copy, and nothing is
// imported there; a set listed while the stick's folders were its own,
// whose USER folder then became a link elsewhere, is neither re-encrypted
// nor deleted there: both are refused with 41210000 before any password is
// tried, in either language of the pages.
TEST(CertManage, AStickLeadingElsewhereThroughALinkIsNeitherListedChangedNorDeletedThere) {
  Store s;
  const std::string stick = s.volumes + "/USB1";
  const std::string pw = s.Field(Password());
  MakeSet(s.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  fs::create_directory_symlink(s.npki, stick + "/NPKI");
  const std::string home = TreeOf(s.npki);
  ASSERT_EQ(1, s.t.GetDiskListNum());
  EXPECT_EQ(-1, s.t.GetAllUserCertList(1, 1, ""));
  EXPECT_EQ(kErrOpenFolder, s.t.getLastErrorCode());
  EXPECT_NE(0, s.t.DeleteCert(1, pw));
  fs::copy_file(Fixture("sign.pfx"), s.out + "/sign.pfx");
  EXPECT_EQ(kErrWritablePath, s.t.ImportPfxCertFileToMedia(s.out + "/sign.pfx", pw, 1, 1, ""));
  EXPECT_EQ(home, TreeOf(s.npki));
  fs::remove(stick + "/NPKI");

  MakeSet(stick + "/NPKI", "Korvel", "cn=Kim", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  s.t.ClearAllUserCertList();
  ASSERT_EQ(1, s.t.GetAllUserCertList(1, 1, "")) << s.t.getLastErrorMessage();
  const std::string outside = s.base + "/outside";
  fs::create_directories(outside);
  fs::rename(stick + "/NPKI/Korvel/USER", outside + "/USER");
  fs::create_directory_symlink(outside + "/USER", stick + "/NPKI/Korvel/USER");
  const std::string before = TreeOf(outside);
  const std::string newField = s.Field("N3w-passw0rd!");
  const struct {
    const char* what;
    std::function<int()> write;
  } writes[] = {
      {"ChangePassword, the right password", [&] { return s.t.ChangeUserCertPassword(1, pw, newField, newField); }},
      {"ChangePassword, a wrong one",
       [&] { return s.t.ChangeUserCertPassword(1, s.Field("wrong-password"), newField, newField); }},
      {"DeleteCert, the right password", [&] { return s.t.DeleteCert(1, pw); }},
      {"DeleteCert, a wrong one", [&] { return s.t.DeleteCert(1, s.Field("wrong-password")); }},
  };
  for (int lang : {0, 1}) {
    for (const auto& w : writes) {
      SCOPED_TRACE(std::string(w.what) + (lang == 1 ? ", English" : ", Korean"));
      QLWT_SetLanguage(lang);
      EXPECT_EQ(kErrWritablePath, w.write());
      char message[512] = {};
      QLWT_GetLastErrorMessage(kErrWritablePath, message);
      QLWT_SetLanguage(0);
      if (lang == 1)
        EXPECT_EQ(std::string("Error! Failed to get writable path. ") + kEngLinkOnTheWay, std::string(message));
      else
        EXPECT_EQ("쓰기 가능한 경로를 얻는데 실패하였습니다. : " + stick + "/NPKI/Korvel/USER/cn=Kim \n",
                  std::string(message));
      EXPECT_EQ(before, TreeOf(outside));
    }
  }
  // Listed again, the set beyond the link is not shown.
  s.t.ClearAllUserCertList();
  EXPECT_EQ(0, s.t.GetAllUserCertList(1, 1, ""));
  EXPECT_EQ(before, TreeOf(outside));
  EXPECT_EQ(home, TreeOf(s.npki));
}

// ---- Password change ------------------------------------------------------------------

// A password change of a set a CA exchange holds: input it would refuse
// anyway is refused as such before the hold is looked at, and the hold is
// refused before the old password is tried, so a wrong one gets the same
// answer as the right one. Nothing of the set changes.
TEST(CertManage, APasswordChangeRefusesBadInputBeforeTheHoldAndTheHoldBeforeThePassword) {
  Store s;
  const std::string oldPw = Password(), newPw = "N3w-passw0rd!";
  const std::string oldField = s.Field(oldPw), newField = s.Field(newPw);
  const std::string set = s.Set("Korvel", "cn=Hong");
  const struct {
    const char* what;
    std::string oldPassword, newPassword, confirm;
    int code;
  } rows[] = {
      {"a new password that does not open", oldField, "not a field", "not a field", kErrKeyboardData},
      {"the old password again", oldField, oldField, oldField, 43100000},
      {"a confirmation that differs", oldField, newField, s.Field("N3w-passw0rd?"), kErrPasswordConfirm},
      {"a new password of 7 bytes", oldField, s.Field("abc1234"), s.Field("abc1234"), kErrPasswordTooShort},
      {"a new password of 65 bytes", oldField, s.Field(std::string(65, 'a')), s.Field(std::string(65, 'a')),
       kErrPasswordTooLong},
      {"a wrong old password", s.Field("wrong-password"), newField, newField, kErrSaveCert},
      {"the right old password", oldField, newField, newField, kErrSaveCert},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    s.t.ClearAllUserCertList();
    fs::remove_all(s.npki);
    MakeSet(s.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
    ASSERT_EQ(1, s.ListHdd());
    const std::string before = TreeOf(s.npki);
    storefile::ExchangeHold exchange;
    ASSERT_TRUE(exchange.Take(set));
    EXPECT_EQ(r.code, s.t.ChangeUserCertPassword(1, r.oldPassword, r.newPassword, r.confirm))
        << s.t.getLastErrorMessage();
    EXPECT_EQ(r.code == kErrSaveCert, s.t.getLastErrorMessage().find(kTextExchangeUnderWay) != std::string::npos)
        << s.t.getLastErrorMessage();
    EXPECT_EQ(before, TreeOf(s.npki));
    storepki::PKIError err;
    EXPECT_EQ(0, storepki::TestKeyPassword(oldPw, Slurp(set + "/signPri.key"), err));
  }
}

// Fails the step numbered `g_failAt` (1-based) and, with g_failOn, every
// later one too.
int g_step = 0, g_failAt = 0;
bool g_failOn = false;
bool FailingStep(const char*) {
  ++g_step;
  return !(g_step == g_failAt || (g_failOn && g_step > g_failAt));
}

TEST(CertManage, APasswordChangeLeavesEveryFileOldOrNewWhateverSaveStepFails) {
  Store s;
  const std::string oldPw = Password(), newPw = "N3w-passw0rd!";
  const std::string oldField = s.Field(oldPw), newField = s.Field(newPw);
  const std::string set = s.Set("Korvel", "cn=Hong");
  auto fresh = [&] {
    s.t.ClearAllUserCertList();
    fs::remove_all(s.npki);
    MakeSet(s.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
    ASSERT_EQ(1, s.ListHdd());
  };
  // Which password opens a key file now: "old", "new" or "none".
  auto opens = [&](const char* file) {
    storepki::PKIError err;
    const std::string key = Slurp(set + "/" + file);
    if (storepki::TestKeyPassword(oldPw, key, err) == 0) return std::string("old");
    if (storepki::TestKeyPassword(newPw, key, err) == 0) return std::string("new");
    return std::string("none");
  };

  fresh();
  EXPECT_EQ(43100000, s.t.ChangeUserCertPassword(1, oldField, oldField, oldField));
  EXPECT_EQ(kErrWrongSignPassword, s.t.ChangeUserCertPassword(1, s.Field("wrong-password"), newField, newField));
  EXPECT_EQ("old", opens("signPri.key"));

  int failures = 0;
  bool rollbackReported = false;
  for (bool rollbackFails : {false, true}) {
    for (int at = 1;; ++at) {
      SCOPED_TRACE(std::to_string(at) + (rollbackFails ? " with the rollback failing" : ""));
      ASSERT_LT(at, 200);
      fresh();
      const std::string cert = Slurp(set + "/signCert.der"), kmCert = Slurp(set + "/kmCert.der");
      g_step = 0;
      g_failAt = at;
      g_failOn = rollbackFails;
      storefile::SetStepHook(FailingStep);
      const int rc = s.t.ChangeUserCertPassword(1, oldField, newField, newField);
      storefile::SetStepHook(nullptr);
      const std::string message = s.t.getLastErrorMessage();
      const std::string sign = opens("signPri.key"), km = opens("kmPri.key");
      EXPECT_NE("none", sign);
      EXPECT_NE("none", km);
      EXPECT_EQ(cert, Slurp(set + "/signCert.der"));
      EXPECT_EQ(kmCert, Slurp(set + "/kmCert.der"));
      // A change reported as done is whole; one reported as failed changed
      // nothing unless its rollback failed too, which is reported with it.
      if (rc == 0) {
        EXPECT_EQ("new", sign);
        EXPECT_EQ("new", km);
      } else {
        ++failures;
        if (!rollbackFails) {
          EXPECT_EQ("old", sign);
          EXPECT_EQ("old", km);
        }
        if (message.find("(41120000)") != std::string::npos) rollbackReported = true;
      }
      if (g_step < at) break;
    }
  }
  EXPECT_GT(failures, 10);
  EXPECT_TRUE(rollbackReported);
}

// An import over a set whose signing key is empty and whose key-management
// pair another password opens, failing at each step in turn: until a step
// lets it succeed, the set stays byte for byte as it was, that pair
// included; the import that succeeds leaves a set its password opens.
TEST(CertManage, AnImportFailingAtAnyStepLeavesTheSetAsItWasKeyManagementPairIncluded) {
  const std::string other = "0ther-Passw0rd!";
  const std::string recovery = testing::TestHome() + "/Library/Quellon/recovery";
  std::vector<fs::path> earlier;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(recovery, ec)) earlier.push_back(e.path());
  int failures = 0;
  for (int at = 1; at < 200; ++at) {
    SCOPED_TRACE(at);
    Store s;
    MakeSet(s.npki, "Korvel", kSignDn, "sign.der", "", "km.der", "km.seed.key");
    const std::string set = s.Set("Korvel", kSignDn);
    Spit(set + "/signPri.key", "");
    const std::string before = TreeOf(s.npki);
    g_step = 0;
    g_failAt = at;
    g_failOn = false;
    storefile::SetStepHook(FailingStep);
    const int rc = BringSet(s, Bring::kImportCert, other, false);
    storefile::SetStepHook(nullptr);
    const std::string message = s.t.getLastErrorMessage();
    // Recovery copies this import made, whole or cut short, go.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(recovery, ec))
      if (std::find(earlier.begin(), earlier.end(), e.path()) == earlier.end()) fs::remove_all(e.path());
    if (rc != 0) {
      ++failures;
      EXPECT_EQ(before, TreeOf(s.npki)) << message;
      continue;
    }
    QLWPQLToolkit w;
    EXPECT_EQ(0, w.CERT_DecryptPrikeyTest(ViewOf(other), ViewOf(Slurp(set + "/signPri.key"))));
    EXPECT_FALSE(fs::exists(set + "/kmPri.key"));
    break;
  }
  EXPECT_GT(failures, 10);
}

// Ends the process at step number g_killAt (1-based), as a crash or a kill
// of the service would. While g_killAt is 0 it notes the steps at which the
// save of the set folder g_watched is under way (the folder holds backups
// or temporary files): before and after those the set is untouched or whole.
int g_killAt = 0, g_stepsSeen = 0;
std::string g_watched;
std::vector<int> g_saveSteps;
bool KillingStep(const char*) {
  if (++g_stepsSeen == g_killAt) kill(getpid(), SIGKILL);
  if (g_killAt == 0) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(g_watched, ec)) {
      const std::string name = e.path().filename().string();
      if (name.find(".QLWP") != std::string::npos || (name[0] == '.' && name.find(".tmp") != std::string::npos)) {
        g_saveSteps.push_back(g_stepsSeen);
        break;
      }
    }
  }
  return true;
}

// Every multi-file save of a set that already exists, killed at each of its
// disk steps in a child process: listed again, the set opens with its old or
// its new password, never with neither. The temporary file of a write the
// kill cut off (a copy of a key, maybe under the old password) is gone once
// the listing rolled the save back, or else after the next save of the set.
TEST(CertManage, ASaveKilledAtAnyStepLeavesASetTheOldOrTheNewPasswordOpens) {
  Store s;
  const std::string oldPw = Password(), newPw = "N3w-passw0rd!";
  const std::string oldField = s.Field(oldPw), newField = s.Field(newPw);
  const std::string renewed = B64(Slurp(Fixture("chain-renew.pfx")));
  const std::string roots = s.base + "/roots";
  ScopedEnv rootsEnv{"QUELLON_TRUST_ROOTS", roots};
  // The chain fixtures' user; its newer certificate chains to a trusted
  // root and so may take its set's place.
  auto trustChain = [&] {
    std::istringstream names(Slurp(Fixture("chain.names")));
    std::string caFile, rootFile;
    std::getline(names, caFile);
    std::getline(names, rootFile);
    fs::create_directories(s.npki + "/Korvel");
    fs::copy_file(Fixture("chain-ca.der"), s.npki + "/Korvel/" + caFile, fs::copy_options::overwrite_existing);
    fs::create_directories(roots);
    fs::copy_file(Fixture("chain-root.der"), roots + "/" + rootFile, fs::copy_options::overwrite_existing);
  };
  struct Op {
    const char* what;
    std::string store;              // the store the saved set is in
    std::function<void()> prepare;  // the set under oldPw
    std::function<int()> save;      // the save (from the hard disk's list), ending under newPw
    std::function<int()> list;      // lists the saved set again
  };
  auto hddSet = [&] {
    fs::remove_all(s.npki);
    MakeSet(s.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  };
  const std::string usb = s.volumes + "/USB1";
  const Op ops[] = {
      {"password change", s.npki, hddSet,
       [&] { return s.t.ChangeUserCertPassword(1, oldField, newField, newField); }, [&] { return s.ListHdd(); }},
      {"import of a newer certificate over the set", s.npki,
       [&] {
         fs::remove_all(s.npki);
         MakeSet(s.npki, "Korvel", kChainDn, "chain-user.der", "chain-user.seed.key");
         trustChain();
       },
       [&] { return s.t.ImportPfxCertStringToMedia(renewed, oldField, newField, 5, 0, "", 0); },
       [&] { return s.ListHdd(); }},
      {"copy of a newer certificate over the set on a volume", usb + "/NPKI",
       [&] {
         // The volume's set under oldPw, the newer certificate on the hard
         // disk under newPw.
         fs::remove_all(s.npki);
         fs::remove_all(usb + "/NPKI");
         MakeSet(usb + "/NPKI", "Korvel", kChainDn, "chain-user.der", "chain-user.seed.key");
         ASSERT_EQ(0, s.t.ImportPfxCertStringToMedia(renewed, oldField, newField, 5, 0, "", 0))
             << s.t.getLastErrorMessage();
         trustChain();
       },
       [&] { return s.t.CopyCertToMedia(1, newField, 1, 1, ""); },
       [&] { return s.t.GetAllUserCertList(1, 1, ""); }},
      {"import of the same certificate under another password, without the key-management pair", s.npki,
       [&] {
         fs::remove_all(s.npki);
         MakeSet(s.npki, "Korvel", kSignDn, "sign.der", "sign.seed.key", "km.der", "km.seed.key");
       },
       [&] { return s.t.ImportPfxCertStringToMedia(B64(Slurp(Fixture("sign.pfx"))), oldField, newField, 5, 0, "", 0); },
       [&] { return s.ListHdd(); }},
  };
  ASSERT_EQ(1, s.t.GetDiskListNum());
  // The hidden temporary files in a folder, by name.
  auto temporaries = [](const std::string& folder) {
    std::string found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name[0] == '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found += name + " ";
    }
    return found;
  };
  // Each kill starts from the same stores, copied back.
  const std::string snapshot = s.base + "/snapshot";
  auto restore = [&] {
    for (const std::string& store : {s.npki, usb}) {
      fs::remove_all(store);
      fs::copy(snapshot + store, store, fs::copy_options::recursive);
    }
    s.t.ClearAllUserCertList();
    ASSERT_EQ(1, s.ListHdd());
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.what);
    op.prepare();
    fs::remove_all(snapshot);
    for (const std::string& store : {s.npki, usb}) {
      fs::create_directories(snapshot + store);
      fs::copy(store, snapshot + store, fs::copy_options::recursive);
    }
    restore();
    g_killAt = 0;
    g_stepsSeen = 0;
    g_saveSteps.clear();
    g_watched = OnlySetFolder(op.store);
    storefile::SetStepHook(KillingStep);
    ASSERT_EQ(0, op.save()) << s.t.getLastErrorMessage();
    storefile::SetStepHook(nullptr);
    // The step that starts the save (its first backup) and every one while
    // it runs.
    ASSERT_GT(g_saveSteps.size(), 10u);
    std::vector<int> kills = g_saveSteps;
    kills.insert(kills.begin(), kills.front() - 1);
    int oldOpens = 0, newOpens = 0;
    for (int at : kills) {
      SCOPED_TRACE(at);
      restore();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        g_killAt = at;
        g_stepsSeen = 0;
        storefile::SetStepHook(KillingStep);
        op.save();
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      const std::string folder = OnlySetFolder(op.store);
      const bool unfinished = fs::exists(folder + "/save.QLWP");
      s.t.ClearAllUserCertList();
      ASSERT_EQ(1, op.list()) << s.t.getLastErrorMessage();
      if (unfinished) {
        EXPECT_EQ("", temporaries(folder)) << "after the listing's rollback";
      }
      const bool opensOld = s.t.CheckUserCertPassword(1, oldField) == 0;
      const bool opensNew = !opensOld && s.t.CheckUserCertPassword(1, newField) == 0;
      EXPECT_TRUE(opensOld || opensNew) << s.t.getLastErrorMessage();
      // The password that opens the signing key opens every key of the set.
      QLWPQLToolkit w;
      for (const char* key : {"signPri.key", "kmPri.key"}) {
        const std::string file = OnlySetFolder(op.store) + "/" + key;
        if (fs::exists(file)) {
          EXPECT_EQ(0, w.CERT_DecryptPrikeyTest(ViewOf(opensOld ? oldPw : newPw), ViewOf(Slurp(file)))) << key;
        }
      }
      oldOpens += opensOld;
      newOpens += opensNew;
      if (!temporaries(folder).empty() && (opensOld || opensNew)) {
        const std::string& now = opensOld ? oldField : newField;
        const std::string& next = opensOld ? newField : oldField;
        EXPECT_EQ(0, s.t.ChangeUserCertPassword(1, now, next, next)) << s.t.getLastErrorMessage();
        EXPECT_EQ("", temporaries(folder)) << "after the next save";
      }
    }
    // Both outcomes occur: the kill lands before and after the commit.
    EXPECT_GT(oldOpens, 0);
    EXPECT_GT(newOpens, 0);
  }
}

// ---- Identity value ----------------------------------------------------------------------

// The openssl ca hierarchy of make_chain_ca.py, made for one test with its
// CRL points on a port of 127.0.0.1 where `python3 -m http.server` serves
// the folder, its requests logged.
struct Hierarchy {
  std::string dir;
  int port = 0;
  pid_t server = -1;
  std::string log;
  std::vector<std::string> names;
  std::string idn, random, password;

  explicit Hierarchy(const std::string& base) : dir(base + "/pki"), log(base + "/http.log") {
    fs::create_directories(dir);
    port = FreePort();
    Shell(kPython + " " + QUELLON_SOURCE_DIR + "/webtoolkit/testdata/make_chain_ca.py " + dir + " " +
          std::to_string(port));
    std::istringstream n(Slurp(dir + "/names"));
    for (std::string line; std::getline(n, line);) names.push_back(line);
    std::istringstream f(Slurp(dir + "/facts"));
    std::string randomHex;
    f >> idn >> randomHex >> password;
    for (size_t i = 0; i + 1 < randomHex.size(); i += 2)
      random += static_cast<char>(std::stoi(randomHex.substr(i, 2), nullptr, 16));
  }
  ~Hierarchy() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
  static int FreePort() {
    const std::string p = Shell(kPython + " -c \"import socket;s=socket.socket();s.bind(('127.0.0.1',0));"
                                          "print(s.getsockname()[1])\"");
    return std::stoi(p);
  }
  void Serve() {
    server = fork();
    if (server == 0) {
      const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int nullFd = open("/dev/null", O_WRONLY);
      if (logFd < 0 || nullFd < 0 || dup2(logFd, 2) < 0 || dup2(nullFd, 1) < 0) _exit(126);
      execl(QUELLON_PYTHON, QUELLON_PYTHON, "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir.c_str(),
            std::to_string(port).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Up when it answers.
    for (int i = 0; i < 100; ++i) {
      if (system(("bash -c 'echo > /dev/tcp/127.0.0.1/" + std::to_string(port) + "' 2>/dev/null").c_str()) == 0)
        return;
      usleep(100000);
    }
    ADD_FAILURE() << "http.server did not start";
  }
  size_t Requests() {
    const std::string text = Slurp(log);
    size_t n = 0;
    for (size_t at = text.find("GET "); at != std::string::npos; at = text.find("GET ", at + 1)) ++n;
    return n;
  }
};

TEST(CertManage, TheIdentityValueIsTheKeysRandomAndChecksAgainstThePythonVID) {
  Store s;
  Hierarchy h(s.base);
  // The key file with R as its attribute, as a CA issues it.
  std::string keyWithR;
  {
    QLWPQLToolkit w;
    const std::string key = Slurp(h.dir + "/user.pbes2.key");
    _UString pwView{static_cast<uint32_t>(h.password.size()),
                    reinterpret_cast<unsigned char*>(const_cast<char*>(h.password.data()))};
    _UString keyView{static_cast<uint32_t>(key.size()), reinterpret_cast<unsigned char*>(const_cast<char*>(key.data()))};
    _UString rView{static_cast<uint32_t>(h.random.size()),
                   reinterpret_cast<unsigned char*>(const_cast<char*>(h.random.data()))};
    _UString out;
    ASSERT_EQ(0, w.CERT_EncryptPrikeyWithVIDRandom(pwView, keyView, rView, &out));
    keyWithR.assign(reinterpret_cast<char*>(out.data), out.length);
    out.Release();
  }
  fs::create_directories(s.Set("Korvel", "cn=Good"));
  fs::copy_file(h.dir + "/good.der", s.Set("Korvel", "cn=Good") + "/signCert.der");
  Spit(s.Set("Korvel", "cn=Good") + "/signPri.key", keyWithR);
  ASSERT_EQ(1, s.ListHdd());
  const std::string pw = s.Field(h.password);
  EXPECT_EQ(Hex(h.random), s.t.GetRValueFromKey(1, pw)) << s.t.getLastErrorMessage();

  // Typed by the user (vendor 1 field), and filled in by the page (always a
  // vendor 0 envelope to the keyboard certificate).
  EXPECT_EQ(0, s.t.VerifyIdentifyUserCert(0, 1, pw, 1, s.Field(h.idn))) << s.t.getLastErrorMessage();
  EXPECT_EQ(43050000, s.t.VerifyIdentifyUserCert(0, 1, pw, 1, s.Field("8001011234568")));
  QLWPKeyboard keyboard;
  Spit(s.base + "/kbd.pem", keyboard.GetCertificatePEM());
  const std::string envelope = Trim(Shell(kPython + " " + QUELLON_SOURCE_DIR +
                                          "/webtoolkit/testdata/keyboard_field.py cms " + s.base + "/kbd.pem " + h.idn));
  EXPECT_EQ(0, s.t.VerifyIdentifyUserCert(0, 1, pw, 0, envelope)) << s.t.getLastErrorMessage();
  EXPECT_EQ(kErrKeyboardData, s.t.VerifyIdentifyUserCert(0, 1, pw, 0, h.idn));

  // R enveloped to a server certificate, opened by openssl cms.
  ASSERT_EQ(0, s.t.SetCurrentUserCertSet(1, pw)) << s.t.getLastErrorMessage();
  const std::string enveloped = s.t.GetIdentifyValue(B64(Slurp(Fixture("km.der"))));
  ASSERT_FALSE(enveloped.empty()) << s.t.getLastErrorMessage();
  Spit(s.base + "/r.der", UnB64(enveloped));
  Shell("openssl x509 -inform DER -in " + Fixture("km.der") + " -out " + s.base + "/km.crt");
  EXPECT_EQ(h.random, Shell("openssl cms -decrypt -inform DER -in " + s.base + "/r.der -recip " + s.base +
                            "/km.crt -inkey " + Fixture("km.pem") + kLegacy));
}

// ---- Chains ----------------------------------------------------------------------------

TEST(CertManage, TheChainCheckUsesStoreFilesAndTrustedRootsOnly) {
  Store s;
  Hierarchy h(s.base);
  h.Serve();
  auto addSet = [&](const char* name, const char* der) {
    fs::create_directories(s.Set("Korvel", name));
    fs::copy_file(h.dir + "/" + der, s.Set("Korvel", name) + "/signCert.der");
    fs::copy_file(h.dir + "/user.pbes2.key", s.Set("Korvel", name) + "/signPri.key");
  };
  addSet("cn=a good", "good.der");
  addSet("cn=b expired", "expired.der");
  addSet("cn=c revoked", "revoked.der");
  ASSERT_EQ(3, s.ListHdd());
  // The list follows directory order: find each set by its certificate.
  auto indexOf = [&](const char* der) {
    for (int i = 1; i <= 3; ++i) {
      const std::string text = s.t.GetSignCertFromCertList(i);
      if (UnB64(text.substr(0, text.find('|'))) == Slurp(h.dir + "/" + der)) return i;
    }
    return 0;
  };
  const int good = indexOf("good.der"), expired = indexOf("expired.der"), revoked = indexOf("revoked.der");
  ASSERT_TRUE(good && expired && revoked);

  // Without the CA's file the store's error comes first; nothing is asked
  // of any server.
  const size_t requests = h.Requests();
  EXPECT_EQ(kErrFindFile, s.t.VerifyCertBasicAndChain(good));
  fs::create_directories(s.npki + "/KISA");
  Spit(s.npki + "/Korvel/" + h.names[0], Slurp(h.dir + "/ca.der"));
  EXPECT_EQ(kErrFindFile, s.t.VerifyCertBasicAndChain(good));
  Spit(s.npki + "/KISA/" + h.names[1], Slurp(h.dir + "/root.der"));
  EXPECT_EQ(0, s.t.VerifyCertBasicAndChain(good)) << s.t.getLastErrorMessage();
  EXPECT_NE(0, s.t.VerifyCertBasicAndChain(expired));
  EXPECT_EQ(requests, h.Requests());

  // A root held only in the folder of the setting.
  fs::create_directories(s.base + "/roots");
  fs::rename(s.npki + "/KISA/" + h.names[1], s.base + "/roots/" + h.names[1]);
  EXPECT_EQ(kErrFindFile, s.t.VerifyCertBasicAndChain(good));
  {
    ScopedEnv roots("QUELLON_TRUST_ROOTS", s.base + "/roots");
    EXPECT_EQ(0, s.t.VerifyCertBasicAndChain(good)) << s.t.getLastErrorMessage();
    // The revocation check, with both CRLs from the http server.
    EXPECT_EQ(0, s.t.VerifyCertWithCRL(good, false)) << s.t.getLastErrorMessage();
    EXPECT_NE(0, s.t.VerifyCertWithCRL(revoked, false));
    EXPECT_LT(requests, h.Requests());
  }

#ifdef QUELLON_TEST_HOOKS
  // A root the directory hands out reaches the page with its hash, is never
  // written, and anchors nothing (the directory is the wrapper's stand-in).
  wrappertest::hooks().certDataFromLDAP = [](_QLT_API_CTX*, unsigned char*, int, int which, unsigned char** out,
                                             int* length) {
    const std::string der = Slurp(std::string(getenv("QL_TEST_PKI")) + (which == 2002 ? "/root.der" : "/ca.der"));
    *out = static_cast<unsigned char*>(calloc(1, der.size() + 2));
    memcpy(*out, der.data(), der.size());
    *length = static_cast<int>(der.size());
    return 0;
  };
  ScopedEnv pki("QL_TEST_PKI", h.dir);
  const std::string before = TreeOf(s.npki);
  std::string ca, root, hash;
  EXPECT_EQ(0, s.t.GetUserCARootCACerts(good, ca, root, hash)) << s.t.getLastErrorMessage();
  wrappertest::hooks().certDataFromLDAP = nullptr;
  EXPECT_EQ(Slurp(h.dir + "/ca.der"), UnB64(ca));
  EXPECT_EQ(Slurp(h.dir + "/root.der"), UnB64(root));
  EXPECT_EQ(Shell("sha256sum " + h.dir + "/root.der").substr(0, 64), hash);
  EXPECT_EQ(before, TreeOf(s.npki));
  EXPECT_EQ(kErrFindFile, s.t.VerifyCertBasicAndChain(good));
#endif
}

// ---- Data encryption ---------------------------------------------------------------------------

TEST(CertManage, SelfKeyedEncryptionOpensWithTheKeyOfItsFirstTenBytes) {
  Store s;
  for (size_t n : {1, 111, 112, 5000}) {
    SCOPED_TRACE(n);
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 31 + 7);
    const std::string a = s.t.EncryptData(B64(data));
    ASSERT_FALSE(a.empty()) << s.t.getLastErrorMessage();
    EXPECT_NE(a, s.t.EncryptData(B64(data)));
    Spit(s.base + "/ct", UnB64(a));
    const std::string keyIv = Trim(Shell(kPython + " -c \"import hashlib,sys;r=open(sys.argv[1],'rb').read()[:10];"
                                                   "print(hashlib.sha256(hashlib.sha256(r).digest()).hexdigest())\" " +
                                         s.base + "/ct"));
    ASSERT_EQ(64u, keyIv.size());
    EXPECT_EQ(data, Shell("tail -c +11 " + s.base + "/ct | openssl enc -d -seed-cbc -K " + keyIv.substr(0, 32) +
                          " -iv " + keyIv.substr(32) + kLegacy));
  }
  EXPECT_EQ("", s.t.EncryptData(""));
  EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());
}

TEST(CertManage, NamedCiphersMatchOpensslBothWays) {
  Store s;
  const struct {
    const char* alg;
    const char* openssl;
    size_t keyLength, ivLength;
  } rows[] = {{"SEED", "seed-cbc", 16, 16},
              {"SEED-CBC", "seed-cbc", 16, 16},
              {"3DES", "des-ede3-cbc", 24, 8},
              {"RC2", "rc2-40-cbc", 5, 8},
              {"DES", "des-cbc", 8, 8}};
  const std::string key = "k3y";
  const std::string data = "Named cipher data, 0123456789 and more.";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.alg);
    std::string keyBytes = key;
    keyBytes.resize(r.keyLength, '\0');
    const std::string iv = std::string("8642086420864208").substr(0, r.ivLength);
    const std::string cmd = std::string(" -") + r.openssl + " -K " + Hex(keyBytes) + " -iv " + Hex(iv) + kLegacy;
    const std::string encrypted = s.t.EncryptDataWithSymmKey(r.alg, key, B64(data));
    ASSERT_FALSE(encrypted.empty()) << s.t.getLastErrorMessage();
    Spit(s.base + "/ct", UnB64(encrypted));
    EXPECT_EQ(data, Shell("openssl enc -d" + cmd + " -in " + s.base + "/ct"));
    Spit(s.base + "/pt", data);
    const std::string theirs = Shell("openssl enc -e" + cmd + " -in " + s.base + "/pt");
    EXPECT_EQ(B64(data), s.t.DecryptDataWithSymmKey(r.alg, key, B64(theirs), "UTF-8", ""))
        << s.t.getLastErrorMessage();
  }
  // Names are matched by prefix and case.
  EXPECT_EQ("", s.t.EncryptDataWithSymmKey("seed", key, B64(data)));
  EXPECT_EQ(kErrInvalidInput, s.t.getLastErrorCode());

  // Character sets, and a clear text cut at its first zero byte.
  const std::string korean = "\xed\x95\x9c\xea\xb8\x80 text";
  const std::string cp949 = Shell(kPython + " -c \"import sys;sys.stdout.buffer.write('한글 text'.encode('cp949'))\"");
  std::string k16 = key;
  k16.resize(16, '\0');
  const std::string cmd = " -seed-cbc -K " + Hex(k16) + " -iv " + Hex("8642086420864208") + kLegacy;
  Spit(s.base + "/pt", korean);
  const std::string koreanCt = B64(Shell("openssl enc -e" + cmd + " -in " + s.base + "/pt"));
  EXPECT_EQ(cp949, UnB64(s.t.DecryptDataWithSymmKey("SEED", key, koreanCt, "x", "EUC-KR")));
  EXPECT_EQ(korean, UnB64(s.t.DecryptDataWithSymmKey("SEED", key, koreanCt, "x", "")));
  Spit(s.base + "/pt", cp949);
  const std::string cp949Ct = B64(Shell("openssl enc -e" + cmd + " -in " + s.base + "/pt"));
  EXPECT_EQ(korean, UnB64(s.t.DecryptDataWithSymmKey("SEED", key, cp949Ct, "x", "UTF-8")));
  Spit(s.base + "/pt", std::string("ab\0cd", 5));
  const std::string zeroCt = B64(Shell("openssl enc -e" + cmd + " -in " + s.base + "/pt"));
  EXPECT_EQ("ab", UnB64(s.t.DecryptDataWithSymmKey("SEED", key, zeroCt, "x", "")));
  // A wrong key fails as a decryption, never as clear text.
  EXPECT_EQ("", s.t.DecryptDataWithSymmKey("SEED", "other", koreanCt, "x", ""));
  EXPECT_EQ(kErrDecrypt, s.t.getLastErrorCode());
}

}  // namespace
}  // namespace qlwtoolkitV2

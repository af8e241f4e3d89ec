// Management of whole certificate sets: PFX export and import, copy, delete,
// password change, and the identity value R of a set's private key with its
// check. Every store change goes through the finder; every PKI step through
// a short-lived wrapper.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform.h"
#include "QLWPEncodeUtil.h"
#include "QLWPKeyboard.h"
#include "QLWPQLToolkit.h"
#include "QLWPUStringView.h"
#include "QLWPStoreFile.h"
#include "QLWPUtil.h"
#include "QLWTErrorCodes.h"
#include "QLWTInterface.h"
#include "QLWTLock.h"
#include "QLWTLog.h"
#include "QLWToolkit.h"
#include "SavePanel.h"

namespace qlwtoolkitV2 {
namespace {

constexpr int kMediumDisk = 1;
constexpr int kMediumSmartCard = 3;
constexpr int kMediumMobile = 4;
constexpr int kMediumHdd = 5;
constexpr int kMediumUSIM = 6;
constexpr int kMediumSecureDisk = 7;
constexpr int kMediumPfx = 9;
// PFX kinds of the wrapper for export kinds 0 and 1.
constexpr int kPfxKind0 = 51;
constexpr int kPfxKind1 = 52;
constexpr int kEnvelopeSeed = 1022;
constexpr int kSha256 = 221;
// Largest PFX file a page may name for import; real ones are a few
// kilobytes, and the store's own files are capped the same way.
constexpr size_t kMaxPfxFile = storefile::kMaxStoreFile;

constexpr int kErrReadCert = 41010000;
constexpr int kErrUnsupportedCert = 40190000;
constexpr int kErrEncoding = 44000000;
constexpr int kErrPfxRead = 44060000;
constexpr int kErrPfxMake = 44070000;
constexpr int kErrVIDRandom = 43040000;
constexpr int kErrVerifyVID = 43050000;
constexpr int kErrChangePassword = 43060000;
constexpr int kErrSamePassword = 43100000;
constexpr int kErrNoKeyInfo = 45070000;

// Policies whose certificates this toolkit never stores (compared without
// case), and the subject text that marks the same issuer.
const char* const kRefusedPolicies[] = {"2.16.840.1.113733.1.6.9", "2.16.840.1.113733.1.7.13",
                                        "2.16.840.1.113733.1.7.14", "2.16.840.1.113733.1.7.21"};

std::vector<unsigned char> Bytes(const _UString& u) {
  return u.length ? std::vector<unsigned char>(u.data, u.data + u.length) : std::vector<unsigned char>();
}

bool RefusedPolicy(const std::string& policy) {
  for (const char* refused : kRefusedPolicies)
    if (strcasecmp(policy.c_str(), refused) == 0) return true;
  return false;
}

// Tells the finder, for one call, the exchange with a CA whose set the call
// writes as part of that exchange.
class WritesFor {
 public:
  WritesFor(QLWPFindCert& finder, const storefile::ExchangeHold* hold) : finder_(finder), before_(finder.exchange()) {
    if (hold) finder.setExchange(hold);
  }
  ~WritesFor() { finder_.setExchange(before_); }
  WritesFor(const WritesFor&) = delete;
  WritesFor& operator=(const WritesFor&) = delete;

 private:
  QLWPFindCert& finder_;
  const storefile::ExchangeHold* before_;
};

}  // namespace

int QLWToolkit::RefuseIfSetHeld(int index) {
  if ((medium_ != kMediumDisk && medium_ != kMediumHdd) || index <= 0 || index > finder_.GetCountsFromCertLists())
    return 0;
  const QLWP_CertList_tag* entry = finder_.GetCertListFromCertLists(index);
  if (!entry) {
    finder_.clearLastError();
    return 0;
  }
  // So is a set whose folder the write would not reach: a link on a
  // volume's way to it (41210000).
  if (finder_.RefuseIfExchanging(entry->SetFolder()) == 0 && finder_.RefuseIfLinked(*entry) == 0) return 0;
  takeLastErrorFrom(finder_);
  return getLastErrorCode();
}

int QLWToolkit::RefuseIfCopyTargetHeld(int index, int medium, int driveIndex) {
  if ((medium != kMediumDisk && medium != kMediumHdd) || index <= 0) return 0;
  const QLWP_CertList_tag* entry = nullptr;
  if ((medium_ == kMediumDisk || medium_ == kMediumHdd) && index <= finder_.GetCountsFromCertLists())
    entry = finder_.GetCertListFromCertLists(index);
  else if (medium_ == kMediumPfx && index <= pfxFinder_.GetCountsFromCertLists())
    entry = pfxFinder_.GetCertListFromCertLists(index);
  finder_.clearLastError();
  pfxFinder_.clearLastError();
  if (!entry || entry->signCert.empty()) return 0;
  std::string dn;
  {
    QLWPQLToolkit wrapper;
    if (wrapper.CERT_Init(View(entry->signCert)) != 0 || wrapper.CERT_GetSubjectDN(dn) != 0) return 0;
  }
  // Whatever does not name a set here is refused later, in its own words.
  const int medium0 = finder_.medium(), volume0 = finder_.volumeIndex();
  finder_.setMedium(medium);
  finder_.setVolumeIndex(medium == kMediumDisk ? driveIndex : 0);
  QLWPFindCert::Target target;
  int rc = finder_.getCertDirPath(static_cast<int>(entry->caCode), dn, target);
  if (rc == 0) rc = finder_.RefuseIfExchanging(target.Path());
  finder_.setMedium(medium0);
  finder_.setVolumeIndex(volume0);
  if (rc != kErrSaveCert) {
    finder_.clearLastError();
    return 0;
  }
  takeLastErrorFrom(finder_);
  return rc;
}

// Records the wrapper's code and text; returns the code.
static int TakeWrapperError(QLWToolkit& self, QLWPQLToolkit& wrapper) {
  std::string text;
  const int code = static_cast<int>(wrapper.GetQLTLastErrorMessage(text));
  self.setLastError(code, text.c_str());
  return code;
}

// The wrapper's text first, then code with the PKI toolkit's code in the
// replacing form.
static int WrapperFailure(QLWToolkit& self, QLWPQLToolkit& wrapper, int code) {
  TakeWrapperError(self, wrapper);
  self.setLastError(code, KoreanErrorText(code), static_cast<int>(wrapper.GetQLTLastErrorCode()));
  return code;
}

static int Fail(QLWToolkit& self, int code) {
  self.setLastError(code, KoreanErrorText(code));
  return code;
}

int QLWToolkit::OpenFields(const std::string& a, const std::string& b, const std::string& c, QLWPSecureText& outA,
                           QLWPSecureText& outB, QLWPSecureText& outC) {
  const int rc = DecryptKeyboardData(a.c_str(), b.c_str(), c.c_str(), outA, outB, outC);
  if (rc != 0) {
    outA.Wipe();
    outB.Wipe();
    outC.Wipe();
    setLastError(kErrKeyboardData, kTextKeyboardData, rc);
    return kErrKeyboardData;
  }
  return 0;
}

// ---- Export ----------------------------------------------------------------

int QLWToolkit::ExportCerts(int index, const std::string& password, QLWP_CertList_tag** entryOut,
                            QLWPSecureText& opened) {
  if (medium_ <= 0) return Fail(*this, kErrNoCert);
  if (medium_ != kMediumDisk && medium_ != kMediumMobile && medium_ != kMediumHdd) return NotSupported();
  QLWP_CertList_tag* entry = checkCertPassword(index, password, 1, &opened);
  if (!entry) return getLastErrorCode();
  QLWPQLToolkit wrapper;
  std::string algorithm;
  if (wrapper.CERT_Init(View(entry->signCert)) != 0 || wrapper.CERT_GetPublicKeyAlgorithm(algorithm) != 0)
    return TakeWrapperError(*this, wrapper);
  *entryOut = entry;
  return 0;
}

std::string QLWToolkit::ExportPfxCertStringFromMedia(int index, const std::string& password, int kind) {
  clearLastError();
  if (!certInfo_.loaded()) return Fail(*this, kErrNotLoaded), std::string();
  if (index <= 0 || password.empty() || kind < 0 || kind >= 3) return Fail(*this, kErrInvalidInput), std::string();
  if (medium_ <= 0 || medium_ == 2 || medium_ == kMediumUSIM || medium_ == kMediumSecureDisk)
    return Fail(*this, kErrInvalidInput), std::string();
  QLWPQLToolkit wrapper;
  OwnedBytes pfx;
  if (kind == 2) {
    // The relay's form: the set leaves with its key files as stored, under
    // their own password, inside a PFX protected by the given one.
    OwnedBytes pfxPassword;
    if (wrapper.UTIL_Base64Decode(password, &pfxPassword.u) != 0 || pfxPassword.u.length == 0) {
      setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
      return std::string();
    }
    const QLWP_CertList_tag& set = certInfo_.set();
    if (wrapper.PKCS12_MakePFX_ENCPKCS8(keyCipher_, pfxPassword.u, View(set.signCert), View(set.signKey.str()),
                                        View(set.kmCert), View(set.kmKey.str()), &pfx.u) != 0)
      return WrapperFailure(*this, wrapper, kErrPfxMake), std::string();
  } else {
    QLWPSecureText opened;
    QLWP_CertList_tag* entry = nullptr;
    if (ExportCerts(index, password, &entry, opened) != 0) return std::string();
    if (wrapper.PKCS12_MakePFX(keyCipher_, kind == 1 ? kPfxKind1 : kPfxKind0, View(opened.str()), View(opened.str()),
                               View(entry->signCert), View(entry->signKey.str()), View(entry->kmCert),
                               View(entry->kmKey.str()), &pfx.u) != 0)
      return WrapperFailure(*this, wrapper, kErrPfxMake), std::string();
  }
  if (pfx.u.length == 0) return Fail(*this, kErrPfxMake), std::string();
  std::string text;
  if (wrapper.UTIL_Base64Encode(pfx.u, text) != 0 || text.empty()) {
    setLastError(kErrBase64Encode, kTextBase64Encode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return std::string();
  }
  return text;
}

int QLWToolkit::ExportPfxCertFileFromMedia(int index, const std::string& password, const std::string& path) {
  clearLastError();
  if (password.empty() || index <= 0 || path.empty()) return Fail(*this, kErrInvalidInput);
  if (path.find("..") != std::string::npos) return Fail(*this, kErrInvalidPath);
  if (medium_ <= 0) return Fail(*this, kErrNoCert);
  QLWPSecureText opened;
  QLWP_CertList_tag* entry = nullptr;
  if (int rc = ExportCerts(index, password, &entry, opened)) return rc;
  QLWPQLToolkit wrapper;
  OwnedBytes pfx;
  if (wrapper.PKCS12_MakePFX(keyCipher_, kPfxKind0, View(opened.str()), View(opened.str()), View(entry->signCert),
                             View(entry->signKey.str()), View(entry->kmCert), View(entry->kmKey.str()), &pfx.u) != 0 ||
      pfx.u.length == 0)
    return WrapperFailure(*this, wrapper, kErrPfxMake);
  // Only into the output folder, and never over a file already there.
  const int rc = storefile::WritePageOutput(path, pfx.u.data, pfx.u.length, false);
  if (rc != 0) {
    setLastError(rc, kTextWriteFile, path.c_str());
    return rc;
  }
  return 0;
}

std::string QLWToolkit::ExportPfxCertFileFromMedia(void*, int index, const std::string& password) {
  clearLastError();
  QLWPBytesView cert;
  if (findCertFromCertList(index, 1, &cert, nullptr, nullptr) != 0) return std::string();
  if (cert.length < 1) return setLastError(kErrNoCert, kTextNoCert, 0), std::string();
  std::string dn, serial;
  {
    QLWPQLToolkit wrapper;
    if (wrapper.CERT_Init(View(cert.data, cert.length)) != 0 || wrapper.CERT_GetSubjectDN(dn) != 0 ||
        wrapper.CERT_GetSerial(serial) != 0)
      return TakeWrapperError(*this, wrapper), std::string();
  }
  std::string name = dn;
  const size_t cn = dn.find("cn=");
  if (cn != std::string::npos) {
    const size_t end = dn.find(',', cn + 3);
    name = dn.substr(cn + 3, end == std::string::npos ? std::string::npos : end - cn - 3);
  }
  // A common name may hold blanks or marks no page may give a file name
  // (U+3000, U+00A0, a zero-width space): the name suggested is the shown one.
  name = storefile::ShownName(name) + "_" + serial;
  // The caller's buffer holds kPathCapacity bytes and a file name at most
  // kMaxComponent: a longer name or path is refused before anything is
  // written, never cut into another file's name.
  if (name.size() + 4 > storefile::kMaxComponent) return Fail(*this, kErrBufferTooSmall), std::string();
  const std::string chosen = quellon::platform::SaveFileOnMainThread(name.c_str());
  if (chosen.size() + 1 > kPathCapacity) return Fail(*this, kErrBufferTooSmall), std::string();
  if (ExportPfxCertFileFromMedia(index, password, chosen) != 0) return std::string();
  if (QLWPEncodeUtil::IsUTF8(reinterpret_cast<const unsigned char*>(chosen.c_str()))) return chosen;
  unsigned char* utf8 = nullptr;
  int length = 0;
  if (QLWPEncodeUtil::GetUTF8String(chosen.c_str(), &utf8, &length) != 0 || utf8 == nullptr) {
    free(utf8);
    return Fail(*this, kErrEncodeUTF8), std::string();
  }
  std::string out(reinterpret_cast<char*>(utf8), length > 0 ? static_cast<size_t>(length) : 0);
  free(utf8);
  return out;
}

// ---- Import and copy -------------------------------------------------------

int QLWToolkit::SaveOnMedium(int medium, int index, int caCode, const std::string& dn,
                             const storefile::SetPart parts[5], unsigned drop) {
  const int oldMedium = finder_.medium();
  const int oldIndex = finder_.volumeIndex();
  finder_.setMedium(medium);
  finder_.setVolumeIndex(medium == kMediumDisk ? index : 0);
  const int rc = finder_.SaveUserCertSets(false, false, caCode, dn, parts, drop);
  finder_.setMedium(oldMedium);
  finder_.setVolumeIndex(oldIndex);
  if (rc != 0) takeLastErrorFrom(finder_);
  return rc;
}

int QLWToolkit::ImportPfxCertFileToMedia(const std::string& path, const std::string& password, int medium,
                                         int index, const std::string&) {
  clearLastError();
  if (path.empty() || password.empty() || medium <= 0) return Fail(*this, kErrInvalidInput);
  if (path.find("..") != std::string::npos) return Fail(*this, kErrInvalidPath);
  // The page names the file: only a regular file of the user's own is read,
  // opened without waiting on a FIFO and capped before it is held.
  std::vector<unsigned char> pfx;
  const int rc = storefile::ReadPageFile(path, kMaxPfxFile, kErrBufferTooSmall, pfx);
  if (rc == kErrInvalidPath) return Fail(*this, rc);
  if (rc != 0) {
    setLastError(rc, kTextReadFile, path.c_str());
    return rc;
  }
  if (medium == kMediumDisk || medium == kMediumHdd) return ImportPfxCert_Disk(pfx, password, password, medium, index, 0);
  if (medium > kMediumSecureDisk) return setLastError(kErrInvalidInput, kTextInvalidInput, 0), kErrInvalidInput;
  return NotSupported();
}

int QLWToolkit::ImportPfxCertStringToMedia(const std::string& pfxB64, const std::string& pfxPassword,
                                           const std::string& certPassword, int medium, int index,
                                           const std::string&, int kind) {
  clearLastError();
  if (pfxB64.empty() || pfxPassword.empty() || medium <= 0 || kind < 0 || kind >= 3 ||
      ((medium == 2 || medium == kMediumUSIM || medium == kMediumSecureDisk) && certPassword.empty()))
    return Fail(*this, kErrInvalidInput);
  std::vector<unsigned char> pfx;
  {
    QLWPQLToolkit wrapper;
    OwnedBytes decoded;
    if (wrapper.UTIL_Base64Decode(pfxB64, &decoded.u) != 0 || decoded.u.length == 0) {
      setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
      return kErrBase64Decode;
    }
    pfx = Bytes(decoded.u);
  }
  if (medium == kMediumDisk || medium == kMediumHdd)
    return ImportPfxCert_Disk(pfx, pfxPassword, certPassword, medium, index, kind);
  if (medium > kMediumSecureDisk) return setLastError(kErrInvalidInput, kTextInvalidInput, 0), kErrInvalidInput;
  return NotSupported();
}

int QLWToolkit::ImportPfxCert_Disk(const std::vector<unsigned char>& pfx, const std::string& pfxPassword,
                                   const std::string& certPassword, int medium, int index, int kind) {
  if (pfx.empty()) return Fail(*this, kErrInvalidInput);
  if ((medium != kMediumDisk && medium != kMediumHdd) || (mpki_ && (npki_ || IsGPKIType()))) return NotSupported();
  QLWPSecureText openedPfx, openedCert, unused;
  if (int rc = OpenFields(kind == 2 ? std::string() : pfxPassword, certPassword, std::string(), openedPfx, openedCert,
                          unused))
    return rc;
  if (mpki_) return NotSupported();
  if ((kind != 2 && openedPfx.empty()) || openedCert.empty()) return Fail(*this, kErrKeyboardData);
  QLWPQLToolkit wrapper;
  OwnedBytes signCert, signKey, kmCert, kmKey;
  if (kind == 2) {
    OwnedBytes decoded;
    if (wrapper.UTIL_Base64Decode(pfxPassword, &decoded.u) != 0 || decoded.u.length == 0) {
      setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
      return kErrBase64Decode;
    }
    if (wrapper.PKCS12_GetCertWithPFX_ENCPKCS8(View(pfx), decoded.u, &signCert.u, &signKey.u, &kmCert.u, &kmKey.u) !=
        0)
      return TakeWrapperError(*this, wrapper);
  } else if (wrapper.PKCS12_GetCertWithPFX(View(pfx), View(openedPfx.str()), View(openedCert.str()), &signCert.u,
                                           &signKey.u, &kmCert.u, &kmKey.u) != 0) {
    return TakeWrapperError(*this, wrapper);
  }
  if (signCert.u.length == 0 || signKey.u.length == 0) return Fail(*this, kErrPfxRead);
  // The key files arrive as they were exported: the set is stored only when
  // the certificate password opens them (both: a set opens only when each of
  // its keys does), or the user would hold a set whose password nobody knows.
  if (kind == 2 && (wrapper.CERT_DecryptPrikeyTest(View(openedCert.str()), signKey.u) != 0 ||
                    (kmKey.u.length != 0 && wrapper.CERT_DecryptPrikeyTest(View(openedCert.str()), kmKey.u) != 0))) {
    setLastError(kErrWrongSignPassword, kTextWrongSignPassword, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return kErrWrongSignPassword;
  }
  // Key files of this form travel sealed, so the PFX reader could not tell
  // whose they are: they pass through it once more in the open form, where
  // each key must prove that it is its certificate's.
  if (kind == 2) {
    QLWPQLToolkit check;
    OwnedBytes again, sc, sk, kc, kk;
    if (check.PKCS12_MakePFX(keyCipher_, kPfxKind0, View(openedCert.str()), View(openedCert.str()), signCert.u,
                             signKey.u, kmCert.u, kmKey.u, &again.u) != 0 ||
        check.PKCS12_GetCertWithPFX(again.u, View(openedCert.str()), View(openedCert.str()), &sc.u, &sk.u, &kc.u,
                                    &kk.u) != 0)
      return WrapperFailure(*this, check, kErrPfxRead);
  }
  std::string policy, dn;
  if (wrapper.CERT_Init(signCert.u) != 0 || wrapper.CERT_GetCertPolicy(policy) != 0)
    return WrapperFailure(*this, wrapper, kErrPfxRead);
  if (RefusedPolicy(policy)) return Fail(*this, kErrUnsupportedCert);
  if (wrapper.CERT_GetSubjectDN(dn) != 0) return TakeWrapperError(*this, wrapper);
  if (dn.find("VeriSign") != std::string::npos) return Fail(*this, kErrUnsupportedCert);
  const int caCode = QLWPUtil::GetCAFromSdn(dn.c_str());
  if (caCode == 0) return Fail(*this, kErrUnsupportedCA);
  const storefile::SetPart parts[5] = {{signCert.u.data, signCert.u.length},
                                       {signKey.u.data, signKey.u.length},
                                       {kmCert.u.data, kmCert.u.length},
                                       {kmKey.u.data, kmKey.u.length},
                                       {nullptr, 0}};
  // An import needs no password of the set it may replace.
  std::string replaced;
  bool stored = false;
  unsigned drop = 0;
  if (int rc = CheckSetReplacement(medium, medium == kMediumDisk ? index : 0, caCode, dn, parts, _UString(),
                                   openedCert.str(), &replaced, &stored, &drop))
    return rc;
  if (stored) return 0;
  const int rc = SaveOnMedium(medium, index, caCode, dn, parts, drop);
  FinishSetReplacement(rc, replaced);
  return rc;
}

int QLWToolkit::CopyCertToMedia(int index, const std::string& password, int medium, int driveIndex,
                                const std::string& pin) {
  clearLastError();
  if (mpki_ && medium_ == kMediumHdd && index > finder_.GetCountsFromCertLists()) return NotSupported();
  if (index <= 0 || password.empty() || ((medium == 2 || medium == kMediumSmartCard || medium == kMediumSecureDisk) &&
                                         pin.empty()))
    return Fail(*this, kErrInvalidInput);
  if (medium_ == kMediumDisk ? (medium == kMediumDisk && driveIndex == finder_.volumeIndex()) : medium == medium_)
    return Fail(*this, kErrInvalidInput);
  if (medium_ != kMediumDisk && medium_ != kMediumHdd && medium_ != kMediumPfx) return NotSupported();
  // A target set an exchange with a CA holds is refused before the source's
  // password is asked: the listed certificate names it.
  if (int rc = RefuseIfCopyTargetHeld(index, medium, driveIndex)) return rc;
  QLWPSecureText opened;
  QLWP_CertList_tag* entry = checkCertPassword(index, password, 1, &opened);
  if (!entry) return getLastErrorCode();
  std::string dn, algorithm;
  {
    QLWPQLToolkit wrapper;
    if (wrapper.CERT_Init(View(entry->signCert)) != 0 || wrapper.CERT_GetSubjectDN(dn) != 0 ||
        wrapper.CERT_GetPublicKeyAlgorithm(algorithm) != 0)
      return TakeWrapperError(*this, wrapper);
  }
  if (medium == kMediumUSIM) return UnsupportedUSIM();
  if (medium != kMediumDisk && medium != kMediumHdd) return NotSupported();
  const storefile::SetPart parts[5] = {
      {entry->signCert.data(), entry->signCert.size()},
      {reinterpret_cast<const unsigned char*>(entry->signKey.str().data()), entry->signKey.str().size()},
      {entry->kmCert.data(), entry->kmCert.size()},
      {reinterpret_cast<const unsigned char*>(entry->kmKey.str().data()), entry->kmKey.str().size()},
      {nullptr, 0}};
  // The source's password proves nothing of the set the copy may land on: a
  // page can bring the source itself (a PFX of its own, or a set it put on
  // another medium), so the copy replaces a set of another certificate only
  // under the same rule as an import.
  const int caCode = static_cast<int>(entry->caCode);
  std::string replaced;
  bool stored = false;
  unsigned drop = 0;
  if (int rc = CheckSetReplacement(medium, medium == kMediumDisk ? driveIndex : 0, caCode, dn, parts, _UString(),
                                   opened.str(), &replaced, &stored, &drop))
    return rc;
  if (stored) return 0;
  const int rc = SaveOnMedium(medium, driveIndex, caCode, dn, parts, drop);
  FinishSetReplacement(rc, replaced);
  return rc;
}

int QLWToolkit::DeleteCert(int index, const std::string& password) {
  clearLastError();
  if (index <= 0 || (password.empty() && !mpki_)) return Fail(*this, kErrInvalidInput);
  // A set an exchange with a CA holds (a revocation that deletes it) is
  // refused before its password is asked: nothing is opened, nothing goes.
  if (int rc = RefuseIfSetHeld(index)) return rc;
  QLWP_CertList_tag* entry = checkCertPassword(index, password, 0, nullptr);
  if (!entry) return getLastErrorCode();
  if (medium_ != kMediumDisk && medium_ != kMediumHdd) return NotSupported();
  const int rc = finder_.DeleteUserCertSets(entry);
  if (rc != 0) takeLastErrorFrom(finder_);
  return rc;
}

// ---- Password change -------------------------------------------------------

int QLWToolkit::ChangeUserCertPassword(int index, const std::string& oldPassword, const std::string& newPassword,
                                       const std::string& confirm, const storefile::ExchangeHold* held,
                                       const std::function<int()>& beforeWrite) {
  clearLastError();
  if (mpki_ && medium_ == kMediumHdd && index > finder_.GetCountsFromCertLists()) return NotSupported();
  if (index <= 0 || oldPassword.empty() || newPassword.empty()) return Fail(*this, kErrInvalidInput);
  if (medium_ != kMediumDisk && medium_ != kMediumSmartCard && medium_ != kMediumHdd &&
      medium_ != kMediumSecureDisk)
    return NotSupported();
  WritesFor writes(finder_, held);
  QLWPSecureText oldPlain, newPlain, confirmPlain;
  if (int rc = OpenFields(oldPassword, newPassword, confirm, oldPlain, newPlain, confirmPlain)) return rc;
  if (oldPlain.empty() || newPlain.empty() || (confirmPlain.empty() && keyboardVendor_ != 0))
    return Fail(*this, kErrKeyboardData);
  if (oldPlain.str() == newPlain.str()) return Fail(*this, kErrSamePassword);
  if (keyboardVendor_ != 0 && newPlain.str() != confirmPlain.str()) {
    setLastError(kErrPasswordConfirm, kTextPasswordConfirm, "(New and renew password are not same.)");
    return kErrPasswordConfirm;
  }
  const int policy = QLWPUtil::CheckPasswdCombination(newPlain.c_str(), passwordMin_, passwordMax_, passwordLevel_);
  if (policy != 0) return MapPolicyFailure(policy);
  // Bad input is refused before anything of the set is looked at; a set a
  // CA exchange holds is refused before its password is tried, so a wrong
  // password gets the same answer as the right one.
  if (int rc = RefuseIfSetHeld(index)) return rc;
  QLWP_CertList_tag* entry = checkCertPassword(index, oldPassword, 1, nullptr);
  if (!entry) return getLastErrorCode();
  if (beforeWrite)
    if (int rc = beforeWrite()) return rc;
  return changeUserCertPassword(entry, oldPlain.str(), newPlain.str());
}

int QLWToolkit::changeUserCertPassword(QLWP_CertList_tag* entry, const std::string& oldPassword,
                                       const std::string& newPassword) {
  if (!entry || oldPassword.empty() || newPassword.empty()) return Fail(*this, kErrInvalidInput);
  if (medium_ != kMediumDisk && medium_ != kMediumHdd) return NotSupported();
  if (entry->signKey.empty()) return Fail(*this, kErrNoKeyInfo);
  QLWPSecureText newSign, newKm;
  if (int rc = changePrikeyPassword(oldPassword, newPassword, entry->signKey.str(), newSign)) return rc;
  if (!entry->kmKey.empty())
    if (int rc = changePrikeyPassword(oldPassword, newPassword, entry->kmKey.str(), newKm)) return rc;
  const storefile::SetPart parts[5] = {
      {entry->signCert.data(), entry->signCert.size()},
      {reinterpret_cast<const unsigned char*>(newSign.str().data()), newSign.str().size()},
      {nullptr, 0},
      {reinterpret_cast<const unsigned char*>(newKm.str().data()), newKm.str().size()},
      {nullptr, 0}};
  // Written where the set was listed from, with backups of every file.
  const int rc = finder_.SaveUserCertSets(entry, true, parts);
  if (rc == 0) {
    entry->signKey.Assign(newSign.str());
    entry->kmKey.Assign(newKm.str());
    return 0;
  }
  takeLastErrorFrom(finder_);
  const std::string message = getLastErrorMessage();
  const int rollback = finder_.RollbackUserCertSets(entry);
  // A rollback that failed too leaves whole backups, which the next listing
  // or opening of the set puts back; the page learns of it, as until then
  // the set's files may mix old and new.
  if (rollback != 0) {
    finder_.clearLastError();
    setLastError(rc, message.c_str(), rollback);
  }
  return rc;
}

int QLWToolkit::changePrikeyPassword(const std::string& oldPassword, const std::string& newPassword,
                                     const std::string& encryptedKey, QLWPSecureText& newKey) {
  QLWPQLToolkit wrapper;
  OwnedBytes changed;
  if (wrapper.CERT_ChangePrikeyPassword(View(oldPassword), View(newPassword), View(encryptedKey), &changed.u) != 0 ||
      wrapper.CERT_DecryptPrikeyTest(View(newPassword), changed.u) != 0)
    return WrapperFailure(*this, wrapper, kErrChangePassword);
  newKey.Assign(reinterpret_cast<const char*>(changed.u.data), changed.u.length);
  return 0;
}

// ---- Identity value ----------------------------------------------------------

int QLWToolkit::GetVIDRandom(const QLWP_CertList_tag* entry, const std::string& password, _UString* cert,
                             _UString* random) {
  if (!entry) return Fail(*this, kErrInvalidInput);
  if (entry->signCert.empty()) return Fail(*this, kErrReadCert);
  if (medium_ != kMediumDisk && medium_ != kMediumMobile && medium_ != kMediumHdd && medium_ != kMediumPfx)
    return NotSupported();
  QLWPQLToolkit wrapper;
  if (wrapper.CERT_GetVIDRandomWithPrikey(View(password), View(entry->signKey.str()), random) != 0)
    return WrapperFailure(*this, wrapper, kErrVIDRandom);
  if (cert) {
    unsigned char* copy = static_cast<unsigned char*>(calloc(1, entry->signCert.size() + 2));
    if (!copy) {
      random->Release();
      return Fail(*this, kErrNoMemory);
    }
    memcpy(copy, entry->signCert.data(), entry->signCert.size());
    cert->data = copy;
    cert->length = static_cast<uint32_t>(entry->signCert.size());
  }
  return 0;
}

int QLWToolkit::GetVerifyUserCertInfo(int index, const std::string& password, _UString* cert, _UString* random) {
  if (index <= 0) return Fail(*this, kErrInvalidInput);
  QLWPSecureText opened;
  QLWP_CertList_tag* entry = checkCertPassword(index, password, 1, &opened);
  if (!entry) return getLastErrorCode();
  return GetVIDRandom(entry, opened.str(), cert, random);
}

int QLWToolkit::GetVerifyUserCertInfo(_UString* random) {
  if (!certInfo_.loaded() && medium_ != kMediumUSIM) return Fail(*this, kErrNotLoaded);
  return GetVIDRandom(&certInfo_.set(), certInfo_.getPasswd().str(), nullptr, random);
}

std::string QLWToolkit::GetIdentifyValue(const std::string& serverCert) {
  clearLastError();
  if (serverCert.empty()) return Fail(*this, kErrInvalidInput), std::string();
  OwnedBytes random;
  if (GetVerifyUserCertInfo(&random.u) != 0) return std::string();
  QLWPQLToolkit wrapper;
  std::string out;
  if (wrapper.CMS_EnvelopedData(kEnvelopeSeed, serverCert, random.u, out) != 0)
    return TakeWrapperError(*this, wrapper), std::string();
  return out;
}

std::string QLWToolkit::GetRValueFromKey(int index, const std::string& password) {
  clearLastError();
  if (index <= 0) return Fail(*this, kErrInvalidInput), std::string();
  OwnedBytes random;
  if (GetVerifyUserCertInfo(index, password, nullptr, &random.u) != 0) return std::string();
  char* hex = nullptr;
  const int rc = QLWPUtil::QLWP_BinToHexString(random.u.data, static_cast<int>(random.u.length), &hex);
  if (rc != 0 || hex == nullptr) {
    free(hex);
    setLastError(kErrEncoding, KoreanErrorText(kErrEncoding), rc);
    return std::string();
  }
  std::string out(hex);
  explicit_bzero(hex, out.size());
  free(hex);
  return out;
}

int QLWToolkit::VerifyIdentifyUserCert(int, int index, const std::string& password, int userInput,
                                       const std::string& idNumber) {
  clearLastError();
  if (mpki_ && medium_ == kMediumHdd && index > finder_.GetCountsFromCertLists()) return NotSupported();
  if (medium_ == kMediumUSIM) return NotSupported();
  if (index <= 0 || idNumber.empty()) return Fail(*this, kErrInvalidInput);
  OwnedBytes cert, random;
  if (int rc = GetVerifyUserCertInfo(index, password, &cert.u, &random.u)) return rc;
  QLWPSecureText id;
  if (userInput == 0) {
    // A number the page filled in itself always comes as a vendor-0
    // envelope, whatever keyboard the user typed the password with.
    QLWPKeyboard keyboard;
    keyboard.DeEnvelopKeyboardData(idNumber.c_str(), id);
  } else if (DecryptKeyboardData(idNumber, id) != 0) {
    id.Wipe();
  }
  if (id.empty()) return Fail(*this, kErrKeyboardData);
  QLWPQLToolkit wrapper;
  if (wrapper.CERT_VerifyVID(cert.u, random.u, id.c_str()) != 0) return WrapperFailure(*this, wrapper, kErrVerifyVID);
  return 0;
}

// ---- Chains and CA certificates -----------------------------------------------

void QLWToolkit::LoadTrustRoots(QLWPQLToolkit& wrapper) {
  std::vector<std::vector<unsigned char>> roots;
  QLWPFindCert::ReadTrustRoots(roots);
  // A file that is no certificate anchors nothing; it is passed over.
  for (const std::vector<unsigned char>& root : roots) wrapper.CERT_SetTrustRootCACert(View(root));
}

int QLWToolkit::VerifyCertBasicAndChain(int index) {
  clearLastError();
  if (index <= 0) return Fail(*this, kErrInvalidInput);
  QLWPBytesView cert;
  if (int rc = findCertFromCertList(index, 1, &cert, nullptr, nullptr)) return rc;
  if (cert.length == 0) return setLastError(kErrNoCert, kTextNoCert, 0), kErrNoCert;
  std::vector<unsigned char> ca, root;
  // Both files come from the store; a chain check never asks a directory.
  if (int rc = finder_.GetCARootCACerts_Hdd(std::vector<unsigned char>(cert.data, cert.data + cert.length), ca, root,
                                            false)) {
    takeLastErrorFrom(finder_);
    return rc;
  }
  QLWPQLToolkit wrapper;
  if (wrapper.CERT_SetCACert(View(ca)) != 0) return TakeWrapperError(*this, wrapper);
  // The root was found in the trust-root folder, so the loader hands it
  // over with the folder's other roots.
  LoadTrustRoots(wrapper);
  if (wrapper.CERT_VerifyCertificate(1201, View(cert.data, cert.length)) != 0) return TakeWrapperError(*this, wrapper);
  return 0;
}

int QLWToolkit::VerifyCertWithCRL(const unsigned char* cert, size_t length, bool flag) {
  // The certificate may sit in the shared list, which another request may
  // change while the revocation list is fetched.
  const std::vector<unsigned char> own(cert, cert + length);
  QLWPQLToolkit wrapper;
  LoadTrustRoots(wrapper);
  // The store's CA certificate is a candidate the PKI toolkit may use
  // instead of asking the directory; it anchors nothing.
  std::vector<unsigned char> ca, root;
  QLWPFindCert store;
  if (store.GetCARootCACerts_Hdd(own, ca, root, false) == 0) wrapper.CERT_SetCACert(View(ca));
  int rc = 0;
  {
    OutsideWait wait;
    rc = wrapper.CERT_VerifyCertificate(flag ? 1205 : 1202, View(own));
  }
  clearLastError();
  if (rc != 0) return TakeWrapperError(*this, wrapper);
  return 0;
}

int QLWToolkit::VerifyCertWithCRL(int index, bool flag) {
  clearLastError();
  if (index <= 0) return Fail(*this, kErrInvalidInput);
  if (mpki_ && (medium_ == kMediumPfx || medium_ == kMediumHdd)) return NotSupported();
  QLWPBytesView cert;
  if (int rc = findCertFromCertList(index, 1, &cert, nullptr, nullptr)) return rc;
  return VerifyCertWithCRL(cert.data, cert.length, flag);
}

int QLWToolkit::VerifyCertWithCRL(bool flag) {
  clearLastError();
  if (!certInfo_.loaded()) return Fail(*this, kErrNotLoaded);
  const QLWPBytesView cert = certInfo_.getSignCert();
  return VerifyCertWithCRL(cert.data, cert.length, flag);
}

int QLWToolkit::VerifyCertWithCRL(const std::string& certB64, bool flag) {
  clearLastError();
  if (certB64.empty()) return Fail(*this, kErrInvalidInput);
  std::vector<unsigned char> der;
  {
    QLWPQLToolkit wrapper;
    OwnedBytes decoded;
    if (wrapper.UTIL_Base64Decode(certB64, &decoded.u) != 0 || decoded.u.length == 0) {
      setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
      return kErrBase64Decode;
    }
    der = Bytes(decoded.u);
  }
  return VerifyCertWithCRL(der.data(), der.size(), flag);
}

int QLWToolkit::GetUserCARootCACerts(int index, std::string& caCert, std::string& rootCert,
                                     std::string& rootCertHash) {
  clearLastError();
  if (index <= 0) return Fail(*this, kErrInvalidInput);
  QLWPBytesView cert;
  if (int rc = findCertFromCertList(index, 1, &cert, nullptr, nullptr)) return rc;
  QLWPQLToolkit wrapper;
  std::vector<unsigned char> ca, root;
  // A root the directory hands out goes to the page only (the finder never
  // keeps it), where the page may show it with its hash. The lookup may ask
  // the directory server, without the library's lock: it works on a finder
  // of its own and a copy of the certificate.
  QLWPFindCert store;
  const int found = store.GetCARootCACerts_Hdd(std::vector<unsigned char>(cert.data, cert.data + cert.length), ca,
                                               root, true);
  clearLastError();
  if (found != 0) {
    takeLastErrorFrom(store);
    return found;
  }
  if (ca.empty()) return Fail(*this, 42020000);
  if (root.empty()) return Fail(*this, 42010000);
  std::string caText, rootText, hash;
  const bool ok = wrapper.UTIL_Base64Encode(View(ca), caText) == 0 && !caText.empty() &&
                  wrapper.UTIL_Base64Encode(View(root), rootText) == 0 && !rootText.empty() &&
                  wrapper.CRYPT_GenerateHASH_HexString(kSha256, View(root), hash) == 0 && !hash.empty();
  if (!ok) {
    setLastError(kErrBase64Encode, kTextBase64Encode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return kErrBase64Encode;
  }
  caCert = caText;
  rootCert = rootText;
  rootCertHash = hash;
  return 0;
}

}  // namespace qlwtoolkitV2

// Certificates from the certification authority: issue from a reference
// number and an authorisation code, renewal (optionally under a new
// password), a key-management certificate for the selected set, and
// revocation. The protocol runs in the PKI toolkit through a short-lived
// wrapper, which also holds the pending confirmation between the two steps
// of issue and renewal.
//
// New keys exist only in the wrapper until they are saved, and the CA
// counts them as issued once it has answered: right after the exchange
// they are copied into the recovery folder, which is emptied only when the
// set is saved and confirmed. A renewal keeps the store writer's backups of
// the old set until the CA confirmed the new one, so a failed save or
// confirmation puts the old files back as they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Platform.h"
#include "QLWPQLToolkit.h"
#include "QLWPUStringView.h"
#include "QLWPStoreFile.h"
#include "QLWPStorePKI.h"
#include "QLWPUtil.h"
#include "QLWTErrorCodes.h"
#include "QLWTLock.h"
#include "QLWTLog.h"
#include "QLWToolkit.h"

namespace qlwtoolkitV2 {
namespace {

constexpr int kMediumDisk = 1;
constexpr int kMediumToken = 2;
constexpr int kMediumHdd = 5;
constexpr int kMediumUSIM = 6;
constexpr int kMediumSecureDisk = 7;
constexpr int kErrUpdate = 47010000;
constexpr int kErrRevoke = 47020000;
// Key-size choice of the issue: the PKI toolkit's default size.
constexpr int kDefaultKeySize = 0;
// Renewal kinds: a key update of the sign certificate, or a new
// key-management certificate for the set.
constexpr int kUpdateSign = 0;
// PFX kind of the wrapper whose keys come out re-encrypted under a password.
constexpr int kPfxOpenKeys = 51;
constexpr int kUpdateKm = 2;
constexpr const char* kConfirmDetail = "(New and renew password are not same.)";

// The five outputs of a CMP exchange, wiped when released.
struct CMPOutputs {
  _UString signCert, signKey, kmCert, kmKey, caPubs;
  ~CMPOutputs() {
    for (_UString* u : {&signCert, &signKey, &kmCert, &kmKey, &caPubs}) u->Release();
  }
};

storefile::SetPart Part(const _UString& u) { return {u.data, u.length}; }
storefile::SetPart Part(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// ---- Recovery folder ---------------------------------------------------------

// The recovery folder is the store writer's: a rollback keeps what it
// replaces there too.
using storefile::KeepForRecovery;
using storefile::RecoveryRoot;

void DropRecovery(const std::string& kept) {
  if (kept.empty()) return;
  const std::string name = kept.substr(kept.rfind('/') + 1);
  const std::string home = quellon::platform::HomeFolder();
  storefile::Folder set;
  if (!set.Open(home, {"Library", "Quellon", "recovery", name}, false)) return;
  std::string failed;
  storefile::RemoveFiles(set, {storefile::kSetFiles, storefile::kSetFiles + 5}, &failed);
  storefile::Folder root;
  if (root.Open(home, {"Library", "Quellon", "recovery"}, false)) unlinkat(root.fd(), name.c_str(), AT_REMOVEDIR);
}

// The CMP trace record: a label and the Base64 certificate, written whether
// or not logging is on.
void WriteCMPLog(const char* label, const _UString& cert) {
  const std::string text = storepki::Base64Encode(cert.data, cert.length);
  LOG::WriteTracenLog(static_cast<int>(text.size() + strlen(label)), "%s: [%s]\n", label, text.c_str());
}

// Tells the finder which medium and volume to write, and for which exchange
// with a CA (whose set only it may then write), and puts its own target
// back afterwards.
class FinderTarget {
 public:
  FinderTarget(QLWPFindCert& finder, int medium, int volume, const storefile::ExchangeHold* hold = nullptr)
      : finder_(finder), medium_(finder.medium()), volume_(finder.volumeIndex()), hold_(finder.exchange()) {
    finder.setMedium(medium);
    finder.setVolumeIndex(volume);
    if (hold) finder.setExchange(hold);
  }
  ~FinderTarget() {
    finder_.setMedium(medium_);
    finder_.setVolumeIndex(volume_);
    finder_.setExchange(hold_);
  }
  FinderTarget(const FinderTarget&) = delete;
  FinderTarget& operator=(const FinderTarget&) = delete;

 private:
  QLWPFindCert& finder_;
  int medium_;
  int volume_;
  const storefile::ExchangeHold* hold_;
};

// What a set folder held before a renewal rewrote it: which of its files
// existed, and the CaPubs file, which the writer's backups do not cover.
struct OldSet {
  bool existed[5] = {};
  std::vector<unsigned char> caPubs;
  bool open = false;

  // The set folder reached as every write of the listed set reaches it.
  static bool Open(const QLWP_CertList_tag& entry, storefile::Folder& set) {
    QLWPFindCert::Target at;
    return QLWPFindCert::ListedTarget(entry.npkiPath, entry.sdnFolderName, at) && set.Open(at.root, at.parts, false);
  }

  void Take(const QLWP_CertList_tag& entry) {
    storefile::Folder set;
    if (!Open(entry, set)) return;
    open = true;
    for (int i = 0; i < 5; ++i) existed[i] = set.Exists(storefile::kSetFiles[i]);
    if (existed[4] && set.Read(storefile::kSetFiles[4], caPubs) != 0) caPubs.clear();
  }

  // After the writer's backups are back: files the renewal added go, and
  // the old CaPubs returns. 0 or a code.
  int PutBack(const QLWP_CertList_tag& entry) const {
    if (!open) return 0;
    storefile::Folder set;
    if (!Open(entry, set)) return kErrFindFile;
    std::vector<std::string> added;
    for (int i = 0; i < 5; ++i)
      if (!existed[i]) added.push_back(storefile::kSetFiles[i]);
    std::string failed;
    if (int rc = storefile::RemoveFiles(set, added, &failed)) return rc;
    if (existed[4] && !caPubs.empty() && !set.WriteReplace(storefile::kSetFiles[4], caPubs.data(), caPubs.size()))
      return kErrSaveCert;
    return 0;
  }
};

// A copy of a set that stays as it is while the library lock is let go for
// a CA exchange, whatever other requests do to the list and the selection.
void CopySet(const QLWP_CertList_tag& from, QLWP_CertList_tag& to) {
  to.caCode = from.caCode;
  to.reserved = from.reserved;
  to.npkiPath = from.npkiPath;
  to.sdnFolderName = from.sdnFolderName;
  for (int i = 0; i < 4; ++i) to.fileNames[i] = from.fileNames[i];
  to.signCert = from.signCert;
  to.kmCert = from.kmCert;
  to.signKey.Assign(from.signKey.str());
  to.kmKey.Assign(from.kmKey.str());
}

// A second exchange of a set while one is under way is refused as every
// other write of that set is, so a page reads one answer (and, in English
// mode, the reason) whichever request came second.
int RefuseExchangeBusy(QLWToolkit& self) {
  self.setLastError(kErrSaveCert, kTextSaveCert, kTextExchangeUnderWay);
  self.setEnglishNote(kEngExchangeUnderWay);
  return kErrSaveCert;
}

}  // namespace

// ---- Shared answers ----------------------------------------------------------

namespace {

int Fail(QLWToolkit& self, int code, const char* text) {
  self.setLastError(code, text);
  return code;
}

// The wrapper's (the PKI toolkit's) code and message become the last error.
int TakeWrapperError(QLWToolkit& self, QLWPQLToolkit& wrapper) {
  std::string text;
  const int code = static_cast<int>(wrapper.GetQLTLastErrorMessage(text));
  self.setLastError(code, text.c_str());
  return code;
}

// Names the recovery copy in the last message, so the page can tell the user
// where the new keys are.
// A page showing English texts gets the code's fixed text (none for the
// PKI toolkit's codes) and the English note, so the folder goes there too.
void NoteRecovery(QLWToolkit& self, const std::string& kept) {
  if (kept.empty()) return;
  self.setLastError(self.getLastErrorCode(), nullptr, ("new certificate kept in " + kept).c_str());
  self.setEnglishNote(("The new certificate was kept in the recovery folder : " + kept).c_str());
}

// Puts the old set back after a failed save or confirmation: the save's own
// backups, then the files as they were before the renewal.
void RestoreOldSet(QLWToolkit& self, QLWPFindCert::KeptSave& save, const QLWP_CertList_tag& set, const OldSet& old) {
  QLWPFindCert& finder = self.finder();
  const int rollback = finder.RollbackKeptSave(save);
  const int putBack = rollback == 0 ? old.PutBack(set) : rollback;
  if (putBack != 0) {
    // The page learns that the set's files may now mix old and new.
    LOG::WriteTraceLog("QLWToolkit::UpdateCertificate_Disk - RollbackUserCertSets, error:[%d] \n", putBack);
    finder.clearLastError();
    self.setLastError(self.getLastErrorCode(), nullptr,
                      ("old set not restored (" + std::to_string(putBack) + ")").c_str());
  }
}

// The set's CA certificate from the store's own CA folder: a renewal or
// revocation never asks the directory, and the file is a candidate for the
// driver's checks, never an anchor.
void LoadSetCACert(QLWPQLToolkit& wrapper, const std::vector<unsigned char>& cert, int caCode) {
  storepki::AuthorityFacts facts;
  storepki::PKIError err;
  bool parsed = false;
  if (cert.empty() || storepki::ReadAuthorityFacts(cert, false, facts, &parsed, err) != 0) return;
  QLWPFindCert store;
  std::vector<unsigned char> ca;
  if (store.GetReadCACertFile(caCode, QLWPFindCert::GetWritablePath(), facts.keyId, facts.serial, cert, ca, false) ==
      0)
    wrapper.CERT_SetCACert(View(ca));
}

// ---- Replacing a set -----------------------------------------------------------

// The files of a set folder as they are, wiped when released (two are keys).
struct StoredSet {
  std::vector<unsigned char> files[5];
  bool signCertRead = false;
  ~StoredSet() {
    for (std::vector<unsigned char>& f : files)
      if (!f.empty()) explicit_bzero(f.data(), f.size());
  }
};

// Header and content length of the DER element at p (n bytes left): false
// when it is not one whole element within the n bytes.
bool ElementAt(const unsigned char* p, size_t n, size_t* header, size_t* length) {
  if (n < 2) return false;
  size_t h = 2, len = p[1];
  if (len & 0x80) {
    const size_t bytes = len & 0x7F;
    if (bytes == 0 || bytes > 4 || n < 2 + bytes) return false;
    len = 0;
    for (size_t i = 0; i < bytes; ++i) len = (len << 8) | p[2 + i];
    h += bytes;
  }
  if (len > n - h) return false;
  *header = h;
  *length = len;
  return true;
}

// Offers a CA's caPubs to the path check as candidates: the value is one
// certificate or a SEQUENCE of them, and whatever is no certificate the
// wrapper passes over. Nothing in it becomes an anchor.
void OfferCaPubs(QLWPQLToolkit& wrapper, const _UString& caPubs) {
  if (caPubs.data == nullptr || caPubs.length == 0) return;
  const unsigned char* p = caPubs.data;
  const size_t n = caPubs.length;
  size_t header = 0, length = 0;
  if (!ElementAt(p, n, &header, &length) || p[0] != 0x30) return;
  wrapper.CERT_SetCACert(View(p, header + length));
  for (size_t at = header, end = header + length; at < end;) {
    size_t h = 0, len = 0;
    if (!ElementAt(p + at, end - at, &h, &len)) break;
    if (p[at] == 0x30) wrapper.CERT_SetCACert(View(p + at, h + len));
    at += h + len;
  }
}

// Whether the key file opens under password.
bool KeyOpensUnder(const std::vector<unsigned char>& key, const std::string& password) {
  if (key.empty()) return false;
  QLWPQLToolkit wrapper;
  return wrapper.CERT_DecryptPrikeyTest(View(password), View(key)) == 0;
}

// Whether the key file opens under password and is the certificate's own:
// the pair passes through the PFX reader, which hands out a key only with
// the certificate it signs for.
bool OwnKeyUnder(const std::vector<unsigned char>& cert, const std::vector<unsigned char>& key,
                 const std::string& password, int keyCipher) {
  if (key.empty()) return false;
  QLWPQLToolkit wrapper;
  OwnedBytes pfx, signCert, signKey, kmCert, kmKey;
  return wrapper.PKCS12_MakePFX(keyCipher, kPfxOpenKeys, View(password), View(password), View(cert), View(key),
                                _UString(), _UString(), &pfx.u) == 0 &&
         wrapper.PKCS12_GetCertWithPFX(pfx.u, View(password), View(password), &signCert.u, &signKey.u, &kmCert.u,
                                       &kmKey.u) == 0 &&
         signKey.u.length != 0;
}

// Whether the PFX reader tells the certificate's own key from another one:
// a throwaway key put beside it must be refused. Beside a certificate of a
// kind the core signs with none of (a P-521 or EC-KCDSA key, an RSA key of
// another size) the reader pairs whatever key it finds by its place alone.
bool ReaderProvesKeysOf(const std::vector<unsigned char>& cert, int keyCipher) {
  static const char kThrowaway[] = "ownership-probe";
  QLWPSecureText throwaway;
  std::vector<unsigned char> publicKey, keyFile;
  storepki::PKIError err;
  if (storepki::GenerateRsa2048(throwaway, publicKey, err) != 0 ||
      storepki::WriteKeyFile3DES(kThrowaway, throwaway, keyFile, err) != 0)
    return false;
  QLWPQLToolkit wrapper;
  OwnedBytes pfx, signCert, signKey, kmCert, kmKey;
  if (wrapper.PKCS12_MakePFX(keyCipher, kPfxOpenKeys, View(kThrowaway), View(kThrowaway), View(cert), View(keyFile),
                             _UString(), _UString(), &pfx.u) != 0)
    return false;
  return wrapper.PKCS12_GetCertWithPFX(pfx.u, View(kThrowaway), View(kThrowaway), &signCert.u, &signKey.u,
                                       &kmCert.u, &kmKey.u) != 0 ||
         signKey.u.length == 0;
}

}  // namespace

int QLWToolkit::CheckSetReplacement(int medium, int volume, int caCode, const std::string& dn,
                                    const storefile::SetPart parts[5], const _UString& caPubs,
                                    const std::string& password, std::string* kept, bool* alreadyStored,
                                    unsigned* drop) {
  kept->clear();
  *alreadyStored = false;
  *drop = 0;
  QLWPFindCert::Target target;
  {
    FinderTarget on(finder_, medium, volume);
    // A folder the save cannot name is refused by the save itself.
    if (finder_.getCertDirPath(caCode, dn, target) != 0) {
      finder_.clearLastError();
      return 0;
    }
    // A set an exchange with a CA has taken is written by that exchange
    // alone, until it ends.
    if (finder_.RefuseIfExchanging(target.Path()) != 0) {
      takeLastErrorFrom(finder_);
      return kErrSaveCert;
    }
  }
  storefile::Folder set;
  if (!set.Open(target.root, target.parts, false)) return 0;
  // A save that did not end is rolled back first, as the next listing
  // would: what the decision below reads is the last complete set.
  if (storefile::HasUncommittedSave(set)) {
    FinderTarget on(finder_, medium, volume);
    finder_.RollbackUserCertSetsFile(target);
    finder_.clearLastError();
  }
  StoredSet old;
  bool present[5] = {};
  for (int i = 0; i < 5; ++i) {
    present[i] = set.Exists(storefile::kSetFiles[i]);
    if (present[i] && set.Read(storefile::kSetFiles[i], old.files[i]) != 0) old.files[i].clear();
  }
  old.signCertRead = !old.files[0].empty();
  const std::vector<unsigned char> fresh(parts[0].data, parts[0].data + parts[0].length);
  const bool kmOpens = !present[3] || KeyOpensUnder(old.files[3], password);
  if (present[0] && old.signCertRead && old.files[0] == fresh) {
    // The certificate is already there. Whoever brings it with its key and
    // the key's password holds the set already: a set that opens under that
    // password, its signing key the certificate's own, is left as it is;
    // any other (a forgotten password, a damaged or empty key, a stranger's
    // key) is written anew under it, whole.
    if (kmOpens && OwnKeyUnder(fresh, old.files[1], password, keyCipher_)) {
      *alreadyStored = true;
      LOG::WriteLog("QLWToolkit::CheckSetReplacement - the certificate is already stored in [%s]\n",
                    target.Path().c_str());
      return 0;
    }
    // Only a key that proves itself the certificate's shows that the page
    // holds the set already: beside a certificate whose key cannot be
    // proven, a page could put a key of its own, so a stored key that the
    // password brought does not open stays where it is.
    if (!old.files[1].empty() && !KeyOpensUnder(old.files[1], password) && !ReaderProvesKeysOf(fresh, keyCipher_)) {
      LOG::WriteLog("QLWToolkit::CheckSetReplacement - set of the same certificate kept in [%s]: unproven key\n",
                    target.Path().c_str());
      setLastError(kErrOlderCert, kTextUnprovenKey);
      setEnglishNote(kEngUnprovenKey);
      return kErrOlderCert;
    }
  } else if (present[0]) {
    // Another certificate under the user's name: only one a trusted root
    // vouches for may take the set's place. The page that asks needs no
    // password of the set, so nothing the page brings may anchor the path.
    QLWPQLToolkit wrapper;
    LoadTrustRoots(wrapper);
    LoadSetCACert(wrapper, fresh, caCode);
    OfferCaPubs(wrapper, caPubs);
    if (wrapper.CERT_VerifyCertificate(1201, View(fresh)) != 0) {
      std::string why;
      wrapper.GetQLTLastErrorMessage(why);
      storepki::CertFacts before, after;
      storepki::PKIError err;
      if (old.signCertRead) storepki::ReadCertFacts(old.files[0], before, err);
      storepki::ReadCertFacts(fresh, after, err);
      const std::string text = "기존인증서 : " + before.notBefore + ",  " + before.notAfter + "\n선택인증서 : " +
                               after.notBefore + ",  " + after.notAfter;
      LOG::WriteLog("QLWToolkit::CheckSetReplacement - set of another certificate kept, reason:[%s]\n",
                    why.c_str());
      const std::string reason =
          "(a different certificate replaces a set only when it chains to a trusted root: " + why + ")";
      setLastError(kErrOlderCert, text.c_str(), reason.c_str());
      setEnglishNote((" " + reason).c_str());
      return kErrOlderCert;
    }
  }
  // One password opens every key of a set: key-management files the save
  // does not bring stay only when their key opens under the save's.
  if (parts[3].length == 0 && !kmOpens)
    for (int i : {2, 3})
      if (present[i] && parts[i].length == 0) *drop |= 1u << i;
  // What the save replaces or removes goes to the recovery folder first: if
  // that copy cannot be made, nothing is written.
  bool changes = false;
  for (int i = 0; i < 5; ++i) {
    if (!present[i]) continue;
    const bool replaced = parts[i].length != 0 && (old.files[i].size() != parts[i].length ||
                                                   memcmp(old.files[i].data(), parts[i].data, parts[i].length) != 0);
    if (replaced || (*drop & (1u << i))) changes = true;
  }
  if (!changes) return 0;
  // The old set's files are copied as they are, byte for byte, whatever
  // their size: one larger than the store reads whole is kept too.
  if (!storefile::KeepFilesForRecovery("replaced", set, present, kept)) {
    kept->clear();
    *drop = 0;
    setLastError(kErrSaveFile, kTextSaveFile, RecoveryRoot().c_str());
    return kErrSaveFile;
  }
  LOG::WriteLog("QLWToolkit::CheckSetReplacement - old set copied to [%s]\n", kept->c_str());
  return 0;
}

void QLWToolkit::FinishSetReplacement(int rc, const std::string& kept) {
  if (kept.empty()) return;
  // The replacement rule refused before anything was written: the set is
  // as it was, and its copy is not needed.
  if (rc == kErrOlderCert) {
    DropRecovery(kept);
    return;
  }
  const std::string note = "기존 인증서를 복구 폴더에 보관하였습니다 : " + kept;
  // After a success the note is the whole message, in either language of
  // the pages; after a failure it follows the failure's text.
  const std::string english = "The replaced certificate set was kept in the recovery folder : " + kept;
  if (rc == 0) {
    setNote(note, english);
  } else {
    setLastError(getLastErrorCode(), nullptr, note.c_str());
    setEnglishNote(english.c_str());
  }
}

// ---- Issue -------------------------------------------------------------------

int QLWToolkit::IssueCertificate(const std::string& refNum, const std::string& authCode,
                                 const std::string& password, const std::string& confirm, int medium, int index,
                                 const std::string& pin) {
  clearLastError();
  if (IsGPKIType() || mpki_) return NotSupported();
  if (medium == kMediumUSIM) {
    medium_ = kMediumUSIM;
    return NotSupported();
  }
  if (refNum.empty() || authCode.empty() || password.empty() || caPort_ == 0)
    return Fail(*this, kErrInvalidInput, kTextInvalidInput);
  QLWPSecureText opened, openedConfirm, openedPin;
  if (OpenFields(password, confirm, pin, opened, openedConfirm, openedPin) != 0) return kErrKeyboardData;
  if (opened.empty()) return Fail(*this, kErrKeyboardData, kTextKeyboardData);
  if (medium == kMediumToken) {
    medium_ = kMediumToken;
    return NotSupported();
  }
  // A confirmation is compared whatever the keyboard: keys issued under a
  // mistyped password could never be opened again. Without a secure
  // keyboard the page may send none.
  if ((keyboardVendor_ != 0 && openedConfirm.empty()) ||
      (!openedConfirm.empty() && openedConfirm.str() != opened.str())) {
    setLastError(kErrPasswordConfirm, kTextPasswordConfirm, kConfirmDetail);
    return kErrPasswordConfirm;
  }
  const int policy = QLWPUtil::CheckPasswdCombination(opened.c_str(), passwordMin_, passwordMax_, passwordLevel_);
  if (policy != 0) return MapPolicyFailure(policy);
  medium_ = medium;
  // A secure disk cannot be written here: it is refused before the CA
  // issues keys that would have nowhere to go.
  if (medium == kMediumDisk) return IssueCertificate_Disk(refNum, authCode, opened.str(), index);
  if (medium == kMediumHdd) return IssueCertificate_Disk(refNum, authCode, opened.str(), 0);
  return NotSupported();
}

int QLWToolkit::IssueCertificate_Disk(const std::string& refNum, const std::string& authCode,
                                      const std::string& password, int index) {
  if (IsGPKIType()) return NotSupported();
  if (password.empty() || index < 0) return Fail(*this, kErrInvalidInput, kTextInvalidInput);
  QLWPQLToolkit wrapper;
  // The exchanges with the CA run without the library lock; the medium, the
  // CA server and the cipher are taken now, as other requests may change
  // them meanwhile, and the finder is pointed at the target only while it
  // writes.
  const int medium = medium_;
  const int volume = medium == kMediumDisk ? index : 0;
  const std::string caHost = caHost_;
  const int caPort = caPort_;
  const int keyCipher = keyCipher_;
  if (medium != kMediumSecureDisk) {
    FinderTarget target(finder_, medium, volume);
    if (int rc = finder_.SaveUserCertSetsTest()) {
      takeLastErrorFrom(finder_);
      return rc;
    }
  }
  CMPOutputs out;
  int rc = 0;
  {
    OutsideWait wait;
    rc = wrapper.CMP_IssueCertificate_NoConf(caHost.c_str(), caPort, refNum.c_str(), authCode.c_str(),
                                             kDefaultKeySize, keyCipher, View(password), &out.signCert, &out.signKey,
                                             &out.kmCert, &out.kmKey, &out.caPubs);
  }
  // Other requests may have left their errors meanwhile.
  clearLastError();
  if (rc != 0) {
    LOG::WriteTraceLog("QLWToolkit::IssueCertificate_Disk - CMP_IssueCertificate_NoConf, error:[%d] \n", rc);
    TakeWrapperError(*this, wrapper);
    return rc;
  }
  LOG::WriteTraceLog("QLWToolkit::IssueCertificate_Disk - CMP_IssueCertificate_NoConf success\n");
  const storefile::SetPart parts[5] = {Part(out.signCert), Part(out.signKey), Part(out.kmCert), Part(out.kmKey),
                                       Part(out.caPubs)};
  std::string kept;
  if (!KeepForRecovery("issue", parts, &kept))
    LOG::WriteTraceLog("QLWToolkit::IssueCertificate_Disk - recovery copy not written\n");

  std::string dn;
  rc = wrapper.CERT_Init(out.signCert);
  if (rc != 0) {
    LOG::WriteTraceLog("QLWToolkit::IssueCertificate_Disk - CERT_Init, error:[%d] \n", rc);
  } else if ((rc = wrapper.CERT_GetSubjectDN(dn)) != 0) {
    LOG::WriteTraceLog("QLWToolkit::IssueCertificate_Disk - CERT_GetSubjectDN, error:[%d] \n", rc);
  }
  if (rc != 0) {
    TakeWrapperError(*this, wrapper);
    NoteRecovery(*this, kept);
    return rc;
  }
  wrapper.CERT_Finalize();
  LOG::WriteTraceLog("QLWToolkit::IssueCertificate_Disk - CERT_Init, CERT_GetSubjectDN success\n");

  const int caCode = QLWPUtil::GetCAFromSdn(dn.c_str());
  // The CA host is the page's choice: its answer replaces a set of the same
  // name only when a trusted root vouches for it.
  std::string replaced;
  bool stored = false;
  unsigned drop = 0;
  rc = CheckSetReplacement(medium, volume, caCode, dn, parts, out.caPubs, password, &replaced, &stored, &drop);
  if (rc != 0) {
    // The issue's own record of the step, without the set's (the user's) name.
    LOG::WriteTraceLog("QLWToolkit::IssueCertificate_Disk - CheckSetReplacement, error:[%d] \n", rc);
    NoteRecovery(*this, kept);
    return rc;
  }
  // From here until the CA has the confirmation the set is this issue's:
  // no other request writes it while the lock is let go.
  storefile::ExchangeHold exchange;
  bool busy = false;
  {
    FinderTarget target(finder_, medium, volume);
    QLWPFindCert::Target folder;
    // Another exchange of that set (even one that writes nothing there, a
    // revocation keeping it) leaves it to that exchange: saving beside it
    // would leave the new set unheld while the CA confirms.
    if (finder_.getCertDirPath(caCode, dn, folder) == 0) busy = !exchange.Take(folder.Path());
    finder_.clearLastError();
  }
  if (busy) {
    rc = RefuseExchangeBusy(*this);
    FinishSetReplacement(rc, replaced);
    NoteRecovery(*this, kept);
    return rc;
  }
  // A certificate already stored with its key keeps its set as it is; the
  // CA still hears that it arrived.
  if (!stored) {
    FinderTarget target(finder_, medium, volume, &exchange);
    rc = finder_.SaveUserCertSets(false, false, caCode, dn, parts, drop);
    if (rc != 0) {
      LOG::WriteTraceLog("QLWToolkit::IssueCertificate_Disk - SaveUserCertSets, error:[%d] \n", rc);
      takeLastErrorFrom(finder_);
      FinishSetReplacement(rc, replaced);
      NoteRecovery(*this, kept);
      return rc;
    }
  }
  LOG::WriteTraceLog("QLWToolkit::IssueCertificate_Disk - SaveUserCertSets success\n");
  {
    OutsideWait wait;
    rc = wrapper.CMP_IssueCertificate_SendConf();
  }
  clearLastError();
  if (rc != 0) {
    LOG::WriteTraceLog("QLWToolkit::IssueCertificate_Disk - CMP_IssueCertificate_SendConf, error:[%d] \n", rc);
    TakeWrapperError(*this, wrapper);
    FinishSetReplacement(rc, replaced);
    NoteRecovery(*this, kept);
    return rc;
  }
  DropRecovery(kept);
  WriteCMPLog("Issued Certificate", out.signCert);
  FinishSetReplacement(0, replaced);
  return 0;
}

// ---- Renewal -------------------------------------------------------------------

int QLWToolkit::UpdateCertificateEx(const std::string& newPassword, const std::string& confirm,
                                    const storefile::ExchangeHold* held) {
  clearLastError();
  if (IsGPKIType()) return NotSupported();
  if (!newPassword.empty() && (medium_ == kMediumDisk || medium_ == kMediumHdd || medium_ == kMediumSecureDisk)) {
    if (mpki_) return NotSupported();
    if (caPort_ == 0) return Fail(*this, kErrInvalidInput, kTextInvalidInput);
    if (!certInfo_.loaded()) return Fail(*this, kErrNotLoaded, kTextNotLoaded);
    return UpdateCertificateEx_Disk(newPassword, confirm, held);
  }
  return UpdateCertificate();
}

int QLWToolkit::RenewCertificateWithNewPassword(int index, const std::string& oldPassword,
                                                const std::string& newPassword, const std::string& confirm) {
  clearLastError();
  // The set is this renewal's before its password changes: a renewal
  // refused because another exchange has the set must have changed nothing.
  storefile::ExchangeHold exchange;
  if ((medium_ == kMediumDisk || medium_ == kMediumHdd) && index > 0 && index <= finder_.GetCountsFromCertLists()) {
    const QLWP_CertList_tag* entry = finder_.GetCertListFromCertLists(index);
    if (entry && !exchange.Take(entry->SetFolder())) return RefuseExchangeBusy(*this);
    finder_.clearLastError();
  }
  // A page that sends no confirmation renews under the new password as it
  // typed it, which the password change took already; one it sends must
  // match it.
  const std::string& confirmed = confirm.empty() ? newPassword : confirm;
  // Whatever the renewal would refuse before it asks the CA is refused
  // before the password changes: the page hears of a failure, never of a
  // set that now opens under a password it was told did not take.
  int rc = ChangeUserCertPassword(index, oldPassword, newPassword, newPassword, &exchange,
                                  [&] { return RefuseRenewalBeforeChange(newPassword, confirmed); });
  if (rc == 0) rc = SetCurrentUserCertSet(index, newPassword);
  if (rc == 0) rc = UpdateCertificateEx(newPassword, confirmed, &exchange);
  return rc;
}

int QLWToolkit::RefuseRenewalBeforeChange(const std::string& newPassword, const std::string& confirm) {
  // UpdateCertificateEx's and UpdateCertificate_Disk's refusals, in their
  // order, for the set about to be selected under the new password.
  if (IsGPKIType() || mpki_) return NotSupported();
  // No CA server (no port, or no host, which the exchange refuses without
  // connecting) means no renewal: the password must not change for it.
  if (caPort_ == 0 || caHost_.empty()) return Fail(*this, kErrInvalidInput, kTextInvalidInput);
  if (medium_ != kMediumDisk && medium_ != kMediumHdd) return NotSupported();
  QLWPSecureText opened;
  if (int rc = CheckRenewalPassword(newPassword, confirm, opened)) return rc;
  if (int rc = finder_.SaveUserCertSetsTest()) {
    takeLastErrorFrom(finder_);
    setLastError(kErrUpdate, KoreanErrorText(kErrUpdate), rc);
    return kErrUpdate;
  }
  return 0;
}

int QLWToolkit::CheckRenewalPassword(const std::string& newPassword, const std::string& confirm,
                                     QLWPSecureText& opened) {
  QLWPSecureText openedConfirm, unused;
  if (OpenFields(newPassword, confirm, std::string(), opened, openedConfirm, unused) != 0) return kErrKeyboardData;
  if (opened.empty() || (keyboardVendor_ != 0 && openedConfirm.empty()))
    return Fail(*this, kErrKeyboardData, kTextKeyboardData);
  if (!openedConfirm.empty() && openedConfirm.str() != opened.str()) {
    setLastError(kErrPasswordConfirm, kTextPasswordConfirm, kConfirmDetail);
    return kErrPasswordConfirm;
  }
  const int policy = QLWPUtil::CheckPasswdCombination(opened.c_str(), passwordMin_, passwordMax_, passwordLevel_);
  if (policy != 0) return MapPolicyFailure(policy);
  return 0;
}

int QLWToolkit::UpdateCertificateEx_Disk(const std::string& newPassword, const std::string& confirm,
                                         const storefile::ExchangeHold* held) {
  if (IsGPKIType()) return NotSupported();
  QLWPSecureText opened;
  if (int rc = CheckRenewalPassword(newPassword, confirm, opened)) return rc;
  if (medium_ == kMediumSecureDisk) return NotSupported();
  return UpdateCertificate_Disk(kUpdateSign, &opened, held);
}

int QLWToolkit::UpdateCertificate() {
  clearLastError();
  if (IsGPKIType() || mpki_) return NotSupported();
  if (caPort_ == 0) return Fail(*this, kErrInvalidInput, kTextInvalidInput);
  if (medium_ == kMediumUSIM) return NotSupported();
  if (!certInfo_.loaded()) return Fail(*this, kErrNotLoaded, kTextNotLoaded);
  if (medium_ == kMediumDisk || medium_ == kMediumHdd) return UpdateCertificate_Disk(kUpdateSign, nullptr);
  return NotSupported();
}

int QLWToolkit::UpdateCertificate_KMCert() {
  clearLastError();
  if (IsGPKIType() || mpki_) return NotSupported();
  if (caPort_ == 0) return Fail(*this, kErrInvalidInput, kTextInvalidInput);
  if (medium_ == kMediumDisk || medium_ == kMediumHdd) return UpdateCertificate_Disk(kUpdateKm, nullptr);
  return NotSupported();
}

int QLWToolkit::UpdateCertificate_Disk(int kind, const QLWPSecureText* newPassword,
                                       const storefile::ExchangeHold* held) {
  if (IsGPKIType()) return NotSupported();
  QLWPQLToolkit wrapper;
  // The exchanges with the CA run without the library lock: the selected
  // set, its password, the finder's medium and the CA server are copied
  // now, as other requests may change them meanwhile.
  QLWP_CertList_tag set;
  CopySet(certInfo_.set(), set);
  QLWPSecureText opened;
  opened.Assign(certInfo_.getPasswd().str());
  const std::string& password = opened.str();
  const int medium = finder_.medium();
  const int volume = finder_.volumeIndex();
  const std::string caHost = caHost_;
  const int caPort = caPort_;
  // The set is this renewal's from here until it ends (or since the caller
  // took it for the renewal): a second exchange is refused, and so is every
  // other write of the set meanwhile.
  storefile::ExchangeHold own;
  const storefile::ExchangeHold* exchange = held;
  if (!held || !held->Taken() || held->path() != set.SetFolder()) {
    if (!own.Take(set.SetFolder())) return RefuseExchangeBusy(*this);
    exchange = &own;
  }
  // A set folder its save would not reach (a link on a volume's way to it)
  // is refused before the CA is asked for anything.
  if (int rc = finder_.RefuseIfLinked(set)) {
    takeLastErrorFrom(finder_);
    return rc;
  }
  if (int rc = finder_.SaveUserCertSetsTest()) {
    takeLastErrorFrom(finder_);
    setLastError(kErrUpdate, KoreanErrorText(kErrUpdate), rc);
    return kErrUpdate;
  }
  // The driver checks the CA's key update answer against these.
  LoadSetCACert(wrapper, set.signCert, static_cast<int>(set.caCode));
  LoadTrustRoots(wrapper);
  CMPOutputs out;
  int rc = 0;
  {
    OutsideWait wait;
    rc = wrapper.CMP_UpdateCertificate_NoConf(caHost.c_str(), caPort, kind, View(password), View(set.signCert),
                                              View(set.signKey.str()), &out.signCert, &out.signKey, &out.kmCert,
                                              &out.kmKey, &out.caPubs);
  }
  // Other requests may have left their errors meanwhile.
  clearLastError();
  if (rc != 0) {
    LOG::WriteTraceLog("QLWToolkit::UpdateCertificate_Disk - CMP_UpdateCertificate_NoConf, error:[%d] \n", rc);
    return TakeWrapperError(*this, wrapper);
  }
  LOG::WriteTraceLog("QLWToolkit::UpdateCertificate_Disk - CMP_UpdateCertificate_NoConf, success\n");
  std::string kept;
  {
    // Under the set's own password, which the user knows.
    const storefile::SetPart issued[5] = {Part(out.signCert), Part(out.signKey), Part(out.kmCert), Part(out.kmKey),
                                          Part(out.caPubs)};
    if (!KeepForRecovery("renewal", issued, &kept))
      LOG::WriteTraceLog("QLWToolkit::UpdateCertificate_Disk - recovery copy not written\n");
  }

  QLWPSecureText signKey, kmKey;
  if (out.signKey.length != 0) signKey.Assign(reinterpret_cast<const char*>(out.signKey.data), out.signKey.length);
  if (out.kmKey.length != 0) kmKey.Assign(reinterpret_cast<const char*>(out.kmKey.data), out.kmKey.length);
  if (newPassword != nullptr) {
    if (out.signKey.length != 0 &&
        (rc = changePrikeyPassword(password, newPassword->str(), signKey.str(), signKey)) != 0) {
      LOG::WriteTraceLog("QLWToolkit::UpdateCertificate_Disk - sign changePrikeyPassword, error:[%d] \n", rc);
      NoteRecovery(*this, kept);
      return rc;
    }
    // A key-management key the CA did not replace follows the new password
    // too: a set opens only when each of its keys does.
    if (out.kmKey.length == 0) kmKey.Assign(set.kmKey.str());
    if (!kmKey.empty() && (rc = changePrikeyPassword(password, newPassword->str(), kmKey.str(), kmKey)) != 0) {
      LOG::WriteTraceLog("QLWToolkit::UpdateCertificate_Disk - km changePrikeyPassword, error:[%d] \n", rc);
      NoteRecovery(*this, kept);
      return rc;
    }
  }

  const storefile::SetPart parts[5] = {Part(out.signCert), Part(signKey.str()), Part(out.kmCert), Part(kmKey.str()),
                                       Part(out.caPubs)};
  OldSet old;
  old.Take(set);
  QLWPFindCert::KeptSave save;
  {
    // The backups stay until the CA confirmed: a failed confirmation must
    // find the old set to put back.
    FinderTarget target(finder_, medium, volume, exchange);
    rc = finder_.SaveUserCertSets(&set, true, parts, &save);
    if (rc != 0) {
      LOG::WriteTraceLog("QLWToolkit::UpdateCertificate_Disk - SaveUserCertSets, error:[%d] \n", rc);
      takeLastErrorFrom(finder_);
      RestoreOldSet(*this, save, set, old);
      NoteRecovery(*this, kept);
      return rc;
    }
  }
  LOG::WriteTraceLog("QLWToolkit::UpdateCertificate_Disk - SaveUserCertSets, success\n");
  {
    OutsideWait wait;
    rc = wrapper.CMP_UpdateCertificate_SendConf();
  }
  clearLastError();
  FinderTarget target(finder_, medium, volume, exchange);
  if (rc != 0) {
    LOG::WriteTraceLog("QLWToolkit::UpdateCertificate_Disk - CMP_UpdateCertificate_SendConf, error:[%d] \n", rc);
    rc = TakeWrapperError(*this, wrapper);
    RestoreOldSet(*this, save, set, old);
    NoteRecovery(*this, kept);
    return rc;
  }
  if (finder_.DropKeptSave(save) != 0) {
    // Backups left whole (their marker could not go) leave the save
    // uncommitted: the next listing or opening of this set puts them back,
    // over the confirmed one, and the recovery copy is then the only place
    // the new keys remain, so it stays.
    LOG::WriteTraceLog("QLWToolkit::UpdateCertificate_Disk - backups not removed\n");
    finder_.clearLastError();
  } else {
    DropRecovery(kept);
  }
  WriteCMPLog("Updated Certificate", out.signCert);
  // The selection follows the new files: certificates, keys and the
  // password they open with, so a later signature never pairs the new
  // certificate with the old key.
  QLWP_CertList_tag renewed;
  renewed.caCode = set.caCode;
  renewed.npkiPath = set.npkiPath;
  renewed.sdnFolderName = set.sdnFolderName;
  for (int i = 0; i < 4; ++i) renewed.fileNames[i] = set.fileNames[i];
  renewed.signCert = out.signCert.length != 0 ? std::vector<unsigned char>(out.signCert.data,
                                                                           out.signCert.data + out.signCert.length)
                                              : set.signCert;
  renewed.kmCert = out.kmCert.length != 0
                       ? std::vector<unsigned char>(out.kmCert.data, out.kmCert.data + out.kmCert.length)
                       : set.kmCert;
  renewed.signKey.Assign(out.signKey.length != 0 ? signKey.str() : set.signKey.str());
  renewed.kmKey.Assign(!kmKey.empty() ? kmKey.str() : set.kmKey.str());
  QLWPSecureText opensWith;
  opensWith.Assign(newPassword != nullptr ? newPassword->str() : password);
  // Only while the selection is still this set: another request may have
  // selected another one during the exchange.
  const QLWP_CertList_tag& selected = certInfo_.set();
  if (certInfo_.loaded() && selected.SetFolder() == set.SetFolder() && selected.signCert == set.signCert) {
    certInfo_.setCurrentUserCert(&renewed);
    certInfo_.setPasswd(opensWith.str());
  }
  return 0;
}

// ---- Revocation ------------------------------------------------------------------

int QLWToolkit::RevokeCertificate(int reason, int deleteAfter) {
  clearLastError();
  if (IsGPKIType() || mpki_) return NotSupported();
  if (caPort_ == 0 || reason < 1 || reason > 6) return Fail(*this, kErrInvalidInput, kTextInvalidInput);
  if (medium_ == kMediumUSIM) return NotSupported();
  if (!certInfo_.loaded()) return Fail(*this, kErrNotLoaded, kTextNotLoaded);
  if (medium_ == kMediumDisk || medium_ == kMediumHdd) return RevokeCertificate_Disk(reason, deleteAfter);
  return NotSupported();
}

int QLWToolkit::RevokeCertificate_Disk(int reason, int deleteAfter) {
  if (IsGPKIType()) return NotSupported();
  QLWPQLToolkit wrapper;
  // The exchange with the CA runs without the library lock: what it and the
  // deletion after it need is copied now.
  QLWP_CertList_tag set;
  CopySet(certInfo_.set(), set);
  QLWPSecureText password;
  password.Assign(certInfo_.getPasswd().str());
  const int medium = finder_.medium();
  const int volume = finder_.volumeIndex();
  const std::string caHost = caHost_;
  const int caPort = caPort_;
  // Only a revocation that deletes its set keeps other writes of it off
  // until it ends; one that keeps the set writes nothing there, and only a
  // second exchange of the set is refused beside it.
  const bool deletes = reason != 6 && deleteAfter == 1;
  storefile::ExchangeHold exchange;
  if (!exchange.Take(set.SetFolder(), deletes)) return RefuseExchangeBusy(*this);
  // A set its deletion would not reach is refused before the CA revokes it.
  if (deletes) {
    if (int rc = finder_.RefuseIfLinked(set)) {
      takeLastErrorFrom(finder_);
      return rc;
    }
  }
  if (int rc = finder_.SaveUserCertSetsTest()) {
    takeLastErrorFrom(finder_);
    setLastError(kErrRevoke, KoreanErrorText(kErrRevoke), rc);
    return kErrRevoke;
  }
  // The driver checks the CA's revocation answer against these.
  LoadSetCACert(wrapper, set.signCert, static_cast<int>(set.caCode));
  LoadTrustRoots(wrapper);
  int revoked = 0;
  {
    OutsideWait wait;
    revoked = wrapper.CMP_RevokeCertificate(caHost.c_str(), caPort, View(password.str()), View(set.signCert),
                                            View(set.signKey.str()), View(set.kmCert), reason);
  }
  // Other requests may have left their errors meanwhile.
  clearLastError();
  if (revoked != 0) return TakeWrapperError(*this, wrapper);
  // A certificate on hold (6) may be released again: its set stays.
  if (deletes) {
    FinderTarget target(finder_, medium, volume, &exchange);
    if (int rc = finder_.DeleteUserCertSets(&set)) {
      takeLastErrorFrom(finder_);
      setLastError(kErrRevoke, KoreanErrorText(kErrRevoke), rc);
      return kErrRevoke;
    }
  }
  return 0;
}

}  // namespace qlwtoolkitV2

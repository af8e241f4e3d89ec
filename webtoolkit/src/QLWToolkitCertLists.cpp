// The toolkit's certificate lists, the lookups by index, selecting a set,
// the password check, the PFX lists and the secure-keyboard settings.
#include <string>
#include <vector>

#include "QLWPKeyboard.h"
#include "QLWPStoreFile.h"
#include "QLWPStorePKI.h"
#include "QLWTErrorCodes.h"
#include "QLWTLog.h"
#include "QLWToolkit.h"

namespace qlwtoolkitV2 {
namespace {

// Medium numbers shared by medium_, the finder's setMedium and certInfo_.setMedium; kNPKI is a
// list kind passed to the finder, and kMPKICode is compared with an entry's caCode.
constexpr int kMediumDisk = 1;
constexpr int kMediumHdd = 5;
constexpr int kMediumUSIM = 6;
constexpr int kMediumPfx = 9;
constexpr int kNPKI = 11;
constexpr int kMPKICode = 13;

}  // namespace

// ---- Volumes -------------------------------------------------------------------

int QLWToolkit::GetDiskListNum() {
  // The error is cleared first so it reflects only this call; -1 is the finder's failure signal,
  // and its error is copied into the toolkit's.
  clearLastError();
  const int n = finder_.FindDiskDrives();
  if (n == -1) takeLastErrorFrom(finder_);
  return n;
}

std::string QLWToolkit::GetDiskDriveName(int index) {
  clearLastError();
  // Drive indexes start at 1, so 0 and negatives are refused before the finder is asked.
  if (index <= 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  const std::string name = finder_.GetDiskDriveFullName(index);
  // An empty name is the finder's failure signal: its error is taken over and the empty string is
  // still returned.
  if (name.empty()) takeLastErrorFrom(finder_);
  return name;
}

// ---- Lists -----------------------------------------------------------------------

int QLWToolkit::GetAllUserCertList(int medium, int index, const std::string&) {
  // Drops the listing of whatever medium_ was and any loaded set before the input is checked, so
  // even a refused call leaves no selection behind.
  ClearAllUserCertList();
  // Whatever the current medium, the store's list starts empty: a listing
  // must never append to the list of an earlier one.
  finder_.ClearAllCertLists();
  clearLastError();
  LOG::WriteLog("QLWToolkit::GetAllUserCertList\n");
  // The index is checked only for media 1, 2 and 7: for example medium 5 with index 0 passes,
  // since the hard-disk listing takes no index.
  if (medium <= 0 || (index <= 0 && (medium == 1 || medium == 2 || medium == 7))) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return -1;
  }
  // Media 1 and 5 return a count or -1, media 2, 4 and 7 return what NotSupported() returns, and
  // medium 3 probes the smart card and then returns -1.
  switch (medium) {
    case kMediumDisk: return GetAllUserCertList_Disk(index);
    case kMediumHdd: return GetAllUserCertList_Hdd();
    // Security tokens, phones and secure disks have no list on this
    // platform: their answer is the code itself, as pages written for them
    // expect.
    case 2:
    case 4:
    case 7: return NotSupported();
    case 3:
      CheckSmartCard();
      setLastError(kErrNotSupported, kTextInvalidInput);
      return -1;
    default: setLastError(kErrInvalidInput, kTextInvalidInput); return -1;
  }
}

// Sums the finder's per-kind counts for the enabled PKI kinds and records the medium and volume
// only after every kind listed; the first -1 stops at once with the finder's error and leaves
// medium_ as it was.
int QLWToolkit::ListKinds(bool volume, int index) {
  int n = 0;
  // Lists one kind, either from the volume at index or from the hard disk, and adds its count to
  // n.
  auto add = [this, &n, volume, index](int kind) {
    const int m = volume ? finder_.GetAllUserCertList_Disk(index, kind) : finder_.GetAllUserCertList_Hdd(kind);
    if (m == -1) {
      takeLastErrorFrom(finder_);
      return false;
    }
    n += m;
    return true;
  };
  if (npki_) {
    // With npki_ set, kind 12 is added only when gpki_ is also set; with npki_ clear, gpki_ alone
    // still lists kind 12.
    if (!add(kNPKI) || (gpki_ && !add(12))) return -1;
  } else if (gpki_) {
    if (!add(12)) return -1;
  } else if (!(gpkic1_ || gpkic2_ || (!volume && (mpki_ || milpki_)))) {
    // MPKI and MilPKI keep their sets on the hard disk only.
    setLastError(kErrNotSupported, kTextNotSupported);
    return -1;
  }
  // Kinds 15 and 16 are added after either branch: with npki_ and gpkic1_ set and counts of 3 and
  // 2, n is 5.
  if (gpkic1_ && !add(15)) return -1;
  if (gpkic2_ && !add(16)) return -1;
  // When only mpki_ or milpki_ let the hard disk pass, no kind is listed, so 0 is returned but the
  // medium is still recorded. Volume index 0 stands for the hard disk.
  finder_.setMedium(volume ? kMediumDisk : kMediumHdd);
  finder_.setVolumeIndex(volume ? index : 0);
  medium_ = volume ? kMediumDisk : kMediumHdd;
  return n;
}

int QLWToolkit::GetAllUserCertList_Hdd() { return ListKinds(false, 0); }

// The index is checked again here because ListKinds passes it to the finder without a check.
int QLWToolkit::GetAllUserCertList_Disk(int index) {
  if (index <= 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return -1;
  }
  return ListKinds(true, index);
}

void QLWToolkit::ClearAllUserCertList() {
  clearLastError();
  // Only the store matching medium_ is cleared. medium_ itself stays, so a later lookup by index
  // finds an empty list and reports no certificate.
  if (medium_ == kMediumDisk || medium_ == kMediumHdd) finder_.ClearAllCertLists();
  if (medium_ == kMediumPfx) pfxFinder_.ClearAllCertLists();
  if (certInfo_.loaded()) certInfo_.ClearUserCertInfo();
}

// Resolves a 1-based index in the list of medium_ and fills the outputs from that entry: which = 1
// gives the signing certificate and its CA code, and 3 gives the key-management certificate.
// Returns 0, or the error code it set.
int QLWToolkit::findCertFromCertList(int index, int which, QLWPBytesView* cert, std::string* folder, int* caCode) {
  if (index <= 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  QLWP_CertList_tag* entry = nullptr;
  switch (medium_) {
    case kMediumDisk:
    case kMediumHdd:
      // An index past the list finds no certificate.
      if (finder_.GetCountsFromCertLists() < index) {
        setLastError(kErrNoCert, kTextNoCert);
        return kErrNoCert;
      }
      entry = finder_.GetCertListFromCertLists(index);
      if (!entry) takeLastErrorFrom(finder_);
      break;
    case kMediumPfx:
      // While mpki_ is set, a PFX list cannot be read by index.
      if (mpki_) {
        setLastError(kErrNotSupported, kTextNotSupported);
        return kErrNotSupported;
      }
      if (pfxFinder_.GetCountsFromCertLists() < index) {
        setLastError(kErrNoCert, kTextNoCert);
        return kErrNoCert;
      }
      entry = pfxFinder_.GetCertListFromCertLists(index);
      if (!entry) takeLastErrorFrom(pfxFinder_);
      break;
    case 0: setLastError(kErrNoCert, kTextNoCert); return kErrNoCert;
    case 2:
    case 3:
    case 4:
    case 7: setLastError(kErrNotSupported, kTextNotSupported); return kErrNotSupported;
    default: setLastError(kErrInvalidInput, kTextInvalidInput); return kErrInvalidInput;
  }
  // A null entry carries the error taken from the finder a few lines above.
  if (!entry) return getLastErrorCode();
  const std::vector<unsigned char>* bytes = nullptr;
  if (which == 1) {
    if (caCode) *caCode = static_cast<int>(entry->caCode);
    bytes = &entry->signCert;
  } else if (which == 3) {
    bytes = &entry->kmCert;
  } else {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  // The view points into the entry's own vector, not a copy, so it lives only as long as that
  // entry. An empty certificate gives length 0 and null data.
  if (cert) {
    cert->length = static_cast<unsigned int>(bytes->size());
    cert->data = bytes->empty() ? nullptr : bytes->data();
  }
  // The folder is npkiPath when that is set, otherwise sdnFolderName.
  if (folder) *folder = entry->npkiPath.empty() ? entry->sdnFolderName : entry->npkiPath;
  return 0;
}

// Returns the Base64 signing certificate and its folder joined by '|': for example, bytes "ABC"
// with folder "x" give "QUJD|x".
std::string QLWToolkit::GetSignCertFromCertList(int index) {
  clearLastError();
  if (index <= 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  // A medium_ of 0 means no listing has set a medium yet.
  if (medium_ == 0) {
    setLastError(kErrNoCert, kTextNoCert);
    return std::string();
  }
  QLWPBytesView cert;
  std::string folder;
  if (findCertFromCertList(index, 1, &cert, &folder, nullptr) != 0) return std::string();
  // A found entry that has no signing bytes is reported as having no certificate.
  if (cert.length == 0) {
    setLastError(kErrNoCert, kTextNoCert);
    return std::string();
  }
  const std::string b64 = storepki::Base64Encode(cert.data, cert.length);
  if (b64.empty()) setLastError(kErrBase64Encode, kTextBase64Encode, 0);
  return b64 + "|" + folder;
}

std::string QLWToolkit::GetKmCertFromCertList(int index) {
  clearLastError();
  // While the selected set carries the MPKI mark set by SetCurrentUserCertSet, no key-management
  // certificate is given out, whatever the index.
  if (mpki_ && certInfo_.mpkiMark()) {
    setLastError(kErrNotSupported, kTextNotSupported);
    return std::string();
  }
  if (index <= 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  if (medium_ == 0) {
    setLastError(kErrNoCert, kTextNoCert);
    return std::string();
  }
  QLWPBytesView cert;
  // No folder is asked for, so the result is Base64 alone, with no '|'.
  if (findCertFromCertList(index, 3, &cert, nullptr, nullptr) != 0) return std::string();
  if (cert.length == 0) {
    setLastError(kErrNoCert, kTextNoCert);
    return std::string();
  }
  const std::string b64 = storepki::Base64Encode(cert.data, cert.length);
  if (b64.empty()) setLastError(kErrBase64Encode, kTextBase64Encode, 0);
  return b64;
}

// Reads the selected set from certInfo_, not the list, so it still works after the list is cleared
// as long as a set stays loaded. cert is written only on success.
int QLWToolkit::GetCurrentUserCert(int which, QLWPBytesView* cert) {
  if (which != 1 && which != 3) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  const QLWPBytesView view = which == 1 ? certInfo_.getSignCert() : certInfo_.getKmCert();
  if (!certInfo_.loaded() || view.length == 0) {
    setLastError(kErrNotLoaded, kTextNotLoaded);
    return kErrNotLoaded;
  }
  if (cert) *cert = view;
  return 0;
}

// ---- Passwords and selection ------------------------------------------------------

int QLWToolkit::OpenPassword(const std::string& field, QLWPSecureText& opened) {
  // Without an opener installed, rc is kErrNotSupported, which is reported as a keyboard-data
  // error with that rc as its detail. Any nonzero rc wipes whatever was partly opened.
  const int rc = opener_ ? opener_(field, opened) : kErrNotSupported;
  if (rc != 0) {
    opened.Wipe();
    setLastError(kErrKeyboardData, kTextKeyboardData, rc);
    return kErrKeyboardData;
  }
  // A field that did not open leaves no password: the page learns that its
  // field could not be read.
  if (opened.empty()) {
    setLastError(kErrKeyboardData, kTextKeyboardData);
    return kErrKeyboardData;
  }
  return 0;
}

// Opens the page's password, checks its length and returns the list entry it unlocks. keep goes
// straight to the finder, and the opened text is copied to openedOut only when an entry is
// returned.
QLWP_CertList_tag* QLWToolkit::checkCertPassword(int index, const std::string& password, int keep,
                                                 QLWPSecureText* openedOut) {
  if (index <= 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return nullptr;
  }
  // Only disk, hard-disk and PFX lists hold password-protected sets.
  if (medium_ != kMediumDisk && medium_ != kMediumHdd && medium_ != kMediumPfx) {
    setLastError(kErrNotSupported, kTextNotSupported);
    return nullptr;
  }
  QLWPSecureText opened;
  if (OpenPassword(password, opened) != 0) return nullptr;
  // A password one byte longer than QLWPCertInfo::kMaxPassword is refused before any key is tried.
  if (opened.str().size() > QLWPCertInfo::kMaxPassword) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return nullptr;
  }
  QLWP_CertList_tag* entry = nullptr;
  if (medium_ == kMediumDisk || medium_ == kMediumHdd) {
    if (finder_.IsEmptyFromCertLists()) {
      setLastError(kErrNoCert, kTextNoCert);
      return nullptr;
    }
    // For disk and hard disk, the finder tests the password itself while it fetches the set.
    entry = finder_.GetCertSetsFromCertList(index, opened.str(), keep);
    if (!entry) takeLastErrorFrom(finder_);
  } else if (medium_ == kMediumPfx) {
    if (pfxFinder_.IsEmptyFromCertLists()) {
      setLastError(kErrNoCert, kTextNoCert);
      return nullptr;
    }
    entry = pfxFinder_.GetCertListFromCertLists(index);
    if (!entry) {
      takeLastErrorFrom(pfxFinder_);
      return nullptr;
    }
    // The PFX's keys were written under its password: any other password
    // would select a set that cannot sign.
    storepki::PKIError err;
    const int rc = storepki::TestKeyPassword(opened.str(), entry->signKey.str(), err);
    if (rc != 0) {
      setLastError(kErrWrongSignPassword, kTextWrongSignPassword, rc);
      return nullptr;
    }
  }
  if (entry && openedOut) openedOut->Assign(opened.str());
  return entry;
}

// Puts the set at index into certInfo_, which GetCurrentUserCert and the other later calls read.
// An empty password is accepted only when mpki_ is set.
int QLWToolkit::SetCurrentUserCertSet(int index, const std::string& password) {
  clearLastError();
  // The USIM medium has no sets: selecting one is refused, not reported
  // as done.
  if (medium_ == kMediumUSIM) return NotSupported();
  if (index <= 0 || (!mpki_ && password.empty())) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  QLWPSecureText opened;
  // keep is 1 here, where CheckUserCertPassword passes 0.
  QLWP_CertList_tag* entry = checkCertPassword(index, password, 1, &opened);
  if (!entry) return getLastErrorCode();
  certInfo_.setCurrentUserCert(entry);
  certInfo_.setMedium(medium_);
  // An MPKI set is only marked and keeps no password. Every other set stores its password, and if
  // the store is refused, the set just selected is unloaded again.
  if (mpki_ && entry->caCode == kMPKICode) {
    certInfo_.setMpkiMark(1);
    return 0;
  }
  certInfo_.setMpkiMark(0);
  if (!certInfo_.setPasswd(opened.str())) {
    certInfo_.ClearUserCertInfo();
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  return 0;
}

// The same check as selecting a set, but nothing is stored. Media 0, 2, 6 and 8 and anything
// outside 0..9 are refused here; 3, 4 and 7 go on and are refused in checkCertPassword, which
// accepts only 1, 5 and 9.
int QLWToolkit::CheckUserCertPassword(int index, const std::string& password) {
  clearLastError();
  if (medium_ == 0 || medium_ == 2 || medium_ == kMediumUSIM || medium_ == 8 || medium_ > 9 || medium_ < 0)
    return NotSupported();
  return checkCertPassword(index, password, 0, nullptr) ? 0 : getLastErrorCode();
}

int QLWToolkit::GetCertPath(int index, std::string& path) {
  clearLastError();
  if (index <= 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  // The path comes from the selected set: the folder name alone when npkiPath is empty, otherwise
  // both joined, so "a" and "b" give "a/b".
  const QLWP_CertList_tag& set = certInfo_.set();
  path = set.npkiPath.empty() ? set.sdnFolderName : set.npkiPath + "/" + set.sdnFolderName;
  return 0;
}

int QLWToolkit::IsInstalledUSIMModule(int, int) {
  // No USIM module is ever installed here, so the query switches no medium:
  // the medium is shared by every session, and a switch asked for by one
  // page would turn another page's signing with its listed set into "not
  // supported".
  return NotSupported();
}

// ---- PFX lists -----------------------------------------------------------------------

int QLWToolkit::GetPfxCertFileToCertList(const std::string& pathB64, const std::string& password) {
  // Checks run in this order: GPKI type, empty inputs, Base64, path, password, then mpki_. Only
  // after all of them pass is the loaded set dropped and the file read.
  clearLastError();
  if (IsGPKIType()) return NotSupported();
  if (pathB64.empty() || password.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return -1;
  }
  std::vector<unsigned char> decoded;
  if (!storepki::Base64Decode(pathB64, decoded)) {
    setLastError(kErrBase64Decode, kTextBase64Decode, 0);
    return -1;
  }
  // The decoded bytes are used as the path just as they are, with no character-set conversion.
  const std::string path(decoded.begin(), decoded.end());
  // A page names the file: only a plain regular file outside the stores and
  // the service's own folder is read (tested again as opened).
  if (path.find("..") != std::string::npos || storefile::CheckPageFile(path) != 0) {
    setLastError(kErrInvalidPath, kTextInvalidPath);
    return -1;
  }
  QLWPSecureText opened;
  if (OpenPassword(password, opened) != 0) return -1;
  // The password is opened before mpki_ is tested, so with mpki_ set a bad field still reports a
  // keyboard-data error rather than not-supported.
  if (mpki_) return NotSupported();
  if (certInfo_.loaded()) certInfo_.ClearUserCertInfo();
  const int count = pfxFinder_.GetAllUserCertList_PfxFile(path, opened.str());
  if (count == -1) {
    takeLastErrorFrom(pfxFinder_);
    return -1;
  }
  // medium_ switches to PFX only when reading succeeds. On failure the old medium stays, though
  // the loaded set has already been cleared.
  medium_ = kMediumPfx;
  return count;
}

int QLWToolkit::GetPfxCertStringToCertList(const std::string& pfxB64, const std::string& password) {
  // Follows the same flow for PFX bytes given as Base64. Here mpki_ together with npki_ is refused
  // before the password is opened, and mpki_ alone after it.
  clearLastError();
  if (IsGPKIType()) return NotSupported();
  if (pfxB64.empty() || password.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return -1;
  }
  if (mpki_ && npki_) return NotSupported();
  QLWPSecureText opened;
  if (OpenPassword(password, opened) != 0) return -1;
  std::vector<unsigned char> pfx;
  if (!storepki::Base64Decode(pfxB64, pfx)) {
    setLastError(kErrBase64Decode, kTextBase64Decode, 0);
    return -1;
  }
  if (mpki_) return NotSupported();
  if (certInfo_.loaded()) certInfo_.ClearUserCertInfo();
  const int count = pfxFinder_.GetAllUserCertList_PfxString(pfx, opened.str());
  if (count == -1) {
    takeLastErrorFrom(pfxFinder_);
    return -1;
  }
  medium_ = kMediumPfx;
  return count;
}

// ---- Secure keyboard -------------------------------------------------------------------

int QLWToolkit::SetKeyboardModule(int vendor) {
  clearLastError();
  // Every vendor up to 3 is accepted, including 0 and negatives. Setting vendor 3 this way keeps
  // whatever vendor data was stored before.
  if (vendor > 3) return NotSupported();
  keyboardVendor_ = vendor;
  return 0;
}

int QLWToolkit::SetKeyboardModule(int vendor, const std::string& data) {
  clearLastError();
  // Vendor 3 requires its data, 1 and 2 ignore it, and 0 goes to NotSupported, unlike in the
  // one-argument form.
  if (vendor == 3) {
    if (data.empty()) {
      setLastError(kErrKeyboardData, kTextKeyboardData);
      return kErrKeyboardData;
    }
    keyboardVendor_ = 3;
    keyboardVendorData_ = data;
    return 0;
  }
  if (vendor == 1 || vendor == 2) {
    keyboardVendor_ = vendor;
    return 0;
  }
  return NotSupported();
}

std::string QLWToolkit::GetSecureKeyForKeyboard() {
  clearLastError();
  // Vendor 1 gives the RSA encryption key and 0 the certificate PEM. Vendor 3 yields an empty
  // string with no error set, while 2 and every other value go to NotSupported.
  switch (keyboardVendor_) {
    case 0:
    case 1: {
      QLWPKeyboard keyboard;
      const std::string key = keyboardVendor_ == 1 ? keyboard.GetEncryptKey_RSA() : keyboard.GetCertificatePEM();
      if (key.empty()) takeLastErrorFrom(keyboard);
      return key;
    }
    case 3: return std::string();
    default: NotSupported(); return std::string();
  }
}

int QLWToolkit::DecryptKeyboardData(const std::string& input, QLWPSecureText& plain) {
  clearLastError();
  // Only the vendor and the input length are logged, never the input itself.
  LOG::WriteLog("QLWPFindCert::DecryptKeyboardData - VENDOR:[%d], encLen[%d]\n", keyboardVendor_,
                static_cast<int>(input.size()));
  // plain is wiped first, so vendors 2 and 3, and empty vendor-1 input, return 0 with plain empty.
  plain.Wipe();
  switch (keyboardVendor_) {
    case 2:
    case 3: return 0;
    case 1: {
      if (input.empty()) return 0;
      QLWPKeyboard keyboard;
      keyboard.Decrypt_RSA(input.c_str(), plain);
      return 0;
    }
    case 0: {
      QLWPKeyboard keyboard;
      keyboard.DeEnvelopKeyboardData(input.c_str(), plain);
      return 0;
    }
    default: setLastError(kErrInvalidInput, kTextInvalidInput); return kErrInvalidInput;
  }
}

int QLWToolkit::DecryptKeyboardData(const char* a, const char* b, const char* c, QLWPSecureText& outA,
                                    QLWPSecureText& outB, QLWPSecureText& outC) {
  // In the three-field form the outputs are not wiped, so for vendors 2 and 3, and for null or
  // empty vendor-1 fields, each output keeps what the caller put in it.
  clearLastError();
  const char* fields[3] = {a, b, c};
  QLWPSecureText* outs[3] = {&outA, &outB, &outC};
  switch (keyboardVendor_) {
    case 2:
    case 3: return 0;
    case 1: {
      // One keyboard object: its private key is opened once for all three.
      QLWPKeyboard keyboard;
      for (int i = 0; i < 3; ++i)
        if (fields[i] && *fields[i]) keyboard.Decrypt_RSA_Multi(fields[i], *outs[i]);
      return 0;
    }
    case 0: {
      QLWPKeyboard keyboard;
      // Vendor 0 passes all three fields on, without the null-or-empty test that vendor 1 applies.
      for (int i = 0; i < 3; ++i) keyboard.DeEnvelopKeyboardData(fields[i], *outs[i]);
      return 0;
    }
    default: setLastError(kErrInvalidInput, kTextInvalidInput); return kErrInvalidInput;
  }
}

}  // namespace qlwtoolkitV2

// The certificate set the page has selected: a copy of one list entry, the
// medium it came from and the password that opened it. Signing, envelope,
// identity and renewal operations take the certificates, the encrypted keys
// and the password from here instead of reading the store again.
//
// The password stays in memory only, in a text that wipes itself; it is
// wiped with the key copies whenever the selection is cleared or replaced
// and when the object ends.
#pragma once

#include <string>

#include "QLWPCertList.h"
#include "QLWPSecureText.h"

namespace qlwtoolkitV2 {

// Bytes and length of a part of the selected set; valid until the next
// selection or clearing.
struct QLWPBytesView {
  unsigned int length = 0;
  const unsigned char* data = nullptr;
};

class QLWPCertInfo {
 public:
  // Longest password kept; longer ones are refused by the selection.
  static constexpr size_t kMaxPassword = 511;

  QLWPCertInfo() = default;
  virtual ~QLWPCertInfo();
  QLWPCertInfo(const QLWPCertInfo&) = delete;
  QLWPCertInfo& operator=(const QLWPCertInfo&) = delete;

  // Empties the selection: medium, MPKI mark, set record, loaded mark and
  // the password.
  void ClearUserCertInfo();
  // Copies the entry (not its reserved field) and marks the set loaded; a
  // null entry changes nothing. The old password is wiped.
  void setCurrentUserCert(const QLWP_CertList_tag* entry);

  QLWPBytesView getSignCert() const { return View(set_.signCert); }
  QLWPBytesView getKmCert() const { return View(set_.kmCert); }
  QLWPBytesView getSignPrikey() const { return View(set_.signKey.str()); }
  QLWPBytesView getKmPrikey() const { return View(set_.kmKey.str()); }
  // Replaces the signing certificate when cert has bytes.
  void setSignCert(const unsigned char* data, unsigned int length);
  // Replaces the key-management certificate (length 0 removes it).
  void setKmCert(const unsigned char* data, unsigned int length);
  std::string getSdnFolderName() const { return set_.sdnFolderName; }
  const QLWP_CertList_tag& set() const { return set_; }

  // Keeps the password; false (nothing kept) above kMaxPassword bytes.
  bool setPasswd(const std::string& password);
  const QLWPSecureText& getPasswd() const { return password_; }

  int medium() const { return medium_; }
  void setMedium(int medium) { medium_ = medium; }
  int mpkiMark() const { return mpkiMark_; }
  void setMpkiMark(int mark) { mpkiMark_ = mark; }
  bool loaded() const { return loaded_ == 1; }

 private:
  static QLWPBytesView View(const std::vector<unsigned char>& v);
  static QLWPBytesView View(const std::string& s);

  int medium_ = 0;
  int mpkiMark_ = 0;
  QLWPSecureText password_;
  QLWP_CertList_tag set_;
  unsigned int loaded_ = 0;
};

}  // namespace qlwtoolkitV2

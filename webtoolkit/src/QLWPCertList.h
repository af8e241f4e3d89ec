// One certificate set in a list: the CA code, where the set lives, its file
// names, its certificates and (once opened) its encrypted private-key files.
// The store's finder makes entries from set folders, the PFX finder from a
// PFX; the selected set keeps a copy of one. Buffers grow to what the files
// hold, so no certificate or key is ever cut to a fixed size.
#pragma once

#include <string>
#include <vector>

#include "QLWPSecureText.h"

namespace qlwtoolkitV2 {

// CA codes of a set.
enum : unsigned int {
  kCAKorvel = 1,
  kCAYessign = 2,
  kCAKICA = 3,
  kCATradeSign = 4,
  kCASignKorea = 5,
  kCAKISA = 6,
  kCAGovernment = 12,
  kCAOther = 14,
};

struct QLWP_CertList_tag {
  unsigned int caCode = 0;
  // Not used by the national PKI kinds.
  std::string reserved;
  // The scanned folder ROOT/CA/USER; for PFX entries the subject DN.
  std::string npkiPath;
  // The set folder's name; empty for PFX entries.
  std::string sdnFolderName;
  std::string fileNames[4];
  std::vector<unsigned char> signCert;
  std::vector<unsigned char> kmCert;
  // Encrypted key files, filled when the set is opened with loadKeys (or
  // from a PFX). Wiped when released.
  QLWPSecureText signKey;
  QLWPSecureText kmKey;

  QLWP_CertList_tag() = default;
  QLWP_CertList_tag(const QLWP_CertList_tag&) = delete;
  QLWP_CertList_tag& operator=(const QLWP_CertList_tag&) = delete;

  // Back to an empty entry, keys wiped.
  void Clear() {
    caCode = 0;
    reserved.clear();
    npkiPath.clear();
    sdnFolderName.clear();
    for (std::string& name : fileNames) name.clear();
    signCert.clear();
    kmCert.clear();
    signKey.Wipe();
    kmKey.Wipe();
  }

  // The set folder as scanned: folder path, "/" and set folder name.
  std::string SetFolder() const { return npkiPath + "/" + sdnFolderName; }
};

}  // namespace qlwtoolkitV2

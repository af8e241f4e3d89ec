// The PFX finder: lists the one certificate set of PFX bytes (read from a
// page-named file or sent by the page) as a list entry (medium 9), its keys
// as key files under the PFX password, so the page can select it and sign
// with it like a stored set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QLWPCertList.h"
#include "QLWPError.h"

namespace qlwtoolkitV2 {

class QLWPFindCertEtc : public QLWPError {
 public:
  QLWPFindCertEtc() = default;
  ~QLWPFindCertEtc() override;

  // Both empty the list first; 1 (the set listed) or -1. The file is one a
  // page names: it is read through storefile::ReadPageFile, at most 1 MiB
  // (40040000 above).
  int GetAllUserCertList_PfxFile(const std::string& path, const std::string& password);
  int GetAllUserCertList_PfxString(const std::vector<unsigned char>& pfx, const std::string& password);

  void ClearAllCertLists() { list_.clear(); }
  bool IsEmptyFromCertLists() const { return list_.empty(); }
  int GetCountsFromCertLists() const { return static_cast<int>(list_.size()); }
  // The entry at index (1-based, above 0); null past the end (40050000).
  QLWP_CertList_tag* GetCertListFromCertLists(int index);

 private:
  std::vector<std::unique_ptr<QLWP_CertList_tag>> list_;
};

}  // namespace qlwtoolkitV2

#include "QLWPCertInfo.h"

namespace qlwtoolkitV2 {

QLWPCertInfo::~QLWPCertInfo() { ClearUserCertInfo(); }

QLWPBytesView QLWPCertInfo::View(const std::vector<unsigned char>& v) {
  QLWPBytesView out;
  out.length = static_cast<unsigned int>(v.size());
  out.data = v.empty() ? nullptr : v.data();
  return out;
}

QLWPBytesView QLWPCertInfo::View(const std::string& s) {
  QLWPBytesView out;
  out.length = static_cast<unsigned int>(s.size());
  out.data = s.empty() ? nullptr : reinterpret_cast<const unsigned char*>(s.data());
  return out;
}

void QLWPCertInfo::ClearUserCertInfo() {
  medium_ = 0;
  mpkiMark_ = 0;
  password_.Wipe();
  set_.Clear();
  loaded_ = 0;
}

void QLWPCertInfo::setCurrentUserCert(const QLWP_CertList_tag* entry) {
  if (!entry) return;
  password_.Wipe();
  set_.caCode = entry->caCode;
  set_.reserved.clear();
  set_.npkiPath = entry->npkiPath;
  set_.sdnFolderName = entry->sdnFolderName;
  for (int i = 0; i < 4; ++i) set_.fileNames[i] = entry->fileNames[i];
  set_.signCert = entry->signCert;
  set_.kmCert = entry->kmCert;
  set_.signKey.Assign(entry->signKey.str());
  set_.kmKey.Assign(entry->kmKey.str());
  loaded_ = 1;
}

void QLWPCertInfo::setSignCert(const unsigned char* data, unsigned int length) {
  if (!data || length == 0) return;
  set_.signCert.assign(data, data + length);
}

void QLWPCertInfo::setKmCert(const unsigned char* data, unsigned int length) {
  if (!data || length == 0) {
    set_.kmCert.clear();
    return;
  }
  set_.kmCert.assign(data, data + length);
}

bool QLWPCertInfo::setPasswd(const std::string& password) {
  password_.Wipe();
  if (password.size() > kMaxPassword) return false;
  password_.Assign(password);
  return true;
}

}  // namespace qlwtoolkitV2

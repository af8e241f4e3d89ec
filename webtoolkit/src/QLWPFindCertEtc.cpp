/*
 * Loads one certificate set from a PFX, given as bytes or as a file, into the finder's list as its
 * only entry. The file route reads the file, capped at the store file size, and passes the bytes
 * to the byte route. The byte route opens the PFX with the password, reads the signing
 * certificate's facts, maps the subject DN to a CA code and builds the entry. Both clear the list
 * first, so a failure leaves it empty; each returns 1, or -1 with the error recorded.
 */
#include "QLWPFindCertEtc.h"

#include <cstring>

#include "QLWPStoreFile.h"
#include "QLWPStorePKI.h"
#include "QLWPUtil.h"
#include "QLWTErrorCodes.h"
#include "QLWTLog.h"

namespace qlwtoolkitV2 {

QLWPFindCertEtc::~QLWPFindCertEtc() { ClearAllCertLists(); }

QLWP_CertList_tag* QLWPFindCertEtc::GetCertListFromCertLists(int index) {
  // index is 1-based: 1 maps to list_[0]; 0, negatives and anything above the count are refused.
  if (index <= 0 || static_cast<size_t>(index) > list_.size()) {
    setLastError(kErrInvalidSize, kTextInvalidSize);
    return nullptr;
  }
  return list_[static_cast<size_t>(index) - 1].get();
}

int QLWPFindCertEtc::GetAllUserCertList_PfxString(const std::vector<unsigned char>& pfx,
                                                  const std::string& password) {
  ClearAllCertLists();
  storepki::PfxParts parts;
  storepki::PKIError err;
  int rc = storepki::OpenPfx(pfx, password, parts, err);
  // A wrong password is recorded under the toolkit's own code, with the PKI code passed alongside.
  if (rc == kErrWrongPassword) {
    setLastError(kErrWrongPassword, kTextWrongPassword, err.code);
    return -1;
  }
  if (rc != 0) {
    setLastError(err.code, err.text.c_str());
    return -1;
  }
  storepki::CertFacts facts;
  rc = storepki::ReadCertFacts(parts.signCert, facts, err);
  if (rc != 0) {
    setLastError(err.code, err.text.c_str());
    return -1;
  }
  const int code = QLWPUtil::GetCAFromSdn(facts.subjectDN.c_str());
  // A subject DN that maps to code 0 is not a supported CA, so the PFX is refused.
  if (code == 0) {
    setLastError(kErrUnsupportedCA, kTextUnsupportedCA);
    return -1;
  }
  // Real certificates and key files are a few kilobytes; a PFX part larger
  // than any store file is refused as the store would refuse it.
  if (parts.signCert.size() > storefile::kMaxStoreFile || parts.kmCert.size() > storefile::kMaxStoreFile ||
      parts.signKey.str().size() > storefile::kMaxStoreFile || parts.kmKey.str().size() > storefile::kMaxStoreFile) {
    setLastError(kErrBufferTooSmall, kTextBufferTooSmall);
    return -1;
  }
  std::unique_ptr<QLWP_CertList_tag> entry(new QLWP_CertList_tag);
  entry->caCode = static_cast<unsigned int>(code);
  // For a PFX entry, npkiPath holds the subject DN rather than a folder path.
  entry->npkiPath = facts.subjectDN;
  entry->signCert.swap(parts.signCert);
  entry->kmCert.swap(parts.kmCert);
  entry->signKey.Assign(parts.signKey.str());
  entry->kmKey.Assign(parts.kmKey.str());
  list_.push_back(std::move(entry));
  return 1;
}

int QLWPFindCertEtc::GetAllUserCertList_PfxFile(const std::string& path, const std::string& password) {
  ClearAllCertLists();
  // Opened once and tested as opened; a PFX is a few kilobytes, so a larger
  // file is never read into memory.
  std::vector<unsigned char> pfx;
  // Wipe zeroes the PFX bytes on every return, the error paths included, because the PFX holds
  // private keys.
  struct Wipe {
    std::vector<unsigned char>& bytes;
    ~Wipe() {
      if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    }
  } wipe{pfx};
  // A file larger than the cap fails with kErrBufferTooSmall, which is reported as that error
  // below.
  const int rc = storefile::ReadPageFile(path, storefile::kMaxStoreFile, kErrBufferTooSmall, pfx);
  if (rc == kErrInvalidPath) {
    setLastError(kErrInvalidPath, kTextInvalidPath);
    return -1;
  }
  if (rc == kErrBufferTooSmall) {
    setLastError(kErrBufferTooSmall, kTextBufferTooSmall);
    return -1;
  }
  if (rc != 0) {
    setLastError(rc, kTextReadFile, path.c_str());
    return -1;
  }
  const int count = GetAllUserCertList_PfxString(pfx, password);
  LOG::WriteLog("QLWPFindCertEtc::GetAllUserCertList_PfxFile - GetAllUserCertList_PfxString, certcnt[%d]\n", count);
  return count;
}

}  // namespace qlwtoolkitV2

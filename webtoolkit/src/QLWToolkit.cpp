/*
 * Holds the toolkit's settings and answers the simpler requests. The constructor routes password
 * fields through DecryptKeyboardData. The PKI-kind flags are switched on by name or number and
 * queried the same ways; GPKI counts as on when any of its three flags is. The password checks
 * open a protected field first and only then apply the length and combination policy. Requests for
 * devices this platform lacks record "not supported". The last error, held by the QLWPError base,
 * is what every result leaves for the page to read.
 */
#include "QLWToolkit.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <list>

#include "IPADDR_MAC.h"
#include "QLWPUtil.h"
#include "QLWTErrorCodes.h"

namespace qlwtoolkitV2 {

QLWToolkit::QLWToolkit() {
  // Password fields open through the secure-keyboard input of the vendor
  // the page set.
  opener_ = [this](const std::string& field, QLWPSecureText& opened) { return DecryptKeyboardData(field, opened); };
}

QLWToolkit::~QLWToolkit() = default;

// ---- PKI kinds -------------------------------------------------------------

void QLWToolkit::setGPKI(int kind) {
  // Each of 12, 15 and 16 sets its own flag and leaves the others as they are; any other value
  // changes nothing.
  if (kind == 12) gpki_ = true;
  else if (kind == 15) gpkic1_ = true;
  else if (kind == 16) gpkic2_ = true;
}

void QLWToolkit::disableGPKI() { gpki_ = gpkic1_ = gpkic2_ = false; }

// Names match case-insensitively: 1 when that kind is on, 0 when off, -1 for null or an unknown
// name; "GPKI" answers for all three GPKI flags together.
int QLWToolkit::IsPKITypeSetAs(const char* name) const {
  if (!name) return -1;
  if (strcasecmp(name, "NPKI") == 0) return npki_ ? 1 : 0;
  if (strcasecmp(name, "GPKI") == 0) return IsGPKIType() ? 1 : 0;
  if (strcasecmp(name, "MPKI") == 0) return mpki_ ? 1 : 0;
  if (strcasecmp(name, "MilPKI") == 0) return milpki_ ? 1 : 0;
  return -1;
}

// Kinds other than 11, 12, 13 and 17 are never on, so they always get the not-supported answer.
int QLWToolkit::IsValiedPKI(int kind) {
  clearLastError();
  bool on = false;
  switch (kind) {
    case 11: on = npki_; break;
    case 12: on = IsGPKIType(); break;
    case 13: on = mpki_; break;
    case 17: on = milpki_; break;
    default: break;
  }
  if (on) return 0;
  setLastError(kErrNotSupported, kTextNotSupported);
  return kErrNotSupported;
}

// Everything is switched off first, so "npki|GPKIC1" leaves only npki_ and gpkic1_ on, and a
// string naming no known kind leaves every kind off.
void QLWToolkit::SetPKIKinds(const std::string& kinds) {
  disableNPKI();
  disableGPKI();
  disableMPKI();
  disableMilPKI();
  std::list<std::string> pieces;
  QLWPUtil::strsplit("|", kinds, pieces);
  for (const std::string& piece : pieces) {
    const char* p = piece.c_str();
    if (strcasecmp(p, "NPKI") == 0) setNPKI();
    else if (strcasecmp(p, "GPKI") == 0) setGPKI(12);
    else if (strcasecmp(p, "GPKIC1") == 0) setGPKI(15);
    else if (strcasecmp(p, "GPKIC2") == 0) setGPKI(16);
    else if (strcasecmp(p, "MPKI") == 0) setMPKI();
    else if (strcasecmp(p, "MilPKI") == 0) setMilPKI();
  }
}

void QLWToolkit::SetCAInfo(const std::string& host, int port) {
  caHost_ = host;
  caPort_ = port;
}

void QLWToolkit::SetCADirInfo(const std::string& host, int port) {
  dirHost_ = host;
  dirPort_ = port;
}

// ---- Password policy -------------------------------------------------------

int QLWToolkit::MapPolicyFailure(int code) {
  // Any code other than too long or too short is reported with the combination text; the code
  // itself comes back unchanged.
  if (code == kErrPasswordTooLong) setLastError(code, kTextPasswordTooLong);
  else if (code == kErrPasswordTooShort) setLastError(code, kTextPasswordTooShort);
  else setLastError(code, kTextPasswordCombination);
  return code;
}

int QLWToolkit::CheckPasswdCombination(const std::string& password, int min, int max, int level) {
  clearLastError();
  // MPKI is refused before the password is opened.
  if (mpki_) {
    setLastError(kErrNotSupported, kTextNotSupported);
    return kErrNotSupported;
  }
  if (!opener_) return NotSupported();
  QLWPSecureText opened;
  // A field that does not open, or opens to nothing, counts as bad keyboard data rather than as a
  // policy failure.
  if (opener_(password, opened) != 0 || opened.empty()) {
    setLastError(kErrKeyboardData, kTextKeyboardData);
    return kErrKeyboardData;
  }
  // On media 2 and 6 the opened password is accepted without the policy check.
  if (medium_ == 2 || medium_ == 6) return 0;
  const int rc = QLWPUtil::CheckPasswdCombination(opened.c_str(), min, max, level);
  return rc == 0 ? 0 : MapPolicyFailure(rc);
}

int QLWToolkit::CheckNewPasswdCombination(const std::string& password, const std::string& confirm, int min,
                                          int max, int level) {
  clearLastError();
  if (mpki_) {
    setLastError(kErrNotSupported, kTextNotSupported);
    return kErrNotSupported;
  }
  if (!opener_) return NotSupported();
  QLWPSecureText opened;
  QLWPSecureText openedConfirm;
  // Both fields must open to non-empty text before they are compared.
  if (opener_(password, opened) != 0 || opener_(confirm, openedConfirm) != 0 || opened.empty() ||
      openedConfirm.empty()) {
    setLastError(kErrKeyboardData, kTextKeyboardData);
    return kErrKeyboardData;
  }
  // On these media the confirmation is not compared either.
  if (medium_ == 2 || medium_ == 6) return 0;
  // Compared for every keyboard vendor: a typo in the new password must
  // never become a password the user does not know.
  if (opened.str() != openedConfirm.str()) {
    setLastError(kErrPasswordConfirm, kTextPasswordConfirm, "(New and renew password are not same.)");
    return kErrPasswordConfirm;
  }
  const int rc = QLWPUtil::CheckPasswdCombination(opened.c_str(), min, max, level);
  return rc == 0 ? 0 : MapPolicyFailure(rc);
}

// ---- Answers ---------------------------------------------------------------

int QLWToolkit::NotSupported() {
  clearLastError();
  setLastError(kErrNotSupported, kTextNotSupported);
  return kErrNotSupported;
}

// The error is recorded either way; only the return value changes: -1 normally, the code while a
// GPKI kind is on.
int QLWToolkit::NotSupportedCount() {
  NotSupported();
  return IsGPKIType() ? kErrNotSupported : -1;
}

int QLWToolkit::UnsupportedUSIM() { return NotSupported(); }

// ---- Media and devices this platform does not have -------------------------

int QLWToolkit::IsSecureDiskInstalled() { return NotSupportedCount(); }
int QLWToolkit::IsUBIKeyInstalled() { return NotSupportedCount(); }
int QLWToolkit::GetSDListNum() { return NotSupportedCount(); }
std::string QLWToolkit::GetSDDriverName(int) { return NotSupported(), std::string(); }
int QLWToolkit::GetBackupedListNum() { return NotSupported(); }
std::string QLWToolkit::GetBackupedDriveName(int) { return NotSupported(), std::string(); }
int QLWToolkit::GetHSMInstallListNum(int) { return NotSupportedCount(); }
std::string QLWToolkit::GetHSMInstallDriverName(int) { return NotSupported(), std::string(); }
int QLWToolkit::BackupToUSB(int, int, const std::string&) { return NotSupported(); }
int QLWToolkit::GetBackupedSlot(int, int*) { return NotSupported(); }
int QLWToolkit::GetBackupedSlotNum(int, int*) { return NotSupported(); }
std::string QLWToolkit::GetBakupedCert(int) { return NotSupported(), std::string(); }
int QLWToolkit::RecoverFromUSB(int, int, const std::string&) { return NotSupported(); }
std::string QLWToolkit::GetTokenInfo(int) { return NotSupported(), std::string(); }
int QLWToolkit::setUBIKeyEnvInfo(const std::string&, const std::string&, const std::string&, const std::string&) {
  return NotSupported();
}
// The error is recorded, yet the caller sees 0.
int QLWToolkit::SetUSIMOptions(int, int, const std::string&, const std::string&, int, const std::string&) {
  NotSupported();
  return 0;
}
int QLWToolkit::CheckPinNumberHsm(int, const std::string&) { return NotSupported(); }
int QLWToolkit::CheckPinNumberSCard(const std::string&) { return NotSupported(); }
int QLWToolkit::CheckSmartCard() { return NotSupported(); }

// The last error is not cleared first, so the code is set over whatever text an earlier call left.
std::string QLWToolkit::GetAhnlabEncData(const char*, const char*) {
  setLastError(kErrNotSupported, kTextNotSupported);
  return std::string();
}

std::string QLWToolkit::UpdateCertificate_USIM(int, const std::string&) {
  setLastError(kErrNotSupported, kTextNotSupported);
  return std::string();
}

int QLWToolkit::GetMacAddress(int mode, char** out) {
  clearLastError();
  // A null out gives kErrInvalidInput without recording an error.
  if (!out) return kErrInvalidInput;
  constexpr size_t kOutSize = 514;
  // calloc zeroes all 514 bytes. A copy of at most 513 bytes therefore always keeps a terminating
  // zero.
  char* buffer = static_cast<char*>(calloc(1, kOutSize));
  if (!buffer) {
    setLastError(kErrNoMemory, kTextNoMemory);
    return kErrNoMemory;
  }
  IPADDR_MAC table;
  const std::string text = table.GetMacNIPAddresses(mode);
  // One MAC text and "|" always fit; a longer one is left out whole rather
  // than cut into a wrong address.
  if (text.size() < kOutSize) memcpy(buffer, text.data(), text.size());
  *out = buffer;
  return 0;
}

}  // namespace qlwtoolkitV2

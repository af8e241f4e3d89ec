/*
 * Holds one table bound to the toolkit's QLWT_ functions, and an atomic pointer that picks which
 * table handlers call through. Current reads that pointer, Install swaps it and returns the old
 * one so the caller can put it back, and Library always gives the built-in table whatever is
 * installed.
 */
#include "WebToolkitCalls.h"

#include <atomic>

#include "QuellonWebToolkitV2.h"

namespace {

// Aggregate initialization fills the function pointers in declaration order, so each entry must
// keep the position of its member in WebToolkitCalls. If two neighbours with the same signature
// were swapped, the code would still compile but call the wrong function.
const WebToolkitCalls kLibrary = {
    QLWT_Free,
    QLWT_GetLastErrorCode,
    QLWT_GetLastErrorMessage,
    QLWT_SetLanguage,
    QLWT_SetPKI,
    QLWT_ClearAllUserCertList,

    QLWT_SetKeyboardModule,
    QLWT_SetSecureField,
    QLWT_GetCertForKeyboardEncrypt,
    QLWT_GetAhnlabEncData,
    QLWT_GetMacAddress,
    QLWT_CheckPasswdCombination,
    QLWT_CheckNewPasswdCombination,

    QLWT_GetBackupedListNum,
    QLWT_GetBackupedDriveName,
    QLWT_GetHSMInstallListNum,
    QLWT_GetHSMInstallDriverName,
    QLWT_IsSecureDiskInstlled,
    QLWT_IsUBIkeyInstalled,
    QLWT_GetSDListNum,
    QLWT_GetSDDriverName,
    QLWT_CheckPinNumberSCard,
    QLWT_CheckSmartCard,
    QLWT_IsInstalledUSIMModule,
    QLWT_SetUBIKeyEnvInfo,
    QLWT_SetUSIMOptions,
    QLWT_BackupToUSB,
    QLWT_GetBackupedSlot,
    QLWT_GetBackupedSlotNum,
    QLWT_GetBakupedCert,
    QLWT_RecoverFromUSB,

    QLWT_GetDiskListNum,
    QLWT_GetDiskDriveName,
    QLWT_GetAllUserCertListNum,
    QLWT_GetUserSignCertFromCertList,
    QLWT_GetPfxCertList,
    QLWT_GetPfxCertListString,
    QLWT_GetUserCARootCACerts,
    QLWT_GetCertPath,
    QLWT_CheckUserCertPassword,

    QLWT_SetCurrentUserCertSet,
    QLWT_GetTokenInfo,
    QLWT_GenSignatureValue,
    QLWT_MakeSignedData,
    QLWT_MakeSignedDataWithHash,
    QLWT_MakeP7SignedDataFromFile,
    QLWT_MakeP7SignedDataFromFileToFile,
    QLWT_VerifySignatureValueWithCert,
    QLWT_VerifySignatureValue,
    QLWT_VerifySignedData,
    QLWT_VerifySignedData_NoContents,
    QLWT_VerifySignedFile,
    QLWT_VerifySignedFile_NoContents,
    QLWT_GetRValueFromKey,
    QLWT_MakeEnvelopedData,
    QLWT_DeEnvelopedData,
    QLWT_EncryptData,
    QLWT_EncryptDataWithSymmKey,
    QLWT_DecryptDataWithSymmKey,
    QLWT_MakeHashData,
    QLWT_MakeHashDataFile,
    QLWT_MakeXMLDSIG,

    QLWT_CopyCert,
    QLWT_DeleteCert,
    QLWT_ChangeUserCertPassword,
    QLWT_ImportPfxCert,
    QLWT_ImportPfxCertString,
    QLWT_ExportPfxCertToTmpfile,
    QLWT_ExportPfxCertString_Tavro,
    QLWT_ImportPfxCertString_Tavro,
    QLWT_VerifyCertBasicAndChain,
    QLWT_VerifyCertWithCRL,
    QLWT_VerifyIdentifyUserCert,

    QLWT_CheckConnectCaSvr,
    QLWT_SetSystemTimeFromTimeServer,
    QLWT_SetCAInfo,
    QLWT_IssueCertificate,
    QLWT_UpdateCertificateEx,
    QLWT_RenewCertificate,
    QLWT_IssueCertificate_KMCert,
    QLWT_RevokeCertificate,
};

// Starts at the library table, so Current works before any Install.
std::atomic<const WebToolkitCalls*> g_current{&kLibrary};

}  // namespace

// Acquire pairs with Install's release, so a table built before it was installed is fully visible
// here.
const WebToolkitCalls& WebToolkitCalls::Current() { return *g_current.load(std::memory_order_acquire); }

const WebToolkitCalls& WebToolkitCalls::Library() { return kLibrary; }

const WebToolkitCalls* WebToolkitCalls::Install(const WebToolkitCalls* calls) {
  // A null argument maps to the library table, so the pointer never holds null and Current can
  // always dereference it.
  return g_current.exchange(calls ? calls : &kLibrary, std::memory_order_acq_rel);
}

/*
 * Builds one table from the library's own TavroV3_ functions and keeps an atomic pointer to the
 * table in use, starting at that table; Current reads the pointer with acquire order, and Install
 * swaps it and returns the one it replaced.
 */
#include "RelayCalls.h"

#include <atomic>

namespace {

const RelayCalls kLibrary = {
    TavroV3_Initialize,      TavroV3_Finalize,         TavroV3_Stop,       TavroV3_GetErrorMessage,
    TavroV3_Free,            TavroV3_GetSenderInfoMsg, TavroV3_GetCertNum, TavroV3_GetQRCodeData,
    TavroV3_AsyncWaitForReceiver, TavroV3_ExportCert,  TavroV3_ExportCert2, TavroV3_GetPassword,
    TavroV3_VerifyCertNum,   TavroV3_SendReceiverInfo, TavroV3_ImportCert, TavroV3_ImportCert2,
    TavroV3_ConnectSmartphone,
};

std::atomic<const RelayCalls*> g_current{&kLibrary};

}  // namespace

const RelayCalls& RelayCalls::Current() { return *g_current.load(std::memory_order_acquire); }

const RelayCalls& RelayCalls::Library() { return kLibrary; }

const RelayCalls* RelayCalls::Install(const RelayCalls* calls) {
  // A null argument stores the library's table instead, so the pointer never becomes null and
  // Current can always dereference it.
  return g_current.exchange(calls ? calls : &kLibrary, std::memory_order_acq_rel);
}

// Small routines of the relay client: the table of its codes and texts, the
// recording of a failure in the session record, this computer's machine
// information, the XOR fold of the QR check value, code-page conversions,
// bounded copies and whole-file reads and writes. No state of their own.
#pragma once

#include <cstddef>
#include <cwchar>

struct _TransferImpl_Info;

class UTIL {
 public:
  // The CP949 text of `code`; the default text for a code it does not know.
  // Never null.
  static const char* GetErrMsg(int code);
  // Stores `code` and its text in the record and clears the machine info,
  // the certificate number and the QR text; returns `code`, or -1063 and
  // changes nothing without a record.
  static int SetErrorInfo(const char* tid, int code, void* record);
  static int SetErrorInfo(int code, void* record);
  // 40 lowercase hex characters (SHA-1 of the hex of the host id text) into
  // `out` (256 bytes): 0, -1302 without a host id, or the toolkit's code.
  static int GetMachineInfo(char* out);
  // The host id as "%x" text into `out` (at least 9 bytes): 0 or -1302.
  static int GetPCSerialNumber(char* out);
  // Folds `count` bytes (a multiple of 4) into out[0..3] by XOR.
  static void GetXOR2(const unsigned char* data, int count, char* out);
  // CP949 to UTF-8 into `dst` of `dstSize` bytes, no terminator written:
  // 0, or -1 when the text is not CP949 or does not fit.
  static int mbs2utf8(char* src, char* dst, int dstSize);
  static int mbs2wcs(const char* src, wchar_t* dst, int max);
  static void STRCOPY_R(char* dst, int size, const char* src);
  static void STRCOPY(char* dst, const char* src);
  static void Swap(const char* src, char* dst);
  static int ReadFile(const char* path, char** data, int* len);
  static int WriteFile(const char* path, const char* data, int len);
};

#ifdef QUELLON_TEST_HOOKS
// Where the host id comes from, so tests can give each source in turn.
namespace tavrotest {
struct HostIdSources {
  const char* hostIdFile = nullptr;   // null: /etc/hostid
  const char* machineIdFile = nullptr;  // null: /etc/machine-id
  bool noGethostid = false;            // the last resort gives nothing
};
HostIdSources& hostIdSources();
}  // namespace tavrotest
#endif

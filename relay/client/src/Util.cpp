/*
 * Shared helpers for the relay client. Error codes map to message texts that are converted once
 * from UTF-8 to CP949, and SetErrorInfo writes the code and its text into a transfer record.
 * GetPCSerialNumber takes a host id from the host id file, then the machine id, then gethostid,
 * and GetMachineInfo turns that id into a hex-encoded hash. The rest are buffer, encoding and
 * whole-file helpers that report failure through negative return codes.
 */
#include "Util.h"

#include <locale.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "CEncodeUtil.h"
#include "QLToolkitEx.h"
#include "TavroV2PluginImpl.h"
#include "ToolkitContext.h"

#ifdef QUELLON_TEST_HOOKS
namespace tavrotest {
// Returns one function-local instance shared by every caller; GetPCSerialNumber reads its paths
// and flag on each call, so tests set them before calling it.
HostIdSources& hostIdSources() {
  static HostIdSources s;
  return s;
}
}  // namespace tavrotest
#endif

namespace {

// Algorithm id passed to QLTEX::GenHash in GetMachineInfo.
constexpr int kSHA1 = 220;

// The texts as the pages show them; they leave the client in CP949.
const struct {
  int code;
  const char* text;
} kTexts[] = {
    {-1001, "소켓 초기화에 실패했습니다."},
    {-1002, "소켓 open에 실패했습니다."},
    {-1003, "소켓 connect에 실패했습니다."},
    {-1004, "소켓 bind에 실패했습니다."},
    {-1005, "소켓 listen에 실패했습니다."},
    {-1006, "소켓 accept에 실패했습니다."},
    {-1007, "소켓 Handle 정보가 정확하지 않습니다."},
    {-1008, "socket timeout이 발생했습니다."},
    {-1009, "socket이 종료되었습니다."},
    {-1010, "readbuf에 읽어들일 데이터가 없습니다."},
    {-1011, "전송된 데이터 읽어들이면서 오류가 발생했습니다."},
    {-1012, "select 함수에서 오류를 반환했습니다."},
    {-1013, "FD_ISSET 함수에서 오류를 반환했습니다."},
    {-1014, "Header를 전송받지 못했습니다."},
    {-1015, "데이터 전송에 실패했습니다."},
    {-1017, "Certificate 전송에 실패했습니다."},
    {-1018, "전송할 데이터가 없습니다."},
    {-1019, "Receive에 실패했습니다."},
    {-1020, "비정상 종료 되었습니다."},
    {-1021, "SSL HandShake 에 실패했습니다."},
    {-1022, "SSL 인증서 검증에 실패했습니다."},
    {-1023, "SSL 데이터 전송에 실패했습니다."},
    {-1024, "SSL 데이터 Receive에 실패했습니다."},
    {-1030, "PFX Password 생성에 실패했습니다."},
    {-1031, "PFX parsing에 실패했습니다."},
    {-1032, "PFX 생성에 실패했습니다."},
    {-1033, "승인번호 생성에 실패했습니다."},
    {-1034, "승인번호 해쉬 생성에 실패했습니다."},
    {-1035, "appID 승인번호 생성에 실패했습니다."},
    {-1041, "Hash 생성에 실패했습니다."},
    {-1042, "Hmac 생성에 실패했습니다."},
    {-1043, "HexString 변환에 실패했습니다."},
    {-1044, "메모리 할당에 실패했습니다."},
    {-1047, "중계서버에서 생성한 승인번호 획득에 실패했습니다."},
    {-1048, "연결정보 획득에 실패했습니다."},
    {-1049, "PC와 연결에 실패했습니다."},
    {-1050, "Process 진행이 잘못 되었습니다"},
    {-1051, "잘못된 MessageType이나 잘못된 데이터가 전달되었습니다."},
    {-1052, "검증번호가 일치하지 않습니다."},
    {-1053, "ErrorMessage가 전달되었습니다."},
    {-1054, "Network이 단절되었습니다."},
    {-1055, "Host가 종료된 상태입니다."},
    {-1056, "SSL_GET_MSGLEN 실패했습니다."},
    {-1057, "이동라이브러리 사용 검증에 실패했습니다."},
    {-1058, "안드로이드 appInfo 설정에 실패했습니다."},
    {-1059, "appid 또는 appkey가 NULL입니다."},
    {-1060, "REPMOBILEINFO 메세지 parsing에 실패했습니다."},
    {-1061, "KEY 생성에 실패했습니다."},
    {-1062, "SignData 생성에 실패했습니다."},
    {-1063, "입력값이 NULL 이거나 올바르지 않습니다."},
    {-1082, "유효하지 않은 서버인증서입니다."},
    {-1083, "만료된 서버인증서입니다."},
    {-1084, "툴킷 에러입니다."},
    {-1090, "서버 과부하 상태입니다.."},
    {-1103, "허용되지 않은 메시지입니다."},
    {-1104, "잘못된 형식의 메시지입니다."},
    {-1105, "메시지에 정보가 누락되었습니다."},
    {-1106, "절차에 맞지 않는 메시지입니다."},
    {-1107, "상대방의 연결이 종료되었습니다."},
    {-1108, "전자서명이 유효하지 않습니다."},
    {-1109, "인증서가 유효하지 않습니다."},
    {-1110, "승인번호가 유효하지 않습니다."},
    {-1111, "상대방을 찾을 수 없습니다."},
    {-1112, "타임아웃으로 연결이 종료되었습니다."},
    {-1113, "지원하지 않는 메시지입니다."},
    {-1114, "허용되지 않은 이동(PC to PC)입니다."},
    {-1207, "context가 유효하지 않습니다."},
    {-1208, "context가 유효하지 않거나 메모리 오류가 발생했습니다."},
    {-1300, "Base64Encoding에 실패했습니다."},
    {-1302, "기기 고유 정보 획득에 실패했습니다."},
    {-1303, "PFX Password 생성에 실패했습니다."},
    {-1304, "PFX 생성에 실패했습니다."},
    {-1305, "PFX Password 생성에 실패했습니다."},
    {-1306, "Toolkit 라이브러리 로드에 실패했습니다."},
    {-1307, "인증서 이동 라이브러리 로드에 실패했습니다."},
    {-1308, "Toolkit 함수 포인터 획득에 실패했습니다."},
    {-1309, "인증서 이동 함수 포인터 획득에 실패했습니다."},
    {-1310, "certnum 획득에 실패했습니다."},
    {-1311, "certnum 은 13자리어야 합니다."},
    {-1312, "certnum 검증에 실패했습니다."},
};
const char kDefaultText[] = "알수없는 오류입니다.";

// Returns an empty string when the conversion fails, so a bad entry yields an empty message rather
// than a null pointer. The buffer comes from DecodeUTF8toANSI and is released with free.
std::string ToCp949(const char* utf8) {
  char* out = nullptr;
  std::string s;
  if (CEncodeUtil::DecodeUTF8toANSI(reinterpret_cast<const unsigned char*>(utf8), int(strlen(utf8)), &out) == 0 &&
      out) {
    s = out;
  }
  free(out);
  return s;
}

// The CP949 table, converted once and read-only afterwards.
struct Cp949Table {
  std::map<int, std::string> texts;
  std::string fallback;
};

// Built on first use; function-local static initialisation runs once even when threads race. The
// table is never freed, so c_str() pointers returned by GetErrMsg stay valid until exit.
const Cp949Table& Table() {
  static const Cp949Table* table = [] {
    auto* t = new Cp949Table;
    // A duplicate code would overwrite the earlier text; each code in kTexts appears once.
    for (const auto& e : kTexts) t->texts[e.code] = ToCp949(e.text);
    t->fallback = ToCp949(kDefaultText);
    return t;
  }();
  return *table;
}

// The 4 bytes glibc keeps in the host id file, when that file is there.
bool HostIdFromFile(const char* path, uint32_t* id) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  int32_t v = 0;
  // Fewer than 4 bytes counts as absent, so the caller falls through to the machine id. The value
  // is read in native byte order.
  bool ok = std::fread(&v, sizeof v, 1, f) == 1;
  std::fclose(f);
  if (ok) *id = uint32_t(v);
  return ok;
}

// The first 8 hex digits of the machine id: unique per installation, unlike
// the address a host name look-up gives.
bool HostIdFromMachineId(const char* path, uint32_t* id) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char text[9] = {};
  // Only the first 8 characters are read. For example, "0123abcd…" gives 0x0123abcd, and any
  // non-hex character among them rejects the whole file.
  bool ok = std::fread(text, 1, 8, f) == 8;
  std::fclose(f);
  if (!ok) return false;
  uint32_t v = 0;
  for (char c : std::string(text, 8)) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | uint32_t(d);
  }
  *id = v;
  return true;
}

}  // namespace

const char* UTIL::GetErrMsg(int code) {
  const Cp949Table& t = Table();
  auto it = t.texts.find(code);
  // Codes missing from the table, including 0 and positive values, get the shared fallback text.
  return it != t.texts.end() ? it->second.c_str() : t.fallback.c_str();
}

int UTIL::SetErrorInfo(const char*, int code, void* record) { return SetErrorInfo(code, record); }

// Returns the code it was given so callers can write `return SetErrorInfo(code, info);`, except
// that a null record yields -1063.
int UTIL::SetErrorInfo(int code, void* record) {
  if (!record) return -1063;
  auto* info = static_cast<_TransferImpl_Info*>(record);
  info->lastErrorCode = code;
  STRCOPY_R(info->lastErrorText, sizeof info->lastErrorText, GetErrMsg(code));
  // Clears the machine id, cert number and QR text held in the record each time an error is
  // recorded.
  RelayWipe(info->machineInfo, sizeof info->machineInfo);
  RelayWipe(info->certNum, sizeof info->certNum);
  RelayWipe(info->qrText, sizeof info->qrText);
  return code;
}

// out must hold at least 9 bytes, because snprintf below writes up to 8 hex digits plus the
// terminator.
int UTIL::GetPCSerialNumber(char* out) {
  if (!out) return -1302;
  out[0] = 0;
  const char* hostIdFile = "/etc/hostid";
  const char* machineIdFile = "/etc/machine-id";
  bool useGethostid = true;
#ifdef QUELLON_TEST_HOOKS
  const auto& hooks = tavrotest::hostIdSources();
  if (hooks.hostIdFile) hostIdFile = hooks.hostIdFile;
  if (hooks.machineIdFile) machineIdFile = hooks.machineIdFile;
  useGethostid = !hooks.noGethostid;
#endif
  uint32_t id = 0;
  // gethostid itself falls back to looking the host name up, a DNS query on
  // a worker that gives most installs the same id; it is the last resort.
  bool found = HostIdFromFile(hostIdFile, &id) || HostIdFromMachineId(machineIdFile, &id);
  if (!found && useGethostid) {
    id = uint32_t(gethostid());
    // gethostid has no failure path here, so with it enabled the id is always found.
    found = true;
  }
  if (!found) return -1302;
  // Lower-case hex without padding, so 0x0a1b2c3d becomes "a1b2c3d".
  std::snprintf(out, 9, "%x", id);
  return out[0] ? 0 : -1302;
}

// Hashes the hex form of the serial's characters (not the numeric id), then hex-encodes the digest
// into out, which must hold 256 bytes. Every intermediate buffer is released through QLTEX::Free
// before returning, on success or failure.
int UTIL::GetMachineInfo(char* out) {
  char id[16] = {};
  // Any serial failure is reported as -1302, whereas hashing and hex failures pass the toolkit's
  // own code through.
  if (GetPCSerialNumber(id) != 0) return -1302;
  char* hex = nullptr;
  int rc = QLTEX::GetBinToHexString(reinterpret_cast<unsigned char*>(id), int(strlen(id)), &hex);
  if (rc != 0) return rc;
  unsigned char* digest = nullptr;
  int digestLen = 0;
  rc = QLTEX::GenHash(kSHA1, reinterpret_cast<unsigned char*>(hex), int(strlen(hex)), &digest, &digestLen);
  QLTEX::Free(reinterpret_cast<void**>(&hex), 0);
  if (rc != 0) return rc;
  char* digestHex = nullptr;
  rc = QLTEX::GetBinToHexString(digest, digestLen, &digestHex);
  QLTEX::Free(reinterpret_cast<void**>(&digest), digestLen);
  if (rc != 0) return rc;
  STRCOPY_R(out, 256, digestHex);
  QLTEX::Free(reinterpret_cast<void**>(&digestHex), 0);
  return 0;
}

// XORs whole 4-byte groups together; trailing bytes are ignored. For example, count 6 folds only
// bytes 0–3, and count under 4 yields four zero bytes. out receives 4 raw bytes with no
// terminator.
void UTIL::GetXOR2(const unsigned char* data, int count, char* out) {
  unsigned char r[4] = {};
  for (int i = 0; i + 3 < count; i += 4) {
    for (int j = 0; j < 4; ++j) r[j] ^= data[i + j];
  }
  std::memcpy(out, r, 4);
}

int UTIL::mbs2utf8(char* src, char* dst, int dstSize) {
  if (!src || !dst || dstSize < 1) return -1;
  unsigned char* out = nullptr;
  int n = 0;
  // The converted result must fit in dstSize bytes; exactly n bytes are copied.
  if (CEncodeUtil::EncodeANSItoUTF8(src, &out, &n) != 0 || !out || n > dstSize) {
    free(out);
    return -1;
  }
  std::memcpy(dst, out, size_t(n));
  free(out);
  return 0;
}

int UTIL::mbs2wcs(const char* src, wchar_t* dst, int max) {
  // A null dst asks only for the needed length, and max is then unused.
  if (!src || !*src || (dst && max < 0)) return -1;
  // The user's locale (from the environment) for this thread and this call
  // only: setting the process's locale would change every other thread's
  // conversions and formats under its feet.
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  locale_t before = user ? uselocale(user) : static_cast<locale_t>(0);
  size_t n = mbstowcs(dst, src, dst ? size_t(max) : 0);
  if (user) {
    uselocale(before);
    freelocale(user);
  }
  // mbstowcs returns (size_t)-1 on an invalid sequence, which this maps to -1.
  return n > size_t(INT_MAX) ? -1 : int(n);
}

// Truncates to size-1 bytes and always terminates. For example, size 4 and "hello" gives "hel".
void UTIL::STRCOPY_R(char* dst, int size, const char* src) {
  if (!src || !dst || size < 1) return;
  size_t n = strlen(src);
  if (n < size_t(size)) {
    std::memcpy(dst, src, n + 1);
  } else {
    std::memcpy(dst, src, size_t(size) - 1);
    dst[size - 1] = 0;
  }
}

void UTIL::STRCOPY(char* dst, const char* src) {
  if (dst && src) std::strcpy(dst, src);
}

void UTIL::Swap(const char* src, char* dst) {
  if (!src || !dst) return;
  // Reverses at most 63 characters and writes only those n bytes. For example, "abc" becomes
  // "cba".
  size_t n = strnlen(src, 63);
  for (size_t i = 0; i < n; ++i) dst[n - 1 - i] = src[i];
}

int UTIL::ReadFile(const char* path, char** data, int* len) {
  if (!path || !*path || !data || !len) return -1;
  FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // The client reads small files only (a key text); a length it cannot hold
  // is refused before anything is allocated.
  if (size < 0 || size > (1L << 20)) {
    std::fclose(f);
    return -1;
  }
  *len = int(size);
  *data = static_cast<char*>(calloc(size_t(size) + 1, 1));
  if (!*data) {
    std::fclose(f);
    return -1;
  }
  size_t got = std::fread(*data, 1, size_t(size), f);
  std::fclose(f);
  return got == size_t(size) ? 0 : -1;
}

int UTIL::WriteFile(const char* path, const char* data, int len) {
  if (!path || !*path || len <= 0 || !data) return -1;
  // Creates the file or truncates an existing one before writing.
  FILE* f = std::fopen(path, "w+b");
  if (!f) return -1;
  size_t put = std::fwrite(data, 1, size_t(len), f);
  std::fclose(f);
  return put == 0 ? -1 : 0;
}

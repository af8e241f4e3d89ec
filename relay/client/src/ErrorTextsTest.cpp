// The relay client's texts, written down here from the relay's own list
// rather than read back from the code's table, so a changed text fails; the
// code's CP949 comes back to UTF-8 through the C library's iconv. And the
// wide-character conversion, which must leave the process's locale alone.
#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Util.h"

namespace {

// Codes left out of this table, such as -1016, -1040 and -1301, are checked below to get the
// unknown-error text; some codes here share one text.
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

// Converts the whole input in one iconv call. A CP949 character of one or two bytes becomes at
// most three UTF-8 bytes, so 3 bytes per input byte plus 4 never runs out of room. Failures return
// texts that no expected entry equals, so they show up as mismatches naming the code.
std::string Utf8FromCp949(const char* text) {
  iconv_t cd = iconv_open("UTF-8", "CP949");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "no iconv for CP949";
  std::string in = text, out(in.size() * 3 + 4, '\0');
  char* from = &in[0];
  char* to = &out[0];
  size_t left = in.size(), room = out.size();
  size_t rc = iconv(cd, &from, &left, &to, &room);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return "not CP949";
  // room is what was left unused: 10 input bytes give a 34-byte buffer, and if 14 bytes were
  // written, room is 20 and the string is cut to 14.
  out.resize(out.size() - room);
  return out;
}

TEST(TavroV3Texts, EveryCodeHasItsOwnText) {
  // The count catches a row dropped from or added to the table.
  ASSERT_EQ(80u, sizeof kTexts / sizeof kTexts[0]);
  for (const auto& e : kTexts) EXPECT_EQ(e.text, Utf8FromCp949(UTIL::GetErrMsg(e.code))) << e.code;
  // Zero, positive codes, gaps inside the ranges and codes far outside them all get the same
  // fallback text.
  for (int code : {0, 1, -1, -1016, -1040, -1301, -1999, -100000})
    EXPECT_EQ("알수없는 오류입니다.", Utf8FromCp949(UTIL::GetErrMsg(code))) << code;
}

// Converting in the user's locale (here C.UTF-8, from the environment) on
// another thread leaves this process's locale as it was.
TEST(TavroV3Texts, WideCharactersInTheUsersLocaleWithoutChangingTheProcesssLocale) {
  // Copied at once, since the string setlocale returns may be overwritten by later calls.
  std::string before = setlocale(LC_ALL, nullptr);
  const char* saved = getenv("LC_ALL");
  // The value is copied before setenv, which may invalidate the pointer getenv returned, so the
  // variable can be put back exactly, or removed if it was unset.
  std::string savedValue = saved ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  int n = 0;
  wchar_t wide[8] = {};
  // Four bytes, a three-byte UTF-8 sequence and 'a', make two wide characters; the count is of
  // characters, not bytes.
  std::thread worker([&] { n = UTIL::mbs2wcs("\xED\x95\x9C" "a", wide, 8); });
  worker.join();
  // The environment is restored as soon as the worker has joined, before any check runs.
  if (saved) setenv("LC_ALL", savedValue.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_EQ(2, n);
  EXPECT_EQ(wchar_t(0xD55C), wide[0]);
  EXPECT_EQ(L'a', wide[1]);
  EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
  // Empty or null input and a negative size give -1; a null buffer with size 0 returns just the
  // count of characters.
  EXPECT_EQ(-1, UTIL::mbs2wcs("", wide, 8));
  EXPECT_EQ(-1, UTIL::mbs2wcs(nullptr, wide, 8));
  EXPECT_EQ(-1, UTIL::mbs2wcs("a", wide, -1));
  EXPECT_EQ(1, UTIL::mbs2wcs("a", nullptr, 0)) << "the count alone";
}

}  // namespace

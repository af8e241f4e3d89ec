#include "QLWPError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QLWPEncodeUtil.h"
#include "QLWTAPIs.h"
#include "QLWTErrorCodes.h"
#include "QuellonWebToolkitV2.h"

namespace qlwtoolkitV2 {
namespace {

TEST(ErrorRecord, AppendedEntriesAreSeparatedAndADetailClosesItsEntry) {
  QLWPError e;
  e.setLastError(41030000, "파일 읽기 오류입니다.");
  e.setLastError(41190000, "파일 쓰기 오류입니다.", "disk full");
  EXPECT_EQ(41190000, e.getLastErrorCode());
  EXPECT_EQ("파일 읽기 오류입니다. \n파일 쓰기 오류입니다. : disk full \n", e.getLastErrorMessage());
}

TEST(ErrorRecord, NumericDetailReplacesWhateverWasAppendedBefore) {
  QLWPError e;
  e.setLastError(41030000, "first");
  e.setLastError(46020000, "해쉬 생성 오류입니다.", 3002);
  EXPECT_EQ("해쉬 생성 오류입니다. (3002)", e.getLastErrorMessage());
  e.setLastError(0, "anything", 5);
  EXPECT_EQ(0, e.getLastErrorCode());
  EXPECT_EQ("", e.getLastErrorMessage());
}

TEST(ErrorRecord, NumericDetailFormStaysWithin512BytesOnCharacterBoundaries) {
  QLWPError e;
  std::string longText;
  while (longText.size() < 600) longText += "가";
  e.setLastError(46000000, longText.c_str(), 7);
  EXPECT_LE(e.getLastErrorMessage().size(), 510u);
  EXPECT_EQ(1, QLWPEncodeUtil::IsUTF8(reinterpret_cast<const unsigned char*>(e.getLastErrorMessage().c_str())));

  const std::string exact(510, 'a');
  e.setLastError(46000000, exact.c_str(), 12345);
  EXPECT_EQ(511u, e.getLastErrorMessage().size());
  EXPECT_EQ(exact + " ", e.getLastErrorMessage());
}

TEST(ErrorRecord, DetailsKeepTheWholeMessageUTF8) {
  QLWPError e;
  e.setLastError(41170000, "파일", "경로");  // UTF-8 detail kept as it is
  EXPECT_EQ("파일 : 경로 \n", e.getLastErrorMessage());

  QLWPError k;
  const char euckr[] = {'\xB0', '\xA1', 0};  // 가 in EUC-KR
  k.setLastError(41170000, "파일", euckr);
  EXPECT_EQ("파일 : 가 \n", k.getLastErrorMessage());

  QLWPError n;
  n.setLastError(41170000, "파일", static_cast<const char*>(nullptr));
  EXPECT_EQ("파일 \n", n.getLastErrorMessage());

  QLWPError bad;
  const char neither[] = {'\xFF', '\xFF', 0};
  bad.setLastError(41170000, "파일", neither);
  EXPECT_EQ("파일 \n", bad.getLastErrorMessage());
}

TEST(ErrorRecord, TakingOverAnotherRecordEmptiesTheSource) {
  QLWPError finder, toolkit;
  finder.setLastError(45010000, "해당되는 인증서가 없습니다.");
  toolkit.takeLastErrorFrom(finder);
  EXPECT_EQ(45010000, toolkit.getLastErrorCode());
  EXPECT_EQ("해당되는 인증서가 없습니다.", toolkit.getLastErrorMessage());
  EXPECT_EQ(0, finder.getLastErrorCode());
  EXPECT_EQ("", finder.getLastErrorMessage());
}

TEST(ErrorTexts, TableHoldsEveryCodeOnceInOrder) {
  ASSERT_EQ(240u, ErrorTextTableSize());
  for (size_t i = 1; i < ErrorTextTableSize(); ++i) {
    EXPECT_LT(ErrorTextTableCode(i - 1), ErrorTextTableCode(i)) << "at " << i;
  }
}

TEST(ErrorTexts, SampleCodesHaveTheirExactKoreanAndEnglishTexts) {
  struct Row {
    int code;
    const char* english;
    const char* korean;
  };
  const Row rows[] = {
      {40010000, "Error! Not supported function. ", "지원하지 않는 기능 입니다."},
      {40030000, "Error! Invalid input value. ", "입력값이 올바르지 않습니다."},
      {40190000, "Error! Not supported certificate", "지원하지 않는 인증서 입니다."},
      {41020000, "Error! Failed to read certificate file. ", "개인키 읽기 오류입니다."},
      {41240000, "Error! Failed to save file. You already have a file in the target storage.",
       "저장하려는 곳에 이미 동일한 파일이 존재합니다. 덮어 쓰시겠습니까?"},
      {43010000, "Error! Wrong password. ", "비밀번호가 올바르지 않습니다"},
      {43110000, "Error! Password is not same.(new and renew) ", "비밀번호 입력 체크를 위한 값이 동일하지 않습니다."},
      {44060000, "Error! Failed to get cert from pfx. ", "pfx 파일에서 인증서 가져오기 오류입니다. "},
      {46110000, "Error! Size of Plain data for hash is over buffer.", "해쉬 원문 데이터의 크기가 버퍼를 초과했습니다."},
      {70040000, "Failed to connect host. ", "접속에 실패하였습니다. "},
      {70150000, "Failed to set timeserver's time to local", "타임 서버 시간을 로컬에 설정하는데 실패하였습니다."},
      {41000000, "Unknown Error! ", nullptr},
      {41110000, "Error! ", nullptr},
      {41270000, "Error! Disk is ReadOnly State", nullptr},
      {48230000, "Error! Invalid HSM PIN Number. ", nullptr},
      {90000000, "Error! Failed to get Mac Address", nullptr},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(r.english, getEngErrorMessage(r.code)) << r.code;
    if (r.korean) {
      EXPECT_STREQ(r.korean, KoreanErrorText(r.code)) << r.code;
    } else {
      EXPECT_EQ(nullptr, KoreanErrorText(r.code)) << r.code;
    }
  }
  EXPECT_STREQ("", getEngErrorMessage(1234));
  EXPECT_STREQ("", getEngErrorMessage(40000000));
}

TEST(ErrorMessageCopy, CopiesAtMost255BytesCutAtACharacterBoundary) {
  // One ASCII byte first, so the 255-byte limit falls inside a syllable.
  std::string longText = "a";
  while (longText.size() < 2000) longText += "비밀번호";
  {
    std::lock_guard<qlwtoolkitV2::LibraryLock> hold(QLWTLock());
    g_qlwtoolkit.clearLastError();
    g_qlwtoolkit.setLastError(43010000, longText.c_str());
    g_qlwtoolkit.setLanguage(0);
  }
  char buf[300];
  memset(buf, 'z', sizeof buf);
  QLWT_GetLastErrorMessage(0, buf);
  const std::string got(buf);
  EXPECT_EQ(253u, got.size());  // 1 + 84 whole three-byte syllables
  EXPECT_EQ(longText.substr(0, got.size()), got);
  EXPECT_EQ('z', buf[256]);
  EXPECT_EQ(1, QLWPEncodeUtil::IsUTF8(reinterpret_cast<const unsigned char*>(buf)));

  std::string ascii(400, 'q');
  {
    std::lock_guard<qlwtoolkitV2::LibraryLock> hold(QLWTLock());
    g_qlwtoolkit.clearLastError();
    g_qlwtoolkit.setLastError(43010000, ascii.c_str());
  }
  QLWT_GetLastErrorMessage(0, buf);
  EXPECT_EQ(255u, strlen(buf));
}

}  // namespace
}  // namespace qlwtoolkitV2

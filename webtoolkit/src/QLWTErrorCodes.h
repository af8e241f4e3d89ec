// The web toolkit's result codes that its own code records, with the Korean
// texts recorded beside them. Pages see these texts as the result message,
// so they are kept exactly as they have always read.
#pragma once

#include <cstddef>

namespace qlwtoolkitV2 {

constexpr int kErrNotSupported = 40010000;
constexpr int kErrInvalidInput = 40030000;
constexpr int kErrInvalidSize = 40050000;
constexpr int kErrNoMemory = 40060000;
constexpr int kErrReadFile = 41030000;
constexpr int kErrWriteFile = 41190000;
constexpr int kErrOpenFile = 41170000;
constexpr int kErrFileStatus = 41180000;
constexpr int kErrPasswordTooShort = 43070000;
constexpr int kErrPasswordTooLong = 43080000;
constexpr int kErrPasswordCombination = 43090000;
constexpr int kErrPasswordConfirm = 43110000;
constexpr int kErrEncodeUTF8 = 44040000;
constexpr int kErrDecodeUTF8 = 44050000;
constexpr int kErrKeyboardData = 60020000;

constexpr const char* kTextNotSupported = "지원하지 않는 기능 입니다.";
constexpr const char* kTextInvalidInput = "입력값이 올바르지 않습니다.";
constexpr const char* kTextNoMemory = "메모리 할당 오류입니다.";
constexpr const char* kTextPasswordTooShort = "비밀번호 길이가 너무 짧습니다.";
constexpr const char* kTextPasswordTooLong = "비밀번호 길이가 너무 깁니다.";
constexpr const char* kTextPasswordCombination =
    "비밀번호가 올바르지 않습니다(비밀번호는 숫자 , 특수문자, 영문자를 조합해서 사용해야 합니다).";
constexpr const char* kTextPasswordConfirm = "비밀번호 입력 체크를 위한 값이 동일하지 않습니다.";
constexpr const char* kTextKeyboardData = "키보드보안 데이터 값이 올바르지 않습니다.";

// Codes and texts of the certificate stores, the lists, the selected set
// and the secure keyboard.
constexpr int kErrNotInitialized = 40020000;
constexpr int kErrBufferTooSmall = 40040000;
constexpr int kErrNotLoaded = 40090000;
constexpr int kErrInvalidPath = 40100000;
constexpr int kErrUnsupportedCA = 40120000;
constexpr int kErrReadKey = 41020000;
constexpr int kErrSaveFile = 41040000;
constexpr int kErrDeleteFile = 41120000;
constexpr int kErrSaveCert = 41130000;
constexpr int kErrSaveKey = 41140000;
constexpr int kErrOpenFolder = 41200000;
constexpr int kErrWritablePath = 41210000;
constexpr int kErrFindFile = 41220000;
constexpr int kErrOlderCert = 41230000;
constexpr int kErrPasswordAge = 41250000;
constexpr int kErrWrongPassword = 43010000;
constexpr int kErrWrongSignPassword = 43020000;
constexpr int kErrBase64Encode = 44020000;
constexpr int kErrBase64Decode = 44030000;
constexpr int kErrFindDrive = 45000000;
constexpr int kErrNoCert = 45010000;
constexpr int kErrDecrypt = 46050000;
constexpr int kErrSetKey = 46060000;
constexpr int kErrKeyboardDecrypt = 60010000;
constexpr int kErrUnsupportedAlgorithm = 40110000;
constexpr int kErrFileExists = 41240000;
constexpr int kErrNoKmCert = 45030000;
constexpr int kErrMakeSignedData = 46000000;
constexpr int kErrVerifySignature = 46010000;
constexpr int kErrMakeHash = 46020000;
constexpr int kErrSignDataTooLarge = 46100000;
constexpr int kErrHashDataTooLarge = 46110000;
constexpr int kErrCertInit = 42030000;
constexpr int kErrDirectoryCert = 42150000;

constexpr const char* kTextNotInitialized = "툴킷 API가 초기화되지 않았습니다.";
constexpr const char* kTextBufferTooSmall = "버퍼가 너무 작습니다.";
constexpr const char* kTextInvalidSize = "사이즈가 올바르지 않습니다.";
constexpr const char* kTextNotLoaded = "인증서가 로드되지 않았습니다.";
constexpr const char* kTextInvalidPath = "파일경로가 올바르지 않습니다.";
constexpr const char* kTextUnsupportedCA = "지원하지 않는 CA인증서 입니다.";
constexpr const char* kTextReadKey = "개인키 읽기 오류입니다.";
constexpr const char* kTextReadFile = "파일 읽기 오류입니다.";
constexpr const char* kTextSaveFile = "파일 저장 오류입니다.";
constexpr const char* kTextDeleteFile = "파일 삭제 오류입니다.";
constexpr const char* kTextSaveCert = "인증서 저장에 실패하였습니다.";
constexpr const char* kTextSaveKey = "개인키 저장에 실패하였습니다.";
constexpr const char* kTextWriteFile = "파일 쓰기 오류입니다.";
constexpr const char* kTextOpenFolder = "폴더 열기 오류입니다.";
constexpr const char* kTextWritablePath = "쓰기 가능한 경로를 얻는데 실패하였습니다.";
constexpr const char* kTextFindFile = "파일을 찾는데 실패하였습니다.";
constexpr const char* kTextWrongPassword = "비밀번호가 올바르지 않습니다";
constexpr const char* kTextWrongSignPassword = "서명용 인증서의 비밀번호가 올바르지 않습니다.";
constexpr const char* kTextBase64Encode = "BASE64 인코딩 오류입니다.";
constexpr const char* kTextBase64Decode = "BASE64 디코딩 오류입니다.";
constexpr const char* kTextFindDrive = "드라이브 검색 오류입니다.";
constexpr const char* kTextNoCert = "해당되는 인증서가 없습니다.";
constexpr const char* kTextDecrypt = "복호화 오류입니다.";
constexpr const char* kTextSetKey = "키설정 오류입니다.";
constexpr const char* kTextKeyboardDecrypt = "키보드보안 데이터 복호화 오류입니다.";
constexpr const char* kTextDirectoryCert = "인증서를 ldap으로부터 획득 실패했습니다.";
// The detail of a write refused because the set is taken by an exchange with
// a CA (issue, renewal, key-management issue, revocation) that has not ended.
constexpr const char* kTextExchangeUnderWay = "CA와의 인증서 교환으로 변경 중인 인증서입니다.";
constexpr const char* kEngExchangeUnderWay = "The certificate set is being changed by a CA exchange. ";
// Why the same certificate brought with a key that cannot be shown to be its
// own does not take a stored set its password does not open (41230000): the
// message in Korean, and what follows the code's own text in English.
constexpr const char* kTextUnprovenKey =
    "가져온 개인키가 인증서의 개인키인지 확인할 수 없고, 저장된 인증서의 개인키는 입력한 비밀번호로 열리지 "
    "않습니다.";
constexpr const char* kEngUnprovenKey =
    " (the key brought cannot be proven to be the certificate's own, and the stored set's key does not open under "
    "the password brought)";
// The English note of a write refused because the way to the set's folder
// meets a link it never follows (a removable volume's folders).
constexpr const char* kEngLinkOnTheWay = "A link on the way to the certificate set's folder is never followed. ";

// The Korean text the toolkit records with a code, or null when the code is
// recorded only with texts taken over from elsewhere.
const char* KoreanErrorText(int code);
// The English text of a code; the empty text for a code without one (a PKI
// toolkit code, for example).
const char* getEngErrorMessage(int code);
// Number of codes with an English text (the table is sorted by code).
size_t ErrorTextTableSize();
int ErrorTextTableCode(size_t i);

}  // namespace qlwtoolkitV2

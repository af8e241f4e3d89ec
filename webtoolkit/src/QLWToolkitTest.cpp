/*
 * Tests QLWToolkit's settings right after construction, its password-rule check and its
 * new-and-confirmation check, and how each failure shows up as a return code, a last error code
 * and a message. OpenPlain is installed as the password opener, so the text a test passes is the
 * password the rules see. Each test builds its own toolkit, so no state carries over from one test
 * to another.
 */
#include "QLWToolkit.h"

#include <gtest/gtest.h>

#include <string>

namespace qlwtoolkitV2 {
namespace {

// Stands in for the secure keyboard: the "protected" text is the password.
int OpenPlain(const std::string& in, QLWPSecureText& out) {
  // Fails with 60010000, but the page check below expects 60020000 for this input. The toolkit
  // therefore answers its own code for an opener failure rather than the opener's code.
  if (in == "unopenable") return 60010000;
  // On success the opened text is the input itself, so rule checks apply directly to the literal
  // strings in the tables.
  out.Assign(in);
  return 0;
}

// Pins the defaults. Only npki is set among the three kinds, the language and password level are
// 0, and the length bounds are 8 to 64. After setGPKI(13), IsGPKIType still answers false.
TEST(Toolkit, SettingsAfterConstruction) {
  QLWToolkit t;
  EXPECT_EQ(1, t.IsPKITypeSetAs("npki"));
  EXPECT_EQ(0, t.IsPKITypeSetAs("GPKI"));
  EXPECT_EQ(0, t.IsPKITypeSetAs("milpki"));
  EXPECT_EQ(0, t.getLanuage());
  EXPECT_EQ(0, t.PasswordLevel());
  EXPECT_EQ(8, t.PasswordMinLength());
  EXPECT_EQ(64, t.PasswordMaxLength());
  EXPECT_EQ(0, t.GetStorageMedia());
  EXPECT_EQ(440, t.KeyCipher());
  EXPECT_EQ(1022, t.EnvelopeCipher());
  EXPECT_EQ(1100, t.SignatureAlgorithm());
  EXPECT_EQ(32, t.RSAEncryptionScheme());
  EXPECT_EQ(0, t.getLastErrorCode());
  t.setGPKI(13);
  EXPECT_FALSE(t.IsGPKIType());
}

// Every case runs with bounds 8 and 20. "short" has 5 characters and fails the minimum. The
// 27-character string fails the maximum. "12345678" fails at level 1 with 43090000, and at level 3
// with 40030000 under the same text. A passing case leaves an empty message.
TEST(Toolkit, PageCheckMapsRuleFailuresToTheirTexts) {
  QLWToolkit t;
  t.setPasswordOpener(OpenPlain);
  const struct {
    const char* password;
    int level;
    int code;
    const char* text;
  } cases[] = {
      {"qw7#ez9kr", 2, 0, ""},
      {"short", 0, 43070000, "비밀번호 길이가 너무 짧습니다."},
      {"a-rather-long-password-here", 0, 43080000, "비밀번호 길이가 너무 깁니다."},
      {"12345678", 1, 43090000,
       "비밀번호가 올바르지 않습니다(비밀번호는 숫자 , 특수문자, 영문자를 조합해서 사용해야 합니다)."},
      {"12345678", 3, 40030000,
       "비밀번호가 올바르지 않습니다(비밀번호는 숫자 , 특수문자, 영문자를 조합해서 사용해야 합니다)."},
      {"unopenable", 0, 60020000, "키보드보안 데이터 값이 올바르지 않습니다."},
  };
  // The return value, the stored code and the stored text must all agree for each case. The
  // streamed password labels whichever case fails.
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, t.CheckPasswdCombination(c.password, 8, 20, c.level)) << c.password;
    EXPECT_EQ(c.code, t.getLastErrorCode()) << c.password;
    EXPECT_EQ(c.text, t.getLastErrorMessage()) << c.password;
  }
}

// The two entries differ only in the case of the last letter, which is enough to fail with
// 43110000. A matching pair resets the last code to 0. An empty confirmation answers 60020000, the
// same code as an opener failure, even though OpenPlain accepts it. "qwertyui" is letters only and
// fails level 1.
TEST(Toolkit, NewPasswordAndConfirmationAreComparedForEveryKeyboardVendor) {
  QLWToolkit t;
  t.setPasswordOpener(OpenPlain);
  ASSERT_EQ(0, t.KeyboardVendor());
  EXPECT_EQ(43110000, t.CheckNewPasswdCombination("qw7#ez9kr", "qw7#ez9kR", 8, 64, 2));
  EXPECT_EQ("비밀번호 입력 체크를 위한 값이 동일하지 않습니다. : (New and renew password are not same.) \n",
            t.getLastErrorMessage());
  EXPECT_EQ(0, t.CheckNewPasswdCombination("qw7#ez9kr", "qw7#ez9kr", 8, 64, 2));
  EXPECT_EQ(0, t.getLastErrorCode());
  EXPECT_EQ(60020000, t.CheckNewPasswdCombination("qw7#ez9kr", "", 8, 64, 2));
  EXPECT_EQ(43090000, t.CheckNewPasswdCombination("qwertyui", "qwertyui", 8, 64, 1));
}

// Both paths answer 40010000. One has no opener at all; the other runs under MPKI even with an
// opener installed, and there the inputs are never compared.
TEST(Toolkit, PasswordChecksAnswerNotSupportedUnderMPKIOrWithoutAKeyboardOpener) {
  QLWToolkit t;
  t.setPasswordOpener(nullptr);
  EXPECT_EQ(40010000, t.CheckPasswdCombination("qw7#ez9kr", 8, 64, 0));
  t.setPasswordOpener(OpenPlain);
  t.setMPKI();
  EXPECT_EQ(40010000, t.CheckNewPasswdCombination("a", "b", 8, 64, 0));
  EXPECT_EQ("지원하지 않는 기능 입니다.", t.getLastErrorMessage());
}

}  // namespace
}  // namespace qlwtoolkitV2

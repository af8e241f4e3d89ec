// The 13-character certificate number that pairs the two sides of a relay
// move: 8 digits the sender makes, the relay's 4-character authorisation
// code and a check digit. Also the connect key the receiver sends the relay
// in place of the number. No state; the functions that hash open a toolkit
// context through CQLToolkitEx with the transfer context's mode, id and key.
#pragma once

class CCertNumMaker {
 public:
  static constexpr int kPrefixLen = 8;
  // The relay's code sits right after the prefix (0-based offset).
  static constexpr int kAuthCodeAt = kPrefixLen;
  static constexpr int kAuthCodeLen = 4;
  static constexpr int kCheckDigitAt = kAuthCodeAt + kAuthCodeLen;
  static constexpr int kNumberLen = kCheckDigitAt + 1;
  static constexpr int kConnectKeyLen = 32;

  // The 8 prefix digits into out[0..7] (no terminator): a SHA-256 over 16
  // random bytes, the local time text and the device information, folded.
  // 0, -1057, -1040, -1041.
  static int MakeCertificationNum(bool toolkitMode, const char* appId, const char* appKey, const char* deviceInfo,
                                  int deviceInfoLen, char* out);
  // The check digit of number[0..11] as '0' to '9'. The weights apply to
  // the bytes as signed values and the sum is unsigned, as the phones and
  // the peer libraries compute it; a shorter text counts its missing
  // characters as 0.
  static char GetVerificationNum(const char* number);
  // 0 when the 13th character (read as atoi reads) is the check digit of the
  // first 12, else -1052 (also for fewer than 12 characters).
  static int ChecKVerificationNum(const char* number);
  // Puts the relay's 4-byte code after the prefix and the check digit after
  // it: the number is then whole (13 characters, no terminator written).
  static void PutAuthCode(char* number, const char* code);
  // SHA-256(SHA-256(prefix) || code): 32 bytes into `out`; 0 or -1041.
  static int GetConnectKey(bool toolkitMode, const char* appId, const char* appKey, const char* number, char* out,
                           int* outLen);
  // SHA-256 of `data` into `out` (32 bytes): 0, -1057, -1041.
  static int MakeHash(bool toolkitMode, const char* appId, const char* appKey, const char* data, int len, char* out,
                      int* outLen);
  // An application's number: HMAC-SHA1 of `text` under `key` (both up to
  // their terminators), its first 16 bytes folded to 4 and written as 8
  // lowercase hex characters into a new buffer in *out, released with
  // CQLToolkitEx::Free. 0, -1057, -1042 (the MAC failed or an argument is
  // missing), -1 (the hex text could not be made).
  static int MakeAppIDCertNum(bool toolkitMode, const char* appId, const char* appKey, const char* text,
                              const char* key, char** out);
  // out[i] = data[i] ^ data[i + step] ^ ... ^ data[i + rounds * step] for i
  // below `len`; with `digits` each as the decimal digit '0' + value % 10,
  // else the byte itself. No terminator is written. `dataLen` is how many
  // bytes `data` holds: a fold that would read past it, or a negative
  // count, gives -1 and writes nothing; else 0.
  static int GetXOR(bool digits, int len, int rounds, int step, unsigned char* data, int dataLen, char* out);
};

#ifdef QUELLON_TEST_HOOKS
// Fixed random bytes (16) and time text (14 characters) for the prefix, so
// tests can recompute it.
namespace certnumtest {
struct Hooks {
  const unsigned char* random = nullptr;
  const char* time = nullptr;
};
Hooks& hooks();
}  // namespace certnumtest
#endif

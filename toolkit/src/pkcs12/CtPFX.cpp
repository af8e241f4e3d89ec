/*
 * Writes and reads PKCS#12 PFX containers holding up to two key/certificate pairs, a signing pair
 * and a key-management pair, plus CA certificates. Making builds key bags (clear or shrouded under
 * the PFX password), a certificate SafeContents encrypted as EncryptedData, an AuthenticatedSafe
 * of the two, and a SHA-1 HMAC MacData, with every key from the PKCS#12 password derivation
 * implemented here. Reading opens the AuthenticatedSafe, checks the MAC before any decryption and
 * picks a layout from the mix of id-data and EncryptedData contents. It feeds each SafeContents to
 * readContainer under a ReaderRow that says which bags it accepts and how it classes certificates
 * into a shared Found. parse then pairs keys with certificates and returns keys re-encrypted as
 * key files, while the standalone readers place keys by bag index. Derivation without setPFXPasswd
 * runs over an empty password, and parse refuses with 3518.
 */
#include "pkcs12/CtPFX.h"

#include "ASN1/asnOctetString.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnSet.h"
#include "Crypto/SHA1.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/DigestInfo.h"
#include "commonasn/StructureSupport.h"
#include "pkcs12/EncryptedData.h"
#include "pkcs12/Pkcs12Structures.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/KeyOwnership.h"
#include "pkcs58/PrivateKeyStructures.h"
#include "pkcs58/Secret.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/Certificate.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using qltoolkit::OctetArray;
using qlpbkdf::Secret;

namespace {

// OIDs are compared as dotted text with strcmp, so a decoded OID matches only when the decoder
// returns exactly this spelling.
const char kIdData[] = "1.2.840.113549.1.7.1";
const char kIdEncryptedData[] = "1.2.840.113549.1.7.6";
const char kKeyBag[] = "1.2.840.113549.1.12.10.1.1";
const char kShroudedKeyBag[] = "1.2.840.113549.1.12.10.1.2";
const char kCertBag[] = "1.2.840.113549.1.12.10.1.3";
const char kX509Certificate[] = "1.2.840.113549.1.9.22.1";
const char kLocalKeyId[] = "1.2.840.113549.1.9.21";
// The two PKCS#12 password-based schemes this code writes and reads: 3DES with a 24-byte key and
// 40-bit RC2 with a 5-byte key. Both take an 8-byte IV from the derivation.
const char kPbe3Des[] = "1.2.840.113549.1.12.1.3";
const char kPbeRc2_40[] = "1.2.840.113549.1.12.1.6";
const char kSha1[] = "1.3.14.3.2.26";
// Used only by keyFile: scheme 1 writes PBES1 under kSeedPbes1, and every other scheme writes
// PBES2 with kSeedCbc as the cipher.
const char kSeedPbes1[] = "1.2.410.200004.1.15";
const char kSeedCbc[] = "1.2.410.200004.1.4";

// Reading refuses any PFX whose version differs from this one with 3501.
constexpr int kVersion = 3;
// These salt lengths and counts apply only to what this code writes; readers take salt and count
// from the file, bounded by maxIterations.
constexpr int kPbeSaltLen = 8;
constexpr int kPbeCount = 2000;
constexpr int kMacSaltLen = 20;
constexpr int kMacCount = 1024;
// SHA-1 output length, so the MAC key and the HMAC-SHA1 value are both 20 bytes.
constexpr int kMacLen = 20;
// Identifiers handed to the QLC_ core calls for cipher, mode, padding, digest, HMAC and random
// source.
constexpr int kCipher3Des = 430;
constexpr int kCipherRc2 = 410;
constexpr int kCbc = 14;
constexpr int kPad = 23;
constexpr int kSha1Id = 220;
constexpr int kHmacSha1 = 311;
constexpr int kDrbg = 103;
// Input lengths of the derivation: far above any password or salt, and
// every size stays inside an int.
constexpr int kMaxDerivationInput = 1 << 20;

// The most iterations a PFX may ask for: the counts come from the file, and
// a huge one would hold the reading thread for minutes. Files of this
// system use 1024 and 2000, OpenSSL's 2048.
int maxIterations()
{
    // Fallback used when the variable is absent, empty, or not a whole decimal number in
    // 1..0x7fffffff.
    constexpr long kDefault = 1000000;
    const char* text = getenv("QUELLON_PFX_MAX_ITERATIONS");
    if (text == nullptr || *text == '\0')
        return static_cast<int>(kDefault);
    char* end = nullptr;
    // Example: "5000" gives 5000. In "5k", parsing stops at 'k', so *end is not NUL and the
    // default applies. "0" fails the lower bound in the same way. The variable is read on every
    // check, so a change applies to the next derivation.
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 1 || v > 0x7fffffff)
        return static_cast<int>(kDefault);
    return static_cast<int>(v);
}

const char kParse[] = "CtPFX::ParsePFX";
const char kMake[] = "CtPFX::MakePFX";

// A null decoded OID never matches.
bool sameOid(const char* decoded, const char* oid)
{
    return decoded != nullptr && strcmp(decoded, oid) == 0;
}

// A negative length counts as empty too.
bool empty(const OctetArray& a)
{
    return a.getOctetLength() <= 0;
}

bool equalBytes(const OctetArray& a, const OctetArray& b)
{
    // Two empty arrays are equal without memcmp being called, so their data pointers are never
    // read.
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), b.getOctetValue(), static_cast<size_t>(a.getOctetLength())) == 0);
}

// MAC comparison: every byte is looked at whatever the first difference,
// so the time taken says nothing about how much of a forged MAC was right.
bool sameMac(const OctetArray& a, const OctetArray& b)
{
    const int n = a.getOctetLength();
    // Empty MACs never match, so a file whose stored digest is empty fails verification instead of
    // passing.
    if (n <= 0 || n != b.getOctetLength())
        return false;
    // The reads go through volatile pointers, so each byte is loaded even after diff is already
    // non-zero.
    const volatile unsigned char* x = a.getOctetValue();
    const volatile unsigned char* y = b.getOctetValue();
    unsigned char diff = 0;
    for (int i = 0; i < n; ++i)
        diff = static_cast<unsigned char>(diff | (x[i] ^ y[i]));
    return diff == 0;
}

// Whether a PrivateKeyInfo belongs to a certificate: 1 yes, 0 no, -1 when
// it cannot be told here: a key still encrypted, as the ENCPKCS8 form
// carries it, or a key of a kind the core does not sign with (a P-521 or
// EC-KCDSA certificate). Nothing here can use or check such a key, so it
// is paired by its localKeyId and place as files have always paired it;
// every key the core signs with must prove itself by signing.
int keyFitsCertificate(OctetArray& privateKeyInfo, OctetArray& certificate)
{
    PrivateKeyInfo info;
    if (info.doASNDecoding(privateKeyInfo) != 0)
        return -1;
    // keyOwnership compares the certificate with the decoded key. Only Owned counts as a fit,
    // Undecided gives -1, and NotOwned falls through to 0.
    switch (qlkeyowner::keyOwnership(certificate, info)) {
    case qlkeyowner::Ownership::Owned:
        return 1;
    case qlkeyowner::Ownership::Undecided:
        return -1;
    case qlkeyowner::Ownership::NotOwned:
        break;
    }
    return 0;
}

void nonApproved()
{
    // Puts the core in state 2 unless it is already there; every 3DES or RC2 use below calls this
    // first.
    if (QLC_CheckState() != 2)
        QLC_ChangeState(2);
}

// One-shot cipher call, size query first; out holds the result (wiped on
// release). 0 or the core's code.
int runCipher(bool encrypt, int cipher, int pad, const unsigned char* key, int keyLen, const unsigned char* iv,
              const OctetArray& in, OctetArray& out)
{
    // Encryption and decryption share one signature, so the same two calls serve both directions.
    auto call = encrypt ? QLC_Encrypt : QLC_Decrypt;
    int len = 0;
    // The first call, with a null output, only asks for the result length in len.
    int rc = call(cipher, kCbc, pad, key, keyLen, iv, 8, in.getOctetValue(), in.getOctetLength(), nullptr, &len);
    if (rc != 0)
        return rc;
    // A reported length below zero, or more than 64 bytes above the input, is refused with 3509
    // before any allocation.
    if (len < 0 || len > in.getOctetLength() + 64)
        return 3509;
    // Two bytes of slack over the reported length.
    Secret buffer(static_cast<size_t>(len) + 2);
    if (!buffer)
        return 1004;
    // The second call writes the result and sets len to the bytes actually written, which out then
    // takes.
    rc = call(cipher, kCbc, pad, key, keyLen, iv, 8, in.getOctetValue(), in.getOctetLength(), buffer.get(), &len);
    if (rc != 0)
        return rc;
    out.setOctetValue(buffer.get(), len);
    return 0;
}

// The OCTET STRING TLV of bytes.
void octetString(OctetArray& out, const OctetArray& bytes)
{
    // A whole TLV with tag 0x04; writeTLV produces the length octets.
    qlstruct::writeTLV(out, 0x04, bytes.getOctetValue(), bytes.getOctetLength());
}

// PBEParameter { salt, count } as DER.
void pbeParams(OctetArray& out, const unsigned char* salt, int saltLen, int count)
{
    // The salt is taken from the raw buffer, and count is the iteration count a reader will use
    // for this salt.
    PBEParameter p;
    OctetArray s(salt, saltLen);
    p.setSalt(s);
    p.setIterationCount(count);
    qlstruct::assignRaw(out, p.doASNEncoding());
}

// ContentInfo { type, [0] content } as DER.
void contentInfo(OctetArray& out, const char* type, OctetArray& content)
{
    ContentInfo ci;
    ci.setContentType(type);
    ci.setContent(content);
    qlstruct::assignRaw(out, ci.doASNEncoding());
}

// SET { localKeyId SET { OCTET STRING id } }.
void localKeyIdAttributes(OctetArray& out, unsigned char number)
{
    // The id is 4 bytes with number first: 1 gives 01 00 00 00 and 2 gives 02 00 00 00. Key and
    // certificate bags written with the same number therefore share a localKeyId.
    const unsigned char id[4] = {number, 0, 0, 0};
    OctetArray idBytes(id, 4), idOs, values;
    octetString(idOs, idBytes);
    // The attribute values: a SET (0x31) holding the single OCTET STRING.
    qlstruct::writeTLV(values, 0x31, idOs.getOctetValue(), idOs.getOctetLength());
    PKCS12Attribute attr;
    attr.setAttrId(kLocalKeyId);
    attr.setAttrValues(values);
    OctetArray& a = attr.doASNEncoding();
    // The bag attributes are a SET around this one encoded attribute.
    qlstruct::writeTLV(out, 0x31, a.getOctetValue(), a.getOctetLength());
}

} // namespace

// ------------------------------------------------------------ derivation

unsigned char* VX_asc2uni(const char* text, int len, unsigned char** out, int* outLen)
{
    // Null text gives null without touching out or outLen.
    if (text == nullptr)
        return nullptr;
    // A negative len means the text is NUL-terminated and strlen measures it.
    size_t n = len < 0 ? strlen(text) : static_cast<size_t>(len);
    // Texts over kMaxDerivationInput characters are refused, which keeps 2n+2 within an int.
    if (n > static_cast<size_t>(kMaxDerivationInput))
        return nullptr;
    // Zero-filled: 2n bytes of characters, two zero bytes of terminator and two spare bytes. The
    // caller frees the buffer with delete[].
    unsigned char* b = new (std::nothrow) unsigned char[2 * n + 4]();
    if (b == nullptr)
        return nullptr;
    // Each byte becomes a big-endian 16-bit unit with a zero high byte: "ab" gives 00 61 00 62 00
    // 00, with outLen 6.
    for (size_t k = 0; k < n; ++k)
        b[2 * k + 1] = static_cast<unsigned char>(text[k]);
    if (out != nullptr)
        *out = b;
    // The reported length counts the two-byte terminator but not the two spare bytes.
    if (outLen != nullptr)
        *outLen = static_cast<int>(2 * n + 2);
    return b;
}

// PKCS#12 key derivation over an already BMP-encoded password. It fills n bytes of out from the
// password, salt, purpose byte id and iteration count. Returns 0, or 3523 for bad arguments, an
// out-of-range count or a digest failure.
int VX_PKCS12_key_gen_uni(const unsigned char* password, int passwordLen, const unsigned char* salt, int saltLen,
                          int id, int iterations, int n, unsigned char* out)
{
    // u is the SHA-1 output size and v its block size, both in bytes.
    constexpr int u = 20, v = 64;
    // An iteration count above maxIterations() is refused like any bad argument, so a file asking
    // for a huge count fails with 3523 instead of running.
    if (passwordLen < 0 || saltLen < 0 || n < 0 || out == nullptr || passwordLen > kMaxDerivationInput ||
        saltLen > kMaxDerivationInput || (passwordLen > 0 && password == nullptr) ||
        (saltLen > 0 && salt == nullptr) || iterations < 1 || iterations > maxIterations())
        return 3523;
    // Salt and password are each repeated to fill whole 64-byte blocks. An 8-byte salt gives sLen
    // 64 and a 70-byte password gives 128; an empty one takes no block.
    const size_t sLen = saltLen > 0 ? static_cast<size_t>(v) * ((saltLen + v - 1) / v) : 0;
    const size_t pLen = passwordLen > 0 ? static_cast<size_t>(v) * ((passwordLen + v - 1) / v) : 0;
    // D || I, so that each round hashes one contiguous block.
    Secret di(static_cast<size_t>(v) + sLen + pLen);
    if (!di)
        return 3523;
    unsigned char* d = di.get();
    // D is v copies of the purpose byte. Callers here pass 1 for a cipher key, 2 for an IV and 3
    // for a MAC key.
    memset(d, id & 0xFF, static_cast<size_t>(v));
    unsigned char* iBlock = d + v;
    // k % saltLen cannot divide by zero, because sLen is 0 whenever saltLen is 0; the same holds
    // for the password.
    for (size_t k = 0; k < sLen; ++k)
        iBlock[k] = salt[k % static_cast<size_t>(saltLen)];
    for (size_t k = 0; k < pLen; ++k)
        iBlock[sLen + k] = password[k % static_cast<size_t>(passwordLen)];
    const size_t iLen = sLen + pLen;
    unsigned char a[u];
    unsigned char b[v];
    int remaining = n;
    unsigned char* pos = out;
    int rc = 0;
    while (remaining > 0) {
        int len = u;
        // The first round of each output block hashes all of D || I; a digest failure ends the
        // loop with 3523.
        if (QLC_Digest(kSha1Id, d, static_cast<int>(v + iLen), a, &len) != 0) {
            rc = 3523;
            break;
        }
        if (iterations > 1) {
            // Each further round hashes the 20-byte digest alone: one
            // padded block through the compression function, no context.
            void (*compress)(uint32_t*, const uint8_t*, size_t) =
                QLCI_SHA1_HasAccel() ? QLCI_SHA1_BlocksAccel : QLCI_SHA1_BlocksPortable;
            QLCI_SHA1_CTX start;
            QLCI_SHA1_Init(&start);
            // Padding for a 20-byte message: 0x80 right after it, then zeros, then the bit length
            // 160 in the last byte. Bytes 20..63 stay fixed across rounds, because each round
            // rewrites only bytes 0..19.
            unsigned char block[v] = {0};
            block[u] = 0x80;
            block[v - 1] = static_cast<unsigned char>(u * 8);  // 160 bits
            uint32_t h[5];
            for (int r = 1; r < iterations; ++r) {
                memcpy(block, a, u);
                // Each round restarts from the SHA-1 initial state, so the result equals a full
                // SHA-1 of the previous 20 bytes.
                memcpy(h, start.H, sizeof h);
                compress(h, block, 1);
                // The state words go back into a in big-endian order, the SHA-1 digest byte order.
                for (int w = 0; w < 5; ++w) {
                    a[4 * w] = static_cast<unsigned char>(h[w] >> 24);
                    a[4 * w + 1] = static_cast<unsigned char>(h[w] >> 16);
                    a[4 * w + 2] = static_cast<unsigned char>(h[w] >> 8);
                    a[4 * w + 3] = static_cast<unsigned char>(h[w]);
                }
            }
            // The round state is wiped before the next output block or the exit.
            qlpbkdf::wipe(block, sizeof(block));
            qlpbkdf::wipe(h, sizeof(h));
            qlpbkdf::wipe(&start, sizeof(start));
        }
        if (rc != 0)
            break;
        // The last output block may be partial: n = 24 copies 20 bytes, then 4.
        int take = remaining < u ? remaining : u;
        memcpy(pos, a, static_cast<size_t>(take));
        if (remaining <= u)
            break;
        pos += u;
        remaining -= u;
        // B is the digest repeated to 64 bytes: bytes 0..19, 0..19, 0..19, then 0..3.
        for (int k = 0; k < v; ++k)
            b[k] = a[k % u];
        // I_j = (I_j + B + 1) mod 2^512, big-endian, the carry out dropped.
        for (size_t j = 0; j < iLen; j += v) {
            // carry starts at 1 for the +1. For a block ending FF with B ending 00, the last byte
            // becomes 00 and 1 carries into the byte before it.
            unsigned carry = 1;
            for (int k = v - 1; k >= 0; --k) {
                carry += static_cast<unsigned>(iBlock[j + k]) + b[k];
                iBlock[j + k] = static_cast<unsigned char>(carry);
                carry >>= 8;
            }
        }
    }
    // a and b hold derived material and are wiped on success and on failure alike.
    qlpbkdf::wipe(a, sizeof(a));
    qlpbkdf::wipe(b, sizeof(b));
    return rc;
}

// ------------------------------------------------------------ engine basics

CtPFX::CtPFX() = default;
CtPFX::~CtPFX() = default;

int CtPFX::setPFXPasswd(const char* password)
{
    // A null password is refused with 3518; an empty string is accepted and counts as a set
    // password.
    if (password == nullptr) {
        QL_TRACE(*this, "CtPFX::setPFXPasswd", 3518, "Not Setting PFXPassword");
        return 3518;
    }
    // The text is kept without its terminator; passwordSet_ is what later tells a set password
    // from none.
    password_.setOctetValue(reinterpret_cast<const unsigned char*>(password), static_cast<int>(strlen(password)));
    passwordSet_ = true;
    return 0;
}

int CtPFX::PKCS12_Key_Generation(int id, const char* password, const unsigned char* salt, int saltLen,
                                 int iterations, int n, unsigned char* out)
{
    unsigned char* bmp = nullptr;
    int bmpLen = 0;
    // A null password passes no BMP buffer, so the derivation runs with an empty password part.
    if (password != nullptr) {
        if (VX_asc2uni(password, -1, &bmp, &bmpLen) == nullptr) {
            QL_TRACE(*this, "PKCS12_Key_Generation", 3521, "Key Generation - VX_asc2uni Eroor");
            return 3521;
        }
    }
    int rc = VX_PKCS12_key_gen_uni(bmp, bmpLen, salt, saltLen, id, iterations, n, out);
    if (bmp != nullptr) {
        // Wipes all 2n + 4 bytes the conversion allocated before freeing them.
        qlpbkdf::wipe(bmp, static_cast<size_t>(bmpLen) + 2);
        delete[] bmp;
    }
    // Every derivation failure, including a refused iteration count, is reported as 3520.
    if (rc != 0) {
        QL_TRACE(*this, "PKCS12_Key_Generation", 3520, "Key Generation - VX_asc2uni Eroor");
        return 3520;
    }
    return 0;
}

int CtPFX::PKCS12MakeHMAC(OctetArray& data, const unsigned char* key, int keyLen, OctetArray* out)
{
    const char fn[] = "CtPFX::PKCS12MakeHMAC";
    // Keys may be 0..512 bytes long; a non-empty key needs a pointer.
    if (keyLen < 0 || keyLen > 512 || (keyLen > 0 && key == nullptr)) {
        QL_TRACE(*this, fn, 3420, "Failed To Generated Mac Value(algo)");
        return 3420;
    }
    unsigned char area[512] = {0};
    if (keyLen > 0)
        memcpy(area, key, static_cast<size_t>(keyLen));
    // Keys shorter than 10 bytes go to the core as 10 bytes, padded with zeros from area; the
    // 20-byte keys derived here pass unchanged.
    int effective = keyLen > kMacLen / 2 ? keyLen : kMacLen / 2;
    static const unsigned char kNone[1] = {0};
    // Empty data still hands the core a valid pointer, with length 0.
    const unsigned char* in = data.getOctetLength() > 0 ? data.getOctetValue() : kNone;
    int len = 0;
    // Size query first; a length outside 1..64 is refused before the second call writes into mac.
    int rc = QLC_GenerateMAC(kHmacSha1, area, effective, in, data.getOctetLength(), nullptr, &len);
    unsigned char mac[64];
    if (rc == 0 && (len <= 0 || len > static_cast<int>(sizeof(mac))))
        rc = 3420;
    if (rc == 0)
        rc = QLC_GenerateMAC(kHmacSha1, area, effective, in, data.getOctetLength(), mac, &len);
    // The key copy is wiped whether or not the MAC succeeded.
    qlpbkdf::wipe(area, sizeof(area));
    if (rc != 0) {
        QL_TRACE(*this, fn, 3420, "Failed To Generated Mac Value");
        return 3420;
    }
    // out must not be null; it receives exactly len bytes.
    out->setOctetValue(mac, len);
    return 0;
}

int CtPFX::GenSalt(int len, unsigned char* buf)
{
    // Any other failure returns the core's own code unchanged.
    if (len <= 0 || buf == nullptr)
        return 1008;
    return QLC_GenRandom(kDrbg, len, buf);
}

// ------------------------------------------------------------ making

int CtPFX::PKCS12MakeKeyBag(int kind, const char* keyPassword, OctetArray& keyFile, bool second, OctetArray* out)
{
    // Reads the caller's key file through CtEncryptedPrivateKeyInfo with keyPassword. Its
    // PrivateKeyInfo becomes a plain key bag for kind 0 and a shrouded bag under the PFX password
    // for any other kind. second selects localKeyId 2 instead of 1.
    const char fn[] = "CtPFX::PKCS12MakeKeyBag";
    CtEncryptedPrivateKeyInfo engine;
    // With no key password, the key file is opened without one.
    if (keyPassword != nullptr)
        engine.setPassword(keyPassword);
    if (engine.setEncryptedPrivateKeyInfo(keyFile) != 0) {
        QL_TRACE_FROM(*this, fn, 3101, engine, "Fail To EncyptPrikey Password or Value");
        return 3101;
    }
    OctetArray& info = engine.getPrivateKeyInfo();
    // A key file that opens to nothing is refused like one that does not open.
    if (empty(info)) {
        QL_TRACE(*this, fn, 3101, "Fail To EncyptPrikey Password or Value");
        return 3101;
    }
    SafeBag bag;
    if (kind == 0) {
        bag.setBagId(kKeyBag);
        bag.setBagValue(info);
    } else {
        // A fresh random 8-byte salt per bag; key and IV come from this same salt and count with
        // purpose bytes 1 and 2.
        unsigned char salt[kPbeSaltLen];
        int rc = GenSalt(kPbeSaltLen, salt);
        if (rc != 0) {
            QL_TRACE(*this, fn, rc, "Fail To Generate Salt");
            return rc;
        }
        Secret key(24), iv(8);
        if (!key || !iv)
            return 1004;
        // Without a set PFX password, both key and IV derive from an empty password.
        rc = PKCS12_Key_Generation(1, passwordSet_ ? reinterpret_cast<const char*>(password_.getOctetValue()) : nullptr,
                                   salt, kPbeSaltLen, kPbeCount, 24, key.get());
        if (rc == 0)
            rc = PKCS12_Key_Generation(2, passwordSet_ ? reinterpret_cast<const char*>(password_.getOctetValue()) : nullptr,
                                       salt, kPbeSaltLen, kPbeCount, 8, iv.get());
        if (rc != 0)
            return rc;
        nonApproved();
        OctetArray cipherText;
        // The core's code is replaced by 3524.
        if (runCipher(true, kCipher3Des, kPad, key.get(), 24, iv.get(), info, cipherText) != 0) {
            QL_TRACE(*this, fn, 3524, "Fail To Encrypted PrivateKeyInfo");
            return 3524;
        }
        AlgorithmIdentifier alg;
        OctetArray params;
        pbeParams(params, salt, kPbeSaltLen, kPbeCount);
        alg.setAlgorithm(kPbe3Des);
        alg.setParameters(params);
        EncryptedPrivateKeyInfo epki;
        epki.setEncryptionAlgorithm(alg.doASNEncoding());
        epki.setEncryptedData(cipherText);
        bag.setBagId(kShroudedKeyBag);
        bag.setBagValue(epki.doASNEncoding());
    }
    OctetArray attrs;
    // The number pairs this key with the certificate bag that PKCS12MakeCertBag gives the same
    // localKeyId: 1 for the signing pair, 2 for the key-management pair.
    localKeyIdAttributes(attrs, second ? 2 : 1);
    bag.setBagAttributes(attrs);
    qlstruct::assignRaw(*out, bag.doASNEncoding());
    return 0;
}

int CtPFX::PKCS12MakeCertBag(OctetArray& signCert, OctetArray& kmCert, OctetArray* out)
{
    // Puts each non-empty certificate into a CertBag, the sign certificate with localKeyId 1 and
    // the key-management one with 2. With both empty, the result is an empty SafeContents. Always
    // returns 0.
    SafeContents contents;
    OctetArray* certs[2] = {&signCert, &kmCert};
    for (int i = 0; i < 2; ++i) {
        if (empty(*certs[i]))
            continue;
        CertBag cb;
        cb.setCertId(kX509Certificate);
        OctetArray os;
        // The certificate DER is wrapped in an OCTET STRING as the certValue.
        octetString(os, *certs[i]);
        cb.setCertValue(os);
        SafeBag bag;
        bag.setBagId(kCertBag);
        bag.setBagValue(cb.doASNEncoding());
        OctetArray attrs;
        localKeyIdAttributes(attrs, static_cast<unsigned char>(i + 1));
        bag.setBagAttributes(attrs);
        contents.setSafeBag(bag.doASNEncoding());
    }
    qlstruct::assignRaw(*out, contents.doASNEncoding());
    return 0;
}

// The certificate container: EncryptedData under 3DES (tag 3) or RC2-40,
// wrapped in its ContentInfo.
int CtPFX::certContainer(const char* fn, unsigned char cipherTag, OctetArray& certs, OctetArray& out)
{
    // Tag 3 selects 3DES with a 24-byte key; any other tag selects RC2 with 5 bytes. The key
    // buffer is 24 bytes either way.
    const bool rc2 = cipherTag != 3;
    const int keyLen = rc2 ? 5 : 24;
    unsigned char salt[kPbeSaltLen];
    int rc = GenSalt(kPbeSaltLen, salt);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, "Fail To Generate Salt");
        return rc;
    }
    Secret key(24), iv(8);
    if (!key || !iv)
        return 1004;
    const char* pw = passwordSet_ ? reinterpret_cast<const char*>(password_.getOctetValue()) : nullptr;
    // Key, then IV, from one fresh salt and kPbeCount iterations.
    rc = PKCS12_Key_Generation(1, pw, salt, kPbeSaltLen, kPbeCount, keyLen, key.get());
    if (rc == 0)
        rc = PKCS12_Key_Generation(2, pw, salt, kPbeSaltLen, kPbeCount, 8, iv.get());
    if (rc != 0)
        return rc;
    nonApproved();
    OctetArray cipherText;
    // Encrypts the whole certificate SafeContents DER as one message.
    rc = runCipher(true, rc2 ? kCipherRc2 : kCipher3Des, kPad, key.get(), keyLen, iv.get(), certs, cipherText);
    if (rc != 0) {
        QL_TRACE(*this, fn, 3524, "Fail To Encrypted SafeBag Value");
        return rc;
    }
    OctetArray params;
    pbeParams(params, salt, kPbeSaltLen, kPbeCount);
    EncryptedContentInfo eci;
    eci.setContentType(kIdData);
    // The algorithm and its PBEParameter are what PKCS12DecryptSafeContents later reads to derive
    // the same key.
    eci.setContentEncryptionAlgorithm(rc2 ? kPbeRc2_40 : kPbe3Des, params);
    eci.setEncryptedContent(cipherText);
    EncryptedData ed;
    ed.setVersion(0);
    ed.setEncryptedContentInfo(eci.doASNEncoding());
    // The EncryptedData goes into a ContentInfo typed id-encryptedData, which parse sorts into its
    // encrypted list.
    contentInfo(out, kIdEncryptedData, ed.doASNEncoding());
    return 0;
}

int CtPFX::finishMake(OctetArray& keyBags, OctetArray& certInfo, const char* emptyMsg, OctetArray* out)
{
    // The key bags go unencrypted into an id-data ContentInfo. The AuthenticatedSafe holds that
    // first and the certificate container second.
    OctetArray keysOs, keysInfo;
    octetString(keysOs, keyBags);
    contentInfo(keysInfo, kIdData, keysOs);
    AuthenticatedSafe safe;
    safe.setContentInfo(keysInfo);
    safe.setContentInfo(certInfo);
    // a is the AuthenticatedSafe DER. The MAC is taken over exactly these bytes, and the same
    // bytes are wrapped below, so both come from this one array.
    OctetArray a(safe.doASNEncoding());

    unsigned char macSalt[kMacSaltLen];
    // A 20-byte random MAC salt, used with purpose byte 3 and 1024 iterations to derive the
    // 20-byte HMAC key.
    int rc = GenSalt(kMacSaltLen, macSalt);
    if (rc != 0) {
        QL_TRACE(*this, kMake, rc, "Fail To Generate Salt");
        return rc;
    }
    Secret macKey(kMacLen);
    if (!macKey)
        return 1004;
    rc = PKCS12_Key_Generation(3, passwordSet_ ? reinterpret_cast<const char*>(password_.getOctetValue()) : nullptr,
                               macSalt, kMacSaltLen, kMacCount, kMacLen, macKey.get());
    if (rc != 0)
        return rc;
    OctetArray mac;
    rc = PKCS12MakeHMAC(a, macKey.get(), kMacLen, &mac);
    if (rc != 0)
        return rc;
    // The DigestInfo carries the SHA-1 OID and the HMAC value, the pair PKCS12VerifyMacData
    // checks.
    DigestInfo di;
    di.setDigestAlgorithm(kSha1);
    di.setDigest(mac);
    MacData md;
    md.setMac(di.doASNEncoding());
    OctetArray salt(macSalt, kMacSaltLen);
    md.setMacSalt(salt);
    md.setiterations(kMacCount);

    OctetArray aOs, authSafe;
    octetString(aOs, a);
    contentInfo(authSafe, kIdData, aOs);
    PFX pfx;
    pfx.setVersion(kVersion);
    pfx.setAuthSafe(authSafe);
    pfx.setMacData(md.doASNEncoding());
    OctetArray& der = pfx.doASNEncoding();
    // An empty encoding is refused with 3500 and the caller's message.
    if (empty(der)) {
        QL_TRACE(*this, kMake, 3500, emptyMsg);
        return 3500;
    }
    qlstruct::assignRaw(*out, der);
    return 0;
}

int CtPFX::MakePFX(int kind, const char* keyPassword, OctetArray& signKey, OctetArray& signCert, OctetArray& kmKey,
                   OctetArray& kmCert, OctetArray& /*spare*/, OctetArray* out)
{
    // Without an output, nothing is built and 1008 is returned.
    if (out == nullptr)
        return 1008;
    SafeContents keys;
    OctetArray bag;
    // The sign key always goes through PKCS12MakeKeyBag, so an unusable sign key file fails the
    // whole call. The key-management key is added only when given.
    int rc = PKCS12MakeKeyBag(kind, keyPassword, signKey, false, &bag);
    if (rc != 0)
        return rc;
    keys.setSafeBag(bag);
    if (!empty(kmKey)) {
        // The same bag array is reused; PKCS12MakeKeyBag overwrites it.
        rc = PKCS12MakeKeyBag(kind, keyPassword, kmKey, true, &bag);
        if (rc != 0)
            return rc;
        keys.setSafeBag(bag);
    }
    OctetArray certs, certInfo;
    // The certificate bag builder always returns 0, so its result is not checked.
    PKCS12MakeCertBag(signCert, kmCert, &certs);
    // Tag 3: the certificate container is encrypted under 3DES.
    rc = certContainer(kMake, 3, certs, certInfo);
    if (rc != 0)
        return rc;
    return finishMake(keys.doASNEncoding(), certInfo, "Fail To Generation PFX Value", out);
}

int CtPFX::MakePFX(OctetArray& signKey, OctetArray& signCert, OctetArray& kmKey, OctetArray& kmCert, OctetArray* out)
{
    if (out == nullptr)
        return 1008;
    SafeContents keys;
    // Key files become shrouded bag values exactly as given, with no decryption or check. Empty
    // ones are passed over, and numbering keeps 1 for sign and 2 for key-management even when the
    // sign key is absent.
    OctetArray* files[2] = {&signKey, &kmKey};
    for (int i = 0; i < 2; ++i) {
        if (empty(*files[i]))
            continue;
        SafeBag bag;
        bag.setBagId(kShroudedKeyBag);
        bag.setBagValue(*files[i]);
        OctetArray attrs;
        localKeyIdAttributes(attrs, static_cast<unsigned char>(i + 1));
        bag.setBagAttributes(attrs);
        keys.setSafeBag(bag.doASNEncoding());
    }
    OctetArray certs, certInfo;
    PKCS12MakeCertBag(signCert, kmCert, &certs);
    // Tag 6: this form encrypts the certificate container under 40-bit RC2.
    int rc = certContainer(kMake, 6, certs, certInfo);
    if (rc != 0)
        return rc;
    return finishMake(keys.doASNEncoding(), certInfo, "Fail To Generation SafeBag MacKey Value", out);
}

// ------------------------------------------------------------ reading

// What one container reader accepts and how it answers; one row per
// layout's reader.
struct CtPFX::ReaderRow {
    // Function name used in this reader's traces and in its failure messages.
    const char* fn;
    bool keyBag;         // plain PrivateKeyInfo bags
    bool shrouded;       // pkcs8ShroudedKeyBag
    bool certBag;
    int otherCode;       // another bag type: this code, 0 to pass it over
    const char* otherMsg;
    int minBags, maxBags;  // 0, 0: any count
    int algCode;         // a shrouded key under another algorithm
    const char* algMsg;
    bool saltCheck;      // an empty PBE salt gives 3505
    const char* certIdMsg;
    bool keepCAs;        // CA, root and unclassed certificates go to caPubs
    bool v1IsSigning;    // a version-1 certificate is the signing one
    bool keepShrouded;   // shrouded keys kept as they stand (not opened)
    // Where the standalone readers place a key: the bag at index 0 of its
    // SafeContents is the signing (or first) key, any later one the
    // key-management (or second) key; with this set a shrouded key signs
    // at index 1 instead (the single-data layout writes {certificate, key}
    // pairs).
    bool shroudedSignsAtOne;
};

namespace {

using Row = CtPFX::ReaderRow;
// Key containers of the standard layout.
const Row kKeyData = {"CtPFX::PKCS12DeriveKeyFromBag", true, true, false, 0, nullptr, 0, 0, 3327,
                      "Invalid Algorithm", true, nullptr, true, true, false, false};
// Key containers of the several-containers layout.
const Row kKeyEnc = {"CtPFX::PKCS12GetKeyFromSafeContents", false, true, false, 0, nullptr, 1, 2, 3327,
                     "Invalid Algorithm", true, nullptr, true, false, false, false};
// Certificate container of the standard layout and of the ENCPKCS8 form.
const Row kCertDerive = {"CtPFX::PKCS12DeriveCertAndCaPubsFromBag", false, false, true, 3109,
                         "Not supported SafeBag for CertBag ID", 1, 4, 3109, "Invalid OID", false,
                         "Not supported CertBag ID", true, true, false, false};
// Certificate containers of the several-containers layout.
const Row kCertEnc = {"CtPFX::PKCS12GetCertAndCaPubsFromSafeContents", false, false, true, 3109,
                      "Not supported SafeBag for CertBag ID", 1, 4, 3109, "Invalid OID", false,
                      "Not supported CertBag ID", true, false, false, false};
// Single encrypted container: clear key bags and certificate bags only, so a shrouded key bag here
// fails with 3503. It takes 1 to 4 bags, and CA certificates are dropped.
const Row kOnlyOne = {"CtPFX::IsAuthcateSafeOnlyOne", true, false, true, 3503, "Not supported SafeBag type", 1, 4,
                      3109, "Invalid OID", false, "Invalid OID", false, false, false, false};
// Single id-data container: clear, shrouded and certificate bags, 1 to 4 of them. Shrouded keys
// are decrypted and placed by the {certificate, key} rule.
const Row kDataType = {"CtPFX::IsAuthcateSafeDataType", true, true, true, 3503, "Not supported SafeBag type", 1, 4,
                       3109, "Invalid OID", false, "Invalid OID", false, false, false, true};
// One id-data container among several: shrouded keys and certificates in any number. Clear key
// bags and other bag types give 3503.
const Row kKeyAndCert = {"CtPFX::PKCS12GetKeyAndCert", false, true, true, 3503, "Not supported SafeBag type", 0, 0,
                         3109, "Invalid OID", false, "Invalid OID", false, false, false, false};
// Accepts the same bags as kKeyAndCert; used for the id-data contents read by form 2 and by
// IsKOSCOMTrue.
const Row kKoscom = {"CtPFX::IsKOSCOMTrue", false, true, true, 3503, "Not supported SafeBag type", 0, 0, 3109,
                     "Invalid OID", false, "Invalid OID", false, false, false, false};
// Key container of the ENCPKCS8 form.
const Row kEncPkcs8Keys = {kParse, false, true, false, 0, nullptr, 0, 0, 0, nullptr, false, nullptr, true, true,
                           true, false};

// Certificate classes after sorting.
constexpr int kClassSign = 1;
// kClassSign and kClassKm must equal the CheckTypeCertificate results 1 and 2, which readCertBag
// stores unchanged as the class.
constexpr int kClassKm = 2;
constexpr int kClassCa = 3;
constexpr int kClassRoot = 4;

} // namespace

// The localKeyId of a bag's attributes, wherever it stands among them;
// none is no error. 0, 3507 or 3508.
static int findLocalKeyId(CToolkitBase& self, const char* fn, SafeBag& bag, OctetArray& keyId)
{
    // Cleared first, so a bag without the attribute leaves keyId empty, and the pairing treats its
    // key as loose.
    keyId.clearOctetValue();
    if (!bag.getAttributesPresent())
        return 0;
    qltoolkit::asnSet set;
    if (set.doASNDecoding(bag.getBagAttributes()) != 0) {
        QL_TRACE(self, fn, 3507, "Fail To Decoded otBagAttribute");
        return 3507;
    }
    // An empty attribute SET reads as no attributes.
    int n = set.contentLength() > 0 ? set.getCount() : 0;
    for (int i = 0; i < n; ++i) {
        PKCS12Attribute attr;
        if (attr.doASNDecoding(set.getValue(i)) != 0) {
            QL_TRACE_FROM(self, fn, 3507, attr, "Fail To Decoded otBagAttribute");
            return 3507;
        }
        // Attributes of other types are passed over; the first localKeyId found ends the search.
        if (!sameOid(attr.getAttrId(), kLocalKeyId))
            continue;
        qltoolkit::asnSet values;
        qltoolkit::asnOctetString id;
        // A localKeyId with an empty value SET, or whose first value is not an OCTET STRING, gives
        // 3508. Values after the first are not read.
        if (values.doASNDecoding(attr.getAttrValues()) != 0 || values.contentLength() <= 0 ||
            values.getCount() < 1 || qlstruct::decodeUntagged(id, values.getValue(0)) != 0) {
            QL_TRACE(self, fn, 3508, "NOT_EXIST_lOCALKEYID_OID");
            return 3508;
        }
        qlstruct::assignRaw(keyId, id.getValue());
        return 0;
    }
    return 0;
}

// S1: a shrouded key bag's EncryptedPrivateKeyInfo to its PrivateKeyInfo.
int CtPFX::openShrouded(const ReaderRow& row, OctetArray& epkiDer, OctetArray& info)
{
    // A malformed EncryptedPrivateKeyInfo returns its decoder's own code.
    EncryptedPrivateKeyInfo epki;
    int rc = epki.doASNDecoding(epkiDer);
    if (rc != 0) {
        QL_TRACE_FROM(*this, row.fn, rc, epki, "Invalid EncryptedPrivateKeyInfo");
        return rc;
    }
    AlgorithmIdentifier alg;
    // Only the 3DES PKCS#12 scheme opens here. Any other algorithm, or one that does not decode,
    // gives the row's code: 3327 for the key-container rows, 3109 for the others.
    if (alg.doASNDecoding(epki.getEncryptionAlgorithm()) != 0 || !sameOid(alg.getAlgorithm(), kPbe3Des)) {
        QL_TRACE(*this, row.fn, row.algCode, row.algMsg);
        return row.algCode;
    }
    PBEParameter params;
    rc = params.doASNDecoding(alg.getParameters());
    if (rc != 0) {
        QL_TRACE_FROM(*this, row.fn, rc, params, "Invalid PBE Parameter");
        return rc;
    }
    OctetArray& salt = params.getSalt();
    // Only rows with saltCheck refuse an empty salt; the others derive with no salt part.
    if (row.saltCheck && empty(salt)) {
        QL_TRACE(*this, row.fn, 3505, "Invalid Salt Value or Length");
        return 3505;
    }
    Secret key(24), iv(8);
    if (!key || !iv)
        return 1004;
    const char* pw = passwordSet_ ? reinterpret_cast<const char*>(password_.getOctetValue()) : nullptr;
    // The count comes from the file; the derivation refuses one outside 1..maxIterations() with
    // 3520.
    int count = params.getIterationCountInt();
    rc = PKCS12_Key_Generation(1, pw, salt.getOctetValue(), salt.getOctetLength(), count, 24, key.get());
    if (rc == 0)
        rc = PKCS12_Key_Generation(2, pw, salt.getOctetValue(), salt.getOctetLength(), count, 8, iv.get());
    if (rc != 0)
        return rc;
    nonApproved();
    // A cipher failure, an empty result, or a result not starting with the SEQUENCE tag 0x30 all
    // give 3509 and leave info empty.
    if (runCipher(false, kCipher3Des, kPad, key.get(), 24, iv.get(), epki.getEncryptedData(), info) != 0 ||
        empty(info) || info.getOctetValue()[0] != 0x30) {
        info.clearOctetValue();
        QL_TRACE(*this, row.fn, 3509, "Fail To Decrypt PKCS12 KEY");
        return 3509;
    }
    return 0;
}

// S3 and the sort: one certificate bag into found.
int CtPFX::readCertBag(const ReaderRow& row, SafeBag& bag, Found& found)
{
    // A CertBag that does not decode returns its decoder's code.
    CertBag cb;
    int rc = cb.doASNDecoding(bag.getBagValue());
    if (rc != 0) {
        QL_TRACE_FROM(*this, row.fn, rc, cb, "Invalid CertBag");
        return rc;
    }
    // Only X.509 certificate bags are read; any other certId gives 3109 with the row's message.
    if (!sameOid(cb.getCertId(), kX509Certificate)) {
        QL_TRACE(*this, row.fn, 3109, row.certIdMsg);
        return 3109;
    }
    qltoolkit::asnOctetString os;
    rc = qlstruct::decodeUntagged(os, cb.getCertValue());
    // An empty certificate value gives 3107 when the decoder itself succeeded.
    if (rc != 0 || empty(os.getValue())) {
        rc = rc != 0 ? rc : 3107;
        QL_TRACE_FROM(*this, row.fn, rc, os, "Invalid Certificate Value");
        return rc;
    }
    Item item;
    qlstruct::assignRaw(item.der, os.getValue());
    rc = findLocalKeyId(*this, row.fn, bag, item.keyId);
    if (rc != 0)
        return rc;
    // Results 1 and 2 keep their value as the class. Rows with keepCAs map 4 to root, 5 to signing
    // when v1IsSigning is set, and everything else to CA. Rows without it drop 3 and 4 and refuse
    // any other result with 3516.
    int type = CCertUtil::CheckTypeCertificate(item.der);
    if (type == 1 || type == 2) {
        item.cls = type;
    } else if (row.keepCAs) {
        item.cls = type == 4 ? kClassRoot : (type == 5 && row.v1IsSigning) ? kClassSign : kClassCa;
    } else if (type == 3 || type == 4) {
        return 0;  // CA certificates are not kept in this layout
    } else {
        QL_TRACE(*this, row.fn, 3516, "Not Supported NPKI Certificate Type");
        return 3516;
    }
    // Certificates keep file order in found.certs, which the pairing and caPubs rely on.
    found.certs.push_back(std::move(item));
    return 0;
}

// One SafeContents by its row.
int CtPFX::readContainer(const ReaderRow& row, OctetArray& der, Found& found)
{
    // Decodes one SafeContents and appends its keys and certificates to found, so several
    // containers read into one Found accumulate.
    SafeContents contents;
    int rc = contents.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, row.fn, rc, contents, "Invalid SafeContents");
        return rc;
    }
    int n = contents.getCounter();
    // Count bounds apply only to rows with maxBags set: kKeyEnc takes 1..2 bags, the certificate
    // rows 1..4.
    if (row.maxBags > 0 && (n < row.minBags || n > row.maxBags)) {
        QL_TRACE(*this, row.fn, 3511, "Invalid SafeBag Counts of EncryptedData SafeContents");
        return 3511;
    }
    for (int i = 0; i < n; ++i) {
        SafeBag bag;
        rc = bag.doASNDecoding(contents.getSafeBag(i));
        if (rc != 0) {
            QL_TRACE_FROM(*this, row.fn, rc, bag, "Invalid SafeBag");
            return rc;
        }
        // Bag types are tested in the order certificate, key, other. A bag type the row does not
        // accept is passed over when otherCode is 0 and refused otherwise.
        const char* id = bag.getBagId();
        if (row.certBag && sameOid(id, kCertBag)) {
            rc = readCertBag(row, bag, found);
        } else if ((row.shrouded && sameOid(id, kShroudedKeyBag)) || (row.keyBag && sameOid(id, kKeyBag))) {
            Item item;
            rc = findLocalKeyId(*this, row.fn, bag, item.keyId);
            if (rc != 0)
                return rc;
            // A clear key bag's value is the PrivateKeyInfo itself. A shrouded one is kept
            // encrypted only for keepShrouded rows and is otherwise opened under the PFX password.
            if (sameOid(id, kKeyBag) || row.keepShrouded) {
                qlstruct::assignRaw(item.der, bag.getBagValue());
            } else {
                rc = openShrouded(row, bag.getBagValue(), item.der);
            }
            // The bag's index within this SafeContents, which putKeys uses to place the key.
            item.bag = i;
            item.shrouded = !sameOid(id, kKeyBag);
            // A key that failed to open is not kept, and the check below returns its code.
            if (rc == 0)
                found.keys.push_back(std::move(item));
        } else if (row.otherCode != 0) {
            QL_TRACE(*this, row.fn, row.otherCode, row.otherMsg);
            return row.otherCode;
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

// S5: an EncryptedData under one of the two PKCS#12 PBE schemes.
int CtPFX::PKCS12DecryptSafeContents(OctetArray& encryptedData, OctetArray* plain)
{
    // Decodes EncryptedData, derives key and IV from the PFX password and the file's salt and
    // count, then decrypts. plain must not be null.
    const char fn[] = "CtPFX::PKCS12DecryptSafeContents";
    EncryptedData ed;
    int rc = ed.doASNDecoding(encryptedData);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, ed, "Invalid EncryptedData");
        return rc;
    }
    EncryptedContentInfo eci;
    rc = eci.doASNDecoding(ed.getEncryptedContentInfo());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, eci, "Invalid EncryptedContentInfo");
        return rc;
    }
    AlgorithmIdentifier alg;
    rc = alg.doASNDecoding(eci.getOtContentEncryptionAlgorithm());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, alg, "Invalid Algorithm");
        return rc;
    }
    int cipher = 0, keyLen = 0;
    // The scheme fixes cipher and key length, 3DES with 24 bytes or RC2 with 5; any other
    // algorithm gives 3109.
    if (sameOid(alg.getAlgorithm(), kPbe3Des)) {
        cipher = kCipher3Des;
        keyLen = 24;
    } else if (sameOid(alg.getAlgorithm(), kPbeRc2_40)) {
        cipher = kCipherRc2;
        keyLen = 5;
    } else {
        QL_TRACE(*this, fn, 3109, "Not supported PFK encrhpted Algorithm");
        return 3109;
    }
    PBEParameter params;
    rc = params.doASNDecoding(alg.getParameters());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, params, "Invalid PBE Parameter");
        return rc;
    }
    // An EncryptedContentInfo without its encrypted content gives 3509, like a failed decryption.
    if (!eci.getEncryptedContentPresent()) {
        QL_TRACE(*this, fn, 3509, "Fail To Decrypt PKCS12 KEY");
        return 3509;
    }
    OctetArray& salt = params.getSalt();
    Secret key(24), iv(8);
    if (!key || !iv)
        return 1004;
    const char* pw = passwordSet_ ? reinterpret_cast<const char*>(password_.getOctetValue()) : nullptr;
    int count = params.getIterationCountInt();
    // The salt may be empty here; no salt check applies to containers.
    rc = PKCS12_Key_Generation(1, pw, salt.getOctetValue(), salt.getOctetLength(), count, keyLen, key.get());
    if (rc == 0)
        rc = PKCS12_Key_Generation(2, pw, salt.getOctetValue(), salt.getOctetLength(), count, 8, iv.get());
    if (rc != 0)
        return rc;
    nonApproved();
    rc = runCipher(false, cipher, kPad, key.get(), keyLen, iv.get(), eci.getEncryptedContent(), *plain);
    if (rc != 0) {
        QL_TRACE(*this, fn, 3509, "Fail To Decrypt PKCS12 KEY");
        return rc;
    }
    // The decrypted bytes must start with the SEQUENCE tag; otherwise plain is cleared and 3509
    // returned.
    if (empty(*plain) || plain->getOctetValue()[0] != 0x30) {
        plain->clearOctetValue();
        QL_TRACE(*this, fn, 3509, "Fail To Decrypt PKCS12 KEY");
        return 3509;
    }
    return 0;
}

// PFX, version, authSafe ContentInfo of id-data and its OCTET STRING: the
// AuthenticatedSafe DER.
int CtPFX::openAuthSafe(OctetArray& der, OctetArray* authSafeDer, bool* macPresent)
{
    // Any PFX decoding failure is reported as 3107.
    PFX pfx;
    if (pfx.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, kParse, 3107, pfx, "Invalid PFX");
        return 3107;
    }
    if (pfx.getVersion() != kVersion) {
        QL_TRACE(*this, kParse, 3501, "Is the wrong version");
        return 3501;
    }
    ContentInfo ci;
    int rc = ci.doASNDecoding(pfx.getAuthSafe());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kParse, rc, ci, "Invalid ContentInfo");
        return rc;
    }
    // Only an id-data authSafe is read; any other content type gives 3109.
    if (!sameOid(ci.getContentType(), kIdData)) {
        QL_TRACE(*this, kParse, 3109, "Invalid PFX OID");
        return 3109;
    }
    qltoolkit::asnOctetString os;
    rc = qlstruct::decodeUntagged(os, ci.getContent());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kParse, rc, os, "Invalid Content");
        return rc;
    }
    // authSafeDer receives the OCTET STRING's content, the AuthenticatedSafe DER that the MAC
    // covers.
    qlstruct::assignRaw(*authSafeDer, os.getValue());
    if (macPresent != nullptr)
        *macPresent = pfx.getMacDataPresent();
    return 0;
}

// The PFX is decoded here for its MacData, and again inside openAuthSafe for the authenticated
// bytes.
int CtPFX::PKCS12VerifyMacData(OctetArray& der)
{
    const char fn[] = "CtPFX::PKCS12VerifyMacData";
    PFX pfx;
    if (pfx.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, pfx, "Invalid PFX");
        return 3107;
    }
    OctetArray a;
    bool macPresent = false;
    int rc = openAuthSafe(der, &a, &macPresent);
    if (rc != 0)
        return rc;
    // A PFX without MacData passes with 0.
    if (!macPresent)
        return 0;
    MacData md;
    if (md.doASNDecoding(pfx.getMacData()) != 0) {
        QL_TRACE(*this, fn, 3107, "Fail To Decoded MacData");
        return 3107;
    }
    // Count and salt come from the file; a count over the limit fails in the derivation with 3520.
    int iterations = md.getiterations();
    OctetArray& salt = md.getMacSalt();
    DigestInfo di;
    if (di.doASNDecoding(md.getMac()) != 0) {
        QL_TRACE(*this, fn, 3107, "Fail To Decoded MacData");
        return 3107;
    }
    if (!sameOid(di.getDigestAlgorithm(), kSha1)) {
        QL_TRACE(*this, fn, 3109, "Invalid OID");
        return 3109;
    }
    Secret macKey(kMacLen);
    if (!macKey)
        return 1004;
    // Purpose byte 3 and 20 bytes give the HMAC key, derived from the PFX password or, when none
    // is set, from an empty one.
    rc = PKCS12_Key_Generation(3, passwordSet_ ? reinterpret_cast<const char*>(password_.getOctetValue()) : nullptr,
                               salt.getOctetValue(), salt.getOctetLength(), iterations, kMacLen, macKey.get());
    if (rc != 0)
        return rc;
    OctetArray mac;
    rc = PKCS12MakeHMAC(a, macKey.get(), kMacLen, &mac);
    if (rc != 0)
        return rc;
    // A wrong PFX password shows here as 3419.
    if (!sameMac(mac, di.getDigest())) {
        QL_TRACE(*this, fn, 3419, "Fail To Valid MacData");
        return 3419;
    }
    return 0;
}

// S2: a PrivateKeyInfo as the user's key file.
int CtPFX::keyFile(OctetArray& info, const unsigned char* password, int len, unsigned int scheme, OctetArray& out)
{
    // Traces use the key-container reader's name.
    const char fn[] = "CtPFX::PKCS12DeriveKeyFromBag";
    CtEncryptedPrivateKeyInfo engine;
    // scheme 1 writes PBES1 under kSeedPbes1; any other value writes PBES2 with kSeedCbc.
    int rc = scheme == 1 ? engine.makeEncryptedPrivateKeyInfo_PBES1(kSeedPbes1, password, len, info, &out)
                         : engine.makeEncryptedPrivateKeyInfo_PBES2(kSeedCbc, password, len, info, &out);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, engine, "Fail To Encrypt PrivateKey");
        return rc;
    }
    // An empty result with a success code is refused with 3106.
    if (empty(out)) {
        QL_TRACE(*this, fn, 3106, "Fail To Encrypt PrivateKey");
        return 3106;
    }
    // The key file must open again with the same password and give the
    // same key: a file that never opens must not be handed out as success.
    CtEncryptedPrivateKeyInfo check;
    // The check opens the new file under the same password and compares the recovered key bytes
    // with the input.
    check.setPassword(password, len);
    const bool same = check.openKeepingApprovedMode(out) == 0 &&
                      check.getPrivateKeyInfo().getOctetLength() == info.getOctetLength() &&
                      memcmp(check.getPrivateKeyInfo().getOctetValue(), info.getOctetValue(),
                             size_t(info.getOctetLength())) == 0;
    if (!same) {
        out.clearOctetValue();
        QL_TRACE(*this, fn, 3106, "Fail To Encrypt PrivateKey");
        return 3106;
    }
    return 0;
}

// Reads the layout, pairs keys with certificates and fills the outputs.
// form 0: every layout, keys as key files; 1: the ENCPKCS8 form; 2: as 0,
// with two id-data containers read as the KOSCOM layout.
int CtPFX::parse(int form, const unsigned char* keyPassword, int keyPasswordLen, OctetArray& der,
                 OctetArray* signKey, OctetArray* signCert, OctetArray* kmKey, OctetArray* kmCert,
                 OctetArray* caPubs, unsigned int scheme)
{
    // openAuthSafe checks version and content type before anything else is read.
    OctetArray a;
    bool macPresent = false;
    int rc = openAuthSafe(der, &a, &macPresent);
    if (rc != 0)
        return rc;
    AuthenticatedSafe safe;
    rc = safe.doASNDecoding(a);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kParse, rc, safe, "Invalid AuthenticatedSafe");
        return rc;
    }
    const int count = safe.getCounter();
    // The ENCPKCS8 form takes exactly two contents.
    if (form == 1 && count != 2) {
        QL_TRACE(*this, kParse, 3506, "Invalid AuthenticatedSafe Count");
        return 3506;
    }
    // The password is checked after the structure, so a malformed file reports its structural code
    // even when no password is set.
    if (!passwordSet_) {
        QL_TRACE(*this, kParse, 3518, "Not Setting PFXPassword");
        return 3518;
    }
    // Integrity first: nothing is decrypted or handed out from a file whose
    // MAC does not match.
    if (macPresent) {
        rc = PKCS12VerifyMacData(der);
        if (rc != 0)
            return rc;
    }

    // data and encrypted each keep their type's contents in file order. A ContentInfo of another
    // type ends reading with 3109.
    std::vector<OctetArray> data, encrypted;
    for (int i = 0; i < count; ++i) {
        ContentInfo ci;
        rc = ci.doASNDecoding(safe.getContentInfo(i));
        if (rc != 0) {
            QL_TRACE_FROM(*this, kParse, rc, ci, "Invalid ContentInfo");
            return rc;
        }
        if (sameOid(ci.getContentType(), kIdData)) {
            data.emplace_back(ci.getContent());
        } else if (sameOid(ci.getContentType(), kIdEncryptedData)) {
            encrypted.emplace_back(ci.getContent());
        } else {
            QL_TRACE(*this, kParse, 3109, "Invalid OID");
            return 3109;
        }
    }

    Found found;
    // The SafeContents inside an id-data content.
    auto readData = [&](const Row& row, OctetArray& content) -> int {
        qltoolkit::asnOctetString os;
        int r = qlstruct::decodeUntagged(os, content);
        if (r != 0) {
            QL_TRACE_FROM(*this, row.fn, r, os, "Invalid Content");
            return r;
        }
        return readContainer(row, os.getValue(), found);
    };
    auto readEncrypted = [&](const Row& row, OctetArray& content) -> int {
        OctetArray plain;
        int r = PKCS12DecryptSafeContents(content, &plain);
        if (r != 0)
            return r;
        return readContainer(row, plain, found);
    };
    // True when there is no id-data content or the first one is empty; the layout choice below
    // depends on it.
    const bool firstDataEmpty = data.empty() || empty(data[0]);
    const int e = static_cast<int>(encrypted.size());

    // Layouts are tried in this order: the ENCPKCS8 form, a single content, two or more id-data
    // contents under form 2, key contents plus one certificate container, id-data contents alone,
    // then several encrypted containers with no first data content. Anything else is 3109.
    if (form == 1) {
        if (data.size() != 1 || e != 1) {
            QL_TRACE(*this, kParse, 3109, "Invalid OID");
            return 3109;
        }
        // Keys stay encrypted here, since kEncPkcs8Keys keeps shrouded bags, and the certificates
        // come from the single encrypted container.
        rc = readData(kEncPkcs8Keys, data[0]);
        if (rc == 0)
            rc = readEncrypted(kCertDerive, encrypted[0]);
    } else if (count == 1) {
        if (e == 1) {
            rc = readEncrypted(kOnlyOne, encrypted[0]);
            // Codes other than 3503, 3511 and 3516, including a failed decryption, are reported as
            // 3109.
            if (rc != 0 && rc != 3503 && rc != 3511 && rc != 3516) {
                QL_TRACE(*this, kParse, 3109, "Not supported PFK encrhpted Algorithm");
                rc = 3109;
            }
        } else {
            rc = readData(kDataType, data[0]);
        }
    } else if (form == 2 && data.size() >= 2) {
        // Only the first and the last id-data contents are read; any in between are passed over.
        rc = readData(kKoscom, data[0]);
        if (rc == 0)
            rc = readData(kKoscom, data.back());
    } else if (e == 1 && !firstDataEmpty) {
        // Every non-empty id-data content is read as a key container. Empty ones are passed over,
        // and the first failure stops the rest.
        for (auto& d : data)
            if (rc == 0 && !empty(d))
                rc = readData(kKeyData, d);
        if (rc == 0)
            rc = readEncrypted(kCertDerive, encrypted[0]);
    } else if (form == 0 && e == 0 && !firstDataEmpty) {
        // Keys and certificates both come from the id-data contents here.
        for (auto& d : data)
            if (rc == 0 && !empty(d))
                rc = readData(kKeyAndCert, d);
    } else if (e > 1 && firstDataEmpty) {
        // Each container is decrypted and classed by its first bag. A shrouded key bag makes it a
        // key container and a certificate bag a certificate container. The first failure ends the
        // loop.
        for (auto& c : encrypted) {
            OctetArray plain;
            rc = PKCS12DecryptSafeContents(c, &plain);
            if (rc != 0)
                break;
            SafeContents contents;
            SafeBag first;
            rc = contents.doASNDecoding(plain);
            if (rc == 0 && contents.getCounter() > 0)
                rc = first.doASNDecoding(contents.getSafeBag(0));
            if (rc != 0) {
                QL_TRACE(*this, kParse, rc, "Invalid SafeContents");
                break;
            }
            if (sameOid(first.getBagId(), kShroudedKeyBag)) {
                rc = readContainer(kKeyEnc, plain, found);
            } else if (sameOid(first.getBagId(), kCertBag)) {
                rc = readContainer(kCertEnc, plain, found);
            } else {
                QL_TRACE(*this, kParse, 3109, "Not supported SafeBag ID");
                rc = 3109;
            }
            if (rc != 0)
                break;
        }
    } else {
        QL_TRACE(*this, kParse, 3109, "Not supported SafeBag ID");
        return 3109;
    }
    if (rc != 0)
        return rc;

    // Pairing: a key goes with the certificate of equal localKeyId; the
    // class of that certificate places the pair. Keys without such a
    // certificate take the free places in file order.
    std::vector<bool> certUsed(found.certs.size(), false);
    // keyAt and certAt hold, per slot (0 signing, 1 key-management), indexes into found.keys and
    // found.certs, or -1 while the slot is free.
    int keyAt[2] = {-1, -1}, certAt[2] = {-1, -1};
    std::vector<int> loose;
    for (size_t k = 0; k < found.keys.size(); ++k) {
        int match = -1;
        // A key with an empty localKeyId never matches by id.
        if (!empty(found.keys[k].keyId))
            for (size_t c = 0; c < found.certs.size() && match < 0; ++c)
                if (!certUsed[c] && equalBytes(found.keys[k].keyId, found.certs[c].keyId))
                    match = static_cast<int>(c);
        if (match < 0) {
            loose.push_back(static_cast<int>(k));
            continue;
        }
        int cls = found.certs[static_cast<size_t>(match)].cls;
        int slot = cls == kClassSign ? 0 : cls == kClassKm ? 1 : -1;
        // A matched certificate of CA class, or a second key for a taken slot, gives 3516.
        if (slot < 0 || keyAt[slot] >= 0) {
            QL_TRACE(*this, kParse, 3516, "Not Supported NPKI Certificate Type");
            return 3516;
        }
        keyAt[slot] = static_cast<int>(k);
        certAt[slot] = match;
        certUsed[static_cast<size_t>(match)] = true;
    }
    // A key without a matching localKeyId first goes with the free
    // certificate that holds its public key, so a file listing the
    // key-management key first still pairs each key with its own.
    std::vector<int> unplaced;
    for (int k : loose) {
        int placed = -1;
        for (size_t c = 0; c < found.certs.size() && placed < 0; ++c) {
            int cls = found.certs[c].cls;
            int slot = cls == kClassSign ? 0 : cls == kClassKm ? 1 : -1;
            if (certUsed[c] || slot < 0 || keyAt[slot] >= 0)
                continue;
            // Only a proven fit places a key here; -1 (cannot tell) leaves it for the next step.
            // Example: take keys [km key, sign key] without ids and certificates [sign, km]. The
            // km key fails against the sign certificate and fits the km one, taking slot 1; the
            // sign key then takes slot 0.
            if (keyFitsCertificate(found.keys[static_cast<size_t>(k)].der, found.certs[c].der) == 1) {
                keyAt[slot] = k;
                certAt[slot] = static_cast<int>(c);
                certUsed[c] = true;
                placed = slot;
            }
        }
        if (placed < 0)
            unplaced.push_back(k);
    }
    for (int k : unplaced) {
        // Remaining keys fill slot 0, then slot 1, in file order; a third key gives 3516.
        int slot = keyAt[0] < 0 ? 0 : keyAt[1] < 0 ? 1 : -1;
        if (slot < 0) {
            QL_TRACE(*this, kParse, 3516, "Not Supported NPKI Certificate Type");
            return 3516;
        }
        keyAt[slot] = k;
    }
    // A slot without a certificate takes the first unused certificate of its class, so a
    // certificate with no key is still returned.
    for (int slot = 0; slot < 2; ++slot) {
        if (certAt[slot] >= 0)
            continue;
        int want = slot == 0 ? kClassSign : kClassKm;
        for (size_t c = 0; c < found.certs.size(); ++c)
            if (!certUsed[c] && found.certs[c].cls == want) {
                certAt[slot] = static_cast<int>(c);
                certUsed[c] = true;
                break;
            }
    }

    // Never hand out a key with a certificate whose public key differs, nor
    // a clear key that no certificate of the file belongs to.
    for (int slot = 0; slot < 2; ++slot) {
        // For a slot with a certificate, a decodable key that is NotOwned gives 3516, while an
        // undecidable one passes.
        if (keyAt[slot] < 0)
            continue;
        OctetArray& key = found.keys[static_cast<size_t>(keyAt[slot])].der;
        int fits = 0;
        if (certAt[slot] >= 0) {
            fits = keyFitsCertificate(key, found.certs[static_cast<size_t>(certAt[slot])].der);
        } else {
            PrivateKeyInfo info;
            // With no certificate, a key that decodes as a clear PrivateKeyInfo gives 0 and so
            // 3516. A key that does not decode, such as an ENCPKCS8 key still encrypted, gives -1
            // and passes.
            fits = info.doASNDecoding(key) != 0 ? -1 : 0;
        }
        if (fits == 0) {
            QL_TRACE(*this, kParse, 3516, "Private key does not match its certificate");
            return 3516;
        }
    }

    // The keys in their returned form.
    OctetArray keysOut[2];
    for (int slot = 0; slot < 2; ++slot) {
        if (keyAt[slot] < 0)
            continue;
        OctetArray& k = found.keys[static_cast<size_t>(keyAt[slot])].der;
        // Form 1 returns the keys exactly as read. The other forms re-encrypt each key under
        // keyPassword through keyFile, and an error there fails the whole call.
        if (form == 1) {
            qlstruct::assignRaw(keysOut[slot], k);
        } else {
            rc = keyFile(k, keyPassword, keyPasswordLen, scheme, keysOut[slot]);
            if (rc != 0)
                return rc;
        }
    }
    // caPubs: roots first, then the other CA certificates, then end-entity
    // certificates left unpaired, each in file order.
    OctetArray caContent;
    bool anyCa = false;
    for (int pass = 0; pass < 3; ++pass)
        for (size_t c = 0; c < found.certs.size(); ++c) {
            const Item& it = found.certs[c];
            // Pass 0 takes roots, pass 1 other CA certificates, and pass 2 the signing or
            // key-management certificates no slot took.
            bool take = pass == 0 ? it.cls == kClassRoot
                                  : pass == 1 ? it.cls == kClassCa : (!certUsed[c] && (it.cls == kClassSign || it.cls == kClassKm));
            if (!take)
                continue;
            caContent + it.der;
            anyCa = true;
        }

    // Outputs are written only when there is something to give; others keep whatever the caller
    // had in them.
    if (signKey != nullptr && !empty(keysOut[0]))
        qlstruct::assignRaw(*signKey, keysOut[0]);
    if (kmKey != nullptr && !empty(keysOut[1]))
        qlstruct::assignRaw(*kmKey, keysOut[1]);
    if (signCert != nullptr && certAt[0] >= 0)
        qlstruct::assignRaw(*signCert, found.certs[static_cast<size_t>(certAt[0])].der);
    if (kmCert != nullptr && certAt[1] >= 0)
        qlstruct::assignRaw(*kmCert, found.certs[static_cast<size_t>(certAt[1])].der);
    // Form 1 never writes caPubs. The other forms write one SEQUENCE around all collected
    // certificates, or nothing when none were collected.
    if (caPubs != nullptr && anyCa && form != 1)
        qlstruct::writeTLV(*caPubs, 0x30, caContent.getOctetValue(), caContent.getOctetLength());
    return 0;
}

int CtPFX::ParsePFXEx(const unsigned char* keyPassword, int keyPasswordLen, OctetArray& pfx, OctetArray* signKey,
                      OctetArray* signCert, OctetArray* kmKey, OctetArray* kmCert, OctetArray* caPubs,
                      unsigned int scheme)
{
    // Form 0 reads every layout and returns keys as key files under keyPassword.
    return parse(0, keyPassword, keyPasswordLen, pfx, signKey, signCert, kmKey, kmCert, caPubs, scheme);
}

int CtPFX::ParsePFX(OctetArray& pfx, OctetArray* signKey, OctetArray* signCert, OctetArray* kmKey,
                    OctetArray* kmCert, OctetArray* /*spare*/)
{
    // Form 1 (ENCPKCS8) takes no key password, returns keys still encrypted and writes no caPubs.
    return parse(1, nullptr, 0, pfx, signKey, signCert, kmKey, kmCert, nullptr, 0);
}

int CtPFX::ParsePFX(const unsigned char* keyPassword, int keyPasswordLen, OctetArray& pfx, OctetArray* signKey,
                    OctetArray* signCert, OctetArray* kmKey, OctetArray* kmCert, OctetArray* caPubs,
                    unsigned int scheme)
{
    // Form 2 is like form 0, but two or more id-data contents are read with the kKoscom row.
    return parse(2, keyPassword, keyPasswordLen, pfx, signKey, signCert, kmKey, kmCert, caPubs, scheme);
}

// ------------------------------------------------------------ certificate container alone

int CtPFX::PKCS12DeriveCertFromBag(OctetArray& encryptedData, OctetArray* signCert, OctetArray* kmCert)
{
    // The same reader, without caPubs.
    return PKCS12DeriveCertAndCaPubsFromBag(encryptedData, signCert, kmCert, nullptr);
}

// ------------------------------------------------------------ container readers on their own

// The SafeContents inside an id-data content, by its row.
int CtPFX::readDataContent(const ReaderRow& row, OctetArray& content, Found& found)
{
    // An id-data content must be an OCTET STRING holding the SafeContents DER.
    qltoolkit::asnOctetString os;
    int rc = qlstruct::decodeUntagged(os, content);
    if (rc != 0) {
        QL_TRACE_FROM(*this, row.fn, rc, os, "Invalid Content");
        return rc;
    }
    return readContainer(row, os.getValue(), found);
}

// One found PrivateKeyInfo as a key file into out (when given).
int CtPFX::putKey(Item& key, const unsigned char* password, int len, unsigned int scheme, OctetArray* out)
{
    // With out null, the key file is still built and checked, only not returned.
    OctetArray file;
    int rc = keyFile(key.der, password, len, scheme, file);
    if (rc == 0 && out != nullptr)
        qlstruct::assignRaw(*out, file);
    return rc;
}

// The keys found from index from on, each to key0 or key1 by its bag's
// index in its SafeContents (the row's rule); a later key for the same
// output replaces an earlier one.
int CtPFX::putKeys(const ReaderRow& row, Found& found, size_t from, const unsigned char* password, int len,
                   unsigned int scheme, OctetArray* key0, OctetArray* key1)
{
    for (size_t k = from; k < found.keys.size(); ++k) {
        const Item& key = found.keys[k];
        // Example: kDataType writes {certificate, key} pairs, so a shrouded key at index 1 goes to
        // key0 and one at index 3 to key1. Under other rows, the key at index 0 goes to key0 and
        // any later one to key1.
        const bool first = row.shroudedSignsAtOne && key.shrouded ? key.bag == 1 : key.bag == 0;
        int rc = putKey(found.keys[k], password, len, scheme, first ? key0 : key1);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// The last certificate of each class; caPubs (when asked) the last root,
// then up to five CA certificates in file order, written only when there is
// one of them.
void CtPFX::putCerts(const Found& found, OctetArray* signCert, OctetArray* kmCert, OctetArray* caPubs)
{
    const Item* sign = nullptr;
    const Item* km = nullptr;
    const Item* root = nullptr;
    std::vector<const Item*> cas;
    // Each later certificate of a class replaces the earlier one; other certificates beyond the
    // fifth are passed over.
    for (const Item& c : found.certs) {
        if (c.cls == kClassSign)
            sign = &c;
        else if (c.cls == kClassKm)
            km = &c;
        else if (c.cls == kClassRoot)
            root = &c;
        else if (cas.size() < 5)
            cas.push_back(&c);
    }
    if (signCert != nullptr && sign != nullptr)
        qlstruct::assignRaw(*signCert, sign->der);
    if (kmCert != nullptr && km != nullptr)
        qlstruct::assignRaw(*kmCert, km->der);
    // Nothing is written to caPubs without a root or a CA certificate.
    if (caPubs == nullptr || (root == nullptr && cas.empty()))
        return;
    OctetArray content;
    // The root comes first, then the CA certificates in file order.
    if (root != nullptr)
        content + root->der;
    for (const Item* c : cas)
        content + c->der;
    qlstruct::writeTLV(*caPubs, 0x30, content.getOctetValue(), content.getOctetLength());
}

int CtPFX::PKCS12DeriveKeyFromBag(OctetArray& data, const unsigned char* keyPassword, int keyPasswordLen, int scheme,
                                  OctetArray* key0, OctetArray* key1)
{
    Found found;
    // Keys of one id-data content only; no certificate takes part in placing them.
    int rc = readDataContent(kKeyData, data, found);
    if (rc != 0)
        return rc;
    return putKeys(kKeyData, found, 0, keyPassword, keyPasswordLen, static_cast<unsigned int>(scheme), key0, key1);
}

int CtPFX::PKCS12DeriveCertAndCaPubsFromBag(OctetArray& encryptedData, OctetArray* signCert, OctetArray* kmCert,
                                            OctetArray* caPubs)
{
    OctetArray plain;
    // Decrypts with the PFX password and the file's own salt and count.
    int rc = PKCS12DecryptSafeContents(encryptedData, &plain);
    if (rc != 0)
        return rc;
    return readCertContents(kCertDerive, plain, signCert, kmCert, caPubs);
}

int CtPFX::PKCS12GetKeyFromSafeContents(OctetArray& safeContents, OctetArray* key0, OctetArray* key1)
{
    // The keys of this layout are handed back under the PFX password.
    if (!passwordSet_) {
        // Without a set PFX password, this returns 3518 before reading.
        QL_TRACE(*this, kKeyEnc.fn, 3518, "Not Setting PFXPassword");
        return 3518;
    }
    Found found;
    int rc = readContainer(kKeyEnc, safeContents, found);
    if (rc != 0)
        return rc;
    // Key files are written with scheme 2, under the PFX password itself.
    return putKeys(kKeyEnc, found, 0, password_.getOctetValue(), password_.getOctetLength(), 2, key0, key1);
}

int CtPFX::PKCS12GetCertAndCaPubsFromSafeContents(OctetArray& safeContents, OctetArray* signCert, OctetArray* kmCert,
                                                  OctetArray* caPubs)
{
    return readCertContents(kCertEnc, safeContents, signCert, kmCert, caPubs);
}

// The certificate readers after decryption: a container that did not open
// is a failure, never an empty answer.
int CtPFX::readCertContents(const ReaderRow& row, OctetArray& safeContents, OctetArray* signCert, OctetArray* kmCert,
                            OctetArray* caPubs)
{
    // A container that does not start with the SEQUENCE tag 0x30 is treated as undecrypted and
    // gives 3509.
    if (empty(safeContents) || safeContents.getOctetValue()[0] != 0x30) {
        QL_TRACE(*this, row.fn, 3509, "Fail To Decrypt PKCS12 KEY");
        return 3509;
    }
    Found found;
    int rc = readContainer(row, safeContents, found);
    if (rc != 0)
        return rc;
    putCerts(found, signCert, kmCert, caPubs);
    return 0;
}

int CtPFX::IsAuthcateSafeOnlyOne(OctetArray& encryptedData, int scheme, const unsigned char* keyPassword,
                                 int keyPasswordLen, OctetArray* signCert, OctetArray* signKey, OctetArray* kmCert,
                                 OctetArray* kmKey)
{
    OctetArray plain;
    // Any decryption failure, whatever its code, becomes 3109.
    if (PKCS12DecryptSafeContents(encryptedData, &plain) != 0) {
        QL_TRACE(*this, kOnlyOne.fn, 3109, "Not supported PFK encrhpted Algorithm");
        return 3109;
    }
    return readKeysAndCerts(kOnlyOne, plain, scheme, keyPassword, keyPasswordLen, signCert, signKey, kmCert, kmKey);
}

int CtPFX::IsAuthcateSafeDataType(OctetArray& safeContents, int scheme, const unsigned char* keyPassword,
                                  int keyPasswordLen, OctetArray* signCert, OctetArray* signKey, OctetArray* kmCert,
                                  OctetArray* kmKey)
{
    return readKeysAndCerts(kDataType, safeContents, scheme, keyPassword, keyPasswordLen, signCert, signKey, kmCert,
                            kmKey);
}

// One SafeContents of keys and certificates by its row.
int CtPFX::readKeysAndCerts(const ReaderRow& row, OctetArray& safeContents, int scheme,
                            const unsigned char* keyPassword, int keyPasswordLen, OctetArray* signCert,
                            OctetArray* signKey, OctetArray* kmCert, OctetArray* kmKey)
{
    Found found;
    int rc = readContainer(row, safeContents, found);
    if (rc != 0)
        return rc;
    // Certificates are written before keys, so a key-file failure still leaves the certificate
    // outputs filled.
    putCerts(found, signCert, kmCert, nullptr);
    return putKeys(row, found, 0, keyPassword, keyPasswordLen, static_cast<unsigned int>(scheme), signKey,
                   kmKey);
}

int CtPFX::PKCS12GetKeyAndCert(OctetArray* data, int dataCount, int scheme, const unsigned char* keyPassword,
                               int keyPasswordLen, OctetArray* signCert, OctetArray* signKey, OctetArray* kmCert,
                               OctetArray* kmKey)
{
    Found found;
    // A null data array or a zero count reads nothing, writes no output and returns 0.
    for (int i = 0; data != nullptr && i < dataCount; ++i) {
        if (empty(data[i]))
            continue;
        const size_t from = found.keys.size();
        int rc = readDataContent(kKeyAndCert, data[i], found);
        if (rc != 0)
            return rc;
        for (size_t k = from; k < found.keys.size(); ++k) {
            // A later content's key signs only when its localKeyId names the
            // signing certificate and not the key-management one.
            const OctetArray& id = found.keys[k].keyId;
            // Keys of the first content always sign. In a later content, a key signs only when its
            // id equals the localKeyId of the last signing certificate found so far and differs
            // from that of the last key-management certificate.
            bool signs = i == 0;
            if (!signs && !empty(id)) {
                const Item* sign = nullptr;
                const Item* km = nullptr;
                for (const Item& c : found.certs) {
                    if (c.cls == kClassSign)
                        sign = &c;
                    else if (c.cls == kClassKm)
                        km = &c;
                }
                // Certificates of the current content are already in found, so a certificate in
                // the same content as its key counts.
                signs = sign != nullptr && equalBytes(id, sign->keyId) && (km == nullptr || !equalBytes(id, km->keyId));
            }
            // A later signing key replaces an earlier one in signKey, and likewise for kmKey.
            rc = putKey(found.keys[k], keyPassword, keyPasswordLen, static_cast<unsigned int>(scheme),
                        signs ? signKey : kmKey);
            if (rc != 0)
                return rc;
        }
    }
    putCerts(found, signCert, kmCert, nullptr);
    return 0;
}

int CtPFX::IsKOSCOMTrue(OctetArray& data1, OctetArray& data2, int scheme, const unsigned char* keyPassword,
                        int keyPasswordLen, OctetArray* signCert, OctetArray* signKey, OctetArray* kmCert,
                        OctetArray* kmKey)
{
    Found found;
    OctetArray* contents[2] = {&data1, &data2};
    for (OctetArray* content : contents) {
        const size_t from = found.keys.size();
        // from limits putKeys to the keys read from the current content.
        int rc = readDataContent(kKoscom, *content, found);
        // Under kKoscom a key at bag index 0 goes to signKey, so such a key in the second content
        // takes the place of the first content's.
        if (rc == 0)
            rc = putKeys(kKoscom, found, from, keyPassword, keyPasswordLen, static_cast<unsigned int>(scheme), signKey,
                         kmKey);
        if (rc != 0)
            return rc;
    }
    putCerts(found, signCert, kmCert, nullptr);
    return 0;
}

int h__dump(unsigned char* data, int len)
{
    // Writes len bytes as hex to standard error, then a newline; null data or len 0 prints only
    // the newline.
    for (int i = 0; data != nullptr && i < len; ++i)
        fprintf(stderr, "%02X", data[i]);
    fputc('\n', stderr);
    return 0;
}

/*
 * Opens and writes password-encrypted PKCS#8 private-key files. setEncryptedPrivateKeyInfo checks
 * the stored password, decodes the outer structure and hands the algorithm parameters to readPbes2
 * or, for any other OID, to readPbes1. Both readers derive a key, decrypt through crypt, and keep
 * the plaintext in privateKeyInfo_ only when it decodes as a PrivateKeyInfo. readPbes1 and
 * makeEncryptedPrivateKeyInfo share pbes1KeyAndIv, so the writer and the reader derive key and IV
 * the same way from password_, the salt and the count. setPassword, and for the stored-field
 * writer also setParameter and setPBEAlgorithmOID, must come before a read or write, while the
 * PBES2 writer takes its password and cipher as arguments.
 */
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"

#include "ASN1/asnOctetString.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/StructureSupport.h"
#include "pkcs58/Pbkdf.h"
#include "pkcs58/PrivateKeyStructures.h"
#include "pkcs58/Secret.h"
#include "util/CComUTIL.h"

#include <cstdlib>
#include <cstring>

using qltoolkit::CComUTIL;
using qltoolkit::OctetArray;
using qlpbkdf::Secret;

namespace {

// Compared against the decoded outer OID to choose readPbes2; the PBES2 writer records it as the
// outer algorithm.
const char kPbes2Oid[] = "1.2.840.113549.1.5.13";
// The only key-derivation OID readPbes2 accepts, and the one the PBES2 writer records.
const char kPbkdf2Oid[] = "1.2.840.113549.1.5.12";
// Selects the fixed IV in pbes1KeyAndIv and the length trim in readPbes1.
const char kSeedCbcOid[] = "1.2.410.200004.1.4";
// The system's fixed IV of the bare SEED-CBC form.
const char kFixedIv[] = "8642086420864208";

// Passed unchanged to every encrypt and decrypt call; files built elsewhere with the same value
// decrypt here.
constexpr int kPadding = 23;
constexpr int kDrbg = 103;
constexpr int kHmacSha1 = 311;
// Iteration count both writers record; it lies below the default cap of maxIterations, so written
// files reopen under that cap.
constexpr int kWriteCount = 2048;
// Length of the salt each writer draws and records.
constexpr int kSaltLength = 8;
// Password limit in bytes, checked by the reader and by both writers, so no file is written that
// the reader refuses.
constexpr int kMaxPassword = 100;

const char kNoCipher[] = "not support encrypt private key algorithm";
const char kTooManyIterations[] = "iteration count above QUELLON_KEYFILE_MAX_ITERATIONS";

// The most iterations a key file may ask for: the count comes from the
// file, and a huge one would hold the reading thread for minutes. Files
// of this system use 1024 or 2048, OpenSSL's 2048.
int maxIterations()
{
    // Any unset, empty, non-numeric, partly numeric, below-1 or above-int value falls back to
    // this; e.g. "2047" gives 2047, while "2047x" or "0" gives 1000000.
    constexpr long kDefault = 1000000;
    const char* text = getenv("QUELLON_KEYFILE_MAX_ITERATIONS");
    if (text == nullptr || *text == '\0')
        return static_cast<int>(kDefault);
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // end must have consumed the whole text, and the upper bound keeps the cast to int exact.
    if (end == text || *end != '\0' || v < 1 || v > 0x7fffffff)
        return static_cast<int>(kDefault);
    return static_cast<int>(v);
}

// Symmetric encryption or decryption with padding 23: a size query, then
// the work into a wiping buffer; out changes on success only.
int crypt(bool encrypt, int cipher, int mode, const OctetArray& key, const OctetArray& iv, const OctetArray& in,
          OctetArray& out)
{
    // One function pointer serves both directions; the two calls below differ only in their output
    // buffer.
    auto call = encrypt ? QLC_Encrypt : QLC_Decrypt;
    int len = 0;
    // With a null output the call only reports the needed size in len.
    int rc = call(cipher, mode, kPadding, key.getOctetValue(), key.getOctetLength(), iv.getOctetValue(),
                  iv.getOctetLength(), in.getOctetValue(), in.getOctetLength(), nullptr, &len);
    if (rc != 0)
        return rc;
    // A reported size below 0, or more than 64 bytes over the input (e.g. 385 for a 320-byte
    // input), is refused before allocating.
    if (len < 0 || len > in.getOctetLength() + 64)
        return 1008;
    // Sized by the query; a failed allocation gives 1004 before any work is done.
    Secret buffer(static_cast<size_t>(len));
    if (!buffer)
        return 1004;
    rc = call(cipher, mode, kPadding, key.getOctetValue(), key.getOctetLength(), iv.getOctetValue(),
              iv.getOctetLength(), in.getOctetValue(), in.getOctetLength(), buffer.get(), &len);
    if (rc != 0)
        return rc;
    // The second call may report a different length, but it must fit the buffer sized by the
    // first.
    if (len < 0 || static_cast<size_t>(len) > buffer.size())
        return 1008;
    out.setOctetValue(buffer.get(), len);
    // A zero-length result leaves out empty rather than holding a zero-length value.
    if (len == 0)
        out.clearOctetValue();
    return 0;
}

// A plaintext that is a PrivateKeyInfo: begins with SEQUENCE and decodes.
bool isPrivateKeyInfo(OctetArray& plain)
{
    // The SEQUENCE tag and a two-byte minimum are checked first, so the full decode only runs on
    // plaintexts that could be a PrivateKeyInfo.
    if (plain.getOctetLength() < 2 || plain.getOctetValue()[0] != 0x30)
        return false;
    PrivateKeyInfo info;
    return info.doASNDecoding(plain) == 0;
}

// Copies n bytes, or clears dst when n is not positive or p is null, so an empty source never
// leaves stale bytes behind.
void setBytes(OctetArray& dst, const unsigned char* p, int n)
{
    if (n > 0 && p != nullptr)
        dst.setOctetValue(p, n);
    else
        dst.clearOctetValue();
}

} // namespace

CtEncryptedPrivateKeyInfo::CtEncryptedPrivateKeyInfo() = default;

CtEncryptedPrivateKeyInfo::CtEncryptedPrivateKeyInfo(OctetArray& der)
{
    setEncryptedPrivateKeyInfo(der);
}

CtEncryptedPrivateKeyInfo::~CtEncryptedPrivateKeyInfo()
{
    // Zeroes the OID characters in place before the string frees them; on an empty string the size
    // is 0 and nothing is touched.
    qlpbkdf::wipe(&pbeOid_[0], pbeOid_.size());
}

int CtEncryptedPrivateKeyInfo::setPassword(const char* text)
{
    if (text != nullptr && *text != '\0')
        password_.setOctetValue(reinterpret_cast<const unsigned char*>(text), static_cast<int>(strlen(text)));
    return 0;
}

int CtEncryptedPrivateKeyInfo::setPassword(const unsigned char* bytes, int len)
{
    if (bytes != nullptr && len > 0)
        password_.setOctetValue(bytes, len);
    return 0;
}

int CtEncryptedPrivateKeyInfo::setParameter(const unsigned char* salt, int len, int count)
{
    if (salt == nullptr || len < 1) {
        QL_TRACE(*this, "CtEncryptedPrivateKeyInfo::setParameter", 3517, " Invalid salt");
        return 3517;
    }
    salt_.setOctetValue(salt, len);
    // The count is stored unchecked here; makeEncryptedPrivateKeyInfo applies the iteration cap
    // when writing.
    iterationCount_ = count;
    return 0;
}

int CtEncryptedPrivateKeyInfo::setPBEAlgorithmOID(const char* oid)
{
    // A null OID becomes an empty string rather than leaving the previous one in place.
    pbeOid_ = oid != nullptr ? oid : "";
    return 0;
}

int CtEncryptedPrivateKeyInfo::openKeepingApprovedMode(OctetArray& der)
{
    // The state is read before the read itself, because readPbes2 switches it to 2.
    const int before = QLC_CheckState();
    int rc = setEncryptedPrivateKeyInfo(der);
    // A new context's start is the only way back to approved mode.
    if (before == 3 && QLC_CheckState() != 3)
        (void)QLC_Initialize();
    return rc;
}

int CtEncryptedPrivateKeyInfo::setEncryptedPrivateKeyInfo(OctetArray& der)
{
    static const char fn[] = "CtEncryptedPrivateKeyInfo::setEncryptedPrivateKeyInfo";
    // The empty-input check precedes the password check, so an engine without a password still
    // gets 1008 here.
    if (der.getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 1008, "Fail To CtEncryptedPrivateKeyInfo_EncryptedPrivateKeyInfo Decoding");
        return 1008;
    }
    // The password must be 1 to 100 bytes, checked before any decoding.
    if (password_.getOctetLength() < 1 || password_.getOctetLength() > kMaxPassword) {
        QL_TRACE(*this, fn, 3119, "Invalid To Password Legnth");
        return 3119;
    }
    EncryptedPrivateKeyInfo file;
    if (file.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, file, "Fail To EncryptedPrivateKeyInfo Decoding");
        return 3107;
    }
    EncryptionAlgorithmIdentifier alg;
    if (alg.doASNDecoding(file.getEncryptionAlgorithm()) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, alg, "Fail To EncryptionAlgorithmIdentifier Decoding");
        return 3107;
    }
    // pbeOid_ takes the file's outer OID even if the read later fails; readPbes2 replaces it with
    // the cipher OID.
    pbeOid_ = alg.getAlgorithm();
    OctetArray parameters(alg.getParameters());
    OctetArray encrypted(file.getEncryptedData());
    // Only the PBES2 OID takes the PBES2 path; every other OID, unknown ones included, goes to
    // readPbes1, whose hash lookup returns its own error for an OID it does not know.
    if (pbeOid_ == kPbes2Oid)
        return readPbes2(parameters, encrypted);
    return readPbes1(parameters, encrypted);
}

int CtEncryptedPrivateKeyInfo::readPbes2(OctetArray& parameters, OctetArray& encrypted)
{
    static const char fn[] = "CtEncryptedPrivateKeyInfo::setEncryptedPrivateKeyInfo";
    PBES2_params pbes2;
    if (pbes2.doASNDecoding(parameters) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, pbes2, "Fail To PBES2_params Decoding");
        return 3107;
    }
    // Only PBKDF2 is accepted as the key-derivation function; any other OID gives 3122.
    if (strcmp(pbes2.getKeyDerivationFunc_Algorithm(), kPbkdf2Oid) != 0) {
        QL_TRACE(*this, fn, 3122, "UnKnown PBKDF OID");
        return 3122;
    }
    PBKDF2_params kdf;
    OctetArray kdfParameters(pbes2.getKeyDerivationFunc_Parameters());
    if (kdf.doASNDecoding(kdfParameters) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, kdf, "Fail To PBKDF2_params Decoding");
        return 3107;
    }
    // keyLength, when present, must be 16, yet the derived length always comes from the cipher
    // lookup below, so a 3DES file with keyLength 16 still derives 24 bytes.
    if (kdf.getKeyLengthPresent() && kdf.getKeyLength() != 16) {
        QL_TRACE(*this, fn, 3125, "UnKnown PBKDF params KeyLength");
        return 3125;
    }
    std::string cipherOid = pbes2.getEncryptionScheme_Algorithm();
    int cipher = 0, mode = 0, keyLen = 0, ivLen = 0;
    // The cipher OID yields the core's cipher and mode ids plus the key and IV lengths; keyLen
    // sizes the PBKDF2 output.
    int rc = CComUTIL::VX_GetSYMMAlgorithm(cipherOid.c_str(), &cipher, &mode, &keyLen, &ivLen);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, kNoCipher);
        return rc;
    }
    qltoolkit::asnOctetString ivString;
    OctetArray ivDer(pbes2.getEncryptionScheme_Parameters());
    // The encryption scheme's parameters must decode as an OCTET STRING, whose whole value becomes
    // the IV.
    if (qlstruct::decodeUntagged(ivString, ivDer) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, ivString, "Fail To IV Decoding");
        return 3107;
    }
    OctetArray iv(ivString.getValue());
    // From here on, getPBEAlgorithmOID reports the cipher OID rather than the PBES2 OID.
    pbeOid_ = cipherOid;
    // The core moves to state 2 even when the count check below then fails;
    // openKeepingApprovedMode puts a caller that was in state 3 back there.
    if (QLC_CheckState() != 2)
        QLC_ChangeState(2);
    // The cap is checked before deriving, so a huge count from the file costs nothing; a count
    // over the cap gives 3124.
    if (kdf.getIterationCountInt() > maxIterations()) {
        QL_TRACE(*this, fn, 3124, kTooManyIterations);
        return 3124;
    }

    Secret keyBytes(static_cast<size_t>(keyLen));
    if (!keyBytes)
        return 1004;
    OctetArray salt(kdf.getSalt());
    // Any prf in the parameters is not read: derivation always uses kHmacSha1 with the stored
    // password.
    rc = VX_PKCS5_PBKDF2(kHmacSha1, password_.getOctetValue(), password_.getOctetLength(), salt.getOctetValue(),
                         salt.getOctetLength(), kdf.getIterationCountInt(), keyLen, keyBytes.get());
    // Every derivation failure, e.g. count 0 refused by pbkdf2 as 1008, leaves as 3124, with the
    // derivation's trace text kept in the debug message.
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, 3124, getDebugMsg());
        return 3124;
    }
    OctetArray key(keyBytes.get(), keyLen);
    OctetArray plain;
    rc = crypt(false, cipher, mode, key, iv, encrypted, plain);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, "Fail To CtEncryptedPrivateKeyInfo Key Decryption");
        return rc;
    }
    // Successful decryption does not prove the key: a plaintext that is no PrivateKeyInfo gives
    // 3107 and leaves privateKeyInfo_ unchanged.
    if (!isPrivateKeyInfo(plain)) {
        QL_TRACE(*this, fn, 3107, "Fail To CtEncryptedPrivateKeyInfo PrivateKey Decryption");
        return 3107;
    }
    // Only a decoded PrivateKeyInfo replaces the earlier result.
    privateKeyInfo_.setOctetValue(plain);
    return 0;
}

int CtEncryptedPrivateKeyInfo::pbes1KeyAndIv(const char* fn, const char* oid, const OctetArray& salt, int count,
                                             OctetArray& key, OctetArray& iv, int* cipher, int* mode)
{
    // Both lookups take the same OID, which names hash and cipher together; an OID missing from
    // either map fails with that map's code.
    int hashId = 0, hashLen = 0;
    int rc = CComUTIL::VX_GetHASHAlgorithm(oid, &hashId, &hashLen);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, "not support HASH private key algorithm");
        return rc;
    }
    int keyLen = 0, ivLen = 0;
    rc = CComUTIL::VX_GetSYMMAlgorithm(oid, cipher, mode, &keyLen, &ivLen);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, kNoCipher);
        return rc;
    }
    bool fixedIv = strcmp(oid, kSeedCbcOid) == 0;
    // The key is the head of one digest block and the IV the digest of the
    // rest: a cipher whose key does not leave room (three-key 3DES under
    // SHA-1) has no key here.
    if (keyLen <= 0 || keyLen > hashLen || ivLen > 64 ||
        (fixedIv && ivLen > 16)) {
        // Also refused: an IV over 64 bytes, the size of the digest buffer below, and for SEED-CBC
        // an IV over 16 bytes, the fixed text's length.
        QL_TRACE(*this, fn, 3410, kNoCipher);
        return 3410;
    }
    // dk holds exactly one digest block: hashLen bytes from PBKDF1.
    Secret dk(static_cast<size_t>(hashLen));
    if (!dk)
        return 1004;
    rc = VX_PKCS5_PBKDF1(hashId, password_.getOctetValue(), password_.getOctetLength(), salt.getOctetValue(),
                         salt.getOctetLength(), count, hashLen, dk.get());
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, rc, getDebugMsg());
        return rc;
    }
    // The key is the first keyLen bytes; under a 20-byte SHA-1 block, a 16-byte key leaves
    // dk[16..19] for the IV digest.
    key.setOctetValue(dk.get(), keyLen);
    if (fixedIv) {
        // The SEED-CBC form takes the first ivLen bytes of the fixed text and ignores the rest of
        // dk.
        iv.setOctetValue(reinterpret_cast<const unsigned char*>(kFixedIv), ivLen);
        return 0;
    }
    unsigned char digest[64];
    int len = sizeof digest;
    // Hashes the hashLen - keyLen leftover bytes (4 in the SHA-1 example above); the first ivLen
    // bytes of this digest become the IV.
    rc = QLC_Digest(hashId, dk.get() + keyLen, hashLen - keyLen, digest, &len);
    // A digest shorter than the IV counts as failure 3410, and the stack digest is wiped on both
    // the failure and the success path.
    if (rc != 0 || len < ivLen) {
        qlpbkdf::wipe(digest, sizeof digest);
        if (rc == 0)
            rc = 3410;
        QL_TRACE(*this, fn, rc, "Fail To CtEncryptedPrivateKeyInfo Messagedigest");
        return rc;
    }
    setBytes(iv, digest, ivLen);
    qlpbkdf::wipe(digest, sizeof digest);
    return 0;
}

int CtEncryptedPrivateKeyInfo::readPbes1(OctetArray& parameters, OctetArray& encrypted)
{
    static const char fn[] = "CtEncryptedPrivateKeyInfo::setEncryptedPrivateKeyInfo";
    PBEParameter pbe;
    if (pbe.doASNDecoding(parameters) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, pbe, "Fail To PBEParameter Decoding");
        return 3107;
    }
    OctetArray salt(pbe.getSalt());
    int count = pbe.getIterationCountInt();
    // salt_ and iterationCount_ take the file's values before the cap check, so getSalt and
    // getIterationCount report them even when the read is then refused.
    setBytes(salt_, salt.getOctetValue(), salt.getOctetLength());
    iterationCount_ = count;
    // A count over the cap gives 1008 here, not the 3124 of the PBES2 path.
    if (count > maxIterations()) {
        QL_TRACE(*this, fn, 1008, kTooManyIterations);
        return 1008;
    }

    OctetArray key, iv;
    int cipher = 0, mode = 0;
    // pbeOid_ still holds the outer OID set by setEncryptedPrivateKeyInfo, which names both hash
    // and cipher for the derivation.
    int rc = pbes1KeyAndIv(fn, pbeOid_.c_str(), salt, count, key, iv, &cipher, &mode);
    if (rc != 0)
        return rc;
    OctetArray plain;
    rc = crypt(false, cipher, mode, key, iv, encrypted, plain);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, "Fail To CtEncryptedPrivateKeyInfo Key Decryption");
        return rc;
    }
    if (pbeOid_ == kSeedCbcOid) {
        // The legacy form may carry bytes behind the DER: cut to the
        // SEQUENCE's two-byte length, which must lie within the plaintext.
        const unsigned char* p = plain.getOctetValue();
        int n = plain.getOctetLength();
        // Only the two-byte long length form (0x82) is accepted, and at least 4 bytes are needed
        // to read it.
        if (n < 4 || p[1] != 0x82) {
            QL_TRACE(*this, fn, 3126, "Unknown_PrivateKeyInfo_Length");
            return 3126;
        }
        // Header plus content: a length of 0x0142 gives 4 + 322 = 326 bytes, and anything after
        // them is dropped.
        int total = 4 + ((p[2] << 8) | p[3]);
        if (total > n) {
            QL_TRACE(*this, fn, 3126, "Unknown_PrivateKeyInfo_Length");
            return 3126;
        }
        OctetArray cut(p, total);
        plain.setOctetValue(cut);
    }
    // Gives 3110 here, where the PBES2 path reports 3107 for the same failure.
    if (!isPrivateKeyInfo(plain)) {
        QL_TRACE(*this, fn, 3110, "Fail To CtEncryptedPrivateKeyInfo PrivateKey Decryption");
        return 3110;
    }
    privateKeyInfo_.setOctetValue(plain);
    return 0;
}

int CtEncryptedPrivateKeyInfo::makeEncryptedPrivateKeyInfo(OctetArray& privateKeyInfo, OctetArray* out)
{
    static const char fn[] = "CtEncryptedPrivateKeyInfo::makeEncryptedPrivateKeyInfo";
    // Needs an output pointer and a non-empty plaintext, password and salt; the OID is checked
    // only through the lookups in pbes1KeyAndIv.
    if (out == nullptr || privateKeyInfo.getOctetLength() <= 0 || password_.getOctetLength() <= 0 ||
        salt_.getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 1008, "invalid input data");
        return 1008;
    }
    // Never write a file the reader refuses: it would replace a key file
    // that opens with one that never does.
    if (password_.getOctetLength() > kMaxPassword) {
        QL_TRACE(*this, fn, 3119, "Invalid To Password Legnth");
        return 3119;
    }
    // Same cap as the reader, so a count set through setParameter above it, e.g. 1000001 under the
    // default, is refused with 1008.
    if (iterationCount_ > maxIterations()) {
        QL_TRACE(*this, fn, 1008, kTooManyIterations);
        return 1008;
    }
    OctetArray key, iv;
    int cipher = 0, mode = 0;
    // Uses the derivation of readPbes1, so the reader recovers exactly this key and IV.
    int rc = pbes1KeyAndIv(fn, pbeOid_.c_str(), salt_, iterationCount_, key, iv, &cipher, &mode);
    if (rc != 0)
        return rc;
    OctetArray ciphertext;
    rc = crypt(true, cipher, mode, key, iv, privateKeyInfo, ciphertext);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, "Fail To CtEncryptedPrivateKeyInfo Encryption");
        return rc;
    }
    // Records the stored salt and count beside the OID so the reader can repeat the derivation.
    PBEParameter pbe;
    pbe.setSalt(salt_);
    pbe.setIterationCount(iterationCount_);
    EncryptionAlgorithmIdentifier alg;
    alg.setAlgorithm(pbeOid_.c_str());
    alg.setParameters(pbe.doASNEncoding());
    EncryptedPrivateKeyInfo file;
    file.setEncryptionAlgorithm(alg.doASNEncoding());
    file.setEncryptedData(ciphertext);
    // out is written only here, after every step has succeeded.
    out->setOctetValue(file.doASNEncoding());
    return 0;
}

int CtEncryptedPrivateKeyInfo::makeEncryptedPrivateKeyInfo_PBES1(const char* oid, const unsigned char* password,
                                                                 int len, OctetArray& privateKeyInfo,
                                                                 OctetArray* out)
{
    static const char fn[] = "CtEncryptedPrivateKeyInfo::makeEncryptedPrivateKeyInfo_PBES1";
    // Without a password of its own the write would silently take the one
    // an earlier read left in the engine.
    if (password == nullptr || len <= 0) {
        QL_TRACE(*this, fn, 1008, "invalid input data");
        return 1008;
    }
    // Password and OID stay stored after the call; a password over 100 bytes is stored first and
    // then refused with 3119 by makeEncryptedPrivateKeyInfo.
    setPassword(password, len);
    setPBEAlgorithmOID(oid);
    unsigned char salt[kSaltLength];
    // A fresh 8-byte salt per file; salt_ and iterationCount_ are overwritten, replacing values
    // from setParameter or from an earlier read.
    int rc = QLC_GenRandom(kDrbg, kSaltLength, salt);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, "Fail To Generate Salt");
        return rc;
    }
    salt_.setOctetValue(salt, kSaltLength);
    iterationCount_ = kWriteCount;
    rc = makeEncryptedPrivateKeyInfo(privateKeyInfo, out);
    if (rc != 0)
        setDebugMsg(__FILE__, __LINE__, fn, rc, getDebugMsg());
    return rc;
}

int CtEncryptedPrivateKeyInfo::makeEncryptedPrivateKeyInfo_PBES2(const char* cipherOid,
                                                                 const unsigned char* password, int len,
                                                                 OctetArray& privateKeyInfo, OctetArray* out)
{
    static const char fn[] = "CtEncryptedPrivateKeyInfo::makeEncryptedPrivateKeyInfo_PBES2";
    int cipher = 0, mode = 0, keyLen = 0, ivLen = 0;
    // The cipher lookup runs first, so an unknown cipher OID returns the lookup's code before the
    // argument checks.
    int rc = CComUTIL::VX_GetSYMMAlgorithm(cipherOid, &cipher, &mode, &keyLen, &ivLen);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, "not support encrypt algorithm");
        return rc;
    }
    if (out == nullptr || password == nullptr || len <= 0 || privateKeyInfo.getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 1008, "invalid input data");
        return 1008;
    }
    if (len > kMaxPassword) {
        QL_TRACE(*this, fn, 3119, "Invalid To Password Legnth");
        return 3119;
    }
    // A cipher without an IV (ECB) cannot be written: PBES2 stores one.
    if (ivLen <= 0 || ivLen > 64 || keyLen <= 0) {
        QL_TRACE(*this, fn, 1008, "Invalid IV");
        return 1008;
    }
    // One draw fills IV and salt: for a 16-byte IV, 24 bytes are drawn, bytes 0-15 become the IV
    // and bytes 16-23 the salt; the buffer fits the largest accepted IV of 64.
    unsigned char random[64 + kSaltLength];
    rc = QLC_GenRandom(kDrbg, ivLen + kSaltLength, random);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, "Fail To Generate IV and Salt");
        return rc;
    }
    OctetArray iv(random, ivLen);
    OctetArray salt(random + ivLen, kSaltLength);
    Secret keyBytes(static_cast<size_t>(keyLen));
    if (!keyBytes)
        return 1004;
    // The key length comes from the cipher lookup and is not recorded in the file, so the reader's
    // keyLength check finds none.
    rc = VX_PKCS5_PBKDF2(kHmacSha1, password, len, salt.getOctetValue(), kSaltLength, kWriteCount, keyLen,
                         keyBytes.get());
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, rc, getDebugMsg());
        return rc;
    }
    OctetArray key(keyBytes.get(), keyLen);
    OctetArray ciphertext;
    // Any encryption failure is reported as 3413, not as the cipher's own code.
    if (crypt(true, cipher, mode, key, iv, privateKeyInfo, ciphertext) != 0) {
        QL_TRACE(*this, fn, 3413, "Fail To Encrypted PrikeyInfo Value");
        return 3413;
    }

    PBKDF2_params kdf;
    kdf.setSalt(salt);
    kdf.setIterationCount(kWriteCount);
    PBES2_params pbes2;
    pbes2.setKeyDerivationFunc_Algorithm(kPbkdf2Oid);
    pbes2.setKeyDerivationFunc_Parameters(kdf.doASNEncoding());
    pbes2.setEncryptionScheme_Algorithm(cipherOid);
    qltoolkit::asnOctetString ivString;
    ivString.setValue(iv);
    // The IV goes into the scheme parameters as an OCTET STRING, the form readPbes2 decodes.
    pbes2.setEncryptionScheme_Parameters(ivString.doASNEncoding());
    EncryptionAlgorithmIdentifier alg;
    alg.setAlgorithm(kPbes2Oid);
    alg.setParameters(pbes2.doASNEncoding());
    EncryptedPrivateKeyInfo file;
    file.setEncryptionAlgorithm(alg.doASNEncoding());
    file.setEncryptedData(ciphertext);
    // out is touched only here, after all encoding has succeeded.
    out->setOctetValue(file.doASNEncoding());
    return 0;
}

int CtEncryptedPrivateKeyInfo::VX_PKCS5_PBKDF1(int hashId, const unsigned char* password, int passwordLen,
                                               const unsigned char* salt, int saltLen, int count, int dkLen,
                                               unsigned char* out)
{
    static const char fn[] = "CtEncryptedPrivateKeyInfo::VX_PKCS5_PBKDF1";
    // The derivation's return code is passed back unchanged; the branches below only choose the
    // trace line.
    int rc = qlpbkdf::pbkdf1(hashId, password, passwordLen, salt, saltLen, count, dkLen, out);
    if (rc == 3426)
        QL_TRACE(*this, fn, 3426, "not support PBKDF2 MAC algorithm");
    else if (rc == 1008)
        QL_TRACE(*this, fn, 1008, count < 1 ? "invalid input KDF count" : "invalid input KDF length");
    else if (rc != 0)
        QL_TRACE(*this, fn, 3420, "Failed To Generated Mac Value");
    return rc;
}

int CtEncryptedPrivateKeyInfo::VX_PKCS5_PBKDF2(int macId, const unsigned char* password, int passwordLen,
                                               const unsigned char* salt, int saltLen, int count, int dkLen,
                                               unsigned char* out)
{
    static const char fn[] = "CtEncryptedPrivateKeyInfo::VX_PKCS5_PBKDF2";
    // The return code of pbkdf2 is passed back unchanged; the branches below only choose the trace
    // line.
    int rc = qlpbkdf::pbkdf2(macId, password, passwordLen, salt, saltLen, count, dkLen, out);
    if (rc == 3411)
        QL_TRACE(*this, fn, 3412, "not support PBKDF2 MAC algorithm");
    else if (rc == 1008)
        QL_TRACE(*this, fn, 1008, count < 1 ? "invalid input KDF count" : "invalid input KDF length");
    else if (rc != 0)
        QL_TRACE(*this, fn, 3420, "Failed To Generated Mac Value");
    return rc;
}

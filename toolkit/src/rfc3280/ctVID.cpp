/*
 * Builds and checks virtual IDs, each a value hashed twice from the HashContent DER of an identity
 * number and a random number. ctVID wraps that hash in a VID. CtEncrypedVID puts the VID and the
 * random number into a KCAC_EncryptedContent, RSA-encrypts it under a CA public key and wraps the
 * ciphertext in an EncryptedVID; going the other way, it decrypts with the private key, decodes
 * both layers and recomputes the hash. identityData, KCAC_EncryptedContent and EncryptedVID parse
 * with the derWalk readers and return 3107 on malformed structure. Intermediate and secret bytes
 * are zeroed with explicit_bzero once they are used.
 */
#include "rfc3280/ctVID.h"

#include "QLCrypto/QLCrypto.h"
#include "commonasn/StructureSupport.h"
#include "pkcs7/RSAPrivateKey.h"
#include "pkcs8/HashContent.h"
#include "pkcs8/VID.h"
#include "rfc3280/derWalk.h"
#include "util/CComUTIL.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

using derwalk::Tlv;
using derwalk::arrayOf;
using derwalk::bytesOf;
using derwalk::readTlv;
using derwalk::readWhole;
using derwalk::tlv;
using qltoolkit::OctetArray;

namespace {

const char kMakeFn[] = "ctVID::makeVID";
const char kVerifyFn[] = "ctVID::verifyVID";
const char kEncFn[] = "CtEncrypedVID::makeEncryptedVID";
const char kDecFn[] = "CtEncrypedVID::verifyEncryptedVID";
const char kRsaEncryption[] = "1.2.840.113549.1.1.1";

// Zeroes the characters in place with explicit_bzero, so the store is not dropped as dead. The
// length is kept.
void wipe(std::string& s)
{
    if (!s.empty())
        explicit_bzero(&s[0], s.size());
}

// Uses two calls: a null buffer first asks for the size, then a buffer of that size is filled. A
// reported size outside 1 .. 128 fails with 3411 before anything is allocated.
int digest(int hashId, const unsigned char* data, int length, OctetArray& out)
{
    int n = 0;
    int rc = QLC_Digest(hashId, data, length, nullptr, &n);
    if (rc != 0)
        return rc;
    if (n <= 0 || n > 128)
        return 3411;
    std::vector<unsigned char> buf(static_cast<size_t>(n));
    if ((rc = QLC_Digest(hashId, data, length, buf.data(), &n)) != 0)
        return rc;
    out.setOctetValue(buf.data(), n);
    return 0;
}

// RSA key type by the length of a public key's DER.
int keyTypeOfPublicKey(int derLength)
{
    // The key type is chosen by DER length range. A 270-byte key gives 512, while 200 or 300 bytes
    // fall between the ranges and give 0, which the caller passes on.
    if (derLength >= 129 && derLength <= 199)
        return 511;
    if (derLength >= 257 && derLength <= 299)
        return 512;
    if (derLength >= 385 && derLength <= 449)
        return 513;
    return 0;
}

// RSA key type by the modulus of a private key; 0 when it does not read.
int keyTypeOfPrivateKey(OctetArray& der)
{
    RSAPrivateKey key;
    if (key.doASNDecoding(der) != 0)
        return 0;
    OctetArray* modulus = key.getModulus();
    int n = modulus->getOctetLength();
    const unsigned char* p = modulus->getOctetValue();
    // Leading zero bytes are stripped because a DER INTEGER adds 0x00 when the top bit is set. A
    // 129-byte modulus starting with 00 counts as 128 and gives 511.
    while (n > 0 && *p == 0) {
        ++p;
        --n;
    }
    switch (n) {
    case 128: return 511;
    case 256: return 512;
    case 384: return 513;
    default: return 0;
    }
}

// Equal bytes, in time that depends on the length only: the hash compared
// derives from the random number and the identity number.
bool sameBytes(const OctetArray& a, const OctetArray& b)
{
    // The lengths are compared first. After that, every byte pair is XORed into diff through
    // volatile reads, and the loop never exits early on the first difference.
    if (a.getOctetLength() != b.getOctetLength())
        return false;
    unsigned char diff = 0;
    const volatile unsigned char* p = a.getOctetValue();
    const volatile unsigned char* q = b.getOctetValue();
    for (int i = 0; i < a.getOctetLength(); ++i)
        diff = static_cast<unsigned char>(diff | (p[i] ^ q[i]));
    return diff == 0;
}

}  // namespace

// The result is h1 = H(DER of HashContent{idn, randomNum}), then out = H(h1). A null idn hashes as
// an empty string. For three of the hash ids, the crypto state is switched to 2 first if it is not
// already.
int vidDoubleHash(int hashId, const char* idn, OctetArray& randomNum, OctetArray& out)
{
    if (hashId == 210 || hashId == 220 || hashId == 230) {
        if (QLC_CheckState() != 2)
            QLC_ChangeState(2);
    }
    HashContent content;
    content.setIdn(idn ? idn : "");
    content.setRandomNum(randomNum);
    OctetArray& der = content.doASNEncoding();
    OctetArray h1;
    int rc = digest(hashId, der.getOctetValue(), der.getOctetLength(), h1);
    if (rc == 0)
        rc = digest(hashId, h1.getOctetValue(), h1.getOctetLength(), out);
    // h1 is zeroed whether hashing succeeded or not. der refers to content's own encoding buffer,
    // so zeroing it wipes the DER that held the identity number.
    if (h1.getOctetLength() > 0)
        explicit_bzero(h1.getOctetValue(), static_cast<size_t>(h1.getOctetLength()));
    if (der.getOctetLength() > 0)
        explicit_bzero(der.getOctetValue(), static_cast<size_t>(der.getOctetLength()));
    return rc;
}

// ------------------------------------------------------------ identityData

identityData::~identityData()
{
    // The real name is zeroed before the string is freed.
    wipe(realName_);
}

int identityData::doASNDecoding(OctetArray& der)
{
    // The userInfo state is reset first, so a failed or userInfo-free decode does not report an
    // earlier value.
    userInfoPresent_ = false;
    userInfo_.clearOctetValue();
    Tlv seq, name;
    if (!readWhole(der, seq) || seq.tag != 0x30 || !readTlv(seq.content, seq.length, name) ||
        name.tag != 0x0C) {
        QL_TRACE(*this, "identityData::doASNDecoding", 3107, "Invalid identityData");
        return 3107;
    }
    // realName_ takes the raw content of the leading UTF8String (tag 0x0C).
    realName_.assign(reinterpret_cast<const char*>(name.content), name.length);
    // Count the elements; only a second and last one is userInfo.
    std::vector<Tlv> rest;
    const unsigned char* p = name.content + name.length;
    // What follows the name inside the SEQUENCE is seq.length minus the name's full TLV size.
    size_t left = seq.length - name.total;
    while (left > 0) {
        Tlv t;
        if (!readTlv(p, left, t)) {
            QL_TRACE(*this, "identityData::doASNDecoding", 3107, "Invalid identityData");
            return 3107;
        }
        rest.push_back(t);
        p += t.total;
        left -= t.total;
    }
    // Only exactly one trailing element becomes userInfo, kept as its full TLV. Zero elements, or
    // two and more, leave it absent, and the decode still returns 0.
    if (rest.size() == 1) {
        userInfo_ = arrayOf(bytesOf(rest[0]));
        userInfoPresent_ = true;
    }
    return 0;
}

OctetArray& identityData::doASNEncoding()
{
    // userInfo's DER is appended as it is. A name "ab" with no userInfo encodes as 30 04 0C 02 61
    // 62.
    std::string body = tlv(0x0C, realName_);
    if (userInfoPresent_)
        body += bytesOf(userInfo_);
    encoded_ = arrayOf(tlv(0x30, body));
    return encoded_;
}

void identityData::setUserInfo(OctetArray& der)
{
    userInfo_ = der;
    userInfoPresent_ = true;
}

// ------------------------------------------------------------------- ctVID

int ctVID::makeVID(char* idn, OctetArray& randomNum, char* hashOid, OctetArray* vid)
{
    int hashId = 0, length = 0;
    // A null or unknown hash OID fails with 3411 before any hashing is done.
    if (hashOid == nullptr ||
        qltoolkit::CComUTIL::VX_GetHASHAlgorithm(hashOid, &hashId, &length) != 0) {
        QL_TRACE(*this, kMakeFn, 3411, "Not Support Algorithm");
        return 3411;
    }
    OctetArray h2;
    int rc = vidDoubleHash(hashId, idn, randomNum, h2);
    if (rc != 0) {
        QL_TRACE(*this, kMakeFn, rc, "Fail to Generate MD");
        return rc;
    }
    VID out;
    out.setHashAlg(hashOid, nullptr);
    out.setVirtualID(h2);
    // With a null vid, the hash is still computed and the encoding is thrown away.
    if (vid != nullptr)
        *vid = out.doASNEncoding();
    return 0;
}

int ctVID::verifyVID(OctetArray& vid, char* idn, OctetArray& randomNum, bool* matched)
{
    VID in;
    int rc = in.doASNDecoding(vid);
    if (rc != 0) {
        // A decode failure passes the VID decoder's own code and message through.
        setDebugMsg(__FILE__, __LINE__, kVerifyFn, rc, in.getDebugMsg());
        return rc;
    }
    const char* alg = in.getHashAlg();
    std::string hashOid = alg ? alg : "";
    // An empty random number is rejected with 5002 before the algorithm is looked up.
    if (randomNum.getOctetLength() == 0) {
        QL_TRACE(*this, kVerifyFn, 5002, "Fail to Bring Random value in VID");
        return 5002;
    }
    int hashId = 0;
    if (qltoolkit::CComUTIL::VX_GetHASHAlgorithm(hashOid.c_str(), &hashId) != 0) {
        QL_TRACE(*this, kMakeFn, 3411, "Not Support Algorithm");
        return 3411;
    }
    OctetArray h2;
    if ((rc = vidDoubleHash(hashId, idn, randomNum, h2)) != 0) {
        QL_TRACE(*this, kVerifyFn, rc, "Fail to Generate MD");
        return rc;
    }
    // matched is set on both outcomes, and a mismatch also returns 3417, so either one tells the
    // caller the result.
    bool same = sameBytes(in.getVirtualID(), h2);
    if (matched != nullptr)
        *matched = same;
    if (!same) {
        QL_TRACE(*this, kMakeFn, 3417, "Fail To Valid Signature");
        return 3417;
    }
    return 0;
}

// --------------------------------------------------- KCAC_EncryptedContent

KCAC_EncryptedContent::~KCAC_EncryptedContent()
{
    // Both buffers are zeroed before they are released.
    if (randomNum_.getOctetLength() > 0)
        explicit_bzero(randomNum_.getOctetValue(), static_cast<size_t>(randomNum_.getOctetLength()));
    // The encoding carries the random number too.
    if (encoded_.getOctetLength() > 0)
        explicit_bzero(encoded_.getOctetValue(), static_cast<size_t>(encoded_.getOctetLength()));
}

int KCAC_EncryptedContent::doASNDecoding(OctetArray& der)
{
    Tlv seq, vid, bits;
    // Accepts a SEQUENCE holding exactly two elements: a first TLV of any tag, then a BIT STRING
    // whose unused-bits byte is 0 and that ends the SEQUENCE. For example, 03 03 00 AA BB yields
    // the random number AA BB.
    if (!readWhole(der, seq) || seq.tag != 0x30 || !readTlv(seq.content, seq.length, vid) ||
        !readTlv(vid.content + vid.length, seq.length - vid.total, bits) ||
        vid.total + bits.total != seq.length || bits.tag != 0x03 || bits.length < 1 ||
        bits.content[0] != 0) {
        QL_TRACE(*this, "KCAC_EncryptedContent::doASNDecoding", 3107, "Invalid Sequence");
        return 3107;
    }
    // vid_ keeps the first element's full TLV, tag included.
    vid_ = arrayOf(bytesOf(vid));
    randomNum_.setOctetValue(bits.content + 1, static_cast<int>(bits.length - 1));
    return 0;
}

OctetArray& KCAC_EncryptedContent::doASNEncoding()
{
    // The BIT STRING body is a zero unused-bits byte followed by the random number. Both temporary
    // strings hold that number and are wiped once encoded_ is built.
    std::string bits(1, '\0');
    bits += bytesOf(randomNum_);
    std::string body = bytesOf(vid_) + tlv(0x03, bits);
    encoded_ = arrayOf(tlv(0x30, body));
    wipe(bits);
    wipe(body);
    return encoded_;
}

// ------------------------------------------------------------ EncryptedVID

int EncryptedVID::setVidHashAlg(const char* oid, OctetArray* parameters)
{
    int rc = vidHashAlg_.setAlgorithm(oid);
    // Parameters are set only when given. The hash algorithm is marked present whatever
    // setAlgorithm returns, and its code is passed back.
    if (parameters != nullptr)
        vidHashAlg_.setParameters(*parameters);
    vidHashAlgPresent_ = true;
    return rc;
}

int EncryptedVID::setVidEncAlg(const char* oid, OctetArray* parameters)
{
    int rc = vidEncAlg_.setAlgorithm(oid);
    if (parameters != nullptr)
        vidEncAlg_.setParameters(*parameters);
    return rc;
}

int EncryptedVID::doASNDecoding(OctetArray& der)
{
    const char fn[] = "EncryptedVID::doASNDecoding";
    // Presence and version are reset first, so values from an earlier decode do not carry over.
    vidHashAlgPresent_ = false;
    version_ = 0;
    Tlv seq;
    if (!readWhole(der, seq) || seq.tag != 0x30) {
        QL_TRACE(*this, fn, 3107, "Invalid Sequence");
        return 3107;
    }
    std::vector<Tlv> elements;
    const unsigned char* p = seq.content;
    size_t left = seq.length;
    // At most six elements are collected. If bytes are left over after that, the length check
    // below rejects the sequence.
    while (left > 0 && elements.size() < 6) {
        Tlv t;
        if (!readTlv(p, left, t)) {
            QL_TRACE(*this, fn, 3107, "Invalid Sequence");
            return 3107;
        }
        elements.push_back(t);
        p += t.total;
        left -= t.total;
    }
    // The full form leads with [0] version; the form sent to a CA has only
    // the encryption algorithm, certID and ciphertext.
    bool full = elements.size() == 5 && elements[0].tag == 0xA0;
    bool sent = elements.size() == 3 && left == 0 && elements[0].tag == 0xA2 &&
                elements[1].tag == 0xA3 && elements[2].tag == 0xA4;
    if ((!full && !sent) || left != 0) {
        QL_TRACE(*this, fn, 3107, "Wrong asnSequence count");
        return 3107;
    }
    bool haveEnc = false, haveCert = false, haveCipher = false;
    for (const Tlv& e : elements) {
        Tlv inner;
        // Each context element must wrap exactly one inner TLV that fills it.
        if (!readTlv(e.content, e.length, inner) || inner.total != e.length) {
            QL_TRACE(*this, fn, 3107, "Invalid element");
            return 3107;
        }
        OctetArray innerDer = arrayOf(bytesOf(inner));
        switch (e.tag) {
        case 0xA0: {
            if (inner.tag != 0x02 || inner.length < 1 || inner.length > 4) {
                QL_TRACE(*this, fn, 3107, "Invalid version");
                return 3107;
            }
            // The version is read as a signed big-endian value of 1 to 4 bytes, starting from -1
            // when the top bit is set. For example, 02 01 FF gives -1 and 02 02 01 00 gives 256.
            int v = (inner.content[0] & 0x80) ? -1 : 0;
            for (size_t i = 0; i < inner.length; ++i)
                v = static_cast<int>((static_cast<unsigned>(v) << 8) | inner.content[i]);
            version_ = v;
            break;
        }
        case 0xA1:
            if (vidHashAlg_.doASNDecoding(innerDer) != 0) {
                QL_TRACE_FROM(*this, fn, 3107, vidHashAlg_, "Invalid vidHashAlg");
                return 3107;
            }
            vidHashAlgPresent_ = true;
            break;
        case 0xA2:
            if (vidEncAlg_.doASNDecoding(innerDer) != 0) {
                QL_TRACE_FROM(*this, fn, 3107, vidEncAlg_, "Invalid vidEncAlg");
                return 3107;
            }
            haveEnc = true;
            break;
        case 0xA3:
            if (inner.tag != 0x30) {
                QL_TRACE(*this, fn, 3107, "Invalid certID");
                return 3107;
            }
            // certID_ keeps the inner SEQUENCE's full DER, while encryptedVID_ below keeps only
            // the OCTET STRING's content.
            certID_ = innerDer;
            haveCert = true;
            break;
        case 0xA4:
            if (inner.tag != 0x04) {
                QL_TRACE(*this, fn, 3107, "Invalid encryptedVID");
                return 3107;
            }
            encryptedVID_.setOctetValue(inner.content, static_cast<int>(inner.length));
            haveCipher = true;
            break;
        default:
            break;
        }
    }
    // The encryption algorithm, certID and ciphertext are required. The version and hash algorithm
    // stay optional, and a tag this switch does not handle is skipped.
    if (!haveEnc || !haveCert || !haveCipher) {
        QL_TRACE(*this, fn, 3107, "Missing element");
        return 3107;
    }
    return 0;
}

OctetArray& EncryptedVID::doASNEncoding()
{
    // The encoding always emits the three-element sent form. The version and vidHashAlg are left
    // out even when they were set or decoded.
    std::string body = tlv(0xA2, bytesOf(vidEncAlg_.doASNEncoding()));
    body += tlv(0xA3, bytesOf(certID_));
    body += tlv(0xA4, tlv(0x04, bytesOf(encryptedVID_)));
    encoded_ = arrayOf(tlv(0x30, body));
    return encoded_;
}

// ----------------------------------------------------------- CtEncrypedVID

int CtEncrypedVID::makeEncryptedVID(char* idn, OctetArray& randomNum, OctetArray& certID,
                                    OctetArray& caPublicKey, char* encAlgOid, char* hashOid,
                                    OctetArray* out)
{
    int hashId = 0;
    // The hash OID is checked, returning 3406, before hashing. The encryption OID is checked only
    // after the content is built.
    if (hashOid == nullptr || qltoolkit::CComUTIL::VX_GetHASHAlgorithm(hashOid, &hashId) != 0) {
        QL_TRACE(*this, kEncFn, 3406, "Not Support Algorithm");
        return 3406;
    }
    OctetArray h2;
    int rc = vidDoubleHash(hashId, idn, randomNum, h2);
    if (rc != 0) {
        QL_TRACE(*this, kEncFn, rc, "Fail To MD");
        return rc;
    }
    VID vid;
    vid.setHashAlg(hashOid, nullptr);
    vid.setVirtualID(h2);
    KCAC_EncryptedContent content;
    content.setVid(vid.doASNEncoding());
    content.setRandomNum(randomNum);
    if (encAlgOid == nullptr || strcmp(encAlgOid, kRsaEncryption) != 0) {
        QL_TRACE(*this, kEncFn, 3408, "Not Support Algorithm");
        return 3408;
    }
    // The key type comes from the public key's DER length. A length outside the known ranges
    // passes 0 on to the encrypt call.
    int keyType = keyTypeOfPublicKey(caPublicKey.getOctetLength());
    OctetArray& plain = content.doASNEncoding();
    int n = 0;
    // A null buffer first asks for the size. A size outside 1 .. 1024 turns a successful query
    // into 3408.
    rc = QLC_AsymmEncrypt(keyType, 32, caPublicKey.getOctetValue(), caPublicKey.getOctetLength(),
                          plain.getOctetValue(), plain.getOctetLength(), nullptr, &n, 0);
    std::vector<unsigned char> cipher;
    if (rc == 0 && n > 0 && n <= 1024) {
        cipher.resize(static_cast<size_t>(n));
        rc = QLC_AsymmEncrypt(keyType, 32, caPublicKey.getOctetValue(),
                              caPublicKey.getOctetLength(), plain.getOctetValue(),
                              plain.getOctetLength(), cipher.data(), &n, 0);
    } else if (rc == 0) {
        rc = 3408;
    }
    // The plaintext holds the random number and is zeroed whether or not encryption succeeded.
    explicit_bzero(plain.getOctetValue(), static_cast<size_t>(plain.getOctetLength()));
    if (rc != 0) {
        QL_TRACE(*this, kEncFn, rc, "Fail To AsymmEncrypt");
        return rc;
    }
    EncryptedVID result;
    // The version and hash algorithm set here are not written out, because doASNEncoding emits
    // only the encryption algorithm, certID and ciphertext.
    result.setVersion(0);
    result.setVidHashAlg(hashOid, nullptr);
    result.setVidEncAlg(encAlgOid, nullptr);
    result.setCertID(certID);
    OctetArray c(cipher.data(), n);
    result.setencryptedVID(c);
    if (out != nullptr)
        *out = result.doASNEncoding();
    return 0;
}

int CtEncrypedVID::verifyEncryptedVID(OctetArray& encryptedVid, char* idn, OctetArray& key,
                                      bool* matched)
{
    EncryptedVID in;
    int rc = in.doASNDecoding(encryptedVid);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, kDecFn, rc, in.getDebugMsg());
        return rc;
    }
    const char* enc = in.getVidEncAlg();
    if (enc == nullptr || strcmp(enc, kRsaEncryption) != 0) {
        QL_TRACE(*this, kDecFn, 3408, "Not Support Algorithm");
        return 3408;
    }
    // The CA opens the content with its private key.
    int keyType = keyTypeOfPrivateKey(key);
    OctetArray& cipher = in.getEncryptedVID();
    int n = 0;
    // The same two-call pattern as encryption, except that a size outside 1 .. 1024 becomes 3107.
    rc = QLC_AsymmDecrypt(keyType, 31, key.getOctetValue(), key.getOctetLength(),
                          cipher.getOctetValue(), cipher.getOctetLength(), nullptr, &n);
    std::vector<unsigned char> plain;
    if (rc == 0 && n > 0 && n <= 1024) {
        plain.resize(static_cast<size_t>(n));
        rc = QLC_AsymmDecrypt(keyType, 31, key.getOctetValue(), key.getOctetLength(),
                              cipher.getOctetValue(), cipher.getOctetLength(), plain.data(), &n);
    } else if (rc == 0) {
        rc = 3107;
    }
    if (rc != 0) {
        QL_TRACE(*this, kDecFn, rc, "Fail to Decrypt Encrypted VID");
        return rc;
    }
    // The decrypted bytes are copied into content and then zeroed. content itself is zeroed right
    // after it is decoded, whether or not the decode succeeds.
    OctetArray content(plain.data(), n);
    explicit_bzero(plain.data(), plain.size());
    KCAC_EncryptedContent opened;
    rc = opened.doASNDecoding(content);
    explicit_bzero(content.getOctetValue(), static_cast<size_t>(content.getOctetLength()));
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, kDecFn, rc, opened.getDebugMsg());
        return rc;
    }
    VID vid;
    // The VID inside the opened content is decoded in turn. Its hash algorithm, not the outer
    // vidHashAlg, selects the hash.
    if ((rc = vid.doASNDecoding(opened.getVid())) != 0) {
        setDebugMsg(__FILE__, __LINE__, kDecFn, rc, vid.getDebugMsg());
        return rc;
    }
    int hashId = 0;
    const char* alg = vid.getHashAlg();
    if (alg == nullptr || qltoolkit::CComUTIL::VX_GetHASHAlgorithm(alg, &hashId) != 0) {
        QL_TRACE(*this, kDecFn, 3411, "Not Support Algorithm");
        return 3411;
    }
    OctetArray h2;
    if ((rc = vidDoubleHash(hashId, idn, opened.getRandomNum(), h2)) != 0) {
        QL_TRACE(*this, kDecFn, rc, "Fail to Generate MD");
        return rc;
    }
    // Unlike verifyVID, a mismatch still returns 0 and only matched reports it. With a null
    // matched, the comparison result is lost.
    if (matched != nullptr)
        *matched = sameBytes(vid.getVirtualID(), h2);
    return 0;
}

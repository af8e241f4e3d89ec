/*
 * Helpers shared by the enveloped- and encrypted-data engines. A static table maps toolkit cipher
 * ids to crypto-core parameters and OIDs. symmetric runs a cipher in two calls, size then data,
 * into a fresh block that replaces `out` only on success. unwrapContentKey always yields a key of
 * the requested length, choosing by mask between the RSA-unwrapped bytes and random bytes. The
 * remaining functions read and write EncryptedContentInfo and ContentInfo layers, and appendHeader
 * and splitSpans build or split TLVs directly on byte buffers.
 */
#include "pkcs7/EnvelopeSupport.h"

#include "ASN1/asnInteger.h"
#include "ASN1/asnOctetString.h"
#include "ASN1/asnSequence.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/StructureSupport.h"
#include "interface/QLTContext.h"
#include "pkcs12/EncryptedData.h"

#include <cstring>
#include <memory>
#include <vector>

using qltoolkit::OctetArray;

namespace qlenvelope {

namespace {

// Each row is {id, cipher, mode, oid, keyBytes, blockBytes}; lookup returns the first row whose id
// matches, so ids must stay distinct.
const ContentCipher kCiphers[] = {
    {1012, 430, 14, "1.2.840.113549.3.7", 24, 8},
    {1021, 440, 13, "1.2.410.200004.1.3", 16, 16},
    {1022, 440, 14, "1.2.410.200004.1.4", 16, 16},
    {1032, 450, 14, "2.16.840.1.101.3.4.1.2", 16, 16},
    {1041, 460, 13, "1.2.410.100001.1.19", 16, 16},
    {1042, 460, 14, "1.2.410.100001.1.20", 16, 16},
};

} // namespace

// Returns a pointer into the static table, which lives for the whole program; an unknown id gives
// null.
const ContentCipher* contentCipherById(int algorithmId)
{
    for (const auto& c : kCiphers)
        if (c.id == algorithmId)
            return &c;
    return nullptr;
}

int symmetric(bool encrypt, int cipher, int mode, const unsigned char* key, int keyLength,
              const unsigned char* iv, int ivLength, const unsigned char* in, int inLength,
              OctetArray* out)
{
    // Choosing the function once keeps the sizing call and the writing call identical for both
    // directions.
    auto call = encrypt ? QLC_Encrypt : QLC_Decrypt;
    int len = 0;
    int rc = call(cipher, mode, 23, key, keyLength, iv, ivLength, in, inLength, nullptr, &len);
    if (rc != 0)
        return rc;
    // A negative size from the core is reported as 1008 and never reaches the allocator.
    if (len < 0)
        return 1008;
    // The core writes straight into the block `out` then takes over (no
    // scratch copy); the size asked for is an upper bound, so the block is
    // cut to the length written. A failure leaves `out` as it was and the
    // block is wiped on release (the core has wiped it already).
    OctetArray result;
    // A zero size still allocates one byte, so buf is a real pointer; the core is then told the
    // block's true length through `len`.
    unsigned char* buf = result.allocateForWrite(len > 0 ? len : 1);
    if (buf == nullptr)
        return 1008;
    int room = result.getOctetLength();
    len = room;
    rc = call(cipher, mode, 23, key, keyLength, iv, ivLength, in, inLength, buf, &len);
    // A written length that is negative or larger than the block counts as failure even when the
    // core returned 0.
    if (rc == 0 && (len < 0 || len > room))
        rc = 1008;
    // Only a success with output replaces `out`. For example, with room 32 and 27 bytes written
    // after padding, the block is cut to 27 and swapped in; an empty result returns 0 and leaves
    // `out` as it was.
    if (rc == 0 && len > 0) {
        result.truncate(len);
        out->swap(result);
    }
    return rc;
}

namespace {

// Picks `a` where `useA` is set, else `b`, over n bytes without a branch
// on the secret choice.
void select(unsigned char* out, const unsigned char* a, const unsigned char* b, int n, bool useA)
{
    // true becomes -1, which casts to 0xFF, and false becomes 0x00, so each byte comes wholly from
    // `a` or wholly from `b`.
    unsigned char mask = static_cast<unsigned char>(-static_cast<int>(useA));
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>((a[i] & mask) | (b[i] & ~mask));
}

} // namespace

int unwrapContentKey(int keyType, int scheme, OctetArray& privateKey, OctetArray& encryptedKey,
                     int keyBytes, OctetArray* contentKey)
{
    // A nonpositive key length returns 1008 before any random or RSA work.
    if (keyBytes <= 0)
        return 1008;
    OctetArray randomKey;
    {
        std::vector<unsigned char> r(size_t(keyBytes), 0);
        // The random key is made before the unwrap, so whether the generator runs never depends on
        // the unwrap's outcome; its failure code is returned with contentKey unchanged.
        int rc = QLC_GenRandom(103, keyBytes, r.data());
        if (rc != 0)
            return rc;
        randomKey.setOctetValue(r.data(), keyBytes);
        qlt::wipe(r.data(), r.size());
    }
    int len = 0;
    int keyRc = QLC_AsymmDecrypt(keyType, scheme, privateKey.getOctetValue(), privateKey.getOctetLength(),
                                 encryptedKey.getOctetValue(), encryptedKey.getOctetLength(), nullptr,
                                 &len);
    // The buffer is at least keyBytes+2 long even when the size query failed, so select can always
    // read keyBytes bytes from it. For example, keyBytes 16 with a reported len of 256 gives 258
    // bytes.
    std::vector<unsigned char> unwrapped(size_t(len > keyBytes ? len : keyBytes) + 2, 0);
    if (keyRc == 0)
        keyRc = QLC_AsymmDecrypt(keyType, scheme, privateKey.getOctetValue(),
                                 privateKey.getOctetLength(), encryptedKey.getOctetValue(),
                                 encryptedKey.getOctetLength(), unwrapped.data(), &len);
    // Accepted only when decryption succeeded and produced exactly keyBytes bytes; 24 unwrapped
    // bytes against keyBytes 16 select the random key.
    bool good = keyRc == 0 && len == keyBytes;
    OctetArray key(randomKey);
    // Overwrites key's keyBytes bytes in place with whichever source the mask picks.
    select(key.getOctetValue(), unwrapped.data(), randomKey.getOctetValue(), keyBytes, good);
    // The unwrapped bytes are wiped whichever key was chosen.
    qlt::wipe(unwrapped.data(), unwrapped.size());
    contentKey->setOctetValue(key);
    return 0;
}

int readEncryptedContentInfo(CToolkitBase& self, const char* fn, OctetArray& der, std::string* oid,
                             OctetArray* iv, OctetArray* content, bool contentElsewhere)
{
    EncryptedContentInfo eci;
    int rc = eci.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, eci, "failed to decode EncryptedContentInfo");
        return rc;
    }
    AlgorithmIdentifier alg;
    rc = alg.doASNDecoding(eci.getOtContentEncryptionAlgorithm());
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, alg, "failed to decode contentEncryptionAlgorithm");
        return rc;
    }
    const char* text = alg.getAlgorithm();
    oid->assign(text ? text : "");
    // Cleared first, so absent or NULL parameters leave an empty IV.
    iv->clearOctetValue();
    OctetArray& params = alg.getParameters();
    // No IV when the parameters are missing, empty, or exactly the two bytes 05 00. Parameters
    // such as 04 10 followed by 16 bytes decode as an OCTET STRING and give a 16-byte IV.
    bool none = !alg.getParametersPresent() || params.getOctetLength() == 0 ||
                (params.getOctetLength() == 2 && params.getOctetValue()[0] == 0x05 &&
                 params.getOctetValue()[1] == 0x00);
    if (!none) {
        qltoolkit::asnOctetString os;
        OctetArray copy(params);
        rc = qlstruct::decodeUntagged(os, copy);
        if (rc != 0) {
            QL_TRACE_FROM(self, fn, rc, os, "failed to decode the IV");
            return rc;
        }
        iv->setOctetValue(os.contentData(), os.contentLength());
    }
    // Returns after `oid` and `iv` are set; `content` is not touched.
    if (contentElsewhere)
        return 0;
    // Missing or empty encrypted content returns 3107.
    if (!eci.getEncryptedContentPresent() || eci.getEncryptedContent().getOctetLength() <= 0) {
        QL_TRACE(self, fn, 3107, "no encrypted content");
        return 3107;
    }
    content->setOctetValue(eci.getEncryptedContent());
    return 0;
}

void writeEncryptedContentInfo(int contentType, const char* oid, const unsigned char* iv,
                               int ivLength, OctetArray& ciphertext, OctetArray* out)
{
    qltoolkit::asnOctetString ivString;
    // A null iv still writes parameters, as a zero-length OCTET STRING.
    ivString.setValue(iv, iv ? ivLength : 0);
    EncryptedContentInfo eci;
    // Any contentType other than 2 is written as data.
    eci.setContentType(contentType == 2 ? kIdSignedData : kIdData);
    eci.setContentEncryptionAlgorithm(oid, ivString.doASNEncoding());
    eci.setEncryptedContent(ciphertext);
    out->setOctetValue(eci.doASNEncoding());
}

// If the input decodes as a ContentInfo, its type decides the result. Otherwise the input must be
// a SEQUENCE whose first element is the INTEGER bareVersion, and then it is passed on whole.
int unwrapMessage(CToolkitBase& self, const char* fn, OctetArray& input, const char* typeOid,
                  int bareVersion, OctetArray* inner)
{
    ContentInfo ci;
    if (ci.doASNDecoding(input) == 0) {
        const char* type = ci.getContentType();
        // A ContentInfo with no type text has taken in a bare structure, so the whole input
        // becomes the inner message.
        if (type == nullptr || type[0] == '\0') {
            inner->setOctetValue(input);
            return 0;
        }
        if (strcmp(type, typeOid) != 0) {
            QL_TRACE(self, fn, 3333, "Invalid Content Type.");
            return 3333;
        }
        inner->setOctetValue(ci.getContent());
        return 0;
    }
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(input);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, seq, "failed to decode ContentInfo");
        return rc;
    }
    qltoolkit::asnInteger version;
    // An empty SEQUENCE returns 3107 before element 0 is read.
    if (seq.contentLength() <= 0 || seq.getCount() < 1) {
        QL_TRACE(self, fn, 3107, "failed to decode ContentInfo");
        return 3107;
    }
    rc = qlstruct::decodeUntagged(version, seq.getValue(0));
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, version, "failed to decode ContentInfo");
        return rc;
    }
    // For example, bareVersion 0 against a leading INTEGER 2 returns 3107.
    if (version.getIntValue() != bareVersion) {
        QL_TRACE(self, fn, 3107, "failed to decode ContentInfo");
        return 3107;
    }
    inner->setOctetValue(input);
    return 0;
}

// Short form below 128: length 5 gives the single byte 05, while length 300 gives 82 01 2C.
void appendHeader(std::vector<unsigned char>& out, unsigned char tag, size_t length)
{
    out.push_back(tag);
    if (length < 0x80) {
        out.push_back(static_cast<unsigned char>(length));
        return;
    }
    unsigned char bytes[8];
    int k = 0;
    // Collects length bytes least significant first, then pushes them back in reverse so the
    // length is big-endian, after a count byte of 0x80 ORed with k.
    for (size_t v = length; v > 0; v >>= 8)
        bytes[k++] = static_cast<unsigned char>(v & 0xFF);
    out.push_back(static_cast<unsigned char>(0x80 | k));
    while (k > 0)
        out.push_back(bytes[--k]);
}

// The outer TLV must carry `tag` and fill exactly n bytes. Each child is recorded as a pointer
// into `p` plus its full size, header included.
bool splitSpans(const unsigned char* p, int n, unsigned char tag, std::vector<Span>* out)
{
    out->clear();
    unsigned char t = 0;
    int header = 0, total = 0;
    if (!qlstruct::firstTLV(p, n, &t, &header, &total) || t != tag || total != n)
        return false;
    const unsigned char* q = p + header;
    int left = n - header;
    while (left > 0) {
        // A child the reader rejects, or one with tag 0, fails the whole split; `out` keeps the
        // children found up to that point.
        if (!qlstruct::firstTLV(q, left, &t, &header, &total) || t == 0)
            return false;
        out->push_back({q, total});
        q += total;
        left -= total;
    }
    return true;
}

}  // namespace qlenvelope

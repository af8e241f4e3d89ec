/*
 * Builds and opens CMS EnvelopedData whose recipients use RSA key transport. Making takes two
 * steps: setRecipientInfo queues up to kMaxRecipients certificates, each with its key-encryption
 * OID. makeEnvelopedData then wraps the caller's content key for each recipient and lays out the
 * DER around a ciphertext that is encrypted straight into the output buffer. Opening is ordered
 * too: setEnvelopedData parses the message and stores the recipient infos, identifiers, version,
 * IV, content OID and a view of the ciphertext. getRecipientIdentifier and OpenEnvelopedData then
 * work from that state. The Parsing methods and DecryptEncryptedContentByDCNKey serve
 * single-recipient messages whose content key is unwrapped elsewhere.
 */
#include "pkcs7/CtEnvelopedData.h"

#include "ASN1/asnOctetString.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/StructureSupport.h"
#include "interface/QLTContext.h"
#include "pkcs7/EnvelopeSupport.h"
#include "pkcs7/EnvelopedData.h"
#include "pkcs7/RSAPrivateKey.h"
#include "pkcs7/RSAPublicKey.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/IssuerAndSerialNumber.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"
#include "util/CComUTIL.h"

#include <algorithm>
#include <cstring>
#include <vector>

using qltoolkit::CComUTIL;
using qltoolkit::OctetArray;
using qltoolkit::OctetView;
using namespace qlenvelope;

namespace {

// These function names are passed to QL_TRACE to tag each error with the method that raised it.
const char kSetRecipient[] = "CtEnvelopedData::setRecipientInfo";
const char kMake[] = "CtEnvelopedData::makeEnvelopedData";
const char kSet[] = "CtEnvelopedData::setEnvelopedData";
const char kOpen[] = "CtEnvelopedData::OpenEnvelopedData";
const char kParsing[] = "CtEnvelopedData::ParsingEnvelopedData";
const char kParsing2[] = "CtEnvelopedData::ParsingEnvelopedData2";
const char kDcn[] = "CtEnvelopedData::DecryptEncryptedContentByDCNKey";

// These OIDs are compared as dotted strings against decoded values with strcmp.
const char kSubjectKeyId[] = "2.5.29.14";
const char kRsaOaep[] = "1.2.840.113549.1.1.7";
const char kMgf1[] = "1.2.840.113549.1.1.8";
const char kPSpecified[] = "1.2.840.113549.1.1.9";
const char kSha256[] = "2.16.840.1.101.3.4.2.1";

// Only the first byte is tested; an empty info counts as not key transport, so it is stored but
// never decoded or opened.
bool isKeyTransport(const OctetArray& recipientInfo)
{
    // KeyTransRecipientInfo is the only untagged choice of RecipientInfo;
    // key agreement, KEK, password and other recipients carry [1] to [4].
    return recipientInfo.getOctetLength() > 0 && recipientInfo.getOctetValue()[0] == 0x30;
}

// True when the parameters are absent, empty, or exactly the DER NULL encoding 05 00.
bool absentOrNull(AlgorithmIdentifier& alg)
{
    OctetArray& p = alg.getParameters();
    return !alg.getParametersPresent() || p.getOctetLength() == 0 ||
           (p.getOctetLength() == 2 && p.getOctetValue()[0] == 0x05 && p.getOctetValue()[1] == 0x00);
}

// True only if der decodes as an AlgorithmIdentifier naming kSha256 with absent or NULL
// parameters; a decode failure yields false.
bool isSha256(OctetArray& der)
{
    AlgorithmIdentifier alg;
    OctetArray copy(der);
    return alg.doASNDecoding(copy) == 0 && alg.getAlgorithm() != nullptr &&
           strcmp(alg.getAlgorithm(), kSha256) == 0 && absentOrNull(alg);
}

// The crypto core's OAEP is SHA-256 with MGF1-SHA-256 and an empty label;
// RSAES-OAEP-params naming anything else (the SHA-1 defaults included)
// would unwrap to a wrong key, so they are refused before the key is used.
bool oaepParamsSupported(AlgorithmIdentifier& keyAlg)
{
    if (absentOrNull(keyAlg))
        return false;  // all defaults: SHA-1
    // The parameters are split into their top-level elements. Each element must be an explicit
    // [0], [1] or [2] in strictly rising order, so a repeated or reordered field is refused: [1]
    // followed by [0] fails because 0 <= last, which is 1.
    qlstruct::DerList fields;
    CToolkitBase scratch;
    OctetArray params(keyAlg.getParameters());
    if (fields.decode(scratch, "oaep", params, false) != 0)
        return false;
    bool hash = false, mgf = false;
    int last = -1;
    for (int i = 0; i < fields.count(); ++i) {
        OctetArray& f = fields.at(i);
        int tag = f.getOctetValue()[0];
        int number = tag - 0xA0;
        if (tag < 0xA0 || tag > 0xA2 || number <= last)
            return false;
        last = number;
        qltoolkit::asnObject outer;
        qltoolkit::asnTLV t;
        // The explicit tag must span the whole element, and its content becomes the inner value
        // checked against the single setting the core supports.
        if (outer.divideASN(f.getOctetValue(), f.getOctetLength(), &t) != 0 ||
            t.totalLength != f.getOctetLength())
            return false;
        OctetArray inner(f.getOctetValue() + t.headerLength, t.contentLength);
        if (number == 0) {
            hash = isSha256(inner);
            if (!hash)
                return false;
        } else if (number == 1) {
            AlgorithmIdentifier m;
            if (m.doASNDecoding(inner) != 0 || m.getAlgorithm() == nullptr ||
                strcmp(m.getAlgorithm(), kMgf1) != 0 || !isSha256(m.getParameters()))
                return false;
            mgf = true;
        } else {
            // pSourceAlgorithm: only the empty label the core uses.
            AlgorithmIdentifier s;
            if (s.doASNDecoding(inner) != 0 || s.getAlgorithm() == nullptr ||
                strcmp(s.getAlgorithm(), kPSpecified) != 0)
                return false;
            OctetArray& label = s.getParameters();
            if (!(label.getOctetLength() == 2 && label.getOctetValue()[0] == 0x04 &&
                  label.getOctetValue()[1] == 0x00))
                return false;
        }
    }
    // Both hash and MGF must be named, because an omitted one means the SHA-1 default;
    // pSourceAlgorithm may be left out since its default is already the empty label.
    return hash && mgf;
}

// The EnvelopedData of `message` (in its ContentInfo or bare) with the
// ciphertext cut out of its EncryptedContentInfo; `content` points at the
// ciphertext inside `message`. The structure readers then see a message of
// a few hundred bytes, however large the document. False for anything but
// the plain layout; the copying readers take those and report any fault.
bool stripContent(const unsigned char* p, int n, OctetArray* stub, Span* content)
{
    // This fixed OID element marks the ContentInfo wrapper and is compared byte for byte with the
    // first child.
    static const unsigned char kOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x03};
    std::vector<Span> top;
    // Each splitSpans call yields the child elements of one constructed element with the given
    // tag; a failure means the layout is left to the copying readers.
    if (!splitSpans(p, n, 0x30, &top) || top.empty())
        return false;
    Span ed{p, n};
    // Two children led by the OID form a ContentInfo, whose single [0] child is the EnvelopedData;
    // otherwise the message itself must begin with the INTEGER version (tag 02).
    if (top.size() == 2 && top[0].n == int(sizeof kOid) && memcmp(top[0].p, kOid, sizeof kOid) == 0) {
        std::vector<Span> wrap;
        if (!splitSpans(top[1].p, top[1].n, 0xA0, &wrap) || wrap.size() != 1)
            return false;
        ed = wrap[0];
    } else if (top[0].p[0] != 0x02) {
        return false;
    }
    std::vector<Span> el;
    if (!splitSpans(ed.p, ed.n, 0x30, &el) || el.size() < 3)
        return false;
    // A context-specific second element is originatorInfo, which moves EncryptedContentInfo from
    // index 2 to 3. For example, version, [0] originatorInfo, recipientInfos, ECI gives e = 3.
    size_t e = (el[1].p[0] & 0xC0) == 0x80 ? 3 : 2;
    if (e >= el.size())
        return false;
    std::vector<Span> eci;
    // The ECI must have exactly three children: content type, algorithm, and a non-empty primitive
    // [0] or OCTET STRING. A constructed, chunked content does not match and falls back.
    if (!splitSpans(el[e].p, el[e].n, 0x30, &eci) || eci.size() != 3)
        return false;
    unsigned char tag = 0;
    int header = 0, total = 0;
    if ((eci[2].p[0] != 0x80 && eci[2].p[0] != 0x04) ||
        !qlstruct::firstTLV(eci[2].p, eci[2].n, &tag, &header, &total) || total - header <= 0)
        return false;
    *content = {eci[2].p + header, total - header};
    std::vector<unsigned char> body;
    // Every element is copied as it stands except the ECI, which gets a new SEQUENCE header sized
    // for its first two children only.
    for (size_t i = 0; i < el.size(); ++i) {
        if (i != e) {
            body.insert(body.end(), el[i].p, el[i].p + el[i].n);
            continue;
        }
        appendHeader(body, 0x30, size_t(eci[0].n + eci[1].n));
        body.insert(body.end(), eci[0].p, eci[0].p + eci[0].n);
        body.insert(body.end(), eci[1].p, eci[1].p + eci[1].n);
    }
    std::vector<unsigned char> out;
    // The stub is always a bare EnvelopedData, even when the input was wrapped in a ContentInfo.
    appendHeader(out, 0x30, body.size());
    out.insert(out.end(), body.begin(), body.end());
    stub->setOctetValue(out.data(), int(out.size()));
    return true;
}

} // namespace

CtEnvelopedData::CtEnvelopedData() = default;
CtEnvelopedData::~CtEnvelopedData() = default;

// ---- making ----

int CtEnvelopedData::setRecipientInfo(OctetArray* certificate, const char* keyEncryptionOid)
{
    // The size limit is checked before the null test, so a full list reports 3302 even for null
    // input.
    if (static_cast<int>(certificates_.size()) >= kMaxRecipients) {
        QL_TRACE(*this, kSetRecipient, 3302, "Wrong Recipient Size");
        return 3302;
    }
    if (certificate == nullptr || keyEncryptionOid == nullptr) {
        QL_TRACE(*this, kSetRecipient, 1008, "invalid input data");
        return 1008;
    }
    certificates_.emplace_back(*certificate);
    keyEncryptionOids_.emplace_back(keyEncryptionOid);
    // The certificate, TBSCertificate and Extensions are decoded only to report a malformed
    // certificate early; the results are discarded, and makeEnvelopedData decodes them again.
    Certificate cert;
    int rc = cert.doASNDecoding(*certificate);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kSetRecipient, rc, cert, "failed to decode certificate");
        return rc;
    }
    TBSCertificate tbs;
    rc = tbs.doASNDecoding(cert.getTbsCertificate());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kSetRecipient, rc, tbs, "failed to decode TBSCertificate");
        return rc;
    }
    Extensions exts;
    rc = exts.doASNDecoding(tbs.getExtensions());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kSetRecipient, rc, exts, "failed to decode Extensions");
        return rc;
    }
    return 0;
}

int CtEnvelopedData::makeEnvelopedData(int version, int algorithmId, const unsigned char* key,
                                       int keyLength, const unsigned char* iv, int ivLength,
                                       const unsigned char* data, int dataLength, OctetArray* out)
{
    // Version 2 identifies recipients by subjectKeyIdentifier and version 0 by issuer and serial
    // number; the value is also written into each KeyTransRecipientInfo and the EnvelopedData.
    if (version != 0 && version != 2) {
        QL_TRACE(*this, kMake, 3430, "Invalid envelopedData version");
        return 3430;
    }
    if (certificates_.empty()) {
        QL_TRACE(*this, kMake, 3329, "Invalid RecipientInfo");
        return 3329;
    }
    const ContentCipher* alg = contentCipherById(algorithmId);
    if (alg == nullptr) {
        QL_TRACE(*this, kMake, 3402, "Not Support Decrypt Algorithm");
        return 3402;
    }
    RecipientInfos infos;
    // Each queued certificate becomes one KeyTransRecipientInfo, in the order setRecipientInfo
    // received them; keyEncryptionOids_[r] pairs with certificates_[r].
    for (size_t r = 0; r < certificates_.size(); ++r) {
        Certificate cert;
        int rc = cert.doASNDecoding(certificates_[r]);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kMake, rc, cert, "failed to decode certificate");
            return rc;
        }
        TBSCertificate tbs;
        rc = tbs.doASNDecoding(cert.getTbsCertificate());
        if (rc != 0) {
            QL_TRACE_FROM(*this, kMake, rc, tbs, "failed to decode TBSCertificate");
            return rc;
        }
        SubjectPublicKeyInfo spki;
        rc = spki.doASNDecoding(tbs.getSubjectPublicKeyInfo());
        if (rc != 0) {
            QL_TRACE_FROM(*this, kMake, rc, spki, "failed to decode SubjectPublicKeyInfo");
            return rc;
        }
        OctetArray transportKey(spki.getSubjectPublicKey());
        Extensions exts;
        rc = exts.doASNDecoding(tbs.getExtensions());
        if (rc != 0) {
            QL_TRACE_FROM(*this, kMake, rc, exts, "failed to decode Extensions");
            return rc;
        }
        OctetArray keyId;
        bool keyIdSeen = false;
        // If several extensions carry the subjectKeyIdentifier OID, the last one wins.
        for (int i = 0; i < exts.getCounter(); ++i) {
            Extension ext;
            rc = ext.doASNDecoding(exts.getExtension(i));
            if (rc != 0) {
                QL_TRACE_FROM(*this, kMake, rc, ext, "failed to decode Extension");
                return rc;
            }
            const char* id = ext.getExtnID();
            if (id != nullptr && strcmp(id, kSubjectKeyId) == 0) {
                keyId.setOctetValue(ext.getExtnValue());
                keyIdSeen = true;
            }
        }
        OctetArray rid;
        if (version == 2) {
            if (!keyIdSeen) {
                QL_TRACE(*this, kMake, 3329, "recipient certificate without subjectKeyIdentifier");
                return 3329;
            }
            RecipientIdentifier choice;
            choice.setChoiceValue(keyId, recipientIdentifier_subjectKeyIdentifier);
            rid.setOctetValue(choice.doASNEncoding());
            // The encoded choice must start with the implicit [0] tag (80) of the
            // subjectKeyIdentifier alternative.
            if (rid.getOctetLength() <= 0 || rid.getOctetValue()[0] != 0x80) {
                QL_TRACE(*this, kMake, 3329, "invalid subjectKeyIdentifier");
                return 3329;
            }
        } else {
            IssuerAndSerialNumber ias;
            ias.setIssuer(tbs.getIssuer());
            ias.setSerialNumber(tbs.getSerialNumber());
            rid.setOctetValue(ias.doASNEncoding());
        }
        RSAPublicKey rsa;
        rsa.doASNDecoding(transportKey);
        int keyType = 0;
        // The key-encryption OID and the modulus length select the core's key type; an OID unknown
        // to the mapping is refused with 3401.
        if (CComUTIL::VX_GetASYMMAlgorithm(keyEncryptionOids_[r].c_str(),
                                           rsa.getModulus()->getOctetLength(), &keyType) != 0) {
            QL_TRACE(*this, kMake, 3401, "Not Support Encrypt Algorithm");
            return 3401;
        }
        int len = 0;
        // The first call passes a null output to learn the wrapped length. The buffer gets two
        // spare bytes, and the second call's reported length must not exceed the first, else 1008.
        rc = QLC_AsymmEncrypt(keyType, 32, transportKey.getOctetValue(), transportKey.getOctetLength(),
                              key, keyLength, nullptr, &len, 0);
        std::vector<unsigned char> wrapped(size_t(len > 0 ? len : 0) + 2, 0);
        if (rc == 0)
            rc = QLC_AsymmEncrypt(keyType, 32, transportKey.getOctetValue(),
                                  transportKey.getOctetLength(), key, keyLength, wrapped.data(),
                                  &len, 0);
        if (rc == 0 && (len <= 0 || size_t(len) > wrapped.size() - 2))
            rc = 1008;
        if (rc != 0) {
            QL_TRACE(*this, kMake, rc, "Fail to Encrypt Symm-Key Data");
            return rc;
        }
        KeyTransRecipientInfo ktri;
        ktri.setVersion(version);
        ktri.setRid(rid);
        ktri.setKeyEncryptionAlgorithm(keyEncryptionOids_[r].c_str());
        OctetArray encryptedKey(wrapped.data(), len);
        ktri.setEncryptedKey(encryptedKey);
        infos.setRecipientInfos(ktri.doASNEncoding());
    }
    // Only 0 (ContentInfo wrapper) and 1 (bare) are valid here, unlike CtEncryptedData, which
    // writes any nonzero value bare.
    if (wrapContentInfo_ != 0 && wrapContentInfo_ != 1) {
        QL_TRACE(*this, kMake, 3431, "Invalid envelopedData type");
        return 3431;
    }
    // The message is laid out around the ciphertext, which is encrypted in
    // place: a document of many megabytes is not copied from structure to
    // structure. PKCS#7 padding gives the ciphertext length in advance.
    if (dataLength < 0 || (data == nullptr && dataLength > 0)) {
        QL_TRACE(*this, kMake, 1008, "Fail To Data Encryption");
        return 1008;
    }
    size_t block = size_t(alg->blockBytes);
    // Padding always adds 1 to block bytes. With a 16-byte block, 20 bytes give (1+1)*16 = 32, and
    // 32 bytes give (2+1)*16 = 48.
    size_t ctLen = (size_t(dataLength) / block + 1) * block;
    OctetArray noContent;
    OctetArray eciHead;
    writeEncryptedContentInfo(contentType_, alg->oid, iv, ivLength, noContent, &eciHead);
    // writeEncryptedContentInfo marks the content present; drop the empty
    // [0] element and the SEQUENCE header to keep the two leading elements.
    std::vector<Span> eciParts;
    // eciParts[0] and eciParts[1] are the content type and the algorithm identifier that carries
    // the IV.
    if (!splitSpans(eciHead.getOctetValue(), eciHead.getOctetLength(), 0x30, &eciParts) ||
        eciParts.size() < 2) {
        QL_TRACE(*this, kMake, 1008, "Fail To Data Encryption");
        return 1008;
    }
    std::vector<unsigned char> ctHeader;
    // The primitive [0] header for the ciphertext is sized before a single byte is encrypted.
    appendHeader(ctHeader, 0x80, ctLen);
    // Lengths are built inside out: the ECI body, then the EnvelopedData body, then the optional
    // ContentInfo, each header sized from the totals beneath it.
    size_t eciBody = size_t(eciParts[0].n + eciParts[1].n) + ctHeader.size() + ctLen;
    std::vector<unsigned char> eciStart;
    appendHeader(eciStart, 0x30, eciBody);
    eciStart.insert(eciStart.end(), eciParts[0].p, eciParts[0].p + eciParts[0].n);
    eciStart.insert(eciStart.end(), eciParts[1].p, eciParts[1].p + eciParts[1].n);
    eciStart.insert(eciStart.end(), ctHeader.begin(), ctHeader.end());
    size_t eciTotal = eciStart.size() + ctLen;

    Version v;
    v.setIntValue(version);
    // versionDer and infosDer are references into v and infos, which stay alive until their bytes
    // are copied into head.
    OctetArray& versionDer = v.doASNEncoding();
    OctetArray& infosDer = infos.doASNEncoding();
    size_t edBody = size_t(versionDer.getOctetLength() + infosDer.getOctetLength()) + eciTotal;
    std::vector<unsigned char> head;
    // In the wrapped form, head holds the ContentInfo header, the fixed OID, the [0] header and
    // the EnvelopedData header, in that order.
    if (wrapContentInfo_ == 0) {
        static const unsigned char kOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x03};
        std::vector<unsigned char> edHeader;
        appendHeader(edHeader, 0x30, edBody);
        size_t wrapped = edHeader.size() + edBody;
        std::vector<unsigned char> a0;
        appendHeader(a0, 0xA0, wrapped);
        appendHeader(head, 0x30, sizeof kOid + a0.size() + wrapped);
        head.insert(head.end(), kOid, kOid + sizeof kOid);
        head.insert(head.end(), a0.begin(), a0.end());
        head.insert(head.end(), edHeader.begin(), edHeader.end());
    } else {
        appendHeader(head, 0x30, edBody);
    }
    head.insert(head.end(), versionDer.getOctetValue(), versionDer.getOctetValue() + versionDer.getOctetLength());
    head.insert(head.end(), infosDer.getOctetValue(), infosDer.getOctetValue() + infosDer.getOctetLength());
    head.insert(head.end(), eciStart.begin(), eciStart.end());
    size_t total = head.size() + ctLen;
    // This bound keeps the total within int, the type allocateForWrite and the core's length take.
    if (total > size_t(0x7FFFFFF0)) {
        QL_TRACE(*this, kMake, 1008, "Fail To Data Encryption");
        return 1008;
    }
    // The header and the ciphertext fill the block exactly, so it is not
    // zeroed first; on success it becomes `out`'s contents as it stands.
    OctetArray message;
    unsigned char* m = message.allocateForWrite(int(total));
    if (m == nullptr) {
        QL_TRACE(*this, kMake, 1008, "Fail To Data Encryption");
        return 1008;
    }
    std::copy(head.begin(), head.end(), m);
    // The core must report exactly ctLen bytes written; any other count becomes 1008.
    int len = int(ctLen);  // the room behind the header
    int rc = QLC_Encrypt(alg->cipher, alg->mode, 23, key, keyLength, iv, ivLength, data, dataLength,
                         m + head.size(), &len);
    if (rc == 0 && size_t(len) != ctLen)
        rc = 1008;
    if (rc != 0) {
        QL_TRACE(*this, kMake, rc, "Fail To Data Encryption");
        return rc;
    }
    // swap hands the filled buffer to out only on success, so on any failure out is left
    // unchanged.
    out->swap(message);
    return 0;
}

// ---- opening with the recipient's private key ----

int CtEnvelopedData::setEnvelopedData(OctetArray& message)
{
    // The caller's buffer may change before the message is opened: the
    // ciphertext is kept in a copy of its own.
    int rc = setEnvelopedData(message.getOctetValue(), message.getOctetLength());
    // The copy is made only when content_ views the caller's bytes; when it already views
    // encryptedContent_, nothing is copied.
    if (rc == 0 && content_.data != encryptedContent_.getOctetValue()) {
        encryptedContent_.setOctetValue(content_.data, content_.length);
        content_ = OctetView(encryptedContent_);
    }
    return rc;
}

int CtEnvelopedData::setEnvelopedData(const unsigned char* message, int length)
{
    OctetArray inner;
    Span content{nullptr, 0};
    int rc = 0;
    content_ = OctetView();  // nothing of an earlier message is opened
    // A null pointer or a negative length is treated as an empty message.
    if (message == nullptr || length < 0)
        length = 0;
    // The fast path leaves the ciphertext in place; any other layout is copied whole and
    // unwrapped, and its ciphertext lands in encryptedContent_.
    if (!stripContent(message, length, &inner, &content)) {
        OctetArray whole(message, length);
        rc = unwrapMessage(*this, kSet, whole, kIdEnvelopedData, 2, &inner);
        if (rc != 0)
            return rc;
    }
    EnvelopedData ed;
    rc = ed.doASNDecoding(inner);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kSet, rc, ed, "failed to decode EnvelopedData");
        return rc;
    }
    version_ = ed.getVersion();
    RecipientInfos infos;
    rc = infos.doASNDecoding(ed.getRecipientInfos());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kSet, rc, infos, "failed to decode RecipientInfos");
        return rc;
    }
    if (infos.getCounter() < 1) {
        QL_TRACE(*this, kSet, 3328, "Invalid Recipient Size.");
        return 3328;
    }
    // The version is checked after the recipient count, so a message with no recipients reports
    // 3328 whatever its version.
    if (version_ < 0 || version_ > 2) {
        QL_TRACE(*this, kSet, 3430, "Invalid PKCS7 Version.");
        return 3430;
    }
    // recipientCount_ holds the last index, not the count: 3 recipients give 2.
    recipientCount_ = infos.getCounter() - 1;
    // identifierKind_ follows the version: 2 for version 2, and 1 for versions 0 and 1.
    identifierKind_ = version_ == 2 ? 2 : 1;
    recipientInfos_.clear();
    identifiers_.clear();
    for (int i = 0; i < infos.getCounter(); ++i) {
        OctetArray& info = infos.getRecipientInfo(i);
        recipientInfos_.emplace_back(info);
        // An empty identifier is kept for each non-key-transport recipient, so identifiers_[i]
        // stays aligned with recipientInfos_[i] and with the index OpenEnvelopedData takes.
        identifiers_.emplace_back();
        if (!isKeyTransport(info))
            continue;
        KeyTransRecipientInfo ktri;
        rc = ktri.doASNDecoding(info);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kSet, rc, ktri, "failed to decode RecipientInfo");
            return rc;
        }
        identifiers_.back().setOctetValue(ktri.getRid());
    }
    // The last argument tells the reader whether stripContent cut the ciphertext out of the stub.
    rc = readEncryptedContentInfo(*this, kSet, ed.getEncryptedContentInfo(), &contentEncryptionOid_, &iv_,
                                  &encryptedContent_, content.p != nullptr);
    if (rc != 0)
        return rc;
    // content_ views either the caller's buffer on the cut-out path or encryptedContent_.
    content_ = content.p != nullptr ? OctetView(content.p, content.n) : OctetView(encryptedContent_);
    return 0;
}

// Copies out the state left by the last setEnvelopedData, skipping any null pointer; it always
// returns 0.
int CtEnvelopedData::getRecipientIdentifier(std::vector<OctetArray>* identifiers, int* lastIndex,
                                            int* kind)
{
    if (identifiers)
        *identifiers = identifiers_;
    if (lastIndex)
        *lastIndex = recipientCount_;
    if (kind)
        *kind = identifierKind_;
    return 0;
}

int CtEnvelopedData::OpenEnvelopedData(OctetArray& privateKey, int index, OctetArray* content)
{
    // index counts into recipientInfos_, in the same order as the identifiers list; only
    // key-transport entries can be opened.
    if (index < 0 || index >= static_cast<int>(recipientInfos_.size()) ||
        !isKeyTransport(recipientInfos_[size_t(index)])) {
        QL_TRACE(*this, kOpen, 3329, "Invalid RecipientInfo");
        return 3329;
    }
    if (version_ < 0 || version_ > 2) {
        QL_TRACE(*this, kOpen, 3430, "EnvelopedData Invalid Version");
        return 3430;
    }
    KeyTransRecipientInfo ktri;
    int rc = ktri.doASNDecoding(recipientInfos_[size_t(index)]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, ktri, "failed to decode RecipientInfo");
        return rc;
    }
    const char* keyOid = ktri.getKeyEncryptionAlgorithm();
    RSAPrivateKey rsa;
    rc = rsa.doASNDecoding(privateKey);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, rsa, "failed to decode RSAPrivateKey");
        return rc;
    }
    int keyType = 0;
    // keyOid is tested for null here, before the strcmp below relies on it.
    if (keyOid == nullptr ||
        CComUTIL::VX_GetASYMMAlgorithm(keyOid, rsa.getModulus()->getOctetLength(), &keyType) != 0) {
        QL_TRACE(*this, kOpen, 3401, "Invalid Asymmetric Algorithms OID");
        return 3401;
    }
    // Scheme 31 serves every key-encryption OID except kRsaOaep, which takes 33 only after its
    // parameters pass oaepParamsSupported.
    int scheme = 31;
    if (strcmp(keyOid, kRsaOaep) == 0) {
        if (!oaepParamsSupported(ktri.getKeyEncryptionAlgorithmIdentifier())) {
            QL_TRACE(*this, kOpen, 3401, "Invalid Asymmetric Algorithms OID");
            return 3401;
        }
        scheme = 33;
    }
    int cipher = 0, mode = 0, keyBytes = 0, ivBytes = 0;
    // keyBytes, given by the content OID, fixes the length of the unwrapped key; zero or a
    // negative value is refused.
    if (CComUTIL::VX_GetSYMMAlgorithm(contentEncryptionOid_.c_str(), &cipher, &mode, &keyBytes,
                                      &ivBytes) != 0 ||
        keyBytes <= 0) {
        QL_TRACE(*this, kOpen, 3402, "Not Support symmDecrypt Algorithm");
        return 3402;
    }
    // A bad key block goes on with a random key and fails as a wrong key
    // does (no padding oracle).
    OctetArray contentKey;
    // Every unwrap failure is reported as the single code 3315.
    if (unwrapContentKey(keyType, scheme, privateKey, ktri.getEncryptedKey(), keyBytes, &contentKey) != 0) {
        QL_TRACE(*this, kOpen, 3315, "Content Decrypt Failed");
        return 3315;
    }
    // This decrypts content_, so the buffer it views must still hold the ciphertext; the key
    // length is keyBytes, not contentKey's own length.
    rc = symmetric(false, cipher, mode, contentKey.getOctetValue(), keyBytes, iv_.getOctetValue(),
                   iv_.getOctetLength(), content_.data, content_.length, content);
    if (rc != 0) {
        QL_TRACE(*this, kOpen, rc, "Not Support AsymmEncrypt Algorithm");
        return rc;
    }
    return 0;
}

// ---- opening with a content key held elsewhere ----

int CtEnvelopedData::parseSingleRecipient(OctetArray& message, const char* fn, OctetArray* encryptedKey,
                                          OctetArray* encryptedContentInfo)
{
    // This path always unwraps a copy of the whole message; there is no in-place stripContent
    // step.
    OctetArray inner;
    int rc = unwrapMessage(*this, fn, message, kIdEnvelopedData, 2, &inner);
    if (rc != 0)
        return rc;
    EnvelopedData ed;
    rc = ed.doASNDecoding(inner);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, ed, "failed to decode EnvelopedData");
        return rc;
    }
    RecipientInfos infos;
    rc = infos.doASNDecoding(ed.getRecipientInfos());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, infos, "failed to decode RecipientInfos");
        return rc;
    }
    // Exactly one recipient is accepted, and it must be key transport; recipientCount_ is the only
    // member this method sets.
    if (infos.getCounter() != 1) {
        QL_TRACE(*this, fn, 3328, "Invalid Recipient Size.");
        return 3328;
    }
    recipientCount_ = 0;
    OctetArray& info = infos.getRecipientInfo(0);
    if (!isKeyTransport(info)) {
        QL_TRACE(*this, fn, 3329, "Invalid RecipientInfo");
        return 3329;
    }
    RecipientInfo ri;
    rc = ri.doASNDecoding(info);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, ri, "failed to decode RecipientInfo");
        return rc;
    }
    // Returns the encrypted key and the raw EncryptedContentInfo, ciphertext included.
    encryptedKey->setOctetValue(ri.getEncryptedKey());
    encryptedContentInfo->setOctetValue(ed.getEncryptedContentInfo());
    return 0;
}

int CtEnvelopedData::ParsingEnvelopedData(OctetArray& message, OctetArray* encryptedKey,
                                          OctetArray* encryptedContentInfo)
{
    // Results pass through locals, so the caller's outputs are written only after the parse
    // succeeds.
    OctetArray key, eci;
    int rc = parseSingleRecipient(message, kParsing, &key, &eci);
    if (rc != 0)
        return rc;
    encryptedKey->setOctetValue(key);
    encryptedContentInfo->setOctetValue(eci);
    return 0;
}

int CtEnvelopedData::ParsingEnvelopedData2(OctetArray& message, OctetArray* encryptedKey, OctetArray* iv,
                                           std::string* contentEncryptionOid)
{
    OctetArray key, eci, ivBytes, content;
    std::string oid;
    int rc = parseSingleRecipient(message, kParsing2, &key, &eci);
    if (rc != 0)
        return rc;
    // The ECI is decoded only to pull out the IV and the OID; the ciphertext is read and then
    // dropped.
    rc = readEncryptedContentInfo(*this, kParsing2, eci, &oid, &ivBytes, &content);
    if (rc != 0)
        return rc;
    encryptedKey->setOctetValue(key);
    iv->setOctetValue(ivBytes);
    *contentEncryptionOid = oid;
    return 0;
}

int CtEnvelopedData::DecryptEncryptedContentByDCNKey(OctetArray& encryptedContentInfo,
                                                     OctetArray& contentKey, OctetArray* content)
{
    // This overwrites contentEncryptionOid_, iv_ and encryptedContent_, which setEnvelopedData
    // also fills, so a later OpenEnvelopedData uses the OID and IV read here.
    int rc = readEncryptedContentInfo(*this, kDcn, encryptedContentInfo, &contentEncryptionOid_, &iv_,
                                      &encryptedContent_);
    if (rc != 0)
        return rc;
    int cipher = 0, mode = 0;
    if (CComUTIL::VX_GetSYMMAlgorithm(contentEncryptionOid_.c_str(), &cipher, &mode) != 0) {
        QL_TRACE(*this, kDcn, 3401, "Not Support Decrypt Algorithm");
        return 3401;
    }
    // The key length comes from contentKey itself, unlike OpenEnvelopedData, which uses the length
    // the content OID gives.
    rc = symmetric(false, cipher, mode, contentKey.getOctetValue(), contentKey.getOctetLength(),
                   iv_.getOctetValue(), iv_.getOctetLength(), encryptedContent_.getOctetValue(),
                   encryptedContent_.getOctetLength(), content);
    if (rc != 0) {
        QL_TRACE(*this, kDcn, rc, "Fail To Decrypt EncryptedContent");
        return rc;
    }
    return 0;
}

/*
 * Builds and opens CMS EncryptedData under a symmetric key the caller holds. makeEncryptedData
 * picks the cipher by id and settles the IV: none for mode 13, a random block when the IV is null
 * with length 0, otherwise the caller's bytes. It then encrypts and writes the
 * EncryptedContentInfo into an EncryptedData, wrapped in a ContentInfo unless wrapContentInfo_ is
 * nonzero. openEncryptedData reverses this: it unwraps and decodes the message, maps the algorithm
 * OID back to a cipher and mode, and decrypts. The only object state either method reads is the
 * pair of settings in wrapContentInfo_ and contentType_.
 */
#include "pkcs7/CtEncryptedData.h"

#include "QLCrypto/QLCrypto.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/StructureSupport.h"
#include "pkcs12/EncryptedData.h"
#include "pkcs7/EnvelopeSupport.h"
#include "util/CComUTIL.h"

#include <string>

using qltoolkit::CComUTIL;
using qltoolkit::OctetArray;
using namespace qlenvelope;

namespace {
const char kMake[] = "CtEncryptedData::makeEncryptedData";
const char kOpen[] = "CtEncryptedData::openEncryptedData";
} // namespace

CtEncryptedData::CtEncryptedData() = default;
CtEncryptedData::~CtEncryptedData() = default;

int CtEncryptedData::makeEncryptedData(int version, const unsigned char* data, int dataLength,
                                       int algorithmId, const unsigned char* key, int keyLength,
                                       const unsigned char* iv, int ivLength, OctetArray* out)
{
    // Version is only validated; the EncryptedData below is always encoded with version 0.
    if (version != 0 && version != 2) {
        QL_TRACE(*this, kMake, 3430, "Invalid envelopedData version");
        return 3430;
    }
    const ContentCipher* alg = contentCipherById(algorithmId);
    if (alg == nullptr) {
        QL_TRACE(*this, kMake, 3410, "not support EncryptedData algorithm");
        return 3410;
    }
    OctetArray ivBytes;
    // Mode 13 takes no IV: its length is forced to 0 and a null pointer reaches the core, so no IV
    // is written into the algorithm parameters.
    if (alg->mode == 13) {
        ivLength = 0;
    } else if (iv == nullptr && ivLength == 0) {
        // The random IV is one cipher block long, alg->blockBytes bytes.
        unsigned char fresh[16] = {0};
        int rc = QLC_GenRandom(103, alg->blockBytes, fresh);
        if (rc != 0) {
            QL_TRACE(*this, kMake, rc, "failed to generate random iv");
            return rc;
        }
        ivBytes.setOctetValue(fresh, alg->blockBytes);
        ivLength = alg->blockBytes;
    } else if (iv != nullptr && ivLength > 0) {
        ivBytes.setOctetValue(iv, ivLength);
    }
    // A null IV with a length is handed on as it is, for the core to refuse.
    const unsigned char* ivUsed = ivBytes.getOctetLength() > 0 ? ivBytes.getOctetValue() : iv;
    int len = 0;
    // This call passes a null output, so it only measures the ciphertext length; a failure here
    // stops the call before any encryption is done.
    int rc = QLC_Encrypt(alg->cipher, alg->mode, 23, key, keyLength, alg->mode == 13 ? nullptr : ivUsed,
                         ivLength, data, dataLength, nullptr, &len);
    if (rc != 0) {
        QL_TRACE(*this, kMake, rc, "failed to get encrypt length");
        return rc;
    }
    OctetArray ciphertext;
    rc = symmetric(true, alg->cipher, alg->mode, key, keyLength, alg->mode == 13 ? nullptr : ivUsed,
                   ivLength, data, dataLength, &ciphertext);
    if (rc != 0) {
        QL_TRACE(*this, kMake, rc, "failed to encrypt content");
        return rc;
    }
    OctetArray eci;
    // The IV travels as the algorithm parameters, taken from ivBytes, which stays empty in mode 13
    // and when a null IV came with a nonzero length.
    writeEncryptedContentInfo(contentType_, alg->oid, ivBytes.getOctetValue(), ivBytes.getOctetLength(),
                              ciphertext, &eci);
    EncryptedData ed;
    ed.setVersion(0);
    ed.setEncryptedContentInfo(eci);
    if (wrapContentInfo_ != 0) {
        out->setOctetValue(ed.doASNEncoding());
        return 0;
    }
    ContentInfo ci;
    ci.setContentType(kIdEncryptedData);
    ci.setContent(ed.doASNEncoding());
    out->setOctetValue(ci.doASNEncoding());
    return 0;
}

int CtEncryptedData::openEncryptedData(OctetArray& message, OctetArray& key, OctetArray* content)
{
    OctetArray inner;
    int rc = unwrapMessage(*this, kOpen, message, kIdEncryptedData, 0, &inner);
    if (rc != 0)
        return rc;
    EncryptedData ed;
    rc = ed.doASNDecoding(inner);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, ed, "failed to decode EncryptedData");
        return rc;
    }
    std::string oid;
    OctetArray iv, encrypted;
    rc = readEncryptedContentInfo(*this, kOpen, ed.getEncryptedContentInfo(), &oid, &iv, &encrypted);
    if (rc != 0)
        return rc;
    int cipher = 0, mode = 0;
    // The content-encryption OID alone picks the cipher and mode; the key comes from the caller
    // and is passed at whatever length it has.
    if (CComUTIL::VX_GetSYMMAlgorithm(oid.c_str(), &cipher, &mode) != 0) {
        QL_TRACE(*this, kOpen, 3410, "Invalied Content-encryption Algorithm OID");
        return 3410;
    }
    OctetArray plain;
    rc = symmetric(false, cipher, mode, key.getOctetValue(), key.getOctetLength(), iv.getOctetValue(),
                   iv.getOctetLength(), encrypted.getOctetValue(), encrypted.getOctetLength(), &plain);
    if (rc != 0) {
        QL_TRACE(*this, kOpen, rc, "Fail To Decrypt Data");
        return rc;
    }
    // An empty decryption result is reported as 3315 rather than handed back as empty content.
    if (plain.getOctetLength() <= 0) {
        QL_TRACE(*this, kOpen, 3315, "Content Decrypt Failed");
        return 3315;
    }
    content->setOctetValue(plain);
    return 0;
}

/*
 * Encodes and decodes the DER structures of PKCS#8 and PKCS#5: EncryptedPrivateKeyInfo,
 * PrivateKeyInfo, PBES2_params, PBKDF2_params and PBEParameter. Each doASNDecoding splits a
 * SEQUENCE with asnSequence, decodes primitive fields such as versions, counts, salts and key
 * octets into typed members, and keeps algorithm identifiers and attributes as raw DER; failures
 * trace and return 3107, or 3114 for a PrivateKeyInfo of the wrong size. Each doASNEncoding
 * rebuilds the SEQUENCE into the member encoded_ and returns a reference to it, so those bytes
 * change on the next encode. CtPrivateKeyInfo builds a PrivateKeyInfo from a key OID and inner key
 * DER, and reads the version and curve back from an inner key.
 */
#include "pkcs58/PrivateKeyStructures.h"

#include "ASN1/asnBitString.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnSet.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace {

const char kVidRandomOid[] = "1.2.410.200004.10.1.1.3";
const char kEcPublicKey[] = "1.2.840.10045.2.1";
const char kP224[] = "1.3.132.0.33";
const char kP256[] = "1.2.840.10045.3.1.7";
const char kP384[] = "1.3.132.0.34";

// Elements of a SEQUENCE, or 0 when it holds none or cannot be split.
int countOf(qltoolkit::asnSequence& seq)
{
    // getCount is consulted only when the SEQUENCE has content, so an empty SEQUENCE counts as 0
    // and fails every decoder's count check.
    return seq.contentLength() > 0 ? seq.getCount() : 0;
}

// Matches by prefix only the arcs 1.3.132.0. and 1.2.840.10045.3.1.; any OID under them counts as
// a named curve, while others such as 1.2.840.10045.3.0.1 do not.
bool isCurveOid(const char* oid)
{
    return oid != nullptr && (strncmp(oid, "1.3.132.0.", 10) == 0 ||
                              strncmp(oid, "1.2.840.10045.3.1.", 18) == 0);
}

} // namespace

// ---- EncryptedPrivateKeyInfo ----

EncryptedPrivateKeyInfo::EncryptedPrivateKeyInfo() = default;
// The decoding constructors drop the return code; a caller that needs it must call doASNDecoding
// itself.
EncryptedPrivateKeyInfo::EncryptedPrivateKeyInfo(OctetArray& der) { doASNDecoding(der); }
EncryptedPrivateKeyInfo::~EncryptedPrivateKeyInfo() = default;

int EncryptedPrivateKeyInfo::doASNDecoding(OctetArray& der)
{
    static const char fn[] = "EncryptedPrivateKeyInfo::doASNDecoding";
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    int n = countOf(seq);
    if (n < 1) {
        QL_TRACE_FROM(*this, fn, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    // The encryption AlgorithmIdentifier is kept as raw DER without decoding, and elements past
    // the second are ignored.
    qlstruct::assignRaw(encryptionAlgorithm_, seq.getValue(0));
    // encryptedData must decode as an OCTET STRING; a one-element SEQUENCE fails here as well.
    if (n < 2 || qlstruct::decodeUntagged(encryptedData_, seq.getValue(1)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, encryptedData_, "Invalid encryptedData");
        return 3107;
    }
    return 0;
}

OctetArray& EncryptedPrivateKeyInfo::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(encryptionAlgorithm_);
    // The stored octets are wrapped in a fresh OCTET STRING placed after the raw algorithm DER.
    qltoolkit::asnOctetString data;
    data.setValue(encryptedData_.getValue());
    seq.addValue(data.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void EncryptedPrivateKeyInfo::setEncryptionAlgorithm(OctetArray& der)
{
    qlstruct::assignRaw(encryptionAlgorithm_, der);
}

// ---- PrivateKeyInfo ----

PrivateKeyInfo::PrivateKeyInfo() = default;
PrivateKeyInfo::PrivateKeyInfo(OctetArray& der) { doASNDecoding(der); }
PrivateKeyInfo::~PrivateKeyInfo() = default;

int PrivateKeyInfo::doASNDecoding(OctetArray& der)
{
    static const char fn[] = "PrivateKeyInfo::doASNDecoding";
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    int n = countOf(seq);
    // Version, algorithm and privateKey are required and attributes optional, so only 3 or 4
    // elements are accepted.
    if (n != 3 && n != 4) {
        QL_TRACE(*this, fn, 3114, "Wrong asnSequence count");
        return 3114;
    }
    if (qlstruct::decodeUntagged(version_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, version_, "Invalid version");
        return 3107;
    }
    qlstruct::assignRaw(privateKeyAlgorithm_, seq.getValue(1));
    if (qlstruct::decodeUntagged(privateKey_, seq.getValue(2)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, privateKey_, "Invalid privateKey");
        return 3107;
    }
    if (n == 4) {
        // Attributes keep their [0] tag in the raw bytes, and doASNEncoding writes them back as
        // they are.
        qlstruct::assignRaw(attributes_, seq.getValue(3));
        attributesExist_ = true;
    }
    return 0;
}

OctetArray& PrivateKeyInfo::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    // The algorithm and the attributes are written only when non-empty, keeping the order version,
    // algorithm, key, attributes.
    if (privateKeyAlgorithm_.getOctetLength() > 0)
        seq.addValue(privateKeyAlgorithm_);
    qltoolkit::asnOctetString key;
    key.setValue(privateKey_.getValue());
    seq.addValue(key.doASNEncoding());
    if (attributes_.getOctetLength() > 0)
        seq.addValue(attributes_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void PrivateKeyInfo::setPrivateKeyAlgorithm(OctetArray& der)
{
    // An empty DER leaves the stored algorithm unchanged.
    if (der.getOctetLength() > 0)
        privateKeyAlgorithm_ + der;
}

void PrivateKeyInfo::setAttributes(OctetArray& der)
{
    qlstruct::assignRaw(attributes_, der);
}

// ---- PBES2_params ----

PBES2_params::PBES2_params() = default;
PBES2_params::PBES2_params(OctetArray& der) { doASNDecoding(der); }
PBES2_params::~PBES2_params() = default;

int PBES2_params::doASNDecoding(OctetArray& der)
{
    static const char fn[] = "PBES2_params::doASNDecoding";
    qltoolkit::asnSequence seq;
    // Exactly two elements are accepted, keyDerivationFunc then encryptionScheme, each decoded by
    // its own member type.
    if (seq.doASNDecoding(der) != 0 || countOf(seq) != 2) {
        QL_TRACE_FROM(*this, fn, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    if (kdf_.doASNDecoding(seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, kdf_, "Invalid keyDerivationFunc");
        return 3107;
    }
    if (scheme_.doASNDecoding(seq.getValue(1)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, scheme_, "Invalid encryptionScheme");
        return 3107;
    }
    return 0;
}

OctetArray& PBES2_params::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(kdf_.doASNEncoding());
    seq.addValue(scheme_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

// ---- PBKDF2_params ----

PBKDF2_params::PBKDF2_params() = default;
PBKDF2_params::PBKDF2_params(OctetArray& der) { doASNDecoding(der); }
PBKDF2_params::~PBKDF2_params() = default;

int PBKDF2_params::doASNDecoding(OctetArray& der)
{
    static const char fn[] = "PBKDF2_params::doASNDecoding";
    // Presence flags are cleared first so a reused object does not keep optional fields from an
    // earlier decode.
    keyLengthPresent_ = false;
    prfPresent_ = false;
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    int n = countOf(seq);
    // A count outside 2..4 returns -1 with no trace, unlike the other failures.
    if (n < 2 || n > 4)
        return -1;
    if (qlstruct::decodeUntagged(salt_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, salt_, "Invalid salt");
        return 3107;
    }
    if (qlstruct::decodeUntagged(iterationCount_, seq.getValue(1)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, iterationCount_, "Invalid iterationCount");
        return 3107;
    }
    // Optional fields are positional: a third element is read as keyLength, a fourth is the prf
    // kept as raw DER.
    if (n >= 3) {
        if (qlstruct::decodeUntagged(keyLength_, seq.getValue(2)) != 0) {
            QL_TRACE_FROM(*this, fn, 3107, keyLength_, "Invalid keyLength");
            return 3107;
        }
        keyLengthPresent_ = true;
    }
    if (n == 4) {
        qlstruct::assignRaw(prf_, seq.getValue(3));
        prfPresent_ = true;
    }
    return 0;
}

OctetArray& PBKDF2_params::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    qltoolkit::asnOctetString salt;
    salt.setValue(salt_.getValue());
    seq.addValue(salt.doASNEncoding());
    seq.addValue(iterationCount_.doASNEncoding());
    if (keyLengthPresent_)
        seq.addValue(keyLength_.doASNEncoding());
    // prf is written only when flagged and non-empty; keyLength only when flagged by decoding or
    // by setKeyLength.
    if (prfPresent_ && prf_.getOctetLength() > 0)
        seq.addValue(prf_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void PBKDF2_params::setKeyLength(int length)
{
    keyLength_.setIntValue(length);
    keyLengthPresent_ = true;
}

void PBKDF2_params::setPrf(OctetArray& der)
{
    qlstruct::assignRaw(prf_, der);
    prfPresent_ = true;
}

// ---- PBEParameter ----

PBEParameter::PBEParameter() = default;
PBEParameter::PBEParameter(OctetArray& der) { doASNDecoding(der); }
PBEParameter::~PBEParameter() = default;

int PBEParameter::doASNDecoding(OctetArray& der)
{
    static const char fn[] = "PBEParameter::doASNDecoding";
    qltoolkit::asnSequence seq;
    // PBEParameter must be exactly salt then iterationCount.
    if (seq.doASNDecoding(der) != 0 || countOf(seq) != 2) {
        QL_TRACE_FROM(*this, fn, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    if (qlstruct::decodeUntagged(salt_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, salt_, "Invalid salt");
        return 3107;
    }
    if (qlstruct::decodeUntagged(iterationCount_, seq.getValue(1)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, iterationCount_, "Invalid iterationCount");
        return 3107;
    }
    return 0;
}

OctetArray& PBEParameter::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    qltoolkit::asnOctetString salt;
    salt.setValue(salt_.getValue());
    seq.addValue(salt.doASNEncoding());
    seq.addValue(iterationCount_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

// ---- CtPrivateKeyInfo ----

CtPrivateKeyInfo::CtPrivateKeyInfo() = default;
CtPrivateKeyInfo::~CtPrivateKeyInfo() = default;

OctetArray& CtPrivateKeyInfo::MakePrivateKeyInfo(const char* oid, OctetArray& keyDer,
                                                 const unsigned char* random, int randomLen)
{
    PrivateKeyInfo info;
    info.setVersion(0);

    qltoolkit::asnSequence alg;
    qltoolkit::asnObjectIdentifier id;
    // A named curve OID becomes the algorithm ecPublicKey with the curve as its parameter; any
    // other non-empty OID becomes a plain AlgorithmIdentifier, and a null or empty OID leaves the
    // algorithm out.
    if (isCurveOid(oid)) {
        id.setOIDValue(kEcPublicKey);
        alg.addValue(id.doASNEncoding());
        qltoolkit::asnObjectIdentifier curve;
        curve.setOIDValue(oid);
        alg.addValue(curve.doASNEncoding());
        info.setPrivateKeyAlgorithm(alg.doASNEncoding());
    } else if (oid != nullptr && *oid != '\0') {
        AlgorithmIdentifier plain;
        plain.setAlgorithm(oid);
        info.setPrivateKeyAlgorithm(plain.doASNEncoding());
    }
    info.setPrivateKey(keyDer);

    // The random value becomes one attribute: its type OID and a SET holding a BIT STRING with no
    // unused bits, the attribute SEQUENCE then wrapped in the constructed [0] tag 0xA0 that
    // PrivateKeyInfo's attributes carry.
    if (random != nullptr && randomLen > 0) {
        qltoolkit::asnBitString bits;
        bits.setValue(random, randomLen, 0);
        qltoolkit::asnSet values;
        values.addValue(bits.doASNEncoding());
        OctetArray set(values.doASNEncoding());
        qltoolkit::asnObjectIdentifier type;
        type.setOIDValue(kVidRandomOid);
        qltoolkit::asnSequence attr;
        attr.addValue(type.doASNEncoding());
        attr.addValue(set);
        OctetArray& attrDer = attr.doASNEncoding();
        OctetArray tagged;
        qlstruct::writeTLV(tagged, 0xA0, attrDer.getOctetValue(), attrDer.getOctetLength());
        info.setAttributes(tagged);
    }
    // The encoding is copied into result_, which outlives the local info and is replaced by the
    // next call.
    qlstruct::assignRaw(result_, info.doASNEncoding());
    return result_;
}

// Returns the first INTEGER of the key SEQUENCE, the version field of an RSAPrivateKey or
// ECPrivateKey, or a decoding error code.
int CtPrivateKeyInfo::GetPriKeyAlgoInfo(OctetArray& keyDer)
{
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(keyDer);
    if (rc != 0)
        return rc;
    if (countOf(seq) < 1)
        return 3107;
    qltoolkit::asnInteger first;
    if (qlstruct::decodeUntagged(first, seq.getValue(0)) != 0)
        return 3107;
    return first.getIntValue();
}

std::string CtPrivateKeyInfo::CurveOfEcPrivateKey(OctetArray& keyDer)
{
    // ECPrivateKey ::= SEQUENCE { version 1, privateKey OCTET STRING,
    //                             parameters [0] OID OPTIONAL, publicKey [1] OPTIONAL }
    qltoolkit::asnSequence seq;
    // An undecodable key falls back to P-224, the same default as a key that offers no other clue.
    if (seq.doASNDecoding(keyDer) != 0)
        return kP224;
    int n = countOf(seq);
    // Only elements after version and privateKey are scanned; the first [0] element ends the
    // search whether or not it held a known curve OID.
    for (int i = 2; i < n; ++i) {
        OctetArray element(seq.getValue(i));
        // [1] publicKey and any other element not tagged [0] is skipped.
        if (element.getOctetLength() < 2 || element.getOctetValue()[0] != 0xA0)
            continue;
        qltoolkit::asnTypeValue wrapper;
        if (wrapper.doASNDecoding(element) != 0)
            break;
        OctetArray inner(wrapper.getObjectValue());
        qltoolkit::asnObjectIdentifier curve;
        if (qlstruct::decodeUntagged(curve, inner) == 0 && isCurveOid(curve.getOIDValue()))
            return curve.getOIDValue();
        break;
    }
    // Without a curve OID the curve is inferred from the private scalar's length: 29 to 32 bytes
    // gives P-256, 33 to 48 gives P-384, and 28 or fewer or over 48 falls through to P-224.
    if (n >= 2) {
        qltoolkit::asnOctetString d;
        if (qlstruct::decodeUntagged(d, seq.getValue(1)) == 0) {
            int len = d.getLength();
            if (len > 28 && len <= 32)
                return kP256;
            if (len > 32 && len <= 48)
                return kP384;
        }
    }
    return kP224;
}

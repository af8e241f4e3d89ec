/*
 * Reads two DER structures of the HSM signing path into members that the header's getters expose.
 * HsmVerify::doASNDecoding checks the outer four-element SEQUENCE, then decodes the algorithm, the
 * signer SEQUENCE (name kept raw, serial decoded) and the signature in that order, returning at
 * the first failure. HsmSignatureToken keeps only the raw entry list when decoded. findDriverName
 * later walks those entries, decoding each just far enough to compare its driver name, and fills
 * the three fields from the first match. Fields set before a failing step keep their new values.
 */
#include "pkcs11/HsmSignature.h"

#include "ASN1/asnSequence.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace {

const char kVerifyDecode[] = "HsmVerify::doASNDecoding";
const char kTokenDecode[] = "HsmSignatureToken::doASNDecoding";
const char kTokenName[] = "HsmSignatureToken::doASNDecoding(DriverName)";
const char kTokenDigest[] = "HsmSignatureToken::doASNDecoding(digestAlgorithm)";
const char kTokenHash[] = "HsmSignatureToken::doASNDecoding(hashValue)";
const char kTokenFind[] = "HsmSignatureToken::findDriverName(no find)";

// The element count of a SEQUENCE already read (0 for an empty content).
int countOf(qltoolkit::asnSequence& seq) { return seq.contentLength() > 0 ? seq.getCount() : 0; }

} // namespace

// ---- HsmVerify ----

HsmVerify::HsmVerify() = default;
HsmVerify::HsmVerify(OctetArray& der) { doASNDecoding(der); }
HsmVerify::~HsmVerify() = default;

int HsmVerify::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    // A decoding failure and an element count other than four both give 3107.
    if (seq.doASNDecoding(der) != 0 || countOf(seq) != 4) {
        QL_TRACE_FROM(*this, kVerifyDecode, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    // The first element is kept as it stands, whatever its type.
    qlstruct::assignRaw(toBeSigned_, seq.getValue(0));
    // If the algorithm does not decode, toBeSigned_ already holds the new value.
    int rc = signatureAlgorithm_.doASNDecoding(seq.getValue(1));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kVerifyDecode, rc, signatureAlgorithm_, "Invalid Algorithm");
        return rc;
    }
    qltoolkit::asnSequence signer;
    OctetArray signerDer(seq.getValue(2));
    // The signer must be an untagged SEQUENCE; otherwise its decoder's code is returned.
    rc = qlstruct::decodeUntagged(signer, signerDer);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kVerifyDecode, rc, signer, "Invalid Signer");
        return rc;
    }
    // The serial number is the second element; a shorter signer would hand
    // its name out again in that place.
    if (countOf(signer) < 2) {
        QL_TRACE(*this, kVerifyDecode, 3107, "Invalid Signer Count");
        return 3107;
    }
    // The signer name stays raw DER and is not decoded here.
    qlstruct::assignRaw(signerDN_, signer.getValue(0));
    rc = qlstruct::decodeUntagged(serialNumber_, signer.getValue(1));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kVerifyDecode, rc, serialNumber_, "Invalid SerialNumber");
        return rc;
    }
    // The signature must be an OCTET STRING; when it is not, the fields read before it keep their
    // new values.
    rc = qlstruct::decodeUntagged(signature_, seq.getValue(3));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kVerifyDecode, rc, signature_, "Invalid Signature");
        return rc;
    }
    return 0;
}

// ---- HsmSignatureToken ----

HsmSignatureToken::HsmSignatureToken() = default;
HsmSignatureToken::HsmSignatureToken(OctetArray& der) { doASNDecoding(der); }
HsmSignatureToken::~HsmSignatureToken() = default;

int HsmSignatureToken::doASNDecoding(OctetArray& der)
{
    // Cleared first, so decoding again replaces the entries instead of adding to them.
    entries_.clear();
    if (entries_.decode(*this, kTokenDecode, der, false) != 0) {
        QL_TRACE(*this, kTokenDecode, 3107, "");
        return 3107;
    }
    return 0;
}

int HsmSignatureToken::findDriverName(const char* name)
{
    // With a null name, wanted stays 0 and every entry is skipped below. The call then ends with
    // 8000, unless an entry fails to decode first.
    size_t wanted = name ? strlen(name) : 0;
    for (int i = 0; i < entries_.count(); ++i) {
        qltoolkit::asnSequence entry;
        OctetArray entryDer(entries_.at(i));
        // Each entry is decoded far enough to read its name; a malformed entry met before the
        // match ends the search with its code.
        int rc = qlstruct::decodeUntagged(entry, entryDer);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kTokenDecode, rc, entry, "Invalid Entry");
            return rc;
        }
        qltoolkit::asnPrintableString driver;
        rc = qlstruct::decodeUntagged(driver, entry.getValue(0));
        if (rc != 0) {
            QL_TRACE_FROM(*this, kTokenName, rc, driver, "Invalid DriverName");
            return rc;
        }
        const OctetArray& found = driver.getValue();
        // Length is compared first, then bytes: "" matches only an empty driver name, and "ab"
        // does not match "abc".
        if (name == nullptr || size_t(found.getOctetLength()) != wanted ||
            (wanted > 0 && memcmp(found.getOctetValue(), name, wanted) != 0))
            continue;
        // The entry's three fields; fewer elements would hand the name out
        // again as the algorithm or the hash.
        if (countOf(entry) < 3) {
            QL_TRACE(*this, kTokenDecode, 3107, "Invalid Entry Count");
            return 3107;
        }
        // The member is decoded again from the matched entry. A failure in the next two fields
        // leaves it, and any field before, updated.
        if ((rc = qlstruct::decodeUntagged(driverName_, entry.getValue(0))) != 0) {
            QL_TRACE_FROM(*this, kTokenName, rc, driverName_, "Invalid DriverName");
            return rc;
        }
        if ((rc = digestAlgorithm_.doASNDecoding(entry.getValue(1))) != 0) {
            QL_TRACE_FROM(*this, kTokenDigest, rc, digestAlgorithm_, "Invalid digestAlgorithm");
            return rc;
        }
        if ((rc = qlstruct::decodeUntagged(hashValue_, entry.getValue(2))) != 0) {
            QL_TRACE_FROM(*this, kTokenHash, rc, hashValue_, "Invalid hashValue");
            return rc;
        }
        return 0;
    }
    // No entry carried the name.
    QL_TRACE(*this, kTokenFind, 8000, "");
    return 8000;
}

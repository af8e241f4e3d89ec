/*
 * Builds and reads the TSTInfo of a time-stamp token. Decoding splits the SEQUENCE, reads version
 * and serial number as INTEGERs, keeps policy, imprint and genTime as raw DER, and sorts the
 * optional trailing fields by their first tag byte. Encoding writes the fields back in TSTInfo
 * order, with tsa and extensions under explicit [0] and [1] tags. getTSPTokenInfo decodes the raw
 * fields into the texts callers receive, using stMessageImprint and readHashOid for the hash
 * algorithm.
 */
#include "rfc3161/stTSTInfo.h"

#include "ASN1/asnGeneralizedTime.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"
#include "rfc3161/stMessageImprint.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/GeneralNames.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace qltoolkit {

namespace {
const char kDecode[] = "stTSTInfo::doASNDecoding";
const char kInfo[] = "stTSTInfo::getTSPTokenInfo";

// [n] EXPLICIT around the stored element.
bool addExplicit(asnSequence& seq, OctetArray& stored, unsigned char tag)
{
    asnSequence check;
    if (qlstruct::decodeUntagged(check, stored) != 0)
        return false;
    OctetArray tagged;
    qlstruct::writeTLV(tagged, tag, stored.getOctetValue(), stored.getOctetLength());
    seq.addValue(tagged);
    return true;
}

// The content of the element inside an explicit tag, under a universal
// SEQUENCE tag: a directoryName tsa gives SEQUENCE { Name }.
int innerAsSequence(OctetArray& element, OctetArray* out)
{
    asnTypeValue wrapper;
    if (wrapper.doASNDecoding(element) != 0 || !(wrapper.getType_t() & 0x20))
        return 3107;
    unsigned char tag = 0;
    int header = 0, total = 0;
    if (!qlstruct::firstTLV(wrapper.contentData(), wrapper.contentLength(), &tag, &header, &total))
        return 3107;
    qlstruct::writeTLV(*out, 0x30, wrapper.contentData() + header, total - header);
    return 0;
}

// Empty text clears the output instead of storing an empty string.
void setText(OctetArray* out, const std::string& text)
{
    if (text.empty())
        out->clearOctetValue();
    else
        out->setOctetValue(text.c_str());
}
} // namespace

// Traces go to a local object that is then dropped, so only the return code reaches the caller. An
// OID that decodes with no text gives an empty string.
int readHashOid(OctetArray& algorithm, std::string* oidText)
{
    std::vector<OctetArray> parts;
    CToolkitBase quiet;
    int rc = qlstruct::readSequenceElements(quiet, "readHashOid", algorithm, 1, &parts);
    if (rc != 0)
        return rc;
    asnObjectIdentifier oid;
    rc = qlstruct::decodeUntagged(oid, parts[0]);
    if (rc != 0)
        return rc;
    *oidText = oid.getOIDValue() ? oid.getOIDValue() : "";
    return 0;
}

stTSTInfo::stTSTInfo() = default;

stTSTInfo::stTSTInfo(OctetArray& der)
{
    doASNDecoding(der);
}

stTSTInfo::~stTSTInfo() = default;

void stTSTInfo::setPolicy(OctetArray& der) { policy_ = der; }
void stTSTInfo::setMessageImprint(OctetArray& der) { messageImprint_ = der; }
void stTSTInfo::setGenTime(OctetArray& der) { genTime_ = der; }

void stTSTInfo::setAccurary(OctetArray& der)
{
    accuracy_ = der;
    accuracyPresent_ = true;
}

void stTSTInfo::setNonce(OctetArray& der)
{
    nonce_ = der;
    noncePresent_ = true;
}

void stTSTInfo::setTsa(OctetArray& der)
{
    tsa_ = der;
    tsaPresent_ = true;
}

void stTSTInfo::setExtensions(OctetArray& der)
{
    extensions_ = der;
    extensionsPresent_ = true;
}

// The field order is version, policy, imprint, serial, genTime, accuracy, ordering, nonce, tsa,
// extensions. Ordering is always written, even when false. encoded_ is cleared first, so a tsa or
// extensions value that fails the SEQUENCE check returns it empty.
OctetArray& stTSTInfo::doASNEncoding()
{
    encoded_.clearOctetValue();
    asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    seq.addValue(policy_);
    seq.addValue(messageImprint_);
    seq.addValue(serialNumber_.doASNEncoding());
    seq.addValue(genTime_);
    if (accuracyPresent_)
        seq.addValue(accuracy_);
    seq.addValue(ordering_.doASNEncoding());
    if (noncePresent_)
        seq.addValue(nonce_);
    if (tsaPresent_ && !addExplicit(seq, tsa_, 0xA0))
        return encoded_;
    if (extensionsPresent_ && !addExplicit(seq, extensions_, 0xA1))
        return encoded_;
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stTSTInfo::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    // Five elements are the minimum: version, policy, imprint, serial number and genTime.
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 5, &e);
    if (rc != 0)
        return rc;
    rc = qlstruct::decodeUntagged(version_, e[0]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, version_, "Invalid version");
        return rc;
    }
    policy_ = e[1];
    messageImprint_ = e[2];
    rc = qlstruct::decodeUntagged(serialNumber_, e[3]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, serialNumber_, "Invalid serialNumber");
        return rc;
    }
    genTime_ = e[4];
    // Optional fields are recognised by tag, not by position. A second element with the same tag
    // replaces the first, and unknown tags are skipped without an error.
    for (size_t i = 5; i < e.size(); ++i) {
        OctetArray value;
        switch (e[i].getOctetValue()[0]) {
        case 0x30:
            setAccurary(e[i]);
            break;
        case 0x01:
            rc = qlstruct::decodeUntagged(ordering_, e[i]);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, ordering_, "Invalid ordering");
                return rc;
            }
            break;
        case 0x02:
            setNonce(e[i]);
            break;
        case 0xA0:
        case 0xA1:
            // tsa and extensions are stored in the SEQUENCE form that innerAsSequence produces.
            // addExplicit requires exactly that form, so a decoded TSTInfo can be encoded again.
            rc = innerAsSequence(e[i], &value);
            if (rc != 0) {
                QL_TRACE(*this, kDecode, rc, e[i].getOctetValue()[0] == 0xA0 ? "Invalid tsa"
                                                                              : "Invalid extensions");
                return rc;
            }
            if (e[i].getOctetValue()[0] == 0xA0)
                setTsa(value);
            else
                setExtensions(value);
            break;
        default:
            break;
        }
    }
    return 0;
}

// Every field is decoded before any output is written, so a decoding failure leaves all outputs
// untouched. Null output pointers are skipped.
int stTSTInfo::getTSPTokenInfo(OctetArray* hashAlgorithm, int* serialNumber,
                               OctetArray* hashedMessage, OctetArray* genTime, OctetArray* nonce,
                               OctetArray* tsaName, OctetArray* policy)
{
    std::string policyText;
    // A policy that does not decode as an OID gives empty text, not a failure.
    if (policy_.getOctetLength() > 0) {
        asnObjectIdentifier oid;
        if (qlstruct::decodeUntagged(oid, policy_) == 0 && oid.getOIDValue())
            policyText = oid.getOIDValue();
    }

    std::string hashOid;
    OctetArray hash;
    if (messageImprint_.getOctetLength() > 0) {
        stMessageImprint imprint;
        int rc = imprint.doASNDecoding(messageImprint_);
        if (rc == 0)
            rc = readHashOid(imprint.getHashAlgorithm(), &hashOid);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kInfo, rc, imprint, "Failed to decoding messageImprint. ");
            return rc;
        }
        qlstruct::assignRaw(hash, imprint.getHashedMessage());
    }

    OctetArray timeText;
    if (genTime_.getOctetLength() > 0) {
        asnGeneralizedTime time;
        int rc = qlstruct::decodeUntagged(time, genTime_);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kInfo, rc, time, "Failed to decoding genTime. ");
            return rc;
        }
        time.displayForm = 1;
        qlstruct::assignRaw(timeText, time.getValue());
    }

    // The nonce is decoded even when absent. An empty nonce_ fails here, so a TSTInfo without a
    // nonce yields no outputs at all.
    asnInteger nonceValue;
    int rc = qlstruct::decodeUntagged(nonceValue, nonce_);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kInfo, rc, nonceValue, "Failed to decoding nonce. ");
        return rc;
    }

    int nameRc = 0;
    std::string nameText;
    // Only the first GeneralName is turned into DN text. A failure at that step is traced but does
    // not stop the outputs; its code becomes the result, so the caller can get filled outputs
    // together with a nonzero code.
    if (tsaPresent_ && tsa_.getOctetLength() > 0) {
        GeneralNames names;
        rc = names.doASNDecoding(tsa_);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kInfo, rc, names, "Failed to decoding tsa. ");
            return rc;
        }
        char* text = nullptr;
        nameRc = CCertUtil::ParseRelativeDistinguishedName(names.getGeneralName(0), &text);
        if (nameRc == 0 && text)
            nameText = text;
        free(text);
        if (nameRc != 0)
            QL_TRACE(*this, kInfo, nameRc, "Failed to parse tsa name. ");
    }

    if (hashAlgorithm)
        setText(hashAlgorithm, hashOid);
    if (serialNumber)
        *serialNumber = serialNumber_.getIntValue();
    if (hashedMessage)
        qlstruct::assignRaw(*hashedMessage, hash);
    if (genTime)
        qlstruct::assignRaw(*genTime, timeText);
    if (nonce)
        qlstruct::assignRaw(*nonce, nonceValue.getValue());
    if (tsaName)
        setText(tsaName, nameText);
    if (policy)
        setText(policy, policyText);
    // This is 0 unless the TSA name was present and could not be turned into text.
    return nameRc;
}

} // namespace qltoolkit

/*
 * Test helpers that decode DER through a cmp class chosen by its name and flatten the decoded
 * object into a sorted map of text fields. They then re-encode the object, so one test table can
 * compare the fields, the return code and the round-trip encoding. List classes report their
 * declared count, their non-empty elements and how many there were. Single structures report each
 * field, with a present flag deciding between hex and "-". A name that matches no class makes
 * decodeAs return false and leaves the Result untouched.
 */
#pragma once
// Test side of the certificate-management structures: decodes DER with a
// class named by text and describes what it got as key=value fields (hex
// for buffers, "-" for an optional field whose flag is clear), so that one
// table and the message tests read every class the same way.

#include "ASN1/asnTestSupport.h"
#include "rfc2510/AttributeTypeAndValues.h"
#include "rfc2510/CertIds.h"
#include "rfc2510/CertResponses.h"
#include "rfc2510/CertificateLists.h"
#include "rfc2510/Certificates.h"
#include "rfc2510/CertifiedKeyPairs.h"
#include "rfc2510/InfoTypeAndValues.h"
#include "rfc2510/PKIStatusInfos.h"
#include "rfc2510/stCAKeyUpdAnnContent.h"
#include "rfc2510/stCRLAnnContent.h"
#include "rfc2510/stCertAnnContent.h"
#include "rfc2510/stCertId.h"
#include "rfc2510/stCertOrEncCert.h"
#include "rfc2510/stCertRepMessage.h"
#include "rfc2510/stCertReqMessages.h"
#include "rfc2510/stCertReqMsg.h"
#include "rfc2510/stCertRequest.h"
#include "rfc2510/stCertResponse.h"
#include "rfc2510/stCertTemplate.h"
#include "rfc2510/stCertifiedKeyPair.h"
#include "rfc2510/stChallenge.h"
#include "rfc2510/stDHBMParameter.h"
#include "rfc2510/stEncryptedValue.h"
#include "rfc2510/stErrorMsgContent.h"
#include "rfc2510/stGenMsgContent.h"
#include "rfc2510/stGenRepContent.h"
#include "rfc2510/stInfoTypeAndValue.h"
#include "rfc2510/stKeyRecRepContent.h"
#include "rfc2510/stOOBCertHash.h"
#include "rfc2510/stPBMParameter.h"
#include "rfc2510/stPKIBody.h"
#include "rfc2510/stPKIConfirmContent.h"
#include "rfc2510/stPKIFailureInfo.h"
#include "rfc2510/stPKIFreeText.h"
#include "rfc2510/stPKIHeader.h"
#include "rfc2510/stPKIMessage.h"
#include "rfc2510/stPKIProtection.h"
#include "rfc2510/stPKIStatus.h"
#include "rfc2510/stPKIStatusInfo.h"
#include "rfc2510/stPKMACValue.h"
#include "rfc2510/stPOPODecKeyChallContent.h"
#include "rfc2510/stPOPODecKeyRespContent.h"
#include "rfc2510/stPOPOPrivKey.h"
#include "rfc2510/stPOPOSigningKey.h"
#include "rfc2510/stPOPOSigningKeyInput.h"
#include "rfc2510/stProofOfPossession.h"
#include "rfc2510/stProtectedPart.h"
#include "rfc2510/stRevAnnContent.h"
#include "rfc2510/stRevDetails.h"
#include "rfc2510/stRevRepContent.h"
#include "rfc2510/stRevReqContent.h"

#include <functional>
#include <map>
#include <string>

namespace cmptest {

using qltoolkit::OctetArray;
using Fields = std::map<std::string, std::string>;

// Every buffer in a Result goes through this one function, so all fields and encodings share the
// same hex spelling.
inline std::string hex(const OctetArray& a)
{
    return qltoolkit::asntest::toHex(a);
}

// The flag decides, not the buffer. A clear flag gives "-" even when the getter still holds bytes,
// and a set flag with an empty buffer gives the empty hex string, not "-".
inline std::string opt(unsigned char present, const OctetArray& a)
{
    return present ? hex(a) : "-";
}

// What decoding gave: the fields in "rc" and the keys of each class, and
// the class's encoding after that decode in `encoded`.
struct Result {
    // Keys are sorted by the std::map, so two Results built from the same object compare equal
    // whatever order the branches write their keys in.
    Fields fields;
    // Hex of what doASNEncoding returned after the decode. The stPKIFailureInfo branch never calls
    // done, so it leaves this as it was.
    std::string encoded;
};

// Records the class's own counter as "count", then walks the elements through get until one comes
// back empty. For example, elements of lengths 5, 3 and 0 give e0 and e1 and set n to 2. At most
// 100 elements are read, so n never passes 100. "count" and "n" are written separately so a test
// can see when the counter and the getters disagree.
template <class H, class Get>
void listFields(Fields& f, H& h, Get get, int count)
{
    f["count"] = std::to_string(count);
    int n = 0;
    // The fixed bound of 100 keeps the walk finite even if a getter never returns an empty
    // element.
    for (int i = 0; i < 100; ++i) {
        OctetArray& e = get(h, i);
        // An empty element ends the walk, so a non-empty element placed after an empty one is
        // never reported.
        if (e.getOctetLength() == 0)
            break;
        f["e" + std::to_string(i)] = hex(e);
        ++n;
    }
    f["n"] = std::to_string(n);
}

// The classes by name; false for an unknown name.
inline bool decodeAs(const std::string& cls, OctetArray in, Result* r)
{
    Fields& f = r->fields;
    // Shared tail of every branch except stPKIFailureInfo. It records the decode return code and
    // the hex of the re-encoding, which the caller passes in after the fields have been read.
    auto done = [&](int rc, OctetArray& enc) {
        f["rc"] = std::to_string(rc);
        r->encoded = hex(enc);
    };
// #T turns the class name into the string that the caller's name is compared with. GET and COUNT
// name the element getter and the counter that listFields calls. The object is re-encoded only
// after its fields are listed, so the fields show the decoded state.
#define CMP_LIST(T, GET, COUNT)                                                   \
    if (cls == #T) {                                                              \
        T o;                                                                      \
        int rc = o.doASNDecoding(in);                                             \
        listFields(f, o, [](T& h, int i) -> OctetArray& { return h.GET(i); }, o.COUNT()); \
        done(rc, o.doASNEncoding());                                              \
        return true;                                                              \
    }
    // InfoTypeAndValues is read through getGenMsgContent because it inherits from stGenMsgContent.
    // AttributeTypeAndValues is the only list counted with getCounter instead of getIndex.
    CMP_LIST(stGenMsgContent, getGenMsgContent, getIndex)
    CMP_LIST(InfoTypeAndValues, getGenMsgContent, getIndex)
    CMP_LIST(stCertReqMessages, getCertReqMessages, getIndex)
    CMP_LIST(AttributeTypeAndValues, getAttributeTypeAndValue, getCounter)
    CMP_LIST(CertifiedKeyPairs, getCertifiedKeyPairs, getIndex)
    CMP_LIST(PKIStatusInfos, getPKIStatusInfos, getIndex)
    CMP_LIST(CertIds, getCertIds, getIndex)
    CMP_LIST(CertificateLists, getCertificateLists, getIndex)
    CMP_LIST(stRevReqContent, getRevReqContent, getIndex)
    CMP_LIST(stPOPODecKeyChallContent, getPOPODecKeyChallContent, getIndex)
    CMP_LIST(stCRLAnnContent, getCRLAnnContent, getIndex)
    CMP_LIST(stGenRepContent, getGenRepContent, getIndex)
    CMP_LIST(Certificates, getCertificates, getIndex)
    CMP_LIST(CertResponses, getCertResponses, getIndex)
    CMP_LIST(stPKIFreeText, getPKIFreeText, getIndex)
#undef CMP_LIST
    if (cls == "stPKIFreeText.octet") {
        // The ".octet" suffix selects octetDoASNDecoding in place of doASNDecoding. Unlike
        // listFields, the loop runs up to and including getIndex and reports empty elements too.
        // For example, getIndex 1 yields e0 and e1 even if e1 is empty.
        stPKIFreeText o;
        int rc = o.octetDoASNDecoding(in);
        f["count"] = std::to_string(o.getIndex());
        // The inclusive bound means getIndex is read here as the last index, not as a count.
        for (int i = 0; i <= o.getIndex(); ++i)
            f["e" + std::to_string(i)] = hex(o.getPKIFreeText(i));
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPOPODecKeyRespContent") {
        // Its elements are integers, so they are written in decimal and not hex. This loop stops
        // before getIndex, so here getIndex is read as a count.
        stPOPODecKeyRespContent o;
        int rc = o.doASNDecoding(in);
        f["count"] = std::to_string(o.getIndex());
        for (int i = 0; i < o.getIndex(); ++i)
            f["e" + std::to_string(i)] = std::to_string(o.getPOPODecKeyRespContent(i));
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPKIStatusInfo") {
        // status is required and always shown in hex. statusString and failInfo are optional and
        // follow their present flags.
        stPKIStatusInfo o;
        int rc = o.doASNDecoding(in);
        f["status"] = hex(o.getStatus());
        f["statusString"] = opt(o.statusStringPresent, o.getStatusString());
        f["failInfo"] = opt(o.failInfoPresent, o.getFailInfo());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPKIStatus") {
        // stPKIStatus is the only class here named through the qltoolkit namespace. Its value is
        // written as a decimal integer.
        qltoolkit::stPKIStatus o;
        int rc = o.doASNDecoding(in);
        f["value"] = std::to_string(o.getIntValue());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPKIHeader") {
        // pvno is written in decimal. messageTime is written as the text of its buffer, not as
        // hex. Every other optional part uses its present flag through opt.
        stPKIHeader o;
        int rc = o.doASNDecoding(in);
        f["pvno"] = std::to_string(o.getPvno());
        f["sender"] = hex(o.getSender());
        f["recipient"] = hex(o.getRecipient());
        f["messageTime"] = o.messageTimePresent ? std::string(reinterpret_cast<char*>(o.getMessageTime().getOctetValue())) : "-";
        f["protectionAlg"] = opt(o.protectionAlgPresent, o.getProtectionAlg());
        f["senderKID"] = opt(o.senderKIDPresent, o.getSenderKID());
        f["recipKID"] = opt(o.recipKIDPresent, o.getRecipKID());
        f["transactionID"] = opt(o.transactionIDPresent, o.getTransactionID());
        f["senderNonce"] = opt(o.senderNoncePresent, o.getSenderNonce());
        f["recipNonce"] = opt(o.recipNoncePresent, o.getRecipNonce());
        f["freeText"] = opt(o.freeTextPresent, o.getFreeText());
        f["generalInfo"] = opt(o.generalInfoPresent, o.getGeneralInfo());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stCertReqMsg") {
        // certReq is required and always hex. pop and regInfo depend on their flags.
        stCertReqMsg o;
        int rc = o.doASNDecoding(in);
        f["certReq"] = hex(o.getCertReq());
        f["pop"] = opt(o.popPresent, o.getPop());
        f["regInfo"] = opt(o.regInfoPresent, o.getRegInfo());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stCertTemplate") {
        // Every field of the template is optional. version is the only one written in decimal, and
        // any field whose flag is clear becomes "-".
        stCertTemplate o;
        int rc = o.doASNDecoding(in);
        f["version"] = o.versionPresent ? std::to_string(o.getVersion()) : "-";
        f["serialNumber"] = opt(o.serialNumberPresent, o.getSerialNumber());
        f["signingAlg"] = opt(o.signingAlgPresent, o.getSigningAlg());
        f["issuer"] = opt(o.issuerPresent, o.getIssuer());
        f["validity"] = opt(o.validityPresent, o.getValidity());
        f["subject"] = opt(o.subjectPresent, o.getSubject());
        f["publicKey"] = opt(o.publicKeyPresent, o.getPublicKey());
        f["issuerUID"] = opt(o.issuerUIDPresent, o.getIssuerUID());
        f["subjectUID"] = opt(o.subjectUIDPresent, o.getSubjectUID());
        f["extensions"] = opt(o.extensionsPresent, o.getExtensions());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPOPOSigningKey") {
        // poposkInput is optional, while algorithm and signature are always reported.
        stPOPOSigningKey o;
        int rc = o.doASNDecoding(in);
        f["poposkInput"] = opt(o.poposkInputPresent, o.getPoposkInput());
        f["algorithm"] = hex(o.getAlgorithm());
        f["signature"] = hex(o.getSignature());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stEncryptedValue") {
        // encValue is the only field without a present flag and is always shown.
        stEncryptedValue o;
        int rc = o.doASNDecoding(in);
        f["intendedAlg"] = opt(o.intendedAlgPresent, o.getIntendedAlg());
        f["symmAlg"] = opt(o.symmAlgPresent, o.getSymmAlg());
        f["encSymmKey"] = opt(o.encSymmKeyPresent, o.getEncSymmKey());
        f["keyAlg"] = opt(o.keyAlgPresent, o.getKeyAlg());
        f["valueHint"] = opt(o.valueHintPresent, o.getValueHint());
        f["encValue"] = hex(o.getEncValue());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stCertOrEncCert") {
        // A choice type: "type" is the chosen alternative's number and "value" is its encoded
        // content.
        stCertOrEncCert o;
        int rc = o.doASNDecoding(in);
        f["type"] = std::to_string(o.getCertOrEncCertType());
        f["value"] = hex(o.getCertOrEncCertValue());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stKeyRecRepContent") {
        // status is always present in hex. The other three parts follow their flags.
        stKeyRecRepContent o;
        int rc = o.doASNDecoding(in);
        f["status"] = hex(o.getStatus());
        f["newSigCert"] = opt(o.newSigCertPresent, o.getNewSigCert());
        f["caCerts"] = opt(o.caCertsPresent, o.getCaCerts());
        f["keyPairHist"] = opt(o.keyPairHistPresent, o.getKeyPairHist());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stRevRepContent") {
        // revCerts and crls are optional. status is always written.
        stRevRepContent o;
        int rc = o.doASNDecoding(in);
        f["status"] = hex(o.getStatus());
        f["revCerts"] = opt(o.revCertsPresent, o.getRevCerts());
        f["crls"] = opt(o.crlsPresent, o.getCrls());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPBMParameter") {
        // iterationCount is an integer and written in decimal. The other three parameters are
        // buffers.
        stPBMParameter o;
        int rc = o.doASNDecoding(in);
        f["salt"] = hex(o.getSalt());
        f["owf"] = hex(o.getOwf());
        f["iterationCount"] = std::to_string(o.getIterationCount());
        f["mac"] = hex(o.getMac());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stDHBMParameter") {
        // Both fields are required, so neither can become "-".
        stDHBMParameter o;
        int rc = o.doASNDecoding(in);
        f["owf"] = hex(o.getOwf());
        f["mac"] = hex(o.getMac());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPKMACValue") {
        // Both fields are required and written in hex.
        stPKMACValue o;
        int rc = o.doASNDecoding(in);
        f["algId"] = hex(o.getAlgId());
        f["value"] = hex(o.getValue());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stChallenge" || cls == "stChallenge.owf") {
        // The ".owf" name sets a two-byte owf on the object before decoding. A test can then see
        // whether decoding an input without owf clears that preset or keeps it.
        stChallenge o;
        if (cls == "stChallenge.owf") {
            OctetArray any(reinterpret_cast<const unsigned char*>("\x30\x00"), 2);
            o.setOwf(any);
        }
        int rc = o.doASNDecoding(in);
        f["owf"] = opt(o.owfPresent, o.getOwf());
        f["witness"] = hex(o.getWitness());
        f["challenge"] = hex(o.getChallenge());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPKIMessage") {
        // protection and extraCerts are optional. header and body are always written as hex.
        stPKIMessage o;
        int rc = o.doASNDecoding(in);
        f["header"] = hex(o.getHeader());
        f["body"] = hex(o.getBody());
        f["protection"] = opt(o.protectionPresent, o.getProtection());
        f["extraCerts"] = opt(o.extraCertsPresent, o.getExtraCerts());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPKIBody") {
        // The body's choice number goes in "type" and its content in "value". The tests read the
        // body number from here.
        stPKIBody o;
        int rc = o.doASNDecoding(in);
        f["type"] = std::to_string(o.getBodyType());
        f["value"] = hex(o.getBodyValue());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stProtectedPart") {
        stProtectedPart o;
        // Only the two required parts exist, so both are always hex.
        int rc = o.doASNDecoding(in);
        f["header"] = hex(o.getHeader());
        f["body"] = hex(o.getBody());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPKIFailureInfo") {
        // Writes only "failure" and "rc", with no re-encoding. As a result `encoded` keeps
        // whatever the Result held before.
        stPKIFailureInfo o;
        int rc = o.doASNDecoding(in);
        f["failure"] = std::to_string(o.getFailureInfo());
        f["rc"] = std::to_string(rc);
        return true;
    }
    if (cls == "stErrorMsgContent") {
        // errorCode is an integer, written in decimal when its flag is set and as "-" otherwise.
        stErrorMsgContent o;
        int rc = o.doASNDecoding(in);
        f["pKIStatusInfo"] = hex(o.getPKIStatusInfo());
        f["errorCode"] = o.errorCodePresent ? std::to_string(o.getErrorCode()) : "-";
        f["errorDetails"] = opt(o.errorDetailsPresent, o.getErrorDetails());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stInfoTypeAndValue") {
        // getInfoType returns a character pointer, and a null one is recorded as the empty string
        // rather than passed to std::string.
        stInfoTypeAndValue o;
        int rc = o.doASNDecoding(in);
        f["infoType"] = o.getInfoType() ? o.getInfoType() : "";
        f["infoValue"] = opt(o.infoValuePresent, o.getInfoValue());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stCertRequest") {
        // certReqId is written in decimal. controls follows its flag.
        stCertRequest o;
        int rc = o.doASNDecoding(in);
        f["certReqId"] = std::to_string(o.getCertReqId());
        f["certTemplate"] = hex(o.getCertTemplate());
        f["controls"] = opt(o.controlsPresent, o.getControls());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stProofOfPossession") {
        // Another choice: "type" is the alternative's number and "value" its content.
        stProofOfPossession o;
        int rc = o.doASNDecoding(in);
        f["type"] = std::to_string(o.getProofOfPossessionType());
        f["value"] = hex(o.getProofOfPossessionValue());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPOPOSigningKeyInput") {
        // Besides the choice alternative and its value, the public key is always reported.
        stPOPOSigningKeyInput o;
        int rc = o.doASNDecoding(in);
        f["type"] = std::to_string(o.getChoiceType());
        f["value"] = hex(o.getChoiceValue());
        f["publicKey"] = hex(o.getPublicKey());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stPOPOPrivKey") {
        // Uses the getter names as they are spelled on the class, getpopoPrivKeyType and
        // getpopoPrivKeyValue.
        stPOPOPrivKey o;
        int rc = o.doASNDecoding(in);
        f["type"] = std::to_string(o.getpopoPrivKeyType());
        f["value"] = hex(o.getpopoPrivKeyValue());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stCertRepMessage") {
        // caPubs is optional. response is always present.
        stCertRepMessage o;
        int rc = o.doASNDecoding(in);
        f["caPubs"] = opt(o.caPubsPresent, o.getCaPubs());
        f["response"] = hex(o.getResponse());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stCertResponse") {
        // certReqId is decimal, status is always hex, and the other two parts are optional.
        stCertResponse o;
        int rc = o.doASNDecoding(in);
        f["certReqId"] = std::to_string(o.getCertReqId());
        f["status"] = hex(o.getStatus());
        f["certifiedKeyPair"] = opt(o.certifiedKeyPairPresent, o.getCertifiedKeyPair());
        f["rspInfo"] = opt(o.rspInfoPresent, o.getRspInfo());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stCertifiedKeyPair") {
        // certOrEncCert is required. privateKey and publicationInfo follow their flags.
        stCertifiedKeyPair o;
        int rc = o.doASNDecoding(in);
        f["certOrEncCert"] = hex(o.getCertOrEncCert());
        f["privateKey"] = opt(o.privateKeyPresent, o.getPrivateKey());
        f["publicationInfo"] = opt(o.publicationInfoPresent, o.getPublicationInfo());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stRevDetails") {
        // badSinceDate is read through getBadSinceData, the name the class gives its getter.
        stRevDetails o;
        int rc = o.doASNDecoding(in);
        f["certDetails"] = hex(o.getCertDetails());
        f["revocationReason"] = opt(o.revocationReasonPresent, o.getRevocationReason());
        f["badSinceDate"] = opt(o.badSinceDatePresent, o.getBadSinceData());
        f["crlEntryDetails"] = opt(o.crlEntryDetailsPresent, o.getCrlEntryDetails());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stCertId") {
        // Both parts are required and written in hex.
        stCertId o;
        int rc = o.doASNDecoding(in);
        f["issuer"] = hex(o.getIssuer());
        f["serialNumber"] = hex(o.getSerialNumber());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stRevAnnContent") {
        // crlDetails is the only optional part.
        stRevAnnContent o;
        int rc = o.doASNDecoding(in);
        f["status"] = hex(o.getStatus());
        f["certId"] = hex(o.getCertId());
        f["crlDetails"] = opt(o.crlDetailsPresent, o.getCrlDetails());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stCAKeyUpdAnnContent") {
        // All three certificates are required and written in hex.
        stCAKeyUpdAnnContent o;
        int rc = o.doASNDecoding(in);
        f["oldWithNew"] = hex(o.getOldWithNew());
        f["newWithOld"] = hex(o.getNewWithOld());
        f["newWithNew"] = hex(o.getNewWithNew());
        done(rc, o.doASNEncoding());
        return true;
    }
    if (cls == "stOOBCertHash") {
        // hashVal is required. hashAlg and certId follow their flags.
        stOOBCertHash o;
        int rc = o.doASNDecoding(in);
        f["hashAlg"] = opt(o.hashAlgPresent, o.getHashAlg());
        f["certId"] = opt(o.certIdPresent, o.getCertId());
        f["hashVal"] = hex(o.getHashVal());
        done(rc, o.doASNEncoding());
        return true;
    }
    // Reached only when no branch matched. Nothing has been written to the Result by this point.
    return false;
}

} // namespace cmptest

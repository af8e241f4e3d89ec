/*
 * Builds and checks the DER of a certificate-issuing exchange with a CA. makeGenm sends a general
 * message asking for the CA's certificates, verifyGenp accepts the general response, and
 * parsingFreetext turns the CA's free text into policy_. makeConf or makeConf_input ends the
 * exchange with a pkiconf. Every outgoing message goes through buildHeader and then assemble,
 * which adds a password-based MAC when protect_ is set. verifyGenp checks its reply against the
 * same salt_, iteration count and algorithm ids, and against the nonce and transaction id kept on
 * the object. Setters must run before the builders, since each message reads the fields they fill.
 */
#include "rfc2510/ctGeneralMessage.h"

#include "ASN1/asnOctetString.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpReplySupport.h"
#include "rfc2510/ctMakeNonce.h"
#include "rfc2510/ctPKIProtection.h"
#include "rfc2510/stGenMsgContent.h"
#include "rfc2510/stGenRepContent.h"
#include "rfc2510/stInfoTypeAndValue.h"
#include "rfc2510/stPKIBody.h"
#include "rfc2510/stPKIConfirmContent.h"
#include "rfc2510/stPKIFreeText.h"
#include "rfc2510/stPKIHeader.h"
#include "rfc2510/stPKIMessage.h"
#include "util/CComUTIL.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace {

// PKIBody choice numbers for genm, genp and pkiconf bodies.
const int BODY_GENM = 21;
const int BODY_GENP = 22;
const int BODY_PKICONF = 19;
// Longest identity setIdn accepts, in characters: 20 passes and 21 is refused.
const int MAX_IDN = 20;
// The infoType the genm carries, with no value, to ask for the CA certificates.
const char CA_PROT_ENC_CERT[] = "1.3.6.1.5.5.7.4.1";
const char GENM_FN[] = "ctGeneralMessage::makeGenm";
const char GENP_FN[] = "ctGeneralMessage::verifyGenp";
const char CONF_FN[] = "ctGeneralMessage::makeConf";

// A null pointer gives an empty array. Otherwise the array holds the text's bytes without a
// terminator, so "abc" gives 3 octets.
OctetArray textBytes(const char* text)
{
    return text ? OctetArray(text, static_cast<int>(std::strlen(text))) : OctetArray();
}

// Clears the field before setting it, so nothing of the old value survives. Used for every stored
// field in this file.
void assign(OctetArray& field, const OctetArray& value)
{
    field.clearOctetValue();
    field.setOctetValue(value);
}

} // namespace

// The MAC salt is a fixed ten bytes and is used both when making and when checking protection, so
// both sides agree only while this value stays the same.
ctGeneralMessage::ctGeneralMessage() : salt_("tqlmzrkwpd", 10) {}

ctGeneralMessage::~ctGeneralMessage() = default;

// Traces the failure and returns the code, so callers can write `return fail(...)` in one step.
int ctGeneralMessage::fail(const char* fn, int code, const char* message)
{
    QL_TRACE(*this, fn, code, message);
    return code;
}

int ctGeneralMessage::setIdn(char* idn)
{
    // Cleared first, so a refused or null identity leaves idn_ empty rather than holding an
    // earlier value.
    idn_.clear();
    if (idn == nullptr)
        return 0;
    // The identity enters the encrypted VID whole: a longer one is refused
    // rather than cut.
    if (std::strlen(idn) > static_cast<size_t>(MAX_IDN))
        return fail("ctGeneralMessage::setIdn", 1008, "Identity Number Too Long");
    idn_ = idn;
    return 0;
}

void ctGeneralMessage::setIdAndPassword(char* id, char* password)
{
    // The id goes into the header's senderKID and the password becomes the MAC key. A null pointer
    // leaves either one empty.
    assign(senderKID_, textBytes(id));
    assign(password_, textBytes(password));
}

void ctGeneralMessage::setNfcCardInfo(char* info) { assign(nfcCardInfo_, textBytes(info)); }

void ctGeneralMessage::setRandomValue(unsigned char* bytes, int length)
{
    // Copies length bytes from the caller's buffer, so the caller may reuse or free that buffer
    // afterwards.
    assign(randomValue_, OctetArray(bytes, length));
}

void ctGeneralMessage::setSymmetricKey(unsigned char* bytes, int length)
{
    assign(symmetricKey_, OctetArray(bytes, length));
}

void ctGeneralMessage::setSignPublicKey(unsigned char* bytes, int length)
{
    assign(signPublic_, OctetArray(bytes, length));
}

int ctGeneralMessage::getIsKmKeyGen() const
{
    // Compares only the first four characters, so "user" and "userX" both give 1, while "use" or
    // an empty setting gives 0.
    return policy_.kmKeyGen.compare(0, 4, "user") == 0 ? 1 : 0;
}

bool ctGeneralMessage::getIsSaveDeviceHSM() const
{
    // Prefix test on three characters, so "HSM" followed by anything counts as HSM.
    return policy_.saveDevice.compare(0, 3, "HSM") == 0;
}

int ctGeneralMessage::getAssyAlgorithm() const
{
    // The key type is worked out from both the policy's algorithm name and its key size.
    return cmppolicy::keyType(policy_.signAlgorithm, policy_.signKeySize);
}

int ctGeneralMessage::getHashAlgorithm() const { return cmppolicy::hashOf(policy_.signAlgorithm); }

int ctGeneralMessage::setBlankSenderRecipient()
{
    // rfc822Name " ": the CA knows the requester by the reference number.
    OctetArray blank(reinterpret_cast<const unsigned char*>("\x81\x01\x20"), 3);
    // Sender and recipient carry the same single-space name.
    assign(sender_, blank);
    assign(recipient_, blank);
    return 0;
}

// Always sets pvno, sender and recipient. Every other header field is added only when its stored
// value is non-empty. With withNonce, a fresh nonce of nonceLength_ bytes replaces senderNonce_,
// and verifyGenp later compares the reply against it. Both callers in this file pass false, so
// they reuse whatever senderNonce_ already holds.
int ctGeneralMessage::buildHeader(const char* fn, bool withNonce, OctetArray& out)
{
    stPKIHeader header;
    int rc = header.setPvno(pvno_);
    if (rc != 0) {
        // A pvno the header refuses stops the build, and the header's own debug text is passed on.
        setDebugMsg(__FILE__, __LINE__, fn, rc, header.getDebugMsg());
        return rc;
    }
    header.setSender(sender_);
    header.setRecipient(recipient_);
    if (messageTime_.getOctetLength() > 0)
        header.setMessageTime(messageTime_);
    if (senderKID_.getOctetLength() > 0)
        header.setSenderKID(senderKID_);
    if (transactionID_.getOctetLength() > 0)
        header.setTransactionID(transactionID_);
    if (withNonce) {
        ctMakeNonce maker;
        OctetArray& nonce = maker.makeNonce(nonceLength_);
        // A nonce shorter than the requested 128 bytes is refused rather than sent.
        if (nonce.getOctetLength() != nonceLength_)
            return fail(fn, 3422, "Fail To Make Nonce");
        assign(senderNonce_, nonce);
    }
    if (senderNonce_.getOctetLength() > 0)
        header.setSenderNonce(senderNonce_);
    if (recipNonce_.getOctetLength() > 0)
        header.setRecipNonce(recipNonce_);
    if (freeText_.getOctetLength() > 0)
        header.setFreeText(freeText_);
    OctetArray& der = header.doASNEncoding();
    if (der.getOctetLength() == 0)
        return fail(fn, 3618, "Fail To Encoded PKIHeader");
    // The result is copied out before `header` goes out of scope, because doASNEncoding returns a
    // reference into it.
    assign(out, der);
    return 0;
}

// protect_ starts false and is switched on only by makeConf_input, so until then messages go out
// without a MAC. The MAC is computed over header and body with salt_, iterationCount_, owf_ and
// mac_, the same values verifyGenp checks. Every encoded message is kept in lastMessage_, and out
// is optional.
int ctGeneralMessage::assemble(const char* fn, OctetArray& header, OctetArray& body,
                               const OctetArray& secret, OctetArray* out)
{
    stPKIMessage message;
    message.setHeader(header);
    message.setBody(body);
    if (protect_) {
        // Without a secret anyone could make this MAC.
        if (secret.getOctetLength() == 0)
            return fail(fn, 3620, "Fail To Make Protection");
        // The protection object receives a copy of the secret.
        OctetArray key(secret);
        ctPKIProtection protection;
        protection.setPassword(key);
        protection.setParameter(salt_, iterationCount_);
        protection.setOwfAlgorithmOID(owf_);
        protection.setMacAlgorithmOID(mac_);
        protection.setProtectedPart(header, body);
        OctetArray& mac = protection.makePKIProtectionInfo();
        if (mac.getOctetLength() == 0)
            return fail(fn, 3620, "Fail To Make Protection");
        message.setProtection(mac);
    }
    OctetArray& der = message.doASNEncoding();
    if (der.getOctetLength() == 0)
        return fail(fn, 3620, "Fail To Encoded PKIMessage");
    assign(lastMessage_, der);
    if (out != nullptr)
        assign(*out, der);
    return 0;
}

int ctGeneralMessage::makeGenm(OctetArray* out)
{
    setBlankSenderRecipient();
    // When lowMedia_ is set, the genm header carries the encoded free text "low-end Media".
    // verifyGenp later replaces freeText_ so this text is never taken as the CA's policy.
    if (lowMedia_) {
        stPKIFreeText text;
        OctetArray lowEnd = textBytes("low-end Media");
        text.setPKIFreeText(lowEnd);
        assign(freeText_, text.doASNEncoding());
    }
    OctetArray header;
    int rc = buildHeader(GENM_FN, false, header);
    if (rc != 0)
        return rc;
    stInfoTypeAndValue itav;
    itav.setInfoType(CA_PROT_ENC_CERT);
    // Copied out of the temporary's buffer before the next object reuses the name space. Each
    // encoded stage is checked for emptiness on its own.
    OctetArray itavDer(itav.doASNEncoding());
    if (itavDer.getOctetLength() == 0)
        return fail(GENM_FN, 3108, "Fail To ENcoded TypeAndValue");
    stGenMsgContent content;
    content.setGenMsgContent(itavDer);
    OctetArray contentDer(content.doASNEncoding());
    if (contentDer.getOctetLength() == 0)
        return fail(GENM_FN, 3108, "Fail To ENcoded TypeAndValue");
    stPKIBody body;
    body.setBodyValue(contentDer, BODY_GENM);
    OctetArray bodyDer(body.doASNEncoding());
    if (bodyDer.getOctetLength() == 0)
        return fail(GENM_FN, 3620, "Fail To Encoded PKIBODY");
    // The genm's MAC, when protect_ is on, is keyed with the password set through
    // setIdAndPassword.
    return assemble(GENM_FN, header, bodyDer, password_, out);
}

int ctGeneralMessage::verifyGenp(OctetArray& reply)
{
    // Cleared first, so an error value left from an earlier reply is never reported for this one.
    errorValue_.clearOctetValue();
    cmpreply::Reply r(*this, GENP_FN);
    int rc = r.readMessage(reply);
    if (rc != 0)
        return rc;
    if (!r.headerRead) {
        // Some CAs answer a refused genm with a bare error body.
        rc = r.readBody(3107);
        if (rc != 0)
            return rc;
        if (r.body.getBodyType() != cmpreply::BODY_ERROR)
            return fail(GENP_FN, 3604, "Verify GENP Error");
        rc = r.takeError(errorValue_);
        return rc != 0 ? rc : fail(GENP_FN, 3606, "Verify GENP Error");
    }
    // The recipient nonce is required only when a sender nonce was sent. Nonce, transaction id and
    // body are then checked in order, and the first failure stops the rest.
    rc = r.checkNonce(senderNonce_, senderNonce_.getOctetLength() > 0);
    if (rc == 0)
        rc = r.checkTransaction(transactionID_);
    if (rc == 0)
        rc = r.readBody(3621);
    if (rc != 0)
        return rc;
    if (r.body.getBodyType() == cmpreply::BODY_ERROR) {
        rc = r.takeError(errorValue_);
        return rc != 0 ? rc : fail(GENP_FN, 3604, "Error Message");
    }
    if (r.body.getBodyType() != BODY_GENP)
        return fail(GENP_FN, 3107, "Not a General Response");
    stGenRepContent content;
    if (content.doASNDecoding(r.body.getBodyValue()) != 0)
        return fail(GENP_FN, 3107, "Fail To Decoded GenRepContent");
    // The first InfoTypeAndValue is required. The second is decoded only when getIndex is at least
    // 1 and its element is non-empty.
    stInfoTypeAndValue first, second;
    if (first.doASNDecoding(content.getGenRepContent(0)) != 0)
        return fail(GENP_FN, 3107, "Fail To Decoded InfoTypeAndValue");
    OctetArray& secondDer = content.getGenRepContent(1);
    if (content.getIndex() >= 1 && secondDer.getOctetLength() > 0 &&
        second.doASNDecoding(secondDer) != 0)
        return fail(GENP_FN, 3107, "Fail To Decoded InfoTypeAndValue");
    // The CA certificates become the key the identity is encrypted to and
    // the issuer the certificates are checked against: only under the MAC.
    rc = r.checkProtection(password_, salt_, iterationCount_, owf_, mac_);
    if (rc != 0)
        return rc;
    // Only after the MAC has passed are the CA's nonce and transaction id adopted for the next
    // message.
    r.adoptNonceAndTransaction(recipNonce_, transactionID_);
    // The policy is the CA's text or none: the genm's own "low-end Media"
    // text is never read back as a policy.
    if (r.header.freeTextPresent)
        assign(freeText_, r.header.getFreeText());
    else
        freeText_.clearOctetValue();
    assign(caSignCert_, first.getInfoValue());
    // With only one entry (getIndex 0), caKmCert_ keeps its previous value.
    if (content.getIndex() >= 1)
        assign(caKmCert_, second.getInfoValue());
    return 0;
}

// Decodes the free text that verifyGenp stored and reads only its first string into policy_.
// Clearing freeText_ afterwards keeps the CA's text out of later headers, because buildHeader
// sends freeText_ whenever it is non-empty.
int ctGeneralMessage::parsingFreetext()
{
    stPKIFreeText text;
    int rc = text.doASNDecoding(freeText_);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, "ctGeneralMessage::parsingFreetext", rc, text.getDebugMsg());
        return rc;
    }
    OctetArray& first = text.getPKIFreeText(0);
    cmppolicy::parse(std::string(reinterpret_cast<const char*>(first.getOctetValue()),
                                 static_cast<size_t>(first.getOctetLength())),
                     policy_);
    freeText_.clearOctetValue();
    return 0;
}

int ctGeneralMessage::makeConf(OctetArray* out)
{
    // The password replaces the id as senderKID in the pkiconf header.
    assign(senderKID_, password_);
    OctetArray header;
    int rc = buildHeader(CONF_FN, false, header);
    if (rc != 0)
        return rc;
    stPKIBody body;
    // The fixed two-byte PKIConfirmContent value used as the pkiconf body.
    OctetArray null(reinterpret_cast<const unsigned char*>("\x05\x00"), 2);
    body.setBodyValue(null, BODY_PKICONF);
    OctetArray bodyDer(body.doASNEncoding());
    if (bodyDer.getOctetLength() == 0)
        return fail(CONF_FN, 3620, "Fail To Encoded PKIBODY");
    OctetArray secret;
    if (getIsKmKeyGen() == 1) {
        // The CA keys this MAC with the key it encrypted the certificate
        // under, as lower-case hex text.
        int n = symmetricKey_.getOctetLength();
        OctetArray hex;
        if (n > 0 && hex.allocateForWrite(2 * n + 1) != nullptr) {
            qltoolkit::CComUTIL::lengthCharToHexChar(symmetricKey_.getOctetValue(), n,
                                                     reinterpret_cast<char*>(hex.getOctetValue()));
            secret.setOctetValue(hex.getOctetValue(), 2 * n);
        }
    } else if (symmetricKey_.getOctetLength() == 0) {
        secret.setOctetValue(password_);
    }
    return assemble(CONF_FN, header, bodyDer, secret, out);
}

void ctGeneralMessage::setTransactionID(const OctetArray& id)
{
    // The stored id is the one buildHeader puts into later headers and the one verifyGenp checks
    // replies against.
    qlstruct::assignRaw(transactionID_, id);
}

int ctGeneralMessage::makeConf_input(OctetArray* out)
{
    // Blanks sender and recipient and switches protection on for this engine. protect_ stays on
    // for any message built after this one.
    setBlankSenderRecipient();
    protect_ = true;
    return makeConf(out);
}

/*
 * Builds, signs and checks a CMP revocation exchange. makeRr runs makeRr_inputPlain (recipient,
 * sender, nonce, header, two RevDetails, body and ProtectedPart), signs the ProtectedPart with the
 * private key handed to setRr, and has makeRr_input2 wrap header, body and signature into the
 * PKIMessage kept in rr_. The public step methods expose the same stages to a caller that signs
 * elsewhere: makeRr_input returns the bytes to sign, and makeRr_input2 takes the signature back.
 * verifyRp ties the reply to the senderNonce_ of the last header built. Only on acceptance does it
 * keep the reply's senderNonce as recipNonce_ for the next request's header.
 */
#include "rfc2510/ctRevocation.h"

#include "ASN1/asnBitString.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpPolicy.h"
#include "rfc2510/CmpReplySupport.h"
#include "rfc2510/CmpRequestSupport.h"
#include "rfc2510/PKIStatusInfos.h"
#include "rfc2510/ctMakeNonce.h"
#include "rfc2510/ctPKIProtection.h"
#include "rfc2510/stCertTemplate.h"
#include "rfc2510/stPKIBody.h"
#include "rfc2510/stPKIMessage.h"
#include "rfc2510/stRevDetails.h"
#include "rfc2510/stRevRepContent.h"
#include "rfc2510/stRevReqContent.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/TBSCertificate.h"
#include "util/CComUTIL.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace {

const int BODY_RR = 11;
const int BODY_RP = 12;

using HashRow = cmppolicy::SignatureHash;

// Returns nullptr for an OID the policy table lacks; each caller handles that case its own way.
const HashRow* findHashRow(const char* oid) { return cmppolicy::signatureHash(oid); }

struct ReasonRow {
    const char* text;
    const char* der;
};
// One bit each, trailing zero bits counted as unused.
const ReasonRow kReasons[] = {
    {"keyCompromise", "\x03\x02\x06\x40"},        {"cACompromise", "\x03\x02\x05\x20"},
    {"affiliationChanged", "\x03\x02\x04\x10"},   {"superseded", "\x03\x02\x03\x08"},
    {"cessationOfOperation", "\x03\x02\x02\x04"}, {"certificateHold", "\x03\x02\x01\x02"},
};
const char kUnspecified[] = "\x03\x02\x07\x80";

// A row matches when reason begins with its text, rows taken in order, so "keyCompromiseX" still
// selects keyCompromise. A null reason, or one matching no row, gets kUnspecified. Every entry is
// the 4 bytes copied out.
OctetArray reasonFlags(const char* reason)
{
    const char* der = kUnspecified;
    if (reason != nullptr)
        for (const ReasonRow& r : kReasons)
            if (std::strncmp(reason, r.text, std::strlen(r.text)) == 0) {
                der = r.der;
                break;
            }
    return OctetArray(der, 4);
}

// The serial number of a certificate, and its subject when asked.
int readCertificate(CToolkitBase& self, const char* fn, OctetArray& der, OctetArray& serial,
                    OctetArray* subject)
{
    // Decodes the certificate and then its TBSCertificate, recording the failing decoder's debug
    // message under fn. serial, and subject when asked, are overwritten only after both decodings
    // pass, so a failure leaves them as they were.
    Certificate cert;
    int rc = cert.doASNDecoding(der);
    if (rc != 0) {
        self.setDebugMsg(__FILE__, __LINE__, fn, rc, cert.getDebugMsg());
        return rc;
    }
    TBSCertificate tbs;
    rc = tbs.doASNDecoding(cert.getTbsCertificate());
    if (rc != 0) {
        self.setDebugMsg(__FILE__, __LINE__, fn, rc, tbs.getDebugMsg());
        return rc;
    }
    serial.clearOctetValue();
    serial.setOctetValue(tbs.getSerialNumber());
    if (subject != nullptr) {
        subject->clearOctetValue();
        subject->setOctetValue(tbs.getSubject());
    }
    return 0;
}

// The key type the user's own key signs with, whoever signed its
// certificate (an RSA CA certifies EC keys and the other way round): RSA,
// whose size the core reads from the key, or the curve the certificate's
// EC key names; 0 for any other key.
int signingKeyType(Certificate& cert, const HashRow& row)
{
    // An RSA key takes the row's RSA key type, or 512 when the row has none. Any other key is
    // mapped from its curve OID. A lookup failure yields 0, which isRsaType treats as not RSA, so
    // makeRr would choose the bare digest for it.
    const char* keyOid = cert.getSubjectKeyAlgorithmOID();
    if (keyOid != nullptr && std::strcmp(keyOid, "1.2.840.113549.1.1.1") == 0)
        return row.rsaKeyType != 0 ? row.rsaKeyType : 512;
    int type = 0;
    if (qltoolkit::CComUTIL::VX_GetASYMMAlgorithm(cert.getSubjectKeyAlgorithmEccCurveOID(), 0, &type) != 0)
        return 0;
    return type;
}

// Types 510 to 514 count as RSA: makeRr signs a DigestInfo for them and a bare digest for every
// other type.
bool isRsaType(int keyType) { return keyType >= 510 && keyType <= 514; }

void assign(OctetArray& field, const OctetArray& value)
{
    field.clearOctetValue();
    field.setOctetValue(value);
}

const char MAKE_FN[] = "ctRevocation::makeRr";
const char VERIFY_FN[] = "ctRevocation::verifyRp";
// RevDetails in every request: the signing and the key-management entry.
constexpr int kEntriesSent = 2;

} // namespace

int getHashAlgorithm(char* signatureOid, int* hash, int* digestLength, char* digestOid,
                     int* keyType)
{
    // The lookup matches the OID text as its beginning. digestOid, when given, must have room for
    // the row's OID text. A row with no RSA key type reports 543, and the return value repeats
    // *keyType.
    const HashRow* row = findHashRow(signatureOid);
    // The step forms sign with SHA-256 and RSA when the OID is unknown.
    if (row == nullptr)
        row = cmppolicy::signatureHash("1.2.840.113549.1.1.11");
    *hash = row->hash;
    *digestLength = row->length;
    *keyType = row->rsaKeyType != 0 ? row->rsaKeyType : 543;
    // An ECDSA digest is signed bare: no DigestInfo OID.
    if (digestOid != nullptr)
        std::strcpy(digestOid, row->rsaKeyType != 0 ? row->hashOid : "");
    return *keyType;
}

ctRevocation::ctRevocation() = default;
ctRevocation::~ctRevocation() = default;

// Traces the failure and returns code, so each failing path can end in a single return fail(...).
int ctRevocation::fail(const char* fn, int code, const char* message)
{
    QL_TRACE(*this, fn, code, message);
    return code;
}

void ctRevocation::setRr(OctetArray& signCert, OctetArray& secondCert, OctetArray& privateKey)
{
    signCert_.clearOctetValue();
    signCert_.setOctetValue(signCert);
    secondCert_.clearOctetValue();
    secondCert_.setOctetValue(secondCert);
    privateKey_.clearOctetValue();
    privateKey_.setOctetValue(privateKey);
}

void ctRevocation::setCACertificate(OctetArray& caCert)
{
    caCert_.clearOctetValue();
    caCert_.setOctetValue(caCert);
}

// Besides the recipient, this makes a senderNonce of nonceLength_ bytes. A shorter result (empty
// when the generator refuses) fails with 3422 and leaves senderNonce_ as it was. makeRr_inputPlain
// runs setPKIHeaderMessage afterwards, which replaces this nonce with the one actually sent.
int ctRevocation::setBlankSenderRecipient()
{
    // rfc822Name " ": the authority identifies the requester by the sender.
    recipient_.setOctetValue(reinterpret_cast<const unsigned char*>("\x81\x01\x20"), 3);
    ctMakeNonce maker;
    OctetArray& nonce = maker.makeNonce(nonceLength_);
    if (nonce.getOctetLength() != nonceLength_)
        return fail("ctRevocation::setBlankSenderRecipient", 3422, "Fail To Make Nonce");
    senderNonce_.clearOctetValue();
    senderNonce_.setOctetValue(nonce);
    return 0;
}

// Sets sender_ to the signing certificate's subject and signSerial_ to its serial.
// setPKIHeaderMessage and makeRevDetails both read these, so this step must come before them.
int ctRevocation::readSigner()
{
    return readCertificate(*this, MAKE_FN, signCert_, signSerial_, &sender_);
}

int ctRevocation::setPKIHeaderMessage(OctetArray* out)
{
    const char fn[] = "ctRevocation::setPKIHeaderMessage";
    stPKIHeader header;
    int rc = header.setPvno(pvno_);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, rc, header.getDebugMsg());
        return rc;
    }
    OctetArray sender;
    // sender_ holds the subject Name; tag 0xA4 wraps it as the directoryName choice of
    // GeneralName.
    qlstruct::writeTLV(sender, 0xA4, sender_.getOctetValue(), sender_.getOctetLength());
    header.setSender(sender);
    header.setRecipient(recipient_);
    ctMakeNonce maker;
    // Each header gets a new nonce. verifyRp accepts only a reply whose recipNonce equals this
    // senderNonce_, so building another header before verifying makes any reply to the earlier one
    // fail.
    OctetArray& nonce = maker.makeNonce(nonceLength_);
    if (nonce.getOctetLength() != nonceLength_)
        return fail(fn, 3422, "Fail To Make Nonce");
    senderNonce_.clearOctetValue();
    senderNonce_.setOctetValue(nonce);
    header.setSenderNonce(senderNonce_);
    // recipNonce_ is set only by an accepted verifyRp, so the first request carries none.
    if (recipNonce_.getOctetLength() > 0)
        header.setRecipNonce(recipNonce_);
    OctetArray& der = header.doASNEncoding();
    if (der.getOctetLength() == 0)
        return fail(fn, 3618, "Fail To Encoded PKIHeader");
    out->clearOctetValue();
    out->setOctetValue(der);
    return 0;
}

int ctRevocation::makeRevDetails(char* reason, OctetArray& serial, OctetArray* first,
                                 OctetArray* second)
{
    const char fn[] = "ctRevocation::makeRevDetails";
    // Both entries carry the same reason flags.
    OctetArray flags = reasonFlags(reason);
    stCertTemplate tmpl;
    tmpl.setSerialNumber(serial);
    stRevDetails details;
    details.setCertDetails(tmpl.doASNEncoding());
    details.setRevocationReason(flags);
    OctetArray& firstDer = details.doASNEncoding();
    if (firstDer.getOctetLength() == 0)
        return fail(fn, 5002, "Fail To Encoded SignRevDetail");
    first->clearOctetValue();
    first->setOctetValue(firstDer);

    // With no second certificate, the second entry names the signing certificate again. The body
    // therefore always holds two RevDetails, the count verifyRp later requires.
    OctetArray& other = secondCert_.getOctetLength() > 0 ? secondCert_ : signCert_;
    OctetArray otherSerial;
    int rc = readCertificate(*this, fn, other, otherSerial, nullptr);
    if (rc != 0)
        return rc;
    stCertTemplate otherTmpl;
    otherTmpl.setSerialNumber(otherSerial);
    stRevDetails otherDetails;
    otherDetails.setCertDetails(otherTmpl.doASNEncoding());
    otherDetails.setRevocationReason(flags);
    OctetArray& secondDer = otherDetails.doASNEncoding();
    if (secondDer.getOctetLength() == 0)
        return fail(fn, 5002, "Fail To Encoded KMRevDetail");
    second->clearOctetValue();
    second->setOctetValue(secondDer);
    return 0;
}

int ctRevocation::makeRr_inputPlain(char* reason, OctetArray* protectedPart, OctetArray* header,
                                    OctetArray* body)
{
    int rc = setBlankSenderRecipient();
    if (rc == 0)
        rc = readSigner();
    if (rc == 0)
        rc = setPKIHeaderMessage(header);
    OctetArray first, second;
    if (rc == 0)
        rc = makeRevDetails(reason, signSerial_, &first, &second);
    if (rc != 0)
        return rc;
    stRevReqContent content;
    // The signing entry goes first and the second entry after it, the order in which verifyRp
    // reads the reply's status list.
    content.setRevReqContent(first);
    content.setRevReqContent(second);
    stPKIBody pkiBody;
    pkiBody.setBodyValue(content.doASNEncoding(), BODY_RR);
    OctetArray& bodyDer = pkiBody.doASNEncoding();
    if (bodyDer.getOctetLength() == 0)
        return fail(MAKE_FN, 3620, "Fail To Encoded PKIBODY");
    body->clearOctetValue();
    body->setOctetValue(bodyDer);
    // ctPKIProtection serves here only to encode header and body as the ProtectedPart; no MAC is
    // made.
    ctPKIProtection part;
    part.setProtectedPart(*header, *body);
    protectedPart->clearOctetValue();
    protectedPart->setOctetValue(part.getProtectedPart());
    return 0;
}

int ctRevocation::makeDigestInfo(char* signatureOid, OctetArray& data, OctetArray* out)
{
    int hash = 0, length = 0, keyType = 0;
    char digestOid[32];
    // Only the hash and whether a DigestInfo OID came back matter here; the key type is ignored.
    // An empty digestOid, as for an ECDSA row, makes signedInput produce the bare digest.
    getHashAlgorithm(signatureOid, &hash, &length, digestOid, &keyType);
    OctetArray value;
    int rc = cmprequest::signedInput(hash, digestOid, digestOid[0] == 0, data, value);
    if (rc != 0)
        return fail("ctRevocation::makeDigestInfo", rc, "Fail to digest PKIProtection");
    assign(*out, value);
    return 0;
}

int ctRevocation::makeRr_input(char* reason, OctetArray* toSign, OctetArray* header,
                               OctetArray* body)
{
    OctetArray part;
    int rc = makeRr_inputPlain(reason, &part, header, body);
    if (rc != 0)
        return rc;
    // The hash and the DigestInfo choice follow the signing certificate's own signature algorithm,
    // through getHashAlgorithm's SHA-256 fallback for an unknown one. Unlike makeRr, the holder's
    // key type plays no part.
    Certificate cert;
    rc = cert.doASNDecoding(signCert_);
    if (rc != 0)
        return rc;
    return makeDigestInfo(cert.getSignatureAlgorithm(), part, toSign);
}

int ctRevocation::makeRr_input2(OctetArray& header, OctetArray& body, OctetArray& signature,
                                OctetArray* out)
{
    qltoolkit::asnBitString bits;
    // The signature goes in with no unused bits. rr_ keeps the encoded message and out receives a
    // copy. The method returns 0 whatever the encoders produce.
    bits.setValue(signature, 0);
    stPKIMessage message;
    message.setHeader(header);
    message.setBody(body);
    message.setProtection(bits.doASNEncoding());
    rr_.clearOctetValue();
    rr_.setOctetValue(message.doASNEncoding());
    out->clearOctetValue();
    out->setOctetValue(rr_);
    return 0;
}

int ctRevocation::makeRr(char* reason, OctetArray* out)
{
    OctetArray part, header, body;
    int rc = makeRr_inputPlain(reason, &part, &header, &body);
    if (rc != 0)
        return rc;
    Certificate cert;
    rc = cert.doASNDecoding(signCert_);
    if (rc != 0)
        return rc;
    // Unlike the step forms, an unknown signature algorithm fails here instead of falling back to
    // SHA-256.
    const HashRow* row = findHashRow(cert.getSignatureAlgorithm());
    if (row == nullptr)
        return fail(MAKE_FN, QLC_Digest(0, part.getOctetValue(), part.getOctetLength(), nullptr,
                                        &rc),
                    "Fail to digest PKIProtection");
    // The hash follows the certificate's signature algorithm; what is
    // signed (DigestInfo or bare digest) follows the user's own key.
    const int keyType = signingKeyType(cert, *row);
    OctetArray toSign, signature;
    rc = cmprequest::signedInput(row->hash, row->hashOid, !isRsaType(keyType), part, toSign);
    if (rc != 0)
        return fail(MAKE_FN, rc, "Fail to digest PKIProtection");
    // privateKey_ is the key handed to setRr; keyType tells the core which private-key operation
    // to run.
    rc = cmprequest::privateKeyOperation(keyType, privateKey_, toSign, signature);
    if (rc != 0)
        return fail(MAKE_FN, rc, "Fail to AsymmEncrypt PKIProtection");
    return makeRr_input2(header, body, signature, out);
}

int ctRevocation::verifyRp(OctetArray& reply)
{
    // errorValue_ is cleared first, so after a failure it holds only text taken from this reply.
    errorValue_.clearOctetValue();
    cmpreply::Reply r(*this, VERIFY_FN);
    int rc = r.readMessage(reply);
    if (rc != 0)
        return rc;
    if (!r.headerRead)
        return fail(VERIFY_FN, r.headerCode, "Fail To Decoded PKIHeader");
    // Only an answer to this request counts: anyone on the path could
    // otherwise replay or forge an acceptance.
    rc = r.checkNonce(senderNonce_, true);
    if (rc == 0)
        rc = r.readBody(3107);
    if (rc != 0)
        return rc;
    // An error body is a refusal: its text, if any, goes into errorValue_, and the result is 5002
    // unless takeError reports a code of its own.
    if (r.body.getBodyType() == cmpreply::BODY_ERROR) {
        rc = r.takeError(errorValue_);
        return rc != 0 ? rc : fail(VERIFY_FN, 5002, "Error Message");
    }
    if (r.body.getBodyType() != BODY_RP)
        return fail(VERIFY_FN, 3107, "Not a Revocation Response");
    stRevRepContent content;
    PKIStatusInfos list;
    stPKIStatusInfo info;
    // The first PKIStatusInfo is decoded on its own, so a refusal of the signing entry is reported
    // from it before the rest of the list is read.
    rc = content.doASNDecoding(r.body.getBodyValue());
    if (rc == 0)
        rc = list.doASNDecoding(content.getStatus());
    if (rc == 0)
        rc = info.doASNDecoding(list.getPKIStatusInfos(0));
    if (rc != 0)
        return fail(VERIFY_FN, rc, "Fail To Decoded RevRepContent");
    qltoolkit::asnInteger status;
    rc = status.doASNDecoding(info.getStatus());
    if (rc != 0)
        return fail(VERIFY_FN, rc, "Fail To Decoded PKIStatus");
    // A refusal without a statusString returns 5002 with errorValue_ left empty. Otherwise the
    // CA's first text is copied into errorValue_, and 5002 is returned unless the copy itself
    // fails.
    auto refuse = [&](stPKIStatusInfo& refused) {
        if (!refused.statusStringPresent)
            return fail(VERIFY_FN, 5002, "PKIStatusInfo is NULL");
        int textRc = cmpreply::takeStatusText(*this, VERIFY_FN, refused, errorValue_);
        return textRc != 0 ? textRc : 5002;
    };
    if (!cmpreply::isZeroStatus(info.getStatus()))
        return refuse(info);
    // The request may name two certificates (signing and key management):
    // the revocation holds only when the CA accepted every one it answers.
    for (int i = 1; i < list.getIndex(); ++i) {
        stPKIStatusInfo next;
        qltoolkit::asnInteger nextStatus;
        if (next.doASNDecoding(list.getPKIStatusInfos(i)) != 0 || nextStatus.doASNDecoding(next.getStatus()) != 0)
            return fail(VERIFY_FN, 3107, "Fail To Decoded PKIStatus");
        if (!cmpreply::isZeroStatus(next.getStatus()))
            return refuse(next);
    }
    // Only an accepted reply's nonce is repeated in the next request.
    auto accept = [&] {
        if (r.header.senderNoncePresent)
            assign(recipNonce_, r.header.getSenderNonce());
        return 0;
    };
    // An acceptance counts only as the issuing CA's signature over header
    // and body, under the algorithm its header names: without one, anyone
    // who saw the request could claim the certificate revoked. (A refusal,
    // above, is a failure whoever sent it.)
    if (!r.message.protectionPresent)
        return fail(VERIFY_FN, 3617, "PKIProtection is absent");
    // Verification needs the CA certificate from setCACertificate and the header's protectionAlg,
    // whose algorithm OID selects the signature check.
    if (caCert_.getOctetLength() == 0 || !r.header.protectionAlgPresent)
        return fail(VERIFY_FN, 3617, "Fail To Verify PKIProtection");
    Certificate ca;
    TBSCertificate caTbs;
    AlgorithmIdentifier alg;
    qltoolkit::asnBitString signature;
    if (ca.doASNDecoding(caCert_) != 0 || caTbs.doASNDecoding(ca.getTbsCertificate()) != 0 ||
        alg.doASNDecoding(r.header.getProtectionAlg()) != 0 ||
        signature.doASNDecoding(r.message.getProtection()) != 0)
        return fail(VERIFY_FN, 3617, "Fail To Verify PKIProtection");
    ctPKIProtection part;
    // The ProtectedPart is re-encoded from the reply's own header and body and checked against the
    // CA certificate's SubjectPublicKeyInfo.
    part.setProtectedPart(r.message.getHeader(), r.message.getBody());
    CtCertificate checker;
    if (checker.VerifySignatureVal(part.getProtectedPart(), alg.getAlgorithm(),
                                   caTbs.getSubjectPublicKeyInfo(), signature.getValue()) != 0)
        return fail(VERIFY_FN, 3617, "Fail To Verify PKIProtection");
    // The request names two certificates (the key-management entry repeats
    // the signing certificate when there is none): an acceptance must
    // answer each, or an entry the CA never answered would pass as revoked.
    if (list.getIndex() != kEntriesSent)
        return fail(VERIFY_FN, 3107, "PKIStatus count differs from the RevDetails sent");
    return accept();
}

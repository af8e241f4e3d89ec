// The issue engine's initialization request and its response.

#include "rfc2510/ctGeneralMessage.h"

#include "ASN1/asnBitString.h"
#include "ASN1/asnGeneralizedTime.h"
#include "ASN1/asnInteger.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "commonasn/DigestInfo.h"
#include "rfc2510/AttributeTypeAndValues.h"
#include "rfc2510/CertResponses.h"
#include "rfc2510/Certificates.h"
#include "rfc2510/CmpReplySupport.h"
#include "rfc2510/CmpRequestSupport.h"
#include "rfc2510/ctMakeNonce.h"
#include "rfc2510/stCertOrEncCert.h"
#include "rfc2510/stCertRepMessage.h"
#include "rfc2510/stCertReqMessages.h"
#include "rfc2510/stCertReqMsg.h"
#include "rfc2510/stCertRequest.h"
#include "rfc2510/stCertResponse.h"
#include "rfc2510/stCertTemplate.h"
#include "rfc2510/stCertifiedKeyPair.h"
#include "rfc2510/stEncryptedValue.h"
#include "rfc2510/stPOPOSigningKey.h"
#include "rfc2510/stPOPOSigningKeyInput.h"
#include "rfc2510/stProofOfPossession.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/IssuerAndSerialNumber.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/ctVID.h"
#include "util/CComUTIL.h"

#include <cstring>

using qltoolkit::OctetArray;
using cmprequest::certRequest;
using cmprequest::popInput;
using cmprequest::proofOfPossession;

namespace {

// Builds a certificate initialization request and checks the response to it. makeIr generates the
// signing key pair, and a second key-management pair when getIsKmKeyGen() is 1. It signs a proof
// of possession, adds an encrypted VID taken from the CA certificate when a key-management CA
// certificate is loaded, and hands the pieces to assembleIr. verifyIp later checks the reply
// against the nonce, transaction, requestedKey_ and requestedKmKey_ saved during that build, and
// only then stores the certificates. The step functions build the same request when the signing
// key is held outside the engine, and makeIr_input takes the POP signature from the caller.
const int BODY_IR = 0;
const int BODY_IP = 1;
// Byte count of the random value used for the encrypted VID; makeIr draws a fresh one on each
// call, while makeIr_input draws one only when randomValue_ is empty.
const int RANDOM_LENGTH = 20;
const int HMAC_DRBG = 103;
// Attribute type under which the encrypted VID is placed in regInfo, by both makeIr and
// getEncryptedVID.
const char ENCRYPTED_VID_OID[] = "1.2.410.200004.10.1.1.2";
const char IR_FN[] = "ctGeneralMessage::makeIr";
const char IP_FN[] = "ctGeneralMessage::verifyIp";

void assign(OctetArray& field, const OctetArray& value)
{
    // Members and outputs in this file are replaced through this clear-then-set pair.
    field.clearOctetValue();
    field.setOctetValue(value);
}

// r || s in two equal halves as DER SEQUENCE { INTEGER r, INTEGER s }.
bool ecdsaDer(const OctetArray& raw, OctetArray& out)
{
    // Example: a 64-byte raw signature gives half = 32, with r taken from bytes 0 to 31 and s from
    // bytes 32 to 63; an empty or odd-length input is rejected because it cannot split evenly.
    int half = raw.getOctetLength() / 2;
    if (half == 0 || raw.getOctetLength() % 2 != 0)
        return false;
    qltoolkit::asnInteger r, s;
    if (r.setIntegerValue(raw.getOctetValue(), half) != 0 ||
        s.setIntegerValue(raw.getOctetValue() + half, half) != 0)
        return false;
    qltoolkit::asnSequence seq;
    // r is added before s, matching their order in the raw input.
    seq.addValue(r.doASNEncoding());
    seq.addValue(s.doASNEncoding());
    assign(out, seq.doASNEncoding());
    return true;
}

OctetArray rsaSpki(const char* algorithmOid, OctetArray& publicKey)
{
    // Wraps the raw public key with the given algorithm OID; callers treat an empty encoding as
    // failure.
    SubjectPublicKeyInfo spki;
    spki.setAlgorithm(algorithmOid);
    spki.setSubjectPublicKey(publicKey);
    return OctetArray(spki.doASNEncoding());
}

} // namespace

int ctGeneralMessage::generatePair(const char* fn, int keyType, bool rsaRule, OctetArray& pub,
                                   OctetArray& priv)
{
    // Only the RSA path passes the policy key size to the shared generator; EC callers pass 0, so
    // the key type alone decides the key.
    return cmprequest::generatePair(*this, fn, keyType, rsaRule ? policy_.signKeySize : 0, pub, priv);
}

int ctGeneralMessage::makeKmRequest(const char* keyAlgOid, const char* signatureOid,
                                    OctetArray& certReq, OctetArray& pop)
{
    int hash = 0;
    // The signature OID decides the POP hash: only these two signature OIDs are accepted, giving
    // 220 and 221, the same two values makePOPDigestInfo maps to its hash OIDs.
    if (std::strcmp(signatureOid, "1.2.840.113549.1.1.5") == 0) {
        hash = 220;
    } else if (std::strcmp(signatureOid, "1.2.840.113549.1.1.11") == 0) {
        hash = 221;
    } else {
        // The key-management POP is an RSA private-key operation.
        return fail(IR_FN, 3326, "Not Support Algorithm");
    }
    int keyType = 0;
    // The size is passed in bytes, so a 2048-bit policy becomes 256.
    if (qltoolkit::CComUTIL::VX_GetASYMMAlgorithm(keyAlgOid, policy_.signKeySize / 8, &keyType) != 0)
        return fail(IR_FN, 3408, "Not Support Algorithm");
    // The pair lands in kmPublic_ and kmPrivate_; signKm uses kmPrivate_ here, and verifyIp uses
    // it later to decrypt the issued key-management certificate.
    int rc = generatePair(IR_FN, keyType, true, kmPublic_, kmPrivate_);
    if (rc != 0)
        return rc;
    OctetArray spki = rsaSpki(keyAlgOid, kmPublic_);
    if (spki.getOctetLength() == 0)
        return fail(IR_FN, 3108, "Fail to Encoded Publickey");
    // requestedKmKey_ is the value issuedFor later compares byte for byte with the key inside the
    // returned key-management certificate.
    assign(requestedKmKey_, spki);
    // Request id 1 is the id verifyIp demands of the second CertResponse.
    assign(certReq, certRequest(1, spki));
    OctetArray input = popInput(sender_, spki);
    OctetArray toSign, signature;
    // makePOPDigestInfo rebuilds the same popInput bytes as input, digests them, and the result is
    // then signed with the key-management private key.
    rc = makePOPDigestInfo(keyType, hash, spki, &toSign);
    if (rc == 0)
        rc = signKm(keyType, toSign, signature);
    if (rc != 0)
        return rc;
    assign(pop, proofOfPossession(input, signatureOid, signature));
    if (pop.getOctetLength() == 0)
        return fail(IR_FN, 3108, "Fail to Encoded POPOSigningKey");
    return 0;
}

int ctGeneralMessage::makeIr(OctetArray* out)
{
    qltoolkit::asnGeneralizedTime now;
    // messageTime_ and protect_ are set before buildHeader runs; setPKIHeaderMessage repeats the
    // same preparation.
    now.setNonTimeValue();
    assign(messageTime_, now.getValue());
    protect_ = true;
    OctetArray header;
    int rc = buildHeader(IR_FN, true, header);
    if (rc != 0)
        return rc;

    // The key-management CA certificate is preferred when one is loaded; otherwise the signing CA
    // certificate supplies the issuer, serial and key used below.
    OctetArray& caDer = caKmCert_.getOctetLength() > 0 ? caKmCert_ : caSignCert_;
    Certificate ca;
    rc = ca.doASNDecoding(caDer);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, IR_FN, rc, ca.getDebugMsg());
        return rc;
    }
    // An unknown policy signature algorithm stops the request before any key is generated.
    const cmppolicy::Algorithm* alg = cmppolicy::findAlgorithm(policy_.signAlgorithm, true);
    if (alg == nullptr)
        return fail(IR_FN, 3408, "Not Support Algorithm");

    // The random value is drawn on every call, but it is stored in randomValue_ only when a
    // key-management CA certificate is present.
    OctetArray random;
    if (random.allocateForWrite(RANDOM_LENGTH) == nullptr ||
        QLC_GenRandom(HMAC_DRBG, RANDOM_LENGTH, random.getOctetValue()) != 0)
        return fail(IR_FN, 3422, "Fail To Make Nonce");

    if (ca.getTbsCertificate().getOctetLength() == 0)
        return fail(IR_FN, 3623, "Fail To get CaCert");
    TBSCertificate tbs;
    rc = tbs.doASNDecoding(ca.getTbsCertificate());
    SubjectPublicKeyInfo caKey;
    if (rc == 0)
        rc = caKey.doASNDecoding(tbs.getSubjectPublicKeyInfo());
    if (rc != 0)
        return fail(IR_FN, rc, "Fail To Decoded CaCert");
    // A missing algorithm OID becomes an empty string, so the later c_str and &caKeyOid[0] calls
    // always have a buffer.
    std::string caKeyOid = caKey.getAlgorithm() ? caKey.getAlgorithm() : "";
    // The CA certificate's issuer and serial number form one input of the encrypted VID.
    IssuerAndSerialNumber certId;
    certId.setIssuer(tbs.getIssuer());
    certId.setSerialNumber(tbs.getSerialNumber());
    OctetArray certIdDer(certId.doASNEncoding());

    int keyType = 0;
    if (alg->family == cmppolicy::RSA) {
        // Only the four listed RSA sizes map to a key type: 1024 gives 511, 2048 gives 512, 3072
        // gives 513 and 4096 gives 514; any other size fails. makeASNSequencePubKey accepts the
        // same range, 511 to 514.
        int size = policy_.signKeySize;
        keyType = size == 1024 || size == 2048 || size == 3072 || size == 4096
                      ? 511 + (size - 1024) / 1024
                      : 0;
        if (keyType == 0)
            return fail(IR_FN, 3115, "Fail to Generate Key Fair");
    } else {
        // For EC, a signKeySize of 12 gives 543 and 14 gives 544; any other value fails.
        keyType = policy_.signKeySize == 12 ? 543 : policy_.signKeySize == 14 ? 544 : 0;
        if (keyType == 0)
            return fail(IR_FN, 3408, "Not Support ECC Algorithm");
    }
    rc = generatePair(IR_FN, keyType, alg->family == cmppolicy::RSA, signPublic_, signPrivate_);
    if (rc != 0)
        return rc;
    // RSA public keys are wrapped in a SubjectPublicKeyInfo that carries the CA key's algorithm
    // OID; EC public keys are used exactly as generated.
    OctetArray spki = alg->family == cmppolicy::RSA ? rsaSpki(caKeyOid.c_str(), signPublic_)
                                                     : OctetArray(signPublic_);
    if (spki.getOctetLength() == 0)
        return fail(IR_FN, 3108, "Fail to Encoded Publickey");
    // requestedKey_ is what verifyIp compares with the key in the issued signing certificate.
    assign(requestedKey_, spki);
    // Request id 0 matches the certReqId that verifyIp expects on the first response.
    OctetArray signReq = certRequest(0, spki);
    OctetArray input = popInput(sender_, spki);

    // scheme stays 31 for both listed RSA signature OIDs. Any other OID gets sigId 732 for the one
    // listed EC OID and 734 otherwise, and scheme then becomes 38 for key type 543 and 39 for
    // anything else.
    int sigId = 0, scheme = 31;
    if (std::strcmp(alg->signatureOid, "1.2.840.113549.1.1.5") == 0)
        sigId = 602;
    else if (std::strcmp(alg->signatureOid, "1.2.840.113549.1.1.11") == 0)
        sigId = 604;
    else {
        sigId = std::strcmp(alg->signatureOid, "1.2.840.10045.4.1") == 0 ? 732 : 734;
        scheme = keyType == 543 ? 38 : 39;
    }
    int size = 0;
    // The first call passes a null output to learn the signature size, and the second fills a
    // buffer of that size; size is updated to the bytes actually written.
    rc = QLC_Sign(sigId, scheme, signPrivate_.getOctetValue(), signPrivate_.getOctetLength(),
                  nullptr, 0, input.getOctetValue(), input.getOctetLength(), nullptr, &size, 0);
    OctetArray signature;
    if (rc == 0 && signature.allocateForWrite(size) == nullptr)
        rc = 3416;
    if (rc == 0)
        rc = QLC_Sign(sigId, scheme, signPrivate_.getOctetValue(), signPrivate_.getOctetLength(),
                      nullptr, 0, input.getOctetValue(), input.getOctetLength(),
                      signature.getOctetValue(), &size, 0);
    if (rc != 0)
        return fail(IR_FN, 3416, "Fail to Signature POPOSign");
    // Truncating to the returned size drops any slack between the size reported by the first call
    // and the bytes written by the second.
    signature.truncate(size);
    // The EC signer's raw output is split into r and s and re-encoded as a DER sequence before it
    // goes into the POP.
    if (alg->family == cmppolicy::EC) {
        OctetArray der;
        if (!ecdsaDer(signature, der))
            return fail(IR_FN, 3416, "Fail to Signature POPOSign");
        assign(signature, der);
    }
    OctetArray signPop = proofOfPossession(input, alg->signatureOid, signature);
    if (signPop.getOctetLength() == 0)
        return fail(IR_FN, 3108, "Fail to Encoded POPOSigningKey");

    OctetArray regInfo;
    if (caKmCert_.getOctetLength() > 0) {
        // randomValue_ keeps the random value the VID is encrypted with; getEncryptedVID and
        // makeIr_input reuse this member.
        assign(randomValue_, random);
        CtEncrypedVID vid;
        OctetArray encrypted;
        // A local copy of idn_ is passed because makeEncryptedVID takes a non-const char pointer.
        std::string idn = idn_;
        rc = vid.makeEncryptedVID(&idn[0], randomValue_, certIdDer, caKey.getSubjectPublicKey(),
                                  &caKeyOid[0], const_cast<char*>(alg->hashOid), &encrypted);
        if (rc != 0) {
            setDebugMsg(__FILE__, __LINE__, IR_FN, rc, vid.getDebugMsg());
            return rc;
        }
        // Here regInfo carries only the VID attribute; getEncryptedVID adds a second attribute in
        // the step path.
        AttributeTypeAndValue attr;
        attr.setType(ENCRYPTED_VID_OID);
        attr.setValue(encrypted);
        AttributeTypeAndValues attrs;
        attrs.setAttributeTypeAndValue(attr.doASNEncoding());
        assign(regInfo, attrs.doASNEncoding());
    }

    OctetArray kmReq, kmPop;
    // The key-management request reuses the CA key's algorithm OID and the signing algorithm's
    // signature OID.
    if (getIsKmKeyGen() == 1) {
        rc = makeKmRequest(caKeyOid.c_str(), alg->signatureOid, kmReq, kmPop);
        if (rc != 0)
            return rc;
    }

    // Pieces that were not built, such as regInfo without a key-management CA certificate, or
    // kmReq and kmPop without key-management generation, are passed on empty.
    return assembleIr(IR_FN, header, signReq, signPop, regInfo, kmReq, kmPop, out);
}

int ctGeneralMessage::assembleIr(const char* fn, OctetArray& header, OctetArray& signReq,
                                 OctetArray& signPop, OctetArray& regInfo, OctetArray& kmReq,
                                 OctetArray& kmPop, OctetArray* out)
{
    OctetArray bodyDer;
    // The body is built with type BODY_IR, and assemble then combines it with the header, taking
    // password_ as well.
    int rc = cmprequest::requestBody(*this, fn, BODY_IR, signReq, signPop, regInfo, kmReq, kmPop,
                                     bodyDer);
    if (rc != 0)
        return rc;
    return assemble(fn, header, bodyDer, password_, out);
}

namespace {

// The issued certificate must carry exactly the key we asked for and carry
// the CA's signature; anything else is not our certificate.
bool issuedFor(OctetArray& certDer, OctetArray& requested, OctetArray& caDer)
{
    // The CA certificate is decoded down to its TBS so its SubjectPublicKeyInfo can be used to
    // check the issued certificate's signature.
    Certificate ca;
    TBSCertificate caTbs;
    if (ca.doASNDecoding(caDer) != 0 || caTbs.doASNDecoding(ca.getTbsCertificate()) != 0)
        return false;
    OctetArray spki, key;
    // signedBy fills spki with the issued certificate's public key info; if it returns false, the
    // certificate is rejected.
    if (!cmprequest::signedBy(certDer, caTbs.getSubjectPublicKeyInfo(), spki, key))
        return false;
    // Lengths are compared first, so memcmp runs only over arrays of equal size.
    return spki.getOctetLength() == requested.getOctetLength() &&
           std::memcmp(spki.getOctetValue(), requested.getOctetValue(), spki.getOctetLength()) == 0;
}

} // namespace

int ctGeneralMessage::verifyIp(OctetArray& reply)
{
    // errorValue_ is cleared first, so an error text from an earlier call does not remain.
    errorValue_.clearOctetValue();
    cmpreply::Reply r(*this, IP_FN);
    int rc = r.readMessage(reply);
    if (rc != 0)
        return rc;
    if (!r.headerRead)
        return fail(IP_FN, r.headerCode, "Fail To Decoded PKIHeader");
    // The nonce and transaction must match what this object sent before the body is decoded.
    rc = r.checkNonce(senderNonce_, true);
    if (rc == 0)
        rc = r.checkTransaction(transactionID_);
    if (rc == 0)
        rc = r.readBody(3107);
    if (rc != 0)
        return rc;
    // An error body is reported through errorValue_; even when takeError succeeds, the call still
    // fails, with 3604.
    if (r.body.getBodyType() == cmpreply::BODY_ERROR) {
        rc = r.takeError(errorValue_);
        return rc != 0 ? rc : fail(IP_FN, 3604, "Error Message");
    }
    if (r.body.getBodyType() != BODY_IP)
        return fail(IP_FN, 3107, "Not an Initialization Response");
    stCertRepMessage rep;
    CertResponses responses;
    stCertResponse first;
    stPKIStatusInfo info;
    // Only the first CertResponse and its status are decoded at this point; the second is read
    // later, and only for key-management generation.
    if (rep.doASNDecoding(r.body.getBodyValue()) != 0 ||
        responses.doASNDecoding(rep.getResponse()) != 0 ||
        first.doASNDecoding(responses.getCertResponses(0)) != 0 ||
        info.doASNDecoding(first.getStatus()) != 0)
        return fail(IP_FN, 3107, "Fail To Decoded CertRepMessage");
    qltoolkit::asnInteger status;
    if (status.doASNDecoding(info.getStatus()) != 0)
        return fail(IP_FN, 3107, "Fail To Decoded PKIStatus");
    // A non-zero PKIStatus ends verification, before the protection check, with its text in
    // errorValue_ and a return of -1, or with takeStatusText's own code when reading the text
    // fails.
    if (!cmpreply::isZeroStatus(info.getStatus())) {
        rc = cmpreply::takeStatusText(*this, IP_FN, info, errorValue_);
        return rc != 0 ? rc : -1;
    }
    // Protection is checked with password_, salt_, iterationCount_, owf_ and mac_.
    rc = r.checkProtection(password_, salt_, iterationCount_, owf_, mac_);
    if (rc != 0)
        return rc;
    if (first.getCertReqId() != 0)
        return fail(IP_FN, 3624, "Not the Requested Certificate");

    // Everything is collected first and kept only when the whole reply
    // passes.
    Certificates caPubs;
    // caPubs is mandatory, because its first certificate becomes rootCert_ below.
    if (!rep.caPubsPresent || caPubs.doASNDecoding(rep.getCaPubs()) != 0)
        return fail(IP_FN, 3107, "Fail To Decoded caPubs");
    bool km = getIsKmKeyGen() == 1;
    OctetArray signCert;
    if (!first.certifiedKeyPairPresent)
        return fail(IP_FN, 3624, "Not the Requested Certificate");
    stCertifiedKeyPair pair;
    stCertOrEncCert certOrEnc;
    if ((rc = pair.doASNDecoding(first.getCertifiedKeyPair())) != 0 ||
        (rc = certOrEnc.doASNDecoding(pair.getCertOrEncCert())) != 0)
        return fail(IP_FN, rc, "Fail To Decoded CertifiedKeyPair");
    // Only choice 0 is accepted for the signing certificate, and its key must equal requestedKey_
    // and be signed by the key in caSignCert_.
    if (certOrEnc.getCertOrEncCertType() != 0 ||
        !issuedFor(certOrEnc.getCertOrEncCertValue(), requestedKey_, caSignCert_))
        return fail(IP_FN, 3624, "Not the Requested Certificate");
    assign(signCert, certOrEnc.getCertOrEncCertValue());

    OctetArray kmCert, symmetricKey;
    if (km) {
        stCertResponse second;
        // The second response must decode and carry certReqId 1, the id that makeKmRequest and
        // makePOPValue_km put on the key-management request.
        if ((rc = second.doASNDecoding(responses.getCertResponses(1))) != 0)
            return fail(IP_FN, rc, "Fail To Decoded CertResponse");
        if (second.getCertReqId() != 1)
            return fail(IP_FN, 3624, "Not the Requested Certificate");
        stCertifiedKeyPair kmPair;
        stCertOrEncCert kmCertOrEnc;
        // A second response with no certified key pair, or with a choice other than 1, is accepted
        // and leaves kmCert empty, so kmCert_ and symmetricKey_ keep their old values.
        if (second.certifiedKeyPairPresent &&
            ((rc = kmPair.doASNDecoding(second.getCertifiedKeyPair())) != 0 ||
             (rc = kmCertOrEnc.doASNDecoding(kmPair.getCertOrEncCert())) != 0))
            return fail(IP_FN, rc, "Fail To Decoded CertifiedKeyPair");
        if (second.certifiedKeyPairPresent && kmCertOrEnc.getCertOrEncCertType() == 1) {
            stEncryptedValue enc;
            if ((rc = enc.doASNDecoding(kmCertOrEnc.getCertOrEncCertValue())) != 0)
                return fail(IP_FN, rc, "Fail To Decoded EncryptedValue");
            // The core types the RSA key by its own modulus, so every size
            // the policy allows decrypts.
            const char* failure = "";
            if ((rc = cmprequest::decryptKmCertificate(enc, 511, kmPrivate_, symmetricKey, kmCert,
                                                       &failure)) != 0)
                return fail(IP_FN, rc, "Fail To Decypted Data");
            // The decrypted certificate must hold requestedKmKey_ and be signed by the same
            // caSignCert_ that checked the signing certificate.
            if (!issuedFor(kmCert, requestedKmKey_, caSignCert_))
                return fail(IP_FN, 3624, "Not the Requested Certificate");
        }
    }

    // Members are written only from here on, after every check has passed, so a rejected reply
    // changes nothing apart from errorValue_.
    r.adoptNonceAndTransaction(recipNonce_, transactionID_);
    assign(caPubs_, rep.getCaPubs());
    assign(rootCert_, caPubs.getCertificates(0));
    // With key-management generation, the second caPubs certificate replaces caSignCert_ when
    // getIndex() is at least 1; this happens after both issuedFor checks have used the old value.
    if (km && caPubs.getIndex() >= 1)
        assign(caSignCert_, caPubs.getCertificates(1));
    assign(signCert_, signCert);
    if (kmCert.getOctetLength() > 0) {
        assign(kmCert_, kmCert);
        assign(symmetricKey_, symmetricKey);
    }
    return 0;
}

// Step forms: the same request with the signing key outside the engine.

namespace {

const char STEP_FN[] = "ctGeneralMessage::makeIr_inputkey";

void copyText(char* out, const char* text)
{
    // Copies the text including its terminator, so the destination must hold strlen(text) + 1
    // bytes; the callers here use 32- and 64-byte arrays and cut OIDs at 63 characters.
    std::memcpy(out, text, std::strlen(text) + 1);
}

} // namespace

// Signs the key-management POP digest with kmPrivate_, and reports any failure of the private-key
// operation as 3413 under makeIr's name.
int ctGeneralMessage::signKm(int keyType, OctetArray& toSign, OctetArray& signature)
{
    // The core types an RSA key by its own modulus.
    if (cmprequest::privateKeyOperation(keyType, kmPrivate_, toSign, signature) != 0)
        return fail(IR_FN, 3413, "Fail to Encrypt POPOSign");
    return 0;
}

int ctGeneralMessage::setPKIHeaderMessage(OctetArray* out)
{
    qltoolkit::asnGeneralizedTime now;
    now.setNonTimeValue();
    assign(messageTime_, now.getValue());
    protect_ = true;
    // Unlike makeIr, this also clears lastMessage_ before the header is built.
    lastMessage_.clearOctetValue();
    OctetArray header;
    int rc = buildHeader("ctGeneralMessage::setPKIHeaderMessage", true, header);
    if (rc != 0)
        return rc;
    // The output receives only the header; the body is added later by makeIr_input through
    // assembleIr.
    assign(*out, header);
    return 0;
}

int ctGeneralMessage::getHashAlgorithmOID(int* hash, char* oid)
{
    // Only a policy algorithm whose hash is 221 selects this OID; the return value is the byte
    // length the code pairs with each OID, 32 here and 20 otherwise.
    if (cmppolicy::hashOf(policy_.signAlgorithm) == 221) {
        *hash = 221;
        copyText(oid, "2.16.840.1.101.3.4.2.1");
        return 32;
    }
    // Every other name, an unknown one included, hashes with SHA-1.
    *hash = 220;
    copyText(oid, "1.3.14.3.2.26");
    return 20;
}

int ctGeneralMessage::getSignatureAlgorithmOID(char* oid)
{
    // A failed lookup returns -1 with no debug message, which lets makeIr_input fall back to the
    // CA certificate's signature algorithm.
    const cmppolicy::Algorithm* a = cmppolicy::findAlgorithm(policy_.signAlgorithm, false);
    if (a == nullptr)
        return -1;
    copyText(oid, a->signatureOid);
    return 0;
}

int ctGeneralMessage::getSignatureAlgorithm(char* oid, int* hash, int* keyType, char* hashOid)
{
    // The row is looked up by the given signature OID; when the row has no RSA key type, the key
    // type defaults to 543.
    const cmppolicy::SignatureHash* row = cmppolicy::signatureHash(oid);
    if (row == nullptr)
        return fail("ctGeneralMessage::getSignatureAlgorithm", 3409, "Not Support Algorithm");
    *hash = row->hash;
    *keyType = row->rsaKeyType != 0 ? row->rsaKeyType : 543;
    copyText(hashOid, row->hashOid);
    return 0;
}

int ctGeneralMessage::getCAKeyCertificate(OctetArray* algorithm, OctetArray* publicKey,
                                          OctetArray* issuer, OctetArray* serial)
{
    const char fn[] = "ctGeneralMessage::getCAKeyCertificate";
    Certificate ca;
    // This uses the same CA certificate choice as makeIr: the key-management CA when one is
    // loaded, the signing CA otherwise.
    int rc = ca.doASNDecoding(caKmCert_.getOctetLength() > 0 ? caKmCert_ : caSignCert_);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, rc, ca.getDebugMsg());
        return rc;
    }
    if (ca.getTbsCertificate().getOctetLength() == 0)
        return fail(fn, 3623, "Fail To get CaCert");
    TBSCertificate tbs;
    rc = tbs.doASNDecoding(ca.getTbsCertificate());
    // The SubjectPublicKeyInfo is read as a generic sequence: fewer than two elements counts as
    // decode error 3107, element 0 is the algorithm and element 1 is the key bit string.
    qltoolkit::asnSequence spki;
    if (rc == 0)
        rc = spki.doASNDecoding(tbs.getSubjectPublicKeyInfo());
    if (rc == 0 && spki.getCount() < 2)
        rc = 3107;
    if (rc != 0)
        return fail(fn, rc, "Fail To Decoded CaCert");
    assign(*algorithm, spki.getValue(0));
    assign(*publicKey, spki.getValue(1));
    assign(*issuer, tbs.getIssuer());
    assign(*serial, tbs.getSerialNumber());
    return 0;
}

int ctGeneralMessage::getEncryptedVID(char* hashOid, char* algorithmOid, OctetArray* regInfo)
{
    const char fn[] = "ctGeneralMessage::getEncryptedVID";
    OctetArray algDer, keyDer, issuer, serial;
    int rc = getCAKeyCertificate(&algDer, &keyDer, &issuer, &serial);
    if (rc != 0)
        return fail(fn, rc, "Fail To decode CaCert ");
    qltoolkit::asnBitString key;
    AlgorithmIdentifier alg;
    if ((rc = key.doASNDecoding(keyDer)) != 0 || (rc = alg.doASNDecoding(algDer)) != 0)
        return fail(fn, rc, "Fail To decode CaCert ");
    std::string keyOid = alg.getAlgorithm() ? alg.getAlgorithm() : "";
    IssuerAndSerialNumber certId;
    certId.setIssuer(issuer);
    certId.setSerialNumber(serial);
    OctetArray certIdDer(certId.doASNEncoding());
    // regInfo is cleared first, so without a key-management CA certificate the caller gets an
    // empty regInfo but still receives the key OID.
    regInfo->clearOctetValue();
    if (caKmCert_.getOctetLength() > 0) {
        CtEncrypedVID vid;
        OctetArray encrypted;
        // randomValue_ must already be set, and makeIr_input fills it before calling here.
        std::string idn = idn_;
        rc = vid.makeEncryptedVID(&idn[0], randomValue_, certIdDer, key.getValue(), &keyOid[0],
                                  hashOid, &encrypted);
        if (rc != 0) {
            setDebugMsg(__FILE__, __LINE__, fn, rc, vid.getDebugMsg());
            return rc;
        }
        // The step path adds a second attribute, with the two bytes in null as its value, next to
        // the VID attribute.
        AttributeTypeAndValue vidAttr, flag;
        vidAttr.setType(ENCRYPTED_VID_OID);
        vidAttr.setValue(encrypted);
        OctetArray null(reinterpret_cast<const unsigned char*>("\x05\x00"), 2);
        flag.setType("1.2.410.200004.10.1.2");
        flag.setValue(null);
        AttributeTypeAndValues attrs;
        attrs.setAttributeTypeAndValue(vidAttr.doASNEncoding());
        attrs.setAttributeTypeAndValue(flag.doASNEncoding());
        assign(*regInfo, attrs.doASNEncoding());
    }
    // At most 63 characters plus the terminator are written, which fits the 64-byte keyOid buffer
    // in makeIr_input.
    copyText(algorithmOid, keyOid.substr(0, 63).c_str());
    return 0;
}

int ctGeneralMessage::makeASNSequenceSignPubKey(char* algorithmOid, OctetArray* out)
{
    int keyType = getAssyAlgorithm();
    if (keyType == 0)
        return fail("ctGeneralMessage::makeASNSequenceSignPubKey", 3327, "invalid AssyAlgorithm ");
    // Key types 543 and 544 pass the public key through unchanged, as makeIr does for EC; every
    // other type is wrapped by rsaSpki with the given OID.
    if (keyType == 543 || keyType == 544) {
        assign(*out, signPublic_);
        return 0;
    }
    OctetArray spki = rsaSpki(algorithmOid, signPublic_);
    if (spki.getOctetLength() == 0)
        return fail("ctGeneralMessage::makeASNSequenceSignPubKey", 3108, "Fail to Encoded Publickey");
    assign(*out, spki);
    return 0;
}

int ctGeneralMessage::makeASNSequencePubKey(int keyType, OctetArray& publicKey, OctetArray* out)
{
    const char fn[] = "ctGeneralMessage::makeASNSequencePubKey";
    qltoolkit::asnBitString bits;
    // The bit string is encoded with 0 unused bits; an empty key fails even when its encoding
    // succeeded.
    bits.setValue(publicKey, 0);
    OctetArray bitsDer(bits.doASNEncoding());
    if (publicKey.getOctetLength() == 0 || bitsDer.getOctetLength() == 0)
        return fail(fn, 3108, "Fail to Encoded Publickey");
    AlgorithmIdentifier alg;
    // EC key types get the algorithm OID plus a curve OID chosen by keyType; 511 to 514 get the
    // RSA algorithm with no parameters; any other type fails with 3408.
    if (keyType == 543 || keyType == 544) {
        alg.setAlgorithm("1.2.840.10045.2.1");
        qltoolkit::asnObjectIdentifier curve;
        curve.setOIDValue(keyType == 544 ? "1.2.840.10045.3.1.7" : "1.3.132.0.33");
        alg.setParameters(curve.doASNEncoding());
    } else if (keyType >= 511 && keyType <= 514) {
        alg.setAlgorithm("1.2.840.113549.1.1.1");
    } else {
        return fail(fn, 3408, "invalid AssyAlgorithm ");
    }
    qltoolkit::asnSequence seq;
    seq.addValue(alg.doASNEncoding());
    seq.addValue(bitsDer);
    assign(*out, seq.doASNEncoding());
    return 0;
}

int ctGeneralMessage::makePOPPlainData(OctetArray& spki, OctetArray* out)
{
    assign(*out, popInput(sender_, spki));
    return 0;
}

int ctGeneralMessage::makePOPDigestInfo(int keyType, int hash, OctetArray& spki, OctetArray* out)
{
    // Any hash value other than 221 is turned into 220 with its OID, so no third digest can be
    // requested.
    const char* hashOid = hash == 221 ? "2.16.840.1.101.3.4.2.1" : "1.3.14.3.2.26";
    hash = hash == 221 ? 221 : 220;
    OctetArray input;
    makePOPPlainData(spki, &input);
    int size = 0;
    // The first call learns the digest size, and the second writes the digest into a buffer of
    // that size.
    int rc = QLC_Digest(hash, input.getOctetValue(), input.getOctetLength(), nullptr, &size);
    OctetArray digest;
    if (rc == 0 && digest.allocateForWrite(size) == nullptr)
        rc = 3413;
    if (rc == 0)
        rc = QLC_Digest(hash, input.getOctetValue(), input.getOctetLength(),
                        digest.getOctetValue(), &size);
    if (rc != 0)
        return fail("ctGeneralMessage::makePOPDigestInfo", rc, "Fail to digest POPOSign");
    // EC key types sign the bare digest; the others get it wrapped in a DigestInfo with the
    // matching hash OID.
    if (keyType == 543 || keyType == 544) {
        assign(*out, digest);
        return 0;
    }
    DigestInfo info;
    info.setDigestAlgorithm(hashOid);
    info.setDigest(digest);
    assign(*out, info.doASNEncoding());
    return 0;
}

int ctGeneralMessage::makePOPOSigningKeyInput(int keyType, int hash, OctetArray& publicKey,
                                              OctetArray* out)
{
    // setBlankSenderRecipient runs before the POP input is built, because popInput takes sender_.
    setBlankSenderRecipient();
    OctetArray spki;
    int rc = 0;
    // EC keys are taken as already encoded; other types are wrapped by makeASNSequencePubKey,
    // which rejects types outside 511 to 514.
    if (keyType == 543 || keyType == 544)
        assign(spki, publicKey);
    else
        rc = makeASNSequencePubKey(keyType, publicKey, &spki);
    if (rc != 0)
        return rc;
    rc = makePOPDigestInfo(keyType, hash, spki, out);
    if (rc != 0)
        return fail("ctGeneralMessage::makePOPOSigningKeyInput", rc, "Fail To make pop digest info");
    return 0;
}

int ctGeneralMessage::makePOPOSigningKeyPlainData(int keyType, OctetArray& publicKey,
                                                  OctetArray* out)
{
    setBlankSenderRecipient();
    OctetArray spki;
    int rc = 0;
    if (keyType == 543 || keyType == 544)
        assign(spki, publicKey);
    else
        rc = makeASNSequencePubKey(keyType, publicKey, &spki);
    if (rc != 0)
        return rc;
    // Returns the bytes an outside signer would sign for the POP; no digest is taken here.
    return makePOPPlainData(spki, out);
}

int ctGeneralMessage::generateKeyPair_km()
{
    int keyType = getAssyAlgorithm();
    if (keyType == 0)
        return fail("ctGeneralMessage::generateKeyPair_km", 3327, "invalid AssyAlgorithm ");
    // The RSA size rule applies only when the policy algorithm is found and is RSA.
    const cmppolicy::Algorithm* a = cmppolicy::findAlgorithm(policy_.signAlgorithm, false);
    return generatePair("ctGeneralMessage::generateKeyPair_km", keyType,
                        a != nullptr && a->family == cmppolicy::RSA, kmPublic_, kmPrivate_);
}

// Generates the key-management pair and builds its certificate request with id 1 and its signed
// POP; the second character argument is ignored.
int ctGeneralMessage::makePOPValue_km(char* signatureOid, char*, OctetArray* certReq,
                                      OctetArray* pop)
{
    const char fn[] = "ctGeneralMessage::makePOPValue_km";
    int rc = generateKeyPair_km();
    if (rc != 0)
        return fail(fn, rc, "Fail to Generate Key Fair");
    int keyType = getAssyAlgorithm();
    int hash = getHashAlgorithm();
    OctetArray spki, toSign, signature;
    rc = makeASNSequencePubKey(keyType, kmPublic_, &spki);
    if (rc != 0)
        return fail(fn, rc, "Fail To Encoded PKIHeader(makeASNSequencePubKey)");
    rc = makePOPDigestInfo(keyType, hash, spki, &toSign);
    if (rc != 0)
        return fail(fn, rc, "Fail To Encoded PKIHeader(makePOPDigestInfo)");
    // requestedKmKey_ is set from the makeASNSequencePubKey encoding, which is what verifyIp then
    // compares; makeKmRequest uses rsaSpki instead.
    assign(requestedKmKey_, spki);
    assign(*certReq, certRequest(1, spki));
    rc = signKm(keyType, toSign, signature);
    if (rc != 0)
        return rc;
    OctetArray input = popInput(sender_, spki);
    assign(*pop, proofOfPossession(input, signatureOid, signature));
    if (pop->getOctetLength() == 0)
        return fail(fn, 3108, "Fail to Encoded POPOSigningKey");
    return 0;
}

int ctGeneralMessage::makeIr_input(unsigned char* signatureBytes, int length, OctetArray* out)
{
    setBlankSenderRecipient();
    OctetArray header;
    // The header is built after setBlankSenderRecipient has run.
    int rc = setPKIHeaderMessage(&header);
    if (rc != 0)
        return fail(STEP_FN, rc, "Fail To Encoded PKIHeader");
    Certificate ca;
    // The CA certificate is used here only for its signature algorithm, the fallback when the
    // policy names no known algorithm, but it must still decode.
    rc = ca.doASNDecoding(caKmCert_.getOctetLength() > 0 ? caKmCert_ : caSignCert_);
    if (rc != 0)
        return fail(STEP_FN, rc, "Fail To decode CaCert ");
    int hash = 0;
    char hashOid[32], signatureOid[64], keyOid[64];
    getHashAlgorithmOID(&hash, hashOid);
    if (getSignatureAlgorithmOID(signatureOid) != 0) {
        const char* caAlg = ca.getSignatureAlgorithm();
        copyText(signatureOid, std::string(caAlg ? caAlg : "").substr(0, 63).c_str());
    }
    // randomValue_ is kept across calls, and a fresh value is drawn only when none exists;
    // getEncryptedVID below depends on it being set.
    if (randomValue_.getOctetLength() == 0) {
        OctetArray random;
        if (random.allocateForWrite(RANDOM_LENGTH) == nullptr ||
            QLC_GenRandom(HMAC_DRBG, RANDOM_LENGTH, random.getOctetValue()) != 0)
            return fail(STEP_FN, 3422, "Fail To Make Nonce");
        assign(randomValue_, random);
    }
    OctetArray regInfo, spki;
    // getEncryptedVID also writes the CA key's algorithm OID into keyOid, which
    // makeASNSequenceSignPubKey needs for an RSA key.
    rc = getEncryptedVID(hashOid, keyOid, &regInfo);
    if (rc == 0)
        rc = makeASNSequenceSignPubKey(keyOid, &spki);
    if (rc != 0)
        return fail(STEP_FN, rc, "Fail To Encoded Publickey");
    assign(requestedKey_, spki);
    OctetArray signReq = certRequest(0, spki);
    OctetArray input = popInput(sender_, spki);
    // The caller's signature bytes go into the POP unchanged; nothing here checks them against
    // input.
    OctetArray signature(signatureBytes, length);
    OctetArray signPop = proofOfPossession(input, signatureOid, signature);
    if (signPop.getOctetLength() == 0)
        return fail(STEP_FN, 3108, "Fail to Encoded POPOSigningKey");
    OctetArray kmReq, kmPop;
    if (getIsKmKeyGen() == 1) {
        // The key-management pair is still generated inside the engine, and its POP uses the same
        // signature OID as the signing POP.
        rc = makePOPValue_km(signatureOid, nullptr, &kmReq, &kmPop);
        if (rc != 0)
            return fail(STEP_FN, rc, "Fail to Generate Key Fair");
    }
    return assembleIr(STEP_FN, header, signReq, signPop, regInfo, kmReq, kmPop, out);
}

/*
 * Dissects a DER OCSPRequest into fifteen byte slots indexed by Slot, which the getters hand out,
 * and can re-encode its TBSRequest for re-signing. verifyOCSPRequest and verifyOCSPRequest_NoSign
 * both run dissect. It decodes, in this order, the request, the TBSRequest, the requestor name,
 * the request list, the CertID, the extensions and the optional signature, and stops at the first
 * failure with its code. Slots filled before a failure keep their values. The getters only read
 * slots, so each reports its code until a dissect has filled its slot. makeOCSPRequest and getName
 * do not touch the slots: the first wraps a caller's signature around a TBSRequest, and the second
 * turns Name DER into label text.
 */
#include "ocsp/ctOCSPDivideReq.h"

#include "ASN1/asnInteger.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "ocsp/ocspSupport.h"
#include "ocsp/stCertInfo.h"
#include "ocsp/stOCSPRequest.h"
#include "ocsp/stRequest.h"
#include "ocsp/stSignature.h"
#include "ocsp/stTBSRequest.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/GeneralName.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/RelativeDistinguishedName.h"
#include "rfc3280/TBSCertificate.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qltoolkit {

namespace {
// Trace labels: the plain dissection and the re-encoding run of dissect report under different
// function names.
const char kDissect[] = "ctOCSPDivideReq::verifyOCSPRequest";
const char kReencode[] = "ctOCSPDivideReq::verifyOCSPRequest_NoSign";
// Extension IDs are compared as dotted text with Extension::getExtnID().
const char kNonceOid[] = "1.3.6.1.5.5.7.48.1.2";
const char kAcceptableOid[] = "1.3.6.1.5.5.7.48.1.4";
// SEQUENCE { id-pkix-ocsp-basic }: the only response type a re-signed
// request asks for.
const unsigned char kBasicOnly[] = {0x30, 0x0B, 0x06, 0x09, 0x2B, 0x06, 0x01,
                                    0x05, 0x05, 0x07, 0x30, 0x01, 0x01};

// Index into slots_, one slot per getter. Slots hold raw DER, except kSigAlg, kSubject, kHashAlg,
// kExtnID and kBasic, which hold text without a terminator.
enum Slot {
    kSigAlg = 0,
    kSig = 1,
    kCertSlot = 2,
    kSubject = 3,
    kNameHash = 4,
    kKeyHash = 5,
    kSerial = 6,
    kAcceptable = 7,
    kHashAlg = 8,
    kCertIDSlot = 9,
    kNonceValue = 10,
    kNonceExt = 11,
    kVersionSlot = 12,
    kExtnID = 13,
    kBasic = 14
};

// Copies a C string without its terminator. A null or empty string leaves the slot as it was
// rather than clearing it.
void setText(OctetArray& slot, const char* text)
{
    if (text && *text)
        slot.setOctetValue(reinterpret_cast<const unsigned char*>(text), static_cast<int>(strlen(text)));
}
} // namespace

ctOCSPDivideReq::ctOCSPDivideReq() = default;
ctOCSPDivideReq::~ctOCSPDivideReq() = default;

int ctOCSPDivideReq::verifyOCSPRequest(OctetArray& request)
{
    return dissect(request, nullptr, nullptr);
}

// Same dissection, plus a rebuilt TBSRequest written to tbsOut. The certificate must be DER, and
// its subject replaces the requestor name when the request has one.
int ctOCSPDivideReq::verifyOCSPRequest_NoSign(OctetArray& request, OctetArray& certificate, OctetArray* tbsOut)
{
    return dissect(request, &certificate, tbsOut);
}

// Checks the request signature in kSig with the public key of the certificate in kCertSlot and the
// algorithm text in kSigAlg, so dissect calls it only after filling all three. It returns 6028
// when the certificate or its TBSCertificate will not decode and 6031 when the signature does not
// verify.
int ctOCSPDivideReq::verifySignature(OctetArray& tbs, const char* fn, const char* mismatch)
{
    Certificate cert;
    TBSCertificate certTbs;
    int rc = cert.doASNDecoding(slots_[kCertSlot]);
    if (rc == 0)
        rc = certTbs.doASNDecoding(cert.getTbsCertificate());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, 6028, cert, "Invalid requestor certificate");
        return 6028;
    }
    // The key, not the signature's length, tells which algorithm checks it.
    CtCertificate verifier;
    // kSigAlg holds unterminated text, so it is copied into a string to get a terminated algorithm
    // name.
    std::string algorithm(reinterpret_cast<const char*>(slots_[kSigAlg].getOctetValue()),
                          size_t(slots_[kSigAlg].getOctetLength()));
    if (verifier.VerifySignatureVal(tbs, algorithm.c_str(), certTbs.getSubjectPublicKeyInfo(),
                                    slots_[kSig]) != 0) {
        QL_TRACE_FROM(*this, fn, 6031, verifier, mismatch);
        return 6031;
    }
    return 0;
}

int ctOCSPDivideReq::dissect(OctetArray& requestDer, OctetArray* certificate, OctetArray* tbsOut)
{
    // A non-null certificate selects re-encode mode. tbsOut may still be null, in which case
    // nothing is written out.
    const bool reencode = certificate != nullptr;
    const char* fn = reencode ? kReencode : kDissect;
    stOCSPRequest request;
    if (request.doASNDecoding(requestDer) != 0) {
        QL_TRACE_FROM(*this, fn, 6020, request, "Invalid OCSPRequest");
        return 6020;
    }
    stTBSRequest tbs;
    if (tbs.doASNDecoding(request.getTbsRequest()) != 0) {
        QL_TRACE_FROM(*this, fn, 6021, tbs, "Invalid TBSRequest");
        return 6021;
    }
    // Kept as raw DER for getVersion to decode later.
    if (tbs.versionPresent())
        qlstruct::assignRaw(slots_[kVersionSlot], tbs.getVersion());

    OctetArray newRequestor;
    // Only a directoryName requestor is accepted; any other GeneralName choice fails with 6023, as
    // a parse error does. Its text form goes to kSubject. In re-encode mode the given
    // certificate's subject is wrapped as a directoryName GeneralName to become the new requestor.
    if (tbs.requestorNamePresent()) {
        char* text = nullptr;
        int rc = tbs.getRequestorNameChoice() == directoryName
                     ? CCertUtil::ParseRelativeDistinguishedName(tbs.getRequestorName(), &text)
                     : 6023;
        // text is freed on this path too; free of a null pointer does nothing.
        if (rc != 0 || !text) {
            free(text);
            QL_TRACE(*this, fn, 6023, "failed to parse RelativeDistinguishedName");
            return 6023;
        }
        setText(slots_[kSubject], text);
        free(text);
        requestorNamePresent = true;
        // The given certificate is decoded only when the request names a requestor; otherwise it
        // is never looked at.
        if (reencode) {
            Certificate cert;
            int code = cert.doASNDecoding(*certificate);
            if (code != 0) {
                QL_TRACE_FROM(*this, fn, code, cert, "Invalid certificate");
                return code;
            }
            TBSCertificate certTbs;
            code = certTbs.doASNDecoding(cert.getTbsCertificate());
            if (code != 0) {
                QL_TRACE_FROM(*this, fn, code, certTbs, "Invalid TBSCertificate");
                return code;
            }
            GeneralName name;
            name.setChoiceValue(certTbs.getSubject(), directoryName);
            qlstruct::assignRaw(newRequestor, name.doASNEncoding());
        }
    }

    stRequest first;
    // The request list is decoded as one Request. Its CertID is stored whole in kCertIDSlot before
    // being split, so getCertID has the DER even when the split then fails with 6024.
    if (first.doASNDecoding(tbs.getRequestList()) != 0) {
        QL_TRACE_FROM(*this, fn, 6023, first, "Invalid requestList");
        return 6023;
    }
    qlstruct::assignRaw(slots_[kCertIDSlot], first.getReqCert());
    stCertInfo certID;
    if (certID.doASNDecoding(first.getReqCert()) != 0) {
        QL_TRACE_FROM(*this, fn, 6024, certID, "Invalid CertID");
        return 6024;
    }
    setText(slots_[kHashAlg], certID.getOIDHashAlgorithm());
    qlstruct::assignRaw(slots_[kNameHash], certID.getIssuerNameHash());
    qlstruct::assignRaw(slots_[kKeyHash], certID.getIssuerKeyHash());
    qlstruct::assignRaw(slots_[kSerial], certID.getSerialNumber());

    OctetArray rebuilt;
    if (tbs.requestExtensionsPresent()) {
        Extensions exts;
        if (exts.doASNDecoding(tbs.getRequestExtensions()) != 0) {
            QL_TRACE_FROM(*this, fn, 6025, exts, "Invalid requestExtensions");
            return 6025;
        }
        OctetArray nonceSoFar;
        // Extensions are scanned in order, and a later nonce or acceptable-responses extension
        // overwrites the slots of an earlier one.
        for (int i = 0; i < exts.getCounter(); ++i) {
            Extension ext;
            if (ext.doASNDecoding(exts.getExtension(i)) != 0) {
                QL_TRACE_FROM(*this, fn, 6026, ext, "Invalid Extension");
                return 6026;
            }
            const char* id = ext.getExtnID();
            // In re-encode mode kExtnID records each extension's ID, so it ends with the last one;
            // otherwise only a nonce sets it.
            if (reencode)
                setText(slots_[kExtnID], id);
            if (strcmp(id, kNonceOid) == 0) {
                setText(slots_[kExtnID], id);
                qlstruct::assignRaw(slots_[kNonceValue], ext.getExtnValue());
                qlstruct::assignRaw(slots_[kNonceExt], exts.getExtension(i));
                // Remembered so that a rebuilt extension list can carry the nonce. Only a nonce
                // met before the acceptable-responses extension gets into that list.
                qlstruct::assignRaw(nonceSoFar, exts.getExtension(i));
            } else if (strcmp(id, kAcceptableOid) == 0) {
                OctetArray& value = ext.getExtnValue();
                qlstruct::assignRaw(slots_[kAcceptable], value);
                // When the value is exactly the basic-only sequence, the extensions are rebuilt as
                // the nonce (if already seen) followed by a fresh acceptable-responses extension,
                // and every other extension is left out. A different value leaves rebuilt empty,
                // so the original extensions are reused. The decoding below is skipped in this
                // mode, so kBasic is not filled.
                if (reencode) {
                    OctetArray basicOnly(kBasicOnly, sizeof kBasicOnly);
                    if (qlocsp::same(value, basicOnly)) {
                        Extension acceptable;
                        acceptable.setExtnID(kAcceptableOid);
                        acceptable.setExtnValue(basicOnly);
                        asnSequence list;
                        if (nonceSoFar.getOctetLength() > 0)
                            list.addValue(nonceSoFar);
                        list.addValue(acceptable.doASNEncoding());
                        qlstruct::assignRaw(rebuilt, list.doASNEncoding());
                    }
                    continue;
                }
                std::vector<OctetArray> types;
                asnObjectIdentifier oid;
                // Outside re-encode mode the value is read as a SEQUENCE, and its first element is
                // decoded as an OBJECT IDENTIFIER whose dotted text goes to kBasic. Either failure
                // becomes 6026.
                int rc = qlstruct::readSequenceElements(*this, fn, value, 1, &types);
                if (rc == 0)
                    rc = qlstruct::decodeUntagged(oid, types[0]);
                if (rc != 0) {
                    QL_TRACE(*this, fn, 6026, "Invalid AcceptableResponses");
                    return 6026;
                }
                setText(slots_[kBasic], oid.getOIDValue());
            }
        }
        // Set only after every extension has decoded; an early return leaves it as it was.
        extensionsScanned = true;
    }

    // signedRequest is set before the signature is decoded, so it is true even when decoding then
    // fails with 6027. When the signature carries no certificate, it is stored but not verified.
    if (request.optionalSignaturePresent()) {
        signedRequest = true;
        stSignature signature;
        if (signature.doASNDecoding(request.getOptionalSignature()) != 0) {
            QL_TRACE_FROM(*this, fn, 6027, signature, "Invalid optionalSignature");
            return 6027;
        }
        setText(slots_[kSigAlg], signature.getOIDSignatureAlgorithm());
        qlstruct::assignRaw(slots_[kSig], signature.getSignature());
        if (signature.certsPresent()) {
            qlstruct::assignRaw(slots_[kCertSlot], signature.getCert());
            // The signature is checked over the TBSRequest DER exactly as received, not over a
            // rebuilt one. Only the mismatch message differs between the two modes.
            int rc = verifySignature(request.getTbsRequest(), fn, reencode ? "Not Match MD" : "Not Match MD Data");
            if (rc != 0)
                return rc;
        }
    }

    // The rebuilt TBSRequest copies the version and request list unchanged. It swaps in the new
    // requestor and, when one was built, the rebuilt extension list.
    if (reencode) {
        stTBSRequest out;
        if (tbs.versionPresent())
            out.setVersion(tbs.getVersion());
        if (tbs.requestorNamePresent())
            out.setRequestorName(newRequestor);
        out.setRequestList(tbs.getRequestList());
        if (tbs.requestExtensionsPresent())
            out.setRequestExtensions(rebuilt.getOctetLength() > 0 ? rebuilt : tbs.getRequestExtensions());
        if (tbsOut)
            qlstruct::assignRaw(*tbsOut, out.doASNEncoding());
    }
    return 0;
}

// The algorithm OID becomes an AlgorithmIdentifier with no parameters, then a Signature with the
// given certificate DER, then an OCSPRequest around tbsRequest. Nothing is checked, and out may be
// null.
int ctOCSPDivideReq::makeOCSPRequest(char* signatureAlgorithm, OctetArray& signature, OctetArray& certificate,
                                     OctetArray& tbsRequest, OctetArray* out)
{
    asnObjectIdentifier oid;
    oid.setOIDValue(signatureAlgorithm);
    asnSequence algorithm;
    algorithm.addValue(oid.doASNEncoding());
    OctetArray algorithmDer(algorithm.doASNEncoding());
    stSignature sig;
    sig.setSignatureAlgorithm(algorithmDer);
    sig.setSignature(signature);
    sig.setCerts(certificate);
    stOCSPRequest request;
    request.setTbsRequest(tbsRequest);
    OctetArray sigDer(sig.doASNEncoding());
    request.setOptionalSignature(sigDer);
    if (out)
        qlstruct::assignRaw(*out, request.doASNEncoding());
    return 0;
}

int ctOCSPDivideReq::getName(OctetArray& nameDer, OctetArray* out)
{
    const char fn[] = "ctOCSPDivideReq::getName";
    // Attribute types that get a label. An RDN whose first attribute has any other type is left
    // out of the text.
    static const struct {
        const char* oid;
        const char* label;
    } labels[] = {{"2.5.4.6", "c="},   {"2.5.4.10", "o="}, {"2.5.4.11", "ou="},
                  {"2.5.4.3", "cn="},  {"0.9.2342.19200300.100.1.25", "dc="},
                  {"1.2.840.113549.1.9.1", "e="}};
    RDNSequence name;
    if (name.doASNDecoding(nameDer) != 0) {
        QL_TRACE_FROM(*this, fn, 6017, name, "Invalid Name");
        return 6017;
    }
    // Pieces in RDN order; the text names the last RDN first.
    std::vector<std::string> pieces;
    for (int i = 0; i < name.getCounter(); ++i) {
        RelativeDistinguishedName rdn;
        if (rdn.doASNDecoding(name.getRelativeDistinguishedName(i)) != 0) {
            QL_TRACE_FROM(*this, fn, 6018, rdn, "Invalid RelativeDistinguishedName");
            return 6018;
        }
        AttributeTypeAndValue atv;
        // Only the first AttributeTypeAndValue of each RDN is read; any further ones in a
        // multi-valued RDN are ignored.
        if (atv.doASNDecoding(rdn.getAttributeTypeAndValue(0)) != 0) {
            QL_TRACE_FROM(*this, fn, 6019, atv, "Invalid AttributeTypeAndValue");
            return 6019;
        }
        const char* label = nullptr;
        for (const auto& l : labels)
            if (strcmp(atv.getType(), l.oid) == 0)
                label = l.label;
        if (!label)
            continue;
        char* text = nullptr;
        OctetArray& value = atv.getValue();
        int rc = CCertUtil::DirectoryStringToStr(value.getOctetValue(), value.getOctetLength(), &text);
        if (rc != 0) {
            free(text);
            QL_TRACE(*this, fn, rc, "Invalid DirectoryString");
            return rc;
        }
        // A null string from the converter gives the label alone, e.g. "cn=".
        pieces.push_back(std::string(label) + (text ? text : ""));
        free(text);
    }
    std::string joined;
    // Joined in reverse with commas: RDNs c, o, cn in that order give "cn=Name,o=Org,c=AA". A name
    // with no labelled attribute gives empty text, and out is cleared.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        joined += (joined.empty() ? "" : ",") + *it;
    if (out) {
        if (joined.empty())
            out->clearOctetValue();
        else
            out->setOctetValue(reinterpret_cast<const unsigned char*>(joined.data()), int(joined.size()));
    }
    return 0;
}

// Shared body of the getters. An empty slot gives the getter's error code with a trace, and a
// filled one is copied to out when out is non-null. The codes are not unique: 6039 covers three
// getters and 6043 covers two.
int ctOCSPDivideReq::slotOut(int slot, OctetArray* out, const char* fn, int code, const char* message)
{
    if (slots_[slot].getOctetLength() <= 0) {
        QL_TRACE(*this, fn, code, message);
        return code;
    }
    if (out)
        qlstruct::assignRaw(*out, slots_[slot]);
    return 0;
}

#define QL_DIVIDE_GETTER(name, slot, code, message) \
    int ctOCSPDivideReq::name(OctetArray* out) { return slotOut(slot, out, "ctOCSPDivideReq::" #name, code, message); }

// getCrl returns the raw acceptable-responses value, getNonceExtnID returns the nonce's extnValue,
// and getNonceExtensionID returns the whole nonce Extension DER.
QL_DIVIDE_GETTER(getSignatureAlgorithm, kSigAlg, 6042, "Error Request Signature Algorithm")
QL_DIVIDE_GETTER(getSignature, kSig, 6033, "Error Request Signature")
QL_DIVIDE_GETTER(getCert, kCertSlot, 6034, "Error Request Certificate")
QL_DIVIDE_GETTER(getSubjectDn, kSubject, 6035, "Error Request Subject DN")
QL_DIVIDE_GETTER(getIssuerNameHash, kNameHash, 6036, "Error Request Issuer Name Hash value")
QL_DIVIDE_GETTER(getIssuerKeyHash, kKeyHash, 6037, "Error Request Issuer Key Hash")
QL_DIVIDE_GETTER(getSerialNumber, kSerial, 6038, "Error Request Serial Number")
QL_DIVIDE_GETTER(getCrl, kAcceptable, 6040, "Error Request Crl")
QL_DIVIDE_GETTER(getHashAlgorithmIdentifier, kHashAlg, 6041, "Error Request Hash Algorithm")
QL_DIVIDE_GETTER(getCertID, kCertIDSlot, 6043, "Error Request CertID")
QL_DIVIDE_GETTER(getNonceExtnID, kNonceValue, 6039, "Error Request Nonce ExtendID")
QL_DIVIDE_GETTER(getNonceExtensionID, kNonceExt, 6039, "Error Request Nonce ExtentionID")
QL_DIVIDE_GETTER(getExtnID, kExtnID, 6039, "Error Request Extention ID")
QL_DIVIDE_GETTER(getBasicID, kBasic, 6043, "Error Request Basic ID")

#undef QL_DIVIDE_GETTER

int ctOCSPDivideReq::getVersion()
{
    // An absent version and one that will not decode both give 0, as does an explicit version of
    // 0.
    if (slots_[kVersionSlot].getOctetLength() <= 0)
        return 0;
    asnInteger version;
    return version.doASNDecoding(slots_[kVersionSlot]) == 0 ? version.getIntValue() : 0;
}

} // namespace qltoolkit

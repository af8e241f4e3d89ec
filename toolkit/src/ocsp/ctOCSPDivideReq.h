#pragma once
// ctOCSPDivideReq: takes apart an OCSPRequest that a responder or gateway
// received: the first Request's CertID and its parts, the nonce and
// acceptable-responses extensions, the requestor name, and the optional
// signature with the requestor certificate, whose signature over the
// TBSRequest is verified when the certificate is carried. That check only
// says the request is whole and signed by the carried certificate's key;
// whether that certificate is trusted is the caller's decision.
//
// For a gateway that re-signs requests, verifyOCSPRequest_NoSign
// re-encodes the TBSRequest with a given certificate's subject as the
// requestor, and makeOCSPRequest assembles a signed OCSPRequest.

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class ctOCSPDivideReq : public CToolkitBase {
public:
    ctOCSPDivideReq();
    ~ctOCSPDivideReq() override;

    // 0, 6020 .. 6028, or 6031 for a signature that does not verify.
    int verifyOCSPRequest(OctetArray& request);
    int verifyOCSPRequest_NoSign(OctetArray& request, OctetArray& certificate, OctetArray* tbsOut);
    // Always 0.
    int makeOCSPRequest(char* signatureAlgorithm, OctetArray& signature, OctetArray& certificate,
                        OctetArray& tbsRequest, OctetArray* out);
    // Name DER to "label=value" pieces, last RDN first; 6017, 6018, 6019 or
    // the string converter's code.
    int getName(OctetArray& name, OctetArray* out);

    int getSignatureAlgorithm(OctetArray* out);
    int getSignature(OctetArray* out);
    int getCert(OctetArray* out);
    int getSubjectDn(OctetArray* out);
    int getIssuerNameHash(OctetArray* out);
    int getIssuerKeyHash(OctetArray* out);
    int getSerialNumber(OctetArray* out);
    int getCrl(OctetArray* out);
    int getHashAlgorithmIdentifier(OctetArray* out);
    int getCertID(OctetArray* out);
    int getNonceExtnID(OctetArray* out);
    int getNonceExtensionID(OctetArray* out);
    int getExtnID(OctetArray* out);
    int getBasicID(OctetArray* out);
    // The version INTEGER, 0 when the request carried none.
    int getVersion();

    bool signedRequest = false;
    bool requestorNamePresent = false;
    bool extensionsScanned = false;

private:
    int dissect(OctetArray& request, OctetArray* certificate, OctetArray* tbsOut);
    int verifySignature(OctetArray& tbs, const char* fn, const char* mismatch);
    int slotOut(int slot, OctetArray* out, const char* fn, int code, const char* message);

    OctetArray slots_[15];
};

} // namespace qltoolkit

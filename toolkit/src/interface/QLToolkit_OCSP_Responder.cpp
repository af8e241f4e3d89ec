// The responder side of OCSP: a received request taken apart into a
// request object and read field by field, and the two builders of an
// answer around a signature the caller makes.
//
// A request is checked only with the certificate it carries: whether that
// requester is trusted is the responder's business. The object's fields
// are sized by their content, so long OID texts and names are kept whole.

#include <cstring>
#include <new>
#include <string>

#include "ASN1/asnInteger.h"
#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "interface/QLTCertObject.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "ocsp/checkOCSP.h"
#include "ocsp/ctOCSPDivideReq.h"

using qltoolkit::OctetArray;
using qltoolkit::asnSequence;

// The parsed form of one request. QLT_OCSP_REQ_Init creates it and fills it through fillObject,
// the getters read it, and QLT_OCSP_REQ_Finalize deletes it. An empty field means the request
// lacked that part or its step was never reached, and the getter for that field then returns
// kEmptyField.
struct _OCSP_REQ_OBJECT {
  int version = 0;
  OctetArray requestorDn;
  // The CertID hash algorithm as the divider's text, kept whole in a std::string with no fixed
  // size.
  std::string hashAlgorithm;
  OctetArray issuerNameHash;
  OctetArray issuerKeyHash;
  OctetArray serialNumber;
  // Filled only when the divider reports a signature algorithm. QLT_OCSP_GetSignatureAlgorithm
  // turns the OID into a name when signatureName lists it.
  std::string signatureAlgorithm;
  OctetArray signature;
  // Left empty when the request carries no certificate, because fillObject ignores the result of
  // getCert.
  OctetArray requestorCert;
  OctetArray nonceExtension;
  OctetArray certID;
  // This and nonceExtension are read only when the divider scanned extensions, so a request
  // without extensions leaves both empty.
  std::string nonceOid;
  // Taken from getBasicID without a check, so it may stay empty even on success.
  OctetArray responseType;
};

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

// Returned by QLT_OCSP_GetCrl without recording anything in the context.
constexpr int kNotSupported = 4;
// The one code used for every failure while the request is decoded and read, paired with the
// divider's debug text.
constexpr int kRequestRefused = 6001;
constexpr int kNoObject = 1017;
// The code for a field the request did not carry, which is distinct from bad arguments.
constexpr int kEmptyField = 1020;

bool present(const void* p, int len) { return p != nullptr && len > 0; }

// Copies the bytes as they are, with no terminator or decoding. An empty array gives an empty
// string.
std::string textOf(const OctetArray& a) {
  return a.getOctetLength() > 0
             ? std::string(reinterpret_cast<const char*>(a.getOctetValue()), size_t(a.getOctetLength()))
             : std::string();
}

// Names of the request signature algorithms; an unlisted OID is shown as
// it stands. Whole OIDs are compared, so "1.2.410.200004.1.2" is no
// abbreviation of a listed one.
const char* signatureName(const std::string& oid) {
  static const struct {
    const char* oid;
    const char* name;
  } kNames[] = {{"1.2.840.113549.1.1.1", "RSA"},
                {"1.2.840.113549.1.1.2", "md2withRSA"},
                {"1.2.840.113549.1.1.3", "md4withRSA"},
                {"1.2.840.113549.1.1.4", "md5withRSA"},
                {"1.2.840.113549.1.1.5", "sha1withRSA"},
                {"1.2.840.113549.1.1.6", "rsaOAEP"},
                {"1.2.840.113549.1.1.11", "sha256withRSA"},
                {"1.2.840.113549.1.1.12", "sha384withRSA"},
                {"1.2.840.113549.1.1.13", "sha512withRSA"},
                {"1.2.410.200004.1.8", "has160WithKCDSA"},
                {"1.2.410.200004.1.9", "sha1WithKCDSA"},
                {"1.2.410.200004.1.27", "sha256WithKCDSA"}};
  for (const auto& n : kNames)
    if (oid == n.oid) return n.name;
  // nullptr tells QLT_OCSP_GetSignatureAlgorithm to hand out the OID text itself.
  return nullptr;
}

// The failure is recorded under the caller's function name, passed in as func, with this file's
// location.
int giveTextOrFail(_QLT_API_CTX* ctx, const char* func, const std::string& text, char** out) {
  if (qlt::giveText(text, out) == 0) return 0;
  return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kNoMemory, "failed to allocate memory");
}

int giveBytesOrFail(_QLT_API_CTX* ctx, const char* func, const OctetArray& a, unsigned char** out, int* outLen) {
  if (qlt::giveOutput(a.getOctetValue(), a.getOctetLength(), out, outLen) == 0) return 0;
  return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kNoMemory, "failed to allocate memory");
}

// The common checks of a getter: context, object and out-parameters.
int getterArgs(_QLT_API_CTX* ctx, const _OCSP_REQ_OBJECT* obj, const void* out, const char* func) {
  // With no context there is nowhere to record an error, so only the code is returned.
  if (ctx == nullptr) return kNoContext;
  if (obj == nullptr)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kNoObject, "invalid input ocsp object");
  // Only the main out pointer is checked here. Each getter passes it as out.
  if (out == nullptr) return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kInvalidInput, "invalid input data");
  return 0;
}

int emptyField(_QLT_API_CTX* ctx, const char* func, const char* message) {
  return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kEmptyField, message);
}

// Step by step into the object, so that a failing step leaves the fields
// read before it for the caller.
int fillObject(_QLT_API_CTX* ctx, OctetArray& request, _OCSP_REQ_OBJECT* obj, const char* func) {
  qltoolkit::ctOCSPDivideReq divider;
  // Each failed step returns kRequestRefused. Fields set before that step stay in obj.
  auto refuse = [&](const char* message) {
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kRequestRefused, message, divider.getDebugMsg());
  };
  if (divider.verifyOCSPRequest(request) != 0) return refuse("failed to decode OCSP Request Msg");
  obj->version = divider.getVersion();
  OctetArray v;
  // A signature is required only for a signed request. An unsigned one leaves signature empty, and
  // QLT_OCSP_GetSignature then reports kEmptyField.
  if (divider.signedRequest && divider.getSignature(&obj->signature) != 0) return refuse("failed to get signature");
  // The signature algorithm is optional: a failure here is ignored and the field stays empty.
  if (divider.getSignatureAlgorithm(&v) == 0) obj->signatureAlgorithm = textOf(v);
  if (divider.getHashAlgorithmIdentifier(&v) != 0) return refuse("failed to get Hash Algorithm");
  obj->hashAlgorithm = textOf(v);
  // requestorName is read only when present, but once present it must be readable.
  if (divider.requestorNamePresent && divider.getSubjectDn(&obj->requestorDn) != 0)
    return refuse("failed to get requestorName");
  divider.getCert(&obj->requestorCert);
  if (divider.getIssuerNameHash(&obj->issuerNameHash) != 0) return refuse("failed to get issuer name Hash Value");
  if (divider.getIssuerKeyHash(&obj->issuerKeyHash) != 0) return refuse("failed to get issuer Key Hash");
  // The serial is kept as its INTEGER content, a leading zero included.
  qltoolkit::asnInteger serial;
  // v is reused for the encoded serial, which is decoded as an untagged INTEGER before its value
  // is kept.
  if (divider.getSerialNumber(&v) != 0 || qlstruct::decodeUntagged(serial, v) != 0)
    return refuse("failed to get serial number");
  obj->serialNumber = serial.getValue();
  if (divider.getCertID(&obj->certID) != 0) return refuse("failed to get CertID");
  // With no extensions the request is complete: the nonce and response-type fields stay empty and
  // the call succeeds.
  if (!divider.extensionsScanned) return 0;
  if (divider.getExtnID(&v) != 0) return refuse("failed to get Extension OID");
  obj->nonceOid = textOf(v);
  if (divider.getNonceExtensionID(&obj->nonceExtension) != 0) return refuse("failed to get Nonce");
  divider.getBasicID(&obj->responseType);
  return 0;
}

}  // namespace

extern "C" {

// Creates the object and reads a request into it. *obj is set before the request is checked, so
// any failure after the allocation leaves a partly filled object that the caller must still
// release with QLT_OCSP_REQ_Finalize.
QL_EXPORT int QLT_OCSP_REQ_Init(_QLT_API_CTX* ctx, unsigned char* request, int requestLen, _OCSP_REQ_OBJECT** obj) {
  if (ctx == nullptr) return kNoContext;
  if (obj == nullptr) return QLT_RECORD(ctx, kInvalidInput, "failed to set OCSP Request Msg");
  _OCSP_REQ_OBJECT* o = new (std::nothrow) _OCSP_REQ_OBJECT();
  if (o == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  *obj = o;
  if (!present(request, requestLen)) return QLT_RECORD(ctx, kInvalidInput, "failed to set OCSP Request Msg");
  OctetArray der(request, requestLen);
  // The copy must hold all requestLen bytes. A shorter copy is refused rather than parsed.
  if (der.getOctetLength() != requestLen) return QLT_RECORD(ctx, kRequestRefused, "Invalied OCSP Request Msg");
  // A partial fill is left in place for the getters.
  return fillObject(ctx, der, o, __func__);
}

// Setting *obj to null means a second Finalize on the same pointer returns kNoObject instead of
// deleting again.
QL_EXPORT int QLT_OCSP_REQ_Finalize(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT** obj) {
  if (ctx == nullptr) return kNoContext;
  if (obj == nullptr || *obj == nullptr) return QLT_RECORD(ctx, kNoObject, "invalid input ocsp object");
  delete *obj;
  *obj = nullptr;
  return 0;
}

QL_EXPORT int QLT_OCSP_GetVersion(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  // The version is shown with a "V" prefix: a stored 0 gives "V0", and 1 gives "V1".
  return giveTextOrFail(ctx, __func__, "V" + std::to_string(obj->version), out);
}

QL_EXPORT int QLT_OCSP_GetSerial(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->serialNumber.getOctetLength() <= 0)
    return emptyField(ctx, __func__, "failed to get serialNumber(no serialNumber)");
  // The serial's INTEGER content bytes, leading zero included, are handed out as hex text.
  return giveTextOrFail(ctx, __func__, qlt::hexText(obj->serialNumber), out);
}

QL_EXPORT int QLT_OCSP_GetSignatureAlgorithm(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->signatureAlgorithm.empty())
    return emptyField(ctx, __func__, "failed to get signatureAlgorithm(no signatureAlgorithm)");
  const char* name = signatureName(obj->signatureAlgorithm);
  // For example "1.2.840.113549.1.1.11" gives "sha256withRSA", while an unlisted OID comes back as
  // its own text.
  return giveTextOrFail(ctx, __func__, name != nullptr ? name : obj->signatureAlgorithm, out);
}

QL_EXPORT int QLT_OCSP_GetHashAlgorithm(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->hashAlgorithm.empty()) return emptyField(ctx, __func__, "failed to get hashAlgorithm(no hashAlgorithm)");
  return giveTextOrFail(ctx, __func__, obj->hashAlgorithm, out);
}

QL_EXPORT int QLT_OCSP_GetIssuerNameHash(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->issuerNameHash.getOctetLength() <= 0)
    return emptyField(ctx, __func__, "failed to get issuerNameHash(no IssuerNameHash)");
  return giveTextOrFail(ctx, __func__, qlt::hexText(obj->issuerNameHash), out);
}

QL_EXPORT int QLT_OCSP_GetIssuerKeyHash(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->issuerKeyHash.getOctetLength() <= 0)
    return emptyField(ctx, __func__, "failed to get issuerKeyHash(no IssuerKeyHash)");
  return giveTextOrFail(ctx, __func__, qlt::hexText(obj->issuerKeyHash), out);
}

QL_EXPORT int QLT_OCSP_GetSignature(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out, int* outLen) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->signature.getOctetLength() <= 0) return emptyField(ctx, __func__, "failed to get signature(no signature)");
  return giveBytesOrFail(ctx, __func__, obj->signature, out, outLen);
}

QL_EXPORT int QLT_OCSP_GetCert(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out, int* outLen) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->requestorCert.getOctetLength() <= 0) return emptyField(ctx, __func__, "failed to get cert(no cert)");
  return giveBytesOrFail(ctx, __func__, obj->requestorCert, out, outLen);
}

QL_EXPORT int QLT_OCSP_GetSubjectDN(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->requestorDn.getOctetLength() <= 0) return emptyField(ctx, __func__, "failed to get subjectDN(no subjectDN)");
  // The requestor name bytes are handed out as text exactly as the divider gave them.
  return giveTextOrFail(ctx, __func__, textOf(obj->requestorDn), out);
}

QL_EXPORT int QLT_OCSP_GetNonceOID(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->nonceOid.empty()) return emptyField(ctx, __func__, "failed to get nonceOID(no nonceOID)");
  return giveTextOrFail(ctx, __func__, obj->nonceOid, out);
}

QL_EXPORT int QLT_OCSP_GetNonceExtension(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out,
                                         int* outLen) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->nonceExtension.getOctetLength() <= 0)
    return emptyField(ctx, __func__, "Fail to get nonceExtension(no nonceOID)");
  return giveBytesOrFail(ctx, __func__, obj->nonceExtension, out, outLen);
}

QL_EXPORT int QLT_OCSP_GetCertID(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out, int* outLen) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->certID.getOctetLength() <= 0) return emptyField(ctx, __func__, "Fail to get certID(no certID)");
  return giveBytesOrFail(ctx, __func__, obj->certID, out, outLen);
}

QL_EXPORT int QLT_OCSP_GetResponseType(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out,
                                       int* outLen) {
  if (int rc = getterArgs(ctx, obj, out, __func__)) return rc;
  if (obj->responseType.getOctetLength() <= 0)
    return emptyField(ctx, __func__, "Fail to get responseType(no responseType)");
  return giveBytesOrFail(ctx, __func__, obj->responseType, out, outLen);
}

// Takes no arguments into account and always reports the call as not supported.
QL_EXPORT int QLT_OCSP_GetCrl(_QLT_API_CTX*, _OCSP_REQ_OBJECT*, unsigned char**, int*) { return kNotSupported; }

// Builds the unsigned ResponseData that the caller then signs. revokedTime is required for every
// status, not only for revoked.
QL_EXPORT int QLT_OCSP_Make_BasicResponceData(_QLT_API_CTX* ctx, int responderIdType, int certStatus, int reason,
                                              const char* revokedTime, unsigned char* certId, int certIdLen,
                                              unsigned char* nonceExt, int nonceExtLen, unsigned char* responderCert,
                                              int responderCertLen, unsigned char** out, int* outLen) {
  if (ctx == nullptr) return kNoContext;
  // A status outside good, revoked and unknown would leave the answer
  // without its status element.
  if (revokedTime == nullptr || !present(certId, certIdLen) || !present(nonceExt, nonceExtLen) ||
      !present(responderCert, responderCertLen) || out == nullptr || outLen == nullptr || certStatus < 0 ||
      certStatus > 2)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  OctetArray certID(certId, certIdLen), responder(responderCert, responderCertLen), data;
  asnSequence wrapped;
  // nonceExt is placed as the single element of a SEQUENCE, so the builder receives an extensions
  // list holding one extension.
  wrapped.addValue(OctetArray(nonceExt, nonceExtLen));
  OctetArray extensions(wrapped.doASNEncoding());
  qltoolkit::checkOCSP builder;
  builder.setOCSPResponse_CertID(certID, extensions);
  // A writable copy, because the builder takes a non-const char*. The caller's string is not
  // touched.
  std::string time(revokedTime);
  int rc = builder.setOCSPResponse_CertStatus(responderIdType, certStatus, reason, &time[0], responder);
  // A refusal by the builder, for example over the responder ID type or the reason, is recorded
  // with the builder's own details.
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to set OCSPResponse_CertStatus", builder);
  builder.makeTBSResponseData(&data);
  return giveBytesOrFail(ctx, __func__, data, out, outLen);
}

// Wraps signed response data into an OCSPResponse. Status 0 needs the signature algorithm,
// responder certificate, data and signature. Statuses 1 to 6 build a response with no body, so
// those inputs are not required.
QL_EXPORT int QLT_OCSP_Make_OCSPResponseData(_QLT_API_CTX* ctx, int responseStatus, const char* sigAlgOid,
                                             unsigned char* responderCert, int responderCertLen,
                                             unsigned char* responseData, int responseDataLen,
                                             unsigned char* signature, int signatureLen, unsigned char** out,
                                             int* outLen) {
  if (ctx == nullptr) return kNoContext;
  // Statuses above 6 have no encoding a client could read.
  if (out == nullptr || outLen == nullptr || responseStatus < 0 || responseStatus > 6 ||
      (responseStatus == 0 && (sigAlgOid == nullptr || !present(responderCert, responderCertLen) ||
                               !present(responseData, responseDataLen) || !present(signature, signatureLen))))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  qltoolkit::checkOCSP builder;
  builder.setOCSPResponse_responseType(responseStatus);
  OctetArray certs, sig, data, response;
  // A null OID becomes an empty string, so &alg[0] below still points to a terminated buffer.
  std::string alg(sigAlgOid != nullptr ? sigAlgOid : "");
  // Only a successful response carries a body. For other statuses certs, sig and data stay empty.
  if (responseStatus == 0) {
    asnSequence list;
    // The responder certificate becomes a one-element SEQUENCE, which serves as the response's
    // certificate list.
    list.addValue(OctetArray(responderCert, responderCertLen));
    certs = list.doASNEncoding();
    sig.setOctetValue(signature, signatureLen);
    data.setOctetValue(responseData, responseDataLen);
  }
  int rc = builder.makeOCSPResponse_NoSign(&alg[0], certs, sig, data, &response);
  // Builder failures are recorded under the generic input message, along with the builder's
  // details.
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "invalid input data", builder);
  return giveBytesOrFail(ctx, __func__, response, out, outLen);
}

}  // extern "C"

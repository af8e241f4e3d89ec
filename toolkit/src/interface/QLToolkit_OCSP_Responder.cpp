// Placeholder bodies until the engines are wired in.
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

namespace {

int notYet(_QLT_API_CTX* ctx, const char* func) {
  if (ctx == nullptr) return qlt::kNoContext;
  return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 1002, "function not supported");
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_OCSP_REQ_Init(_QLT_API_CTX* ctx, unsigned char*, int, _OCSP_REQ_OBJECT**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_REQ_Finalize(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetVersion(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, char**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetSerial(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, char**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetSignatureAlgorithm(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, char**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetHashAlgorithm(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, char**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetIssuerNameHash(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, char**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetIssuerKeyHash(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, char**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetSignature(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetCert(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetSubjectDN(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, char**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetNonceOID(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, char**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetNonceExtension(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetCertID(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetResponseType(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_GetCrl(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT*, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_Make_BasicResponceData(_QLT_API_CTX* ctx, int, int, int, const char*, unsigned char*, int, unsigned char*, int, unsigned char*, int, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_Make_OCSPResponseData(_QLT_API_CTX* ctx, int, const char*, unsigned char*, int, unsigned char*, int, unsigned char*, int, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

}  // extern "C"

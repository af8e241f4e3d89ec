// The certificate object: QLT_CERT_Init decodes a DER certificate once and
// keeps its parts; the getters here hand out its version, serial number,
// names, key, algorithms and validity as texts, codes and day counts.
// Every value is sized from the certificate itself: names, object
// identifiers and extension lists of any length and number are kept whole.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ASN1/asnGeneralizedTime.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnUTCTime.h"
#include "ASN1/asnUtil.h"
#include "interface/QLTCertObject.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "pkcs7/RSAPublicKey.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/Validity.h"
#include "util/CComUTIL.h"

using qltoolkit::OctetArray;

namespace qlt {

// An empty field becomes an empty array, so callers test getOctetLength() <= 0 rather than looking
// at the data pointer.
OctetArray fieldBytes(const _CERT_FIELD& f) {
  if (fieldEmpty(f)) return OctetArray();
  return OctetArray(f.data, f.length);
}

// The block is calloc'ed with two zero bytes past the text, so the caller gets a terminated C
// string to free with free(); empty text still yields a valid empty string, and *out is left alone
// when memory runs out.
int giveText(const std::string& text, char** out) {
  char* b = static_cast<char*>(calloc(text.size() + 2, 1));
  if (b == nullptr) return kNoMemory;
  if (!text.empty()) memcpy(b, text.data(), text.size());
  *out = b;
  return 0;
}

// The helper gets room for two hex digits per byte plus a terminator, and pop_back drops that
// terminator slot: 3 serial bytes make a 7-char buffer and a 6-char result. Null or non-positive
// input gives empty text.
std::string hexText(const unsigned char* p, int n) {
  if (p == nullptr || n <= 0) return std::string();
  std::string s(size_t(n) * 2 + 1, '\0');
  qltoolkit::CComUTIL::lengthCharToHexChar(p, n, &s[0]);
  s.pop_back();
  return s;
}

}  // namespace qlt

namespace {

using qlt::kCertFieldUnreadable;
using qlt::kInvalidInput;
using qlt::kNoCertObject;
using qlt::kNoContext;
using qlt::kNoMemory;

// Codes returned by Init and the signature-type getter; 3056 is kCertFieldUnreadable from qlt.
constexpr int kCertUndecodable = 3002;
constexpr int kExtensionsUndecodable = 3054;
constexpr int kSignUnsupported = 3409;

// Compared against each extension identifier in readExtensions; it is stored as text in the policy
// field rather than as extension bytes.
const char kVeriSignMarker[] = "2.16.840.1.113733.1.6.9";
// Compared with the SubjectPublicKeyInfo algorithm identifier to choose how a key algorithm is
// named and typed.
const char kRsaEncryption[] = "1.2.840.113549.1.1.1";
const char kEcPublicKey[] = "1.2.840.10045.2.1";

// Resetting the pointer and length makes a second release harmless, which store and releaseAll
// rely on.
void release(_CERT_FIELD& f) {
  // Certificates are public: the blocks need no wiping.
  free(f.data);
  f.data = nullptr;
  f.length = 0;
}

// A field missing from this list is freed neither by Finalize nor by a failed Init.
void releaseAll(_CERT_OBJECT* o) {
  _CERT_FIELD* fields[] = {&o->serial, &o->tbsSignatureOid, &o->issuer, &o->validity,
                           &o->subject, &o->publicKeyInfo, &o->issuerUniqueId,
                           &o->subjectUniqueId, &o->signatureOid, &o->signature,
                           &o->extensions, &o->aki, &o->ski, &o->keyUsage, &o->policies,
                           &o->policyMappings, &o->subjectAltName, &o->issuerAltName,
                           &o->basicConstraints, &o->policyConstraints, &o->nameConstraints,
                           &o->extKeyUsage, &o->crlDistributionPoints, &o->authorityInfoAccess};
  for (_CERT_FIELD* f : fields) release(*f);
}

// Replaces the field's value with a copy of n bytes; false when memory runs out.
bool store(_CERT_FIELD& f, const unsigned char* p, int n) {
  // Releasing first lets a later store on the same field, such as a repeated extension, replace
  // the earlier block.
  release(f);
  // Null or non-positive input leaves the field empty and still counts as success.
  if (p == nullptr || n <= 0) return true;
  // Two spare zero bytes let text fields such as the OIDs be read as C strings.
  unsigned char* b = static_cast<unsigned char*>(calloc(size_t(n) + 2, 1));
  if (b == nullptr) return false;
  memcpy(b, p, size_t(n));
  f.data = b;
  f.length = n;
  return true;
}
bool store(_CERT_FIELD& f, const OctetArray& a) {
  return store(f, a.getOctetValue(), a.getOctetLength());
}
// strlen leaves out the terminator; store's spare zeros supply it again.
bool storeText(_CERT_FIELD& f, const char* text) {
  if (text == nullptr) return store(f, nullptr, 0);
  return store(f, reinterpret_cast<const unsigned char*>(text), int(strlen(text)));
}

// Built from the stored length, so no terminator is needed.
std::string fieldText(const _CERT_FIELD& f) {
  return qlt::fieldEmpty(f) ? std::string()
                            : std::string(reinterpret_cast<const char*>(f.data), size_t(f.length));
}

// An identifier paired with a pointer-to-member lets one loop fill whichever field matches.
struct KnownExtension {
  const char* oid;
  _CERT_FIELD _CERT_OBJECT::*field;
};
// Identifiers not listed are skipped here, though the whole extension list is still kept in
// o->extensions.
const KnownExtension kKnownExtensions[] = {
    {"2.5.29.35", &_CERT_OBJECT::aki},
    {"2.5.29.14", &_CERT_OBJECT::ski},
    {"2.5.29.15", &_CERT_OBJECT::keyUsage},
    {"2.5.29.32", &_CERT_OBJECT::policies},
    {"2.5.29.33", &_CERT_OBJECT::policyMappings},
    {"2.5.29.17", &_CERT_OBJECT::subjectAltName},
    {"2.5.29.18", &_CERT_OBJECT::issuerAltName},
    {"2.5.29.19", &_CERT_OBJECT::basicConstraints},
    {"2.5.29.36", &_CERT_OBJECT::policyConstraints},
    {"2.5.29.30", &_CERT_OBJECT::nameConstraints},
    {"2.5.29.37", &_CERT_OBJECT::extKeyUsage},
    {"2.5.29.31", &_CERT_OBJECT::crlDistributionPoints},
    {"1.3.6.1.5.5.7.1.1", &_CERT_OBJECT::authorityInfoAccess},
};

// Walks the Extensions SEQUENCE into the known-extension fields. 0, 3054
// for an entry or list that does not decode, 1004 for memory.
int readExtensions(_CERT_OBJECT* o, OctetArray& der, TraceText& trace) {
  Extensions list;
  // A list that does not decode fails the whole certificate, with the list's trace.
  if (list.doASNDecoding(der) != 0) {
    trace = list.getDebugMsg();
    return kExtensionsUndecodable;
  }
  for (int i = 0; i < list.getCounter(); ++i) {
    Extension ext;
    // One undecodable entry fails the whole certificate, even if earlier entries were stored.
    if (ext.doASNDecoding(list.getExtension(i)) != 0) {
      trace = ext.getDebugMsg();
      return kExtensionsUndecodable;
    }
    const char* id = ext.getExtnID();
    // An entry without an identifier is skipped rather than treated as an error.
    if (id == nullptr) continue;
    // The VeriSign marker extension leaves its identifier in the policy
    // field, which the policy getter recognises; the later of the two wins.
    if (strcmp(id, kVeriSignMarker) == 0) {
      if (!storeText(o->policies, kVeriSignMarker)) return kNoMemory;
      continue;
    }
    // At most one field takes each entry; a repeated identifier replaces the earlier value.
    for (const KnownExtension& k : kKnownExtensions) {
      if (strcmp(id, k.oid) != 0) continue;
      if (!store(o->*k.field, ext.getExtnValue())) return kNoMemory;
      break;
    }
  }
  return 0;
}

// The DN text of a Name field: the reader's items, the last attribute first.
int dnText(_QLT_API_CTX* ctx, const _CERT_FIELD& field, char** text, const char* func, int line) {
  // The field holds the Name's DER; an absent field gives length 0 and fails below.
  OctetArray der = qlt::fieldBytes(field);
  // An empty Name (a SEQUENCE without RDNs) is a valid name with no text.
  if (der.getOctetLength() == 2 && der.getOctetValue()[0] == 0x30 && der.getOctetValue()[1] == 0)
    return qlt::giveText(std::string(), text) == 0
               ? 0
               : qlt::recordFailure(ctx, __FILE__, line, func, kNoMemory, "failed to allocate memory");
  // The Name decode only checks the bytes and supplies a trace; the text comes from the parser
  // below.
  Name name;
  if (der.getOctetLength() <= 0 || name.doASNDecoding(der) != 0)
    return qlt::recordFailure(ctx, __FILE__, line, func, kCertFieldUnreadable,
                              "failed to decode RelativeDistinguishedName", name.getDebugMsg());
  char* out = nullptr;
  // On success the parser's block goes to the caller as is; on failure any partial block is freed
  // first.
  int rc = CCertUtil::ParseRelativeDistinguishedName(der, &out);
  if (rc != 0) {
    free(out);
    return qlt::recordFailure(ctx, __FILE__, line, func, rc,
                              "failed to decode RelativeDistinguishedName");
  }
  // Success with no text is still treated as a failure so *text is never set to null.
  if (out == nullptr)
    return qlt::recordFailure(ctx, __FILE__, line, func, kCertFieldUnreadable,
                              "failed to decode RelativeDistinguishedName");
  *text = out;
  return 0;
}

// Each key getter decodes afresh from the stored DER, and both an absent field and a decoding
// failure give kCertFieldUnreadable.
int decodeKeyInfo(const _CERT_OBJECT* o, SubjectPublicKeyInfo& spki) {
  OctetArray der = qlt::fieldBytes(o->publicKeyInfo);
  if (der.getOctetLength() <= 0) return kCertFieldUnreadable;
  return spki.doASNDecoding(der) == 0 ? 0 : kCertFieldUnreadable;
}

// The modulus INTEGER content length of an RSA key's bits; -1 when the
// bits are not an RSAPublicKey.
int modulusLength(SubjectPublicKeyInfo& spki) {
  // DER adds a leading zero byte to a positive INTEGER whose top bit is set, so a 2048-bit modulus
  // reads as 256 or 257 bytes here.
  RSAPublicKey rsa;
  OctetArray bits(spki.getSubjectPublicKey());
  if (bits.getOctetLength() <= 0 || rsa.doASNDecoding(bits) != 0) return -1;
  return rsa.getModulus()->getOctetLength();
}

// The named curve of an EC key's parameters; empty for anything else.
std::string namedCurve(SubjectPublicKeyInfo& spki) {
  // 0x06 is the DER OBJECT IDENTIFIER tag; NULL or explicit curve parameters give empty text.
  OctetArray params(spki.getAlgorithmParameters());
  if (params.getOctetLength() <= 0 || params.getOctetValue()[0] != 0x06) return std::string();
  qltoolkit::asnObjectIdentifier oid;
  if (oid.doASNDecoding(params) != 0 || oid.getOIDValue() == nullptr) return std::string();
  return oid.getOIDValue();
}

// One bound of the validity: a UTCTime or a GeneralizedTime element.
struct Bound {
  bool generalized = false;
  long long seconds = 0;
  std::string view;  // "%04d-%02d-%02d %02d:%02d:%02d" (UTCTime) or "%d-..." (UTC+9)
};

// 0, or 3056 when the validity or the bound does not read as a time.
int readBound(const _CERT_OBJECT* o, bool notAfter, Bound& b) {
  // The validity is decoded again on every call from the stored DER.
  OctetArray der = qlt::fieldBytes(o->validity);
  Validity validity;
  if (der.getOctetLength() <= 0 || validity.doASNDecoding(der) != 0) return kCertFieldUnreadable;
  OctetArray t(notAfter ? validity.getNotAfter() : validity.getNotBefore());
  if (t.getOctetLength() <= 0) return kCertFieldUnreadable;
  // 0x17 is the DER UTCTime tag and 0x18 GeneralizedTime; any other tag fails.
  unsigned char tag = t.getOctetValue()[0];
  // 64 bytes leave room for a five-digit year with every other part.
  char view[64] = {};
  if (tag == 0x17) {
    qltoolkit::asnUTCTime u;
    if (u.doASNDecoding(t) != 0 || u.getTimeSeconds(&b.seconds) != 0) return kCertFieldUnreadable;
    u.getViewTime(view);
  } else if (tag == 0x18) {
    qltoolkit::asnGeneralizedTime g;
    if (g.doASNDecoding(t) != 0 || g.getTimeSeconds(&b.seconds) != 0) return kCertFieldUnreadable;
    // Written here from the instant: the time class cuts its text at 19
    // characters, and a bound late in 9999 (the usual "no expiry" value)
    // reads as a five-digit year at UTC+9.
    struct tm kst;
    qltoolkit::asnUtil::secondsToKst(b.seconds, &kst);
    // %d rather than %04d for the year lets year 10000 print whole instead of being cut.
    snprintf(view, sizeof view, "%d-%02d-%02d %02d:%02d:%02d", kst.tm_year + 1900,
             kst.tm_mon + 1, kst.tm_mday, kst.tm_hour, kst.tm_min, kst.tm_sec);
    b.generalized = true;
  } else {
    return kCertFieldUnreadable;
  }
  b.view = view;
  return 0;
}

// Only the upper bound is capped; callers pass only non-negative counts.
int clampDays(long long d) { return d > INT_MAX ? INT_MAX : int(d); }

}  // namespace

namespace qlt {

// Hands out only the instant; *seconds is untouched when the bound does not read.
int validityBound(const _CERT_OBJECT* o, bool notAfter, long long* seconds) {
  Bound b;
  int rc = readBound(o, notAfter, b);
  if (rc == 0) *seconds = b.seconds;
  return rc;
}

// 14 digits, YYYYMMDDhhmmss at UTC+9; a five-digit year makes 15, still inside the 32-byte buffer.
std::string kstDigits(long long seconds) {
  struct tm kst;
  qltoolkit::asnUtil::secondsToKst(seconds, &kst);
  char text[32];
  snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", kst.tm_year + 1900, kst.tm_mon + 1,
           kst.tm_mday, kst.tm_hour, kst.tm_min, kst.tm_sec);
  return text;
}

}  // namespace qlt

namespace {

struct NamedOid {
  const char* oid;
  const char* name;
};
// An identifier not listed is named by its own OID text.
const NamedOid kSignatureNames[] = {
    {"1.2.840.113549.1.1.1", "RSA"},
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
    {"1.2.410.200004.1.27", "sha256WithKCDSA"},
};

struct CodedOid {
  const char* oid;
  int code;
};
// An identifier not listed makes the type getter fail with kSignUnsupported and a type of 0.
const CodedOid kSignatureCodes[] = {
    {"1.2.840.113549.1.1.1", 510},  {"1.2.840.113549.1.1.4", 1111},
    {"1.2.840.113549.1.1.5", 1112}, {"1.2.840.113549.1.1.11", 1113},
    {"1.2.840.113549.1.1.12", 1114}, {"1.2.840.113549.1.1.13", 1115},
    {"1.2.410.200004.1.8", 707},    {"1.2.410.200004.1.9", 702},
    {"1.2.410.200004.1.27", 704},   {"1.2.840.10045.4.3.2", 734},
};

}  // namespace

extern "C" {

// Decodes the outer Certificate, then its TBSCertificate, copies the parts into a fresh object,
// and only then reads the extensions.
QL_EXPORT int QLT_CERT_Init(_QLT_API_CTX* ctx, const unsigned char* der, int length,
                            _CERT_OBJECT** out) {
  // With no context there is nowhere to record an error, so only the code is returned.
  if (ctx == nullptr) return kNoContext;
  if (der == nullptr || length <= 0 || out == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "failed to set Certificate");
  OctetArray bytes(der, length);
  Certificate cert;
  if (cert.doASNDecoding(bytes) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertUndecodable, "failed to decode certificate", cert);
  TBSCertificate tbs;
  if (tbs.doASNDecoding(cert.getTbsCertificate()) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertUndecodable, "failed to decode certificate", tbs);
  // The TBSCertificate reader leaves the name, validity and key parts empty
  // when a part before them does not read; such a certificate is refused
  // here rather than handed on as one whose getters find nothing.
  if (tbs.getIssuer().getOctetLength() <= 0 || tbs.getValidity().getOctetLength() <= 0 ||
      tbs.getSubject().getOctetLength() <= 0 || tbs.getSubjectPublicKeyInfo().getOctetLength() <= 0)
    return QLT_RECORD(ctx, kCertUndecodable, "failed to decode certificate");

  // calloc zeroes every field, so releaseAll on a partly filled object frees only what was stored.
  _CERT_OBJECT* o = static_cast<_CERT_OBJECT*>(calloc(1, sizeof(_CERT_OBJECT)));
  if (o == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  // The && chain stops at the first failed copy; the fields after it stay empty until the object
  // is released.
  bool ok = storeText(o->signatureOid, cert.getSignatureAlgorithm()) &&
            store(o->signature, cert.getSignatureValue());
  // The version is kept as read; GetVersion adds one when naming it.
  o->version = tbs.getVersion();
  ok = ok && store(o->serial, tbs.getSerialNumber()) &&
       storeText(o->tbsSignatureOid, tbs.getSignature()) && store(o->issuer, tbs.getIssuer()) &&
       store(o->validity, tbs.getValidity()) && store(o->subject, tbs.getSubject()) &&
       store(o->publicKeyInfo, tbs.getSubjectPublicKeyInfo());
  // Unique IDs are copied only when present, so an absent one stays empty rather than zero length.
  if (ok && tbs.getIssuerUniqueIDPresent()) ok = store(o->issuerUniqueId, tbs.getIssuerUniqueID());
  if (ok && tbs.getSubjectUniqueIDPresent())
    ok = store(o->subjectUniqueId, tbs.getSubjectUniqueID());
  int rc = ok ? 0 : kNoMemory;
  // Only readExtensions fills the trace; memory failures are recorded without one.
  TraceText trace;
  if (rc == 0 && tbs.getExtensionsPresent()) {
    // The whole extension DER is kept alongside the per-extension fields.
    rc = store(o->extensions, tbs.getExtensions()) ? 0 : kNoMemory;
    if (rc == 0) rc = readExtensions(o, tbs.getExtensions(), trace);
  }
  // On any failure the partly filled object is freed and *out is left untouched.
  if (rc != 0) {
    releaseAll(o);
    free(o);
    if (rc == kNoMemory) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
    return qlt::recordFailure(ctx, __FILE__, __LINE__, __func__, rc,
                              "failed to decode certificate extend field", std::move(trace));
  }
  *out = o;
  return 0;
}

// Clearing *obj makes a second Finalize report kNoCertObject instead of freeing twice.
QL_EXPORT int QLT_CERT_Finalize(_QLT_API_CTX* ctx, _CERT_OBJECT** obj) {
  if (ctx == nullptr) return kNoContext;
  if (obj == nullptr || *obj == nullptr) return QLT_RECORD(ctx, qlt::kNoCertObject, qlt::kNoCertObjectMessage);
  releaseAll(*obj);
  free(*obj);
  *obj = nullptr;
  return 0;
}

QL_EXPORT int QLT_CERT_GetVersion(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  char buf[24];
  // The stored version counts from zero, so 2 reads as "V3"; 24 bytes hold "V" and any long long.
  snprintf(buf, sizeof buf, "V%lld", static_cast<long long>(obj->version) + 1);
  if (qlt::giveText(buf, text) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_GetSerial(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  // The serial's content bytes become hex text; an empty serial gives empty text.
  if (qlt::giveText(qlt::hexText(obj->serial.data, obj->serial.length), text) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_GetSignatureAlgorithmOID(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                char** text) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  // The OID comes from the outer signatureAlgorithm, not the copy inside the TBSCertificate.
  if (qlt::giveText(fieldText(obj->signatureOid), text) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_GetIssuerDN(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  // The getter's own name and line go to dnText so a recorded failure points here.
  return dnText(ctx, obj->issuer, text, __func__, __LINE__);
}

QL_EXPORT int QLT_CERT_GetSubjectDN(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  return dnText(ctx, obj->subject, text, __func__, __LINE__);
}

QL_EXPORT int QLT_CERT_GetDerSubjectDN(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, unsigned char** der,
                                       int* length) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  // The Name's DER is handed out as bytes with its length, not decoded.
  if (qlt::giveOutput(obj->subject.data, obj->subject.length, der, length) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_GetPublicKeyInfo(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  SubjectPublicKeyInfo spki;
  if (decodeKeyInfo(obj, spki) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to decode certificate", spki);
  // The hex covers only the key bits inside the SubjectPublicKeyInfo, not the whole structure.
  if (qlt::giveText(qlt::hexText(spki.getSubjectPublicKey()), text) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_GetPublicKey(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, unsigned char** key,
                                    int* length) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  SubjectPublicKeyInfo spki;
  if (decodeKeyInfo(obj, spki) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable,
                             "failed to decode certificate SubjectPublicKeyInfo", spki);
  OctetArray& bits = spki.getSubjectPublicKey();
  if (qlt::giveOutput(bits.getOctetValue(), bits.getOctetLength(), key, length) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_GetSignatureAlgorithm(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  std::string oid = fieldText(obj->signatureOid);
  std::string name = oid;
  // With no match the OID text itself is returned; with no stored OID the text is empty.
  for (const NamedOid& r : kSignatureNames)
    if (oid == r.oid) {
      name = r.name;
      break;
    }
  if (qlt::giveText(name, text) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_GetSignatureAlgorithmType(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                 int* type) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  *type = 0;
  // *type was zeroed first, so an unlisted algorithm leaves 0 behind along with the recorded
  // error.
  std::string oid = fieldText(obj->signatureOid);
  for (const CodedOid& r : kSignatureCodes)
    if (oid == r.oid) {
      *type = r.code;
      return 0;
    }
  return QLT_RECORD(ctx, kSignUnsupported, "not support sign algorithm");
}

QL_EXPORT int QLT_CERT_GetPublicKeyAlgorithm(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  SubjectPublicKeyInfo spki;
  if (decodeKeyInfo(obj, spki) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to decode certificate", spki);
  const char* alg = spki.getAlgorithm();
  std::string oid = alg ? alg : "";
  std::string name = oid;
  if (oid == kRsaEncryption) {
    int n = modulusLength(spki);
    // A key that is not an RSAPublicKey has no size to name.
    if (n < 0) return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to decode certificate");
    // Each size allows one extra byte for the DER sign zero: a 3072-bit modulus is 384 or 385
    // bytes. Any other length gives empty text.
    name = (n == 128 || n == 129)   ? "RSA(1024bit)"
           : (n == 256 || n == 257) ? "RSA(2048bit)"
           : (n == 384 || n == 385) ? "RSA(3072bit)"
           : (n == 512 || n == 513) ? "RSA(4096bit)"
                                    : "";
  } else if (oid == "1.2.840.113549.1.1.6") {
    name = "rsaOAEPEncryptionSET";
  }
  if (qlt::giveText(name, text) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_GetPublicKeyAlgorithmType(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                 int* type) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  *type = 0;
  SubjectPublicKeyInfo spki;
  if (decodeKeyInfo(obj, spki) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to decode certificate field",
                             spki);
  const char* alg = spki.getAlgorithm();
  std::string oid = alg ? alg : "";
  // An EC key is typed by its named curve: the algorithm identifier alone
  // says nothing of the key size.
  if (oid == kEcPublicKey) oid = namedCurve(spki);
  // Non-RSA keys usually give -1 here, and that is passed on as length 0.
  int n = modulusLength(spki);
  int t = 0;
  // Typed by identifier, or curve, and modulus length together; the code is written to *type only
  // on success.
  int rc = qltoolkit::CComUTIL::VX_GetASYMMAlgorithm(oid.c_str(), n < 0 ? 0 : n, &t);
  if (rc != 0) return rc;  // 3102 or 3408, the last error left as it was
  *type = t;
  return 0;
}

QL_EXPORT int QLT_CERT_GetCertValidityNotBefore(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                char** text) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  Bound b;
  // The text format differs by element: zero-padded year for UTCTime, unpadded year at UTC+9 for
  // GeneralizedTime.
  if (readBound(obj, false, b) != 0)
    return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to decode certificate");
  if (qlt::giveText(b.view, text) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_GetCertValidityNotAfter(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                               char** text) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  Bound b;
  // Same view text as NotBefore, taken from the notAfter element.
  if (readBound(obj, true, b) != 0)
    return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to decode certificate");
  if (qlt::giveText(b.view, text) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_GetCertValidityExpireDays(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                 int* days) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  *days = 0;
  Bound b;
  if (readBound(obj, true, b) != 0)
    return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to decode certificate Validity field");
  // Instants, not clock texts: the count is the same in every host zone.
  long long remaining = b.seconds - static_cast<long long>(time(nullptr));
  *days = remaining < 0 ? -1 : clampDays(remaining / 86400);
  return 0;
}

QL_EXPORT int QLT_CERT_GetCertValidityIssuedDays(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* days,
                                                 int* seconds) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  *days = 0;
  *seconds = 0;
  Bound b;
  if (readBound(obj, false, b) != 0)
    return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to decode certificate Validity field");
  // Before notBefore, days is -1. Within the first day, days stays 0 and seconds holds the elapsed
  // count, e.g. 3600. From a full day on, only days is set: 90000 seconds give days 1, seconds 0.
  long long elapsed = static_cast<long long>(time(nullptr)) - b.seconds;
  if (elapsed < 0) {
    *days = -1;
  } else if (elapsed >= 86400) {
    *days = clampDays(elapsed / 86400);
  } else {
    *seconds = int(elapsed);
  }
  return 0;
}

}  // extern "C"

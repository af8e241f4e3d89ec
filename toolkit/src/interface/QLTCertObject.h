// The certificate object behind the QLT_CERT_ getters and the virtual-ID
// functions: a certificate decoded once by QLT_CERT_Init, its parts kept
// as separate byte values, read-only until QLT_CERT_Finalize. Callers
// outside the toolkit hold it as an opaque handle.
#pragma once

#include <string>

#include "ASN1/OctetArray.h"

// One value of the object: a heap block of length + 2 zero-filled bytes
// holding the value, or null data and length 0 when absent.
typedef struct _CERT_FIELD {
  unsigned char* data;
  int length;
} _CERT_FIELD;

typedef struct _CERT_OBJECT {
  int version;  // as stored: 0 for v1 (also when absent), 2 for v3
  _CERT_FIELD serial;           // INTEGER content, sign octet included
  _CERT_FIELD tbsSignatureOid;  // dotted text, whole
  _CERT_FIELD issuer;           // Name DER
  _CERT_FIELD validity;         // Validity DER
  _CERT_FIELD subject;          // Name DER
  _CERT_FIELD publicKeyInfo;    // SubjectPublicKeyInfo DER
  _CERT_FIELD issuerUniqueId;
  _CERT_FIELD subjectUniqueId;
  _CERT_FIELD signatureOid;     // dotted text of the outer algorithm, whole
  _CERT_FIELD signature;        // signature bits without the unused-bits octet
  _CERT_FIELD extensions;       // Extensions DER, when present
  // extnValue contents of the known extensions; the last of a type wins.
  _CERT_FIELD aki;
  _CERT_FIELD ski;
  _CERT_FIELD keyUsage;
  _CERT_FIELD policies;  // or the 23-character marker text, see QLT_CERT_Init
  _CERT_FIELD policyMappings;
  _CERT_FIELD subjectAltName;
  _CERT_FIELD issuerAltName;
  _CERT_FIELD basicConstraints;
  _CERT_FIELD policyConstraints;
  _CERT_FIELD nameConstraints;
  _CERT_FIELD extKeyUsage;
  _CERT_FIELD crlDistributionPoints;
  _CERT_FIELD authorityInfoAccess;
} _CERT_OBJECT;

namespace qlt {

constexpr int kNoCertObject = 1016;
constexpr int kItemAbsent = 1020;
constexpr int kCertFieldUnreadable = 3056;
constexpr char kNoCertObjectMessage[] = "invalid input cert object";

// The field's bytes as a buffer (empty for an absent field).
qltoolkit::OctetArray fieldBytes(const _CERT_FIELD& f);
inline bool fieldEmpty(const _CERT_FIELD& f) { return f.data == nullptr || f.length <= 0; }

// A new zero-terminated text (length + 2 zero-filled bytes) in *out; 0 or 1004.
int giveText(const std::string& text, char** out);

// Lower-case hex, two digits a byte.
std::string hexText(const unsigned char* p, int n);
inline std::string hexText(const qltoolkit::OctetArray& a) {
  return hexText(a.getOctetValue(), a.getOctetLength());
}

// One validity bound of the object as an instant (a UTCTime or a
// GeneralizedTime); 0, or 3056 when the validity or the bound does not read.
int validityBound(const _CERT_OBJECT* o, bool notAfter, long long* seconds);
// An instant as the 14 digits YYYYMMDDhhmmss of Korean time.
std::string kstDigits(long long seconds);

// A DER Name as the directory and the HSM texts write it: the RDNs from the
// last to the first joined by ",", the values of one RDN by "+", an empty
// field for a type without a label. 0 or the decoders' code.
int nameText(qltoolkit::OctetArray& der, std::string& out);

}  // namespace qlt

// The entry checks of every function on a certificate object: 1001 for no
// context (nothing recorded), 1016 for no object.
#define QLT_CHECK_CERT_OBJECT(ctx, obj)                                                 \
  do {                                                                                  \
    if ((ctx) == nullptr) return qlt::kNoContext;                                       \
    if ((obj) == nullptr)                                                               \
      return QLT_RECORD((ctx), qlt::kNoCertObject, qlt::kNoCertObjectMessage);           \
  } while (0)

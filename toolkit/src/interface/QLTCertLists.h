/* The certificate lists and the verify environment a toolkit context owns.
   The certificate families fill them; QLT_API_FinishAPI releases them, so
   their layout lives here, apart from the families that fill them. */
#ifndef QLTOOLKIT_QLTCERTLISTS_H
#define QLTOOLKIT_QLTCERTLISTS_H

/* One node of a trust-root or CA list; every pointer field is a heap block
   owned by the node (NULL where absent). */
typedef struct _CACertList {
  unsigned char* certDer;   /* certificate DER, length + 2 zero bytes */
  int certLen;
  char* ski;                /* lower-case hex key text */
  char* aki;                /* lower-case hex, CA list only */
  char* subjectDN;
  char* issuerDN;           /* CA list only */
  int selfSignatureVerified; /* trust roots: its own link verified once */
  struct _CACertList* next;
} _CACertList;

/* Verification settings of a context; the heap fields are owned by it. */
typedef struct _CERT_VERIFY_ENV {
  int verifyFlag;
  char* flagData;               /* CRL and CA-certificate cache folder */
  unsigned char* ocspPassword;  /* OCSP requester's key password (secret) */
  int ocspPasswordLen;
  unsigned char* ocspCert;
  int ocspCertLen;
  unsigned char* ocspKey;       /* OCSP requester's encrypted private key */
  int ocspKeyLen;
  char* serverAddress;
  int serverPort;
} _CERT_VERIFY_ENV;

#ifdef __cplusplus
namespace qlt {
/* Releases a whole list from its head. */
void freeCACertList(_CACertList* head);
/* Releases the record, wiping the OCSP password and key first. */
void freeCertVerifyEnv(_CERT_VERIFY_ENV* env);
}  // namespace qlt
#endif

#endif /* QLTOOLKIT_QLTCERTLISTS_H */

#pragma once
// CtCertificate: checks one link of a certificate chain, a subject
// certificate against its issuer's certificate at a given time, with the
// role of each (_CertType): role pairing, validity, the signature with the
// issuer's key, version 3, then the subject's extensions (key identifiers,
// key usage, certificate policies, basic constraints, name constraints,
// extended key usage). Returns 0 or the first failure's code with a line on
// the object's trace.
//
// One object serves one verification run on one thread and may check
// several links in turn; the path-length counter and the valid-policy tree
// carry over from link to link. The subject's role is kept in the object,
// never in process-wide state, so verifications on other threads cannot
// change this one's checks.

#include "ASN1/OctetArray.h"
#include "rfc3280/ReasonFlags.h"
#include "rfc3280/TBSCertificate.h"

#include <string>

enum _CertType {
    CERTTYPE_END_ENTITY = 1,
    CERTTYPE_CA = 2,
    CERTTYPE_ROOT_CA = 3,
    CERTTYPE_OCSP = 4,
    CERTTYPE_TSA = 5,
    CERTTYPE_END_ENTITY_SIGN_ENC = 6,
    CERTTYPE_END_ENTITY_ENC = 7
};

// Name-constraint attribute list: count zero-terminated texts.
struct _NameDIV {
    int count;
    char** names;
};

// The valid-policy tree: plain calloc'ed records released with free().
struct _VX_POLICY_OID {
    int length;   // characters of text
    char* text;   // dotted OID text, two spare bytes
};

struct _VX_OID_LIST {
    _VX_POLICY_OID* entry;
    _VX_OID_LIST* next;
};

struct _VX_POLICY_SET {
    int anyPolicy;   // 1 when the set stands for anyPolicy "2.5.29.32.0"
    int count;
    _VX_OID_LIST* list;
};

struct _VX_ValidPolicyTree {
    _VX_POLICY_SET* validPolicySet;
    _VX_POLICY_SET* expectedPolicySet;
    _VX_ValidPolicyTree* next;    // sibling
    _VX_ValidPolicyTree* child;   // first child
};

// The role pairing of a link: 3002 on a mismatch, else 0.
int checkCertType(_CertType subject, _CertType issuer);
// Validity (DER) against now, a 14-digit Korean-time text YYYYMMDDhhmmss:
// notBefore <= now < notAfter, decided by instants; 3044 outside, 3107 when
// the validity does not decode.
int VerifyTimeVal(qltoolkit::OctetArray& validity, char* now);
int VerifyExSubjectKeyIdentifier(qltoolkit::OctetArray& ski, qltoolkit::OctetArray& publicKey);
int VerifyExKeyUsage(_CertType type, qltoolkit::OctetArray& keyUsage);
int VerifyExKeyUsage_GPKI(_CertType type, qltoolkit::OctetArray& keyUsage);

class CtCertificate : public CToolkitBase {
public:
    CtCertificate();
    ~CtCertificate() override;
    CtCertificate(const CtCertificate&) = delete;
    CtCertificate& operator=(const CtCertificate&) = delete;

    int VerifyCertificate(qltoolkit::OctetArray& subjectCert, _CertType subjectType,
                          qltoolkit::OctetArray& issuerCert, _CertType issuerType, char* now);
    int VerifyCertificate_GPKI(qltoolkit::OctetArray& subjectCert, _CertType subjectType,
                               qltoolkit::OctetArray& issuerCert, _CertType issuerType, char* now);
    int InitCertVaildTree(qltoolkit::OctetArray& subjectCert, _CertType subjectType,
                          qltoolkit::OctetArray& issuerCert, _CertType issuerType);

    // A signature over DER bytes with the key of an issuer's
    // SubjectPublicKeyInfo (DER): RSA PKCS#1 v1.5, ECDSA on P-224, P-256 or
    // P-384, KCDSA. MD5 signatures are refused (3408).
    int VerifySignatureVal(qltoolkit::OctetArray& tbs, const char* signatureAlgorithmOid,
                           qltoolkit::OctetArray& issuerSpki, qltoolkit::OctetArray& signature);

    // issuerPublicKey is the content of the issuer's subjectPublicKey BIT
    // STRING, issuerSerial its serial number. The four-argument form reads
    // the role of the last subject this object checked.
    int VerifyExAuthorityKeyIdentifier(qltoolkit::OctetArray& subjectAki,
                                       qltoolkit::OctetArray& issuerAki,
                                       qltoolkit::OctetArray& issuerPublicKey,
                                       qltoolkit::OctetArray& issuerSerial);
    int VerifyExAuthorityKeyIdentifier(qltoolkit::OctetArray& subjectAki,
                                       qltoolkit::OctetArray& issuerAki,
                                       qltoolkit::OctetArray& issuerPublicKey,
                                       qltoolkit::OctetArray& issuerSerial, int subjectType);
    int VerifyExAuthorityKeyIdentifierForROOTCA(qltoolkit::OctetArray& subjectAki,
                                                qltoolkit::OctetArray& unused,
                                                qltoolkit::OctetArray& issuerIssuerName,
                                                qltoolkit::OctetArray& issuerPublicKey,
                                                qltoolkit::OctetArray& issuerSerial);
    int VerifyExBasicConstraints(_CertType type, qltoolkit::OctetArray& bc);
    int VerifyExBasicConstraints_MPKI(_CertType type, qltoolkit::OctetArray& bc);
    int VerifyExNameConstraints(qltoolkit::OctetArray& unused, qltoolkit::OctetArray& nameConstraints,
                                qltoolkit::OctetArray& subjectAltName);
    int VerifyExNCAttributeValue(int unused, qltoolkit::OctetArray& name, _NameDIV list);
    int AdjustExNCAttributeValue(int unused, qltoolkit::OctetArray& name, _NameDIV list);
    int setMaxPathLength(int length);
    int getMaxPathLength() const { return maxPathLength_; }

    // Requirements of the SCVP-style verification: key-usage bits as bytes
    // (the first byte is the first byte of the KeyUsage bits; 0 is no
    // requirement), and key purposes as dotted OIDs each followed by "|".
    void setRequiredKeyUsage(const unsigned char* bits, int length);
    void setRequiredExtKeyUsage(const char* purposes);
    // A root whose self-signature this caller has already seen verify on
    // exactly these bytes: its own link then skips the public-key step
    // (everything else of the link is still checked). Empty for none.
    void setVerifiedRoot(const qltoolkit::OctetArray& der) { verifiedRoot_ = der; }
    void setInitialExplicitPolicy(bool on) { initialExplicitPolicy_ = on; }

    // Policy processing.
    int VerifyCertificatePolicy(int unused, qltoolkit::OctetArray& certificatePoliciesValue,
                                _VX_POLICY_SET** set);
    _VX_ValidPolicyTree* GetCertVaildTree() { return validPolicyTree_; }
    // Installs a caller's tree; the object releases it (and its own).
    void setCertVaildTree(_VX_ValidPolicyTree* tree);
    int IntersectionEPSwithCP(_VX_POLICY_SET* set, _VX_POLICY_SET* expected);
    int CompatibleAPSwithIPS(_VX_POLICY_SET* acceptable, _VX_POLICY_SET* initial);
    int addPoilcyTreeNewNode(int unused, qltoolkit::OctetArray& unused2,
                             qltoolkit::OctetArray& policyMappingsValue);
    int VerifyPoilcyMapping(int depth, qltoolkit::OctetArray& certificatePoliciesValue,
                            qltoolkit::OctetArray& policyConstraintsValue);
    int isPolicyTreeNULL(_VX_ValidPolicyTree* tree);
    int checkwithIPS(char* oid);
    int FreeOidList(_VX_OID_LIST* list);

    // Tree building blocks, for callers that install a tree of their own.
    static _VX_POLICY_SET* newPolicySet();
    static int addPolicy(_VX_POLICY_SET* set, const char* oid);
    static void freePolicySet(_VX_POLICY_SET* set);
    static _VX_ValidPolicyTree* newPolicyTree();
    static void freePolicyTree(_VX_ValidPolicyTree* tree);
    // A deep copy (siblings and children included) for setCertVaildTree,
    // which takes ownership: the caller's tree stays the caller's. Null for
    // a null tree or when memory runs out.
    static _VX_ValidPolicyTree* copyPolicyTree(const _VX_ValidPolicyTree* tree);
    // True when oid names policy itself or a policy below it (further arcs).
    static bool policyMatches(const char* oid, const char* policy);

    // Issuance: the to-be-signed part of a version-3 certificate and one
    // builder per extension; each builder replaces its slot's Extension DER.
    // Times are 14-digit Korean-time texts; DN texts are in DER order.
    int setParametersForTBSCertificate(qltoolkit::OctetArray& serialNumber,
                                       char* signatureAlgorithmOid, char* issuerDn,
                                       char* notBefore, char* notAfter, char* subjectDn,
                                       char* publicKeyAlgorithmOid,
                                       qltoolkit::OctetArray& publicKey);
    int setExtensions_AuthorityKeyIdentifier(qltoolkit::OctetArray& issuerPublicKey,
                                             char* issuerDn,
                                             qltoolkit::OctetArray& issuerSerialNumber,
                                             bool critical);
    int setExtensions_SubjectKeyIdentifier();
    // Types 1, 4, 5 signature; 2, 3 CA; 6 digitalSignature and
    // keyEncipherment; 7 keyEncipherment; 3047 for others.
    int setExtensions_KeyUsage(_CertType type, bool critical);
    int setExtensions_certificatePolicies(char* policyOid, char* cpsUri, char* userNoticeText,
                                          bool critical);
    int setExtensions_SubjectAltName(char* realName, qltoolkit::OctetArray& vid, bool critical);
    int setExtensions_SubjectAltName(char* realName, bool critical);
    int setExtensions_BasicConstraints(_CertType type, bool critical);
    int setExtensions_PolicyConstraints(bool critical);
    int setExtensions_ExtKeyUsageSyntax(char* keyPurposeOid, ...);
    int setExtensions_CRLDistributionPoints(char* uri, _ReasonFlagsValue reason, bool critical);
    int setExtensions_AuthorityInfoAccessSyntax(char* accessMethodOid, char* uri, bool critical);
    // Gathers the present slots into the TBSCertificate, signs it with the
    // RSA private key (PKCS#1 RSAPrivateKey DER) and writes the
    // Certificate DER. 3703 without a subject key identifier, 3403 for a
    // signature algorithm without a known hash, 3327 for one that is not
    // RSA, or the core's code.
    int makeCertificate(qltoolkit::OctetArray& key, qltoolkit::OctetArray* certificate);
    // The TBSCertificate DER the last makeCertificate signed.
    qltoolkit::OctetArray& getIssuedTbsCertificate() { return issuedTbs_; }

    // What the last link check read of its subject.
    int getVersion() const { return version_; }
    qltoolkit::OctetArray& getSerialNumber() { return serialNumber_; }
    const std::string& getSignatureAlgorithm() const { return signatureAlgorithm_; }
    const std::string& getPublicKeyAlgorithm() const { return publicKeyAlgorithm_; }
    qltoolkit::OctetArray& getSubjectPublicKey() { return subjectPublicKey_; }
    qltoolkit::OctetArray& getIssuer() { return issuer_; }
    qltoolkit::OctetArray& getSubject() { return subject_; }

private:
    struct Slot {
        qltoolkit::OctetArray value;
        bool present = false;
    };
    struct Subject;   // what a link check reads of both certificates

    int readLink(qltoolkit::OctetArray& subjectCert, qltoolkit::OctetArray& issuerCert,
                 Subject& s, const char* fn);
    int checkBasicConstraints(_CertType type, qltoolkit::OctetArray& bc, bool mpki,
                              const char* fn);
    int checkExtKeyUsage(qltoolkit::OctetArray& value);
    int policyLinkStep(qltoolkit::OctetArray& value);

    TBSCertificate issuingTbs_;
    qltoolkit::OctetArray tbsCertificate_;
    int version_ = 0;
    qltoolkit::OctetArray serialNumber_;
    std::string signatureAlgorithm_;
    std::string publicKeyAlgorithm_;
    qltoolkit::OctetArray signatureValue_;
    std::string tbsSignatureAlgorithm_;
    qltoolkit::OctetArray issuer_, subject_;
    qltoolkit::OctetArray subjectPublicKey_;
    Slot authorityKeyIdentifier_, subjectKeyIdentifier_, keyUsage_, certificatePolicies_;
    bool initialExplicitPolicy_ = false;
    int explicitPolicy_ = 0;
    Slot subjectAltName_, basicConstraints_;
    qltoolkit::OctetArray nameConstraints_;
    Slot policyConstraints_, extKeyUsage_, cRLDistributionPoints_, authorityInfoAccess_;
    int maxPathLength_ = 0;
    unsigned char requiredKeyUsage_[5] = {0, 0, 0, 0, 0};
    qltoolkit::OctetArray verifiedRoot_;
    std::string requiredExtKeyUsage_;
    _VX_ValidPolicyTree* validPolicyTree_ = nullptr;
    _VX_ValidPolicyTree* ownTree_ = nullptr;   // the constructor's, when replaced
    int certType_ = 0;   // the role of the subject of the current link
    // Issuance: DER of the to-be-signed parts set by the builders.
    qltoolkit::OctetArray issuingSerial_, issuingValidity_, issuingSpki_;
    qltoolkit::OctetArray issuedTbs_;
};

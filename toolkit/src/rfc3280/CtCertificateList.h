#pragma once
// CtCertificateList: the CRL engine. The checking side verifies a CRL
// against a certificate and the CRL issuer's certificate and looks the
// certificate's serial number up in the revoked list; the building side
// assembles and signs a version-2 CRL. The name comparison that the CRL
// issuer check and the certificate verifier's key-identifier check rest on
// lives here too.
//
// One object serves one caller on one thread. The revocation lookup walks
// the list entry by entry and compares each serial number with the
// certificate's exactly; the matched entry's date and reason are cleared at
// every search.

#include "ASN1/OctetArray.h"
#include "rfc3280/CRLReason.h"
#include "rfc3280/TBSCertList.h"

#include <string>
#include <vector>

class CtCertificateList : public CToolkitBase {
public:
    CtCertificateList() = default;
    ~CtCertificateList() override;
    CtCertificateList(const CtCertificateList&) = delete;
    CtCertificateList& operator=(const CtCertificateList&) = delete;

    // 0 when the two DER Names hold the same RDNs with the same attributes:
    // equal counts, equal types and equal values. PrintableString values
    // compare without regard to letter case, outer blanks, runs of blanks
    // and backslashes (on both sides when either side is one). Otherwise a
    // decoder's code or 3069, with a line on the trace.
    unsigned int CompareByRDN(qltoolkit::OctetArray& name1, qltoolkit::OctetArray& name2);

    // ---------------------------------------------------------- checking
    // The full check of crl against cert and the CRL issuer's certificate
    // at time, a 12-digit Korean-time text YYMMDDhhmmss of 20YY: version 2,
    // thisUpdate <= time < nextUpdate (instants; either time form), the
    // authority key identifier, issuer name, issuing distribution point,
    // the issuer's key usage, the signature, then the lookup. 0 when the
    // CRL passes and does not list cert; 3900..3905 or 3999 when it does
    // (reason output: -1 for unspecified or no reason code, 3901..3907,
    // 0 for removeFromCRL and later); other codes for failed checks.
    unsigned int VerifyCertificateList(qltoolkit::OctetArray& cert, qltoolkit::OctetArray& crl,
                                       qltoolkit::OctetArray& issuerCert, char* time, int* reason);
    // The interval (time: 14 digits YYYYMMDDhhmmss, Korean time) and the
    // lookup only. It answers only for a CRL that VerifyCertificateList
    // accepted on this object (the same DER) and whose issuer is cert's
    // issuer; otherwise 3417 without a lookup. 0 not listed, 3047 listed
    // with a reason (reason output 3901..3907, 0 above 7), 3068 listed
    // without a reason code or as unspecified.
    unsigned int CheckRevokedCertByCRL(qltoolkit::OctetArray& cert, qltoolkit::OctetArray& crl,
                                       char* time, int* reason);
    // Whether crl fits cert and its issuer now (form, interval, issuer,
    // distribution point), without signature and without the lookup.
    unsigned int CheckCRLType(qltoolkit::OctetArray& cert, qltoolkit::OctetArray& crl,
                              qltoolkit::OctetArray& issuerCert);
    // Entries in the CRL's revoked list; 0 when nothing decodes.
    int printRevokedCertificatesCount(qltoolkit::OctetArray& crl);

    // The reasonCode content and revocationDate TLV of the entry the last
    // lookup matched; empty when it matched none.
    qltoolkit::OctetArray* getCrlReasonCode() { return &matchedReasonCode_; }
    qltoolkit::OctetArray* getrevocationDate() { return &matchedRevocationDate_; }

    // The role of the certificate under test for the key-identifier check
    // (1, an end entity, by default; 5 for a time-stamping certificate,
    // whose identifier names no issuer).
    void setCertType(int type) { certType_ = type; }
    int getCertType() const { return certType_; }

    // Entries the last lookup stepped over.
    long long getLastSearchSteps() const { return searchSteps_; }

    // Walks the DER SEQUENCE OF revoked entries for the first entry whose
    // serial number has exactly the content bytes serial. 1 found (date
    // and reason code stored), 0 not found, 3107 when the list does not
    // read up to the match. Clears the stored date and reason first.
    int findRevokedEntry(const qltoolkit::OctetArray& list, const unsigned char* serial,
                         int serialLength);

    // ---------------------------------------------------------- building
    long setParametersForTBSCertList(char* signatureAlgorithmOid, char* issuerDn,
                                     char* thisUpdate, char* nextUpdate);
    unsigned int setExtensions_AuthorityKeyIdentifier(qltoolkit::OctetArray& issuerPublicKey,
                                                      qltoolkit::OctetArray& issuerSerialNumber);
    long setExtensions_CRLNumber(qltoolkit::OctetArray& number);
    long setExtensions_issuingDistributionPoint(char* uri, bool indirectCRL);
    // Appends an entry; the last three may be null. invalidityDate is
    // written as a GeneralizedTime.
    long setRevokedCertificates(qltoolkit::OctetArray& serialNumber, char* revocationDate,
                                _CRLREASON reason, char* holdInstructionOid,
                                char* invalidityDate, char* certificateIssuerDn);
    // Signs with the RSA private key (PKCS#1 RSAPrivateKey DER) and writes
    // the CRL DER.
    unsigned int makeCertificateList(qltoolkit::OctetArray& rsaPrivateKey,
                                     qltoolkit::OctetArray* crl);

private:
    struct Checked;   // what the shared steps read of the CRL and the two certificates
    unsigned int readCrl(qltoolkit::OctetArray& crl, TBSCertList& tbs, const char* fn);
    unsigned int checkInterval(TBSCertList& tbs, long long now, const char* fn);
    unsigned int commonSteps(qltoolkit::OctetArray& cert, qltoolkit::OctetArray& issuerCert,
                             TBSCertList& tbs, Checked& c, const char* fn);

    TBSCertList tbsCertList_;
    std::string signatureAlgorithm_;
    qltoolkit::OctetArray signatureValue_;
    qltoolkit::OctetArray issuerName_;
    qltoolkit::OctetArray tbsCertListDer_;
    std::vector<qltoolkit::OctetArray> revoked_;
    qltoolkit::OctetArray authorityKeyIdentifierExtension_;
    bool authorityKeyIdentifierSet_ = false;
    qltoolkit::OctetArray crlNumberExtension_;
    bool crlNumberSet_ = false;
    qltoolkit::OctetArray issuingDistributionPointExtension_;
    bool issuingDistributionPointSet_ = false;
    qltoolkit::OctetArray matchedReasonCode_;
    qltoolkit::OctetArray matchedRevocationDate_;
    qltoolkit::OctetArray verifiedCrl_;   // the DER VerifyCertificateList last accepted
    int certType_ = 1;
    long long searchSteps_ = 0;
};

// Classes of the CRL area without behaviour of their own.
class CtMakeCertificateList {
public:
    CtMakeCertificateList() = default;
    virtual ~CtMakeCertificateList() = default;
};

class CtCertValidateProcess {
public:
    CtCertValidateProcess() = default;
    virtual ~CtCertValidateProcess() = default;
};

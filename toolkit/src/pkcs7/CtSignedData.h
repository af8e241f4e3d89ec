// CtSignedData: the toolkit's CMS (PKCS#7) signed-data engine. It signs
// caller data with an RSA or EC private key, assembles a SignedData around
// a signature made elsewhere, makes the PKCS#9 attribute set such a
// signature covers, verifies SignedData (every signer, against an embedded
// certificate), hands out the content and certificates it found, and adds
// a parallel signer to an existing SignedData. One object serves one
// operation: construct, set, run, read the getters, destroy.
#pragma once

#include "ASN1/OctetArray.h"

#include <functional>
#include <string>
#include <vector>

class SignedData;
class SignerInfos;
class EncapsulatedContentInfo;
class SignerInfo;

class CtSignedData : public CToolkitBase {
public:
    CtSignedData();
    ~CtSignedData() override;

    // ---- settings ----
    void setWrapContentInfo(int form) { wrapContentInfo_ = form; }
    int setParameters(const char* digestOID, const char* digestEncryptionOID,
                      qltoolkit::OctetArray& privateKey);
    int setParameters_NoPrivateKey(const char* digestOID, const char* digestEncryptionOID);
    int setContentsInfoOID(const char* oid);
    int setSignerInfos_AuthenticatedAttributes(qltoolkit::OctetArray& attribute);
    int setSignerInfos_UnAuthenticatedAttributes(qltoolkit::OctetArray& attribute);
    int setCertificates(qltoolkit::OctetArray& certificate);
    int setIssuerAndSerialNumber(qltoolkit::OctetArray& issuerAndSerialNumber);
    int setCrls(qltoolkit::OctetArray& crl);

    // ---- signing ----
    int makeSignedData(qltoolkit::OctetArray& content, qltoolkit::OctetArray* out, bool attached,
                       int version);
    // The same over the caller's bytes in place; `out` is written with one
    // allocation of its final size.
    int makeSignedData(qltoolkit::OctetView content, qltoolkit::OctetArray* out, bool attached,
                       int version);
    int makeSignedDataWithSign(qltoolkit::OctetArray& content, qltoolkit::OctetArray& signature,
                               qltoolkit::OctetArray* out, bool attached);
    int makeSignedDataWithSign(qltoolkit::OctetView content, qltoolkit::OctetArray& signature,
                               qltoolkit::OctetArray* out, bool attached);
    int makeAuthenticatedAttributes(qltoolkit::OctetArray& digest, qltoolkit::OctetArray* out);
    int makeAuthenticatedAttributesWithSigningTime(qltoolkit::OctetArray& digest,
                                                   qltoolkit::OctetArray& signingTime,
                                                   qltoolkit::OctetArray* out);
    // A time-stamp token: TSTInfo as the content (id-ct-TSTInfo), the TSA
    // certificate (keyUsage for signing, a subjectKeyIdentifier, and
    // id-kp-timeStamping as its first extended key usage) as the one
    // certificate and the signer named by key identifier, signed attributes
    // contentType, messageDigest and ESS signingCertificate; an RSA key.
    int makeSignedData_TSP(qltoolkit::OctetArray& tstInfo, qltoolkit::OctetArray& tsaCertificate,
                           const char* digestOID, const char* digestEncryptionOID,
                           qltoolkit::OctetArray& privateKey, qltoolkit::OctetArray* out);
    // A version-1 SignedData around a signature made elsewhere over the
    // content itself (no signed attributes); nothing of the signature is
    // checked. The ContentInfo form.
    int ConvertToP7SignedData(qltoolkit::OctetArray& content, qltoolkit::OctetArray& signature,
                              qltoolkit::OctetArray& signerCertificate, const char* digestOID,
                              const char* digestEncryptionOID, qltoolkit::OctetArray* out,
                              bool attached);

    // ---- verification ----
    int verifySignedData2(qltoolkit::OctetArray& signedData, qltoolkit::OctetArray* content);
    // The same over the caller's bytes in place (an empty `content` for
    // none); the verified content (getTBSView) is then a view into them.
    int verifySignedData2(qltoolkit::OctetView signedData, qltoolkit::OctetView content);
    int verifySignedData2WithHash(qltoolkit::OctetArray& signedData, qltoolkit::OctetArray& hash);
    // The older verification, for RSA signers of SignedData versions 0, 1
    // and 3: each signer's signature opened and its DigestInfo compared with
    // the digest of the content, or of the signed attributes (whose
    // messageDigest and contentType must then name the content).
    int verifySignedData(qltoolkit::OctetArray& signedData, qltoolkit::OctetArray* content);
    int getSignedDataCertCount_NoContent(qltoolkit::OctetArray& signedData);
    int getSignedDataSignerCount() const { return signerCount_; }
    int getSignedDataCertCount() const { return static_cast<int>(certificates_.size()); }
    int getSignedDataCert(int index, qltoolkit::OctetArray* out);
    // Index among the stored certificates of the one that verified the first
    // signer; -1 before a successful verification.
    int getSignerCertIndex() const { return signerCertIndex_; }
    // The verified content: a copy, or (getTBSView) a view into the input
    // or content given to verifySignedData2, valid while they are.
    qltoolkit::OctetArray* getTBSMessage();
    qltoolkit::OctetView getTBSView() const { return tbsView_; }
    const char* getContentsTypeOID() const { return contentTypeOID_.c_str(); }

    int verifyContentWithSignerInfo(qltoolkit::OctetArray& content,
                                    qltoolkit::OctetArray& certificateSet,
                                    qltoolkit::OctetArray& signerInfo);
    int verifyContentWithSignerInfo(qltoolkit::OctetView content,
                                    qltoolkit::OctetArray& certificateSet,
                                    qltoolkit::OctetArray& signerInfo);
    // Stores the certificates of the set and finds the one of the issuer and
    // serial number (the first when either is empty); its subjectPublicKey,
    // or for an EC key the whole SubjectPublicKeyInfo. keyAlgorithm and
    // curve, when given, hold 50 characters; kcdsaParameters receives a
    // KCDSA key's parameters. 3310 when no certificate matches.
    int findSignerPublicKey(qltoolkit::OctetArray& issuer, qltoolkit::OctetArray& serialNumber,
                            qltoolkit::OctetArray& certificateSet, qltoolkit::OctetArray* publicKey,
                            qltoolkit::OctetArray* kcdsaParameters, char* keyAlgorithm, char* curve);
    int AsymmDecryptDigestAndCompare(qltoolkit::OctetArray& publicKey,
                                     qltoolkit::OctetArray& signature,
                                     qltoolkit::OctetArray& digest);
    int makeDigest(const char* digestOID, qltoolkit::OctetArray& data, qltoolkit::OctetArray* out);
    int makeDigest(const char* digestOID, qltoolkit::OctetView data, qltoolkit::OctetArray* out);

    // ---- co-signing ----
    int AddSignDataInParallel(qltoolkit::OctetArray& signedData,
                              qltoolkit::OctetArray& signerCertificate, const char* digestOID,
                              const char* keyAlgorithmOID, qltoolkit::OctetArray& privateKey,
                              qltoolkit::OctetArray* out, qltoolkit::OctetArray* content);
    // As AddSignDataInParallel, with a signature the new signer made
    // elsewhere over the content (no signed attributes); nothing of the
    // signature is checked.
    int AddP1toP7SignDataInParallel(qltoolkit::OctetArray& signedData,
                                    qltoolkit::OctetArray& signerCertificate, const char* digestOID,
                                    const char* keyAlgorithmOID, qltoolkit::OctetArray& signature,
                                    qltoolkit::OctetArray* out, qltoolkit::OctetArray* content);
    int makeSignerInfo(const char* digestOID, const char* keyAlgorithmOID,
                       qltoolkit::OctetArray& content, qltoolkit::OctetArray& signerCertificate,
                       qltoolkit::OctetArray& privateKey, qltoolkit::OctetArray* out);
    int makeDigestAlgorithmIdentifier(const char* digestOID,
                                      qltoolkit::OctetArray& digestAlgorithms,
                                      qltoolkit::OctetArray* out);

private:
    int checkSignerCertificate(qltoolkit::OctetArray& certificate, int version, void* signerInfo,
                               const char* fn);
    int findSignerCertificate(qltoolkit::OctetArray& issuerAndSerial,
                              qltoolkit::OctetArray& keyId, qltoolkit::OctetArray& certificateSet,
                              int* index);
    int storeCertificates(qltoolkit::OctetArray& certificateSet);
    int searchSigner(qltoolkit::OctetArray* issuer, qltoolkit::OctetArray* serialNumber,
                     const qltoolkit::OctetArray* keyId, int* index);
    int checkSignedAttributes(qltoolkit::OctetArray& attributes, qltoolkit::OctetArray& digest,
                              const char* fn);
    int openSignedData(qltoolkit::OctetView input, const char* fn, void* signedData,
                       bool* inPlace = nullptr);
    // How a co-signing operation reports; its new SignerInfo comes from
    // makeSigner(content, signerInfo).
    struct CoSigning {
        const char* fn;
        int noContentCode;
        const char* noContentMsg;
        int tooManySignersCode;
    };
    int addParallelSigner(const CoSigning& how, qltoolkit::OctetArray& signedData,
                          qltoolkit::OctetArray& signerCertificate, const char* digestOID,
                          qltoolkit::OctetArray* out, qltoolkit::OctetArray* content,
                          const std::function<int(qltoolkit::OctetArray&, qltoolkit::OctetArray*)>& makeSigner);
    // The end of every signing operation: the one SignerInfo, its digest
    // algorithm, the certificates and the content put together.
    int writeSignedData(SignerInfo& signer, int version, const char* digestOID,
                        const std::vector<qltoolkit::OctetArray>& certificates, const char* contentType,
                        const qltoolkit::OctetView* content, bool wrap, const char* fn,
                        qltoolkit::OctetArray* out);
    int openForVerification(SignedData& sd, const char* fn, SignerInfos* infos,
                            EncapsulatedContentInfo* eci);
    // The encapsulated content (its type kept) and the signer list of a
    // decoded SignedData, at most kMaxSigners of them.
    int readContentAndSigners(SignedData& sd, const char* fn, EncapsulatedContentInfo* eci,
                              SignerInfos* infos);

    std::string digestAlgorithmOID_;
    std::string digestEncryptionAlgorithmOID_;
    std::string contentTypeOID_;
    qltoolkit::OctetArray privateKey_;
    std::vector<qltoolkit::OctetArray> authAttributes_;
    std::vector<qltoolkit::OctetArray> unauthAttributes_;
    std::vector<qltoolkit::OctetArray> certificates_;
    std::vector<qltoolkit::OctetArray> crls_;
    int signerCount_ = 0;
    int signerCertIndex_ = -1;
    int foundSignerIndex_ = -1;  // the last certificate findSignerPublicKey matched
    qltoolkit::OctetArray signerIdentifier_;
    bool signerIdentifierSet_ = false;
    bool contentTypeSet_ = false;
    qltoolkit::OctetArray tbsMessage_;
    qltoolkit::OctetView tbsView_;
    int wrapContentInfo_ = 0;
};

// SignedAndEnvelopedData (PKCS#7 v1.5, RFC 2315 section 11): content
// signed by its signers and encrypted for its recipients in one message.
// Complex members are kept as raw DER and decoded by the engine; the
// optional [0] certificates and [1] crls are held in their universal SET
// form and re-tagged only when encoding.
#pragma once

#include "ASN1/OctetArray.h"
#include "pkcs7/SignedData.h"

class SignedAndEnvelopedData : public CToolkitBase {
public:
    SignedAndEnvelopedData();
    explicit SignedAndEnvelopedData(qltoolkit::OctetArray& der);
    ~SignedAndEnvelopedData() override;

    // 0; 3114 unless version, recipientInfos, digestAlgorithms,
    // encryptedContentInfo, up to two [0]/[1] SETs in either order and
    // signerInfos last; 3113 for another context tag; the element reader's
    // code for a malformed element.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setVersion(int v) { version_.setIntValue(v); }
    int getVersion() const { return version_.getIntValue(); }
    void setRecipientInfos(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getRecipientInfos() { return recipientInfos_; }
    void setDigestAlgorithms(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getDigestAlgorithms() { return digestAlgorithms_; }
    void setEncryptedContentInfo(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getEncryptedContentInfo() { return encryptedContentInfo_; }
    void setCertificates(qltoolkit::OctetArray& der);  // universal SET form
    qltoolkit::OctetArray& getCertificates() { return certificates_; }
    bool getCertificatesPresent() const { return certificatesPresent_; }
    void setCrls(qltoolkit::OctetArray& der);          // universal SET form
    qltoolkit::OctetArray& getCrls() { return crls_; }
    bool getCrlsPresent() const { return crlsPresent_; }
    void setSignerInfos(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getSignerInfos() { return signerInfos_; }

private:
    Version version_;
    qltoolkit::OctetArray recipientInfos_;
    qltoolkit::OctetArray digestAlgorithms_;
    qltoolkit::OctetArray encryptedContentInfo_;
    qltoolkit::OctetArray certificates_;
    bool certificatesPresent_ = false;
    qltoolkit::OctetArray crls_;
    bool crlsPresent_ = false;
    qltoolkit::OctetArray signerInfos_;
    qltoolkit::OctetArray encoded_;
};

// The two DER structures of the HSM signing path, both read-only here: the
// HSM signature value (the signed data, its algorithm, the signer's name
// and serial number, the signature) and the HSM signature token (one entry
// per driver, naming the driver with the digest algorithm and hash value
// meant for it).
#pragma once

#include "ASN1/OctetArray.h"
#include "ASN1/asnOctetString.h"
#include "ASN1/asnPrintableString.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/NamedSubtypes.h"
#include "commonasn/StructureSupport.h"

// SEQUENCE { toBeSigned ANY, signatureAlgorithm AlgorithmIdentifier,
//            SEQUENCE { signerDN Name, serialNumber INTEGER },
//            signature OCTET STRING }
class HsmVerify : public CToolkitBase {
public:
    HsmVerify();
    explicit HsmVerify(qltoolkit::OctetArray& der);
    ~HsmVerify() override;

    // 0; 3107 unless a SEQUENCE of exactly four elements (or a signer
    // SEQUENCE of fewer than two); a member's own code when it does not read.
    int doASNDecoding(qltoolkit::OctetArray& der);

    qltoolkit::OctetArray& getToBeSigned() { return toBeSigned_; }
    char* getSignatureAlgorithm() { return signatureAlgorithm_.getAlgorithm(); }
    qltoolkit::OctetArray& getSignerDN() { return signerDN_; }
    // The INTEGER's content octets as encoded.
    qltoolkit::OctetArray& getSerialNumber() { return serialNumber_.getValue(); }
    qltoolkit::OctetArray& getSignature() { return signature_.getValue(); }

private:
    qltoolkit::OctetArray toBeSigned_;
    AlgorithmIdentifier signatureAlgorithm_;
    qltoolkit::OctetArray signerDN_;
    CertificateSerialNumber serialNumber_;
    qltoolkit::asnOctetString signature_;
};

// SEQUENCE OF SEQUENCE { driverName PrintableString,
//                        digestAlgorithm AlgorithmIdentifier,
//                        hashValue OCTET STRING }
class HsmSignatureToken : public CToolkitBase {
public:
    HsmSignatureToken();
    explicit HsmSignatureToken(qltoolkit::OctetArray& der);
    ~HsmSignatureToken() override;

    // Keeps the entries without looking into them; 0 or 3107.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // Selects the first entry whose driver name equals the text byte for
    // byte and reads its fields. 0; 8000 when no entry has that name; the
    // code of an entry that does not read, met before the match.
    int findDriverName(const char* name);

    qltoolkit::OctetArray& getDriverName() { return driverName_.getValue(); }
    char* getDriverNameString() { return driverName_.getPrintableStringValue(); }
    char* getDigestAlgorithm() { return digestAlgorithm_.getAlgorithm(); }
    qltoolkit::OctetArray& getHashValue() { return hashValue_.getValue(); }

private:
    qltoolkit::asnPrintableString driverName_;
    DigestAlgorithmIdentifier digestAlgorithm_;
    qltoolkit::asnOctetString hashValue_;
    qlstruct::DerList entries_;
};

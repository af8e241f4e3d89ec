#pragma once
// TSTInfo: what a time-stamp token says: policy, message imprint, serial
// number, generation time and the optional accuracy, ordering, nonce, TSA
// name and extensions, each kept as its DER (version, serial number and
// ordering as values). getTSPTokenInfo turns the fields into the texts the
// toolkit's interface hands out; times are shown in Korean Standard Time.

#include "ASN1/asnBoolean.h"
#include "ASN1/asnInteger.h"

#include <string>

namespace qltoolkit {

class stTSTInfo : public CToolkitBase {
public:
    stTSTInfo();
    explicit stTSTInfo(OctetArray& der);
    ~stTSTInfo() override;

    void setVersion(int version) { version_.setIntValue(version); }
    int getVersion() const { return version_.getIntValue(); }
    void setPolicy(OctetArray& der);
    OctetArray& getPolicy() { return policy_; }
    void setMessageImprint(OctetArray& der);
    OctetArray& getMessageImprint() { return messageImprint_; }
    void setSerialNumber(int serial) { serialNumber_.setIntValue(serial); }
    // The last four content bytes of the INTEGER.
    int getSerialNumber() const { return serialNumber_.getIntValue(); }
    void setGenTime(OctetArray& der);
    OctetArray& getGenTime() { return genTime_; }
    void setAccurary(OctetArray& der);
    OctetArray& getAccuracy() { return accuracy_; }
    void setOrdering(bool ordering) { ordering_.setBooleanValue(ordering); }
    bool getOrdering() const { return ordering_.getBooleanValue(); }
    void setNonce(OctetArray& der);
    OctetArray& getNonce() { return nonce_; }
    // The TSA name kept as SEQUENCE { Name } for a directoryName.
    void setTsa(OctetArray& der);
    OctetArray& getTsa() { return tsa_; }
    void setExtensions(OctetArray& der);
    OctetArray& getExtensions() { return extensions_; }

    bool accuracyPresent() const { return accuracyPresent_; }
    bool noncePresent() const { return noncePresent_; }
    bool tsaPresent() const { return tsaPresent_; }
    bool extensionsPresent() const { return extensionsPresent_; }

    // Empty when a stored tsa or extensions value is no SEQUENCE.
    OctetArray& doASNEncoding();
    // 0, the readers' codes, 5001 for a content that does not split into
    // whole elements, 3107 for fewer than the five mandatory fields.
    int doASNDecoding(OctetArray& der);

    // Outputs, in order: the imprint's hash OID text, the serial number, the
    // hashed message, genTime as "YYYY.MM.DD hh:mm:ss" (UTC+9), the nonce's
    // content bytes, the TSA name as DN text and the policy OID text. A
    // missing nonce fails (1008); so does a present field that does not
    // decode. The outputs are written when the fields decode; the result is
    // then that of the name-to-text step (0 without a TSA name).
    int getTSPTokenInfo(OctetArray* hashAlgorithm, int* serialNumber, OctetArray* hashedMessage,
                        OctetArray* genTime, OctetArray* nonce, OctetArray* tsaName,
                        OctetArray* policy);

private:
    asnInteger version_;
    OctetArray policy_;
    OctetArray messageImprint_;
    asnInteger serialNumber_;
    OctetArray genTime_;
    OctetArray accuracy_;
    asnBoolean ordering_;
    OctetArray nonce_;
    OctetArray tsa_;
    OctetArray extensions_;
    OctetArray encoded_;
    bool accuracyPresent_ = false;
    bool noncePresent_ = false;
    bool tsaPresent_ = false;
    bool extensionsPresent_ = false;
};

// The dotted OID text of an AlgorithmIdentifier's first element. 0 or the
// readers' code (3107 for an empty SEQUENCE).
int readHashOid(OctetArray& algorithm, std::string* oidText);

} // namespace qltoolkit

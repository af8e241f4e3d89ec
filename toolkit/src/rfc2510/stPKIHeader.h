#pragma once
// PKIHeader: the header that heads every certificate-management message.
// pvno, sender and recipient are mandatory; the others are written only when
// their public present flag is set. Four OCTET STRING fields are asymmetric:
// set, they hold the octets; decoded, they hold the received OCTET STRING's
// DER, which is the form setRecipNonce takes, so an engine passes a reply's
// senderNonce on unchanged.

#include "ASN1/asnGeneralizedTime.h"
#include "ASN1/asnInteger.h"
#include "ASN1/asnOctetString.h"

class stPKIHeader : public CToolkitBase {
public:
    stPKIHeader();
    explicit stPKIHeader(qltoolkit::OctetArray& der);
    ~stPKIHeader() override;

    int setPvno(int pvno);
    int getPvno() const { return pvno_.getIntValue(); }
    void setSender(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getSender() { return sender_; }
    void setRecipient(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getRecipient() { return recipient_; }
    // The UTC time as the 14 digits YYYYMMDDhhmmss; the getter gives the
    // time text of the GeneralizedTime value.
    void setMessageTime(qltoolkit::OctetArray& text);
    qltoolkit::OctetArray& getMessageTime() { return messageTime_.getValue(); }
    void setProtectionAlg(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getProtectionAlg() { return protectionAlg_; }
    void setSenderKID(qltoolkit::OctetArray& octets);
    qltoolkit::OctetArray& getSenderKID() { return octets_[0].getValue(); }
    void setRecipKID(qltoolkit::OctetArray& octets);
    qltoolkit::OctetArray& getRecipKID() { return octets_[1].getValue(); }
    void setTransactionID(qltoolkit::OctetArray& octets);
    qltoolkit::OctetArray& getTransactionID() { return octets_[2].getValue(); }
    void setSenderNonce(qltoolkit::OctetArray& octets);
    qltoolkit::OctetArray& getSenderNonce() { return octets_[3].getValue(); }
    void setRecipNonce(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getRecipNonce() { return recipNonce_; }
    void setFreeText(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getFreeText() { return freeText_; }
    void setGeneralInfo(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getGeneralInfo() { return generalInfo_; }

    // The header's DER; empty when a stored protectionAlg, recipNonce,
    // freeText or generalInfo is no element of its type.
    qltoolkit::OctetArray& doASNEncoding();
    // 0 or the first failure's code: the SEQUENCE reader's, 5001 for a
    // content that does not split, 3107 for fewer than three elements, the
    // pvno INTEGER's, 3113 or 5003 for an optional element of another shape,
    // or the code of a tagged field that does not read as its type.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    void setOctets(int field, qltoolkit::OctetArray& octets);

    qltoolkit::asnInteger pvno_;
    qltoolkit::OctetArray sender_;
    qltoolkit::OctetArray recipient_;
    qltoolkit::asnGeneralizedTime messageTime_;
    qltoolkit::OctetArray protectionAlg_;
    // senderKID, recipKID, transactionID, senderNonce ([2] to [5]).
    qltoolkit::asnOctetString octets_[4];
    qltoolkit::OctetArray recipNonce_;
    qltoolkit::OctetArray freeText_;
    qltoolkit::OctetArray generalInfo_;

public:
    unsigned char messageTimePresent = 0;
    unsigned char protectionAlgPresent = 0;
    unsigned char senderKIDPresent = 0;
    unsigned char recipKIDPresent = 0;
    unsigned char transactionIDPresent = 0;
    unsigned char senderNoncePresent = 0;
    unsigned char recipNoncePresent = 0;
    unsigned char freeTextPresent = 0;
    unsigned char generalInfoPresent = 0;

private:
    // Whether octets_[i] holds a received OCTET STRING's DER rather than
    // the octets themselves.
    bool octetsAreDer_[4] = {false, false, false, false};
    qltoolkit::OctetArray encoded_;
};

/*
 * Each structure class keeps its decoded fields as members. Its doASNEncoding rebuilds the DER
 * into a private encoded_ member and returns a reference to it, so the reference lives as long as
 * the object, but its bytes change on the next encoding. The constructors that take DER run
 * doASNDecoding and keep no result. Optional members (SafeBag attributes, PFX MacData) carry a
 * presence flag that both the decoder and the setters set and that the encoder consults.
 * SafeContents and AuthenticatedSafe share Pkcs12List and differ only in their trace names and
 * accessor names.
 */
#pragma once
// The DER model of a PFX file (PKCS#12): PFX, MacData, AuthenticatedSafe,
// SafeContents, SafeBag, CertBag and the bag attribute. Complex members are
// kept as raw TLVs; the PFX engine (CtPFX) chooses the identifiers and
// does the cryptography. Decoders return 0 or 3107. The two lists grow as
// needed.

#include "ASN1/OctetArray.h"
#include "ASN1/asnInteger.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"
#include "commonasn/StructureSupport.h"

class PKCS12Attribute : public CToolkitBase {
public:
    PKCS12Attribute() = default;
    // The decode result is not kept; call doASNDecoding directly to learn whether the DER was
    // accepted.
    explicit PKCS12Attribute(qltoolkit::OctetArray& der) { doASNDecoding(der); }
    ~PKCS12Attribute() override = default;
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();
    int setAttrId(const char* oid) { return attrId_.setOIDValue(oid); }
    char* getAttrId() { return attrId_.getOIDValue(); }
    // Expects the whole SET TLV, tag 0x31 included, in the same form the decoder stores it.
    void setAttrValues(qltoolkit::OctetArray& der) { qlstruct::assignRaw(attrValues_, der); }
    qltoolkit::OctetArray& getAttrValues() { return attrValues_; }

private:
    qltoolkit::asnObjectIdentifier attrId_;
    // The raw SET of values, tag and length included. When it is empty, the encoder writes the OID
    // alone.
    qltoolkit::OctetArray attrValues_;
    // Backing store for the reference that doASNEncoding returns; each call overwrites it.
    qltoolkit::OctetArray encoded_;
};

// SEQUENCE OF with raw elements in the order read or added.
class Pkcs12List : public CToolkitBase {
public:
    // The number of raw elements read or appended.
    int getCounter() const { return list_.count(); }
    ~Pkcs12List() override = default;

protected:
    int decodeList(const char* fn, qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& encodeList();
    // Each element is a whole TLV. decodeList clears the list first, while the setters only
    // append.
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};

class SafeContents : public Pkcs12List {
public:
    SafeContents() = default;
    explicit SafeContents(qltoolkit::OctetArray& der) { doASNDecoding(der); }
    int doASNDecoding(qltoolkit::OctetArray& der) { return decodeList("SafeContents::doASNDecoding", der); }
    qltoolkit::OctetArray& doASNEncoding() { return encodeList(); }
    // Appends after any bags already read or added; nothing here removes a bag.
    void setSafeBag(qltoolkit::OctetArray& der) { list_.append(der); }
    qltoolkit::OctetArray& getSafeBag(int i) { return list_.at(i); }
};

class AuthenticatedSafe : public Pkcs12List {
public:
    AuthenticatedSafe() = default;
    explicit AuthenticatedSafe(qltoolkit::OctetArray& der) { doASNDecoding(der); }
    int doASNDecoding(qltoolkit::OctetArray& der) { return decodeList("AuthenticatedSafe::doASNDecoding", der); }
    qltoolkit::OctetArray& doASNEncoding() { return encodeList(); }
    void setContentInfo(qltoolkit::OctetArray& der) { list_.append(der); }
    qltoolkit::OctetArray& getContentInfo(int i) { return list_.at(i); }
};

class SafeBag : public CToolkitBase {
public:
    SafeBag() = default;
    explicit SafeBag(qltoolkit::OctetArray& der) { doASNDecoding(der); }
    ~SafeBag() override = default;
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();
    int setBagId(const char* oid) { return bagId_.setOIDValue(oid); }
    char* getBagId() { return bagId_.getOIDValue(); }
    void setBagValue(qltoolkit::OctetArray& der) { qlstruct::assignRaw(bagValue_, der); }
    qltoolkit::OctetArray& getBagValue() { return bagValue_; }
    // Sets the presence flag even for empty bytes; the encoder still omits attributes that are
    // empty.
    void setBagAttributes(qltoolkit::OctetArray& der)
    {
        qlstruct::assignRaw(bagAttributes_, der);
        attributesPresent_ = true;
    }
    qltoolkit::OctetArray& getBagAttributes() { return bagAttributes_; }
    bool getAttributesPresent() const { return attributesPresent_; }

private:
    qltoolkit::asnObjectIdentifier bagId_;
    // The [0] content: the inner TLV, without the 0xA0 wrapper.
    qltoolkit::OctetArray bagValue_;
    qltoolkit::OctetArray bagAttributes_;
    bool attributesPresent_ = false;
    qltoolkit::OctetArray encoded_;
};

class PFX : public CToolkitBase {
public:
    PFX() = default;
    explicit PFX(qltoolkit::OctetArray& der) { doASNDecoding(der); }
    ~PFX() override = default;
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();
    void setVersion(int v) { version_.setIntValue(v); }
    int getVersion() const { return version_.getIntValue(); }
    void setAuthSafe(qltoolkit::OctetArray& der) { qlstruct::assignRaw(authSafe_, der); }
    qltoolkit::OctetArray& getAuthSafe() { return authSafe_; }
    // Marks the MacData as present; the encoder then writes macData_ whatever its length.
    void setMacData(qltoolkit::OctetArray& der)
    {
        qlstruct::assignRaw(macData_, der);
        macDataPresent_ = true;
    }
    qltoolkit::OctetArray& getMacData() { return macData_; }
    bool getMacDataPresent() const { return macDataPresent_; }

private:
    qltoolkit::asnInteger version_;
    // The authSafe ContentInfo as a raw TLV, written back unchanged.
    qltoolkit::OctetArray authSafe_;
    qltoolkit::OctetArray macData_;
    bool macDataPresent_ = false;
    qltoolkit::OctetArray encoded_;
};

class MacData : public CToolkitBase {
public:
    MacData() = default;
    explicit MacData(qltoolkit::OctetArray& der) { doASNDecoding(der); }
    ~MacData() override = default;
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();
    void setMac(qltoolkit::OctetArray& der) { qlstruct::assignRaw(mac_, der); }
    qltoolkit::OctetArray& getMac() { return mac_; }
    void setMacSalt(qltoolkit::OctetArray& salt) { macSalt_.setValue(salt); }
    // The salt's content bytes, without the OCTET STRING header.
    qltoolkit::OctetArray& getMacSalt() { return macSalt_.getValue(); }
    // The value set here is what the encoder writes; a decoded MacData without a count holds 1.
    void setiterations(int n) { iterations_.setIntValue(n); }
    int getiterations() const { return iterations_.getIntValue(); }

private:
    // The DigestInfo TLV, stored and written back unchanged.
    qltoolkit::OctetArray mac_;
    qltoolkit::asnOctetString macSalt_;
    qltoolkit::asnInteger iterations_;
    qltoolkit::OctetArray encoded_;
};

class CertBag : public CToolkitBase {
public:
    CertBag() = default;
    explicit CertBag(qltoolkit::OctetArray& der) { doASNDecoding(der); }
    ~CertBag() override = default;
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();
    int setCertId(const char* oid) { return certId_.setOIDValue(oid); }
    char* getCertId() { return certId_.getOIDValue(); }
    // The OCTET STRING TLV that holds the certificate.
    void setCertValue(qltoolkit::OctetArray& der) { qlstruct::assignRaw(certValue_, der); }
    qltoolkit::OctetArray& getCertValue() { return certValue_; }

private:
    qltoolkit::asnObjectIdentifier certId_;
    qltoolkit::OctetArray certValue_;
    qltoolkit::OctetArray encoded_;
};

// Kept for the PBE parameters' name; the toolkit reads them as PBEParameter.
class pkcs_12PbeParams {
public:
    virtual ~pkcs_12PbeParams() = default;
    // A public raw buffer; the class itself has no decoder or encoder.
    qltoolkit::OctetArray value;
};

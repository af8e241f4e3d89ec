#pragma once
// VID: the virtual ID of a subject, the hash algorithm and the twice-hashed
// identification number and random value, SEQUENCE { hashAlg, [0] EXPLICIT
// OCTET STRING }.

#include "ASN1/asnOctetString.h"
#include "pkcs8/HashAlgorithm.h"

class VID : public CToolkitBase {
public:
    VID();
    explicit VID(qltoolkit::OctetArray& der);
    ~VID() override;

    // 0, 3107 when the input or an element does not read, or 3114 "Wrong
    // asnSequence count" unless the SEQUENCE holds two elements.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    // Null parameters leave the algorithm's default (NULL).
    int setHashAlg(const char* oid, qltoolkit::OctetArray* parameters);
    void setVirtualID(qltoolkit::OctetArray& bytes) { virtualID_.setValue(bytes); }
    char* getHashAlg() { return hashAlg_.getAlgorithm(); }
    qltoolkit::OctetArray& getotHashAlg() { return hashAlg_.doASNEncoding(); }
    qltoolkit::OctetArray& getVirtualID() { return virtualID_.getValue(); }

private:
    HashAlgorithm hashAlg_;
    qltoolkit::asnOctetString virtualID_;
    qltoolkit::OctetArray encoded_;
};

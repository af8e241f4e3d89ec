#pragma once
// Challenge: what an authority asks a requester to decrypt: an optional
// one-way function, the witness and the encrypted challenge. Decoding reads
// the owf only into an object on which setOwf was called (the element
// positions follow from it).

#include "ASN1/asnOctetString.h"

class stChallenge : public CToolkitBase {
public:
    stChallenge();
    explicit stChallenge(qltoolkit::OctetArray& der);
    ~stChallenge() override;

    void setOwf(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getOwf() { return owf_; }
    void setWitness(qltoolkit::OctetArray& octets);
    qltoolkit::OctetArray& getWitness() { return witness_.getValue(); }
    void setChallenge(qltoolkit::OctetArray& octets);
    qltoolkit::OctetArray& getChallenge() { return challenge_.getValue(); }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for fewer elements than the
    // fields read (three with owf, else two), or an OCTET STRING's code.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray owf_;
    qltoolkit::asnOctetString witness_;
    qltoolkit::asnOctetString challenge_;

public:
    unsigned char owfPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};

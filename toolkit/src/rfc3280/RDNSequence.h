#pragma once
// RDNSequence: a distinguished name as the list of its RDNs, each kept as
// its raw SET DER in name order. Also home of the two functions that turn
// the comma-separated label=value text into a DER Name.

#include "commonasn/StructureSupport.h"

class RDNSequence : public CToolkitBase {
public:
    RDNSequence();
    explicit RDNSequence(qltoolkit::OctetArray& der);
    ~RDNSequence() override;

    // 0, or the SEQUENCE reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setRelativeDistinguishedName(qltoolkit::OctetArray& der);   // appends
    int getCounter() const { return list_.count(); }
    // Empty for an index outside 0 .. getCounter()-1.
    qltoolkit::OctetArray& getRelativeDistinguishedName(int i);

    // Text in DER order ("c=KR,o=Org,cn=Name") to the DER of the Name in
    // out. Parts are split at ',', each is label=value; unknown labels are
    // dropped; there is no limit on the length or number of parts. Always 0;
    // the text is left unchanged.
    static long makeRDNSequence(char* text, qltoolkit::OctetArray* out);
    // The same for text in display order (last RDN first).
    static long makeRDNSequence2(char* text, qltoolkit::OctetArray* out);
    // makeRDNSequence2 for texts that must name exactly the subject they
    // spell (requests, signer names): 1008 with out untouched when a
    // non-empty part has an unknown label, an empty value or a value its
    // string type cannot carry (a PrintableString outside its set, a text
    // with no UTF-8 form).
    // Empty parts (",,") are passed over.
    static long makeRDNSequence2Whole(const char* text, qltoolkit::OctetArray* out);

private:
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};

// The name every caller uses.
class Name : public RDNSequence {
public:
    Name();
    ~Name() override;
};

class DistinguishedName : public RDNSequence {
public:
    DistinguishedName();
    ~DistinguishedName() override;
};

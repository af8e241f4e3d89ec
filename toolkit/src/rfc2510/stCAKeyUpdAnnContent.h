#pragma once
// CAKeyUpdAnnContent: an authority's announcement of its new key: the three
// cross certificates (old with new, new with old, new with new) as DER. It
// keeps no trace.

#include "ASN1/OctetArray.h"

class stCAKeyUpdAnnContent {
public:
    stCAKeyUpdAnnContent();
    explicit stCAKeyUpdAnnContent(qltoolkit::OctetArray& der);
    virtual ~stCAKeyUpdAnnContent();

    void setOldWithNew(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getOldWithNew() { return oldWithNew_; }
    void setNewWithOld(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getNewWithOld() { return newWithOld_; }
    void setNewWithNew(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getNewWithNew() { return newWithNew_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, or 3107 for fewer than three
    // elements.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray oldWithNew_;
    qltoolkit::OctetArray newWithOld_;
    qltoolkit::OctetArray newWithNew_;
    qltoolkit::OctetArray encoded_;
};

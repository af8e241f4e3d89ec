#pragma once
// GeneralSubtree: SEQUENCE { base GeneralName, minimum [0] BaseDistance
// DEFAULT 0, maximum [1] BaseDistance OPTIONAL }. The base is kept as its
// tagged GeneralName TLV.

#include "rfc3280/ExtensionSubtypes.h"

class GeneralSubtree : public CToolkitBase {
public:
    GeneralSubtree();
    explicit GeneralSubtree(qltoolkit::OctetArray& der);
    ~GeneralSubtree() override;

    // 0, the failing reader's code, or 3107 for an element after the base
    // that is neither [0] nor [1], or more than three elements. The base
    // is set before the distances are read.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // SEQUENCE { base, [0] minimum when set, [1] maximum when present }.
    qltoolkit::OctetArray& doASNEncoding();

    void setBase(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getBase() { return base_; }
    // The INTEGER content octets.
    void setMinimum(qltoolkit::OctetArray& content);
    void setMaximum(qltoolkit::OctetArray& content);
    // The INTEGER's encoding.
    qltoolkit::OctetArray& getMinimum() { return minimum_.doASNEncoding(); }
    qltoolkit::OctetArray& getMaximum() { return maximum_.doASNEncoding(); }

    // Decoding sets only the maximum's flag: a minimum read from DER is
    // never written back (DER leaves out the default 0).
    bool minimumPresent = false;
    bool maximumPresent = false;

private:
    qltoolkit::OctetArray base_;
    BaseDistance minimum_;
    BaseDistance maximum_;
    qltoolkit::OctetArray encoded_;
};

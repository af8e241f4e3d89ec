#pragma once
// ExtKeyUsageSyntax: SEQUENCE OF KeyPurposeId, the purposes in input or
// append order. The list grows with its input, so a purpose past any fixed
// count neither overflows storage nor goes unseen by a purpose check.

#include "rfc3280/ExtensionSubtypes.h"

#include <memory>
#include <vector>

class ExtKeyUsageSyntax : public CToolkitBase {
public:
    ExtKeyUsageSyntax();
    explicit ExtKeyUsageSyntax(qltoolkit::OctetArray& der);
    ~ExtKeyUsageSyntax() override;

    // 0, the first failing reader's code, or 3107 for an element that is no
    // OBJECT IDENTIFIER (the list is then left as it was).
    int doASNDecoding(qltoolkit::OctetArray& der);
    // SEQUENCE OF the purposes in order (30 00 for none).
    qltoolkit::OctetArray& doASNEncoding();

    // Appends a purpose given as dotted text; 0 or the OID setter's code.
    int setKeyPurposeId(const char* oid);
    int getCounter() const { return static_cast<int>(purposes_.size()); }
    // Dotted text; null for an index outside 0 .. getCounter()-1.
    char* getKeyPurposeId(int i);

private:
    std::vector<std::unique_ptr<KeyPurposeId>> purposes_;
    qltoolkit::OctetArray encoded_;
};

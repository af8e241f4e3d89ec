/*
 * Keeps the extended key usage list as owned KeyPurposeId objects. Decoding fills a local list and
 * swaps it in only when every element has been read, so a failed read leaves the earlier purposes
 * in place. Encoding asks each purpose for its DER in order and wraps them in a SEQUENCE.
 * Appending by dotted text adds to the same list.
 */
#include "rfc3280/ExtKeyUsageSyntax.h"

#include "rfc3280/ExtensionSupport.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "ExtKeyUsageSyntax::doASNDecoding";
}

ExtKeyUsageSyntax::ExtKeyUsageSyntax() = default;

ExtKeyUsageSyntax::ExtKeyUsageSyntax(OctetArray& der)
{
    doASNDecoding(der);
}

ExtKeyUsageSyntax::~ExtKeyUsageSyntax() = default;

int ExtKeyUsageSyntax::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    std::vector<std::unique_ptr<KeyPurposeId>> read;
    read.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        OctetArray element(seq.getValue(i));
        // For example, an element 80 01 00 fails here with 3107 before any object is made.
        if (qlext::tagOf(element) != 0x06) {
            // The OID reader takes context tags too; a purpose is no tagged element.
            QL_TRACE(*this, kDecode, 3107, "invalid KeyPurposeId");
            return 3107;
        }
        std::unique_ptr<KeyPurposeId> id(new KeyPurposeId);
        rc = id->doASNDecoding(element);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, *id, "invalid KeyPurposeId");
            return rc;
        }
        read.push_back(std::move(id));
    }
    // The swap is what makes the update all or nothing; the old objects are freed with read.
    purposes_.swap(read);
    return 0;
}

OctetArray& ExtKeyUsageSyntax::doASNEncoding()
{
    qlstruct::DerList list;
    for (auto& id : purposes_)
        list.append(id->doASNEncoding());
    list.encode(encoded_, 0x30);
    return encoded_;
}

int ExtKeyUsageSyntax::setKeyPurposeId(const char* oid)
{
    // A null or empty string gets 1008 before any object is made.
    if (!oid || !*oid)
        return 1008;
    std::unique_ptr<KeyPurposeId> id(new KeyPurposeId);
    int rc = id->setOIDValue(oid);
    if (rc != 0)
        return rc;
    // Appended only after the setter accepts the text.
    purposes_.push_back(std::move(id));
    return 0;
}

char* ExtKeyUsageSyntax::getKeyPurposeId(int i)
{
    // With two purposes, index 2 gives null.
    if (i < 0 || i >= getCounter())
        return nullptr;
    return purposes_[static_cast<size_t>(i)]->getOIDValue();
}

/*
 * Decides whether two DER Names are the same by decoding both and walking them in step, RDN by RDN
 * and attribute by attribute, so order matters and a count or type mismatch fails at once. Each
 * attribute value is turned into text. When either side of a pair is a PrintableString, both texts
 * have their blanks normalised and are upper-cased before the exact comparison. The result is 0 on
 * a match, 3069 with a trace line on a mismatch, or the code of the decoder or text converter that
 * failed.
 */
#include "rfc3280/CtCertificateList.h"

#include "ASN1/asnTypeValue.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/RelativeDistinguishedName.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using qltoolkit::OctetArray;

namespace {

const char kFn[] = "CtCertificateList::CompareByRDN";

// True only when value decodes and its tag is 19, the ASN.1 PrintableString tag.
bool isPrintable(OctetArray& value)
{
    qltoolkit::asnTypeValue any;
    return any.doASNDecoding(value) == 0 && any.getASNType() == 19;
}

// Blank normalisation and upper case, as names typed by people and
// re-encoded by CAs differ in both.
int fold(std::string& text)
{
    // RemoveSpace works on a zero-ended buffer, so the text is copied into one; str2upr hands back
    // heap memory that is freed here, and a null from it gives 1004.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    int rc = CCertUtil::RemoveSpace(buf.data());
    if (rc != 0)
        return rc;
    char* upper = CCertUtil::str2upr(buf.data());
    if (upper == nullptr)
        return 1004;
    text = upper;
    free(upper);
    return 0;
}

}  // namespace

unsigned int CtCertificateList::CompareByRDN(OctetArray& name1, OctetArray& name2)
{
    Name n1, n2;
    int rc = n1.doASNDecoding(name1);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, kFn, rc, n1.getDebugMsg());
        return static_cast<unsigned int>(rc);
    }
    if ((rc = n2.doASNDecoding(name2)) != 0) {
        setDebugMsg(__FILE__, __LINE__, kFn, rc, n2.getDebugMsg());
        return static_cast<unsigned int>(rc);
    }
    // An empty name matches only an empty name, and neither side may carry
    // RDNs the other lacks.
    if (n1.getCounter() != n2.getCounter()) {
        QL_TRACE(*this, kFn, 3069, "Not Compare DN Count");
        return 3069;
    }
    // Each RDN pair must hold the same attribute count (3069 otherwise), and attributes are paired
    // by position, not matched as sets.
    for (int i = 0; i < n1.getCounter(); ++i) {
        RelativeDistinguishedName r1, r2;
        if ((rc = r1.doASNDecoding(n1.getRelativeDistinguishedName(i))) != 0) {
            setDebugMsg(__FILE__, __LINE__, kFn, rc, r1.getDebugMsg());
            return static_cast<unsigned int>(rc);
        }
        if ((rc = r2.doASNDecoding(n2.getRelativeDistinguishedName(i))) != 0) {
            setDebugMsg(__FILE__, __LINE__, kFn, rc, r2.getDebugMsg());
            return static_cast<unsigned int>(rc);
        }
        if (r1.getCounter() != r2.getCounter()) {
            QL_TRACE(*this, kFn, 3069, "Not Compare DN Count");
            return 3069;
        }
        for (int j = 0; j < r1.getCounter(); ++j) {
            AttributeTypeAndValue a1, a2;
            if ((rc = a1.doASNDecoding(r1.getAttributeTypeAndValue(j))) != 0) {
                setDebugMsg(__FILE__, __LINE__, kFn, rc, a1.getDebugMsg());
                return static_cast<unsigned int>(rc);
            }
            if ((rc = a2.doASNDecoding(r2.getAttributeTypeAndValue(j))) != 0) {
                setDebugMsg(__FILE__, __LINE__, kFn, rc, a2.getDebugMsg());
                return static_cast<unsigned int>(rc);
            }
            const char* type1 = a1.getType();
            const char* type2 = a2.getType();
            // Types are compared as text at the same position; a null type on either side counts
            // as a mismatch.
            if (type1 == nullptr || type2 == nullptr || strcmp(type1, type2) != 0) {
                QL_TRACE(*this, kFn, 3069, "Not Compare DN Type");
                return 3069;
            }
            OctetArray& v1 = a1.getValue();
            OctetArray& v2 = a2.getValue();
            std::string t1, t2;
            if ((rc = CCertUtil::directoryStringText(v1.getOctetValue(), v1.getOctetLength(), t1)) != 0 ||
                (rc = CCertUtil::directoryStringText(v2.getOctetValue(), v2.getOctetLength(), t2)) != 0) {
                QL_TRACE(*this, kFn, rc, "Fail to DirectoryString To Str");
                return static_cast<unsigned int>(rc);
            }
            // Folding applies to both texts when either one is a PrintableString, so case and
            // blanks are ignored for such a pair, while two values of other string types must
            // match exactly.
            if (isPrintable(v1) || isPrintable(v2)) {
                if ((rc = fold(t1)) != 0) {
                    QL_TRACE(*this, kFn, rc, "Fail to Remove Space At  TYPE_ASN_PRINTABLESTRING");
                    return static_cast<unsigned int>(rc);
                }
                if ((rc = fold(t2)) != 0) {
                    QL_TRACE(*this, kFn, rc, "Fail to Remove Space At TYPE_ASN_PRINTABLESTRING");
                    return static_cast<unsigned int>(rc);
                }
            }
            if (t1 != t2) {
                QL_TRACE(*this, kFn, 3069, "Fail to Compare Object String");
                return 3069;
            }
        }
    }
    return 0;
}

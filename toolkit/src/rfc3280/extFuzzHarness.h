/*
 * Every check below takes the same DER bytes and tries them as one type after another, skipping a
 * type whose decode fails, except KeyUsage and ReasonFlags, whose getters are checked either way.
 * When a decode succeeds, the harness copies out the fields, re-encodes, decodes the encoding into
 * a fresh object and requires the same fields back. List types are also asked for the entries one
 * before the start and one past the end, which must be empty. Names found inside
 * AuthorityKeyIdentifier, NameConstraints, DistributionPoint and AccessDescription go back through
 * generalName, so names are exercised at each depth. run drops oversized input and then calls each
 * group in turn.
 */
#pragma once
// Drives GeneralName, GeneralNames and every extension-value class with
// their getters and encoders over one input; shared by the libFuzzer target
// and the replay test. Extension values arrive inside certificates and CRLs
// from anywhere, so nothing here may read or write outside its buffers, and
// what the encoders write must read back to what was decoded. A broken
// invariant aborts.

#include "ASN1/asnFuzzHarness.h"
#include "rfc3280/AccessDescription.h"
#include "rfc3280/AuthorityInfoAccessSyntax.h"
#include "rfc3280/AuthorityKeyIdentifier.h"
#include "rfc3280/BasicConstraints.h"
#include "rfc3280/CRLDistributionPoints.h"
#include "rfc3280/DisplayText.h"
#include "rfc3280/DistributionPoint.h"
#include "rfc3280/DistributionPointName.h"
#include "rfc3280/EDIPartyName.h"
#include "rfc3280/ExtKeyUsageSyntax.h"
#include "rfc3280/GeneralName.h"
#include "rfc3280/GeneralNames.h"
#include "rfc3280/GeneralSubtree.h"
#include "rfc3280/GeneralSubtrees.h"
#include "rfc3280/KeyUsage.h"
#include "rfc3280/NameConstraints.h"
#include "rfc3280/NoticeNumbers.h"
#include "rfc3280/NoticeReference.h"
#include "rfc3280/OtherName.h"
#include "rfc3280/PolicyConstraints.h"
#include "rfc3280/PolicyInformation.h"
#include "rfc3280/PolicyMapping.h"
#include "rfc3280/PolicyMappings.h"
#include "rfc3280/PolicyQualifierInfo.h"
#include "rfc3280/PolicyQualifierInfos.h"
#include "rfc3280/PrivateKeyUsagePeriod.h"
#include "rfc3280/Qualifier.h"
#include "rfc3280/ReasonFlags.h"
#include "rfc3280/SubjectDirectoryAttributes.h"
#include "rfc3280/UserNotice.h"
#include "rfc3280/certificatePolicies.h"

#include <cstring>
#include <string>

namespace extfuzz {

using qltoolkit::OctetArray;
using qltoolkit::asnfuzz::require;

// Byte equality of two arrays; memcmp is skipped at zero length, so two empty arrays compare equal
// without their data pointers being read.
inline bool same(const OctetArray& a, const OctetArray& b)
{
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), b.getOctetValue(), static_cast<size_t>(a.getOctetLength())) == 0);
}

// Copies a getter's C string so every byte is read, and a null pointer becomes empty text instead
// of an invalid copy.
inline std::string text(const char* p)
{
    return p ? p : "";
}

// Touches every byte a getter hands out, so that a getter returning a
// buffer it does not own shows under the sanitizers.
inline unsigned touch(const OctetArray& a)
{
    // Callers discard the sum; only the reads matter. The type is unsigned so a long buffer wraps
    // rather than overflowing.
    unsigned sum = 0;
    for (int i = 0; i < a.getOctetLength(); ++i)
        sum += a.getOctetValue()[i];
    return sum;
}

// Round-trips one GeneralName through setChoiceValue and the encoder, then decodes the otherName
// and ediPartyName arms once more.
inline void generalName(OctetArray& der)
{
    GeneralName g;
    // A failed decode must leave the object as constructed, with identifier 0 and an empty value,
    // so no half-filled name escapes.
    if (g.doASNDecoding(der) != 0) {
        require(g.getIdentifierName() == 0 && g.getChoiceValue().getOctetLength() == 0,
                "a failed GeneralName decode changed the name");
        return;
    }
    int id = g.getIdentifierName();
    // A successful decode must land on one of the identifiers 1 to 9.
    require(id >= 1 && id <= 9, "GeneralName identifier out of range");
    OctetArray value(g.getChoiceValue());
    GeneralName built;
    // Rebuilt from the decoded value rather than re-encoding g, so setChoiceValue and the encoder
    // are tested together.
    built.setChoiceValue(value, static_cast<generalName_IDENTIFIER>(id));
    OctetArray encoded(built.doASNEncoding());
    GeneralName back;
    require(back.doASNDecoding(encoded) == 0, "an encoded GeneralName does not decode");
    require(back.getIdentifierName() == id && same(back.getChoiceValue(), value),
            "GeneralName changes through its encoding");
    // These two arms hold structures of their own; nothing is required of them, so only crashes
    // and sanitizer reports count.
    if (id == otherName) {
        OtherName o;
        if (o.doASNDecoding(value) == 0) {
            text(o.getType_id());
            touch(o.getValue());
            o.doASNEncoding();
        }
    } else if (id == ediPartyName) {
        EDIPartyName e(value);
        e.doASNEncoding();
    }
}

// Generic check for list wrappers: List needs getCounter, doASNDecoding and doASNEncoding, and Get
// is a member returning the entry at an index by reference.
template <class List, class Get>
void list(OctetArray& der, Get get)
{
    List l;
    if (l.doASNDecoding(der) != 0)
        return;
    int n = l.getCounter();
    require(n >= 0, "negative count");
    // Runs from -1 to n inclusive; for n = 2 the calls are -1, 0, 1, 2, and only 0 and 1 may give
    // data.
    for (int i = -1; i <= n; ++i) {
        OctetArray& e = (l.*get)(i);
        require((i >= 0 && i < n) || e.getOctetLength() == 0, "index outside a list gives data");
        touch(e);
    }
    // A second decode of the encoding must give the same count and each entry byte for byte.
    OctetArray once(l.doASNEncoding());
    List again;
    require(again.doASNDecoding(once) == 0 && again.getCounter() == n, "a list changes through its encoding");
    for (int i = 0; i < n; ++i)
        require(same((again.*get)(i), (l.*get)(i)), "a list entry changes through its encoding");
}

inline void keyAndUsage(OctetArray& der)
{
    KeyUsage k;
    // The decode result is ignored on purpose: the getters must stay in their ranges whether or
    // not the input decoded.
    k.doASNDecoding(der);
    {
        int c = k.getKeyUsageValue();
        require(c >= 1 && c <= 5, "key-usage class out of range");
        int ci = k.getKeyUsageValueint();
        require(ci >= 1 && ci <= 5, "key-usage class out of range");
        int b = k.getKeyUsageIntValue();
        require(b >= 0 && b <= 255, "key-usage byte out of range");
        // Gives CompareKeyUsageValue a fixed requirement, the top bit of the first byte, to
        // compare against; it may only answer 0 or -1.
        k.requiredUsage[0] = 0x80;
        int r = k.CompareKeyUsageValue();
        require(r == 0 || r == -1, "comparison result");
        k.setKeyUsageValue(KeyUsage_CA);
        k.doASNEncoding();
    }

    BasicConstraints bc;
    if (bc.doASNDecoding(der) == 0) {
        bool ca = bc.getCA();
        bool present = bc.pathLenConstraintPresent;
        int path = bc.getPathLenConstraint();
        OctetArray once(bc.doASNEncoding());
        BasicConstraints back;
        // The path length is compared only when marked present, while the flag itself must always
        // match.
        require(back.doASNDecoding(once) == 0 && back.getCA() == ca && back.pathLenConstraintPresent == present &&
                    (!present || back.getPathLenConstraint() == path),
                "BasicConstraints changes through its encoding");
    }

    AuthorityKeyIdentifier aki;
    if (aki.doASNDecoding(der) == 0) {
        OctetArray kid(aki.getKeyIdentifier()), issuer(aki.getAuthorityCertIssuer()),
            serial(aki.getAuthorityCertSerialNumber());
        OctetArray once(aki.doASNEncoding());
        AuthorityKeyIdentifier back;
        require(back.doASNDecoding(once) == 0, "an encoded AuthorityKeyIdentifier does not decode");
        // The issuer is not compared as bytes; it is decoded as GeneralNames and each name goes
        // through generalName.
        require(same(back.getKeyIdentifier(), kid) && same(back.getAuthorityCertSerialNumber(), serial),
                "AuthorityKeyIdentifier changes through its encoding");
        GeneralNames names;
        if (issuer.getOctetLength() > 0 && names.doASNDecoding(issuer) == 0)
            for (int i = 0; i < names.getCounter(); ++i)
                generalName(names.getGeneralName(i));
    }

    ExtKeyUsageSyntax eku;
    if (eku.doASNDecoding(der) == 0) {
        int n = eku.getCounter();
        // Index -1 and the count must give null, the text counterpart of the empty arrays required
        // in list; the loop then reads every character of every purpose.
        require(eku.getKeyPurposeId(n) == nullptr && eku.getKeyPurposeId(-1) == nullptr,
                "index outside the purposes gives text");
        std::string all;
        for (int i = 0; i < n; ++i)
            all += text(eku.getKeyPurposeId(i)) + ";";
        OctetArray once(eku.doASNEncoding());
        ExtKeyUsageSyntax back;
        require(back.doASNDecoding(once) == 0 && back.getCounter() == n, "purposes change through their encoding");
    }

    // This constructor decodes der without returning a code, so only the encoder is run afterward.
    PrivateKeyUsagePeriod period(der);
    period.doASNEncoding();
    KeyIdentifier ski;
    if (ski.doASNDecoding(der) == 0)
        touch(ski.getValue());
    list<SubjectDirectoryAttributes>(der, &SubjectDirectoryAttributes::getAttribute);
}

inline void policy(OctetArray& der)
{
    // The three list types share the index and round-trip checks in list.
    list<certificatePolicies>(der, &certificatePolicies::getPolicyInformations);
    list<PolicyQualifierInfos>(der, &PolicyQualifierInfos::getPolicyQualifierInfo);
    list<PolicyMappings>(der, &PolicyMappings::getPolicyMapping);

    PolicyInformation pi;
    if (pi.doASNDecoding(der) == 0) {
        text(pi.getPolicyIdentifier());
        OctetArray quals(pi.getPolicyQualifiers());
        OctetArray once(pi.doASNEncoding());
        PolicyInformation back;
        require(back.doASNDecoding(once) == 0 && same(back.getPolicyQualifiers(), quals),
                "PolicyInformation changes through its encoding");
    }
    PolicyQualifierInfo pq;
    if (pq.doASNDecoding(der) == 0) {
        text(pq.getPolicyQualifierId());
        Qualifier q;
        // The qualifier bytes come from pq's getter, so a buffer pq does not own would show here.
        if (q.doASNDecoding(pq.getQualifier()) == 0)
            touch(q.doASNEncoding());
        pq.doASNEncoding();
    }
    UserNotice un;
    if (un.doASNDecoding(der) == 0) {
        NoticeReference ref;
        OctetArray r(un.getNoticeRef());
        if (r.getOctetLength() > 0 && ref.doASNDecoding(r) == 0) {
            NoticeNumbers& nums = ref.noticeNumbers();
            // Probes -1 through the count as in list, but only reads the entries, with no
            // emptiness required outside the range.
            for (int i = -1; i <= nums.getCounter(); ++i)
                touch(nums.getNoticeNumber(i));
            ref.doASNEncoding();
        }
        DisplayText t;
        OctetArray e(un.getExplicitText());
        if (e.getOctetLength() > 0 && t.doASNDecoding(e) == 0)
            t.doASNEncoding();
        un.doASNEncoding();
    }
    DisplayText t;
    if (t.doASNDecoding(der) == 0)
        t.doASNEncoding();
    NoticeNumbers nn;
    if (nn.doASNDecoding(der) == 0)
        nn.doASNEncoding();
    PolicyMapping pm;
    if (pm.doASNDecoding(der) == 0) {
        touch(pm.getIssuerDomainPolicy());
        touch(pm.getSubjectDomainPolicy());
        pm.doASNEncoding();
    }
    PolicyConstraints pc;
    if (pc.doASNDecoding(der) == 0) {
        // All four fields must survive the round trip, the present flags included; the values are
        // compared even when a flag is false.
        bool req = pc.requireExplicitPolicyPresent, inh = pc.inhibitPolicyMappingPresent;
        int r = pc.getRequireExplicitPolicy(), i = pc.getInhibitPolicyMapping();
        OctetArray once(pc.doASNEncoding());
        PolicyConstraints back;
        require(back.doASNDecoding(once) == 0 && back.requireExplicitPolicyPresent == req &&
                    back.inhibitPolicyMappingPresent == inh && back.getRequireExplicitPolicy() == r &&
                    back.getInhibitPolicyMapping() == i,
                "PolicyConstraints changes through its encoding");
    }
}

inline void constraints(OctetArray& der)
{
    NameConstraints nc;
    if (nc.doASNDecoding(der) == 0) {
        OctetArray permitted(nc.getPermittedSubtrees()), excluded(nc.getExcludedSubtrees());
        OctetArray once(nc.doASNEncoding());
        NameConstraints back;
        require(back.doASNDecoding(once) == 0, "encoded NameConstraints do not decode");
        require(same(back.getPermittedSubtrees(), permitted) && same(back.getExcludedSubtrees(), excluded),
                "NameConstraints change through their encoding");
        GeneralSubtrees trees;
        // Only the permitted subtrees are walked down to their bases; the excluded ones are
        // checked as bytes only.
        if (permitted.getOctetLength() > 0 && trees.doASNDecoding(permitted) == 0)
            for (int i = 0; i < trees.getCounter(); ++i) {
                GeneralSubtree s;
                if (s.doASNDecoding(trees.getGeneralSubtree(i)) == 0)
                    generalName(s.getBase());
            }
    }
    list<GeneralSubtrees>(der, &GeneralSubtrees::getGeneralSubtree);
    GeneralSubtree st;
    if (st.doASNDecoding(der) == 0) {
        touch(st.getBase());
        touch(st.getMinimum());
        touch(st.getMaximum());
        st.doASNEncoding();
    }
}

inline void points(OctetArray& der)
{
    list<CRLDistributionPoints>(der, &CRLDistributionPoints::getDistributionPoint);
    list<AuthorityInfoAccessSyntax>(der, &AuthorityInfoAccessSyntax::getAccessDescription);

    DistributionPoint dp;
    if (dp.doASNDecoding(der) == 0) {
        OctetArray name(dp.getDistributionPoint()), issuer(dp.getCRLIssuer());
        touch(dp.getReasons());
        OctetArray once(dp.doASNEncoding());
        DistributionPoint back;
        require(back.doASNDecoding(once) == 0, "an encoded DistributionPoint does not decode");
        require(same(back.getDistributionPoint(), name), "the point's name changes through its encoding");
        // The CRL issuer is held to a byte-for-byte round trip only when it starts with 0x30 and
        // decodes as GeneralNames; other issuer bytes are not compared.
        if (issuer.getOctetLength() > 0 && issuer.getOctetValue()[0] == 0x30) {
            GeneralNames names;
            if (names.doASNDecoding(issuer) == 0)
                require(same(back.getCRLIssuer(), issuer), "the CRL issuer changes through its encoding");
        }
        DistributionPointName n;
        // Only the fullName arm holds GeneralName bytes to pass on.
        if (name.getOctetLength() > 0 && n.doASNDecoding(name) == 0 && n.getIdentifierName() == fullName)
            generalName(n.getChoiceValue());
    }
    DistributionPointName dpn;
    if (dpn.doASNDecoding(der) == 0) {
        int id = dpn.getIdentifierName();
        require(id == fullName || id == nameRelativeToCRLIssuer, "DistributionPointName identifier");
        dpn.doASNEncoding();
    }
    ReasonFlags rf;
    // As with KeyUsage, the decode result is ignored; the reason must stay within 0 to 8 either
    // way.
    rf.doASNDecoding(der);
    int reason = rf.getReasonFlags();
    require(reason >= 0 && reason <= 8, "reason out of range");
    AccessDescription ad;
    if (ad.doASNDecoding(der) == 0) {
        text(ad.getAccessMethod());
        // The access location goes through the GeneralName checks before the AccessDescription
        // round trip compares it byte for byte.
        generalName(ad.getAccessLocation());
        OctetArray location(ad.getAccessLocation());
        OctetArray once(ad.doASNEncoding());
        AccessDescription back;
        require(back.doASNDecoding(once) == 0 && same(back.getAccessLocation(), location),
                "AccessDescription changes through its encoding");
    }
}

inline void run(const uint8_t* data, size_t size)
{
    // Inputs over 1 << 16 bytes (64 KiB) are dropped, which also keeps the size within int for the
    // OctetArray constructor.
    if (size > 1 << 16)
        return;
    OctetArray der(reinterpret_cast<const unsigned char*>(data), static_cast<int>(size));
    generalName(der);
    list<GeneralNames>(der, &GeneralNames::getGeneralName);
    GeneralNames names;
    if (names.doASNDecoding(der) == 0)
        for (int i = 0; i < names.getCounter(); ++i)
            generalName(names.getGeneralName(i));
    OtherName o;
    if (o.doASNDecoding(der) == 0)
        o.doASNEncoding();
    keyAndUsage(der);
    policy(der);
    constraints(der);
    points(der);
}

} // namespace extfuzz

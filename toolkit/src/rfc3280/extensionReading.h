#pragma once
// Test helper: reads an extension value through the toolkit's classes into
// the compact text that testdata/extension_values.py writes from Python's
// cryptography, and notes every re-encoding that does not give back the
// bytes it came from (where the classes keep the received form).

#include "ASN1/asnIA5String.h"
#include "ASN1/asnInteger.h"
#include "ASN1/asnTestSupport.h"
#include "rfc3280/AccessDescription.h"
#include "rfc3280/AuthorityInfoAccessSyntax.h"
#include "rfc3280/AuthorityKeyIdentifier.h"
#include "rfc3280/BasicConstraints.h"
#include "rfc3280/CRLDistributionPoints.h"
#include "rfc3280/DistributionPoint.h"
#include "rfc3280/DistributionPointName.h"
#include "rfc3280/ExtKeyUsageSyntax.h"
#include "rfc3280/ExtensionSupport.h"
#include "rfc3280/GeneralName.h"
#include "rfc3280/GeneralNames.h"
#include "rfc3280/GeneralSubtree.h"
#include "rfc3280/GeneralSubtrees.h"
#include "rfc3280/KeyUsage.h"
#include "rfc3280/NameConstraints.h"
#include "rfc3280/NoticeReference.h"
#include "rfc3280/OtherName.h"
#include "rfc3280/PolicyConstraints.h"
#include "rfc3280/PolicyInformation.h"
#include "rfc3280/PolicyMapping.h"
#include "rfc3280/PolicyMappings.h"
#include "rfc3280/PolicyQualifierInfo.h"
#include "rfc3280/PolicyQualifierInfos.h"
#include "rfc3280/Qualifier.h"
#include "rfc3280/UserNotice.h"
#include "rfc3280/certificatePolicies.h"

#include <string>
#include <vector>

namespace exttest {

using qltoolkit::OctetArray;
using qltoolkit::asntest::toHex;

struct Reader {
    std::vector<std::string> problems;   // re-encodings that differ

    static std::string code(int rc) { return "#" + std::to_string(rc); }

    void same(const char* what, const OctetArray& in, const OctetArray& out)
    {
        if (toHex(in) != toHex(out))
            problems.push_back(std::string(what) + " " + toHex(in) + " -> " + toHex(out));
    }

    // Content of a TLV (empty when it does not read).
    static std::string content(OctetArray& tlv)
    {
        qltoolkit::asnTypeValue any;
        if (any.doASNDecoding(tlv) != 0)
            return "#tlv";
        return toHex(any.getObjectValue());
    }

    std::string generalName(OctetArray& tlv)
    {
        GeneralName g;
        int rc = g.doASNDecoding(tlv);
        if (rc != 0)
            return code(rc);
        OctetArray value(g.getChoiceValue());
        int id = g.getIdentifierName();
        GeneralName again;
        again.setChoiceValue(value, static_cast<generalName_IDENTIFIER>(id));
        same("GeneralName", tlv, again.doASNEncoding());
        switch (id) {
        case otherName: {
            OtherName o;
            rc = o.doASNDecoding(value);
            if (rc != 0)
                return "o" + code(rc);
            return std::string("o:") + (o.getType_id() ? o.getType_id() : "") + "=" + toHex(o.getValue());
        }
        case rfc822Name:
            return "e:" + content(value);
        case dNSName:
            return "d:" + content(value);
        case uniformResourceIdentifier:
            return "u:" + content(value);
        case iPAddress:
            return "i:" + content(value);
        case directoryName:
            return "n:" + toHex(value);
        case registeredID: {
            qltoolkit::asnObjectIdentifier oid;
            if (oid.doASNDecoding(value) != 0 || !oid.getOIDValue())
                return "r#";
            return std::string("r:") + oid.getOIDValue();
        }
        case x400Address:
            return "x:" + toHex(value);
        case ediPartyName:
            return "p:" + toHex(value);
        default:
            return "#id";
        }
    }

    std::string generalNames(OctetArray& der, bool sameForm = true)
    {
        GeneralNames names;
        int rc = names.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string out;
        for (int i = 0; i < names.getCounter(); ++i)
            out += (i ? "," : "") + generalName(names.getGeneralName(i));
        if (sameForm)
            same("GeneralNames", der, names.doASNEncoding());
        return out;
    }

    std::string keyUsage(OctetArray& der)
    {
        KeyUsage k;
        int rc = k.doASNDecoding(der);
        return rc ? code(rc) : "b0=" + std::to_string(k.getKeyUsageIntValue());
    }

    std::string basicConstraints(OctetArray& der)
    {
        BasicConstraints b;
        int rc = b.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        if (b.getCA())
            same("BasicConstraints", der, b.doASNEncoding());
        return std::string("ca=") + (b.getCA() ? "1" : "0") + ",pl=" +
               (b.pathLenConstraintPresent ? std::to_string(b.getPathLenConstraint()) : "-");
    }

    std::string subjectKeyIdentifier(OctetArray& der)
    {
        SubjectKeyIdentifier s;
        int rc = s.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string out = toHex(s.getValue());
        same("SubjectKeyIdentifier", der, s.doASNEncoding());
        return out;
    }

    std::string authorityKeyIdentifier(OctetArray& der)
    {
        AuthorityKeyIdentifier a;
        int rc = a.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string kid = a.getKeyIdentifier().getOctetLength() ? toHex(a.getKeyIdentifier()) : "-";
        OctetArray issuer(a.getAuthorityCertIssuer());
        std::string iss = issuer.getOctetLength() ? generalNames(issuer) : "-";
        std::string sn = a.getAuthorityCertSerialNumber().getOctetLength() ? toHex(a.getAuthorityCertSerialNumber()) : "-";
        same("AuthorityKeyIdentifier", der, a.doASNEncoding());
        return "kid=" + kid + ",iss=" + iss + ",sn=" + sn;
    }

    std::string extKeyUsage(OctetArray& der)
    {
        ExtKeyUsageSyntax e;
        int rc = e.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string out;
        for (int i = 0; i < e.getCounter(); ++i)
            out += (i ? "," : "") + std::string(e.getKeyPurposeId(i) ? e.getKeyPurposeId(i) : "#");
        same("ExtKeyUsageSyntax", der, e.doASNEncoding());
        return out;
    }

    std::string userNotice(OctetArray& der)
    {
        UserNotice u;
        int rc = u.doASNDecoding(der);
        if (rc != 0)
            return "un" + code(rc);
        std::string ref = "-";
        if (u.getNoticeRef().getOctetLength() > 0) {
            NoticeReference r;
            OctetArray refDer(u.getNoticeRef());
            rc = r.doASNDecoding(refDer);
            if (rc != 0)
                return "ref" + code(rc);
            ref = toHex(r.organization().getChoiceValue()) + "/";
            for (int i = 0; i < r.noticeNumbers().getCounter(); ++i) {
                qltoolkit::asnInteger n;
                n.setValue(r.noticeNumbers().getNoticeNumber(i));
                ref += (i ? "." : "") + std::to_string(n.getIntValue());
            }
        }
        std::string text = u.getExplicitText().getOctetLength() ? content(u.getExplicitText()) : "-";
        return "un:ref=" + ref + ",text=" + text;
    }

    std::string policyInformation(OctetArray& der)
    {
        PolicyInformation p;
        int rc = p.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string out = std::string(p.getPolicyIdentifier() ? p.getPolicyIdentifier() : "#") + "[";
        if (p.getPolicyQualifiers().getOctetLength() > 0) {
            PolicyQualifierInfos infos;
            OctetArray list(p.getPolicyQualifiers());
            rc = infos.doASNDecoding(list);
            if (rc != 0)
                return out + code(rc);
            for (int i = 0; i < infos.getCounter(); ++i) {
                PolicyQualifierInfo info;
                rc = info.doASNDecoding(infos.getPolicyQualifierInfo(i));
                if (rc != 0)
                    return out + code(rc);
                same("PolicyQualifierInfo", infos.getPolicyQualifierInfo(i), info.doASNEncoding());
                std::string id = info.getPolicyQualifierId() ? info.getPolicyQualifierId() : "";
                Qualifier q;
                rc = q.doASNDecoding(info.getQualifier());
                out += i ? "|" : "";
                if (id == "1.3.6.1.5.5.7.2.1" && rc == 0 && q.getIdentifierName() == cPSuri)
                    out += "cps:" + content(q.getChoiceValue());
                else if (id == "1.3.6.1.5.5.7.2.2" && rc == 0 && q.getIdentifierName() == ::userNotice)
                    out += userNotice(q.getChoiceValue());
                else
                    out += "?" + id + code(rc);
            }
            same("PolicyQualifierInfos", list, infos.doASNEncoding());
        }
        same("PolicyInformation", der, p.doASNEncoding());
        return out + "]";
    }

    std::string policies(OctetArray& der)
    {
        certificatePolicies c;
        int rc = c.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string out;
        for (int i = 0; i < c.getCounter(); ++i)
            out += (i ? ";" : "") + policyInformation(c.getPolicyInformations(i));
        same("certificatePolicies", der, c.doASNEncoding());
        return out;
    }

    std::string mappings(OctetArray& der)
    {
        PolicyMappings m;
        int rc = m.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string out;
        for (int i = 0; i < m.getCounter(); ++i) {
            PolicyMapping one;
            rc = one.doASNDecoding(m.getPolicyMapping(i));
            if (rc != 0)
                return out + code(rc);
            out += (i ? ";" : "") + toText(one.getIssuerDomainPolicy()) + ">" + toText(one.getSubjectDomainPolicy());
            same("PolicyMapping", m.getPolicyMapping(i), one.doASNEncoding());
        }
        same("PolicyMappings", der, m.doASNEncoding());
        return out;
    }

    std::string policyConstraints(OctetArray& der)
    {
        PolicyConstraints p;
        int rc = p.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string out = "req=" + (p.requireExplicitPolicyPresent ? std::to_string(p.getRequireExplicitPolicy()) : "-") +
                          ",inh=" + (p.inhibitPolicyMappingPresent ? std::to_string(p.getInhibitPolicyMapping()) : "-");
        same("PolicyConstraints", der, p.doASNEncoding());
        return out;
    }

    std::string subtrees(OctetArray& list)
    {
        GeneralSubtrees s;
        int rc = s.doASNDecoding(list);
        if (rc != 0)
            return code(rc);
        std::string out;
        for (int i = 0; i < s.getCounter(); ++i) {
            GeneralSubtree one;
            rc = one.doASNDecoding(s.getGeneralSubtree(i));
            if (rc != 0)
                return out + code(rc);
            same("GeneralSubtree", s.getGeneralSubtree(i), one.doASNEncoding());
            out += (i ? "," : "") + generalName(one.getBase());
        }
        same("GeneralSubtrees", list, s.doASNEncoding());
        return out;
    }

    std::string nameConstraints(OctetArray& der)
    {
        NameConstraints n;
        int rc = n.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        OctetArray permitted(n.getPermittedSubtrees()), excluded(n.getExcludedSubtrees());
        std::string out = "p=" + (n.permittedSubtreesPresent ? subtrees(permitted) : "-") +
                          ";x=" + (n.excludedSubtreesPresent ? subtrees(excluded) : "-");
        // The explicit form written here reads back to the same lists.
        NameConstraints again;
        rc = again.doASNDecoding(n.doASNEncoding());
        if (rc != 0 || toHex(again.getPermittedSubtrees()) != toHex(permitted) ||
            toHex(again.getExcludedSubtrees()) != toHex(excluded))
            problems.push_back("NameConstraints round trip " + toHex(der));
        return out;
    }

    std::string distributionPoint(OctetArray& der)
    {
        DistributionPoint d;
        int rc = d.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string full = "-", rel = "-", reasons = "-", iss = "-";
        OctetArray name(d.getDistributionPoint());
        if (name.getOctetLength() > 0) {
            DistributionPointName n;
            OctetArray copy(name);
            rc = n.doASNDecoding(copy);
            if (rc != 0)
                return "dpn" + code(rc);
            if (n.getIdentifierName() == fullName) {
                // The class keeps the first name; the list is read whole here.
                full = generalNames(name, false);
                GeneralNames all(name);
                if (toHex(all.getGeneralName(0)) != toHex(n.getChoiceValue()))
                    problems.push_back("DistributionPointName first name " + toHex(name));
            } else {
                rel = toHex(n.getChoiceValue());
            }
        }
        if (d.getReasons().getOctetLength() > 0) {
            qltoolkit::asnBitString bits;
            OctetArray r(d.getReasons());
            if (bits.doASNDecoding(r) != 0)
                return "reasons#";
            OctetArray& v = bits.getValue();
            reasons.clear();
            for (int bit = 1; bit <= 8; ++bit) {
                int byte = bit / 8;
                if (byte < v.getOctetLength() && (v.getOctetValue()[byte] & (0x80 >> (bit % 8))))
                    reasons += (reasons.empty() ? "" : ".") + std::to_string(bit);
            }
        }
        if (d.getCRLIssuer().getOctetLength() > 0) {
            OctetArray issuer(d.getCRLIssuer());
            iss = generalNames(issuer);
        }
        // Reasons and CRL issuer are written in the toolkit's explicit form.
        if (d.getReasons().getOctetLength() == 0 && d.getCRLIssuer().getOctetLength() == 0)
            same("DistributionPoint", der, d.doASNEncoding());
        return "full=" + full + ",rel=" + rel + ",reasons=" + reasons + ",iss=" + iss;
    }

    std::string distributionPoints(OctetArray& der)
    {
        CRLDistributionPoints c;
        int rc = c.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string out;
        for (int i = 0; i < c.getCounter(); ++i)
            out += (i ? ";" : "") + distributionPoint(c.getDistributionPoint(i));
        same("CRLDistributionPoints", der, c.doASNEncoding());
        return out;
    }

    std::string accessDescriptions(OctetArray& der)
    {
        AuthorityInfoAccessSyntax a;
        int rc = a.doASNDecoding(der);
        if (rc != 0)
            return code(rc);
        std::string out;
        for (int i = 0; i < a.getCounter(); ++i) {
            AccessDescription d;
            rc = d.doASNDecoding(a.getAccessDescription(i));
            if (rc != 0)
                return out + code(rc);
            same("AccessDescription", a.getAccessDescription(i), d.doASNEncoding());
            out += (i ? ";" : "") + std::string(d.getAccessMethod() ? d.getAccessMethod() : "#") + "@" +
                   generalName(d.getAccessLocation());
        }
        same("AuthorityInfoAccessSyntax", der, a.doASNEncoding());
        return out;
    }

    static std::string toText(const OctetArray& a)
    {
        return std::string(reinterpret_cast<const char*>(a.getOctetValue() ? a.getOctetValue()
                                                                           : reinterpret_cast<const unsigned char*>("")),
                           static_cast<size_t>(a.getOctetLength()));
    }

    // The reading of one extension value by its OID ("" for an OID the
    // toolkit does not model).
    std::string read(const std::string& oid, OctetArray& der)
    {
        if (oid == "2.5.29.17" || oid == "2.5.29.18" || oid == "2.5.29.29")
            return generalNames(der);
        if (oid == "2.5.29.15")
            return keyUsage(der);
        if (oid == "2.5.29.19")
            return basicConstraints(der);
        if (oid == "2.5.29.14")
            return subjectKeyIdentifier(der);
        if (oid == "2.5.29.35")
            return authorityKeyIdentifier(der);
        if (oid == "2.5.29.37")
            return extKeyUsage(der);
        if (oid == "2.5.29.32")
            return policies(der);
        if (oid == "2.5.29.33")
            return mappings(der);
        if (oid == "2.5.29.36")
            return policyConstraints(der);
        if (oid == "2.5.29.30")
            return nameConstraints(der);
        if (oid == "2.5.29.31" || oid == "2.5.29.46")
            return distributionPoints(der);
        if (oid == "1.3.6.1.5.5.7.1.1" || oid == "1.3.6.1.5.5.7.1.11")
            return accessDescriptions(der);
        return "";
    }
};

} // namespace exttest

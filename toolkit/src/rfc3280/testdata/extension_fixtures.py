#!/usr/bin/env python3
"""Extension values built with Python's cryptography (and, for the types it
does not build, written out here byte by byte), one per line:

    name <TAB> DER hex

Long lists of 25 entries, name constraints with three subtrees in the
implicit tagging of RFC 5280, and the malformed values the readers must
refuse.
"""
from cryptography import x509
from cryptography.x509.oid import AuthorityInformationAccessOID, ObjectIdentifier
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata"))
from asn1der import oid, seq, tlv  # noqa: E402

N = 25


def host(i):
    return "n%02d.example" % i


fixtures = {
    "names25": x509.SubjectAlternativeName([x509.DNSName(host(i)) for i in range(N)]).public_bytes(),
    "purposes25": x509.ExtendedKeyUsage(
        [ObjectIdentifier("1.2.3.4.%d" % i) for i in range(N)]).public_bytes(),
    "policies25": x509.CertificatePolicies(
        [x509.PolicyInformation(ObjectIdentifier("1.2.3.5.%d" % i), None) for i in range(N)]).public_bytes(),
    "qualifiers25": x509.CertificatePolicies([x509.PolicyInformation(
        ObjectIdentifier("1.2.3.6"), ["http://%s/cps" % host(i) for i in range(N)])]).public_bytes(),
    "numbers25": x509.CertificatePolicies([x509.PolicyInformation(
        ObjectIdentifier("1.2.3.7"),
        [x509.UserNotice(x509.NoticeReference("org", list(range(N))), None)])]).public_bytes(),
    "points25": x509.CRLDistributionPoints([x509.DistributionPoint(
        [x509.UniformResourceIdentifier("http://%s/crl" % host(i))], None, None, None)
        for i in range(N)]).public_bytes(),
    "subtrees25": x509.NameConstraints(
        permitted_subtrees=[x509.DNSName(host(i)) for i in range(N)], excluded_subtrees=None).public_bytes(),
    "access25": x509.AuthorityInformationAccess([x509.AccessDescription(
        AuthorityInformationAccessOID.OCSP, x509.UniformResourceIdentifier("http://%s/ocsp" % host(i)))
        for i in range(N)]).public_bytes(),
    # cryptography of this release builds neither of these two.
    "mappings25": seq(*[seq(oid("1.2.3.8.%d" % i), oid("1.2.3.9.%d" % i)) for i in range(N)]),
    "attributes25": seq(*[seq(oid("2.5.4.%d" % (i + 100)), tlv(0x31, tlv(0x13, b"v%d" % i)))
                          for i in range(N)]),
    # Three subtrees in each list, directly inside the [0] and [1] tags.
    "constraints3": x509.NameConstraints(
        permitted_subtrees=[x509.DNSName("a.example"), x509.RFC822Name("b@example"),
                            x509.UniformResourceIdentifier("c.example")],
        excluded_subtrees=[x509.DNSName("x.example"), x509.DNSName("y.example"),
                           x509.DNSName("z.example")]).public_bytes(),
    # Key usage without a value byte.
    "keyUsageEmpty": tlv(0x03, b"\x00"),
    # Broken basic constraints: a second element that is no INTEGER, a lone
    # element that is neither BOOLEAN nor INTEGER, three elements.
    "bcSecondNotInteger": seq(tlv(0x01, b"\xff"), tlv(0x04, b"\x05")),
    "bcLoneOctets": seq(tlv(0x04, b"\xff")),
    "bcThree": seq(tlv(0x01, b"\xff"), tlv(0x02, b"\x01"), tlv(0x02, b"\x02")),
    # The valid forms beside them.
    "bcEmpty": x509.BasicConstraints(ca=False, path_length=None).public_bytes(),
    "bcCA2": x509.BasicConstraints(ca=True, path_length=2).public_bytes(),
    "bcLoneInteger": seq(tlv(0x02, b"\x05")),
    # A distribution point list whose second entry is no SEQUENCE.
    "pointNotSequence": seq(
        seq(tlv(0xA0, tlv(0xA0, tlv(0x86, b"http://a.example/crl")))), tlv(0x04, b"\x00")),
}

for name, der in fixtures.items():
    print("%s\t%s" % (name, der.hex()))

#!/usr/bin/env python3
"""The certificate utilities' texts and facts of DER certificates, rendered
with Python's cryptography from the toolkit's rules, one "FILE|FIELD|VALUE"
line each (texts in CP949, written as hex):

  dn.subject, dn.issuer   first attribute of each RDN with a known label,
                          "label=value" parts, last RDN first, joined by
                          ","; a value holding "," is split at it and the
                          pieces change places like every other field
  rdn.subject             every attribute, the last first; an unknown type
                          gives an empty part
  ski, aki                key identifier hex, "-" when absent
  validity                notBefore and notAfter in Korean time, 12 digits
                          for a UTCTime, 14 for a GeneralizedTime
  eku                     first key purpose, "-" when absent
  bc                      basic-constraints text, "-" when absent
  type                    classification code
  dp                      distribution-point text, "-" when absent

With --names, edge-case Names instead (see names()).

Usage: certutil_oracle.py FILE... | --names
"""
import datetime
import sys
import warnings

from cryptography import x509
from cryptography.x509.oid import ExtensionOID

LABELS = [("2.5.4.6", "c="), ("2.5.4.10", "o="), ("2.5.4.11", "ou="), ("2.5.4.3", "cn="),
          ("1.2.840.113549.1.9.1", "e="), ("0.9.2342.19200300.100.1.25", "dc="),
          ("2.5.4.5", "serialNumber="), ("2.5.4.7", "l="), ("2.5.4.8", "s="),
          ("2.5.4.9", "street="), ("2.5.4.46", "dnQualifier=")]


def label(oid):
    for o, text in LABELS:
        if o == oid:
            return text
    return None


def value_text(attr):
    return attr.value.encode("cp949") if isinstance(attr.value, str) else bytes(attr.value)


def get_dn(name):
    parts = []
    for rdn in name.rdns:
        first = list(rdn)[0]
        lab = label(first.oid.dotted_string)
        if lab is not None:
            parts.append(lab.encode() + value_text(first))
    joined = b",".join(parts)
    return b",".join(reversed(joined.split(b",")))


def parse_rdn(name):
    text = None
    for rdn in name.rdns:
        for attr in rdn:
            lab = label(attr.oid.dotted_string)
            part = lab.encode() + value_text(attr) if lab is not None else b""
            text = part if text is None else part + b"," + text
    return text or b""


def element(buf, at):
    tag = buf[at]
    n = buf[at + 1]
    hdr = 2
    if n >= 0x80:
        k = n & 0x7F
        n = int.from_bytes(buf[at + 2:at + 2 + k], "big")
        hdr += k
    return tag, buf[at + hdr:at + hdr + n], at + hdr + n


def validity_forms(cert):
    """The tags (0x17 or 0x18) of notBefore and notAfter."""
    _, tbs, _ = element(cert.tbs_certificate_bytes, 0)
    at = 0
    tag, _, nxt = element(tbs, at)
    if tag == 0xA0:
        at = nxt
    for _ in range(3):   # serial, signature, issuer
        _, _, at = element(tbs, at)
    _, validity, _ = element(tbs, at)
    t1, _, nxt = element(validity, 0)
    t2, _, _ = element(validity, nxt)
    return t1, t2


def utc(cert, name):
    """A validity bound as a naive UTC time, with old and new cryptography."""
    value = getattr(cert, name + "_utc", None)
    return value.replace(tzinfo=None) if value is not None else getattr(cert, name)


def kst(t, tag):
    t = t + datetime.timedelta(hours=9)
    return t.strftime("%y%m%d%H%M%S" if tag == 0x17 else "%Y%m%d%H%M%S")


def ext(cert, oid):
    try:
        return cert.extensions.get_extension_for_oid(oid).value
    except x509.ExtensionNotFound:
        return None


def ku_byte(cert):
    ku = ext(cert, ExtensionOID.KEY_USAGE)
    if ku is None:
        return None
    der = ku.public_bytes()   # 03 len unused [bytes]
    return der[3] if len(der) > 3 else 0


def classify(cert, der):
    if cert.version == x509.Version.v1:
        return 5
    if cert.issuer.public_bytes() == cert.subject.public_bytes():
        return 4
    bc = ext(cert, ExtensionOID.BASIC_CONSTRAINTS)
    b = ku_byte(cert)
    if bc is not None:
        if bc.ca:
            return 3
        if b is None:
            return 3107
        return {0xC0: 1, 0xA0: 1, 0x20: 2}.get(b, 3066)
    if b is None:
        return 3107
    return {0xC0: 1, 0xA0: 1, 0x20: 2, 0x30: 2}.get(b, 3066)


def distribution_point(cert):
    """FULLNAME=URI of the only or last point; "" for a relative name or no
    name; "?" for a full name of another kind (not rendered here)."""
    dps = ext(cert, ExtensionOID.CRL_DISTRIBUTION_POINTS)
    if dps is None:
        return "-"
    point = list(dps)[-1]
    if point.full_name:
        first = point.full_name[0]
        if isinstance(first, x509.UniformResourceIdentifier):
            return ("FULLNAME=" + first.value).encode().hex()
        return "?"
    return ""


def names():
    """Edge-case Names: "name|DER hex|GetDN hex|ParseRelativeDistinguishedName hex"."""
    from cryptography.x509.name import _ASN1Type
    from cryptography.x509.oid import NameOID
    A = x509.NameAttribute
    cases = {
        "plain": x509.Name([A(NameOID.COUNTRY_NAME, "KR"), A(NameOID.ORGANIZATION_NAME, "X"),
                            A(NameOID.ORGANIZATIONAL_UNIT_NAME, "Y"), A(NameOID.COMMON_NAME, "Z")]),
        "comma": x509.Name([A(NameOID.COUNTRY_NAME, "KR"), A(NameOID.ORGANIZATION_NAME, "Alpha, Inc"),
                            A(NameOID.COMMON_NAME, "Z")]),
        "title": x509.Name([A(NameOID.ORGANIZATION_NAME, "X"), A(NameOID.TITLE, "T"),
                            A(NameOID.COMMON_NAME, "Z")]),
        "multi": x509.Name([x509.RelativeDistinguishedName([A(NameOID.COMMON_NAME, "A"),
                                                             A(NameOID.ORGANIZATION_NAME, "B")]),
                            x509.RelativeDistinguishedName([A(NameOID.COUNTRY_NAME, "KR")])]),
        "empty": x509.Name([]),
        "unknown": x509.Name([A(NameOID.TITLE, "T")]),
        "hangul": x509.Name([A(NameOID.COUNTRY_NAME, "KR"),
                             A(NameOID.ORGANIZATION_NAME, "\ud55c\uad6d", _type=_ASN1Type.BMPString),
                             A(NameOID.COMMON_NAME, "\ud64d\uae38\ub3d9")]),
        "long": x509.Name([A(NameOID.ORGANIZATIONAL_UNIT_NAME, "u%03d" % i) for i in range(60)] +
                          [A(NameOID.COMMON_NAME, "L" * 60)]),
        "many": x509.Name([A(NameOID.DOMAIN_COMPONENT, "d"), A(NameOID.EMAIL_ADDRESS, "a@b.kr"),
                           A(NameOID.SERIAL_NUMBER, "123"), A(NameOID.LOCALITY_NAME, "Seoul"),
                           A(NameOID.STATE_OR_PROVINCE_NAME, "S"), A(NameOID.STREET_ADDRESS, "St"),
                           A(NameOID.DN_QUALIFIER, "q")]),
    }
    for key, name in cases.items():
        print("|".join([key, name.public_bytes().hex(), get_dn(name).hex(), parse_rdn(name).hex()]))


def main():
    warnings.simplefilter("ignore")
    if sys.argv[1:] == ["--names"]:
        names()
        return
    for path in sys.argv[1:]:
        der = open(path, "rb").read()
        cert = x509.load_der_x509_certificate(der)
        out = []
        out.append(("dn.subject", get_dn(cert.subject).hex()))
        out.append(("dn.issuer", get_dn(cert.issuer).hex()))
        out.append(("rdn.subject", parse_rdn(cert.subject).hex()))
        ski = ext(cert, ExtensionOID.SUBJECT_KEY_IDENTIFIER)
        out.append(("ski", ski.digest.hex() if ski is not None else "-"))
        aki = ext(cert, ExtensionOID.AUTHORITY_KEY_IDENTIFIER)
        out.append(("aki", (aki.key_identifier or b"").hex() if aki is not None else "-"))
        f1, f2 = validity_forms(cert)
        out.append(("validity", kst(utc(cert, "not_valid_before"), f1) + " " +
                    kst(utc(cert, "not_valid_after"), f2)))
        eku = ext(cert, ExtensionOID.EXTENDED_KEY_USAGE)
        out.append(("eku", list(eku)[0].dotted_string if eku is not None and len(eku) else "-"))
        bc = ext(cert, ExtensionOID.BASIC_CONSTRAINTS)
        if bc is None:
            out.append(("bc", "-"))
        else:
            text = "Subject Type = " + ("CA " if bc.ca else "End Entity \n")
            text += "Path Length Constraint = " + (
                str(bc.path_length) if bc.path_length is not None else "None")
            out.append(("bc", text.encode().hex()))
        out.append(("type", str(classify(cert, der))))
        out.append(("dp", distribution_point(cert)))
        for field, value in out:
            print(path + "|" + field + "|" + value)


main()

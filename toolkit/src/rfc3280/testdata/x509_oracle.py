#!/usr/bin/env python3
"""Expectations for the certificate and CRL structure tests.

Usage: x509_oracle.py OUTDIR FILE...

For each certificate or CRL found in the FILEs (PEM blocks, or a DER file),
writes into OUTDIR:
  N.der          the DER as found
  N.exp          the DER the toolkit's encoder is to give back: v1
                 certificates gain an explicit version 0 and algorithm
                 identifiers without parameters gain NULL, except
                 ecdsa-with-SHA1 and ecdsa-with-SHA256
  N.tbs.exp      the same for the TBSCertificate or TBSCertList alone
  N.spki.exp     (certificates) the SubjectPublicKeyInfo, same rule
  N.entries      (CRLs read by Python's cryptography) one line per entry:
                 serial as two's-complement hex, revocation instant
and prints one manifest line per item, tab-separated:
  CERT N source version serial issuer subject notBefore notAfter spki exts iuid suid
  CRL  N source issuer thisUpdate nextUpdate entries exts
Fields come from Python's cryptography.x509 ('?' where it refuses the item)
and, for the unique identifiers, from pyasn1 ('-' when absent).
"""
import base64
import datetime
import os
import re
import sys
import warnings

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from pyasn1.codec.der import decoder as der_decoder
from pyasn1.type import namedtype, tag, univ

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata"))
from asn1der import read_tlv as tlv  # noqa: E402

ECDSA_NO_PARAMS = ("1.2.840.10045.4.1", "1.2.840.10045.4.3.2")


def elements(b):
    """The element TLVs of a constructed TLV b."""
    _, s, e = tlv(b, 0)
    out = []
    while s < e:
        _, cs, ce = tlv(b, s)
        out.append(b[s:ce])
        s = ce
    return out


def enc(t, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([t]) + length + content


def dotted(oid_tlv):
    _, s, e = tlv(oid_tlv, 0)
    c = oid_tlv[s:e]
    arcs, v = [], 0
    for x in c:
        v = (v << 7) | (x & 0x7F)
        if not x & 0x80:
            arcs.append(v)
            v = 0
    first = min(arcs[0] // 40, 2)
    return ".".join(str(a) for a in [first, arcs[0] - 40 * first] + arcs[1:])


def norm_alg(alg):
    parts = elements(alg)
    if len(parts) == 1 and not dotted(parts[0]).startswith(ECDSA_NO_PARAMS):
        parts.append(b"\x05\x00")
    return enc(0x30, b"".join(parts))


def norm_tbs_cert(tbs):
    parts = elements(tbs)
    if parts[0][0] != 0xA0:
        parts.insert(0, b"\xa0\x03\x02\x01\x00")
    parts[2] = norm_alg(parts[2])
    return enc(0x30, b"".join(parts)), parts[6]


def norm_tbs_crl(tbs):
    parts = elements(tbs)
    at = 1 if parts[0][0] == 0x02 else 0
    parts[at] = norm_alg(parts[at])
    return enc(0x30, b"".join(parts))


def norm_outer(der):
    parts = elements(der)
    parts[1] = norm_alg(parts[1])
    return enc(0x30, b"".join(parts))


def serial_hex(n):
    length = (n + (n < 0)).bit_length() // 8 + 1
    return n.to_bytes(length, "big", signed=True).hex()


def instant(obj, name):
    """The instant of a time attribute; older cryptography releases give
    naive UTC datetimes under the name without "_utc"."""
    dt = getattr(obj, name + "_utc", None) if hasattr(obj, name + "_utc") else getattr(obj, name)
    if dt is None:
        return None
    if dt.tzinfo is None:
        dt = dt.replace(tzinfo=datetime.timezone.utc)
    return str(int(dt.timestamp()))


def unique_ids(tbs):
    """issuerUniqueID and subjectUniqueID bytes (unused-bits octet first) by
    pyasn1, reading only the tail of the TBSCertificate."""
    tail_type = univ.Sequence(componentType=namedtype.NamedTypes(
        namedtype.OptionalNamedType("i", univ.BitString().subtype(
            implicitTag=tag.Tag(tag.tagClassContext, tag.tagFormatSimple, 1))),
        namedtype.OptionalNamedType("s", univ.BitString().subtype(
            implicitTag=tag.Tag(tag.tagClassContext, tag.tagFormatSimple, 2))),
        namedtype.OptionalNamedType("x", univ.Any().subtype(
            explicitTag=tag.Tag(tag.tagClassContext, tag.tagFormatConstructed, 3)))))
    parts = elements(tbs)
    start = 7 if parts[0][0] == 0xA0 else 6
    tail = parts[start:]
    value, _ = der_decoder.decode(enc(0x30, b"".join(tail)), asn1Spec=tail_type)
    out = []
    for name in ("i", "s"):
        comp = value.getComponentByName(name)
        if comp.isValue:
            unused = (8 - len(comp) % 8) % 8
            nbytes = (len(comp) + 7) // 8
            bits = (comp.asInteger() << unused).to_bytes(nbytes, "big")
            out.append(bytes([unused]).hex() + bits.hex())
        else:
            out.append("-")
    return out


def ext_list(exts):
    return ";".join("%s:%d" % (e.oid.dotted_string, 1 if e.critical else 0) for e in exts) or "none"


def items_of(path):
    data = open(path, "rb").read()
    blocks = re.findall(rb"-----BEGIN ([A-Z0-9 ]+)-----(.*?)-----END \1-----", data, re.S)
    if blocks:
        for label, body in blocks:
            kind = {b"CERTIFICATE": "CERT", b"X509 CERTIFICATE": "CERT", b"X509 CRL": "CRL"}.get(label)
            if kind:
                yield kind, base64.b64decode(b"".join(body.split()))
        return
    der = data[: tlv(data, 0)[2]] if len(data) > 2 else data
    try:
        x509.load_der_x509_certificate(der)
        yield "CERT", der
        return
    except Exception:
        pass
    try:
        x509.load_der_x509_crl(der)
        yield "CRL", der
        return
    except Exception:
        pass
    # Items cryptography refuses: told apart by their shape. A certificate
    # is SEQUENCE { TBS, AlgorithmIdentifier, BIT STRING } whose TBS holds
    # its times inside a Validity; a CRL's TBS holds thisUpdate itself.
    try:
        outer = elements(der)
        if len(outer) != 3 or outer[0][0] != 0x30 or outer[2][0] != 0x03:
            return
        tags = [e[0] for e in elements(outer[0])]
        yield ("CRL" if 0x17 in tags or 0x18 in tags else "CERT"), der
    except Exception:
        return


def shaped(der):
    """SEQUENCE { SEQUENCE, SEQUENCE { OID ... }, BIT STRING }"""
    try:
        outer = elements(der)
        return (len(outer) == 3 and outer[0][0] == 0x30 and outer[1][0] == 0x30 and
                outer[2][0] == 0x03 and elements(outer[1])[0][0] == 0x06)
    except Exception:
        return False


def main():
    warnings.simplefilter("ignore")
    outdir = sys.argv[1]
    n = 0
    for path in sys.argv[2:]:
        for kind, der in items_of(path):
            if not shaped(der):
                print("not a certificate or CRL: " + path, file=sys.stderr)
                continue
            der = der[: tlv(der, 0)[2]]
            name = os.path.join(outdir, str(n))
            open(name + ".der", "wb").write(der)
            tbs = elements(der)[0]
            open(name + ".exp", "wb").write(norm_outer(der))
            src = os.path.relpath(path, "/usr/lib/python3/dist-packages/cryptography_vectors/x509")
            if kind == "CERT":
                tbs_exp, spki = norm_tbs_cert(tbs)
                open(name + ".tbs.exp", "wb").write(tbs_exp)
                spki_parts = elements(spki)
                open(name + ".spki.exp", "wb").write(
                    enc(0x30, norm_alg(spki_parts[0]) + b"".join(spki_parts[1:])))
                fields = ["?"] * 8
                try:
                    c = x509.load_der_x509_certificate(der)
                    fields[0] = str(c.version.value)
                    fields[1] = serial_hex(c.serial_number)
                    fields[2] = c.issuer.public_bytes().hex()
                    fields[3] = c.subject.public_bytes().hex()
                    fields[4] = instant(c, "not_valid_before")
                    fields[5] = instant(c, "not_valid_after")
                    # cryptography shows an RSASSA-PSS key as a plain RSA key.
                    try:
                        if dotted(elements(spki)[0][2:]) == "1.2.840.113549.1.1.10":
                            raise ValueError("RSASSA-PSS key")
                        fields[6] = c.public_key().public_bytes(
                            serialization.Encoding.DER,
                            serialization.PublicFormat.SubjectPublicKeyInfo).hex()
                    except Exception:
                        pass
                    try:
                        fields[7] = ext_list(c.extensions)
                    except Exception:
                        pass
                except Exception:
                    fields = ["?"] * 8
                try:
                    fields += unique_ids(tbs)
                except Exception:
                    fields += ["?", "?"]
                print("\t".join(["CERT", str(n), src] + fields))
            else:
                open(name + ".tbs.exp", "wb").write(norm_tbs_crl(tbs))
                fields = ["?"] * 5
                try:
                    c = x509.load_der_x509_crl(der)
                    fields[0] = c.issuer.public_bytes().hex()
                    fields[1] = instant(c, "last_update")
                    fields[2] = instant(c, "next_update") or "none"
                    entries = list(c)
                    with open(name + ".entries", "w") as f:
                        for r in entries:
                            f.write("%s %s\n" % (serial_hex(r.serial_number), instant(r, "revocation_date")))
                    fields[3] = str(len(entries))
                    try:
                        fields[4] = ext_list(c.extensions)
                    except Exception:
                        pass
                except Exception:
                    fields = ["?"] * 5
                print("\t".join(["CRL", str(n), src] + fields))
            n += 1


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Fixtures for the certificate and CRL structure tests, made with Python's
cryptography and the openssl CLI into OUTDIR.

Usage: x509_fixtures.py OUTDIR [ENTRIES]

Files written, with expectations printed as "name value" lines:
  ext25.der        certificate with 25 extensions (OIDs 1.3.6.1.4.1.55555.N)
  rdn25.der        certificate whose subject has 25 RDNs, and whose issuer
                   is one RDN of 25 attributes
  bigoid.der       certificate whose key algorithm OID has 60 characters
  ec.der, rsa.der  certificates with a P-256 and an RSA-2048 key; ec.spki,
                   rsa.pkcs1 the keys as cryptography writes them
  p7certs.der      a degenerate SignedData of 12 certificates (openssl
                   crl2pkcs7); p7cert.N.der the certificates in bundle order
  nonext.der       CRL of 3 entries without nextUpdate (signed again)
  crlbig.der       CRL of ENTRIES entries (openssl ca -gencrl over an index)
"""
import datetime
import os
import subprocess
import sys
import warnings

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import NameOID

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata"))
from asn1der import oid  # noqa: E402
from asn1der import read_tlv as tlv  # noqa: E402
from asn1der import tlv as tlv_out  # noqa: E402

OUT = sys.argv[1]
ENTRIES = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
T0 = datetime.datetime(2020, 1, 1)
T1 = datetime.datetime(2049, 12, 31)


def path(name):
    return os.path.join(OUT, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def say(name, value):
    print("%s %s" % (name, value))


def elements(b):
    _, s, e = tlv(b, 0)
    out = []
    while s < e:
        ce = tlv(b, s)[2]
        out.append(b[s:ce])
        s = ce
    return out


KEY = ec.generate_private_key(ec.SECP256R1())


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def cert(subject, issuer=None, key=None, exts=()):
    key = key or KEY
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer or subject)
         .public_key(key.public_key()).serial_number(x509.random_serial_number())
         .not_valid_before(T0).not_valid_after(T1))
    for e in exts:
        b = b.add_extension(e, critical=False)
    return b.sign(KEY, hashes.SHA256())


def der(c):
    return c.public_bytes(serialization.Encoding.DER)


def main():
    warnings.simplefilter("ignore")
    # 25 extensions in a known order.
    exts = [x509.UnrecognizedExtension(x509.ObjectIdentifier("1.3.6.1.4.1.55555.%d" % i), bytes([4, 1, i]))
            for i in range(25)]
    write("ext25.der", der(cert(name("ext25"), exts=exts)))
    say("ext25", ";".join(e.oid.dotted_string for e in exts))

    # 25 RDNs, and one RDN of 25 attributes.
    subject = x509.Name([x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.COMMON_NAME, "rdn%02d" % i)])
                         for i in range(25)])
    issuer = x509.Name([x509.RelativeDistinguishedName(
        [x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "unit%02d" % i) for i in range(25)])])
    c = cert(subject, issuer)
    write("rdn25.der", der(c))
    say("rdn25.subject", ";".join(r.rfc4514_string() for r in c.subject.rdns))
    say("rdn25.issuer", ";".join(sorted(a.value for a in c.issuer.rdns[0])))

    # A key algorithm OID of 60 characters, put into a real certificate's TBS.
    big = "1.2.840.113549.1.1.1.123456789.987654321.123456789.987654321"
    assert len(big) == 60
    base = der(cert(name("bigoid")))
    outer = elements(base)
    tbs = elements(outer[0])
    tbs[6] = tlv_out(0x30, tlv_out(0x30, oid(big)) + tlv_out(0x03, b"\x00\x01\x02\x03"))
    write("bigoid.der", tlv_out(0x30, tlv_out(0x30, b"".join(tbs)) + outer[1] + outer[2]))
    say("bigoid", big)

    # Keys as the key algorithms take them.
    write("ec.der", der(cert(name("ec"))))
    write("ec.spki", KEY.public_key().public_bytes(serialization.Encoding.DER,
                                                   serialization.PublicFormat.SubjectPublicKeyInfo))
    rkey = rsa.generate_private_key(65537, 2048)
    write("rsa.der", der(cert(name("rsa"), key=rkey)))
    write("rsa.pkcs1", rkey.public_key().public_bytes(serialization.Encoding.DER,
                                                       serialization.PublicFormat.PKCS1))

    # 12 certificates in one SignedData, in bundle order.
    bundle = b""
    for i in range(12):
        c = der(cert(name("set%02d" % i)))
        write("p7cert.%d.der" % i, c)
        bundle += subprocess.run(["openssl", "x509", "-inform", "DER"], input=c, check=True,
                                 capture_output=True).stdout
    write("bundle.pem", bundle)
    subprocess.run(["openssl", "crl2pkcs7", "-nocrl", "-certfile", path("bundle.pem"), "-outform", "DER",
                    "-out", path("p7certs.der")], check=True)

    # A CRL with entries and no nextUpdate: built with one, which is then
    # taken out and the TBS signed again.
    b = (x509.CertificateRevocationListBuilder().issuer_name(name("crl")).last_update(T0)
         .next_update(T1))
    for serial in (11, 22, 33):
        b = b.add_revoked_certificate(x509.RevokedCertificateBuilder().serial_number(serial)
                                      .revocation_date(T0).build())
    crl = der(b.sign(KEY, hashes.SHA256()))
    outer = elements(crl)
    tbs = [e for e in elements(outer[0])]
    assert tbs[4][0] == 0x17 or tbs[4][0] == 0x18
    del tbs[4]
    tbs_der = tlv_out(0x30, b"".join(tbs))
    sig = KEY.sign(tbs_der, ec.ECDSA(hashes.SHA256()))
    write("nonext.der", tlv_out(0x30, tbs_der + outer[1] + tlv_out(0x03, b"\x00" + sig)))
    check = x509.load_der_x509_crl(open(path("nonext.der"), "rb").read())
    say("nonext", "%s %d" % ("none" if check.next_update is None else "some", len(list(check))))

    # A CRL of ENTRIES entries from openssl ca -gencrl over a generated index.
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", path("ca.key"), "-out", path("ca.pem"), "-subj", "/CN=big crl", "-days", "30"],
                   check=True, capture_output=True)
    with open(path("index.txt"), "w") as f:
        for i in range(ENTRIES):
            f.write("R\t491231235959Z\t200101000000Z\t%06X\tunknown\t/CN=e%d\n" % (0x100000 + i, i))
    with open(path("crlnumber"), "w") as f:
        f.write("01\n")
    with open(path("ca.cnf"), "w") as f:
        f.write("[ca]\ndefault_ca=d\n[d]\ndatabase=%s\ncrlnumber=%s\ncertificate=%s\nprivate_key=%s\n"
                "default_md=sha256\ndefault_crl_days=30\n" % (path("index.txt"), path("crlnumber"),
                                                             path("ca.pem"), path("ca.key")))
    subprocess.run(["openssl", "ca", "-gencrl", "-config", path("ca.cnf"), "-out", path("crlbig.pem")],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "crl", "-in", path("crlbig.pem"), "-outform", "DER", "-out", path("crlbig.der")],
                   check=True)
    say("crlbig", ENTRIES)


if __name__ == "__main__":
    main()

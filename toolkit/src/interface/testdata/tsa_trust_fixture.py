#!/usr/bin/env python3
"""Signers for the time-stamp trust table, written as <name>.pem and
<name>.key into the folder given:

  root        the trusted root (RSA-2048)
  other_root  a root the caller does not trust, named like root
  tsa         issued by root: extended key usage timeStamping alone,
              critical; key usage digitalSignature, nonRepudiation
  self_made   the same content, self-signed
  eku_plain   as tsa, extended key usage not critical
  eku_two     as tsa, timeStamping and codeSigning
  other_tsa   as tsa, issued by other_root
  expired     as tsa, valid until two days ago
  ica         an intermediate CA issued by root
  ica_tsa     as tsa, issued by ica

usage: tsa_trust_fixture.py <folder>
"""
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

D = sys.argv[1]
NOW = datetime.datetime.now(datetime.timezone.utc)


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "KR"),
                      x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Quellon Trust"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def save(label, cert, key):
    with open(os.path.join(D, label + ".pem"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(D, label + ".key"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


def root(label, key):
    ski = x509.SubjectKeyIdentifier.from_public_key(key.public_key())
    serial = x509.random_serial_number()
    cert = (x509.CertificateBuilder().subject_name(name("Trust Root")).issuer_name(name("Trust Root"))
            .public_key(key.public_key()).serial_number(serial)
            .not_valid_before(NOW - datetime.timedelta(days=30))
            .not_valid_after(NOW + datetime.timedelta(days=3650))
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
            .add_extension(ski, critical=False)
            .add_extension(x509.AuthorityKeyIdentifier(ski.digest, [x509.DirectoryName(name("Trust Root"))], serial),
                           critical=False)
            .sign(key, hashes.SHA256()))
    save(label, cert, key)
    return cert


def tsa(label, issuer, issuer_key, key, ekus=(ExtendedKeyUsageOID.TIME_STAMPING,), critical=True,
        end=NOW + datetime.timedelta(days=3650)):
    b = (x509.CertificateBuilder().subject_name(name("Trust TSA " + label))
         .issuer_name(issuer.subject if issuer else name("Trust TSA " + label))
         .public_key(key.public_key()).serial_number(x509.random_serial_number())
         .not_valid_before(NOW - datetime.timedelta(days=20)).not_valid_after(end)
         .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=False)
         .add_extension(x509.KeyUsage(True, True, False, False, False, False, False, False, False), critical=True)
         .add_extension(x509.ExtendedKeyUsage(list(ekus)), critical=critical)
         .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False))
    if issuer:
        # Key identifier, issuer name and serial: the form the link
        # verifier compares.
        kid = x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()).key_identifier
        b = b.add_extension(x509.AuthorityKeyIdentifier(kid, [x509.DirectoryName(issuer.issuer)],
                                                        issuer.serial_number), critical=False)
    save(label, b.sign(issuer_key if issuer else key, hashes.SHA256()), key)


def intermediate(label, issuer, issuer_key, key):
    ski = x509.SubjectKeyIdentifier.from_public_key(key.public_key())
    kid = x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()).key_identifier
    cert = (x509.CertificateBuilder().subject_name(name("Trust CA " + label)).issuer_name(issuer.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(NOW - datetime.timedelta(days=25))
            .not_valid_after(NOW + datetime.timedelta(days=3650))
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
            .add_extension(ski, critical=False)
            .add_extension(x509.AuthorityKeyIdentifier(kid, [x509.DirectoryName(issuer.issuer)],
                                                       issuer.serial_number), critical=False)
            .sign(issuer_key, hashes.SHA256()))
    save(label, cert, key)
    return cert


def main():
    root_key = rsa.generate_private_key(65537, 2048)
    other_key = rsa.generate_private_key(65537, 2048)
    key = rsa.generate_private_key(65537, 2048)
    r = root("root", root_key)
    o = root("other_root", other_key)
    tsa("tsa", r, root_key, key)
    tsa("self_made", None, key, key)
    tsa("eku_plain", r, root_key, key, critical=False)
    tsa("eku_two", r, root_key, key, ekus=(ExtendedKeyUsageOID.TIME_STAMPING, ExtendedKeyUsageOID.CODE_SIGNING))
    tsa("other_tsa", o, other_key, key)
    tsa("expired", r, root_key, key, end=NOW - datetime.timedelta(days=2))
    ica_key = rsa.generate_private_key(65537, 2048)
    i = intermediate("ica", r, root_key, ica_key)
    tsa("ica_tsa", i, ica_key, key)


main()

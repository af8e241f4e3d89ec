#!/usr/bin/python3
"""The toolkit's CMP fake CA (toolkit/src/rfc2510/testdata/fake_ca.py) with
the certificates it hands out shaped for a certificate store: an issued
certificate names a CA the store files sets under (o=Korvel), and a renewed
one starts now and lasts two years, so it is never older than the set it
replaces and expires later.

  ca_peer.py FAKE_CA ARGS...    runs fake_ca.py ARGS... with those changes
"""
import datetime
import importlib
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import NameOID


def load(path):
    # Imported by its folder, so the fake runs as the same module it is
    # when started on its own.
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    return importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def certificate(key, signer_key, issuer, name, serial, days, start):
    now = datetime.datetime.utcnow() - datetime.timedelta(minutes=start)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name),
                         x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Korvel")])
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(key)
            .serial_number(serial).not_valid_before(now)
            .not_valid_after(now + datetime.timedelta(days=days)).sign(signer_key, hashes.SHA256()))
    return cert.public_bytes(serialization.Encoding.DER)


def main():
    fake = load(sys.argv[1])

    def issue_for(spki, folder, signer, serial):
        ca = x509.load_der_x509_certificate(open(folder + "/ca.der", "rb").read())
        return certificate(serialization.load_der_public_key(spki), signer, ca.subject, "issued", serial, 365, 1)

    def upd_issue(key, signer_key, signer_cert_der, serial):
        signer = x509.load_der_x509_certificate(signer_cert_der)
        return certificate(key, signer_key, signer.subject, "renewed", serial, 730, 0)

    fake.issue_for = issue_for
    fake.upd_issue = upd_issue
    return fake.main([sys.argv[1]] + sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())

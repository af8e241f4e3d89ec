#!/usr/bin/python3
"""The toolkit's CMP fake CA (toolkit/src/rfc2510/testdata/fake_ca.py) with
the certificates it hands out shaped for a certificate store: an issued
certificate names a CA the store files sets under (o=Korvel) and carries the
national policy with its CA's key identifier, issuer and serial number,
and a renewed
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

# The personal-certificate policy of the national PKI, as the store's sets carry it.
POLICY = "1.2.410.200004.5.4.1.1"


def load(path):
    # Imported by its folder, so the fake runs as the same module it is
    # when started on its own.
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    return importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def authority_key_id(ca):
    """The CA's key identifier with its issuer and serial number, as the
    national CAs name themselves in what they issue."""
    try:
        key_id = ca.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest
    except x509.ExtensionNotFound:
        key_id = x509.SubjectKeyIdentifier.from_public_key(ca.public_key()).digest
    return x509.AuthorityKeyIdentifier(key_id, [x509.DirectoryName(ca.issuer)], ca.serial_number)


def certificate(key, signer_key, issuer, name, serial, days, start, aki=None):
    now = datetime.datetime.utcnow() - datetime.timedelta(minutes=start)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name),
                         x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Korvel")])
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(key)
            .serial_number(serial).not_valid_before(now)
            .not_valid_after(now + datetime.timedelta(days=days))
            .add_extension(x509.CertificatePolicies([x509.PolicyInformation(x509.ObjectIdentifier(POLICY), None)]),
                           critical=False))
    if aki is not None:
        cert = cert.add_extension(aki, critical=False)
    return cert.sign(signer_key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)


def main():
    fake = load(sys.argv[1])

    def issue_for(spki, folder, signer, serial):
        ca = x509.load_der_x509_certificate(open(folder + "/ca.der", "rb").read())
        return certificate(serialization.load_der_public_key(spki), signer, ca.subject, "issued", serial, 365, 1,
                           authority_key_id(ca))

    def upd_issue(key, signer_key, signer_cert_der, serial):
        signer = x509.load_der_x509_certificate(signer_cert_der)
        return certificate(key, signer_key, signer.subject, "renewed", serial, 730, 0)

    fake.issue_for = issue_for
    fake.upd_issue = upd_issue
    return fake.main([sys.argv[1]] + sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())

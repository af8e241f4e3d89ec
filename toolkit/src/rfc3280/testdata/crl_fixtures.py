#!/usr/bin/env python3
"""CRLs for the CRL-engine tests, made with `openssl ca -gencrl` over the
certificates of link_hierarchy.py (LINKDIR), written into OUTDIR.

Usage: crl_fixtures.py LINKDIR OUTDIR

Each row is NAME.crl (DER). Unless named otherwise a row is issued by
"Quellon CA1" (ca.pem) for 2026-01-01 00:00Z .. 2026-02-01 00:00Z and lists
user.pem (serial 3001) with the row's reason. manifest.txt holds, per row,
what Python's cryptography reads of the CRL: NAME LISTED REASON EPOCH
(REASON "-" for none, EPOCH of the entry's revocationDate, 0 unlisted).
Also written: dp_user.der (a user certificate with a CRL distribution
point), big.crl (50,000 entries and late_user.der's serial, which sorts
last), small.crl (500 entries and the same), ca_rsa.der (the CA's RSAPrivateKey DER).
"""
import datetime
import os
import shutil
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization

LINK, OUT = sys.argv[1], sys.argv[2]
os.makedirs(OUT, exist_ok=True)


def sh(*args, cwd=OUT):
    subprocess.run(list(args), check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


for name in ("ca.pem", "ca.key", "root.pem", "root.key", "user.pem", "user_enc.pem",
             "ecroot.pem", "ecroot.key", "ecca.pem"):
    shutil.copy(os.path.join(LINK, name), os.path.join(OUT, name))

CNF = """
[ca]
default_ca = d
[d]
dir = .
database = $DB
new_certs_dir = .
serial = serial_crl
default_md = sha256
policy = p
crl_extensions = crl_ext
unique_subject = no
[p]
commonName = supplied
[crl_ext]
authorityKeyIdentifier = keyid:always,issuer:always
crlNumber_unused = 1
$IDP
"""

LAST, NEXT = "20260101000000Z", "20260201000000Z"


def gencrl(name, issuer, revoke, last=LAST, nxt=NEXT, idp=None, ext=""):
    """revoke: list of (certificate file, extra `openssl ca -revoke` args)."""
    db = "index_" + name + ".txt"
    open(os.path.join(OUT, db), "w").close()
    cnf = CNF.replace("$DB", db).replace("crlNumber_unused = 1\n", "")
    cnf = cnf.replace("$IDP", ext + "$IDP")
    cnf = cnf.replace("$IDP", "issuingDistributionPoint = critical,@idp\n[idp]\nfullname = URI:" + idp
                      if idp else "")
    with open(os.path.join(OUT, name + ".cnf"), "w") as f:
        f.write(cnf)
    with open(os.path.join(OUT, "serial_crl"), "w") as f:
        f.write("01\n")
    for cert, extra in revoke:
        sh("openssl", "ca", "-config", name + ".cnf", "-cert", issuer + ".pem", "-keyfile",
           issuer + ".key", "-revoke", cert, *extra)
    sh("openssl", "ca", "-gencrl", "-config", name + ".cnf", "-cert", issuer + ".pem",
       "-keyfile", issuer + ".key", "-crl_lastupdate", last, "-crl_nextupdate", nxt,
       "-out", name + ".pem")
    sh("openssl", "crl", "-in", name + ".pem", "-outform", "DER", "-out", name + ".crl")


ROWS = {
    "keyCompromise": ("ca", [("user.pem", ["-crl_reason", "keyCompromise"])]),
    "CACompromise": ("ca", [("user.pem", ["-crl_reason", "CACompromise"])]),
    "affiliationChanged": ("ca", [("user.pem", ["-crl_reason", "affiliationChanged"])]),
    "superseded": ("ca", [("user.pem", ["-crl_reason", "superseded"])]),
    "cessationOfOperation": ("ca", [("user.pem", ["-crl_reason", "cessationOfOperation"])]),
    "certificateHold": ("ca", [("user.pem", ["-crl_hold", "holdInstructionReject"])]),
    "removeFromCRL": ("ca", [("user.pem", ["-crl_reason", "removeFromCRL"])]),
    "unspecified": ("ca", [("user.pem", ["-crl_reason", "unspecified"])]),
    "noReason": ("ca", [("user.pem", [])]),
    "notListed": ("ca", [("user_enc.pem", ["-crl_reason", "keyCompromise"])]),
    "rootIssued": ("root", [("user.pem", ["-crl_reason", "keyCompromise"])]),
}


def main():
    for name, (issuer, revoke) in ROWS.items():
        gencrl(name, issuer, revoke)
    gencrl("generalized", "ca", [("user.pem", ["-crl_reason", "superseded"])],
           nxt="20600101000000Z")
    gencrl("ecIssuer", "ecroot", [("ecca.pem", ["-crl_reason", "keyCompromise"])])
    gencrl("idpOther", "ca", [("user.pem", ["-crl_reason", "keyCompromise"])],
           idp="http://other.example/ca.crl")
    # A delta CRL: the user is not in it, but it is not a complete list.
    gencrl("delta", "ca", [], ext="deltaCRL = critical,ASN1:INTEGER:1\n")
    # Lists of a narrower scope: CA certificates only, some reasons only.
    gencrl("idpCaOnly", "ca", [], idp="http://quellon.example/ca.crl\nonlyCA = TRUE")
    gencrl("idpSomeReasons", "ca", [],
           idp="http://quellon.example/ca.crl\nonlysomereasons = keyCompromise")
    gencrl("idpSame", "ca", [("user.pem", ["-crl_reason", "keyCompromise"])],
           idp="http://quellon.example/ca.crl")
    # A user certificate that names the CA's distribution point.
    with open(os.path.join(OUT, "dp.ext"), "w") as f:
        f.write("[ext]\nkeyUsage = critical,digitalSignature\n"
                "authorityKeyIdentifier = keyid:always,issuer:always\n"
                "crlDistributionPoints = URI:http://quellon.example/ca.crl\n")
    sh("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "dp_user.key",
       "-subj", "/C=KR/O=Quellon/CN=dp user", "-out", "dp_user.csr")
    sh("openssl", "x509", "-req", "-in", "dp_user.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
       "-set_serial", "3001", "-days", "3650", "-sha256", "-extfile", "dp.ext",
       "-extensions", "ext", "-out", "dp_user.pem")
    sh("openssl", "x509", "-in", "dp_user.pem", "-outform", "DER", "-out", "dp_user.der")
    # A user certificate whose serial sorts after every generated entry.
    sh("openssl", "x509", "-req", "-in", "dp_user.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
       "-set_serial", str(0x7FFFFFFF), "-days", "3650", "-sha256", "-extfile", "dp.ext",
       "-extensions", "ext", "-out", "late_user.pem")
    sh("openssl", "x509", "-in", "late_user.pem", "-outform", "DER", "-out", "late_user.der")
    # A wrong signature: the last signature byte of a valid CRL changed.
    der = bytearray(open(os.path.join(OUT, "keyCompromise.crl"), "rb").read())
    der[-1] ^= 0x01
    open(os.path.join(OUT, "badSignature.crl"), "wb").write(bytes(der))
    # Large lists: an index of generated entries, user.pem's serial last.
    for name, count in (("small", 500), ("big", 50000)):
        db = os.path.join(OUT, "index_" + name + ".txt")
        with open(db, "w") as f:
            for i in range(count):
                f.write("R\t300101000000Z\t251201000000Z,keyCompromise\t%X\tunknown\t/CN=x%d\n"
                        % (0x10000000 + i, i))
            f.write("R\t300101000000Z\t251201000000Z,superseded\t7FFFFFFF\tunknown\t/CN=late\n")
        with open(os.path.join(OUT, name + ".cnf"), "w") as f:
            f.write(CNF.replace("$DB", "index_" + name + ".txt").replace("$IDP", "")
                    .replace("crlNumber_unused = 1\n", ""))
        sh("openssl", "ca", "-gencrl", "-config", name + ".cnf", "-cert", "ca.pem",
           "-keyfile", "ca.key", "-crl_lastupdate", LAST, "-crl_nextupdate", NEXT,
           "-out", name + ".pem")
        sh("openssl", "crl", "-in", name + ".pem", "-outform", "DER", "-out", name + ".crl")
    key = serialization.load_pem_private_key(open(os.path.join(OUT, "ca.key"), "rb").read(), None)
    open(os.path.join(OUT, "ca_rsa.der"), "wb").write(key.private_bytes(
        serialization.Encoding.DER, serialization.PrivateFormat.TraditionalOpenSSL,
        serialization.NoEncryption()))
    user = x509.load_pem_x509_certificate(open(os.path.join(OUT, "user.pem"), "rb").read())
    ecca = x509.load_pem_x509_certificate(open(os.path.join(OUT, "ecca.pem"), "rb").read())
    with open(os.path.join(OUT, "manifest.txt"), "w") as f:
        for name in list(ROWS) + ["generalized", "ecIssuer", "idpOther", "idpSame"]:
            crl = x509.load_der_x509_crl(open(os.path.join(OUT, name + ".crl"), "rb").read())
            serial = (ecca if name == "ecIssuer" else user).serial_number
            entry = crl.get_revoked_certificate_by_serial_number(serial)
            reason, epoch = "-", 0
            if entry is not None:
                when = getattr(entry, "revocation_date_utc", None)
                if when is None:
                    when = entry.revocation_date.replace(tzinfo=datetime.timezone.utc)
                epoch = int(when.timestamp())
                try:
                    reason = entry.extensions.get_extension_for_class(x509.CRLReason).value.reason.name
                except x509.ExtensionNotFound:
                    pass
            f.write("%s %d %s %d\n" % (name, entry is not None, reason, epoch))


main()

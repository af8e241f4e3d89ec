#!/usr/bin/env python3
"""A root, a CA and users made with `openssl ca`, for the chain, CRL and
identity tests of the certificate management.

  make_chain_ca.py OUTDIR PORT

Writes into OUTDIR (every certificate names its issuer's key identifier,
name and serial in its authority key identifier):
  root.der                self-signed root CA
  ca.der                  CA under the root; CRL point http://127.0.0.1:PORT/root.crl
  good.der                user under the CA (national policy, CRL point
                          http://127.0.0.1:PORT/ca.crl, an identityData
                          otherName with the VID of IDN and RANDOM)
  expired.der             as good, expired a year ago
  revoked.der             as good, listed in ca.crl
  user.pbes2.key          the users' key as a PKCS#8 file (PBES2, SEED-CBC)
  root.crl, ca.crl        DER CRLs from `openssl ca -gencrl`
  names                   the CA file name of the users' CA and of the
                          root (AKI_SERIAL.der), one a line
  facts                   "idn random-hex password"
"""
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_npki import PASSWORD, POLICY, ca_file_name  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../toolkit/src/testdata"))
from asn1der import tlv as der  # noqa: E402

IDN = "8001011234567"
RANDOM = bytes(range(11, 31))

CNF = """
[ca]
default_ca = theca
[theca]
dir = {d}
database = {d}/{who}.db
new_certs_dir = {d}/new
serial = {d}/{who}.serial
crlnumber = {d}/{who}.crlnumber
default_md = sha256
default_crl_days = 30
policy = anything
unique_subject = no
copy_extensions = none
[anything]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = optional
[req]
distinguished_name = dn
[dn]
"""


def run(*args):
    p = subprocess.run(args, capture_output=True)
    if p.returncode != 0:
        sys.stderr.write(" ".join(args) + "\n" + p.stderr.decode(errors="replace"))
        raise SystemExit(1)
    return p.stdout


def vid():
    content = der(0x30, der(0x13, IDN.encode()) + der(0x03, b"\0" + RANDOM))
    return hashlib.sha256(hashlib.sha256(content).digest()).digest()


def config(d, who):
    open(os.path.join(d, who + ".db"), "w").close()
    open(os.path.join(d, who + ".serial"), "w").write("%02X%s\n" % (0x10 + len(who), os.urandom(7).hex()))
    open(os.path.join(d, who + ".crlnumber"), "w").write("01\n")
    path = os.path.join(d, who + ".cnf")
    open(path, "w").write(CNF.format(d=d, who=who))
    return path


def issue(d, issuer, name, subj, key, ext, start=None, end=None):
    cnf = os.path.join(d, issuer + ".cnf")
    ext_path = os.path.join(d, name + ".ext")
    open(ext_path, "w").write("[ext]\n" + ext)
    csr = os.path.join(d, name + ".csr")
    run("openssl", "req", "-new", "-key", key, "-out", csr, "-subj", "/CN=x", "-config", cnf)
    args = ["openssl", "ca", "-batch", "-notext", "-preserveDN", "-config", cnf, "-cert",
            os.path.join(d, issuer + ".pem"), "-keyfile", os.path.join(d, issuer + ".key"), "-in", csr, "-out",
            os.path.join(d, name + ".pem"), "-subj", subj, "-extfile", ext_path, "-extensions", "ext"]
    args += ["-startdate", start] if start else []
    args += ["-enddate", end] if end else ["-days", "365"]
    run(*args)
    run("openssl", "x509", "-in", os.path.join(d, name + ".pem"), "-outform", "DER", "-out",
        os.path.join(d, name + ".der"))


def main():
    d, port = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(os.path.join(d, "new"), exist_ok=True)
    base = "http://127.0.0.1:%s/" % port
    root_cnf = config(d, "root")
    config(d, "ca")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", os.path.join(d, "root.key"), "-out",
        os.path.join(d, "root.pem"), "-days", "3650", "-subj", "/C=KR/O=KISA/OU=Test Root/CN=Quellon Test Root",
        "-config", root_cnf, "-addext", "subjectKeyIdentifier=hash", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "x509", "-in", os.path.join(d, "root.pem"), "-outform", "DER", "-out", os.path.join(d, "root.der"))
    run("openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
        os.path.join(d, "ca.key"))
    issue(d, "root", "ca", "/C=KR/O=Korvel/OU=AccreditedCA/CN=Quellon Test CA", os.path.join(d, "ca.key"),
          "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
          "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always,issuer:always\n"
          "crlDistributionPoints=URI:" + base + "root.crl\n")
    key = os.path.join(d, "user.pem")
    run("openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key)
    user_ext = ("keyUsage=critical,digitalSignature,nonRepudiation\ncertificatePolicies=" + POLICY + "\n"
                "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always,issuer:always\n"
                "crlDistributionPoints=URI:" + base + "ca.crl\n"
                "subjectAltName=otherName:1.2.410.200004.10.1.1;SEQUENCE:idData\n"
                "[idData]\nrealName=FORMAT:UTF8,UTF8String:Hong\nuserInfo=SEQUENCE:userInfo\n"
                "[userInfo]\nentry=SEQUENCE:vidAttr\n[vidAttr]\ntype=OID:1.2.410.200004.10.1.1.1\n"
                "value=SEQUENCE:vid\n[vid]\nhashAlg=SEQUENCE:hashAlg\n"
                "virtualID=EXPLICIT:0,FORMAT:HEX,OCTETSTRING:" + vid().hex() + "\n"
                "[hashAlg]\nalgorithm=OID:2.16.840.1.101.3.4.2.1\n")
    issue(d, "ca", "good", "/C=KR/O=Korvel/OU=personal/CN=Good User", key, user_ext)
    issue(d, "ca", "expired", "/C=KR/O=Korvel/OU=personal/CN=Expired User", key, user_ext, start="200101000000Z",
          end="210101000000Z")
    issue(d, "ca", "revoked", "/C=KR/O=Korvel/OU=personal/CN=Revoked User", key, user_ext)
    run("openssl", "ca", "-config", os.path.join(d, "ca.cnf"), "-cert", os.path.join(d, "ca.pem"), "-keyfile",
        os.path.join(d, "ca.key"), "-revoke", os.path.join(d, "revoked.pem"))
    for who in ("root", "ca"):
        pem = os.path.join(d, who + ".crl.pem")
        run("openssl", "ca", "-gencrl", "-config", os.path.join(d, who + ".cnf"), "-cert",
            os.path.join(d, who + ".pem"), "-keyfile", os.path.join(d, who + ".key"), "-out", pem)
        run("openssl", "crl", "-in", pem, "-outform", "DER", "-out", os.path.join(d, who + ".crl"))
    run("openssl", "pkcs8", "-topk8", "-in", key, "-v2", "seed-cbc", "-v2prf", "hmacWithSHA1", "-outform", "DER",
        "-passout", "pass:" + PASSWORD, "-out", os.path.join(d, "user.pbes2.key"), "-provider", "legacy",
        "-provider", "default")
    with open(os.path.join(d, "names"), "w") as f:
        f.write(ca_file_name(os.path.join(d, "good.der")) + "\n")
        f.write(ca_file_name(os.path.join(d, "ca.der")) + "\n")
    with open(os.path.join(d, "facts"), "w") as f:
        f.write("%s %s %s\n" % (IDN, RANDOM.hex(), PASSWORD))


if __name__ == "__main__":
    main()

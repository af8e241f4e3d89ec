#!/usr/bin/env python3
"""Certificates for the link-verification tests, made with the openssl CLI
(req, ca, x509) into OUTDIR, with Python's cryptography for the few values
openssl will not write (wrong identifiers, a forged signature).

Usage: link_hierarchy.py OUTDIR

A Korean-profile three-level RSA-2048/SHA-256 hierarchy:
  root.der   self-signed by `openssl ca -selfsign`, valid 1950-01-01 (a
             UTCTime "50...") to 2055-01-01 (a GeneralizedTime)
  ca.der     by `openssl ca`, 2025-01-01 00:00:00Z to 2035-01-01 00:00:00Z,
             pathlen 0, AKI with key id, issuer and serial
  user.der   by `openssl x509 -req`: key usage 0xC0, identityData SAN,
             certificate policy 1.2.410.200004.5.1.1.5
and variations of one link each (see VARIANTS below), a root whose name
needs a long-form length (longroot.der, longca.der), an EC hierarchy
(P-256 root, P-384 CA, P-256 user, ecdsa-with-SHA256/SHA384), and an
e = 3 issuer (e3ca.der, e3user.der) with e3forged.der: e3user's TBS with a
cube-root signature whose block is 00 01 FF*8 00 DigestInfo garbage.
Every certificate is also written as NAME.pem.
"""
import os
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata"))
from asn1der import tlv  # noqa: E402
from asn1der import integer as der_int  # noqa: E402

OUT = sys.argv[1]


def path(name):
    return os.path.join(OUT, name)


def sh(*args):
    subprocess.run(list(args), check=True, cwd=OUT, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


CNF = """
[ca]
default_ca = ca_default
[ca_default]
dir = .
database = index_$NAME.txt
new_certs_dir = .
serial = serial_$NAME
default_md = $MD
policy = policy_any
unique_subject = no
copy_extensions = none
[policy_any]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always,issuer:always
[ca_ext]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always,issuer:always
certificatePolicies = 1.2.410.200004.5.1.1.5
"""

USER_BASE = """
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always,issuer:always
certificatePolicies = 1.2.410.200004.5.1.1.5
"""

IDENTITY = """
subjectAltName = otherName:1.2.410.200004.10.1;SEQUENCE:identity
[identity]
realName = FORMAT:UTF8,UTF8:hong
userInfos = SEQUENCE:userInfos
[userInfos]
info = SEQUENCE:userInfo
[userInfo]
type = OID:1.2.410.200004.10.1.1
vid = SEQUENCE:vid
[vid]
hashAlg = SEQUENCE:hashAlg
virtualID = EXPLICIT:0,FORMAT:HEX,OCTETSTRING:00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF
[hashAlg]
alg = OID:2.16.840.1.101.3.4.2.1
"""

# name: (issuer, extension lines). Certificates under the CA unless named.
VARIANTS = {
    "user": ("ca", "keyUsage = critical,digitalSignature,nonRepudiation\n" + USER_BASE + IDENTITY),
    "user_enc": ("ca", "keyUsage = critical,keyEncipherment\n" + USER_BASE),
    "user_signenc": ("ca", "keyUsage = critical,digitalSignature,keyEncipherment\n" + USER_BASE),
    "user_eku10": ("ca", "keyUsage = critical,digitalSignature,nonRepudiation\n"
                   "extendedKeyUsage = 1.3.6.1.5.5.7.3.10\n" + USER_BASE),
    "user_eku98": ("ca", "keyUsage = critical,digitalSignature,nonRepudiation\n"
                   "extendedKeyUsage = 1.3.6.1.5.5.7.3.9,1.3.6.1.5.5.7.3.8\n" + USER_BASE),
    "user_ekubad": ("ca", "keyUsage = critical,digitalSignature,nonRepudiation\n"
                    "extendedKeyUsage = DER:3003020101\n" + USER_BASE),
    "user_policy10": ("ca", "keyUsage = critical,digitalSignature,nonRepudiation\n"
                      "subjectKeyIdentifier = hash\n"
                      "authorityKeyIdentifier = keyid:always,issuer:always\n"
                      "certificatePolicies = 1.2.410.200004.5.1.1.50\n"),
    # Identifiers openssl would not write, given as DER (see aki_values).
    "user_akiserial": ("ca", "keyUsage = critical,digitalSignature,nonRepudiation\n"
                       "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = DER:$AKI_SERIAL\n"),
    "user_akikeyid": ("ca", "keyUsage = critical,digitalSignature,nonRepudiation\n"
                      "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = DER:$AKI_KEYID\n"),
    "user_akiname": ("ca", "keyUsage = critical,digitalSignature,nonRepudiation\n"
                     "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = DER:$AKI_NAME\n"),
    "user_skibad": ("ca", "keyUsage = critical,digitalSignature,nonRepudiation\n"
                    "subjectKeyIdentifier = DER:0414" + "11" * 20 + "\n"
                    "authorityKeyIdentifier = keyid:always,issuer:always\n"),
    "tsa": ("ca", "keyUsage = critical,digitalSignature,nonRepudiation\n"
            "extendedKeyUsage = critical,timeStamping\n"
            "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = DER:$AKI_TSA\n"),
    "ca_cafalse": ("root", "basicConstraints = critical,CA:FALSE\n"
                   "keyUsage = critical,keyCertSign,cRLSign\n"
                   "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always,issuer:always\n"),
    "ca_pathlen1": ("root", "basicConstraints = critical,CA:TRUE,pathlen:1\n"
                    "keyUsage = critical,keyCertSign,cRLSign\n"
                    "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always,issuer:always\n"),
    "ca_nc": ("root", "basicConstraints = critical,CA:TRUE,pathlen:0\n"
              "keyUsage = critical,keyCertSign,cRLSign\n"
              "nameConstraints = critical,permitted;dirName:nc_dir\n"
              "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always,issuer:always\n"
              "[nc_dir]\nC = KR\nO = Quellon\n"),
}


def read_der(name):
    with open(path(name + ".der"), "rb") as f:
        return f.read()


def split_cert(der):
    """TBS, signature algorithm and signature TLVs of a certificate."""
    def element(buf, at):
        n = buf[at + 1]
        if n < 0x80:
            return at + 2 + n, buf[at:at + 2 + n]
        k = n & 0x7F
        length = int.from_bytes(buf[at + 2:at + 2 + k], "big")
        end = at + 2 + k + length
        return end, buf[at:end]
    _, outer = element(der, 0)
    hdr = 2 + (der[1] & 0x7F if der[1] & 0x80 else 0)
    at, tbs = element(der, hdr)
    at, alg = element(der, at)
    _, sig = element(der, at)
    return tbs, alg, sig


def save(name, der):
    with open(path(name + ".der"), "wb") as f:
        f.write(der)
    cert = x509.load_der_x509_certificate(der)
    with open(path(name + ".pem"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))


def to_der(name):
    sh("openssl", "x509", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der")


def ca_config(name, md):
    with open(path(name + ".cnf"), "w") as f:
        f.write(CNF.replace("$NAME", name).replace("$MD", md))
    open(path("index_" + name + ".txt"), "w").close()
    with open(path("serial_" + name), "w") as f:
        f.write("1000\n" if name == "root" else "2000\n")


def hierarchy():
    ca_config("root", "sha256")
    sh("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key",
       "-subj", "/C=KR/O=Quellon/OU=Root/CN=Quellon Root CA", "-out", "root.csr",
       "-config", "root.cnf")
    sh("openssl", "ca", "-batch", "-selfsign", "-config", "root.cnf", "-keyfile", "root.key",
       "-in", "root.csr", "-out", "root.pem", "-extensions", "root_ext",
       "-startdate", "19500101000000Z", "-enddate", "20550101000000Z", "-notext")
    to_der("root")
    sh("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
       "-subj", "/C=KR/O=Quellon/OU=CA/CN=Quellon CA1", "-out", "ca.csr", "-config", "root.cnf")
    sh("openssl", "ca", "-batch", "-config", "root.cnf", "-cert", "root.pem", "-keyfile",
       "root.key", "-in", "ca.csr", "-out", "ca.pem", "-extensions", "ca_ext",
       "-startdate", "20250101000000Z", "-enddate", "20350101000000Z", "-notext")
    to_der("ca")
    values = aki_values()
    serial = 3000
    for name, (issuer, ext) in VARIANTS.items():
        serial += 1
        for key, value in values.items():
            ext = ext.replace("$" + key, value)
        with open(path(name + ".ext"), "w") as f:
            f.write("[ext]\n" + ext)
        # The variations share two keys: RSA key generation is the slow part.
        key = "shared_ca" if name.startswith("ca_") else "shared_user"
        if not os.path.exists(path(key + ".key")):
            sh("openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
               "-out", key + ".key")
        sh("openssl", "req", "-new", "-key", key + ".key",
           "-subj", "/C=KR/O=Quellon/OU=Users/CN=" + name, "-out", name + ".csr",
           "-config", "root.cnf")
        sh("openssl", "x509", "-req", "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey",
           issuer + ".key", "-set_serial", str(serial), "-days", "3650", "-sha256",
           "-extfile", name + ".ext", "-extensions", "ext", "-out", name + ".pem")
        to_der(name)


def aki_values():
    """AuthorityKeyIdentifier values for certificates under the CA: right
    but for the serial number, the key id, or the authority's name (a
    leading part of the root's common name), and one for the TSA without
    the authority's name."""
    root = x509.load_der_x509_certificate(read_der("root"))
    ca = x509.load_der_x509_certificate(read_der("ca"))
    keyid = ca.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest

    def aki(kid, name_der, serial):
        return tlv(0x30, tlv(0x80, kid) + tlv(0xA1, tlv(0xA4, name_der)) +
                   tlv(0x82, der_int(serial)[2:])).hex()
    short = x509.Name.from_rfc4514_string("CN=Quellon Root C,OU=Root,O=Quellon,C=KR")
    return {
        "AKI_SERIAL": aki(keyid, root.subject.public_bytes(), ca.serial_number + 1),
        "AKI_KEYID": aki(b"\x22" * 20, root.subject.public_bytes(), ca.serial_number),
        "AKI_NAME": aki(keyid, short.public_bytes(), ca.serial_number),
        # Key id and serial number without the authority's name.
        "AKI_TSA": tlv(0x30, tlv(0x80, keyid) + tlv(0x82, der_int(ca.serial_number)[2:])).hex(),
    }


def long_names():
    """longroot.der, a self-signed root whose name takes more than 127
    bytes (a long-form DER length), and longca.der under it."""
    long = "/C=KR/O=" + "O" * 60 + "/OU=" + "U" * 60 + "/CN=" + "Long Root " + "R" * 50
    sh("openssl", "req", "-x509", "-new", "-key", "shared_ca.key", "-subj", long, "-days", "3650",
       "-sha256", "-config", "root.cnf", "-extensions", "root_ext", "-set_serial", "4001",
       "-out", "longroot.pem")
    to_der("longroot")
    with open(path("longca.ext"), "w") as f:
        f.write(CNF[CNF.index("[ca_ext]"):].replace("[ca_ext]", "[ext]"))
    sh("openssl", "req", "-new", "-key", "shared_user.key", "-subj", "/C=KR/O=Quellon/CN=Long CA",
       "-out", "longca.csr", "-config", "root.cnf")
    sh("openssl", "x509", "-req", "-in", "longca.csr", "-CA", "longroot.pem", "-CAkey",
       "shared_ca.key", "-set_serial", "4002", "-days", "3650", "-sha256", "-extfile",
       "longca.ext", "-extensions", "ext", "-out", "longca.pem")
    to_der("longca")


def flipped_signature():
    der = bytearray(read_der("user"))
    der[-1] ^= 0x01
    save("user_badsig", bytes(der))


def ec_hierarchy():
    ca_config("ecroot", "sha256")
    sh("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
       "-nodes", "-keyout", "ecroot.key", "-subj", "/C=KR/O=Quellon/CN=EC Root",
       "-out", "ecroot.csr", "-config", "ecroot.cnf")
    sh("openssl", "ca", "-batch", "-selfsign", "-config", "ecroot.cnf", "-keyfile", "ecroot.key",
       "-in", "ecroot.csr", "-out", "ecroot.pem", "-extensions", "root_ext",
       "-startdate", "20250101000000Z", "-enddate", "20450101000000Z", "-notext")
    to_der("ecroot")
    sh("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384",
       "-nodes", "-keyout", "ecca.key", "-subj", "/C=KR/O=Quellon/CN=EC CA",
       "-out", "ecca.csr", "-config", "ecroot.cnf")
    sh("openssl", "ca", "-batch", "-config", "ecroot.cnf", "-cert", "ecroot.pem", "-keyfile",
       "ecroot.key", "-in", "ecca.csr", "-out", "ecca.pem", "-extensions", "ca_ext",
       "-startdate", "20250101000000Z", "-enddate", "20450101000000Z", "-notext")
    to_der("ecca")
    with open(path("ecuser.ext"), "w") as f:
        f.write("[ext]\nkeyUsage = critical,digitalSignature,nonRepudiation\n" + USER_BASE)
    sh("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
       "-nodes", "-keyout", "ecuser.key", "-subj", "/C=KR/O=Quellon/CN=EC User",
       "-out", "ecuser.csr", "-config", "ecroot.cnf")
    sh("openssl", "x509", "-req", "-in", "ecuser.csr", "-CA", "ecca.pem", "-CAkey", "ecca.key",
       "-set_serial", "77", "-days", "3650", "-sha384", "-extfile", "ecuser.ext",
       "-extensions", "ext", "-out", "ecuser.pem")
    to_der("ecuser")


def icbrt(n):
    x = 1 << ((n.bit_length() + 2) // 3 + 1)
    while True:
        y = (2 * x + n // (x * x)) // 3
        if y >= x:
            return x
        x = y


def e3():
    ca_config("e3ca", "sha256")
    sh("openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
       "-pkeyopt", "rsa_keygen_pubexp:3", "-out", "e3ca.key")
    sh("openssl", "req", "-new", "-key", "e3ca.key", "-subj", "/C=KR/O=Quellon/CN=E3 CA",
       "-out", "e3ca.csr", "-config", "e3ca.cnf")
    sh("openssl", "ca", "-batch", "-selfsign", "-config", "e3ca.cnf", "-keyfile", "e3ca.key",
       "-in", "e3ca.csr", "-out", "e3ca.pem", "-extensions", "root_ext",
       "-startdate", "20250101000000Z", "-enddate", "20450101000000Z", "-notext")
    to_der("e3ca")
    with open(path("e3user.ext"), "w") as f:
        f.write("[ext]\nkeyUsage = critical,digitalSignature,nonRepudiation\n" + USER_BASE)
    sh("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "e3user.key",
       "-subj", "/C=KR/O=Quellon/CN=E3 User", "-out", "e3user.csr", "-config", "e3ca.cnf")
    sh("openssl", "x509", "-req", "-in", "e3user.csr", "-CA", "e3ca.pem", "-CAkey", "e3ca.key",
       "-set_serial", "99", "-days", "3650", "-sha256", "-extfile", "e3user.ext",
       "-extensions", "ext", "-out", "e3user.pem")
    to_der("e3user")

    # Bleichenbacher's forgery: 00 01 FF*8 00 DigestInfo, then garbage that
    # makes the whole block a perfect cube's top bits.
    ca = x509.load_der_x509_certificate(read_der("e3ca"))
    numbers = ca.public_key().public_numbers()
    assert numbers.e == 3
    k = (numbers.n.bit_length() + 7) // 8
    tbs, alg, _ = split_cert(read_der("e3user"))
    h = hashes.Hash(hashes.SHA256())
    h.update(tbs)
    digest_info = bytes.fromhex("3031300d060960864801650304020105000420") + h.finalize()
    prefix = b"\x00\x01" + b"\xff" * 8 + b"\x00" + digest_info
    garbage_bits = (k - len(prefix)) * 8
    target = int.from_bytes(prefix, "big") << garbage_bits
    s = icbrt(target)
    while True:
        block = pow(s, 3).to_bytes(k, "big")
        if block.startswith(prefix):
            break
        s += 1
    assert pow(s, 3) < numbers.n
    forged_sig = tlv(0x03, b"\x00" + s.to_bytes(k, "big"))
    body = tbs + alg + forged_sig
    with open(path("e3forged.der"), "wb") as f:
        f.write(tlv(0x30, body))


def main():
    os.makedirs(OUT, exist_ok=True)
    hierarchy()
    long_names()
    flipped_signature()
    ec_hierarchy()
    e3()


main()

#!/usr/bin/env python3
"""Certificates and envelopes for the certificate-object tests, made with
the openssl command (openssl ca -utf8 for the national profile) in the
folder given as the only argument. Writes, besides the PEM/DER files,
"index.txt": one line per made file, "<name> <facts>" where facts are
key=value words the tests read (idn, random hex, expected times).

Variants of the national profile: policy 1.2.410.200004.5.4.1.1 with a CPS
pointer and a user notice, an identityData otherName carrying the VID,
authority key identifier with key id, issuer and serial."""
import datetime
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata"))
from asn1der import tlv as der  # noqa: E402

IDN = "8001011234567"
REAL_NAME = "홍길동"
OU_KOREAN = "개인"


def run(args, **kw):
    p = subprocess.run(args, capture_output=True, **kw)
    if p.returncode != 0:
        sys.stderr.write(" ".join(args) + "\n" + p.stderr.decode(errors="replace"))
        raise SystemExit(1)
    return p.stdout


def vid(idn, random, hash_name):
    content = der(0x30, der(0x13, idn.encode()) + der(0x03, b"\0" + random))
    h = hashlib.new(hash_name)
    h.update(hashlib.new(hash_name, content).digest())
    return h.digest()


HASH_OIDS = {"sha1": "1.3.14.3.2.26", "sha256": "2.16.840.1.101.3.4.2.1",
             "sha384": "2.16.840.1.101.3.4.2.2"}

CA_CNF = """
[ca]
default_ca = theca
[theca]
dir = {d}
database = {d}/db.txt
new_certs_dir = {d}/newcerts
serial = {d}/serial.txt
default_md = sha256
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


class Maker:
    def __init__(self, d):
        self.d = d
        os.makedirs(d + "/newcerts", exist_ok=True)
        open(d + "/db.txt", "w").close()
        open(d + "/serial.txt", "w").write("7F01\n")
        open(d + "/ca.cnf", "w").write(CA_CNF.format(d=d))
        self.index = []
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key",
             "-out", d + "/ca.pem", "-days", "3650", "-utf8", "-subj",
             "/C=KR/O=Quellon Test/OU=Accredited CA/CN=Quellon Test CA", "-config", d + "/ca.cnf",
             "-addext", "subjectKeyIdentifier=hash", "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        self.key(d + "/user.key", "rsa:2048")

    def key(self, path, kind):
        if kind.startswith("ec:"):
            run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:" + kind[3:],
                 "-out", path])
        else:
            run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                 "rsa_keygen_bits:" + kind.split(":")[1], "-out", path])

    def issue(self, name, ext, subj=None, key=None, start=None, end=None, facts=""):
        d = self.d
        key = key or d + "/user.key"
        subj = subj or "/C=KR/O=yessign/OU=%s/OU=Quellon Bank/CN=%s()0011223344556677" % (OU_KOREAN, REAL_NAME)
        open(d + "/%s.ext" % name, "w").write(ext)
        run(["openssl", "req", "-new", "-key", key, "-out", d + "/%s.csr" % name, "-utf8",
             "-subj", "/CN=x", "-config", d + "/ca.cnf"])
        args = ["openssl", "ca", "-batch", "-utf8", "-notext", "-preserveDN", "-config", d + "/ca.cnf",
                "-cert", d + "/ca.pem", "-keyfile", d + "/ca.key", "-in", d + "/%s.csr" % name,
                "-out", d + "/%s.pem" % name, "-subj", subj, "-extfile", d + "/%s.ext" % name,
                "-extensions", "ext"]
        args += ["-startdate", start] if start else []
        args += ["-enddate", end] if end else ["-days", "365"]
        run(args)
        run(["openssl", "x509", "-in", d + "/%s.pem" % name, "-outform", "DER", "-out", d + "/%s.der" % name])
        self.index.append("%s %s" % (name, facts))


def national_ext(random, hash_name="sha256", policies=("1.2.410.200004.5.4.1.1",), trailing=False,
                 user_info=True, extra=""):
    v = vid(IDN, random, hash_name) + (b"\x00" if trailing else b"")
    pol = ", ".join("@pol%d" % i for i in range(len(policies)))
    lines = ["[ext]",
             "authorityKeyIdentifier = keyid:always, issuer:always",
             "subjectKeyIdentifier = hash",
             "keyUsage = critical, digitalSignature, nonRepudiation",
             "certificatePolicies = ia5org, " + pol,
             "subjectAltName = otherName:1.2.410.200004.10.1.1;SEQUENCE:idData",
             "crlDistributionPoints = URI:ldap://ldap.quellon.test:389/cn=CRL1p1dp42?certificateRevocationList",
             "authorityInfoAccess = caIssuers;URI:http://ca.quellon.test/ca.der, OCSP;URI:http://ocsp.quellon.test:4612",
             extra,
             "[idData]",
             "realName = FORMAT:UTF8,UTF8String:" + REAL_NAME]
    if user_info:
        lines += ["userInfo = SEQUENCE:userInfo",
                  "[userInfo]",
                  "entry = SEQUENCE:vidAttr",
                  "[vidAttr]",
                  "type = OID:1.2.410.200004.10.1.1.1",
                  "value = SEQUENCE:vid",
                  "[vid]",
                  "hashAlg = SEQUENCE:hashAlg",
                  "virtualID = EXPLICIT:0,FORMAT:HEX,OCTETSTRING:" + v.hex(),
                  "[hashAlg]",
                  "algorithm = OID:" + HASH_OIDS[hash_name]]
    for i, p in enumerate(policies):
        lines += ["[pol%d]" % i, "policyIdentifier = " + p]
        if i == 0:
            lines += ["CPS.1 = https://www.quellon.test/cps.html",
                      "userNotice.1 = @notice%d" % i,
                      "[notice%d]" % i,
                      "explicitText = UTF8:이 인증서는 공인인증서입니다"]
    return "\n".join(lines) + "\n"


def ts(t):
    """openssl ca date text of an aware UTC time."""
    return t.strftime("%Y%m%d%H%M%SZ") if t.year >= 2050 or t.year < 1950 else t.strftime("%y%m%d%H%M%SZ")


def main():
    d = os.path.abspath(sys.argv[1])
    m = Maker(d)
    r = bytes(range(1, 21))
    facts = "idn=%s random=%s" % (IDN, r.hex())
    m.issue("national", national_ext(r), facts=facts)
    m.issue("twopolicies", national_ext(r, policies=("1.2.410.200004.5.4.1.1", "2.16.840.1.113733.1.7.23.3")), facts=facts)
    m.issue("sha1vid", national_ext(r, "sha1"), facts=facts)
    m.issue("sha384vid", national_ext(r, "sha384"), facts=facts)
    m.issue("trailingvid", national_ext(r, trailing=True), facts=facts)
    m.issue("nouserinfo", national_ext(r, user_info=False), facts=facts)
    m.issue("y2051", national_ext(r), start="991231150000Z", end="20511231150000Z",
            facts="notBefore=2000-01-01_00:00:00 notAfter=2052-01-01_00:00:00")
    # Many and long values: key usages beyond the usual bytes, 25 policies
    # with long identifiers, long URIs, 25 purposes, 25 extensions.
    long_arc = ".".join(str(200000000 + i) for i in range(5))
    pols = ["1.2.410.200004.5.4.1.%d.%s" % (i, long_arc) for i in range(25)]
    extra = "\n".join(["extendedKeyUsage = " + ", ".join("1.3.6.1.4.1.311.%d.%s" % (i, long_arc) for i in range(25))] +
                      ["1.2.3.4.5.%d = ASN1:NULL" % i for i in range(12)])
    bulk = national_ext(r, policies=pols, extra=extra).replace(
        "keyUsage = critical, digitalSignature, nonRepudiation", "keyUsage = keyAgreement, decipherOnly").replace(
        "URI:ldap://ldap.quellon.test", "URI:ldap://" + "l" * 300 + ".quellon.test").replace(
        "OCSP;URI:http://ocsp.quellon.test:4612", "OCSP;URI:http://" + "o" * 150 + ".test:4612")
    ous = "".join("/OU=Organisational unit number %02d of a long name" % i for i in range(14))
    m.issue("bulk", bulk, subj="/C=KR/O=yessign" + ous + "/CN=" + "n" * 60, facts=facts)
    m.issue("digsig", "[ext]\nkeyUsage = digitalSignature\nbasicConstraints = critical, CA:TRUE\n")
    m.issue("pathlen0", "[ext]\nbasicConstraints = critical, CA:TRUE, pathlen:0\nkeyUsage = keyCertSign, cRLSign, digitalSignature\n")
    m.issue("endentity", "[ext]\nbasicConstraints = CA:FALSE\n")
    for curve in ("prime256v1", "secp384r1", "secp224r1", "secp521r1"):
        m.key(d + "/%s.key" % curve, "ec:" + curve)
        m.issue("ec_" + curve, "[ext]\nkeyUsage = digitalSignature\n", key=d + "/%s.key" % curve)

    # Validity relative to now, for the day counts.
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    h = datetime.timedelta(hours=1)
    spans = {"expired": (now - 48 * h, now - datetime.timedelta(seconds=60)),
             "in36h": (now - 10 * h, now + 36 * h),
             "future": (now + h, now + 48 * h),
             "old1999": (datetime.datetime(1999, 6, 1, 12, 0, 0, tzinfo=datetime.timezone.utc), now + 30 * 24 * h)}
    for name, (a, b) in spans.items():
        m.issue(name, "[ext]\nkeyUsage = digitalSignature\n", start=ts(a), end=ts(b),
                facts="nb=%d na=%d" % (a.timestamp(), b.timestamp()))

    # Key-management certificates and key files for the envelopes.
    for bits in (2048, 3072):
        km = "km%d" % bits
        m.key(d + "/%s.key" % km, "rsa:%d" % bits)
        m.issue(km, "[ext]\nkeyUsage = keyEncipherment\n", key=d + "/%s.key" % km)
        run(["openssl", "pkcs8", "-topk8", "-in", d + "/%s.key" % km, "-outform", "DER", "-out",
             d + "/%s.p8" % km, "-v2", "des3", "-v2prf", "hmacWithSHA1", "-iter", "2048",
             "-passout", "pass:kmpassword1"])
    open(d + "/index.txt", "w").write("\n".join(m.index) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Certificate-store fixtures made with the openssl CLI.

Writes into OUTDIR:
  ca.pem, ca.key            a test CA
  <name>.der                user certificates (policy 1.2.410.200004.5.4.1.1)
  <name>.seed.key           the private key in the PBES1-style SEED form
                            (1.2.410.200004.1.15: PBKDF1-SHA1, SEED-CBC)
  <name>.pbes2.key          the private key from openssl pkcs8 -v2 seed-cbc
  <name>.pem                the private key in clear (PKCS#8 PEM)
  <name>.pfx                signing pair as a legacy PFX
  password                  the password of every key file and PFX
Names: sign (cn=Hong Gildong,o=Korvel), km (its key-management pair),
other (o=Example Org: CA code 14), hostile (a DN naming a path);
older.der: sign's subject and key, issued two years earlier (python3
cryptography, signed by the same CA).
sign-sha1.der, sign-sha384.der: sign's subject and key, signed by the CA
with sha1WithRSA and sha384WithRSA.
A chain for the CA lookups, each certificate naming its issuer's key
identifier and serial number in its authority key identifier:
  chain-root.der            a self-signed root CA
  chain-ca.der              a CA under it (no certificate policy)
  chain-user.der            a user under that CA (policy as above)
  chain-dotdot.der          a user whose o= is ".." (an unknown policy)
  chain.names               the CA file names of chain-user (CA) and of
                            chain-ca (root): AKI_SERIAL.der as python3
                            cryptography reads them, the serial as the
                            signed 32-bit value of its last four octets
  chain-km.der              chain-user's key-management certificate
  chain-user.seed.key, chain-km.seed.key
                            their keys (a whole set that verifies with
                            chain-root in the trust-root folder and chain-ca
                            as NPKI/Korvel/<first line of chain.names>)
  chain-renew.der, .pfx     chain-user's name issued again under chain-ca
                            (the PFX carries chain-ca)
  chain-renew.seed.key      and its key
  chain-older.der, .pfx     chain-user's name and key under chain-ca, valid
                            from 30 days before it (python3 cryptography;
                            the PFX carries chain-ca)
  rogue-ca.der              a self-made CA named like chain-ca
  rogue-user.der, .pfx      chain-user's name under rogue-ca (the PFX
                            carries rogue-ca)
kcdsa.der, kcdsa.seed.key
                            a KCDSA signing certificate (key OID
                            1.2.410.200004.1.21, cn=Kim Kcdsa,o=Korvel)
                            under the CA and its key, made by
                            toolkit/src/pkcs12/testdata/kcdsa_cert.py
kcdsa-old.der, kcdsa-old.seed.key
                            the same under the older key OID
                            1.2.410.200004.1.1 (cn=Kim Kcdsa Old)
ec.*                        an EC P-256 signing pair (cn=Choi Ec), as sign
ec521.*, ec521-other.*      EC P-521 signing pairs (cn=Choi Ec Large, cn=Seo
                            Ec Large): a kind of key the core signs with none of
The key-management certificates (km, chain-km) have keyEncipherment as
their only key usage, so a set exported as a PFX imports back.
"""
import datetime
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../toolkit/src/testdata"))
from asn1der import integer, oid, tlv  # noqa: E402

PASSWORD = "Passw0rd!q"
POLICY = "1.2.410.200004.5.4.1.1"


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def pbkdf1_sha1(password, salt, count, length):
    d = password + salt
    for _ in range(count):
        d = hashlib.sha1(d).digest()
    return d[:length]


def seed_key_file(pkcs8_der, out, tmp):
    """PBES1-style SEED key file: key = DK[0:16], IV = SHA1(DK[16:20])[:16]."""
    salt = os.urandom(8)
    count = 2048
    dk = pbkdf1_sha1(PASSWORD.encode(), salt, count, 20)
    key, iv = dk[:16], hashlib.sha1(dk[16:20]).digest()[:16]
    plain = os.path.join(tmp, "plain.der")
    enc = os.path.join(tmp, "enc.bin")
    with open(plain, "wb") as f:
        f.write(pkcs8_der)
    run("openssl", "enc", "-e", "-seed-cbc", "-K", key.hex(), "-iv", iv.hex(), "-in", plain, "-out", enc,
        "-provider", "legacy", "-provider", "default")
    ct = open(enc, "rb").read()
    alg = tlv(0x30, oid("1.2.410.200004.1.15") + tlv(0x30, tlv(0x04, salt) + integer(count)))
    with open(out, "wb") as f:
        f.write(tlv(0x30, alg + tlv(0x04, ct)))
    os.remove(plain)
    os.remove(enc)


SIGN_USAGE = "keyUsage=critical,digitalSignature,nonRepudiation"
KM_USAGE = "keyUsage=critical,keyEncipherment"


def make_user(d, name, subj, days_before=1, days=365, usage=SIGN_USAGE, curve=None):
    key = os.path.join(d, name + ".pem")
    if curve:
        run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:" + curve, "-out", key)
    else:
        run("openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key)
    csr = os.path.join(d, name + ".csr")
    run("openssl", "req", "-new", "-key", key, "-subj", subj, "-out", csr)
    ext = os.path.join(d, name + ".ext")
    with open(ext, "w") as f:
        f.write("certificatePolicies=" + POLICY + "\n" + usage + "\n")
    pem = os.path.join(d, name + ".crt")
    run("openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(d, "ca.pem"), "-CAkey",
        os.path.join(d, "ca.key"), "-CAcreateserial", "-days", str(days), "-extfile", ext, "-out", pem,
        "-sha256")
    run("openssl", "x509", "-in", pem, "-outform", "DER", "-out", os.path.join(d, name + ".der"))
    pk8 = subprocess.run(["openssl", "pkcs8", "-topk8", "-nocrypt", "-in", key, "-outform", "DER"], check=True,
                         capture_output=True).stdout
    seed_key_file(pk8, os.path.join(d, name + ".seed.key"), d)
    run("openssl", "pkcs8", "-topk8", "-in", key, "-v2", "seed-cbc", "-v2prf", "hmacWithSHA1", "-outform", "DER",
        "-passout", "pass:" + PASSWORD, "-out", os.path.join(d, name + ".pbes2.key"), "-provider", "legacy",
        "-provider", "default")
    run("openssl", "pkcs12", "-export", "-legacy", "-in", pem, "-inkey", key, "-passout", "pass:" + PASSWORD,
        "-out", os.path.join(d, name + ".pfx"))
    for tmp in (csr, ext):
        os.remove(tmp)


def key_files(d, name, key):
    """name.seed.key from the PEM key."""
    pk8 = subprocess.run(["openssl", "pkcs8", "-topk8", "-nocrypt", "-in", key, "-outform", "DER"], check=True,
                         capture_output=True).stdout
    seed_key_file(pk8, os.path.join(d, name + ".seed.key"), d)


def pfx_of(d, name, key, certfile=None):
    """name.pfx: name.crt with its key, and the certificates of certfile."""
    args = ["openssl", "pkcs12", "-export", "-legacy", "-in", os.path.join(d, name + ".crt"), "-inkey", key,
            "-passout", "pass:" + PASSWORD, "-out", os.path.join(d, name + ".pfx")]
    if certfile:
        args += ["-certfile", certfile]
    run(*args)


def sign_chain(d, name, subj, issuer, ext_lines):
    key = os.path.join(d, name + ".key")
    run("openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key)
    csr = os.path.join(d, name + ".csr")
    run("openssl", "req", "-new", "-key", key, "-subj", subj, "-out", csr)
    ext = os.path.join(d, name + ".ext")
    with open(ext, "w") as f:
        lines = ext_lines + ["subjectKeyIdentifier=hash", "authorityKeyIdentifier=keyid:always,issuer:always"]
        f.write("\n".join(lines) + "\n")
    pem = os.path.join(d, name + ".crt")
    run("openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(d, issuer + ".crt"), "-CAkey",
        os.path.join(d, issuer + ".key"), "-set_serial", "0x" + os.urandom(16).hex(), "-days", "365", "-extfile",
        ext, "-out", pem, "-sha256")
    run("openssl", "x509", "-in", pem, "-outform", "DER", "-out", os.path.join(d, name + ".der"))
    for tmp in (csr, ext):
        os.remove(tmp)


def ca_file_name(der_path):
    from cryptography import x509
    cert = x509.load_der_x509_certificate(open(der_path, "rb").read())
    aki = cert.extensions.get_extension_for_class(x509.AuthorityKeyIdentifier).value
    n = aki.authority_cert_serial_number
    serial = n.to_bytes(n.bit_length() // 8 + 1, "big")
    last4 = int.from_bytes(serial[-4:], "big")
    if len(serial) >= 4 and last4 >= 1 << 31:
        last4 -= 1 << 32
    return aki.key_identifier.hex() + "_" + str(last4) + ".der"


CHAIN_USER = "/C=KR/O=Korvel/OU=personal/CN=Lee Sunsin"
CA_USAGE = "keyUsage=critical,keyCertSign,cRLSign"


def make_chain(d):
    root = os.path.join(d, "chain-root")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", root + ".key", "-out", root + ".crt",
        "-subj", "/C=KR/O=KISA/OU=Korea Certification Authority Central/CN=Test Root CA", "-days", "3650",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", CA_USAGE, "-addext", "subjectKeyIdentifier=hash")
    run("openssl", "x509", "-in", root + ".crt", "-outform", "DER", "-out", root + ".der")
    sign_chain(d, "chain-ca", "/C=KR/O=Korvel/OU=AccreditedCA/CN=Korvel Test CA 2", "chain-root",
               ["basicConstraints=critical,CA:TRUE", CA_USAGE])
    # A whole set under the chain: signing and key-management pairs.
    sign_chain(d, "chain-user", CHAIN_USER, "chain-ca", ["certificatePolicies=" + POLICY, SIGN_USAGE])
    sign_chain(d, "chain-km", CHAIN_USER, "chain-ca", ["certificatePolicies=" + POLICY, KM_USAGE])
    for name in ("chain-user", "chain-km"):
        key_files(d, name, os.path.join(d, name + ".key"))
    # The same name issued again under the chain, as a PFX.
    sign_chain(d, "chain-renew", CHAIN_USER, "chain-ca", ["certificatePolicies=" + POLICY, SIGN_USAGE])
    pfx_of(d, "chain-renew", os.path.join(d, "chain-renew.key"), os.path.join(d, "chain-ca.crt"))
    make_chain_older(d)
    key_files(d, "chain-renew", os.path.join(d, "chain-renew.key"))
    # The same name under a CA of someone's own making that copies the
    # chain CA's name, as a PFX carrying that CA.
    rogue = os.path.join(d, "rogue-ca")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", rogue + ".key", "-out", rogue + ".crt",
        "-subj", "/C=KR/O=Korvel/OU=AccreditedCA/CN=Korvel Test CA 2", "-days", "3650",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", CA_USAGE, "-addext", "subjectKeyIdentifier=hash")
    run("openssl", "x509", "-in", rogue + ".crt", "-outform", "DER", "-out", rogue + ".der")
    sign_chain(d, "rogue-user", CHAIN_USER, "rogue-ca", ["certificatePolicies=" + POLICY, SIGN_USAGE])
    pfx_of(d, "rogue-user", os.path.join(d, "rogue-user.key"), rogue + ".crt")
    sign_chain(d, "chain-dotdot", "/C=KR/O=../CN=Park", "chain-ca", ["certificatePolicies=1.3.6.1.4.1.55555.1"])
    with open(os.path.join(d, "chain.names"), "w") as f:
        f.write(ca_file_name(os.path.join(d, "chain-user.der")) + "\n")
        f.write(ca_file_name(os.path.join(d, "chain-ca.der")) + "\n")


def main():
    d = sys.argv[1]
    os.makedirs(d, exist_ok=True)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", os.path.join(d, "ca.key"), "-out",
        os.path.join(d, "ca.pem"), "-subj", "/C=kr/O=Korvel/OU=AccreditedCA/CN=Korvel Test CA", "-days", "3650")
    make_user(d, "sign", "/C=kr/O=Korvel/OU=personal/CN=Hong Gildong")
    make_user(d, "km", "/C=kr/O=Korvel/OU=personal/CN=Hong Gildong", usage=KM_USAGE)
    make_user(d, "other", "/C=kr/O=Example Org/CN=Kim")
    make_user(d, "hostile", "/C=kr/O=Korvel/CN=a\\/..\\/..\\/..\\/.bashrc")
    make_user(d, "ec", "/C=kr/O=Korvel/OU=personal/CN=Choi Ec", curve="P-256")
    make_user(d, "ec521", "/C=kr/O=Korvel/OU=personal/CN=Choi Ec Large", curve="P-521")
    make_user(d, "ec521-other", "/C=kr/O=Korvel/OU=personal/CN=Seo Ec Large", curve="P-521")
    make_older(d)
    make_rehashed(d)
    make_chain(d)
    make_kcdsa(d)
    with open(os.path.join(d, "password"), "w") as f:
        f.write(PASSWORD)


def make_older(d):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    ca_key = serialization.load_pem_private_key(open(os.path.join(d, "ca.key"), "rb").read(), None)
    ca = x509.load_pem_x509_certificate(open(os.path.join(d, "ca.pem"), "rb").read())
    sign = x509.load_der_x509_certificate(open(os.path.join(d, "sign.der"), "rb").read())
    now = datetime.datetime.now(datetime.timezone.utc)
    older = (x509.CertificateBuilder().subject_name(sign.subject).issuer_name(ca.subject)
             .public_key(sign.public_key()).serial_number(x509.random_serial_number())
             .not_valid_before(now - datetime.timedelta(days=730)).not_valid_after(now + datetime.timedelta(days=100))
             .add_extension(x509.CertificatePolicies([x509.PolicyInformation(x509.ObjectIdentifier(POLICY), None)]),
                            critical=False)
             .sign(ca_key, hashes.SHA256()))
    with open(os.path.join(d, "older.der"), "wb") as f:
        f.write(older.public_bytes(serialization.Encoding.DER))


def make_chain_older(d):
    """chain-user's name and key under chain-ca, issued 30 days earlier:
    a trusted certificate that is older than the stored one."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    ca_key = serialization.load_pem_private_key(open(os.path.join(d, "chain-ca.key"), "rb").read(), None)
    ca = x509.load_pem_x509_certificate(open(os.path.join(d, "chain-ca.crt"), "rb").read())
    user = x509.load_der_x509_certificate(open(os.path.join(d, "chain-user.der"), "rb").read())
    ski = ca.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest
    aki = x509.AuthorityKeyIdentifier(ski, [x509.DirectoryName(ca.issuer)], ca.serial_number)
    now = datetime.datetime.now(datetime.timezone.utc)
    older = (x509.CertificateBuilder().subject_name(user.subject).issuer_name(ca.subject)
             .public_key(user.public_key()).serial_number(x509.random_serial_number())
             .not_valid_before(now - datetime.timedelta(days=30)).not_valid_after(now + datetime.timedelta(days=300))
             .add_extension(x509.CertificatePolicies([x509.PolicyInformation(x509.ObjectIdentifier(POLICY), None)]),
                            critical=False)
             .add_extension(x509.KeyUsage(True, True, False, False, False, False, False, False, False), critical=True)
             .add_extension(x509.SubjectKeyIdentifier.from_public_key(user.public_key()), critical=False)
             .add_extension(aki, critical=False)
             .sign(ca_key, hashes.SHA256()))
    with open(os.path.join(d, "chain-older.crt"), "wb") as f:
        f.write(older.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(d, "chain-older.der"), "wb") as f:
        f.write(older.public_bytes(serialization.Encoding.DER))
    pfx_of(d, "chain-older", os.path.join(d, "chain-user.key"), os.path.join(d, "chain-ca.crt"))


def make_kcdsa(d):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "toolkit", "src", "pkcs12",
                          "testdata", "kcdsa_cert.py")
    run(sys.executable, script, d, os.path.join(d, "ca.pem"), os.path.join(d, "ca.key"), "1.2.410.200004.1.21",
        "kcdsa=/C=kr/O=Korvel/OU=personal/CN=Kim Kcdsa")
    seed_key_file(open(os.path.join(d, "kcdsa.p8"), "rb").read(), os.path.join(d, "kcdsa.seed.key"), d)
    os.remove(os.path.join(d, "kcdsa.p8"))
    run(sys.executable, script, d, os.path.join(d, "ca.pem"), os.path.join(d, "ca.key"), "1.2.410.200004.1.1",
        "kcdsa-old=/C=kr/O=Korvel/OU=personal/CN=Kim Kcdsa Old")
    seed_key_file(open(os.path.join(d, "kcdsa-old.p8"), "rb").read(), os.path.join(d, "kcdsa-old.seed.key"), d)
    os.remove(os.path.join(d, "kcdsa-old.p8"))


def make_rehashed(d):
    key = os.path.join(d, "sign.pem")
    csr = os.path.join(d, "rehashed.csr")
    run("openssl", "req", "-new", "-key", key, "-subj", "/C=kr/O=Korvel/OU=personal/CN=Hong Gildong", "-out", csr)
    for name, digest in (("sign-sha1", "-sha1"), ("sign-sha384", "-sha384")):
        pem = os.path.join(d, name + ".crt")
        run("openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(d, "ca.pem"), "-CAkey",
            os.path.join(d, "ca.key"), "-CAcreateserial", "-days", "365", "-out", pem, digest)
        run("openssl", "x509", "-in", pem, "-outform", "DER", "-out", os.path.join(d, name + ".der"))
    os.remove(csr)

if __name__ == "__main__":
    main()

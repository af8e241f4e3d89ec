#!/usr/bin/env python3
"""Three-level hierarchy for the policy path validation tests, issued by
`openssl ca` (P-256 keys), revocation lists served over HTTP:

    valid_fixture.py DIR HTTP_PORT

With HTTP_PORT "none" no certificate names a distribution point and
everything lasts twenty years: the seeds of the fuzz target's corpus.

root        self-signed root
ca          CA under root: pathlen:0, policy P, ARL at
            http://127.0.0.1:HTTP_PORT/files/arl.crl
ca_rev      another CA under root, revoked in the ARL (same ARL location)
u_good      user of ca: key usage C0, extended key usage clientAuth, policy P,
            authority key identifier keyid + issuer + serial, CRL at
            http://127.0.0.1:HTTP_PORT/files/crl.crl; u_rev the same, revoked
u_exempt    policy 1.2.410.100001.1; u_exempt_badsig its signature spoiled
u_nodp      no CRL distribution point
u_carev     user of ca_rev, CRL at .../files/crlrev.crl
crl, arl    ca's CRL (u_rev listed) and root's ARL (ca_rev listed); crl_rev
            ca_rev's CRL; all three also in files/ under their .crl names
crl_forged  ca's entries under ca's name, signed by rogue's key
P is 1.2.410.200004.5.1.1.5.
"""
import os
import shutil
import subprocess
import sys

D = os.path.abspath(sys.argv[1])
PORT = sys.argv[2]
DAYS = "7300" if PORT == "none" else "365"
P = "1.2.410.200004.5.1.1.5"


def run(*args):
    subprocess.run(args, cwd=D, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def key(name):
    run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", name + ".key")


def conf(issuer):
    path = os.path.join(D, issuer + ".cnf")
    if not os.path.exists(path):
        open(os.path.join(D, issuer + ".idx"), "w").close()
        with open(os.path.join(D, issuer + ".num"), "w") as f:
            f.write("01\n")
        with open(os.path.join(D, issuer + ".ser"), "w") as f:
            f.write("%02X\n" % (sum(map(ord, issuer)) % 200 + 16))
        with open(path, "w") as f:
            f.write(f"[ca]\ndefault_ca = CA\n[CA]\ndatabase = {D}/{issuer}.idx\nnew_certs_dir = {D}\n"
                    f"certificate = {D}/{issuer}.pem\nprivate_key = {D}/{issuer}.key\n"
                    f"serial = {D}/{issuer}.ser\ncrlnumber = {D}/{issuer}.num\n"
                    f"default_md = sha256\npolicy = any\nunique_subject = no\ndefault_days = {DAYS}\n"
                    "crl_extensions = crl_ext\n[any]\ncountryName = optional\norganizationName = optional\n"
                    "commonName = supplied\n[crl_ext]\nauthorityKeyIdentifier=keyid:always,issuer:always\n")
    return path


def der(name):
    run("openssl", "x509", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der")


def issue(name, subj, issuer, lines):
    key(name)
    run("openssl", "req", "-new", "-key", name + ".key", "-subj", subj, "-out", name + ".csr")
    with open(os.path.join(D, name + ".ext"), "w") as f:
        f.write("[ext]\n" + "\n".join(lines) + "\n")
    run("openssl", "ca", "-batch", "-notext", "-config", conf(issuer), "-extfile", name + ".ext", "-extensions",
        "ext", "-in", name + ".csr", "-out", name + ".pem")
    der(name)


def crl(issuer, out):
    run("openssl", "ca", "-batch", "-config", conf(issuer), "-gencrl", "-crldays", DAYS, "-out", out + ".pem")
    run("openssl", "crl", "-in", out + ".pem", "-outform", "DER", "-out", out + ".der")


def revoke(issuer, name):
    run("openssl", "ca", "-batch", "-config", conf(issuer), "-revoke", name + ".pem", "-crl_reason", "keyCompromise")


def main():
    os.makedirs(os.path.join(D, "files"), exist_ok=True)
    key("root")
    with open(os.path.join(D, "root.ext"), "w") as f:
        f.write("[req]\ndistinguished_name=dn\n[dn]\n[ext]\nbasicConstraints=critical,CA:TRUE\n"
                "keyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n"
                "authorityKeyIdentifier=keyid:always,issuer:always\n")
    run("openssl", "req", "-new", "-x509", "-config", "root.ext", "-extensions", "ext", "-key", "root.key",
        "-subj", "/C=KR/O=Quellon Valid/CN=Valid Root", "-days", DAYS, "-out", "root.pem")
    der("root")
    base = "http://127.0.0.1:%s/files/" % PORT
    dp = (lambda f: []) if PORT == "none" else (lambda f: ["crlDistributionPoints=URI:" + base + f])
    ca_ext = ["basicConstraints=critical,CA:TRUE,pathlen:0", "keyUsage=critical,keyCertSign,cRLSign",
              "subjectKeyIdentifier=hash", "authorityKeyIdentifier=keyid:always,issuer:always",
              "certificatePolicies=" + P] + dp("arl.crl")
    issue("ca", "/C=KR/O=Quellon Valid/CN=Valid CA", "root", ca_ext)
    issue("ca_rev", "/C=KR/O=Quellon Valid/CN=Revoked CA", "root", ca_ext)
    revoke("root", "ca_rev")
    crl("root", "arl")

    def user(policy=P, has_dp=True, crl_file="crl.crl"):
        lines = ["keyUsage=critical,digitalSignature,nonRepudiation", "extendedKeyUsage=clientAuth",
                 "subjectKeyIdentifier=hash", "authorityKeyIdentifier=keyid:always,issuer:always",
                 "certificatePolicies=" + policy]
        return lines + (dp(crl_file) if has_dp else [])

    u = "/C=KR/O=Quellon Valid/CN="
    issue("u_good", u + "good", "ca", user())
    issue("u_rev", u + "rev", "ca", user())
    issue("u_exempt", u + "exempt", "ca", user("1.2.410.100001.1"))
    issue("u_nodp", u + "nodp", "ca", user(has_dp=False))
    issue("u_carev", u + "carev", "ca_rev", user(crl_file="crlrev.crl"))
    revoke("ca", "u_rev")
    crl("ca", "crl")
    crl("ca_rev", "crl_rev")
    # The CA's entries in the CA's name, signed by a key of someone else's.
    key("rogue")
    run("openssl", "req", "-new", "-x509", "-config", "root.ext", "-extensions", "ext", "-key", "rogue.key",
        "-subj", "/C=KR/O=Quellon Valid/CN=Valid CA", "-days", "3650", "-out", "rogue.pem")
    run("cp", "ca.idx", "forged.idx")
    with open(os.path.join(D, "forged.cnf"), "w") as f:
        f.write(open(os.path.join(D, "ca.cnf")).read().replace("ca.idx", "forged.idx")
                .replace("private_key = %s/ca.key" % D, "private_key = %s/rogue.key" % D)
                .replace("certificate = %s/ca.pem" % D, "certificate = %s/rogue.pem" % D))
    run("openssl", "ca", "-batch", "-config", "forged.cnf", "-gencrl", "-crldays", DAYS, "-out", "crl_forged.pem")
    run("openssl", "crl", "-in", "crl_forged.pem", "-outform", "DER", "-out", "crl_forged.der")
    with open(os.path.join(D, "u_exempt.der"), "rb") as f:
        b = bytearray(f.read())
    b[-1] ^= 0x01
    with open(os.path.join(D, "u_exempt_badsig.der"), "wb") as f:
        f.write(bytes(b))
    shutil.copy(os.path.join(D, "crl.der"), os.path.join(D, "files", "crl.crl"))
    shutil.copy(os.path.join(D, "arl.der"), os.path.join(D, "files", "arl.crl"))
    shutil.copy(os.path.join(D, "crl_rev.der"), os.path.join(D, "files", "crlrev.crl"))


main()

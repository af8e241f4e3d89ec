#!/usr/bin/env python3
"""Three-level RSA-2048 hierarchy for the certificate-verification tests,
issued by `openssl ca`:

    verify_fixture.py DIR

root        self-signed root; root2 an impostor with the root's name
ca          CA under root (pathlen:0, ARL at http://127.0.0.1:1/arl.crl)
ca2         the CA's name under root2; ca_old expired CA; ca_crit with an
            unknown critical extension; ca_nc with name constraints
u_good      user of ca: key usage C0, policy 1.2.410.200004.5.1.1.5, CRL at
            http://127.0.0.1:1/crl.crl; u_rev revoked (keyCompromise)
u_nopol     no policy; u_exempt policy 1.2.410.100001.1; u_sub policy
            1.2.410.1000012; u_vs policy 2.16.840.1.113733.1.7.23.3
u_expired   expired; u_badaki a wrong authority key identifier
u_rootkey   the root's name and key under ca, exempting policies
u_self      self-signed user; u_ca2 under ca2; u_old under ca_old;
u_crit, u_nc under ca_crit and ca_nc; u_ee issued by u_good's key
*_badsig    the same certificate with its signature spoiled
crl, arl    the CA's CRL (u_rev listed) and the root's ARL; arl_ca lists
            the CA; crl_forged the CRL's entries signed by ca2's key;
            crl_early_badsig an altered CRL of the CA not listing u_rev
"""
import os
import subprocess
import sys

D = os.path.abspath(sys.argv[1])


def run(*args):
    subprocess.run(args, cwd=D, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def key(name):
    run("openssl", "genrsa", "-out", name + ".key", "2048")


def conf(issuer):
    path = os.path.join(D, issuer + ".cnf")
    if not os.path.exists(path):
        open(os.path.join(D, issuer + ".idx"), "w").close()
        with open(os.path.join(D, issuer + ".num"), "w") as f:
            f.write("01\n")
        with open(path, "w") as f:
            f.write(f"[ca]\ndefault_ca = CA\n[CA]\ndatabase = {D}/{issuer}.idx\nnew_certs_dir = {D}\n"
                    f"certificate = {D}/{issuer}.pem\nprivate_key = {D}/{issuer}.key\n"
                    f"serial = {D}/{issuer}.ser\ncrlnumber = {D}/{issuer}.num\n"
                    "default_md = sha256\npolicy = any\nunique_subject = no\ndefault_days = 365\n"
                    "crl_extensions = crl_ext\n[any]\ncountryName = optional\norganizationName = optional\n"
                    "commonName = supplied\n[crl_ext]\nauthorityKeyIdentifier=keyid:always,issuer:always\n")
        with open(os.path.join(D, issuer + ".ser"), "w") as f:
            f.write("%02X\n" % (sum(map(ord, issuer)) % 200 + 16))
    return path


def der(name):
    run("openssl", "x509", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der")


def issue(name, subj, issuer, lines, start=None, end=None, keyname=None):
    keyname = keyname or name
    if not os.path.exists(os.path.join(D, keyname + ".key")):
        key(keyname)
    run("openssl", "req", "-new", "-key", keyname + ".key", "-subj", subj, "-out", name + ".csr")
    with open(os.path.join(D, name + ".ext"), "w") as f:
        f.write("[ext]\n" + "\n".join(lines) + "\n")
    dates = ["-startdate", start, "-enddate", end] if start else []
    run("openssl", "ca", "-batch", "-notext", "-config", conf(issuer), "-extfile", name + ".ext", "-extensions",
        "ext", "-in", name + ".csr", "-out", name + ".pem", *dates)
    der(name)


def self_signed(name, subj, lines):
    key(name)
    with open(os.path.join(D, name + ".ext"), "w") as f:
        f.write("[req]\ndistinguished_name=dn\n[dn]\n[ext]\n" + "\n".join(lines) + "\n")
    run("openssl", "req", "-new", "-x509", "-config", name + ".ext", "-extensions", "ext", "-key", name + ".key",
        "-subj", subj, "-days", "3650", "-out", name + ".pem")
    der(name)


def spoil(name):
    with open(os.path.join(D, name + ".der"), "rb") as f:
        b = bytearray(f.read())
    b[-1] ^= 0x01
    with open(os.path.join(D, name + "_badsig.der"), "wb") as f:
        f.write(bytes(b))


def crl(issuer, out):
    run("openssl", "ca", "-batch", "-config", conf(issuer), "-gencrl", "-crldays", "7", "-out", out + ".pem")
    run("openssl", "crl", "-in", out + ".pem", "-outform", "DER", "-out", out + ".der")


def revoke(issuer, name):
    run("openssl", "ca", "-batch", "-config", conf(issuer), "-revoke", name + ".pem", "-crl_reason", "keyCompromise")


def main():
    os.makedirs(D, exist_ok=True)
    root_ext = ["basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign",
                "subjectKeyIdentifier=hash", "authorityKeyIdentifier=keyid:always,issuer:always"]
    self_signed("root", "/C=KR/O=Quellon Verify/CN=Verify Root", root_ext)
    self_signed("root2", "/C=KR/O=Quellon Verify/CN=Verify Root", root_ext)
    ca_ext = ["basicConstraints=critical,CA:TRUE,pathlen:0", "keyUsage=critical,keyCertSign,cRLSign",
              "subjectKeyIdentifier=hash", "authorityKeyIdentifier=keyid:always,issuer:always",
              "certificatePolicies=1.2.410.200004.5.1.1.5", "crlDistributionPoints=URI:http://127.0.0.1:1/arl.crl"]
    ca_dn = "/C=KR/O=Quellon Verify/CN=Verify CA"
    issue("ca", ca_dn, "root", ca_ext)
    issue("ca2", ca_dn, "root2", ca_ext)
    issue("ca_old", "/C=KR/O=Quellon Verify/CN=Old CA", "root", ca_ext, "200101000000Z", "210101000000Z")
    issue("ca_crit", "/C=KR/O=Quellon Verify/CN=Crit CA", "root", ca_ext + ["1.2.3.4=critical,DER:0500"])
    issue("ca_nc", "/C=KR/O=Quellon Verify/CN=NC CA", "root",
          ca_ext + ["nameConstraints=critical,permitted;DNS:example.org"])
    crl("root", "arl")
    revoke("root", "ca")
    crl("root", "arl_ca")

    def user(policy="1.2.410.200004.5.1.1.5", extra=()):
        lines = ["keyUsage=critical,digitalSignature,nonRepudiation", "subjectKeyIdentifier=hash",
                 "authorityKeyIdentifier=keyid:always,issuer:always",
                 "crlDistributionPoints=URI:http://127.0.0.1:1/crl.crl"]
        if policy:
            lines.append("certificatePolicies=" + policy)
        return lines + list(extra)

    u = "/C=KR/O=Quellon Verify/CN="
    issue("u_good", u + "good", "ca", user())
    issue("u_rev", u + "rev", "ca", user())
    issue("u_nopol", u + "nopol", "ca", user(None))
    issue("u_exempt", u + "exempt", "ca", user("1.2.410.100001.1"))
    issue("u_sub", u + "sub", "ca", user("1.2.410.1000012"))
    issue("u_vs", u + "vs", "ca", user("2.16.840.1.113733.1.7.23.3"))
    # The root's name and key on a certificate nobody signed, naming both
    # exempting policies.
    issue("u_rootkey", "/C=KR/O=Quellon Verify/CN=Verify Root", "ca", user("1.2.410.100001.1,1.2.410.300001.1"),
          keyname="root")
    issue("u_expired", u + "expired", "ca", user(), "200101000000Z", "210101000000Z")
    wrong = "DER:30168014" + "11" * 20
    issue("u_badaki", u + "badaki", "ca", [l for l in user() if not l.startswith("authorityKeyIdentifier")] +
          ["2.5.29.35=" + wrong])
    issue("u_ca2", u + "good", "ca2", user())
    issue("u_old", u + "old", "ca_old", user())
    issue("u_crit", u + "crit", "ca_crit", user())
    issue("u_nc", u + "nc", "ca_nc", user())
    self_signed("u_self", u + "self", user())
    # An end entity's key signing a certificate in its own name.
    conf("u_good")
    issue("u_ee", u + "ee", "u_good", user())
    # The CA's CRL from before u_rev was revoked, to be spoiled below: the
    # right name and key identifier, a signature that does not verify.
    crl("ca", "crl_early")
    revoke("ca", "u_rev")
    crl("ca", "crl")
    # The CA's entries in the CA's name, signed by the impostor CA's key.
    run("cp", "ca.idx", "forged.idx")
    with open(os.path.join(D, "forged.cnf"), "w") as f:
        f.write(open(os.path.join(D, "ca.cnf")).read().replace("ca.idx", "forged.idx")
                .replace("private_key = %s/ca.key" % D, "private_key = %s/ca2.key" % D)
                .replace("certificate = %s/ca.pem" % D, "certificate = %s/ca2.pem" % D))
    run("openssl", "ca", "-batch", "-config", "forged.cnf", "-gencrl", "-crldays", "7", "-out", "crl_forged.pem")
    run("openssl", "crl", "-in", "crl_forged.pem", "-outform", "DER", "-out", "crl_forged.der")
    for n in ("u_good", "u_exempt", "u_sub", "u_vs", "u_rootkey", "ca", "crl_early"):
        spoil(n)


main()

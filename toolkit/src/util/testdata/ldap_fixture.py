#!/usr/bin/env python3
"""Directory fixture for the toolkit's directory tests: writes a CA, two
user certificates (key usage keyEncipherment and digitalSignature with
nonRepudiation), a CRL over 65,535 bytes and an ARL, all made by the
openssl CLI, then a slapd.conf and the entries, loaded with slapadd.

    ldap_fixture.py DIR   -> prints one JSON line naming the files and DNs

The test then starts "slapd -d 0 -f DIR/slapd.conf -h ldap://127.0.0.1:PORT/"
itself and stops it by its pid.
"""
import base64
import json
import os
import subprocess
import sys

SUFFIX = "c=KR"
ORG = "o=Quellon Test,c=KR"
CA_DN = "cn=Quellon Test CA,o=Quellon Test,c=KR"
# A user named in Hangul: the toolkit converts its CP949 DN to UTF-8.
USER_CN = "홍길동 user"
USER_DN = "cn=" + USER_CN + ",o=Quellon Test,c=KR"
BARE_DN = "cn=No Certificates,o=Quellon Test,c=KR"


def run(*args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def der_of(path, kind, cwd):
    out = os.path.join(cwd, os.path.basename(path) + ".der")
    run("openssl", kind, "-in", path, "-outform", "DER", "-out", out, cwd=cwd)
    with open(out, "rb") as f:
        return f.read()


def write_ca_config(d, index, crlnumber):
    with open(os.path.join(d, index), "w") as f:
        f.write("")
    with open(os.path.join(d, crlnumber), "w") as f:
        f.write("01\n")
    return (
        "[ca]\ndefault_ca = CA\n[CA]\n"
        f"dir = {d}\ndatabase = {d}/{index}\ncrlnumber = {d}/{crlnumber}\n"
        f"certificate = {d}/ca.pem\nprivate_key = {d}/ca.key\n"
        "default_md = sha256\ndefault_crl_days = 30\n"
    )


def make_pki(d):
    run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", "ca.key", cwd=d)
    run("openssl", "req", "-new", "-x509", "-key", "ca.key", "-subj", "/C=KR/O=Quellon Test/CN=Quellon Test CA",
        "-days", "3650", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-addext", "basicConstraints=critical,CA:TRUE", "-out", "ca.pem", cwd=d)
    certs = {}
    for name, usage in (("km", "keyEncipherment"), ("sign", "digitalSignature,nonRepudiation")):
        run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", name + ".key", cwd=d)
        run("openssl", "req", "-new", "-key", name + ".key", "-subj", "/C=KR/O=Quellon Test/CN=user " + name,
            "-out", name + ".csr", cwd=d)
        with open(os.path.join(d, name + ".ext"), "w") as f:
            f.write("keyUsage=critical," + usage + "\n")
        run("openssl", "x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "365", "-extfile", name + ".ext", "-out", name + ".pem", cwd=d)
        certs[name] = der_of(os.path.join(d, name + ".pem"), "x509", d)
    certs["ca"] = der_of(os.path.join(d, "ca.pem"), "x509", d)

    # The CRL: 3,500 revoked serials take it past 65,535 bytes.
    conf = write_ca_config(d, "crl_index.txt", "crl_number")
    with open(os.path.join(d, "crl.cnf"), "w") as f:
        f.write(conf)
    with open(os.path.join(d, "crl_index.txt"), "w") as f:
        for i in range(3500):
            f.write("R\t301231235959Z\t240101000000Z\t%08X\tunknown\t/CN=revoked %d\n" % (0x1000 + i, i))
    run("openssl", "ca", "-batch", "-config", "crl.cnf", "-gencrl", "-out", "crl.pem", cwd=d)
    certs["crl"] = der_of(os.path.join(d, "crl.pem"), "crl", d)
    # The ARL: no CA revoked.
    conf = write_ca_config(d, "arl_index.txt", "arl_number")
    with open(os.path.join(d, "arl.cnf"), "w") as f:
        f.write(conf)
    run("openssl", "ca", "-batch", "-config", "arl.cnf", "-gencrl", "-out", "arl.pem", cwd=d)
    certs["arl"] = der_of(os.path.join(d, "arl.pem"), "crl", d)
    return certs


def ldif_value(attr, data):
    return "%s:: %s\n" % (attr, base64.b64encode(data).decode())


def dn_line(dn):
    return "dn:: %s\n" % base64.b64encode(dn.encode("utf-8")).decode()


def main():
    d = os.path.abspath(sys.argv[1])
    os.makedirs(os.path.join(d, "db"), exist_ok=True)
    certs = make_pki(d)
    with open(os.path.join(d, "slapd.conf"), "w") as f:
        f.write(
            "include /etc/ldap/schema/core.schema\n"
            "include /etc/ldap/schema/cosine.schema\n"
            "include /etc/ldap/schema/inetorgperson.schema\n"
            "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
            "allow bind_v2\n"
            f"pidfile {d}/slapd.pid\nargsfile {d}/slapd.args\n"
            "database mdb\n"
            f'suffix "{SUFFIX}"\nrootdn "cn=admin,{SUFFIX}"\n'
            f"directory {d}/db\nmaxsize 104857600\n"
            "access to * by * read\n")
    entries = (
        f"dn: {SUFFIX}\nobjectClass: country\nc: KR\n\n"
        f"dn: {ORG}\nobjectClass: organization\no: Quellon Test\n\n"
        f"dn: {CA_DN}\nobjectClass: organizationalRole\nobjectClass: pkiCA\ncn: Quellon Test CA\n"
        + ldif_value("cACertificate;binary", certs["ca"])
        + ldif_value("certificateRevocationList;binary", certs["crl"])
        + ldif_value("authorityRevocationList;binary", certs["arl"]) + "\n"
        + dn_line(USER_DN) + "objectClass: inetOrgPerson\nobjectClass: pkiUser\n"
        + "cn:: %s\n" % base64.b64encode(USER_CN.encode("utf-8")).decode()
        + "sn: user\n"
        # The key-management certificate first: a signing fetch must pass it.
        + ldif_value("userCertificate;binary", certs["km"])
        + ldif_value("userCertificate;binary", certs["sign"]) + "\n"
        + f"dn: {BARE_DN}\nobjectClass: inetOrgPerson\ncn: No Certificates\nsn: none\n\n")
    with open(os.path.join(d, "entries.ldif"), "w", encoding="utf-8") as f:
        f.write(entries)
    run("slapadd", "-f", "slapd.conf", "-l", "entries.ldif", cwd=d)
    for name, data in certs.items():
        with open(os.path.join(d, name + ".der"), "wb") as f:
            f.write(data)
    print(json.dumps({
        "conf": os.path.join(d, "slapd.conf"),
        "ca_dn": CA_DN,
        "user_dn_cp949_hex": USER_DN.encode("cp949").hex(),
        "user_dn": USER_DN,
        "bare_dn": BARE_DN,
        "files": {k: os.path.join(d, k + ".der") for k in certs},
    }))


if __name__ == "__main__":
    main()

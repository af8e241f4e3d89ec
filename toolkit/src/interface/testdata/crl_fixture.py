#!/usr/bin/env python3
"""PKI for the CRL and CA-certificate tests, made by the openssl CLI:

    crl_fixture.py DIR LDAP_PORT HTTP_PORT

root.der     self-signed root (SKI, AKI keyid and issuer)
ca.der       CA under the root; ca_rekey.der the same name, a new key
rogue.der    self-signed, the CA's name and a key of its own
noski.der    self-signed without key identifiers; plant.der self-signed with
             the CA's subject key identifier; badaki.der an authority key
             identifier that does not decode
u_good, u_kc, u_plain, u_hold, u_policy .der
             users of the CA (AKI keyid and issuer), CRL distribution point
             ldap://127.0.0.1:LDAP_PORT/<CA entry>?certificateRevocationList;
             u_kc revoked keyCompromise, u_plain without reason, u_hold
             certificateHold, u_policy (policy 2.16.840.1.113733.1.7.23.3)
             keyCompromise
u_http.der   distribution point http://127.0.0.1:HTTP_PORT/files/LatestCRL.crl
u_ftp.der    distribution point ftp://127.0.0.1/x.crl
u_slash.der  distribution point ldap://127.0.0.1:LDAP_PORT/cn=a/b,o=Q
crl.der      the CA's CRL, now - 1 h .. now + 7 d (also files/LatestCRL.crl)
crl_expired.der  the same, now - 10 d .. now - 1 d
crl_lapsed.der   the same, now - 2 h .. now - 1 h (within a zone's offset)
crl_rogue.der    the same entries signed by rogue
crl_gen.der      thisUpdate 2026-01-01 00:00:00Z, nextUpdate 2060-01-01Z
arl.der      the root's ARL (no CA revoked); arl_ca.der lists the CA
             (keyCompromise); arl_expired.der expired
slapd.conf + db: the root and CA entries with their certificates, the
CA's CRL and the root's ARL.

Prints one JSON line with the entry DNs.
"""
import datetime
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../util/testdata"))
import ldap_fixture  # noqa: E402  (run, ldif_value)

ROOT_DN = "cn=Quellon CRL Root,o=Quellon Test,c=KR"
CA_DN = "cn=Quellon CRL CA,o=Quellon Test,c=KR"


def run(*args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def der(d, pem, kind="x509"):
    out = pem[:-4] + ".der"
    run("openssl", kind, "-in", pem, "-outform", "DER", "-out", out, cwd=d)


def key(d, name):
    run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", name + ".key", cwd=d)


def ext_file(d, name, lines, dp):
    # The location in a section of its own: a DN's commas would split it.
    with open(os.path.join(d, name + ".ext"), "w") as f:
        f.write("\n".join(lines + ["crlDistributionPoints=@dps", "[dps]", "URI.0=" + dp]) + "\n")


def issue(d, name, subj, issuer, serial, lines, dp):
    key(d, name)
    run("openssl", "req", "-new", "-key", name + ".key", "-subj", subj, "-out", name + ".csr", cwd=d)
    ext_file(d, name, lines, dp)
    run("openssl", "x509", "-req", "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey", issuer + ".key",
        "-set_serial", str(serial), "-days", "365", "-extfile", name + ".ext", "-out", name + ".pem", cwd=d)
    der(d, name + ".pem")


def self_signed(d, name, subj, serial, ski="hash", aki="keyid:always,issuer:always"):
    key(d, name)
    run("openssl", "req", "-new", "-x509", "-key", name + ".key", "-subj", subj, "-days", "3650",
        "-set_serial", str(serial),
        "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "subjectKeyIdentifier=" + ski, "-addext", "authorityKeyIdentifier=" + aki,
        "-out", name + ".pem", cwd=d)
    der(d, name + ".pem")


def stamp(t):
    return t.strftime("%Y%m%d%H%M%SZ")


def gencrl(d, issuer, index_lines, out, last, nxt):
    conf = os.path.join(d, out + ".cnf")
    with open(os.path.join(d, out + ".idx"), "w") as f:
        f.write("".join(index_lines))
    with open(os.path.join(d, out + ".num"), "w") as f:
        f.write("01\n")
    with open(conf, "w") as f:
        f.write("[ca]\ndefault_ca = CA\n[CA]\n"
                f"database = {d}/{out}.idx\ncrlnumber = {d}/{out}.num\n"
                f"certificate = {d}/{issuer}.pem\nprivate_key = {d}/{issuer}.key\n"
                "default_md = sha256\ncrl_extensions = crl_ext\n"
                "[crl_ext]\nauthorityKeyIdentifier=keyid:always,issuer:always\n")
    run("openssl", "ca", "-batch", "-config", conf, "-gencrl", "-crl_lastupdate", last, "-crl_nextupdate", nxt,
        "-out", out + ".pem", cwd=d)
    der(d, out + ".pem", "crl")


def entry(serial, reason):
    # index.txt: status, expiry, revocation[,reason], serial, file, name
    rev = "240101000000Z" + ("," + reason if reason else "")
    return "R\t301231235959Z\t%s\t%X\tunknown\t/CN=x\n" % (rev, serial)


def main():
    d = os.path.abspath(sys.argv[1])
    ldap_port, http_port = sys.argv[2], sys.argv[3]
    os.makedirs(os.path.join(d, "db"), exist_ok=True)
    os.makedirs(os.path.join(d, "files"), exist_ok=True)
    self_signed(d, "root", "/C=KR/O=Quellon Test/CN=Quellon CRL Root", 7)
    ca_ext = ["keyUsage=critical,keyCertSign,cRLSign", "basicConstraints=critical,CA:TRUE",
              "subjectKeyIdentifier=hash", "authorityKeyIdentifier=keyid:always,issuer:always"]
    arl_dp = "ldap://127.0.0.1:%s/%s?authorityRevocationList" % (ldap_port, ROOT_DN)
    issue(d, "ca", "/C=KR/O=Quellon Test/CN=Quellon CRL CA", "root", 21, ca_ext, arl_dp)
    issue(d, "ca_rekey", "/C=KR/O=Quellon Test/CN=Quellon CRL CA", "root", 22, ca_ext, arl_dp)
    self_signed(d, "rogue", "/C=KR/O=Quellon Test/CN=Quellon CRL CA", 23)
    # A root without a key identifier, a certificate carrying the CA's key
    # identifier, and one whose authority key identifier does not decode.
    self_signed(d, "noski", "/C=KR/O=Quellon Test/CN=No SKI Root", 31, ski="none", aki="none")
    ca_ski = subprocess.run(["openssl", "x509", "-in", "ca.pem", "-noout", "-ext", "subjectKeyIdentifier"],
                            cwd=d, check=True, capture_output=True, text=True).stdout.split("\n")[1].strip()
    self_signed(d, "plant", "/C=KR/O=Quellon Test/CN=Planted", 32, ski=ca_ski)
    self_signed(d, "badaki", "/C=KR/O=Quellon Test/CN=Bad AKI", 33, aki="DER:020101")
    ldap_dp = "ldap://127.0.0.1:%s/%s?certificateRevocationList" % (ldap_port, CA_DN)
    base = ["keyUsage=critical,digitalSignature", "subjectKeyIdentifier=hash",
            "authorityKeyIdentifier=keyid:always,issuer:always"]
    users = {"u_good": (0x1001, ldap_dp, None), "u_kc": (0x1002, ldap_dp, "keyCompromise"),
             "u_plain": (0x1003, ldap_dp, ""), "u_hold": (0x1004, ldap_dp, "certificateHold"),
             "u_policy": (0x1005, ldap_dp, "keyCompromise"),
             "u_http": (0x1006, "http://127.0.0.1:%s/files/LatestCRL.crl" % http_port, None),
             "u_ftp": (0x1007, "ftp://127.0.0.1/x.crl", None),
             "u_slash": (0x1008, "ldap://127.0.0.1:%s/cn=a/b,o=Q" % ldap_port, None)}
    index = []
    for name, (serial, dp, reason) in users.items():
        lines = list(base)
        if name == "u_policy":
            lines.append("certificatePolicies=2.16.840.1.113733.1.7.23.3")
        issue(d, name, "/C=KR/O=Quellon Test/CN=" + name, "ca", serial, lines, dp)
        if reason is not None:
            index.append(entry(serial, reason))
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    hour, day = datetime.timedelta(hours=1), datetime.timedelta(days=1)
    gencrl(d, "ca", index, "crl", stamp(now - hour), stamp(now + 7 * day))
    gencrl(d, "ca", index, "crl_expired", stamp(now - 10 * day), stamp(now - day))
    gencrl(d, "ca", index, "crl_lapsed", stamp(now - 2 * hour), stamp(now - hour))
    gencrl(d, "rogue", index, "crl_rogue", stamp(now - hour), stamp(now + 7 * day))
    gencrl(d, "ca", index, "crl_gen", "20260101000000Z", "20600101000000Z")
    gencrl(d, "root", [], "arl", stamp(now - hour), stamp(now + 7 * day))
    gencrl(d, "root", [entry(21, "keyCompromise")], "arl_ca", stamp(now - hour), stamp(now + 7 * day))
    gencrl(d, "root", [], "arl_expired", stamp(now - 10 * day), stamp(now - day))
    with open(os.path.join(d, "crl.der"), "rb") as f:
        crl = f.read()
    with open(os.path.join(d, "files", "LatestCRL.crl"), "wb") as f:
        f.write(crl)
    read = lambda n: open(os.path.join(d, n + ".der"), "rb").read()  # noqa: E731
    with open(os.path.join(d, "slapd.conf"), "w") as f:
        f.write(
            "include /etc/ldap/schema/core.schema\n"
            "include /etc/ldap/schema/cosine.schema\n"
            "include /etc/ldap/schema/inetorgperson.schema\n"
            "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
            "allow bind_v2\n"
            f"pidfile {d}/slapd.pid\nargsfile {d}/slapd.args\n"
            "database mdb\n"
            'suffix "c=KR"\nrootdn "cn=admin,c=KR"\n'
            f"directory {d}/db\nmaxsize 104857600\n"
            "access to * by * read\n")
    entries = (
        "dn: c=KR\nobjectClass: country\nc: KR\n\n"
        "dn: o=Quellon Test,c=KR\nobjectClass: organization\no: Quellon Test\n\n"
        f"dn: {ROOT_DN}\nobjectClass: organizationalRole\nobjectClass: pkiCA\ncn: Quellon CRL Root\n"
        + ldap_fixture.ldif_value("cACertificate;binary", read("root"))
        + ldap_fixture.ldif_value("authorityRevocationList;binary", read("arl")) + "\n"
        f"dn: {CA_DN}\nobjectClass: organizationalRole\nobjectClass: pkiCA\ncn: Quellon CRL CA\n"
        + ldap_fixture.ldif_value("cACertificate;binary", read("ca"))
        + ldap_fixture.ldif_value("certificateRevocationList;binary", crl) + "\n")
    with open(os.path.join(d, "entries.ldif"), "w") as f:
        f.write(entries)
    run("slapadd", "-f", "slapd.conf", "-l", "entries.ldif", cwd=d)
    print(json.dumps({"root_dn": ROOT_DN, "ca_dn": CA_DN}))


if __name__ == "__main__":
    main()

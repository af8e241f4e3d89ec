#!/usr/bin/env python3
"""The certificate getters' answers for a certificate, written from Python's
cryptography (and a small DER walk for the raw bits cryptography does not
show), for the certificate-object tests.

  cert_getters.py FILE...    per file a line "== FILE", then one line per
                             getter: "<getter> <code> :<hex of the text or
                             bytes>" ("-" for no output)

Texts are CP949 bytes; times are UTC+9; key identifiers and serials are
lower-case hex. A getter whose answer this script does not know prints
nothing, and the test then compares nothing for it."""
import datetime
import sys

from cryptography import x509
from cryptography.x509.oid import ExtensionOID, NameOID

# ---- a small DER walk ----


def tlv(b, i=0):
    tag = b[i]
    n = b[i + 1]
    j = i + 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(b[j:j + k], "big")
        j += k
    return tag, b[j:j + n], b[i:j + n], j + n


def children(content):
    out, i = [], 0
    while i < len(content):
        tag, c, full, i = tlv(content, i)
        out.append((tag, c, full))
    return out


def oid_text(content):
    arcs, v = [], 0
    for x in content:
        v = (v << 7) | (x & 0x7F)
        if not x & 0x80:
            arcs.append(v)
            v = 0
    first = min(arcs[0] // 40, 2)
    return ".".join(str(a) for a in [first, arcs[0] - 40 * first] + arcs[1:])


def hx(b):
    return b.hex()


def enc(s):
    return s.encode("cp949")


def signed_bytes(v):
    n = 1
    while True:
        try:
            return v.to_bytes(n, "big", signed=True)
        except OverflowError:
            n += 1


# ---- tables of the getters ----

SIG_NAMES = {
    "1.2.840.113549.1.1.1": "RSA", "1.2.840.113549.1.1.2": "md2withRSA",
    "1.2.840.113549.1.1.3": "md4withRSA", "1.2.840.113549.1.1.4": "md5withRSA",
    "1.2.840.113549.1.1.5": "sha1withRSA", "1.2.840.113549.1.1.6": "rsaOAEP",
    "1.2.840.113549.1.1.11": "sha256withRSA", "1.2.840.113549.1.1.12": "sha384withRSA",
    "1.2.840.113549.1.1.13": "sha512withRSA", "1.2.410.200004.1.8": "has160WithKCDSA",
    "1.2.410.200004.1.9": "sha1WithKCDSA", "1.2.410.200004.1.27": "sha256WithKCDSA",
}
SIG_CODES = {
    "1.2.840.113549.1.1.1": 510, "1.2.840.113549.1.1.4": 1111, "1.2.840.113549.1.1.5": 1112,
    "1.2.840.113549.1.1.11": 1113, "1.2.840.113549.1.1.12": 1114, "1.2.840.113549.1.1.13": 1115,
    "1.2.410.200004.1.8": 707, "1.2.410.200004.1.9": 702, "1.2.410.200004.1.27": 704,
    "1.2.840.10045.4.3.2": 734,
}
DN_LABELS = {
    "2.5.4.6": "c=", "2.5.4.10": "o=", "2.5.4.11": "ou=", "2.5.4.3": "cn=",
    "1.2.840.113549.1.9.1": "e=", "0.9.2342.19200300.100.1.25": "dc=", "2.5.4.5": "serialNumber=",
    "2.5.4.7": "l=", "2.5.4.8": "s=", "2.5.4.9": "street=", "2.5.4.46": "dnQualifier=",
}
AKI_LABELS = dict(DN_LABELS, **{"0.9.2342.19200300.100.1.25": "DC="})
USAGE_BITS = ["digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment",
              "keyAgreement", "keyCertSign", "cRLSign", "encipherOnly", "decipherOnly"]
USAGE_BYTES = {0xC0: "digitalSignature,nonRepudiation", 0x06: "keyCertSign,cRLSign",
               0x86: "keyCertSign,cRLSign", 0x20: "keyEncipherment", 0x30: "keyEncipherment",
               0xA0: "digitalSignature,keyEncipherment"}


def attr_text(attr):
    """The text of one attribute value as the toolkit converts it."""
    t = attr._type.value
    if t in (12, 19, 22, 20):  # UTF8String, PrintableString, IA5String, T61String
        return enc(attr.value)
    if t == 30:
        return enc(attr.value)
    raise ValueError("unsupported string type")


def dn_all(name):
    """Every attribute, last first; unknown types give an empty item."""
    items = []
    for rdn in name.rdns:
        for a in rdn:
            label = DN_LABELS.get(a.oid.dotted_string)
            text = attr_text(a)  # read before the label, as the toolkit does
            items.append(label.encode() + text if label else b"")
    return b",".join(reversed(items))


def dn_first(name, labels):
    """The first attribute of each RDN with a known label, last first."""
    items = []
    for rdn in name.rdns:
        a = list(rdn)[0]
        label = labels.get(a.oid.dotted_string)
        if label:
            items.append(label.encode() + attr_text(a))
    return b",".join(reversed(items))


def ext(cert, oid):
    try:
        return cert.extensions.get_extension_for_oid(oid)
    except x509.ExtensionNotFound:
        return None


def raw_ext(cert, dotted):
    """The extnValue content of the last extension of that OID (raw DER)."""
    tbs = cert.tbs_certificate_bytes
    _, tbs_c, _, _ = tlv(tbs)
    found = None
    for tag, c, _ in children(tbs_c):
        if tag == 0xA3:
            _, exts, _, _ = tlv(c)
            for _, e, _ in children(exts):
                parts = children(e)
                if oid_text(parts[0][1]) == dotted:
                    found = parts[-1][1]
    return found


def spki_parts(cert):
    tbs = cert.tbs_certificate_bytes
    _, c, _, _ = tlv(tbs)
    parts = children(c)
    off = 1 if parts[0][0] == 0xA0 else 0
    spki = parts[off + 5]
    alg, bits = children(spki[1])
    alg_parts = children(alg[1])
    return oid_text(alg_parts[0][1]), (alg_parts[1] if len(alg_parts) > 1 else None), bits[1][1:]


def validity(cert, which):
    tbs = cert.tbs_certificate_bytes
    _, c, _, _ = tlv(tbs)
    parts = children(c)
    off = 1 if parts[0][0] == 0xA0 else 0
    tag, _, _ = children(parts[off + 3][1])[which]
    t = getattr(cert, "not_valid_before_utc", None) if which == 0 else getattr(cert, "not_valid_after_utc", None)
    if t is None:  # older cryptography: naive UTC
        t = cert.not_valid_before if which == 0 else cert.not_valid_after
    k = t + datetime.timedelta(hours=9)
    year = ("%04d" if tag == 0x17 else "%d") % k.year
    return ("%s-%02d-%02d %02d:%02d:%02d" % (year, k.month, k.day, k.hour, k.minute, k.second)).encode()


def general_name_text_parts(names):
    email = directory = vid = b""
    for g in names:
        if isinstance(g, x509.OtherName):
            vid = b"VID Info: " + g.value.hex().encode() + b"\n"
        elif isinstance(g, x509.RFC822Name):
            email = b"RFC822Name : " + g.value.encode() + b"\n"
        elif isinstance(g, x509.DirectoryName):
            directory = b"DIRECTORYNAME : " + dn_first(g.value, DN_LABELS) + b"\n"
    return email + directory + vid


def real_name(names):
    found = None
    for g in names:
        if isinstance(g, x509.OtherName):
            _, c, _, _ = tlv(g.value)
            tag, name, _ = children(c)[0]
            found = name.decode("utf-8").encode("cp949")
    return found


def answers(cert):
    out = []

    def put(getter, code, value):
        out.append("%s %d %s" % (getter, code, "-" if value is None else ":" + hx(value)))

    put("Version", 0, ("V%d" % (cert.version.value + 1)).encode())
    put("Serial", 0, hx(signed_bytes(cert.serial_number)).encode())
    sig = cert.signature_algorithm_oid.dotted_string
    put("SignatureAlgorithmOID", 0, sig.encode())
    for getter, name in (("IssuerDN", cert.issuer), ("SubjectDN", cert.subject)):
        try:
            put(getter, 0, dn_all(name))
        except ValueError:
            put(getter, 5002, None)
    put("DerSubjectDN", 0, cert.subject.public_bytes())
    key_oid, params, bits = spki_parts(cert)
    put("PublicKeyInfo", 0, hx(bits).encode())
    put("SignatureAlgorithm", 0, SIG_NAMES.get(sig, sig).encode())
    put("SignatureAlgorithmType", 0 if sig in SIG_CODES else 3409, str(SIG_CODES.get(sig, 0)).encode())
    if key_oid == "1.2.840.113549.1.1.1":
        _, rsa, _, _ = tlv(bits)
        n = len(children(rsa)[0][1])
        name = {128: "1024", 129: "1024", 256: "2048", 257: "2048", 384: "3072", 385: "3072",
                512: "4096", 513: "4096"}.get(n)
        put("PublicKeyAlgorithm", 0, ("RSA(%sbit)" % name).encode() if name else b"")
        code = {"1024": 511, "2048": 512, "3072": 513, "4096": 514}.get(name)
        put("PublicKeyAlgorithmType", 0 if code else 3102, str(code or 0).encode())
    elif key_oid == "1.2.840.10045.2.1":
        put("PublicKeyAlgorithm", 0, key_oid.encode())
        curve = oid_text(params[1]) if params and params[0] == 6 else ""
        code = {"1.3.132.0.33": 543, "1.2.840.10045.3.1.7": 544, "1.3.132.0.34": 546}.get(curve)
        put("PublicKeyAlgorithmType", 0 if code else 3408, str(code or 0).encode())
    put("CertValidityNotBefore", 0, validity(cert, 0))
    put("CertValidityNotAfter", 0, validity(cert, 1))

    aki = ext(cert, ExtensionOID.AUTHORITY_KEY_IDENTIFIER)
    if aki is None:
        put("AuthorityKeyIdentifier", 0, None)
        put("AuthorityKeyIdentifierSerial0", 3056, None)
        put("AuthorityKeyIdentifierInfo", 3056, None)
    else:
        v = aki.value
        put("AuthorityKeyIdentifier", 0, hx(v.key_identifier).encode() if v.key_identifier else None)
        serial = signed_bytes(v.authority_cert_serial_number) if v.authority_cert_serial_number is not None else None
        put("AuthorityKeyIdentifierSerial0", 0, hx(serial).encode() if serial else None)
        if serial:
            last4 = int.from_bytes(serial[-4:], "big")
            put("AuthorityKeyIdentifierSerial1", 0, str(last4 - (1 << 32) if last4 >= 1 << 31 else last4).encode())
        issuer = b""
        if v.authority_cert_issuer:
            issuer = dn_first(v.authority_cert_issuer[0].value, AKI_LABELS)
        put("AuthorityKeyIdentifierInfo", 0,
            b"KeyID=" + hx(v.key_identifier or b"").encode() + b"\nCertificate Issuer: " + issuer +
            b"\nCertificate SerialNumber=" + hx(serial or b"").encode())
    ski = ext(cert, ExtensionOID.SUBJECT_KEY_IDENTIFIER)
    put("SubjectKeyIdentifier", 0 if ski else 3056, hx(ski.value.digest).encode() if ski else None)

    san = ext(cert, ExtensionOID.SUBJECT_ALTERNATIVE_NAME)
    if san is None:
        put("SubjectAltName", 3056, None)
        put("SubjectAltName_realName", 3056, None)
    else:
        put("SubjectAltName", 0, general_name_text_parts(san.value))
        name = real_name(san.value)
        put("SubjectAltName_realName", 0 if name is not None else 3056, name)

    dp = ext(cert, ExtensionOID.CRL_DISTRIBUTION_POINTS)
    if dp is None:
        put("CRLDP", 3056, None)
    else:
        last = dp.value[-1]
        text = b""
        if last.full_name and isinstance(last.full_name[0], x509.UniformResourceIdentifier):
            text = last.full_name[0].value.encode().split(b"\0")[0]
        put("CRLDP", 0, text)

    ku = raw_ext(cert, "2.5.29.15")
    if ku is None:
        put("KeyUsage", 0, None)
    else:
        _, c, _, _ = tlv(ku)
        unused, value = c[0], c[1:]
        if len(value) == 1 and value[0] in USAGE_BYTES:
            text = USAGE_BYTES[value[0]]
        else:
            bitsv = int.from_bytes(value, "big") >> unused << unused if value else 0
            total = len(value) * 8
            names = [USAGE_BITS[i] for i in range(min(9, total)) if bitsv >> (total - 1 - i) & 1]
            text = ",".join(names) or " "
        put("KeyUsage", 0, text.encode())

    eku = ext(cert, ExtensionOID.EXTENDED_KEY_USAGE)
    put("ExtendedKeyUsage", 0 if eku else 3056,
        "".join(o.dotted_string + "|" for o in eku.value).encode() if eku else None)

    aia = ext(cert, ExtensionOID.AUTHORITY_INFORMATION_ACCESS)
    if aia is None:
        put("AuthorityInformationAccess", 0, None)
        put("OCSPAddr", 0, None)
    else:
        first = aia.value[0]
        text = "Access Method = " + first.access_method.dotted_string + " "
        if isinstance(first.access_location, x509.UniformResourceIdentifier) and first.access_location.value:
            text += "\nAlternative Name = " + first.access_location.value
        put("AuthorityInformationAccess", 0, text.encode())
        ocsp = [d for d in aia.value if d.access_method.dotted_string == "1.3.6.1.5.5.7.48.1"]
        put("OCSPAddr", 0, ocsp[0].access_location.value.encode() if ocsp else None)

    bc = ext(cert, ExtensionOID.BASIC_CONSTRAINTS)
    if bc is None:
        put("BasicConstraints", 0, None)
        put("IsCA", 0, b"0")
        put("PathLength", 3056, None)
    else:
        text = ("Subject Type = CA " if bc.value.ca else "")
        if bc.value.path_length is not None:
            text += "Path Length Constraint = %d" % bc.value.path_length
        put("BasicConstraints", 0, text.encode())
        put("IsCA", 0, b"1" if bc.value.ca else b"0")
        if bc.value.path_length is None:
            put("PathLength", 1020, None)
        else:
            put("PathLength", 0, str(bc.value.path_length).encode())

    cp = ext(cert, ExtensionOID.CERTIFICATE_POLICIES)
    if cp is None:
        for g in ("CertPolicy", "CertCPS", "CertUserNotice"):
            put(g, 0, None)
    else:
        put("CertPolicy", 0, "|".join(p.policy_identifier.dotted_string for p in cp.value).encode())
        cps = None
        notice, notice_code = None, 3071
        for p in cp.value:
            for q in p.policy_qualifiers or []:
                if isinstance(q, str):
                    cps = q.encode()
        put("CertCPS", 0 if cps is not None else 3070, cps)
        # The notice's first element, as the raw DER carries it.
        _, pols, _, _ = tlv(raw_ext(cert, "2.5.29.32"))
        for _, pi, _ in children(pols):
            parts = children(pi)
            if len(parts) < 2:
                continue
            for _, qi, _ in children(parts[1][1]):
                qid, qual = children(qi)
                if oid_text(qid[1]) != "1.3.6.1.5.5.7.2.2":
                    continue
                first = children(qual[1])[0]
                if first[0] == 0x0C:
                    notice, notice_code = enc(first[1].decode("utf-8")), 0
                elif first[0] in (0x13, 0x16):
                    notice, notice_code = first[1], 0
                else:
                    put("CertUserNotice", 5002, notice)
                    notice_code = None
                    break
            if notice_code is None:
                break
        if notice_code is not None:
            put("CertUserNotice", notice_code, notice)
    return out


def main():
    for path in sys.argv[1:]:
        data = open(path, "rb").read()
        cert = x509.load_pem_x509_certificate(data) if b"-----BEGIN" in data else x509.load_der_x509_certificate(data)
        print("== " + path)
        for line in answers(cert):
            print(line)


if __name__ == "__main__":
    main()

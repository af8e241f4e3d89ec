#!/usr/bin/env python3
"""Lists the extension values of the X.509 test vectors with what Python's
cryptography reads from them, one line per extension:

    file <TAB> place <TAB> oid <TAB> DER hex <TAB> expectation

The DER is the extension's value as it stands in the file. The expectation
is cryptography's reading of it in a compact text that the extension tests
rebuild from the toolkit's classes; it is "!" and the reason when
cryptography refuses the value. Only the extensions the toolkit models are
listed.
"""
import base64
import glob
import ipaddress
import os
import subprocess
import sys
import warnings

from cryptography import x509

warnings.simplefilter("ignore")

try:
    import cryptography_vectors
except ImportError:
    sys.exit("python3-cryptography-vectors is not installed")

VECTORS = os.path.dirname(cryptography_vectors.__file__)

HANDLED = {
    "2.5.29.17", "2.5.29.18", "2.5.29.29", "2.5.29.15", "2.5.29.19", "2.5.29.14",
    "2.5.29.35", "2.5.29.37", "2.5.29.32", "2.5.29.33", "2.5.29.36", "2.5.29.30",
    "2.5.29.31", "2.5.29.46", "1.3.6.1.5.5.7.1.1", "1.3.6.1.5.5.7.1.11",
}


# ---- a small DER walker, to find the extensions as they are written ----

def tlv(b, i):
    tag = b[i]
    n = b[i + 1]
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(b[i + 2:i + 2 + k], "big")
        h = 2 + k
    else:
        h = 2
    return tag, b[i + h:i + h + n], i + h + n


def children(content):
    out, i = [], 0
    while i < len(content):
        tag, c, j = tlv(content, i)
        out.append((tag, c, content[i:j]))
        i = j
    return out


def oid_text(c):
    arcs, v = [], 0
    for byte in c:
        v = (v << 7) | (byte & 0x7F)
        if not byte & 0x80:
            arcs.append(v)
            v = 0
    first = min(arcs[0] // 40, 2)
    return ".".join(str(a) for a in [first, arcs[0] - 40 * first] + arcs[1:])


def raw_extensions(seq_content):
    exts = []
    for _, ext, _ in children(seq_content):
        parts = children(ext)
        exts.append((oid_text(parts[0][1]), parts[-1][1]))
    return exts


def raw_of_certificate(der):
    tbs = children(children(der)[0][1])[0][1]
    for tag, c, _ in children(tbs):
        if tag == 0xA3:
            return raw_extensions(children(c)[0][1])
    return []


def raw_of_crl(der):
    tbs = children(children(der)[0][1])[0][1]
    parts = children(tbs)
    crl_exts, entries = [], []
    seqs = [p for p in parts if p[0] == 0x30]
    if len(seqs) > 2:
        for _, entry, _ in children(seqs[2][1]):
            e = children(entry)
            entries.append(raw_extensions(e[2][1]) if len(e) > 2 else [])
    for tag, c, _ in parts:
        if tag == 0xA0:
            crl_exts = raw_extensions(children(c)[0][1])
    return crl_exts, entries


# ---- cryptography's reading in the compact text ----

def hx(b):
    return b.hex() if b else ""


def other_value(v):
    # OtherName keeps the value under [0] as a SEQUENCE: one that is a
    # SEQUENCE stays as it is, another value becomes its content.
    if v[:1] == b"\x30":
        return v
    n = len(v)
    if n < 0x80:
        head = bytes([0x30, n])
    else:
        k = (n.bit_length() + 7) // 8
        head = bytes([0x30, 0x80 | k]) + n.to_bytes(k, "big")
    return head + v


def gn(g):
    if isinstance(g, x509.DNSName):
        return "d:" + hx(g.value.encode("utf-8"))
    if isinstance(g, x509.RFC822Name):
        return "e:" + hx(g.value.encode("utf-8"))
    if isinstance(g, x509.UniformResourceIdentifier):
        return "u:" + hx(g.value.encode("utf-8"))
    if isinstance(g, x509.DirectoryName):
        return "n:" + hx(g.value.public_bytes())
    if isinstance(g, x509.RegisteredID):
        return "r:" + g.value.dotted_string
    if isinstance(g, x509.IPAddress):
        v = g.value
        if isinstance(v, (ipaddress.IPv4Network, ipaddress.IPv6Network)):
            return "i:" + hx(v.network_address.packed + v.netmask.packed)
        return "i:" + hx(v.packed)
    if isinstance(g, x509.OtherName):
        return "o:" + g.type_id.dotted_string + "=" + hx(other_value(g.value))
    raise ValueError("unknown general name " + repr(g))


def gns(names):
    return "-" if names is None else ",".join(gn(g) for g in names)


def integer_content(n):
    return n.to_bytes(n.bit_length() // 8 + 1, "big", signed=True)


REASON_BITS = {
    "key_compromise": 1, "ca_compromise": 2, "affiliation_changed": 3,
    "superseded": 4, "cessation_of_operation": 5, "certificate_hold": 6,
    "privilege_withdrawn": 7, "aa_compromise": 8,
}


def key_usage(v):
    bits = [v.digital_signature, v.content_commitment, v.key_encipherment,
            v.data_encipherment, v.key_agreement, v.key_cert_sign, v.crl_sign]
    byte0 = sum(0x80 >> i for i, b in enumerate(bits) if b)
    if v.key_agreement and v.encipher_only:
        byte0 |= 0x01
    return "b0=%d" % byte0


def policies(v, raw):
    # The notice texts the toolkit keeps are IA5String and UTF8String ones;
    # their string types come from the DER itself.
    raw_policies = children(children(raw)[0][1])
    out = []
    for p, (_, rp, _) in zip(v, raw_policies):
        rparts = children(rp)
        raw_quals = children(rparts[1][1]) if len(rparts) > 1 else []
        quals = []
        for q, (_, rq, _) in zip(p.policy_qualifiers or [], raw_quals):
            if isinstance(q, str):
                quals.append("cps:" + hx(q.encode("utf-8")))
                continue
            elements = children(children(rq)[1][1])
            ref = "-"
            nxt = 0
            if elements and elements[0][0] == 0x30:
                nxt = 1
                org_tag = children(elements[0][1])[0][0]
                nr = q.notice_reference
                if org_tag in (0x16, 0x0C):
                    ref = hx(nr.organization.encode("utf-8")) + "/" + ".".join(
                        str(n) for n in nr.notice_numbers)
                else:
                    ref = "/"
            text = "-"
            if nxt < len(elements) and elements[nxt][0] in (0x16, 0x0C):
                text = hx(q.explicit_text.encode("utf-8"))
            quals.append("un:ref=%s,text=%s" % (ref, text))
        out.append(p.policy_identifier.dotted_string + "[" + "|".join(quals) + "]")
    return ";".join(out)


def distribution_points(v):
    out = []
    for dp in v:
        rel = "-"
        if dp.relative_name is not None:
            rel = hx(children(children(x509.Name([dp.relative_name]).public_bytes())[0][1])[0][2])
        reasons = "-"
        if dp.reasons is not None:
            reasons = ".".join(str(b) for b in sorted(REASON_BITS[r.name] for r in dp.reasons))
        out.append("full=%s,rel=%s,reasons=%s,iss=%s" % (
            gns(dp.full_name), rel, reasons, gns(dp.crl_issuer)))
    return ";".join(out)


def openssl_mappings(der):
    # This cryptography leaves policyMappings unparsed; openssl reads them.
    out = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-ext", "policyMappings"],
                         input=der, capture_output=True, check=True).stdout.decode()
    pairs = out.split("\n", 1)[1].strip().split(", ")
    return ";".join(p.replace("X509v3 Any Policy", "2.5.29.32.0").replace(":", ">") for p in pairs)


def expectation(oid, v, raw, der):
    if isinstance(v, x509.UnrecognizedExtension):
        if oid == "2.5.29.33":
            return openssl_mappings(der)
        return "!Unrecognized"
    if oid in ("2.5.29.17", "2.5.29.18", "2.5.29.29"):
        return gns(v)
    if oid == "2.5.29.15":
        return key_usage(v)
    if oid == "2.5.29.19":
        return "ca=%d,pl=%s" % (v.ca, "-" if v.path_length is None else v.path_length)
    if oid == "2.5.29.14":
        return hx(v.digest)
    if oid == "2.5.29.35":
        sn = "-" if v.authority_cert_serial_number is None else hx(
            integer_content(v.authority_cert_serial_number))
        kid = "-" if v.key_identifier is None else hx(v.key_identifier)
        return "kid=%s,iss=%s,sn=%s" % (kid, gns(v.authority_cert_issuer), sn)
    if oid == "2.5.29.37":
        return ",".join(o.dotted_string for o in v)
    if oid == "2.5.29.32":
        return policies(v, raw)
    if oid == "2.5.29.33":
        return ";".join(m.issuer_domain_policy.dotted_string + ">" +
                        m.subject_domain_policy.dotted_string for m in v)
    if oid == "2.5.29.36":
        return "req=%s,inh=%s" % (
            "-" if v.require_explicit_policy is None else v.require_explicit_policy,
            "-" if v.inhibit_policy_mapping is None else v.inhibit_policy_mapping)
    if oid == "2.5.29.30":
        return "p=%s;x=%s" % (gns(v.permitted_subtrees), gns(v.excluded_subtrees))
    if oid in ("2.5.29.31", "2.5.29.46"):
        return distribution_points(v)
    if oid in ("1.3.6.1.5.5.7.1.1", "1.3.6.1.5.5.7.1.11"):
        return ";".join(d.access_method.dotted_string + "@" + gn(d.access_location) for d in v)
    raise ValueError(oid)


def readings(extensions_getter):
    """Maps each OID to cryptography's value, or the reason it has none."""
    try:
        exts = extensions_getter()
    except Exception as e:  # noqa: BLE001 - every refusal is reported
        return None, "!" + type(e).__name__
    return {e.oid.dotted_string: e.value for e in exts}, None


def emit(name, place, raw_list, values, refusal, der):
    for oid, raw in raw_list:
        if oid not in HANDLED:
            continue
        if refusal:
            expect = refusal
        elif oid not in values:
            expect = "!missing"
        else:
            try:
                expect = expectation(oid, values[oid], raw, der)
            except Exception as e:  # noqa: BLE001
                expect = "!" + type(e).__name__
        print("\t".join([name, place, oid, raw.hex(), expect]))


def der_of(path):
    data = open(path, "rb").read()
    if b"-----BEGIN" in data:
        body = data.split(b"-----BEGIN", 1)[1].split(b"\n", 1)[1].split(b"-----END", 1)[0]
        return base64.b64decode(body)
    return data


def files():
    base = os.path.join(VECTORS, "x509")
    out = sorted(glob.glob(os.path.join(base, "custom", "*.pem")) +
                 glob.glob(os.path.join(base, "custom", "*.der")))
    # The real-world certificates at the top and in the key-type folders
    # (san_edipartyname.der and san_x400address.der among them).
    for folder in (base, os.path.join(base, "ed25519"), os.path.join(base, "ed448")):
        out += sorted(glob.glob(os.path.join(folder, "*.pem")) + glob.glob(os.path.join(folder, "*.der")))
    out += sorted(glob.glob(os.path.join(base, "PKITS_data", "certs", "*.crt")))
    out += sorted(glob.glob(os.path.join(base, "PKITS_data", "crls", "*.crl")))
    return base, out


def main():
    base, paths = files()
    for path in paths:
        name = os.path.relpath(path, base)
        try:
            der = der_of(path)
        except Exception:  # noqa: BLE001
            continue
        try:
            raw = raw_of_certificate(der)
            is_cert = True
            if not raw:
                raise ValueError
        except Exception:  # noqa: BLE001
            is_cert = False
        if is_cert:
            try:
                cert = x509.load_der_x509_certificate(der)
                values, refusal = readings(lambda: cert.extensions)
            except Exception as e:  # noqa: BLE001
                values, refusal = None, "!" + type(e).__name__
            emit(name, "cert", raw, values, refusal, der)
            continue
        try:
            crl_exts, entries = raw_of_crl(der)
        except Exception:  # noqa: BLE001
            continue
        try:
            crl = x509.load_der_x509_crl(der)
            values, refusal = readings(lambda: crl.extensions)
            revoked = list(crl)
        except Exception as e:  # noqa: BLE001
            values, refusal, revoked = None, "!" + type(e).__name__, []
        emit(name, "crl", crl_exts, values, refusal, der)
        for i, entry in enumerate(entries):
            if not entry:
                continue
            if i < len(revoked):
                v, r = readings(lambda: revoked[i].extensions)
            else:
                v, r = None, refusal or "!entry"
            emit(name, "entry%d" % i, entry, v, r, der)


if __name__ == "__main__":
    main()

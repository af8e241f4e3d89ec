#!/usr/bin/python3
"""Test-side certification authority for the certificate-management engines.

Written from the protocol description: it computes the password-based MAC
on its own (hashlib for the key, the openssl CLI for DES) and builds replies
byte by byte, so it can misbehave on demand (missing or wrong nonces, wrong
body types, bad MACs).

  fake_ca.py mac SECRET_HEX|- ORDER PART_FILE
      the 8-byte DES CBC-MAC (hex) of the ProtectedPart in PART_FILE under
      the key SHA-1(SHA-1(salt || secret)) (ORDER salt) or secret || salt
      (ORDER secret)
  fake_ca.py keys DIR rsa|p256    a CA and a user certificate with their keys
  fake_ca.py checkrr DIR RR_FILE  the rr's serials, reasons and signature check
  fake_ca.py rp OPTIONS...        a revocation response (see make_rp)
"""

import datetime
import hashlib
import os
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.x509.oid import NameOID

SALT = b"tqlmzrkwpd"
ROUNDS = 2


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + content


def seq(*items):
    return tlv(0x30, b"".join(items))


def integer(v):
    raw = v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True)
    return tlv(0x02, raw)


def octets(b):
    return tlv(0x04, b)


def bits(b, unused=0):
    return tlv(0x03, bytes([unused]) + b)


def utf8(s):
    return tlv(0x0C, s.encode())


def explicit(n, inner):
    return tlv(0xA0 | n, inner)


def pbm_key(secret, order="salt"):
    data = SALT + secret if order == "salt" else secret + SALT
    for _ in range(ROUNDS):
        data = hashlib.sha1(data).digest()
    return data[:8]


def des_cbc_mac(key, data):
    # ISO 9797-1 MAC 1 with zero padding: the last block is always
    # encrypted, an all-zero one when the data fills whole blocks.
    padded = data + b"\x00" * (8 - len(data) % 8)
    # Triple DES with three equal keys is single DES, and the default
    # provider offers it.
    out = subprocess.run(
        ["openssl", "enc", "-des-ede3-cbc", "-nopad", "-K", (key * 3).hex(),
         "-iv", "00" * 8],
        input=padded, capture_output=True, check=True).stdout
    return out[-8:]


def header(sender_nonce=None, recip_nonce=None, transaction_id=None):
    sender = explicit(4, seq())  # an empty directoryName
    recipient = tlv(0x81, b" ")
    fields = integer(0) + sender + recipient
    if transaction_id is not None:
        fields += explicit(4, octets(transaction_id))
    if sender_nonce is not None:
        fields += explicit(5, octets(sender_nonce))
    if recip_nonce is not None:
        fields += explicit(6, octets(recip_nonce))
    return seq(fields)


def status_info(status, text=None):
    content = integer(status)
    if text is not None:
        content += seq(utf8(text))
    return seq(content)


def message(hdr, body, secret=None, order="salt", mac=None):
    out = hdr + body
    if mac is None and secret is not None:
        mac = des_cbc_mac(pbm_key(secret, order), seq(hdr, body))
    if mac is not None:
        out += explicit(0, bits(mac))
    return seq(out)


def read_tlv(data, pos=0):
    tag = data[pos]
    n = data[pos + 1]
    pos += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(data[pos:pos + k], "big")
        pos += k
    return tag, data[pos:pos + n], pos + n


def children(content):
    out, pos = [], 0
    while pos < len(content):
        tag, value, end = read_tlv(content, pos)
        out.append((tag, value, content[pos:end]))
        pos = end
    return out


def sender_nonce_of(message):
    _, content, _ = read_tlv(message)
    hdr = children(content)[0][1]
    for tag, value, _ in children(hdr):
        if tag == 0xA5:
            return read_tlv(value)[1]
    return None


def new_key(kind):
    if kind == "rsa":
        return rsa.generate_private_key(65537, 2048)
    return ec.generate_private_key(ec.SECP256R1())


def core_private_der(key):
    if isinstance(key, rsa.RSAPrivateKey):
        return key.private_bytes(serialization.Encoding.DER,
                                 serialization.PrivateFormat.TraditionalOpenSSL,
                                 serialization.NoEncryption())
    d = key.private_numbers().private_value.to_bytes(32, "big")
    return seq(integer(1) + octets(d))


def issue(subject_cn, key, ca_key, ca_name, serial, is_ca=False):
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject_cn)])
    now = datetime.datetime(2026, 1, 1)
    b = (x509.CertificateBuilder().subject_name(name).issuer_name(ca_name or name)
         .public_key(key.public_key()).serial_number(serial)
         .not_valid_before(now).not_valid_after(now + datetime.timedelta(days=3650)))
    if is_ca:
        b = b.add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
    return b.sign(ca_key, hashes.SHA256())


def make_keys(folder, kind):
    ca_key, user_key, other_key = new_key(kind), new_key(kind), new_key(kind)
    ca = issue("Fake CA", ca_key, ca_key, None, 1, True)
    user = issue("user", user_key, ca_key, ca.subject, 0x1234)
    second = issue("user km", other_key, ca_key, ca.subject, 0x5678)
    pem = serialization.Encoding.PEM
    files = {
        "ca.der": ca.public_bytes(serialization.Encoding.DER),
        "ca_key.pem": ca_key.private_bytes(pem, serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()),
        "user.der": user.public_bytes(serialization.Encoding.DER),
        "user.key": core_private_der(user_key),
        "user_pub.pem": user_key.public_key().public_bytes(
            pem, serialization.PublicFormat.SubjectPublicKeyInfo),
        "second.der": second.public_bytes(serialization.Encoding.DER),
        "other_key.pem": other_key.private_bytes(pem, serialization.PrivateFormat.PKCS8,
                                                 serialization.NoEncryption()),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def check_rr(folder, rr_file):
    """Prints body type, serials, reasons, header tags and 'verified' when
    openssl dgst accepts the protection under the user's public key."""
    rr = open(rr_file, "rb").read()
    _, content, _ = read_tlv(rr)
    parts = children(content)
    hdr, body, prot = parts[0], parts[1], parts[2]
    out = ["body=%d" % (body[0] & 0x1F)]
    out.append("header=" + ",".join("%02x" % t for t, _, _ in children(hdr[1])))
    for _, details, _ in children(read_tlv(body[1])[1]):
        tmpl, reason = children(details)[0], children(details)[1]
        serial = children(tmpl[1])[0]
        out.append("serial=%s reason=%s" % (serial[1].hex(), reason[2].hex()))
    part = seq(hdr[2], body[2])
    sig = read_tlv(prot[1])[1][1:]
    with open(os.path.join(folder, "part"), "wb") as f:
        f.write(part)
    with open(os.path.join(folder, "sig"), "wb") as f:
        f.write(sig)
    r = subprocess.run(["openssl", "dgst", "-sha256", "-verify",
                        os.path.join(folder, "user_pub.pem"), "-signature",
                        os.path.join(folder, "sig"), os.path.join(folder, "part")],
                       capture_output=True)
    out.append("verified" if r.returncode == 0 else "not verified")
    return "\n".join(out)


def sign_part(key_file, part):
    key = serialization.load_pem_private_key(open(key_file, "rb").read(), None)
    if isinstance(key, rsa.RSAPrivateKey):
        return key.sign(part, padding.PKCS1v15(), hashes.SHA256()), "1.2.840.113549.1.1.11"
    return key.sign(part, ec.ECDSA(hashes.SHA256())), "1.2.840.10045.4.3.2"


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    out = bytes([arcs[0] * 40 + arcs[1]])
    for a in arcs[2:]:
        chunk = [a & 0x7F]
        a >>= 7
        while a:
            chunk.append(0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(reversed(chunk))
    return tlv(0x06, out)


def make_rp(opts):
    """Options: rr=FILE (the request answered) recip=echo|none|short|wrong
    status=N text=T body=N sign=KEY_PEM (signed protection) alg=OID"""
    nonce = sender_nonce_of(open(opts["rr"], "rb").read()) if "rr" in opts else b""
    recip = {"echo": nonce, "none": None, "short": nonce[:-1],
             "wrong": bytes([nonce[0] ^ 1]) + nonce[1:]}[opts.get("recip", "echo")]
    status = int(opts.get("status", "0"))
    body_type = int(opts.get("body", "12"))
    info = status_info(status, opts.get("text"))
    content = seq(info) if body_type == 23 else seq(seq(info))
    body = explicit(body_type, content)
    if "sign" not in opts:
        return message(header(b"\x22" * 16, recip), body)
    sig, alg = sign_part(opts["sign"], seq(signed_header(b"\x22" * 16, recip, None), body))
    alg = opts.get("alg", alg)
    sig, _ = sign_part(opts["sign"], seq(signed_header(b"\x22" * 16, recip, alg), body))
    return seq(signed_header(b"\x22" * 16, recip, alg) + body + explicit(0, bits(sig)))


def signed_header(sender_nonce, recip_nonce, alg):
    fields = integer(0) + explicit(4, seq()) + tlv(0x81, b" ")
    if alg is not None:
        fields += explicit(1, seq(oid(alg)))
    fields += explicit(5, octets(sender_nonce))
    if recip_nonce is not None:
        fields += explicit(6, octets(recip_nonce))
    return seq(fields)


def main(argv):
    if argv[1] == "mac":
        part = open(argv[4], "rb").read()
        secret = b"" if argv[2] == "-" else bytes.fromhex(argv[2])
        print(des_cbc_mac(pbm_key(secret, argv[3]), part).hex())
        return 0
    if argv[1] == "keys":
        make_keys(argv[2], argv[3])
        return 0
    if argv[1] == "checkrr":
        print(check_rr(argv[2], argv[3]))
        return 0
    opts = dict(a.split("=", 1) for a in argv[2:])
    makers = {"rp": make_rp}
    sys.stdout.write(makers[argv[1]](opts).hex() + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

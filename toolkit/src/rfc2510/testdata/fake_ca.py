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
  fake_ca.py keys DIR KIND       a CA and a user certificate with their keys
      (KIND: see make_keys)
  fake_ca.py checkrr DIR RR_FILE [DIGEST]  the rr's serials, reasons and
      signature check (sha256 unless DIGEST)
  fake_ca.py rp OPTIONS...        a revocation response (see make_rp)
  fake_ca.py genp OPTIONS...      a general response (see make_genp)
  fake_ca.py ip OPTIONS...        an initialization response (see make_ip)
  fake_ca.py checkir DIR IR_FILE CODE  what the ir carries, MAC and POPs checked
  fake_ca.py checkconf CONF SECRET IR  what the pkiconf carries, MAC checked
  fake_ca.py p8 DIR PASSWORD      user.p8 and other.p8: the user's and the
      other key as encrypted PKCS#8 (openssl, PBES2 DES-EDE3-CBC)
  fake_ca.py serve DIR OPTIONS... the CA as a TCP peer (see serve)
  fake_ca.py updkeys DIR KIND     old certificate sets for a key update (upd_keys)
  fake_ca.py updgenp OPTIONS...   an update's general response (upd_genp)
  fake_ca.py kup OPTIONS...       a key update response (upd_kup)
  fake_ca.py checkkur DIR KUR     what the kur carries, protection and POPs checked
  fake_ca.py checkupdconf DIR CONF KUP KUR  the update's pkiconf, signature checked
"""

import datetime
import hashlib
import os
import subprocess
import sys
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.x509.oid import NameOID

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata"))
from asn1der import integer, oid, seq, tlv  # noqa: E402

SALT = b"tqlmzrkwpd"
ROUNDS = 2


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
    return ec.generate_private_key(ec.SECP224R1() if kind == "p224" else ec.SECP256R1())


def core_private_der(key):
    if isinstance(key, rsa.RSAPrivateKey):
        return key.private_bytes(serialization.Encoding.DER,
                                 serialization.PrivateFormat.TraditionalOpenSSL,
                                 serialization.NoEncryption())
    d = key.private_numbers().private_value.to_bytes(32, "big")
    return seq(integer(1) + octets(d))


def issue(subject_cn, key, ca_key, ca_name, serial, is_ca=False, digest=None):
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject_cn)])
    now = datetime.datetime(2026, 1, 1)
    b = (x509.CertificateBuilder().subject_name(name).issuer_name(ca_name or name)
         .public_key(key.public_key()).serial_number(serial)
         .not_valid_before(now).not_valid_after(now + datetime.timedelta(days=3650)))
    if is_ca:
        b = b.add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
    return b.sign(ca_key, digest or hashes.SHA256())


def make_keys(folder, kind):
    """kind: rsa, p256 or p224 for every key, or USER/CA (p256/rsa: an EC
    user under an RSA CA), the CA optionally with its digest
    (p256/rsa-sha384)."""
    user_kind, _, ca_kind = kind.partition("/")
    ca_kind, _, ca_digest = (ca_kind or user_kind).partition("-")
    digest = {"sha1": hashes.SHA1(), "sha384": hashes.SHA384(),
              "sha512": hashes.SHA512()}.get(ca_digest)
    ca_key, user_key, other_key = new_key(ca_kind), new_key(user_kind), new_key(user_kind)
    ca = issue("Fake CA", ca_key, ca_key, None, 1, True)
    user = issue("user", user_key, ca_key, ca.subject, 0x1234, digest=digest)
    second = issue("user km", other_key, ca_key, ca.subject, 0x5678, digest=digest)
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


def check_rr(folder, rr_file, digest="sha256"):
    """Prints body type, serials, reasons, header tags and 'verified' when
    openssl dgst (with digest) accepts the protection under the user's
    public key."""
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
    r = subprocess.run(["openssl", "dgst", "-" + digest, "-verify",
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


def make_rp(opts):
    """Options: rr=FILE (the request answered) recip=echo|none|short|wrong
    status=N text=T second=N text2=T (a second status) third=N (a third)
    body=N sign=KEY_PEM (signed protection) alg=OID"""
    nonce = sender_nonce_of(open(opts["rr"], "rb").read()) if "rr" in opts else b""
    if opts.get("placeholder"):
        nonce = PLACEHOLDER
    recip = {"echo": nonce, "none": None, "short": nonce[:-1],
             "wrong": bytes([nonce[0] ^ 1]) + nonce[1:]}[opts.get("recip", "echo")]
    status = int(opts.get("status", "0"))
    body_type = int(opts.get("body", "12"))
    info = status_info(status, opts.get("text"))
    if "second" in opts:
        # A status for the second certificate of the request.
        info += status_info(int(opts["second"]), opts.get("text2"))
    if "third" in opts:
        info += status_info(int(opts["third"]))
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


CA_PROT_ENC_CERT = "1.3.6.1.5.5.7.4.1"
# The fuzz harness puts its engine's real senderNonce where a reply holds
# these 128 bytes (option placeholder=1).
PLACEHOLDER = b"\xee" * 128


def mac_protected(hdr, body, code, mode):
    """mode: good (salt first), secret (secret first), bad, none."""
    if mode == "none":
        return seq(hdr + body)
    if mode == "bad":
        return message(hdr, body, mac=b"\x01" * 8)
    return message(hdr, body, code.encode(), "salt" if mode == "good" else "secret")


def full_header(opts, recip_nonce):
    fields = integer(0) + explicit(4, seq()) + tlv(0x81, b" ")
    if "transaction" in opts:
        fields += explicit(4, octets(bytes.fromhex(opts["transaction"])))
    fields += explicit(5, octets(bytes.fromhex(opts.get("nonce", "33" * 16))))
    if recip_nonce is not None:
        fields += explicit(6, octets(recip_nonce))
    if "policy" in opts:
        fields += explicit(7, seq(utf8(opts["policy"])))
    return seq(fields)


def error_body(text):
    return explicit(23, seq(status_info(2, text)))


def make_genp(opts):
    """Options: dir=DIR code=TEXT policy=TEXT km=1 (second CA certificate)
    mac=good|secret|bad|none recip=HEX body=N error=TEXT transaction=HEX"""
    ca = open(os.path.join(opts["dir"], "ca.der"), "rb").read()
    recip = bytes.fromhex(opts["recip"]) if "recip" in opts else None
    hdr = full_header(opts, recip)
    if "error" in opts:
        body = error_body(opts["error"])
    else:
        items = seq(oid(CA_PROT_ENC_CERT) + ca)
        if opts.get("km"):
            items += seq(oid(CA_PROT_ENC_CERT) + ca)
        body = explicit(int(opts.get("body", "22")), seq(items))
    return mac_protected(hdr, body, opts.get("code", ""), opts.get("mac", "good"))


def ir_requests(ir):
    """(certReqId, SPKI DER, POPOSigningKey children, regInfo or None) per
    CertReqMsg."""
    _, content, _ = read_tlv(ir)
    body = children(content)[1]
    out = []
    for _, msg, _ in children(read_tlv(body[1])[1]):
        parts = children(msg)
        req = children(parts[0][1])
        req_id = int.from_bytes(req[0][1], "big", signed=True)
        spki = None
        for tag, value, _ in children(req[1][1]):
            if tag == 0xA6:
                spki = tlv(0x30, value)
        pop = children(parts[1][1])
        reg = parts[2][2] if len(parts) > 2 else None
        out.append((req_id, spki, pop, reg))
    return out


def ca_key_of(folder, name="ca_key.pem"):
    return serialization.load_pem_private_key(open(os.path.join(folder, name), "rb").read(), None)


def issue_for(spki, folder, signer, serial):
    ca = x509.load_der_x509_certificate(open(os.path.join(folder, "ca.der"), "rb").read())
    key = serialization.load_der_public_key(spki)
    now = datetime.datetime(2026, 1, 1)
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "issued")]))
            .issuer_name(ca.subject).public_key(key).serial_number(serial)
            .not_valid_before(now).not_valid_after(now + datetime.timedelta(days=365))
            .sign(signer, hashes.SHA256()))
    return cert.public_bytes(serialization.Encoding.DER)


def des_ofb(key, data):
    pad = 8 - len(data) % 8
    padded = data + bytes([pad]) * pad
    return subprocess.run(
        ["openssl", "enc", "-des-ofb", "-provider", "legacy", "-provider", "default",
         "-nopad", "-K", key.hex(), "-iv", b"86420864".hex()],
        input=padded, capture_output=True, check=True).stdout


def make_ip(opts):
    """Options: ir=FILE dir=DIR code=TEXT recip=echo|none|short|wrong
    status=N text=T body=N mac=good|secret|bad|none capubs=0 certfor=other
    signer=other reqid=N km=enc|plain transaction=HEX"""
    ir = open(opts["ir"], "rb").read()
    folder = opts["dir"]
    nonce = PLACEHOLDER if opts.get("placeholder") else sender_nonce_of(ir)
    recip = {"echo": nonce, "none": None, "short": nonce[:-1],
             "wrong": bytes([nonce[0] ^ 1]) + nonce[1:]}[opts.get("recip", "echo")]
    hdr = full_header(opts, recip)
    if "error" in opts:
        return mac_protected(hdr, error_body(opts["error"]), opts.get("code", ""),
                             opts.get("mac", "good"))
    reqs = ir_requests(ir)
    signer = ca_key_of(folder, "other_key.pem" if opts.get("signer") == "other" else "ca_key.pem")
    status = int(opts.get("status", "0"))
    ca = open(os.path.join(folder, "ca.der"), "rb").read()
    responses = b""
    spki = reqs[0][1]
    if opts.get("certfor") == "other":
        spki = serialization.load_pem_private_key(
            open(os.path.join(folder, "other_key.pem"), "rb").read(), None).public_key() \
            .public_bytes(serialization.Encoding.DER,
                          serialization.PublicFormat.SubjectPublicKeyInfo)
    pair = seq(explicit(0, issue_for(spki, folder, signer, 0x77))) if status == 0 else b""
    responses += seq(integer(int(opts.get("reqid", "0"))) +
                     status_info(status, opts.get("text")) + pair)
    if len(reqs) > 1 and status == 0:
        km_cert = issue_for(reqs[1][1], folder, signer, 0x78)
        if opts.get("km", "enc") == "plain":
            km_pair = seq(explicit(0, km_cert))
        else:
            sym = os.urandom(8)
            km_pub = serialization.load_der_public_key(reqs[1][1])
            wrapped = km_pub.encrypt(sym, padding.PKCS1v15())
            enc_value = seq(tlv(0x82, b"\x00" + wrapped) + bits(des_ofb(sym, km_cert)))
            km_pair = seq(explicit(1, enc_value))
            with open(os.path.join(folder, "sym"), "wb") as f:
                f.write(sym)
            with open(os.path.join(folder, "km.der"), "wb") as f:
                f.write(km_cert)
        responses += seq(integer(1) + status_info(0) + km_pair)
    rep = b""
    if opts.get("capubs", "1") == "1":
        rep += explicit(1, seq(ca + ca))
    rep += seq(responses)
    body = explicit(int(opts.get("body", "1")), seq(rep))
    return mac_protected(hdr, body, opts.get("code", ""), opts.get("mac", "good"))


def open_vid(folder, reg_info):
    """The randomNum inside the first attribute's EncryptedVID, opened with
    openssl pkeyutl and the CA's key."""
    attr = children(read_tlv(reg_info)[1])[0]
    value = children(attr[1])[1][2]
    for tag, field, _ in children(read_tlv(value)[1]):
        if tag == 0xA4:
            cipher = read_tlv(field)[1]
    with open(os.path.join(folder, "vid_cipher"), "wb") as f:
        f.write(cipher)
    plain = subprocess.run(["openssl", "pkeyutl", "-decrypt", "-inkey",
                            os.path.join(folder, "ca_key.pem"), "-in",
                            os.path.join(folder, "vid_cipher")],
                           capture_output=True, check=True).stdout
    random = children(read_tlv(plain)[1])[1][1][1:]
    return random.hex()


def check_ir(folder, ir_file, code):
    ir = open(ir_file, "rb").read()
    _, content, _ = read_tlv(ir)
    parts = children(content)
    hdr, body, prot = parts[0], parts[1], parts[2]
    out = ["body=%d" % (body[0] & 0x1F),
           "header=" + ",".join("%02x" % t for t, _, _ in children(hdr[1]))]
    mac = des_cbc_mac(pbm_key(code.encode()), seq(hdr[2], body[2]))
    out.append("mac " + ("ok" if read_tlv(prot[1])[1] == b"\x00" + mac else "wrong"))
    for req_id, spki, pop, reg in ir_requests(ir):
        sp = children(read_tlv(spki)[1])
        key_bits = read_tlv(sp[1][2])[1][1:]
        line = "req=%d key=%s" % (req_id, key_bits[:9].hex() if sp[0][1].startswith(
            oid("1.2.840.113549.1.1.1")) else "ec")
        signed = b"\x30" + pop[0][2][1:]
        alg = children(pop[1][1])[0][1]
        sig = read_tlv(pop[2][2])[1][1:]
        digest = "-sha256" if alg in (oid("1.2.840.113549.1.1.11")[2:],
                                      oid("1.2.840.10045.4.3.2")[2:]) else "-sha1"
        for name, data in (("pop_data", signed), ("pop_sig", sig), ("pop_key.der", spki)):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        r = subprocess.run(["openssl", "dgst", digest, "-verify",
                            os.path.join(folder, "pop_key.der"), "-keyform", "DER",
                            "-signature", os.path.join(folder, "pop_sig"),
                            os.path.join(folder, "pop_data")], capture_output=True)
        line += " pop=" + ("verified" if r.returncode == 0 else "bad")
        line += " reginfo=" + ("yes" if reg else "no")
        out.append(line)
        if reg:
            out.append("vid random=" + open_vid(folder, reg))
    return "\n".join(out)


def check_conf(conf_file, secret, ir_file):
    conf = open(conf_file, "rb").read()
    ir = open(ir_file, "rb").read()
    _, content, _ = read_tlv(conf)
    parts = children(content)
    hdr, body, prot = parts[0], parts[1], parts[2]
    fields = children(hdr[1])
    out = ["body=%d" % (body[0] & 0x1F),
           "header=" + ",".join("%02x" % t for t, _, _ in fields)]
    for tag, value, _ in fields:
        if tag == 0xA2:
            out.append("senderKID=" + read_tlv(value)[1].hex())
    out.append("nonce " + ("repeated" if sender_nonce_of(conf) == sender_nonce_of(ir)
                           else "changed"))
    mac = des_cbc_mac(pbm_key(secret.encode()), seq(hdr[2], body[2]))
    out.append("mac " + ("ok" if read_tlv(prot[1])[1] == b"\x00" + mac else "wrong"))
    return "\n".join(out)


# ---- The CA as a TCP peer ----------------------------------------------
#
# RFC 2510 TCP framing both ways: a 4-byte big-endian length, the message
# type byte 0, the DER. One connection after another; each request gets the
# reply its body type asks for. Every event goes to DIR/log, one line each
# ("connect", "recv body=N", "eof"), and request n of the run is kept as
# DIR/recv_n.der, so a test can count connections and frames and check
# what arrived.

BODY_NAMES = {0: "ir", 7: "kur", 11: "rr", 19: "pkiconf", 21: "genm", 24: "certConf"}


def body_type_of(message):
    _, content, _ = read_tlv(message)
    return children(content)[1][0] & 0x1F


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def log_event(folder, text):
    with open(os.path.join(folder, "log"), "a") as f:
        f.write(text + "\n")


def send_frame(conn, der, opts, body):
    """The reply, or the misbehaviour that opts ask for at this request body
    (on=BODY do=midframe|toplen|zerolen|close|closeafter|type1)."""
    act = opts.get("do") if opts.get("on") == str(body) else None
    if act == "close":
        return
    if act == "midframe":
        conn.sendall((len(der) + 1).to_bytes(4, "big") + b"\x00" + der[:len(der) // 2])
        return
    if act == "toplen":
        conn.sendall(b"\x80\x00\x00\x10" + b"\x00" * 16)
        return
    if act == "zerolen":
        conn.sendall(b"\x00\x00\x00\x00")
        return
    kind = b"\x01" if act == "type1" else b"\x00"
    conn.sendall((len(der) + 1).to_bytes(4, "big") + kind + der)


def serve_reply(folder, opts, body, request_file):
    """The DER answering one request, or None for a request without answer.
    Options: code=TEXT policy=TEXT km=1 transaction=HEX (genp and ip);
    on=BODY error=TEXT (an error body with that text instead of the
    answer; error= without text gives one without a text); rpsign=ca|other
    (the rp's signer, ca by default) status=N (the rp's first status; the
    second, for the request's second entry, is 0) statuses=1 (the rp
    answers the first entry only)."""
    err = opts.get("error") if opts.get("on") == str(body) else None
    if opts.get("flow") == "update":
        return serve_update_reply(folder, opts, body, request_file, err)
    if body == 21:
        genp_opts = {"dir": folder, "code": opts.get("code", "")}
        for key in ("policy", "km", "transaction"):
            if key in opts:
                genp_opts[key] = opts[key]
        if err is not None:
            genp_opts["error"] = err
        der = make_genp(genp_opts)
        if err == "":
            der = mac_protected(full_header(genp_opts, None), explicit(23, seq(status_info(2))),
                                genp_opts["code"], "good")
        return der
    if body == 0:
        ip_opts = {"ir": request_file, "dir": folder, "code": opts.get("code", "")}
        if "transaction" in opts:
            ip_opts["transaction"] = opts["transaction"]
        if err:
            ip_opts["error"] = err
        elif err == "":
            ip_opts["status"] = "2"
        return make_ip(ip_opts)
    if body == 11:
        rp_opts = {"rr": request_file}
        signer = opts.get("rpsign", "ca")
        if signer != "none":
            rp_opts["sign"] = os.path.join(folder, "other_key.pem" if signer == "other"
                                           else "ca_key.pem")
        if err is not None:
            rp_opts["status"] = "2"
            if err:
                rp_opts["text"] = err
        elif "status" in opts:
            rp_opts["status"] = opts["status"]
        if opts.get("statuses") != "1":
            rp_opts["second"] = "0"
        return make_rp(rp_opts)
    return None


def serve_update_reply(folder, opts, body, request_file, err):
    """The answers of a key update (flow=update, keys made by updkeys):
    genp without MAC (policy=TEXT km=1 cacert=NAME), kup signed by
    signer=ca|newca|other,
    and a pkiconf answering the confirmation. on=BODY error=TEXT as above,
    status=N a kup status."""
    if body == 21:
        genp_opts = {"dir": folder}
        for key in ("policy", "km", "cacert"):
            if key in opts:
                genp_opts[key] = opts[key]
        if err is not None:
            genp_opts["error"] = err
        return upd_genp(genp_opts)
    if body == 7:
        kup_opts = {"kur": request_file, "dir": folder, "signer": opts.get("signer", "ca")}
        if err is not None:
            kup_opts["error"] = err
        elif "status" in opts:
            kup_opts["status"] = opts["status"]
        return upd_kup(kup_opts)
    if body == 19:
        return seq(header(b"\x55" * 16) + explicit(19, tlv(0x05, b"")))
    return None


def serve(folder, opts):
    """fake_ca.py serve DIR OPTIONS...: listens on 127.0.0.1 at a free port,
    writes the port to DIR/port and serves until it is stopped."""
    import socket
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    count = 0
    while True:
        conn, _ = listener.accept()
        log_event(folder, "connect")
        with conn:
            while True:
                head = read_exact(conn, 4)
                if head is None:
                    log_event(folder, "eof")
                    break
                frame = read_exact(conn, int.from_bytes(head, "big"))
                if frame is None:
                    log_event(folder, "eof")
                    break
                der = frame[1:]
                count += 1
                request_file = os.path.join(folder, "recv_%d.der" % count)
                with open(request_file, "wb") as f:
                    f.write(der)
                try:
                    body = body_type_of(der)
                except (IndexError, ValueError):
                    body = -1
                log_event(folder, "recv body=%d" % body)
                if opts.get("holdon") == str(body):
                    # holdon=BODY: the answer to that request waits until the
                    # test makes DIR/release (two minutes at most), so the
                    # test can act while its client waits.
                    for _ in range(1200):
                        if os.path.exists(os.path.join(folder, "release")):
                            break
                        time.sleep(0.1)
                reply = serve_reply(folder, opts, body, request_file)
                if reply is None:
                    continue
                send_frame(conn, reply, opts, body)
                if opts.get("on") == str(body) and opts.get("do") in (
                        "close", "closeafter", "midframe", "toplen", "zerolen"):
                    log_event(folder, "hangup")
                    break


def write_p8(folder, password):
    # The update's key sets keep the user's key as PEM as well.
    user = "user_key.pem" if os.path.exists(os.path.join(folder, "user_key.pem")) else "user.key"
    for key_file, out in ((user, "user.p8"), ("other_key.pem", "other.p8")):
        form = "DER" if key_file.endswith(".key") else "PEM"
        subprocess.run(["openssl", "pkcs8", "-topk8", "-inform", form, "-in",
                        os.path.join(folder, key_file), "-outform", "DER", "-v2", "des3",
                        "-v2prf", "hmacWithSHA1", "-passout", "pass:" + password, "-out",
                        os.path.join(folder, out)], check=True, capture_output=True)


# --- key update (kur, kup, pkiconf) -------------------------------------
# Old certificate sets come from the openssl CLI; the CA side signs with
# Python's cryptography or, for a DigestInfo with trailing bytes, with the
# raw RSA operation.

UPD_KINDS = {
    # kind: (CA key, user key, user certificate digest)
    "rsa2048-sha1": ("rsa:2048", "rsa:2048", "sha1"),
    "rsa2048-sha256": ("rsa:2048", "rsa:2048", "sha256"),
    "rsa2048-md5": ("rsa:2048", "rsa:2048", "md5"),
    "rsa3072": ("rsa:2048", "rsa:3072", "sha256"),
    "p256": ("ec", "ec", "sha256"),
    "rsa4096-ca": ("rsa:4096", "rsa:2048", "sha256"),
    "p256-ca": ("ec", "rsa:2048", "sha256"),
    "p256-sha384": ("rsa:2048", "ec", "sha384"),
}


def upd_openssl(folder, *args):
    subprocess.run(["openssl"] + list(args), cwd=folder, capture_output=True, check=True)


def upd_newkey(folder, keytype, name):
    if keytype == "ec":
        upd_openssl(folder, "genpkey", "-algorithm", "EC", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-out", name)
    else:
        upd_openssl(folder, "genpkey", "-algorithm", "RSA", "-pkeyopt",
                    "rsa_keygen_bits:" + keytype.split(":")[1], "-out", name)


def upd_keys(folder, kind):
    """ca.der/ca_key.pem (the old issuer), user.der/user.key (the old
    certificate, serial 01A2, and its key in the core's form), root.der/
    root_key.pem with newca.der/newca_key.pem (a re-keyed CA the root
    signed), other_key.pem (a key nobody vouches for) and km.der/km_key.pem
    (an RSA key-management certificate of the CA)."""
    ca_keytype, user_keytype, digest = UPD_KINDS[kind]
    upd_newkey(folder, ca_keytype, "ca_key.pem")
    upd_openssl(folder, "req", "-new", "-x509", "-key", "ca_key.pem", "-subj", "/CN=Old CA",
                "-days", "3650", "-sha256", "-outform", "DER", "-out", "ca.der")
    upd_newkey(folder, user_keytype, "user_key.pem")
    upd_openssl(folder, "req", "-new", "-key", "user_key.pem", "-subj", "/O=Quellon/CN=holder",
                "-out", "user.csr")
    upd_openssl(folder, "x509", "-req", "-in", "user.csr", "-CA", "ca.der", "-CAform", "DER",
                "-CAkey", "ca_key.pem", "-set_serial", "0x01A2", "-days", "365",
                "-" + digest, "-outform", "DER", "-out", "user.der")
    upd_openssl(folder, "pkey", "-in", "user_key.pem", "-pubout", "-out", "user_pub.pem")
    key = serialization.load_pem_private_key(open(os.path.join(folder, "user_key.pem"),
                                                  "rb").read(), None)
    with open(os.path.join(folder, "user.key"), "wb") as f:
        f.write(core_private_der(key))
    upd_newkey(folder, "rsa:2048", "root_key.pem")
    upd_openssl(folder, "req", "-new", "-x509", "-key", "root_key.pem", "-subj", "/CN=Root",
                "-days", "3650", "-outform", "DER", "-out", "root.der")
    upd_newkey(folder, ca_keytype, "newca_key.pem")
    upd_openssl(folder, "req", "-new", "-key", "newca_key.pem", "-subj", "/CN=Old CA",
                "-out", "newca.csr")
    with open(os.path.join(folder, "ca.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:TRUE\n")
    upd_openssl(folder, "x509", "-req", "-in", "newca.csr", "-CA", "root.der", "-CAform", "DER",
                "-CAkey", "root_key.pem", "-set_serial", "7", "-days", "365",
                "-extfile", "ca.ext", "-outform", "DER", "-out", "newca.der")
    upd_newkey(folder, ca_keytype, "other_key.pem")
    upd_openssl(folder, "req", "-new", "-x509", "-key", "other_key.pem", "-subj", "/CN=Old CA",
                "-days", "3650", "-outform", "DER", "-out", "other.der")
    upd_newkey(folder, "rsa:2048", "km_key.pem")
    upd_openssl(folder, "req", "-new", "-key", "km_key.pem", "-subj", "/CN=Old CA KM",
                "-out", "km.csr")
    upd_openssl(folder, "x509", "-req", "-in", "km.csr", "-CA", "ca.der", "-CAform", "DER",
                "-CAkey", "ca_key.pem", "-set_serial", "9", "-days", "365",
                "-outform", "DER", "-out", "km.der")


def upd_genp(opts):
    """A general response without MAC. Options: dir=DIR policy=TEXT
    km=1 (the CA's key-management certificate km.der second)
    cacert=NAME (NAME.der first instead of ca.der) ca=0 (a first value
    without certificate) recip=HEX error=TEXT errstatus=N (an error body)
    body=N hdr=bad (a header that does not read)."""
    folder = opts["dir"]
    recip = bytes.fromhex(opts["recip"]) if "recip" in opts else None
    hdr = seq(integer(0)) if opts.get("hdr") == "bad" else full_header(opts, recip)
    if "error" in opts or "errstatus" in opts:
        text = opts.get("error")
        body = explicit(23, seq(status_info(int(opts.get("errstatus", "2")), text)))
        return seq(hdr + body)
    ca = open(os.path.join(folder, opts.get("cacert", "ca") + ".der"), "rb").read()
    items = seq(oid(CA_PROT_ENC_CERT) + ca) if opts.get("ca", "1") == "1" \
        else seq(oid(CA_PROT_ENC_CERT))
    if opts.get("km"):
        items += seq(oid(CA_PROT_ENC_CERT) + open(os.path.join(folder, "km.der"), "rb").read())
    return seq(hdr + explicit(int(opts.get("body", "22")), seq(items)))


def upd_requests(kur):
    """(certReqId, template SPKI DER, POP children, controls DER or None,
    regInfo DER or None) per CertReqMsg of a kur."""
    _, content, _ = read_tlv(kur)
    body = children(content)[1]
    out = []
    for _, msg, _ in children(read_tlv(body[1])[1]):
        parts = children(msg)
        req = children(parts[0][1])
        req_id = int.from_bytes(req[0][1], "big", signed=True)
        spki = None
        for tag, value, _ in children(req[1][1]):
            if tag == 0xA6:
                spki = tlv(0x30, value)
        controls = req[2][2] if len(req) > 2 else None
        pop = children(parts[1][1])
        reg = parts[2][2] if len(parts) > 2 else None
        out.append((req_id, spki, pop, controls, reg))
    return out


def upd_public_key(spki):
    """The key inside the kur's SPKI: its BIT STRING holds an RSAPublicKey
    or, for EC, a whole SubjectPublicKeyInfo."""
    sp = children(read_tlv(spki)[1])
    key_bytes = read_tlv(sp[1][2])[1][1:]
    if key_bytes[:1] == b"\x30" and children(read_tlv(key_bytes)[1])[0][0] == 0x30:
        return serialization.load_der_public_key(key_bytes), key_bytes
    return serialization.load_der_public_key(
        seq(seq(oid("1.2.840.113549.1.1.1") + b"\x05\x00") + bits(key_bytes))), key_bytes


def upd_digest_for(sig_oid_der):
    table = {oid("1.2.840.113549.1.1.5"): hashes.SHA1(), oid("1.2.840.10045.4.1"): hashes.SHA1(),
             oid("1.2.840.113549.1.1.12"): hashes.SHA384(), oid("1.2.840.10045.4.3.3"): hashes.SHA384()}
    return table.get(sig_oid_der, hashes.SHA256())


def upd_verify(key, signature, data, sig_oid_der):
    """Whether key's signature over data holds (RSA PKCS#1 v1.5, ECDSA)."""
    try:
        if isinstance(key, rsa.RSAPublicKey):
            key.verify(signature, data, padding.PKCS1v15(), upd_digest_for(sig_oid_der))
        else:
            key.verify(signature, data, ec.ECDSA(upd_digest_for(sig_oid_der)))
        return True
    except Exception:
        return False


def upd_check_kur(folder, kur_file):
    """What the kur carries; the protection is checked with openssl (pkeyutl
    for RSA, dgst for EC) under the old certificate's key."""
    kur = open(kur_file, "rb").read()
    _, content, _ = read_tlv(kur)
    parts = children(content)
    hdr, body, prot = parts[0], parts[1], parts[2]
    fields = children(hdr[1])
    out = ["body=%d" % (body[0] & 0x1F),
           "header=" + ",".join("%02x" % t for t, _, _ in fields)]
    for tag, value, _ in fields:
        if tag == 0xA7:
            out.append("freeText=" + children(read_tlv(value)[1])[0][1].decode())
    user = x509.load_der_x509_certificate(open(os.path.join(folder, "user.der"), "rb").read())
    sig_alg = oid(user.signature_algorithm_oid.dotted_string)
    part = seq(hdr[2], body[2])
    sig = read_tlv(prot[1])[1][1:]
    for name, data in (("part", part), ("sig", sig)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    dgst = "-" + upd_digest_for(sig_alg).name
    if isinstance(user.public_key(), rsa.RSAPublicKey):
        upd_openssl(folder, "dgst", dgst, "-binary", "-out", "part.dgst", "part")
        r = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", "user_pub.pem",
                            "-pkeyopt", "digest:" + dgst[1:], "-in", "part.dgst", "-sigfile",
                            "sig"], cwd=folder, capture_output=True)
    else:
        r = subprocess.run(["openssl", "dgst", dgst, "-verify", "user_pub.pem", "-signature",
                            "sig", "part"], cwd=folder, capture_output=True)
    out.append("protection " + ("verified" if r.returncode == 0 else "bad"))
    for req_id, spki, pop, controls, reg in upd_requests(kur):
        sp = children(read_tlv(spki)[1])
        alg = ",".join(v.hex() for _, v, _ in children(sp[0][1]))
        key, key_bytes = upd_public_key(spki)
        if isinstance(key, rsa.RSAPublicKey):
            desc = "rsa%d prefix=%s" % (key.key_size, key_bytes[:10].hex())
        else:
            desc = "ec-" + key.curve.name
        line = "req=%d alg=%s key=%s" % (req_id, alg, desc)
        signed = b"\x30" + pop[0][2][1:]
        pop_alg = children(pop[1][1])[0][2]
        pop_sig = read_tlv(pop[2][2])[1][1:]
        line += " pop=" + ("verified" if upd_verify(key, pop_sig, signed, pop_alg) else "bad")
        pop_fields = children(read_tlv(signed)[1])
        # sender [0] holds the GeneralName: the header's recipient.
        line += " popsender=" + ("recipient" if pop_fields[0][1] == fields[2][2] else "other")
        if controls is not None:
            attr = children(children(read_tlv(controls)[1])[0][1])
            cert_id = children(attr[1][1])
            line += " control=%s issuer=%s serial=%s" % (
                decode_oid(attr[0][1]),
                "old" if cert_id[0][0] == 0xA4 and cert_id[0][1] == user.issuer.public_bytes()
                else "other", cert_id[1][1].hex())
        line += " reginfo=" + ("yes" if reg else "no")
        out.append(line)
        if reg:
            out.append("vid random=" + upd_open_vid(folder, reg))
    return "\n".join(out)


def decode_oid(content):
    arcs, value = [], 0
    for b in content:
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            arcs.append(value)
            value = 0
    first = min(arcs[0] // 40, 2)
    return ".".join(str(a) for a in [first, arcs[0] - 40 * first] + arcs[1:])


def upd_open_vid(folder, reg_info):
    """The randomNum of the EncryptedVID, opened with openssl pkeyutl and
    the CA's key-management key."""
    attr = children(read_tlv(reg_info)[1])[0]
    value = children(attr[1])[1][2]
    for tag, field, _ in children(read_tlv(value)[1]):
        if tag == 0xA4:
            cipher = read_tlv(field)[1]
    with open(os.path.join(folder, "vid_cipher"), "wb") as f:
        f.write(cipher)
    plain = subprocess.run(["openssl", "pkeyutl", "-decrypt", "-inkey", "km_key.pem", "-in",
                            "vid_cipher"], cwd=folder, capture_output=True, check=True).stdout
    return children(read_tlv(plain)[1])[1][1][1:].hex()


def upd_sign(key, data, hash_name, trailing=False):
    h = {"sha1": hashes.SHA1(), "sha256": hashes.SHA256()}[hash_name]
    if isinstance(key, ec.EllipticCurvePrivateKey):
        return key.sign(data, ec.ECDSA(hashes.SHA256()))
    if not trailing:
        return key.sign(data, padding.PKCS1v15(), h)
    # The raw RSA operation over a DigestInfo with two bytes behind it.
    digest = hashlib.new(hash_name, data).digest()
    info = seq(seq(oid({"sha1": "1.3.14.3.2.26", "sha256": "2.16.840.1.101.3.4.2.1"}[hash_name])
                   + b"\x05\x00") + octets(digest)) + b"\x00\x00"
    n = key.private_numbers().public_numbers.n
    size = (n.bit_length() + 7) // 8
    block = b"\x00\x01" + b"\xff" * (size - 3 - len(info)) + b"\x00" + info
    s = pow(int.from_bytes(block, "big"), key.private_numbers().d, n)
    return s.to_bytes(size, "big")


def upd_kup(opts):
    """A key update response to kur=FILE. Options: dir=DIR
    signer=ca|newca|other (the protection key; caPubs carry root and that
    signer's certificate) hash=sha1|sha256 alg=OID (the header's
    protectionAlg) trailing=1 recip=echo|none|short status=N text=T
    error=T capubs=0 km=enc|plain placeholder=1"""
    kur = open(opts["kur"], "rb").read()
    folder = opts["dir"]
    nonce = PLACEHOLDER if opts.get("placeholder") else sender_nonce_of(kur)
    recip = {"echo": nonce, "none": None, "short": nonce[:-1]}[opts.get("recip", "echo")]
    signer_name = opts.get("signer", "ca")
    signer_key = ca_key_of(folder, signer_name + "_key.pem")
    signer_cert = open(os.path.join(folder, signer_name + ".der"), "rb").read()
    root = open(os.path.join(folder, "root.der"), "rb").read()
    hash_name = opts.get("hash", "sha256")
    default_alg = "1.2.840.10045.4.3.2" if isinstance(signer_key, ec.EllipticCurvePrivateKey) \
        else {"sha1": "1.2.840.113549.1.1.5", "sha256": "1.2.840.113549.1.1.11"}[hash_name]
    alg = opts.get("alg", default_alg)
    if "error" in opts:
        body = error_body(opts["error"])
    else:
        reqs = upd_requests(kur) if not opts.get("placeholder") else []
        status = int(opts.get("status", "0"))
        pair = b""
        if reqs and status == 0:
            key, _ = upd_public_key(reqs[0][1])
            pair = seq(explicit(0, upd_issue(key, signer_key, signer_cert, 0x99)))
        elif status == 0:
            pair = seq(explicit(0, signer_cert))
        responses = seq(integer(0) + status_info(status, opts.get("text")) + pair)
        if len(reqs) > 1:
            km_key, _ = upd_public_key(reqs[1][1])
            km_cert = upd_issue(km_key, signer_key, signer_cert, 0x9A)
            if opts.get("km", "enc") == "plain":
                km_pair = seq(explicit(0, km_cert))
            else:
                sym = os.urandom(8)
                wrapped = km_key.encrypt(sym, padding.PKCS1v15())
                km_pair = seq(explicit(1, seq(tlv(0x82, b"\x00" + wrapped) +
                                             bits(des_ofb(sym, km_cert)))))
                for name, data in (("sym", sym), ("kmcert.der", km_cert)):
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(data)
            responses += seq(integer(1) + status_info(0) + km_pair)
        rep = b""
        if opts.get("capubs", "1") == "1":
            rep += explicit(1, seq(root + signer_cert))
        body = explicit(8, seq(rep + seq(responses)))
    fields = integer(0) + explicit(4, seq()) + tlv(0x81, b" ")
    fields += explicit(1, seq(oid(alg)))
    fields += explicit(5, octets(b"\x44" * 16))
    if recip is not None:
        fields += explicit(6, octets(recip))
    hdr = seq(fields)
    sig = upd_sign(signer_key, seq(hdr, body), hash_name, opts.get("trailing") == "1")
    return seq(hdr + body + explicit(0, bits(sig)))


def upd_issue(key, signer_key, signer_cert_der, serial):
    signer = x509.load_der_x509_certificate(signer_cert_der)
    now = datetime.datetime(2026, 1, 1)
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "renewed")]))
            .issuer_name(signer.subject).public_key(key).serial_number(serial)
            .not_valid_before(now).not_valid_after(now + datetime.timedelta(days=365))
            .sign(signer_key, hashes.SHA256()))
    return cert.public_bytes(serialization.Encoding.DER)


def upd_check_conf(folder, conf_file, kup_file, kur_file):
    """The pkiconf's fields, whether its recipNonce is the kup's senderNonce
    and its senderNonce the kur's, and whether its signature (if any)
    verifies under the old certificate's key."""
    conf = open(conf_file, "rb").read()
    _, content, _ = read_tlv(conf)
    parts = children(content)
    hdr, body = parts[0], parts[1]
    fields = children(hdr[1])
    out = ["body=" + body[2].hex(), "sender=" + fields[1][2].hex(),
           "header=" + ",".join("%02x" % t for t, _, _ in fields)]
    recip = [read_tlv(v)[1] for t, v, _ in fields if t == 0xA6]
    kup_nonce = sender_nonce_of(open(kup_file, "rb").read())
    out.append("recipNonce " + ("kup" if recip and recip[0] == kup_nonce else "other"))
    out.append("senderNonce " + ("kur" if sender_nonce_of(conf) ==
                                 sender_nonce_of(open(kur_file, "rb").read()) else "other"))
    if len(parts) < 3:
        out.append("unsigned")
        return "\n".join(out)
    sig = read_tlv(parts[2][1])[1][1:]
    user = x509.load_der_x509_certificate(open(os.path.join(folder, "user.der"), "rb").read())
    for name, data in (("conf_part", seq(hdr[2], body[2])), ("conf_sig", sig)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    dgst = "-" + opts_hash(user)
    r = subprocess.run(["openssl", "dgst", dgst, "-verify", "user_pub.pem", "-signature",
                        "conf_sig", "conf_part"], cwd=folder, capture_output=True)
    out.append("signature " + ("verified" if r.returncode == 0 else "bad"))
    return "\n".join(out)


def opts_hash(user):
    return "sha1" if user.signature_hash_algorithm.name == "sha1" else "sha256"


def upd_main(argv):
    """The key-update commands; None when argv names none of them."""
    if argv[1] == "updkeys":
        upd_keys(argv[2], argv[3])
        return ""
    if argv[1] == "popsig":
        # The signature of the first proof of possession in a kur.
        pop = upd_requests(open(argv[2], "rb").read())[0][2]
        return read_tlv(pop[2][2])[1][1:].hex()
    if argv[1] == "checkkur":
        return upd_check_kur(argv[2], argv[3])
    if argv[1] == "checkupdconf":
        return upd_check_conf(argv[2], argv[3], argv[4], argv[5])
    if argv[1] in ("updgenp", "kup"):
        opts = dict(a.split("=", 1) for a in argv[2:])
        return (upd_genp if argv[1] == "updgenp" else upd_kup)(opts).hex()
    return None


def main(argv):
    updated = upd_main(argv)
    if updated is not None:
        if updated:
            print(updated)
        return 0
    if argv[1] == "mac":
        part = open(argv[4], "rb").read()
        secret = b"" if argv[2] == "-" else bytes.fromhex(argv[2])
        print(des_cbc_mac(pbm_key(secret, argv[3]), part).hex())
        return 0
    if argv[1] == "keys":
        make_keys(argv[2], argv[3])
        return 0
    if argv[1] == "checkconf":
        print(check_conf(argv[2], argv[3], argv[4]))
        return 0
    if argv[1] == "checkir":
        print(check_ir(argv[2], argv[3], argv[4]))
        return 0
    if argv[1] == "checkrr":
        print(check_rr(*argv[2:5]))
        return 0
    if argv[1] == "p8":
        write_p8(argv[2], argv[3])
        return 0
    if argv[1] == "serve":
        return serve(argv[2], dict(a.split("=", 1) for a in argv[3:]))
    opts = dict(a.split("=", 1) for a in argv[2:])
    makers = {"rp": make_rp, "genp": make_genp, "ip": make_ip}
    sys.stdout.write(makers[argv[1]](opts).hex() + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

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
  fake_ca.py genp OPTIONS...      a general response (see make_genp)
  fake_ca.py ip OPTIONS...        an initialization response (see make_ip)
  fake_ca.py checkir DIR IR_FILE CODE  what the ir carries, MAC and POPs checked
  fake_ca.py checkconf CONF SECRET IR  what the pkiconf carries, MAC checked
  fake_ca.py p8 DIR PASSWORD      user.p8 and other.p8: the user's and the
      other key as encrypted PKCS#8 (openssl, PBES2 DES-EDE3-CBC)
  fake_ca.py serve DIR OPTIONS... the CA as a TCP peer (see serve)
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
    status=N text=T second=N text2=T (a second status) body=N
    sign=KEY_PEM (signed protection) alg=OID"""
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
    (the rp's signer, ca by default) status=N (the rp's)."""
    err = opts.get("error") if opts.get("on") == str(body) else None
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
        return make_rp(rp_opts)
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
                reply = serve_reply(folder, opts, body, request_file)
                if reply is None:
                    continue
                send_frame(conn, reply, opts, body)
                if opts.get("on") == str(body) and opts.get("do") in (
                        "close", "closeafter", "midframe", "toplen", "zerolen"):
                    log_event(folder, "hangup")
                    break


def write_p8(folder, password):
    for key_file, out in (("user.key", "user.p8"), ("other_key.pem", "other.p8")):
        form = "DER" if key_file.endswith(".key") else "PEM"
        subprocess.run(["openssl", "pkcs8", "-topk8", "-inform", form, "-in",
                        os.path.join(folder, key_file), "-outform", "DER", "-v2", "des3",
                        "-v2prf", "hmacWithSHA1", "-passout", "pass:" + password, "-out",
                        os.path.join(folder, out)], check=True, capture_output=True)


def main(argv):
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
        print(check_rr(argv[2], argv[3]))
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

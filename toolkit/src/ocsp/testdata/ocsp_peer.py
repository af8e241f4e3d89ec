#!/usr/bin/env python3
"""Test OCSP responder on 127.0.0.1 speaking HTTP/1.0. Each POST is
answered by `openssl ocsp -index <work>/index.txt -reqin -respout` (never
`openssl ocsp -port`, which listens on every address), or by an answer
forged with python3-cryptography, by mode:

  openssl[:signer[:key]]  openssl's answer; signer responder (default),
                          responder-ec or root; ":key" names the responder
                          by key hash
  status:N          a bare OCSPResponse with status N
  nonce-none        no nonce extension
  nonce-other       a nonce of 8 other bytes
  nonce-short       the nonce's first byte alone
  nonce-wrapped     the nonce inside an OCTET STRING (RFC 8954), after an
                    unrelated extension
  serial-other      the answer names another certificate
  keyhash-other     the responder named by the key hash of a certificate
                    the answer does not carry
  reason:N          revoked with CRLReason N
  selfmade-good, selfmade-revoked, selfmade-good-nocerts,
  selfmade-revoked-nocerts
                    signed by a self-made responder named like the root CA
                    (with or without its certificate in the answer)
  noeku             signed by a responder the root issued without
                    OCSPSigning
  expired           signed by a responder the root issued, expired
  stale             thisUpdate three days ago, nextUpdate two days ago
  future            thisUpdate a day ahead of the clock
  forged-delegate   signed by a responder with OCSPSigning that names the
                    root as its issuer, its certificate signed by another
                    RSA key
  badsig            a good answer whose signed bytes changed after signing
  http500           status 500 whose reason and body say "200 OK"
  short             Content-Length 100 more than the body
  big               a good answer of more than 12 KB (repeated certs)
  huge              200 without Content-Length, 1.1 MiB to the close
  silent            reads the request and never answers

usage: ocsp_peer.py <mode> <work dir> <testdata dir>
The port is written to <work dir>/port; each request line is appended to
<work dir>/requests.log and the last request body kept as <work>/req.der.
"""
import datetime
import os
import socket
import subprocess
import sys
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509 import ocsp
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

NONCE_OID = bytes.fromhex("06092b0601050507300102")
MAX_REQUEST = 1 << 16


def load_cert(path):
    with open(path, "rb") as f:
        return x509.load_pem_x509_certificate(f.read())


def load_key(path):
    with open(path, "rb") as f:
        return serialization.load_pem_private_key(f.read(), None)


def request_nonce(req):
    i = req.find(NONCE_OID)
    if i < 0:
        return None
    i += len(NONCE_OID)
    if req[i] == 0x01:  # critical flag
        i += 3
    if req[i] != 0x04:
        return None
    return req[i + 2:i + 2 + req[i + 1]]


def make_cert(subject, issuer_name, key, signer_key, eku, not_after):
    now = datetime.datetime.utcnow()
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer_name)
         .public_key(key.public_key()).serial_number(x509.random_serial_number())
         .not_valid_before(now - datetime.timedelta(days=10)).not_valid_after(not_after))
    if eku:
        b = b.add_extension(x509.ExtendedKeyUsage(eku), critical=False)
    return b.sign(signer_key, hashes.SHA256())


def forge(mode, req, data):
    root = load_cert(os.path.join(data, "root.pem"))
    target = load_cert(os.path.join(data, "target.pem"))
    signer = load_cert(os.path.join(data, "responder.pem"))
    signer_key = load_key(os.path.join(data, "responder.key"))
    now = datetime.datetime.utcnow()
    this_update, next_update = now, now + datetime.timedelta(days=1)
    status, rev_time, reason = ocsp.OCSPCertStatus.GOOD, None, None
    cert_for, certs, encoding = target, [signer], ocsp.OCSPResponderEncoding.HASH
    nonce = request_nonce(req)
    extensions = []
    far = now + datetime.timedelta(days=3650)

    if mode.startswith("selfmade"):
        signer_key = ec.generate_private_key(ec.SECP256R1())
        signer = make_cert(root.subject, root.subject, signer_key, signer_key,
                           [ExtendedKeyUsageOID.OCSP_SIGNING], far)
        encoding = ocsp.OCSPResponderEncoding.NAME
        certs = [] if mode.endswith("nocerts") else [signer]
        if "revoked" in mode:
            status, rev_time = ocsp.OCSPCertStatus.REVOKED, now - datetime.timedelta(days=1)
    elif mode in ("noeku", "expired"):
        root_key = load_key(os.path.join(data, "root.key"))
        signer_key = ec.generate_private_key(ec.SECP256R1())
        name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Quellon Test " + mode)])
        if mode == "noeku":
            signer = make_cert(name, root.subject, signer_key, root_key,
                               [ExtendedKeyUsageOID.SERVER_AUTH], far)
        else:
            signer = make_cert(name, root.subject, signer_key, root_key,
                               [ExtendedKeyUsageOID.OCSP_SIGNING], now - datetime.timedelta(days=2))
        certs = [signer]
    elif mode == "forged-delegate":
        signer_key = ec.generate_private_key(ec.SECP256R1())
        name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Quellon Test forged")])
        signer = make_cert(name, root.subject, signer_key, rsa.generate_private_key(65537, 2048),
                           [ExtendedKeyUsageOID.OCSP_SIGNING], far)
        certs = [signer]
    elif mode == "future":
        this_update = now + datetime.timedelta(days=1)
        next_update = now + datetime.timedelta(days=2)
    elif mode == "stale":
        this_update = now - datetime.timedelta(days=3)
        next_update = now - datetime.timedelta(days=2)
    elif mode.startswith("reason:"):
        status, rev_time = ocsp.OCSPCertStatus.REVOKED, now - datetime.timedelta(days=1)
        reason = {9: x509.ReasonFlags.privilege_withdrawn,
                  10: x509.ReasonFlags.aa_compromise}[int(mode[7:])]
    elif mode == "serial-other":
        cert_for = signer
    elif mode == "keyhash-other":
        signer = load_cert(os.path.join(data, "responder-ec.pem"))
        signer_key = load_key(os.path.join(data, "responder-ec.key"))
        certs = [load_cert(os.path.join(data, "responder.pem"))]
    elif mode == "big":
        certs = [signer] * 12

    if mode == "nonce-other":
        nonce = bytes(8) if nonce != bytes(8) else b"\x01" * 8
    elif mode == "nonce-short":
        nonce = nonce[:1]
    elif mode == "nonce-wrapped":
        extensions.append(x509.UnrecognizedExtension(x509.ObjectIdentifier("1.2.3.4.5"), b"\x05\x00"))
        nonce = bytes([0x04, len(nonce)]) + nonce
    if mode != "nonce-none" and nonce is not None:
        extensions.append(x509.UnrecognizedExtension(x509.ObjectIdentifier("1.3.6.1.5.5.7.48.1.2"), nonce))

    b = ocsp.OCSPResponseBuilder().add_response(
        cert=cert_for, issuer=root, algorithm=hashes.SHA1(), cert_status=status,
        this_update=this_update, next_update=next_update, revocation_time=rev_time,
        revocation_reason=reason)
    b = b.responder_id(encoding, signer)
    if certs:
        b = b.certificates(certs)
    for e in extensions:
        b = b.add_extension(e, critical=False)
    der = b.sign(signer_key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)
    if mode == "badsig":
        der = bytearray(der)
        der[der.find(nonce)] ^= 1
        der = bytes(der)
    return der


def by_openssl(mode, work, data):
    parts = mode.split(":")
    signer = parts[1] if len(parts) > 1 else "responder"
    args = ["openssl", "ocsp", "-index", os.path.join(work, "index.txt"),
            "-CA", os.path.join(data, "root.pem"),
            "-rsigner", os.path.join(data, signer + ".pem"),
            "-rkey", os.path.join(data, signer + ".key"),
            "-reqin", os.path.join(work, "req.der"), "-respout", os.path.join(work, "resp.der"),
            "-ndays", "1"]
    if len(parts) > 2 and parts[2] == "key":
        args.append("-resp_key_id")
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(work, "resp.der"), "rb") as f:
        return f.read()


def read_request(conn):
    buf = b""
    while b"\r\n\r\n" not in buf:
        part = conn.recv(4096)
        if not part:
            return None, None
        buf += part
        if len(buf) > MAX_REQUEST:
            return None, None
    head, body = buf.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        part = conn.recv(length - len(body))
        if not part:
            break
        body += part
    return head.split(b"\r\n")[0], body


def answer(mode, req, work, data):
    ok = lambda body, extra=b"": (b"HTTP/1.0 200 OK\r\nContent-Type: application/ocsp-response\r\n"
                                  + extra + b"Content-Length: " + str(len(body)).encode()
                                  + b"\r\n\r\n" + body)
    if mode.startswith("openssl"):
        return ok(by_openssl(mode, work, data))
    if mode.startswith("status:"):
        return ok(bytes([0x30, 0x03, 0x0A, 0x01, int(mode[7:])]))
    if mode == "http500":
        return b"HTTP/1.0 500 Not 200 OK\r\nContent-Length: 6\r\n\r\n200 OK"
    if mode == "short":
        body = forge("good", req, data)
        return (b"HTTP/1.0 200 OK\r\nContent-Length: " + str(len(body) + 100).encode()
                + b"\r\n\r\n" + body)
    if mode == "huge":
        return b"HTTP/1.0 200 OK\r\n\r\n" + bytes(1100 * 1024)
    return ok(forge(mode, req, data))


def main():
    mode, work, data = sys.argv[1], sys.argv[2], sys.argv[3]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    srv.settimeout(120)
    with open(os.path.join(work, "port.tmp"), "w") as f:
        f.write("%d\n" % srv.getsockname()[1])
    os.rename(os.path.join(work, "port.tmp"), os.path.join(work, "port"))
    while True:
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            return
        with conn:
            line, req = read_request(conn)
            if line is None:
                continue
            with open(os.path.join(work, "requests.log"), "ab") as f:
                f.write(line + b"\n")
            with open(os.path.join(work, "req.der"), "wb") as f:
                f.write(req)
            if mode == "silent":
                time.sleep(60)
                continue
            try:
                conn.sendall(answer(mode, req, work, data))
            except Exception as e:  # the test sees the close; the log says why
                sys.stderr.write("ocsp_peer: %s\n" % e)


if __name__ == "__main__":
    main()

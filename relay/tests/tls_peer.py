#!/usr/bin/env python3
"""A relay for tests of the relay channel: a TLS server on 127.0.0.1 that
carries one relay message per TLS record (10-byte header: version, 0, body
length as 4 bytes big-endian, type as 2 bytes, 0, 0) and can misbehave on
demand.

It listens on a free port, prints "PORT <n>", serves one connection and
reports on standard output what it saw: "HANDSHAKE <version> <suite>" or
"HANDSHAKE-FAILED", "DATA <n> <hex of the first bytes>" for each message,
"CLOSE-NOTIFY" or "EOF" at the end.

Modes, after a message arrived:
  echo          send it back in one record, in one write
  split         the record in 7-byte segments
  split-header  the record's 5-byte header in two segments, then the rest
  announce      a record header announcing 18,433 bytes
  stall         half a record, then silence
  close         half a record, then close the connection
  silent        nothing (keeps reading until close-notify)
  close-notify  a close_notify alert instead of an answer
  user-canceled a user_canceled alert instead of an answer, then silence
                (TLS 1.3: the alert is encrypted here from the session's
                traffic secret, as Python cannot send it itself)
  reset         reset the connection

TLS: --tls 1.2 with --cipher (default SEED-SHA), 1.3 (tickets sent after
the handshake), 1.0 (any suite at security level 0). The process runs with
OPENSSL_CONF naming legacy.cnf beside this file, which activates the
default and legacy providers (SEED needs legacy).
"""
import argparse
import os
import socket
import ssl
import struct
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONF = os.path.join(HERE, "legacy.cnf")


def say(text):
    print(text, flush=True)


def flush(obj_out, sock):
    data = obj_out.read()
    if data:
        sock.sendall(data)
    return data


def user_canceled(obj, keylog):
    """A TLS 1.3 user_canceled alert (warning, 90) as the server's first
    application-traffic record, sealed with the key and IV derived from
    SERVER_TRAFFIC_SECRET_0 (RFC 8446, 5.2 and 7.3)."""
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
    from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

    suite = obj.cipher()[0]
    with open(keylog) as f:
        secret = [bytes.fromhex(l.split()[2]) for l in f if l.startswith("SERVER_TRAFFIC_SECRET_0 ")][-1]
    algorithm = hashes.SHA384() if suite.endswith("SHA384") else hashes.SHA256()

    def expand(label, length):
        full = b"tls13 " + label
        info = struct.pack(">HB", length, len(full)) + full + b"\x00"
        return HKDFExpand(algorithm, length, info).derive(secret)

    iv = expand(b"iv", 12)  # sequence number 0: the nonce is the IV
    if "CHACHA20" in suite:
        aead = ChaCha20Poly1305(expand(b"key", 32))
    else:
        aead = AESGCM(expand(b"key", 16 if "AES_128" in suite else 32))
    inner = b"\x01\x5a" + b"\x15"  # warning, user_canceled; content type alert
    header = b"\x17\x03\x03" + struct.pack(">H", len(inner) + 16)
    return header + aead.encrypt(iv, inner, header)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--tls", default="1.2", choices=["1.0", "1.2", "1.3"])
    ap.add_argument("--cipher", default="SEED-SHA")
    ap.add_argument("--mode", default="echo")
    args = ap.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    if args.tls == "1.2":
        ctx.minimum_version = ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.set_ciphers(args.cipher)
    elif args.tls == "1.3":
        ctx.minimum_version = ctx.maximum_version = ssl.TLSVersion.TLSv1_3
        ctx.num_tickets = 2
        if args.mode == "user-canceled":
            # No ticket: the alert is then the first record under the key.
            ctx.num_tickets = 0
            keylog = tempfile.NamedTemporaryFile(prefix="tls_peer_keys")
            ctx.keylog_filename = keylog.name
    else:
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = ctx.maximum_version = ssl.TLSVersion.TLSv1

    lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lsock.bind(("127.0.0.1", 0))
    lsock.listen(1)
    say("PORT %d" % lsock.getsockname()[1])
    sock, _ = lsock.accept()
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    inc, out = ssl.MemoryBIO(), ssl.MemoryBIO()
    obj = ctx.wrap_bio(inc, out, server_side=True)

    def feed():
        data = sock.recv(65536)
        if not data:
            return False
        inc.write(data)
        return True

    while True:
        try:
            obj.do_handshake()
            break
        except ssl.SSLWantReadError:
            flush(out, sock)
            if not feed():
                say("HANDSHAKE-FAILED EOF")
                return
        except (ssl.SSLError, OSError) as e:
            try:
                flush(out, sock)
            except OSError:
                pass
            say("HANDSHAKE-FAILED %s" % getattr(e, "reason", e))
            return
    flush(out, sock)
    say("HANDSHAKE %s %s" % (obj.version(), obj.cipher()[0]))

    answered = False
    while True:
        try:
            msg = obj.read(65536)
        except ssl.SSLWantReadError:
            try:
                if not feed():
                    say("EOF")
                    return
            except OSError:
                say("EOF")
                return
            continue
        except ssl.SSLZeroReturnError:
            say("CLOSE-NOTIFY")
            return
        except ssl.SSLError as e:
            say("BAD-RECORD %s" % e.reason)
            return
        if not msg:  # the read after the client's close_notify
            say("CLOSE-NOTIFY")
            return
        say("DATA %d %s" % (len(msg), msg[:16].hex()))
        if answered:
            continue
        answered = True
        mode = args.mode
        if mode == "silent":
            continue
        if mode == "reset":
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            sock.close()
            say("RESET")
            return
        if mode == "user-canceled":
            sock.sendall(user_canceled(obj, keylog.name))
            continue
        if mode == "close-notify":
            try:
                obj.unwrap()
            except ssl.SSLWantReadError:
                pass
            flush(out, sock)
            continue
        obj.write(msg)
        record = out.read()
        if mode == "echo":
            sock.sendall(record)
        elif mode == "split":
            for i in range(0, len(record), 7):
                sock.sendall(record[i:i + 7])
                time.sleep(0.002)
        elif mode == "split-header":
            sock.sendall(record[:2])
            time.sleep(0.05)
            sock.sendall(record[2:])
        elif mode == "announce":
            sock.sendall(b"\x17\x03\x03" + struct.pack(">H", 18433) + record[5:])
        elif mode == "stall":
            sock.sendall(record[: len(record) // 2])
            time.sleep(3600)
        elif mode == "close":
            sock.sendall(record[: len(record) // 2])
            sock.close()
            say("CLOSED")
            return


if __name__ == "__main__":
    if os.environ.get("OPENSSL_CONF") != CONF:
        os.environ["OPENSSL_CONF"] = CONF
        os.execv(sys.executable, [sys.executable] + sys.argv)
    main()

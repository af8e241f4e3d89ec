#!/usr/bin/env python3
"""A stand-in for the external verification server, on 127.0.0.1:

    external_server.py MODE

Prints its port, then for each request one line: the kind element in hex,
"digest-ok" or "digest-bad", and the certificate length. MODE picks the
reply: good, refuse5, code0, tag02, nocode, tag30, silent (close without
a reply), split (the reply in two parts a moment apart), stall (part of
the reply, then nothing until the client hangs up).
"""
import hashlib
import socket
import sys
import time

REPLIES = {
    "good": b"\x01\x03\x20\x01\x00",
    "refuse5": b"\x01\x06\x20\x01\x01\x21\x01\x05",
    "code0": b"\x01\x06\x20\x01\x01\x21\x01\x00",
    "tag02": b"\x01\x03\x02\x01\x00",
    "nocode": b"\x01\x03\x20\x01\x01",
    "tag30": b"\x30\x03\x20\x01\x00",
    "split": b"\x01\x06\x20\x01\x01\x21\x01\x07",
    "silent": b"",
    "stall": b"\x01\x06\x20\x01\x01\x21\x01\x07",
}


def read_len(buf, i):
    n = buf[i]
    if n < 0x80:
        return n, i + 1
    k = n & 0x7F
    return int.from_bytes(buf[i + 1:i + 1 + k], "big"), i + 1 + k


def element(buf, i):
    n, j = read_len(buf, i + 1)
    return buf[i], buf[j:j + n], j + n


def main():
    mode = sys.argv[1]
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    print(srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        conn.settimeout(10)
        data = b""
        try:
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
                if len(data) >= 2:
                    _, body, end = element(data, 0)
                    if len(data) >= end + 32:
                        break
            _, body, end = element(data, 0)
            _, kind, k_end = element(body, 0)
            _, cert, _ = element(body, k_end)
            ok = hashlib.sha256(data[:end]).digest() == data[end:end + 32]
            print(body[:k_end].hex(), "digest-ok" if ok else "digest-bad", len(cert), flush=True)
        except Exception as e:  # a malformed request is logged, not fatal
            print("bad-request", e, flush=True)
        reply = REPLIES[mode]
        if mode == "split":
            conn.sendall(reply[:3])
            time.sleep(0.3)
            conn.sendall(reply[3:])
        elif mode == "stall":
            conn.sendall(reply[:3])
            conn.settimeout(None)
            try:
                conn.recv(1)
            except OSError:
                pass
        elif reply:
            conn.sendall(reply)
        conn.close()


main()

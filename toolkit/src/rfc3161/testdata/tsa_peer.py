#!/usr/bin/env python3
"""Test time-stamp server on 127.0.0.1 speaking the TCP framing of time-stamp
messages ([length][00][DER] in, [length][05][DER] out). It strips the
request's 2.5.4.4 extension (openssl refuses it; its bytes are kept in
<work>/ext.der), lets `openssl ts -reply` answer, and misbehaves by mode:

  granted      openssl's answer as it is
  status:N     a hand-made refusal with status N and the text "status N"
  flag6        openssl's answer framed as an error message (flag 6)
  replay       every answer after the first is the first one again
  imprint      openssl answers a request whose hash has one byte changed
  iddata       the token's TSTInfo signed again under id-data
  badsig       the answer's last byte (the signature's) changed
  split        openssl's answer written one byte at a time
  silence      reads the request and never answers

usage: tsa_peer.py <mode> <work dir> <tsa.cnf> <chain.pem> <signer.pem> <key.pem>
The port it listens on is written to <work dir>/port.
"""
import os
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata"))
from asn1der import tlv  # noqa: E402

MAX_REQUEST = 1 << 16


def split(data):
    """The TLVs of a content, as (tag, whole element, content)."""
    out, i = [], 0
    while i < len(data):
        tag, n = data[i], data[i + 1]
        h = 2
        if n & 0x80:
            k = n & 0x7F
            n = int.from_bytes(data[i + 2:i + 2 + k], "big")
            h = 2 + k
        out.append((tag, data[i:i + h + n], data[i + h:i + h + n]))
        i += h + n
    return out


def read_exact(conn, n):
    buf = b""
    while len(buf) < n:
        part = conn.recv(n - len(buf))
        if not part:
            raise EOFError
        buf += part
    return buf


def openssl(args, work):
    subprocess.run(["openssl"] + args, cwd=work, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def answer(mode, request, work, cnf, chain, signer, key, state):
    (_, _, content), = split(request)
    kept = []
    for tag, whole, inner in split(content):
        if tag == 0xA0:
            with open(os.path.join(work, "ext.der"), "wb") as f:
                f.write(whole)
            continue
        if mode == "imprint" and tag == 0x30:
            alg, digest = split(inner)
            changed = bytearray(digest[2])
            changed[0] ^= 1
            whole = tlv(0x30, alg[1] + tlv(0x04, bytes(changed)))
        kept.append(whole)
    if mode.startswith("status:"):
        n = int(mode.split(":")[1])
        text = tlv(0x30, tlv(0x0C, ("status %d" % n).encode()))
        return tlv(0x30, tlv(0x30, tlv(0x02, bytes([n])) + text))
    q = os.path.join(work, "peer-q.der")
    r = os.path.join(work, "peer-r.der")
    with open(q, "wb") as f:
        f.write(tlv(0x30, b"".join(kept)))
    openssl(["ts", "-reply", "-config", cnf, "-queryfile", q, "-chain", chain, "-out", r], work)
    with open(r, "rb") as f:
        resp = f.read()
    if mode == "replay":
        if "first" not in state:
            state["first"] = resp
        return state["first"]
    if mode == "badsig":
        return resp[:-1] + bytes([resp[-1] ^ 1])
    if mode == "iddata":
        (_, _, rcontent), = split(resp)
        status, token = split(rcontent)[0][1], split(rcontent)[1][1]
        t = os.path.join(work, "peer-t.der")
        tst = os.path.join(work, "peer-tst.der")
        s = os.path.join(work, "peer-s.der")
        with open(t, "wb") as f:
            f.write(token)
        openssl(["cms", "-verify", "-inform", "DER", "-in", t, "-noverify", "-binary",
                 "-out", tst], work)
        openssl(["cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in", tst,
                 "-signer", signer, "-inkey", key, "-md", "sha256",
                 "-econtent_type", "1.2.840.113549.1.7.1", "-out", s], work)
        with open(s, "rb") as f:
            return tlv(0x30, status + f.read())
    return resp


def serve(conn, mode, work, cnf, chain, signer, key, state):
    conn.settimeout(30)
    head = read_exact(conn, 5)
    length, flag = struct.unpack(">IB", head)
    if flag != 0 or length < 2 or length > MAX_REQUEST:
        return
    request = read_exact(conn, length - 1)
    if mode == "silence":
        time.sleep(3600)
        return
    resp = answer(mode, request, work, cnf, chain, signer, key, state)
    frame = struct.pack(">IB", len(resp) + 1, 6 if mode == "flag6" else 5) + resp
    if mode == "split":
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for b in frame:
            conn.sendall(bytes([b]))
            time.sleep(0.0005)
    else:
        conn.sendall(frame)


def main():
    mode, work, cnf, chain, signer, key = sys.argv[1:7]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    tmp = os.path.join(work, "port.tmp")
    with open(tmp, "w") as f:
        f.write("%d\n" % srv.getsockname()[1])
    os.rename(tmp, os.path.join(work, "port"))
    state = {}
    while True:
        conn, _ = srv.accept()
        try:
            serve(conn, mode, work, cnf, chain, signer, key, state)
        except (OSError, EOFError, subprocess.CalledProcessError, ValueError):
            pass
        finally:
            conn.close()


if __name__ == "__main__":
    main()

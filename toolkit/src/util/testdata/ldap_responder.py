#!/usr/bin/env python3
"""A small LDAP version 2 responder for the directory client's tests, able
to misbehave on demand. Listens on 127.0.0.1 at a free port, prints the
port, then serves one connection per line of behaviour below and prints
the tag of every request it reads ("bind", "search", "unbind").

    ldap_responder.py MODE[,MODE...] [DER_FILE]

The n-th connection is served in the n-th mode (the last one repeats).
MODE: ok (an entry whose caCertificate is DER_FILE), null_value (the text
NULL before it), twenty (certificateRevocationList with 20 values),
long_done (the SearchResultDone with a long-form length), bytewise (every
reply one byte per segment), trickle (every reply one byte each 50 ms),
refuse (bind answered 49), silent (nothing
ever answered), past (an entry whose attribute list claims more bytes than
the message holds), no_entry (only a SearchResultDone 32).
"""
import socket
import sys
import time


def length(n, long_form=False):
    if n < 0x80 and not long_form:
        return bytes([n])
    if n < 0x100:
        return bytes([0x81, n])
    if n < 0x10000:
        return bytes([0x82, n >> 8, n & 0xFF])
    return bytes([0x83, n >> 16, (n >> 8) & 0xFF, n & 0xFF])


def tlv(tag, content, long_form=False):
    return bytes([tag]) + length(len(content), long_form) + content


def message(msgid, op):
    return tlv(0x30, tlv(0x02, bytes([msgid])) + op)


def result(tag, code, long_form=False):
    return tlv(tag, tlv(0x0A, bytes([code])) + tlv(0x04, b"") + tlv(0x04, b""), long_form)


def entry(dn, attrs):
    body = b""
    for name, values in attrs:
        body += tlv(0x30, tlv(0x04, name.encode()) + tlv(0x31, b"".join(tlv(0x04, v) for v in values)))
    return tlv(0x64, tlv(0x04, dn) + tlv(0x30, body))


def read_element(conn):
    head = conn.recv(2, socket.MSG_WAITALL)
    if len(head) < 2:
        return None
    n = head[1]
    extra = b""
    if n & 0x80:
        extra = conn.recv(n & 0x7F, socket.MSG_WAITALL)
        n = int.from_bytes(extra, "big")
    body = conn.recv(n, socket.MSG_WAITALL) if n else b""
    return head + extra + body


def op_tag(msg):
    # SEQUENCE, then the messageID INTEGER, then the operation's tag.
    i = 2 if msg[1] < 0x80 else 2 + (msg[1] & 0x7F)
    i += 2 + msg[i + 1]
    return {0x60: "bind", 0x63: "search", 0x42: "unbind"}.get(msg[i], "op%02x" % msg[i])


def send(conn, data, bytewise, gap=0.0002):
    if not bytewise:
        conn.sendall(data)
        return
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for b in data:
        conn.sendall(bytes([b]))
        time.sleep(gap)


def serve(conn, mode, der):
    bytewise = mode in ("bytewise", "trickle")
    gap = 0.05 if mode == "trickle" else 0.0002
    while True:
        msg = read_element(conn)
        if msg is None:
            return
        tag = op_tag(msg)
        print(tag, flush=True)
        if mode == "silent":
            continue
        if tag == "bind":
            send(conn, message(1, result(0x61, 49 if mode == "refuse" else 0)), bytewise, gap)
        elif tag == "search":
            dn = b"cn=test"
            if mode == "no_entry":
                send(conn, message(2, result(0x65, 32)), bytewise, gap)
                continue
            if mode == "twenty":
                reply = message(2, entry(dn, [("certificateRevocationList", [b"v%02d" % i for i in range(20)])]))
            elif mode == "null_value":
                reply = message(2, entry(dn, [("caCertificate", [b"NULL", der])]))
            elif mode == "past":
                attr = tlv(0x30, tlv(0x04, b"caCertificate") + tlv(0x31, tlv(0x04, der)))
                # The attribute list claims 65,536 bytes; the message holds far fewer.
                reply = message(2, tlv(0x64, tlv(0x04, dn) + b"\x30\x83\x01\x00\x00" + attr))
            else:
                reply = message(2, entry(dn, [("cACertificate;binary", [der])]))
            done = message(2, result(0x65, 0, long_form=mode == "long_done"))
            if mode == "long_done":
                done = tlv(0x30, tlv(0x02, bytes([2])) + result(0x65, 0, True), True)
            send(conn, reply + done, bytewise, gap)
        elif tag == "unbind":
            return


def main():
    modes = sys.argv[1].split(",")
    der = open(sys.argv[2], "rb").read() if len(sys.argv) > 2 else b"\x30\x03\x02\x01\x05"
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    srv.settimeout(60)
    print(srv.getsockname()[1], flush=True)
    served = 0
    while True:
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            return
        conn.settimeout(60)
        mode = modes[min(served, len(modes) - 1)]
        served += 1
        try:
            serve(conn, mode, der)
        except (OSError, socket.timeout):
            pass
        conn.close()


if __name__ == "__main__":
    main()

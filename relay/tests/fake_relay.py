#!/usr/bin/env python3
"""A relay server for the tests of the transfer library, written from the
relay protocol alone: TLS 1.2 with SEED-SHA on 127.0.0.1, one relay message
per TLS record, messages from relay_wire.

It listens on a free port between 1024 and 9200 (the library refuses relay
ports outside 400 to 9200), prints "PORT <n>" first and then one line per
event:
  RECV <conn> <hex>        a message as it arrived, whole
  SEND <conn> <hex>        a message sent
  CHECK <conn> ok|BAD ...  whether the message is what the Python encoder
                           makes of its fields, alone in its record
  END <conn> close-notify|eof|bad-record
and what the relay or the phone made of the traffic (PAIR, PHONE ...).

Relay mode (the default):
  version 2: NotifySender -> the sender info is read out of the signed data
  by `openssl cms -verify -noverify`, answered by RelayAuthCode (--code);
  NotifyReceiver -> paired by the connect key SHA-256(SHA-256(prefix) ||
  code), SessionStatus 0x10 to the receiver and 0x20 with the receiver's
  machine info to the sender; TransferCert and ErrorMessages pass on to the
  peer unchanged; a peer that goes gets the other ErrorMessage -1107.
  version 1: CheckMobileDevice (its key checked against --phone-number) ->
  RepMobileInfo with --phone-device-info; then the phone either sends
  --phone-pfx and awaits Confirm, or opens the PC's SendCertificate with
  `openssl pkcs12 -legacy -nokeys` under the version 1 password
  (hex of PBKDF2-SHA1(device info, the number's 8 digits, 512, 4 bytes)) and
  answers Confirm 1, or ErrorMessage -1031 when it does not open.

Script mode (--script FILE), for the first connection, one step a line:
  expect          read one message
  send <hex>      send a message in one record
  cut <hex>       send half of that record, then close the connection
  sleep <s>       wait
  close           close the connection
After the script the connection is read until it ends.

Silent mode (--silent): each connection is accepted ("ACCEPT <conn>") and
read until the client closes it, without a byte sent, not even the TLS
handshake ("END <conn> eof").

The process ends once --connections connections have ended.
"""
import argparse
import hashlib
import os
import random
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONF = os.path.join(HERE, "legacy.cnf")
sys.path.insert(0, HERE)
import relay_wire as w  # noqa: E402

OUT = threading.Lock()


def say(text):
    with OUT:
        print(text, flush=True)


def v1_elements(body):
    out, at = [], 0
    while at < len(body):
        if len(body) - at < 3:
            raise ValueError("element head cut")
        tag, n = struct.unpack_from(">BH", body, at)
        if n > len(body) - at - 3:
            raise ValueError("element value cut")
        out.append((tag, body[at + 3:at + 3 + n]))
        at += 3 + n
    return out


def reencode(msg):
    """The Python encoder's bytes for the fields of `msg`."""
    version, body_len, msg_type, body = w.split_header(msg)
    if body_len != len(body):
        raise ValueError("body length %d, %d bytes in the record" % (body_len, len(body)))
    if version == 2:
        if msg_type == w.NOTIFY_SENDER:
            (tag, signed), = w.v2_elements(body)
            return w.notify_sender(signed)
        if msg_type == w.NOTIFY_RECEIVER:
            f = w.parse_notify_receiver(body)
            return w.notify_receiver(f["app_id"], f["machine_info"], f["login"], f["flag"], f["key"],
                                     f["machine_type"])
        if msg_type == w.TRANSFER_CERT:
            (tag, pfx), = w.v2_elements(body)
            return w.transfer_cert(pfx)
        if msg_type == w.ERROR_MESSAGE:
            code, text = w.parse_error_message(body)
            return w.error_message(code, text)
    elif version == 1:
        if msg_type == w.MOBILE_DEVICE_INFO:
            e = dict(v1_elements(body))
            return w.mobile_device_info(e[3][0], e[2], e[1], e[5])
        if msg_type == w.CERT_OP_CODE:
            return w.cert_op_code(body[0])
        if msg_type == w.CHECK_MOBILE_DEVICE:
            return w.check_mobile_device(body)
        if msg_type == w.CHECK_PC_DEVICE:
            return w.check_pc_device(body[0])
        if msg_type == w.SEND_CERTIFICATE:
            return w.send_certificate(body)
        if msg_type == w.CONFIRM:
            return w.confirm(body[0])
        if msg_type == w.ERROR_MESSAGE:
            return w.v1_error_message(struct.unpack(">i", body[:4])[0], body[4:])
    raise ValueError("no encoder for version %d type 0x%x" % (version, msg_type))


def transfer_password(info, number):
    return hashlib.pbkdf2_hmac("sha1", info, number[:8], 512, 4).hex()


def run(cmd, data):
    p = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout


class Conn:
    def __init__(self, relay, sock, n):
        self.relay, self.sock, self.n = relay, sock, n
        self.inc, self.out = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.obj = relay.ctx.wrap_bio(self.inc, self.out, server_side=True)
        self.lock = threading.Lock()
        self.open = True
        self.peer = None
        self.receiver_info = None
        self.phone_number = None

    def handshake(self):
        while True:
            try:
                with self.lock:
                    self.obj.do_handshake()
                    self.sock.sendall(self.out.read())
                return True
            except ssl.SSLWantReadError:
                with self.lock:
                    self.sock.sendall(self.out.read())
                data = self.sock.recv(65536)
                if not data:
                    return False
                with self.lock:
                    self.inc.write(data)
            except (ssl.SSLError, OSError) as e:
                say("HANDSHAKE-FAILED %d %s" % (self.n, e))
                return False

    def recv(self):
        """A message, or the way the connection ended."""
        while True:
            try:
                with self.lock:
                    data = self.obj.read(1 << 17)
                if not data:
                    return "close-notify"
                return data
            except ssl.SSLWantReadError:
                pass
            except ssl.SSLZeroReturnError:
                return "close-notify"
            except ssl.SSLError:
                return "bad-record"
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                return "eof"
            with self.lock:
                self.inc.write(chunk)

    def record(self, msg):
        with self.lock:
            self.obj.write(msg)
            return self.out.read()

    def send(self, msg):
        if not self.open:
            return
        say("SEND %d %s" % (self.n, msg.hex()))
        try:
            self.sock.sendall(self.record(msg))
        except OSError:
            pass

    def cut(self, msg):
        rec = self.record(msg)
        self.sock.sendall(rec[:len(rec) // 2])
        self.close()

    def close(self):
        self.open = False
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def next_message(self):
        msg = self.recv()
        if isinstance(msg, str):
            say("END %d %s" % (self.n, msg))
            return None
        say("RECV %d %s" % (self.n, msg.hex()))
        try:
            again = reencode(msg)
            say("CHECK %d %s" % (self.n, "ok" if again == msg else "BAD differs from the encoder's " + again.hex()))
        except (ValueError, IndexError, KeyError, struct.error) as e:
            say("CHECK %d BAD %s" % (self.n, e))
        return msg


class Relay:
    def __init__(self, args):
        self.args = args
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.load_cert_chain(args.cert, args.key)
        self.ctx.minimum_version = self.ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        self.ctx.set_ciphers("SEED-SHA")
        self.lock = threading.Lock()
        self.senders = {}
        self.ended = 0
        self.done = threading.Event()

    def listen(self):
        lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        ports = list(range(1024, 9201))
        random.shuffle(ports)
        for port in ports:
            try:
                lsock.bind(("127.0.0.1", port))
                break
            except OSError:
                continue
        lsock.listen(8)
        say("PORT %d" % lsock.getsockname()[1])
        return lsock

    def serve(self):
        lsock = self.listen()
        n = 0
        while True:
            sock, _ = lsock.accept()
            n += 1
            threading.Thread(target=self.connection, args=(Conn(self, sock, n),), daemon=True).start()

    def connection(self, conn):
        try:
            if self.args.silent:
                say("ACCEPT %d" % conn.n)
                try:
                    while conn.sock.recv(65536):
                        pass
                except OSError:
                    pass
                say("END %d eof" % conn.n)
            elif conn.handshake():
                say("HANDSHAKE %d %s %s" % (conn.n, conn.obj.version(), conn.obj.cipher()[0]))
                if self.args.script and conn.n == 1:
                    self.script(conn)
                while conn.open:
                    msg = conn.next_message()
                    if msg is None:
                        break
                    if not self.args.script:
                        self.answer(conn, msg)
                self.gone(conn)
        finally:
            conn.open = False
            with self.lock:
                self.ended += 1
                if self.ended >= self.args.connections:
                    self.done.set()

    def script(self, conn):
        with open(self.args.script) as f:
            steps = [line.split() for line in f if line.strip()]
        for step in steps:
            if step[0] == "expect":
                if conn.next_message() is None:
                    conn.open = False
                    return
            elif step[0] == "send":
                conn.send(bytes.fromhex(step[1]))
            elif step[0] == "cut":
                say("CUT %d" % conn.n)
                conn.cut(bytes.fromhex(step[1]))
                return
            elif step[0] == "sleep":
                time.sleep(float(step[1]))
            elif step[0] == "close":
                conn.close()
                return

    def gone(self, conn):
        with self.lock:
            for key in [k for k, c in self.senders.items() if c is conn]:
                del self.senders[key]
            peer = conn.peer
        if peer is not None and peer.open:
            say("PEER-GONE %d" % conn.n)
            peer.send(w.error_message(-1107, b"peer disconnected"))

    def answer(self, conn, msg):
        version, _, msg_type, body = w.split_header(msg)
        if version == 2:
            self.answer_v2(conn, msg_type, body, msg)
        else:
            self.answer_v1(conn, msg_type, body, msg)

    def answer_v2(self, conn, msg_type, body, msg):
        if msg_type == w.NOTIFY_SENDER:
            (_, signed), = w.v2_elements(body)
            rc, content = run(["openssl", "cms", "-verify", "-noverify", "-inform", "DER"], signed)
            try:
                fields = w.v2_elements(content)
                if rc != 0 or [t for t, _ in fields] != [0x10, 0x20, 0x30, 0x40]:
                    raise ValueError("sender info")
            except ValueError:
                say("PAIR-REFUSED %d unsigned or malformed sender info" % conn.n)
                conn.send(w.error_message(-1086, b"sender info"))
                return
            code = self.args.code.encode()
            key = hashlib.sha256(fields[2][1] + code).digest()
            with self.lock:
                self.senders[key] = conn
            say("PAIR-OPEN %d app %s hash %s" % (conn.n, fields[0][1].decode("latin-1"), fields[2][1].hex()))
            conn.send(w.relay_auth_code(code))
        elif msg_type == w.NOTIFY_RECEIVER:
            f = w.parse_notify_receiver(body)
            with self.lock:
                sender = self.senders.pop(f["key"], None)
                if sender is not None:
                    sender.peer, conn.peer = conn, sender
            if sender is None:
                say("PAIR-UNKNOWN %d" % conn.n)
                conn.send(w.error_message(-1094, b"no such number"))
                return
            say("PAIR %d %d" % (sender.n, conn.n))
            conn.send(w.session_status(0x10))
            sender.send(w.session_status(0x20, f["machine_info"], self.args.device_name.encode("cp949"),
                                         self.args.device_os))
        elif conn.peer is not None:
            # TransferCert and ErrorMessages (the confirmation, an abnormal end)
            # go to the peer as they came.
            conn.peer.send(msg)

    def answer_v1(self, conn, msg_type, body, msg):
        a = self.args
        info = a.phone_device_info.encode()
        if msg_type == w.CHECK_MOBILE_DEVICE:
            number = a.phone_number.encode()
            expected = hashlib.sha256(hashlib.sha256(number[:8]).digest() + number[8:12]).digest()
            if body != expected:
                say("PHONE-UNKNOWN %d" % conn.n)
                conn.send(w.v1_error_message(-1094, b"no such number"))
                return
            conn.phone_number = number
            conn.send(w.rep_mobile_info(info, a.phone_direction, text=b"phone", kind=a.phone_kind))
            if a.phone_pfx:
                with open(a.phone_pfx, "rb") as f:
                    conn.send(w.send_certificate(f.read()))
        elif msg_type == w.SEND_CERTIFICATE and conn.phone_number:
            pw = transfer_password(info, conn.phone_number)
            with tempfile.NamedTemporaryFile(suffix=".p12") as f:
                f.write(body)
                f.flush()
                rc, pem = run(["openssl", "pkcs12", "-legacy", "-nokeys", "-in", f.name, "-passin", "pass:" + pw],
                              b"")
            if rc == 0 and b"BEGIN CERTIFICATE" in pem:
                say("PHONE-PFX-OPENED %d %s" % (conn.n, pw))
                conn.send(w.confirm(1))
            else:
                say("PHONE-PFX-REFUSED %d" % conn.n)
                conn.send(w.v1_error_message(-1031, b"PFX"))
        elif msg_type == w.CONFIRM:
            say("PHONE-CONFIRMED %d %d" % (conn.n, body[0]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--connections", type=int, default=1)
    ap.add_argument("--script")
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--code", default="K7QZ")
    ap.add_argument("--device-name", default="receiver-pc")
    ap.add_argument("--device-os", type=int, default=0x20)
    ap.add_argument("--phone-number", default="")
    ap.add_argument("--phone-device-info", default="")
    ap.add_argument("--phone-kind", type=int, default=2)
    ap.add_argument("--phone-direction", type=int, default=1)
    ap.add_argument("--phone-pfx")
    relay = Relay(ap.parse_args())
    threading.Thread(target=relay.serve, daemon=True).start()
    relay.done.wait()
    say("DONE")


if __name__ == "__main__":
    if os.environ.get("OPENSSL_CONF") != CONF:
        os.environ["OPENSSL_CONF"] = CONF
        os.execv(sys.executable, [sys.executable] + sys.argv)
    main()

#!/usr/bin/python3
"""The relay's wire messages, encoded and decoded with struct.

An independent account of the bytes that go between this PC, the relay
server and the phone, written from the protocol's description: the tests
hold the C++ codecs to it and a fake relay server can import it.

Header (both versions): version, 0, body length (4 bytes), type (2 bytes),
0 0, big-endian. Version 2 elements: tag, 4-byte length, value. Version 1
elements: tag, 2-byte length, value.

As a program it reads one request a line and writes the message as hex:
    <name> <arg> ...
with integers in decimal and byte strings in hex ("-" for an empty one).
"""

import struct
import sys

HEADER = struct.Struct(">BBIHH")

# Version 2 types.
NOTIFY_SENDER, RELAY_AUTH_CODE, NOTIFY_RECEIVER = 0x10, 0x20, 0x30
SESSION_STATUS, TRANSFER_CERT, ERROR_MESSAGE = 0x40, 0x50, 0xFF
# Version 1 types.
MOBILE_DEVICE_INFO, CERT_OP_CODE, CHECK_MOBILE_DEVICE = 0x10, 0x30, 0x40
CHECK_PC_DEVICE, REP_MOBILE_INFO, SEND_CERTIFICATE, CONFIRM = 0x50, 0x60, 0x70, 0x80


def header(version, msg_type, body_len):
    return HEADER.pack(version, 0, body_len, msg_type, 0)


def split_header(data):
    """(version, body length, type, body) of a message."""
    if len(data) < HEADER.size:
        raise ValueError("short header")
    version, _, body_len, msg_type, _ = HEADER.unpack_from(data)
    return version, body_len, msg_type, data[HEADER.size:]


def v2_element(tag, value):
    return struct.pack(">BI", tag, len(value)) + value


def v1_element(tag, value):
    return struct.pack(">BH", tag, len(value)) + value


def v2_message(msg_type, body):
    return header(2, msg_type, len(body)) + body


def v1_message(msg_type, body):
    return header(1, msg_type, len(body)) + body


def byte(value):
    return struct.pack(">B", value & 0xFF)


# ---- version 2 ----

def sender_info(app_id, app_key, hash_value, flag):
    return (v2_element(0x10, app_id) + v2_element(0x20, app_key) + v2_element(0x30, hash_value)
            + v2_element(0x40, byte(flag)))


def notify_sender(signed_info):
    return v2_message(NOTIFY_SENDER, v2_element(0x50, signed_info))


def relay_auth_code(code):
    return v2_message(RELAY_AUTH_CODE, v2_element(0x10, code))


def notify_receiver(app_id, machine_info, login, flag, key, machine_type):
    return v2_message(NOTIFY_RECEIVER, v2_element(0x10, app_id) + v2_element(0x20, machine_info)
                      + v2_element(0x30, login) + v2_element(0x40, byte(flag)) + v2_element(0x50, key)
                      + v2_element(0x60, byte(machine_type)))


def session_status(trans_type, device_info=b"", device_name=b"", device_os=0x10):
    body = v2_element(0x10, byte(trans_type))
    if trans_type == 0x20:
        body += v2_element(0x20, device_info) + v2_element(0x30, device_name) + v2_element(0x40, byte(device_os))
    return v2_message(SESSION_STATUS, body)


def transfer_cert(pfx):
    return v2_message(TRANSFER_CERT, v2_element(0x10, pfx))


def error_message(code, text=b""):
    body = v2_element(0x10, struct.pack(">i", code))
    if code != 0:
        body += v2_element(0x20, text)
    return v2_message(ERROR_MESSAGE, body)


def v2_elements(body):
    """[(tag, value)] of a version 2 body; ValueError when one runs past the end."""
    out, at = [], 0
    while at < len(body):
        if len(body) - at < 5:
            raise ValueError("element head cut")
        tag, n = struct.unpack_from(">BI", body, at)
        if n > len(body) - at - 5:
            raise ValueError("element value cut")
        out.append((tag, body[at + 5:at + 5 + n]))
        at += 5 + n
    return out


def parse_notify_receiver(body):
    e = v2_elements(body)
    if [t for t, _ in e] != [0x10, 0x20, 0x30, 0x40, 0x50, 0x60]:
        raise ValueError("NotifyReceiver elements")
    return {"app_id": e[0][1], "machine_info": e[1][1], "login": e[2][1], "flag": e[3][1][0],
            "key": e[4][1], "machine_type": e[5][1][0]}


def parse_error_message(body):
    e = v2_elements(body)
    code = struct.unpack(">i", e[0][1])[0]
    return code, (e[1][1] if len(e) > 1 else b"")


# ---- version 1 ----

def mobile_device_info(kind, device_info, hash_value, relay_id):
    return v1_message(MOBILE_DEVICE_INFO, v1_element(1, hash_value) + v1_element(2, device_info)
                      + v1_element(3, byte(kind)) + v1_element(5, relay_id) + v1_element(6, b"0"))


def v1_relay_auth_code(code):
    return v1_message(RELAY_AUTH_CODE, code)


def cert_op_code(code):
    return v1_message(CERT_OP_CODE, byte(code))


def check_mobile_device(key):
    return v1_message(CHECK_MOBILE_DEVICE, key)


def check_pc_device(given):
    return v1_message(CHECK_PC_DEVICE, byte(1 if given else 0))


def rep_mobile_info(device_info, direction, text=None, kind=None):
    body = b"" if text is None else v1_element(1, text)
    body += v1_element(2, device_info)
    if kind is not None:
        body += v1_element(3, byte(kind))
    body += v1_element(4, byte(direction))
    return v1_message(REP_MOBILE_INFO, body)


def send_certificate(pfx):
    return v1_message(SEND_CERTIFICATE, pfx)


def confirm(value):
    return v1_message(CONFIRM, byte(value))


def v1_error_message(code, text):
    return v1_message(ERROR_MESSAGE, (b"" if code is None else struct.pack(">i", code)) + text)


# ---- the line interface of the tests ----

def _bytes(arg):
    return b"" if arg == "-" else bytes.fromhex(arg)


ENCODERS = {
    # name: (function, argument kinds: b bytes, i integer)
    "sender_info": (sender_info, "bbbi"),
    "notify_sender": (notify_sender, "b"),
    "relay_auth_code": (relay_auth_code, "b"),
    "notify_receiver": (notify_receiver, "bbbibi"),
    "session_status": (session_status, "ibbi"),
    "transfer_cert": (transfer_cert, "b"),
    "error_message": (error_message, "ib"),
    "mobile_device_info": (mobile_device_info, "ibbb"),
    "v1_relay_auth_code": (v1_relay_auth_code, "b"),
    "cert_op_code": (cert_op_code, "i"),
    "check_mobile_device": (check_mobile_device, "b"),
    "check_pc_device": (check_pc_device, "i"),
    "rep_mobile_info": (rep_mobile_info, "bi"),
    "send_certificate": (send_certificate, "b"),
    "confirm": (confirm, "i"),
    "v1_error_message": (lambda code, text: v1_error_message(code, text), "ib"),
    "v1_error_text": (lambda text: v1_error_message(None, text), "b"),
}


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        fn, kinds = ENCODERS[words[0]]
        args = [int(a) if k == "i" else _bytes(a) for k, a in zip(kinds, words[1:])]
        sys.stdout.write(fn(*args).hex() + "\n")


if __name__ == "__main__":
    main()

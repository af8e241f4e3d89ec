#!/usr/bin/env python3
"""What Python's cryptography reads from a PKCS#12 file.

usage: p12_reference.py FILE PASSWORD|- [OUR_PKCS8_HEX]
prints one line: "<key> <cert>" (each a hex DER or "-"); the key is the
PKCS#8 form Python writes, and with OUR_PKCS8_HEX a third field gives our
key in that same form, so the two compare as text.
"""
import sys
import warnings

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.serialization import pkcs12

warnings.simplefilter("ignore")
data = open(sys.argv[1], "rb").read()
password = None if sys.argv[2] == "-" else sys.argv[2].encode()


def pkcs8(key):
    return key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption()).hex()


try:
    key, cert, _ = pkcs12.load_key_and_certificates(data, password)
except Exception:
    key, cert = None, None
fields = [pkcs8(key) if key is not None else "-",
          cert.public_bytes(serialization.Encoding.DER).hex() if cert is not None else "-"]
if len(sys.argv) > 3:
    ours = serialization.load_der_private_key(bytes.fromhex(sys.argv[3]), None)
    fields.append(pkcs8(ours))
print(" ".join(fields))

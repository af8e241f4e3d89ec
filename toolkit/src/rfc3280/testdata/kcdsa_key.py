#!/usr/bin/env python3
"""A KCDSA key for the signature tests, written into OUTDIR:
  params.der  SEQUENCE { p, q, g } (DSA domain parameters, p 2048 bits,
              q 224 or 256 bits, from Python's cryptography)
  priv.der    SEQUENCE { INTEGER 0, INTEGER x }
  spki.der    SubjectPublicKeyInfo { { 1.2.410.200004.1.1, params },
              BIT STRING { INTEGER y } } with y = g^(x^-1 mod q) mod p

Usage: kcdsa_key.py OUTDIR
"""
import os
import secrets
import sys

from cryptography.hazmat.primitives.asymmetric import dsa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata"))
from asn1der import tlv  # noqa: E402
from asn1der import integer as der_int  # noqa: E402

OUT = sys.argv[1]


numbers = dsa.generate_parameters(key_size=2048).parameter_numbers()
p, q, g = numbers.p, numbers.q, numbers.g
assert q.bit_length() in (224, 256)
x = secrets.randbelow(q - 1) + 1
y = pow(g, pow(x, -1, q), p)
params = tlv(0x30, der_int(p) + der_int(q) + der_int(g))
kcdsa = tlv(0x06, bytes([0x2A, 0x83, 0x1A, 0x8C, 0x9A, 0x44, 0x01, 0x01]))   # 1.2.410.200004.1.1
spki = tlv(0x30, tlv(0x30, kcdsa + params) + tlv(0x03, b"\x00" + der_int(y)))
for name, data in (("params.der", params), ("priv.der", tlv(0x30, der_int(0) + der_int(x))),
                   ("spki.der", spki)):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)

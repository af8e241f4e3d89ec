#!/usr/bin/env python3
"""KCDSA signing certificates and their keys for the PFX tests.

Usage: kcdsa_cert.py OUTDIR CA_PEM CA_KEY KEY_OID NAME[=SUBJECT]...

One set of domain parameters SEQUENCE { p, q, g } (p 2048 bits, from Python's
cryptography) is shared by every NAME, as a CA's users share them. For each
NAME a private value x and y = g^(x^-1 mod q) mod p are drawn and written:
  NAME.der  a version-3 certificate with the subject SUBJECT (openssl's
            form, /C=kr/O=Korvel/CN=Kim; CN=NAME when not given),
            certificate policy 1.2.410.200004.5.4.1.1, keyUsage
            digitalSignature and nonRepudiation, the public key
            { { KEY_OID, params }, BIT STRING { INTEGER y } }, issued and
            signed (sha256WithRSAEncryption) by the CA of CA_PEM and CA_KEY
  NAME.p8   PrivateKeyInfo { 0, { KEY_OID, params }, OCTET STRING { INTEGER x } }
"""
import datetime
import os
import secrets
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, padding

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata"))
from asn1der import tlv  # noqa: E402
from asn1der import integer as der_int  # noqa: E402
from asn1der import oid as der_oid  # noqa: E402

out_dir, ca_pem, ca_key_path, key_oid = sys.argv[1:5]
names = sys.argv[5:]


def utc(t):
    return tlv(0x17, t.strftime("%y%m%d%H%M%SZ").encode())


with open(ca_pem, "rb") as f:
    ca = x509.load_pem_x509_certificate(f.read())
with open(ca_key_path, "rb") as f:
    ca_key = serialization.load_pem_private_key(f.read(), password=None)

numbers = dsa.generate_parameters(key_size=2048).parameter_numbers()
p, q, g = numbers.p, numbers.q, numbers.g
params = tlv(0x30, der_int(p) + der_int(q) + der_int(g))
algorithm = tlv(0x30, der_oid(key_oid) + params)
sha256_rsa = tlv(0x30, der_oid("1.2.840.113549.1.1.11") + b"\x05\x00")
now = datetime.datetime.now(datetime.timezone.utc)
validity = tlv(0x30, utc(now - datetime.timedelta(days=1)) + utc(now + datetime.timedelta(days=30)))
key_usage = tlv(0x30, der_oid("2.5.29.15") + b"\x01\x01\xff" + tlv(0x04, b"\x03\x02\x06\xc0"))
policies = tlv(0x30, der_oid("2.5.29.32") + tlv(0x04, tlv(0x30, tlv(0x30, der_oid("1.2.410.200004.5.4.1.1")))))
ATTRIBUTES = {"C": ("2.5.4.6", 0x13), "O": ("2.5.4.10", 0x0C), "OU": ("2.5.4.11", 0x0C), "CN": ("2.5.4.3", 0x0C)}


def name_of(subject):
    rdns = b""
    for part in subject.strip("/").split("/"):
        key, value = part.split("=", 1)
        attribute, string_tag = ATTRIBUTES[key]
        rdns += tlv(0x31, tlv(0x30, der_oid(attribute) + tlv(string_tag, value.encode())))
    return tlv(0x30, rdns)


for argument in names:
    name, _, subject_text = argument.partition("=")
    x = secrets.randbelow(q - 1) + 1
    y = pow(g, pow(x, -1, q), p)
    subject = name_of(subject_text or "/CN=" + name)
    spki = tlv(0x30, algorithm + tlv(0x03, b"\x00" + der_int(y)))
    tbs = tlv(0x30, tlv(0xA0, der_int(2)) + der_int(secrets.randbits(63) + 1) + sha256_rsa +
              ca.subject.public_bytes() + validity + subject + spki + tlv(0xA3, tlv(0x30, policies + key_usage)))
    signature = ca_key.sign(tbs, padding.PKCS1v15(), hashes.SHA256())
    cert = tlv(0x30, tbs + sha256_rsa + tlv(0x03, b"\x00" + signature))
    x509.load_der_x509_certificate(cert)   # well-formed for an outside reader too
    key = tlv(0x30, der_int(0) + algorithm + tlv(0x04, der_int(x)))
    for suffix, data in ((".der", cert), (".p8", key)):
        with open(os.path.join(out_dir, name + suffix), "wb") as f:
            f.write(data)

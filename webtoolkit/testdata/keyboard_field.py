#!/usr/bin/env python3
"""Protects a text as a page's secure-keyboard field, for the tests.

  keyboard_field.py rsa  KEYFILE TEXT   vendor 1: Base64 of an RSA PKCS#1 v1.5
                                        block (SEED key and IV) to the one-line
                                        PEM RSA public key in KEYFILE, followed
                                        by the text under `openssl enc -seed-cbc`
  keyboard_field.py cms  CERTFILE TEXT  vendor 0: Base64 of `openssl cms
                                        -encrypt` to the one-line PEM
                                        certificate in CERTFILE
TEXT is taken as hex when it starts with "hex:".
"""
import base64
import os
import re
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding


def one_line_pem(path, label):
    text = open(path).read().strip()
    m = re.fullmatch(r"-----BEGIN %s-----(.*)-----END %s-----" % (label, label), text)
    if not m:
        sys.exit("not a one-line %s: %r" % (label, text[:80]))
    return base64.b64decode(m.group(1))


def main():
    mode, path, text = sys.argv[1], sys.argv[2], sys.argv[3]
    data = bytes.fromhex(text[4:]) if text.startswith("hex:") else text.encode()
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "plain")
        out = os.path.join(tmp, "out")
        with open(plain, "wb") as f:
            f.write(data)
        if mode == "rsa":
            key = serialization.load_der_public_key(one_line_pem(path, "RSA PUBLIC KEY"))
            seed_key, iv = os.urandom(16), os.urandom(16)
            block = key.encrypt(seed_key + iv, padding.PKCS1v15())
            subprocess.run(["openssl", "enc", "-e", "-seed-cbc", "-K", seed_key.hex(), "-iv", iv.hex(), "-in", plain,
                            "-out", out, "-provider", "legacy", "-provider", "default"], check=True)
            field = block + open(out, "rb").read()
        elif mode == "cms":
            cert = os.path.join(tmp, "cert.der")
            with open(cert, "wb") as f:
                f.write(one_line_pem(path, "CERTIFICATE"))
            pem = os.path.join(tmp, "cert.pem")
            subprocess.run(["openssl", "x509", "-inform", "DER", "-in", cert, "-out", pem], check=True)
            subprocess.run(["openssl", "cms", "-encrypt", "-binary", "-outform", "DER", "-des3", "-in", plain,
                            "-out", out, pem], check=True)
            field = open(out, "rb").read()
        else:
            sys.exit("unknown mode " + mode)
    sys.stdout.write(base64.b64encode(field).decode())


if __name__ == "__main__":
    main()

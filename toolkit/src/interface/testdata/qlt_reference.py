#!/usr/bin/env python3
"""Outside answers for the interface tests: one request a line on stdin,
one answer a line on stdout (hex unless said otherwise).

  hash NAME HEXDATA            hashlib digest (md5, sha1, sha224 .. sha512)
  hmac NAME HEXKEY HEXDATA     hmac digest
  b64 HEXDATA                  Base64 text, the same wrapped with CR LF every
                               64 characters (hex), the same unpadded
  seal HEXR HEXDATA [web]      web envelope R || SEED-CBC(data)
  open HEXENVELOPE [web]       plaintext of an envelope, or FAIL

The envelope key is K = SHA-256(SHA-256(R)): the toolkit interface takes the
SEED key from K[16:] and the IV from K[:16]; the web toolkit ("web") the
key from K[:16] and the IV from K[16:]. SEED comes from openssl enc."""
import base64
import hashlib
import hmac
import subprocess
import sys


def envelope_key(r, web):
    k = hashlib.sha256(hashlib.sha256(r).digest()).digest()
    return (k[:16], k[16:]) if web else (k[16:], k[:16])


def seed_cbc(data, key, iv, decrypt):
    args = ["openssl", "enc", "-seed-cbc", "-provider", "legacy", "-provider", "default",
            "-K", key.hex(), "-iv", iv.hex()] + (["-d"] if decrypt else [])
    p = subprocess.run(args, input=data, capture_output=True)
    return p.stdout if p.returncode == 0 else None


def answer(f):
    if f[0] == "hash":
        return hashlib.new(f[1], bytes.fromhex(f[2])).hexdigest()
    if f[0] == "hmac":
        return hmac.new(bytes.fromhex(f[2]), bytes.fromhex(f[3]), f[1]).hexdigest()
    if f[0] == "b64":
        text = base64.b64encode(bytes.fromhex(f[1])).decode()
        wrapped = "".join(text[i:i + 64] + "\r\n" for i in range(0, len(text), 64))
        return " ".join([text, wrapped.encode().hex(), text.rstrip("=")])
    if f[0] == "seal":
        r = bytes.fromhex(f[1])
        key, iv = envelope_key(r, len(f) > 3)
        return (r + seed_cbc(bytes.fromhex(f[2]), key, iv, False)).hex()
    if f[0] == "open":
        env = bytes.fromhex(f[1])
        key, iv = envelope_key(env[:10], len(f) > 2)
        plain = seed_cbc(env[10:], key, iv, True)
        return "FAIL" if plain is None else plain.hex()
    raise SystemExit("unknown request " + f[0])


for line in sys.stdin:
    fields = line.split()
    if fields:
        print(answer(fields), flush=True)

#!/usr/bin/env python3
"""Outside answers for the key-file tests: PBKDF1 and PBKDF2 from hashlib,
and the PBES1-style key files of one OID (PBKDF1, key = head of the derived
block, IV = digest of its rest, or the fixed IV of the bare SEED-CBC form)
written and read with `openssl enc`.

  pbkdf1 HASH PWHEX SALTHEX COUNT DKLEN          -> hex
  pbkdf2 HASH PWHEX SALTHEX COUNT DKLEN          -> hex
  write OID PWHEX SALTHEX COUNT IN.der OUT.der   (IN is the plaintext)
  read PWHEX IN.der OUT.der                      (OUT is the plaintext)
"""
import hashlib
import subprocess
import sys
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata"))
from asn1der import integer, oid, tlv  # noqa: E402

# OID -> (hash, openssl cipher, key length, IV length)
FORMS = {
    "1.2.410.200004.1.15": ("sha1", "seed-cbc", 16, 16),
    "1.2.410.200004.1.33": ("sha256", "seed-cbc", 16, 16),
    "1.2.410.200004.1.4": ("sha1", "seed-cbc", 16, 16),
    "1.2.840.113549.1.5.3": ("md5", "des-cbc", 8, 8),
    "1.2.840.113549.1.5.10": ("sha1", "des-cbc", 8, 8),
    "1.2.410.100001.1.24": ("sha1", "aria-128-cbc", 16, 16),
    "1.2.410.100001.1.25": ("sha256", "aria-128-cbc", 16, 16),
}
FIXED_IV = b"8642086420864208"


def pbkdf1(name, pw, salt, count, dklen):
    t = hashlib.new(name, pw + salt).digest()
    for _ in range(count - 1):
        t = hashlib.new(name, t).digest()
    return t[:dklen]


def parse(data, pos=0):
    tag = data[pos]
    n = data[pos + 1]
    pos += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(data[pos:pos + k], "big")
        pos += k
    return tag, data[pos:pos + n], pos + n


def children(body):
    out, pos = [], 0
    while pos < len(body):
        tag, content, nxt = parse(body, pos)
        out.append((tag, content, body[pos:nxt]))
        pos = nxt
    return out


def oid_text(content):
    arcs, v = [], 0
    for b in content:
        v = (v << 7) | (b & 0x7F)
        if not b & 0x80:
            arcs.append(v)
            v = 0
    return ".".join(str(a) for a in [arcs[0] // 40, arcs[0] % 40] + arcs[1:])


def key_iv(o, pw, salt, count):
    name, cipher, klen, ivlen = FORMS[o]
    dk = pbkdf1(name, pw, salt, count, hashlib.new(name).digest_size)
    iv = FIXED_IV[:ivlen] if o == "1.2.410.200004.1.4" else hashlib.new(name, dk[klen:]).digest()[:ivlen]
    return cipher, dk[:klen], iv


def enc(cipher, key, iv, data, decrypt):
    cmd = ["openssl", "enc", "-" + cipher, "-provider", "legacy", "-provider", "default",
           "-K", key.hex(), "-iv", iv.hex()]
    if decrypt:
        cmd.append("-d")
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout


def main(a):
    if a[0] in ("pbkdf1", "pbkdf2"):
        pw, salt, count, dklen = bytes.fromhex(a[2]), bytes.fromhex(a[3]), int(a[4]), int(a[5])
        if a[0] == "pbkdf1":
            print(pbkdf1(a[1], pw, salt, count, dklen).hex())
        else:
            print(hashlib.pbkdf2_hmac(a[1], pw, salt, count, dklen).hex())
    elif a[0] == "write":
        o, pw, salt, count = a[1], bytes.fromhex(a[2]), bytes.fromhex(a[3]), int(a[4])
        cipher, key, iv = key_iv(o, pw, salt, count)
        ct = enc(cipher, key, iv, open(a[5], "rb").read(), False)
        alg = tlv(0x30, oid(o) + tlv(0x30, tlv(4, salt) + integer(count)))
        open(a[6], "wb").write(tlv(0x30, alg + tlv(4, ct)))
    elif a[0] == "read":
        pw = bytes.fromhex(a[1])
        _, body, _ = parse(open(a[2], "rb").read())
        (_, alg, _), (_, ct, _) = children(body)[:2]
        (_, o, _), (_, params, _) = children(alg)[:2]
        (_, salt, _), (_, count, _) = children(params)
        cipher, key, iv = key_iv(oid_text(o), pw, salt, int.from_bytes(count, "big"))
        open(a[3], "wb").write(enc(cipher, key, iv, ct, True))
    else:
        sys.exit("unknown command " + a[0])


if __name__ == "__main__":
    main(sys.argv[1:])

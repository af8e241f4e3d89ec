#!/bin/sh
# Seeds CmpEngineFuzz_corpus with the fake CA's replies: one selector byte
# (0 genp, 1 ip, 2 rp) and the reply, whose recipNonce is the placeholder
# the harness replaces with its engine's real senderNonce.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../CmpEngineFuzz_corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fake="/usr/bin/python3 $here/fake_ca.py"
$fake keys "$work" rsa
# A request of two keys in the shape the fake reads (only the keys count).
/usr/bin/python3 -c "
import sys; sys.path.insert(0, '$here')
import fake_ca as f
from cryptography.hazmat.primitives import serialization
from cryptography.x509 import load_der_x509_certificate
cert = load_der_x509_certificate(open('$work/user.der', 'rb').read())
spki = cert.public_key().public_bytes(serialization.Encoding.DER,
                                      serialization.PublicFormat.SubjectPublicKeyInfo)
content = f.read_tlv(spki)[1]
msg = lambda i: f.seq(f.seq(f.integer(i) + f.seq(f.tlv(0xA6, content))) + f.explicit(1, f.seq()))
ir = f.seq(f.header(f.PLACEHOLDER) + f.explicit(0, f.seq(msg(0) + msg(1))))
open('$work/ir', 'wb').write(ir)
"
n=0
seed() { # selector, fake arguments
  sel=$1; shift
  n=$((n + 1))
  { printf "\\$(printf '%03o' "$sel")"; $fake "$@" | xxd -r -p; } > "$out/seed-$n"
}
policy='policy=key_size=14$algorithm=sha256WithECDSA$user_notice=hello$km_key_gen=no'
seed 0 genp dir="$work" code=code "$policy"
seed 0 genp dir="$work" code=code "$policy" km=1 mac=secret
seed 0 genp dir="$work" code=code mac=none
seed 0 genp dir="$work" code=code error=refused
seed 0 genp dir="$work" code=code body=1
seed 1 ip ir="$work/ir" dir="$work" code=code placeholder=1
seed 1 ip ir="$work/ir" dir="$work" code=code placeholder=1 km=plain transaction=0102
seed 1 ip ir="$work/ir" dir="$work" code=code placeholder=1 status=2 text=no
seed 1 ip ir="$work/ir" dir="$work" code=code placeholder=1 error=refused
seed 1 ip ir="$work/ir" dir="$work" code=code placeholder=1 capubs=0 mac=none
seed 2 rp placeholder=1
seed 2 rp placeholder=1 status=2 text=refused
seed 2 rp placeholder=1 body=23 status=2 text=error
seed 2 rp placeholder=1 sign="$work/ca_key.pem"
seed 2 rp placeholder=1 recip=none

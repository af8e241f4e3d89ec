#!/bin/sh
# Seeds CmpUpdateFuzz_corpus with the fake CA's update replies: one selector
# byte (0 genp, 1 kup) and the reply, whose recipNonce is the placeholder
# the harness replaces with its engine's real senderNonce.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../CmpUpdateFuzz_corpus"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fake="/usr/bin/python3 $here/fake_ca.py"
$fake updkeys "$work" p256-ca
n=0
seed() { # selector, fake arguments
  sel=$1; shift
  n=$((n + 1))
  { printf "\\$(printf '%03o' "$sel")"; $fake "$@" | xxd -r -p; } > "$out/seed-$n"
}
policy='policy=key_size=14$algorithm=sha256WithECDSA$km_key_gen=user'
seed 0 updgenp dir="$work" "$policy"
seed 0 updgenp dir="$work" "$policy" km=1
seed 0 updgenp dir="$work" ca=0 recip=0102
seed 0 updgenp dir="$work" error=refused
seed 0 updgenp dir="$work" hdr=bad errstatus=2
kur="$work/ca.der"
seed 1 kup kur="$kur" dir="$work" placeholder=1
seed 1 kup kur="$kur" dir="$work" placeholder=1 signer=newca
seed 1 kup kur="$kur" dir="$work" placeholder=1 status=2 text=no
seed 1 kup kur="$kur" dir="$work" placeholder=1 error=busy
seed 1 kup kur="$kur" dir="$work" placeholder=1 capubs=0 recip=short

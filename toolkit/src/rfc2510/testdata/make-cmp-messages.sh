#!/bin/sh
# Writes the certificate-management messages of another implementation into
# openssl/: OpenSSL's mock server runs inside the client process (no socket)
# and every request and response is saved as DER. Run from this folder; the
# files differ from run to run (times, nonces, keys).
set -e
out=openssl
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj "/CN=Mock CA" -days 3650 2>/dev/null
openssl genrsa -out new.key 2048 2>/dev/null
openssl req -new -key new.key -subj "/CN=User" -out user.csr 2>/dev/null
openssl x509 -req -in user.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out issued.pem -days 365 2>/dev/null
M="-use_mock_srv -srv_ref mock -srv_secret pass:test -ref user -secret pass:test \
   -srv_cert ca.pem -srv_key ca.key -rsp_cert issued.pem -rsp_capubs ca.pem"
openssl cmp -cmd genm $M -infotype signKeyPairTypes -reqout genm.der -rspout genp.der
openssl cmp -cmd ir $M -newkey new.key -subject "/CN=User" -certout user.pem \
    -reqout ir.der,certConf.der -rspout ip.der,pkiConf.der
openssl cmp -cmd kur $M -newkey new.key -cert issued.pem -key new.key -certout upd.pem \
    -reqout kur.der,kurConf.der -rspout kup.der,kupConf.der
openssl cmp -cmd rr $M -oldcert issued.pem -revreason 1 -reqout rr.der -rspout rp.der
openssl cmp -cmd ir $M -send_error -newkey new.key -subject "/CN=User" -certout err.pem \
    -reqout irError.der -rspout error.der || true
cd - >/dev/null
mkdir -p "$out"
for f in genm genp ir certConf ip pkiConf kur kurConf kup kupConf rr rp error; do
    cp "$work/$f.der" "$out/$f.der"
done

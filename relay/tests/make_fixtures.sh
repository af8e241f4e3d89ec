#!/usr/bin/env bash
# Certificates for the relay channel tests, made with the openssl command
# line into the folder given:
#   ca.pem, ca2.pem           two unrelated roots
#   relay.pem                 127.0.0.1 (IP SAN) from ca, with ca appended
#   big.pem                   the same with 300 further names, so the chain
#                             fills one record of more than 8,192 bytes
#   othername.pem             only DNS:other.example, from ca
#   foreign.pem               127.0.0.1 from ca2
#   expired.pem               127.0.0.1 from ca, valid in 2020 only
#   leaf.key                  the key of every leaf
set -euo pipefail
d="$1"
mkdir -p "$d"
cd "$d"
q() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }

for ca in ca ca2; do
  q openssl req -x509 -newkey rsa:2048 -nodes -keyout $ca.key -out $ca.pem -days 3650 \
    -subj "/CN=Quellon test relay root $ca" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign
done
q openssl genrsa -out leaf.key 2048
q openssl req -new -key leaf.key -out leaf.csr -subj "/CN=relay"

leaf() {  # name issuer san
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$3" > $1.ext
  q openssl x509 -req -in leaf.csr -CA $2.pem -CAkey $2.key -CAcreateserial -days 3650 -extfile $1.ext -out $1.crt
  cat $1.crt $2.pem > $1.pem
}
leaf relay ca "IP:127.0.0.1"
names="IP:127.0.0.1"
for i in $(seq -w 1 300); do names="$names,DNS:host-$i.relay-test.example"; done
leaf big ca "$names"
leaf othername ca "DNS:other.example"
leaf foreign ca2 "IP:127.0.0.1"

# A leaf valid only in the past needs explicit dates, which "openssl ca" takes.
mkdir -p ca_db
: > ca_db/index.txt
echo 01 > ca_db/serial
cat > ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = ca_db/index.txt
serial = ca_db/serial
new_certs_dir = ca_db
default_md = sha256
policy = any
copy_extensions = none
x509_extensions = leaf
[any]
commonName = supplied
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
CNF
q openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in leaf.csr -out expired.crt \
  -startdate 20200101000000Z -enddate 20201231000000Z -notext
cat expired.crt ca.pem > expired.pem
echo ok

#!/bin/sh
# Regenerates the enveloped-data fixtures with the openssl CLI: five RSA-2048
# key-management recipients (keyUsage keyEncipherment, SKI) issued by the
# CMS test root, PBES2 key files (AES-128-CBC, HMAC-SHA1), and certificates
# for km1's key that must not open km1's entries: one without SKI, one with
# a longer serial, one from an issuer with a longer name, one with a shorter
# key identifier.
set -eu
cd "$(dirname "$0")/env"
PASS=qwer1234
CMS=../cms
cat > ext.cnf <<'CNF'
[ca]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
[km]
basicConstraints=CA:FALSE
keyUsage=critical,keyEncipherment
subjectKeyIdentifier=hash
[noski]
basicConstraints=CA:FALSE
keyUsage=critical,keyEncipherment
subjectKeyIdentifier=none
authorityKeyIdentifier=none
CNF
issue() { # name key serial extensions ca cakey
  openssl req -new -key $2 -subj "/C=KR/O=Quellon Test/OU=Key Management/CN=Quellon Test $1" -out $1.csr
  openssl x509 -req -in $1.csr -CA $5 -CAkey $6 -sha256 -days 7000 -set_serial $3 \
    -extfile ext.cnf -extensions $4 -out $1.pem 2>/dev/null
  openssl x509 -in $1.pem -outform DER -out $1.der
}
for i in 1 2 3 4 5; do
  openssl genrsa -out km$i.key 2048 2>/dev/null
  issue km$i km$i.key 0x7e0$i km $CMS/ca.pem $CMS/ca.key
  openssl pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA1 -in km$i.key -passout pass:$PASS \
    -outform DER -out km$i.keyfile
done
issue km1-noski km1.key 0x7e06 noski $CMS/ca.pem $CMS/ca.key
issue km1-longserial km1.key 0x7e0100 km $CMS/ca.pem $CMS/ca.key
openssl req -x509 -new -key $CMS/ca.key -sha256 -days 7300 \
  -subj "/C=KR/O=Quellon Test/CN=Quellon Test Root/OU=Second" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -set_serial 3 -out ca2.pem
issue km1-longissuer km1.key 0x7e01 km ca2.pem $CMS/ca.key
SKI=$(openssl x509 -in km1.pem -noout -ext subjectKeyIdentifier | tail -1 | tr -d ' ')
SHORT=$(echo "$SKI" | cut -d: -f1-10)
printf '[short]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,keyEncipherment\nsubjectKeyIdentifier=%s\n' "$SHORT" >> ext.cnf
issue km1-shortid km1.key 0x7e07 short $CMS/ca.pem $CMS/ca.key
rm -f *.csr ext.cnf ca2.srl ../cms/ca.srl

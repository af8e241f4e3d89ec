#!/bin/sh
# Regenerates the CMS test fixtures with the openssl CLI: an RSA root, two
# RSA-2048 signers (keyUsage digitalSignature+nonRepudiation, SKI), a P-256
# CA with a P-256 signer, and PBES2 key files (AES-128-CBC, HMAC-SHA1).
set -eu
cd "$(dirname "$0")/cms"
PASS=qwer1234
cat > ext.cnf <<'CNF'
[ca]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
[signer]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
certificatePolicies=1.2.410.200004.5.2.1.1
CNF
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -sha256 -days 7300 \
  -subj "/C=KR/O=Quellon Test/CN=Quellon Test Root" -config /dev/null \
  -extensions ca -extfile ext.cnf -set_serial 1 -out ca.pem 2>/dev/null || \
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -sha256 -days 7300 \
  -subj "/C=KR/O=Quellon Test/CN=Quellon Test Root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -set_serial 1 -out ca.pem
for n in signer1 signer2; do
  openssl genrsa -out $n.key 2048 2>/dev/null
  openssl req -new -key $n.key -subj "/C=KR/O=Quellon Test/OU=Signing Unit/CN=Quellon Test Signer $n with a longer name" -out $n.csr
  openssl x509 -req -in $n.csr -CA ca.pem -CAkey ca.key -sha256 -days 7000 -set_serial 0x7f0$(echo $n | tr -dc 0-9) \
    -extfile ext.cnf -extensions signer -out $n.pem 2>/dev/null
done
openssl ecparam -name prime256v1 -genkey -noout -out ecca.key
openssl req -x509 -new -key ecca.key -sha256 -days 7300 -subj "/C=KR/O=Quellon Test/CN=Quellon EC Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -set_serial 2 -out ecca.pem
openssl ecparam -name prime256v1 -genkey -noout -out ecsigner.key
openssl req -new -key ecsigner.key -subj "/C=KR/O=Quellon Test/CN=Quellon EC Signer" -out ecsigner.csr
openssl x509 -req -in ecsigner.csr -CA ecca.pem -CAkey ecca.key -sha256 -days 7000 -set_serial 0x7f10 \
  -extfile ext.cnf -extensions signer -out ecsigner.pem 2>/dev/null
for n in signer1 signer2 ecsigner; do
  openssl x509 -in $n.pem -outform DER -out $n.der
  openssl pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA1 -in $n.key -passout pass:$PASS -outform DER -out $n.keyfile
done
# The signature-value functions take the minimal ECPrivateKey (no public key).
openssl ec -in ecsigner.key -no_public 2>/dev/null | openssl pkcs8 -topk8 -v2 aes-128-cbc \
  -v2prf hmacWithSHA1 -passout pass:$PASS -outform DER -out ecsigner-nopub.keyfile
openssl x509 -in ca.pem -outform DER -out ca.der
openssl x509 -in ecca.pem -outform DER -out ecca.der
cat ca.pem ecca.pem > roots.pem
rm -f *.csr ext.cnf ca.srl ecca.srl

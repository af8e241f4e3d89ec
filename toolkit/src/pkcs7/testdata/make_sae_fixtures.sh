#!/bin/sh
# Regenerates the signed-and-enveloped test fixtures with the openssl CLI:
# two RSA-2048 key-management recipients issued by the CMS test root
# (keyUsage keyEncipherment+dataEncipherment), one without keyUsage, one
# signed with SHA-1, and their PBES2 key files. The signers are the CMS
# fixtures signer1 and signer2.
set -eu
cd "$(dirname "$0")/sae"
PASS=qwer1234
CMS=../cms
cat > ext.cnf <<'CNF'
[km]
basicConstraints=CA:FALSE
keyUsage=critical,keyEncipherment,dataEncipherment
subjectKeyIdentifier=hash
[noku]
basicConstraints=CA:FALSE
subjectKeyIdentifier=hash
CNF
issue() { # name extensions digest serial
  openssl genrsa -out $1.key 2048 2>/dev/null
  openssl req -new -key $1.key -subj "/C=KR/O=Quellon Test/OU=Key Management/CN=Quellon Test $1" -out $1.csr
  openssl x509 -req -in $1.csr -CA $CMS/ca.pem -CAkey $CMS/ca.key -$3 -days 7000 -set_serial $4 \
    -extfile ext.cnf -extensions $2 -out $1.pem 2>/dev/null
  openssl x509 -in $1.pem -outform DER -out $1.der
  openssl pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA1 -in $1.key -passout pass:$PASS -outform DER -out $1.keyfile
}
issue km1 km sha256 0x5a01
issue km2 km sha256 0x5a02
issue noku noku sha256 0x5a03
# A signer whose certificate is signed with sha1WithRSAEncryption.
openssl genrsa -out sha1signer.key 2048 2>/dev/null
openssl req -new -key sha1signer.key -subj "/C=KR/O=Quellon Test/CN=Quellon SHA-1 Signer" -out sha1signer.csr
openssl x509 -req -in sha1signer.csr -CA $CMS/ca.pem -CAkey $CMS/ca.key -sha1 -days 7000 -set_serial 0x5a04 \
  -extfile ext.cnf -extensions noku -out sha1signer.pem 2>/dev/null
openssl x509 -in sha1signer.pem -outform DER -out sha1signer.der
openssl pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA1 -in sha1signer.key -passout pass:$PASS -outform DER -out sha1signer.keyfile
rm -f *.csr ext.cnf

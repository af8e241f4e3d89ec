#!/bin/sh
# Makes the test time-stamp authority: a root and a TSA certificate (critical
# extended key usage timeStamping) issued by it, with their RSA keys. Run
# once; the files are kept beside this script.
set -e
cd "$(dirname "$0")"
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 36500 \
  -subj "/C=KR/O=Quellon Test/CN=Quellon Test TSA Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl req -new -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr \
  -subj "/C=KR/O=Quellon Test/OU=Time Stamping/CN=Quellon Test TSA"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=critical,timeStamping\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' > tsa.ext
openssl x509 -req -in tsa.csr -CA root.pem -CAkey root.key -CAcreateserial -out tsa.pem \
  -days 36500 -extfile tsa.ext -set_serial 0x1001
rm -f tsa.csr tsa.ext root.srl root.key

#!/bin/sh
# Makes the test OCSP world with openssl: a root CA, a delegated responder
# (RSA and P-256, extended key usage OCSPSigning) issued by it, a target
# certificate, and a requestor whose key is kept as PBES2 PKCS#8
# (AES-128-CBC, HMAC-SHA1) under the password "requestor-pw". The root key
# stays: the forging peer signs responder certificates with it. Run once;
# the files are kept beside this script.
set -e
cd "$(dirname "$0")"
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 36500 \
  -subj "/C=KR/O=Quellon Test/CN=Quellon Test OCSP Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
issue() { # name serial subject extensions keyopts
  openssl req -new $5 -nodes -keyout "$1.key" -out "$1.csr" -subj "$3"
  printf "$4" > "$1.ext"
  openssl x509 -req -sha256 -in "$1.csr" -CA root.pem -CAkey root.key -out "$1.pem" \
    -days 36500 -extfile "$1.ext" -set_serial "$2"
  rm -f "$1.csr" "$1.ext"
}
ocsp='basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth,OCSPSigning\n'
issue responder 0x2001 "/C=KR/O=Quellon Test/CN=Quellon Test OCSP Responder" "$ocsp" "-newkey rsa:2048"
issue responder-ec 0x2002 "/C=KR/O=Quellon Test/CN=Quellon Test OCSP Responder P-256" "$ocsp" \
  "-newkey ec -pkeyopt ec_paramgen_curve:P-256"
user='basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n'
issue target 0x3001 "/C=KR/O=Quellon Test/CN=Quellon Test Target" "$user" "-newkey rsa:2048"
issue requestor 0x4001 "/C=KR/O=Quellon Test/CN=Quellon Test Requestor" "$user" "-newkey rsa:2048"
openssl pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA1 -in requestor.key -passout pass:requestor-pw \
  -outform DER -out requestor-key.der
rm -f requestor.key target.key

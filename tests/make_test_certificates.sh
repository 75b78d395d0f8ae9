#!/bin/sh
# Writes a certificate authority of the tests' own (ca.pem), a server
# certificate for localhost and 127.0.0.1 it signed (cert.pem, key.pem), and
# another authority that signed nothing (other-ca.pem) into FOLDER:
#
#   tests/make_test_certificates.sh FOLDER
set -e
cd "$1"
authority() {  # NAME
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=ruvuzavizer-test-$1" -keyout "$1-key.pem" \
    -out "$1.pem" 2>/dev/null
}
authority ca
authority other-ca
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout key.pem -out cert.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
  >cert.ext
openssl x509 -req -in cert.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 1 -extfile cert.ext \
  -out cert.pem 2>/dev/null

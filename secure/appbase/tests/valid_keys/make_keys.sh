#!/usr/bin/env bash
# Makes the key files of the private-key parser's test of valid keys with
# the openssl command: PKCS #8 PrivateKeyInfo (DER) of RSA keys of every
# size class the parser takes (moduli of 512 to 4096 bits, whole bytes and
# not, public exponents 3, 65537 and 2^32 + 1) and of P-256 keys. They are
# test keys, used nowhere else. Run it again to make new ones (the keys
# change each time); the test takes every .der file here.
#
#   rsa<BITS>.der        RSA, public exponent 65537
#   rsa<BITS>_e3.der     RSA, public exponent 3
#   rsa2048_e4g.der      RSA, public exponent 2^32 + 1
#   p256_<N>.der         P-256
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
# The key in PKCS #8 (DER), whatever form genpkey writes.
pkcs8() {  # pkcs8 FILE, the key (PEM) on standard input
  openssl pkcs8 -topk8 -nocrypt -outform DER -out "$out/$1"
}
rsa() {  # rsa FILE BITS EXPONENT
  openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$2" -pkeyopt "rsa_keygen_pubexp:$3" 2>/dev/null |
    pkcs8 "$1"
}
for bits in 512 1023 1024 2047 2048 2049 3072 4095 4096; do
  rsa "rsa$bits.der" "$bits" 65537
done
for bits in 1024 2048; do
  rsa "rsa${bits}_e3.der" "$bits" 3
done
rsa rsa2048_e4g.der 2048 4294967297
for n in 1 2 3 4; do
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:named_curve |
    pkcs8 "p256_$n.der"
done

#!/usr/bin/env bash
# Makes the certificate chains of the chain-verification tests with the
# openssl command: a sound chain root -> intermediate -> leaf, and chains
# that `openssl verify -x509_strict` refuses, each for one fault. Only the
# certificates (DER) are kept, next to this script; the RSA-2048 keys live
# in a temporary directory and are thrown away. Certificates of one subject
# share its key, so a leaf verifies under every variant of its issuer.
# Validity: from the time of making for 100 years.
#
#   root.der              trust anchor "Test Root" (CA, no path length)
#   inter.der             "Test Intermediate", issued by the root
#   leaf.der              "device.example.test", issued by the intermediate
#   inter_v1.der          the intermediate as a version 1 certificate
#   inter_dup.der         the intermediate with basic constraints twice
#   inter_nc.der          the intermediate with a critical name constraint
#                         permitting example.test only
#   leaf_nc.der           "device.other.test", issued by the intermediate,
#                         outside that name constraint
#   root_pathlen0.der     the root with a path length of 0: no intermediate
#                         may follow it
#   inter_pathlen0.der    the intermediate with a path length of 0
#   inter2.der            "Test Intermediate 2", issued by the intermediate
#   leaf2.der             "device2.example.test", issued by inter2
#
# Run it again to make new fixtures (keys and signatures change each time).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > ext.cnf <<'CNF'
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[root_pathlen0]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[inter]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[inter_pathlen0]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[inter_dup]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
# Stands in for a second basic constraints extension (cA true, no path
# length): openssl replaces an extension it is given twice, so this one is
# made under the unassigned identifier 2.5.29.99 and renamed 2.5.29.19 in
# the signed part afterwards (same encoded length), then signed again.
2.5.29.99 = critical, DER:30:03:01:01:FF
[inter_nc]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
nameConstraints = critical, permitted;DNS:example.test
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
subjectAltName = DNS:device.example.test
[leaf_nc]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
subjectAltName = DNS:device.other.test
[leaf2]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
subjectAltName = DNS:device2.example.test
CNF

for k in root inter inter2 leaf; do
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$k.key" 2>/dev/null
done
csr() {  # key subject -> name.csr
  openssl req -new -key "$2.key" -subj "$3" -out "$1.csr"
}
csr root root "/C=FI/O=Korvel/CN=Test Root"
csr inter inter "/C=FI/O=Korvel/CN=Test Intermediate"
csr inter2 inter2 "/C=FI/O=Korvel/CN=Test Intermediate 2"
csr leaf leaf "/C=FI/O=Korvel/CN=device.example.test"
csr leaf_nc leaf "/C=FI/O=Korvel/CN=device.other.test"
csr leaf2 leaf "/C=FI/O=Korvel/CN=device2.example.test"

serial=1
# name csr signer-key signer-cert(or "self") extensions-section(or "none")
make() {
  local args=(-req -in "$2.csr" -days 36500 -set_serial "$serial" -sha256 -out "$1.pem")
  serial=$((serial + 1))
  if [ "$4" = self ]; then args+=(-key "$3.key"); else args+=(-CA "$4.pem" -CAkey "$3.key"); fi
  if [ "$5" != none ]; then args+=(-extfile ext.cnf -extensions "$5"); fi
  openssl x509 "${args[@]}" 2>/dev/null
}
make root root root self root
make root_pathlen0 root root self root_pathlen0
make inter inter root root inter
make inter_v1 inter root root none
make inter_dup inter root root inter_dup
# The rename and the new signature (python3 splices the bytes; openssl signs).
openssl x509 -in inter_dup.pem -outform DER -out inter_dup0.der
python3 - <<'PY'
import subprocess


def element(der, at):
    # (header length, content length) of the DER element at offset at.
    n = der[at + 1]
    if n < 0x80:
        return 2, n
    k = n & 0x7F
    return 2 + k, int.from_bytes(der[at + 2:at + 2 + k], "big")


def header(tag, length):
    if length < 0x80:
        return bytes([tag, length])
    n = (length.bit_length() + 7) // 8
    return bytes([tag, 0x80 | n]) + length.to_bytes(n, "big")


cert = open("inter_dup0.der", "rb").read()
outer, _ = element(cert, 0)
th, tl = element(cert, outer)
tbs = cert[outer:outer + th + tl]
stand_in, basic_constraints = bytes.fromhex("0603551d63"), bytes.fromhex("0603551d13")
assert tbs.count(stand_in) == 1
tbs = tbs.replace(stand_in, basic_constraints)
open("inter_dup_tbs.der", "wb").write(tbs)
sig = subprocess.run(["openssl", "dgst", "-sha256", "-sign", "root.key", "inter_dup_tbs.der"],
                     capture_output=True, check=True).stdout
sha256_rsa = bytes.fromhex("300d06092a864886f70d01010b0500")
body = tbs + sha256_rsa + header(0x03, len(sig) + 1) + b"\x00" + sig
open("inter_dup.der", "wb").write(header(0x30, len(body)) + body)
PY
openssl x509 -inform DER -in inter_dup.der -out inter_dup.pem
make inter_nc inter root root inter_nc
make inter_pathlen0 inter root root inter_pathlen0
make leaf leaf inter inter leaf
make leaf_nc leaf_nc inter inter leaf_nc
make inter2 inter2 inter inter inter
make leaf2 leaf2 inter2 inter2 leaf2

for c in root root_pathlen0 inter inter_v1 inter_dup inter_nc inter_pathlen0 leaf leaf_nc inter2 leaf2; do
  openssl x509 -in "$c.pem" -outform DER -out "$out/$c.der"
done
# The sound chains pass, each faulty one is refused.
openssl verify -x509_strict -CAfile root.pem -untrusted inter.pem leaf.pem
cat inter.pem inter2.pem > sound2.pem
openssl verify -x509_strict -CAfile root.pem -untrusted sound2.pem leaf2.pem
refused() {  # what ca-file untrusted leaf
  if openssl verify -x509_strict -CAfile "$2" -untrusted "$3" "$4" >/dev/null 2>&1; then
    echo "make_chains: $1 was accepted" >&2
    exit 1
  fi
}
refused "v1 intermediate" root.pem inter_v1.pem leaf.pem
refused "duplicate extension" root.pem inter_dup.pem leaf.pem
refused "name constraint" root.pem inter_nc.pem leaf_nc.pem
refused "root path length" root_pathlen0.pem inter.pem leaf.pem
cat inter_pathlen0.pem inter2.pem > pl0.pem
refused "intermediate path length" root.pem pl0.pem leaf2.pem
echo "make_chains: fixtures written to $out"

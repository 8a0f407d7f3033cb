#!/usr/bin/env bash
# Checks that the programs are found whose absence the build would only note
# in passing, leaving out part of what it makes and tests: the cross
# compilers of the firmware images, clang and lld for the 32-bit services
# image, QEMU for the boot tests and the arm64 stage. Prints one line naming
# each missing program with its package (scripts/deps.txt) and fails; prints
# nothing when all are found.
set -euo pipefail

missing=()
while read -r program package what; do
  command -v "$program" >/dev/null 2>&1 || missing+=("$program not found (package $package): the build would leave out $what")
done <<'LIST'
aarch64-linux-gnu-g++ g++-aarch64-linux-gnu the firmware images and their QEMU boots, the arm64 stage
arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf the 32-bit library image and app
clang clang the 32-bit services image
ld.lld lld the 32-bit services image
qemu-system-aarch64 qemu-system-arm the QEMU boots
qemu-aarch64 qemu-user the arm64 stage
LIST

if [ "${#missing[@]}" -ne 0 ]; then
  joined=$(printf '%s; ' "${missing[@]}")
  echo "error: ${joined}install the packages of scripts/deps.txt and run again" >&2
  exit 1
fi

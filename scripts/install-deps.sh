#!/usr/bin/env bash
# Installs every Debian package listed in scripts/deps.txt (apt-get update
# first). With --if-missing, installs nothing when all of them are installed.
# Either way it then stops with one line when a program the build would pass
# over with only a note is still not found (scripts/check-tools.sh: the cross
# compilers, QEMU), so that set-up and the test script never go on without
# the firmware images or their tests.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--if-missing" ]; then
  missing=0
  for pkg in $(grep -v '^#' scripts/deps.txt); do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing=1
  done
  [ "$missing" -eq 1 ] || exec ./scripts/check-tools.sh
fi

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
# shellcheck disable=SC2046
$sudo apt-get install -y --no-install-recommends $(grep -v '^#' scripts/deps.txt)
./scripts/check-tools.sh

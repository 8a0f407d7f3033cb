#!/usr/bin/env bash
# Installs every Debian package the project needs, builds every deliverable in
# release mode and installs them into out/ in the device's layout. As on a
# device, the libraries and programs are compiled with debug information and
# installed stripped; the debug information of each goes to .debug/ beside it
# (found there by gdb through the file's debug link).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

./scripts/install-deps.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vendor-ccache}"
cmake -S . -B build/release -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O3 -DNDEBUG -g" -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build build/release --parallel "$(nproc)"
rm -rf out
cmake --install build/release --prefix "$root/out"
# Every installed library exports exactly what its list names (the release
# lists, without the tests' seams), and every library an installed file needs
# is installed or a system library.
python3 -B scripts/check_installed_exports.py out build/release > build/release/installed_exports.log ||
  { cat build/release/installed_exports.log; echo "out/ does not match the export lists" >&2; exit 1; }
tail -1 build/release/installed_exports.log
mkdir -p out && touch out/.setup-done

echo "Built and installed into out/ (host/: this machine's stand-ins of platform libraries, not deliverables):"
(cd out && find . -type f ! -name .setup-done ! -path '*/.debug/*' | sort)
echo "Installed size $(du -sh --exclude=.debug out | cut -f1), debug information beside it $(find out -path '*/.debug/*' -type f -print0 | du -ch --files0-from=- | tail -1 | cut -f1)"
if [ -d out/firmware ]; then
  echo "firmware/: the signed secure kernel image for QEMU's virt board, its boot ROM, the signed common library"
  echo "images (arm64, 32-bit ARM) and the board's fuse rows of the signing root (docs/appbaselib.md: booting them"
  echo "by hand). The signing keys stay in build/release/firmware-keys/."
fi

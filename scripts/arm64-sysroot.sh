#!/usr/bin/env bash
# Makes the arm64 (aarch64 Linux) sysroot of the cross build from Debian's
# arm64 packages, inside the build tree:
#
#   scripts/arm64-sysroot.sh [<sysroot dir>]      (default build/sysroot-arm64)
#
# The packages are fetched with `apt-get download` through a private apt
# configuration (its own lists, cache and state under <sysroot dir>.apt, the
# machine's sources and keys) and unpacked with `dpkg -x`: nothing is
# installed on the machine and dpkg's architectures stay as they are. (Adding
# arm64 to dpkg and installing the :arm64 -dev packages would remove amd64
# packages the host build needs: several of them are not co-installable.)
#
# Compilers, C library headers and start files come from Debian's cross
# toolchain (g++-aarch64-linux-gnu); the sysroot adds the libraries of
# scripts/deps.txt with their headers, the test libraries, and the arm64
# run-time C and C++ libraries that qemu-aarch64 loads programs with
# (`qemu-aarch64 -L <sysroot>`). The packages unpacked and their versions are
# listed in <sysroot dir>/packages.txt; the sysroot is made again when the
# list of wanted packages below changes.
set -euo pipefail
cd "$(dirname "$0")/.."

sysroot=$(realpath -m "${1:-build/sysroot-arm64}")
state=$sysroot.apt

# Packages wanted; their dependencies are added, less those the cross
# toolchain provides (C library headers, compiler run-time headers).
wanted=(
  # run time of every program: loader, C, C++ and compiler support libraries
  libc6 libstdc++6 libgcc-s1
  # the deliverables' libraries (scripts/deps.txt)
  libboost-dev liblog4cpp5-dev libtinyxml2-dev libmarisa-dev libsvm-dev
  libcmph-dev libminizip-dev zlib1g-dev libssl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libgeographiclib-dev libeigen3-dev
)
# Provided by the cross toolchain, or not needed to build or run.
skip_re='^(libc6-dev|libc-dev-bin|libcrypt-dev|libcrypt1|libnsl-dev|libnsl2|libtirpc-dev|libtirpc3|libtirpc-common|libgssapi-krb5-2|libkrb5-3|libk5crypto3|libkrb5support0|libcom-err2|libkeyutils1|linux-libc-dev|rpcsvc-proto|libstdc\+\+-[0-9]+-dev|libgcc-[0-9]+-dev|gcc-[0-9]+-base|libasan[0-9]+|liblsan[0-9]+|libtsan[0-9]+|libubsan[0-9]+|libhwasan[0-9]+|libitm[0-9]+|libatomic[0-9]+|libgomp[0-9]+|libcc1-0|cpp.*|gcc.*|g\+\+.*|binutils.*|libbinutils|libctf.*|libgprofng.*|libjansson4|libisl.*|libmpc.*|libmpfr.*|libgmp.*|libzstd1|debconf.*|perl.*|libperl.*|dpkg.*|tar|install-info|sensible-utils|googletest|pkg-config|pkgconf|pkgconf-bin|libpkgconf[0-9]+)$'

wanted_id=$(printf '%s\n' "${wanted[@]}" "$skip_re" | sha256sum | cut -c1-16)
if [ -f "$sysroot/.wanted" ] && [ "$(cat "$sysroot/.wanted")" = "$wanted_id" ]; then
  echo "arm64 sysroot up to date: $sysroot"
  exit 0
fi

apt_opts=(
  -o "APT::Architecture=arm64" -o "APT::Architectures::=arm64"
  -o "Dir::State=$state/state" -o "Dir::State::Lists=$state/lists"
  -o "Dir::State::status=$state/status" -o "Dir::Cache=$state/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1"
  -o "Acquire::Languages=none" -o "APT::Get::List-Cleanup=0"
)
rm -rf "$state"
mkdir -p "$state/state" "$state/lists/partial" "$state/cache/archives/partial" "$state/debs"
: > "$state/status"
apt-get "${apt_opts[@]}" -qq update

# The dependency closure (Depends and Pre-Depends only), arm64 packages only.
mapfile -t closure < <(
  apt-cache "${apt_opts[@]}" depends --recurse --no-recommends --no-suggests \
      --no-conflicts --no-breaks --no-replaces --no-enhances "${wanted[@]}" |
    grep -v '^ ' | sed 's/:arm64$//' | grep -v '^<' | sort -u |
    grep -Ev "$skip_re" || true)
[ "${#closure[@]}" -gt 0 ] || { echo "no arm64 packages found" >&2; exit 1; }

(cd "$state/debs" && apt-get "${apt_opts[@]}" -qq download "${closure[@]/%/:arm64}")

rm -rf "$sysroot"
mkdir -p "$sysroot"
for deb in "$state/debs"/*.deb; do
  dpkg -x "$deb" "$sysroot"
  dpkg-deb -W --showformat='${Package} ${Version}\n' "$deb" >> "$sysroot/packages.txt"
done

# One library folder, as on a merged-/usr system: /lib, /lib64 and /bin join
# their /usr folders, so that the loader's and the linker's paths agree.
for d in lib lib64 bin sbin; do
  if [ -d "$sysroot/$d" ] && [ ! -L "$sysroot/$d" ]; then
    mkdir -p "$sysroot/usr/$d"
    cp -a "$sysroot/$d/." "$sysroot/usr/$d/"
    rm -rf "${sysroot:?}/$d"
  fi
  ln -sfn "usr/$d" "$sysroot/$d"
done

# Absolute links (libz.so -> /lib/aarch64-linux-gnu/libz.so.1.2.13) would
# point into the machine's own x86-64 folders: make them relative.
find "$sysroot" -type l -lname '/*' -print0 |
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done

# The C library's linker scripts name the cross toolchain's own copies; the
# sysroot's libc6 package brings only the shared objects, so no -dev file of
# it is needed. Check that the loader is there.
[ -e "$sysroot/lib/ld-linux-aarch64.so.1" ] || { echo "arm64 loader missing" >&2; exit 1; }

echo "$wanted_id" > "$sysroot/.wanted"
echo "arm64 sysroot: $sysroot ($(wc -l < "$sysroot/packages.txt") packages, $(du -sh "$sysroot" | cut -f1))"

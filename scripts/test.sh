#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors) and runs the whole suite, then the same on the device's
# processor: an optimised build for arm64 Linux run under qemu-aarch64
# (VENDOR_ARM64_STAGE=0 in the environment leaves that stage out). Installs
# the packages first when some are missing. The release build of the set-up is not needed here:
# the suite builds every deliverable itself in the test configuration.
#
# Every CTest run fails when it selects no test. The closing summary names
# each stage with its counts, or the reason it was left out, and every test
# skipped, also a GoogleTest case skipped inside a test that passed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Stages for the summary: "ran:NAME:BUILD_DIR", "out:NAME:REASON", or
# "stop:STATUS:WHAT" when the script ends early.
stages=()
summary() {
  local rc=$?
  [ "$rc" -eq 0 ] || stages+=("stop:exit status $rc:the stages after this point did not run")
  python3 scripts/test_summary.py "${stages[@]}" || true
  exit "$rc"
}
trap summary EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# run_ctest NAME BUILD_DIR [CTest arguments]: the stage's tests, with
# CTest's JUnit report and GoogleTest's reports (Testing/gtest/) for the
# summary.
run_ctest() {
  local name=$1 dir=$2
  shift 2
  rm -rf "$dir/Testing/gtest" "$dir/Testing/junit.xml"
  stages+=("ran:$name:$dir")
  (cd "$dir" && ctest --no-tests=error --output-on-failure -j"$(nproc)" \
     --output-junit "$PWD/Testing/junit.xml" "$@")
}

./scripts/install-deps.sh --if-missing

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vendor-ccache}"
common=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1"
        -DVENDOR_BUILD_TESTS=ON -DVENDOR_WERROR=ON
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer, built with
# clang (the ThreadSanitizer and arm64 stages build with GCC), the code under
# test without optimisation: at -Og (clang's -O1) clang keeps a local whose
# address does not leave its function in registers, and a use of it after
# its scope goes unseen. Unoptimised, the configuration compiles in about a
# fifth less time and the suite runs longer by about as much (the Montgomery
# products keep -O1, secure/appbase/CMakeLists.txt). The canary
# (cmake/canary/) stops the stage when its flags lose a check.
cmake -S . -B build/test "${common[@]}" -DVENDOR_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/test --parallel "$(nproc)"
run_ctest asan-ubsan build/test "$@"

# The multi-threaded tests once more under ThreadSanitizer (only the targets
# they need are built). Skipped when CTest arguments select a subset. Nothing
# is optimised here: ThreadSanitizer sees every access all the same, these
# tests run as fast, and the build takes about a fifth less time.
if [ "$#" -eq 0 ]; then
  cmake -S . -B build/tsan "${common[@]}" -DVENDOR_TSAN=ON -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
  cmake --build build/tsan --parallel "$(nproc)" --target vendor_tsan_tests
  run_ctest tsan build/tsan -L tsan
else
  stages+=("out:tsan:CTest arguments select a subset")
fi

# The suite on the device's processor: every deliverable and test built for
# arm64 Linux (optimised, warnings as errors) against a sysroot unpacked from
# Debian's arm64 packages inside the build tree, and run under user-mode
# qemu-aarch64 (test programs start through the emulator; nothing is
# registered with the kernel). Java and fuzz tests stay with the host build.
# The stage checks portability, not the device's release flags: -O2 (the
# level Android builds with) rather than CMake's release -O3, in which the
# library objects compile in 10 to 20% less time; no debug information.
# CTest starts the tests that take longest under the emulator first (their
# COST, cmake/VendorTargets.cmake). Skipped when CTest arguments select a
# subset, or with VENDOR_ARM64_STAGE=0 in the environment.
if [ "$#" -eq 0 ] && [ "${VENDOR_ARM64_STAGE:-1}" != "0" ]; then
  ./scripts/arm64-sysroot.sh build/sysroot-arm64
  cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux.cmake \
    -DVENDOR_ARM64_SYSROOT="$PWD/build/sysroot-arm64" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DVENDOR_BUILD_TESTS=ON -DVENDOR_WERROR=ON \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
  cmake --build build/arm64 --parallel "$(nproc)"
  run_ctest arm64 build/arm64
elif [ "$#" -ne 0 ]; then
  stages+=("out:arm64:CTest arguments select a subset")
else
  stages+=("out:arm64:VENDOR_ARM64_STAGE=0")
fi

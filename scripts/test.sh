#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors) and runs the whole suite. Installs the packages first
# when some are missing. The release build of the set-up is not needed here:
# the suite builds every deliverable itself in the test configuration.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --if-missing

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vendor-ccache}"
common=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1"
        -DVENDOR_BUILD_TESTS=ON -DVENDOR_WERROR=ON
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build/test "${common[@]}" -DVENDOR_SANITIZE=ON
cmake --build build/test --parallel "$(nproc)"
(cd build/test && ctest --output-on-failure -j"$(nproc)" "$@")

# The multi-threaded tests once more under ThreadSanitizer (only the targets
# they need are built). Skipped when CTest arguments select a subset. Nothing
# is optimised here: ThreadSanitizer sees every access all the same, these
# tests run as fast, and the build takes about a fifth less time.
if [ "$#" -eq 0 ]; then
  cmake -S . -B build/tsan "${common[@]}" -DVENDOR_TSAN=ON -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
  cmake --build build/tsan --parallel "$(nproc)" --target vendor_tsan_tests
  (cd build/tsan && ctest --output-on-failure -j"$(nproc)" -L tsan)
fi

#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors) and runs the whole suite. Runs the set-up first when it
# has not run on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=0
for pkg in $(grep -v '^#' scripts/deps.txt); do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing=1
done
if [ "$missing" -eq 1 ] || [ ! -f out/.setup-done ]; then
  ./scripts/setup.sh
fi

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vendor-ccache}"
common=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
        -DVENDOR_BUILD_TESTS=ON -DVENDOR_WERROR=ON
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build/test "${common[@]}" -DVENDOR_SANITIZE=ON
cmake --build build/test --parallel "$(nproc)"
(cd build/test && ctest --output-on-failure -j"$(nproc)" "$@")

# The multi-threaded tests once more under ThreadSanitizer (only the targets
# they need are built). Skipped when CTest arguments select a subset.
if [ "$#" -eq 0 ]; then
  cmake -S . -B build/tsan "${common[@]}" -DVENDOR_TSAN=ON
  cmake --build build/tsan --parallel "$(nproc)" --target vendor_tsan_tests
  (cd build/tsan && ctest --output-on-failure -j"$(nproc)" -L tsan)
fi

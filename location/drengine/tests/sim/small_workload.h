// The arm64 stage runs every test under the emulator with
// VENDOR_SMALL_WORKLOAD set (the launcher beside each test program sets it):
// tests that repeat a drive over many seeds or draws of the same fault run
// fewer of them there, through the same code paths and to the same bounds.
// The host stages run them all.
#ifndef LOCATION_DRENGINE_TESTS_SIM_SMALL_WORKLOAD_H
#define LOCATION_DRENGINE_TESTS_SIM_SMALL_WORKLOAD_H

#include <cstdlib>

namespace towndrive {

inline bool SmallWorkload() { return std::getenv("VENDOR_SMALL_WORKLOAD") != nullptr; }

} // namespace towndrive

#endif

// Shared set-up of the ink reader fuzzers: a private scratch file per
// process and a quiet log channel.
#ifndef HWR_SRC_BASE_TESTS_INK_FUZZ_FUZZ_SUPPORT_H_
#define HWR_SRC_BASE_TESTS_INK_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hwr/src/base/common/logging.h"

namespace varnel::fuzz {

// A scratch path that lives as long as the process.
inline std::string ScratchPath(char const* suffix) {
  char dir[] = "/tmp/ink_fuzz_XXXXXX";
  char* made = mkdtemp(dir);
  std::string path = std::string(made != nullptr ? made : "/tmp") + "/" + suffix;
  return path;
}

inline bool WriteFile(std::string const& path, uint8_t const* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Failures of malformed input are reported on "hwr": keep them off the
// console so the fuzzer runs at full speed.
inline void QuietLog() {
  LogHelper helper("hwr");
  helper.RemoveConsole();
  helper.SetLevel(0);
}

}  // namespace varnel::fuzz

#endif  // HWR_SRC_BASE_TESTS_INK_FUZZ_FUZZ_SUPPORT_H_

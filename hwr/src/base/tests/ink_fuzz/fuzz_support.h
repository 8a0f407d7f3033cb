// Shared set-up of the ink reader fuzzers: a private scratch file per
// process and a quiet log channel.
#ifndef HWR_SRC_BASE_TESTS_INK_FUZZ_FUZZ_SUPPORT_H_
#define HWR_SRC_BASE_TESTS_INK_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "hwr/src/base/common/logging.h"

namespace varnel::fuzz {

// A scratch directory of the process, removed with its files when the
// process exits.
class ScratchDir {
 public:
  ScratchDir() {
    char dir[] = "/tmp/ink_fuzz_XXXXXX";
    if (mkdtemp(dir) != nullptr) made_ = dir;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!made_.empty()) std::filesystem::remove_all(made_, ignored);
  }
  // The directory, or /tmp itself when none could be made (then nothing is
  // removed at exit).
  std::string path() const { return made_.empty() ? std::string("/tmp") : made_; }

 private:
  std::string made_;
};

inline std::string ScratchPath(char const* name) {
  static ScratchDir dir;
  return dir.path() + "/" + name;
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

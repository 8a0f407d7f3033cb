// Rich-OS listeners of the test host: a file-system listener that carries
// out each command with real POSIX calls inside a root directory, and
// scripted time and wait services.
#ifndef HOSTSUB_RICH_OS_H
#define HOSTSUB_RICH_OS_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostsub/app_host.h"

namespace hostsub {

// Status record of fstat/lstat as this listener writes it: the 32-bit ARM
// stat64 record without alignment padding (96 bytes, little endian): 0 dev
// u64, 8 zero, 12 ino u32, 16 mode u32, 20 nlink u32, 24 uid u32, 28 gid u32,
// 32 rdev u64, 40 zero, 44 size i64, 52 blksize u32, 56 blocks u64, 64 atime
// s u32, 68 ns u32, 72 mtime, 76 ns, 80 ctime, 84 ns, 88 ino u64. The secure
// kernel's own file client takes the size at 44 (answer offset 48).
constexpr size_t kStatSizeOffset = 44;
constexpr size_t kStatModeOffset = 16;
// Directory entry (275 bytes): 0 ino u64, 8 offset i64, 16 record length u16,
// 18 type u8, 19 name (256 bytes, NUL-terminated).
constexpr size_t kDirentNameOffset = 19;

// File-system listener (id 10). Paths are taken relative to the root
// directory; a path that climbs out of it ("..") is refused with EACCES.
class FsListener {
 public:
  explicit FsListener(std::string root);
  ~FsListener();
  int32_t Handle(const uint8_t* request, size_t request_length, uint8_t* response,
                 size_t response_length);
  const std::string& root() const { return root_; }
  // Bytes a write request may take at most (partial writes); 0 = all.
  void SetWriteLimit(uint32_t limit) { write_limit_ = limit; }

 private:
  bool Resolve(const char* path, std::string* out);
  int32_t Fail(int err);

  std::string root_;
  int last_errno_ = 0;
  uint32_t write_limit_ = 0;
  uint32_t next_dir_ = 1;
  std::map<uint32_t, void*> dirs_;  // handle -> DIR*
};

// Makes a fresh temporary directory and removes it with its content.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Time listener (id 11): answers the scripted value and status.
struct TimeScript {
  uint64_t time64 = 0;
  int32_t calendar[9] = {};
  int32_t status = 0;
};
ListenerFn MakeTimeListener(const TimeScript* script);

// Wait service (0x1100): records each requested duration.
ListenerFn MakeWaitService(std::vector<uint32_t>* durations);

}  // namespace hostsub

#endif  // HOSTSUB_RICH_OS_H

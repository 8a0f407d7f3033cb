/*
 * Serves file, time and wait requests that arrive as packed little-endian byte records, using the
 * host's own system calls. A file request passes through Handle, which checks the buffer sizes,
 * maps any path under the root directory, makes the call and writes the result at an offset fixed
 * by the command. The last failed call's error number and the open directory streams are kept
 * between requests, so a client can ask for the error later and read a directory one entry at a
 * time. The time and wait listeners are closures over objects that the caller owns.
 */
#include "hostsub/rich_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace hostsub {
namespace {

// Built byte by byte, so the field needs no alignment and the host's byte order does not matter:
// bytes 01 02 00 00 give 0x201.
uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t get_i32(const uint8_t* p) { return static_cast<int32_t>(get_u32(p)); }
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// A text field: 256 bytes, NUL-terminated within the field.
std::string get_text(const uint8_t* p) {
  // A field with no NUL yields all 256 bytes and never reads past its end.
  size_t n = strnlen(reinterpret_cast<const char*>(p), 256);
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Fills a 96-byte record. The memset comes first because the fields leave gaps, such as bytes 8 to
// 11. The inode appears twice: its low 32 bits at 12 and the full value at 88.
void put_stat(uint8_t* p, const struct stat& st) {
  std::memset(p, 0, 96);
  put_u64(p + 0, st.st_dev);
  put_u32(p + 12, static_cast<uint32_t>(st.st_ino));
  put_u32(p + 16, st.st_mode);
  put_u32(p + 20, static_cast<uint32_t>(st.st_nlink));
  put_u32(p + 24, st.st_uid);
  put_u32(p + 28, st.st_gid);
  put_u64(p + 32, st.st_rdev);
  put_u64(p + kStatSizeOffset, static_cast<uint64_t>(st.st_size));
  put_u32(p + 52, static_cast<uint32_t>(st.st_blksize));
  put_u64(p + 56, static_cast<uint64_t>(st.st_blocks));
  put_u32(p + 64, static_cast<uint32_t>(st.st_atim.tv_sec));
  put_u32(p + 68, static_cast<uint32_t>(st.st_atim.tv_nsec));
  put_u32(p + 72, static_cast<uint32_t>(st.st_mtim.tv_sec));
  put_u32(p + 76, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  put_u32(p + 80, static_cast<uint32_t>(st.st_ctim.tv_sec));
  put_u32(p + 84, static_cast<uint32_t>(st.st_ctim.tv_nsec));
  put_u64(p + 88, st.st_ino);
}

}  // namespace

FsListener::FsListener(std::string root) : root_(std::move(root)) {}

// Closes only streams that were not read to their end; readdir closes a finished one and drops it
// from the map.
FsListener::~FsListener() {
  for (auto& [handle, dir] : dirs_) {
    (void)handle;
    closedir(static_cast<DIR*>(dir));
  }
}

// Remembers the error for command 0x21c. A later success does not clear it.
int32_t FsListener::Fail(int err) {
  last_errno_ = err;
  return -1;
}

// Refuses a path with a component equal to "..", so "a/../b" fails while "a..b" passes. On refusal
// *out is left unchanged.
bool FsListener::Resolve(const char* path, std::string* out) {
  std::filesystem::path rel(path);
  for (const auto& part : rel) {
    if (part == "..") {
      return false;
    }
  }
  // Leading slashes are stripped before joining: with root "/tmp/r", "//x/y" becomes "/tmp/r/x/y".
  std::string p = path;
  while (!p.empty() && p.front() == '/') p.erase(p.begin());
  *out = root_ + "/" + p;
  return true;
}

// Failure has two levels. A return of -1 means an unknown command or buffers too short for it. A
// return of 0 means a reply was written, and the operation's own failure is in the reply's result
// field.
int32_t FsListener::Handle(const uint8_t* req, size_t req_len, uint8_t* rsp, size_t rsp_len) {
  if (req_len < 4 || rsp_len < 8) {
    return -1;
  }
  const uint32_t cmd = get_u32(req);
  put_u32(rsp, cmd);
  std::string path;
  int32_t result = 0;
  auto need = [&](size_t q, size_t r) { return req_len >= q && rsp_len >= r; };
  // On refusal this sets result to -1 and the error to EACCES, so a case can skip its system call
  // and still write result.
  auto resolve_at = [&](size_t off) {
    if (!Resolve(get_text(req + off).c_str(), &path)) {
      result = Fail(EACCES);
      return false;
    }
    return true;
  };
  // Turns a system call's return into result, reading errno before another call can change it.
  auto sys = [&](long r) { result = r < 0 ? Fail(errno) : static_cast<int32_t>(r); };
  switch (cmd) {
    case 0x202:  // open
      if (!need(264, 8)) return -1;
      // The mode 0600 matters only when the client's flags create the file.
      if (resolve_at(4)) sys(::open(path.c_str(), get_i32(req + 260) | O_CLOEXEC, 0600));
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    case 0x203:  // openat
    case 0x204:  // unlinkat
      if (!need(268, 8)) return -1;
      if (resolve_at(8)) {
        // Paths resolve inside the root whatever the directory descriptor.
        if (cmd == 0x203) {
          sys(::openat(get_i32(req + 4), path.c_str(), get_i32(req + 264) | O_CLOEXEC, 0600));
        } else {
          sys(::unlinkat(get_i32(req + 4), path.c_str(), get_i32(req + 264)));
        }
      }
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    case 0x205:  // fcntl
      if (!need(12, 8)) return -1;
      sys(::fcntl(get_i32(req + 4), get_i32(req + 8)));
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    case 0x206:  // creat
      if (!need(264, 8)) return -1;
      if (resolve_at(4)) sys(::creat(path.c_str(), static_cast<mode_t>(get_u32(req + 260))));
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    case 0x207: {  // read
      // The reply is the command (4 bytes), a fixed 20000-byte data area and the result at 20004,
      // hence 20008 bytes even for a short read.
      if (!need(12, 20008)) return -1;
      uint32_t count = get_u32(req + 8);
      // Keeps the read inside the data area: a request for 30000 bytes reads at most 20000.
      if (count > 20000) count = 20000;
      sys(::read(get_i32(req + 4), rsp + 4, count));
      put_u32(rsp + 20004, static_cast<uint32_t>(result));
      return 0;
    }
    case 0x208: {  // write
      if (!need(20012, 8)) return -1;
      // The count follows the fixed data area: descriptor at 4, data from 8 to 20007, count at
      // 20008.
      uint32_t count = get_u32(req + 20008);
      if (count > 20000) count = 20000;
      // A nonzero limit forces short writes: with a limit of 100, a request for 500 bytes writes
      // at most 100 and reports the number written. Zero means no limit.
      if (write_limit_ != 0 && count > write_limit_) count = write_limit_;
      sys(::write(get_i32(req + 4), req + 8, count));
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    }
    case 0x209:  // close
    case 0x216:  // fsync
      if (!need(8, 8)) return -1;
      sys(cmd == 0x209 ? ::close(get_i32(req + 4)) : ::fsync(get_i32(req + 4)));
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    case 0x20a:  // lseek
      if (!need(16, 8)) return -1;
      sys(::lseek(get_i32(req + 4), get_i32(req + 8), get_i32(req + 12)));
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    case 0x20c:  // unlink
    case 0x20d:  // rmdir
    case 0x213:  // remove
      if (!need(260, 8)) return -1;
      if (resolve_at(4)) {
        sys(cmd == 0x20c ? ::unlink(path.c_str())
                         : cmd == 0x20d ? ::rmdir(path.c_str()) : std::remove(path.c_str()));
      }
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    case 0x20e:    // fstat
    case 0x20f: {  // lstat
      // fstat needs only a descriptor (4 + 4 bytes) and lstat a text field (4 + 256). Both replies
      // hold the command, 96 bytes of stat data and the result, 104 in all.
      if (!need(cmd == 0x20e ? 8 : 260, 104)) return -1;
      struct stat st {};
      if (cmd == 0x20e) {
        sys(::fstat(get_i32(req + 4), &st));
      } else if (resolve_at(4)) {
        sys(::lstat(path.c_str(), &st));
      }
      if (result == 0) put_stat(rsp + 4, st);
      put_u32(rsp + 100, static_cast<uint32_t>(result));
      return 0;
    }
    case 0x210:  // mkdir
      if (!need(264, 8)) return -1;
      if (resolve_at(4)) sys(::mkdir(path.c_str(), static_cast<mode_t>(get_u32(req + 260))));
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    case 0x211:    // testdir: 0 when the path is a directory
    case 0x212: {  // telldir: 0 when the directory exists
      if (!need(260, 8)) return -1;
      if (resolve_at(4)) {
        struct stat st {};
        // stat follows symbolic links, so a link to a directory counts as a directory.
        if (::stat(path.c_str(), &st) != 0) {
          result = Fail(errno);
        } else if (!S_ISDIR(st.st_mode)) {
          result = Fail(ENOTDIR);
        }
      }
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    }
    case 0x214:  // chown/chmod: not offered by this host
      result = Fail(ENOSYS);
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    case 0x217: {  // frename
      if (!need(516, 8)) return -1;
      std::string from;
      if (resolve_at(4)) {
        // Both resolve_at calls write to the same path variable, so the source must be copied
        // before the target overwrites it.
        from = path;
        if (resolve_at(260)) sys(::rename(from.c_str(), path.c_str()));
      }
      put_u32(rsp + 4, static_cast<uint32_t>(result));
      return 0;
    }
    case 0x218: {  // partition free size: every partition is the root's
      if (!need(260, 16)) return -1;
      struct statvfs vfs {};
      sys(::statvfs(root_.c_str(), &vfs));
      // Blocks open to unprivileged users times the fragment size: 1000 blocks of 4096 give
      // 4096000 bytes.
      if (result == 0) put_u64(rsp + 4, static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize);
      put_u32(rsp + 12, static_cast<uint32_t>(result));
      return 0;
    }
    case 0x219: {  // opendir
      if (!need(260, 12)) return -1;
      // opendir and readdir report their own status codes and do not go through Fail, so command
      // 0x21c does not reflect their failures. Here -4 is an unterminated path, -3 a missing
      // directory and -1 any other failure; the handle is then 0.
      int32_t status = 0;
      uint32_t handle = 0;
      if (strnlen(reinterpret_cast<const char*>(req + 4), 256) >= 256) {
        status = -4;
      } else if (!Resolve(get_text(req + 4).c_str(), &path)) {
        status = -1;
      } else {
        DIR* d = ::opendir(path.c_str());
        if (d == nullptr) {
          status = errno == ENOENT ? -3 : -1;
        } else {
          handle = next_dir_++;
          dirs_[handle] = d;
        }
      }
      put_u32(rsp + 4, handle);
      put_u32(rsp + 8, static_cast<uint32_t>(status));
      return 0;
    }
    case 0x21a: {  // readdir
      if (!need(8, 283)) return -1;
      auto it = dirs_.find(get_u32(req + 4));
      int32_t status = 0;
      if (it == dirs_.end()) {
        status = -2;
      } else {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* e = ::readdir(static_cast<DIR*>(it->second));
        if (e != nullptr) {
          uint8_t* p = rsp + 4;
          // An inode of 0 is sent as 1, so a real entry cannot be taken for the zero entry that
          // marks the end.
          put_u64(p, e->d_ino == 0 ? 1 : e->d_ino);
          put_u64(p + 8, static_cast<uint64_t>(e->d_off));
          p[16] = static_cast<uint8_t>(e->d_reclen);
          p[17] = static_cast<uint8_t>(e->d_reclen >> 8);
          p[18] = e->d_type;
          // The name in its 255-byte field, zero-padded.
          const size_t len = strnlen(e->d_name, 255);
          std::memcpy(p + 19, e->d_name, len);
          std::memset(p + 19 + len, 0, 255 - len);
        } else if (errno != 0) {
          status = -1;
        } else {
          // End: the entry stays zero. The directory is closed here.
          closedir(static_cast<DIR*>(it->second));
          // The handle is now unknown, so reading it again answers -2.
          dirs_.erase(it);
        }
      }
      put_u32(rsp + 279, static_cast<uint32_t>(status));
      return 0;
    }
    case 0x21c:  // error number of the last failure
      put_u32(rsp + 4, static_cast<uint32_t>(last_errno_));
      return 0;
    default:
      return -1;
  }
}

TempRoot::TempRoot() {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char tmpl[] = "/tmp/appbase-fs-XXXXXX";
  char* p = mkdtemp(tmpl);
  if (p == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = p;
}

TempRoot::~TempRoot() {
  // The error_code form keeps a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The closure keeps the pointer, so the script must outlive the listener, and changes to it show
// in the next reply.
ListenerFn MakeTimeListener(const TimeScript* script) {
  return [script](const uint8_t* req, size_t req_len, uint8_t* rsp, size_t rsp_len) -> int32_t {
    if (req_len < 4) return -1;
    uint32_t cmd = get_u32(req);
    put_u32(rsp, cmd);
    if (cmd == 0x302 && rsp_len >= 16) {
      put_u64(rsp + 4, script->time64);
      put_u32(rsp + 12, static_cast<uint32_t>(script->status));
      return 0;
    }
    // 44 bytes are the command, nine calendar words and the status at 40: 4 + 36 + 4.
    if (cmd == 0x303 && rsp_len >= 44) {
      for (int i = 0; i < 9; ++i) put_u32(rsp + 4 + 4 * i, static_cast<uint32_t>(script->calendar[i]));
      put_u32(rsp + 40, static_cast<uint32_t>(script->status));
      return 0;
    }
    return -1;
  };
}

// Accepts only 9-byte requests whose last byte is 1 and records the word at offset 4 without
// waiting. The vector must outlive the listener.
ListenerFn MakeWaitService(std::vector<uint32_t>* durations) {
  return [durations](const uint8_t* req, size_t req_len, uint8_t*, size_t) -> int32_t {
    if (req_len != 9 || req[8] != 1) return -1;
    durations->push_back(get_u32(req + 4));
    return 0;
  };
}

}  // namespace hostsub

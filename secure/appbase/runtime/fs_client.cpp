/*
 * Turns POSIX-like file calls into fixed-layout records for the rich OS's file-system listener and
 * turns the answers back into results. A request starts with a u32 command, followed by arguments
 * at fixed offsets, with paths in 256-byte fields. Most calls go through run, which sets up the
 * buffers, sends the request and picks the i32 result out of the response; calls that loop, or
 * that check and decode in their own way, write those steps out. Where a negative result goes
 * through failed, a second exchange fetches the rich OS's error number into the thread's context,
 * where get_error_number finds it.
 */
#include "secure/appbase/runtime/fs_client.h"

#include <cstring>

#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/runtime/listener.h"
#include "secure/appbase/runtime/log.h"

using sekra_record::Exchange;
using sekra_record::get_i32;
using sekra_record::get_u32;
using sekra_record::put_i32;
using sekra_record::put_u32;

namespace {

constexpr uint8_t kFsLog = 3;
constexpr uint8_t kArgLog = 8;

// Copies a path into a text field; false when it does not fit (256
// characters or more) or is missing.
bool put_text(uint8_t* field, const char* path) {
  // Tested first because strnlen must not be given a null pointer.
  if (path == nullptr) return false;
  size_t n = strnlen(path, SEKRA_TEXT_FIELD);
  // The limit leaves room for a terminator: 255 characters fit, 256 do not. The memcpy below
  // copies only the characters, so the terminator has to come from a field that is already zero.
  if (n >= SEKRA_TEXT_FIELD) return false;
  std::memcpy(field, path, n);
  return true;
}

// Where a message is logged from: the operation's name and a source line.
struct Site {
  const char* name;
  int line;
};

// A negative result: fetch the rich OS's error number into errno and log it.
int32_t failed(int32_t result, const char* format, Site at) {
  // This is a separate exchange, made while the caller's own buffers are still held. It has to
  // come before any other file operation, since the listener reports the number of its last
  // failure.
  int32_t err = sekra::get_errno_from_hlos();
  sekra_get_app_ctx()->err_no = err;
  sekra_log(kFsLog, format, at.name, at.line, err);
  // The caller's value passes through unchanged, so a caller can pick what it returns: run hands
  // in the listener's own negative result, read and write hand in -1.
  return result;
}

// Describes the record of one command. The lengths are whole records including the 4-byte command,
// and result_at + 4 must not exceed rsp_len, because run reads four bytes there.
struct Call {
  uint32_t cmd;
  uint32_t req_len;
  uint32_t rsp_len;
  uint32_t result_at;   // offset of the i32 result in the response
  const char* err_fmt;  // error-number message
};

// The common pattern: allocate, fill, exchange, decode. fill returns false
// for a path that does not fit; on_answer sees the response before the
// result is looked at.
template <typename Fill, typename OnAnswer>
int32_t run(const Call& c, Site at, int long_line, int qrs_line, int err_line, Fill fill,
            OnAnswer on_answer) {
  Exchange x(c.req_len, c.rsp_len);
  if (!x.ok()) return -1;
  put_u32(x.req(), c.cmd);
  // A refused path ends the call before anything is sent. A null path takes this exit too, with
  // the same message. Callers whose fill always returns true pass 0 as long_line, since it is
  // never logged.
  if (!fill(x.req())) {
    sekra_log(kFsLog, "[%s:%d] FS ERROR: Path to long.\n", at.name, long_line);
    return -1;
  }
  int32_t transport = x.send(SEKRA_LISTENER_FS);
  if (transport != 0) {
    // Reported as a failure: the transport code (1) would read as a
    // descriptor or a count.
    sekra_log(kFsLog, "[%s:%d] FS QRS ERROR %d\n", at.name, qrs_line, transport);
    return -1;
  }
  // Runs for failed operations as well, so a callback that copies data out does so whatever the
  // result says.
  on_answer(x.rsp());
  int32_t result = get_i32(x.rsp() + c.result_at);
  // 0 and positive values go back untouched, because they may be descriptors, offsets or counts.
  if (result >= 0) return result;
  return failed(result, c.err_fmt, {at.name, err_line});
}

// For commands whose answer holds nothing but the result; the callback does nothing.
template <typename Fill>
int32_t run(const Call& c, Site at, int long_line, int qrs_line, int err_line, Fill fill) {
  return run(c, at, long_line, qrs_line, err_line, fill, [](const uint8_t*) {});
}

// The lambda outlives this function, so it holds its own copies of the pointer and offset. The
// text itself is not copied until run calls fill, so path must stay valid until then.
auto path_at(const char* path, size_t offset) {
  return [path, offset](uint8_t* req) { return put_text(req + offset, path); };
}

// Shared by commands whose only argument is a path: 4 bytes of command and the 256-byte field make
// 260, and the result sits at offset 4 of an 8-byte response. l1, l2 and l3 are the lines logged
// for a refused path, a failed exchange and a negative result.
int32_t path_op(uint32_t cmd, const char* name, const char* err_fmt, const char* path, int l1,
                int l2, int l3) {
  return run({cmd, 260, 8, 4, err_fmt}, {name, 0}, l1, l2, l3, path_at(path, 4));
}

// Shared by commands that take only a descriptor, at offset 4. There is no path to refuse, so
// long_line is 0; l2 and l3 are the lines for a failed exchange and a negative result.
int32_t fd_op(uint32_t cmd, const char* name, const char* err_fmt, int32_t fd, int l2, int l3) {
  return run({cmd, 8, 8, 4, err_fmt}, {name, 0}, 0, l2, l3, [fd](uint8_t* req) {
    put_i32(req + 4, fd);
    return true;
  });
}

}  // namespace

namespace sekra {

// Does its own exchange instead of using run: run answers a negative result by calling failed,
// which calls this function, so a negative error number would start the cycle again.
int32_t get_errno_from_hlos() {
  Exchange x(4, 8);
  if (!x.ok()) return -1;
  put_u32(x.req(), SEKRA_FS_CMD_GET_ERRNO_FROM_HLOS);
  int32_t transport = x.send(SEKRA_LISTENER_FS);
  if (transport != 0) {
    sekra_log(kFsLog, "[%s:%d] FS QRS ERROR %d\n", "get_errno_from_hlos", __LINE__, transport);
    // The transport code is returned as it is, and failed stores whatever comes back from here as
    // the error number.
    return transport;
  }
  return get_i32(x.rsp() + 4);
}

int32_t get_error_number() {
  // Reads the stored number without asking the listener. Successful calls in this code do not
  // clear it, so it means something only right after a call that failed.
  int32_t err = sekra_get_app_ctx()->err_no;
  sekra_log(kFsLog, "[%s:%d] error number IS %d\n", "get_error_number", __LINE__, err);
  return err;
}

int32_t open(const char* path, int32_t flags, ...) {
  // The path field covers offsets 4 to 259, which puts flags at 260 and the record's end at 264.
  // The lambda may capture by reference because run calls it before returning.
  return run({SEKRA_FS_CMD_OPEN, 264, 8, 4, "[%s:%d] OPEN error number %d\n"}, {"open", 0},
             __LINE__, __LINE__, __LINE__, [&](uint8_t* req) {
               put_i32(req + 260, flags);
               return put_text(req + 4, path);
             });
}

int32_t openat(int32_t dir_fd, const char* path, int32_t flags, ...) {
  // The directory descriptor at offset 4 moves the path to 8, so flags land at 8 + 256 = 264 and
  // the record is 268 bytes.
  return run({SEKRA_FS_CMD_OPENAT, 268, 8, 4, "[%s:%d] OPENAT error number %d\n"}, {"openat", 0},
             __LINE__, __LINE__, __LINE__, [&](uint8_t* req) {
               put_i32(req + 4, dir_fd);
               put_i32(req + 264, flags);
               return put_text(req + 8, path);
             });
}

int32_t unlinkat(int32_t dir_fd, const char* path, int32_t flags) {
  // Same layout as openat; only the command and the log texts differ.
  return run({SEKRA_FS_CMD_UNLINKAT, 268, 8, 4, "[%s:%d] UNLINKAT error number %d\n"},
             {"unlinkat", 0}, __LINE__, __LINE__, __LINE__, [&](uint8_t* req) {
               put_i32(req + 4, dir_fd);
               put_i32(req + 264, flags);
               return put_text(req + 8, path);
             });
}

int32_t creat(const char* path, int32_t mode) {
  // Same layout as open, with mode in the place of flags.
  return run({SEKRA_FS_CMD_CREAT, 264, 8, 4, "[%s:%d] CREAT error number %d\n"}, {"creat", 0},
             __LINE__, __LINE__, __LINE__, [&](uint8_t* req) {
               put_i32(req + 260, mode);
               return put_text(req + 4, path);
             });
}

int32_t mkdir(const char* path, int32_t mode) {
  return run({SEKRA_FS_CMD_MKDIR, 264, 8, 4, "[%s:%d] MKDIR error number %d\n"}, {"mkdir", 0},
             __LINE__, __LINE__, __LINE__, [&](uint8_t* req) {
               put_i32(req + 260, mode);
               return put_text(req + 4, path);
             });
}

int32_t unlink(const char* path) {
  return path_op(SEKRA_FS_CMD_UNLINK, "unlink", "[%s:%d] UNLINK error number %d\n", path,
                 __LINE__, __LINE__, __LINE__);
}
int32_t rmdir(const char* path) {
  return path_op(SEKRA_FS_CMD_RMDIR, "rmdir", "[%s:%d] RMDIR error number %d\n", path, __LINE__,
                 __LINE__, __LINE__);
}
int32_t testdir(const char* path) {
  return path_op(SEKRA_FS_CMD_TESTDIR, "testdir", "[%s:%d] TESTDIR error number %d\n", path,
                 __LINE__, __LINE__, __LINE__);
}
int32_t telldir(const char* path) {
  return path_op(SEKRA_FS_CMD_TELLDIR, "telldir", "[%s:%d] TELLDIR error number %d\n", path,
                 __LINE__, __LINE__, __LINE__);
}
int32_t remove(const char* path) {
  return path_op(SEKRA_FS_CMD_REMOVE, "remove", "[%s:%d] REMOVE error number %d\n", path,
                 __LINE__, __LINE__, __LINE__);
}

int32_t fcntl(int32_t fd, int32_t command, ...) {
  // Two i32 arguments follow the command, at offsets 4 and 8, making 12 bytes.
  return run({SEKRA_FS_CMD_FCNTL, 12, 8, 4, "[%s:%d] FCNTL error number %d\n"}, {"fcntl", 0}, 0,
             __LINE__, __LINE__, [&](uint8_t* req) {
               put_i32(req + 4, fd);
               put_i32(req + 8, command);
               return true;
             });
}

int32_t close(int32_t fd) {
  return fd_op(SEKRA_FS_CMD_CLOSE, "close", "[%s:%d] CLOSE error number %d\n", fd, __LINE__,
               __LINE__);
}
int32_t fsync(int32_t fd) {
  return fd_op(SEKRA_FS_CMD_FSYNC, "fsync", "[%s:%d] FSYNC error number %d\n", fd, __LINE__,
               __LINE__);
}

int32_t lseek(int32_t fd, int32_t offset, int32_t whence) {
  // Descriptor, offset and whence follow the command at 4, 8 and 12. The offset is a signed 32-bit
  // value, and so is the position that comes back as the result.
  return run({SEKRA_FS_CMD_LSEEK, 16, 8, 4, "[%s:%d] LSEEK error number %d\n"}, {"lseek", 0}, 0,
             __LINE__, __LINE__, [&](uint8_t* req) {
               put_i32(req + 4, fd);
               put_i32(req + 8, offset);
               put_i32(req + 12, whence);
               return true;
             });
}

int32_t fstat(int32_t fd, void* status_out) {
  // Checked before the exchange because the callback copies into status_out without a test of its
  // own.
  if (status_out == nullptr) return -1;
  // The 96-byte status record sits between the first 4 bytes and the result, hence the result at
  // 100 and a response of 104. The copy happens before the result is looked at, so status_out is
  // overwritten even when the call fails; callers must check the result before using it.
  return run(
      {SEKRA_FS_CMD_FSTAT, 8, 104, 100, "[%s:%d] FSTAT error number %d\n"}, {"fstat", 0}, 0,
      __LINE__, __LINE__,
      [&](uint8_t* req) {
        put_i32(req + 4, fd);
        return true;
      },
      [&](const uint8_t* rsp) { std::memcpy(status_out, rsp + 4, SEKRA_FS_STAT_BYTES); });
}

int32_t lstat(const char* path, void* status_out) {
  if (status_out == nullptr) return -1;
  // Same response as fstat, but the request carries a path, so it can also be refused before
  // sending.
  return run(
      {SEKRA_FS_CMD_LSTAT, 260, 104, 100, "[%s:%d] LSTAT error number %d\n"}, {"lstat", 0},
      __LINE__, __LINE__, __LINE__, path_at(path, 4),
      [&](const uint8_t* rsp) { std::memcpy(status_out, rsp + 4, SEKRA_FS_STAT_BYTES); });
}

// Fetches the data in pieces of at most SEKRA_CHUNK_BYTES, reusing one pair of buffers. A short
// answer does not end the loop; the next request asks for what is still missing, and an answer of
// 0 bytes ends it.
int32_t read(int32_t fd, void* buffer, int32_t count) {
  Exchange x(12, 8 + SEKRA_CHUNK_BYTES);
  if (!x.ok()) return 0;
  if (count < 1) return 0;
  if (buffer == nullptr) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint32_t want = static_cast<uint32_t>(count);
  uint32_t total = 0;
  while (total < want) {
    uint32_t chunk = want - total < SEKRA_CHUNK_BYTES ? want - total : SEKRA_CHUNK_BYTES;
    // The buffers are reused for every piece, so the request is cleared and rebuilt each time
    // round.
    std::memset(x.req(), 0, 12);
    put_u32(x.req(), SEKRA_FS_CMD_READ);
    put_i32(x.req() + 4, fd);
    put_u32(x.req() + 8, chunk);
    int32_t transport = x.send(SEKRA_LISTENER_FS);
    if (transport != 0) {
      sekra_log(kFsLog, "[%s:%d] FS QRS ERROR %d\n", "read", __LINE__, transport);
      // Not an end of file: a failure unless some bytes already arrived.
      return total != 0 ? static_cast<int32_t>(total) : -1;
    }
    // The result follows the full-size data area, so its offset stays the same however few bytes
    // were asked for.
    int32_t n = get_i32(x.rsp() + 4 + SEKRA_CHUNK_BYTES);
    if (n < 0) return failed(-1, "[%s:%d] READ error number %d\n", {"read", __LINE__});
    const uint32_t got = static_cast<uint32_t>(n);
    // The count comes from the listener, so it is checked before it sizes a copy. Testing got >
    // want first keeps want - got from wrapping, and the next test keeps total + got within the
    // buffer. With want 10, total 6 and got 5, 6 > 5 holds, so the loop stops and 6 is returned.
    if (got == 0 || got > want || total > want - got || got > SEKRA_CHUNK_BYTES) break;
    std::memcpy(out + total, x.rsp() + 4, got);
    total += got;
  }
  return static_cast<int32_t>(total);
}

int32_t write(int32_t fd, const void* buffer, int32_t count) {
  // Also keeps the conversion of count to unsigned below from turning a negative value into a huge
  // one.
  if (fd < 0 || buffer == nullptr || count <= 0) {
    sekra_log(kArgLog, "write: invalid args");
    return 0;
  }
  uint8_t* req = static_cast<uint8_t*>(sekra_malloc(12 + SEKRA_CHUNK_BYTES));
  if (req == nullptr) {
    sekra_log(kArgLog, "write: sekra_malloc req=%d", 0);
    return 0;
  }
  uint8_t* rsp = static_cast<uint8_t*>(sekra_malloc(8));
  if (rsp == nullptr) {
    sekra_log(kArgLog, "write: sekra_malloc rsp=%d", 0);
    // The first buffer is already held here and has to be given back before leaving.
    sekra_free(req);
    return 0;
  }
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint32_t remaining = static_cast<uint32_t>(count);
  uint32_t total = 0;
  int32_t result = 0;
  // Once both buffers exist, every exit from this loop is a break, so that the two frees below are
  // reached. A return added inside would leak them.
  while (remaining > 0) {
    uint32_t chunk = remaining < SEKRA_CHUNK_BYTES ? remaining : SEKRA_CHUNK_BYTES;
    // Clears the previous piece, so a shorter last piece is followed by zeros and not by old data.
    std::memset(req, 0, 12 + SEKRA_CHUNK_BYTES);
    std::memset(rsp, 0, 8);
    put_u32(req, SEKRA_FS_CMD_WRITE);
    put_i32(req + 4, fd);
    std::memcpy(req + 8, in + total, chunk);
    // The length comes after the full-size data area, not after the bytes in use, and the whole
    // record is sent even for a short piece.
    put_u32(req + 8 + SEKRA_CHUNK_BYTES, chunk);
    int32_t transport = sekra_request_service(SEKRA_LISTENER_FS, req, 12 + SEKRA_CHUNK_BYTES, rsp, 8);
    if (transport != 0) {
      sekra_log(kFsLog, "[%s:%d] write: SEKRA Request Service ERROR %d\n", "write", __LINE__,
                transport);
      result = total != 0 ? static_cast<int32_t>(total) : -1;
      break;
    }
    int32_t n = get_i32(rsp + 4);
    if (n < 0) {
      result = failed(-1, "[%s:%d] WRITE error number %d\n", {"write", __LINE__});
      break;
    }
    // 0 taken ends the write; more than offered is not believed either.
    if (n == 0 || static_cast<uint32_t>(n) > chunk) {
      result = static_cast<int32_t>(total);
      break;
    }
    // The listener may take less than was offered; the rest is offered again. With 10 bytes to
    // write and 4 taken, remaining becomes 6, total 4, and the next copy starts at in + 4.
    remaining -= static_cast<uint32_t>(n);
    total += static_cast<uint32_t>(n);
    result = static_cast<int32_t>(total);
  }
  sekra_free(rsp);
  sekra_free(req);
  return result;
}

int32_t frename(const char* old_name, const char* new_name) {
  // put_text would also refuse null, but the too-long message would then be logged for it.
  if (old_name == nullptr || new_name == nullptr) {
    sekra_log(kArgLog, "FS ERROR in frename Invalid input args oldfilename: %p newfilename: %p",
              static_cast<const void*>(old_name), static_cast<const void*>(new_name));
    return -1;
  }
  Exchange x(516, 8);
  if (!x.ok()) return -1;
  put_u32(x.req(), SEKRA_FS_CMD_FRENAME);
  if (!put_text(x.req() + 4, old_name)) {
    sekra_log(kArgLog, "FS ERROR in frename old file name too long");
    return -1;
  }
  // The second name starts where the first field ends, 4 + 256 = 260, and ends at 516, the size of
  // the request.
  if (!put_text(x.req() + 260, new_name)) {
    sekra_log(kArgLog, "FS ERROR in frename new file name too long");
    return -1;
  }
  int32_t transport = x.send(SEKRA_LISTENER_FS);
  if (transport != 0) {
    sekra_log(kFsLog, "[%s:%d] FS QRS ERROR %d\n", "frename", __LINE__, transport);
    return -1;
  }
  int32_t result = get_i32(x.rsp() + 4);
  if (result >= 0) return result;
  return failed(result, "[%s:%d] FRENAME error number %d\n", {"frename", __LINE__});
}

// Sends four texts with their lengths, and one value. All arguments are checked up front, so the
// fill step cannot fail and long_line is 0.
int32_t file_dir_chown_chmod(const char* text1, uint32_t length1, const char* text2,
                             uint32_t length2, const char* text3, uint32_t length3,
                             const char* text4, uint32_t length4, uint32_t value) {
  const char* texts[4] = {text1, text2, text3, text4};
  const uint32_t lengths[4] = {length1, length2, length3, length4};
  for (int i = 0; i < 4; ++i) {
    // strnlen looks one character past the field size, so that 257 tells a text that is too long
    // from one of exactly 256, which is let through. A length must be 1 to 255.
    if (texts[i] == nullptr || lengths[i] == 0 || lengths[i] >= SEKRA_TEXT_FIELD ||
        strnlen(texts[i], SEKRA_TEXT_FIELD + 1) > SEKRA_TEXT_FIELD) {
      return -1;
    }
  }
  if (value > 64) return -1;
  return run({SEKRA_FS_CMD_FILE_DIR_CHOWN_CHMOD, 1048, 8, 4,
              "[%s:%d] file_dir_chown_chmod error number %d\n"},
             {"file_dir_chown_chmod", 0}, 0, __LINE__, __LINE__, [&](uint8_t* req) {
               for (int i = 0; i < 4; ++i) {
                 // A text of exactly 256 characters is sent cut to 255.
                 size_t n = strnlen(texts[i], SEKRA_TEXT_FIELD - 1);
                 std::memcpy(req + 4 + 260 * i, texts[i], n);
                 // Each text and its length form a block of 260 bytes. The last block has its text
                 // at 784 and its length at 1040, so value follows at 1044 and the record ends at
                 // 1048.
                 put_u32(req + 260 + 260 * i, lengths[i]);
               }
               put_u32(req + 1044, value);
               return true;
             });
}

int32_t file_get_partition_free_size(const char* path, uint64_t* out) {
  // The leading slash is required because the component is taken from path + 1. The null tests
  // come first, since the later ones read the text.
  if (path == nullptr || out == nullptr || strnlen(path, SEKRA_TEXT_FIELD + 1) > SEKRA_TEXT_FIELD ||
      path[0] != '/') {
    return -1;
  }
  Exchange x(260, 16);
  if (!x.ok()) return -1;
  put_u32(x.req(), SEKRA_FS_CMD_FILE_GET_PARTITION_FREE_SIZE);
  // The partition is the first path component.
  size_t n = 0;
  while (n < SEKRA_TEXT_FIELD - 1 && path[1 + n] != '\0' && path[1 + n] != '/') ++n;
  // For "/data/app" the scan stops at the second slash with n = 4, and "data" is sent without
  // slashes. For "/" n is 0 and the name is empty.
  std::memcpy(x.req() + 4, path + 1, n);
  int32_t transport = x.send(SEKRA_LISTENER_FS);
  if (transport != 0) {
    sekra_log(kFsLog, "[%s:%d] FS QRS ERROR %d\n", "file_get_partition_free_size", __LINE__,
              transport);
    return -1;
  }
  int32_t result = get_i32(x.rsp() + 12);
  if (result < 0) {
    return failed(result, "[%s:%d] FILE_PARTITION error number %d\n",
                  {"file_get_partition_free_size", __LINE__});
  }
  // The u64 size lies at offset 4 and the result after it at 12. Only a result of exactly 0 fills
  // out; for any other result it keeps its old value, so callers must test for 0.
  if (result == 0) *out = sekra_record::get_u64(x.rsp() + 4);
  return result;
}

uintptr_t opendir(const char* path) {
  if (path == nullptr) {
    sekra_log(kFsLog, "[%s:%d] FS ERROR: directory path pointer is null\n", "opendir", __LINE__);
    return 0;
  }
  // Both path tests are made here, which is why the result of put_text further down can be
  // ignored.
  if (strnlen(path, SEKRA_TEXT_FIELD) >= SEKRA_TEXT_FIELD) {
    sekra_log(kFsLog, "[%s:%d] FS ERROR: Path too long\n", "opendir", __LINE__);
    return 0;
  }
  Exchange x(260, 12);
  if (!x.ok()) return 0;
  put_u32(x.req(), SEKRA_FS_CMD_OPENDIR);
  put_text(x.req() + 4, path);
  int32_t transport = x.send(SEKRA_LISTENER_FS);
  if (transport != 0) {
    sekra_log(kFsLog, "[%s:%d] FS QRS ERROR %d\n", "opendir", __LINE__, transport);
    return 0;
  }
  // The handle is at offset 4 and the status at 8. The specific codes -4 and -3 must be tested
  // before the general negative case, or their messages would never be logged.
  int32_t status = get_i32(x.rsp() + 8);
  if (status == -4) {
    sekra_log(kFsLog, "[%s:%d] FS ERROR: Path too long received in client\n", "opendir", __LINE__);
    return 0;
  }
  if (status == -3) {
    sekra_log(kFsLog, "[%s:%d] FS ERROR: Dir doeasn't exist\n", "opendir", __LINE__);
    return 0;
  }
  if (status < 0) {
    sekra_log(kFsLog, "[%s:%d] FS ERROR: An error occurred in client\n", "opendir", __LINE__);
    return 0;
  }
  // Widened from 32 bits, so readdir can narrow it again without loss. A handle of 0 would look
  // like a failure to the caller.
  return get_u32(x.rsp() + 4);
}

void* readdir(uintptr_t dir, void* entry_out) {
  if (dir == 0 || entry_out == nullptr) {
    sekra_log(kFsLog, "[%s:%d] FS ERROR: Invalid input args. pdir: %lx entry: %p\n", "readdir",
              __LINE__, static_cast<unsigned long>(dir), entry_out);
    return nullptr;
  }
  Exchange x(8, 283);
  if (!x.ok()) return nullptr;
  put_u32(x.req(), SEKRA_FS_CMD_READDIR);
  // The listener's handle is 32 bits wide; a value from opendir fits exactly.
  put_u32(x.req() + 4, static_cast<uint32_t>(dir));
  int32_t transport = x.send(SEKRA_LISTENER_FS);
  if (transport != 0) {
    sekra_log(kFsLog, "[%s:%d] FS QRS ERROR %d\n", "readdir", __LINE__, transport);
    return nullptr;
  }
  // The entry takes 275 bytes from offset 4, so the status starts at the unaligned offset 279 and
  // ends the 283-byte response.
  int32_t status = get_i32(x.rsp() + 279);
  if (status == -2) {
    sekra_log(kFsLog, "[%s:%d] FS ERROR: Invalid argument received in client\n", "readdir",
              __LINE__);
    return nullptr;
  }
  if (status < 0) {
    sekra_log(kFsLog, "[%s:%d] FS ERROR: An error occurred in client\n", "readdir", __LINE__);
    return nullptr;
  }
  static constexpr uint8_t kZero[8] = {};
  // The end is recognised by eight zero bytes at the start of the entry, not by a status. The
  // caller gets null as for a failure, and entry_out stays untouched in both cases.
  if (std::memcmp(x.rsp() + 4, kZero, 8) == 0) return nullptr;  // end of directory
  std::memcpy(entry_out, x.rsp() + 4, SEKRA_FS_DIRENT_BYTES);
  return entry_out;
}

}  // namespace sekra

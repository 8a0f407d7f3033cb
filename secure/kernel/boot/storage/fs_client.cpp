/*
 * Turns each file operation into one message in a shared listener buffer: command word at offset
 * 0, arguments after it, the answer read back from the same buffer. Each request runs begin, fill,
 * exchange, read the answer, release, and the listener stays reserved from begin until that
 * release. Path and descriptor calls share two helpers, while the calls with other layouts build
 * theirs by hand. Reads and writes loop over such requests, reserving the listener anew for each
 * chunk.
 */
#include "secure/kernel/boot/storage/fs_client.h"

#include <cstring>

#include "secure/kernel/core/listener.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/smc_dispatch.h"

namespace {

// The message layouts depend on this size: a read's result sits at 4 + 20000 = 20004 and a write's
// count at 8 + 20000 = 20008, so it can't change alone.
constexpr uint32_t kChunk = 20000;
// Offset of the file size in the rich OS's 96-byte status record (answer
// offset 48: the record starts at 4).
constexpr uint32_t kStatSize = 44;

uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Accepts 1 to 255 characters, so that path and terminator fit the 256-byte field of a request.
// The scan stops at 256 and never runs on through an unterminated string.
bool path_ok(const char *path) {
  size_t n = 0;
  if (path != nullptr) {
    while (n < 256 && path[n] != 0) ++n;
  }
  if (path == nullptr || n == 0 || n >= 256) {
    zazez_log(3, "(%x)", 0x0f00fffeu);
    return false;
  }
  return true;
}

// One request: reserves the listener, checks that its buffer holds the
// request and the answer, lets `fill` write the request and `take` read the
// answer; the rich OS's result word comes back.
struct request {
  sekra_listener *l = nullptr;
  uint8_t *buf = nullptr;
};

// On a nonzero result nothing is held, so callers return at once without a release.
int32_t begin(request &r, uint32_t req_len, uint32_t rsp_len) {
  return zazez_fs_acquire(&r.l, &r.buf, req_len, rsp_len);
}

// A failed send releases the listener here, so the caller must return without calling finish.
// After success the caller still owns it and must release it.
int32_t exchange(request &r) {
  const int32_t st = sekra_listener_send_request(r.l, zazez_smc_result_ptr());
  if (st != 0) {
    zazez_log(3, "(%x %lx)", 0x0f000001u, static_cast<unsigned long>(static_cast<int64_t>(st)));
    sekra_listener_release(r.l);
  }
  return st;
}

// The result argument is evaluated before the call, so the answer is read from the buffer while
// the listener is still reserved.
int32_t finish(request &r, int32_t result) {
  sekra_listener_release(r.l);
  return result;
}

// The request is command (4) + path field (256) = 260 bytes, or 264 with the extra word, which
// sits at 260 whatever the path's length.
int32_t path_call(uint32_t cmd, const char *path, uint32_t word, bool with_word) {
  if (!path_ok(path)) return -1;
  request r;
  const int32_t rc = begin(r, with_word ? 264 : 260, 8);
  if (rc != 0) return rc;
  put32(r.buf, cmd);
  std::memcpy(r.buf + 4, path, std::strlen(path) + 1);
  if (with_word) put32(r.buf + 260, word);
  const int32_t st = exchange(r);
  if (st != 0) return st;
  return finish(r, static_cast<int32_t>(get32(r.buf + 4)));
}

int32_t fd_call(uint32_t cmd, int32_t fd) {
  request r;
  const int32_t rc = begin(r, 8, 8);
  if (rc != 0) return rc;
  put32(r.buf, cmd);
  put32(r.buf + 4, static_cast<uint32_t>(fd));
  const int32_t st = exchange(r);
  if (st != 0) return st;
  return finish(r, static_cast<int32_t>(get32(r.buf + 4)));
}

}  // namespace

int32_t zazez_fs_acquire(sekra_listener **out, uint8_t **buffer, uint32_t req_len,
                         uint32_t rsp_len) {
  const int32_t rc = sekra_listener_acquire(SEKRA_LISTENER_FS, out);
  if (rc != 0) return rc;
  *buffer = sekra_listener_buffer_ptr(*out);
  // One buffer carries both directions, so it must hold the longer one. Clearing that span keeps
  // an earlier request's bytes out of the unused tail of a path field.
  const uint64_t need = req_len > rsp_len ? req_len : rsp_len;
  if (*buffer == nullptr || sekra_listener_get_buffer_len(*out) < need) {
    sekra_listener_release(*out);
    return -1;
  }
  std::memset(*buffer, 0, need);
  return 0;
}

int32_t zazez_fs_rmdir(const char *path) { return path_call(0x20d, path, 0, false); }
int32_t zazez_fs_testdir(const char *path) { return path_call(0x211, path, 0, false); }
int32_t zazez_fs_remove(const char *path) { return path_call(0x213, path, 0, false); }
int32_t zazez_fs_fsync(int32_t fd) { return fd_call(0x216, fd); }

int32_t zazez_fs_lstat(const char *path, uint8_t status[96]) {
  if (!path_ok(path)) return -1;
  request r;
  // The answer is 4 + 96 status bytes + a result word at 100, hence 104. The status is copied out
  // even if that result reports a failure.
  const int32_t rc = begin(r, 260, 104);
  if (rc != 0) return rc;
  put32(r.buf, 0x20f);
  std::memcpy(r.buf + 4, path, std::strlen(path) + 1);
  const int32_t st = exchange(r);
  if (st != 0) return st;
  if (status != nullptr) std::memcpy(status, r.buf + 4, 96);
  return finish(r, static_cast<int32_t>(get32(r.buf + 100)));
}

int32_t zazez_fs_open(const char *path, uint32_t flags) {
  return path_call(0x202, path, flags, true);
}
int32_t zazez_fs_close(int32_t fd) { return fd_call(0x209, fd); }
int32_t zazez_fs_unlink(const char *path) { return path_call(0x20c, path, 0, false); }
int32_t zazez_fs_mkdir(const char *path, uint32_t mode) {
  return path_call(0x210, path, mode, true);
}

// Two 256-byte path fields follow the command, at 4 and 260, giving 516 bytes.
int32_t zazez_fs_rename(const char *from, const char *to) {
  if (!path_ok(from) || !path_ok(to)) return -1;
  request r;
  const int32_t rc = begin(r, 516, 8);
  if (rc != 0) return rc;
  put32(r.buf, 0x217);
  std::memcpy(r.buf + 4, from, std::strlen(from) + 1);
  std::memcpy(r.buf + 260, to, std::strlen(to) + 1);
  const int32_t st = exchange(r);
  if (st != 0) return st;
  return finish(r, static_cast<int32_t>(get32(r.buf + 4)));
}

int32_t zazez_fs_fstat(int32_t fd, uint64_t *size) {
  request r;
  const int32_t rc = begin(r, 8, 104);
  if (rc != 0) return rc;
  put32(r.buf, 0x20e);
  put32(r.buf + 4, static_cast<uint32_t>(fd));
  const int32_t st = exchange(r);
  if (st != 0) return st;
  const auto result = static_cast<int32_t>(get32(r.buf + 100));
  if (result == 0 && size != nullptr) std::memcpy(size, r.buf + 4 + kStatSize, 8);
  return finish(r, result);
}

// A count of 45000 is asked for as 20000, 20000 and 5000. A negative answer gives -1 even after
// earlier chunks arrived; a count of 0 sends nothing and returns 0.
int32_t zazez_fs_read(int32_t fd, void *buf, uint32_t count) {
  auto *out = static_cast<uint8_t *>(buf);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t ask = count - done < kChunk ? count - done : kChunk;
    request r;
    const int32_t rc = begin(r, 12, 20008);
    if (rc != 0) return -1;
    put32(r.buf, 0x207);
    put32(r.buf + 4, static_cast<uint32_t>(fd));
    put32(r.buf + 8, ask);
    if (exchange(r) != 0) return -1;
    const auto got = static_cast<int32_t>(get32(r.buf + 20004));
    if (got < 0) return finish(r, -1);
    // Zero bytes would make the loop spin, and more than was asked could overrun the caller's
    // buffer. Either ends the read with the bytes gathered so far.
    if (got == 0 || static_cast<uint32_t>(got) > ask) {
      sekra_listener_release(r.l);
      break;
    }
    std::memcpy(out + done, r.buf + 4, static_cast<uint32_t>(got));
    sekra_listener_release(r.l);
    done += static_cast<uint32_t>(got);
  }
  return static_cast<int32_t>(done);
}

int32_t zazez_fs_write(int32_t fd, const void *buf, uint32_t count) {
  const auto *in = static_cast<const uint8_t *>(buf);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t put = count - done < kChunk ? count - done : kChunk;
    request r;
    const int32_t rc = begin(r, 20012, 8);
    if (rc != 0) return -1;
    put32(r.buf, 0x208);
    put32(r.buf + 4, static_cast<uint32_t>(fd));
    std::memcpy(r.buf + 8, in + done, put);
    put32(r.buf + 20008, put);
    if (exchange(r) != 0) return -1;
    const auto wrote = static_cast<int32_t>(get32(r.buf + 4));
    sekra_listener_release(r.l);
    if (wrote < 0) return -1;
    if (wrote == 0 || static_cast<uint32_t>(wrote) > put) break;
    // Advances by what was accepted, not by what was sent: if 15000 of 20000 bytes were taken, the
    // next chunk starts at 15000. A total below count therefore means a short write.
    done += static_cast<uint32_t>(wrote);
  }
  return static_cast<int32_t>(done);
}

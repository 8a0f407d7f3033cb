// RPMB frame exchange and the authentication key: every request travels as
// a record in the RPMB listener's buffer; the kernel alone holds the key,
// MACs every write and checks nonce, write counter and MAC of every answer.
#include "secure/kernel/boot/storage/rpmb.h"

#include <cstring>

#include "secure/kernel/boot/secboot/secboot_fuse.h"
#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/boot/storage/rpmb_internal.h"
#include "secure/kernel/core/listener.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/crypto/svc/sw_hash.h"

namespace {

using namespace zazez_rpmb_frame;

// The kernel's copy of the device's write counter. Building a write steps it, and a verified
// counter read replaces it.
uint32_t g_write_counter = 0;
// The largest group of frames sent under one MAC. It stays 1 until zazez_rpmb_query_device learns
// the device's own limit.
uint32_t g_max_frames = 1;
uint32_t g_dev_type = 3;

// The done flag tells a fuse not read yet from one that read as 0, so each fuse is read once until
// the reset.
struct fuse_flag {
  bool done;
  uint32_t value;
};
fuse_flag g_key_fuse = {}, g_fuse_state = {}, g_alt_key = {};

// The key derivation's label (45 characters) and context (32 bytes). Key
// type 1 (a device whose secure-state fuses are not all set, or whose
// alternate-key fuses are) derives from a base that is itself derived from
// this device's hardware key, so no key is built into the image and every
// device gets its own.
constexpr char kLabel[] = "Replay-protected memory block key, version 01";
// zazez_rpmb_derive_key passes the length as a literal 45. A label of another length would no
// longer match it, and any change to the label gives a key that programmed devices do not hold.
static_assert(sizeof(kLabel) - 1 == 45, "the key label has 45 characters");
constexpr char kBaseLabel[] = "Replay-protected memory block base key";
constexpr uint8_t kContext[32] = {0x52, 0x50, 0x4d, 0x42, 0x2d, 0x6b, 0x65, 0x79, 0x2d, 0x63, 0x6f,
                                  0x6e, 0x74, 0x65, 0x78, 0x74, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                  0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf0, 0x0f};

// Indexed by the result code of an answer frame: 7, no key programmed yet, gives -14, and 2, a MAC
// failure, gives -9.
constexpr int32_t kResultErrors[11] = {0, -8, -9, -10, -11, -12, -13, -14, -23, -24, -25};

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers of the RPMB code.

namespace zazez_rpmb_frame {

// Fields inside an RPMB frame are big-endian, while the words of the record header around the
// frames use the CPU's own order through le32 and put_le32.
uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void put_be16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put_be32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t le32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
void put_le32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Collects the differences of all n bytes before deciding, so the time taken does not tell where
// the first mismatch lies.
bool ct_differs(const uint8_t *a, const uint8_t *b, uint32_t n) {
  uint8_t d = 0;
  for (uint32_t i = 0; i < n; ++i) d = static_cast<uint8_t>(d | (a[i] ^ b[i]));
  return d != 0;
}

void log_code(uint32_t code) { zazez_log(3, "(%x)", code); }
void log_err(uint32_t code, int64_t err) {
  zazez_log(3, "(%x %lx)", code, static_cast<unsigned long>(err));
}
void log_status(uint32_t code, int64_t status) {
  zazez_log(3, "(%x %lx %lx)", code, 0x2000ul, static_cast<unsigned long>(status));
}

// On success the caller holds the listener and must call release on every path. On failure nothing
// is held, as a listener without a buffer is given back here.
int32_t acquire(exchange &e) {
  if (sekra_listener_acquire(SEKRA_LISTENER_RPMB, &e.l) != 0) return -1;
  e.buf = sekra_listener_buffer_ptr(e.l);
  e.len = sekra_listener_get_buffer_len(e.l);
  if (e.buf == nullptr) {
    sekra_listener_release(e.l);
    return -1;
  }
  return 0;
}

int32_t send(exchange &e) { return sekra_listener_send_request(e.l, zazez_smc_result_ptr()); }

void release(exchange &e) {
  sekra_listener_release(e.l);
  e.l = nullptr;
}

// The answer's frames start at the offset in word 3; true when the answer
// echoes the command, carries `bytes` of frames and leaves `room` bytes
// from their start inside the buffer.
bool answer_fits(const exchange &e, uint32_t cmd, uint32_t bytes, uint64_t room) {
  const uint32_t off = le32(e.buf + 12);
  // Testing room against the length first keeps the unsigned subtraction after it from wrapping
  // around.
  return le32(e.buf) == cmd && le32(e.buf + 8) == bytes && room <= e.len && off <= e.len - room;
}

// Clears the header and the one frame of a request and fills the header:
// command `cmd` with one frame at offset 24, `result_read` (the size of the
// result read that follows a write; 0 for a read) and the group word.
void start_one_frame(exchange &e, uint32_t cmd, uint32_t result_read, uint32_t group) {
  std::memset(e.buf, 0, 24 + kFrame);
  put_le32(e.buf, cmd);
  // The answer carries its status in this same word, so a buffer that comes back untouched still
  // holds 1 here and reads as a failed exchange.
  put_le32(e.buf + 4, 1);
  put_le32(e.buf + 8, kFrame);
  put_le32(e.buf + 12, 24);
  put_le32(e.buf + 16, result_read);
  put_le32(e.buf + 20, group);
}

// Sends the one read frame built at e.buf + 24 and checks the answer frame
// against the request's nonce for result type `type`. A failed exchange is
// logged with `failed_code` (-1), an answer that does not fit with
// `short_code` (-2); otherwise *frame points at the answer frame and the
// result is the frame check's. The caller releases the listener.
int32_t exchange_read_frame(exchange &e, uint32_t failed_code, uint32_t short_code, uint32_t type,
                            uint8_t **frame) {
  uint8_t nonce[16];
  // The answer overwrites the request in the same buffer, so the nonce must be saved before
  // sending.
  std::memcpy(nonce, e.buf + 24 + kNonce, 16);
  send(e);
  const uint32_t status = le32(e.buf + 4);
  if (status != 0) {
    log_status(failed_code, status);
    log_err(failed_code, -1);
    return -1;
  }
  if (!answer_fits(e, 0x102, kFrame, kFrame + kTail)) {
    log_code(short_code);
    return -2;
  }
  *frame = e.buf + le32(e.buf + 12);
  return zazez_rpmb_verify_read_frames(*frame, 1, nonce, type, e.l);
}

int32_t hmac_sw(const uint8_t *key, const uint8_t *msg, uint32_t len, uint8_t *out) {
  ce_iovec in{ce_addr(msg), len};
  ce_iovec o{ce_addr(out), 32};
  ce_iovec_list ol{&o, 1};
  return zazez_sw_hmac(key, 32, &in, 1, &ol, 3);
}

}  // namespace zazez_rpmb_frame

// ---------------------------------------------------------------------------
// Fuse flags.

uint32_t zazez_rpmb_key_fuse_set() {
  if (!g_key_fuse.done) g_key_fuse = {true, zazez_fuse_read_a4138_bit0() != 0 ? 1u : 0u};
  return g_key_fuse.value;
}

// Returns 0 at once when the fuse is already blown. After a successful blow the remembered value
// is updated too, so later checks in this boot see the new state.
int32_t zazez_rpmb_key_fuse_blow() {
  if (zazez_rpmb_key_fuse_set() != 0) return 0;
  const int32_t rc = zazez_fuse_blow_a4138_bit0();
  if (rc == 0) g_key_fuse.value = 1;
  return rc;
}

// Gives 1 only when all three fuse readings are set. This value and the alternate-key fuse
// together choose the way the key is derived.
uint32_t zazez_rpmb_fuse_state() {
  if (!g_fuse_state.done) {
    const bool all = zazez_fuse_read_a4154_a4168() != 0 && zazez_fuse_read_a41d0_flag() > 0 &&
                     zazez_fuse_read_a2080_bits() != 0;
    g_fuse_state = {true, all ? 1u : 0u};
  }
  return g_fuse_state.value;
}

uint32_t zazez_rpmb_alt_key_fuse() {
  if (!g_alt_key.done) g_alt_key = {true, zazez_fuse_read_a6064_bits() != 0 ? 1u : 0u};
  return g_alt_key.value;
}

// ---------------------------------------------------------------------------
// State accessors.

void zazez_rpmb_set_max_frames(uint32_t n) { g_max_frames = n; }
uint32_t zazez_rpmb_get_max_frames() { return g_max_frames; }
void zazez_rpmb_set_dev_type(uint32_t t) { g_dev_type = t; }
uint32_t zazez_rpmb_get_dev_type() { return g_dev_type; }
uint32_t zazez_rpmb_write_counter() { return g_write_counter; }
void zazez_rpmb_write_counter_step() { ++g_write_counter; }

// Checks nothing itself: pass only a frame that has already been verified, or a false counter
// would be used for later writes.
void zazez_rpmb_store_write_counter(const uint8_t *frame) {
  if (frame != nullptr) g_write_counter = be32(frame + kCounter);
}

int32_t zazez_rpmb_result_to_error(const uint8_t *frame) {
  const uint16_t r = be16(frame + kResult);
  // The table has 11 entries, so any code above 10 becomes -2, including one with a higher flag
  // bit set, such as 0x0080.
  return r <= 10 ? kResultErrors[r] : -2;
}

// ---------------------------------------------------------------------------
// Key.

int32_t zazez_rpmb_derive_key(uint8_t *out) {
  // The same fuse answers must hold when the key is programmed and when it is used, since the two
  // branches give different keys. The caller receives the key in its own buffer and has to wipe
  // it.
  if (out == nullptr) return -16;
  if (zazez_rpmb_alt_key_fuse() != 0 || zazez_rpmb_fuse_state() != 1) {
    uint8_t base[32];
    int32_t rc = zazez_kdf(nullptr, 0, kBaseLabel, sizeof(kBaseLabel) - 1, kContext, 32, base, 32);
    if (rc == 0) rc = zazez_kdf(base, 32, kLabel, 45, kContext, 32, out, 32);
    ce_wipe(base, sizeof(base));
    return rc;
  }
  return zazez_kdf(nullptr, 0, kLabel, 45, kContext, 32, out, 32);
}

// ---------------------------------------------------------------------------
// Frame builders and checkers.

int32_t zazez_rpmb_build_key_frame(const uint8_t *key, uint8_t *frame) {
  if (key == nullptr || frame == nullptr) return -2;
  std::memset(frame, 0, kFrame);
  // The key itself travels in the field where other requests carry their MAC, because the device
  // holds no key yet that could check one.
  std::memcpy(frame + kMac, key, 32);
  put_be16(frame + kType, 0x0001);
  return 0;
}

int32_t zazez_rpmb_build_counter_read_frame(uint8_t *frame) {
  if (frame == nullptr) return -2;
  std::memset(frame, 0, kFrame);
  put_be16(frame + kType, 0x0002);
  // The random nonce ties the answer to this request. Without a full 16 bytes the frame must not
  // be sent, or an old answer could pass for a new one.
  if (zazez_prng_getdata(frame + kNonce, 16) != 16) {
    zazez_rpmb_frame::log_code(0x05000026);
    return -16;
  }
  return 0;
}

// Takes start in sectors but frames in units of 256 bytes, two to a sector, hence the doubled
// address. Device type 9 gets one request per group: 10 frames with a limit of 4 give 3 requests
// at offsets 0, 4 and 8 with counts 4, 4 and 2. Other types get a single request without a count.
int32_t zazez_rpmb_build_read_frames(uint32_t start, uint32_t frames, uint8_t *out,
                                     uint32_t *built) {
  if (out == nullptr || frames == 0) return -2;
  const uint32_t address = 2 * start;
  uint32_t n = 1;
  if (g_dev_type == 9 && g_max_frames != 0) n = (frames + g_max_frames - 1) / g_max_frames;
  std::memset(out, 0, static_cast<size_t>(kFrame) * n);
  // One nonce serves all requests of the run, because zazez_rpmb_verify_read_frames compares every
  // answer frame with the same value.
  uint8_t nonce[16];
  if (zazez_prng_getdata(nonce, 16) != 16) {
    log_code(0x05000028);
    return -16;
  }
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t *f = out + kFrame * k;
    put_be16(f + kType, 0x0004);
    std::memcpy(f + kNonce, nonce, 16);
    if (g_dev_type == 9) {
      const uint32_t left = frames - k * g_max_frames;
      put_be16(f + kAddr, address + k * g_max_frames);
      put_be16(f + kCount, left < g_max_frames ? left : g_max_frames);
    } else {
      put_be16(f + kAddr, address);
    }
  }
  if (built != nullptr) *built = n;
  return 0;
}

// Checks type, result and nonce of each frame and the MAC of each group. The first field error is
// kept while the loop goes on, so that the MAC is still checked; a MAC failure then takes
// precedence over it.
int32_t zazez_rpmb_verify_read_frames(uint8_t *frames, uint32_t count, const uint8_t *nonce,
                                      uint32_t type, sekra_listener *l) {
  const uint8_t *buf = sekra_listener_buffer_ptr(l);
  const uint64_t len = sekra_listener_get_buffer_len(l);
  const uint64_t room = uint64_t{count} * kRoom;
  // The frames and the scratch space behind them must both lie in the listener's buffer. A count
  // of 0 is refused, as nothing would be verified and the result would still be 0.
  if (frames == nullptr || nonce == nullptr || buf == nullptr || frames < buf || room > len ||
      static_cast<uint64_t>(frames - buf) > len - room || count == 0) {
    log_code(0x0500002c);
    return -2;
  }
  uint8_t key[32];
  if (zazez_rpmb_derive_key(key) != 0) {
    log_code(0x05000030);
    return -1;
  }
  uint32_t group = count;
  // Device type 9 answers each group with its own MAC: 10 frames with a limit of 4 have it in
  // frames 3, 7 and 9. Otherwise the last frame carries one MAC for the whole run.
  if (g_dev_type == 9 && g_max_frames != 0 && g_max_frames < count) group = g_max_frames;
  uint8_t *scratch = frames + static_cast<size_t>(kFrame) * count;
  int32_t first = 0;
  uint32_t group_start = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t *f = frames + static_cast<size_t>(kFrame) * i;
    // An answer's type is the request's type moved to the high byte: a read of type 4 must come
    // back as 0x0400.
    if (be16(f + kType) != (type << 8)) {
      log_code(0x0500002d);
      if (first == 0) first = -2;
    }
    if (be16(f + kResult) != 0) {
      log_err(0x0500002e, be16(f + kResult));
      const int32_t e = zazez_rpmb_result_to_error(f);
      // A device without a key cannot compute a MAC, so this error is passed on unverified, but
      // only while a missing key is plausible: the key fuse is unblown or provisioning is allowed.
      if (e == -14 &&
          (zazez_rpmb_key_fuse_set() == 0 || zazez_oem_allow_rpmb_key_provision() == 1)) {
        ce_wipe(key, sizeof(key));
        return -14;
      }
      if (first == 0) first = e;
    }
    if (ct_differs(f + kNonce, nonce, 16)) {
      log_code(0x0500002f);
      if (first == 0) first = -17;
    }
    // The MAC covers the part of each frame from the data field on. Those parts are copied one
    // behind the other, because the HMAC call takes a single continuous message.
    std::memcpy(scratch + static_cast<size_t>(kTail) * i, f + kData, kTail);
    if (i + 1 - group_start == group || i + 1 == count) {
      uint8_t mac[32];
      const uint32_t n = i + 1 - group_start;
      if (zazez_hmac(2, scratch + static_cast<size_t>(kTail) * group_start, kTail * n, key, 32,
                     mac) != 0) {
        log_code(0x05000031);
        ce_wipe(key, sizeof(key));
        return -15;
      }
      if (ct_differs(mac, f + kMac, 32)) {
        log_code(0x05000032);
        ce_wipe(key, sizeof(key));
        return -9;
      }
      group_start = i + 1;
    }
  }
  ce_wipe(key, sizeof(key));
  return first;
}

int32_t zazez_rpmb_verify_write_result(uint8_t *frame, uint32_t type) {
  if (frame == nullptr) {
    log_code(0x05000033);
    return -2;
  }
  if (be16(frame + kType) != (type << 8)) {
    log_code(0x05000034);
    return -2;
  }
  const uint16_t result = be16(frame + kResult);
  int32_t err = 0;
  if (result != 0 || type == 1) {
    log_err(0x05000035, result);
    err = zazez_rpmb_result_to_error(frame);
  }
  if (zazez_rpmb_key_fuse_set() == 0 || zazez_oem_allow_rpmb_key_provision() == 1) {
    // While the key fuse is unblown or provisioning is allowed, the answer to key programming
    // (type 1) is judged by its result code unless that is -14, and other writes return -14
    // directly. All remaining cases go on to the MAC check.
    if (type == 1 ? err != -14 : err == -14) return err;
  }
  uint8_t key[32], mac[32];
  int32_t rc = err;
  if (zazez_rpmb_derive_key(key) != 0) {
    log_code(0x05000036);
    rc = -1;
  } else if (hmac_sw(key, frame + kData, kTail, mac) != 0) {
    log_code(0x05000037);
    rc = -15;
  } else if (ct_differs(mac, frame + kMac, 32)) {
    log_code(0x05000038);
    rc = -9;
  } else if (be32(frame + kCounter) != g_write_counter) {
    log_code(0x05000039);
    rc = -10;
  }
  ce_wipe(key, sizeof(key));
  ce_wipe(mac, sizeof(mac));
  return rc;
}

namespace {

// Builds the write frames from start frame index a (see the public form).
int32_t build_write_frames_at(uint32_t repeat, uint32_t *group_out, uint32_t *built_out, uint32_t a,
                              uint32_t n, const uint8_t *data, uint8_t *out) {
  // Null data is accepted only with repeat set, when the payload stays at the zeros of the memset
  // below. A frame limit of 0 would divide by zero further down.
  if (out == nullptr || n == 0 || g_max_frames == 0 || (data == nullptr && repeat == 0)) return -2;
  uint32_t g = 0, e = 0;
  if (g_dev_type == 9) {
    g = n < g_max_frames ? n : g_max_frames;
    e = n;
  } else {
    // Picks the group size for device types other than 9: the full limit when n is a multiple of
    // it, otherwise 2 for an even n and 1 for an odd one.
    const uint32_t h = n % g_max_frames == 0 ? g_max_frames : (n % 2 == 0 ? 2 : 1);
    if (a % h == 0) {
      g = h;
      e = n;
    } else {
      // A start that is not aligned to the group size builds only the frames up to the next
      // boundary, in smaller groups. With a limit of 8, n = 8 and a = 4, this gives e = 4 and g =
      // 2; the caller sends the rest in its next round.
      e = (a / h + 1) * h - a;
      g = h > 2 ? 2 : 1;
      if (e > n) e = n;
    }
  }
  std::memset(out, 0, static_cast<size_t>(kFrame) * e);
  uint8_t key[32];
  if (zazez_rpmb_derive_key(key) != 0) {
    log_code(0x0500002a);
    return -1;
  }
  // The scratch space follows the built frames, so out must have kRoom bytes for every requested
  // frame and not just kFrame.
  uint8_t *scratch = out + static_cast<size_t>(kFrame) * e;
  uint32_t group_start = 0;
  for (uint32_t i = 0; i < e; ++i) {
    uint8_t *f = out + static_cast<size_t>(kFrame) * i;
    const uint32_t this_group = e - group_start < g ? e - group_start : g;
    put_be16(f + kType, 0x0003);
    put_be16(f + kCount, this_group);
    // All frames of a group carry the address of its first frame and the same counter. With a = 8,
    // g = 2 and counter 5, frames 0 and 1 say address 8 and counter 5, frames 2 and 3 say 10 and
    // 6.
    put_be16(f + kAddr, a + group_start);
    put_be32(f + kCounter, g_write_counter);
    if (data != nullptr) std::memcpy(f + kData, data + static_cast<size_t>(256) * i, 256);
    std::memcpy(scratch + static_cast<size_t>(kTail) * i, f + kData, kTail);
    // Only the last frame of a group receives the MAC, computed over the collected parts of the
    // whole group.
    if (i + 1 - group_start == this_group) {
      if (hmac_sw(key, scratch + static_cast<size_t>(kTail) * group_start, kTail * this_group,
                  f + kMac) != 0) {
        log_code(0x0500002b);
        ce_wipe(key, sizeof(key));
        return -15;
      }
      // The device counts each authenticated group as one write, so the counter moves once per
      // group and not once per frame.
      ++g_write_counter;
      group_start = i + 1;
    }
  }
  ce_wipe(key, sizeof(key));
  if (group_out != nullptr) *group_out = g;
  if (built_out != nullptr) *built_out = e;
  return 0;
}

// Frames per exchange: what fits with its scratch tail, an even number.
uint32_t frames_per_exchange(uint64_t len) {
  if (len < 20) return 0;
  // Rounding down to an even number keeps runs on whole sectors: room for 5 frames gives 4, and
  // room for 1 gives 0, which both callers refuse. The cap is the largest even number that fits
  // the 16-bit fields.
  const uint64_t c = ((len - 20) / kRoom) & ~uint64_t{1};
  return c > 0xFFFF ? 0xFFFE : static_cast<uint32_t>(c);
}

}  // namespace

int32_t zazez_rpmb_build_write_frames(uint32_t repeat, uint32_t *group_out, uint32_t *built_out,
                                      uint32_t start, uint32_t frames, const uint8_t *data,
                                      uint8_t *out) {
  return build_write_frames_at(repeat, group_out, built_out, 2 * start, frames, data, out);
}

// ---------------------------------------------------------------------------
// Exchanges.

int32_t zazez_rpmb_query_device(uint32_t *size_out, uint32_t version) {
  if (size_out == nullptr) {
    log_code(0x05000006);
    return -2;
  }
  // With a remembered size no request is sent, and the frame limit and device type stay as they
  // are.
  if (zazez_rpmb_cached_size(size_out)) return 0;
  exchange e;
  if (acquire(e) != 0) return -1;
  if (e.len < 40) {
    release(e);
    log_code(0x0500004d);
    return -2;
  }
  put_le32(e.buf, 0x101);
  put_le32(e.buf + 4, version);
  put_le32(e.buf + 8, 0);
  send(e);
  int32_t rc = 0;
  // This answer has its status in word 2 and the echoed version in word 1, unlike the frame
  // exchanges, where word 1 is the status.
  const uint32_t status = le32(e.buf + 8), echo = le32(e.buf + 4);
  const uint32_t size = le32(e.buf + 12), frames = le32(e.buf + 16);
  if (status != 0) {
    log_err(0x0500000a, status);
    rc = -1;
  } else if (echo != version) {
    log_err(0x05000008, echo);
    rc = -5;
  } else if (le32(e.buf) != 0x101 || size < 256 || size > 0x8000 || frames == 0) {
    log_code(0x05000009);
    rc = -2;
  } else {
    *size_out = size;
    g_max_frames = frames;
    // The device type is taken over only from version 2 on; with an older version the earlier
    // value stays.
    if (echo >= 2) g_dev_type = le32(e.buf + 20);
  }
  release(e);
  return rc;
}

// Reads the write counter with a fresh nonce. A result of 0 proves that the device holds the key
// derived here, and it also brings the kernel's counter in line with the device's.
int32_t zazez_rpmb_check_key_status() {
  exchange e;
  if (acquire(e) != 0) return -1;
  if (e.len < 816) {
    release(e);
    log_code(0x0500004f);
    return -2;
  }
  start_one_frame(e, 0x102, 0, 0);
  int32_t rc = zazez_rpmb_build_counter_read_frame(e.buf + 24);
  if (rc != 0) {
    log_err(0x05000003, rc);
    release(e);
    return rc;
  }
  uint8_t *f = nullptr;
  rc = exchange_read_frame(e, 0x05000005, 0x05000004, 2, &f);
  if (rc == 0) zazez_rpmb_store_write_counter(f);
  release(e);
  return rc;
}

// Here n counts 256-byte frames while start counts sectors, so out needs 256 * n bytes. Each run
// is copied out only after it has been verified; if a later run fails, the earlier ones remain in
// out.
int32_t zazez_rpmb_read_sectors(uint32_t start, uint32_t n, void *out) {
  if (out == nullptr) return -2;
  exchange e;
  if (acquire(e) != 0) {
    log_code(0x0500000b);
    return -1;
  }
  const uint32_t c = frames_per_exchange(e.len);
  if (c == 0) {
    release(e);
    return -2;
  }
  if (n == 0) {
    release(e);
    return -1;
  }
  auto *dst = static_cast<uint8_t *>(out);
  uint32_t done = 0;
  int32_t rc = 0;
  while (done < n) {
    const uint32_t m = n - done < c ? n - done : c;
    // Number of request frames for this run, rounded up: 10 frames with a limit of 4 need 3. It
    // must agree with the number that zazez_rpmb_build_read_frames makes for device type 9.
    const uint32_t g =
        (g_max_frames != 0 && m > g_max_frames) ? (m + g_max_frames - 1) / g_max_frames : 1;
    if (24 + uint64_t{kFrame} * g > e.len || 20 + uint64_t{kRoom} * m > e.len) {
      log_code(0x05000050);
      rc = -2;
      break;
    }
    std::memset(e.buf, 0, 24 + static_cast<size_t>(kFrame) * g);
    put_le32(e.buf, 0x102);
    put_le32(e.buf + 4, m);
    put_le32(e.buf + 8, kFrame * g);
    put_le32(e.buf + 12, 24);
    // Runs before the last one hold c frames, an even number, so the address stays even and
    // halving it back to sectors loses nothing.
    const uint32_t address = 2 * start + done;
    rc = zazez_rpmb_build_read_frames(address / 2, m, e.buf + 24, nullptr);
    if (rc == 0 && (address & 1) != 0) {
      // A run that starts at the second frame of a sector.
      for (uint32_t k = 0; k < g; ++k) {
        uint8_t *f = e.buf + 24 + kFrame * k;
        if (be16(f + kType) != 0) put_be16(f + kAddr, be16(f + kAddr) + 1);
      }
    }
    if (rc != 0) {
      log_err(0x0500000c, rc);
      break;
    }
    uint8_t nonce[16];
    std::memcpy(nonce, e.buf + 24 + kNonce, 16);
    send(e);
    const uint32_t status = le32(e.buf + 4);
    if (status != 0) {
      log_status(0x0500000e, status);
      rc = -1;
      break;
    }
    if (!answer_fits(e, 0x102, kFrame * m, uint64_t{kRoom} * m)) {
      log_code(0x0500000d);
      rc = -2;
      break;
    }
    uint8_t *f = e.buf + le32(e.buf + 12);
    rc = zazez_rpmb_verify_read_frames(f, m, nonce, 4, e.l);
    // The answer must be the run that was asked for: a genuine answer to
    // another read (the normal world may ask the device anything with this
    // nonce) carries another address.
    if (rc == 0 && be16(f + kAddr) != address) {
      log_code(0x05000070);
      rc = -2;
    }
    if (rc != 0) {
      log_err(0x0500000e, rc);
      break;
    }
    for (uint32_t j = 0; j < m; ++j) {
      // Takes the 256 data bytes out of each frame, leaving behind the MAC and the other fields.
      std::memcpy(dst + static_cast<size_t>(256) * (done + j), f + kFrame * j + kData, 256);
    }
    done += m;
  }
  release(e);
  return rc;
}

// Like the read, counts n in frames and start in sectors. Every round sends as many whole groups
// as fit and advances by what was really built. A failure midway leaves the earlier rounds written
// on the device.
int32_t zazez_rpmb_write_sectors(uint32_t start, uint32_t n, const void *data, uint32_t repeat) {
  if (data == nullptr && repeat == 0) return -2;
  exchange e;
  if (acquire(e) != 0) {
    log_code(0x0500000f);
    return -1;
  }
  if (n == 0) {
    release(e);
    return -1;
  }
  const uint32_t c = frames_per_exchange(e.len);
  if (c == 0) {
    release(e);
    zazez_rpmb_check_key_status();
    return -2;
  }
  uint32_t G = g_max_frames != 0 ? g_max_frames : 1;
  // If not even one full group fits the buffer, smaller groups are used: all frames that fit for
  // device type 9, pairs for the others.
  if (c / G == 0) G = g_dev_type == 9 ? c : 2;
  auto *src = static_cast<const uint8_t *>(data);
  uint32_t a = 2 * start;
  int32_t rc = 0;
  while (n > 0) {
    const uint32_t whole = c / G * G;
    // Keeps rounds to whole groups until a remainder is left: with c = 10, G = 4 and n = 21 the
    // rounds ask for 8, 8, 4 and 1 frames.
    const uint32_t m = n > whole ? whole : (n < G ? n : n / G * G);
    if (24 + uint64_t{kRoom} * m > e.len || e.len < 536) {
      log_code(0x05000051);
      rc = -2;
      break;
    }
    std::memset(e.buf, 0, 24 + static_cast<size_t>(kRoom) * m);
    put_le32(e.buf, 0x103);
    put_le32(e.buf + 12, 24);
    put_le32(e.buf + 16, 256);
    const uint8_t *frame_data = src;
    if (repeat != 0) {
      uint8_t *zero = e.buf + e.len - 256;
      std::memset(zero, 0, 256);
      frame_data = nullptr;
    }
    uint32_t g = 0, built = 0;
    rc = build_write_frames_at(repeat, &g, &built, a, m, frame_data, e.buf + 24);
    if (rc != 0) {
      log_err(0x05000010, rc);
      break;
    }
    // The builder may stop at an alignment boundary, so the header and the advance below use built
    // and not the requested m.
    put_le32(e.buf + 4, built);
    put_le32(e.buf + 8, built * kFrame);
    put_le32(e.buf + 20, g);
    send(e);
    const uint32_t status = le32(e.buf + 4);
    if (status != 0) {
      log_status(0x05000012, status);
      rc = -1;
      break;
    }
    if (!answer_fits(e, 0x103, kFrame, kFrame)) {
      log_code(0x05000011);
      rc = -2;
      break;
    }
    // One answer frame covers all groups of the round. Its counter must equal the kernel's after
    // the last group, which shows that each group was counted.
    rc = zazez_rpmb_verify_write_result(e.buf + le32(e.buf + 12), 3);
    if (rc != 0) {
      log_err(0x05000012, rc);
      break;
    }
    n -= built;
    a += built;
    if (src != nullptr && repeat == 0) src += static_cast<size_t>(256) * built;
  }
  // The listener is released first because the counter read that follows acquires it again.
  release(e);
  // After a failure the kernel's write counter may be ahead of the device's.
  if (rc != 0) zazez_rpmb_check_key_status();
  return rc;
}

int32_t zazez_rpmb_zero_sectors(uint32_t start, uint32_t sectors) {
  // A sector is two frames, so the count is doubled; the repeat flag allows the null data and
  // writes zeros.
  return zazez_rpmb_write_sectors(start, 2 * sectors, nullptr, 1);
}

int32_t zazez_rpmb_program_key(uint8_t *key, uint32_t length) {
  if (length != 32 || key == nullptr) return -2;
  // A verified counter read means that the device already answers with this kernel's key, so there
  // is nothing to program and -18 is returned.
  if (zazez_rpmb_check_key_status() == 0) {
    log_code(0x0500001f);
    return -18;
  }
  exchange e;
  if (acquire(e) != 0) {
    log_code(0x05000020);
    return -1;
  }
  if (e.len < 816) {
    release(e);
    log_code(0x05000053);
    return -2;
  }
  start_one_frame(e, 0x103, 256, 1);
  zazez_rpmb_build_key_frame(key, e.buf + 24);
  send(e);
  // The caller's key is wiped as soon as the request has gone out. The returns before this point
  // leave the key in place, so wiping it there is up to the caller.
  ce_wipe(key, 32);
  int32_t rc = 0;
  const uint32_t status = le32(e.buf + 4);
  if (status != 0) {
    log_status(0x05000023, status);
    log_err(0x05000023, -1);
    rc = -1;
  } else if (!answer_fits(e, 0x103, kFrame, kFrame)) {
    log_code(0x05000022);
    rc = -2;
  } else {
    rc = zazez_rpmb_verify_write_result(e.buf + le32(e.buf + 12), 1);
    if (rc != 0) log_err(0x05000023, rc);
  }
  release(e);
  return rc;
}

int32_t zazez_rpmb_provision_key(uint32_t type) {
  if (type > 1) return -16;
  if (zazez_rpmb_key_fuse_set() != 0 && zazez_oem_allow_rpmb_key_provision() != 1) return -13;
  // The requested type has to match the fuses that zazez_rpmb_derive_key goes by. With the fuse
  // state at 1 and the alternate-key fuse set, neither type is accepted and the result is -2.
  const bool ok = (type == 0 && zazez_rpmb_fuse_state() == 1 && zazez_rpmb_alt_key_fuse() == 0) ||
                  (type == 1 && zazez_rpmb_fuse_state() != 1);
  if (!ok) return -2;
  uint8_t key[32];
  int32_t rc = zazez_rpmb_derive_key(key);
  if (rc == 0) rc = zazez_rpmb_program_key(key, 32);
  ce_wipe(key, sizeof(key));
  // The fuse is blown last, after the device has confirmed the key. Blown earlier, it would make a
  // retry after a failed programming return -13 unless provisioning is allowed. Type 1 leaves the
  // fuse alone.
  if (rc == 0 && type == 0) return zazez_rpmb_key_fuse_blow();
  return rc;
}

// ---------------------------------------------------------------------------
// Write-protect configuration.

int32_t zazez_rpmb_build_config_read_frame(uint32_t region, uint8_t *frame) {
  if (frame == nullptr) return -2;
  std::memset(frame, 0, kFrame);
  put_be16(frame + kType, 0x0007);
  // Device type 9 names the wanted region in the first data byte; other types ask without one.
  if (g_dev_type == 9) {
    put_be16(frame + kCount, 1);
    frame[kData] = static_cast<uint8_t>(region);
  }
  if (zazez_prng_getdata(frame + kNonce, 16) != 16) {
    log_code(0x05000061);
    return -16;
  }
  return 0;
}

// The record holds the region at 0, the entry count at 1 and 14-byte entries from 2 on. Device
// type 9 takes up to 4 entries, each spread over 16 data bytes. Other types take one item, chosen
// by the 8-byte value at offset 4.
int32_t zazez_rpmb_build_config_write_frame(uint8_t *frame, uint32_t region,
                                            const uint8_t *record) {
  if (frame == nullptr || record == nullptr) return -2;
  std::memset(frame, 0, kFrame);
  put_be16(frame + kType, 0x0006);
  put_be16(frame + kCount, 1);
  uint8_t *d = frame + kData;
  const uint8_t count = record[1];
  if (g_dev_type == 9) {
    if (count > 4) return -2;
    d[0] = static_cast<uint8_t>(region);
    d[1] = static_cast<uint8_t>(16 * count);
    for (uint32_t k = 0; k < count; ++k) {
      const uint8_t *en = record + 2 + 14 * k;
      uint8_t *out = d + 16 + 16 * k;
      // Packs the first two bytes of the entry into one, the second shifted up by a bit: 1 and 2
      // give 5. zazez_rpmb_wp_config_read splits them again the same way.
      out[0] = static_cast<uint8_t>(en[0] | ((en[1] << 1) & 6));
      for (int b = 0; b < 8; ++b) out[4 + b] = en[2 + 7 - b];
      for (int b = 0; b < 4; ++b) out[12 + b] = en[10 + 3 - b];
    }
  } else {
    if (count > 1) return -2;
    uint64_t item = 0;
    std::memcpy(&item, record + 4, 8);
    if (item != 1 && item != 2) return -2;
    // The item number goes in the address field and its value in the last data byte, taken from
    // record[2] for item 1 and record[3] for item 2.
    d[255] = item == 1 ? record[2] : record[3];
    put_be16(frame + kAddr, static_cast<uint32_t>(item));
  }
  put_be32(frame + kCounter, g_write_counter);
  uint8_t key[32];
  if (zazez_rpmb_derive_key(key) != 0) {
    log_code(0x05000062);
    return -1;
  }
  const int32_t rc = hmac_sw(key, d, kTail, frame + kMac);
  ce_wipe(key, sizeof(key));
  if (rc != 0) {
    log_code(0x05000063);
    return -15;
  }
  // Counts as a write like any other, so the counter moves here, before
  // zazez_rpmb_verify_write_result compares it with the answer.
  ++g_write_counter;
  return 0;
}

// The caller sets record[0] to the region before the call. The record needs 58 bytes for device
// type 9, room for 4 entries, and 16 for other types.
int32_t zazez_rpmb_wp_config_read(uint8_t *record) {
  if (record == nullptr) return -2;
  exchange e;
  if (acquire(e) != 0) {
    log_code(0x05000057);
    return -1;
  }
  if (e.len <= 815) {
    release(e);
    log_code(0x05000058);
    return -1;
  }
  start_one_frame(e, 0x102, 0, 1);
  int32_t rc = zazez_rpmb_build_config_read_frame(record[0], e.buf + 24);
  if (rc != 0) {
    log_err(0x05000059, rc);
    release(e);
    return rc;
  }
  uint8_t *f = nullptr;
  rc = exchange_read_frame(e, 0x0500005b, 0x0500005a, 7, &f);
  if (rc != 0) {
    // The frame pointer is set only once the answer reached the frame check; earlier failures were
    // already logged by exchange_read_frame.
    if (f != nullptr) log_err(0x0500005b, rc);
    release(e);
    return rc;
  }
  const uint8_t *d = f + kData;
  if (g_dev_type == 9) {
    record[1] = static_cast<uint8_t>(d[1] >> 4);
    // The length byte counts 16 for each entry, so 48 means 3 entries. Up to 79 gives at most 4,
    // which keeps the loop inside the record.
    if (d[1] > 79) {
      log_code(0x0500005a);
      release(e);
      return -2;
    }
    for (uint32_t k = 0; k < record[1]; ++k) {
      const uint8_t *in = d + 16 + 16 * k;
      uint8_t *en = record + 2 + 14 * k;
      en[0] = in[0] & 1;
      en[1] = static_cast<uint8_t>((in[0] >> 1) & 3);
      std::memcpy(en + 2, in + 4, 12);
    }
  } else {
    record[1] = 1;
    std::memset(record + 2, 0, 14);
    record[2] = d[254];
    record[3] = d[253];
  }
  release(e);
  return 0;
}

int32_t zazez_rpmb_wp_config_write(uint8_t *record) {
  if (record == nullptr) return -2;
  exchange e;
  if (acquire(e) != 0) {
    log_code(0x0500005c);
    return -1;
  }
  if (e.len < 536) {
    release(e);
    log_code(0x0500005d);
    return -1;
  }
  start_one_frame(e, 0x103, 256, 1);
  int32_t rc = zazez_rpmb_build_config_write_frame(e.buf + 24, record[0], record);
  if (rc != 0) {
    log_err(0x0500005e, rc);
    release(e);
    return rc;
  }
  send(e);
  const uint32_t status = le32(e.buf + 4);
  if (status != 0) {
    log_status(0x05000060, status);
    log_err(0x05000060, -1);
    release(e);
    return -1;
  }
  if (!answer_fits(e, 0x103, kFrame, kFrame)) {
    log_code(0x0500005f);
    release(e);
    return -2;
  }
  // The answer to a configuration write passes the same MAC and counter checks as a data write,
  // with type 6 in place of 3.
  rc = zazez_rpmb_verify_write_result(e.buf + le32(e.buf + 12), 6);
  if (rc != 0) log_err(0x05000060, rc);
  release(e);
  return rc;
}

// After this the write counter is 0 and no longer matches the device's;
// zazez_rpmb_check_key_status has to fetch the real one before the next write.
void zazez_rpmb_frame_reset() {
  g_write_counter = 0;
  g_max_frames = 1;
  g_dev_type = 3;
  g_key_fuse = {};
  g_fuse_state = {};
  g_alt_key = {};
}

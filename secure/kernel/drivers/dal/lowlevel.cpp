/*
 * Supplies independent low-level helpers, several of which act directly on processor registers or
 * fixed debug memory. The event ring is one static buffer whose address is published in the debug
 * area, and logging overwrites its oldest entries once it is full. The cache routine reads the
 * geometry of one level and visits each set and way. The MD5 functions share a caller-owned
 * context and must run as init, any number of updates, then final, which clears it.
 */
#include "secure/kernel/drivers/dal/lowlevel.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/port/port.h"

namespace {
zazez_event_ring g_ring{};
bool g_ring_ready = false;
// The system-debug context block whose address the ring carries.
uint8_t g_sysdbg_context[64] = {};
}  // namespace

void zazez_event_ring_init() {
  // A second call must change nothing: it would set next back to 0 and make new events overwrite
  // entries out of order.
  if (g_ring_ready) return;
  g_ring_ready = true;
  g_ring.next = 0;
  g_ring.sysdbg_context = reinterpret_cast<uintptr_t>(g_sysdbg_context);
  const uint64_t at = reinterpret_cast<uintptr_t>(&g_ring);
  // The address is published last, when the ring's fields are already set. It is stored as 8 raw
  // bytes.
  std::memcpy(zazez_port_phys_ptr(ZAZEZ_SYSDBG_AREA + 0xAF8, 8), &at, 8);
}

void zazez_event_ring_log(uint32_t type, uint64_t v1, uint64_t v2, uint64_t v3) {
  zazez_event_entry &e = g_ring.entry[g_ring.next % ZAZEZ_EVENT_RING_ENTRIES];
  e.type = type;
  e.v1 = v1;
  e.v2 = v2;
  e.v3 = v3;
  // The mask is the ring size minus one, so it has to change with ZAZEZ_EVENT_RING_ENTRIES, which
  // must stay a power of two. After entry 31 the index returns to 0.
  g_ring.next = (g_ring.next + 1) & 31;
}

const zazez_event_ring *zazez_event_ring_get() { return &g_ring; }

void zazez_sysdbg_mark_progress() {
  const uint32_t v = 0xDEADD00D;
  std::memcpy(zazez_port_phys_ptr(ZAZEZ_SYSDBG_AREA + 0xB14, 4), &v, 4);
}

// Keeps the SError, IRQ and FIQ mask bits (8, 7 and 6) of DAIF and drops the debug bit 9.
uint64_t zazez_get_int_mask() { return zazez_port_daif_read() & 0x1C0; }
void *zazez_sched_lock_hook(void *threads) { return threads; }
void *zazez_sched_unlock_hook(void *threads) { return threads; }

bool zazez_ce_driver_check() { return zazez_crypto_client_request("CE1_driver", 10, 1, 2) != 0; }

// Gives the bytes of whole 4 KiB pages that a range touches, counting its offset in the first
// page. Address 0x1FF0 with length 0x20 crosses a boundary and gives 0x2000.
uint32_t zazez_page_span(uint32_t address, uint32_t length) {
  return ((address & 0xFFF) + length + 0xFFF) & 0xFFFFF000u;
}

void zazez_fp_restore_context(const void *area) {
  if (area == nullptr) return;
  const uint64_t mask = zazez_int_disable();
  zazez_port_fp_regs_restore(area);
  zazez_int_restore(mask);
  zazez_dsb();
  zazez_isb();
}

void zazez_dcache_clean_inv_level(uint32_t level) {
  const uint64_t csselr = uint64_t{level & 7} << 1;
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CSSELR_EL1, csselr);
  // The new cache selection has to take effect before CCSIDR is read, or the geometry could belong
  // to the level selected earlier.
  zazez_isb();
  const uint64_t ccsidr = zazez_port_sysreg_read(ZAZEZ_SYSREG_CCSIDR_EL1);
  // The field is the base-2 logarithm of the line size in bytes, less 4: a value of 2 means a
  // shift of 6, or 64-byte lines. The way and set fields hold the highest number, not the count.
  const uint32_t line_shift = static_cast<uint32_t>(ccsidr & 7) + 4;
  const uint32_t max_way = static_cast<uint32_t>((ccsidr >> 3) & 0x3FF);
  const uint32_t max_set = static_cast<uint32_t>((ccsidr >> 13) & 0x7FFF);
  // The way number sits in the operand's top bits: shifted by the count of
  // leading zeros of the highest way number (a one-way cache has no way bits).
  const uint32_t way_shift = max_way == 0 ? 0 : static_cast<uint32_t>(__builtin_clz(max_way));
  // Counting down from one above the maximum includes way 0 without an unsigned wrap. Four ways
  // give max_way 3 and a shift of 30, so the way fills bits 31 and 30. The level is already in
  // place, as the operand uses the same bits as CSSELR.
  for (uint32_t way = max_way + 1; way-- > 0;) {
    for (uint32_t set = max_set + 1; set-- > 0;) {
      const uint64_t operand = csselr | (uint64_t{way} << way_shift) | (uint64_t{set} << line_shift);
      zazez_port_dcache_setway(ZAZEZ_CACHE_CLEAN_INVAL, operand);
    }
  }
  // The barrier waits until the set and way operations have completed.
  zazez_dsb();
  zazez_isb();
}

// ---- MD5 (RFC 1321) ----------------------------------------------------------------

namespace {

uint32_t md5_rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// Mixes one 64-byte block into the state. Words are built byte by byte as little-endian, so
// neither alignment nor the processor's byte order matters.
void md5_block(uint32_t h[4], const uint8_t *p) {
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const uint32_t r[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
  uint32_t m[16];
  for (uint32_t i = 0; i < 16; ++i) {
    m[i] = uint32_t{p[4 * i]} | uint32_t{p[4 * i + 1]} << 8 | uint32_t{p[4 * i + 2]} << 16 |
           uint32_t{p[4 * i + 3]} << 24;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t f = 0, g = 0;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    // Each group of 16 steps uses its own row of four shifts. Step 17 takes message word (5 * 17 +
    // 1) & 15 = 6 and shift r[5] = 9.
    b = b + md5_rotl(a + f + k[i] + m[g], r[(i / 16) * 4 + (i & 3)]);
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

}  // namespace

void zazez_md5_init(zazez_md5_ctx *ctx) {
  if (ctx == nullptr) return;
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void zazez_md5_update(zazez_md5_ctx *ctx, uint64_t, uint64_t, const void *data, uint32_t length) {
  if (ctx == nullptr || (data == nullptr && length != 0)) return;
  const auto *p = static_cast<const uint8_t *>(data);
  // The fill level of the block follows from the bit count, so it must be read before the count is
  // advanced. After 70 bytes in total, 64 have been processed and 6 wait in the block.
  uint32_t index = (ctx->count[0] >> 3) & 63;
  // The bit count wraps modulo 2^64, as the standard's length field does.
  const uint64_t bits = (uint64_t{ctx->count[1]} << 32 | ctx->count[0]) + (uint64_t{length} << 3);
  ctx->count[0] = static_cast<uint32_t>(bits);
  ctx->count[1] = static_cast<uint32_t>(bits >> 32);
  while (length != 0) {
    const uint32_t take = 64 - index < length ? 64 - index : length;
    std::memcpy(ctx->block + index, p, take);
    index += take;
    p += take;
    length -= take;
    if (index == 64) {
      md5_block(ctx->state, ctx->block);
      index = 0;
    }
  }
}

void zazez_md5_final(zazez_md5_ctx *ctx, uint64_t pass1, uint64_t pass2, uint8_t digest[16]) {
  if (ctx == nullptr || digest == nullptr) return;
  uint8_t bits[8];
  // The message length is saved first, because the padding goes through zazez_md5_update and
  // advances the count.
  for (uint32_t i = 0; i < 8; ++i) bits[i] = static_cast<uint8_t>(ctx->count[i / 4] >> (8 * (i % 4)));
  static const uint8_t pad[64] = {0x80};
  const uint32_t index = (ctx->count[0] >> 3) & 63;
  // Padding ends at byte 56 of a block, so the 8 length bytes complete it and trigger the last
  // round of mixing. A 3-byte message gets 53 bytes; at index 56 a full 64 are needed, which is
  // the size of pad.
  zazez_md5_update(ctx, pass1, pass2, pad, index < 56 ? 56 - index : 120 - index);
  zazez_md5_update(ctx, pass1, pass2, bits, 8);
  for (uint32_t i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(ctx->state[i / 4] >> (8 * (i % 4)));
  std::memset(ctx, 0, ZAZEZ_MD5_CTX_SIZE);
}

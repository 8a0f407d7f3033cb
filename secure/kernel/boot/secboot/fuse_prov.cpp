/*
 * Programs one-time fuses from an image found in a fixed physical area, then decides whether the
 * boot goes on. zazez_fuse_provision maps the area and hands it to zazez_fuse_prov_process, which
 * checks the image before it takes the type 1 segment through the early list and the type 0
 * segment through the main list. Each list runs passes over its 20-byte items in a set order and
 * stops at the first error. Items are edited in place, so the area must be writable.
 * g_fuses_written records successful writes and turns a normal return into a power cycle.
 */
#include "secure/kernel/boot/secboot/fuse_prov.h"

#include <cstring>
#include <initializer_list>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/secboot/secboot_fuse.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/drivers/pmic/pmic_arb.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kArea = 0x866F7000;
constexpr uint32_t kAreaSize = 2048;
constexpr uint32_t kMagic0 = 0x3B7251CA;
constexpr uint8_t kMagic1[4] = {0x29, 0x6F, 0x12, 0x2A};
// With bit 0x800 set in the high word of this row, zazez_fuse_prov_process returns FP_CLOSED
// before it looks at the area.
constexpr uint32_t kMarkerRow = 0xA0130;
constexpr uint32_t kListHeader = 28;
constexpr uint32_t kItemSize = 20;
// Five rows of 8 random bytes use up the 40-byte buffer in zazez_fuse_prov_random_rows, so the two
// sizes must change together.
constexpr uint32_t kMaxRandomRows = 5;

// Stays set when a later item fails; only a new zazez_fuse_provision run clears it.
bool g_fuses_written = false;

uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

// Tags form one number series shared with log_progress, so a tag alone tells the place; a new call
// needs an unused number.
void log_err(uint32_t tag, uint64_t a = 0, uint64_t b = 0) {
  zazez_log(5, "(%x %lx %lx %lx)", 0x06000037u, static_cast<unsigned long>(tag), static_cast<unsigned long>(a),
            static_cast<unsigned long>(b));
}
void log_progress(uint32_t tag, uint64_t a = 0, uint64_t b = 0) {
  zazez_log(5, "(%x %lx %lx %lx)", 0x06000036u, static_cast<unsigned long>(tag), static_cast<unsigned long>(a),
            static_cast<unsigned long>(b));
}

// The words in w count only when this returns true; callers turn false into FP_READ.
bool read_corrected(uint32_t row, uint32_t w[2]) {
  uint32_t status = 0;
  zazez_fuse_read(row, 1, w, &status);
  return status == 0;
}

}  // namespace

// The check value lands in bits 24 to 30 of the returned high word, replacing the old top byte.
// For low 1 and high 0 only the last step sees a 1, so crc ends as 0x23 and the result is
// 0x23000000.
uint32_t zazez_fuse_row_ecc(uint32_t low, uint32_t high) {
  // CRC-7, generator x^7 + x^5 + x + 1 (0x23 below the top bit), over the 56
  // bits high[23:0]:low[31:0] from bit 55 down.
  const uint64_t data = (uint64_t{high & 0x00FFFFFF} << 32) | low;
  uint32_t crc = 0;
  for (int bit = 55; bit >= 0; --bit) {
    const uint32_t in = static_cast<uint32_t>((data >> bit) & 1);
    const uint32_t top = (crc >> 6) & 1;
    crc = (crc << 1) & 0x7F;
    if ((in ^ top) != 0) crc ^= 0x23;
  }
  return (high & 0x00FFFFFF) | (crc << 24);
}

// The sizes are bounded first because they decide how far the hash reads and where the digest
// lies. Once past the null check, the outputs stay null and 0 unless the result is FP_OK.
uint32_t zazez_fuse_prov_check_image(const uint8_t *image, uint32_t length, const uint8_t **table,
                                     uint32_t *count) {
  if (image == nullptr || table == nullptr || count == nullptr) return FP_BAD_AREA;
  *table = nullptr;
  *count = 0;
  if (length < 48) return FP_BAD_SIZE;
  if (get32(image) != kMagic0 || std::memcmp(image + 4, kMagic1, 4) != 0) {
    log_progress(1);
    return FP_NO_IMAGE;
  }
  if (get32(image + 8) != 2) return FP_VERSION;
  const uint32_t body = get32(image + 12);
  // length is at least 48 here, so the subtraction cannot wrap.
  if (body > length - 48) return FP_BAD_SIZE;
  if (body < 32) return FP_BAD_SIZE;
  const bool empty = body == 32;
  if (empty) zazez_log(3, "(%x %lx)", 0x06000036u, 2ul);
  const uint32_t segments = get32(image + 32);
  if (segments > 32) return FP_TOO_MANY_SEGMENTS;
  // body counts the payload plus 32 of the 48 header bytes, hence the extra 16. One segment with
  // 48 payload bytes has body 80, so p = 80 + 8 + 16 = 104, which is 48 + 8 + 48.
  const uint64_t p = uint64_t{body} + 8ull * segments + 16;
  if (p + 32 > length) return FP_DIGEST_OUTSIDE;
  uint8_t digest[32];
  zazez_crypto_clocks_enable(1);
  const int32_t h = zazez_hash(3, image, static_cast<uint32_t>(p), digest, 32);
  zazez_crypto_clocks_enable(0);
  if (h != 0) return FP_HASH_FAILED;
  uint8_t diff = 0;
  // Differences are gathered over all 32 bytes with no early exit, so the loop length does not
  // depend on where a mismatch lies.
  for (uint32_t i = 0; i < 32; ++i) diff |= static_cast<uint8_t>(digest[i] ^ image[p + i]);
  if (diff != 0) return FP_DIGEST_MISMATCH;
  // An empty image must still pass the digest check before it is reported as empty.
  if (empty) return FP_EMPTY;
  *table = image + 48;
  *count = segments;
  return FP_OK;
}

// Table entries are 8 bytes: an offset from the image start, then a 16-bit type. The first entry
// of the type wins. A missing type is no error: the result is FP_OK with *out null, which the
// caller must test.
uint32_t zazez_fuse_prov_find_segment(const uint8_t *image, uint32_t length, const uint8_t *table, uint32_t count,
                                      const uint8_t **out, uint16_t type) {
  if (table == nullptr || out == nullptr) return FP_BAD_AREA;
  *out = nullptr;
  // The payload: after the segment table, up to the digest.
  const uint32_t body = get32(image + 12);
  const uint64_t payload_start = 48 + 8ull * count;
  const uint64_t payload_end = uint64_t{body} + 8ull * count + 16;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t off = get32(table + 8 * i);
    uint16_t t = 0;
    std::memcpy(&t, table + 8 * i + 4, 2);
    if (t != type) continue;
    // The segment's header must lie inside the payload and the image.
    if (off < payload_start || uint64_t{off} + kListHeader > payload_end || uint64_t{off} + kListHeader > length) {
      log_err(3, off, type);
      return FP_BAD_SIZE;
    }
    *out = image + off;
    return FP_OK;
  }
  return FP_OK;
}

// Only the list header is known to be inside the payload on entry, so the item count is checked
// against room. One item needs 28 + 20 = 48 bytes. The limit of 1024 is tested before the
// multiplication, which therefore cannot overflow.
uint32_t zazez_fuse_prov_open_list(const uint8_t *segment, uint64_t room, uint8_t **items, uint32_t *count) {
  if (segment == nullptr || items == nullptr || count == nullptr) return FP_BAD_AREA;
  if (get32(segment) != 1) return FP_LIST_VERSION;
  const uint32_t n = get32(segment + 8);
  if (n < 1 || n > 1024 || get32(segment + 4) != kItemSize * n) return FP_BAD_SIZE;
  // Every item must lie inside the payload.
  if (uint64_t{kListHeader} + uint64_t{kItemSize} * n > room) return FP_BAD_SIZE;
  *items = const_cast<uint8_t *>(segment + kListHeader);
  *count = n;
  return FP_OK;
}

// Each type belongs to exactly one pass, and pass 0 also takes every type from 8 up. An unknown
// pass matches nothing, so zazez_fuse_prov_pass then succeeds without a write.
bool zazez_fuse_prov_pass_matches(uint32_t pass, uint16_t type) {
  switch (pass) {
    case 0: return type == 1 || type == 5 || type == 6 || type >= 8;
    case 1: return type == 0;
    case 2: return type == 2;
    case 3: return type == 3;
    case 4: return type == 4;
    case 5: return type == 7;
    default:
      zazez_log(5, "(%x %lx)", 0x06000034u, static_cast<unsigned long>(pass));
      return false;
  }
}

// Rows whose wanted bits are already set are skipped, so running a list again does not program
// them twice. An error ends the pass, but rows written before it stay written.
uint32_t zazez_fuse_prov_pass(uint32_t pass, uint8_t *items, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t *it = items + kItemSize * i;
    uint16_t type = 0;
    std::memcpy(&type, it, 2);
    const uint32_t row = get32(it + 4);
    uint32_t lo = get32(it + 8), hi = get32(it + 12);
    if (!zazez_fuse_prov_pass_matches(pass, type) || get32(it + 16) != 0 || (lo == 0 && hi == 0)) continue;
    log_progress(4, i, type);
    uint8_t flag = 0;
    uint32_t status = 0;
    zazez_fuse_row_region_flag(row, 0, &flag, &status);
    if (status != 0) {
      zazez_log(5, "FP:(0x%8X),(0x%8X),(0x%8X),(0x%8X),(0x%8X)\n", row, 0u, 0u, 0u, status);
      return FP_READ;
    }
    uint32_t w[2] = {};
    if (!read_corrected(row, w)) {
      log_err(5, row);
      return FP_READ;
    }
    // With flag set, the top byte of the high word is expected to read as 0 instead of as the
    // item's value. For hi 0x23000001 and w[1] 0x00000001, the XOR gives 0x00FFFFFE, which shares
    // no bit with hi, so the high word counts as done.
    const uint32_t m = flag != 0 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    if ((w[0] & lo) == lo && ((w[1] ^ m) & hi) == 0) continue;
    const uint32_t data[2] = {lo, hi};
    log_progress(6, lo, hi);
    zazez_fuse_write(row, data, 0, &status);
    std::memset(w, 0, sizeof(w));
    if (status != 0) {
      log_err(7, row, status);
      return FP_WRITE;
    }
    // An item with both words 0 is passed over, so this keeps a written item from being handled
    // again.
    std::memset(it + 8, 0, 8);
    g_fuses_written = true;
  }
  return FP_OK;
}

// Fills the type 2 rows with random data instead of values from the image. All checks come before
// the first write, so a refused list leaves its rows untouched.
uint32_t zazez_fuse_prov_random_rows(uint8_t *items, uint32_t count) {
  uint32_t a[2] = {}, b[2] = {};
  if (!read_corrected(kMarkerRow, a) || !read_corrected(kMarkerRow, b)) return FP_READ;
  const bool m1 = (a[1] & 0x400) != 0, m2 = (b[0] & 0x400) != 0;
  if (m1 && m2) {
    log_progress(8);
    return FP_RANDOM_DONE;
  }
  if (m1 != m2) {
    log_progress(9);
    return FP_RANDOM_MARKERS;
  }
  uint32_t pending = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *it = items + kItemSize * i;
    uint16_t type = 0;
    std::memcpy(&type, it, 2);
    if (type != 2 || get32(it + 16) != 0) continue;
    uint32_t w[2] = {};
    if (!read_corrected(get32(it + 4), w)) return FP_READ;
    if (w[0] != 0 || w[1] != 0) {
      log_progress(10, get32(it + 4));
      return FP_RANDOM_ROW_SET;
    }
    ++pending;
  }
  // One draw covers five rows: a list that needs more is refused before any
  // row is written.
  if (pending > kMaxRandomRows) return FP_BAD_SIZE;
  uint8_t rnd[40];
  if (zazez_prng_getdata(rnd, sizeof(rnd)) != sizeof(rnd)) {
    log_progress(11);
    return FP_RANDOM_SHORT;
  }
  uint32_t used = 0;
  uint32_t rc = FP_OK;
  // The filter must stay the same as in the counting loop above, since that count is what keeps
  // used below 5 when rnd is indexed.
  for (uint32_t i = 0; i < count && rc == FP_OK; ++i) {
    const uint8_t *it = items + kItemSize * i;
    uint16_t type = 0;
    std::memcpy(&type, it, 2);
    if (type != 2 || get32(it + 16) != 0) continue;
    const uint32_t lo = get32(rnd + 8 * used);
    // Each row gets 56 random bits; the top byte is left for the check value.
    const uint32_t hi = zazez_fuse_row_ecc(lo, get32(rnd + 8 * used + 4) & 0x00FFFFFF);
    ++used;
    const uint32_t data[2] = {lo, hi};
    uint32_t status = 0;
    zazez_fuse_write(get32(it + 4), data, 0, &status);
    if (status != 0) {
      log_err(12, get32(it + 4), status);
      rc = FP_WRITE;
    } else {
      g_fuses_written = true;
    }
  }
  // Writes through a volatile pointer are kept even though rnd is not read again. A failed fuse
  // write ends the loop above, not the function, so it reaches this wipe too.
  volatile uint8_t *wipe = rnd;
  for (uint32_t i = 0; i < sizeof(rnd); ++i) wipe[i] = 0;
  return rc;
}

// Type 2 items are handled by zazez_fuse_prov_random_rows, between pass 0 and the rest, so pass 2
// is not in the sequence.
uint32_t zazez_fuse_prov_main_list(uint8_t *items, uint32_t count) {
  uint32_t rc = zazez_fuse_prov_pass(0, items, count);
  if (rc == FP_OK) {
    rc = zazez_fuse_prov_random_rows(items, count);
    // Random rows that were set earlier must not block the remaining passes; other random-row
    // errors do.
    if (rc == FP_RANDOM_DONE || rc == FP_RANDOM_ROW_SET) rc = FP_OK;
  }
  for (uint32_t pass : {3u, 1u, 5u, 4u}) {
    if (rc != FP_OK) break;
    rc = zazez_fuse_prov_pass(pass, items, count);
  }
  if (rc != FP_OK) log_err(13, rc);
  return rc;
}

// Runs neither pass 1 nor the random rows, so items of type 0 and 2 in this list are ignored.
uint32_t zazez_fuse_prov_early_list(uint8_t *items, uint32_t count) {
  uint32_t rc = FP_OK;
  for (uint32_t pass : {0u, 3u, 5u, 4u}) {
    if (rc != FP_OK) break;
    rc = zazez_fuse_prov_pass(pass, items, count);
  }
  if (rc != FP_OK) log_err(14, rc);
  return rc;
}

// An area of zeros or one without the magics gives FP_OK, as having nothing to provision is the
// normal case.
uint32_t zazez_fuse_prov_process(uint8_t *area, uint32_t length) {
  uint32_t w[2] = {};
  if (!read_corrected(kMarkerRow, w)) return FP_READ;
  if ((w[1] & 0x800) != 0) return FP_CLOSED;
  if (area == nullptr || length < 48 || length > kAreaSize) {
    log_err(15, length);
    return FP_BAD_AREA;
  }
  bool any = false;
  for (uint32_t i = 0; i < length && !any; ++i) any = area[i] != 0;
  if (!any) return FP_OK;
  const uint8_t *table = nullptr;
  uint32_t segments = 0;
  uint32_t rc = zazez_fuse_prov_check_image(area, length, &table, &segments);
  if (rc == FP_NO_IMAGE) return FP_OK;
  if (rc != FP_OK) return rc;
  const uint64_t payload_end = uint64_t{get32(area + 12)} + 8ull * segments + 16;
  // Type 1 goes first, and an error in it keeps the type 0 list from starting.
  for (uint16_t type : {uint16_t{1}, uint16_t{0}}) {
    const uint8_t *seg = nullptr;
    rc = zazez_fuse_prov_find_segment(area, length, table, segments, &seg, type);
    if (rc != FP_OK) return rc;
    if (seg == nullptr) continue;
    uint8_t *items = nullptr;
    uint32_t n = 0;
    // zazez_fuse_prov_find_segment has made sure that 28 bytes fit before payload_end, so the room
    // cannot wrap below zero.
    rc = zazez_fuse_prov_open_list(seg, payload_end - static_cast<uint64_t>(seg - area), &items, &n);
    if (rc != FP_OK) return rc;
    rc = type == 1 ? zazez_fuse_prov_early_list(items, n) : zazez_fuse_prov_main_list(items, n);
    if (rc != FP_OK) return rc;
  }
  return FP_OK;
}

bool zazez_fuse_prov_fuses_written() { return g_fuses_written; }

void zazez_fuse_provision() {
  g_fuses_written = false;
  auto *area = static_cast<uint8_t *>(zazez_port_phys_ptr(kArea, kAreaSize));
  const uint32_t r = zazez_fuse_prov_process(area, kAreaSize);
  // The wipe comes before the result is judged, because the paths below may never return.
  if (area != nullptr) std::memset(area, 0, kAreaSize);
  if (r == FP_OK || r == FP_CLOSED || r == FP_EMPTY) {
    // A set boot flag leads to the power cycle even when this run wrote no fuse.
    if (zazez_boot_flag_set()) g_fuses_written = true;
    if (g_fuses_written) {
      log_progress(16, r);
      // The new fuses take effect after a power cycle: the PMICs are told
      // what to do when the power-hold output drops, then it is dropped.
      (void)pmic_arb_config_subsys_access(1);
      (void)zazez_port_mmio_read32(0x004AB000);
      zazez_port_mmio_write32(0x004AB000, 0);
      zazez_cpu_spin_forever(0x06000036);
    }
    return;
  }
  log_err(17, r);
  // Restart cookies in the on-chip memory for the boot chain.
  if (auto *imem = static_cast<uint32_t *>(zazez_port_phys_ptr(0x08600000, 8))) {
    imem[0] = 0xE47B337D;
    imem[1] = 0xCE14091A;
  }
  // After an error the boot must not continue, so the CPU spins here with the watchdog times set.
  zazez_sec_wdog_set_times(1000, 500);
  zazez_cpu_spin_forever(0x06000037);
}

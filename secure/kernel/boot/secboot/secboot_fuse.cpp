/*
 * Turns fuse words into secure-boot decisions: whether a segment must be authenticated, which
 * root-key hash applies, which hardware identity and version index hold. The row readers and
 * writers map the fuse regions around each driver call and hand back the driver's result through a
 * status pointer, while the secboot_hw functions read registers directly and leave the mapping to
 * their caller. The authentication flag and the anti-rollback table are looked up once and kept in
 * globals until secboot_fuse_reset. A write asked for by an app passes a caller check and a row
 * check before it reaches the kernel's own writer.
 */
#include "secure/kernel/boot/secboot/secboot_fuse.h"

#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/fuse/zfprom.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kSegFirst = 1, kSegLast = 28;
constexpr uint64_t kReadStatus = 0xA2090;

bool g_auth_read = false;
bool g_auth = true;

// Laid directly over the bytes of a device property, so the order and size of these fields (16
// bytes an entry) are the data format.
struct rollback_entry {
  uint32_t type, address, shift, mask;
};
bool g_rollback_read = false;
const rollback_entry *g_rollback = nullptr;
uint32_t g_rollback_count = 0;

// The built-in root-key hashes are provisioning data; this image carries
// none (all zero), so a device that selects one authenticates nothing
// until its hash is fused.
constexpr uint8_t kBuiltinHashes[12][32] = {};

uint32_t rd(uint64_t a) { return zazez_port_mmio_read32(a); }

bool bad_segment(uint32_t s) { return s < kSegFirst || s > kSegLast; }
// Expects a segment that has passed bad_segment, since nothing is checked here. Segment 1 reads
// 0xA6034 and segment 28 reads 0xA60A0.
uint32_t config_word(uint32_t s) { return rd(0xA6030 + 4ull * s); }

// Reads one word with regions 3, 1, 0, 2 mapped.
uint32_t read_mapped(uint64_t a) {
  zazez_hw_region_map(3);
  zazez_hw_region_map(1);
  zazez_hw_region_map(0);
  zazez_hw_region_map(2);
  const uint32_t v = rd(a);
  zazez_hw_region_unmap(3);
  zazez_hw_region_unmap(1);
  zazez_hw_region_unmap(0);
  zazez_hw_region_unmap(2);
  return v;
}

void map_rows() {
  zazez_hw_region_map(0);
  zazez_hw_region_map(2);
  zazez_hw_region_map(1);
}
void unmap_rows() {
  zazez_hw_region_unmap(0);
  zazez_hw_region_unmap(2);
  zazez_hw_region_unmap(1);
}

}  // namespace

// Returns 0 even when the read fails, so a caller has to judge success by status; passing a null
// status throws the outcome away.
int32_t zazez_fuse_read(uint64_t row, uint32_t region, uint32_t words[2], uint32_t *status) {
  map_rows();
  // The driver takes a 32-bit row. Without this test 0x1000A4138 would be cut to 0xA4138 and a
  // different row would be read.
  const uint32_t rc = row > 0xFFFFFFFFu ? ZFPROM_BAD_ADDRESS : zfprom_read_row(static_cast<uint32_t>(row), region, words);
  unmap_rows();
  if (status != nullptr) *status = rc;
  return 0;
}

int32_t zazez_fuse_write(uint64_t row, const uint32_t words[2], uint32_t value, uint32_t *status) {
  (void)value;  // programming timing is the driver's
  if (words != nullptr) zazez_dcache_flush_region(reinterpret_cast<uintptr_t>(words), 8);
  map_rows();
  const uint32_t rc =
      row > 0xFFFFFFFFu ? ZFPROM_BAD_ADDRESS : zfprom_write_row_with_rail(static_cast<uint32_t>(row), words);
  unmap_rows();
  if (status != nullptr) *status = rc;
  return 0;
}

int32_t zazez_fuse_row_region_flag(uint32_t row, uint32_t argument, uint8_t *out, uint32_t *status) {
  map_rows();
  const uint32_t rc = zfprom_row_region_flag(row, argument, out);
  unmap_rows();
  if (status != nullptr) *status = rc;
  return 0;
}

// This reader and the six after it return the masked bits in place, not shifted down: a set bit 21
// comes back as 0x00200000, so test for nonzero rather than for 1.
uint32_t zazez_fuse_read_a4154_bit21() { return read_mapped(0xA4154) & 0x00200000u; }
uint32_t zazez_fuse_read_a4154_bit20() { return read_mapped(0xA4154) & 0x00100000u; }
uint32_t zazez_fuse_read_a4138_hi() { return read_mapped(0xA4138) & 0xFC000000u; }
uint32_t zazez_fuse_read_a413c_lo() { return read_mapped(0xA413C) & 0x0003FFFFu; }
uint32_t zazez_fuse_read_a4138_bit0() { return read_mapped(0xA4138) & 1u; }
uint32_t zazez_fuse_read_a6064_bits() { return read_mapped(0xA6064) & 0x1Eu; }
uint32_t zazez_fuse_read_a2080_bits() { return read_mapped(0xA2080) & 0x12u; }

uint32_t zazez_fuse_read_a4154_a4168() {
  static constexpr uint32_t kA[4] = {12, 13, 16, 17};
  static constexpr uint32_t kB[4] = {14, 15, 18, 19};
  bool all = true;
  // Each of the four pairs needs a set bit in at least one of the two words: 12 or 14, 13 or 15,
  // 16 or 18, 17 or 19. One pair with both bits clear makes the result 0.
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t a = read_mapped(0xA4154), b = read_mapped(0xA4168);
    all = all && (((a >> kA[i]) & 1) != 0 || ((b >> kB[i]) & 1) != 0);
  }
  return all ? 1 : 0;
}

// Three-way result: -1 if the row can't be read, 1 if at least one of bits 5 and 29 of the first
// word or 5, 13 and 21 of the second is set, otherwise 0. A plain truth test would take a failed
// read for a set flag.
int32_t zazez_fuse_read_a41d0_flag() {
  uint32_t w[2] = {};
  uint32_t status = 0;
  zazez_fuse_read(0xA41D0, 1, w, &status);
  if (status != 0) return -1;
  return ((w[0] & 0x20000020u) != 0 || (w[1] & 0x00202020u) != 0) ? 1 : 0;
}

// Reads the row at 0xA4138 but programs it at 0xA0138. The bits just read are kept and only bit 0
// is added; if the read fails, nothing is written.
int32_t zazez_fuse_blow_a4138_bit0() {
  uint32_t w[2] = {};
  uint32_t status = 0;
  zazez_fuse_read(0xA4138, 1, w, &status);
  if (status != 0) {
    zazez_log(3, "(%x %lx)", 0x08000021u, 0xA4138ul);
    zazez_log(3, "(%x %lx %lx)", 0x0B000024u, static_cast<unsigned long>(w[0]), static_cast<unsigned long>(w[1]));
    return -1;
  }
  zazez_log(3, "(%x %lx %lx)", 0x0B000025u, static_cast<unsigned long>(w[0]), static_cast<unsigned long>(w[1]));
  w[0] |= 1;
  zazez_fuse_write(0xA0138, w, 64000, &status);
  if (status != 0) {
    zazez_log(3, "(%x %lx %lx)", 0x0B000024u, static_cast<unsigned long>(w[0]), static_cast<unsigned long>(w[1]));
    return -1;
  }
  return 0;
}

// ---- Hardware operations of the image authentication ----------------------------

uint32_t secboot_hw_is_auth_enabled(uint32_t s, uint32_t *out) {
  if (bad_segment(s) || out == nullptr) return 2;
  uint32_t v = (config_word(s) >> 5) & 1;
  // Segments 2 and 3 have a second source: when their own bit 5 is clear, bit 8 of 0xA602C can
  // still turn authentication on. It can't turn it off.
  if (v == 0 && (s == 2 || s == 3)) v = (rd(0xA602C) >> 8) & 1;
  *out = v;
  return 0;
}

uint32_t secboot_hw_auth_bit4(uint32_t s, uint32_t *out) {
  if (bad_segment(s) || out == nullptr) return 2;
  *out = (config_word(s) >> 4) & 1;
  return 0;
}

// Returns 1 if bit 0 of the status word was set, and writes back bits 1 to 13 with bit 0 dropped,
// so the same error is not reported again by the next caller.
uint32_t secboot_hw_clear_read_error() {
  const uint32_t v = rd(kReadStatus);
  if ((v & 1) == 0) return 0;
  zazez_port_mmio_write32(kReadStatus, v & 0x3FFE);
  return 1;
}

// Bit 4 of the config word picks the source: set means the hash in fuses, clear means a built-in
// entry chosen by the low four bits.
uint32_t secboot_hw_get_root_key_hash(uint32_t s, uint8_t out[32]) {
  if (bad_segment(s) || out == nullptr) return 2;
  const uint32_t cfg = config_word(s);
  if ((cfg & 0x10) != 0) {
    uint32_t n = 0;
    // Each 8-byte row gives 7 hash bytes, low byte first; the top byte of its upper word is not
    // part of the hash. Four rows make 28 bytes and the word at 0xA4200 supplies the last 4, for
    // 32 in all.
    for (uint32_t r = 0; r < 4; ++r) {
      const uint32_t lo = rd(0xA41E0 + 8ull * r), hi = rd(0xA41E4 + 8ull * r);
      for (uint32_t b = 0; b < 4; ++b) out[n++] = static_cast<uint8_t>(lo >> (8 * b));
      for (uint32_t b = 0; b < 3; ++b) out[n++] = static_cast<uint8_t>(hi >> (8 * b));
    }
    const uint32_t last = rd(0xA4200);
    for (uint32_t b = 0; b < 4; ++b) out[n++] = static_cast<uint8_t>(last >> (8 * b));
  } else {
    uint32_t index = cfg & 0xF;
    // Four bits can hold 12 to 15, past the 12-entry table, so those values fall back to entry 3.
    if (index > 11) index = 3;
    std::memcpy(out, kBuiltinHashes[index], 32);
  }
  // Checked after the reads so that an error in one of them is caught. On result 4 the output has
  // already been filled and must not be used.
  return secboot_hw_clear_read_error() != 0 ? 4 : 0;
}

uint32_t secboot_hw_use_serial_num(uint32_t s, uint32_t *out) {
  if (bad_segment(s) || out == nullptr) return 2;
  *out = (config_word(s) >> 6) & 1;
  return 0;
}

uint32_t secboot_hw_get_serial_num(uint32_t *out) {
  if (out == nullptr) return 2;
  *out = rd(0xA4128);
  return 0;
}

// Bits 32 to 59 come from 0xA607C. The low half stays 0x00010000 unless bit 8 of the segment's
// config word asks for a device-specific value.
uint32_t secboot_hw_get_hw_id(uint32_t s, const uint8_t *root_hash, uint64_t *out) {
  if (bad_segment(s) || out == nullptr) return 2;
  const uint64_t upper = uint64_t{rd(0xA607C) & 0x0FFFFFFFu} << 32;
  uint32_t lower = 0x00010000;
  if ((config_word(s) & 0x100) != 0) {
    // A hash equal to built-in entry 0 takes 0xA6080 without asking about the serial number.
    // Another hash, or a null one, lets bit 6 of the config word choose between 0xA4128 and
    // 0xA6080.
    if (root_hash != nullptr && std::memcmp(root_hash, kBuiltinHashes[0], 32) == 0) {
      lower = rd(0xA6080);
    } else {
      uint32_t serial = 0;
      const uint32_t rc = secboot_hw_use_serial_num(s, &serial);
      if (rc != 0) return rc;
      lower = serial != 0 ? rd(0xA4128) : rd(0xA6080);
    }
  }
  *out = upper | lower;
  return 0;
}

uint32_t secboot_hw_root_index_byte(uint32_t *out) {
  if (out == nullptr) return 2;
  *out = rd(0xA4144) >> 24;
  return 0;
}

// Results: 0 with enabled 0 when the feature is off, 0 with an index below count when it is on, 3
// for an invalid index byte. Result 3 leaves enabled at 1 and count at 0, so the return value has
// to be checked first.
uint32_t secboot_hw_get_fuse_version(uint32_t s, uint32_t *index, uint32_t *enabled, uint32_t *count) {
  if (bad_segment(s) || index == nullptr || enabled == nullptr || count == nullptr) return 2;
  *index = 0;
  *enabled = 0;
  *count = 0;
  const uint32_t field = (rd(0xA4150) >> 18) & 0xF;
  if ((config_word(s) & 0x10) == 0 || field == 0) return 0;
  const uint32_t n = field + 1;
  const uint32_t v = rd(0xA4144) >> 24;
  // 0xF0 would pass the complement test below as index 0, but it is taken here as switched off. A
  // zero byte also means index 0, with the feature on.
  if (v == 0xF0) return 0;
  *enabled = 1;
  *count = n;
  if (v == 0) return 0;
  // The high nibble must be the complement of the low one. 0xE1 gives index 1, as E and 1 are
  // complements; 0xE2 is rejected. The index must also be below n, so a field of 1 allows 0 and 1.
  if (((v ^ (v >> 4)) & 0xF) == 0xF && (v & 0xF) < n) {
    *index = v & 0xF;
    return 0;
  }
  *count = 0;
  return 3;
}

uint32_t secboot_hw_get_soc_family(uint32_t *out) {
  if (out == nullptr) return 2;
  *out = rd(0x0194D000) & 0xF0000000u;
  return 0;
}

uint32_t secboot_hw_ops_table_init(secboot_hw_ops *t) {
  // Filled by position, so the order must follow the slots of secboot_hw_ops; is_auth_enabled and
  // use_serial_num share a signature, and swapping them would still compile.
  if (t == nullptr) return 2;
  *t = secboot_hw_ops{secboot_hw_is_auth_enabled, secboot_hw_get_root_key_hash, secboot_hw_get_hw_id,
                      secboot_hw_use_serial_num,  secboot_hw_get_serial_num,    secboot_hw_get_fuse_version,
                      secboot_hw_get_soc_family};
  return 0;
}

const uint8_t (*secboot_builtin_root_hashes())[32] { return kBuiltinHashes; }

// One answer serves all segments: the first call's segment decides it, and later calls ignore
// their argument until secboot_fuse_reset.
bool zazez_secboot_auth_enabled(uint32_t segment) {
  if (!g_auth_read) {
    zazez_hw_region_map(3);
    uint32_t v = 1;
    if (secboot_hw_is_auth_enabled(segment, &v) != 0) v = 1;  // unreadable counts as enabled
    zazez_hw_region_unmap(3);
    g_auth = v != 0;
    g_auth_read = true;
  }
  return g_auth;
}

// The version is the number of set fuse bits, added over the table entries of this type. A type
// with no entry gives 1 and a version of 0, which differs from a listed type with no bits set.
uint32_t secboot_get_anti_rollback_version(uint32_t type, uint32_t *out) {
  if (out == nullptr) return 2;
  *out = 0;
  if (!g_rollback_read) {
    // Set before the lookup, so a missing property is not searched for again; the table then stays
    // empty and each type returns 1.
    g_rollback_read = true;
    DALPropHandle h{};
    DALPropValue v{};
    if (DAL_GetPropHandleByName("/secboot/anti_rollback", &h) == 0 &&
        DAL_GetPropValue(&h, "image_version", 0, &v) == 0 && v.value != 0) {
      // The property's storage is used in place, not copied, so it has to stay valid until
      // secboot_fuse_reset.
      g_rollback = reinterpret_cast<const rollback_entry *>(v.value);
      g_rollback_count = v.length / 16;
    }
  }
  bool matched = false;
  for (uint32_t i = 0; i < g_rollback_count; ++i) {
    const rollback_entry &e = g_rollback[i];
    if (e.type != type) continue;
    matched = true;
    // With mask 0xF00 and shift 8, a word of 0x700 gives bits 7, which adds 3.
    const uint32_t bits = (rd(e.address) & e.mask) >> (e.shift & 31);
    *out += static_cast<uint32_t>(__builtin_popcount(bits));
  }
  return matched ? 0 : 1;
}

// ---- Fuse system calls -------------------------------------------------------------

int32_t sekra_sys_fuse_read_row(uint32_t row, uint32_t region, uint32_t *out, uint32_t *status) {
  if (out == nullptr || status == nullptr) return -1;
  return zazez_fuse_read(row, region, out, status);
}

// Whether the calling app may program fuses at all: only an app whose
// signing certificate names an application identity (APP_ID) that the
// device configuration lists under "/secboot/fuse_write", property
// "app_ids" (a byte sequence of 8-byte identities, least significant byte
// first; the loaded configuration image first, then the built-in one,
// which names nobody). No list, a malformed list, no current app or an app
// without a certificate identity: nobody.
bool zazez_fuse_write_caller_allowed() {
  uint8_t id[8] = {};
  if (sekra_get_app_cert_id(id, sizeof(id)) != 0) return false;
  static constexpr uint8_t kNone[8] = {};
  // An all-zero identity is refused before the list is read, so a zeroed entry there can't match.
  if (std::memcmp(id, kNone, 8) == 0) return false;
  DALPropHandle h{};
  DALPropValue v{};
  constexpr const char *kDevice = "/secboot/fuse_write";
  // The second lookup runs only if the first finds no such device. A device found first but with a
  // bad app_ids property is a refusal, not a reason to try the other.
  if ((DAL_GetPropHandleByNameInDir(kDevice, &h, 3) != 0 && DAL_GetPropHandleByName(kDevice, &h) != 0) ||
      DAL_GetPropValue(&h, "app_ids", 0, &v) != 0 || v.type != DAL_VALUE_BYTES || v.value == 0 || v.length == 0 ||
      v.length % 8 != 0) {
    return false;
  }
  const auto *ids = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(v.value));
  for (uint32_t i = 0; i < v.length; i += 8) {
    if (std::memcmp(ids + i, id, 8) == 0) return true;
  }
  return false;
}

// Apps may set only the RPMB-provisioned bit of its row; the root-key,
// key, version and configuration rows are the kernel's alone.
bool zazez_fuse_write_row_allowed(uint32_t row, const uint32_t data[2]) {
  // The whole row value must be exactly {1, 0}; {3, 0} is refused although it includes the
  // permitted bit.
  return row == 0xA0138 && data != nullptr && data[0] == 1 && data[1] == 0;
}

int32_t sekra_sys_fuse_write_row(uint32_t row, const uint32_t *data, uint32_t value, uint32_t *status) {
  if (data == nullptr || status == nullptr) return -1;
  // A refusal returns -1 with ZFPROM_NOT_WRITABLE in status, whereas a driver failure returns 0
  // with the driver's code there.
  if (!zazez_fuse_write_caller_allowed() || !zazez_fuse_write_row_allowed(row, data)) {
    zazez_log(3, "(%x %lx)", 0x08000022u, static_cast<unsigned long>(row));
    *status = ZFPROM_NOT_WRITABLE;
    return -1;
  }
  return zazez_fuse_write(row, data, value, status);
}

void secboot_fuse_reset() {
  g_auth_read = false;
  g_auth = true;
  g_rollback_read = false;
  g_rollback = nullptr;
  g_rollback_count = 0;
}

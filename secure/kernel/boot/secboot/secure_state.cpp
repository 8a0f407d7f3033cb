/*
 * Checks a set of fuse rows against fixed rules and packs the outcome into a state word, where a
 * set bit marks a check that did not hold. The rule helpers read a row with the regions mapped and
 * compare masked bits; tz_get_secure_state runs them with the controller probe and the debug
 * override, and two SMC handlers deliver the word in registers or in a caller's buffer. The last
 * two functions program or replace a storage-encryption key from request parameters.
 */
#include "secure/kernel/boot/secboot/secure_state.h"

#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/crypto/ice/ice.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/drivers/fuse/zfprom.h"
#include "secure/kernel/port/port.h"

namespace {

// In these tables mask and expected value are equal, so a rule demands that each listed bit is 1
// and ignores the others. The zero row ends a table and is included in the count passed with it.
constexpr tz_fuse_rule kDebugDisable[] = {{0xA4150, 0, 0x0207F8FE, 0, 0x0207F8FE}, {0, 0, 0, 0, 0}};
constexpr tz_fuse_rule kVersionField[] = {{0xA4150, 0, 0x00780000, 0, 0x00780000}, {0, 0, 0, 0, 0}};
constexpr tz_fuse_rule kHashUnprogrammed[] = {{0xA4410, 0x05400000, 0, 0x05400000, 0}, {0, 0, 0, 0, 0}};
// Used in place of kHashUnprogrammed once the hash rows hold data. It asks for one more bit of
// 0xA4410 (0x00800000) and for the top bit of each hash row, which lies outside the 7 hash bytes.
constexpr tz_fuse_rule kHashProgrammed[] = {{0xA4410, 0x05C00000, 0, 0x05C00000, 0},
                                            {0xA41E0, 0, 0x80000000, 0, 0x80000000},
                                            {0xA41E8, 0, 0x80000000, 0, 0x80000000},
                                            {0xA41F0, 0, 0x80000000, 0, 0x80000000},
                                            {0xA41F8, 0, 0x80000000, 0, 0x80000000},
                                            {0, 0, 0, 0, 0}};
constexpr tz_fuse_rule kAntiRollback[] = {{0xA4130, 0x400, 0x01F82C44, 0x400, 0x01F82C44}, {0, 0, 0, 0, 0}};
constexpr tz_fuse_rule kRpmbProvisioned[] = {{0xA4138, 1, 0, 1, 0}, {0, 0, 0, 0, 0}};

void map_all() {
  for (uint32_t r : {0u, 2u, 1u, 3u}) zazez_hw_region_map(r);
}
void unmap_all() {
  for (uint32_t r : {0u, 2u, 1u, 3u}) zazez_hw_region_unmap(r);
}

void log_values(uint32_t code, uint32_t tag, uint32_t row, const uint32_t w[2], const tz_fuse_rule &r) {
  zazez_log(5, "(%x %lx %lx %lx %lx %lx %lx %lx %lx %lx)", code, static_cast<unsigned long>(tag),
            static_cast<unsigned long>(row), static_cast<unsigned long>(w[0]), static_cast<unsigned long>(w[1]), 0ul,
            static_cast<unsigned long>(r.mask_lo), static_cast<unsigned long>(r.mask_hi),
            static_cast<unsigned long>(r.expected_lo), static_cast<unsigned long>(r.expected_hi));
}

// A null rule, a zero row and a failed read all return false, so both field tests count an
// unreadable fuse as a mismatch.
bool read_rule_row(const tz_fuse_rule *rule, uint32_t w[2]) {
  if (rule == nullptr) {
    zazez_log(3, "(%x %lx)", 0x06000038u, 1ul);
    return false;
  }
  if (rule->row == 0) {
    zazez_log(3, "(%x %lx)", 0x06000039u, 2ul);
    return false;
  }
  const int32_t rc = tz_fuse_read_locked(rule->row, w);
  if (rc != 0) {
    zazez_log(3, "(%x %lx %lx %lx %lx %lx)", 0x0600003Bu, 193ul, static_cast<unsigned long>(rule->row),
              static_cast<unsigned long>(w[0]), static_cast<unsigned long>(w[1]), static_cast<unsigned long>(rc));
    return false;
  }
  return true;
}

// Status 1 means keep waiting. Starting from 1 makes a status that is never updated run through
// all 10000 polls and fail; a value other than 0 or 1 ends the wait at once, also as a failure.
bool probe_wait() {
  uint32_t s = 1;
  for (uint32_t i = 0; i < 10000; ++i) {
    zfprom_hal_blow_status(&s);
    if (s != 1) break;
  }
  return s == 0;
}

// The fuse controller answers a write-and-read-back probe.
bool controller_probe() {
  map_all();
  // The chain stops at the first failure, so no write is issued until the previous wait has ended
  // with status 0.
  bool ok = probe_wait() && zfprom_hal_write_word(0xA2050, 1) == 0 && probe_wait() &&
            zfprom_hal_write_word(0xA2054, 0) == 0 && probe_wait();
  uint32_t status = 0;
  zfprom_hal_blow_status(&status);
  unmap_all();
  if (!ok) {
    zazez_log(3, "(%x %lx %lx %lx %lx %lx)", 0x0600003Du, 225ul, 0xA2050ul, 1ul, 0ul, static_cast<unsigned long>(status));
    return false;
  }
  // Polled after unmap_all because tz_fuse_field_nonzero maps and unmaps the same regions itself.
  const tz_fuse_rule ready{0xA2050, 0, 0, 0, 0x400};
  const uint64_t start = zazez_timer_get_us();
  for (;;) {
    if (tz_fuse_field_nonzero(&ready)) return true;
    const uint64_t now = zazez_timer_get_us();
    // Gives up after 1000 microseconds, or at once if the clock still shows the start time, so a
    // stopped timer can't keep the loop running.
    if (now == start || now - start > 1000) return false;
  }
}

}  // namespace

int32_t tz_fuse_read_locked(uint32_t row, uint32_t out[2]) {
  map_all();
  const uint32_t rc = zfprom_read_raw_row(row, out);
  unmap_all();
  return static_cast<int32_t>(rc);
}

bool tz_fuse_field_equals(const tz_fuse_rule *r) {
  uint32_t w[2] = {};
  if (!read_rule_row(r, w)) return false;
  // A word whose mask is 0 is skipped. With mask and expected value 1, a word of 3 passes: 3 xor 1
  // is 2, and bit 0 of that is clear.
  const bool ok = (r->mask_lo == 0 || ((w[0] ^ r->expected_lo) & r->mask_lo) == 0) &&
                  (r->mask_hi == 0 || ((w[1] ^ r->expected_hi) & r->mask_hi) == 0);
  if (!ok) log_values(0x0600003A, 270, r->row, w, *r);
  return ok;
}

// One set bit under the mask is enough for a word, but both words must pass when both masks are
// nonzero. The expected values are only logged.
bool tz_fuse_field_nonzero(const tz_fuse_rule *r) {
  uint32_t w[2] = {};
  if (!read_rule_row(r, w)) return false;
  const bool ok = (r->mask_lo == 0 || (w[0] & r->mask_lo) != 0) && (r->mask_hi == 0 || (w[1] & r->mask_hi) != 0);
  if (!ok) log_values(0x0600003C, 313, r->row, w, *r);
  return ok;
}

bool tz_fuse_rules_all_match(const tz_fuse_rule *t, uint32_t count) {
  if (t == nullptr) {
    zazez_log(3, "(%x %lx)", 0x06000038u, 327ul);
    return false;
  }
  // An empty table is a failure, not a match with nothing to check.
  if (count == 0 || t[0].row == 0) return false;
  for (uint32_t i = 0; i < count && t[i].row != 0; ++i) {
    if (!tz_fuse_field_equals(&t[i])) return false;
  }
  return true;
}

// Looks at the same 7 bytes per row that secboot_hw_get_root_key_hash uses. An unreadable row
// counts as not programmed.
bool tz_root_hash_programmed() {
  for (uint32_t row : {0xA41E0u, 0xA41E8u, 0xA41F0u, 0xA41F8u}) {
    uint32_t w[2] = {};
    if (tz_fuse_read_locked(row, w) != 0 || w[0] == 0 || (w[1] & 0x00FFFFFF) == 0) return false;
  }
  return true;
}

bool tz_secure_state_fuse_rule_ok() {
  if (!tz_fuse_rules_all_match(kDebugDisable, 2)) return false;
  map_all();
  // Fails only when both fields are nonzero; either one alone is accepted.
  const bool both = (zazez_port_mmio_read32(0xA6060) & 0x03FFFC00) != 0 && (zazez_port_mmio_read32(0xA6064) & 0x1F) != 0;
  unmap_all();
  return !both;
}

// Returns 0 whenever out is valid, even if checks failed, so the caller must look at the word. No
// failed check stops the later ones: if just bits 4 and 5 fail, the word is 0x30.
int32_t tz_get_secure_state(uint64_t *out) {
  if (out == nullptr) {
    zazez_log(3, "(%x %lx)", 0x06000038u, 583ul);
    return -16;
  }
  *out = 0;
  uint32_t word = 0;
  const tz_fuse_rule seg2{0xA6030, 0, 0x20, 0, 0x20};
  const tz_fuse_rule seg1{0xA6034, 0x20, 0x20, 0x20, 0x20};
  bool auth = tz_fuse_field_equals(&seg2) && tz_fuse_field_equals(&seg1);
  const tz_fuse_rule bit4{0xA6030, 0, 0, 0, 0x10};
  // When this field is set, authentication counts as on only if the root hash rows are programmed
  // as well.
  if (auth && tz_fuse_field_nonzero(&bit4)) auth = tz_root_hash_programmed();
  if (!auth) word |= 1u << 0;
  if (!controller_probe()) word |= 1u << 1;
  if (!tz_secure_state_fuse_rule_ok()) word |= 1u << 2;
  if (!tz_fuse_rules_all_match(kVersionField, 2)) word |= 1u << 3;
  // The hash rows decide which rule table applies, so a device without a fused hash can still
  // pass. Bit 4 also needs the anti-rollback rule to hold.
  const bool hash_ok = tz_root_hash_programmed() ? tz_fuse_rules_all_match(kHashProgrammed, 6)
                                                 : tz_fuse_rules_all_match(kHashUnprogrammed, 2);
  if (!(hash_ok && tz_fuse_rules_all_match(kAntiRollback, 2))) word |= 1u << 4;
  if (!tz_fuse_rules_all_match(kRpmbProvisioned, 2)) word |= 1u << 5;
  // This bit is set when the override is absent, that is, when the call returns false.
  if (!zazez_boot_debug_override()) word |= 1u << 6;
  *out = word;
  return 0;
}

int32_t zazez_smc_get_secure_state(zazez_smc_result *res) {
  if (res == nullptr) return -18;
  uint64_t w = 0;
  const int32_t rc = tz_get_secure_state(&w);
  res->word[0] = static_cast<uint32_t>(w);
  res->word[1] = static_cast<uint32_t>(w >> 32);
  res->word[2] = 0;
  return rc;
}

// Writes 8 bytes however large len is. The target must pass both range checks before the state is
// computed, and it is left untouched on failure.
int32_t zazez_smc_get_secure_state_buf(uint64_t buf, uint64_t len, zazez_smc_result *) {
  if (buf == 0 || len < 8) return -16;
  if (!zazez_is_ns_range(buf, 8) || !zazez_is_range_in_ddr(buf, len)) return -18;
  uint64_t w = 0;
  const int32_t rc = tz_get_secure_state(&w);
  if (rc != 0) return rc;
  void *p = zazez_port_phys_ptr(buf, 8);
  if (p == nullptr) return -18;
  std::memcpy(p, &w, 8);
  return 0;
}

// Both sizes must be exactly 32, because the fixed local buffers and the range checks rely on it.
// The key is programmed from these copies, not from the caller's memory.
int32_t tzbps_es_set_ice_key(uint64_t index, uint64_t key, uint64_t key_size, uint64_t salt, uint64_t salt_size,
                             zazez_smc_result *) {
  if (key == 0 || key_size != 32 || salt == 0 || salt_size != 32) {
    zazez_log(3, "%s", "tzbps_es_set_ice_key: invalid request parameter(s)\n");
    return -16;
  }
  if (!zazez_is_ns_range(key, 32) || !zazez_is_ns_range(salt, 32)) {
    zazez_log(3, "%s", "tzbps_es_set_ice_key: invalid buf\n");
    return -18;
  }
  uint8_t k[32], s[32];
  std::memcpy(k, zazez_port_phys_ptr(key, 32), 32);
  std::memcpy(s, zazez_port_phys_ptr(salt, 32), 32);
  const int32_t rc = zazez_ice_program_key(static_cast<uint32_t>(index), k, s);
  std::memset(k, 0, sizeof(k));
  std::memset(s, 0, sizeof(s));
  return rc;
}

// Clearing goes through the random-key call, so the slot is given a new key rather than being
// emptied.
int32_t zazez_smc_es_clear_ice_key(uint64_t index, zazez_smc_result *) {
  return zazez_ice_program_random_key(static_cast<uint32_t>(index));
}

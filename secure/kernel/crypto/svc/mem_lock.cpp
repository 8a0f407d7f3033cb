/*
 * Closes off DDR areas from a fixed table, opens them again, and programs fuse rows for the normal
 * world. Locking sets the MPU partition, leaves a fresh random key in a record in physical memory
 * and then turns on the secure region. Unlocking reads that record back, and a matching key undoes
 * the partition and the region and erases the record. A wrong key is counted and replaced. Both
 * directions share the area table and the failure counters.
 */
#include "secure/kernel/crypto/svc/mem_lock.h"

#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/drivers/fuse/zfprom.h"
#include "secure/kernel/port/port.h"

namespace {

struct lock_area {
  uint8_t partition;  // 0: row not in use
  uint64_t key_record;
  uint8_t region_id;
  uint32_t read_mask;
  uint32_t write_mask;
};
// Only index 1 describes an area; rows 0 and 2 have partition 0, so check_args refuses them with
// -16. This table and g_failed both have three entries, matching the index > 2 test there.
constexpr lock_area kAreas[3] = {{0, 0, 0, 0, 0}, {8, 0x866FE064, 11, 0x20, 0x20}, {0, 0, 0, 0, 0}};
uint32_t g_failed[3] = {};

// Key record: {u8 index; pad; u32 start; u32 size; u32 key}; the key's low
// byte sits where the record's key byte always was.
constexpr uint32_t kRecordSize = 16;

void log_text(const char *t) { zazez_log(3, "%s", t); }

int32_t check_args(uint32_t index, uint64_t start, uint32_t size) {
  // Testing the index first keeps the table access in bounds. Below, a start of 0x80001800 leaves
  // 0x800 after the mask and gets -18, since only whole 4 KiB pages are taken.
  if (index > 2 || kAreas[index].partition == 0) return -16;
  if (size == 0 || (start & 0xFFF) != 0 || (size & 0xFFF) != 0) return -18;
  return 0;
}

uint8_t *key_record(const lock_area &a) {
  // Drops cached copies first, so that unlocking reads the key from memory and not from a stale
  // line.
  zazez_dcache_inval_region(a.key_record, kRecordSize);
  return static_cast<uint8_t *>(zazez_port_phys_ptr(a.key_record, kRecordSize));
}

bool draw_key(uint32_t *key) {
  // A key of zero would read as "no key"; draw again.
  for (int i = 0; i < 4; ++i) {
    if (zazez_prng_getdata(key, 4) != 4) return false;
    if (*key != 0) return true;
  }
  return false;
}

}  // namespace

int32_t zazez_mem_lock_area(uint32_t index, uint64_t start, uint32_t size) {
  int32_t rc = check_args(index, start, size);
  if (rc != 0) return rc;
  if (!zazez_is_ns_range(start, size)) return -1;
  const lock_area &a = kAreas[index];
  rc = ddr_mpu_config(3, a.partition, start, start + size, a.read_mask, a.write_mask);
  if (rc != 0) {
    log_text("Couldn't lock area");
    return rc;
  }
  uint8_t *r = key_record(a);
  if (r == nullptr) {
    log_text("Secure channel error");
    return -18;
  }
  uint32_t key = 0;
  if (!draw_key(&key)) {
    log_text("Secure channel error");
    return -1;
  }
  // The fill also zeroes the pad bytes 1 to 3. The flush below pushes the record out of the cache
  // for a reader of physical memory.
  std::memset(r, 0, kRecordSize);
  r[0] = static_cast<uint8_t>(index);
  const uint32_t s32 = static_cast<uint32_t>(start);
  std::memcpy(r + 4, &s32, 4);
  std::memcpy(r + 8, &size, 4);
  std::memcpy(r + 12, &key, 4);
  zazez_dcache_flush_region(a.key_record, kRecordSize);
  g_failed[index] = 0;
  if (zazez_secure_region_set(zazez_secure_region_table(), a.region_id, start, start + size) != 0) {
    zazez_log(3, "(%x)", 0x0100006Eu);
    return -1;
  }
  if (zazez_secure_region_enable(zazez_secure_region_table(), a.region_id) != 0) {
    zazez_log(3, "(%x)", 0x0100006Fu);
    return -1;
  }
  // The rand field is printed as a constant 0, so this line does not put the key in the log.
  zazez_log(3, "subsystem id=%d Phys Base: 0x%x, Size: 0x%x, rand=%d perm =0x%x : 0x%x", index, s32, size, 0,
            a.read_mask, a.write_mask);
  log_text("Locking is successful");
  return 0;
}

int32_t zazez_mem_unlock_area(uint32_t index, uint64_t start, uint32_t size, uint32_t key) {
  const int32_t bad = check_args(index, start, size);
  if (bad != 0) {
    log_text("Invalid Input");
    return bad;
  }
  const lock_area &a = kAreas[index];
  // The region query takes an inclusive end: the area's last byte.
  if (!zazez_is_range_in_secure_region(a.region_id, start, size - 1)) {
    log_text("range is not protected");
    return -1;
  }
  uint8_t *r = key_record(a);
  if (r == nullptr) {
    log_text("Invalid auth key received");
    return -18;
  }
  // Too many wrong keys: the area stays locked until the next boot.
  if (g_failed[index] >= ZAZEZ_UNLOCK_ATTEMPTS) {
    log_text("Invalid auth key received");
    return -16;
  }
  uint32_t stored = 0;
  std::memcpy(&stored, r + 12, 4);
  // A stored zero means no key is held, so passing 0 does not match an erased record.
  if (stored == 0 || stored != key) {
    // Each miss raises the count and draws a new key, so the next guess faces a different draw.
    // With a limit of 3, the third miss takes the counter to 3 and the following call is refused
    // above, even with the right key.
    ++g_failed[index];
    uint32_t fresh = 0;
    const bool drawn = draw_key(&fresh);
    std::memcpy(r + 12, &fresh, 4);
    zazez_dcache_flush_region(a.key_record, kRecordSize);
    log_text("Invalid auth key received");
    return drawn ? -16 : -1;
  }
  int32_t rc = zazez_mpu_clear_partition(3, a.partition);
  if (rc != 0) {
    log_text("Could not lock area");
    return rc;
  }
  if (zazez_secure_region_disable(zazez_secure_region_table(), a.region_id) != 0) {
    zazez_log(3, "(%x)", 0x01000070u);
    rc = -1;
  }
  std::memset(r, 0, kRecordSize);
  zazez_dcache_flush_region(a.key_record, kRecordSize);
  g_failed[index] = 0;
  log_text("Unlocked successfully");
  return rc;
}

void zazez_mem_lock_reset() { std::memset(g_failed, 0, sizeof(g_failed)); }

int32_t zazez_smc_mem_lock_area(uint64_t index, uint64_t start, uint64_t size, zazez_smc_result *) {
  // Wide values are refused, not cut: 0x100000001 would otherwise become index 1, a real area.
  if (index > 0xFFFFFFFFu || size > 0xFFFFFFFFu) return -16;
  return zazez_mem_lock_area(static_cast<uint32_t>(index), start, static_cast<uint32_t>(size));
}

int32_t zazez_smc_mem_unlock_area(uint64_t index, uint64_t start, uint64_t size, uint64_t key, zazez_smc_result *) {
  if (index > 0xFFFFFFFFu || size > 0xFFFFFFFFu || key > 0xFFFFFFFFu) return -16;
  return zazez_mem_unlock_area(static_cast<uint32_t>(index), start, static_cast<uint32_t>(size),
                               static_cast<uint32_t>(key));
}

bool zazez_fuse_row_kernel_owned(uint32_t row) {
  // Dropping bit 0x4000 gives both forms of an address the same answer: 0xA4130 becomes 0xA0130
  // and is owned. The ranges exclude their upper end, so 0xA0150 is not.
  const uint32_t raw = row & ~0x4000u;
  return (raw >= 0xA0130 && raw < 0xA0150) || (raw >= 0xA01E0 && raw < 0xA0208) || raw == 0xA0410;
}

int32_t zazez_smc_fuse_write_row(uint64_t row, uint64_t buf, uint64_t size, uint64_t, zazez_smc_result *res) {
  if (res == nullptr) return -18;
  auto answer = [res](int32_t v) {
    res->word[0] = static_cast<uint64_t>(static_cast<int64_t>(v));
    res->word[1] = 0;
    res->word[2] = 0;
  };
  if (buf == 0) return -16;
  if (size < 8 || !zazez_is_ns_range(buf, size)) return -18;
  zazez_dcache_inval_region(buf, 8);
  // Only a row of the raw fuse window that the kernel does not keep for
  // itself: the address must start a row, never the key, version or
  // permission rows.
  if (row > 0xFFFFFFFFu || zfprom_check_address(static_cast<uint32_t>(row)) != 0 ||
      zfprom_check_row_start(static_cast<uint32_t>(row)) != 0 || (row & 0x4000) != 0 ||
      zazez_fuse_row_kernel_owned(static_cast<uint32_t>(row))) {
    zazez_log(3, "(%x %lx)", 0x08000023u, static_cast<unsigned long>(row));
    answer(-16);
    return -16;
  }
  if (zazez_late_boot_flag()) {
    answer(-2);
    return -2;
  }
  // The row is programmed from this local copy, so a later change to the caller's buffer cannot
  // alter the data being written.
  uint32_t data[2] = {};
  const void *p = zazez_port_phys_ptr(buf, 8);
  if (p == nullptr) return -18;
  std::memcpy(data, p, 8);
  zazez_hw_region_map(0);
  zazez_hw_region_map(2);
  zazez_hw_region_map(1);
  const uint32_t status = zfprom_write_row_with_rail(static_cast<uint32_t>(row), data);
  zazez_hw_region_unmap(0);
  zazez_hw_region_unmap(2);
  zazez_hw_region_unmap(1);
  // The write's status travels in word 0 while the call itself returns 0, so a caller has to look
  // at both.
  answer(static_cast<int32_t>(status));
  return 0;
}

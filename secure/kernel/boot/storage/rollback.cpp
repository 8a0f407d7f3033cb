/*
 * Answers and raises the minimum version of an image type, choosing the store by the type number:
 * a thermometer of fuse bits shared by seven types, an RPMB table for types 12 and -2, or
 * separately raised fuse versions for further types. Table calls open the device and partition on
 * demand, allocate one heap buffer and work on that RAM copy, which is written back whole. Reading
 * must come before raising: zazez_rollback_get_version creates the table and an app's entry, while
 * zazez_rollback_set_version fails without them. The SMC handlers and the boot update loop build
 * on these two.
 */
#include "secure/kernel/boot/pil/pil.h"
#include "secure/kernel/boot/storage/rollback.h"

#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/secboot/fuse_version.h"
#include "secure/kernel/boot/secboot/secboot_fuse.h"
#include "secure/kernel/boot/storage/rpmb.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

namespace {

// With a 32-byte header and 12 bytes an entry, 82 entries end at byte 1016, inside the 1024 bytes
// the buffer has at least; one more would end at 1028.
constexpr uint32_t kMaxEntries = 82;

struct cached {
  bool done;
  bool value;
};
cached g_fuse_on = {}, g_rpmb_on = {};

// Zero means not open yet; zazez_rollback_rpmb_open fills whichever of the two is still zero.
uint64_t g_dev = 0, g_part = 0;
// Layout in bytes: entry count at 4, magic at 8, the version of type -2 at 12, entries from 32 on.
// An entry is 8 bytes of identifier and 4 of version.
uint8_t *g_table = nullptr;
uint32_t g_size = 0, g_sectors = 0;
// Set by zazez_rollback_get_version alone. Until then zazez_rollback_set_version reads the table
// from the device again on each call.
bool g_loaded = false;

// The application identifier of the last secure-app image the image loader
// authenticated: versions of type 12 are kept per identifier.
const uint8_t *current_id() { return zazez_pil_app_id(); }

void log_e(uint32_t code, int64_t err) {
  zazez_log(3, "(%x %lx)", code, static_cast<unsigned long>(err));
}

uint32_t u32(uint32_t off) {
  uint32_t v = 0;
  std::memcpy(&v, g_table + off, 4);
  return v;
}
void set_u32(uint32_t off, uint32_t v) { std::memcpy(g_table + off, &v, 4); }

// These types share one thermometer, so raising the version of one raises it for all seven.
bool fuse_kept(int32_t t) {
  return t == 4 || t == 13 || t == 14 || t == 15 || t == 16 || t == 20 || t == 24;
}

bool rpmb_conditions() {
  return zazez_rollback_rpmb_fuse_enabled() && !zazez_boot_debug_override() &&
         zazez_rpmb_fuse_state() == 1;
}

bool id_zero() {
  const uint8_t *id = current_id();
  for (uint32_t i = 0; i < 8; ++i) {
    const uint8_t b = id[i];
    if (b != 0) return false;
  }
  return true;
}

// The version is the number of set bits: 6 in the first mask and 18 in the second, so at most 24.
// Version 9 shows as 6 low bits and 3 high ones.
uint32_t thermometer() {
  if (!zazez_rollback_fuse_enabled()) return 0;
  return zazez_popcount32(zazez_fuse_read_a4138_hi() & 0xFC000000u) +
         zazez_popcount32(zazez_fuse_read_a413c_lo() & 0x0003FFFFu);
}

// Can be called again at no cost once both handles are set. When opening gives -4, the partition
// is added and opened once more; other errors go straight back to the caller.
int32_t zazez_rollback_rpmb_open() {
  if (g_dev != 0 && g_part != 0) return 0;
  int32_t rc = 0;
  if (g_dev == 0) {
    rc = zazez_rpmb_init(3, 0, &g_dev);
    if (rc != 0) return rc;
  }
  rc = zazez_rpmb_open_partition(&g_dev, 0, &g_part);
  if (rc == -4) {
    rc = zazez_rpmb_add_partition(&g_dev, 0, 4);
    if (rc == 0) rc = zazez_rpmb_open_partition(&g_dev, 0, &g_part);
  }
  return rc;
}

int32_t zazez_rollback_alloc_buffer() {
  if (g_table != nullptr) return 0;
  uint8_t info[32] = {};
  const int32_t rc = zazez_rpmb_get_device_info(&g_dev, info);
  uint32_t sector = 0;
  std::memcpy(&sector, info + 20, 4);
  // A zero sector size must stop here, because the rounding below divides by it.
  if (rc != 0 || sector == 0) {
    log_e(0x0800002f, rc != 0 ? rc : -1);
    return -1;
  }
  // Rounds 1024 up to whole sectors, as the table is read and written by sector: 512 gives 1024
  // bytes in 2 sectors, 4096 gives 4096 bytes in 1.
  const uint32_t size = (1024 + sector - 1) / sector * sector;
  g_table = static_cast<uint8_t *>(zazez_malloc(size));
  if (g_table == nullptr) return -15;
  g_size = size;
  g_sectors = size / sector;
  return 0;
}

int32_t write_table() { return zazez_rpmb_write_blocks(&g_part, 0, g_sectors, g_table); }

// The table's own RPMB calls use the kernel's partition 0.
struct internal_calls {
  internal_calls() { zazez_rpmb_set_kernel_internal(1); }
  // Runs on every return path of the enclosing call, so an early error return cannot leave the
  // mode switched on.
  ~internal_calls() { zazez_rpmb_set_kernel_internal(0); }
};

int32_t find_entry() {
  const uint32_t n = u32(4);
  // The second bound keeps the search inside the buffer even if the stored count is too large.
  for (uint32_t i = 0; i < n && i < kMaxEntries; ++i) {
    if (std::memcmp(g_table + 32 + 12 * i, current_id(), 8) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

bool zazez_rollback_fuse_enabled() {
  // The first answer is kept until zazez_rollback_reset, so a later change of the fuse or of the
  // authentication state goes unseen.
  if (!g_fuse_on.done)
    g_fuse_on = {true, zazez_fuse_read_a4154_bit21() != 0 && zazez_secboot_auth_enabled(1)};
  return g_fuse_on.value;
}

bool zazez_rollback_rpmb_fuse_enabled() {
  if (!g_rpmb_on.done)
    g_rpmb_on = {true, zazez_fuse_read_a4154_bit20() != 0 && zazez_secboot_auth_enabled(1)};
  return g_rpmb_on.value;
}

uint32_t zazez_rollback_fuse_low_bits() { return 6; }

namespace {
// Reads both words first and adds to them, so bits already blown stay set and a lower version
// changes nothing. Callers must keep first_bit + count at 32 or less.
int32_t blow_first_bits(uint32_t word, uint32_t first_bit, uint32_t count) {
  uint32_t w[2] = {};
  uint32_t status = 0;
  zazez_fuse_read(0xA4138, 1, w, &status);
  if (status != 0) {
    zazez_log(3, "(%x)", 0x08000021u);
    return -1;
  }
  // For version 3, count is 3 from bit 26, which adds 0x1C000000 to word 0.
  for (uint32_t i = 0; i < count; ++i) w[word] |= 1u << (first_bit + i);
  zazez_fuse_write(0xA0138, w, 64000, &status);
  if (status != 0) {
    zazez_log(3, "(%x)", 0x08000005u);
    return -1;
  }
  return 0;
}
}  // namespace

int32_t zazez_fuse_blow_rollback_low(uint32_t v) {
  if (v == 0) return 0;
  return blow_first_bits(0, 26, v < 6 ? v : 6);
}

int32_t zazez_fuse_blow_rollback_high(uint32_t n) {
  if (n == 0) return 0;
  return blow_first_bits(1, 0, n < 18 ? n : 18);
}

int32_t zazez_rollback_get_version(int32_t t, uint32_t *out) {
  if (out == nullptr) return -16;
  if (t < -2 || t > 24) return -4;
  if (fuse_kept(t)) {
    *out = thermometer();
    return 0;
  }
  if (t != 12 && t != -2) return -4;
  *out = 0;
  if (t == 12) {
    // Without these conditions type 12 reports version 0 as a success and the table is left alone.
    if (!rpmb_conditions()) return 0;
    if (id_zero()) return -1;
  }
  internal_calls internal;
  if (!g_loaded) {
    int32_t rc = zazez_rollback_rpmb_open();
    if (rc != 0) {
      log_e(0x08000011, rc);
      return rc;
    }
    rc = zazez_rollback_alloc_buffer();
    if (rc != 0) {
      log_e(0x0800002e, rc);
      return rc;
    }
    std::memset(g_table, 0, g_size);
    rc = zazez_rpmb_read_blocks(&g_part, 0, g_sectors, g_table);
    if (rc != 0) {
      log_e(0x08000012, rc);
      return rc;
    }
    g_loaded = true;
    // A partition without the magic gets a new table holding one entry, the current identifier
    // with version 0.
    if (u32(8) != ZAZEZ_RPMB_TABLE_MAGIC) {
      std::memset(g_table, 0, g_size);
      set_u32(0, 1);
      set_u32(4, 1);
      set_u32(8, ZAZEZ_RPMB_TABLE_MAGIC);
      std::memcpy(g_table + 32, current_id(), 8);
      rc = write_table();
      if (rc != 0) {
        log_e(0x08000013, rc);
        return rc;
      }
    }
  }
  if (u32(4) > kMaxEntries) return -1;
  if (t == -2) {
    *out = u32(12);
    return 0;
  }
  const int32_t i = find_entry();
  if (i >= 0) {
    *out = u32(32 + 12 * static_cast<uint32_t>(i) + 8);
    return 0;
  }
  const uint32_t n = u32(4);
  if (n >= kMaxEntries) {
    zazez_log(3, "(%x)", 0x08000015u);
    return -1;
  }
  // The new entry goes right behind the last one: with n = 1 it starts at byte 44 and its version
  // is at 52. The count rises once the entry is filled.
  std::memcpy(g_table + 32 + 12 * n, current_id(), 8);
  set_u32(32 + 12 * n + 8, 0);
  set_u32(4, n + 1);
  const int32_t rc = write_table();
  if (rc != 0) {
    uint32_t lo = 0, hi = 0;
    std::memcpy(&lo, current_id(), 4);
    std::memcpy(&hi, current_id() + 4, 4);
    log_e(0x08000013, lo);
    log_e(0x08000013, hi);
    log_e(0x08000013, rc);
    return rc;
  }
  return 0;
}

int32_t zazez_rollback_set_version(int32_t t, uint32_t v) {
  if (t > 511) {
    if (t != 512) return -4;
    return zazez_fuse_version_raise(512, v) != 0 ? -1 : 0;
  }
  if (t < -2 || t > 24) return -4;
  if (fuse_kept(t)) {
    if (!zazez_rollback_fuse_enabled()) return 0;
    const int32_t rc = zazez_fuse_blow_rollback_low(v);
    if (rc != 0) return rc;
    // Versions above 6 spill into the second word: 9 blows all 6 low bits, then 3 high ones.
    // Anything above 24 ends at 24.
    if (v > zazez_rollback_fuse_low_bits())
      return zazez_fuse_blow_rollback_high(v - zazez_rollback_fuse_low_bits());
    return 0;
  }
  if (t == 0 || t == 5 || t == 7 || t == 9 || t == 10 || t == 21 || t == 22) {
    return zazez_fuse_version_raise(static_cast<uint32_t>(t), v) != 0 ? -1 : 0;
  }
  if (t != 12 && t != -2) return -4;
  if (t == 12) {
    if (!rpmb_conditions()) return 0;
    if (id_zero()) return -2;
  }
  internal_calls internal;
  int32_t rc = zazez_rollback_rpmb_open();
  if (rc != 0) {
    log_e(0x08000017, rc);
    return rc;
  }
  rc = zazez_rollback_alloc_buffer();
  if (rc != 0) {
    log_e(0x0800002e, rc);
    return rc;
  }
  if (!g_loaded) {
    std::memset(g_table, 0, g_size);
    rc = zazez_rpmb_read_blocks(&g_part, 0, g_sectors, g_table);
    if (rc != 0) {
      log_e(0x08000024, rc);
      return -1;
    }
    // Raising never creates a table; a missing magic is an error here, unlike in
    // zazez_rollback_get_version.
    if (u32(8) != ZAZEZ_RPMB_TABLE_MAGIC) return -3;
    if (u32(4) >= kMaxEntries + 1) {
      log_e(0x08000019, -23);
      return -23;
    }
  }
  // A stored version never goes down: an older image or store must not
  // lower the minimum it is checked against.
  if (t == -2) {
    if (v > u32(12)) set_u32(12, v);
    rc = write_table();
    if (rc != 0) log_e(0x08000018, rc);
    return rc;
  }
  const int32_t i = find_entry();
  if (i < 0) {
    uint32_t lo = 0, hi = 0;
    std::memcpy(&lo, current_id(), 4);
    std::memcpy(&hi, current_id() + 4, 4);
    log_e(0x0800001b, lo);
    log_e(0x0800001b, hi);
    log_e(0x0800001b, 0);
    return -1;
  }
  const uint32_t off = 32 + 12 * static_cast<uint32_t>(i) + 8;
  if (v > u32(off)) set_u32(off, v);
  rc = write_table();
  if (rc != 0) log_e(0x0800001a, rc);
  return rc;
}

int32_t zazez_smc_get_rollback_version(uint64_t type, zazez_smc_result *res) {
  auto t = static_cast<int32_t>(static_cast<uint32_t>(type));
  int32_t rc = 0;
  uint32_t version = 0;
  if (res == nullptr) {
    rc = -18;
  } else if (t == -2 || t == -1 || t == 12) {
    // Types kept in the RPMB table, and -1, are refused to SMC callers. Only the low 32 bits of
    // the argument count, so 0xFFFFFFFE is -2.
    rc = -16;
  } else if (zazez_rollback_get_version(t, &version) == 0) {
    rc = 0;
  } else {
    // Reached when the lookup above fails, for example with -4 for a type it does not keep. The
    // region is mapped just for this read and unmapped whatever the result.
    zazez_hw_region_map(2);
    const uint32_t r = secboot_get_anti_rollback_version(static_cast<uint32_t>(t), &version);
    zazez_hw_region_unmap(2);
    rc = r == 0 ? 0 : -1;
  }
  if (rc == 0) {
    res->word[0] = version;
    res->word[1] = 0;
    res->word[2] = 0;
    return 0;
  }
  zazez_log(3, "(%x %lx %lx)", 0x03000062u, static_cast<unsigned long>(static_cast<int64_t>(t)),
            static_cast<unsigned long>(static_cast<int64_t>(rc)));
  return rc;
}

int32_t zazez_smc_get_rollback_version_2(uint64_t type, zazez_smc_result *res) {
  return zazez_smc_get_rollback_version(type, res);
}

// Stops at the first image that fails; images before it keep their raised versions. Images without
// rollback data are skipped.
int32_t zazez_boot_rollback_update() {
  if (!zazez_secboot_auth_enabled(1) || zazez_boot_image_count() == 0) return 0;
  for (uint32_t i = 0; i < zazez_boot_image_count(); ++i) {
    uint32_t type = 0, version = 0;
    if (!zazez_boot_image_rollback(i, &type, &version)) continue;
    const int32_t rc = zazez_rollback_set_version(static_cast<int32_t>(type), version);
    if (rc != 0) {
      zazez_log(3, "(%x %lx %lx %lx)", 0x06000033u,
                static_cast<unsigned long>(static_cast<int64_t>(rc)),
                static_cast<unsigned long>(type), static_cast<unsigned long>(version));
      return -1;
    }
  }
  return 0;
}

void zazez_rollback_reset() {
  g_fuse_on = {};
  g_rpmb_on = {};
  g_dev = g_part = 0;
  if (g_table != nullptr) zazez_free(g_table);
  g_table = nullptr;
  g_size = g_sectors = 0;
  g_loaded = false;
}

/*
 * Reads and raises fuse state: root certificate indexes and per-image version fields, where a
 * version is the number of blown bits. zazez_fuse_version_raise finds the field for an image type,
 * counts its bits, then programs and reads back word by word through blow_word and
 * zazez_fuse_word_read. Fuses are read and written as 8-byte rows of two words, so word addresses
 * are split into a row and a half. The table of fields is copied into g_fields on first use, and
 * the copy keeps the highest version asked for until zazez_fuse_version_reset.
 */
#include "secure/kernel/boot/secboot/fuse_version.h"

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/port/port.h"

namespace {

// Fills unused image type slots.
constexpr uint32_t kNone = 0x7FFFFFFF;
constexpr uint64_t kEnable = 0xA4154;
constexpr uint32_t kEnableMask = 0x80000;

#define F(t, fa, fm, fs, la, lm, ls) {{t, 0, kNone, kNone, 0}, kEnable, kEnableMask, fa, fm, fs, la, lm, ls, 0}
// A mask must be one solid run of bits and its shift the position of the lowest one, as the raise
// builds a run from there. Masks in the same word must not overlap, and they also leave room for
// the root indexes: the top byte of 0xA0144 and the low byte of 0xA014C.
const zazez_fuse_version_field kFields[7] = {
    {{0, kNone, kNone, 0, 0}, kEnable, kEnableMask, 0xA0138, 0xFFE, 1, 0, 0, 0, 0},
    F(7, 0xA0138, 0x3FFF000, 12, 0, 0, 0),
    F(21, 0xA0144, 0xFFF000, 12, 0, 0, 0),
    F(10, 0xA0144, 0xFF0, 4, 0, 0, 0),
    F(9, 0xA013C, 0xFFFC0000, 18, 0xA0144, 0xF, 0),
    F(5, 0xA014C, 0xFFE000, 13, 0, 0, 0),
    F(512, 0xA014C, 0x1F00, 8, 0, 0, 0),
};
#undef F
zazez_fuse_version_field g_fields[7];
bool g_fields_ready = false;

// Copying again after a reset puts every target back to 0. Entries are overwritten in place, so
// pointers from zazez_fuse_version_find stay valid.
zazez_fuse_version_field *fields() {
  if (!g_fields_ready) {
    for (uint32_t i = 0; i < 7; ++i) g_fields[i] = kFields[i];
    g_fields_ready = true;
  }
  return g_fields;
}

// Puts the index in the low nibble and its complement in the high one: 3 becomes 0xC3. Each code
// has exactly four bits set, so setting further bits never turns one valid code into another.
uint8_t encode_index(uint32_t i) { return static_cast<uint8_t>((i & 0xF) | (((i ^ 0xF) & 0xF) << 4)); }

void log3(uint32_t code, uint32_t tag, uint32_t status) {
  zazez_log(3, "(%x %lx %lx)", code, static_cast<unsigned long>(tag), static_cast<unsigned long>(status));
}

uint32_t popcount(uint32_t v) { return static_cast<uint32_t>(__builtin_popcount(v)); }

// Reads, ORs in and programs back one fuse word.
uint32_t blow_word(uint64_t address, uint32_t wanted) {
  uint32_t region = 0;
  if (zazez_fuse_addr_region(address, &region) != 0) {
    log3(0x05000046, 1, FUSE_VER_REGION);
    return FUSE_VER_REGION;
  }
  const uint64_t row = address & ~uint64_t{7};
  uint32_t w[2] = {};
  uint32_t status = 0;
  zazez_fuse_read(row, region, w, &status);
  if (status != 0) {
    log3(0x05000047, 2, status);
    return FUSE_VER_READ;
  }
  // Bit 2 of the address picks the half: 0xA0144 is word 1 of row 0xA0140. The OR keeps what was
  // read, so the write repeats the bits already blown in both words.
  w[(address & 4) != 0 ? 1 : 0] |= wanted;
  zazez_fuse_write(row, w, 0, &status);
  if (status != 0) {
    log3(0x05000048, 3, status);
    return FUSE_VER_WRITE;
  }
  return FUSE_VER_OK;
}

}  // namespace

// Both indexes are checked before either write. Index 0 means no change. If the modem write fails,
// the apps index is already programmed although the result is 1.
int32_t zazez_set_root_cert_index(uint32_t apps, uint32_t modem) {
  if (apps >= 16 || modem >= 16) {
    if (apps < 16) {
      zazez_log(3, "msa wrong root cert index: %u", modem);
    } else {
      zazez_log(3, "app wrong root cert index: %u", apps);
    }
    return 1;
  }
  uint32_t status = 0;
  if (apps != 0) {
    // Index 3 gives 0xC3000000 here, while the modem row below takes the same code in its low
    // byte, as 0x000000C3.
    const uint32_t w[2] = {0, uint32_t{encode_index(apps)} << 24};
    zazez_fuse_write(0xA0140, w, 0, &status);
    if (status != 0) {
      zazez_log(3, "app's swtiching root index failed: (0x%X, 0x%X, 0x%X) (%u)", 0xA0140u, w[0], w[1], status);
      return 1;
    }
  }
  if (modem != 0) {
    const uint32_t w[2] = {0, encode_index(modem)};
    zazez_fuse_write(0xA0148, w, 0, &status);
    if (status != 0) {
      zazez_log(3, "msa's swtiching root index failed: (0x%X, 0x%X, 0x%X) (%u)", 0xA0148u, w[0], w[1], status);
      return 1;
    }
  }
  return 0;
}

int32_t zazez_program_root_cert_index() {
  uint32_t apps = 0, msa = 0;
  // Without configured indexes there is nothing to program, which counts as success.
  if (zazez_oem_root_cert_index(&apps, &msa) != 0) return 0;
  return zazez_set_root_cert_index(apps, msa);
}

// Copies the high word of row 0xA4148 to a physical address, which must be mappable for 4 bytes.
int32_t zazez_copy_fuse_word(uint64_t address) {
  uint32_t w[2] = {};
  uint32_t status = 0;
  zazez_fuse_read(0xA4148, 1, w, &status);
  if (status != 0) {
    zazez_log(3, "(%x)", 4u);
    return -1;
  }
  auto *p = static_cast<uint32_t *>(zazez_port_phys_ptr(address, 4));
  if (p == nullptr) return -1;
  *p = w[1];
  return 0;
}

int32_t zazez_publish_fuse_word() {
  uint64_t address = 0;
  if (zazez_oem_apdp_devcfg_ver_addr(&address) != 0 || address == 0) return 0;
  return zazez_copy_fuse_word(address);
}

// Upper bounds are exclusive, and addresses between the two ranges are refused. On failure *region
// is left as it was.
uint32_t zazez_fuse_addr_region(uint64_t a, uint32_t *region) {
  if (region == nullptr) return FUSE_VER_NULL;
  if (a >= 0xA0120 && a < 0xA2000) {
    *region = 0;
    return 0;
  }
  if (a >= 0xA4120 && a < 0xA6000) {
    *region = 1;
    return 0;
  }
  return FUSE_VER_REGION;
}

// *out is written only on success. For 0xA4154 the region is 1, the row 0xA4150 and the result its
// high word.
uint32_t zazez_fuse_word_read(uint64_t a, uint32_t *out) {
  if (a == 0 || out == nullptr) return FUSE_VER_NULL;
  uint32_t region = 0;
  if (zazez_fuse_addr_region(a, &region) != 0) return FUSE_VER_REGION;
  if ((a & 3) != 0) return FUSE_VER_MISALIGNED;
  uint32_t w[2] = {};
  uint32_t status = 0;
  zazez_fuse_read(a & ~uint64_t{7}, region, w, &status);
  if (status != 0) {
    zazez_log(3, "(%x %lx %lx %lx)", 0x05000047u, static_cast<unsigned long>(a), static_cast<unsigned long>(region),
              static_cast<unsigned long>(status));
    return FUSE_VER_READ;
  }
  *out = w[(a & 4) != 0 ? 1 : 0];
  return 0;
}

// The first entry in table order wins. Type 0 also appears as filler in the later entries, so the
// entry meant for it must stay first.
zazez_fuse_version_field *zazez_fuse_version_find(uint32_t type) {
  zazez_fuse_version_field *f = fields();
  for (uint32_t i = 0; i < 7; ++i) {
    for (uint32_t t : f[i].image_types) {
      if (t == type) return &f[i];
    }
  }
  return nullptr;
}

// A failed read of the enable word counts as not enabled.
bool zazez_fuse_version_enabled(const zazez_fuse_version_field *e) {
  if (e == nullptr || e->enable_addr == 0) return false;
  uint32_t v = 0;
  if (zazez_fuse_word_read(e->enable_addr, &v) != 0) return false;
  return (v & e->enable_mask) != 0;
}

namespace {
uint32_t count_blown(const zazez_fuse_version_field &e, uint32_t *count) {
  uint32_t v = 0;
  if (zazez_fuse_word_read(e.first_addr, &v) != 0) {
    log3(0x05000049, 4, FUSE_VER_READ);
    return FUSE_VER_READ;
  }
  uint32_t n = popcount(v & e.first_mask);
  if (e.last_addr != 0) {
    if (zazez_fuse_word_read(e.last_addr, &v) != 0) {
      log3(0x0500004a, 5, FUSE_VER_READ);
      return FUSE_VER_READ;
    }
    n += popcount(v & e.last_mask);
    if (e.last_addr - e.first_addr >= 20) {
      for (uint64_t a = e.first_addr + 16; a < e.last_addr; a += 4) {
        if (zazez_fuse_word_read(a, &v) != 0) {
          log3(0x0500004b, 6, FUSE_VER_READ);
          return FUSE_VER_READ;
        }
        n += popcount(v);
      }
    }
  }
  *count = n;
  return 0;
}
}  // namespace

// The result 0 can mean no field, a failed read or no blown bit; callers cannot tell them apart.
uint32_t zazez_fuse_version_count(uint32_t type) {
  const zazez_fuse_version_field *e = zazez_fuse_version_find(type);
  uint32_t n = 0;
  if (e == nullptr || count_blown(*e, &n) != 0) return 0;
  return n;
}

uint32_t zazez_fuse_version_raise(uint32_t type, uint32_t version) {
  if (version == 0) return 0;
  zazez_fuse_version_field *e = zazez_fuse_version_find(type);
  if (e == nullptr) {
    log3(0x0500003b, 7, FUSE_VER_NO_FIELD);
    return FUSE_VER_NO_FIELD;
  }
  const bool auth = zazez_secboot_auth_enabled(1);
  const bool enabled = zazez_fuse_version_enabled(e);
  // The target only goes up, so a call with a lower version still works towards the highest one
  // seen since the reset.
  if (auth && enabled && e->target < version) e->target = version;
  if (!auth || !enabled) return 0;
  uint32_t rc = 0;
  uint32_t count = 0;
  // A failed count leaves rc nonzero, which keeps the loop from starting; the error is then logged
  // and returned at the end.
  rc = count_blown(*e, &count);
  if (rc == 0 && count >= e->target) return 0;
  uint32_t remaining = e->target;
  for (uint64_t a = e->first_addr; rc == 0;) {
    uint32_t mask = 0, shift = 0;
    if (a == e->first_addr) {
      mask = e->first_mask;
      shift = e->first_shift;
    } else if (e->last_addr != 0 && a == e->last_addr) {
      mask = e->last_mask;
      shift = e->last_shift;
    } else if (e->last_addr != 0 && a > e->first_addr && a < e->last_addr) {
      mask = 0xFFFFFFFFu;
    }
    if (mask == 0 || (e->last_addr != 0 && a > e->last_addr)) {
      log3(0x05000042, 8, FUSE_VER_MALFORMED);
      rc = FUSE_VER_MALFORMED;
      break;
    }
    const uint32_t capacity = popcount(mask);
    const uint32_t take = remaining < capacity ? remaining : capacity;
    const bool covered = capacity >= remaining;
    remaining = remaining > take ? remaining - take : 0;
    // Builds a run of take ones at the field's lowest bit. Type 7 with target 3 has shift 12, so
    // (2 << 2) - 1 = 7 becomes 0x7000. The 64-bit constant makes take 32 give a full word, and
    // take 0 is split off because its shift count would be negative.
    const uint32_t wanted =
        take == 0 ? 0 : static_cast<uint32_t>((((uint64_t{2} << (take - 1)) - 1) << shift) & mask);
    rc = blow_word(a, wanted);
    if (rc != 0) {
      log3(0x05000043, 9, rc);
      break;
    }
    uint32_t back = 0;
    if (zazez_fuse_word_read(a, &back) != 0) {
      log3(0x05000044, 10, FUSE_VER_READ);
      rc = FUSE_VER_READ;
      break;
    }
    // Only the field's own bits are compared, since other fields may share the word. A blown bit
    // above the wanted run is a mismatch too.
    if ((back & mask) != wanted) {
      zazez_log(3, "(%x %lx %lx %lx %lx)", 0x05000045u, 10ul, static_cast<unsigned long>(wanted),
                static_cast<unsigned long>(back), 0ul);
      rc = FUSE_VER_MISMATCH;
      break;
    }
    if (covered || e->last_addr == 0 || a + 4 > e->last_addr) break;
    a += 4;
  }
  if (rc != 0) log3(0x05000041, 11, rc);
  return rc;
}

// The table itself is refilled at the next lookup.
void zazez_fuse_version_reset() { g_fields_ready = false; }

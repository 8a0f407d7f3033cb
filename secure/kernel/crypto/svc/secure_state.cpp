// Security feature bits, the OEM options the crypto code reads, the image
// version table and the small secure-state services beside the crypto code.
#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/smem/smem.h"
#include "secure/kernel/port/port.h"

namespace {

// Holds bits 0 to 12, all clear at start. The code here only ORs bits in, so a bit once set stays
// set while the image runs.
uint32_t g_sst_feature_word = 0;

// An OEM option: true unless the property is present and 0.
bool sst_option_on(const char *device, const char *name) {
  DALPropHandle h{};
  // The second lookup runs only if the first fails. A missing device or property leaves the option
  // on, so turning it off takes an explicit 0.
  if (DAL_GetPropHandleByNameInDir(device, &h, 3) != 0 && DAL_GetPropHandleByName(device, &h) != 0) return true;
  DALPropValue v{};
  if (DAL_GetPropValue(&h, name, 0, &v) != 0) return true;
  return static_cast<uint32_t>(v.value) != 0;
}

// Reads a feature bit. Bits 11 and 12 with the counter-measure option on are
// read twice around a random delay; a difference means a glitch attack.
int32_t sst_read_bit(uint32_t bit, uint32_t *out, uint32_t fatal_reason) {
  if (bit > 12) return -4;
  const uint32_t first = (g_sst_feature_word >> bit) & 1;
  if ((bit == 11 || bit == 12) && zazez_oem_counter_measure_enabled()) {
    uint8_t r = 0;
    zazez_prng_getdata(&r, 1);
    // Volatile keeps the empty loop from being optimised away; the random byte makes it run 0 to
    // 255 times.
    volatile uint32_t spin = 0;
    for (uint32_t i = 0; i < r; ++i) spin = spin + 1;
    // The volatile access forces a second load from memory. An ordinary read could be merged with
    // the first, and the comparison would then never differ.
    const uint32_t second = (*static_cast<volatile uint32_t *>(&g_sst_feature_word) >> bit) & 1;
    if (second != first) zazez_err_fatal(fatal_reason);
  }
  *out = first;
  return 0;
}

// The app level table.
struct sst_level_entry {
  uint8_t level;
  char name[36];
  // Can be the full 36, in which case name has no terminator, so names are compared by this length
  // and not as C strings.
  uint8_t name_len;
};
struct sst_level_table {
  uint8_t count;
  uint8_t max_level;
  sst_level_entry entries[10];
};
sst_level_table g_sst_levels{};


constexpr char kSstKernelVersion[] = "ZR_IMAGE_VERSION_STRING=ZR.VND.1.0-00042";
constexpr char kSstOemVersion[] = "OEM_IMAGE_VERSION_STRING=vendor-oem";
constexpr uint32_t kSstVersionItem = 469;

// Copies the text after the first '=', or the whole string if there is none, cutting it to cap - 1
// characters plus a terminator. The cap must be at least 1, because the terminator is written in
// every case.
void sst_copy_after_eq(const char *src, uint8_t *dst, uint32_t cap) {
  const char *p = std::strchr(src, '=');
  p = p == nullptr ? src : p + 1;
  uint32_t n = 0;
  while (p[n] != '\0' && n + 1 < cap) {
    dst[n] = static_cast<uint8_t>(p[n]);
    ++n;
  }
  dst[n] = 0;
}

constexpr uint64_t kSstBlockA = 0x01AD9020, kSstBlockB = 0x01ADA020, kSstBlockStatus = 0x0184D07C;

void sst_reg_write(uint64_t pa, uint32_t v) {
  zazez_port_mmio_write32(pa, v);
  // The barrier makes each write complete before the next step, which keeps paired block writes in
  // order.
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
}

}  // namespace

// ---- OEM options ---------------------------------------------------------------

bool zazez_oem_kdf_fix_enabled() { return sst_option_on("/tz/oem/kdf_fix", "is_kdf_fix_enable"); }
bool zazez_oem_counter_measure_enabled() { return sst_option_on("/tz/oem", "OEM_counter_measure_enable"); }

// ---- Security feature bits -----------------------------------------------------

uint32_t zazez_security_feature_word() { return g_sst_feature_word; }

int32_t zazez_set_security_feature_bit(uint32_t bit) {
  if (bit > 12) return -4;
  if (bit < 12) {
    // Bits below 12 are set without conditions. Bit 12 has its own path, and a request for it that
    // is turned down still returns 0, so the caller has to read the bit back to learn the outcome.
    g_sst_feature_word |= 1u << bit;
    return 0;
  }
  // Bit 12 turns key derivations without a key into a hash of public
  // strings: only a device without image authentication may ask for it.
  if (!zazez_oem_counter_measure_enabled() || zazez_secboot_auth_enabled()) return 0;
  uint32_t b11 = 0;
  if (sst_read_bit(11, &b11, 58) != 0) zazez_err_fatal(58);
  // Bit 11 blocks bit 12: a word of 0 becomes 0x1000, while 0x800 stays 0x800. Setting bit 11
  // afterwards does not clear a bit 12 that is already set.
  g_sst_feature_word |= (b11 == 0 ? 1u : 0u) << 12;
  return 0;
}

int32_t zazez_get_security_feature_bit(uint32_t bit, uint8_t *out, uint32_t flag) {
  if (out == nullptr || flag == 0) return -16;
  uint32_t v = 0;
  const int32_t rc = sst_read_bit(bit, &v, 58);
  if (rc != 0) return rc;
  *out = static_cast<uint8_t>(v);
  return 0;
}

int32_t zazez_read_security_feature_bit(uint32_t bit, zazez_smc_result *res) {
  if (res == nullptr) return -18;
  uint32_t v = 0;
  const int32_t rc = sst_read_bit(bit, &v, 58);
  res->word[0] = v;
  res->word[1] = 0;
  res->word[2] = 0;
  return rc;
}

bool zazez_kdf_fix_enabled() {
  uint32_t v = 0;
  if (sst_read_bit(12, &v, 57) != 0) {
    zazez_log(3, "(%x)", 0x7000222u);
    zazez_err_fatal(57);
  }
  return v != 0;
}

int32_t zazez_smc_set_security_feature_bit(uint64_t bit, zazez_smc_result *) {
  // Clamping keeps a wide value out of range: 0x10000000C would be cut to 12, but here it becomes
  // 0xFFFFFFFF and gets -4.
  return zazez_set_security_feature_bit(bit > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bit));
}

int32_t zazez_smc_get_security_feature_bit(uint64_t bit, zazez_smc_result *res) {
  if (res == nullptr) return -18;
  uint32_t v = 0;
  const int32_t rc = sst_read_bit(bit > 0xFFFFFFFFu ? 13u : static_cast<uint32_t>(bit), &v, 58);
  res->word[0] = rc == 0 ? v : 0;
  res->word[1] = 0;
  res->word[2] = 0;
  return rc;
}

// ---- Small services ---------------------------------------------------------

uint32_t zazez_popcount32(uint32_t w) {
  // Counts bits by adding neighbours in pairs, then nibbles, then bytes; the multiplication sums
  // the four bytes into the top one. For 0xF0 the steps give 0xA0, 0x40 and 0x04, and the product
  // 0x04040404 shifts down to 4.
  w = w - ((w >> 1) & 0x55555555u);
  w = (w & 0x33333333u) + ((w >> 2) & 0x33333333u);
  w = (w + (w >> 4)) & 0x0F0F0F0Fu;
  return (w * 0x01010101u) >> 24;
}

int32_t zazez_image_version_publish(uint32_t index) {
  uint32_t size = 0;
  auto *table = static_cast<uint8_t *>(smem_get_addr(kSstVersionItem, &size));
  if (table == nullptr) return 2;
  if (size != 4096) return 3;
  if (index >= 32) return 4;
  // An entry is two digits, a colon, the kernel version from byte 3 and the OEM version from byte
  // 96. Index 7 starts with "07:" and lands at offset 896; 32 entries of 128 bytes fill the
  // 4096-byte table exactly.
  uint8_t entry[128] = {};
  entry[0] = static_cast<uint8_t>('0' + index / 10);
  entry[1] = static_cast<uint8_t>('0' + index % 10);
  entry[2] = ':';
  sst_copy_after_eq(kSstKernelVersion, entry + 3, 92);
  sst_copy_after_eq(kSstOemVersion, entry + 96, 32);
  std::memcpy(table + 128 * index, entry, 128);
  return 0;
}

int32_t zazez_image_version_init(uint32_t index) { return zazez_image_version_publish(index) == 0 ? 0 : -1; }

int32_t zazez_image_version_clear() {
  auto *table = static_cast<uint8_t *>(smem_alloc(kSstVersionItem, 4096));
  if (table == nullptr) return 1;
  std::memset(table, 0x20, 4096);
  return 0;
}


int32_t zazez_hw_block_select(uint8_t selector) {
  // With the top status bit set, nothing is written and the caller gets 3.
  if ((zazez_port_mmio_read32(kSstBlockStatus) & 0x80000000u) != 0) return 3;
  switch (selector) {
    case 18: sst_reg_write(kSstBlockA, 0x302); break;
    case 19: sst_reg_write(kSstBlockB, 0x302); break;
    case 20: sst_reg_write(kSstBlockA, 0x302); sst_reg_write(kSstBlockB, 0x302); break;
    case 21: sst_reg_write(kSstBlockA, 0); break;
    case 22: sst_reg_write(kSstBlockB, 0); break;
    case 23: sst_reg_write(kSstBlockA, 0); sst_reg_write(kSstBlockB, 0); break;
    default: break;
  }
  return 0;
}

int32_t zazez_app_level_vote(uint8_t selector) {
  if (selector > 23) return 1;
  // Selectors 18 to 23 drive the hardware blocks and leave the table alone; lower ones are
  // recorded as the current app's level.
  if (selector >= 18) return zazez_hw_block_select(selector);
  const char *name = sekra_get_current_app_name();
  uint32_t len = 0;
  while (len < 36 && name[len] != '\0') ++len;
  sst_level_table &t = g_sst_levels;
  sst_level_entry *hit = nullptr;
  for (uint32_t i = 0; i < t.count; ++i) {
    if (t.entries[i].name_len == len && std::memcmp(t.entries[i].name, name, len) == 0) {
      hit = &t.entries[i];
      break;
    }
  }
  if (hit != nullptr) {
    hit->level = selector;
  } else {
    // Entries are not removed, so an eleventh distinct name gets 4, while apps already listed can
    // still change their level.
    if (t.count >= 10) return 4;
    sst_level_entry &e = t.entries[t.count++];
    e.level = selector;
    std::memset(e.name, 0, sizeof(e.name));
    std::memcpy(e.name, name, len);
    e.name_len = static_cast<uint8_t>(len);
  }
  uint8_t m = 0;
  // The maximum is recomputed over all entries because a vote may go down: with levels 5 and 3,
  // changing the 5 to 1 must leave 3. A recorded vote returns 2.
  for (uint32_t i = 0; i < t.count; ++i) m = t.entries[i].level > m ? t.entries[i].level : m;
  t.max_level = m;
  return 2;
}

int32_t zazez_get_max_app_level(uint8_t *out) {
  if (out == nullptr) return 1;
  *out = g_sst_levels.max_level;
  return 0;
}

int32_t zazez_cmac(uint32_t algorithm, const uint8_t *msg, uint32_t msg_len, const uint8_t *key, uint32_t key_len,
                   uint8_t *mac, uint32_t mac_len) {
  if (msg == nullptr || key == nullptr || mac == nullptr || msg_len == 0 || key_len == 0 ||
      (algorithm != 1 && algorithm != 2)) {
    return -16;
  }
  if (zazez_crypto_engine_acquire() != 0) return -1;
  ce_iovec m{ce_addr(msg), msg_len};
  ce_iovec t{ce_addr(mac), mac_len};
  ce_iovec_list tl{&t, 1};
  const uint32_t rc = ce_cmac(key, key_len, &m, 1, &tl, algorithm == 1 ? 0 : 1);
  // Released before the result is examined, so a failed MAC does not keep the engine held.
  zazez_crypto_engine_release();
  return rc == 0 ? 0 : -1;
}

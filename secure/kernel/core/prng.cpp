/*
 * Reads words from a memory-mapped generator and hands them out as bytes, to kernel callers and
 * through a normal-world call. Reads and the one-time setup run between bracket_open and
 * bracket_close, which map the registers and vote the clock on, then undo both. The first read
 * also triggers the setup, tracked by g_config_pending. The normal-world call checks length and
 * range first and flushes the cache afterwards, so that the bytes reach memory.
 */
#include "secure/kernel/core/prng.h"

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kPrngData = 0xE1000;
constexpr uint64_t kPrngStatus = 0xE1004;
constexpr uint64_t kPrngConfig0 = 0xE1100;
constexpr uint64_t kPrngConfig1 = 0xE1104;
constexpr uint64_t kPrngEnable = 0xE1144;
constexpr uint64_t kClkStatus = 0x01813000;
constexpr uint64_t kClkReady = 0x01813004;
constexpr uint32_t kPrngClockMask = 0x001;
constexpr uint32_t kPrngRegion = 4;
constexpr uint64_t kSmcMaxBytes = 512;

bool g_config_pending = true;

// Map the generator, vote its clock on and wait until it runs.
void bracket_open() {
  zazez_hw_region_map(kPrngRegion);
  zazez_clk_vote(1, kPrngClockMask);
  zazez_prng_clock_ready();
}

// Reverse order of bracket_open: the clock vote is dropped while the registers are still mapped.
void bracket_close() {
  zazez_clk_vote(0, kPrngClockMask);
  zazez_hw_region_unmap(kPrngRegion);
}

}  // namespace

void zazez_prng_clock_ready() {
  while ((zazez_port_mmio_read32(kClkStatus) & 1) != 0) zazez_dsb();
  zazez_dsb();
  while ((zazez_port_mmio_read32(kClkReady) & 0x80000000u) != 0) zazez_dsb();
  zazez_dsb();
}

void zazez_prng_enable() { zazez_port_mmio_write32(kPrngEnable, 1); }

void zazez_prng_init_once() {
  if (!g_config_pending) return;
  bracket_open();
  zazez_port_mmio_write32(kPrngConfig0, 0xDDDD);
  zazez_port_mmio_write32(kPrngConfig1, 2);
  bracket_close();
  bracket_open();
  zazez_prng_enable();
  bracket_close();
  g_config_pending = false;
}

uint32_t zazez_prng_getdata(void *buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  zazez_prng_init_once();
  bracket_open();
  auto *out = static_cast<uint8_t *>(buffer);
  uint32_t done = 0;
  while (done < length) {
    // A data word may be read only once status bit 0 is set; this wait has no time limit.
    while ((zazez_port_mmio_read32(kPrngStatus) & 1) == 0) {
    }
    // A length of 6 takes two words: four bytes of the first, then the top two of the second,
    // whose rest is dropped.
    const uint32_t word = zazez_port_mmio_read32(kPrngData);
    // Most significant byte first; a short tail keeps the leading bytes.
    for (int shift = 24; shift >= 0 && done < length; shift -= 8) {
      out[done++] = static_cast<uint8_t>(word >> shift);
    }
  }
  bracket_close();
  return done;
}

uint32_t zazez_get_random_bytes(void *buffer, uint32_t length) {
  return zazez_prng_getdata(buffer, length);
}

int32_t zazez_smc_prng_get_data(uint64_t buffer, uint64_t length, zazez_smc_result *res) {
  (void)res;
  // The limit of 512 also means that narrowing the length to 32 bits below loses nothing.
  if (length == 0 || length > kSmcMaxBytes || buffer == 0) {
    zazez_log(3, "(%x)", 0x07000050u);
    return ZAZEZ_E_BAD_ARG;
  }
  if (!zazez_is_ns_range(buffer, length)) {
    zazez_log(3, "(%x)", 0x07000051u);
    return ZAZEZ_E_BAD_BUFFER;
  }
  void *dst = zazez_port_phys_ptr(buffer, length);
  // A failed mapping counts as 0 bytes and so ends in -23.
  const uint32_t got = dst != nullptr ? zazez_prng_getdata(dst, static_cast<uint32_t>(length)) : 0;
  zazez_dcache_flush_region(buffer, length);
  if (got != length) {
    zazez_log(3, "(%x)", 0x07000053u);
    return -23;
  }
  return 0;
}

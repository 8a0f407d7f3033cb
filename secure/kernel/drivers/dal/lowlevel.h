// Small routines of the driver area: the event ring left in memory for
// post-mortem tools, the interrupt-mask read, page spans, the scheduler
// hooks, the floating-point restore of a thread, data-cache maintenance of
// one cache level by set and way, and MD5 over the kernel's MD5 context.
#pragma once

#include <cstdint>

constexpr uint64_t ZAZEZ_SYSDBG_AREA = 0x08600000;
constexpr uint32_t ZAZEZ_EVENT_RING_ENTRIES = 32;

struct zazez_event_entry {
  uint32_t type;
  uint32_t reserved;
  uint64_t v1, v2, v3;
};
struct zazez_event_ring {
  uint32_t next;
  uint32_t reserved;
  zazez_event_entry entry[ZAZEZ_EVENT_RING_ENTRIES];
  uint64_t sysdbg_context;
};

void zazez_event_ring_init();
void zazez_event_ring_log(uint32_t type, uint64_t v1, uint64_t v2, uint64_t v3);
const zazez_event_ring *zazez_event_ring_get();
void zazez_sysdbg_mark_progress();
uint64_t zazez_get_int_mask();
void *zazez_sched_lock_hook(void *threads);
void *zazez_sched_unlock_hook(void *threads);
bool zazez_ce_driver_check();
uint32_t zazez_page_span(uint32_t address, uint32_t length);

// Loads a thread's floating-point and SIMD context (q0-q31 at 0x000, FPCR
// at 0x200, FPSR at 0x208; 0x210 bytes) with IRQ and FIQ masked.
void zazez_fp_restore_context(const void *area);

// Cleans and invalidates the whole data or unified cache of one level
// (0 = L1, 1 = L2) by set and way.
void zazez_dcache_clean_inv_level(uint32_t level);

// The MD5 context: four state words, the message length in bits as two
// words (low first) at offset 64, and the 64-byte input block behind it;
// 384 bytes with room to spare.
constexpr uint32_t ZAZEZ_MD5_CTX_SIZE = 384;
struct zazez_md5_ctx {
  uint32_t state[4];
  uint8_t reserved[48];
  uint32_t count[2];
  uint8_t block[64];
  uint8_t spare[ZAZEZ_MD5_CTX_SIZE - 136];
};
static_assert(sizeof(zazez_md5_ctx) == ZAZEZ_MD5_CTX_SIZE, "MD5 context is 384 bytes");
void zazez_md5_init(zazez_md5_ctx *ctx);
// Adds bytes; the two values are passed through from the caller and not used.
void zazez_md5_update(zazez_md5_ctx *ctx, uint64_t pass1, uint64_t pass2, const void *data, uint32_t length);
// Pads, writes the 16-byte digest and wipes the whole context.
void zazez_md5_final(zazez_md5_ctx *ctx, uint64_t pass1, uint64_t pass2, uint8_t digest[16]);

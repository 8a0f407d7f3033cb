// Crypto-engine driver: the engine is programmed only through its BAM. Two
// prebuilt command-element lists (hash registers, cipher registers) are
// patched per pass and queued on the input pipe ahead of the data; the
// output pipe returns the processed data and the 128-byte result dump.
#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/drivers/bam/bam.h"
#include "secure/kernel/port/port.h"

namespace {

// Direct register access and the command elements both address the engine as this base plus a
// register offset.
constexpr uint32_t kCeBase = 0x0073A000;
constexpr uint64_t kCeBamBase = 0x00704000;
constexpr uint32_t kHashListLen = 30;
constexpr uint32_t kCipherListLen = 37;
constexpr uint32_t kCeDrvPollLimit = 100000;
// The tags only label descriptors. ce_poll_pipe looks at the event and not at which descriptor
// finished, so completion does not depend on them.
constexpr uint64_t kTagCmd = 3, kTagIn = 1, kTagOut = 2;

// The driver page: descriptor FIFOs, dump and bounce buffers, the two lists.
struct ce_drv_page {
  alignas(64) uint8_t fifo0[256];
  alignas(64) uint8_t fifo1[256];
  // a1 and b1 must stay neighbours, and so must a2 and b2. Each pair takes one 128-byte dump that
  // is queued as two 64-byte descriptors but invalidated with a single 128-byte call from the
  // first buffer. Hash passes dump into a1/b1. Cipher passes dump into a2/b2 and use a1/b1 as
  // bounce buffers for the partial blocks at the ends of the output.
  alignas(64) uint8_t a1[64];
  alignas(64) uint8_t b1[64];
  alignas(64) uint8_t a2[64];
  alignas(64) uint8_t b2[64];
  alignas(64) bam_command_element hash_list[kHashListLen];
  alignas(64) bam_command_element cipher_list[kCipherListLen];
};
// One page and one pair of pipes serve every pass, so two passes must not overlap in time: the
// second would patch lists the engine may still be reading.
ce_drv_page g_cedrv;
bam_client *g_cedrv_bam = nullptr;
bam_pipe *g_cedrv_pipe_in = nullptr;
bam_pipe *g_cedrv_pipe_out = nullptr;

// Key words and state patched into the lists, and the dump and bounce
// buffers, are cleared once a pass is over.
void cedrv_scrub() {
  for (uint32_t i = 9; i <= 28; ++i) g_cedrv.hash_list[i].word[1] = 0;
  for (uint32_t i = 7; i <= 35; ++i) g_cedrv.cipher_list[i].word[1] = 0;
  ce_wipe(g_cedrv.a1, sizeof(g_cedrv.a1));
  ce_wipe(g_cedrv.b1, sizeof(g_cedrv.b1));
  ce_wipe(g_cedrv.a2, sizeof(g_cedrv.a2));
  ce_wipe(g_cedrv.b2, sizeof(g_cedrv.b2));
}

// Returns 0 when the translation fails, so callers treat physical address 0 as an error.
uint64_t cedrv_pa(const void *p) {
  uint64_t pa = 0;
  if (zazez_virt_to_phys(ce_addr(p), &pa) != 0) return 0;
  return pa;
}

// The copy avoids an unaligned load and keeps the CPU's byte order. On a little-endian CPU the
// bytes 67 45 23 01 give 0x01234567. The counters in the dump are big-endian and go through
// cedrv_be32 instead.
uint32_t cedrv_le32(const uint8_t *p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Word 0, the register address, is left as ce_driver_init filled it. The mask is rewritten on each
// call, so a mask narrowed by an earlier pass does not survive a plain call with the default.
void cedrv_set(bam_command_element *list, uint32_t i, uint32_t data, uint32_t mask = 0xFFFFFFFFu) {
  list[i].word[1] = data;
  list[i].word[2] = mask;
}

uint32_t cedrv_reg(uint32_t off) {
  const uint32_t v = zazez_port_mmio_read32(kCeBase + off);
  zazez_mem_barrier();
  return v;
}
void cedrv_reg_write(uint32_t off, uint32_t v) {
  zazez_port_mmio_write32(kCeBase + off, v);
  zazez_mem_barrier();
}

// Only the start of the buffer is translated, and the descriptor carries that one address for the
// whole size, so the buffer must be physically contiguous.
bool cedrv_queue(bam_pipe *pipe, const void *buf, uint32_t size, uint32_t flags, uint64_t tag) {
  const uint64_t pa = cedrv_pa(buf);
  if (pa == 0 && buf != nullptr) return false;
  return bam_pipe_transfer(pipe, pa, size, flags, tag) == 0;
}
bool cedrv_queue_pa(bam_pipe *pipe, uint64_t va, uint32_t size, uint32_t flags, uint64_t tag) {
  return cedrv_queue(pipe, ce_ptr(va), size, flags, tag);
}

}  // namespace

namespace {

// Polls a pipe until it reports a completed descriptor (an end-of-transfer,
// or a descriptor-done event where the pipe reports those). The engine
// finishes a pass in bounded time; a bounded number of polls turns a stuck
// engine into a failed pass instead of a hung kernel.
uint32_t ce_poll_pipe(bam_pipe *pipe) {
  bam_result r{};
  // The first event other than BAM_EVENT_NONE ends the wait with 0. A poll error and running out
  // of polls both return 1.
  for (uint32_t i = 0; i < kCeDrvPollLimit; ++i) {
    if (bam_pipe_poll(pipe, &r) != 0) return 1;
    if (r.event != BAM_EVENT_NONE) return 0;
  }
  return 1;
}

}  // namespace

// Both hooks are empty here, so they give no mutual exclusion; serialising passes is up to the
// callers.
void ce_engine_lock_hook() {}
void ce_engine_unlock_hook() {}

void ce_wipe(void *p, uint64_t n) {
  // Writing through a volatile pointer keeps the compiler from dropping the clearing of a buffer
  // that is not read again, such as a local key copy just before return.
  volatile uint8_t *v = static_cast<volatile uint8_t *>(p);
  for (uint64_t i = 0; i < n; ++i) v[i] = 0;
}

uint32_t ce_engine_version() { return cedrv_reg(0x000); }

bool ce_engine_is_v50() {
  // The top byte must be 5 and the next byte 0; the low 16 bits are ignored. So 0x05000012 matches
  // and 0x05010000 does not.
  const uint32_t v = ce_engine_version();
  return (v >> 24) == 5 && ((v >> 16) & 0xFF) == 0;
}

uint32_t ce_driver_init() {
  if (bam_driver_init() != 0) return 1;
  bam_device_config dev{};
  dev.phys_base = kCeBamBase;
  dev.virt_base = kCeBamBase;
  dev.sum_thresh = 8192;
  dev.ee = 0;
  g_cedrv_bam = bam_device_init(&dev, nullptr);
  if (g_cedrv_bam == nullptr) return 1;
  // Pipe 0 is the input side, which the engine consumes, and pipe 1 the output side, which it
  // produces. Each gets its own descriptor ring in the driver page, so the page must stay in place
  // as long as the pipes are open.
  for (uint32_t pipe = 0; pipe < 2; ++pipe) {
    bam_pipe_config pc{};
    pc.options = BAM_O_DESC_DONE | BAM_O_EOT;
    pc.direction = pipe == 0 ? BAM_DIR_CONSUMER : BAM_DIR_PRODUCER;
    pc.mode = BAM_MODE_SYSTEM;
    uint8_t *fifo = pipe == 0 ? g_cedrv.fifo0 : g_cedrv.fifo1;
    pc.ring_virt = ce_addr(fifo);
    pc.ring_phys = cedrv_pa(fifo);
    if (pc.ring_phys == 0) return 1;
    pc.ring_size = sizeof(g_cedrv.fifo0);
    pc.evt_thresh = 1;
    bam_pipe *opened = bam_pipe_open(g_cedrv_bam, pipe, &pc, nullptr);
    if (opened == nullptr) return 1;
    (pipe == 0 ? g_cedrv_pipe_in : g_cedrv_pipe_out) = opened;
  }
  // Hash list.
  static const uint32_t kHashRegs[kHashListLen] = {
      0x400, 0x400, 0x110, 0x200, 0x300, 0x304, 0x308, 0x390, 0x394, 0x310, 0x314, 0x318, 0x31C, 0x320, 0x324,
      0x328, 0x32C, 0x3040, 0x3044, 0x3048, 0x304C, 0x3050, 0x3054, 0x3058, 0x305C, 0x350, 0x354, 0x358, 0x35C,
      0x120};
  for (uint32_t i = 0; i < kHashListLen; ++i) {
    bam_fill_command_element(g_cedrv.hash_list, i, kCeBase + kHashRegs[i], 0, 0, 0xFFFFFFFFu);
  }
  g_cedrv.hash_list[1].word[1] = 0x000E020E;
  g_cedrv.hash_list[29].word[1] = 7;
  // Again the index is what the patching code relies on: 3 and 4 are the auth and cipher configs,
  // in the opposite order to the hash list, 5 and 6 cipher size and start, 7 to 10 IV, 11 to 14
  // counter masks, 15 to 22 key, 23 to 30 XTS key, 31 XTS unit, 32 to 35 CCM counter, 36 the start
  // register.
  static const uint32_t kCipherRegs[kCipherListLen] = {
      0x400,  0x400,  0x110,  0x300,  0x200,  0x204,  0x208,  0x20C,  0x210,  0x214,  0x218,  0x21C,  0x23C,
      0x238,  0x234,  0x3000, 0x3004, 0x3008, 0x300C, 0x3010, 0x3014, 0x3018, 0x301C, 0x3020, 0x3024, 0x3028,
      0x302C, 0x3030, 0x3034, 0x3038, 0x303C, 0x230,  0x220,  0x224,  0x228,  0x22C,  0x120};
  for (uint32_t i = 0; i < kCipherListLen; ++i) {
    bam_fill_command_element(g_cedrv.cipher_list, i, kCeBase + kCipherRegs[i], 0, 0, 0xFFFFFFFFu);
  }
  g_cedrv.cipher_list[1].word[1] = 0x000E020E;
  return 0;
}

namespace {

// Each term is added at most once and occupies bits the others leave clear, so the sums act as
// ORs. A final SHA-256 pass gives 0x201 + 0x10000 = 0x10201. With mac_mode set, the hash algorithm
// has no influence on the value.
uint32_t cedrv_hash_auth_config(const ce_hash_ctx *ctx) {
  uint32_t cfg;
  if (ctx->mac_mode == 0) {
    cfg = ctx->algorithm == CE_HASH_SHA1 ? 0x1 : 0x201;
  } else {
    cfg = ctx->mac_mode == 2 ? 0x1E52 : 0x1E42;
    if (ctx->use_hw_key != 0) cfg += 0x40000;
  }
  if (ctx->last != 0) cfg += 0x10000;
  return cfg;
}

void cedrv_patch_hash_regs(const ce_hash_ctx *ctx, bool cmac_first) {
  bam_command_element *l = g_cedrv.hash_list;
  // The first CMAC pass must chain from zero, but ctx->state still holds the SHA starting value
  // loaded by ce_hash_init, so zeros are written in place of the context's state and counters.
  // Later passes load what the previous dump returned.
  cedrv_set(l, 7, cmac_first ? 0 : ctx->byte_count[0]);
  cedrv_set(l, 8, cmac_first ? 0 : ctx->byte_count[1]);
  for (uint32_t i = 0; i < 8; ++i) cedrv_set(l, 9 + i, cmac_first ? 0 : cedrv_le32(ctx->state + 4 * i));
  for (uint32_t i = 0; i < 8; ++i) cedrv_set(l, 17 + i, cedrv_le32(ctx->mac_key + 4 * i));
}

uint32_t cedrv_be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t cedrv_cipher_config(const ce_cipher_ctx *c) {
  uint32_t cfg = c->algorithm == CE_TDES ? 1 : 2;
  cfg += (c->mode & 7) << 6;
  // Direction 0 is encryption. CTR sets the same bit for both directions because decrypting in
  // that mode also encrypts the counter blocks and XORs the result with the data.
  if (c->direction == 0 || c->mode == CE_MODE_CTR) cfg += 0x400;
  if (c->algorithm == CE_TDES) cfg += 8;
  if (c->algorithm == CE_AES256) cfg += 0x10;
  if (c->use_hw_key != 0) cfg += 0x4000;
  if (c->mode == CE_MODE_CCM && c->last != 0) cfg += 0x2000;
  return cfg;
}

uint32_t cedrv_ccm_auth_config(const ce_cipher_ctx *c) {
  // The tag length is stored less one, so it must be at least 1. A 16-byte tag gives 15 << 9 =
  // 0x1E00, and with the base value 0x401E02 before the flags are added.
  uint32_t cfg = 0x400002 + ((c->ccm_tag_length - 1) << 9);
  if (c->first != 0) cfg += 0x20000;
  if (c->last != 0) cfg += 0x10000;
  if (c->use_hw_key != 0) cfg += 0x40000;
  if (c->algorithm == CE_AES256) cfg += 0x10;
  if (c->direction != 0) cfg += 0x4000;
  return cfg;
}

void cedrv_patch_cipher_list(const ce_cipher_ctx *c, uint32_t overall, uint32_t start, uint32_t auth_cfg,
                             bool v50) {
  bam_command_element *l = g_cedrv.cipher_list;
  cedrv_set(l, 2, overall);
  cedrv_set(l, 3, auth_cfg);
  cedrv_set(l, 4, cedrv_cipher_config(c));
  cedrv_set(l, 5, c->pass_length);
  cedrv_set(l, 6, start);
  for (uint32_t i = 0; i < 4; ++i) cedrv_set(l, 7 + i, cedrv_le32(c->iv + 4 * i));
  cedrv_set(l, 11, 0xFFFFFFFFu);
  // On engine 5.0 these three writes carry a zero mask, so they change no bits in the registers;
  // other versions get the full counter mask.
  for (uint32_t i = 12; i <= 14; ++i) cedrv_set(l, i, 0xFFFFFFFFu, v50 ? 0u : 0xFFFFFFFFu);
  for (uint32_t i = 0; i < 8; ++i) cedrv_set(l, 15 + i, cedrv_le32(c->key + 4 * i));
  for (uint32_t i = 0; i < 8; ++i) cedrv_set(l, 23 + i, cedrv_le32(c->xts_key + 4 * i));
  // Without an explicit unit size the whole pass counts as one XTS data unit.
  cedrv_set(l, 31, c->xts_unit_size != 0 ? c->xts_unit_size : c->pass_length);
  for (uint32_t i = 0; i < 4; ++i) cedrv_set(l, 32 + i, cedrv_le32(c->ccm_ctr0 + 4 * i));
  uint32_t start_reg = 0x120;
  if (c->use_hw_key != 0) start_reg = (c->mode == CE_MODE_CCM || c->hw_key_select == 0) ? 0x2000 : 0x1000;
  // A hardware-key pass is started through a different register, so the address is rewritten on
  // each pass; otherwise the choice of the previous pass would remain. Only the low 24 bits are
  // kept, which hold the full address: 0x73A000 + 0x120 = 0x73A120.
  l[36].word[0] = (kCeBase + start_reg) & 0xFFFFFF;
  cedrv_set(l, 36, v50 ? 3u : 7u);
}

// One bounce copy to do after the pass: n bytes from a dump buffer to dst.
struct cedrv_copy {
  uint8_t *dst;
  const uint8_t *src;
  uint32_t n;
};

// Queues the data descriptors of a cipher or combined pass and the dump,
// polls, and finishes the bounce copies. Returns false on a BAM failure.
bool cedrv_data_path(uint64_t in, uint32_t in_len, uint64_t out, uint32_t len, uint32_t lead, uint32_t blocks,
                     bool v50, uint32_t extra_out) {
  bam_pipe *pi = g_cedrv_pipe_in, *po = g_cedrv_pipe_out;
  const uint32_t last_in = BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT | BAM_IOVEC_FLAG_NWD;
  const uint64_t out_al = out - lead;
  cedrv_copy copies[2] = {};
  uint32_t ncopies = 0;
  struct seg {
    uint64_t addr;
    uint32_t n;
  } outs[3] = {};
  uint32_t nouts = 0;
  uint64_t inval_at = 0;
  uint32_t inval_n = 0;

  if (lead == 0 && len % 64 == 0) {
    if (!cedrv_queue_pa(pi, v50 ? out : in, v50 ? len : in_len, last_in, kTagIn)) return false;
    outs[nouts++] = {out, len};
    inval_at = out;
    inval_n = len;
  } else if (lead == 0) {
    // Aligned start with a partial last block. For len 100, blocks is 2, so direct is 64 and tail
    // is 36; engine 5.0 still writes 64 bytes to a1, of which 36 are copied.
    const uint32_t direct = (blocks - 1) * 64;
    const uint32_t tail = len - direct;
    if (v50) {
      if (direct > 0 && !cedrv_queue_pa(pi, out, direct, BAM_IOVEC_FLAG_NO_SUBMIT, kTagIn)) return false;
      if (!cedrv_queue_pa(pi, out + direct, 64, last_in, kTagIn)) return false;
    } else if (!cedrv_queue_pa(pi, in, in_len, last_in, kTagIn)) {
      return false;
    }
    if (direct > 0) outs[nouts++] = {out, direct};
    outs[nouts++] = {ce_addr(g_cedrv.a1), v50 ? 64u : tail};
    copies[ncopies++] = {ce_ptr(out + direct), g_cedrv.a1, tail};
    inval_at = out;
    inval_n = direct;
  } else {
    // Unaligned start. With lead 16 and len 200, blocks is 4, first_real is 48, middle is 128 and
    // tail is 24, which add up to 200. When everything fits in one block, first_real is len and
    // the other two are 0.
    const uint32_t first_real = len < 64 - lead ? len : 64 - lead;
    const uint32_t middle = blocks > 2 ? blocks * 64 - 128 : 0;
    const uint32_t tail = len - first_real - middle;
    if (v50) {
      if (blocks == 1) {
        if (!cedrv_queue_pa(pi, out_al, 64, last_in, kTagIn)) return false;
      } else {
        if (!cedrv_queue_pa(pi, out_al, 64, BAM_IOVEC_FLAG_NO_SUBMIT, kTagIn)) return false;
        if (middle > 0 && !cedrv_queue_pa(pi, out_al + 64, middle, BAM_IOVEC_FLAG_NO_SUBMIT, kTagIn)) return false;
        if (!cedrv_queue_pa(pi, out_al + 64 + middle, 64, last_in, kTagIn)) return false;
      }
    } else if (!cedrv_queue_pa(pi, in, in_len, last_in, kTagIn)) {
      return false;
    }
    outs[nouts++] = {ce_addr(g_cedrv.a1), v50 ? 64u : first_real};
    // Engine 5.0 processes the block from its aligned start, so the wanted bytes sit lead bytes
    // into a1. Other versions write just the real bytes, from offset 0.
    copies[ncopies++] = {ce_ptr(out), g_cedrv.a1 + (v50 ? lead : 0), first_real};
    if (blocks > 1) {
      if (middle > 0) outs[nouts++] = {out + 64 - lead, middle};
      outs[nouts++] = {ce_addr(g_cedrv.b1), v50 ? 64u : tail};
      copies[ncopies++] = {ce_ptr(out + first_real + middle), g_cedrv.b1, tail};
    }
    // Only the middle blocks were written straight to memory by the engine; the ends are written
    // through the cache by the copies below.
    inval_at = out + 64 - lead;
    inval_n = middle;
  }
  for (uint32_t i = 0; i < nouts; ++i) {
    if (outs[i].n == 0) continue;
    const bool last = i + 1 == nouts;
    if (!cedrv_queue_pa(po, outs[i].addr, outs[i].n, last ? 0u : BAM_IOVEC_FLAG_NO_SUBMIT, kTagOut)) return false;
  }
  // These surplus bytes land in a2 and are then overwritten by the first half of the dump, which
  // discards them. They must be queued after the data and before the dump, because the engine
  // fills output descriptors in order.
  if (extra_out != 0 && !cedrv_queue(po, g_cedrv.a2, extra_out, 0, kTagOut)) return false;
  if (!cedrv_queue(po, g_cedrv.a2, 64, BAM_IOVEC_FLAG_NO_SUBMIT, kTagOut)) return false;
  if (!cedrv_queue(po, g_cedrv.b2, 64, BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT, kTagOut)) return false;
  // Both pipes must report completion before any buffer is read; until then the bounce buffers and
  // the dump may hold old bytes.
  if (ce_poll_pipe(pi) != 0 || ce_poll_pipe(po) != 0) return false;
  for (uint32_t i = 0; i < ncopies; ++i) {
    // The engine wrote memory behind the cache, so stale lines have to be dropped before the CPU
    // copies from the bounce buffer.
    zazez_dcache_inval_region(ce_addr(copies[i].src), 64);
    if (copies[i].n > 0) std::memmove(copies[i].dst, copies[i].src, copies[i].n);
  }
  if (inval_n > 0) zazez_dcache_inval_region(inval_at, inval_n);
  // The 128 bytes cover a2 and the adjoining b2.
  zazez_dcache_inval_region(ce_addr(g_cedrv.a2), 128);
  return true;
}

// The common part of cipher and combined passes.
uint32_t cedrv_run_cipher_pass(ce_hash_ctx *hash, ce_cipher_ctx *c, uint64_t input, uint32_t length, uint64_t output) {
  const bool v50 = ce_engine_is_v50();
  const uint32_t blk = c->algorithm == CE_TDES ? 8 : 16;
  uint8_t saved_last[16] = {};
  uint8_t iv_before[16];
  std::memcpy(iv_before, c->iv, 16);
  uint64_t in = input;
  if (v50) {
    // The last input block is the next IV when decrypting CBC. It is saved before anything is
    // moved because the output may be the same memory as the input.
    if (length >= blk) std::memcpy(saved_last, ce_ptr(input + length - blk), blk);
    // memmove, because the two ranges may overlap.
    if (input != output) std::memmove(ce_ptr(output), ce_ptr(input), length);
    zazez_dcache_flush_region(output, length);
    in = output;
  } else {
    // The input flush lets the engine see the current data. Flushing the output as well prevents
    // dirty lines from being written back later over the engine's result.
    zazez_dcache_flush_region(input, length);
    zazez_dcache_flush_region(output, length);
  }
  // The block count covers the data from the aligned address below the output. With output % 64 =
  // 16 and length 100, blocks is 2, so engine 5.0 gets a total of 128 and a start of 16, while
  // other versions get 100 and 0.
  const uint32_t lead = static_cast<uint32_t>(output % 64);
  const uint32_t blocks = (lead + length + 63) / 64;
  const uint32_t overall = v50 ? blocks * 64 : length;
  const uint32_t start = v50 ? lead : 0;
  c->lead = start;
  c->padded_length = overall;

  uint32_t auth_cfg = 0;
  const bool ccm = c->mode == CE_MODE_CCM && hash == nullptr;
  bam_command_element *hl = g_cedrv.hash_list;
  if (hash != nullptr) {
    auth_cfg = hash->algorithm == CE_HASH_SHA1 ? 0x1 : 0x201;
    if (hash->hmac_mode == 1) auth_cfg += 0x40;
    if (hash->first != 0) auth_cfg += 0x20000;
    if (hash->last != 0) auth_cfg += 0x10000;
    if (hash->auth_after_cipher != 0) auth_cfg += 0x4000;
    cedrv_set(hl, 2, overall);
    cedrv_set(hl, 3, cedrv_cipher_config(c));
    cedrv_set(hl, 4, auth_cfg);
    cedrv_set(hl, 5, hash->pass_length);
    cedrv_set(hl, 6, start);
    cedrv_patch_hash_regs(hash, false);
    for (uint32_t i = 0; i < 4; ++i) cedrv_set(hl, 25 + i, 0);
    // A zero mask disables the start write in the hash list. The cipher list that follows does the
    // starting, once both sets of registers are loaded.
    hl[29].word[2] = 0;
  } else if (ccm) {
    auth_cfg = cedrv_ccm_auth_config(c);
    if (c->first != 0) {
      std::memmove(c->ccm_ctr0, c->iv, 32);
      // Counter block zero has just been kept in ccm_ctr0, and the data uses the next one. The
      // increment is big-endian and runs only on the first pass: an IV ending in 00 FF becomes 01
      // 00, while later passes continue from the counter in the dump.
      for (int i = 15; i >= 0; --i) {
        if (++c->iv[i] != 0) break;
      }
    }
    cedrv_set(hl, 2, overall);
    cedrv_set(hl, 3, cedrv_cipher_config(c));
    cedrv_set(hl, 4, auth_cfg);
    cedrv_set(hl, 5, c->direction == 0 ? c->pass_length : c->pass_out_length);
    cedrv_set(hl, 6, 0);
    cedrv_set(hl, 7, c->mac_byte_count[0]);
    cedrv_set(hl, 8, c->mac_byte_count[1]);
    for (uint32_t i = 0; i < 8; ++i) cedrv_set(hl, 9 + i, cedrv_le32(c->mac_state + 4 * i));
    for (uint32_t i = 0; i < 8; ++i) cedrv_set(hl, 17 + i, cedrv_le32(c->key + 4 * i));
    for (uint32_t i = 0; i < 4; ++i) cedrv_set(hl, 25 + i, cedrv_le32(c->nonce + 4 * i));
    hl[29].word[2] = 0;
  }
  cedrv_patch_cipher_list(c, overall, start, auth_cfg, v50);
  if (ccm) {
    // Associated data is authenticated but not encrypted, so the cipher must skip it. With
    // aad_left 32 and both length and pass_length 512, the cipher starts 32 bytes later and covers
    // 480. If aad_left is at least length, the cipher size is 0. This must follow
    // cedrv_patch_cipher_list, which sets both entries to their plain values.
    const uint32_t aad = c->aad_left < length ? c->aad_left : 0;
    cedrv_set(g_cedrv.cipher_list, 6, start + aad);
    cedrv_set(g_cedrv.cipher_list, 5, c->aad_left < length ? c->pass_length - c->aad_left : 0);
  }
  // The engine fetches the lists from memory, so each patch has to be made before these flushes.
  zazez_dcache_flush_region(ce_addr(g_cedrv.hash_list), sizeof(g_cedrv.hash_list));
  zazez_dcache_flush_region(ce_addr(g_cedrv.cipher_list), sizeof(g_cedrv.cipher_list));
  if (bam_pipe_set_irq_mode(g_cedrv_pipe_in, 0, 0x20) != 0 || bam_pipe_set_irq_mode(g_cedrv_pipe_out, 0, 0x20) != 0) {
    return 1;
  }
  ce_engine_lock_hook();
  // The hash list is queued with NO_SUBMIT, and the cipher list behind it submits both, so the
  // engine gets the two lists together.
  if ((hash != nullptr || ccm) &&
      !cedrv_queue(g_cedrv_pipe_in, hl, sizeof(g_cedrv.hash_list), BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_LOCK | BAM_IOVEC_FLAG_NO_SUBMIT,
                   kTagCmd)) {
    hl[29].word[2] = 0xFFFFFFFFu;
    return 1;
  }
  hl[29].word[2] = 0xFFFFFFFFu;
  if (!cedrv_queue(g_cedrv_pipe_in, g_cedrv.cipher_list, sizeof(g_cedrv.cipher_list), BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_LOCK,
                   kTagCmd)) {
    return 1;
  }
  uint32_t extra = 0;
  // On a final CCM encryption the tag is part of pass_out_length and extra pads it to 64 bytes: a
  // 16-byte tag gives 48. On decryption extra is the tag length. Either way cedrv_data_path sends
  // these bytes to a2, not to the caller.
  if (ccm && c->last != 0) extra = c->direction != 0 ? c->ccm_tag_length : (64 - c->ccm_tag_length % 64) % 64;
  // The data path writes pass_out_length bytes (CCM) or the pass length.
  const uint32_t out_len = ccm ? c->pass_out_length : length;
  // Counted again because CCM output can be longer or shorter than its input. The minimum of 1
  // keeps blocks - 1 in cedrv_data_path from wrapping when there is no output.
  const uint32_t out_blocks = (lead + out_len + 63) / 64;
  if (!cedrv_data_path(in, length, output, out_len, lead, out_blocks == 0 ? 1 : out_blocks, v50, extra)) return 1;
  uint32_t rc = 0;
  const uint32_t status = cedrv_reg(0x100);
  // Status bit 31 fails the pass if it is the last one or carries a hash. The register is cleared
  // on both branches so that the next pass does not read this result.
  if ((status & 0x80000000u) != 0 && (c->last != 0 || hash != nullptr)) {
    cedrv_reg_write(0x100, 0);
    rc = 1;
  } else {
    cedrv_reg_write(0x100, 0);
    // The dump holds the hash or MAC state at offset 0, the two byte counters at 64 and 68, and
    // the IV at 80, which is 16 bytes into b2. Copying them back into the contexts is what lets
    // the next pass continue this one.
    std::memcpy(c->iv, g_cedrv.b2 + 16, 16);
    if (hash != nullptr) {
      std::memcpy(hash->state, g_cedrv.a2, hash->algorithm == CE_HASH_SHA1 ? 20 : 32);
      hash->byte_count[0] = cedrv_be32(g_cedrv.b2);
      hash->byte_count[1] = cedrv_be32(g_cedrv.b2 + 4);
    } else if (ccm) {
      std::memcpy(c->mac_state, g_cedrv.a2, 32);
      c->mac_byte_count[0] = cedrv_be32(g_cedrv.b2);
      c->mac_byte_count[1] = cedrv_be32(g_cedrv.b2 + 4);
    }
    // For CBC and CTR, engine 5.0 gets its next IV computed here in place of the one from the
    // dump.
    if (v50) {
      bam_result once{};
      (void)bam_pipe_poll(g_cedrv_pipe_in, &once);
      if (c->mode == CE_MODE_CBC && length >= blk) {
        // The next CBC IV is the last ciphertext block: the end of the output when encrypting, the
        // saved input block when decrypting.
        std::memcpy(c->iv, c->direction != 0 ? saved_last : ce_ptr(output + length - blk), blk);
      } else if (c->mode == CE_MODE_CTR) {
        // The counter block grows by the number of whole blocks processed
        // (carried through all 128 bits).
        std::memcpy(c->iv, iv_before, 16);
        // For length 64 the carry starts at 4. If the last IV byte is 0xFE, the sum is 0x102, so
        // the byte becomes 0x02 and 1 is carried into byte 14. A partial block is not counted, so
        // a CTR pass that will be continued should be a multiple of 16 bytes.
        uint64_t carry = length / 16;
        for (int i = 15; i >= 0 && carry != 0; --i) {
          const uint64_t v = c->iv[i] + (carry & 0xFF);
          c->iv[i] = static_cast<uint8_t>(v);
          carry = (carry >> 8) + (v >> 8);
        }
      }
    }
  }
  ce_wipe(saved_last, sizeof(saved_last));
  ce_wipe(iv_before, sizeof(iv_before));
  // Releases the pipe lock taken by the LOCK flag on the command descriptors. If it cannot be
  // queued, the pass counts as failed even though the data was processed.
  if (!cedrv_queue(g_cedrv_pipe_in, g_cedrv.cipher_list, 16, BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_UNLOCK, kTagCmd)) rc = 1;
  ce_engine_unlock_hook();
  return rc;
}

// A data range of a pass: refused when its end does not fit below 2^64.
bool cedrv_wraps(uint64_t a, uint64_t n) { return a + n < a; }

// The pass has several early returns; scrubbing in this wrapper clears keys and buffers on each of
// them.
uint32_t cedrv_run_cipher(ce_hash_ctx *hash, ce_cipher_ctx *c, uint64_t input, uint32_t length, uint64_t output) {
  const uint32_t rc = cedrv_run_cipher_pass(hash, c, input, length, output);
  cedrv_scrub();
  return rc;
}

}  // namespace

// Returns 2 for bad arguments and 1 for an engine or queue failure. The caller must already have
// set lead, pass_length and padded_length, with data pointing at the start of the padded range.
// state_out may be the context's own state, since the old state goes into the list before the new
// one is written.
uint32_t ce_hash_pass(ce_hash_ctx *ctx, uint64_t data, uint32_t length, uint8_t *state_out) {
  if (ctx == nullptr || state_out == nullptr || (data == 0 && length != 0) ||
      (length != 0 && cedrv_wraps(data, ctx->padded_length))) {
    return 2;
  }
  if (ctx->mac_mode == 0 && ctx->algorithm != CE_HASH_SHA1 && ctx->algorithm != CE_HASH_SHA256) return 2;
  bam_command_element *l = g_cedrv.hash_list;
  const bool cmac_first = ctx->mac_mode != 0 && ctx->first != 0;
  cedrv_set(l, 2, ctx->padded_length);
  // A combined pass leaves a cipher configuration in this entry, so a pure hash pass must reset it
  // to 0.
  cedrv_set(l, 3, 0);
  cedrv_set(l, 4, cedrv_hash_auth_config(ctx));
  cedrv_set(l, 5, ctx->pass_length);
  cedrv_set(l, 6, ctx->lead);
  cedrv_patch_hash_regs(ctx, cmac_first);
  for (uint32_t i = 0; i < 4; ++i) cedrv_set(l, 25 + i, 0);
  // Restores the data and the full mask, because combined passes set this mask to zero and a
  // hash-only pass has to start the engine from this entry.
  cedrv_set(l, 29, 7);
  if (length != 0) zazez_dcache_flush_region(data, ctx->padded_length);
  zazez_dcache_flush_region(ce_addr(l), sizeof(g_cedrv.hash_list));
  if (bam_pipe_set_irq_mode(g_cedrv_pipe_in, 0, 0x21) != 0 || bam_pipe_set_irq_mode(g_cedrv_pipe_out, 0, 0x21) != 0) {
    return 1;
  }
  ce_engine_lock_hook();
  uint32_t rc = 1;
  // With no data there is no input descriptor to signal completion, so the command descriptor asks
  // for the interrupt itself; otherwise ce_poll_pipe would have nothing to wait for on the input
  // pipe.
  const uint32_t cmd_flags = BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_LOCK | (length == 0 ? BAM_IOVEC_FLAG_INT : 0);
  if (cedrv_queue(g_cedrv_pipe_in, l, sizeof(g_cedrv.hash_list), cmd_flags, kTagCmd) &&
      (length == 0 ||
       cedrv_queue_pa(g_cedrv_pipe_in, data, ctx->padded_length, BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT | BAM_IOVEC_FLAG_NWD, kTagIn)) &&
      cedrv_queue(g_cedrv_pipe_out, g_cedrv.a1, 64, BAM_IOVEC_FLAG_NO_SUBMIT, kTagOut) &&
      cedrv_queue(g_cedrv_pipe_out, g_cedrv.b1, 64, BAM_IOVEC_FLAG_INT | BAM_IOVEC_FLAG_EOT, kTagOut) &&
      ce_poll_pipe(g_cedrv_pipe_in) == 0 && ce_poll_pipe(g_cedrv_pipe_out) == 0) {
    zazez_dcache_inval_region(ce_addr(g_cedrv.a1), 128);
    std::memcpy(state_out, g_cedrv.a1, ctx->algorithm == CE_HASH_SHA1 ? 20 : 32);
    zazez_dcache_flush_region(ce_addr(g_cedrv.a1), 64);
    // These counters are loaded again by cedrv_patch_hash_regs on the next pass, so a message can
    // be continued across passes.
    ctx->byte_count[0] = cedrv_be32(g_cedrv.b1);
    ctx->byte_count[1] = cedrv_be32(g_cedrv.b1 + 4);
    if (cedrv_queue(g_cedrv_pipe_in, l, 16, BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_UNLOCK, kTagCmd)) rc = 0;
  }
  cedrv_scrub();
  ce_engine_unlock_hook();
  return rc;
}

uint32_t ce_cipher_pass(ce_cipher_ctx *ctx, uint64_t input, uint32_t length, uint64_t output) {
  if (ctx == nullptr || input == 0 || output == 0) return 2;
  // The output takes the pass's output length (a CCM tag follows the data).
  const uint32_t out_len = ctx->pass_out_length > length ? ctx->pass_out_length : length;
  if (cedrv_wraps(input, length) || cedrv_wraps(output, out_len)) return 2;
  return cedrv_run_cipher(nullptr, ctx, input, length, output);
}

// hash->pass_length is separate from length, so the authenticated part can differ in size from the
// data sent through the cipher. The caller has to set it along with the first and last flags.
uint32_t ce_cipher_hash_pass(ce_hash_ctx *hash, ce_cipher_ctx *cipher, uint64_t input, uint32_t length,
                             uint64_t output) {
  if (hash == nullptr || cipher == nullptr || input == 0 || output == 0 || cedrv_wraps(input, length) ||
      cedrv_wraps(output, length)) {
    return 2;
  }
  return cedrv_run_cipher(hash, cipher, input, length, output);
}

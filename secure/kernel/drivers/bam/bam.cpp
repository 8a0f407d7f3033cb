// BAM descriptor-DMA driver.
//
// Register access goes through the port at the BAM's physical base (the
// kernel maps devices flatly). The driver's locks are empty: callers
// serialise their use of a device, and boot set-up runs on one CPU.
#include "secure/kernel/drivers/bam/bam.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/drivers/buses/ac_log.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/port/port.h"

// ---- Register map -----------------------------------------------------------

namespace {

constexpr uint32_t kBamCtrl = 0x0000;
constexpr uint32_t kBamSumThresh = 0x0008;
constexpr uint32_t kBamIrqClr = 0x0018;
constexpr uint32_t kBamIrqEn = 0x001C;
constexpr uint32_t kBamCnfgBits = 0x007C;
constexpr uint32_t kBamRevision = 0x1000;
constexpr uint32_t kBamNumPipes = 0x1008;
constexpr uint32_t kBamTrust = 0x2000;
constexpr uint32_t bam_pipe_trust(uint32_t p) { return 0x2020 + 4 * p; }
constexpr uint32_t bam_ee_irq_mask(uint32_t e) { return 0x3004 + 0x1000 * e; }
constexpr uint32_t bam_ee_enabled(uint32_t e) { return 0x300C + 0x1000 * e; }
// Each pipe has its own 0x1000 window: the event register of pipe 2 is at 0x13000 + 0x2000 + 0x818
// = 0x15818.
constexpr uint32_t bam_p(uint32_t p, uint32_t off) { return 0x13000 + 0x1000 * p + off; }
constexpr uint32_t kBamPCtrl = 0x000;
constexpr uint32_t kBamPRst = 0x004;
constexpr uint32_t kBamPIrqStts = 0x010;
constexpr uint32_t kBamPIrqClr = 0x014;
constexpr uint32_t kBamPIrqEn = 0x018;
constexpr uint32_t kBamPStatus = 0x028;
constexpr uint32_t kBamPSwOfst = 0x800;   // next descriptor the hardware will process
constexpr uint32_t kBamPEvntReg = 0x818;  // write offset
constexpr uint32_t kBamPDescAddr = 0x81C;
constexpr uint32_t kBamPDescSize = 0x820;
constexpr uint32_t kBamPEvntThresh = 0x828;
constexpr uint32_t kBamPDescAddrMsb = 0x914;

constexpr uint32_t kBamCtrlReset = 0x1;
constexpr uint32_t kBamCtrlEnable = 0x2;
constexpr uint32_t kBamCtrlBit17 = 1u << 17;
constexpr uint32_t kBamCtrlBit18 = 1u << 18;
constexpr uint32_t kBamPCtrlEnable = 0x2;
constexpr uint32_t kBamPStatusStop = 1u << 17;
constexpr uint32_t kBamOpenIrqMask = 0x80000000u;

// Pipes this driver addresses: the open-pipe word keeps bit 31 for the
// device's interrupt mask, and the owner hand-over stops at pipe 30.
constexpr uint32_t kBamMaxPipes = 31;
// Upper bound for walking the target table; a table without a zero base before this index is
// treated as empty.
constexpr uint32_t kBamMaxTargets = 255;
// The two markers record who owns the ring memory. bam_ring_release frees a ring marked as
// allocated and leaves an adopted one to its owner.
constexpr uint32_t kBamRingAdopted = 0xdeaddead;
constexpr uint32_t kBamRingAllocated = 0xcafebabe;

// ---- Driver records ----------------------------------------------------------

struct bam_hw_info {
  uint32_t revision;
  uint32_t rev_fields[12];  // bits 8-11, 12-13, 14, 15 ... 24-31 of the revision register
  uint32_t pipe_count;
  bool addr36;
};

struct bam_ring_record {
  void *given;
  void *actual;
  uint32_t size;
  uint32_t marker;
};

struct bam_device;

}  // namespace

// A node in the circular list whose head is embedded in the device. The caller holds this pointer
// as its handle until bam_device_deinit frees it.
struct bam_client {
  bam_client *next;
  bam_client *prev;
  bam_device *dev;
  bam_callback cb;
  uint32_t irq_mask;
};

// write and ack are byte offsets into the ring, multiples of 8 below ring_size. Descriptors from
// ack up to write are queued and not yet walked; equal offsets mean an empty ring.
struct bam_pipe {
  bam_device *dev;
  uint32_t num;
  uint32_t irq_mode;
  bam_pipe_config cfg;
  bam_callback cb;
  uint64_t *user;        // one slot per ring slot (system mode)
  uint32_t last;         // offset of the last queued descriptor, 0xffffffff = none
  uint32_t write;
  uint32_t ack;
  // Bytes of completed descriptors that raised no event yet; the next reported event carries the
  // sum and clears it.
  uint32_t accum;
  bam_ring_record ring;
  uint32_t status_bit20; // sampled at open
};

namespace {

struct bam_device {
  bam_device_config cfg;
  const bam_target_config *tgt;
  bam_hw_info hw;
  // Bit n is set while pipe n is open, and bit 31 once a device interrupt mask is in use. The ring
  // walk and bam_pipe_open both rely on the pipe bits.
  uint32_t open_mask;
  bool irq_registered;
  bam_pipe **pipes;
  bam_client head;  // circular list of clients
  uint32_t slot;
  uint32_t clients;
};

struct bam_globals {
  bool initialised;
  const bam_target_config *targets;
  bool loaded;
  uint32_t target_count;  // cached
  bam_device **devices;
  // Counts successful bam_device_init calls, not distinct devices: two clients on one shared BAM
  // make it 2. The devices array is freed when it returns to 0.
  uint32_t device_count;
};
bam_globals g_bam{};

uint32_t bam_rd(uint64_t base, uint32_t off) { return zazez_port_mmio_read32(base + off); }
void bam_wr(uint64_t base, uint32_t off, uint32_t v) { zazez_port_mmio_write32(base + off, v); }
void bam_set(uint64_t base, uint32_t off, uint32_t bits) { bam_wr(base, off, bam_rd(base, off) | bits); }
void bam_clr(uint64_t base, uint32_t off, uint32_t bits) { bam_wr(base, off, bam_rd(base, off) & ~bits); }

// No constructor runs, so T must be a type for which all-zero bytes are a valid start.
template <typename T>
T *bam_zalloc(uint64_t n = 1) {
  void *p = zazez_malloc(sizeof(T) * n);
  if (p != nullptr) std::memset(p, 0, sizeof(T) * n);
  return static_cast<T *>(p);
}

// ---- Target table --------------------------------------------------------------

uint32_t bam_target_count() {
  if (g_bam.targets == nullptr) return 0;
  if (!g_bam.loaded) {
    uint32_t n = 0;
    while (n < kBamMaxTargets && g_bam.targets[n].base != 0) ++n;
    g_bam.target_count = n < kBamMaxTargets ? n : 0;  // an unterminated table counts as empty
    g_bam.loaded = true;
  }
  return g_bam.target_count;
}

const bam_target_config *bam_target_lookup(uint64_t base) {
  const uint32_t n = bam_target_count();
  for (uint32_t i = 0; i < n; ++i) {
    if (g_bam.targets[i].base == base) return &g_bam.targets[i];
  }
  return nullptr;
}

const bam_protection_entry *bam_ac_lookup(uint64_t base) {
  // This table ends at BAM_TABLE_END, unlike the target table, which ends at a zero base.
  for (const bam_protection_entry *e = bam_protection_table(); e->base != BAM_TABLE_END; ++e) {
    if (e->base == base) return e;
  }
  return nullptr;
}

// ---- Core ------------------------------------------------------------------------

bool bam_rev_supported(uint32_t rev) {
  return (rev >= 6 && rev <= 11) || (rev >= 19 && rev <= 25) || (rev >= 32 && rev <= 39);
}

bool bam_rev_has_ee_enable(uint32_t rev) {
  return (rev >= 9 && rev <= 11) || (rev >= 22 && rev <= 25) || (rev >= 35 && rev <= 39);
}

// The EE whose interrupt-mask bank this processor uses on the device.
uint32_t bam_irq_ee(const bam_target_config *tgt, uint32_t cfg_ee) {
  // The target's EE wins over the configured one, and 255 means unset in both. With both unset,
  // bank 0 is used.
  if (tgt->ee != 255) return tgt->ee & 3u;
  return cfg_ee != 255 ? (cfg_ee & 3u) : 0;
}

bool bam_core_enabled(uint64_t base, const bam_target_config *tgt) {
  const uint32_t rev = bam_rd(base, kBamRevision) & 0xFF;
  // Revisions with a per-EE enable register are asked through it when the target names an EE from
  // 0 to 3. Otherwise the global enable bit in the control register answers.
  if (bam_rev_has_ee_enable(rev) && tgt->ee != 255 && tgt->ee <= 3) {
    return (bam_rd(base, bam_ee_enabled(tgt->ee)) & 0x80000000u) != 0;
  }
  return (bam_rd(base, kBamCtrl) & kBamCtrlEnable) != 0;
}

bool bam_proc_inits_core(const bam_target_config *tgt) {
  // The no-init option is tested first, so it overrides EE 0, a security record and the force
  // option.
  if ((tgt->options & BAM_TGT_OPT_NO_INIT) != 0) return false;
  if (tgt->ee == 0) return true;
  if (tgt->security != nullptr) return true;
  return (tgt->options & BAM_TGT_OPT_FORCE_INIT) != 0;
}

void bam_core_init(const bam_device_config &cfg, const bam_target_config *tgt) {
  const uint64_t b = cfg.phys_base;
  const uint32_t ctrl = bam_rd(b, kBamCtrl);
  // The reset bit is pulsed using the value read beforehand, which puts the other control bits
  // back after the reset.
  bam_wr(b, kBamCtrl, ctrl | kBamCtrlReset);
  bam_wr(b, kBamCtrl, ctrl & ~kBamCtrlReset);
  uint32_t v = bam_rd(b, kBamCtrl) & ~(kBamCtrlEnable | kBamCtrlBit17 | kBamCtrlBit18);
  if ((tgt->options & BAM_TGT_OPT_CTRL17_INVERSE) == 0) v |= kBamCtrlBit17;
  bam_wr(b, kBamCtrl, v);
  // Enabling is a separate write, made after bit 17 has been chosen and bit 18 cleared.
  bam_set(b, kBamCtrl, kBamCtrlEnable);
  bam_wr(b, kBamSumThresh, cfg.sum_thresh);
  bam_wr(b, kBamCnfgBits, tgt->config_bits);
  if (cfg.irq != 0) {
    const uint32_t ee = cfg.ee == 255 ? 0 : (cfg.ee & 3u);
    bam_set(b, bam_ee_irq_mask(ee), 0x80000000u);
    // Old interrupt causes are cleared before the same bits are enabled, so a stale one does not
    // fire at once.
    bam_wr(b, kBamIrqClr, cfg.irq_mask);
    bam_wr(b, kBamIrqEn, cfg.irq_mask);
  }
}

bool bam_read_hw_info(uint64_t base, const bam_target_config *tgt, bam_hw_info *hw) {
  const uint32_t rev = bam_rd(base, kBamRevision);
  const uint32_t num = bam_rd(base, kBamNumPipes);
  hw->revision = rev & 0xFF;
  // The core must already be enabled here. A target that this processor may not initialise is
  // therefore refused until something else has enabled it.
  if (!bam_rev_supported(hw->revision) || !bam_core_enabled(base, tgt)) return false;
  static constexpr uint8_t kShift[12] = {8, 12, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24};
  static constexpr uint8_t kWidth[12] = {4, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 8};
  // Each field is shifted down and masked to its width: entry 9 has shift 21 and width 2, so it
  // takes bits 21-22, and entry 10 takes bit 23.
  for (uint32_t i = 0; i < 12; ++i) hw->rev_fields[i] = (rev >> kShift[i]) & ((1u << kWidth[i]) - 1);
  hw->pipe_count = num & 0xFF;
  // The clamp keeps pipe numbers at 30 or below, so a shift by a pipe number never reaches bit 31
  // of open_mask.
  if (hw->pipe_count > kBamMaxPipes) hw->pipe_count = kBamMaxPipes;
  hw->addr36 = ((num >> 14) & 3u) == 1;
  return true;
}

// ---- Clients -------------------------------------------------------------------

void bam_link(bam_device *dev, bam_client *c) {
  // Appends at the tail. The head has to point to itself before the first call, or head.prev would
  // be null here.
  c->dev = dev;
  c->next = &dev->head;
  c->prev = dev->head.prev;
  dev->head.prev->next = c;
  dev->head.prev = c;
  ++dev->clients;
}

bool bam_client_linked(const bam_client *c) {
  if (c == nullptr || g_bam.devices == nullptr) return false;
  const uint32_t n = bam_target_count();
  for (uint32_t i = 0; i < n; ++i) {
    const bam_device *d = g_bam.devices[i];
    if (d == nullptr) continue;
    // The handle is only compared with list nodes and not read through, so a pointer that is on no
    // list is refused without touching its memory.
    for (const bam_client *x = d->head.next; x != &d->head; x = x->next) {
      if (x == c) return true;
    }
  }
  return false;
}

// The driver's interrupt-registration hook: completions are found by polling.
bool bam_irq_register_hook(bam_device *) { return true; }

void bam_free_device(bam_device *dev) {
  if (dev->pipes != nullptr) {
    // Pipes are closed while both the device and the array still exist: bam_pipe_close reads the
    // device's registers base and clears its own array entry.
    for (uint32_t p = 0; p < dev->hw.pipe_count; ++p) {
      if (dev->pipes[p] != nullptr) bam_pipe_close(dev->pipes[p]);
    }
    zazez_free(dev->pipes);
  }
  zazez_free(dev);
}

// ---- Pipes -----------------------------------------------------------------------

void bam_pipe_irq_enable(bam_pipe *pipe, bool on) {
  bam_device *dev = pipe->dev;
  const uint64_t b = dev->cfg.phys_base;
  const uint32_t ee = bam_irq_ee(dev->tgt, dev->cfg.ee);
  if (on) {
    // Enabling opens the device's mask before the pipe's own interrupt; disabling goes the other
    // way round. The low six option bits go directly into the pipe's enable register.
    bam_set(b, bam_ee_irq_mask(ee), 1u << pipe->num);
    bam_wr(b, bam_p(pipe->num, kBamPIrqEn), 0xC0 | (pipe->cfg.options & 0x3F));
  } else {
    bam_wr(b, bam_p(pipe->num, kBamPIrqEn), 0);
    bam_clr(b, bam_ee_irq_mask(ee), 1u << pipe->num);
  }
}

uint32_t bam_pipe_hw_setup(bam_pipe *pipe) {
  bam_device *dev = pipe->dev;
  const uint64_t b = dev->cfg.phys_base;
  const uint32_t p = pipe->num;
  const bam_pipe_config &c = pipe->cfg;
  // The barrier keeps the two halves of the reset pulse in order. The reset comes before any other
  // pipe register is written.
  bam_wr(b, bam_p(p, kBamPRst), 1);
  zazez_mem_barrier();
  bam_wr(b, bam_p(p, kBamPRst), 0);
  if (pipe->irq_mode != 0) bam_pipe_irq_enable(pipe, true);
  uint32_t ctrl = bam_rd(b, bam_p(p, kBamPCtrl)) & ~(0x8u | 0x10u | 0x20u);
  if (c.direction != 0) ctrl |= 0x8;
  if (c.mode != 0) ctrl |= 0x20;
  if ((c.options & BAM_O_CTRL_BIT4) != 0) ctrl |= 0x10;
  bam_wr(b, bam_p(p, kBamPCtrl), ctrl);
  bam_wr(b, bam_p(p, kBamPEvntThresh), c.evt_thresh & 0xFFFF);
  bam_wr(b, bam_p(p, kBamPDescAddr), static_cast<uint32_t>(c.ring_phys));
  // A 36-bit ring address is split over two registers: 0x380000000 gives 0x80000000 in the low one
  // and 3 here.
  if (dev->hw.addr36) bam_wr(b, bam_p(p, kBamPDescAddrMsb), static_cast<uint32_t>(c.ring_phys >> 32) & 0xF);
  // Only the low half is the ring size; the upper 16 bits are kept as read.
  bam_wr(b, bam_p(p, kBamPDescSize), (bam_rd(b, bam_p(p, kBamPDescSize)) & 0xFFFF0000u) | (c.ring_size & 0xFFFF));
  ctrl = bam_rd(b, bam_p(p, kBamPCtrl)) & ~(0x1Fu << 16);
  bam_wr(b, bam_p(p, kBamPCtrl), ctrl | ((c.lock_group & 0x1F) << 16));
  // The pipe is enabled last, once ring address, size and lock group are in place. The read-back
  // turns an enable bit that did not stick into an error.
  bam_set(b, bam_p(p, kBamPCtrl), kBamPCtrlEnable);
  return (bam_rd(b, bam_p(p, kBamPCtrl)) & kBamPCtrlEnable) != 0 ? 0 : 1;
}

// Takes the ring: adopts the given memory or the configured physical
// address, or allocates it.
bool bam_ring_take(bam_pipe *pipe) {
  bam_pipe_config &c = pipe->cfg;
  bam_ring_record &r = pipe->ring;
  r.size = c.ring_size;
  // A virtual address takes precedence over a physical one. When it is given, ring_phys is not
  // derived from it, so the caller has to supply the address the engine should use.
  if (c.ring_virt != 0) {
    r.given = reinterpret_cast<void *>(static_cast<uintptr_t>(c.ring_virt));
  } else if (c.ring_phys != 0) {
    r.given = zazez_port_phys_ptr(c.ring_phys, c.ring_size);
  }
  if (r.given != nullptr) {
    r.actual = r.given;
    r.marker = kBamRingAdopted;
  } else {
    r.actual = zazez_malloc(c.ring_size);
    if (r.actual == nullptr) return false;
    r.marker = kBamRingAllocated;
    // The kernel maps memory flatly: the allocation's address is the one
    // the engine reads.
    c.ring_phys = reinterpret_cast<uintptr_t>(r.actual);
  }
  // Adopted memory is cleared too, so a caller must not place descriptors in its ring before
  // opening the pipe.
  std::memset(r.actual, 0, c.ring_size);
  return true;
}

void bam_ring_release(bam_ring_record &r) {
  // Clearing the marker makes a second release harmless, and a ring that was never taken has
  // marker 0 and frees nothing.
  if (r.marker == kBamRingAllocated) zazez_free(r.actual);
  r.marker = 0;
  r.actual = nullptr;
}

void bam_desc_read(const bam_pipe *pipe, uint32_t off, uint32_t *w0, uint32_t *w1) {
  const uint8_t *d = static_cast<const uint8_t *>(pipe->ring.actual) + off;
  std::memcpy(w0, d, 4);
  std::memcpy(w1, d + 4, 4);
}

// One poll step.
void bam_ring_walk(bam_pipe *pipe, bam_result *res) {
  // Set before the early returns, so a closed pipe, a missing ring or an invalid offset all read
  // as no event.
  res->event = BAM_EVENT_NONE;
  bam_device *dev = pipe->dev;
  if ((dev->open_mask & (1u << pipe->num)) == 0 || pipe->ring.actual == nullptr) return;
  const uint64_t b = dev->cfg.phys_base;
  const uint32_t size = pipe->cfg.ring_size;
  const uint32_t hw = bam_rd(b, bam_p(pipe->num, kBamPSwOfst)) & 0xFFFF;
  // An offset outside the ring would never be reached by the walk.
  if (hw >= size || (hw & 7u) != 0) return;
  // Walks from the last acknowledged descriptor to the hardware's offset and stops at the first
  // one that yields an event. Remaining completions wait for the next poll.
  while (pipe->ack != hw) {
    if (pipe->irq_mode == 0 && (bam_rd(b, bam_p(pipe->num, kBamPStatus)) & kBamPStatusStop) != 0) break;
    uint32_t slot = 0;
    uint32_t event = BAM_EVENT_NONE;
    // In this mode the walk jumps straight to the hardware's offset and reports just the last
    // completed descriptor. With a 64-byte ring and offset 0 that is slot 56. User data of the
    // skipped slots is not delivered.
    if ((pipe->cfg.options & BAM_O_ACK_ALL) != 0) {
      pipe->accum = 0;
      pipe->ack = hw;
      slot = hw == 0 ? size - 8 : hw - 8;
      event = BAM_EVENT_ACK_ALL;
    } else {
      uint32_t w0 = 0, w1 = 0;
      slot = pipe->ack;
      bam_desc_read(pipe, slot, &w0, &w1);
      // With descriptors of 100, 100 and 50 bytes where only the third is marked, the first two
      // add to the sum without an event and the third reports 250.
      pipe->accum += w1 & 0xFFFF;
      pipe->ack = slot + 8 == size ? 0 : slot + 8;
      // Bits 30 and 31 of word 1 come from transfer flags 0x400 and 0x800. They raise an event
      // only if the pipe's options ask for it, and end-of-transfer wins when both apply.
      if ((w1 & (1u << 30)) != 0 && (pipe->cfg.options & BAM_O_EOT) != 0) {
        event = BAM_EVENT_EOT;
      } else if ((w1 & (1u << 31)) != 0 && (pipe->cfg.options & BAM_O_DESC_DONE) != 0) {
        event = BAM_EVENT_DESC_DONE;
      } else {
        continue;
      }
    }
    uint32_t w0 = 0, w1 = 0;
    bam_desc_read(pipe, slot, &w0, &w1);
    res->cb_data = pipe->cb.data;
    res->event = event;
    res->desc_word0 = w0;
    res->desc_word1 = w1;
    res->accum_size = pipe->accum;
    res->user_data = 0;
    if (pipe->user != nullptr) {
      res->user_data = pipe->user[slot / 8];
      // The slot is emptied once delivered, so a reused ring position does not return old user
      // data.
      pipe->user[slot / 8] = 0;
    }
    pipe->accum = 0;
    break;
  }
}

// Secure set-up of one BAM at boot.
uint32_t bam_secure_init(const bam_device_config &cfg) {
  if (!g_bam.initialised) return 1;
  const bam_target_config *tgt = bam_target_lookup(cfg.phys_base);
  if (tgt == nullptr) return 1;
  // The EE may be named by the target or by the configuration, but not by both.
  if (tgt->ee != 255 && cfg.ee != 255) return 8;
  const bam_security_config *sec = tgt->security;
  if (sec == nullptr || sec->bam_ee > 3) return 8;
  const uint64_t b = cfg.phys_base;
  if (!bam_core_enabled(b, tgt)) {
    bam_device_config no_irq = cfg;
    // The interrupt steps of bam_core_init are switched off because the lines below do them with
    // the EE from the security record.
    no_irq.irq = 0;
    bam_core_init(no_irq, tgt);
  }
  bam_set(b, bam_ee_irq_mask(sec->bam_ee), 0x80000000u);
  // Causes that are already enabled stay enabled; the configured ones are added to them.
  const uint32_t en = cfg.irq_mask | bam_rd(b, kBamIrqEn);
  bam_wr(b, kBamIrqClr, en);
  bam_wr(b, kBamIrqEn, en);
  if (bam_ac_lookup(b) == nullptr) return 8;
  uint32_t pipes = bam_rd(b, kBamNumPipes) & 0xFF;
  // The limit keeps 1u << p within a 32-bit mask in the loops below.
  if (pipes > 32) pipes = 32;
  for (uint32_t e = 0; e < 4; ++e) {
    for (uint32_t p = 0; p < pipes; ++p) {
      if ((sec->ee[e].pipe_mask & (1u << p)) == 0) continue;
      // The low three bits of a pipe's trust register hold its EE. A pipe listed under two EEs
      // ends up with the higher one, because that pass runs later.
      bam_wr(b, bam_pipe_trust(p), (bam_rd(b, bam_pipe_trust(p)) & ~7u) | e);
    }
  }
  uint32_t trust = (bam_rd(b, kBamTrust) & ~(7u | 0x80u)) | (sec->bam_ee & 7u);
  if ((tgt->options & BAM_TGT_OPT_NO_TRUST_BIT13) == 0) trust |= 0x2000;
  bam_wr(b, kBamTrust, trust);
  if ((bam_rd(b, kBamRevision) & 0xFF) >= 6) {
    for (uint32_t g = 0; g < 4; ++g) {
      for (uint32_t p = 0; p < pipes; ++p) {
        if ((sec->group_mask[g] & (1u << p)) == 0) continue;
        // The group goes into bits 3-7 and leaves the EE bits just written intact: group 2 is
        // stored as 0x10.
        bam_wr(b, bam_pipe_trust(p), (bam_rd(b, bam_pipe_trust(p)) & ~0xF8u) | (g << 3));
      }
    }
  }
  return 0;
}

// Protects one pipe for a VMID through the VMID mapping table and the XPU.
bool bam_protect_pipe(const bam_protection_entry &e, uint32_t pipe, uint32_t vmid) {
  // The VMID is used as a shift count below, so it must stay under 32.
  if (vmid > 31) return false;
  const uint32_t m = 1u << vmid;
  if (e.vmidmt != BAM_AC_NO_VMIDMT &&
      zazez_vmidmt_config_sid(e.vmidmt, pipe, vmid, vmid == 2 ? 1 : 0) != 0) {
    return false;
  }
  if (e.xpu == BAM_AC_NO_XPU) return true;
  zazez_xpu_rg_entry rec{};
  rec.index = static_cast<uint16_t>(e.rg_base + pipe);
  // VMIDs 2 and 4 (masks 4 and 16) select their own record types and need no masks. Any other VMID
  // passes its bit in both masks: VMID 3 with the extra flag gives 8 | 1 = 9.
  uint32_t type = 16;
  if (m == 4) {
    type = 8;
  } else if (m == 16) {
    type = 4;
  } else {
    rec.mask_a = rec.mask_b = m | ((e.flags & BAM_AC_VMID_OR_1) != 0 ? 1u : 0u);
  }
  return zazez_xpu_protect_rg(e.xpu, &rec, type) == 0;
}

}  // namespace

// ---- Client interface ------------------------------------------------------------

uint32_t bam_driver_init() {
  // Calling this again changes nothing. It returns 0 even when no table was found; the lookups
  // then find no target, and bam_device_init returns null.
  if (g_bam.initialised) return 0;
  DALPropHandle h{};
  DALPropValue v{};
  if (DAL_GetPropHandleByName("/core/hwengines/bam", &h) == 0 &&
      DAL_GetPropValue(&h, "bam_tgt_config", 0, &v) == 0 && v.value != 0 &&
      v.length >= sizeof(bam_target_config)) {
    g_bam.targets = reinterpret_cast<const bam_target_config *>(static_cast<uintptr_t>(v.value));
    // The walk stays inside the record that holds the table.
    const uint32_t room = v.length / static_cast<uint32_t>(sizeof(bam_target_config));
    uint32_t n = 0;
    while (n < room && n < kBamMaxTargets && g_bam.targets[n].base != 0) ++n;
    // The terminating entry must lie inside the record too. A table of 5 entries without one gives
    // n == room and counts as empty.
    g_bam.target_count = (n < room && n < kBamMaxTargets) ? n : 0;
    g_bam.loaded = true;
  }
  g_bam.initialised = true;
  return 0;
}

bam_client *bam_device_init(const bam_device_config *config, const bam_callback *cb) {
  if (config == nullptr || !g_bam.initialised) return nullptr;
  const bam_target_config *tgt = bam_target_lookup(config->phys_base);
  if (tgt == nullptr || (config->ee > 3 && config->ee != 255)) return nullptr;
  bam_device_config cfg = *config;
  if (cfg.virt_base == 0) cfg.virt_base = cfg.phys_base;
  const uint32_t n = bam_target_count();
  // The array has one entry per target and is created by the first client.
  if (g_bam.devices == nullptr) {
    g_bam.devices = bam_zalloc<bam_device *>(n);
    if (g_bam.devices == nullptr) return nullptr;
  }
  bam_device *dev = nullptr;
  uint32_t free_slot = n;
  // One pass finds both an existing device at this base and the first free slot; the slot is used
  // only if there is no such device.
  for (uint32_t i = 0; i < n; ++i) {
    bam_device *d = g_bam.devices[i];
    if (d == nullptr) {
      if (free_slot == n) free_slot = i;
    } else if (d->cfg.phys_base == cfg.phys_base) {
      dev = d;
    }
  }
  if (dev != nullptr) {
    // Another client may join only if the target is marked as shared and interrupt, EE and
    // threshold equal those of the first client.
    if (dev->cfg.irq != cfg.irq || dev->cfg.ee != cfg.ee || dev->cfg.sum_thresh != cfg.sum_thresh ||
        (tgt->options & BAM_TGT_OPT_SHARED) == 0) {
      return nullptr;
    }
  } else if (free_slot == n) {
    return nullptr;
  }
  bam_client *c = bam_zalloc<bam_client>();
  if (c == nullptr) return nullptr;
  if (cb != nullptr) c->cb = *cb;
  c->irq_mask = cfg.irq_mask;
  const uint64_t b = cfg.phys_base;
  if (dev != nullptr) {
    bam_link(dev, c);
    // Masks of all clients are merged. Registers are rewritten only when the new client adds a
    // bit.
    const uint32_t mask = dev->cfg.irq_mask | c->irq_mask;
    if (mask != dev->cfg.irq_mask) {
      dev->cfg.irq_mask = mask;
      dev->open_mask |= kBamOpenIrqMask;
      bam_set(b, bam_ee_irq_mask(bam_irq_ee(tgt, dev->cfg.ee)), 0x80000000u);
      bam_wr(b, kBamIrqClr, mask);
      bam_wr(b, kBamIrqEn, mask);
    }
    if (dev->cfg.irq == 0) dev->cfg.irq = cfg.irq;
  } else {
    dev = bam_zalloc<bam_device>();
    if (dev == nullptr) {
      zazez_free(c);
      return nullptr;
    }
    dev->cfg = cfg;
    dev->tgt = tgt;
    dev->slot = free_slot;
    // An empty list is a head that points to itself; bam_link and the list walks depend on it.
    dev->head.next = dev->head.prev = &dev->head;
    if (bam_proc_inits_core(tgt) && !bam_core_enabled(b, tgt)) bam_core_init(cfg, tgt);
    if (!bam_read_hw_info(b, tgt, &dev->hw) ||
        (dev->pipes = bam_zalloc<bam_pipe *>(dev->hw.pipe_count == 0 ? 1 : dev->hw.pipe_count)) ==
            nullptr) {
      zazez_free(dev);
      zazez_free(c);
      return nullptr;
    }
    if (cfg.irq != 0) {
      if (cfg.irq_mask != 0) dev->open_mask |= kBamOpenIrqMask;
      dev->irq_registered = true;
    }
    // The device is published only after every step that can fail, so the error paths above just
    // free local objects.
    g_bam.devices[free_slot] = dev;
    bam_link(dev, c);
  }
  ++g_bam.device_count;
  if (dev->cfg.irq != 0) (void)bam_irq_register_hook(dev);
  return c;
}

uint32_t bam_device_deinit(bam_client *client, uint8_t reset) {
  if (!bam_client_linked(client)) return 1;
  bam_device *dev = client->dev;
  client->prev->next = client->next;
  client->next->prev = client->prev;
  --dev->clients;
  zazez_free(client);
  // The device goes away with its last client. Pipes still open are closed and freed then, so
  // their pointers must not be used afterwards.
  if (dev->clients == 0) {
    if (bam_proc_inits_core(dev->tgt) && reset != 0) bam_set(dev->cfg.phys_base, kBamCtrl, kBamCtrlReset);
    g_bam.devices[dev->slot] = nullptr;
    bam_free_device(dev);
  }
  if (g_bam.device_count > 0 && --g_bam.device_count == 0) {
    zazez_free(g_bam.devices);
    g_bam.devices = nullptr;
  }
  return 0;
}

bam_pipe *bam_pipe_open(bam_client *client, uint32_t pipe, const bam_pipe_config *config,
                        const bam_callback *cb) {
  if (!bam_client_linked(client) || config == nullptr) return nullptr;
  bam_device *dev = client->dev;
  if (pipe >= dev->hw.pipe_count || (dev->open_mask & (1u << pipe)) != 0) return nullptr;
  // With this option the driver takes no ring and writes no pipe registers; transfers on such a
  // pipe are refused because it has no ring.
  const bool programmed = (config->options & BAM_O_NOT_PROGRAMMED) == 0;
  // The ring must hold whole descriptors and fit the 16-bit size field; its
  // address must be reachable by the engine.
  const uint64_t addr_limit = dev->hw.addr36 ? (1ull << 36) : (1ull << 32);
  if (programmed && (config->ring_size < 8 || config->ring_size > 0xFFFF || (config->ring_size & 7u) != 0 ||
                     config->ring_phys >= addr_limit)) {
    return nullptr;
  }
  bam_pipe *p = bam_zalloc<bam_pipe>();
  if (p == nullptr) return nullptr;
  p->dev = dev;
  p->num = pipe;
  p->cfg = *config;
  // The presence of a callback selects interrupt mode. Without one the pipe is polled, which also
  // makes the ring walk check the stop bit.
  if (cb != nullptr) {
    p->cb = *cb;
    p->irq_mode = 1;
  }
  p->last = 0xFFFFFFFFu;
  if (programmed) {
    if (!bam_ring_take(p) || bam_pipe_hw_setup(p) != 0) {
      bam_ring_release(p->ring);
      zazez_free(p);
      return nullptr;
    }
    p->status_bit20 = (bam_rd(dev->cfg.phys_base, bam_p(pipe, kBamPStatus)) >> 20) & 1u;
  }
  if (p->cfg.mode == BAM_MODE_SYSTEM) {
    // One user-data slot per 8-byte descriptor: a 4096-byte ring needs 512.
    p->user = bam_zalloc<uint64_t>(p->cfg.ring_size / 8 == 0 ? 1 : p->cfg.ring_size / 8);
    if (p->user == nullptr) {
      bam_ring_release(p->ring);
      zazez_free(p);
      return nullptr;
    }
  }
  dev->open_mask |= 1u << pipe;
  dev->pipes[pipe] = p;
  return p;
}

uint32_t bam_pipe_set_irq_mode(bam_pipe *pipe, uint32_t enable, uint32_t options) {
  if (pipe == nullptr) return 1;
  const uint64_t b = pipe->dev->cfg.phys_base;
  if (pipe->irq_mode == 0 && enable != 0) {
    // Pending causes are written back to the clear register before the switch, so events from the
    // polled period do not raise an interrupt.
    bam_wr(b, bam_p(pipe->num, kBamPIrqClr), bam_rd(b, bam_p(pipe->num, kBamPIrqStts)));
  }
  pipe->irq_mode = enable != 0 ? 1 : 0;
  // The whole option word is replaced, so the caller must pass again any bits it wants to keep,
  // including those that choose which events are reported.
  pipe->cfg.options = options;
  bam_pipe_irq_enable(pipe, enable != 0);
  return 0;
}

uint32_t bam_pipe_transfer(bam_pipe *pipe, uint64_t buf_pa, uint32_t size, uint32_t flags,
                           uint64_t user_data) {
  if (pipe == nullptr || pipe->cfg.mode != BAM_MODE_SYSTEM || pipe->ring.actual == nullptr) return 1;
  const uint64_t b = pipe->dev->cfg.phys_base;
  if ((bam_rd(b, bam_p(pipe->num, kBamPCtrl)) & kBamPCtrlEnable) == 0) return 1;
  const uint32_t ring = pipe->cfg.ring_size;
  const uint32_t next = pipe->write + 8 == ring ? 0 : pipe->write + 8;
  // Equal offsets already mean empty, so a 64-byte ring holds 7 descriptors: with ack at 0 and
  // write at 56, the next offset wraps to 0 and the call fails.
  if (next == pipe->ack) return 1;  // full: one slot always stays empty
  // A command descriptor may follow another descriptor only if that one has bit 27 or 28 set,
  // which come from flags 0x80 and 0x100. The first descriptor after open or enable is exempt.
  if ((flags & BAM_IOVEC_FLAG_CMD) != 0 && pipe->last != 0xFFFFFFFFu) {
    uint32_t w0 = 0, w1 = 0;
    bam_desc_read(pipe, pipe->last, &w0, &w1);
    if ((w1 & ((1u << 27) | (1u << 28))) == 0) return 1;
  }
  // Flag 0x100 needs 0x80 or 0x400 beside it, and the next test refuses 0x80 together with 0x400.
  if ((flags & 0x580) == 0x100) return 1;
  if ((flags & 0x480) == 0x480) return 1;
  if ((flags & (BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_IMM)) == (BAM_IOVEC_FLAG_CMD | BAM_IOVEC_FLAG_IMM)) return 1;
  if ((buf_pa >> 32) != 0 && (!pipe->dev->hw.addr36 || (buf_pa >> 36) != 0)) return 1;
  // The descriptor's size field has 16 bits: a larger buffer would be cut.
  if (size > 0xFFFF) return 1;
  const uint32_t w0 = static_cast<uint32_t>(buf_pa);
  // Size 0x200 at address 0x100000000 with flags 0x400 packs to 0x200 | 0x10000 | 0x40000000 =
  // 0x40010200.
  const uint32_t w1 = size | ((static_cast<uint32_t>(buf_pa >> 32) & 0xF) << 16) | (((flags >> 4) & 0xFF) << 24);
  uint8_t *d = static_cast<uint8_t *>(pipe->ring.actual) + pipe->write;
  std::memcpy(d, &w0, 4);
  std::memcpy(d + 4, &w1, 4);
  pipe->user[pipe->write / 8] = user_data;
  pipe->last = pipe->write;
  pipe->write = next;
  // A descriptor queued without submit stays in the ring. The next submitting call publishes it as
  // well, because the register takes the write offset and not a count.
  if ((flags & BAM_IOVEC_FLAG_NO_SUBMIT) == 0) {
    // The descriptor must be in memory before the hardware sees the new offset, or the engine
    // could fetch the old contents.
    zazez_mem_barrier();
    bam_wr(b, bam_p(pipe->num, kBamPEvntReg), pipe->write);
    zazez_mem_barrier();
  }
  return 0;
}

uint32_t bam_pipe_poll(bam_pipe *pipe, bam_result *result) {
  if (pipe == nullptr) return 1;
  // With a result pointer the caller gets at most one event and the callback is not called.
  // Without one, events are drained through the callback until none is left.
  if (result != nullptr) {
    bam_ring_walk(pipe, result);
    return 0;
  }
  bam_result local{};
  for (;;) {
    bam_ring_walk(pipe, &local);
    if (local.event == BAM_EVENT_NONE) break;
    // The pipe is used again after the callback returns, so a callback must not close it.
    if (pipe->cb.func != nullptr) pipe->cb.func(local);
  }
  return 0;
}

void bam_fill_command_element(bam_command_element *list, uint32_t index, uint32_t reg,
                              uint32_t command, uint64_t data, uint32_t mask) {
  if (list == nullptr) return;
  bam_command_element &e = list[index];
  // The register offset keeps 24 bits and the command takes the top byte: register 0x1234 with
  // command 1 gives 0x01001234.
  e.word[0] = (reg & 0xFFFFFF) | (command << 24);
  e.word[1] = static_cast<uint32_t>(data);
  // Command 0 stores the caller's mask here. Other commands ignore the mask and store bits 32-35
  // of data.
  e.word[2] = command == 0 ? mask : static_cast<uint32_t>(data >> 32) & 0xF;
  e.word[3] = 0;
}

uint32_t bam_pipe_enable(bam_pipe *pipe) {
  if (pipe == nullptr) return 1;
  if ((pipe->cfg.options & BAM_O_NOT_PROGRAMMED) == 0) {
    const uint32_t rc = bam_pipe_hw_setup(pipe);
    if (rc != 0) return rc;
  }
  // Both offsets restart at 0 to match a freshly set-up ring, so descriptors queued before are
  // forgotten and their events are not reported.
  pipe->write = pipe->ack = pipe->accum = 0;
  pipe->last = 0xFFFFFFFFu;
  pipe->dev->open_mask |= 1u << pipe->num;
  return 0;
}

uint32_t bam_pipe_disable(bam_pipe *pipe) {
  if (pipe == nullptr) return 1;
  if ((pipe->cfg.options & BAM_O_NOT_PROGRAMMED) == 0) {
    if (pipe->irq_mode != 0) bam_pipe_irq_enable(pipe, false);
    bam_clr(pipe->dev->cfg.phys_base, bam_p(pipe->num, kBamPCtrl), kBamPCtrlEnable);
  }
  // The ring and user slots are kept for a later bam_pipe_enable. With the open bit clear, polling
  // reports nothing.
  pipe->dev->open_mask &= ~(1u << pipe->num);
  return 0;
}

uint32_t bam_pipe_close(bam_pipe *pipe) {
  if (pipe == nullptr) return 1;
  // The hardware is stopped first, since the ring memory it reads may be freed just below.
  bam_pipe_disable(pipe);
  bam_device *dev = pipe->dev;
  if (dev->pipes[pipe->num] == pipe) dev->pipes[pipe->num] = nullptr;
  dev->open_mask &= ~(1u << pipe->num);
  bam_ring_release(pipe->ring);
  zazez_free(pipe->user);
  zazez_free(pipe);
  return 0;
}

// ---- Boot set-up and ownership -----------------------------------------------

uint32_t bam_target_init_all() {
  bam_driver_init();
  const uint32_t chip = zazez_get_chip_id();
  const bool skip_904 = chip == 70 || chip == 71;
  for (const bam_boot_entry *e = bam_boot_list(); e->base != BAM_TABLE_END; ++e) {
    if (e->skip == 1 || (skip_904 && e->base == 0x07904000)) continue;
    bam_device_config cfg{};
    cfg.phys_base = cfg.virt_base = e->base;
    cfg.sum_thresh = 8192;
    // 255 leaves the EE to the target table, so the rule in bam_secure_init against naming it
    // twice is not triggered.
    cfg.ee = 255;
    // The first failure ends the loop; BAMs earlier in the list stay configured.
    if (bam_secure_init(cfg) != 0) return 1;
  }
  return 0;
}

uint32_t bam_target_protect_all() {
  for (const bam_protection_entry *e = bam_protection_table(); e->base != BAM_TABLE_END; ++e) {
    if ((e->flags & BAM_AC_PROTECT_AT_BOOT) == 0) continue;
    const bam_target_config *tgt = bam_target_lookup(e->base);
    if (tgt == nullptr) return 1;
    if ((tgt->options & BAM_TGT_OPT_SECURE_AT_RESET) == 0) continue;
    uint32_t pipes = bam_rd(e->base, kBamNumPipes) & 0xFF;
    // A BAM that reports no pipes is passed over before its security record is required.
    if (pipes == 0) continue;
    if (tgt->security == nullptr) return 1;
    if (pipes > 32) pipes = 32;
    for (uint32_t ee = 0; ee < 4; ++ee) {
      const bam_security_ee &owner = tgt->security->ee[ee];
      for (uint32_t p = 0; p < pipes; ++p) {
        if ((owner.pipe_mask & (1u << p)) != 0 && !bam_protect_pipe(*e, p, owner.vmid)) return 1;
      }
    }
  }
  return 0;
}

uint32_t bam_pipe_assign_owner(uint64_t base, uint32_t pipe, uint32_t vmid, uint32_t ee,
                               uint32_t stream) {
  if (base == 0 || pipe > 30 || ee > 3) return 8;
  if (!g_bam.initialised) return 1;
  const bam_target_config *tgt = bam_target_lookup(base);
  if (tgt == nullptr) return 8;
  if (!bam_core_enabled(base, tgt)) return 9;
  bam_security_config *sec = tgt->security;
  if (sec == nullptr) return 8;
  // 4 stands for no holder. The first EE whose record has this VMID must be the one requested,
  // otherwise the call is refused before any protection changes.
  uint32_t holder = 4;
  for (uint32_t i = 0; i < 4 && holder == 4; ++i) {
    if (sec->ee[i].vmid == vmid) holder = i;
  }
  const bam_protection_entry *ac = bam_ac_lookup(base);
  if (holder != ee || ac == nullptr) return 8;
  if (!bam_protect_pipe(*ac, pipe, vmid)) return 1;
  if ((ac->flags & BAM_AC_ASSIGN_SMMU) != 0 && ac->smmu != BAM_AC_NO_SMMU) {
    const uint32_t streams[1] = {stream};
    (void)zazez_smmu_set_cb_owner_guarded(ac->smmu, streams, 1, 19);
    if (vmid == 2 && zazez_smmu_set_cb_owner_guarded(ac->smmu, streams, 1, 1) != 0) return 1;
    if ((ac->flags & BAM_AC_SECOND_CB) != 0) {
      // Zero means no second owner is set for this VMID; only 3, 4 and 5 have one.
      const uint32_t owner = vmid == 5 ? 22 : vmid == 4 ? 16 : vmid == 3 ? 3 : 0;
      if (owner != 0 && zazez_smmu_set_cb_owner_guarded(ac->smmu, streams, 1, owner) != 0) return 1;
    }
  }
  // The trust register changes only after the protection calls have succeeded, and the masks after
  // that.
  bam_wr(base, bam_pipe_trust(pipe), (bam_rd(base, bam_pipe_trust(pipe)) & ~7u) | ee);
  // The pipe is removed from the other EEs' masks so that it has a single owner. The mask change
  // is made in the target's own security record, which later set-up and protection passes read.
  for (uint32_t i = 0; i < 4; ++i) {
    if (i == ee) {
      sec->ee[i].pipe_mask |= 1u << pipe;
    } else {
      sec->ee[i].pipe_mask &= ~(1u << pipe);
    }
  }
  return 0;
}

void bam_driver_reset() {
  if (g_bam.devices != nullptr) {
    const uint32_t n = bam_target_count();
    for (uint32_t i = 0; i < n; ++i) {
      bam_device *d = g_bam.devices[i];
      if (d == nullptr) continue;
      // Clients are freed directly, without bam_device_deinit, so the array and the device stay
      // valid during the loop.
      while (d->head.next != &d->head) {
        bam_client *c = d->head.next;
        c->prev->next = c->next;
        c->next->prev = c->prev;
        zazez_free(c);
      }
      bam_free_device(d);
    }
    zazez_free(g_bam.devices);
  }
  // The target table pointer is cleared too, so bam_driver_init has to run again before devices
  // can be opened. Client and pipe handles from before are no longer valid.
  g_bam = bam_globals{};
}

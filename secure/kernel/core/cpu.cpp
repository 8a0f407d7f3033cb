/*
 * Builds the kernel's low-level CPU operations on the port layer: CPU numbering, two kinds of
 * lock, interrupt masking, cache and TLB upkeep, system register access and memory clearing. Both
 * locks record their holder by CPU number and do not mask interrupts, so a lock that an interrupt
 * handler also takes must be taken with interrupts masked. Region cache calls pass through one
 * line-by-line walk set between barriers. The only state kept here is the late-boot flag, which
 * selects how memory is cleared; lock state lives in the caller's objects.
 */
#include "secure/kernel/core/cpu.h"

#include <cstring>

#include "secure/kernel/core/memmap.h"
#include "secure/kernel/port/port.h"

namespace {
bool g_late_boot = false;
}

uint64_t zazez_read_mpidr() { return zazez_port_read_mpidr(); }

// Flattens the two lowest affinity fields at four CPUs per cluster: an MPIDR ending in 0x0102
// gives 2 + 4 * 1 = 6.
uint32_t zazez_cur_cpu_num() {
  const uint64_t mpidr = zazez_port_read_mpidr();
  return static_cast<uint32_t>((mpidr & 0xFF) + 4 * ((mpidr >> 8) & 0xFF));
}

uint32_t zazez_cur_cluster_num() {
  return static_cast<uint32_t>((zazez_port_read_mpidr() >> 8) & 1);
}

uint32_t zazez_current_el() { return zazez_port_current_el(); }
uint32_t zazez_cpus_per_cluster() { return ZAZEZ_CPUS_PER_CLUSTER; }

int32_t zazez_spin_lock_init(uint32_t *word) {
  __atomic_store_n(word, 0u, __ATOMIC_RELEASE);
  return 1;
}

// The word is 0 when free, otherwise the holder's CPU number plus one, so that CPU 0 differs from
// free. Another CPU can take the word between the load and the exchange, hence the outer loop. The
// lock does not nest: a CPU that already holds it waits here forever.
int32_t zazez_spin_lock(uint32_t *word) {
  const uint32_t me = zazez_cur_cpu_num() + 1;
  for (;;) {
    while (__atomic_load_n(word, __ATOMIC_ACQUIRE) != 0) zazez_port_wait_event();
    uint32_t expected = 0;
    if (__atomic_compare_exchange_n(word, &expected, me, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      break;
    }
  }
  zazez_port_barrier(ZAZEZ_BARRIER_DMB);
  return 0;
}

// Returns 1 when the lock was taken and 0 when it was busy, whereas zazez_spin_lock returns 0 on
// success.
int32_t zazez_spin_trylock(uint32_t *word) {
  uint32_t expected = 0;
  const uint32_t me = zazez_cur_cpu_num() + 1;
  return __atomic_compare_exchange_n(word, &expected, me, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)
             ? 1
             : 0;
}

// Only the holder may call this, as the word is cleared without looking at it. The DSB completes
// the store before the event wakes waiters, which could otherwise see the old value and sleep
// again.
int32_t zazez_spin_unlock(uint32_t *word) {
  zazez_port_barrier(ZAZEZ_BARRIER_DMB);
  __atomic_store_n(word, 0u, __ATOMIC_RELEASE);
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
  zazez_port_send_event();
  return 0;
}

int32_t zazez_lock_init(zazez_lock *lock) {
  if (lock == nullptr) return ZAZEZ_E_BAD_ARG;
  std::memset(lock, 0, sizeof(*lock));
  return 0;
}

bool zazez_lock_held_by_me(const zazez_lock *lock) {
  if (lock == nullptr) return false;
  return __atomic_load_n(&lock->word, __ATOMIC_ACQUIRE) == zazez_cur_cpu_num() + 1;
}

int32_t zazez_lock_create(uint32_t kind, void *lock) {
  if (kind == 1) return zazez_lock_init(static_cast<zazez_lock *>(lock));
  if (kind == 2) {
    if (lock == nullptr) return ZAZEZ_E_BAD_ARG;
    auto *b = static_cast<zazez_bakery *>(lock);
    std::memset(b, 0, sizeof(*b));
    // Zero would name CPU 0 as the owner.
    b->owner = -1;
    return 0;
  }
  return ZAZEZ_E_NOT_SUPPORTED;
}

int32_t zazez_bakery_lock(zazez_bakery *lock) {
  if (lock == nullptr) return ZAZEZ_E_BAD_ARG;
  const uint32_t me = zazez_cur_cpu_num();
  if (me >= ZAZEZ_NUM_CPUS) return ZAZEZ_E_BAD_ARG;
  // Taking the lock again is refused, not counted, so a caller that gets this code must not add an
  // unlock of its own.
  if (__atomic_load_n(&lock->owner, __ATOMIC_ACQUIRE) == static_cast<int32_t>(me)) {
    return ZAZEZ_E_ALREADY;
  }
  // Raised before the tickets are read and lowered once ours is stored. Others wait on this flag,
  // so they cannot read our ticket as 0 and pass while we are still about to store a number that
  // goes before theirs.
  __atomic_store_n(&lock->entering[me], 1, __ATOMIC_SEQ_CST);
  uint32_t max_ticket = 0;
  for (uint32_t i = 0; i < ZAZEZ_NUM_CPUS; ++i) {
    const uint32_t t = __atomic_load_n(&lock->ticket[i], __ATOMIC_SEQ_CST);
    if (t > max_ticket) max_ticket = t;
  }
  // Tickets 0, 3 and 5 give 6. Two CPUs choosing at once can get the same number; the lower CPU
  // number then goes first.
  const uint32_t mine = max_ticket + 1;
  __atomic_store_n(&lock->ticket[me], mine, __ATOMIC_SEQ_CST);
  __atomic_store_n(&lock->entering[me], 0, __ATOMIC_SEQ_CST);
  zazez_port_send_event();
  for (uint32_t i = 0; i < ZAZEZ_NUM_CPUS; ++i) {
    if (i == me) continue;
    while (__atomic_load_n(&lock->entering[i], __ATOMIC_SEQ_CST) != 0) zazez_port_wait_event();
    for (;;) {
      const uint32_t t = __atomic_load_n(&lock->ticket[i], __ATOMIC_SEQ_CST);
      // Another CPU orders first by ticket, then by CPU number.
      const bool before = t != 0 && (t < mine || (t == mine && i < me));
      if (!before) break;
      zazez_port_wait_event();
    }
  }
  __atomic_store_n(&lock->owner, static_cast<int32_t>(me), __ATOMIC_SEQ_CST);
  return 0;
}

int32_t zazez_bakery_unlock(zazez_bakery *lock) {
  if (lock == nullptr) return ZAZEZ_E_BAD_ARG;
  const uint32_t me = zazez_cur_cpu_num();
  if (__atomic_load_n(&lock->owner, __ATOMIC_ACQUIRE) != static_cast<int32_t>(me)) {
    return ZAZEZ_E_NOT_FOUND;
  }
  // The owner must be cleared before the ticket. Once the ticket is 0 the next CPU may enter and
  // store its own number, which a later -1 would wipe out.
  __atomic_store_n(&lock->owner, -1, __ATOMIC_SEQ_CST);
  __atomic_store_n(&lock->ticket[me], 0u, __ATOMIC_SEQ_CST);
  zazez_port_send_event();
  return 0;
}

bool zazez_bakery_held_by_me(const zazez_bakery *lock) {
  if (lock == nullptr) return false;
  return __atomic_load_n(&lock->owner, __ATOMIC_ACQUIRE) ==
         static_cast<int32_t>(zazez_cur_cpu_num());
}

// Returns just the earlier mask bits, for zazez_int_restore. Pairs can nest, since an inner
// restore puts back the masked state it found.
uint64_t zazez_int_disable() {
  const uint64_t old = zazez_port_daif_read();
  zazez_port_daif_write(old | ZAZEZ_INT_ALL);
  zazez_port_barrier(ZAZEZ_BARRIER_ISB);
  return old & ZAZEZ_INT_ALL;
}

void zazez_int_restore(uint64_t value) {
  const uint64_t cur = zazez_port_daif_read();
  zazez_port_daif_write((cur & ~ZAZEZ_INT_ALL) | (value & ZAZEZ_INT_ALL));
  zazez_port_barrier(ZAZEZ_BARRIER_ISB);
}

// A set DAIF bit masks its interrupt, so enabling clears bits; those outside ZAZEZ_INT_ALL are
// ignored.
void zazez_int_enable_mask(uint64_t bits) {
  zazez_port_daif_write(zazez_port_daif_read() & ~(bits & ZAZEZ_INT_ALL));
  zazez_port_barrier(ZAZEZ_BARRIER_ISB);
}

void zazez_int_disable_mask(uint64_t bits) {
  zazez_port_daif_write(zazez_port_daif_read() | (bits & ZAZEZ_INT_ALL));
  zazez_port_barrier(ZAZEZ_BARRIER_ISB);
}

uint64_t zazez_int_read_mask() { return zazez_port_daif_read(); }

void zazez_dmb() { zazez_port_barrier(ZAZEZ_BARRIER_DMB); }
void zazez_dsb() { zazez_port_barrier(ZAZEZ_BARRIER_DSB); }
void zazez_isb() { zazez_port_barrier(ZAZEZ_BARRIER_ISB); }
void zazez_mem_barrier() { zazez_port_barrier(ZAZEZ_BARRIER_DSB); }
void zazez_send_event() { zazez_port_send_event(); }
void zazez_wait_event() { zazez_port_wait_event(); }

uint32_t zazez_dcache_line_size() {
  // The CTR_EL0 field is the log2 of the smallest data line in 4-byte words: a field of 4 gives 4
  // << 4 = 64 bytes.
  return 4u << ((zazez_port_sysreg_read(ZAZEZ_SYSREG_CTR_EL0) >> 16) & 0xF);
}

namespace {
// The range's last byte, false for an empty range or one that runs past
// the top of the address space (a range may end exactly there).
bool range_last(uint64_t start, uint64_t len, uint64_t *last) {
  // Adding len - 1 instead of len lets a range end on the very last byte without being taken for
  // an overflow.
  if (len == 0 || start + (len - 1) < start) return false;
  *last = start + (len - 1);
  return true;
}

// Line by line from the line holding the first byte to the one holding the
// last: the walk stops at that line, so that a range in the last line of
// the address space ends there instead of wrapping to address 0.
void dcache_range(zazez_cache_op op, uint64_t start, uint64_t len) {
  uint64_t last = 0;
  if (!range_last(start, len, &last)) return;
  const uint64_t line = zazez_dcache_line_size();
  // Both ends are rounded down to a line. With 64-byte lines, start 0x1030 and length 0x20 end at
  // 0x104F, so the lines at 0x1000 and 0x1040 are handled.
  const uint64_t final_line = last & ~(line - 1);
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
  for (uint64_t a = start & ~(line - 1);; a += line) {
    zazez_port_dcache_line(op, a);
    if (a == final_line) break;
  }
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
}

void dcache_range_masked(zazez_cache_op op, uint64_t start, uint64_t len) {
  uint64_t last = 0;
  if (!range_last(start, len, &last)) return;
  const uint64_t saved = zazez_port_daif_read();
  zazez_port_daif_write(saved | ZAZEZ_INT_IRQ);
  dcache_range(op, start, len);
  // Writes back the whole saved state, so IRQs stay masked if the caller had them masked.
  zazez_port_daif_write(saved);
}
}  // namespace

void zazez_dcache_flush_region(uint64_t s, uint64_t l) { dcache_range_masked(ZAZEZ_CACHE_CLEAN_INVAL, s, l); }
// Invalidating drops data not yet written back, and the walk covers whole lines. Neighbours
// sharing the first or last line are affected too, so the range should be line-aligned.
void zazez_dcache_inval_region(uint64_t s, uint64_t l) { dcache_range_masked(ZAZEZ_CACHE_INVAL, s, l); }
void zazez_dcache_clean_region(uint64_t s, uint64_t l) { dcache_range_masked(ZAZEZ_CACHE_CLEAN, s, l); }
void zazez_dcache_flush_region_raw(uint64_t s, uint64_t l) { dcache_range(ZAZEZ_CACHE_CLEAN_INVAL, s, l); }

void zazez_dcache_flush_all() { zazez_port_dcache_all(ZAZEZ_CACHE_CLEAN_INVAL); }
void zazez_dcache_inval_all() { zazez_port_dcache_all(ZAZEZ_CACHE_INVAL); }

// Clean and invalidate by set and way every data or unified cache level
// below the level of unification inner shareable (CLIDR_EL1 bits 21-23):
// the caches private to this CPU, which must be written back before it
// leaves coherency. Every way and set of a level; CSSELR back to 0.
void zazez_dcache_flush_louis() {
  const uint64_t clidr = zazez_port_sysreg_read(ZAZEZ_SYSREG_CLIDR_EL1);
  const uint32_t louis = static_cast<uint32_t>((clidr >> 21) & 7);
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
  for (uint32_t level = 0; level < louis; ++level) {
    if (((clidr >> (3 * level)) & 7) < 2) continue;  // no data cache at this level
    const uint64_t csselr = uint64_t{level} << 1;
    zazez_port_sysreg_write(ZAZEZ_SYSREG_CSSELR_EL1, csselr);
    // Without this the CCSIDR read could still describe the previously selected level.
    zazez_port_barrier(ZAZEZ_BARRIER_ISB);
    const uint64_t ccsidr = zazez_port_sysreg_read(ZAZEZ_SYSREG_CCSIDR_EL1);
    // The field is log2 of the line size in bytes minus 4, so 2 means a shift of 6, or 64 bytes.
    // The way and set fields hold the count minus one, which is why the loops below include the
    // maximum.
    const uint32_t line_shift = static_cast<uint32_t>(ccsidr & 7) + 4;
    const uint32_t max_way = static_cast<uint32_t>((ccsidr >> 3) & 0x3FF);
    const uint32_t max_set = static_cast<uint32_t>((ccsidr >> 13) & 0x7FFF);
    // The way number sits at the top of the operand's low 32 bits: 16 ways give max_way 15, 28
    // leading zeros and a shift of 28. A single way is handled apart because __builtin_clz(0) is
    // undefined.
    const uint32_t way_shift = max_way == 0 ? 0 : static_cast<uint32_t>(__builtin_clz(max_way));
    for (uint32_t way = 0; way <= max_way; ++way) {
      for (uint32_t set = 0; set <= max_set; ++set) {
        zazez_port_dcache_setway(ZAZEZ_CACHE_CLEAN_INVAL,
                                 csselr | (uint64_t{way} << way_shift) | (uint64_t{set} << line_shift));
      }
    }
  }
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CSSELR_EL1, 0);
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
  zazez_port_barrier(ZAZEZ_BARRIER_ISB);
}

// Turns the EL1 data cache off (SCTLR_EL1 bit 2).
void zazez_el1_dcache_disable() {
  // This does not write back lines already in the cache; that takes a separate flush.
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SCTLR_EL1, zazez_port_sysreg_read(ZAZEZ_SYSREG_SCTLR_EL1) & ~uint64_t{0x4});
  zazez_port_barrier(ZAZEZ_BARRIER_ISB);
}

// Each CPU's stack top lies one stack size below that of the CPU numbered before it.
uint64_t zazez_cpu_stack_top() {
  return ZAZEZ_CPU_STACK_TOP - uint64_t{zazez_cur_cpu_num()} * ZAZEZ_CPU_STACK_SIZE;
}

void zazez_icache_inval_all() {
  zazez_port_icache_inval_all();
  // The DSB waits for the invalidation to finish; the ISB then discards instructions fetched
  // before it.
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
  zazez_port_barrier(ZAZEZ_BARRIER_ISB);
}

void zazez_tlb_inval_all() {
  zazez_port_tlb_inval(ZAZEZ_TLB_EL1_ALL, 0);
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
  zazez_port_barrier(ZAZEZ_BARRIER_ISB);
}

// Reaches the other CPUs of the inner shareable domain as well, while zazez_tlb_inval_all acts on
// this CPU alone.
void zazez_tlb_inval_all_is() {
  zazez_port_tlb_inval(ZAZEZ_TLB_EL1_ALL_IS, 0);
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
  zazez_port_barrier(ZAZEZ_BARRIER_ISB);
}

uint64_t zazez_read_vbar_el1() { return zazez_port_sysreg_read(ZAZEZ_SYSREG_VBAR_EL1); }
void zazez_write_vbar_el1(uint64_t v) { zazez_port_sysreg_write(ZAZEZ_SYSREG_VBAR_EL1, v); }
uint64_t zazez_read_isr_el1() { return zazez_port_sysreg_read(ZAZEZ_SYSREG_ISR_EL1); }
void zazez_sec_timer_ctl(uint32_t on) { zazez_port_sysreg_write(ZAZEZ_SYSREG_CNTPS_CTL_EL1, on != 0 ? 1 : 0); }
uint64_t zazez_read_cntpct() { return zazez_port_sysreg_read(ZAZEZ_SYSREG_CNTPCT_EL0); }
void zazez_write_cntps_cval(uint64_t v) { zazez_port_sysreg_write(ZAZEZ_SYSREG_CNTPS_CVAL_EL1, v); }
uint64_t zazez_read_pmcr() { return zazez_port_sysreg_read(ZAZEZ_SYSREG_PMCR_EL0); }
void zazez_write_pmcr(uint64_t v) { zazez_port_sysreg_write(ZAZEZ_SYSREG_PMCR_EL0, v); }
void zazez_write_pmuserenr(uint64_t v) { zazez_port_sysreg_write(ZAZEZ_SYSREG_PMUSERENR_EL0, v); }
uint64_t zazez_read_spsr_el2() { return zazez_port_sysreg_read(ZAZEZ_SYSREG_SPSR_EL2); }
uint64_t zazez_read_scr_el3() { return zazez_port_sysreg_read(ZAZEZ_SYSREG_SCR_EL3); }
void zazez_write_scr_el3(uint64_t v) { zazez_port_sysreg_write(ZAZEZ_SYSREG_SCR_EL3, v); }
uint64_t zazez_read_spsr_el3() { return zazez_port_sysreg_read(ZAZEZ_SYSREG_SPSR_EL3); }

// Clears five mode bits but sets at most four, so bit 4 ends up 0, which selects a return to
// AArch64 state.
void zazez_write_spsr_el3_mode(uint64_t mode) {
  const uint64_t v = zazez_port_sysreg_read(ZAZEZ_SYSREG_SPSR_EL3);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SPSR_EL3, (v & ~uint64_t{0x1F}) | (mode & 0xF));
}

void zazez_write_spsr_el3_aifd(uint64_t value) {
  const uint64_t v = zazez_port_sysreg_read(ZAZEZ_SYSREG_SPSR_EL3);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SPSR_EL3, (v & ~uint64_t{0x1E0}) | (value & 0x1E0));
}

// Clears bit 6, which keeps this CPU in coherency. Turn the data cache off and flush the private
// levels first, since other CPUs can no longer get at data held only here.
void zazez_cpu_exit_coherency() {
  const uint64_t v = zazez_port_sysreg_read(ZAZEZ_SYSREG_CPUECTLR_EL1);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPUECTLR_EL1, v & ~uint64_t{0x40});
  zazez_port_barrier(ZAZEZ_BARRIER_ISB);
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
}

void zazez_actlr_el3_set_bit1() {
  zazez_port_sysreg_write(ZAZEZ_SYSREG_ACTLR_EL3, zazez_port_sysreg_read(ZAZEZ_SYSREG_ACTLR_EL3) | 2);
}

// A nonzero flag opens the counters to EL0 and clears PMCR bit 5, which stops the cycle counter
// where counting is prohibited; zero reverses both.
void zazez_pmu_el0_access_set(uint32_t flag) {
  uint64_t pmcr = zazez_port_sysreg_read(ZAZEZ_SYSREG_PMCR_EL0);
  if (flag != 0) {
    zazez_port_sysreg_write(ZAZEZ_SYSREG_PMCR_EL0, pmcr & ~uint64_t{0x20});
    zazez_port_sysreg_write(ZAZEZ_SYSREG_PMUSERENR_EL0, 1);
  } else {
    zazez_port_sysreg_write(ZAZEZ_SYSREG_PMCR_EL0, pmcr | 0x20);
    zazez_port_sysreg_write(ZAZEZ_SYSREG_PMUSERENR_EL0, 0);
  }
}

uint64_t zazez_read_cpumerrsr() { return zazez_port_sysreg_read(ZAZEZ_SYSREG_CPUMERRSR_EL1); }
uint64_t zazez_read_l2merrsr() { return zazez_port_sysreg_read(ZAZEZ_SYSREG_L2MERRSR_EL1); }

int32_t zazez_virt_to_phys(uint64_t va, uint64_t *pa) {
  // PAR_EL1 is a single register per CPU, so an interrupt handler doing its own translation could
  // replace the result before it is read.
  const uint64_t saved = zazez_int_disable();
  const uint64_t par = zazez_port_at_s1e1r(va);
  zazez_int_restore(saved);
  // Bit 0 of PAR reports a failed translation. Otherwise the frame comes from PAR and the page
  // offset from va: frame 0x80045000 and a va ending in 0x678 give 0x80045678.
  if ((par & 1) != 0 || pa == nullptr) return -1;
  *pa = (par & 0x0000FFFFFFFFF000ull) | (va & 0xFFF);
  return 0;
}

// The table base, attributes and translation control must be in effect before SCTLR turns
// translation on, hence the first ISB. The tables must map the code running here, because the next
// fetch already goes through them.
void zazez_el1_mmu_enable(uint64_t ttbr0, uint64_t mair, uint64_t tcr) {
  zazez_dcache_flush_all();
  zazez_icache_inval_all();
  zazez_port_sysreg_write(ZAZEZ_SYSREG_TTBR0_EL1, ttbr0);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_MAIR_EL1, mair);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_TCR_EL1, tcr);
  zazez_isb();
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SCTLR_EL1, 0x81005);
  zazez_isb();
}

// Polls while the transmit register is full, at most tries + 1 times; with tries 0 it still looks
// once.
int32_t zazez_debug_channel_put(uint32_t word, uint32_t tries) {
  while ((zazez_port_sysreg_read(ZAZEZ_SYSREG_MDSCR_EL1) & (1ull << 29)) != 0) {
    if (tries == 0) return -1;
    --tries;
  }
  zazez_port_sysreg_write(ZAZEZ_SYSREG_DBGDTRTX_EL0, word);
  return 0;
}

int32_t zazez_atomic_store64(uint64_t *word, uint64_t value) {
  __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
  return 0;
}

uint64_t zazez_atomic_load64(uint64_t *word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }

void *zazez_zero_128(void *address) {
  std::memset(address, 0, 128);
  return static_cast<uint8_t *>(address) + 128;
}

void *zazez_zero_64(void *address) {
  std::memset(address, 0, 64);
  return static_cast<uint8_t *>(address) + 64;
}

void *zazez_zero_32(void *address) {
  std::memset(address, 0, 32);
  return static_cast<uint8_t *>(address) + 32;
}

// Outside late boot the size is split into shrinking blocks: 250 bytes become 128, 64 and 32 plus
// a tail of 26. Below 128 a single test per block size is enough, and the tail may be 0.
int32_t zazez_zero_memory_fast(void *buffer, uint64_t n) {
  if (buffer == nullptr || n == 0) return -1;
  void *p = buffer;
  if (zazez_late_boot_flag()) {
    std::memset(p, 0, n);
    return 0;
  }
  // Vector stores in 128-, 64- and 32-byte blocks, then a byte tail.
  while (n >= 128) {
    p = zazez_zero_128(p);
    n -= 128;
  }
  if (n >= 64) {
    p = zazez_zero_64(p);
    n -= 64;
  }
  if (n >= 32) {
    p = zazez_zero_32(p);
    n -= 32;
  }
  std::memset(p, 0, n);
  return 0;
}

// Works in whole 128-byte blocks and leaves a remainder untouched: 300 bytes clear just 256. IRQ
// and FIQ stay masked until the DSB has completed the stores.
void zazez_zero_by_line(void *address, uint64_t bytes) {
  const uint64_t saved = zazez_port_daif_read();
  zazez_port_daif_write(saved | ZAZEZ_INT_IRQ | ZAZEZ_INT_FIQ);
  auto *p = static_cast<uint8_t *>(address);
  for (uint64_t i = 0; i < bytes / 128; ++i) {
    // Two 64-byte DC ZVA operations per block.
    std::memset(p + 128 * i, 0, 64);
    std::memset(p + 128 * i + 64, 0, 64);
  }
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
  zazez_port_daif_write(saved);
}

// Acquire here pairs with the release in the setter: a CPU that sees the flag on also sees what
// was written before it was set.
bool zazez_late_boot_flag() { return __atomic_load_n(&g_late_boot, __ATOMIC_ACQUIRE); }
void zazez_set_late_boot_flag(bool on) { __atomic_store_n(&g_late_boot, on, __ATOMIC_RELEASE); }

void zazez_cpu_spin_forever(uint32_t why) {
  // Masked first so that no maskable interrupt takes this CPU into a handler on the way to the
  // halt.
  zazez_port_daif_write(zazez_port_daif_read() | ZAZEZ_INT_ALL);
  zazez_port_halt(why);
}

void zazez_l2_maint_op() {
  zazez_port_l2_maint(0);
  zazez_port_l2_maint(2);
}

void zazez_hook_return() {}
uint32_t zazez_hook_zero() { return 0; }
uint32_t zazez_hook_fe810000() { return 0xFE810000u; }
void zazez_hook_double_dsb() {
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
}

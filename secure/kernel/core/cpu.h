// Processor primitives: locks, interrupt masks, barriers, cache and TLB
// maintenance, CPU identity and zeroing.
#pragma once

#include <cstdint>

#include "secure/kernel/core/types.h"

// Interrupt mask bits of DAIF.
constexpr uint64_t ZAZEZ_INT_FIQ = 0x40;
constexpr uint64_t ZAZEZ_INT_IRQ = 0x80;
constexpr uint64_t ZAZEZ_INT_SERROR = 0x100;
constexpr uint64_t ZAZEZ_INT_ALL = 0x1C0;

// A 128-byte lock object; its first word is the spin-lock word
// (0 free, otherwise owner CPU number + 1).
struct alignas(8) zazez_lock {
  uint32_t word;
  uint8_t rest[124];
};
static_assert(sizeof(zazez_lock) == 128, "lock object is 128 bytes");

// Lamport bakery lock for the eight CPUs.
struct zazez_bakery {
  int32_t owner;                       // -1 free
  uint8_t entering[ZAZEZ_NUM_CPUS];
  uint32_t ticket[ZAZEZ_NUM_CPUS];
};

// CPU identity.
uint32_t zazez_cur_cpu_num();      // affinity 0 + 4 x affinity 1
uint32_t zazez_cur_cluster_num();  // bit 0 of affinity 1
uint64_t zazez_read_mpidr();
uint32_t zazez_current_el();
uint32_t zazez_cpus_per_cluster();

// Spin locks over a 32-bit word.
int32_t zazez_spin_lock_init(uint32_t *word);   // stores 0, returns 1
int32_t zazez_spin_lock(uint32_t *word);        // returns 0
int32_t zazez_spin_trylock(uint32_t *word);     // 1 taken, 0 not
int32_t zazez_spin_unlock(uint32_t *word);      // returns 0

int32_t zazez_lock_init(zazez_lock *lock);      // -16 for null
bool zazez_lock_held_by_me(const zazez_lock *lock);
int32_t zazez_lock_create(uint32_t kind, void *lock); // 1 spin, 2 bakery

int32_t zazez_bakery_lock(zazez_bakery *lock);
int32_t zazez_bakery_unlock(zazez_bakery *lock);
bool zazez_bakery_held_by_me(const zazez_bakery *lock);

// Interrupt masks.
uint64_t zazez_int_disable();                 // returns DAIF & 0x1C0, masks all
void zazez_int_restore(uint64_t value);
void zazez_int_enable_mask(uint64_t bits);
void zazez_int_disable_mask(uint64_t bits);
uint64_t zazez_int_read_mask();

// Barriers and events.
void zazez_dmb();
void zazez_dsb();
void zazez_isb();
void zazez_mem_barrier();
void zazez_send_event();
void zazez_wait_event();

// Data-cache maintenance by range (masked forms run with IRQs masked):
// every line that holds a byte of [start, start + len), from the line of
// the first byte to the line of the last, with a barrier before and after.
// A range may end exactly at the top of the address space (2^64); one in
// its last line stops after that line. A range whose length carries it past
// 2^64 is refused: nothing is done, no barrier is issued and the interrupt
// mask is not touched, as for a length of 0. Such a range names no memory
// (it can only come from a length computed wrongly, such as end - start
// with end below start), and clamping it to [start, 2^64) would walk up to
// the whole address space with IRQs masked, and invalidate lines of memory
// the caller does not own, losing their owners' writes. Callers maintain
// buffers they hold (images through service table 6 too), and ranges from
// the normal world or an app are checked as its memory before they get
// here, so no caller relies on a wrapping range. The cost is one line
// operation per line of the range.
void zazez_dcache_flush_region(uint64_t start, uint64_t len);
void zazez_dcache_inval_region(uint64_t start, uint64_t len);
void zazez_dcache_clean_region(uint64_t start, uint64_t len);
void zazez_dcache_flush_region_raw(uint64_t start, uint64_t len);
void zazez_dcache_flush_all();
void zazez_dcache_inval_all();
// By set and way, the levels below the point of unification inner
// shareable (the CPU's own caches), for its power-down path.
void zazez_dcache_flush_louis();
void zazez_el1_dcache_disable();
// This CPU's 2 KB kernel stack top.
uint64_t zazez_cpu_stack_top();
void zazez_icache_inval_all();
void zazez_tlb_inval_all();
void zazez_tlb_inval_all_is();
uint32_t zazez_dcache_line_size();
// The implementation-defined L2 maintenance operation: the instruction is
// issued with operand 0 and then with operand 2.
void zazez_l2_maint_op();

// System-register accessors.
uint64_t zazez_read_vbar_el1();
void zazez_write_vbar_el1(uint64_t value);
uint64_t zazez_read_isr_el1();
void zazez_sec_timer_ctl(uint32_t on);  // CNTPS_CTL_EL1: 1 on, 0 off
uint64_t zazez_read_cntpct();
void zazez_write_cntps_cval(uint64_t value);
uint64_t zazez_read_pmcr();
void zazez_write_pmcr(uint64_t value);
void zazez_write_pmuserenr(uint64_t value);
uint64_t zazez_read_spsr_el2();
uint64_t zazez_read_scr_el3();
void zazez_write_scr_el3(uint64_t value);
uint64_t zazez_read_spsr_el3();
void zazez_write_spsr_el3_mode(uint64_t mode);   // low 4 bits into bits 0-4
void zazez_write_spsr_el3_aifd(uint64_t value);  // bits 5-8 from the value
void zazez_cpu_exit_coherency();
void zazez_actlr_el3_set_bit1();

// System-register helpers.
void zazez_pmu_el0_access_set(uint32_t flag);
uint64_t zazez_read_cpumerrsr();
uint64_t zazez_read_l2merrsr();
int32_t zazez_virt_to_phys(uint64_t va, uint64_t *pa);
void zazez_el1_mmu_enable(uint64_t ttbr0, uint64_t mair, uint64_t tcr);
int32_t zazez_debug_channel_put(uint32_t word, uint32_t tries);

int32_t zazez_atomic_store64(uint64_t *word, uint64_t value);
uint64_t zazez_atomic_load64(uint64_t *word);

// Zeroing.
void *zazez_zero_128(void *address);  // return the address after the block
void *zazez_zero_64(void *address);
void *zazez_zero_32(void *address);
int32_t zazez_zero_memory_fast(void *buffer, uint64_t n);
void zazez_zero_by_line(void *address, uint64_t bytes);  // 128-byte aligned address

// The late-boot flag, set by the late security set-up of cold boot.
bool zazez_late_boot_flag();
void zazez_set_late_boot_flag(bool on);

// Fixed hooks of the primitive layer: one returns at once, one answers 0,
// one answers 0xFE810000, one issues two data barriers.
void zazez_hook_return();
uint32_t zazez_hook_zero();
uint32_t zazez_hook_fe810000();
void zazez_hook_double_dsb();

// A CPU stop: masks interrupts and spins for ever.
[[noreturn]] void zazez_cpu_spin_forever(uint32_t why);

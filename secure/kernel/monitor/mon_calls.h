// The kernel's side of the monitor calls (SMC from EL1 to the EL3 monitor):
// thin stubs that load the call number and arguments and issue the SMC.
#pragma once

#include <cstdint>

// Monitor call numbers.
enum : uint64_t {
  ZAZEZ_MON_RETURN_ANSWER = 0,
  ZAZEZ_MON_RETURN_DONE = 1,
  ZAZEZ_MON_INT_WINDOW_CLOSED = 2,
  ZAZEZ_MON_MAP = 3,
  ZAZEZ_MON_BOOT_MILESTONE = 7,
  ZAZEZ_MON_REGISTER_PD_ENTRY = 8,
  ZAZEZ_MON_PD_ANSWER = 9,
  ZAZEZ_MON_IRQ_HANDOVER = 10,
  ZAZEZ_MON_COPY_CONTEXT = 11,
  ZAZEZ_MON_REGISTER_DEBUG_RESET = 12,
  ZAZEZ_MON_SET_CNTFRQ = 13,
  ZAZEZ_MON_REGISTER_ENTRIES = 14,
  ZAZEZ_MON_IS_SERVED = 25,
  ZAZEZ_MON_REGISTER_POWER_OFF = 26,
  ZAZEZ_MON_TLB_CHANGED = 27,
  ZAZEZ_MON_TLB_CHANGED_IS = 28,
  ZAZEZ_MON_BOOT_DONE = 29,
  ZAZEZ_MON_REGISTER_PSCI_ENTRY = 32,
  ZAZEZ_MON_PSCI_ANSWER = 33,
  ZAZEZ_MON_POWER_LEVEL = 34,
  ZAZEZ_MON_REGISTER_EXC_REPORT = 37,
  ZAZEZ_MON_PD_BOOKKEEPING = 38,
  ZAZEZ_MON_DATA_AREA = 39,
  ZAZEZ_MON_MAP_WINDOW = 41,
  ZAZEZ_MON_FP_HANDOVER = 40,
  ZAZEZ_MON_BUILD_EL1 = 42,
  ZAZEZ_MON_TRANSLATE_READ = 44,
  ZAZEZ_MON_TRANSLATE_WRITE = 45,
  ZAZEZ_MON_CACHE_DUMP_SIZE = 47,
  ZAZEZ_MON_CACHE_DUMP_SIZE_CLUSTER = 48,
  ZAZEZ_MON_CACHE_DUMP = 49,
  ZAZEZ_MON_CACHE_DUMP_CLUSTER = 50,
  ZAZEZ_MON_ENTER_AARCH32 = 52,
  ZAZEZ_MON_CODE_RANGE = 56,
  ZAZEZ_MON_OBJECT_INVOKE_NS = 0x3400FA01,
  ZAZEZ_MON_OBJECT_ABORT = 0x3400FA02,
  ZAZEZ_MON_OBJECT_RESUME = 0x3400FA04,
  ZAZEZ_MON_OBJECT_RETURN = 0x3400FA05,
};

// Sizes of the cache-RAM dumps (calls 47 and 48).
constexpr uint64_t ZAZEZ_MON_CPU_CACHE_DUMP_SIZE = 0x2000;
constexpr uint64_t ZAZEZ_MON_CLUSTER_CACHE_DUMP_SIZE = 0x3000;

// Generic call: x0 = number, x1.. = arguments; returns x0 (and x1 through out1).
uint64_t zazez_mon_call(uint64_t number, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
                        uint64_t a4 = 0, uint64_t a5 = 0, uint64_t a6 = 0, uint64_t a7 = 0,
                        uint64_t *out1 = nullptr);

// Register-record calls of the service loop (record words 0-3 travel in
// x1-x4; x0-x7 of the answer come back in record words 0-7).
void zazez_mon_return_answer(uint64_t *record);
void zazez_mon_return_done(uint64_t *record);
void zazez_mon_int_window_closed(uint64_t *record);
// The pending call: record words 1-5 as x0-x4; x0-x7 back into words 0-7.
void zazez_mon_pending_call(uint64_t *record);

// Object traffic: invoke a normal-world object (x0-x7 of the answer back
// in regs: the normal world's result and value, or its own invocation
// 0x3400FA04 with its registers), and answer the side that waits with two
// values (the same registers back).
void zazez_mon_object_call(uint64_t regs[8]);

void zazez_mon_tlb_changed();
// Loaded code's processor primitive (service group 6 rows 1 to 3): tells
// the monitor that translation tables changed. Returns 0.
int64_t zazez_mon_mmu_sync();
uint64_t zazez_mon_is_smc_available(uint32_t id);
void zazez_mon_irq_handover();
void zazez_mon_power_level_report(uint64_t level);
void zazez_mon_power_bookkeeping(uint64_t a, uint64_t b);
void zazez_mon_set_cntfrq(uint64_t value);
uint64_t zazez_mon_data_area(uint64_t selector);
void zazez_mon_copy_context(uint64_t *destination);
uint64_t zazez_mon_cache_dump_size(uint64_t number, uint64_t a, uint64_t b);
void zazez_mon_cache_dump(uint64_t number, uint64_t a, uint64_t buffer);

/*
 * Issues the kernel's calls to the monitor: a stub loads eight registers into an array,
 * zazez_port_smc runs the SMC on it, and the answer is read from the same array. Stubs that need
 * at most two answer values go through zazez_mon_call, while the record stubs copy all eight
 * registers back to the caller. No state is kept between calls.
 */
#include "secure/kernel/monitor/mon_calls.h"

#include "secure/kernel/port/port.h"

uint64_t zazez_mon_call(uint64_t number, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                        uint64_t a5, uint64_t a6, uint64_t a7, uint64_t *out1) {
  uint64_t regs[8] = {number, a1, a2, a3, a4, a5, a6, a7};
  zazez_port_smc(regs);
  if (out1 != nullptr) *out1 = regs[1];
  return regs[0];
}

namespace {
// Sends four record words but overwrites eight, so the record must have room for eight even though
// x5-x7 go out as zero.
void record_call(uint64_t number, uint64_t *record) {
  uint64_t regs[8] = {number, record[0], record[1], record[2], record[3], 0, 0, 0};
  zazez_port_smc(regs);
  for (int i = 0; i < 8; ++i) record[i] = regs[i];
}
}  // namespace

void zazez_mon_return_answer(uint64_t *record) { record_call(ZAZEZ_MON_RETURN_ANSWER, record); }
void zazez_mon_return_done(uint64_t *record) { record_call(ZAZEZ_MON_RETURN_DONE, record); }
void zazez_mon_int_window_closed(uint64_t *record) { record_call(ZAZEZ_MON_INT_WINDOW_CLOSED, record); }

void zazez_mon_pending_call(uint64_t *record) {
  // The call number itself comes from record word 1. Word 0 is not sent, yet the answer's x0
  // replaces it.
  uint64_t regs[8] = {record[1], record[2], record[3], record[4], record[5], 0, 0, 0};
  zazez_port_smc(regs);
  for (int i = 0; i < 8; ++i) record[i] = regs[i];
}

// The caller fills all eight registers, x0 with the call number included, and finds the answer in
// the same array.
void zazez_mon_object_call(uint64_t regs[8]) { zazez_port_smc(regs); }

void zazez_mon_tlb_changed() { zazez_mon_call(ZAZEZ_MON_TLB_CHANGED); }
int64_t zazez_mon_mmu_sync() {
  zazez_mon_tlb_changed();
  return 0;
}
uint64_t zazez_mon_is_smc_available(uint32_t id) { return zazez_mon_call(ZAZEZ_MON_IS_SERVED, id); }
void zazez_mon_irq_handover() { zazez_mon_call(ZAZEZ_MON_IRQ_HANDOVER); }
void zazez_mon_power_level_report(uint64_t level) { zazez_mon_call(ZAZEZ_MON_POWER_LEVEL, level); }
void zazez_mon_power_bookkeeping(uint64_t a, uint64_t b) { zazez_mon_call(ZAZEZ_MON_PD_BOOKKEEPING, a, b); }
void zazez_mon_set_cntfrq(uint64_t value) { zazez_mon_call(ZAZEZ_MON_SET_CNTFRQ, value); }
uint64_t zazez_mon_data_area(uint64_t selector) { return zazez_mon_call(ZAZEZ_MON_DATA_AREA, selector); }
void zazez_mon_copy_context(uint64_t *destination) {
  zazez_mon_call(ZAZEZ_MON_COPY_CONTEXT, reinterpret_cast<uintptr_t>(destination));
}
uint64_t zazez_mon_cache_dump_size(uint64_t number, uint64_t a, uint64_t b) {
  return zazez_mon_call(number, a, b);
}
void zazez_mon_cache_dump(uint64_t number, uint64_t a, uint64_t buffer) { zazez_mon_call(number, a, buffer); }

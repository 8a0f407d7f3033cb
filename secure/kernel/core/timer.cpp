/*
 * Runs several software timers on one hardware compare register and programs the secure watchdog.
 * Queued timers form a list in order of expiry, where each delta counts from the member before it,
 * so only the first has to be armed. Its interrupt runs zazez_timer_expiry_handler, which calls
 * back, unlinks, and requeues periodic timers. The slots and the list are shared state, changed
 * under g_timer_lock with interrupts off. On the watchdog side, milliseconds become counts at 32
 * per millisecond, and bit 0 of the control register is clear while new times are written.
 */
#include "secure/kernel/core/timer.h"

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kT1 = 0x0B124000;
constexpr uint64_t kT1CountLo = kT1 + 0x000, kT1CountHi = kT1 + 0x004;
constexpr uint64_t kT1CmpLo = kT1 + 0x020, kT1CmpHi = kT1 + 0x024, kT1Ctl = kT1 + 0x02C;
constexpr uint32_t kT0Irq = 18, kT1Irq = 42;

constexpr uint64_t kWdog = 0x004AA000;
constexpr uint64_t kWdogReset = kWdog + 0x00, kWdogCtl = kWdog + 0x04, kWdogStatus = kWdog + 0x08,
                   kWdogBark = kWdog + 0x0C, kWdogBite = kWdog + 0x10;
constexpr uint64_t kWdogEnable = kWdog + 0x14;
// Bits 31, 2 and 1 survive a masked write; bit 0, which keeps the watchdog running, is dropped, so
// masking with this also stops it.
constexpr uint32_t kCtlKeep = 0x80000006;
constexpr uint32_t kBarkIrq = 213, kBiteIrq = 36;
constexpr uint32_t kDefaultBark = 6000, kDefaultBite = 22000;

// A slot is free while its active field is 0. Handles given to callers are addresses in this
// array, so a handle means its timer only while that timer is active; after that the next create
// may hand out the same address.
zazez_timer g_slots[ZAZEZ_TIMER_SLOTS] = {};
zazez_timer g_head{};
zazez_timer g_sentinel{};
bool g_list_ready = false;
bool g_isr_registered = false;
uint32_t g_timer_lock = 0;

// Maps a CPU number to the bit number of that CPU in an interrupt target mask. 0xFF means not yet
// probed, and zazez_wdog_bark_cpu_route then leaves the targets alone.
uint8_t g_cpu_map[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Both counters run at 19.2 counts per microsecond, so 5000 us is 96000 counts. The product comes
// before the division to keep the fraction; the remainder is cut, so 1 us gives 19.
uint64_t us_to_counts(uint64_t us) { return us * 192 / 10; }

void list_create() {
  g_sentinel = zazez_timer{};
  // The largest possible delta ends the search in insert_locked: no remaining time can exceed it,
  // so the walk stops here at the latest and needs no end test.
  g_sentinel.delta_us = ~uint64_t{0};
  g_head = zazez_timer{};
  g_head.next = &g_sentinel;
  g_sentinel.prev = &g_head;
  g_list_ready = true;
}

bool list_empty() { return g_head.next == &g_sentinel; }

// Brings the first member's delta up to date: the time it still has to run
// is the distance from now to timer 1's programmed compare value.
void refresh_first() {
  zazez_timer *first = g_head.next;
  if (first == &g_sentinel || first->active == 0) return;
  const uint64_t cmp = (static_cast<uint64_t>(zazez_port_mmio_read32(kT1CmpHi) & 0xFFFFFF) << 32) |
                       zazez_port_mmio_read32(kT1CmpLo);
  const uint64_t now = zazez_sec_timer_read_count();
  // A compare value already passed counts as no time left. The next line takes the smaller of this
  // and the stored delta, so a refresh can shorten the first delta but never lengthen it.
  const uint64_t left = cmp > now ? (cmp - now) * 10 / 192 : 0;
  first->delta_us = left < first->delta_us ? left : first->delta_us;
}

// Interrupts go off before the lock is taken. Otherwise the timer interrupt could arrive on this
// CPU while it holds the lock, and the handler would wait for a lock that cannot be released.
uint64_t lock_timers() {
  const uint64_t saved = zazez_int_disable();
  zazez_spin_lock(&g_timer_lock);
  return saved;
}

void unlock_timers(uint64_t saved) {
  zazez_spin_unlock(&g_timer_lock);
  zazez_int_restore(saved);
}

uint32_t irq_of(uint32_t timer) { return timer == 0 ? kT0Irq : kT1Irq; }

// Needs the timer lock, period_us set and a block that is not already linked. The list and the
// timer 1 interrupt handler are set up on the first insertion, so no separate start-up call is
// needed.
void insert_locked(zazez_timer *t) {
  if (!g_list_ready) list_create();
  if (!g_isr_registered) {
    g_isr_registered = true;
    zazez_timer_register_isr(1, zazez_timer_expiry_handler, 0);
  }
  uint64_t r = t->period_us;
  // The first delta was counted from when it was armed. If it was armed for 5000 us and 2000 us
  // have passed, a new 4000 us timer must go behind it with delta 1000; against the stale 5000 it
  // would wrongly go in front.
  if (g_head.next->active != 0) refresh_first();
  zazez_timer *cur = g_head.next;
  while (r > cur->delta_us) {
    r -= cur->delta_us;
    cur = cur->next;
  }
  // Link before cur: a timer due at the same time goes first.
  t->next = cur;
  t->prev = cur->prev;
  cur->prev->next = t;
  cur->prev = t;
  t->delta_us = r;
  t->active = 1;
  // The follower now counts from t. With deltas 5000 and 3000, a 6000 us timer leaves r = 1000 and
  // the follower drops to 2000, still due at 8000. The sentinel keeps its maximum.
  if (cur != &g_sentinel) cur->delta_us -= r;
  if (g_head.next == t) {
    zazez_timer_enable_int(1);
    zazez_timer_arm(1, t->delta_us);
  }
}

void remove_locked(zazez_timer *t) {
  if (!g_list_ready) {
    list_create();
    return;
  }
  if (list_empty()) return;
  uint64_t carry = 0;
  if (g_head.next == t) {
    // Only the time still to run may pass to the follower, so the elapsed part of the first delta
    // is taken off before it is carried over.
    refresh_first();
    carry = t->delta_us;
  } else {
    zazez_timer *cur = g_head.next;
    while (cur != &g_sentinel && cur != t) cur = cur->next;
    if (cur != t) return;
    carry = t->delta_us;
  }
  t->prev->next = t->next;
  t->next->prev = t->prev;
  // Keeps the follower's expiry unchanged: removing the middle of 5000, 1000, 2000 turns the last
  // delta into 3000, still due at 8000.
  if (t->next != &g_sentinel) t->next->delta_us += carry;
  t->next = nullptr;
  t->prev = nullptr;
  t->active = 0;
  t->delta_us = 0;
  zazez_timer *first = g_head.next;
  if (first->active != 0 && first->delta_us != 0) zazez_timer_arm(1, first->delta_us);
}

uint32_t wdog_count(uint32_t ms) { return zazez_wdog_ms_to_count(ms); }

void wdog_write_time(uint64_t reg, uint32_t count) {
  zazez_port_mmio_write32(reg, (zazez_port_mmio_read32(reg) & 0x80000000u) | count);
  // Waits for the register to report bit 31 after the write. There is no time limit on this loop.
  while ((zazez_port_mmio_read32(reg) & 0x80000000u) == 0) {
  }
}

void oem_times(uint32_t *bark, uint32_t *bite) {
  *bark = zazez_oem_sec_wdog_bark_time();
  *bite = zazez_oem_sec_wdog_bite_time();
  // The bark has to come before the bite. Equal times count as wrong too, and both values are then
  // replaced together, never one alone: 9000 and 9000 become 6000 and 22000.
  if (*bark >= *bite) {
    *bark = kDefaultBark;
    *bite = kDefaultBite;
  }
}

}  // namespace

uint64_t zazez_timer_read_count() { return zazez_port_sysreg_read(ZAZEZ_SYSREG_CNTPCT_EL0); }
uint64_t zazez_timer_get_us() { return zazez_timer_read_count() * 10 / 192; }

uint64_t zazez_sec_timer_read_count() {
  const uint32_t hi1 = zazez_port_mmio_read32(kT1CountHi) & 0xFFFFFF;
  const uint32_t lo1 = zazez_port_mmio_read32(kT1CountLo);
  const uint32_t hi2 = zazez_port_mmio_read32(kT1CountHi) & 0xFFFFFF;
  // The low word wrapped between the two high reads, so it is read again to go with the new high
  // word. Pairing the old high word with a wrapped low word would put the time back by almost 2^32
  // counts.
  if (hi2 > hi1) return (static_cast<uint64_t>(hi2) << 32) | zazez_port_mmio_read32(kT1CountLo);
  return (static_cast<uint64_t>(hi1) << 32) | lo1;
}

uint64_t zazez_timer_read_us(uint32_t timer) {
  if (timer == 0) return zazez_timer_get_us();
  if (timer == 1) return zazez_sec_timer_read_count() * 10 / 192;
  return 0;
}

void zazez_timer_arm(uint32_t timer, uint64_t us) {
  if (timer == 1) {
    // The compare value is written in two halves, so the timer is off meanwhile; a running timer
    // could match a mix of the old and the new value.
    zazez_port_mmio_write32(kT1Ctl, 0);
    const uint64_t cmp = zazez_sec_timer_read_count() + us_to_counts(us);
    zazez_port_mmio_write32(kT1CmpLo, static_cast<uint32_t>(cmp));
    zazez_port_mmio_write32(kT1CmpHi, static_cast<uint32_t>(cmp >> 32));
    zazez_port_mmio_write32(kT1Ctl, 1);
  } else if (timer == 0) {
    zazez_port_sysreg_write(ZAZEZ_SYSREG_CNTPS_CTL_EL1, 0);
    zazez_port_sysreg_write(ZAZEZ_SYSREG_CNTPS_CVAL_EL1, zazez_timer_read_count() + us_to_counts(us));
    zazez_port_sysreg_write(ZAZEZ_SYSREG_CNTPS_CTL_EL1, 1);
  }
}

void zazez_timer_stop(uint32_t timer) {
  if (timer == 1) zazez_port_mmio_write32(kT1Ctl, 0);
  if (timer == 0) zazez_port_sysreg_write(ZAZEZ_SYSREG_CNTPS_CTL_EL1, 0);
}

int32_t zazez_timer_register_isr(uint32_t timer, uint64_t (*handler)(uint64_t), uint64_t context) {
  if (timer > 1) return ZAZEZ_E_NOT_SUPPORTED;
  return zazez_register_isr(irq_of(timer), timer == 0 ? "ZTIMER CPU SEC" : "ZTIMER APCS SEC", handler,
                            context, 0, 1);
}

void zazez_timer_enable_int(uint32_t timer) {
  if (timer <= 1) zazez_enable_int(irq_of(timer));
}

void zazez_timer_disable_int(uint32_t timer) {
  if (timer <= 1) zazez_disable_int(irq_of(timer));
}

int32_t zazez_timer_create(uint32_t periodic, uint32_t period_ms, zazez_timer_cb cb,
                           uint64_t user_data, zazez_timer **out) {
  if (cb == nullptr || out == nullptr) return -1;
  const uint64_t saved = lock_timers();
  zazez_timer *slot = nullptr;
  for (zazez_timer &t : g_slots) {
    // Unlinking clears active, so a one-shot timer gives its slot back when it expires, without a
    // cancel call.
    if (t.active == 0) {
      slot = &t;
      break;
    }
  }
  if (slot == nullptr) {
    unlock_timers(saved);
    return -1;
  }
  *slot = zazez_timer{};
  slot->period_us = static_cast<uint64_t>(period_ms) * 1000;
  slot->periodic = static_cast<uint8_t>(periodic & 1);
  slot->callback = cb;
  slot->user_data = user_data;
  insert_locked(slot);
  *out = slot;
  unlock_timers(saved);
  return 0;
}

int32_t zazez_timer_create_oneshot(uint32_t ms, zazez_timer_cb cb, uint64_t ud, zazez_timer **out) {
  return zazez_timer_create(0, ms, cb, ud, out);
}

int32_t zazez_timer_create_periodic(uint32_t ms, zazez_timer_cb cb, uint64_t ud, zazez_timer **out) {
  return zazez_timer_create(1, ms, cb, ud, out);
}

int32_t zazez_timer_find(zazez_timer_cb cb, uint64_t user_data, zazez_timer **out) {
  if (out != nullptr) *out = nullptr;
  if (cb == nullptr || out == nullptr) return -1;
  const uint64_t saved = lock_timers();
  int32_t rc = -1;
  for (zazez_timer &t : g_slots) {
    // If several active timers share callback and user data, the one in the lowest slot is
    // returned. When nothing matches, *out stays null.
    if (t.active != 0 && t.callback == cb && t.user_data == user_data) {
      *out = &t;
      rc = 0;
      break;
    }
  }
  unlock_timers(saved);
  return rc;
}

int32_t zazez_timer_cancel(zazez_timer *handle) {
  bool known = false;
  // Only addresses are compared, so a pointer from outside the pool is refused without being read.
  // A slot that is no longer queued still returns 0, as remove_locked finds nothing to do.
  for (zazez_timer &t : g_slots) known = known || (&t == handle);
  if (!known) return -1;
  const uint64_t saved = lock_timers();
  remove_locked(handle);
  unlock_timers(saved);
  return 0;
}

void zazez_timer_list_insert(zazez_timer *t) {
  const uint64_t saved = lock_timers();
  insert_locked(t);
  unlock_timers(saved);
}

void zazez_timer_list_remove(zazez_timer *t) {
  const uint64_t saved = lock_timers();
  remove_locked(t);
  unlock_timers(saved);
}

uint64_t zazez_timer_expiry_handler(uint64_t context) {
  const uint64_t saved = lock_timers();
  if (!g_list_ready) list_create();
  if (list_empty()) {
    zazez_timer_disable_int(1);
    zazez_timer_stop(1);
    unlock_timers(saved);
    return context;
  }
  // The interrupt itself is taken as proof that the first timer is due; the counter is not read
  // again.
  g_head.next->delta_us = 0;
  for (;;) {
    zazez_timer *t = g_head.next;
    if (t == &g_sentinel) break;
    // The callback runs in interrupt context with the timer lock held, and its own timer is still
    // linked at this point.
    if (t->callback != nullptr) t->callback(static_cast<uint32_t>(context), t->user_data);
    // Arms the hardware for the next member if that one is not due yet. Period, callback and the
    // periodic flag survive the unlinking, so the same block can be inserted again, with its new
    // period counted from now.
    remove_locked(t);
    if (t->periodic != 0) insert_locked(t);
    zazez_timer *next = g_head.next;
    // A follower with delta 0 was due at the same moment and is served in this same interrupt;
    // nothing was armed for it.
    if (next == &g_sentinel || next->delta_us != 0) break;
  }
  if (list_empty()) {
    zazez_timer_disable_int(1);
    zazez_timer_stop(1);
  }
  unlock_timers(saved);
  return context;
}

uint32_t zazez_wdog_ms_to_count(uint32_t ms) {
  // ms x 32 counts; 0 and 1 ms give 32; 2^20 counts or more saturate at
  // 0xFFFFF. The product is formed in 64 bits so that a time of 2^27 ms or
  // more saturates too instead of wrapping to a short time; that case is
  // logged because the caller asked for a time the watchdog cannot hold.
  if (ms <= 1) return 32;
  const uint64_t counts = static_cast<uint64_t>(ms) * 32;
  if (counts > 0xFFFFFFFFull) {
    zazez_log(3, "(%x %lx)", 0x07000305u, static_cast<unsigned long>(ms));
  }
  // 32767 ms gives 1048544 and still fits; 32768 ms gives 2^20 and is the first to be cut to
  // 0xFFFFF.
  return counts >= (1u << 20) ? 0xFFFFF : static_cast<uint32_t>(counts);
}

void zazez_sec_wdog_set_times(uint32_t bark_ms, uint32_t bite_ms) {
  // A bite earlier than the bark is only logged; the times are programmed as given. oem_times
  // sorts out such pairs for its own callers.
  if (bite_ms < bark_ms) zazez_log(3, "(%x)", 0x07000125u);
  zazez_port_mmio_write32(kWdogCtl, zazez_port_mmio_read32(kWdogCtl) & kCtlKeep);
  wdog_write_time(kWdogBark, wdog_count(bark_ms));
  wdog_write_time(kWdogBite, wdog_count(bite_ms));
  zazez_port_mmio_write32(kWdogCtl, (zazez_port_mmio_read32(kWdogCtl) & kCtlKeep) | 1);
  zazez_port_mmio_write32(kWdogCtl, 0x80000000u | (zazez_port_mmio_read32(kWdogCtl) & 7));
  // Restarts the count, so that the new times run from here and not from a count already built up.
  zazez_port_mmio_write32(kWdogReset, 1);
  zazez_dsb();
}

void zazez_sec_wdog_pet() { zazez_port_mmio_write32(kWdogReset, 1); }

void zazez_sec_wdog_stop() {
  zazez_port_mmio_write32(kWdogReset, 1);
  zazez_port_mmio_write32(kWdogCtl, zazez_port_mmio_read32(kWdogCtl) & kCtlKeep);
  zazez_dsb();
}

// Dropping five bits divides by the 32 counts per millisecond: a status of 192000 reads as 6000.
uint32_t zazez_sec_wdog_get_count() { return (zazez_port_mmio_read32(kWdogStatus) >> 5) & 0x7FFF; }

int32_t zazez_wdog_register_isr(uint32_t which, uint64_t (*handler)(uint64_t), uint64_t context) {
  if (which == 0) return zazez_register_isr(kBarkIrq, "SPI WDog Bark", handler, context, 1, 1);
  if (which == 1) return zazez_register_isr(kBiteIrq, "SPI WDOG NS Bite", handler, context, 1, 1);
  return ZAZEZ_E_NOT_SUPPORTED;
}

void zazez_wdog_enable_int(uint32_t which) {
  if (which <= 1) zazez_enable_int(which == 0 ? kBarkIrq : kBiteIrq);
}

void zazez_wdog_disable_int(uint32_t which) {
  if (which <= 1) zazez_disable_int(which == 0 ? kBarkIrq : kBiteIrq);
}

void zazez_wdog_bark_cpu_route(uint32_t flag) {
  const uint64_t saved = zazez_int_table_lock();
  uint32_t targets = 0;
  HAL_gic_GetTargets(kBarkIrq, &targets);
  // The calling CPU is the one added or taken out. With map entry 2 and targets 0x6, a nonzero
  // flag leaves 0x2 and a zero flag keeps 0x6.
  const uint32_t cpu = zazez_cur_cpu_num();
  const uint8_t entry = cpu < 8 ? g_cpu_map[cpu] : 0xFF;
  if (entry <= 7) {
    const uint32_t bit = 1u << entry;
    if (flag != 0) {
      // Keep the last target rather than leaving the interrupt with none.
      if ((targets & ~bit) != 0) HAL_gic_SetTargets(kBarkIrq, targets & ~bit);
    } else {
      HAL_gic_SetTargets(kBarkIrq, targets | bit);
    }
  }
  zazez_int_table_unlock(saved);
}

uint64_t zazez_sec_wdog_bark_isr(uint64_t context) {
  zazez_port_mmio_write32(kWdogReset, 1);
  // Repeats until ISR_EL1 bit 6 shows no pending FIQ, so the handler does not return into the same
  // interrupt.
  do {
    HAL_gic_ClearPending(kBarkIrq);
    zazez_dsb();
  } while ((zazez_port_sysreg_read(ZAZEZ_SYSREG_ISR_EL1) & 0x40) != 0);
  (void)context;
  return 0;
}

void zazez_sec_wdog_init() {
  // The clock vote precedes the first access to the watchdog registers, and the handler is
  // registered before the watchdog is started.
  zazez_clk_vote(1, 0x10);
  zazez_port_mmio_write32(kWdogCtl, 6);
  zazez_register_isr(kBarkIrq, "SPI WDog Bark", zazez_sec_wdog_bark_isr, 0, 1, 1);
  uint32_t bark = 0, bite = 0;
  oem_times(&bark, &bite);
  zazez_sec_wdog_set_times(bark, bite);
}

uint32_t zazez_sec_wdog_arm_boot() {
  zazez_boot_expect_reset_reason(18);
  zazez_port_mmio_write32(kWdogCtl, zazez_port_mmio_read32(kWdogCtl) & kCtlKeep);
  // Raw counts, not milliseconds: 0xFA00 is 64000, or 2000 ms, the figure returned below; 32000 is
  // 1000 ms.
  wdog_write_time(kWdogBark, 0xFA00);
  wdog_write_time(kWdogBite, 32000);
  zazez_port_mmio_write32(kWdogCtl, zazez_port_mmio_read32(kWdogCtl) | 1);
  zazez_port_mmio_write32(kWdogCtl, zazez_port_mmio_read32(kWdogCtl) | 0x80000000u);
  zazez_port_mmio_write32(kWdogEnable, 1);
  zazez_dsb();
  return 2000;
}

uint8_t *zazez_gic_cpu_map() { return g_cpu_map; }

void zazez_gic_cpu_map_probe(uint32_t n) {
  if (!zazez_boot_cpu_started()) {
    for (uint8_t &e : g_cpu_map) e = 0xFF;
  }
  HAL_gic_SetTargets(15, n & 7);
  uint32_t t = 0;
  HAL_gic_GetTargets(15, &t);
  // No target read back leaves the entry as it was. Otherwise the lowest set bit is stored: 0x04
  // gives 2.
  if (t == 0) return;
  uint32_t bit = 0;
  while (((t >> bit) & 1) == 0) ++bit;
  if (bit <= 7) g_cpu_map[n & 7] = static_cast<uint8_t>(bit);
}

int32_t zazez_smc_sec_wdog_config(uint64_t stop, zazez_smc_result *) {
  if (!zazez_is_dump_allowed()) return ZAZEZ_E_NOT_SUPPORTED;
  if ((stop & 0xFF) != 0) {
    zazez_sec_wdog_stop();
  } else {
    uint32_t bark = 0, bite = 0;
    oem_times(&bark, &bite);
    zazez_sec_wdog_set_times(bark, bite);
  }
  return 0;
}

int32_t zazez_smc_sec_wdog_trigger(uint64_t flag, zazez_smc_result *) {
  if (!zazez_is_dump_allowed()) return ZAZEZ_E_NOT_SUPPORTED;
  if ((flag & 0xFF) != 0) {
    const uint32_t bits[3] = {17, 19, 18};
    for (uint32_t b : bits) {
      const uint32_t v = zazez_port_mmio_read32(0x01814000);
      zazez_port_mmio_write32(0x01814000, v & ~((1u << b) | 0xFE000000u));
    }
  }
  zazez_log(2, "(%x)", 0x07000012u);
  zazez_log(3, "(%x)", 0x07000124u);
  // No return statement follows, so this call must not come back.
  zazez_err_fatal(ZAZEZ_FATAL_SEC_WDT_TIM_TRIG);
}

uint64_t zazez_get_time_ms() { return zazez_timer_read_us(1) / 1000; }

int32_t zazez_wdog_stop_service() {
  zazez_sec_wdog_stop();
  return 0;
}

int32_t zazez_wdog_pet_service() {
  zazez_sec_wdog_pet();
  return 0;
}

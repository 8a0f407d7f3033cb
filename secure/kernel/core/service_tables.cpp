// Service tables for code loaded into the secure world: rows {id, routine}
// ended by id 0xFFFFFFFF, reached by position. The app system calls -34 to
// -1 use fixed positions of them.
#include <cstdint>

#include "secure/kernel/boot/secboot/secboot_fuse.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/syscall.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/crypto/ssd/ssd.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/drivers/power/hal_gic.h"
// After the crypto header: its table-row type shares the position call's name.
#include "secure/kernel/core/service_tables.h"

struct zazez_service_table {
  uint64_t id;
  uint64_t routine;
};

namespace {

constexpr uint64_t kEnd = 0xFFFFFFFF;
constexpr uint32_t kGicLines = 1020;  // interrupt ids 0-1019 exist; 1020 and above are special

template <typename F>
uint64_t R(F *f) {
  return reinterpret_cast<uint64_t>(f);
}

// Interrupts and the tick timer of loaded code: 32 slots, each holding the
// interrupt number it serves (kFree when free, 0 for a slot the tick timer
// took). 'Mark pending' sets bits of the interrupt pending mask; 'notify'
// sets bits of the per-image pending mask and raises software interrupt 14
// on the own CPU. Both masks are set from interrupt context on any CPU, so
// they change atomically.
constexpr uint32_t kImageSlots = 32;
constexpr uint32_t kFree = 1023;
constexpr uint32_t kTimerIrq = 42;  // the kernel's software timers' interrupt

struct image_slots {
  uint32_t number[kImageSlots];
  constexpr image_slots() : number{} {
    for (uint32_t &n : number) n = kFree;
  }
};
image_slots g_slots{};
uint32_t g_tick_slot = kFree;
uint32_t g_pending_mask = 0;
uint32_t g_image_pending = 0;
uint32_t g_image_pending_lock = 0;
zazez_timer *g_tick_mark = nullptr;    // the 'mark pending' tick timer
zazez_timer *g_tick_notify = nullptr;  // the 'notify' tick timer

int64_t nop() { return 0; }
int64_t not_here() { return -1; }
int64_t minus4() { return -4; }

// Bit n of a 32-bit mask; other values name no bit.
uint32_t bit_of(uint64_t n) { return n < 32 ? 1u << n : 0; }

void mark_pending(uint64_t n) { __atomic_fetch_or(&g_pending_mask, bit_of(n), __ATOMIC_SEQ_CST); }

void notify(uint64_t n) {
  zazez_spin_lock(&g_image_pending_lock);
  __atomic_fetch_or(&g_image_pending, bit_of(n), __ATOMIC_SEQ_CST);
  zazez_spin_unlock(&g_image_pending_lock);
  HAL_gic_SendSGI(14, 1, 0x30000000);
}

uint64_t mark_pending_isr(uint64_t slot) {
  mark_pending(slot);
  return slot;
}
uint64_t notify_isr(uint64_t slot) {
  notify(slot);
  return slot;
}
void mark_pending_tick(uint32_t context, uint64_t) { mark_pending(context); }
void notify_tick(uint32_t context, uint64_t) { notify(context); }

int32_t first_free_slot() {
  for (uint32_t i = 0; i < kImageSlots; ++i) {
    if (g_slots.number[i] == kFree) return static_cast<int32_t>(i);
  }
  return -1;
}

// The registration core. Kinds 0-3 start the tick timer (period `number` ms;
// 0 and 2 'mark pending', 1 and 3 'notify'; 2 and 3 periodic); 4 and 5
// register a hardware interrupt with 'mark pending' or 'notify'; 6 only
// reserves a slot.
int32_t image_register_core(uint32_t kind, uint32_t number, uint32_t flags, uint32_t enable) {
  const uint64_t saved = zazez_int_disable();
  int32_t rc = -1;
  if (kind <= 3) {
    const bool marks = kind == 0 || kind == 2;
    const zazez_timer_cb cb = marks ? mark_pending_tick : notify_tick;
    zazez_timer *existing = nullptr;
    if (zazez_timer_find(cb, 0, &existing) == 0) {
      rc = -2;
    } else {
      // A creation that fails leaves no handle behind (a stale one would
      // name a timer slot that another timer may own by now).
      zazez_timer *&handle = marks ? g_tick_mark : g_tick_notify;
      handle = nullptr;
      zazez_timer_create(kind >= 2 ? 1 : 0, number, cb, 0, &handle);
      if (g_tick_slot != kFree) {
        rc = static_cast<int32_t>(g_tick_slot);
      } else {
        rc = first_free_slot();
        if (rc >= 0) g_slots.number[rc] = 0;
      }
    }
  } else if (kind <= 6) {
    bool taken = false;
    for (uint32_t n : g_slots.number) taken = taken || n == number;
    const int32_t slot = first_free_slot();
    if (taken) {
      rc = -2;
    } else if (slot >= 0) {
      rc = kind == 6 ? 0
                     : zazez_register_isr(number, "EXEC", kind == 4 ? mark_pending_isr : notify_isr,
                                          static_cast<uint64_t>(slot), flags, enable);
      if (rc == 0) {
        g_slots.number[slot] = number;
        rc = slot;
      }
    }
  }
  zazez_int_restore(saved);
  return rc;
}

// Group 2: interrupts of loaded code.
uint64_t pending_read() { return __atomic_load_n(&g_pending_mask, __ATOMIC_SEQ_CST); }
uint64_t pending_clear(uint32_t bits) {
  return __atomic_and_fetch(&g_pending_mask, ~bits, __ATOMIC_SEQ_CST);
}
uint64_t int_disable() { return zazez_int_disable(); }
uint64_t int_restore(uint64_t v) {
  zazez_int_restore(v);
  return 0;
}
// The number reaches the controller only when it names an interrupt line:
// the controller's registers are indexed by it.
int64_t set_pending(uint32_t n) {
  if (n >= kGicLines) {
    zazez_log(3, "(%x %lx)", 0x04000083u, static_cast<unsigned long>(n));
    return -1;
  }
  HAL_gic_SetPending(n);
  return 0;
}
int64_t send_sgi(uint32_t n) {
  if (n > 15) return -1;
  HAL_gic_SendSGI(n, 1, 0x20000000);
  return 0;
}

// Group 3: time and watchdog.
int64_t tick_start(uint32_t period, uint8_t periodic) { return zazez_image_tick_start(period, periodic); }
int64_t tick_stop() { return zazez_image_tick_stop(); }
uint64_t time_ms() { return zazez_get_time_ms(); }
int64_t wdog_stop() {
  zazez_sec_wdog_stop();
  return 0;
}
int64_t wdog_pet() {
  zazez_sec_wdog_pet();
  return 0;
}

// Group 4: crypto (the positions the system calls use).
int64_t prng(void *buf, uint32_t len) { return zazez_prng_getdata(buf, len); }
int64_t query_31(uint8_t v) { return zazez_crypto_query_31(v); }

// Group 6: processor primitives.
int64_t inval(uint64_t s, uint64_t l) {
  zazez_dcache_inval_region(s, l);
  return 0;
}
int64_t flush(uint64_t s, uint64_t l) {
  zazez_dcache_flush_region(s, l);
  return 0;
}

// Group 1: loader services (row 5: whole-image decryption of a secure
// software download, system call -34).
uint64_t pass_through(uint64_t v) { return v; }
int64_t ssd_decrypt_img(uint64_t *addr, uint32_t *len) { return zazez_ssd_decrypt_img(addr, len); }

const zazez_service_table kGroup1[] = {{1, R(not_here)}, {2, R(not_here)}, {3, R(nop)},
                                       {4, R(pass_through)}, {5, R(ssd_decrypt_img)}, {kEnd, 0}};

// Group 2: interrupts of loaded code.
int64_t irq_register(uint32_t number, uint32_t flags, uint8_t enable) {
  return zazez_image_irq_register(number, flags, enable);
}
int64_t irq_unregister(uint32_t number, uint32_t flags) { return zazez_image_irq_unregister(number, flags); }

const zazez_service_table kGroup2[] = {{1, R(irq_register)}, {2, R(irq_unregister)}, {3, R(pending_read)},
                                       {4, R(pending_clear)}, {5, R(int_disable)}, {6, R(int_restore)},
                                       {7, R(set_pending)},   {8, R(send_sgi)},    {kEnd, 0}};
const zazez_service_table kGroup3[] = {{1, R(tick_start)}, {2, R(tick_stop)},  {3, R(nop)},       {4, R(nop)},
                                       {5, R(nop)},      {6, R(time_ms)},   {7, R(nop)},       {8, R(wdog_stop)},
                                       {9, R(wdog_pet)}, {kEnd, 0}};
const zazez_service_table kGroup4[] = {{1, R(not_here)},  {2, R(not_here)}, {3, R(not_here)}, {4, R(not_here)},
                                       {5, R(not_here)},  {6, R(not_here)}, {7, R(not_here)}, {8, R(not_here)},
                                       {9, R(not_here)},  {10, R(not_here)}, {11, R(not_here)}, {12, R(not_here)},
                                       {13, R(prng)},     {14, R(query_31)}, {kEnd, 0}};
// Group 5: fuse rows (6 write, 7 read). Code outside the kernel reaches
// fuse programming only through the guarded writer: a caller the device
// configuration names, the RPMB-provisioned bit only.
int64_t fuse_write(uint32_t row, const uint32_t *data, uint32_t value, uint32_t *status) {
  return sekra_sys_fuse_write_row(row, data, value, status);
}
int64_t fuse_read(uint32_t row, uint32_t region, uint32_t *out, uint32_t *status) {
  return sekra_sys_fuse_read_row(row, region, out, status);
}
const zazez_service_table kGroup5[] = {{1, R(minus4)},     {2, R(not_here)},  {3, R(not_here)}, {4, R(not_here)},
                                       {5, R(not_here)},   {6, R(fuse_write)}, {7, R(fuse_read)}, {kEnd, 0}};
const zazez_service_table kGroup6[] = {{1, R(nop)},   {2, R(nop)},   {3, R(nop)},      {4, R(nop)},
                                       {5, R(nop)},   {6, R(nop)},   {7, R(nop)},      {8, R(inval)},
                                       {9, R(flush)}, {kEnd, 0}};

const zazez_service_table *table(uint32_t group) {
  switch (group) {
    case 1: return kGroup1;
    case 2: return kGroup2;
    case 3: return kGroup3;
    case 4: return kGroup4;
    case 5: return kGroup5;
    case 6: return kGroup6;
    default: return nullptr;
  }
}

}  // namespace

uint64_t zazez_service_row(uint32_t group, uint32_t row) {
  const zazez_service_table *t = table(group);
  if (t == nullptr || row == 0) return 0;
  for (uint32_t i = 0; i < row; ++i) {
    if (t[i].id == kEnd) return 0;
  }
  return t[row - 1].routine;
}

int32_t zazez_image_irq_register(uint32_t number, uint32_t flags, uint8_t enable) {
  if (number == kTimerIrq) {
    // The kernel's own timer interrupt is never handed out: its slot stands
    // for the tick timer.
    if (g_tick_slot != kFree) return static_cast<int32_t>(g_tick_slot);
    const int32_t rc = image_register_core(6, number, flags & ~0x8000u, enable);
    if (rc >= 0) g_tick_slot = static_cast<uint32_t>(rc);
    return rc;
  }
  return image_register_core((flags & 0x8000) != 0 ? 5 : 4, number, flags, enable);
}

int32_t zazez_image_irq_unregister(uint32_t number, uint32_t flags) {
  if (number == kTimerIrq || number == kFree) return 0;
  const uint64_t saved = zazez_int_disable();
  const int32_t rc = zazez_unregister_isr(number, flags);
  if (rc == 0) {
    for (uint32_t &n : g_slots.number) {
      if (n == number) n = kFree;
    }
  }
  zazez_int_restore(saved);
  return rc;
}

int32_t zazez_image_tick_start(uint32_t period, uint8_t periodic) {
  const int32_t rc = image_register_core(periodic != 0 ? 2 : 0, period, 0, 0);
  if (rc >= 0) g_tick_slot = static_cast<uint32_t>(rc);
  return rc;
}

int32_t zazez_image_tick_stop() {
  const uint64_t saved = zazez_int_disable();
  if (g_tick_slot != kFree && g_tick_mark != nullptr) {
    zazez_timer_cancel(g_tick_mark);
    g_tick_mark = nullptr;
  }
  zazez_int_restore(saved);
  return 0;
}

uint32_t zazez_image_pending_take() {
  zazez_spin_lock(&g_image_pending_lock);
  const uint32_t bits = __atomic_exchange_n(&g_image_pending, 0u, __ATOMIC_SEQ_CST);
  zazez_spin_unlock(&g_image_pending_lock);
  return bits;
}

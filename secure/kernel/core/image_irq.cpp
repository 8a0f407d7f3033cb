// Interrupts and the tick timer of code loaded into the secure world (the
// services image): 32 interrupt slots, the tick slot, the interrupt pending
// mask that the image polls and the per-image pending mask that the
// notification interrupt forwards to the normal world.
#include "secure/kernel/core/image_irq.h"

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/service_tables.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/drivers/power/hal_gic.h"

namespace {

constexpr uint32_t kSlots = 32;
constexpr uint32_t kFree = 1023;
constexpr uint32_t kTickIrq = 42;  // the interrupt of the kernel's software timers
constexpr uint32_t kNotifySgi = 14;

uint32_t g_slot[kSlots] = {kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree,
                           kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree,
                           kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree, kFree};
uint32_t g_tick_slot = kFree;
uint32_t g_pending = 0;
uint32_t g_image_pending = 0;
uint32_t g_image_pending_lock = 0;
zazez_timer *g_mark_timer = nullptr;
zazez_timer *g_notify_timer = nullptr;

// 'Mark pending': bit n of the interrupt pending mask, then hook 1 of the
// callback block with n. Interrupts of any CPU set bits, so the mask
// changes atomically.
void mark_pending(uint32_t n) {
  if (n < 32) __atomic_fetch_or(&g_pending, 1u << n, __ATOMIC_SEQ_CST);
  zazez_call_hook1(n);
}

// 'Notify': bit n of the per-image pending mask, and the notification
// interrupt on this CPU.
void notify(uint32_t n) {
  zazez_spin_lock(&g_image_pending_lock);
  if (n < 32) g_image_pending |= 1u << n;
  zazez_spin_unlock(&g_image_pending_lock);
  HAL_gic_SendSGI(kNotifySgi, 1, 0x30000000);
}

uint64_t mark_pending_isr(uint64_t slot) {
  mark_pending(static_cast<uint32_t>(slot));
  return 0;
}
uint64_t notify_isr(uint64_t slot) {
  notify(static_cast<uint32_t>(slot));
  return 0;
}
void mark_pending_timer(uint32_t context, uint64_t) { mark_pending(context); }
void notify_timer(uint32_t context, uint64_t) { notify(context); }

int32_t first_free() {
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (g_slot[i] == kFree) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t register_locked(uint32_t kind, uint32_t number, uint32_t flags, uint8_t enable) {
  if (kind <= 3) {
    // The tick timer: number is its period in ms.
    const zazez_timer_cb cb = kind == 0 || kind == 2 ? mark_pending_timer : notify_timer;
    zazez_timer *existing = nullptr;
    if (zazez_timer_find(cb, 0, &existing) == 0) return -2;
    // A creation that fails leaves no handle behind (a stale one would name
    // a timer slot that another timer may own by now).
    zazez_timer **handle = cb == mark_pending_timer ? &g_mark_timer : &g_notify_timer;
    *handle = nullptr;
    zazez_timer_create(kind >= 2 ? 1 : 0, number, cb, 0, handle);
    if (g_tick_slot != kFree) return static_cast<int32_t>(g_tick_slot);
    const int32_t slot = first_free();
    if (slot >= 0) g_slot[slot] = 0;
    return slot;
  }
  if (kind > 6) return -1;
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (g_slot[i] == number) return -2;
  }
  const int32_t slot = first_free();
  if (slot < 0) return -1;
  if (kind != 6) {
    const int32_t rc = zazez_register_isr(number, "EXEC", kind == 4 ? mark_pending_isr : notify_isr,
                                          static_cast<uint64_t>(slot), flags, enable);
    if (rc != 0) return rc;
  }
  g_slot[slot] = number;
  return slot;
}

}  // namespace

int32_t zazez_image_register_irq(uint32_t kind, uint32_t number, uint32_t flags, uint8_t enable) {
  const uint64_t saved = zazez_int_disable();
  const int32_t rc = register_locked(kind, number, flags, enable);
  zazez_int_restore(saved);
  return rc;
}

int64_t zazez_image_irq_register(uint32_t number, uint32_t flags, uint8_t enable) {
  if (number == kTickIrq) {
    // Never handed to loaded code: the tick slot stands for it.
    if (g_tick_slot != kFree) return g_tick_slot;
    const int32_t rc = zazez_image_register_irq(6, number, flags & ~0x8000u, enable);
    if (rc >= 0) g_tick_slot = static_cast<uint32_t>(rc);
    return rc;
  }
  return zazez_image_register_irq((flags & 0x8000u) != 0 ? 5 : 4, number, flags, enable);
}

int64_t zazez_image_irq_unregister(uint32_t number, uint32_t flags) {
  if (number == kTickIrq || number == kFree) return 0;
  const uint64_t saved = zazez_int_disable();
  const int32_t rc = zazez_unregister_isr(number, flags);
  if (rc == 0) {
    for (uint32_t &s : g_slot) {
      if (s == number) s = kFree;
    }
  }
  zazez_int_restore(saved);
  return rc;
}

uint64_t zazez_image_pending_read() { return __atomic_load_n(&g_pending, __ATOMIC_SEQ_CST); }

uint64_t zazez_image_pending_clear(uint32_t bits) { return __atomic_and_fetch(&g_pending, ~bits, __ATOMIC_SEQ_CST); }

int64_t zazez_image_tick_start(uint32_t period, uint8_t periodic) {
  const int32_t rc = zazez_image_register_irq(periodic != 0 ? 2 : 0, period, 0, 0);
  if (rc >= 0) g_tick_slot = static_cast<uint32_t>(rc);
  return rc;
}

int64_t zazez_image_tick_stop() {
  if (g_tick_slot == kFree) return 0;
  const uint64_t saved = zazez_int_disable();
  if (g_mark_timer != nullptr) zazez_timer_cancel(g_mark_timer);
  g_mark_timer = nullptr;
  zazez_int_restore(saved);
  return 0;
}

uint32_t zazez_image_take_notify_mask() {
  zazez_spin_lock(&g_image_pending_lock);
  const uint32_t m = g_image_pending;
  g_image_pending = 0;
  zazez_spin_unlock(&g_image_pending_lock);
  return m;
}

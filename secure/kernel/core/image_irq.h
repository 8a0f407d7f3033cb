// Interrupts and the tick timer of code loaded into the secure world (the
// services image), reached through the kernel service tables (group 2 rows
// 1 to 4, group 3 rows 1 and 2).
#pragma once

#include <cstdint>

// The registration core: kinds 0 to 3 start the tick timer (period `number`
// ms; 'mark pending' for 0 and 2, 'notify' for 1 and 3; one-shot for 0 and
// 1), 4 and 5 register hardware interrupt `number` ('mark pending' or
// 'notify'), 6 only reserves a slot. Returns a slot, -2 (already there) or
// -1 (no slot, other kind) or the registration's error.
int32_t zazez_image_register_irq(uint32_t kind, uint32_t number, uint32_t flags, uint8_t enable);
// Group 2 row 1: interrupt 42 (the software timers') is never handed out:
// it is the tick slot. Others: kind 5 when flags bit 15 is set, else 4.
int64_t zazez_image_irq_register(uint32_t number, uint32_t flags, uint8_t enable);
// Group 2 row 2.
int64_t zazez_image_irq_unregister(uint32_t number, uint32_t flags);
// Group 2 rows 3 and 4: the interrupt pending mask, and clearing bits of it.
uint64_t zazez_image_pending_read();
uint64_t zazez_image_pending_clear(uint32_t bits);
// Group 3 rows 1 and 2: the image's tick timer.
int64_t zazez_image_tick_start(uint32_t period, uint8_t periodic);
int64_t zazez_image_tick_stop();
// Takes and clears the per-image pending mask (the notification
// interrupt's handler).
uint32_t zazez_image_take_notify_mask();

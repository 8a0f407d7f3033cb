// Service tables for code loaded into the secure world, reached by
// position, and the interrupt and tick-timer services of loaded code.
#pragma once

#include <cstdint>

// The routine at a fixed position (1-based row) of a group, or 0.
uint64_t zazez_service_row(uint32_t group, uint32_t row);

// Interrupts and the tick timer of loaded code (group 2 rows 1 and 2,
// group 3 rows 1 and 2): slot numbers or negative errors.
int32_t zazez_image_irq_register(uint32_t number, uint32_t flags, uint8_t enable);
int32_t zazez_image_irq_unregister(uint32_t number, uint32_t flags);
int32_t zazez_image_tick_start(uint32_t period, uint8_t periodic);
int32_t zazez_image_tick_stop();
// Takes and clears the per-image pending mask that 'notify' sets.
uint32_t zazez_image_pending_take();

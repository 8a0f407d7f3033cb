// Service tables for code loaded into the secure world, reached by
// position (the interrupt and tick-timer services are in image_irq.h).
#pragma once

#include <cstdint>

// The routine at a fixed position (1-based row) of a group, or 0.
uint64_t zazez_service_row(uint32_t group, uint32_t row);


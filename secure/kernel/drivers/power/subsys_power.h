// Power sequences of the peripheral processors the kernel drives itself
// (types 0, 2 and 5): power up, release from reset, shut down. Each returns
// 1 on success and 0 on failure or for another type.
#pragma once

#include <cstdint>

int32_t zazez_subsys_power_up(uint32_t type);
int32_t zazez_subsys_release_reset(uint32_t type);
int32_t zazez_subsys_shutdown(uint32_t type);

// Cold-boot and late steps that bring access control up.
#pragma once

#include <cstdint>

// Cold-boot start-up: 0 or the first failing step's result (20 when the
// guard's random number cannot be read).
int32_t zazez_ac_init();
// Late step after the power-management and loader set-up: 0 or -1.
int32_t zazez_ac_post_init();
// Steps of the start-up, callable on their own.
void zazez_ac_tcsr_config();
void zazez_ac_tcsr_enable();
int32_t zazez_ac_lock_rpm();

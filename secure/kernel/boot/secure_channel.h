// The secure channel between secure apps and the fixed peers 1-3: their
// key records at the start of the pages they share, and the wrap and unwrap
// of messages (the operations themselves are declared in boot_services.h).
#pragma once

#include <cstdint>

// Fills the three key records with fresh keys: 0, -1 when the random
// source falls short, -13 when already done.
int32_t zazez_secure_channel_init();
// Forgets the keys' state (a fresh boot).
void zazez_secure_channel_reset();

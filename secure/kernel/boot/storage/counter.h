// Sealed version counters: one table of named 64-bit counters for all apps,
// each owned by the app that created it, kept in two normal-world files
// ("tz_counter" and its backup "tz_counter.bak", encrypted and MACed with
// keys derived from the hardware key) with the table's generation mirrored
// in sector 3 of the kernel's RPMB partition 0, so an old file is refused.
// Results: 0 success; 1 failure; 3 not found or a sticky store failure; 13
// exists or directory set; 15 no memory; 16 bad argument; 20 bad mirror
// state; 23 too many counters; 24 no table or mirror failure; 41 no file.
#pragma once

#include <cstdint>

int32_t zazez_counter_set_dir(const char *path, uint32_t size);
int32_t zazez_counter_create(const uint8_t *name, uint64_t value);
int32_t zazez_counter_read(const uint8_t *name, uint64_t *out);
int32_t zazez_counter_increment(const uint8_t *name);
int32_t zazez_counter_delete(const uint8_t *name);
int32_t zazez_counter_get_generation(uint64_t *out);

void zazez_counter_reset();

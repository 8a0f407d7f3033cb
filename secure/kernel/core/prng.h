// Hardware random numbers from the platform's pseudo-random generator.
#pragma once

#include <cstdint>

struct zazez_smc_result;

constexpr uint32_t TZ_SMC_PRNG_GET_DATA = 0x02000A01;
// Returns the number of bytes written: length, or 0 for a null buffer or zero length.
uint32_t zazez_prng_getdata(void *buffer, uint32_t length);
uint32_t zazez_get_random_bytes(void *buffer, uint32_t length);
// Takes 1 to 512 bytes of normal-world memory.
int32_t zazez_smc_prng_get_data(uint64_t buffer, uint64_t length, zazez_smc_result *res);
void zazez_prng_init_once();
void zazez_prng_enable();
void zazez_prng_clock_ready();

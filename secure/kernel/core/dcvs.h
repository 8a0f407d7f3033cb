// DCVS governor: picks the normal world's next CPU performance level.
#pragma once

#include <cstdint>

struct zazez_smc_result;

// One measurement interval, also copied as raw bytes from caller memory, so field order and size
// are fixed. busy is measured against total, which must not be 0; level indexes the table given at
// init.
struct zazez_dcvs_sample {
  uint32_t level;
  uint32_t total;
  uint32_t busy;
  uint32_t context;
};
static_assert(sizeof(zazez_dcvs_sample) == 16, "sample record is 16 bytes");

constexpr uint32_t ZAZEZ_DCVS_MAX_LEVELS = 10;

constexpr uint32_t TZ_SMC_DCVS_RESET = 0x02000D07;
constexpr uint32_t TZ_SMC_DCVS_UPDATE_BUF = 0x02000D08;
constexpr uint32_t TZ_SMC_DCVS_INIT_BUF = 0x02000D09;
constexpr uint32_t TZ_SMC_DCVS_UPDATE = 0x02000D0A;
constexpr uint32_t TZ_SMC_DCVS_INIT = 0x02000D0B;
constexpr uint32_t TZ_SMC_DCVS_INIT_CA = 0x02000D0C;
constexpr uint32_t TZ_SMC_DCVS_UPDATE_CA = 0x02000D0D;
int32_t zazez_smc_dcvs_init(uint64_t table, uint64_t size, zazez_smc_result *res);
int32_t zazez_smc_dcvs_init_buf(uint64_t table, zazez_smc_result *res);
int32_t zazez_smc_dcvs_reset(zazez_smc_result *res);
int32_t zazez_smc_dcvs_update(uint64_t level, uint64_t total, uint64_t busy, zazez_smc_result *res);
int32_t zazez_smc_dcvs_update_ca(uint64_t level, uint64_t total, uint64_t busy, uint64_t flags,
                                 zazez_smc_result *res);
int32_t zazez_smc_dcvs_update_buf(uint64_t record, zazez_smc_result *res);
int32_t zazez_smc_dcvs_init_ca(uint64_t record, uint64_t length, zazez_smc_result *res);
// Returns 0 with the signed change of level in word 0 of res. On an error return res is left
// unwritten, so the return value has to be looked at first.
int32_t zazez_dcvs_step(const zazez_dcvs_sample *sample, uint32_t check, zazez_smc_result *res);
uint32_t zazez_dcvs_stay_counter();

// Anti-rollback versions: minimum versions of image types, kept in fuses
// (a 24-bit thermometer) or, for secure apps and the keystore, in a table
// in the kernel's RPMB partition 0. Versions only rise.
#pragma once

#include <cstdint>

struct zazez_smc_result;

constexpr uint32_t TZ_SMC_GET_ROLLBACK_VERSION = 0x0200020F;
constexpr uint32_t TZ_SMC_GET_ROLLBACK_VERSION_2 = 0x02000807;

int32_t zazez_rollback_get_version(int32_t image_type, uint32_t *out);
int32_t zazez_rollback_set_version(int32_t image_type, uint32_t version);
bool zazez_rollback_fuse_enabled();
bool zazez_rollback_rpmb_fuse_enabled();
int32_t zazez_smc_get_rollback_version(uint64_t image_type, zazez_smc_result *res);
int32_t zazez_smc_get_rollback_version_2(uint64_t image_type, zazez_smc_result *res);

// Fuse helpers of the thermometer (bits 26-31 of 0xa4138, 0-17 of 0xa413c).
uint32_t zazez_rollback_fuse_low_bits();
int32_t zazez_fuse_blow_rollback_low(uint32_t v);
int32_t zazez_fuse_blow_rollback_high(uint32_t n);

// Raises the stored versions of the boot images in the boot image table
// (late cold boot): 0 or -1.
int32_t zazez_boot_rollback_update();

void zazez_rollback_reset();

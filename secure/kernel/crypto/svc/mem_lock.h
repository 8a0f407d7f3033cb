// Locking a preconfigured DDR area behind an MPU partition and a secure
// region, with the unlock guarded by a random key handed to the authorised
// peer through a shared record; and the normal world's fuse-row programming
// call.
#pragma once

#include <cstdint>

struct zazez_smc_result;

int32_t zazez_mem_lock_area(uint32_t index, uint64_t start, uint32_t size);
int32_t zazez_mem_unlock_area(uint32_t index, uint64_t start, uint32_t size, uint32_t key);
// Wrong keys accepted for an area before unlocking it is refused until the
// next boot.
constexpr uint32_t ZAZEZ_UNLOCK_ATTEMPTS = 3;
// Forgets the failed attempts (a fresh boot).
void zazez_mem_lock_reset();

// Rows of the fuse ROM that the normal world may not program: the
// permission, version, root-certificate, root-key and error-correction rows
// are the kernel's.
bool zazez_fuse_row_kernel_owned(uint32_t row);

// Content-protection chunk lists from the normal world: 1 MB chunks
// protected in the DDR access-control bitmap, a kernel bitmap of protected
// chunks with a shared mirror and its SHA-1, and protected chunks mapped
// into or unmapped from secure SMMU context banks of devices.
#pragma once

#include <cstdint>

struct zazez_smc_result;

// Where the mirror of the first 4096 bits and its SHA-1 are shared.
constexpr uint64_t ZAZEZ_CP_MIRROR = 0x866E4000;
constexpr uint64_t ZAZEZ_CP_MIRROR_DIGEST = 0x866E4200;

// One row of the secure SMMU context table.
struct zazez_cp_context_row {
  uint32_t smmu;  // 17 SMMU 0, 18 SMMU 1
  uint32_t bank;
  uint32_t usage;
  uint32_t context_type;
};
const zazez_cp_context_row *zazez_cp_context_lookup(uint32_t smmu, uint32_t bank);
// True when the 1 MB chunk at address translates in the context of a row
// whose usage type is the chunk's current type.
bool zazez_cp_chunk_mapped_in_context(uint64_t address);

int32_t zazez_cp_protect_chunks(const uint32_t *numbers, uint32_t count, uint32_t protect, uint32_t keep_contents);
int32_t zazez_cp_set_unmapped_perms(uint32_t read_mask, uint32_t write_mask);
void zazez_cp_get_unmapped_perms(uint32_t *read_mask, uint32_t *write_mask);
int32_t zazez_cp_chunks_protected(const uint32_t *numbers, uint32_t count);
void zazez_cp_copy_protected_bitmap(uint8_t out[128]);
// Forgets the saved unmapped-region masks (start-up state).
void zazez_cp_chunks_reset();

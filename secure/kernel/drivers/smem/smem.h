// Shared memory with the SoC's other processors: fixed buffers, heap items
// through the shared allocation table, and the processor-pair partitions of
// the "$TOC" table of contents. Structural damage is fatal (reason 8).
#pragma once

#include <cstdint>

constexpr uint32_t SMEM_INVALID_ID = 481;
constexpr uint32_t SMEM_VERSION = 0xB2002;
constexpr uint64_t SMEM_TARGET_INFO_LO = 0x0193D000;
constexpr uint64_t SMEM_TARGET_INFO_HI = 0x0193D004;
constexpr uint64_t SMEM_DEFAULT_BASE = 0x86300000;
constexpr uint32_t SMEM_DEFAULT_SIZE = 0x100000;
constexpr uint64_t SMEM_EXTERNAL_BASE = 0x60000;
constexpr uint32_t SMEM_EXTERNAL_SIZE = 0x4000;
constexpr uint32_t SMEM_FATAL_REASON = 8;

void *smem_alloc(uint32_t id, uint32_t size);
void *smem_get_addr(uint32_t id, uint32_t *size);
void smem_init();
uint32_t smem_version_set(uint32_t id, uint32_t version, uint32_t mask);
void smem_protect_partitions();
void zazez_smem_post_init_hook();
int32_t zazez_smem_item137_init();
uint32_t zazez_smem_item137_value();

// The local partition entry for a remote host 0-6 (size 0: none).
struct smem_partition {
  uint64_t header;
  uint32_t size;
  uint32_t cacheline;
  uint32_t uncached_free;
  uint32_t cached_free;
};
const smem_partition *smem_partition_of(uint32_t host);

// Forgets the located region and all state (a fresh boot).
void smem_reset();

// The memory protection unit's shared-memory partition lock (access
// control): partition index, range [start, end), read and write VMID masks.
int32_t zazez_smem_mpu_config(uint32_t index, uint64_t start, uint64_t end, uint32_t read_mask,
                              uint32_t write_mask);

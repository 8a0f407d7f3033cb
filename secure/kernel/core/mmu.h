// Translation tables: 4 KB granule, 1 GB / 2 MB blocks and 4 KB pages, for
// addresses below 8 GB. One library serves the monitor and the kernel.
#pragma once

#include <cstdint>

#include "secure/kernel/core/cpu.h"

struct zazez_mmu_request {
  uint64_t va;
  uint64_t pa;
  uint64_t size_kb;
  uint32_t attr;
  uint32_t pad;
};
static_assert(sizeof(zazez_mmu_request) == 32, "map request is 32 bytes");

constexpr uint64_t ZAZEZ_MMU_END = 0x1FFFFFFFFull;  // list terminator
constexpr uint32_t ZAZEZ_MMU_KERNEL_CAPACITY = 28;
constexpr uint32_t ZAZEZ_MMU_KERNEL_L2 = 10;
constexpr uint32_t ZAZEZ_MMU_KERNEL_L3 = 40;
// How the kernel maps normal-world DDR for itself (no EL0 access, never
// executed): the boot mapping, and what a page lent to an app returns to.
constexpr uint32_t ZAZEZ_MMU_NS_DDR_ATTR = 0x9042;

struct zazez_mmu_ctx {
  uint8_t live;
  zazez_lock *lock;
  int32_t (*lock_fn)(uint32_t *);
  int32_t (*unlock_fn)(uint32_t *);
  bool (*held_fn)(const zazez_lock *);
  zazez_mmu_request *list;
  uint32_t capacity;
  uint64_t *l1;
  uint64_t *l2_pool;
  uint32_t l2_count;
  uint64_t *l3_pool;
  uint32_t l3_count;
  uint16_t *usage;  // level 1, 2, 3 tables in use
};

// Descriptor bits of an attribute word (without the output address).
uint64_t zazez_mmu_desc_bits(uint32_t attr);

int32_t zazez_mmu_ctx_register(zazez_mmu_ctx *ctx);
zazez_mmu_ctx *zazez_mmu_ctx_current();
int32_t zazez_mmu_queue(uint64_t va, uint64_t pa, uint64_t size_kb, uint32_t attr);
int32_t zazez_mmu_queue_list(const zazez_mmu_request *list);
int32_t zazez_mmu_map(uint64_t va, uint64_t pa, uint64_t size_kb, uint32_t attr);
int32_t zazez_mmu_map_list(const zazez_mmu_request *list);
int32_t zazez_mmu_queue_and_map(const zazez_mmu_request *list);
int32_t zazez_mmu_build(zazez_mmu_ctx *ctx, zazez_mmu_request *list, uint32_t capacity);
int32_t zazez_mmu_build_el1(zazez_mmu_request *list, uint32_t capacity);
int32_t zazez_mmu_rebuild(zazez_mmu_ctx *ctx);
// Walks the tables: the descriptor that maps va (0 when unmapped) and its level.
uint64_t zazez_mmu_lookup(const zazez_mmu_ctx *ctx, uint64_t va, uint32_t *level);

// The kernel's context, prepared at cold boot in the translation-table area.
zazez_mmu_ctx *zazez_kernel_mmu_ctx();
int32_t zazez_kernel_mmu_prepare();
// Maps (or, before the tables are built, queues) one region one to one; the
// size in bytes is rounded up to whole 4 KB pages.
int32_t zazez_kmap_bytes(uint64_t addr, uint64_t size, uint32_t attr);
// Maps a start/size list pair ended by 0x1FFFFFFFF; sizes of 0 are skipped.
int32_t zazez_kmap_lists(const uint64_t *starts, const uint64_t *sizes, uint32_t attr);

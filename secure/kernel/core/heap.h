// Kernel heap: a guarded next-fit allocator over one pool, and the kernel's
// zazez_malloc / zazez_free on the system heap.
#pragma once

#include <cstdint>

#include "secure/kernel/core/cpu.h"

// Declares a pool allocator whose calls take two pieces of state together: the record of one pool,
// and a separate block of slot magics that pools share out between them. A pool has to be set up
// before blocks are taken from it, and the same slot block goes with it through allocation,
// resizing, freeing and teardown. The size and fill helpers work on a block or buffer alone.
constexpr uint32_t ZAZEZ_HEAP_SLOTS = 5;

struct zazez_heap;
using zazez_heap_lock_fn = void (*)(zazez_heap *);

struct zazez_heap {
  uint32_t magic;
  uint8_t *first;
  uint8_t *hint;
  uint32_t count;
  uint32_t total;
  uint32_t used;
  uint32_t max_used;
  uint32_t max_request;
  zazez_heap_lock_fn lock;
  zazez_heap_lock_fn unlock;
  zazez_lock *lock_object;
  uint16_t free_key;
  uint16_t used_key;
  uint16_t slot;
};

// The magics and stack arrays each need room for ZAZEZ_HEAP_SLOTS entries. With the stack starting
// as 0..4, a depth of 5 means no slot number is left.
struct zazez_heap_magic_slots {
  uint32_t *magics;    // 5 magics, initially 0xFFFFFFFF
  uint16_t *stack;     // 5 free slot numbers, initially 0..4
  uint16_t depth;      // slots taken
};

void *zazez_malloc(uint64_t size);
void zazez_free(void *ptr);

int32_t zazez_heap_init(zazez_heap *heap, zazez_heap_magic_slots *slots, void *buffer,
                        uint32_t length);
void *zazez_heap_alloc(zazez_heap *heap, zazez_heap_magic_slots *slots, uint32_t size);
int32_t zazez_heap_free(zazez_heap *heap, zazez_heap_magic_slots *slots, void *ptr);
void *zazez_heap_realloc(zazez_heap *heap, zazez_heap_magic_slots *slots, void *ptr,
                         uint32_t size);
int32_t zazez_heap_deinit(zazez_heap *heap, zazez_heap_magic_slots *slots);
uint32_t zazez_heap_block_capacity(const void *ptr);

uint8_t *zazez_heap_next_block(zazez_heap *heap, uint8_t *block);
void zazez_heap_block_init(uint8_t *block, uint32_t size);
void zazez_heap_random_fill(void *buffer, uint32_t n);
void zazez_heap_lock(zazez_heap *heap);
void zazez_heap_unlock(zazez_heap *heap);

// Hardened heap: a next-fit allocator over one region the application hands
// in. Block headers carry a 16-bit check word keyed by random values, and
// each heap record a random cookie that must match its copy in a pool
// shared by up to five heaps. Any inconsistency raises the abort system
// call; the stated results after an abort only matter if it ever returns.
#ifndef SECURE_APPBASE_RUNTIME_HEAP_H
#define SECURE_APPBASE_RUNTIME_HEAP_H

#include <cstdint>

constexpr uint32_t SEKRA_HEAP_MAX_HEAPS = 5;
constexpr uint32_t SEKRA_HEAP_RESERVED_BYTES = 128;

// Owned and pre-filled by the application: stack[0..4] hold distinct valid
// indices into cookies before the first heap is initialised.
struct sekra_heap_pool_t {
  uint32_t* cookies;
  uint16_t* stack;
  uint16_t count;  // heaps initialised from this pool; next index is stack[count]
};

// Header of every block, 8 bytes, seen as four 16-bit halves for the check:
// check ^ (slack | flags << 8) ^ size_lo ^ size_hi == key of the block's state.
struct sekra_block_hdr_t {
  uint16_t check;
  uint8_t slack;  // payload bytes beyond the request (0..15)
  uint8_t flags;  // low nibble 1 = free; high nibble 1 = last block
  uint32_t size;  // whole block with header; multiple of 16, at least 16
};
static_assert(sizeof(sekra_block_hdr_t) == 8, "block header is 8 bytes");

struct sekra_heap_t {
  uint32_t cookie;  // copy of cookies[index]; 0 = not initialised
  uint8_t* first;   // first block: region rounded up to 16, plus 128
  uint8_t* rover;   // where the next search starts
  uint32_t block_count;
  uint32_t capacity;  // bytes of the block area
  uint32_t in_use;    // sum of the requested sizes of live allocations
  uint32_t peak_in_use;
  uint32_t largest_request;
  int32_t (*enter_hook)(sekra_heap_t* heap);
  int32_t (*leave_hook)(sekra_heap_t* heap);
  uint8_t* reserved;  // 128 bytes before the first block
  uint16_t free_key;
  uint16_t used_key;
  uint16_t index;
};

int32_t sekra_heap_init(sekra_heap_t* heap, sekra_heap_pool_t* pool, void* region, uint32_t size);
int32_t sekra_heap_release(sekra_heap_t* heap, sekra_heap_pool_t* pool);
void* sekra_heap_malloc(sekra_heap_t* heap, sekra_heap_pool_t* pool, uint32_t size);
int32_t sekra_heap_free(sekra_heap_t* heap, sekra_heap_pool_t* pool, void* payload);
void* sekra_heap_realloc(sekra_heap_t* heap, sekra_heap_pool_t* pool, void* payload,
                         uint32_t size);
// Payload capacity of a block (size - 8, slack included); 0 for null.
uint32_t sekra_heap_block_size(const void* payload);

#endif  // SECURE_APPBASE_RUNTIME_HEAP_H

/*
 * Carves one caller-supplied region into blocks and serves them by next-fit search. Blocks lie
 * back to back, each header's size leading to the next, and the block flagged last leads back to
 * the first. Init comes before the other calls, since it draws the cookie and keys they check.
 * Malloc splits and joins blocks, free marks them free again, and realloc is built from the two.
 * The rover and the counters in the heap record carry the state from call to call.
 */
#include "secure/appbase/runtime/heap.h"

#include <cstring>

#include "secure/appbase/runtime/app_ctx.h"

namespace {

constexpr uint8_t kFree = 0x01;
constexpr uint8_t kLast = 0x10;

// Headers live in the application's region: read and write them as bytes.
sekra_block_hdr_t read_hdr(const uint8_t* p) {
  sekra_block_hdr_t h;
  std::memcpy(&h, p, sizeof h);
  return h;
}

// Folds the header into 16 bits and mixes in the key. With slack 4, flags 0x10, size 0x40 and key
// 0x1234: 0x1004 ^ 0x0040 ^ 0 ^ 0x1234 = 0x0270.
uint16_t check_of(const sekra_block_hdr_t& h, uint16_t key) {
  uint16_t half1 = static_cast<uint16_t>(h.slack | h.flags << 8);
  return static_cast<uint16_t>(half1 ^ (h.size & 0xFFFFu) ^ (h.size >> 16) ^ key);
}

// The low nibble of the flags picks the key, so a change of state must go through write_hdr, which
// picks it the same way.
bool check_ok(const sekra_block_hdr_t& h, const sekra_heap_t* heap) {
  uint16_t key = (h.flags & 0x0F) == kFree ? heap->free_key : heap->used_key;
  return h.check == check_of(h, key);
}

// Writes a header with its check word for its state.
void write_hdr(uint8_t* p, sekra_block_hdr_t h, const sekra_heap_t* heap) {
  h.check = check_of(h, (h.flags & 0x0F) == kFree ? heap->free_key : heap->used_key);
  std::memcpy(p, &h, sizeof h);
}

template <typename T>
T abort_with(T value) {
  sekra_abort();
  return value;
}

bool pool_ok(const sekra_heap_pool_t* pool) {
  return pool != nullptr && pool->cookies != nullptr && pool->stack != nullptr;
}

// Arguments and cookie of malloc, free and realloc; aborts and gives false.
bool heap_ok(const sekra_heap_t* heap, const sekra_heap_pool_t* pool) {
  if (heap == nullptr || !pool_ok(pool)) return abort_with(false);
  // A zeroed record has cookie 0, so 0 is refused before the comparison with the pool.
  if (heap->cookie == 0 || heap->cookie != pool->cookies[heap->index]) return abort_with(false);
  return true;
}

int32_t zero_reserved(sekra_heap_t* heap) {
  std::memset(heap->reserved, 0, SEKRA_HEAP_RESERVED_BYTES);
  return 1;
}
int32_t leave_nothing(sekra_heap_t*) { return 1; }

void enter(sekra_heap_t* heap) {
  if (heap->enter_hook != nullptr) (void)heap->enter_hook(heap);
}
void leave(sekra_heap_t* heap) {
  if (heap->leave_hook != nullptr) (void)heap->leave_hook(heap);
}

uint8_t* area_end(const sekra_heap_t* heap) { return heap->first + heap->capacity; }

// The block after b in search order (the first after the last); both b's
// extent and the next header's check word must hold, else abort (null).
uint8_t* next_block(const sekra_heap_t* heap, uint8_t* b) {
  if (b == nullptr) return abort_with<uint8_t*>(nullptr);
  sekra_block_hdr_t h = read_hdr(b);
  if (h.size == 0 || h.size % 16 != 0 || h.size > static_cast<uint32_t>(area_end(heap) - b)) {
    return abort_with<uint8_t*>(nullptr);
  }
  // With a single block the successor is the block itself.
  uint8_t* nxt = (h.flags & kLast) != 0 ? heap->first : b + h.size;
  if (!check_ok(read_hdr(nxt), heap)) return abort_with<uint8_t*>(nullptr);
  return nxt;
}

// Header of a live allocation, fully checked; null (after an abort) if not.
uint8_t* used_header(const sekra_heap_t* heap, void* payload) {
  // Worked out on integers, so a stray payload address is tested before any pointer is formed from
  // it.
  uintptr_t p = reinterpret_cast<uintptr_t>(payload) - 8u;
  uintptr_t first = reinterpret_cast<uintptr_t>(heap->first);
  if (p % 16 != 0 || p < first || p >= first + heap->capacity) {
    return abort_with<uint8_t*>(nullptr);
  }
  uint8_t* hdr = heap->first + (p - first);
  sekra_block_hdr_t h = read_hdr(hdr);
  // The last condition compares in_use with the requested size, size - 8 - slack, so that the
  // subtraction in free cannot go below zero.
  if ((h.flags & 0x0F) != 0 || h.size < 16 || h.size % 16 != 0 || h.slack >= 16 ||
      h.size > static_cast<uint32_t>(area_end(heap) - hdr) || h.check != check_of(h, heap->used_key) ||
      heap->in_use < h.size - 8u - h.slack) {
    return abort_with<uint8_t*>(nullptr);
  }
  return hdr;
}

// Turns the whole area into one free block that is also the last. The keys must be set by then,
// because write_hdr uses free_key.
void reset_area(sekra_heap_t* heap) {
  heap->rover = heap->first;
  heap->block_count = 1;
  write_hdr(heap->first, {0, 0, static_cast<uint8_t>(kFree | kLast), heap->capacity}, heap);
}

}  // namespace

int32_t sekra_heap_init(sekra_heap_t* heap, sekra_heap_pool_t* pool, void* region,
                        uint32_t size) {
  if (heap == nullptr || !pool_ok(pool)) return abort_with(0);
  if (pool->count >= SEKRA_HEAP_MAX_HEAPS) return abort_with(0);
  // A record already in service returns 1 with its keys and allocations untouched.
  if (heap->cookie != 0 && heap->cookie == pool->cookies[heap->index]) return 1;
  std::memset(heap, 0, sizeof *heap);
  if (region == nullptr || size <= 30) return abort_with(0);
  const uintptr_t start = reinterpret_cast<uintptr_t>(region);
  const uintptr_t reserved = (start + 15u) & ~static_cast<uintptr_t>(15u);
  // The region must hold the rounding, the reserved bytes and one block.
  if (reserved - start + SEKRA_HEAP_RESERVED_BYTES + 16u > size) return abort_with(0);
  uint8_t* base = static_cast<uint8_t*>(region);
  heap->reserved = base + (reserved - start);
  heap->first = heap->rover = heap->reserved + SEKRA_HEAP_RESERVED_BYTES;
  // With region 0x1008 and size 0x200, reserved is 0x1010, first is 0x1090 and the end is 0x1208;
  // the 0x178 bytes between are cut to a capacity of 0x170.
  heap->capacity = static_cast<uint32_t>((start + size - (reserved + SEKRA_HEAP_RESERVED_BYTES)) &
                                         ~static_cast<uintptr_t>(15u));
  heap->enter_hook = zero_reserved;
  heap->leave_hook = leave_nothing;
  // Entries from count upward are the free indices; release puts its index back there, so the one
  // released last is handed out first.
  const uint16_t index = pool->stack[pool->count];
  uint32_t cookie = 0;
  // A cookie of 0 would read as "not initialised": draw again.
  while (cookie == 0) {
    if (sekra_random_fill(&cookie, 4) != 1) return 0;
  }
  pool->cookies[index] = cookie;
  heap->index = index;
  heap->cookie = cookie;
  if (sekra_random_fill(&heap->free_key, 2) != 1 || sekra_random_fill(&heap->used_key, 2) != 1) {
    return 0;
  }
  ++pool->count;
  reset_area(heap);
  heap->in_use = heap->peak_in_use = heap->largest_request = 0;
  return 1;
}

int32_t sekra_heap_release(sekra_heap_t* heap, sekra_heap_pool_t* pool) {
  // The record must be a heap in service of this pool: a second release, or
  // one of a record never initialised, would corrupt the pool's count.
  if (heap == nullptr || !pool_ok(pool) || pool->count == 0) return abort_with(0);
  if (heap->cookie == 0 || heap->cookie != pool->cookies[heap->index]) return abort_with(0);
  pool->count = static_cast<uint16_t>(pool->count - 1u);
  if (pool->count < SEKRA_HEAP_MAX_HEAPS) pool->stack[pool->count] = heap->index;
  // Every allocation must have been freed before the heap is released.
  if (heap->in_use != 0) return abort_with(0);
  std::memset(heap->reserved, 0, SEKRA_HEAP_RESERVED_BYTES);
  // Clears the cookie as well, so the record needs a new init before it can serve again.
  std::memset(heap, 0, sizeof *heap);
  return 1;
}

void* sekra_heap_malloc(sekra_heap_t* heap, sekra_heap_pool_t* pool, uint32_t size) {
  if (heap == nullptr || !pool_ok(pool)) return abort_with<void*>(nullptr);
  // These requests fail without an abort. The capacity is at least 128 below the 32-bit region
  // size, so the rounding of size further down cannot overflow.
  if (size == 0 || size > heap->capacity) return nullptr;
  enter(heap);
  if (!heap_ok(heap, pool)) return nullptr;
  if (heap->first == nullptr) return abort_with<void*>(nullptr);
  // Header plus request, rounded up to 16: a request of 20 needs 32 bytes, which leaves a slack of
  // 4.
  const uint32_t need = (size + 8u + 15u) & ~15u;
  uint8_t* cur = heap->rover;
  if (!check_ok(read_hdr(cur), heap)) return abort_with<void*>(nullptr);
  // Limits the search to one trip round the blocks; joined blocks are counted off too.
  int64_t remaining = heap->block_count;
  if (remaining == 0) {
    leave(heap);
    return nullptr;
  }
  uint8_t* nxt = next_block(heap, cur);
  if (nxt == nullptr) return nullptr;
  for (;;) {
    sekra_block_hdr_t ch = read_hdr(cur);
    if (ch.size == 0 || read_hdr(nxt).size == 0) return abort_with<void*>(nullptr);
    // Free neighbours are joined here, when a free block is too small, and not in free. With need
    // 96, free blocks of 32, 32 and 64 become one of 128, later split into 96 and 32.
    if ((ch.flags & 0x0F) == kFree && ch.size < need) {
      // Join the free blocks that follow (never across the wrap).
      while ((read_hdr(nxt).flags & 0x0F) == kFree && nxt > cur) {
        sekra_block_hdr_t nh = read_hdr(nxt);
        ch.size += nh.size;
        // The joined block takes over the last flag, so the wrap stays at the end of the area.
        ch.flags = static_cast<uint8_t>(kFree | (nh.flags & kLast));
        std::memset(nxt, 0, sizeof(sekra_block_hdr_t));
        --heap->block_count;
        --remaining;
        // Must be written before next_block, which reads the size of cur from memory.
        write_hdr(cur, ch, heap);
        nxt = next_block(heap, cur);
        if (nxt == nullptr) return nullptr;
      }
    }
    if ((ch.flags & 0x0F) == kFree && ch.size >= need) break;
    // The rover moves along with cur, so a join, which wipes only headers after cur, never leaves
    // it on a wiped one.
    heap->rover = nxt;
    --remaining;
    cur = nxt;
    nxt = next_block(heap, cur);
    if (nxt == nullptr) return nullptr;
    if (remaining <= 0) {
      leave(heap);
      return nullptr;
    }
  }
  sekra_block_hdr_t ch = read_hdr(cur);
  // Both sizes are multiples of 16, so any remainder is at least 16 bytes, enough for a block of
  // its own. It inherits the last flag, which cur then gives up.
  if (ch.size > need) {
    sekra_block_hdr_t rest = {0, 0, static_cast<uint8_t>(kFree | (ch.flags & kLast)), ch.size - need};
    write_hdr(cur + need, rest, heap);
    ch.size = need;
    ch.flags = static_cast<uint8_t>(ch.flags & ~kLast);
    ++heap->block_count;
  }
  ch.flags = static_cast<uint8_t>(ch.flags & kLast);  // in use, last flag kept
  ch.slack = static_cast<uint8_t>(need - 8u - size);
  write_hdr(cur, ch, heap);
  heap->rover = next_block(heap, cur);
  if (heap->rover == nullptr) return nullptr;
  heap->in_use += size;
  if (heap->in_use > heap->capacity) return abort_with<void*>(nullptr);
  if (heap->in_use > heap->peak_in_use) heap->peak_in_use = heap->in_use;
  if (size > heap->largest_request) heap->largest_request = size;
  leave(heap);
  // Headers sit on 16-byte boundaries, so payload addresses are 8 past one.
  return cur + 8;
}

int32_t sekra_heap_free(sekra_heap_t* heap, sekra_heap_pool_t* pool, void* payload) {
  if (!heap_ok(heap, pool)) return 0;
  if (payload == nullptr) return 1;
  if (heap->first == nullptr) return abort_with(0);
  enter(heap);
  uint8_t* hdr = used_header(heap, payload);
  if (hdr == nullptr) return 0;
  sekra_block_hdr_t h = read_hdr(hdr);
  // Takes off exactly what malloc added: for a request of 20, 32 - 8 - 4.
  heap->in_use -= h.size - 8u - h.slack;
  h.flags = static_cast<uint8_t>(kFree | (h.flags & kLast));
  // Moving the rover back lets the next search start at the freed block and join it with free
  // blocks behind it.
  if (hdr < heap->rover) heap->rover = hdr;
  write_hdr(hdr, h, heap);
  // Once nothing is live, the blocks collapse into one without being joined singly.
  if (heap->in_use == 0) reset_area(heap);
  leave(heap);
  return 1;
}

void* sekra_heap_realloc(sekra_heap_t* heap, sekra_heap_pool_t* pool, void* payload,
                         uint32_t size) {
  if (!heap_ok(heap, pool)) return nullptr;
  if (payload == nullptr) return sekra_heap_malloc(heap, pool, size);
  if (size == 0) {
    // Null is the normal result here, not a sign of failure.
    sekra_heap_free(heap, pool, payload);
    return nullptr;
  }
  // The old block is checked before its capacity is trusted for the copy.
  if (used_header(heap, payload) == nullptr) return nullptr;
  // The old block stays live until the copy is done: a failed allocation leaves it intact, but the
  // heap must have room for both.
  void* fresh = sekra_heap_malloc(heap, pool, size);
  if (fresh == nullptr) return nullptr;
  sekra_copy_bounded(fresh, size, payload, sekra_heap_block_size(payload));
  sekra_heap_free(heap, pool, payload);
  return fresh;
}

// Reads the header without checking it, so the payload must come from malloc or realloc. A request
// of 20 gives 24.
uint32_t sekra_heap_block_size(const void* payload) {
  if (payload == nullptr) return 0;
  return read_hdr(static_cast<const uint8_t*>(payload) - 8).size - 8u;
}

/*
 * Manages a heap inside a buffer the caller supplies: a lock object first, then a gapless run of
 * blocks, each led by an 8-byte header with a keyed checksum. Allocation searches on from a moving
 * hint and merges free neighbours as it meets them, while release mainly marks the block free. A
 * random magic, held both in the heap and in the slot table passed in, ties the two together, so
 * init must come before use. Broken structure ends in a fatal error; lack of room returns null.
 */
#include "secure/kernel/core/heap.h"

#include <cstring>

#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/drivers/driver_services.h"

namespace {

// The low four bits hold the state, 1 for free and 0 for used; kFlagLast marks the block after
// which the walk wraps to first.
constexpr uint8_t kFlagFree = 0x01;
constexpr uint8_t kFlagLast = 0x10;
constexpr uint32_t kHeader = 8;
constexpr uint32_t kGranule = 16;

// size covers the header and is a multiple of 16; slack is the number of unrequested bytes at the
// block's end.
struct header {
  uint16_t check;
  uint8_t slack;
  uint8_t flags;
  uint32_t size;
};
static_assert(sizeof(header) == kHeader, "block header is 8 bytes");

header read_hdr(const uint8_t *b) {
  header h{};
  std::memcpy(&h, b, sizeof(h));
  return h;
}

void write_hdr(uint8_t *b, const header &h) { std::memcpy(b, &h, sizeof(h)); }

bool is_free(const header &h) { return (h.flags & 0x0F) == kFlagFree; }

// XOR of the other three 16-bit words of the header and the key: a free last block of 0x200 bytes
// gives 0x1100 ^ 0x0200 ^ 0 = 0x1300 before the key.
uint16_t check_of(const header &h, uint16_t key) {
  const uint16_t w1 = static_cast<uint16_t>(h.slack | (h.flags << 8));
  const uint16_t w2 = static_cast<uint16_t>(h.size & 0xFFFF);
  const uint16_t w3 = static_cast<uint16_t>(h.size >> 16);
  return static_cast<uint16_t>(w1 ^ w2 ^ w3 ^ key);
}

// A change to flags, slack or size has to be stored through here, or the next verify is fatal. The
// state bits pick the key.
void seal(const zazez_heap *heap, uint8_t *b, header h) {
  h.check = check_of(h, is_free(h) ? heap->free_key : heap->used_key);
  write_hdr(b, h);
}

[[noreturn]] void heap_fatal() { zazez_err_fatal(ZAZEZ_FATAL_SEKRA_ERR); }

void verify(const zazez_heap *heap, const uint8_t *b) {
  const header h = read_hdr(b);
  if (h.check != check_of(h, is_free(h) ? heap->free_key : heap->used_key)) heap_fatal();
}

void check_slots(const zazez_heap_magic_slots *s) {
  if (s == nullptr || s->magics == nullptr || s->stack == nullptr) heap_fatal();
}

void check_magic(const zazez_heap *heap, const zazez_heap_magic_slots *s) {
  if (heap->slot >= ZAZEZ_HEAP_SLOTS || heap->magic != s->magics[heap->slot]) heap_fatal();
}

}  // namespace

void zazez_heap_random_fill(void *buffer, uint32_t n) {
  if (zazez_get_random_bytes(buffer, n) != n) heap_fatal();
}

void zazez_heap_lock(zazez_heap *heap) {
  if (zazez_spin_lock(&heap->lock_object->word) != 0) heap_fatal();
}

void zazez_heap_unlock(zazez_heap *heap) { zazez_spin_unlock(&heap->lock_object->word); }

void zazez_heap_block_init(uint8_t *block, uint32_t size) {
  header h{};
  h.flags = kFlagFree;
  h.size = size;
  write_hdr(block, h);
}

// Checks the block's size and range before following it, then verifies the block it reaches, not
// the one it starts from. A single block that is also the last leads to itself.
uint8_t *zazez_heap_next_block(zazez_heap *heap, uint8_t *block) {
  if (block == nullptr) heap_fatal();
  const header h = read_hdr(block);
  if (h.size == 0 || h.size % kGranule != 0) heap_fatal();
  if (block < heap->first || static_cast<uint64_t>(block - heap->first) + h.size > heap->total) {
    heap_fatal();
  }
  uint8_t *next = h.flags > 0x0F ? heap->first : block + h.size;
  verify(heap, next);
  return next;
}

int32_t zazez_heap_init(zazez_heap *heap, zazez_heap_magic_slots *slots, void *buffer,
                        uint32_t length) {
  if (heap == nullptr) heap_fatal();
  check_slots(slots);
  if (slots->depth >= ZAZEZ_HEAP_SLOTS) heap_fatal();
  // A heap that still carries its slot's magic is already set up; it is left untouched and
  // reported as success.
  if (heap->magic != 0 && heap->slot < ZAZEZ_HEAP_SLOTS && heap->magic == slots->magics[heap->slot]) {
    return 1;
  }
  std::memset(heap, 0, sizeof(*heap));
  if (buffer == nullptr || length <= 30) heap_fatal();
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t end = start + length;
  const uintptr_t lock_at = (start + 15) & ~uintptr_t{15};
  if (lock_at + sizeof(zazez_lock) + kGranule > end) heap_fatal();
  heap->lock_object = reinterpret_cast<zazez_lock *>(lock_at);
  if (zazez_lock_init(heap->lock_object) != 0) heap_fatal();
  heap->lock = zazez_heap_lock;
  heap->unlock = zazez_heap_unlock;
  // A buffer at 0x1008 of 0x400 bytes puts the lock at 0x1010 and first at 0x1090, and leaves
  // 0x378 bytes, rounded down to 0x370.
  const uintptr_t first = (lock_at + sizeof(zazez_lock) + 15) & ~uintptr_t{15};
  heap->first = reinterpret_cast<uint8_t *>(first);
  heap->hint = heap->first;
  const uint16_t slot = slots->stack[slots->depth];
  if (slot >= ZAZEZ_HEAP_SLOTS) heap_fatal();
  zazez_heap_random_fill(&slots->magics[slot], 4);
  heap->magic = slots->magics[slot];
  heap->slot = slot;
  zazez_heap_random_fill(&heap->free_key, 2);
  zazez_heap_random_fill(&heap->used_key, 2);
  slots->depth = static_cast<uint16_t>(slots->depth + 1);
  heap->total = static_cast<uint32_t>((end - first) & ~uintptr_t{15});
  header h{};
  h.flags = kFlagFree | kFlagLast;
  h.size = heap->total;
  seal(heap, heap->first, h);
  heap->count = 1;
  heap->used = heap->max_used = heap->max_request = 0;
  return 1;
}

void *zazez_heap_alloc(zazez_heap *heap, zazez_heap_magic_slots *slots, uint32_t s) {
  if (heap == nullptr) heap_fatal();
  check_slots(slots);
  // The last limit keeps the rounding below from wrapping past 32 bits.
  if (s == 0 || s > heap->total || s > 0xFFFFFFE7u) return nullptr;
  if (heap->lock != nullptr) heap->lock(heap);
  check_magic(heap, slots);
  if (heap->first == nullptr) heap_fatal();
  // A request of 20 takes 32 bytes with 4 of slack; one of 25 takes 48 with 15.
  const uint32_t needed = (s + kHeader + kGranule - 1) & ~(kGranule - 1);
  verify(heap, heap->hint);
  // Bounds the search to one lap; blocks merged on the way are taken off it too.
  uint32_t n = heap->count;
  uint8_t *next = zazez_heap_next_block(heap, heap->hint);
  for (;;) {
    uint8_t *cur = heap->hint;
    header ch = read_hdr(cur);
    header nh = read_hdr(next);
    if (ch.size == 0 || nh.size == 0) heap_fatal();
    if (is_free(ch)) {
      // Merge free successors lazily, never across the wrap back to first.
      while (ch.size < needed && is_free(nh) && next > cur) {
        ch.size += nh.size;
        ch.flags = static_cast<uint8_t>((ch.flags & 0x0F) | (nh.flags & kFlagLast));
        // cur must be sealed at its new size before the walk goes on, since the next block is
        // found from the stored header.
        seal(heap, cur, ch);
        heap->count -= 1;
        std::memset(next, 0, kHeader);
        if (n > 0) --n;
        next = zazez_heap_next_block(heap, cur);
        nh = read_hdr(next);
      }
      if (ch.size >= needed) {
        // Both sizes are multiples of 16, so a remainder has room for its header. It inherits the
        // last flag because it now lies behind cur.
        if (ch.size > needed) {
          header rest{};
          rest.flags = static_cast<uint8_t>(kFlagFree | (ch.flags & kFlagLast));
          rest.size = ch.size - needed;
          seal(heap, cur + needed, rest);
          ch.size = needed;
          ch.flags = static_cast<uint8_t>(ch.flags & ~kFlagLast);
          heap->count += 1;
        }
        ch.flags = static_cast<uint8_t>(ch.flags & kFlagLast);  // used
        ch.slack = static_cast<uint8_t>(ch.size - kHeader - s);
        seal(heap, cur, ch);
        heap->hint = zazez_heap_next_block(heap, cur);
        // used counts requested bytes, not block sizes, and free subtracts the same figure.
        heap->used += s;
        if (heap->used > heap->total) heap_fatal();
        if (heap->used > heap->max_used) heap->max_used = heap->used;
        if (s > heap->max_request) heap->max_request = s;
        if (heap->unlock != nullptr) heap->unlock(heap);
        return cur + kHeader;
      }
    }
    heap->hint = next;
    if (n > 0) --n;
    if (n == 0) {
      if (heap->unlock != nullptr) heap->unlock(heap);
      return nullptr;
    }
    next = zazez_heap_next_block(heap, heap->hint);
  }
}

int32_t zazez_heap_free(zazez_heap *heap, zazez_heap_magic_slots *slots, void *ptr) {
  if (heap == nullptr) heap_fatal();
  check_slots(slots);
  check_magic(heap, slots);
  if (ptr == nullptr) return 1;
  if (heap->first == nullptr) heap_fatal();
  if (heap->lock != nullptr) heap->lock(heap);
  uint8_t *h = static_cast<uint8_t *>(ptr) - kHeader;
  if ((reinterpret_cast<uintptr_t>(h) & 15) != 0) heap_fatal();
  if (h < heap->first || h >= heap->first + heap->total) heap_fatal();
  header hd = read_hdr(h);
  // A block already marked free is fatal here, which catches a second release while its header is
  // still intact.
  if (is_free(hd) || hd.size <= 7 || hd.slack >= 16) heap_fatal();
  if (static_cast<uint64_t>(h - heap->first) + hd.size > heap->total) heap_fatal();
  if (hd.check != check_of(hd, heap->used_key)) heap_fatal();
  const uint32_t request = hd.size - kHeader - hd.slack;
  if (heap->used < request) heap_fatal();
  heap->used -= request;
  hd.flags = static_cast<uint8_t>(kFlagFree | (hd.flags & kFlagLast));
  hd.slack = 0;
  seal(heap, h, hd);
  // Pulling the hint back lets the next search start at the freed block.
  if (h < heap->hint) heap->hint = h;
  // With nothing in use the whole range becomes one free block again, without walking or merging
  // the old ones.
  if (heap->used == 0) {
    heap->hint = heap->first;
    header all{};
    all.flags = kFlagFree | kFlagLast;
    all.size = heap->total;
    seal(heap, heap->first, all);
    heap->count = 1;
  }
  if (heap->unlock != nullptr) heap->unlock(heap);
  return 1;
}

// Includes the slack, so a 20-byte request reports 24. The header is not verified, so ptr must be
// a block from this allocator.
uint32_t zazez_heap_block_capacity(const void *ptr) {
  if (ptr == nullptr) return 0;
  const header h = read_hdr(static_cast<const uint8_t *>(ptr) - kHeader);
  return h.size - kHeader;
}

void *zazez_heap_realloc(zazez_heap *heap, zazez_heap_magic_slots *slots, void *ptr, uint32_t s) {
  if (heap == nullptr) heap_fatal();
  check_slots(slots);
  check_magic(heap, slots);
  if (ptr == nullptr) return zazez_heap_alloc(heap, slots, s);
  if (s == 0) {
    zazez_heap_free(heap, slots, ptr);
    return nullptr;
  }
  // Validate the old block before its bytes are copied.
  uint8_t *h = static_cast<uint8_t *>(ptr) - kHeader;
  if ((reinterpret_cast<uintptr_t>(h) & 15) != 0 || h < heap->first ||
      h >= heap->first + heap->total) {
    heap_fatal();
  }
  const header hd = read_hdr(h);
  if (is_free(hd) || hd.check != check_of(hd, heap->used_key)) heap_fatal();
  // Both blocks exist at once, so even a shrink needs room for the new one beside the old. On
  // failure the old block stays valid and still belongs to the caller.
  void *fresh = zazez_heap_alloc(heap, slots, s);
  if (fresh == nullptr) return nullptr;
  const uint32_t cap = hd.size - kHeader;
  std::memcpy(fresh, ptr, s < cap ? s : cap);
  zazez_heap_free(heap, slots, ptr);
  return fresh;
}

int32_t zazez_heap_deinit(zazez_heap *heap, zazez_heap_magic_slots *slots) {
  check_slots(slots);
  if (heap == nullptr || slots->depth == 0) heap_fatal();
  slots->depth = static_cast<uint16_t>(slots->depth - 1);
  if (slots->depth <= 4) slots->stack[slots->depth] = heap->slot;
  if (heap->used != 0) heap_fatal();
  if (heap->lock_object != nullptr) std::memset(heap->lock_object, 0, sizeof(zazez_lock));
  // Clearing the magic makes a later init build the heap anew instead of reporting it as already
  // set up.
  std::memset(heap, 0, sizeof(*heap));
  return 1;
}

void *zazez_malloc(uint64_t size) {
  void *p = nullptr;
  // DAL_Malloc is given 32 bits; without this test 0x100000010 would be cut to a 16-byte request.
  if (size < 0x100000000ull) {
    if (DAL_Malloc(static_cast<uint32_t>(size), &p) != 0) p = nullptr;
  }
  if (p == nullptr) {
    zazez_log(3, "(%x %lx %lx %lx %lx)", 0x07000127u, static_cast<unsigned long>(size),
              static_cast<unsigned long>(zazez_get_current_smc_id()),
              static_cast<unsigned long>(sekra_get_current_cmd()), 0ul);
  }
  return p;
}

void zazez_free(void *ptr) {
  // A null release is harmless at any time, also before the system heap
  // exists (its magic would not match yet and the release would be fatal).
  if (ptr == nullptr) return;
  DAL_Free(ptr);
}

// Handles the key-manager system calls hand to apps: 512 entries of one
// page of app memory; a handle is found only with its exact value, type
// and owner.
#include <cstring>

#include "secure/kernel/core/app.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/syscall.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kEntries = 512;
constexpr uint64_t kTableBytes = 0x4000;
// Bits 12-31 of a handle: random, with this pattern forced to one, so that
// a handle is never small.
constexpr uint64_t kForced = 0x80010000;

// A null object marks the entry as free.
struct handle_entry {
  void *object;
  uint32_t type;
  uint32_t pad;
  uint64_t handle;
  uint64_t owner;
};
static_assert(sizeof(handle_entry) == 32, "handle entries are 32 bytes");

handle_entry *g_table = nullptr;
// Where the next search starts; kEntries stands for a full table until an entry is freed.
uint32_t g_next = 0;

handle_entry *entry_for(uint64_t handle, uint32_t type, uint64_t owner) {
  if (g_table == nullptr) return nullptr;
  const uint64_t index = handle & 0xFFF;
  // The low 12 bits can name 4096 slots but the table holds 512, so the index is bounded before
  // use.
  if (index >= kEntries) return nullptr;
  handle_entry &e = g_table[index];
  // The whole 64-bit value is compared, so a handle from an earlier use of the slot fails unless
  // the random bits repeat.
  if (e.object == nullptr || e.handle != handle || e.type != type || e.owner != owner) return nullptr;
  return &e;
}

}  // namespace

struct sekra_handle_table {
  handle_entry *entries;
};

int32_t sekra_handle_table_init() {
  uint64_t va = 0, pa = 0;
  if (sekra_app_mem_alloc(kTableBytes, &va, &pa, 0) != 0 || va == 0) {
    zazez_log(3, "(%x)", static_cast<uint32_t>(-78));
    return -78;
  }
  g_table = static_cast<handle_entry *>(zazez_port_virt_ptr(va, kTableBytes));
  if (g_table == nullptr) return -78;
  std::memset(g_table, 0, kTableBytes);
  zazez_dcache_clean_region(va, kTableBytes);
  g_next = 0;
  return 0;
}

uint64_t sekra_handle_alloc(void *object, uint32_t type, uint64_t owner) {
  if (object == nullptr) {
    zazez_log(3, "(%x)", static_cast<uint32_t>(-73));
    return 0;
  }
  if (type < 1 || type > 3) {
    zazez_log(3, "(%x)", static_cast<uint32_t>(-74));
    return 0;
  }
  if (g_table == nullptr) return 0;
  uint32_t at = g_next >= kEntries ? 0 : g_next;
  for (uint32_t tries = 0; tries < kEntries; ++tries, at = (at + 1) % kEntries) {
    handle_entry &e = g_table[at];
    if (e.object != nullptr) continue;
    uint64_t rnd = 0;
    // A failed draw leaves the entry free and the start position unchanged.
    if (zazez_prng_getdata(&rnd, 8) != 8) {
      zazez_log(3, "(%x)", 0x0400006Fu);
      return 0;
    }
    // Random 0x12345678 at slot 5 gives 0x12345000, then 0x92355000 with the forced bits, then
    // 0x92355005. The low 12 bits lead a lookup straight back to the slot.
    const uint64_t handle = ((rnd & 0xFFFFF000u) | kForced | at) & 0xFFFFFFFFu;
    e = {object, type, 0, handle, owner};
    g_next = (at + 1) % kEntries;
    return handle;
  }
  g_next = kEntries;
  zazez_log(3, "(%x)", static_cast<uint32_t>(-75));
  return 0;
}

void *sekra_handle_lookup(uint64_t handle, uint32_t type, uint64_t owner) {
  handle_entry *e = entry_for(handle, type, owner);
  if (e == nullptr) {
    zazez_log(3, "(%x)", static_cast<uint32_t>(-77));
    return nullptr;
  }
  return e->object;
}

// Drops only the table's reference: the object is not released, and no pointer to it is returned.
int32_t sekra_handle_free(uint64_t handle, uint32_t type, uint64_t owner) {
  handle_entry *e = entry_for(handle, type, owner);
  if (e == nullptr) {
    zazez_log(3, "(%x)", static_cast<uint32_t>(-76));
    return -1;
  }
  const uint32_t index = static_cast<uint32_t>(handle & 0xFFF);
  *e = {};
  // After a full table the next search starts at the slot just emptied; otherwise the rotation
  // goes on, which delays reuse of the slot.
  if (g_next >= kEntries) g_next = index;
  return 0;
}

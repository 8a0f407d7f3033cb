/*
 * Keeps a list of named items in a 4096-byte area of shared memory, and a private copy of the
 * platform data found there. Alloc and Find both run Init first, which places the area and writes
 * its header item if absent, then take the lock pair, walk the items and release. The walk itself
 * takes no lock, so its callers must hold it. Platform data is copied once into g, and the getters
 * read that copy without touching shared memory.
 */
#include "secure/kernel/drivers/dal/dal_glbctxt.h"

#include <cstring>

#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/smem/smem.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr char kLockName[] = "dalspinlock";
constexpr uint32_t kNameKept = 11;

struct glb_state {
  bool initialised = false;
  uint8_t *ctx = nullptr;
  uint32_t mutex = 0;
  void *sync = nullptr;
  uint32_t ids[4] = {};
  uint32_t count = 0;
  uint32_t *entries = nullptr;
};
glb_state g;

uint32_t rd32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void wr32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Mutex registers lie 0x1000 apart: number 3 gives 0x01905000 + 0x3000 = 0x01908000.
uint64_t mutex_reg() { return DAL_HWMUTEX_BASE + uint64_t{g.mutex} * 0x1000; }

// The item's stored name is the wanted name as the context keeps it: the
// first 11 characters, NUL-padded. A wanted name matches only its own item,
// not every item whose name begins with it.
bool name_matches(const uint8_t *field, const char *want) {
  const size_t len = std::strlen(want);
  const size_t kept = len < kNameKept ? len : kNameKept;
  if (std::memcmp(field, want, kept) != 0) return false;
  // A shorter name needs a NUL after its last character. At 11 characters there is nothing left to
  // compare, so "DAL_PLATFORM_INFO" is looked up as "DAL_PLATFOR", and names sharing their first
  // 11 characters denote the same item.
  return kept == kNameKept || field[kept] == 0;
}

}  // namespace

void DAL_GlbCtxtReset() { g = glb_state{}; }

// The write only requests the mutex; reading the value back in the low byte shows that it was
// granted. Waits fall between attempts, so a free mutex is taken without delay.
int32_t DAL_HwMutexLock() {
  const uint64_t reg = mutex_reg();
  for (uint32_t attempt = 0; attempt < DAL_HWMUTEX_TRIES; ++attempt) {
    if (attempt != 0) DAL_EventWaitAny(nullptr, 1, 1000, nullptr);
    zazez_port_mmio_write32(reg, DAL_HWMUTEX_LOCK_VALUE);
    if ((zazez_port_mmio_read32(reg) & 0xFF) == DAL_HWMUTEX_LOCK_VALUE) return 0;
  }
  return -1;
}

// Takes the local lock before the hardware mutex, and gives it back if the mutex fails. Call the
// unlock only after a return of 0.
int32_t DAL_GlbCtxtLock() {
  DAL_SyncLock(g.sync);
  const int32_t rc = DAL_HwMutexLock();
  if (rc != 0) DAL_SyncUnlock(g.sync);
  return rc;
}

void DAL_GlbCtxtUnlock() {
  zazez_port_mmio_write32(mutex_reg(), 0);
  DAL_SyncUnlock(g.sync);
}

void DAL_GlbCtxtInitItem(void *item, uint32_t size, const char *name) {
  auto *p = static_cast<uint8_t *>(item);
  std::memset(p, 0, 32);
  wr32(p, size);
  // A name of 11 characters gets no terminator from strncpy; the cleared byte at offset 15
  // supplies it.
  std::strncpy(reinterpret_cast<char *>(p + 4), name, kNameKept);
}

int32_t DAL_GlbCtxtInit() {
  DAL_SyncObjCreate(0x10, &g.sync, nullptr);
  DAL_SyncLock(g.sync);
  if (g.initialised) {
    DAL_SyncUnlock(g.sync);
    return 0;
  }
  auto *item = static_cast<uint8_t *>(smem_alloc(DAL_GLBCTXT_SMEM_ID, DAL_GLBCTXT_SMEM_SIZE));
  if (item == nullptr) {
    DAL_SyncUnlock(g.sync);
    return -1;
  }
  if (g.ctx == nullptr) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(item);
    if ((at & 0xFFF) != 0) {
      // An item whose address ends in 0x010 gives a distance of 0xFF0. The distance stays below
      // 4096, so the context still fits in the 8192-byte item.
      const uint32_t distance = static_cast<uint32_t>(((at + 0xFFF) & ~uintptr_t{0xFFF}) - at);
      wr32(item, distance);
      g.ctx = item + distance;
    } else {
      // The first word of an aligned item names the context's place; one
      // that would put the context outside the item puts it at the start.
      const uint32_t distance = rd32(item);
      g.ctx = distance <= DAL_GLBCTXT_SMEM_SIZE - DAL_GLBCTXT_SIZE ? item + distance : item;
    }
  }
  DALPropHandle h{};
  DALPropValue v{};
  if (DAL_GetPropHandleById(0, &h) != 0) {
    DAL_LogEvent(0, 1, "Failed to get prop handle");
  } else if (DAL_GetPropValue(&h, "GlbCtxtHWMutexNumber", 0, &v) != 0) {
    DAL_LogEvent(0, 1, "Failed to get GlbCtxtHWMutexNumber");
  } else {
    // If either property call fails, the mutex number keeps its earlier value, 0 after a reset,
    // and start-up continues.
    std::memcpy(&g.mutex, &v.value, 4);
  }
  if (DAL_HwMutexLock() != 0) {
    DAL_LogEvent(0, 2, "failed- lock:0x%x", rd32(g.ctx + 16));
    DAL_SyncUnlock(g.sync);
    return -1;
  }
  // Tested under the hardware mutex, so that a context already set up is kept and two processors
  // do not both clear it.
  if (std::memcmp(g.ctx + 4, kLockName, kNameKept) != 0) {
    std::memset(g.ctx, 0, DAL_GLBCTXT_SIZE);
    DAL_GlbCtxtInitItem(g.ctx, 32, kLockName);
  }
  // Only the hardware mutex is released here; the local lock is held until the initialised flag is
  // set.
  zazez_port_mmio_write32(mutex_reg(), 0);
  g.initialised = true;
  DAL_SyncUnlock(g.sync);
  return 0;
}

// With a name, returns that item's header and ignores size. With a null name, returns the free
// space after the last item if size bytes remain: 4064 in a fresh context, after the 32-byte lock
// item.
void *DAL_GlbCtxtFindItem(const char *name, uint32_t size) {
  if (g.ctx == nullptr) return nullptr;
  uint8_t *pos = g.ctx;
  uint32_t remaining = DAL_GLBCTXT_SIZE;
  // Item sizes come from memory the other processors write too: a size that
  // is not a whole number of 16-byte units of at least a header, or that
  // runs past the context, ends the walk as damage.
  for (;;) {
    const uint32_t item_size = rd32(pos);
    if (item_size == 0) break;
    if (item_size < 32 || (item_size & 15) != 0 || item_size > remaining) return nullptr;
    if (name != nullptr && name_matches(pos + 4, name)) return pos;
    pos += item_size;
    remaining -= item_size;
    // A full context has no zero size word to end the list, so stop before reading past it.
    if (remaining == 0) return nullptr;
  }
  if (name != nullptr) return nullptr;
  return remaining >= size ? pos : nullptr;
}

int32_t DAL_GlbCtxtAlloc(const char *name, uint32_t size, uint32_t, void **out) {
  if (name == nullptr || DAL_GlbCtxtInit() != 0) return -1;
  if (size < 32 || size > DAL_GLBCTXT_SIZE) return -1;
  // Rounding keeps the 16-byte units the walk insists on: 40 becomes 48.
  const uint32_t rounded = (size + 15) & ~15u;
  if (DAL_GlbCtxtLock() != 0) {
    DAL_LogEvent(0, 2, "failed- lock:0x%x", rd32(g.ctx + 16));
    return -1;
  }
  // An existing item is returned whatever its size. Damage makes both walks return null, so
  // nothing is written.
  void *item = DAL_GlbCtxtFindItem(name, rounded);
  if (item == nullptr) {
    item = DAL_GlbCtxtFindItem(nullptr, rounded);
    if (item == nullptr) {
      DAL_GlbCtxtUnlock();
      return -1;
    }
    DAL_GlbCtxtInitItem(item, rounded, name);
  }
  if (out != nullptr) *out = item;
  DAL_GlbCtxtUnlock();
  return 0;
}

int32_t DAL_GlbCtxtFind(const char *name, void **out) {
  if (out != nullptr) *out = nullptr;
  if (name == nullptr || DAL_GlbCtxtInit() != 0) return -1;
  if (DAL_GlbCtxtLock() != 0) {
    DAL_LogEvent(0, 2, "failed- lock:0x%x", rd32(g.ctx + 16));
    return -1;
  }
  void *item = DAL_GlbCtxtFindItem(name, 0);
  if (out != nullptr) *out = item;
  DAL_GlbCtxtUnlock();
  return item != nullptr ? 0 : -1;
}

int32_t DAL_PlatformInfoInit() {
  (void)DAL_GlbCtxtInit();
  void *item = nullptr;
  // A missing item counts as success and leaves the ids and count as they were.
  if (DAL_GlbCtxtFind("DAL_PLATFORM_INFO", &item) != 0 || item == nullptr) return 0;
  const auto *p = static_cast<const uint8_t *>(item);
  const uint32_t item_size = rd32(p);
  for (uint32_t i = 0; i < 4; ++i) g.ids[i] = rd32(p + 0x20 + 4 * i);
  uint32_t count = rd32(p + 0x30);
  // The entries must lie inside the item the boot chain wrote.
  const uint32_t room = item_size > 0x34 ? (item_size - 0x34) / 8 : 0;
  // An 80-byte item has room for (80 - 52) / 8 = 3 pairs, so a larger stored count is cut to 3.
  if (count > room) count = room;
  g.count = count;
  if (count != 0) {
    void *mem = nullptr;
    if (DAL_Malloc(count * 8, &mem) != 0) return -1;
    g.entries = static_cast<uint32_t *>(mem);
    std::memcpy(g.entries, p + 0x34, count * 8);
  }
  return 0;
}

uint32_t DAL_PlatformInfoGetType() { return g.ids[0]; }

int32_t DAL_PlatformInfoGetIds(uint32_t out[4]) {
  if (out == nullptr) return -1;
  std::memcpy(out, g.ids, sizeof(g.ids));
  return 0;
}

// Entries are key and value pairs; the first matching key wins, and value is left untouched on
// failure. The null test also covers a failed allocation, which leaves count set without a table.
int32_t DAL_PlatformInfoLookup(uint32_t key, uint32_t *value) {
  if (value == nullptr || g.count == 0 || g.entries == nullptr) return -1;
  for (uint32_t i = 0; i < g.count; ++i) {
    if (g.entries[2 * i] == key) {
      *value = g.entries[2 * i + 1];
      return 0;
    }
  }
  return -1;
}

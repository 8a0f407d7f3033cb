/*
 * Turns a device id or name into a handle on a property list and reads typed values from that
 * list; strings, byte runs and records come back as addresses inside the source memory, not as
 * copies. A table walk keyed by the SoC id picks a directory record for a slot, and its window is
 * stored beside it under the same index. Later lookups find the window again from the directory
 * pointer, so a handle works only while its directory sits in a slot. Directory 1 is selected
 * first, because that step reads the SoC id the other searches use.
 */
#include "secure/kernel/drivers/dal/dal_prop.h"

#include <cstring>

#include "secure/kernel/port/port.h"

namespace {

// A window of memory that one directory's data must lie in. Addresses
// stored in a directory are translated through it and every access is
// checked against it, so that a damaged or hostile configuration image
// cannot send a lookup outside the image.
struct dir_view {
  uint64_t lo = 0;              // first address of the window, as the directory stores addresses
  uint64_t size = 0;
  const uint8_t *host = nullptr;  // the kernel's pointer to the window's first byte
};

// The four section fields are offsets from the start of the blob, and count is the number of
// 8-byte pairs (id, list offset) behind the 24-byte header. open_blob fills the fields before it
// has checked them, so they may be used only after it returned true.
struct blob_view {
  const uint8_t *base = nullptr;  // kernel pointer to the blob
  uint64_t addr = 0;              // the blob's address as stored
  uint32_t total = 0;
  uint32_t names = 0, strings = 0, bytes = 0, words = 0, count = 0;
};

uint32_t g_soc_id = 0;
// Indexed by directory number, with index 0 left null. g_view[i] holds the window of g_slot[i],
// and the two must change together, since view_of pairs them by index.
DALPropDir *g_slot[4] = {};
dir_view g_view[4] = {};

// Offsets in the stored data need not be multiples of four, so the word is copied out instead of
// being read through a uint32_t pointer.
uint32_t rd32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The order of the tests keeps the arithmetic from wrapping: each subtraction runs only after its
// operands are known to be in order. With lo 0x1000, size 0x100 and len 0x10, the last address
// accepted is 0x10F0. A zero length is accepted even at the very end of the window, where the
// result must not be read.
const uint8_t *view_at(const dir_view &v, uint64_t addr, uint64_t len) {
  if (v.host == nullptr || addr < v.lo || len > v.size || addr - v.lo > v.size - len) return nullptr;
  return v.host + (addr - v.lo);
}

// Length of a NUL-terminated string at addr inside the window; false when
// the window ends before the NUL.
bool view_str(const dir_view &v, uint64_t addr, const char **out, uint64_t *len) {
  const uint8_t *p = view_at(v, addr, 1);
  if (p == nullptr) return false;
  // The one-byte check above guarantees at least one byte of room, and the search for the NUL
  // stops at the end of the window.
  const uint64_t room = v.size - (addr - v.lo);
  const void *nul = std::memchr(p, 0, room);
  if (nul == nullptr) return false;
  *out = reinterpret_cast<const char *>(p);
  *len = static_cast<uint64_t>(static_cast<const uint8_t *>(nul) - p);
  return true;
}

dir_view builtin_view();

dir_view image_view() {
  dir_view v;
  v.lo = DAL_CONFIG_IMAGE_BASE;
  v.size = DAL_CONFIG_IMAGE_SIZE;
  v.host = static_cast<const uint8_t *>(zazez_port_phys_ptr(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE));
  return v;
}

// The view that holds a directory record handed back by this store.
const dir_view *view_of(const DALPropDir *dir) {
  if (dir == nullptr) return nullptr;
  // The match is by pointer identity, so a copy of a directory record has no view and lookups on
  // it fail. If slots 1 and 2 hold the same record, slot 1 answers, which gives the same result
  // because both use the built-in window.
  for (uint32_t i = 1; i <= 3; ++i) {
    if (g_slot[i] == dir) return &g_view[i];
  }
  return nullptr;
}

// The blob header, checked: the blob lies in the window, its sections are in
// order inside its total length and the numbered-device table fits before
// the name section.
bool open_blob(const dir_view &v, uint64_t addr, blob_view *b) {
  if (addr == 0) return false;
  const uint8_t *h = view_at(v, addr, 24);
  if (h == nullptr) return false;
  b->total = rd32(h);
  b->names = rd32(h + 4);
  b->strings = rd32(h + 8);
  b->bytes = rd32(h + 12);
  b->words = rd32(h + 16);
  b->count = rd32(h + 20);
  b->addr = addr;
  // The total length comes from the data itself, so the whole blob is checked against the window
  // before anything relies on total as a bound.
  b->base = view_at(v, addr, b->total);
  if (b->base == nullptr || b->total < 24) return false;
  // The product is taken in 64 bits so that a huge count cannot wrap to a small table. Two devices
  // give 24 + 16 = 40, so names must be at least 40. Equal neighbouring offsets are allowed and
  // mean an empty section.
  const uint64_t table_end = 24 + 8ull * b->count;
  return table_end <= b->names && b->names <= b->strings && b->strings <= b->bytes &&
         b->bytes <= b->words && b->words <= b->total;
}

// Callers add a section offset and a stored word in 64 bits before the call, so the sum arrives
// unwrapped and is compared with the total in full.
const uint8_t *blob_at(const blob_view &b, uint64_t off, uint64_t len) {
  if (len > b.total || off > b.total - len) return nullptr;
  return b.base + off;
}

// A NUL-terminated string at a blob offset, bounded by the blob.
bool blob_str(const blob_view &b, uint64_t off, const char **out, uint64_t *len) {
  if (off >= b.total) return false;
  const void *nul = std::memchr(b.base + off, 0, b.total - off);
  if (nul == nullptr) return false;
  *out = reinterpret_cast<const char *>(b.base + off);
  *len = static_cast<uint64_t>(static_cast<const uint8_t *>(nul) - (b.base + off));
  return true;
}

// Walks a platform table in a window; every matching row's directory goes
// into the slot (the last match wins). The directory record must lie in the
// window and its blob, when it has one, must be well formed.
DALPropDir *find_in_table(const dir_view &v, uint64_t table, uint32_t family, bool variants) {
  DALPropDir *found = nullptr;
  // The step to the next row sits in the loop header, so each continue below skips just one row.
  // The walk ends at a row with a zero directory or where the window can no longer hold a full
  // row.
  for (uint64_t row = table;; row += sizeof(DALPlatformRow)) {
    const uint8_t *p = view_at(v, row, sizeof(DALPlatformRow));
    if (p == nullptr) break;
    DALPlatformRow r;
    std::memcpy(&r, p, sizeof(r));
    if (r.dir == 0) break;
    if (r.family != family) continue;
    uint64_t dir_addr = r.dir;
    if (variants) {
      // In variant mode the row's own directory is replaced by the one from its variant list. A
      // matching row without variants ends the walk and leaves an earlier match standing.
      if (r.variant_count == 0) break;
      dir_addr = 0;
      for (uint32_t k = 0; k < r.variant_count; ++k) {
        const uint8_t *e = view_at(v, r.variants + 16ull * k, 16);
        if (e == nullptr) break;
        DALPlatformVariant var;
        std::memcpy(&var, e, sizeof(var));
        // The first variant with key 0 is taken and the rest are not looked at. If there is none,
        // dir_addr stays 0 and the row is passed over.
        if (var.key == 0) {
          dir_addr = var.dir;
          break;
        }
      }
      if (dir_addr == 0) continue;
    }
    const uint8_t *d = view_at(v, dir_addr, sizeof(DALPropDir));
    // The record is used in place as a structure with 64-bit fields, so it has to lie on an 8-byte
    // boundary.
    if (d == nullptr || (reinterpret_cast<uintptr_t>(d) & 7) != 0) continue;
    auto *dir = reinterpret_cast<DALPropDir *>(const_cast<uint8_t *>(d));
    blob_view b;
    // The opened view is dropped again; the call serves only to reject the row now. Later lookups
    // open the blob afresh from the directory.
    if (dir->blob != 0 && !open_blob(v, dir->blob, &b)) continue;
    if (dir->named != 0 && view_at(v, dir->named, uint64_t{40} * dir->named_count) == nullptr) continue;
    found = dir;
  }
  return found;
}

void DAL_FindConfigImageDir() {
  // Both select routines come here, so an image that was already found is kept. After a failed
  // search the slot is still null and the next selection tries again.
  if (g_slot[3] != nullptr) return;
  const dir_view v = image_view();
  // The image begins with its platform table, so the walk starts at the first address of the
  // window. The family is the upper half of the SoC id: 0x200B0100 gives 0x200B.
  DALPropDir *d = find_in_table(v, v.lo, g_soc_id >> 16, false);
  if (d != nullptr) {
    g_view[3] = v;
    g_slot[3] = d;
  }
}

bool name_equals(const dir_view &v, uint64_t addr, const char *want, uint64_t want_len) {
  const char *s = nullptr;
  uint64_t len = 0;
  return view_str(v, addr, &s, &len) && len == want_len && std::memcmp(s, want, len) == 0;
}

}  // namespace

namespace {
dir_view builtin_view() {
  dir_view v;
  uint64_t size = 0;
  v.host = DAL_BuiltinArea(&size);
  // Built-in tables store plain kernel addresses, so the window starts at the pointer's own value
  // and translation through it returns the same address.
  v.lo = reinterpret_cast<uintptr_t>(v.host);
  v.size = size;
  return v;
}
}  // namespace

// Multiplies by 33 and adds each byte, modulo 2^32: "a" gives 5381 * 33 + 97 = 177670. Bytes are
// taken as unsigned so that values above 0x7F do not sign-extend and change the hash. The name
// must not be null.
uint32_t DAL_Djb2(const char *name) {
  uint32_t h = 5381;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; ++p) {
    h = h * 33u + *p;
  }
  return h;
}

void DAL_ReadSocHwId() {
  g_soc_id = zazez_port_mmio_read32(DAL_SOC_HW_VERSION_REG);
}

void DAL_FindPlatformDir(const DALPlatformRow *table) {
  const dir_view v = builtin_view();
  DALPropDir *d = find_in_table(v, reinterpret_cast<uintptr_t>(table), g_soc_id >> 16, false);
  if (d != nullptr) {
    g_view[1] = v;
    g_slot[1] = d;
  }
}

void DAL_FindVariantDir(const DALPlatformRow *table) {
  const dir_view v = builtin_view();
  DALPropDir *d = find_in_table(v, reinterpret_cast<uintptr_t>(table), g_soc_id >> 16, true);
  if (d != nullptr) {
    g_view[2] = v;
    g_slot[2] = d;
  }
}

void DAL_SelectPlatformDir() {
  DAL_ReadSocHwId();
  DAL_FindPlatformDir(DAL_BuiltinPlatformTable());
  DAL_FindConfigImageDir();
}

// Does not read the SoC id itself, so DAL_ReadSocHwId or DAL_SelectPlatformDir has to run earlier;
// otherwise the search uses family 0.
void DAL_SelectVariantDir() {
  DAL_FindVariantDir(DAL_BuiltinPlatformTable());
  DAL_FindConfigImageDir();
}

// Directories 1 and 2 are searched for on first use, and again on later calls for as long as their
// slot is empty. Directory 3 is never searched for here: it appears as a side effect of selecting
// 1 or 2, so ask for one of those first.
DALPropDir *DAL_GetPropDir(uint32_t dir) {
  if (dir == 1) {
    if (g_slot[1] == nullptr) DAL_SelectPlatformDir();
    return g_slot[1];
  }
  if (dir == 2) {
    if (g_slot[2] == nullptr) DAL_SelectVariantDir();
    return g_slot[2];
  }
  if (dir == 3) return g_slot[3];
  return nullptr;
}

void DAL_PropStoreReset() {
  g_soc_id = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    g_slot[i] = nullptr;
    g_view[i] = dir_view{};
  }
}

// Without a directory *out keeps its old value, so the caller should set it beforehand.
void DAL_GetPropBlob(uint64_t *out, uint32_t dir) {
  const DALPropDir *d = DAL_GetPropDir(dir);
  if (d != nullptr && out != nullptr) *out = d->blob;
}

int32_t DAL_FindDeviceById(uint32_t id, const DALPropDir *dir, DALPropHandle *out) {
  if (out == nullptr) return -1;
  *out = DALPropHandle{};
  const dir_view *v = view_of(dir);
  blob_view b;
  if (v == nullptr || !open_blob(*v, dir->blob, &b)) return -1;
  // open_blob has proved that all count pairs lie inside the blob, so they are read without
  // further checks. The first pair with the id wins. The list offset is passed on unchecked, as
  // DAL_GetPropValue bounds it when it reads.
  for (uint32_t i = 0; i < b.count; ++i) {
    const uint8_t *pair = b.base + 24 + 8ull * i;
    if (rd32(pair) == id) {
      out->dir = reinterpret_cast<uintptr_t>(dir);
      out->offset = rd32(pair + 4);
      return 0;
    }
  }
  return -1;
}

int32_t DAL_GetPropHandleByIdInDir(uint32_t id, DALPropHandle *out, uint32_t dir) {
  const DALPropDir *d = DAL_GetPropDir(dir);
  if (d == nullptr) {
    if (out != nullptr) *out = DALPropHandle{};
    return -1;
  }
  return DAL_FindDeviceById(id, d, out);
}

namespace {
// Looks in directory 1 and, when it exists and holds no match, in
// directory 2; without directory 2 the first answer stands.
template <typename F>
int32_t in_builtin_dirs(DALPropHandle *out, F find) {
  const DALPropDir *d1 = DAL_GetPropDir(1);
  if (d1 == nullptr) {
    if (out != nullptr) *out = DALPropHandle{};
    return -1;
  }
  // find writes the handle itself, so the answer from directory 2 replaces the cleared handle that
  // a miss in directory 1 left behind.
  const int32_t rc = find(d1);
  if (rc == 0) return 0;
  const DALPropDir *d2 = DAL_GetPropDir(2);
  return d2 == nullptr ? rc : find(d2);
}
}  // namespace

int32_t DAL_GetPropHandleById(uint32_t id, DALPropHandle *out) {
  return in_builtin_dirs(out, [&](const DALPropDir *d) { return DAL_FindDeviceById(id, d, out); });
}

int32_t DAL_FindDeviceByName(const char *name, const DALNamedEntry **out, const DALPropDir *dir) {
  const dir_view *v = view_of(dir);
  if (v == nullptr || name == nullptr || out == nullptr || dir->named == 0 || dir->named_count == 0) {
    return -1;
  }
  const uint8_t *t = view_at(*v, dir->named, uint64_t{40} * dir->named_count);
  if (t == nullptr || (reinterpret_cast<uintptr_t>(t) & 7) != 0) return -1;
  const auto *table = reinterpret_cast<const DALNamedEntry *>(t);
  const uint32_t h = DAL_Djb2(name);
  const uint64_t want_len = std::strlen(name);
  for (uint32_t i = 0; i < dir->named_count; ++i) {
    const DALNamedEntry &e = table[i];
    // The first entry with the same hash decides the result, and the scan does not go on past it.
    // Names that share a hash are reachable only through that entry's collision list.
    if (e.hash != h) continue;
    if (e.collisions == 0) {
      // A hash match alone is not a match: the name is always compared.
      if (!name_equals(*v, e.name, name, want_len)) return -1;
      *out = &e;
      return 0;
    }
    if (e.collisions < 0 || static_cast<uint32_t>(e.collisions) > dir->named_count) return -1;
    const uint8_t *list = view_at(*v, e.collision_list, 4ull * static_cast<uint32_t>(e.collisions));
    if (list == nullptr) return -1;
    // With collisions 2 and a list of {3, 7}, entries 3 and 7 are compared by name. The entry that
    // carries the list is not compared itself unless its own index is listed.
    for (int32_t k = 0; k < e.collisions; ++k) {
      const uint32_t idx = rd32(list + 4 * k);
      if (idx >= dir->named_count) continue;
      if (name_equals(*v, table[idx].name, name, want_len)) {
        *out = &table[idx];
        return 0;
      }
    }
    return -1;
  }
  return -1;
}

// On success the handle refers to the caller's directory; on failure it is cleared, and
// DAL_GetPropValue rejects a handle whose dir is 0.
int32_t DAL_FindPropHandle(const char *name, DALPropHandle *out, const DALPropDir *dir) {
  if (out == nullptr) return -1;
  const DALNamedEntry *e = nullptr;
  if (DAL_FindDeviceByName(name, &e, dir) != 0) {
    *out = DALPropHandle{};
    return -1;
  }
  out->dir = reinterpret_cast<uintptr_t>(dir);
  out->offset = e->list_offset;
  return 0;
}

int32_t DAL_GetPropHandleByNameInDir(const char *name, DALPropHandle *out, uint32_t dir) {
  const DALPropDir *d = DAL_GetPropDir(dir);
  if (d == nullptr) {
    if (out != nullptr) *out = DALPropHandle{};
    return -1;
  }
  return DAL_FindPropHandle(name, out, d);
}

int32_t DAL_GetPropHandleByName(const char *name, DALPropHandle *out) {
  return in_builtin_dirs(out, [&](const DALPropDir *d) { return DAL_FindPropHandle(name, out, d); });
}

int32_t DAL_GetPropValue(const DALPropHandle *handle, const char *name, uint32_t id, DALPropValue *out) {
  if (handle == nullptr || out == nullptr || handle->dir == 0) return -1;
  const auto *dir = reinterpret_cast<const DALPropDir *>(handle->dir);
  const dir_view *v = view_of(dir);
  blob_view b;
  if (v == nullptr || !open_blob(*v, dir->blob, &b)) return -1;
  const uint64_t want_len = name != nullptr ? std::strlen(name) : 0;
  uint64_t pos = handle->offset;
  // Entries have no index, so the list is walked from its start. Each one takes at least 4 bytes,
  // so a list without an end word still stops when blob_at refuses the position.
  for (;;) {
    const uint8_t *hp = blob_at(b, pos, 4);
    if (hp == nullptr) return -1;
    const uint32_t header = rd32(hp);
    const uint32_t type = header >> 24;
    // The low 23 bits are an offset into the name section when searching by name and the id itself
    // otherwise. A header of 0x02000010 is a u32 property with key 0x10. A non-null name takes
    // precedence over id.
    const uint32_t key = header & 0x7FFFFF;
    uint64_t size = 8;
    if (type == DAL_PROP_INLINE_BYTES) {
      const uint8_t *n1 = blob_at(b, pos + 4, 1);
      if (n1 == nullptr) return -1;
      const uint32_t n = static_cast<uint32_t>(*n1) + 1;
      // The length byte stores the count minus one. A stored 4 means 5 bytes, 6 with the length
      // byte, padded to 8, so the entry takes 12 bytes with its header.
      size = 4 + (((n + 1) % 256 + 3) & ~3u);
    } else if (type != DAL_PROP_U32 && type != DAL_PROP_STRING && type != DAL_PROP_STRUCT &&
               type != DAL_PROP_U32_SEQ && type != DAL_PROP_BYTE_SEQ) {
      return -1;  // the end word, or an entry this store does not know
    }
    bool match = false;
    if (name != nullptr) {
      const char *s = nullptr;
      uint64_t len = 0;
      match = blob_str(b, uint64_t{b.names} + key, &s, &len) && len == want_len &&
              std::memcmp(s, name, len) == 0;
    } else {
      match = key == id;
    }
    if (!match) {
      pos += size;
      continue;
    }
    const uint8_t *payload = blob_at(b, pos + 4, 4);
    if (payload == nullptr) return -1;
    const uint32_t word = rd32(payload);
    switch (type) {
      case DAL_PROP_U32:
        out->type = DAL_PROP_U32;
        out->length = 4;
        std::memcpy(&out->value, &word, 4);
        return 0;
      case DAL_PROP_INLINE_BYTES: {
        const uint32_t n = static_cast<uint32_t>(payload[0]) + 1;
        const uint8_t *bytes = blob_at(b, pos + 5, n);
        if (bytes == nullptr) return -1;
        out->type = DAL_VALUE_BYTES;
        out->length = n;
        out->value = reinterpret_cast<uintptr_t>(bytes);
        return 0;
      }
      case DAL_PROP_STRING: {
        const char *s = nullptr;
        uint64_t len = 0;
        if (!blob_str(b, uint64_t{b.strings} + word, &s, &len)) return -1;
        out->type = DAL_VALUE_STRING;
        out->length = static_cast<uint32_t>(len);
        out->value = reinterpret_cast<uintptr_t>(s);
        return 0;
      }
      case DAL_PROP_STRUCT: {
        out->type = DAL_VALUE_RECORD;
        if (dir->structs == 0) return 0;
        // The payload word is an index into the struct table, so 3 selects the entry at structs +
        // 48. Table and record are checked against the directory's window and not the blob, since
        // they may lie outside it.
        const uint8_t *e = view_at(*v, dir->structs + 16ull * word, 16);
        if (e == nullptr) return -1;
        DALStructEntry se;
        std::memcpy(&se, e, sizeof(se));
        const uint8_t *rec = view_at(*v, se.address, se.length);
        if (rec == nullptr) return -1;
        out->length = se.length;
        out->value = reinterpret_cast<uintptr_t>(rec);
        return 0;
      }
      case DAL_PROP_U32_SEQ: {
        const uint8_t *first = blob_at(b, uint64_t{b.words} + word, 4);
        if (first == nullptr) return -1;
        // The first word holds the count minus one: 2 means three words, or 12 bytes. Adding in 64
        // bits keeps 0xFFFFFFFF from becoming zero. The length returned is in words, while a
        // struct record, which has the same value type, reports bytes.
        const uint64_t n = uint64_t{rd32(first)} + 1;
        const uint8_t *words = blob_at(b, uint64_t{b.words} + word + 4, 4 * n);
        if (words == nullptr) return -1;
        out->type = DAL_VALUE_RECORD;
        out->length = static_cast<uint32_t>(n);
        out->value = reinterpret_cast<uintptr_t>(words);
        return 0;
      }
      default: {  // byte sequence
        const uint8_t *first = blob_at(b, uint64_t{b.bytes} + word, 1);
        if (first == nullptr) return -1;
        const uint32_t n = static_cast<uint32_t>(*first) + 1;
        const uint8_t *bytes = blob_at(b, uint64_t{b.bytes} + word + 1, n);
        if (bytes == nullptr) return -1;
        out->type = DAL_VALUE_BYTES;
        out->length = n;
        out->value = reinterpret_cast<uintptr_t>(bytes);
        return 0;
      }
    }
  }
}

// Works on plain kernel pointers with no window check, so the caller must pass a valid table and
// count. The first hash match decides, and collision lists are not followed.
const DALNamedEntry *DAL_FindNamedEntryInTable(const char *name, const DALNamedEntry *table,
                                               uint32_t count) {
  if (name == nullptr || table == nullptr) return nullptr;
  const uint32_t h = DAL_Djb2(name);
  for (uint32_t i = 0; i < count; ++i) {
    if (table[i].hash == h) {
      const char *n = reinterpret_cast<const char *>(table[i].name);
      return n != nullptr && std::strcmp(n, name) == 0 ? &table[i] : nullptr;
    }
  }
  return nullptr;
}

// *out is written only on success, so a caller can preset a default and ignore the result.
bool DAL_PropU32(const DALPropHandle &h, const char *name, uint32_t *out) {
  DALPropValue v{};
  if (out == nullptr || DAL_GetPropValue(&h, name, 0, &v) != 0 || v.type != DAL_PROP_U32) return false;
  std::memcpy(out, &v.value, 4);
  return true;
}

bool DAL_PropString(const DALPropHandle &h, const char *name, const char **out) {
  DALPropValue v{};
  if (out == nullptr || DAL_GetPropValue(&h, name, 0, &v) != 0 || v.type != DAL_VALUE_STRING || v.value == 0) {
    return false;
  }
  *out = reinterpret_cast<const char *>(v.value);
  return true;
}

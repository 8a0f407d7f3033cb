// Named message slots: four short messages that apps leave for each other
// under a name, with the writer's app name.
#include <cstring>

#include "secure/kernel/core/log.h"
#include "secure/kernel/core/thread.h"

namespace {

constexpr uint32_t kSlots = 4;
constexpr uint32_t kData = 256;

// Both names stay zero-terminated: writer holds up to 32 characters and a zero.
struct slot {
  char name[9];
  char writer[33];
  uint8_t data[kData];
  uint32_t length;
  uint32_t sequence;
};

slot g_slots[kSlots] = {};
uint32_t g_in_use[kSlots] = {};
uint32_t g_counter = 0;

uint32_t name_len(const char *name, uint32_t size) {
  uint32_t n = 0;
  while (n < size && name[n] != 0) ++n;
  return n;
}

}  // namespace

// The name must end within name_size, so 7 characters need a name_size of at least 8. Mode 1
// (read) sets no upper limit on length, which is then the reader's capacity; mode 0 (write) holds
// it to kData because the copy into the slot relies on that.
bool sekra_channel_args_ok(const void *buf, uint32_t length, const char *name, uint32_t name_size, uint32_t mode) {
  if (buf == nullptr || length == 0 || name == nullptr) return false;
  const uint32_t n = name_len(name, name_size);
  if (n < 1 || n > 7 || n >= name_size) return false;
  return mode == 1 || (mode == 0 && length <= kData);
}

// Returns kSlots when nothing matches. An unused slot has an empty name, which cannot match
// because callers look up at least one character.
uint32_t sekra_channel_find(const char *name) {
  const size_t n = std::strlen(name);
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (std::strlen(g_slots[i].name) == n && std::memcmp(g_slots[i].name, name, n) == 0) return i;
  }
  return kSlots;
}

int32_t sekra_sys_channel_write(const void *buf, uint32_t length, const char *name, uint32_t name_size) {
  if (!sekra_channel_args_ok(buf, length, name, name_size, 0)) {
    zazez_log(3, "(%x)", 0x07000139u);
    return -16;
  }
  char key[9] = {};
  std::memcpy(key, name, name_len(name, name_size));
  uint32_t i = sekra_channel_find(key);
  // A name already present keeps its slot and its message is overwritten. A new name takes the
  // first free slot, or else the one with the lowest sequence: with 4, 1, 2, 3 slot 1 is cleared
  // and reused.
  if (i == kSlots) {
    for (uint32_t k = 0; k < kSlots && i == kSlots; ++k) {
      if (g_in_use[k] == 0) i = k;
    }
    if (i == kSlots) {
      i = 0;
      for (uint32_t k = 1; k < kSlots; ++k) {
        if (g_slots[k].sequence < g_slots[i].sequence) i = k;
      }
      g_slots[i] = {};
      g_in_use[i] = 0;
    }
  }
  const char *writer = sekra_get_current_app_name();
  // A null app name counts as 33, so it fails the same check as one longer than 32 characters.
  const size_t wlen = writer != nullptr ? strnlen(writer, 33) : 33;
  if (wlen > 32) {
    zazez_log(3, "(%x)", 0x0700013Bu);
    return -1;
  }
  slot &s = g_slots[i];
  std::memset(s.writer, 0, sizeof(s.writer));
  std::memcpy(s.writer, writer, wlen);
  std::memset(s.name, 0, sizeof(s.name));
  std::memcpy(s.name, key, std::strlen(key));
  std::memcpy(s.data, buf, length);
  s.length = length;
  s.sequence = g_counter++;
  g_in_use[i] = 1;
  return 0;
}

int32_t sekra_sys_channel_read(void *out, uint32_t *length, const char *name, uint32_t name_size, char *writer,
                               uint32_t writer_size) {
  if (length == nullptr || !sekra_channel_args_ok(out, *length, name, name_size, 1) || writer == nullptr ||
      writer_size < 2) {
    zazez_log(3, "(%x)", 0x07000139u);
    return -16;
  }
  char key[9] = {};
  std::memcpy(key, name, name_len(name, name_size));
  const uint32_t i = sekra_channel_find(key);
  if (i == kSlots || g_in_use[i] == 0) return -19;
  const slot &s = g_slots[i];
  // Both size checks come before any copying, so a failed read leaves the caller's buffers and
  // length as they were.
  if (*length < s.length) {
    zazez_log(3, "(%x)", 0x0700013Cu);
    return -114;
  }
  const size_t wl = std::strlen(s.writer);
  if (wl + 1 > writer_size) {
    zazez_log(3, "(%x)", 0x0700013Bu);
    return -1;
  }
  std::memcpy(writer, s.writer, wl + 1);
  std::memcpy(out, s.data, s.length);
  *length = s.length;
  return 0;
}

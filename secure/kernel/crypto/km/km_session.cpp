// Key-manager sessions and slots: one session at a time, and the key
// manager's slots handed out to the handle and app that filled them.
#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/crypto/km/cri_cm.h"

namespace {

// Keeps one current session and a table that ties hardware key slots to a handle and an app. A
// caller gets a handle from tz_km_init, opens the session, and runs commands through
// tz_km_cmd_service, which reserves a slot first when flag bit 0 is set. tz_km_getkey then finds
// the slot by handle, checks the app id and gives the slot up once the key is read. The session,
// slot table and count are globals shared by all callers, and nothing here locks them.
struct kms_slot {
  uint32_t index;
  void *owner;
  uint32_t owner_app;
  uint64_t stamp_us;
  uint8_t in_use;
};

// Set after the slot table is in place, so an init that fails part way is tried again by the next
// call.
bool g_kms_ready = false;
uint32_t g_kms_count = 0;
kms_slot *g_kms_slots = nullptr;
void *g_kms_session = nullptr;
uint64_t g_kms_opened_us = 0;

// Messages are logged as text, with their result and line: the log ring is
// readable by the normal world, and a message's address would tell it the
// kernel's layout.
void kms_log(const char *what, int64_t result, uint32_t line) {
  zazez_log(3, "%s: %d (%u)\n", what, static_cast<int>(result), static_cast<unsigned>(line));
}
void kms_log2(const char *what, uint32_t line) {
  zazez_log(3, "%s (%u)\n", what, static_cast<unsigned>(line));
}

}  // namespace

int32_t tz_km_init(void **handle_out) {
  if (!g_kms_ready) {
    uint32_t count = 0;
    const uint32_t e = tz_km_hw_init(&count);
    if (e != 0) {
      kms_log("tz_km_init", e, __LINE__);
      return -11 - static_cast<int32_t>(e);
    }
    kms_log("tz_km_init: cache_slot_cnt", count, __LINE__);
    if (count > 0) {
      g_kms_slots = static_cast<kms_slot *>(zazez_malloc(sizeof(kms_slot) * count));
      if (g_kms_slots == nullptr) return -12;
      for (uint32_t i = 0; i < count; ++i) g_kms_slots[i] = kms_slot{i, nullptr, 0, 0, 0};
    }
    g_kms_count = count;
    g_kms_ready = true;
  }
  // Checked after the table setup, so a null pointer still leaves the table ready for later calls.
  if (handle_out == nullptr) return -13;
  // The handle is an identity: its address is compared with the session and slot owners, and its 8
  // zeroed bytes are not read here.
  void *h = zazez_malloc(8);
  if (h == nullptr) return -14;
  std::memset(h, 0, 8);
  *handle_out = h;
  return 0;
}

int32_t tz_km_open_cm_session(void *handle) {
  if (handle == nullptr) return -13;
  const uint64_t now = zazez_timer_get_us();
  // A session can be replaced once it is 100,000 us old. An age of 99,999 divides to 3124 and is
  // refused with -16, while 100,000 gives 3125 and passes. The holder itself is refused too if it
  // reopens early.
  if (g_kms_session != nullptr && (now - g_kms_opened_us) / 32 <= 3124) {
    kms_log("tz_km_open_cm_session", -16, __LINE__);
    return -16;
  }
  g_kms_session = handle;
  g_kms_opened_us = now;
  return 0;
}

int32_t tz_km_cmd_service(void *handle, uint32_t command, uint32_t flags, uint32_t app_id, void *buffer,
                          uint64_t size) {
  if (handle == nullptr) return -13;
  if (handle != g_kms_session) return -19;
  if ((flags & 1) != 0) {
    // The table is null before tz_km_init has run, and also when the hardware reports no slots.
    if (g_kms_slots == nullptr) {
      kms_log2("tz_km_find_free_slot: Null SLOT PTR", __LINE__);
      kms_log2("tz_km_cmd_service: NULL PTR", __LINE__);
      return -13;
    }
    kms_slot *slot = nullptr;
    for (uint32_t i = 0; i < g_kms_count && slot == nullptr; ++i) {
      if (g_kms_slots[i].in_use == 0) slot = &g_kms_slots[i];
    }
    if (slot == nullptr) {
      kms_slot *busy = nullptr;
      for (uint32_t i = 0; i < g_kms_count && busy == nullptr; ++i) {
        if (g_kms_slots[i].in_use != 0) busy = &g_kms_slots[i];
      }
      const uint64_t now = zazez_timer_get_us();
      if (busy == nullptr || now - busy->stamp_us < 100001) {
        kms_log2("tz_km_cmd_service: NULL PTR", __LINE__);
        return -15;
      }
      busy->owner = nullptr;
      busy->stamp_us = now;
      slot = busy;
    }
    slot->in_use = 1;
    slot->owner = handle;
    const uint32_t e = tz_km_hw_find_free_slot(slot->index);
    if (e != 0) {
      kms_log("tz_km_cmd_service", e, __LINE__);
      return -11 - static_cast<int32_t>(e);
    }
    // Recorded after the hardware accepted the slot; tz_km_getkey later demands the same app id.
    slot->owner_app = app_id;
  }
  const int32_t e = cri_cm_ioctl(command, buffer, size);
  if (e != 0) {
    kms_log("tz_km_cmd_service", e, __LINE__);
    // Moves driver errors into a range of their own: -4 becomes -30005, clear of this layer's
    // small codes.
    return e - 30001;
  }
  return 0;
}

int32_t tz_km_getkey(void *handle, uint8_t *buffer, uint32_t size, uint32_t app_id) {
  if (handle == nullptr) {
    kms_log2("tz_km_getkey: hm_hdl_ptr", __LINE__);
    return -13;
  }
  if (g_kms_slots == nullptr) {
    kms_log2("tz_km_get_slot: Null SLOT PTR", __LINE__);
    return -18;
  }
  // Looks up by handle alone and does not ask for an open session, so a key can still be fetched
  // after the session is closed.
  kms_slot *slot = nullptr;
  for (uint32_t i = 0; i < g_kms_count && slot == nullptr; ++i) {
    if (g_kms_slots[i].owner == handle) slot = &g_kms_slots[i];
  }
  if (slot == nullptr) return -18;
  if (slot->owner_app != app_id) return -17;
  // The slot command that filled the slot gave it its key id; read it back.
  tz_km_key_ref ref{};
  ref.key_id = tz_km_hw_slot_key_id(slot->index);
  const uint32_t e = tz_km_hw_getkey(slot->index, &ref, buffer, size);
  if (e != 0) {
    kms_log("tz_km_getkey", e, __LINE__);
    // Keeps the hardware code recoverable: 0x0A000500 comes back as -167773451.
    return -11 - static_cast<int32_t>(e);
  }
  // A slot yields its key once: after this a second call finds no owner and returns -18. A failed
  // read returns earlier and leaves the slot with its owner, so it can be repeated.
  slot->owner = nullptr;
  slot->in_use = 0;
  return 0;
}

int32_t tz_km_close_cm_session(void *handle) {
  if (handle == nullptr) {
    kms_log2("tz_km_close_cm_session: hm_hdl_ptr", __LINE__);
    return -13;
  }
  // A handle that does not hold the session changes nothing and still gets 0.
  if (g_kms_session == handle) g_kms_session = nullptr;
  return 0;
}

int32_t tz_km_deinit(void *handle) {
  if (handle == nullptr) {
    kms_log2("tz_km_deinit: hm_hdl_ptr", __LINE__);
    return -13;
  }
  // Releases just the handle; the slot table stays allocated for the next tz_km_init.
  zazez_free(handle);
  return 0;
}

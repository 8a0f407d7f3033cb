/*
 * Creates, unwraps, rewraps and deletes 32-byte storage keys, whose wrapped form is kept as
 * entries of the dynamic store in g_region. Create, update and delete load the store if needed,
 * change it in place, raise g_counter and save sealed copies through the listener; retrieval alone
 * expects the store to be loaded already. Checking a secret stretches it, tries to unwrap the key
 * and parks the outcome in g_wait, and the caller repeats the call until the delay has passed. The
 * region, the count and the pending wait are shared by these paths.
 */
#include "secure/kernel/crypto/ks/fde_keystore.h"

#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/boot/storage/rollback.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/listener.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/syscall.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/crypto/ks/keystore.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/crypto/svc/sw_hash.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kRegion = 8192;
// An entry is 96 bytes, or 128 when it also carries its own random secret at offset 96.
constexpr uint32_t kEntry = 96, kEntryStored = 128;
// Offsets within an entry's data: salt 0..27, nonce 28..39, tag 40..55, wrapped key 56..87, then
// two 32-bit words. They are a saved format, so moving one makes existing entries unreadable.
constexpr uint32_t kSalt = 0, kNonce = 28, kTag = 40, kWrapped = 56, kAttempts = 88, kFlags = 92,
                   kSecret = 96;
constexpr uint32_t kRounds = 10000;
constexpr char kStoredLabel[] = "LE key label for FDE";
constexpr char kStoredContext[] = "LE key derivation for aes xts";

// The stores' secure memory: "SSD" first, then "SEKRA_Dynamic".
alignas(16) uint8_t g_region[kRegion] = {};
zazez_keystore g_ssd = {nullptr, 0, 0, "SSD", 0};
zazez_keystore g_dyn = {nullptr, 0, 0, "SEKRA_Dynamic", 0};
// Version the dynamic store is sealed under. Code that changes the store raises it before saving,
// so an older saved copy no longer matches the version kept in the rollback memory.
uint32_t g_counter = 0;
// Loaded means the version was settled once since the last reset. Missing means reading it failed
// in a tolerated way; with secure boot on, saving and retrieving are then refused.
bool g_counter_loaded = false, g_counter_missing = false;
bool g_stored_secret = false;
// Wrong secrets from an entry's sixth on, summed over the keys. It feeds the delay when attempts
// are not retained, and goes back to 0 once a right secret clears an entry's count.
uint32_t g_wrong_global = 0;

// Outcome of a finished secret check, held back until its delay is over. There is one for all
// keys, and it holds the unwrapped key when the secret was right, so it has to be wiped after use.
struct pending_wait {
  bool pending;
  uint8_t id[32];
  uint32_t wait_ms;
  uint64_t start_ms;
  int32_t result;
  uint32_t flags;
  uint8_t key[32];
};
pending_wait g_wait = {};

void log_code(uint32_t code) { zazez_log(3, "(%x)", code); }
uint64_t now_ms() { return zazez_timer_get_us() / 1000; }

uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// One-shot HMAC with a 32-byte key. Callers here pass the same buffer as message and output, so
// the message must be taken in before the result is written.
int32_t hmac(const uint8_t key[32], const uint8_t *msg, uint32_t len, uint8_t out[32]) {
  ce_iovec in{ce_addr(msg), len};
  ce_iovec o{ce_addr(out), 32};
  ce_iovec_list ol{&o, 1};
  return zazez_sw_hmac(key, 32, &in, 1, &ol, 3);
}

}  // namespace

// AES-256-CCM with a 12-byte nonce, 32-byte payload and 16-byte tag: wraps
// 32 bytes into 32 bytes and a tag, or unwraps them (-1 on a wrong tag).
int32_t zazez_fde_wrap_key(bool wrap, const uint8_t key[32], const uint8_t nonce[12],
                           const uint8_t in[48], uint8_t out[48]) {
  zazez_cipher_ctx *c = nullptr;
  if (zazez_cipher_init(1, &c) < 0 || c == nullptr) return -1;
  const uint32_t mode = 4, payload = 32, tag = 16, aad = 0;
  int32_t rc = 0;
  if (zazez_cipher_set_param(c, 0, key, 32) != 0 || zazez_cipher_set_param(c, 2, &mode, 4) != 0 ||
      zazez_cipher_set_param(c, 4, nonce, 12) != 0 ||
      zazez_cipher_set_param(c, 7, &payload, 4) != 0 ||
      zazez_cipher_set_param(c, 8, &tag, 4) != 0 || zazez_cipher_set_param(c, 9, &aad, 4) != 0) {
    rc = -1;
  } else {
    // Goes in as the room in out and comes back as the bytes written. Fewer than 32 would mean an
    // incomplete key, so that counts as a failure even when the cipher reports success.
    uint32_t n = 48;
    rc = wrap ? zazez_cipher_encrypt(c, in, 32, out, &n) : zazez_cipher_decrypt(c, in, 48, out, &n);
    if (rc == 0 && n < 32) rc = -1;
  }
  zazez_cipher_free_ctx(c);
  return rc;
}

namespace {

// Returns a pointer into the store itself, so callers can change the count or the wrapped key in
// place. The pointer goes stale once an entry is deleted or the store is moved within the region.
uint8_t *entry_of(const uint8_t id[32], uint32_t *len) {
  const uint8_t *data = nullptr;
  const uint32_t usage = ZAZEZ_FDE_USAGE;
  uint32_t n = 0;
  if (!g_dyn.valid || zazez_keystore_find_entry(&g_dyn, id, &usage, &data, &n) != 0) return nullptr;
  // Other lengths are turned down because callers read at fixed offsets up to 96, and up to 128
  // when the length says a secret is present.
  if (n != kEntry && n != kEntryStored) return nullptr;
  if (len != nullptr) *len = n;
  return const_cast<uint8_t *>(data);
}

// The stretching input of a stored secret.
int32_t stored_input(const uint8_t secret[32], uint8_t out[32]) {
  return zazez_kdf(secret, 32, kStoredLabel, sizeof(kStoredLabel) - 1, kStoredContext,
                   sizeof(kStoredContext) - 1, out, 32);
}

// Delay in ms: a base of 20 plus the OEM step for each counted failure. With retained attempts and
// a step of 1000, 5 failures cost 20 ms and 8 cost 20 + 3 * 1000 = 3020 ms. The sum is built in 64
// bits and capped, so a large step cannot wrap round to a short delay.
uint32_t penalty(uint32_t attempts, uint32_t global) {
  const uint64_t c = zazez_oem_keystore_wrong_passwd_penalty();
  uint64_t d = 20;
  if (zazez_oem_keystore_retain_wrong_passwd_attempt() == 0) {
    d += c * global;
  } else if (attempts > 5) {
    d += c * (attempts - 5);
  }
  return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

// Busy work until `wait` ms have passed since `start`: 0, or -73 when this
// call has spent its slice.
int32_t wait_out(uint64_t start, uint32_t wait, uint64_t call_start) {
  // A plain 20 ms wait may finish within one call, while longer ones are cut into 500 ms slices. A
  // 2020 ms wait returns -73 at about 500, 1000, 1500 and 2000 ms when the caller repeats at once,
  // and 0 in the fifth call.
  const uint64_t slice = wait <= 20 ? 2000 : 500;
  uint8_t v[32] = {};
  for (;;) {
    const uint64_t now = now_ms();
    if (now - start >= wait) return 0;
    if (now - call_start >= slice) return -73;
    hmac(v, v, 32, v);
  }
}

// Ends the pending check. The wipe matters because the record may hold an unwrapped key.
void clear_wait() {
  ce_wipe(&g_wait, sizeof(g_wait));
  g_wait.pending = false;
}

}  // namespace

// Builds the key in the manner of PBKDF2: the hashed input is the HMAC key, the first value covers
// salt and block number, each later value covers the one before, and out is the XOR of them all.
// On failure out is wiped, so no half-stretched key is left behind.
int32_t zazez_fde_stretch(const uint8_t *input, const uint8_t salt[28], uint8_t out[32]) {
  uint8_t k[32], u[32], first[32];
  if (zazez_sw_hash(3, input, 32, k, 32) != 0) return -1;
  std::memcpy(first, salt, 28);
  // Fixed block bytes that follow the 28-byte salt. They enter every derived key, so with other
  // values existing entries would no longer unwrap.
  first[28] = 0x00;
  first[29] = 0x10;
  first[30] = 0x00;
  first[31] = 0x00;
  int32_t rc = hmac(k, first, 32, u);
  std::memcpy(out, u, 32);
  // Starts at 1 because the first value is already in out: 1 + 9999 rounds make 10000.
  for (uint32_t i = 1; i < kRounds && rc == 0; ++i) {
    rc = hmac(k, u, 32, u);
    for (uint32_t b = 0; b < 32; ++b) out[b] ^= u[b];
  }
  ce_wipe(k, sizeof(k));
  ce_wipe(u, sizeof(u));
  ce_wipe(first, sizeof(first));
  if (rc != 0) ce_wipe(out, 32);
  return rc == 0 ? 0 : -1;
}

namespace {
// Opens a copy of `data` as an "SSD" store (counter 0): *size is its size
// when it is one, else 0. False when no copy could be made. The copy is
// wiped.
bool ssd_store_size(const uint8_t *data, uint32_t len, uint32_t *size) {
  *size = 0;
  if (len == 0) return true;
  auto *copy = static_cast<uint8_t *>(zazez_malloc(len));
  if (copy == nullptr) return false;
  // Unsealing decrypts in place, so it works on a copy and leaves the listener's data as it was
  // for the later copy into the region.
  std::memcpy(copy, data, len);
  zazez_keystore rec = {copy, len, len, "SSD", 1};
  uint32_t total = len;
  if (zazez_keystore_unseal(&rec, 0) == 0 && zazez_keystore_validate(copy, &total) == 0) *size = total;
  ce_wipe(copy, len);
  zazez_free(copy);
  return true;
}
}  // namespace

zazez_keystore *zazez_ks_ssd_store() { return &g_ssd; }

// The normal world's "SSD" store goes to the start of the region, unsealed;
// a "SEKRA_Dynamic" store already there moves up behind it.
int32_t zazez_ks_region_put_ssd(const uint8_t *blob, uint32_t size) {
  // The first store loaded wins; later calls succeed without looking at their blob.
  if (g_ssd.valid != 0) return 0;
  if (blob == nullptr || size == 0 || size > kRegion) return -1;
  auto *copy = static_cast<uint8_t *>(zazez_malloc(size));
  if (copy == nullptr) return -1;
  std::memcpy(copy, blob, size);
  zazez_keystore rec = {copy, size, size, "SSD", 1};
  uint32_t total = size;
  int32_t rc = zazez_keystore_unseal(&rec, 0);
  if (rc == 0) rc = zazez_keystore_validate(copy, &total);
  const uint32_t dyn_used = g_dyn.valid != 0 ? g_dyn.used : 0;
  // Both stores have to share the 8192 bytes: with 3000 in use by the dynamic store, an "SSD"
  // store may take up to 5192.
  if (rc == 0 && total > kRegion - dyn_used) {
    log_code(1190);
    rc = -15;
  }
  if (rc == 0) {
    // The dynamic store must move before the new one is copied over the start of the region. With
    // a 1000-byte "SSD" store and 2000 bytes in use, bytes 0..1999 go to 1000..2999. The ranges
    // may overlap, hence memmove.
    if (dyn_used != 0) std::memmove(g_region + total, g_dyn.blob, dyn_used);
    std::memcpy(g_region, copy, total);
    std::memset(g_region + total + dyn_used, 0, kRegion - total - dyn_used);
    // Capacity equals the used size, so nothing can be added to this store and run into the one
    // behind it.
    g_ssd = {g_region, total, total, "SSD", 1};
    g_dyn.blob = g_region + total;
    g_dyn.capacity = kRegion - total;
  }
  ce_wipe(copy, size);
  zazez_free(copy);
  return rc;
}

// Brings both stores into the region in the clear and returns at once when the dynamic one is
// already there. A saved dynamic store that does not open under the current version is replaced by
// an empty one and still counts as success; -1 means that the version, the listener, memory or the
// creation of the store failed.
int32_t zazez_fde_store_load() {
  if (g_dyn.valid != 0) return 0;
  if (!g_counter_loaded) {
    g_counter = 0;
    g_counter_missing = false;
    if (zazez_oem_keystore_rpmb_enabled() == 1) {
      uint32_t v = 0;
      // With secure boot on, a failure other than -21 stops the load and leaves g_counter_loaded
      // false, so the next call reads again. Otherwise the load goes on with version 0 and marks
      // it missing.
      const int32_t rc = zazez_rollback_get_version(-2, &v);
      if (rc == 0) {
        g_counter = v;
      } else if (zazez_secboot_auth_enabled(1) && rc != -21) {
        log_code(1202);
        return -1;
      } else {
        g_counter_missing = true;
      }
    }
    g_counter_loaded = true;
  }
  sekra_listener *l = nullptr;
  if (sekra_listener_acquire(SEKRA_LISTENER_KEYSTORE, &l) != 0) {
    log_code(1161);
    return -1;
  }
  uint8_t *buf = sekra_listener_buffer_ptr(l);
  const uint64_t len = sekra_listener_get_buffer_len(l);
  // The answer carries three 32-bit words before its data, so a buffer under 12 bytes cannot hold
  // even those.
  if (len <= 11) {
    log_code(1160);
    sekra_listener_release(l);
    return -1;
  }
  put32(buf, SEKRA_KEYSTORE_CMD_LOAD);
  put32(buf + 4, static_cast<uint32_t>(len < kRegion ? len : kRegion));
  sekra_listener_send_request(l, zazez_smc_result_ptr());
  // Total length of the answer with its 12 leading bytes, so 1036 stands for 1024 bytes of stores.
  // It is read once, and the bounds check and later copies use this same value.
  const uint32_t total = get32(buf + 8);
  uint32_t data_len = 0;
  if (get32(buf) != SEKRA_KEYSTORE_CMD_LOAD || get32(buf + 4) != 0 || total <= 12 || total > len) {
    // Nothing saved yet (or nothing usable): the stores start empty.
    log_code(1162);
  } else {
    data_len = total - 12;
  }
  const uint8_t *data = buf + 12;
  // What was saved starts with an "SSD" store when one was kept then. With
  // an "SSD" store already here (the normal world loaded it in this boot)
  // the saved one is only skipped; its size is learnt by opening a copy, as
  // the two need not be the same.
  uint32_t consumed = 0;
  if (g_ssd.valid != 0 && !ssd_store_size(data, data_len < kRegion ? data_len : kRegion, &consumed)) {
    // Without knowing where the storage keys start they are not touched.
    log_code(1162);
    std::memset(buf, 0, len);
    sekra_listener_release(l);
    return -1;
  }
  if (g_ssd.valid == 0 && data_len > 0) {
    const uint32_t n = data_len < kRegion ? data_len : kRegion;
    if (data_len > kRegion) log_code(1190);
    // The whole saved run is copied, as the end of the "SSD" store is known only after its header
    // has been opened.
    std::memcpy(g_region, data, n);
    g_ssd = {g_region, n, kRegion, "SSD", 1};
    uint32_t size = n;
    if (zazez_keystore_unseal(&g_ssd, 0) == 0 && zazez_keystore_validate(g_region, &size) == 0) {
      // Cut down to the real size found by validation. The bytes after it belong to the dynamic
      // store.
      g_ssd.used = g_ssd.capacity = size;
      consumed = size;
    } else {
      // Not an "SSD" store: the bytes are cleared and consumed stays 0, so the same data is next
      // tried as a dynamic store from its first byte.
      std::memset(g_region, 0, n);
      g_ssd = {nullptr, 0, 0, "SSD", 0};
      consumed = 0;
    }
  }
  const uint32_t ssd_size = g_ssd.valid != 0 ? g_ssd.used : 0;
  // The dynamic store gets what is left: behind a 1000-byte "SSD" store it starts at offset 1000
  // with room for 7192 bytes.
  const uint32_t cap = kRegion - ssd_size;
  uint8_t *dyn = g_region + ssd_size;
  bool fresh = true;
  if (data_len > consumed) {
    uint32_t rest = data_len - consumed;
    if (rest > cap) {
      log_code(1163);
      rest = cap;
    }
    std::memcpy(dyn, data + consumed, rest);
    g_dyn = {dyn, rest, cap, "SEKRA_Dynamic", 1};
    uint32_t size = rest;
    // The version is part of the entry tags, so a store saved under another count fails here and
    // fresh stays true.
    if (zazez_keystore_unseal(&g_dyn, g_counter) == 0 && zazez_keystore_validate(dyn, &size) == 0) {
      g_dyn.used = size;
      fresh = false;
    }
  }
  int32_t rc = 0;
  if (fresh) {
    // A store sealed under another version (an older copy) or none at all.
    std::memset(dyn, 0, cap);
    g_dyn = {dyn, 0, cap, "SEKRA_Dynamic", 0};
    if (zazez_keystore_create(&g_dyn) != 0) {
      log_code(1164);
      g_dyn.valid = 0;
      rc = -1;
    }
  }
  std::memset(buf, 0, len);
  sekra_listener_release(l);
  return rc;
}

// Writes both stores out, "SSD" first as the load expects. The dynamic store must be loaded and
// g_counter already raised by the caller. A failure does not undo the change in memory or the
// raised count.
int32_t zazez_fde_store_save() {
  if (zazez_oem_keystore_rpmb_enabled() == 1) {
    // Under secure boot, a store that cannot be tied to a known version is not written.
    if (g_counter_missing && zazez_secboot_auth_enabled(1)) {
      log_code(1201);
      return -1;
    }
    if (zazez_rollback_set_version(-2, g_counter) != 0) log_code(1200);
  }
  sekra_listener *l = nullptr;
  if (sekra_listener_acquire(SEKRA_LISTENER_KEYSTORE, &l) != 0) {
    log_code(1151);
    return -1;
  }
  uint8_t *buf = sekra_listener_buffer_ptr(l);
  const uint64_t len = sekra_listener_get_buffer_len(l);
  const uint32_t ssd = g_ssd.valid != 0 ? g_ssd.used : 0;
  // Stores plus the 8 leading request bytes must fit, summed in 64 bits so that the test cannot
  // wrap. A request has two words before the data, where the load's answer has three.
  if (uint64_t{ssd} + g_dyn.used + 8 > len) {
    log_code(1150);
    sekra_listener_release(l);
    return -1;
  }
  int32_t rc = 0;
  uint32_t off = 8;
  if (ssd != 0) {
    // Only the copy is sealed, so the store in the region stays open for use. Version 0 here and
    // g_counter below must match what the load passes when it unseals.
    std::memcpy(buf + off, g_ssd.blob, ssd);
    if (zazez_keystore_seal(buf + off, ssd, 0) != 0) {
      log_code(1152);
      rc = -1;
    }
    off += ssd;
  }
  if (rc == 0) {
    std::memcpy(buf + off, g_dyn.blob, g_dyn.used);
    if (zazez_keystore_seal(buf + off, g_dyn.used, g_counter) != 0) {
      log_code(1153);
      rc = -1;
    }
  }
  if (rc == 0) {
    put32(buf, SEKRA_KEYSTORE_CMD_SAVE);
    put32(buf + 4, static_cast<uint32_t>(len < kRegion ? len : kRegion));
    sekra_listener_send_request(l, zazez_smc_result_ptr());
    if (get32(buf) != SEKRA_KEYSTORE_CMD_SAVE || get32(buf + 4) != 0) {
      log_code(1154);
      rc = -1;
    }
  }
  sekra_listener_release(l);
  return rc;
}

int32_t zazez_fde_key_get_limit(uint32_t, uint32_t *out) {
  if (out != nullptr) *out = ZAZEZ_FDE_MAX_KEYS;
  return 0;
}

// Makes a random storage key, wraps it under the stretched secret and adds it as a new entry. Each
// step runs only while rc is 0, so every path after the argument check ends in the wipes at the
// bottom. When only the save fails, the result is -67 and the entry stays in the loaded store.
int32_t zazez_fde_key_create(uint32_t flags, const uint8_t id[32], const uint8_t secret[32]) {
  if (id == nullptr || secret == nullptr) return -80;
  // Bit 4 of flags (0x10) chooses the stretching input: a random secret kept in the entry, or the
  // caller's own.
  g_stored_secret = ((flags >> 4) & 1) != 0;
  uint8_t key[32], s[32], input[32], salt[28], nonce[12], t[32], wrapped[48];
  uint8_t entry[kEntryStored] = {};
  int32_t rc = 0;
  if (zazez_prng_getdata(key, 32) != 32) rc = -80;
  if (rc == 0 && zazez_fde_store_load() != 0) {
    log_code(1251);
    rc = -68;
  }
  if (rc == 0) {
    if (g_stored_secret) {
      if (zazez_prng_getdata(s, 32) != 32 || stored_input(s, input) != 0) rc = -80;
    } else {
      std::memcpy(input, secret, 32);
    }
  }
  // Fresh salt and nonce for each wrapping: the salt gives equal secrets different wrapping keys,
  // and CCM must not see a nonce twice under one key.
  if (rc == 0 && (zazez_prng_getdata(salt, 28) != 28 || zazez_prng_getdata(nonce, 12) != 12))
    rc = -80;
  if (rc == 0 && zazez_fde_stretch(input, salt, t) != 0) rc = -80;
  if (rc == 0 && zazez_fde_wrap_key(true, t, nonce, key, wrapped) != 0) {
    log_code(1252);
    rc = -80;
  }
  uint32_t n = kEntry;
  if (rc == 0) {
    std::memcpy(entry + kSalt, salt, 28);
    std::memcpy(entry + kNonce, nonce, 12);
    std::memcpy(entry + kWrapped, wrapped, 32);
    // The wrap puts the 16-byte tag behind the 32 bytes of ciphertext, while the entry stores it
    // ahead of them.
    std::memcpy(entry + kTag, wrapped + 32, 16);
    put32(entry + kAttempts, 0);
    // Only bits 2 to 5 are kept, so flags of 0x13 are stored as 0x10. The update compares against
    // the same mask.
    put32(entry + kFlags, flags & 0x3C);
    if (g_stored_secret) {
      std::memcpy(entry + kSecret, s, 32);
      n = kEntryStored;
    }
    const uint32_t usage = ZAZEZ_FDE_USAGE;
    const int32_t a = zazez_keystore_add_entry(&g_dyn, entry, n, id, &usage);
    if (a != 0) {
      log_code(1253);
      // A duplicate identifier becomes -65 and a full index -66; other failures, such as no room
      // in the region, become -80.
      rc = a == -13 ? -65 : a == -51 ? -66 : -80;
    }
  }
  if (rc == 0) {
    ++g_counter;
    if (zazez_fde_store_save() != 0) {
      log_code(1254);
      rc = -67;
    }
  }
  ce_wipe(key, sizeof(key));
  ce_wipe(s, sizeof(s));
  ce_wipe(input, sizeof(input));
  ce_wipe(t, sizeof(t));
  ce_wipe(wrapped, sizeof(wrapped));
  ce_wipe(entry, sizeof(entry));
  return rc;
}

// Checks a secret and hands out the key after the delay. 0 delivers key and flags; 3 means the
// secret was right but earlier failures were on record, so the count is cleared and the caller has
// to ask again for the key. -71 is a wrong secret, -72 the 30th or a later one, and -73 asks for
// the same call again. Key and flags are written only on 0.
int32_t zazez_fde_key_retrieve(const uint8_t id[32], const uint8_t secret[32],
                               const uint32_t *usage, uint8_t *key, uint32_t *key_len,
                               uint32_t mode, uint32_t *flags_out) {
  if (flags_out == nullptr || id == nullptr || usage == nullptr || key == nullptr ||
      key_len == nullptr || (g_counter_missing && zazez_secboot_auth_enabled(1))) {
    log_code(1210);
    return -1;
  }
  uint32_t n = 0;
  uint8_t *e = *usage == ZAZEZ_FDE_USAGE ? entry_of(id, &n) : nullptr;
  if (e == nullptr) {
    log_code(1211);
    return -1;
  }
  if (*key_len < 32) return -16;
  const uint64_t call_start = now_ms();
  // The pending outcome belongs to one identifier; calls for other keys are put off until a call
  // for that one has collected it.
  if (g_wait.pending && std::memcmp(g_wait.id, id, 32) != 0) return -73;  // another key's wait runs
  // A repeated call skips the check and goes on waiting, so one wrong secret is counted once
  // however many calls its delay takes.
  if (!g_wait.pending) {
    uint32_t flags = get32(e + kFlags);
    uint8_t input[32], t[32], in[48], out[48];
    bool use_stored = false;
    if (n == kEntryStored) {
      use_stored = g_stored_secret;
      if (!use_stored) flags = 0;
    }
    // Taken before the stretching, so the time spent on that counts towards the delay.
    const uint64_t start = now_ms();
    int32_t rc =
        use_stored ? stored_input(e + kSecret, input) : (std::memcpy(input, secret, 32), 0);
    if (rc == 0 && secret == nullptr && !use_stored) rc = -1;
    if (rc == 0) rc = zazez_fde_stretch(input, e + kSalt, t);
    if (rc != 0) {
      ce_wipe(input, sizeof(input));
      return -1;
    }
    std::memcpy(in, e + kWrapped, 32);
    std::memcpy(in + 32, e + kTag, 16);
    const bool right = zazez_fde_wrap_key(false, t, e + kNonce, in, out) == 0;
    ce_wipe(input, sizeof(input));
    ce_wipe(t, sizeof(t));
    uint32_t attempts = get32(e + kAttempts);
    int32_t result = 0;
    if (!right) {
      ++attempts;
      if (attempts >= 6) ++g_wrong_global;
      // The 1st to 29th failure is written and saved before the wait starts, so a restart during
      // the delay does not bring back the lower count once the save has succeeded.
      if (attempts < 30) {
        put32(e + kAttempts, attempts);
        ++g_counter;
        result = zazez_fde_store_save() == 0 ? -71 : -1;
      } else {
        // From the 30th failure on the entry is deleted, except in mode 2, which the update uses:
        // there it stays with its raised count.
        if (mode != 2) {
          const uint32_t u = ZAZEZ_FDE_USAGE;
          zazez_keystore_delete_entry(&g_dyn, id, &u);
          e = nullptr;
        } else {
          put32(e + kAttempts, attempts);
        }
        ++g_counter;
        zazez_fde_store_save();
        result = -72;
      }
    } else {
      result = attempts > 0 ? 3 : 0;
    }
    // Clearing the record first means a wrong secret leaves an all-zero key in it.
    g_wait = {};
    g_wait.pending = true;
    std::memcpy(g_wait.id, id, 32);
    g_wait.wait_ms = penalty(attempts, g_wrong_global);
    g_wait.start_ms = start;
    g_wait.result = result;
    g_wait.flags = flags;
    if (right) std::memcpy(g_wait.key, out, 32);
    ce_wipe(out, sizeof(out));
  }
  if (wait_out(g_wait.start_ms, g_wait.wait_ms, call_start) != 0) return -73;
  int32_t result = g_wait.result;
  if (result == 3) {
    g_wrong_global = 0;
    zazez_log(4, "ks7: %d", 88);
    // Looked up afresh, as the pointer found earlier is not carried over the wait.
    e = entry_of(id, &n);
    if (e != nullptr) put32(e + kAttempts, 0);
    ++g_counter;
    if (zazez_fde_store_save() != 0) result = -1;
  } else if (result == 0) {
    std::memcpy(key, g_wait.key, 32);
    *key_len = 32;
    *flags_out = g_wait.flags;
  }
  clear_wait();
  return result;
}

int32_t zazez_fde_key_delete(uint32_t, const uint8_t id[32], const uint8_t secret[32]) {
  if (id == nullptr || secret == nullptr) return -80;
  if (zazez_fde_store_load() != 0) {
    log_code(1260);
    return -68;
  }
  if (entry_of(id, nullptr) == nullptr) {
    log_code(1261);
    return -70;
  }
  // Only the holder of the key's secret may destroy it: the secret is
  // checked (with the wrong-secret delay and count) before anything goes.
  uint8_t key[32];
  uint32_t key_len = 32, flags = 0;
  const uint32_t usage = ZAZEZ_FDE_USAGE;
  // Mode 0, so a 30th wrong secret given here deletes the entry and returns -72.
  int32_t rc = zazez_fde_key_retrieve(id, secret, &usage, key, &key_len, 0, &flags);
  ce_wipe(key, sizeof(key));
  // 3 is good enough here: the secret was right, and the key itself is not needed.
  if (rc != 0 && rc != 3) return rc;
  if (zazez_keystore_delete_entry(&g_dyn, id, &usage) != 0) {
    log_code(1262);
    return -70;
  }
  ++g_counter;
  if (zazez_fde_store_save() != 0) {
    log_code(1263);
    return -67;
  }
  return 0;
}

// Rewraps the same storage key under a new secret, so data encrypted with it stays readable. A 3
// from the check is passed on with the wrapping unchanged, and the caller has to call again. Mode
// 2 keeps the entry even after 30 wrong secrets.
int32_t zazez_fde_key_update(uint32_t flags, const uint8_t id[32], const uint8_t old_secret[32],
                             const uint8_t new_secret[32]) {
  if (id == nullptr || old_secret == nullptr || new_secret == nullptr) return -80;
  if (zazez_fde_store_load() != 0) {
    log_code(1270);
    return -68;
  }
  const uint64_t start = now_ms();
  uint8_t key[32], salt[28], nonce[12], t[32], wrapped[48];
  uint32_t key_len = 32, got_flags = 0;
  const uint32_t usage = ZAZEZ_FDE_USAGE;
  int32_t rc = zazez_fde_key_retrieve(id, old_secret, &usage, key, &key_len, 2, &got_flags);
  uint32_t n = 0;
  uint8_t *e = rc == 0 ? entry_of(id, &n) : nullptr;
  // The flags are compared, not changed: they must equal those stored at creation, bits 2 to 5
  // only.
  if (rc == 0 && (e == nullptr || get32(e + kFlags) != (flags & 0x3C))) rc = -1;
  const uint32_t old_attempts = e != nullptr ? get32(e + kAttempts) : 0;
  if (rc == 0 && (zazez_prng_getdata(salt, 28) != 28 || zazez_prng_getdata(nonce, 12) != 12 ||
                  zazez_fde_stretch(new_secret, salt, t) != 0 ||
                  zazez_fde_wrap_key(true, t, nonce, key, wrapped) != 0)) {
    log_code(1271);
    rc = -80;
  }
  if (rc == 0) {
    // Salt, nonce, ciphertext and tag belong together and are replaced only after all the steps
    // that can fail, so a failed stretch or wrap leaves the old secret working.
    std::memcpy(e + kSalt, salt, 28);
    std::memcpy(e + kNonce, nonce, 12);
    std::memcpy(e + kWrapped, wrapped, 32);
    std::memcpy(e + kTag, wrapped + 32, 16);
    put32(e + kAttempts, 0);
    wait_out(start, penalty(old_attempts, g_wrong_global), now_ms());
    ++g_counter;
    if (zazez_fde_store_save() != 0) {
      log_code(1272);
      rc = -67;
    }
  }
  ce_wipe(key, sizeof(key));
  ce_wipe(t, sizeof(t));
  ce_wipe(wrapped, sizeof(wrapped));
  return rc;
}

// ---------------------------------------------------------------------------
// Calls of the rich OS and of apps.

namespace {

// Copies the caller's record once, so that later changes to it cannot affect the parsed fields. A
// longer record is accepted and its excess ignored.
int32_t with_record(uint64_t record, uint64_t size, uint32_t need, uint8_t *copy) {
  sekra_record_ns_int_mask();
  if (size < need) return -1;
  const void *p = zazez_port_virt_ptr(record, need);
  if (p == nullptr) return -1;
  std::memcpy(copy, p, need);
  return 0;
}

// The operation's code goes sign-extended into word 0, so -70 reads as 0xFFFFFFFFFFFFFFBA. The
// function returns 0 because the call itself was handled; the monitor calls return -1 only when
// the record could not be taken.
int32_t answer(zazez_smc_result *res, int32_t result, uint64_t third) {
  if (res != nullptr) {
    res->word[0] = static_cast<uint64_t>(static_cast<int64_t>(result));
    res->word[1] = 0;
    res->word[2] = third;
  }
  return 0;
}

}  // namespace

int32_t sekra_smc_fde_create_key(uint64_t record, uint64_t size, zazez_smc_result *res) {
  uint8_t r[68] = {};
  if (with_record(record, size, sizeof(r), r) != 0) return -1;
  const int32_t rc = zazez_fde_key_create(get32(r), r + 4, r + 36);
  ce_wipe(r, sizeof(r));
  return answer(res, rc, 0);
}

int32_t sekra_smc_fde_delete_key(uint64_t record, uint64_t size, zazez_smc_result *res) {
  uint8_t r[68] = {};
  if (with_record(record, size, sizeof(r), r) != 0) return -1;
  const int32_t rc = zazez_fde_key_delete(get32(r), r + 4, r + 36);
  ce_wipe(r, sizeof(r));
  return answer(res, rc, 0);
}

int32_t sekra_smc_fde_get_max_keys(uint64_t value, zazez_smc_result *res) {
  sekra_record_ns_int_mask();
  uint32_t out = 0;
  const int32_t rc = zazez_fde_key_get_limit(static_cast<uint32_t>(value), &out);
  return answer(res, rc, out);
}

int32_t sekra_smc_fde_update_key(uint64_t record, uint64_t size, zazez_smc_result *res) {
  // 100 bytes: 4 of flags, then the identifier, old secret and new secret of 32 each.
  uint8_t r[100] = {};
  if (with_record(record, size, sizeof(r), r) != 0) return -1;
  const int32_t rc = zazez_fde_key_update(get32(r), r + 4, r + 36, r + 68);
  ce_wipe(r, sizeof(r));
  return answer(res, rc, 0);
}

// a[0] is the record's address in the app and a[1] its length. The result is returned directly, so
// a -73 from the delay reaches the app, which has to repeat the call.
int32_t sekra_sys_fde_delete_key(const uint64_t *a, uint32_t *) {
  if (a[1] < 68 ||
      sekra_check_user_buffer(a[0], 68, zazez_thread_current(), SEKRA_ACCESS_R, 3) != 0)
    return -1;
  uint8_t r[68];
  const void *p = zazez_port_virt_ptr(a[0], 68);
  if (p == nullptr) return -1;
  std::memcpy(r, p, 68);
  const int32_t rc = zazez_fde_key_delete(get32(r), r + 4, r + 36);
  ce_wipe(r, sizeof(r));
  return rc;
}

// Drops stores, version and pending wait without saving. The next load reads the version and the
// saved stores again.
void zazez_fde_reset() {
  std::memset(g_region, 0, sizeof(g_region));
  g_ssd = {nullptr, 0, 0, "SSD", 0};
  g_dyn = {nullptr, 0, 0, "SEKRA_Dynamic", 0};
  g_counter = 0;
  g_counter_loaded = g_counter_missing = g_stored_secret = false;
  g_wrong_global = 0;
  clear_wait();
}

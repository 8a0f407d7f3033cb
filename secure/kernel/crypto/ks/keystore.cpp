/*
 * Implements sealed key stores, each a single run of bytes: a header entry whose data holds a
 * count and an index, then the entries in index order. Sealing derives an encryption and an
 * authentication key from the store's name, then encrypts and tags the entries and, last, the
 * header; unsealing goes the other way round and starts with the header. Finding, adding and
 * deleting work on an opened store in place and depend on the lengths and the index agreeing. The
 * calls at the end let the normal world seal a store and let apps open and search theirs.
 */
#include "secure/kernel/crypto/ks/keystore.h"

#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kHdr = ZAZEZ_KS_ENTRY_HEADER;
// Offsets in the header that precedes each entry's data: type 0, 32-byte tag 4, data length 36,
// 16-byte IV 40. Type and length are not encrypted, so a sealed store can still be walked.
constexpr uint32_t kOffType = 0, kOffTag = 4, kOffLen = 36, kOffIv = 40;
// Room for the 8 leading bytes and ten records, 8 + 10 * 36 = 368. Record 0 holds the store's own
// name, which leaves nine for entries.
constexpr uint32_t kMinHeaderData = 368;
constexpr uint32_t kRecord = 36;  // u32 usage + 32-byte identifier
constexpr uint32_t kMaxBlob = 8192;
constexpr char kEncContext[] = "Kx7Qm2Vt9Lr4Np8Hs3Wd";   // 20 characters
constexpr char kAuthContext[] = "Bz5Jc1Fy6Tg0Ku3Ae7Mq";  // 20 characters
constexpr char kMagic[8] = {'s', 's', 'd', 'k', 's', 'i', 'm', 'g'};

void log_code(uint32_t code) { zazez_log(3, "(%x)", code); }

uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Volatile writes keep the compiler from dropping the clearing of memory that is not read again.
void wipe(void *p, size_t n) {
  volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

// Reads the length unchecked; call it only on an entry that has passed the bounds check.
uint32_t entry_len(const uint8_t *e) { return get32(e + kOffLen); }
uint32_t count_of(const uint8_t *blob) { return get32(blob + kHdr + 4); }
uint8_t *record_of(uint8_t *blob, uint32_t k) { return blob + kHdr + 8 + kRecord * k; }
// Records start 8 bytes into the header's data, so record 2 lies at 8 + 72 = 80. Record k
// describes entry k.
const uint8_t *record_of(const uint8_t *blob, uint32_t k) { return blob + kHdr + 8 + kRecord * k; }

}  // namespace

// Bounds check for one entry: -19 for zero length, -17 when header and data do not fit in what is
// available. With 100 bytes available and a 56-byte header, data may be at most 44 bytes long.
int32_t zazez_keystore_check_entry(const uint8_t *e, uint64_t available) {
  // The length word lies inside the header: fewer bytes than a header hold
  // no entry, and the word is not read beyond them.
  if (available < kHdr) {
    log_code(0x1022);
    return -17;
  }
  const uint32_t d = entry_len(e);
  if (d == 0) {
    log_code(0x1020);
    return -19;
  }
  // 0xFFFFFFC7 + 56 is 0xFFFFFFFF, the last sum that fits in 32 bits. The second test catches an
  // address that would wrap.
  if (d > 0xFFFFFFC7u || reinterpret_cast<uintptr_t>(e) + kHdr + d < reinterpret_cast<uintptr_t>(e)) {
    log_code(0x1021);
    return -17;
  }
  if (available < uint64_t{kHdr} + d) {
    log_code(0x1022);
    return -17;
  }
  return 0;
}

namespace {

// The name under which a store is sealed: record 0's name, or "SSD".
void store_name(const uint8_t *blob, char out[33]) {
  // The 33rd byte stays zero, so a name filling all 32 bytes is still terminated.
  std::memset(out, 0, 33);
  std::memcpy(out, record_of(blob, 0) + 4, 32);
  if (out[0] == '\0') std::memcpy(out, "SSD", 4);
}

// The two keys of a store. The destructor wipes them, so early returns need no cleanup of their
// own.
struct keys {
  uint8_t enc[16];
  uint8_t auth[32];
  ~keys() {
    wipe(enc, sizeof(enc));
    wipe(auth, sizeof(auth));
  }
};

int32_t derive(const char *name, keys *k) {
  char label[64];
  const size_t n = std::strlen(name);
  static constexpr char kEncSuffix[] = ":Keystore Entry Encryption Key";
  static constexpr char kAuthSuffix[] = ":Key Entry Auth Key";
  // The longer suffix takes 31 bytes with its terminator, so names of up to 33 characters fit, and
  // the shorter one then fits too.
  if (n + sizeof(kEncSuffix) > sizeof(label)) {
    log_code(0x1121);
    return -1;
  }
  std::memcpy(label, name, n);
  std::memcpy(label + n, kEncSuffix, sizeof(kEncSuffix));
  if (zazez_kdf_ext(nullptr, 0, label, static_cast<uint32_t>(std::strlen(label)), kEncContext, 20, k->enc, 16) != 0) {
    log_code(0x1121);
    return -1;
  }
  // Overwrites the first suffix together with a new terminator, so strlen measures only the second
  // label.
  std::memcpy(label + n, kAuthSuffix, sizeof(kAuthSuffix));
  if (zazez_kdf_ext(nullptr, 0, label, static_cast<uint32_t>(std::strlen(label)), kAuthContext, 20, k->auth, 32) !=
      0) {
    log_code(0x1122);
    return -1;
  }
  return 0;
}

int32_t entry_tag(const keys &k, const uint8_t *e, uint32_t usage, const uint8_t *id, uint32_t counter,
                  uint8_t tag[32]) {
  return zazez_keystore_entry_tag(k.auth, e, usage, id, counter, tag);
}

}  // namespace

// HMAC over type, usage, identifier, length, IV and encrypted data. Tying in usage and identifier
// means an entry does not verify under another index record. A null identifier, used for the
// header, counts as 32 zero bytes.
int32_t zazez_keystore_entry_tag(const uint8_t auth_key[32], const uint8_t *e, uint32_t usage, const uint8_t *id,
                                 uint32_t counter, uint8_t tag[32]) {
  const uint32_t d = entry_len(e);
  const uint32_t type = get32(e + kOffType);
  // The fields before the data take at most 4 + 4 + 32 + 4 + 16 + 4 = 64 bytes.
  uint8_t *buf = static_cast<uint8_t *>(zazez_malloc(uint64_t{d} + 64));
  if (buf == nullptr) {
    log_code(0x1040);
    return -1;
  }
  uint32_t n = 0;
  put32(buf + n, type), n += 4;
  put32(buf + n, usage), n += 4;
  if (id != nullptr) {
    std::memcpy(buf + n, id, 32);
  } else {
    std::memset(buf + n, 0, 32);
  }
  n += 32;
  put32(buf + n, d), n += 4;
  std::memcpy(buf + n, e + kOffIv, 16), n += 16;
  // Only type 2 entries are bound to the counter; a type 1 entry verifies under any value.
  if (type == 2) put32(buf + n, counter), n += 4;
  std::memcpy(buf + n, e + kHdr, d);
  n += d;
  const int32_t rc = zazez_hmac(2, buf, n, auth_key, 32, tag);
  wipe(buf, uint64_t{d} + 64);
  zazez_free(buf);
  if (rc != 0) {
    log_code(0x1041);
    return -1;
  }
  return 0;
}

namespace {

int32_t entry_cipher(const keys &k, uint8_t *e, bool encrypt) {
  zazez_cipher_ctx *c = nullptr;
  const uint32_t mode = 2;
  int32_t rc = -1;
  if (zazez_cipher_init(0, &c) != 0) {
    log_code(0x1030);
    return -1;
  }
  if (zazez_cipher_set_param(c, 0, k.enc, 16) != 0 || zazez_cipher_set_param(c, 2, &mode, 4) != 0 ||
      zazez_cipher_set_param(c, 1, e + kOffIv, 16) != 0) {
    log_code(0x1031);
  } else {
    const uint32_t d = entry_len(e);
    // The cipher works in place and must keep the length, since the data is packed against the
    // next entry. Any other output size is a failure.
    uint32_t out = d;
    const int32_t r = encrypt ? zazez_cipher_encrypt(c, e + kHdr, d, e + kHdr, &out)
                              : zazez_cipher_decrypt(c, e + kHdr, d, e + kHdr, &out);
    if (r != 0 || out != d) {
      log_code(encrypt ? 0x1032 : 0x1033);
    } else {
      rc = 0;
    }
  }
  zazez_cipher_free_ctx(c);
  return rc;
}

// Encrypts first and tags afterwards, so the tag covers the ciphertext and opening can check it
// before decrypting. The fresh IV must be in place before both steps, as both use it.
int32_t seal_entry(const keys &k, uint8_t *e, uint32_t usage, const uint8_t *id, uint32_t counter) {
  const uint32_t type = get32(e + kOffType);
  if (type != 1 && type != 2) {
    log_code(0x1070);
    return -1;
  }
  if (zazez_prng_getdata(e + kOffIv, 16) != 16) {
    log_code(0x1071);
    return -1;
  }
  if (entry_cipher(k, e, true) != 0) {
    log_code(0x1072);
    return -1;
  }
  if (entry_tag(k, e, usage, id, counter, e + kOffTag) != 0) {
    log_code(0x1073);
    return -1;
  }
  return 0;
}

int32_t open_entry(const keys &k, uint8_t *e, uint32_t usage, const uint8_t *id, uint32_t counter) {
  const uint32_t type = get32(e + kOffType);
  if (type != 1 && type != 2) {
    log_code(0x1050);
    return -1;
  }
  uint8_t tag[32];
  if (entry_tag(k, e, usage, id, counter, tag) != 0) {
    log_code(0x1051);
    return -1;
  }
  uint8_t diff = 0;
  // Collects the differences over all 32 bytes instead of stopping at the first, so the time taken
  // does not tell how many matched.
  for (uint32_t i = 0; i < 32; ++i) diff |= static_cast<uint8_t>(tag[i] ^ e[kOffTag + i]);
  if (diff != 0) {
    log_code(0x1052);
    return -21;
  }
  if (entry_cipher(k, e, false) != 0) {
    log_code(0x1053);
    return -1;
  }
  // An opened entry has the same zero tag and IV as one just added.
  std::memset(e + kOffTag, 0, 32);
  std::memset(e + kOffIv, 0, 16);
  return 0;
}

// Entry k (1..n) of a validated store.
uint8_t *entry_at(uint8_t *blob, uint32_t k) {
  // Index 0 gives the header itself; each step skips one header and its data, so the lengths must
  // have been validated.
  uint8_t *e = blob;
  for (uint32_t i = 0; i < k; ++i) e += kHdr + entry_len(e);
  return e;
}

bool record_matches(const uint8_t *r, const uint8_t id[32], const uint32_t *usage) {
  // A null usage matches only records stored with usage 0, which is what adding with a null usage
  // writes.
  return get32(r) == (usage != nullptr ? *usage : 0) && std::memcmp(r + 4, id, 32) == 0;
}

// Seals in place. The header goes last because the count and the records are read from it while
// the entries are sealed. A failure partway leaves a mix of open and sealed entries, so the caller
// has to discard the blob.
int32_t seal_with(uint8_t *blob, uint32_t size, uint32_t counter, const char *name) {
  uint32_t total = size;
  if (zazez_keystore_validate(blob, &total) != 0) {
    log_code(0x1120);
    return -17;
  }
  keys k{};
  if (derive(name, &k) != 0) return -1;
  const uint32_t n = count_of(blob);
  for (uint32_t i = 1; i <= n; ++i) {
    const uint8_t *r = record_of(blob, i);
    if (seal_entry(k, entry_at(blob, i), get32(r), r + 4, counter) != 0) {
      log_code(0x1123);
      return -1;
    }
  }
  if (seal_entry(k, blob, 0, nullptr, counter) != 0) {
    log_code(0x1124);
    return -1;
  }
  return 0;
}

}  // namespace

// Names an app's store may not have when it is opened by system call: none, empty, or one of the
// kernel's two.
bool zazez_keystore_name_reserved(const char *name) {
  return name == nullptr || name[0] == '\0' || std::strcmp(name, "SSD") == 0 || zazez_keystore_kernel_only(name);
}

bool zazez_keystore_kernel_only(const char *name) { return name == nullptr || std::strcmp(name, "SEKRA_Dynamic") == 0; }

// Makes an empty store whose header is of type 2, so sealing binds it to the counter. The caller
// provides the memory, and only the first ZAZEZ_KS_NEW_SIZE bytes are cleared.
int32_t zazez_keystore_create(zazez_keystore *ks) {
  if (ks == nullptr || ks->blob == nullptr || ks->capacity < ZAZEZ_KS_NEW_SIZE) {
    log_code(0x1140);
    return -1;
  }
  std::memset(ks->blob, 0, ZAZEZ_KS_NEW_SIZE);
  put32(ks->blob + kOffType, 2);
  put32(ks->blob + kOffLen, ZAZEZ_KS_NEW_SIZE - kHdr);
  if (ks->name != nullptr) std::strncpy(reinterpret_cast<char *>(record_of(ks->blob, 0) + 4), ks->name, 32);
  ks->used = ZAZEZ_KS_NEW_SIZE;
  ks->valid = 1;
  return 0;
}

// On entry *size is the number of bytes available; on success it becomes the number the store
// really takes, so trailing bytes are allowed. On failure it is left alone. The index is readable
// only in the clear, so this has to run before sealing or after the header has been opened.
int32_t zazez_keystore_validate(const uint8_t *blob, uint32_t *size) {
  if (blob == nullptr || size == nullptr) return -17;
  const uint64_t avail = *size;
  if (avail < kHdr) return -17;
  int32_t rc = zazez_keystore_check_entry(blob, avail);
  if (rc != 0) {
    log_code(0x1060);
    return rc;
  }
  const uint32_t d = entry_len(blob);
  if (d < 8) return -17;
  const uint32_t n = count_of(blob);
  // The index with record 0 must fit in the header's data: 368 bytes allow n up to 9. With n =
  // 0xFFFFFFFF, n + 1 wraps to 0 and the last test would pass, but the n >= 10 test multiplies n
  // itself in 64 bits and rejects it.
  if (d < kMinHeaderData || (n >= 10 && uint64_t{d} < uint64_t{kRecord} * n + 8) || uint64_t{kRecord} * (n + 1) + 8 > d) {
    log_code(0x1061);
    return -17;
  }
  uint64_t used = kHdr + d;
  const uint8_t *e = blob + used;
  for (uint32_t i = 1; i <= n; ++i) {
    // Cannot underflow, as each entry's check has shown that used stays within avail.
    if (avail - used < kHdr) {
      log_code(0x1062);
      return -17;
    }
    rc = zazez_keystore_check_entry(e, avail - used);
    if (rc != 0) {
      log_code(0x1062);
      return rc == -19 ? -19 : -17;
    }
    used += kHdr + entry_len(e);
    e = blob + used;
  }
  *size = static_cast<uint32_t>(used);
  return 0;
}

int32_t zazez_keystore_seal(uint8_t *blob, uint32_t size, uint32_t counter) {
  if (blob == nullptr || size < kHdr + 8 + kRecord) return -17;
  char name[33];
  store_name(blob, name);
  return seal_with(blob, size, counter, name);
}

// Seals under the given name instead of the one in record 0. Unsealing derives its keys from the
// store record's name, so the two have to match.
int32_t zazez_keystore_seal_named(uint8_t *blob, uint32_t size, uint32_t counter, const char *name) {
  if (blob == nullptr || name == nullptr) return -1;
  return seal_with(blob, size, counter, name);
}

// Opens the store in place with the keys of ks->name. When an entry fails, those before it are
// already in the clear, so the caller has to drop the blob. ks->used is not adjusted; validate
// gives the true size.
int32_t zazez_keystore_unseal(zazez_keystore *ks, uint32_t counter) {
  if (ks == nullptr || ks->valid == 0 || ks->blob == nullptr || ks->name == nullptr) {
    log_code(0x1130);
    return -1;
  }
  int32_t rc = zazez_keystore_check_entry(ks->blob, ks->used);
  if (rc != 0) {
    log_code(0x1131);
    return rc;
  }
  keys k{};
  if (derive(ks->name, &k) != 0) {
    log_code(0x1132);
    return -1;
  }
  // The header comes first, since the count and the identifiers needed for the other tags are
  // encrypted in it.
  rc = open_entry(k, ks->blob, 0, nullptr, counter);
  if (rc != 0) {
    log_code(0x1134);
    return rc;
  }
  uint32_t total = ks->used;
  rc = zazez_keystore_validate(ks->blob, &total);
  if (rc != 0) {
    log_code(0x1135);
    return rc;
  }
  const uint32_t n = count_of(ks->blob);
  for (uint32_t i = 1; i <= n; ++i) {
    const uint8_t *r = record_of(ks->blob, i);
    rc = open_entry(k, entry_at(ks->blob, i), get32(r), r + 4, counter);
    if (rc != 0) {
      log_code(0x1136);
      return rc;
    }
  }
  return 0;
}

// Hands out a pointer into the store, not a copy; deleting an entry or moving the store makes it
// stale. An empty store and a missing entry both give -1.
int32_t zazez_keystore_find_entry(const zazez_keystore *ks, const uint8_t id[32], const uint32_t *usage,
                                  const uint8_t **data, uint32_t *length) {
  if (ks == nullptr || ks->valid == 0 || ks->used < kHdr || id == nullptr || data == nullptr || length == nullptr) {
    log_code(0x1100);
    return -1;
  }
  uint32_t total = ks->used;
  if (zazez_keystore_validate(ks->blob, &total) != 0) {
    log_code(0x1120);
    return -17;
  }
  const uint32_t n = count_of(ks->blob);
  if (n == 0) {
    log_code(0x1080);
    return -1;
  }
  for (uint32_t i = 1; i <= n; ++i) {
    if (record_matches(record_of(ks->blob, i), id, usage)) {
      const uint8_t *e = entry_at(ks->blob, i);
      *data = e + kHdr;
      *length = entry_len(e);
      return 0;
    }
  }
  log_code(0x1081);
  return -1;
}

// Appends an entry and its index record. All checks come before the first write, so a refused call
// leaves the store unchanged: -13 for a duplicate, -15 for no room, -51 for a full index.
int32_t zazez_keystore_add_entry(zazez_keystore *ks, const void *data, uint32_t length, const uint8_t id[32],
                                 const uint32_t *usage) {
  if (ks == nullptr || ks->valid == 0 || data == nullptr || id == nullptr || length == 0) {
    log_code(0x1110);
    return -1;
  }
  const uint8_t *found = nullptr;
  uint32_t flen = 0;
  if (count_of(ks->blob) != 0 && zazez_keystore_find_entry(ks, id, usage, &found, &flen) == 0) {
    log_code(0x1111);
    return -13;
  }
  const uint64_t need = uint64_t{ks->used} + length + kHdr;
  if (need > ks->capacity) {
    log_code(0x1112);
    return -15;
  }
  const uint32_t n = count_of(ks->blob) + 1;
  // Index record n must end at or before the first entry.
  if (uint64_t{kRecord} * (n + 1) + 8 > entry_len(ks->blob)) {
    log_code(0x1090);
    log_code(0x1113);
    return -51;
  }
  put32(ks->blob + kHdr + 4, n);
  uint8_t *e = ks->blob + ks->used;
  std::memset(e, 0, kHdr);
  put32(e + kOffType, 2);
  put32(e + kOffLen, length);
  std::memcpy(e + kHdr, data, length);
  uint8_t *r = record_of(ks->blob, n);
  put32(r, usage != nullptr ? *usage : 0);
  std::memcpy(r + 4, id, 32);
  ks->used = static_cast<uint32_t>(need);
  return 0;
}

// Closes the gap in both the data and the index, so that record k and entry k keep matching.
// Deleting entry 2 of 5 moves records 3 to 5 down by one, 108 bytes, and clears the old fifth.
int32_t zazez_keystore_delete_entry(zazez_keystore *ks, const uint8_t id[32], const uint32_t *usage) {
  if (ks == nullptr || ks->valid == 0 || id == nullptr) {
    log_code(0x1114);
    return -1;
  }
  const uint32_t n = count_of(ks->blob);
  uint32_t k = 0;
  for (uint32_t i = 1; i <= n && k == 0; ++i) {
    if (record_matches(record_of(ks->blob, i), id, usage)) k = i;
  }
  if (k == 0) {
    log_code(0x1115);
    return -13;
  }
  uint8_t *e = entry_at(ks->blob, k);
  const uint32_t gone = kHdr + entry_len(e);
  uint8_t *after = e + gone;
  const size_t tail = static_cast<size_t>(ks->blob + ks->used - after);
  std::memmove(e, after, tail);
  // The move leaves a second copy of the last bytes at the old end; clearing them keeps key
  // material from staying outside the store.
  std::memset(ks->blob + ks->used - gone, 0, gone);
  std::memmove(record_of(ks->blob, k), record_of(ks->blob, k + 1), kRecord * (n - k));
  std::memset(record_of(ks->blob, n), 0, kRecord);
  put32(ks->blob + kHdr + 4, n - 1);
  ks->used -= gone;
  return 0;
}

// Both arguments are addresses of words, one holding the blob's address and the other its length.
// Each word is read once into a local, so the checks and the later use see the same value.
int32_t zazez_smc_keystore_seal_blob(uint64_t addr_ptr, uint64_t len_ptr, zazez_smc_result *) {
  if (!zazez_is_ns_range(addr_ptr, 8) || !zazez_is_ns_range(len_ptr, 4)) {
    log_code(0x1241);
    return -18;
  }
  auto *pa = static_cast<uint64_t *>(zazez_port_phys_ptr(addr_ptr, 8));
  auto *pl = static_cast<uint32_t *>(zazez_port_phys_ptr(len_ptr, 4));
  if (pa == nullptr || pl == nullptr) return -18;
  const uint64_t addr = *pa;
  uint32_t len = *pl;
  // Longer blobs are cut to 8192 bytes without an error; validation then fails if the store does
  // not fit in what is left.
  if (len > kMaxBlob) len = kMaxBlob;
  if ((addr & 3) != 0 || addr + len < addr) {
    log_code(0x1242);
    return -18;
  }
  if (!zazez_is_ns_range(addr, len)) {
    log_code(0x1243);
    return -18;
  }
  if (len < 8 + ZAZEZ_KS_NEW_SIZE + 1) {
    log_code(0x1245);
    return -1;
  }
  auto *blob = static_cast<uint8_t *>(zazez_port_phys_ptr(addr, len));
  if (blob == nullptr) return -18;
  if (std::memcmp(blob, kMagic, 8) != 0) {
    log_code(0x1244);
    return -1;
  }
  const uint32_t body = len - 8;
  auto *copy = static_cast<uint8_t *>(zazez_malloc(body));
  if (copy == nullptr) {
    log_code(0x1246);
    return -1;
  }
  // Name check and sealing work on this private copy, so changes to the original cannot slip in
  // between. The blob is written back only after success.
  std::memcpy(copy, blob + 8, body);
  // The normal world provisions the "SSD" store (an unnamed store is sealed
  // as "SSD") and app stores. The storage-key store is the kernel's alone:
  // it makes that store itself and seals it under its rollback counter, so
  // one sealed here (counter 0) would let the normal world plant storage
  // keys it knows wherever the counter is 0.
  char name[33];
  store_name(copy, name);
  int32_t rc = 0;
  if (zazez_keystore_kernel_only(name)) {
    log_code(0x1248);
    rc = -1;
  } else if (zazez_keystore_seal(copy, body, 0) != 0) {
    log_code(0x1247);
    rc = -1;
  } else {
    // The result leaves out the 8-byte mark: a length of 4104 comes back as 4096 with the address
    // moved on by 8.
    std::memcpy(blob + 8, copy, body);
    *pa = addr + 8;
    *pl = body;
  }
  wipe(copy, body);
  zazez_free(copy);
  return rc;
}

int32_t sekra_sys_keystore_unseal(zazez_keystore *ks) {
  // The store is named after the app: an app named like one of the
  // kernel's stores would read that store's keys in the clear.
  if (ks == nullptr || zazez_keystore_name_reserved(ks->name)) return -1;
  return zazez_keystore_unseal(ks, 0);
}

int32_t sekra_sys_keystore_find_entry(const zazez_keystore *ks, const uint8_t id[32],
                                      const uint32_t *usage, const uint8_t **data,
                                      uint32_t *length) {
  if (ks == nullptr || ks->name == nullptr) return -1;
  return zazez_keystore_find_entry(ks, id, usage, data, length);
}

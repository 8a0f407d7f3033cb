/*
 * Keeps named 64-bit counters for secure apps in one encrypted and authenticated file, each
 * counter belonging to the app that created it. The table is held in memory in the clear, beside
 * the sealed bytes last read or written. A change to an existing table first copies those sealed
 * bytes to a backup file, then writes the main file, then records the table's generation number in
 * a replay-protected block where that is enabled. On first use the two generations are compared,
 * and the backup takes over when a change broke off half-way. The directory must be set before
 * that first use.
 */
#include "secure/kernel/boot/storage/counter.h"

#include <cstring>

#include "secure/kernel/boot/storage/fs_client.h"
#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/boot/storage/rpmb.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

namespace {

constexpr uint32_t kMagic = ZAZEZ_RPMB_TABLE_MAGIC;
// The header has the magic at 0, the number of entries at 4 and the generation at 8. An entry has
// the owner's id at 0, the 32-byte name at 8 and the value at 40. The trailer is a 16-byte initial
// vector and a 32-byte MAC, and is not encrypted. One entry makes 32 + 64 + 48 = 144 bytes.
constexpr uint32_t kHeader = 32, kEntry = 64, kTrailer = 48;

// Key derivation inputs: the cipher key's label has 38 characters, the MAC
// key's 36.
constexpr char kCipherLabel[] = "Version counter file encryption key 01";
constexpr char kMacLabel[] = "Version counter file integrity key 1";
static_assert(sizeof(kCipherLabel) - 1 == 38 && sizeof(kMacLabel) - 1 == 36, "label lengths");
constexpr uint8_t kCipherContext[32] = {'c', 'o', 'u', 'n', 't', 'e', 'r', '-', 'c', 'i', 'p',
                                        'h', 'e', 'r', 0,   0,   1,   2,   3,   4,   5,   6,
                                        7,   8,   9,   10,  11,  12,  13,  14,  15,  16};
constexpr uint8_t kMacContext[32] = {'c', 'o', 'u', 'n', 't', 'e', 'r', '-', 'm', 'a', 'c',
                                     0,   0,   0,   0,   0,   16,  15,  14,  13,  12,  11,
                                     10,  9,   8,   7,   6,   5,   4,   3,   2,   1};

char *g_dir = nullptr, *g_path = nullptr, *g_bak = nullptr;
// g_table is plaintext, g_image the sealed bytes of the main file's last good content, and g_size
// the size of both. Inside a change the new image is in place before the new table is.
uint8_t *g_table = nullptr, *g_image = nullptr;
uint32_t g_size = 0;
uint8_t g_ckey[32] = {}, g_mkey[32] = {};
int32_t g_status = 0;
bool g_init = false, g_mirror_off = false;
uint64_t g_dev = 0, g_part = 0;
// One block: magic at 0, state at 4 (0 before a table has been published, 1 after), generation at
// 8.
uint8_t g_mirror[512] = {};

void log1(uint32_t code) { zazez_log(3, "(%x)", code); }
void log2(uint32_t code, int64_t v) {
  zazez_log(3, "(%x %lx)", code, static_cast<unsigned long>(v));
}

uint32_t rd32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t rd64(const uint8_t *p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}
void wr32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
void wr64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

bool mirror_on() { return !g_mirror_off && zazez_is_rpmb_counter_enabled() == 1; }

struct internal_calls {
  internal_calls() { zazez_rpmb_set_kernel_internal(1); }
  ~internal_calls() { zazez_rpmb_set_kernel_internal(0); }
};

// n must be the size the buffer was allocated with. The pointer is set to null through the
// reference, so a second call does nothing.
void free_wiped(uint8_t *&p, uint32_t n) {
  if (p == nullptr) return;
  ce_wipe(p, n);
  zazez_free(p);
  p = nullptr;
}

void zazez_counter_free_table() {
  free_wiped(g_table, g_size);
  free_wiped(g_image, g_size);
}

bool caller(uint8_t out[8]) {
  sekra_buf_desc d{};
  if (sekra_get_current_app_id(&d) != 0 || d.ptr == nullptr || d.len != 8) return false;
  std::memcpy(out, d.ptr, 8);
  return true;
}

// 0 means ready, or done without: -21 and -14 switch the mirror off until a reset, and the service
// runs on the files alone. Other failures leave g_dev at 0, so the next call tries again.
int32_t zazez_counter_rpmb_bringup() {
  if (g_dev != 0 || !mirror_on()) return 0;
  internal_calls internal;
  const int32_t rc = zazez_rpmb_init(3, 0, &g_dev);
  if (rc == 0) return 0;
  g_dev = 0;
  if (rc == -21 || rc == -14) {
    log1(0x0f000007);
    g_mirror_off = true;
    return 0;
  }
  log2(0x0ffffffc, rc);
  return 1;
}

// Fills g_mirror. Returns 0 for a valid block, 3 for a blank one, 20 for a state of 2 or more, and
// 24 when the partition cannot be opened or read.
int32_t zazez_counter_rpmb_read() {
  internal_calls internal;
  if (g_dev == 0 || g_part == 0) {
    zazez_counter_rpmb_bringup();
    int32_t rc = zazez_rpmb_open_partition(&g_dev, 0, &g_part);
    // -4 is taken as a partition that does not exist yet: it is added, then opened a second time.
    if (rc == -4) {
      rc = zazez_rpmb_add_partition(&g_dev, 0, 4);
      if (rc != 0) {
        log2(0x0ffffffb, rc);
        return 24;
      }
      rc = zazez_rpmb_open_partition(&g_dev, 0, &g_part);
      if (rc != 0) {
        log2(0x0ffffffa, rc);
        return 24;
      }
    } else if (rc != 0) {
      return 24;
    }
  }
  std::memset(g_mirror, 0, sizeof(g_mirror));
  const int32_t rc = zazez_rpmb_read_blocks(&g_part, 3, 1, g_mirror);
  if (rc != 0) {
    log2(0x0ffffff9, rc);
    return 24;
  }
  if (rd32(g_mirror) == kMagic) {
    if (rd32(g_mirror + 4) < 2) return 0;
    log2(0x0ffffff8, 20);
    return 20;
  }
  // A block without the magic is treated as blank. It is prepared in memory only; storage gets it
  // when the first counter is created and published.
  std::memset(g_mirror, 0, sizeof(g_mirror));
  wr32(g_mirror, kMagic);
  return 3;
}

int32_t mirror_write() {
  internal_calls internal;
  return zazez_rpmb_write_blocks(&g_part, 3, 1, g_mirror);
}

// Works in place on the first size - 48 bytes, with the initial vector in the 16 bytes after them.
// In a 144-byte image 96 bytes are ciphered and the vector is at 96.
int32_t zazez_counter_cipher(uint8_t *buf, uint32_t size, bool decrypt) {
  if (buf == nullptr || size == 0) {
    log1(0x0ffffffe);
    return 16;
  }
  zazez_cipher_ctx *c = nullptr;
  if (zazez_cipher_init(1, &c) < 0 || c == nullptr) {
    log1(0x0ffffff6);
    return 1;
  }
  int32_t rc = 0;
  const uint32_t mode = 1, none = 2;
  // size < kTrailer is tested first because the unsigned subtraction after it would wrap. The
  // 32-byte minimum is the bare header, so a table whose last counter was deleted (80 bytes) still
  // passes.
  if (size < kTrailer || size - kTrailer < 32 || size % 16 != 0) {
    log1(0x0fffffef);
    rc = 1;
  } else if (!decrypt && zazez_prng_getdata(buf + size - kTrailer, 16) != 16) {
    log1(0x0ffffff2);
    rc = 1;
  } else if (zazez_cipher_set_param(c, 1, buf + size - kTrailer, 16) != 0 ||
             zazez_cipher_set_param(c, 0, g_ckey, 32) != 0 ||
             zazez_cipher_set_param(c, 2, &mode, 4) != 0 ||
             zazez_cipher_set_param(c, 3, &none, 4) != 0) {
    log2(0x0ffffff5, -1);
    rc = 1;
  } else {
    uint32_t out = size - kTrailer;
    const int32_t e = decrypt ? zazez_cipher_decrypt(c, buf, size - kTrailer, buf, &out)
                              : zazez_cipher_encrypt(c, buf, size - kTrailer, buf, &out);
    if (e != 0) {
      log2(decrypt ? 0x0ffffff3 : 0x0ffffff4, e);
      rc = 1;
    }
  }
  zazez_cipher_free_ctx(c);
  return rc;
}

// The MAC covers everything but the last 32 bytes, that is ciphertext and vector. Storing
// therefore encrypts first and adds the MAC second, and loading checks the MAC before it decrypts.
int32_t zazez_counter_mac(uint8_t *buf, uint32_t size, bool check) {
  if (buf == nullptr || size < 32) {
    log1(0x0fffffef);
    return 1;
  }
  uint8_t mac[32];
  if (zazez_hmac(2, buf, size - 32, g_mkey, 32, mac) != 0) {
    log1(0x0fffffe9);
    return 1;
  }
  int32_t rc = 0;
  if (check) {
    uint8_t d = 0;
    for (uint32_t i = 0; i < 32; ++i) d = static_cast<uint8_t>(d | (mac[i] ^ buf[size - 32 + i]));
    if (d != 0) {
      log1(0x0fffffe8);
      rc = 1;
    }
  } else {
    std::memcpy(buf + size - 32, mac, 32);
  }
  ce_wipe(mac, sizeof(mac));
  return rc;
}

// Needs g_table to be null, so a caller must free one table before loading another. 41 means the
// file could not be opened or is empty, 1 that its content was refused, 15 that memory ran out. On
// failure both buffers are gone and the backup can be loaded at once.
int32_t zazez_counter_load(const char *path) {
  if (path == nullptr || g_table != nullptr) {
    log1(0x0ffffffe);
    return 16;
  }
  zazez_log(3, "(%x %lx)", 0x0fffffdcu,
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(path)));
  const int32_t fd = zazez_fs_open(path, ZAZEZ_FS_OPEN_READ);
  if (fd < 0) {
    log2(0x0ffffff1, static_cast<int64_t>(reinterpret_cast<uintptr_t>(path)));
    return 41;
  }
  uint64_t size = 0;
  int32_t rc = 0;
  if (zazez_fs_fstat(fd, &size) != 0) {
    log2(0x0ffffff0, -1);
    rc = 41;
  } else if (size == 0) {
    rc = 41;
  } else if (size > 0x100000 || size < kHeader + kTrailer) {
    rc = 1;  // not a file this kernel wrote
  } else {
    g_size = static_cast<uint32_t>(size);
    g_table = static_cast<uint8_t *>(zazez_malloc(g_size));
    g_image = static_cast<uint8_t *>(zazez_malloc(g_size));
    if (g_table == nullptr || g_image == nullptr) {
      log1(0x0ffffff7);
      rc = 15;
    } else {
      const int32_t got = zazez_fs_read(fd, g_image, g_size);
      if (got != static_cast<int32_t>(g_size)) {
        zazez_log(3, "(%x %lx %lx)", 0x0fffffeeu, static_cast<unsigned long>(g_size),
                  static_cast<unsigned long>(static_cast<int64_t>(got)));
        rc = 1;
      } else {
        // The image stays sealed as read, since the backup writes it out byte for byte; only the
        // table's copy is decrypted.
        std::memcpy(g_table, g_image, g_size);
        rc = zazez_counter_mac(g_table, g_size, true);
        if (rc == 0) rc = zazez_counter_cipher(g_table, g_size, true);
      }
    }
  }
  zazez_fs_close(fd);
  if (rc != 0) zazez_counter_free_table();
  return rc;
}

int32_t zazez_counter_store(const char *path, const uint8_t *table, uint32_t size) {
  if (path == nullptr || table == nullptr || size == 0) {
    log1(0x0ffffffe);
    return 16;
  }
  const int32_t fd = zazez_fs_open(path, ZAZEZ_FS_OPEN_WRITE);
  if (fd < 0) {
    log1(0x0ffffff1);
    return 41;
  }
  // The new image is sealed apart and kept only once written: after a
  // failed write the image still is the file's last good content, which the
  // next backup copies.
  auto *img = static_cast<uint8_t *>(zazez_malloc(size));
  if (img == nullptr) {
    log1(0x0ffffff7);
    zazez_fs_close(fd);
    return 15;
  }
  std::memcpy(img, table, size);
  int32_t rc = zazez_counter_cipher(img, size, false);
  if (rc == 0) rc = zazez_counter_mac(img, size, false);
  if (rc == 0 && zazez_fs_write(fd, img, size) != static_cast<int32_t>(size)) {
    log1(0x0fffffec);
    rc = 1;
  }
  zazez_fs_close(fd);
  if (rc != 0) {
    free_wiped(img, size);
    return rc;
  }
  // The old image is wiped with the old g_size before that is replaced. Until the caller swaps
  // tables, g_size no longer fits g_table, so create and delete save the old size for wiping.
  free_wiped(g_image, g_size);
  g_image = img;
  g_size = size;
  return 0;
}

// Called before a change writes the main file, so the backup still holds generation N while that
// file is rewritten as N + 1.
int32_t zazez_counter_backup() {
  const int32_t fd = zazez_fs_open(g_bak, ZAZEZ_FS_OPEN_WRITE);
  if (fd < 0) {
    log1(0x0ffffff1);
    return 41;
  }
  int32_t rc = 0;
  if (g_image != nullptr && zazez_fs_write(fd, g_image, g_size) != static_cast<int32_t>(g_size)) {
    log1(0x0fffffec);
    rc = 1;
  }
  zazez_fs_close(fd);
  return rc;
}

// The stored count is capped by the room in the buffer: 144 bytes hold (144 - 32 - 48) / 64 = 1
// entry, so a search cannot run past the end.
uint32_t entries() {
  const uint32_t n = rd32(g_table + 4);
  const uint32_t room = (g_size - kHeader - kTrailer) / kEntry;
  return n < room ? n : room;
}

// Index of the caller's counter, -1 when absent; -2 bad table, -3 no identity.
int32_t zazez_counter_lookup(const uint8_t *name, uint8_t who[8]) {
  if (g_table == nullptr) return -1;
  if (rd32(g_table) != kMagic) {
    log1(0x0fffffe7);
    return -2;
  }
  if (!caller(who)) {
    log1(0x0fffffe3);
    return -3;
  }
  // Owner and name must both match, so two apps can use the same name for separate counters.
  for (uint32_t i = 0; i < entries(); ++i) {
    const uint8_t *e = g_table + kHeader + kEntry * i;
    if (std::memcmp(e, who, 8) == 0 && std::memcmp(e + 8, name, 32) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void mirror_log(uint32_t code, uint64_t a, uint64_t b) {
  zazez_log(5, "(%x %lx %lx %lx %lx)", code, static_cast<unsigned long>(a >> 32),
            static_cast<unsigned long>(a), static_cast<unsigned long>(b >> 32),
            static_cast<unsigned long>(b));
}

int32_t zazez_counter_init() {
  // The load runs once; later calls get g_status, whether it was a success or a failure.
  if (g_init) return g_status;
  bool recovered = false, missing = false;
  int32_t mirror = 0;
  g_status = 0;
  if (zazez_kdf(nullptr, 0, kCipherLabel, 38, kCipherContext, 32, g_ckey, 32) != 0 ||
      zazez_kdf(nullptr, 0, kMacLabel, 36, kMacContext, 32, g_mkey, 32) != 0) {
    log1(0x0ffffffd);
    g_status = 1;
  }
  if (g_status == 0) g_status = zazez_counter_rpmb_bringup();
  if (g_status == 0 && mirror_on()) {
    mirror = zazez_counter_rpmb_read();
    // A blank mirror means the replay-protected area is new or was erased:
    // files from before cannot be trusted. A mirror that cannot be read or
    // is in a bad state leaves the files alone (they are not lost to a
    // passing failure) and the service fails.
    if (mirror == 3) {
      if (g_path != nullptr) zazez_fs_unlink(g_path);
      if (g_bak != nullptr) zazez_fs_unlink(g_bak);
    } else if (mirror != 0) {
      g_status = mirror;
    }
  }
  if (g_status == 0 && g_path == nullptr) {
    log1(0x0fffffe1);
    g_status = 1;
  }
  bool done = g_status != 0;
  if (!done) {
    const int32_t r = zazez_counter_load(g_path);
    const bool mirrored = mirror_on() && rd32(g_mirror + 4) != 0;
    if (r != 0 && mirrored && zazez_counter_load(g_bak) == 0 && rd64(g_table + 8) == rd64(g_mirror + 8)) {
      // A write of "tz_counter" that did not complete (the file is missing,
      // short or fails its MAC) while the backup holds the mirrored
      // generation: the backup takes its place.
      log2(0x0fffffee, r);
      recovered = true;
    } else if (r != 0 && mirrored) {
      zazez_counter_free_table();
    }
    if (r == 0 || recovered) {
    } else if (r != 41) {
      log1(0x0fffffee);
      g_status = r;
      done = true;
    } else if (!mirror_on()) {
      // With no mirror there is no generation to compare, so a missing main file is replaced by a
      // backup that passes its MAC.
      g_status = zazez_counter_load(g_bak);
      recovered = missing = true;
    } else if (rd32(g_mirror + 4) == 0) {
      g_status = 0;
      missing = true;
      done = true;
    } else {
      missing = true;
      // A table was published but neither file gives it. 41 is the one failure that create goes
      // past, by building a new table.
      g_status = 41;
    }
  }
  if (!done && g_status == 0 && g_table != nullptr && mirror_on()) {
    const uint64_t want = rd64(g_mirror + 8), have = rd64(g_table + 8);
    // The file can be one ahead, say at 6 with the mirror at 5, when a change stopped between
    // store and publish. The backup, still at 5, then wins and that change is undone. A backup
    // that differs as well ends in status 1.
    if (have != want && !recovered) {
      mirror_log(0x0fffffd9, have, want);
      zazez_counter_free_table();
      recovered = true;
      const int32_t r = zazez_counter_load(g_bak);
      if (r != 0) {
        log2(0x0fffffee, 0x0fffffe5);
        g_status = r;
      } else if (rd64(g_table + 8) == want) {
        g_status = 0;
      } else {
        mirror_log(0x0fffffd8, rd64(g_table + 8), want);
        log1(0x0fffffe5);
        g_status = 1;
      }
    }
  }
  if (!done && g_status == 0 && recovered) {
    // Failures here are only logged, because the table is already in memory. After the rename
    // there is no backup until the next change writes one.
    if (zazez_fs_unlink(g_path) != 0) log1(0x0fffffea);
    if (zazez_fs_rename(g_bak, g_path) != 0) log1(0x0fffffeb);
  }
  if (missing && g_dir != nullptr) {
    const int32_t r = zazez_fs_mkdir(g_dir, 7);
    zazez_log(2, "(%x %lx %lx)", 0x0fffffd7u,
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(g_dir)),
              static_cast<unsigned long>(static_cast<int64_t>(r)));
  }
  g_init = true;
  if (g_status != 0) zazez_counter_free_table();
  return g_status;
}

// Writes the table's generation into the mirror block.
int32_t publish_generation() {
  wr64(g_mirror + 8, rd64(g_table + 8));
  const int32_t rc = mirror_write();
  // After a change to an existing table the file is now one generation ahead of the stored block;
  // a later fresh load then goes back to the backup.
  if (rc != 0) {
    log2(0x0fffffe4, rc);
    g_status = 3;
    return 24;
  }
  return 0;
}

}  // namespace

// s counts the terminating zero, and the path must begin and end with a slash. It is accepted
// once; then the answer is 13. For "/a/", s is 4: g_dir "/a/tz/" takes 7 bytes (s + 3), g_path
// "/a/tz/tz_counter" 17 (s + 13) and g_bak 21 (s + 17).
int32_t zazez_counter_set_dir(const char *p, uint32_t s) {
  if (p == nullptr || s == 0) {
    log1(0x0ffffffe);
    return 16;
  }
  if (s == 1 || s > 128 || p[s - 1] != 0) {
    log2(0x0ffffffe, s - 1);
    return 16;
  }
  if (p[0] != '/' || p[s - 2] != '/') {
    log2(0x0ffffffe, static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)));
    return 16;
  }
  if (g_dir != nullptr) {
    log2(0x0fffffe2, 13);
    return 13;
  }
  g_dir = static_cast<char *>(zazez_malloc(s + 3));
  g_path = static_cast<char *>(zazez_malloc(s + 13));
  g_bak = static_cast<char *>(zazez_malloc(s + 17));
  if (g_dir == nullptr || g_path == nullptr || g_bak == nullptr) {
    log2(0x0ffffff7, s + 17);
    zazez_free(g_dir);
    zazez_free(g_path);
    zazez_free(g_bak);
    g_dir = g_path = g_bak = nullptr;
    return 15;
  }
  std::memset(g_dir, 0, s + 3);
  std::memset(g_path, 0, s + 13);
  std::memset(g_bak, 0, s + 17);
  std::memcpy(g_dir, p, s - 1);
  std::memcpy(g_dir + s - 1, "tz/", 3);
  std::memcpy(g_path, g_dir, s + 2);
  std::memcpy(g_path + s + 2, "tz_counter", 10);
  std::memcpy(g_bak, g_path, s + 12);
  std::memcpy(g_bak + s + 12, ".bak", 4);
  return 0;
}

// Extends the loaded table or, when there is none, builds one with a single entry. Returns 13 when
// the caller already owns the name. The new table replaces the one in memory only after the file
// is written.
int32_t zazez_counter_create(const uint8_t *name, uint64_t value) {
  if (name == nullptr) {
    log1(0x0ffffffe);
    return 16;
  }
  uint8_t who[8];
  if (!caller(who)) {
    log1(0x0fffffe3);
    return 1;
  }
  const int32_t st = zazez_counter_init();
  if (st != 0 && st != 41) return st;
  if (g_table != nullptr) {
    const int32_t i = zazez_counter_lookup(name, who);
    if (i == -2) return 1;
    if (i >= 0) {
      zazez_log(3, "(%x %lx %lx)", 0x0fffffe6u,
                static_cast<unsigned long>(
                    rd64(g_table + kHeader + kEntry * static_cast<uint32_t>(i) + 40)),
                static_cast<unsigned long>(value));
      return 13;
    }
    int32_t rc = zazez_counter_backup();
    if (rc != 0) return rc;
    const uint32_t old = g_size, size = old + kEntry;
    auto *t = static_cast<uint8_t *>(zazez_malloc(size));
    if (t == nullptr) {
      log1(0x0ffffff7);
      return 15;
    }
    std::memset(t, 0, size);
    // Copies header and entries but not the trailer, which the store makes anew. The new entry
    // takes the trailer's old place: going from 144 to 208 bytes, it starts at 96.
    std::memcpy(t, g_table, old - kTrailer);
    if (mirror_on()) wr64(t + 8, rd64(t + 8) + 1);
    if (rd32(t + 4) == 0xFFFFFFFFu) {
      zazez_free(t);
      return 23;
    }
    wr32(t + 4, rd32(t + 4) + 1);
    uint8_t *e = t + old - kTrailer;
    std::memcpy(e, who, 8);
    std::memcpy(e + 8, name, 32);
    wr64(e + 40, value);
    const uint32_t keep = g_size;
    rc = zazez_counter_store(g_path, t, size);
    if (rc != 0) {
      g_size = keep;
      free_wiped(t, size);
      g_status = 3;
      return rc;
    }
    free_wiped(g_table, old);
    g_table = t;
    return mirror_on() ? publish_generation() : 0;
  }
  zazez_counter_free_table();
  auto *t = static_cast<uint8_t *>(zazez_malloc(144));
  if (t == nullptr) {
    log2(0x0ffffff7, 144);
    return 15;
  }
  std::memset(t, 0, 144);
  wr32(t, kMagic);
  zazez_counter_rpmb_bringup();
  if (mirror_on()) {
    const int32_t r = zazez_counter_rpmb_read();
    if (r != 0 && r != 3) {
      log2(0x0fffffe0, r);
      zazez_free(t);
      return r;
    }
    // Continues from the block's generation rather than from 0, so the number does not go back
    // when a lost table is replaced.
    wr64(t + 8, rd64(g_mirror + 8));
  }
  wr32(t + 4, 1);
  std::memcpy(t + kHeader, who, 8);
  std::memcpy(t + kHeader + 8, name, 32);
  wr64(t + kHeader + 40, value);
  const int32_t rc = zazez_counter_store(g_path, t, 144);
  if (rc != 0) {
    free_wiped(t, 144);
    g_status = 3;
    return rc;
  }
  g_table = t;
  g_size = 144;
  if (mirror_on()) {
    wr32(g_mirror, kMagic);
    // The state becomes 1 only after the file is written; from then on a missing file counts as
    // lost and not as a first use.
    wr32(g_mirror + 4, 1);
    const int32_t m = publish_generation();
    if (m != 0) return m;
  }
  g_status = 0;
  return 0;
}

int32_t zazez_counter_read(const uint8_t *name, uint64_t *out) {
  if (name == nullptr || out == nullptr) {
    log1(0x0ffffffe);
    return 16;
  }
  *out = 0;
  g_status = zazez_counter_rpmb_bringup();
  if (mirror_on()) {
    const int32_t r = zazez_counter_rpmb_read();
    if (r != 0 && r != 3) {
      log2(0x0ffffff9, r);
      return r;
    }
    *out = rd64(g_mirror + 8);
  }
  const int32_t st = zazez_counter_init();
  if (st != 0) return st;
  *out = 0;
  uint8_t who[8];
  const int32_t i = zazez_counter_lookup(name, who);
  if (i == -1) return 3;
  if (i < 0) return 1;
  *out = rd64(g_table + kHeader + kEntry * static_cast<uint32_t>(i) + 40);
  return 0;
}

namespace {
// Common start of increment and delete: the entry's index, or a result.
int32_t change_start(const uint8_t *name, int32_t *index) {
  if (name == nullptr) {
    log1(0x0ffffffe);
    return 16;
  }
  uint8_t who[8];
  if (!caller(who)) {
    log1(0x0fffffe3);
    return 1;
  }
  const int32_t st = zazez_counter_init();
  if (st != 0) return st;
  if (g_table == nullptr) return 24;
  const int32_t i = zazez_counter_lookup(name, who);
  if (i == -2 || i == -3) return 1;
  *index = i;
  // An absent counter leaves -1 in *index with result 0, so callers must test the index as well.
  return 0;
}
}  // namespace

// Edits the table in place, where create and delete build a new one. An absent counter changes
// nothing and returns 0. The generation goes up by one, but only with the mirror on.
int32_t zazez_counter_increment(const uint8_t *name) {
  int32_t i = -1;
  int32_t rc = change_start(name, &i);
  if (rc != 0 || i < 0) return rc;
  rc = zazez_counter_backup();
  if (rc != 0) return rc;
  uint8_t *value = g_table + kHeader + kEntry * static_cast<uint32_t>(i) + 40;
  const uint64_t old_gen = rd64(g_table + 8), old_value = rd64(value);
  if (mirror_on()) wr64(g_table + 8, old_gen + 1);
  wr64(value, old_value + 1);
  rc = zazez_counter_store(g_path, g_table, g_size);
  if (rc != 0) {
    // The table in memory stays what the file holds.
    wr64(g_table + 8, old_gen);
    wr64(value, old_value);
    g_status = 3;
    return rc;
  }
  return mirror_on() ? publish_generation() : 0;
}

int32_t zazez_counter_delete(const uint8_t *name) {
  int32_t i = -1;
  int32_t rc = change_start(name, &i);
  if (rc != 0 || i < 0) return rc;
  rc = zazez_counter_backup();
  if (rc != 0) return rc;
  const uint32_t old = g_size, size = old - kEntry;
  auto *t = static_cast<uint8_t *>(zazez_malloc(size));
  if (t == nullptr) {
    log1(0x0ffffff7);
    return 15;
  }
  std::memset(t, 0, size);
  const uint32_t at = kHeader + kEntry * static_cast<uint32_t>(i);
  std::memcpy(t, g_table, at);
  // Closes the gap. With three entries (272 bytes) and index 1, at is 96: the first 96 bytes are
  // copied as they are, then 272 - 48 - 96 - 64 = 64 bytes from offset 160.
  std::memcpy(t + at, g_table + at + kEntry, old - kTrailer - at - kEntry);
  if (mirror_on()) wr64(t + 8, rd64(t + 8) + 1);
  wr32(t + 4, rd32(t + 4) - 1);
  rc = zazez_counter_store(g_path, t, size);
  if (rc != 0) {
    g_size = old;
    free_wiped(t, size);
    g_status = 3;
    return rc;
  }
  free_wiped(g_table, old);
  g_table = t;
  return mirror_on() ? publish_generation() : 0;
}

int32_t zazez_counter_get_generation(uint64_t *out) {
  if (out == nullptr) return 16;
  zazez_counter_rpmb_bringup();
  if (!mirror_on()) {
    *out = 0;
    return 0;
  }
  const int32_t r = zazez_counter_rpmb_read();
  // A blank block (3) is accepted: g_mirror was then prepared with generation 0, and that is
  // returned.
  if (r != 0 && r != 3) return r;
  if (rd32(g_mirror) != kMagic) {
    log2(0x0ffffffc, 1);
    return 1;
  }
  *out = rd64(g_mirror + 8);
  return 0;
}

void zazez_counter_reset() {
  // Comes first because wiping the buffers needs g_size, which is cleared below. Afterwards a
  // directory can be set again and the mirror is tried afresh.
  zazez_counter_free_table();
  zazez_free(g_dir);
  zazez_free(g_path);
  zazez_free(g_bak);
  g_dir = g_path = g_bak = nullptr;
  g_size = 0;
  ce_wipe(g_ckey, sizeof(g_ckey));
  ce_wipe(g_mkey, sizeof(g_mkey));
  g_status = 0;
  g_init = g_mirror_off = false;
  g_dev = g_part = 0;
  std::memset(g_mirror, 0, sizeof(g_mirror));
}

// RPMB partition table ("PTBL" at the start of the RPMB area), device
// bring-up, partition handles and the partition system calls. Partition 0
// belongs to the kernel (version counters and the rollback table): apps may
// neither create nor open it, and the normal world's partition list cannot
// hand it out.
#include <cstring>

#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/boot/storage/rpmb.h"
#include "secure/kernel/boot/storage/rpmb_internal.h"
#include "secure/kernel/core/listener.h"
#include "secure/kernel/core/metadata.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/thread.h"

namespace {

using namespace zazez_rpmb_frame;

// Exactly one 16-byte header and 127 entries of 16 bytes: 16 + 127 * 16 = 2048.
constexpr uint32_t kTableBytes = 2048;
constexpr uint32_t kMaxHandles = 127;

// size and free count 512-byte sectors. table is the memory copy of the partition table; changes
// to it reach the flash only through write_table_sector().
struct device_record {
  uint32_t initialised;
  uint32_t kind;
  uint32_t size;
  uint32_t free;
  uint8_t reserved[20];
  uint8_t table[kTableBytes];
};
static_assert(sizeof(device_record) == 2084, "device record is 2084 bytes");

#pragma pack(push, 1)
// device and entry hold kernel addresses as integers. entry points into g_dev.table, so a slot
// means nothing once that table is cleared. Slot i answers to handle 16 + i.
struct handle_slot {
  uint32_t in_use;
  uint64_t device;
  uint64_t entry;
};
#pragma pack(pop)
static_assert(sizeof(handle_slot) == 20, "handle slots are 20 bytes");

device_record g_dev = {};
handle_slot g_handles[kMaxHandles] = {};
// Set when the device carries a format 0x100 table, which fits one 256-byte frame: the header and
// 15 entries, 16 + 15 * 16 = 256.
bool g_small = false;
uint8_t g_internal = 0;

// The header words are little-endian: magic at 0, format at 4, used sectors at 8, entry count at
// 12. The count includes emptied entries.
uint32_t tbl32(uint32_t off) { return le32(g_dev.table + off); }
void set_tbl32(uint32_t off, uint32_t v) { put_le32(g_dev.table + off, v); }
uint32_t format() { return tbl32(4); }
uint32_t used() { return tbl32(8); }
uint32_t count() { return tbl32(12); }
uint32_t limit() { return g_small ? 15 : 127; }
// An entry holds the id in bytes 0..3, the start sector in 4..5, the size in sectors in 6..7 and
// the owner's app identity in 8..15.
uint8_t *entry(uint32_t i) { return g_dev.table + 16 + 16 * i; }
uint32_t first_sector() { return format() == 0x100 ? 1 : 8; }
// The header takes the room of one entry, so table sector 0 holds entries 0..30 and the later
// sectors 32 each. Entry 31 begins at byte 16 + 31 * 16 = 512, in sector 1; entry 63 is the first
// of sector 2.
uint32_t sector_of(uint32_t i) { return i < 31 ? 0 : ((i - 31) >> 5) + 1; }

bool entry_empty(const uint8_t *e) {
  for (uint32_t k = 0; k < 16; ++k) {
    if (e[k] != 0) return false;
  }
  return true;
}

struct add_record {
  uint32_t id;
  uint32_t size;
  const char *name;  // list records only
};

// The caller's 8-byte identity, or an error.
int32_t caller_id(uint8_t out[8]) {
  sekra_buf_desc d{};
  if (sekra_get_current_app_id(&d) != 0 || d.ptr == nullptr) return -20;
  if (d.len != 8) return -2;
  std::memcpy(out, d.ptr, 8);
  return 0;
}

// Handle numbers are common to all apps, so a valid handle proves nothing about the caller; its
// identity is compared with the entry's owner on each use. The log code tells which operation was
// refused.
int32_t check_owner(const uint8_t *e, uint32_t log) {
  if (g_internal != 0) return 0;
  uint8_t id[8];
  const int32_t rc = caller_id(id);
  if (rc != 0) return rc;
  if (std::memcmp(id, e + 8, 8) != 0) {
    log_code(log);
    return -22;
  }
  return 0;
}

// The only device handle is the value 1, compared in its low 32 bits, and it counts only after
// zazez_rpmb_init() has succeeded.
bool device_ok(const uint64_t *ref) {
  return ref != nullptr && static_cast<uint32_t>(*ref) == 1 && g_dev.initialised == 1 &&
         g_dev.kind == 3;
}

// Turns a handle into its live slot, or null. Valid numbers are 16..142, or 16..30 with a small
// table; the range test comes first because h - 16 would wrap below 16.
handle_slot *slot_of(const uint64_t *ref) {
  if (ref == nullptr) return nullptr;
  const uint32_t h = static_cast<uint32_t>(*ref);
  if (h < 16 || h >= 16 + limit()) return nullptr;
  handle_slot &s = g_handles[h - 16];
  if (s.in_use == 0 || s.device == 0 || s.entry == 0) return nullptr;
  if (reinterpret_cast<device_record *>(static_cast<uintptr_t>(s.device))->kind != 3)
    return nullptr;
  return &s;
}

uint8_t *entry_of(const handle_slot *s) {
  return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(s->entry));
}

// Counts here are 256-byte frames, so two frames make one table sector. Format 0x100 has a single
// frame and ignores the sector argument.
int32_t write_table_sector(uint32_t sector) {
  if (format() == 0x100) return zazez_rpmb_write_sectors(0, 1, g_dev.table, 0);
  return zazez_rpmb_write_sectors(sector, 2, g_dev.table + 512 * sector, 0);
}

// The scan ends at the first free slot. If the entry is met before that, its existing handle is
// returned, so repeated opens can share one slot, and closing it ends all of them.
int32_t zazez_rpmb_alloc_handle(device_record *dev, uint32_t index, uint64_t *out) {
  const uint64_t e = reinterpret_cast<uintptr_t>(entry(index));
  uint32_t i = 0;
  for (; i < limit() && g_handles[i].in_use != 0; ++i) {
    if (g_handles[i].entry == e) {
      *out = 16 + i;
      return 0;
    }
  }
  if (i == limit()) {
    log_code(0x05000001);
    return -6;
  }
  g_handles[i] = {1, reinterpret_cast<uintptr_t>(dev), e};
  *out = 16 + i;
  return 0;
}

// Appends n records to the table in memory, then zeroes their space if asked, then writes the
// table. The caller must hold the listener l; it is released here on both the refused and the
// accepted path, so the caller must not touch it afterwards.
int32_t zazez_rpmb_ptbl_add(device_record *dev, uint32_t n, const add_record *recs,
                            sekra_listener *l, uint32_t zero_fill, uint32_t from_list) {
  // A refused record refuses the whole call: the records appended before
  // it are taken out again, so the table, its used count and the free count
  // stay in step.
  const uint32_t count0 = count(), used0 = used();
  // A record is counted before its owner is known, so the loop up to count() also clears the entry
  // that was being filled. Code 0 refuses without a log line.
  auto refuse = [&](uint32_t code, int32_t err) {
    if (code != 0) log_code(code);
    for (uint32_t k = count0; k < count() && k < limit(); ++k) std::memset(entry(k), 0, 16);
    set_tbl32(12, count0);
    set_tbl32(8, used0);
    sekra_listener_release(l);
    return err;
  };
  if (dev == nullptr || (recs == nullptr && n != 0) || n > limit() || dev->initialised != 1) {
    return refuse(0x05000013, -2);
  }
  uint64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += recs[i].size;
  // Both sums are formed in 64 bits, so that the 32-bit comparisons on the next line cannot wrap.
  if (sum > 0xFFFFFFFFull || uint64_t{count()} + n > 0xFFFFFFFFull) return refuse(0x05000013, -2);
  if (count() + n > limit() || sum > dev->free) return refuse(0x05000014, -2);
  const uint32_t first_new = count();
  // New partitions follow the allocated space (emptied entries are not
  // reused, and a trailing emptied entry has no start to follow).
  const uint32_t new_start = first_sector() + used();
  bool all_dpc = true;
  for (uint32_t i = 0; i < n; ++i) {
    const add_record &r = recs[i];
    if (count() >= limit()) return refuse(0x05000015, -2);
    // Records added earlier in this call are already counted, so a duplicate id within one list is
    // refused as well.
    for (uint32_t k = 0; k < count(); ++k) {
      uint32_t id = 0;
      std::memcpy(&id, entry(k), 4);
      if (id == r.id) return refuse(0x05000016, -19);
    }
    if (r.id == 0 && (from_list != 0 || g_internal == 0)) return refuse(0x05000071, -2);
    uint8_t *e = entry(count());
    std::memset(e, 0, 16);
    // used() grows with each record, so partitions lie back to back. With format 0x200 and 100
    // sectors used, a record of 20 sectors starts at 108 and the next one at 128.
    const uint32_t start = first_sector() + used();
    put_le32(e, r.id);
    e[4] = static_cast<uint8_t>(start);
    e[5] = static_cast<uint8_t>(start >> 8);
    e[6] = static_cast<uint8_t>(r.size);
    e[7] = static_cast<uint8_t>(r.size >> 8);
    set_tbl32(12, count() + 1);
    set_tbl32(8, used() + r.size);
    if (from_list != 0) {
      if (r.name == nullptr) return refuse(0, -2);
      size_t len = 0;
      while (len < 36 && r.name[len] != 0) ++len;
      if (len >= 36) return refuse(0, -2);
      // A record named "dpc" gets no owner: its owner bytes stay zero. For other names the app
      // identity is looked up and stored.
      if (std::strcmp(r.name, "dpc") != 0) {
        all_dpc = false;
        if (sekra_app_name_to_id(r.name, e + 8, 8) != 0) return refuse(0, -20);
      }
    } else {
      all_dpc = false;
      // The calling app becomes the owner of a partition it adds itself. For a kernel-internal
      // call the owner bytes stay zero.
      if (g_internal == 0) {
        const int32_t rc = caller_id(e + 8);
        if (rc != 0) return refuse(0, rc);
      }
    }
  }
  sekra_listener_release(l);
  // A list that is empty or holds only "dpc" records starts from -1, which skips the table write
  // and takes the additions back below. With zero_fill set, the result of the zeroing replaces
  // that -1. Zeroing comes before the table write, so if it fails, the table on the flash does not
  // list the new partitions.
  int32_t rc = (n == 0 || all_dpc) ? -1 : 0;
  if (zero_fill != 0) rc = zazez_rpmb_zero_sectors(new_start, static_cast<uint32_t>(sum));
  if (rc == 0) {
    if (format() == 0x100) {
      rc = write_table_sector(0);
    } else {
      // Sectors are written from the highest down, and sector 0 last, since it holds the used and
      // entry counts. Adding entries 30..34 writes sector 1, then 0. With no entries at all,
      // count() - 1 wraps and the cap of 3 makes the loop write the whole table.
      uint32_t top = sector_of(count() - 1);
      if (top > 3) top = 3;
      for (uint32_t s = top + 1; s-- > sector_of(first_new) && rc == 0;) rc = write_table_sector(s);
      if (rc == 0 && sector_of(first_new) > 0) rc = write_table_sector(0);
    }
  }
  if (rc == 0) {
    dev->free -= static_cast<uint32_t>(sum);
    return 0;
  }
  log_err(0x05000017, rc);
  // Taking the counts back is enough: entries beyond count() are not looked at, and an add clears
  // an entry before filling it.
  set_tbl32(8, used() - static_cast<uint32_t>(sum));
  set_tbl32(12, count() - n);
  return rc;
}

// Asks the normal world for its partition list and adds the records to the table. A record has 40
// bytes: the name in 0..31, the id at 32 and the size at 36, of which 16 bits are used.
int32_t zazez_rpmb_ptbl_sync(uint32_t zero_fill) {
  sekra_listener *l = nullptr;
  if (sekra_listener_acquire(SEKRA_LISTENER_RPMB, &l) != 0) {
    log_code(0x05000018);
    return -1;
  }
  uint8_t *buf = sekra_listener_buffer_ptr(l);
  const uint64_t len = sekra_listener_get_buffer_len(l);
  // The answer's four header words take 16 bytes.
  if (len <= 15) {
    sekra_listener_release(l);
    log_code(0x05000052);
    return -2;
  }
  put_le32(buf, 0x104);
  put_le32(buf + 4, 256);
  put_le32(buf + 8, 3);
  sekra_listener_send_request(l, zazez_smc_result_ptr());
  const uint32_t status = le32(buf + 4), n = le32(buf + 8), off = le32(buf + 12);
  if (status != 0) {
    log_status(0x05000019, status);
    sekra_listener_release(l);
    return -1;
  }
  // off is compared with len first, so len - off cannot wrap. With a buffer of 4096 bytes and off
  // 16, 102 records (4080 bytes) fit and 103 do not.
  if (le32(buf) != 0x104 || n > limit() || off > len || uint64_t{n} * 40 > len - off) {
    log_code(0x05000019);
    sekra_listener_release(l);
    return -2;
  }
  // Names are copied out because the add releases the listener and its buffer. 127 is the largest
  // value limit() can give.
  add_record recs[127];
  char names[127][36];
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *r = buf + off + 40 * i;
    std::memcpy(names[i], r, 36);
    recs[i] = {le32(r + 32), le32(r + 36) & 0xFFFF, names[i]};
    // The id overlaps the name's last four bytes; the name must end before.
    bool terminated = false;
    for (uint32_t k = 0; k < 32 && !terminated; ++k) terminated = names[i][k] == 0;
    if (!terminated) names[i][35] = 'x';  // refused as too long when added
  }
  return zazez_rpmb_ptbl_add(&g_dev, n, recs, l, zero_fill, 1);
}

// Used only before initialised is set, so a later zazez_rpmb_init() starts again from the
// beginning.
int32_t fail_init(int32_t err) {
  log_err(0x0500001d, err);
  std::memset(g_dev.table, 0, kTableBytes);
  return err;
}

}  // namespace

bool zazez_rpmb_cached_size(uint32_t *size) {
  if (g_dev.initialised != 1) return false;
  *size = g_dev.size;
  return true;
}

void zazez_rpmb_set_kernel_internal(uint8_t on) { g_internal = on; }

// Brings the device up once; later calls just return handle 1. The steps are size query, key check
// or provisioning, reading the table, and replacing a table that is foreign or empty.
int32_t zazez_rpmb_init(uint32_t kind, uint32_t, uint64_t *out) {
  if (kind != 3 || out == nullptr) return -2;
  if (g_dev.initialised == 1) {
    *out = 1;
    return 0;
  }
  uint32_t size = 0;
  int32_t rc = zazez_rpmb_query_device(&size, 2);
  if (rc == -5) rc = zazez_rpmb_query_device(&size, 1);
  if (rc != 0) return fail_init(rc);
  uint32_t zero_fill = 0;
  rc = zazez_rpmb_check_key_status();
  bool fresh = false;
  // -14 leads to provisioning a key, unless the OEM option forbids it. Nothing is read afterwards:
  // the table starts out as zeros.
  if (rc == -14) {
    if (zazez_oem_rpmb_autoprovisioning_disabled() == 1) {
      log_err(0x0500001c, -21);
      return fail_init(-21);
    }
    rc = zazez_rpmb_provision_key(0);
    log_err(0x0500001c, rc);
    if (rc != 0) return fail_init(-14);
    std::memset(g_dev.table, 0, kTableBytes);
    fresh = true;
  } else if (rc != 0) {
    return fail_init(rc);
  }
  if (!fresh) {
    if (zazez_rpmb_key_fuse_set() == 0 && zazez_rpmb_fuse_state() == 1) {
      rc = zazez_rpmb_key_fuse_blow();
      if (rc != 0) {
        log_err(0x0500001a, rc);
        return fail_init(-1);
      }
    }
    // One frame is a complete format 0x100 table. Format 0x200 needs all 8 frames, 8 * 256 = 2048
    // bytes.
    rc = zazez_rpmb_read_sectors(0, 1, g_dev.table);
    if (rc != 0) return fail_init(rc);
    const bool magic = tbl32(0) == ZAZEZ_RPMB_TABLE_MAGIC;
    if (!(magic && format() == 0x100)) {
      if (magic && format() == 0x200) {
        rc = zazez_rpmb_read_sectors(0, 8, g_dev.table);
        if (rc != 0) return fail_init(rc);
      }
      zero_fill = (tbl32(0) != 0 && format() != 0) ? 1 : 0;
    }
  }
  // These must be set before the sync below, as zazez_rpmb_ptbl_add() refuses a device that is not
  // initialised.
  g_dev.kind = 3;
  g_dev.initialised = 1;
  g_dev.size = size;
  const bool table_ok = tbl32(0) == ZAZEZ_RPMB_TABLE_MAGIC;
  if (table_ok && used() != 0 && format() == 0x100) {
    g_small = true;
    // free leaves out the table area and the used sectors: of 1000 sectors with 200 used, 799
    // remain here and 792 with format 0x200.
    g_dev.free = size - used() - 1;
  } else if (table_ok && used() != 0 && format() == 0x200) {
    g_dev.free = size - 8 - used();
  } else if (!table_ok || used() == 0) {
    // A fresh table (foreign data or an empty table is not kept).
    std::memset(g_dev.table, 0, kTableBytes);
    set_tbl32(0, ZAZEZ_RPMB_TABLE_MAGIC);
    set_tbl32(4, 0x200);
    g_dev.free = size - 8;
    zazez_rpmb_ptbl_sync(zero_fill);
  }
  *out = 1;
  return 0;
}

int32_t zazez_rpmb_open_partition(const uint64_t *device, uint32_t id, uint64_t *out) {
  if (!device_ok(device) || out == nullptr) return -2;
  if (id == 0 && g_internal == 0) {
    log_code(0x05000071);
    return -2;
  }
  for (uint32_t i = 0; i < count() && i < limit(); ++i) {
    uint8_t *e = entry(i);
    // An emptied entry reads as id 0, so without this test a kernel open of partition 0 could
    // match one.
    if (entry_empty(e) || le32(e) != id) continue;
    uint8_t who[8];
    if (g_internal == 0) {
      const int32_t rc = caller_id(who);
      if (rc != 0) return rc;
      if (std::memcmp(who, e + 8, 8) != 0) {
        log_code(0x05000054);
        return -22;
      }
    }
    return zazez_rpmb_alloc_handle(&g_dev, i, out);
  }
  log_code(0x0500001e);
  return -4;
}

int32_t zazez_rpmb_add_partition(const uint64_t *device, uint32_t id, uint32_t sectors) {
  if (!device_ok(device)) return -2;
  sekra_listener *l = nullptr;
  if (sekra_listener_acquire(SEKRA_LISTENER_RPMB, &l) != 0) {
    log_code(0x0500004e);
    return -1;
  }
  // The size is cut to the 16 bits an entry can store: 0x10005 becomes 5.
  const add_record r{id, sectors & 0xFFFF, nullptr};
  return zazez_rpmb_ptbl_add(&g_dev, 1, &r, l, 1, 0);
}

int32_t zazez_rpmb_get_device_info(const uint64_t *device, uint8_t *out) {
  if (!device_ok(device) || out == nullptr) return -2;
  put_le32(out, 3);
  put_le32(out + 20, 512);
  put_le32(out + 24, g_dev.size);
  put_le32(out + 28, g_dev.free);
  return 0;
}

int32_t zazez_rpmb_get_partition_info(const uint64_t *handle, uint8_t *out) {
  const handle_slot *s = slot_of(handle);
  if (s == nullptr || out == nullptr) return -2;
  put_le32(out, 3);
  put_le32(out + 20, 512);
  std::memcpy(out + 24, entry_of(s) + 6, 2);
  out[26] = out[27] = 0;
  return 0;
}

namespace {

// start and n count 512-byte sectors within the partition, while the frame layer takes 256-byte
// frames, hence 2 * n. For a partition of 16 sectors, start 12 with n 4 passes and n 5 gives -2;
// the 64-bit sum keeps a huge n from wrapping past the test.
int32_t block_io(const uint64_t *handle, uint32_t start, uint32_t n, void *buf, const void *in,
                 bool write) {
  const handle_slot *s = slot_of(handle);
  if (s == nullptr) return -2;
  const uint8_t *e = entry_of(s);
  const uint32_t pstart = static_cast<uint32_t>(e[4] | (e[5] << 8));
  const uint32_t psize = static_cast<uint32_t>(e[6] | (e[7] << 8));
  if (start >= psize || uint64_t{start} + n > psize) return -2;
  const int32_t rc = check_owner(e, write ? 0x05000056 : 0x05000055);
  if (rc != 0) return rc;
  return write ? zazez_rpmb_write_sectors(pstart + start, 2 * n, in, 0)
               : zazez_rpmb_read_sectors(pstart + start, 2 * n, buf);
}

}  // namespace

int32_t zazez_rpmb_read_blocks(const uint64_t *handle, uint32_t start, uint32_t n, void *buffer) {
  if (buffer == nullptr) return -2;
  return block_io(handle, start, n, buffer, nullptr, false);
}

int32_t zazez_rpmb_write_blocks(const uint64_t *handle, uint32_t start, uint32_t n,
                                const void *buffer) {
  if (buffer == nullptr) return -2;
  return block_io(handle, start, n, nullptr, buffer, true);
}

// Closing removes the partition itself: its table entry is zeroed here and on the flash. Only the
// last entry gives its sectors back; an earlier one stays counted as a hole.
int32_t zazez_rpmb_close_partition(const uint64_t *handle) {
  handle_slot *s = slot_of(handle);
  if (s == nullptr) return -2;
  uint8_t *e = entry_of(s);
  const int32_t rc = check_owner(e, 0x05000054);
  if (rc != 0) return rc;
  const auto off = static_cast<uint64_t>(e - g_dev.table);
  if (off < 16 || (off - 16) % 16 != 0 || (off - 16) / 16 >= count()) return -2;
  const uint32_t i = static_cast<uint32_t>((off - 16) / 16);
  const uint32_t size = static_cast<uint32_t>(e[6] | (e[7] << 8));
  const bool last = i + 1 == count();
  if (last) {
    set_tbl32(8, used() - size);
    set_tbl32(12, i);
  }
  std::memset(e, 0, 16);
  int32_t w = write_table_sector(format() == 0x100 ? 0 : sector_of(i));
  // The counts live in sector 0, so removing a last entry that lies in a later sector needs a
  // second write.
  if (w == 0 && last && format() != 0x100 && i > 30) w = write_table_sector(0);
  if (last && w == 0) g_dev.free += size;
  *s = {};
  return 0;
}

int32_t zazez_rpmb_erase() {
  if (zazez_rpmb_fuse_state() == 1) {
    log_code(0x05000024);
    return -1;
  }
  if (g_dev.initialised != 1) {
    uint64_t h = 0;
    const int32_t rc = zazez_rpmb_init(3, 0, &h);
    if (rc != 0) {
      log_err(0x05000025, rc);
      return rc;
    }
  }
  // size - free is the table area plus the used sectors, so the table itself is zeroed too. With
  // 1000 sectors and 792 free, that is 208.
  const int32_t rc = zazez_rpmb_zero_sectors(0, g_dev.size - g_dev.free);
  if (rc != 0) return rc;
  std::memset(&g_dev, 0, sizeof(g_dev));
  // 300 bytes are the 15 slots a small table can use, 20 bytes each. The slots point into the
  // table just cleared.
  std::memset(g_handles, 0, g_small ? 300 : sizeof(g_handles));
  return 0;
}

void zazez_rpmb_reset() {
  std::memset(&g_dev, 0, sizeof(g_dev));
  std::memset(g_handles, 0, sizeof(g_handles));
  g_small = false;
  g_internal = 0;
  zazez_rpmb_frame_reset();
}

/*
 * Turns the storage system calls into calls of the RPMB partition layer and the version counters.
 * Each handler receives the raw 64-bit arguments in a, has the app's pointers checked by arg_ok(),
 * and returns -1 if one is refused. Handles, names and records are copied into kernel variables
 * before use, while block data and the info structures go directly between the app's buffer and
 * the layer below. The negative number given to the check is the system call's own and serves the
 * log line.
 */
#include "secure/kernel/boot/storage/storage_syscalls.h"

#include <cstring>

#include "secure/kernel/boot/storage/counter.h"
#include "secure/kernel/boot/storage/rpmb.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/syscall.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/port/port.h"

namespace {

// One pointer argument: true when the kernel may use it for that access; a
// refusal is logged.
bool arg_ok(int32_t number, uint64_t address, uint64_t length, uint32_t access) {
  // A null address with a nonzero length is refused without asking the buffer check, so a null
  // pointer to a fixed-size argument ends the call with -1.
  if (address == 0 && length != 0) {
    zazez_log(3, "(%x %lx %lx %lx %lx)", 0x04000064u,
              static_cast<unsigned long>(static_cast<int64_t>(number)), 0ul,
              static_cast<unsigned long>(length), static_cast<unsigned long>(access));
    return false;
  }
  if (sekra_check_user_buffer(address, length, zazez_thread_current(), access, 3) == 0) return true;
  zazez_log(3, "(%x %lx %lx %lx %lx)", 0x04000064u,
            static_cast<unsigned long>(static_cast<int64_t>(number)),
            static_cast<unsigned long>(address), static_cast<unsigned long>(length),
            static_cast<unsigned long>(access));
  return false;
}

// Does no checking of its own: arg_ok() must have accepted the same address and length first. Null
// stays null instead of being translated.
template <typename T>
T *ptr(uint64_t address, uint64_t length) {
  return address == 0 ? nullptr : static_cast<T *>(zazez_port_virt_ptr(address, length));
}

// An 8-byte handle passed by reference, copied in.
bool handle_in(int32_t number, uint64_t address, uint64_t *out) {
  if (!arg_ok(number, address, 8, SEKRA_ACCESS_R)) return false;
  std::memcpy(out, ptr<const void>(address, 8), 8);
  return true;
}

}  // namespace

int32_t sekra_sys_rpmb_init(const uint64_t *a, uint32_t *) {
  if (!arg_ok(-35, a[2], 8, SEKRA_ACCESS_W)) return -1;
  uint64_t h = 0;
  const int32_t rc = zazez_rpmb_init(static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]),
                                     a[2] != 0 ? &h : nullptr);
  // The app's variable is written only on success, so a failed call leaves it as it was.
  if (a[2] != 0 && rc == 0) std::memcpy(ptr<void>(a[2], 8), &h, 8);
  return rc;
}

int32_t sekra_sys_rpmb_open_partition(const uint64_t *a, uint32_t *) {
  uint64_t dev = 0, h = 0;
  // The tests run left to right, so a refused handle ends the call before the output pointer is
  // looked at.
  if (!handle_in(-36, a[0], &dev) || !arg_ok(-36, a[2], 8, SEKRA_ACCESS_W)) return -1;
  const int32_t rc =
      zazez_rpmb_open_partition(&dev, static_cast<uint32_t>(a[1]), a[2] != 0 ? &h : nullptr);
  if (a[2] != 0 && rc == 0) std::memcpy(ptr<void>(a[2], 8), &h, 8);
  return rc;
}

int32_t sekra_sys_rpmb_add_partition(const uint64_t *a, uint32_t *) {
  uint64_t dev = 0;
  if (!handle_in(-37, a[0], &dev)) return -1;
  return zazez_rpmb_add_partition(&dev, static_cast<uint32_t>(a[1]),
                                  static_cast<uint32_t>(a[2] & 0xFFFF));
}

int32_t sekra_sys_rpmb_get_device_info(const uint64_t *a, uint32_t *) {
  uint64_t dev = 0;
  if (!handle_in(-38, a[0], &dev) || !arg_ok(-38, a[1], 32, SEKRA_ACCESS_W)) return -1;
  // The layer below fills the app's buffer directly. It writes bytes 0..3 and 20..31 of the 32 and
  // leaves the rest untouched.
  return zazez_rpmb_get_device_info(&dev, ptr<uint8_t>(a[1], 32));
}

int32_t sekra_sys_rpmb_get_partition_info(const uint64_t *a, uint32_t *) {
  uint64_t h = 0;
  if (!handle_in(-39, a[0], &h) || !arg_ok(-39, a[1], 28, SEKRA_ACCESS_W)) return -1;
  return zazez_rpmb_get_partition_info(&h, ptr<uint8_t>(a[1], 28));
}

int32_t sekra_sys_rpmb_read_blocks(const uint64_t *a, uint32_t *) {
  uint64_t h = 0;
  // Only the low 32 bits of the count are used, both here and in the call below, so the checked
  // length matches the transfer. The product is formed in 64 bits: a count of 0x800000 gives
  // 0x100000000 bytes, which 32 bits would turn into 0.
  const uint64_t bytes = (a[2] & 0xFFFFFFFFu) * 512;
  if (!handle_in(-40, a[0], &h) || !arg_ok(-40, a[3], bytes, SEKRA_ACCESS_W)) return -1;
  return zazez_rpmb_read_blocks(&h, static_cast<uint32_t>(a[1]), static_cast<uint32_t>(a[2]),
                                ptr<void>(a[3], bytes));
}

int32_t sekra_sys_rpmb_write_blocks(const uint64_t *a, uint32_t *) {
  uint64_t h = 0;
  const uint64_t bytes = (a[2] & 0xFFFFFFFFu) * 512;
  // The app's buffer is the source here, so read access is enough.
  if (!handle_in(-41, a[0], &h) || !arg_ok(-41, a[3], bytes, SEKRA_ACCESS_R)) return -1;
  return zazez_rpmb_write_blocks(&h, static_cast<uint32_t>(a[1]), static_cast<uint32_t>(a[2]),
                                 ptr<const void>(a[3], bytes));
}

// The 58-byte record is copied into the kernel, handled there and copied
// back, so the app cannot change it while the kernel works on it.
int32_t sekra_sys_rpmb_wp_config_read(const uint64_t *a, uint32_t *) {
  // The record is both input and output, hence read and write access.
  if (!arg_ok(-42, a[0], ZAZEZ_RPMB_WP_RECORD, SEKRA_ACCESS_RW)) return -1;
  uint8_t rec[ZAZEZ_RPMB_WP_RECORD];
  std::memcpy(rec, ptr<const void>(a[0], sizeof(rec)), sizeof(rec));
  const int32_t rc = zazez_rpmb_wp_config_read(rec);
  // Copied back whatever the result, so the app also sees the record after a failure.
  std::memcpy(ptr<void>(a[0], sizeof(rec)), rec, sizeof(rec));
  return rc;
}

int32_t sekra_sys_rpmb_wp_config_write(const uint64_t *a, uint32_t *) {
  if (!arg_ok(-43, a[0], ZAZEZ_RPMB_WP_RECORD, SEKRA_ACCESS_R)) return -1;
  // Write protection of the storage device concerns every user of it.
  if (sekra_current_app_has_privilege(SEKRA_PRIV_RPMB_WP_CONFIG) == 0) {
    zazez_log(3, "(%x)", 0x05000072u);
    return -1;
  }
  uint8_t rec[ZAZEZ_RPMB_WP_RECORD];
  std::memcpy(rec, ptr<const void>(a[0], sizeof(rec)), sizeof(rec));
  const int32_t rc = zazez_rpmb_wp_config_write(rec);
  std::memcpy(ptr<void>(a[0], sizeof(rec)), rec, sizeof(rec));
  return rc;
}

int32_t sekra_sys_rpmb_close_partition(const uint64_t *a, uint32_t *) {
  uint64_t h = 0;
  if (!handle_in(-44, a[0], &h)) return -1;
  return zazez_rpmb_close_partition(&h);
}

// ---------------------------------------------------------------------------
// Version counters. Names are 32 bytes, copied in.

int32_t sekra_sys_counter_set_dir(const uint64_t *a, uint32_t *) {
  const uint64_t size = a[1] & 0xFFFFFFFFu;
  // Null is refused here even with size 0, which arg_ok() by itself would pass on to the buffer
  // check.
  if (a[0] == 0 || !arg_ok(-83, a[0], size, SEKRA_ACCESS_R)) return -1;
  // The directory decides where every app's counters live: only an app
  // granted it names it.
  if (sekra_current_app_has_privilege(SEKRA_PRIV_COUNTER_DIR) == 0) {
    zazez_log(3, "(%x)", 0x0fffffd6u);
    // A missing privilege gives 1, unlike the -1 for a bad pointer.
    return 1;
  }
  // The extra byte keeps the path terminated: a name of 128 bytes fills 0..127 and byte 128 stays
  // zero.
  char path[129] = {};
  // A longer name is not copied at all. The counter code gets an empty path with the length 129
  // and decides the result.
  if (size > 128) return zazez_counter_set_dir(path, 129);
  if (size != 0) std::memcpy(path, ptr<const void>(a[0], size), size);
  return zazez_counter_set_dir(path, static_cast<uint32_t>(size));
}

namespace {
// When this returns true, out has been filled: arg_ok() refuses a null address for 32 bytes.
bool name_in(int32_t number, uint64_t address, uint8_t out[32]) {
  if (!arg_ok(number, address, 32, SEKRA_ACCESS_R)) return false;
  if (address != 0) std::memcpy(out, ptr<const void>(address, 32), 32);
  return true;
}
}  // namespace

int32_t sekra_sys_counter_create(const uint64_t *a, uint32_t *) {
  uint8_t name[32];
  if (!name_in(-56, a[0], name)) return -1;
  return zazez_counter_create(a[0] != 0 ? name : nullptr, a[1]);
}

int32_t sekra_sys_counter_read(const uint64_t *a, uint32_t *) {
  uint8_t name[32];
  if (!name_in(-57, a[0], name) || !arg_ok(-57, a[1], 8, SEKRA_ACCESS_W)) return -1;
  // v starts at 0 and is copied out even when the read fails, so the app never receives leftover
  // stack contents.
  uint64_t v = 0;
  const int32_t rc = zazez_counter_read(a[0] != 0 ? name : nullptr, a[1] != 0 ? &v : nullptr);
  if (a[1] != 0) std::memcpy(ptr<void>(a[1], 8), &v, 8);
  return rc;
}

int32_t sekra_sys_counter_increment(const uint64_t *a, uint32_t *) {
  uint8_t name[32];
  if (!name_in(-58, a[0], name)) return -1;
  return zazez_counter_increment(a[0] != 0 ? name : nullptr);
}

int32_t sekra_sys_counter_delete(const uint64_t *a, uint32_t *) {
  uint8_t name[32];
  if (!name_in(-59, a[0], name)) return -1;
  return zazez_counter_delete(a[0] != 0 ? name : nullptr);
}

// Like the counter read, this stores a value whatever the result; v is 0 unless the counter code
// sets it.
int32_t sekra_sys_counter_get_generation(const uint64_t *a, uint32_t *) {
  if (!arg_ok(-96, a[0], 8, SEKRA_ACCESS_W)) return -1;
  uint64_t v = 0;
  const int32_t rc = zazez_counter_get_generation(a[0] != 0 ? &v : nullptr);
  if (a[0] != 0) std::memcpy(ptr<void>(a[0], 8), &v, 8);
  return rc;
}

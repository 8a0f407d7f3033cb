/*
 * Takes system calls and faults from code running at EL0, runs the matching kernel handler and
 * leaves the answer in the thread's saved registers. sekra_svc_vector copies the trap frame into
 * the current thread, sekra_svc_entry settles waiting, exit and image start-up, and
 * sekra_syscall_dispatch looks the number up in kRows and calls the handler with six argument
 * words. Handlers pass app buffers through check_arg, which accepts ranges tied to the current
 * thread, its shared-buffer slots among them. Registration fills those slots; deregistration or
 * the killing of the app empties them.
 */
#include "secure/kernel/core/syscall.h"

#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/boot/storage/storage_syscalls.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/crypto/ice/ice.h"
#include "secure/kernel/crypto/km/cri_cm.h"
#include "secure/kernel/crypto/ks/fde_keystore.h"
#include "secure/kernel/crypto/ks/keystore.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/monitor/mon_calls.h"
#include "secure/kernel/port/port.h"

int32_t sekra_sys_object_invoke(uint64_t slot, uint64_t op, uint64_t args, uint64_t counts, uint32_t *second);
uint64_t zazez_service_row(uint32_t group, uint32_t row);
uint32_t sekra_sys_seal_data(const char *receiver_name, const uint8_t *payload, uint32_t n, uint8_t *out,
                             uint32_t *out_len);
uint32_t sekra_sys_unseal_data(uint8_t *sender_out, const uint8_t *sealed, uint32_t len, uint8_t *out,
                               uint32_t *out_len);
int32_t sekra_sys_channel_write(const void *buf, uint32_t length, const char *name, uint32_t name_size);
int32_t sekra_sys_channel_read(void *out, uint32_t *length, const char *name, uint32_t name_size, char *writer,
                               uint32_t writer_size);

namespace {

// One word for the whole kernel, not one per thread: what one app stores through
// h_set_kernel_word, another app reads through h_get_kernel_word. It starts at 0 and is not reset
// when an app ends.
uint32_t g_kernel_word = 0;

constexpr uint64_t kSocReg = 0x000A6080;
constexpr uint64_t kShareLimit = 0x1000000000ull;  // 64 GB
constexpr uint64_t k2M = 0x200000;

// The number is negative, so it is widened through int64_t first: -1 shows up in the log as a
// full-width ffffffffffffffff and not as ffffffff.
void log_refused(int32_t number, uint64_t address, uint64_t length, uint32_t access) {
  zazez_log(3, "(%x %lx %lx %lx %lx)", 0x04000064u, static_cast<unsigned long>(static_cast<int64_t>(number)),
            static_cast<unsigned long>(address), static_cast<unsigned long>(length),
            static_cast<unsigned long>(access));
}

// Compares without ever forming a + len, which could wrap. The first two tests must come first, as
// they keep both subtractions from going below zero. With base 0x1000 and size 0x100, a = 0x10F0
// and len = 0x10 fits (0xF0 <= 0xF0), while len = 0x20 does not (0xF0 > 0xE0).
bool inside(uint64_t a, uint64_t len, uint64_t base, uint64_t size) {
  return a >= base && len <= size && a - base <= size - len;
}

// One pointer argument: true when the kernel may use it; a refusal is logged.
bool check_arg(int32_t number, uint64_t address, uint64_t length, uint32_t access, uint32_t mask = 3) {
  // The default mask of 3 admits the app's own ranges (bit 0) and its registered shared buffers
  // (bit 1); a caller that wants only the app's own memory passes 1. A zero length is accepted for
  // every address, null included, so handlers that need a real pointer test for 0 themselves.
  if (sekra_check_user_buffer(address, length, zazez_thread_current(), access, mask) == 0) return true;
  log_refused(number, address, length, access);
  return false;
}

template <typename T>
T *user_ptr(uint64_t address, uint64_t length) {
  // This only translates the address and checks nothing. Call it after check_arg has accepted the
  // same range; an app address of 0 becomes a null pointer.
  return address == 0 ? nullptr : static_cast<T *>(zazez_port_virt_ptr(address, length));
}

// The argument checks and kernel-mode marks of the numbers handled here.
// A handler gets the argument words; *second is the x1 value.
using handler_fn = int32_t (*)(const uint64_t *a, uint32_t *second);

// One row of kRows. When kernel_mode is set, the dispatcher sets the thread's own kernel_mode mark
// before the handler and clears it after the handler returns.
struct call_row {
  int32_t number;
  handler_fn handler;
  bool kernel_mode;
};

int32_t h_register_shared(const uint64_t *a, uint32_t *) {
  return sekra_sys_register_shared_buf(a[0], static_cast<uint32_t>(a[1]));
}
int32_t h_deregister_shared(const uint64_t *a, uint32_t *) { return sekra_sys_deregister_shared_buf(a[0]); }

// Address and size must both match a registration exactly; a part of a buffer is not found. The
// size test skips free slots, which are all zero and would otherwise match a request for address 0
// and size 0.
sekra_shared_buf *find_slot(uint64_t address, uint32_t size) {
  zazez_thread *t = zazez_thread_current();
  for (sekra_shared_buf &s : t->shared) {
    if (s.size != 0 && s.address == address && s.size == size) return &s;
  }
  return nullptr;
}

int32_t sekra_sys_prep_shared_buf_for_ns_read(const uint64_t *a, uint32_t *) {
  if (find_slot(a[0], static_cast<uint32_t>(a[1])) == nullptr) return -1;
  // Cached writes have to reach memory before the normal world reads the buffer. The slot lookup
  // above limits this maintenance to buffers which the calling app has registered.
  zazez_dcache_flush_region(a[0], static_cast<uint32_t>(a[1]));
  return 0;
}
int32_t sekra_sys_prep_shared_buf_for_secure_read(const uint64_t *a, uint32_t *) {
  if (find_slot(a[0], static_cast<uint32_t>(a[1])) == nullptr) return -1;
  // Drops cached lines so that the next read fetches what the normal world wrote to memory. Data
  // the app has written but not yet flushed can be lost here, so the order of the two preparation
  // calls matters to the app.
  zazez_dcache_inval_region(a[0], static_cast<uint32_t>(a[1]));
  return 0;
}
int32_t h_read_soc_reg(const uint64_t *a, uint32_t *) {
  // One register address is accepted and the others answer -1, so the app cannot use this call to
  // read device registers of its choice.
  if (a[0] != kSocReg) return -1;
  return static_cast<int32_t>(zazez_port_mmio_read32(kSocReg));
}
int32_t h_set_kernel_word(const uint64_t *a, uint32_t *) {
  g_kernel_word = static_cast<uint32_t>(a[0]);
  return 0;
}
int32_t h_get_kernel_word(const uint64_t *, uint32_t *) { return static_cast<int32_t>(g_kernel_word); }
int32_t h_abort(const uint64_t *, uint32_t *) {
  zazez_log(5, "(%x)", 0x04000019u);
  // Control does not come back from here, which is why the handler has no return value of its own.
  sekra_kill_current_app();
}
int32_t h_object_invoke(const uint64_t *a, uint32_t *second) {
  return sekra_sys_object_invoke(a[0], a[1], a[2], a[3], second);
}
int32_t sekra_sys_thread_return(const uint64_t *, uint32_t *) {
  zazez_thread *t = zazez_thread_current();
  // Returning from the thread is accepted only once teardown is set; with teardown still 0 it is
  // treated as a fault and the app is killed. The accepted path ends the thread here as well, so
  // the dispatcher never writes a result for it.
  if (t->teardown == 0) sekra_app_fault(0x04000071);
  zazez_thread_exit(ZAZEZ_THREAD_KILLED);
}
int32_t h_nop(const uint64_t *, uint32_t *) { return 0; }
// Numbers -34 to -1 call fixed positions of the kernel service tables.
template <typename Fn>
Fn *service(uint32_t group, uint32_t row) {
  // The row is a plain number turned into a function pointer, so the compiler cannot check the
  // signature. The type given at each use has to match the function at that group and row, and
  // reordering a service table means changing the pairs used below.
  return reinterpret_cast<Fn *>(zazez_service_row(group, row));
}

int32_t h_prng(const uint64_t *a, uint32_t *) {
  if (!check_arg(SEKRA_SYSCALL_PRNG_GETDATA, a[0], a[1], SEKRA_ACCESS_W)) return -1;
  // A request for no bytes succeeds without calling the service. The check above accepts a zero
  // length with whatever address, so the pointer may be unusable at this point.
  if (a[1] == 0) return 0;
  return static_cast<int32_t>(service<uint32_t(void *, uint32_t)>(4, 13)(
      user_ptr<void>(a[0], a[1]), static_cast<uint32_t>(a[1])));
}
// -31: the crypto query of group 4 row 14.
int32_t h_crypto_query_31(const uint64_t *a, uint32_t *) {
  return service<uint8_t(uint8_t)>(4, 14)(static_cast<uint8_t>(a[0]));
}
// -9 (bit, out byte, flag) and -10 (bit): the security feature bits of
// group 5 rows 2 and 3. The bit is read into a kernel copy.
int32_t h_get_feature_bit(const uint64_t *a, uint32_t *) {
  if (!check_arg(SEKRA_SYSCALL_GET_SECURITY_FEATURE_BIT, a[1], 1, SEKRA_ACCESS_W)) return -1;
  uint8_t bit = 0;
  const int32_t rc = service<int32_t(uint32_t, uint8_t *, uint32_t)>(5, 2)(
      static_cast<uint32_t>(a[0]), a[1] != 0 ? &bit : nullptr, static_cast<uint32_t>(a[2]));
  if (rc == 0 && a[1] != 0) *user_ptr<uint8_t>(a[1], 1) = bit;
  return rc;
}
int32_t h_set_feature_bit(const uint64_t *a, uint32_t *) {
  // This row has the shape of a monitor call handler, with a result pointer as its last parameter.
  // No result words are wanted here, so null is passed and only the return value is used.
  return service<int32_t(uint64_t, zazez_smc_result *)>(5, 3)(static_cast<uint32_t>(a[0]), nullptr);
}
// The secure channel: (peer, tag, message, length, out, out length); the
// out length is read as the buffer's size and written back.
int32_t channel_call(int32_t number, const uint64_t *a, bool wrap) {
  // The length word is read and written through its pointer, so it is checked for both and must
  // not be null. It has to pass before its content can be used to check the output buffer.
  if (!check_arg(number, a[5], 4, SEKRA_ACCESS_RW) || a[5] == 0) return -1;
  uint32_t out_len = 0;
  std::memcpy(&out_len, user_ptr<void>(a[5], 4), 4);
  // The length is masked to 32 bits because only 32 bits are handed on below: a[3] = 0x100000010
  // is checked as 0x10 and used as 0x10. The output buffer is checked against the kernel copy
  // out_len, so a later change of the app's word cannot alter the size in use.
  if (!check_arg(number, a[2], a[3] & 0xFFFFFFFFu, SEKRA_ACCESS_R) ||
      !check_arg(number, a[4], out_len, SEKRA_ACCESS_W)) {
    return -1;
  }
  const uint32_t len = static_cast<uint32_t>(a[3]);
  // An empty message or output asks for a translation of one byte, so that the port layer is not
  // given an empty range. The real length, 0, still goes to the channel service.
  const void *msg = user_ptr<void>(a[2], len == 0 ? 1 : len);
  void *out = user_ptr<void>(a[4], out_len == 0 ? 1 : out_len);
  const int32_t rc = wrap ? zazez_secure_channel_wrap(static_cast<uint32_t>(a[0]), a[1], msg, len, out, &out_len)
                          : zazez_secure_channel_unwrap(static_cast<uint32_t>(a[0]), a[1], msg, len, out, &out_len);
  // Written back whatever rc is, so after a failure the app finds the value that the service left
  // in out_len, or its own size if the service did not touch it.
  std::memcpy(user_ptr<void>(a[5], 4), &out_len, 4);
  return rc;
}
// Whole-image decryption of a secure software download: a0 holds the
// image's address, a1 its length; the handler works on kernel copies of
// both, which are written back.
int32_t h_ssd_decrypt_img(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = SEKRA_SYSCALL_SSD_DECRYPT_IMG;
  if (!check_arg(n, a[1], 4, SEKRA_ACCESS_RW) || !check_arg(n, a[0], 8, SEKRA_ACCESS_RW) || a[0] == 0 ||
      a[1] == 0) {
    return -1;
  }
  uint64_t addr = 0;
  uint32_t len = 0;
  std::memcpy(&addr, user_ptr<const void>(a[0], 8), 8);
  std::memcpy(&len, user_ptr<const void>(a[1], 4), 4);
  // The second level of checking: the two words were checked above, and now the image range they
  // describe is checked from the kernel copies. The service gets pointers to those same copies, so
  // it works on the values that passed here.
  if (!check_arg(n, addr, len, SEKRA_ACCESS_RW)) return -1;
  const int32_t rc = static_cast<int32_t>(service<int64_t(uint64_t *, uint32_t *)>(1, 5)(&addr, &len));
  std::memcpy(user_ptr<void>(a[0], 8), &addr, 8);
  std::memcpy(user_ptr<void>(a[1], 4), &len, 4);
  return rc;
}
int32_t h_channel_wrap(const uint64_t *a, uint32_t *) {
  return channel_call(SEKRA_SYSCALL_SECURE_CHANNEL_WRAP, a, true);
}
int32_t h_channel_unwrap(const uint64_t *a, uint32_t *) {
  return channel_call(SEKRA_SYSCALL_SECURE_CHANNEL_UNWRAP, a, false);
}
// Inline-crypto key slots: the storage keys of the whole device, so only
// an app whose signed metadata grants it may touch them.
bool ice_allowed(int32_t number) {
  // The privilege is looked up for the current app, and a refusal is logged with the number of the
  // call. The callers test this before they look at their arguments, so a refused app gets -1
  // whatever it passed.
  if (sekra_current_app_has_privilege(SEKRA_PRIV_ICE_KEY_SLOTS) != 0) return true;
  zazez_log(3, "(%x %lx)", 0x04000083u, static_cast<unsigned long>(static_cast<uint32_t>(number)));
  return false;
}
int32_t h_ice_config(const uint64_t *a, uint32_t *) {
  if (!ice_allowed(SEKRA_SYSCALL_ICE_CONFIG_KEY_SLOT)) return -1;
  return zazez_ice_config_key_slot(static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]),
                                   static_cast<uint8_t>(a[2]), static_cast<uint8_t>(a[3]), static_cast<uint8_t>(a[4]),
                                   static_cast<uint8_t>(a[5]));
}
int32_t h_ice_clear(const uint64_t *a, uint32_t *) {
  if (!ice_allowed(SEKRA_SYSCALL_ICE_CLEAR_KEY_SLOT)) return -1;
  return zazez_ice_clear_key_slot(static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]));
}
int32_t h_pipe_key(const uint64_t *a, uint32_t *) {
  if (!ice_allowed(SEKRA_SYSCALL_CE_PIPE_SET_USER_KEY)) return -1;
  if (!check_arg(SEKRA_SYSCALL_CE_PIPE_SET_USER_KEY, a[4], 64, SEKRA_ACCESS_R) || a[4] == 0) return -1;
  uint8_t record[64];
  // The service works on this copy, so the app cannot change the 64 bytes while they are in use.
  std::memcpy(record, user_ptr<void>(a[4], 64), 64);
  const int32_t rc = zazez_ce_pipe_set_user_key(static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]),
                                                static_cast<uint32_t>(a[2]), static_cast<uint32_t>(a[3]), record);
  std::memset(record, 0, sizeof(record));
  return rc;
}
// Fuse rows: -14 (row, region, out 8 bytes, status 4 bytes), -13 (row,
// data 8 bytes, value, status 4 bytes). The handlers work on kernel copies.
int32_t h_fuse_read(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = SEKRA_SYSCALL_FUSE_READ_ROW;
  if (!check_arg(n, a[2], 8, SEKRA_ACCESS_W) || !check_arg(n, a[3], 4, SEKRA_ACCESS_W) || a[2] == 0 || a[3] == 0) {
    return -1;
  }
  // Both outputs start at zero because they are copied to the app even when the read fails.
  // Without the zeros, a service that returned early would let old stack content through to the
  // app.
  uint32_t row[2] = {}, status = 0;
  const int32_t rc = static_cast<int32_t>(service<int64_t(uint32_t, uint32_t, uint32_t *, uint32_t *)>(5, 7)(
      static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]), row, &status));
  std::memcpy(user_ptr<void>(a[2], 8), row, 8);
  std::memcpy(user_ptr<void>(a[3], 4), &status, 4);
  return rc;
}
int32_t h_fuse_write(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = SEKRA_SYSCALL_FUSE_WRITE_ROW;
  if (!check_arg(n, a[1], 8, SEKRA_ACCESS_R) || !check_arg(n, a[3], 4, SEKRA_ACCESS_W) || a[1] == 0 || a[3] == 0) {
    return -1;
  }
  uint32_t data[2] = {}, status = 0;
  // The data is taken over once, before the service runs, so the value handed on cannot change
  // halfway through the write. The status word goes back to the app for every rc.
  std::memcpy(data, user_ptr<const void>(a[1], 8), 8);
  const int32_t rc = static_cast<int32_t>(service<int64_t(uint32_t, const uint32_t *, uint32_t, uint32_t *)>(5, 6)(
      static_cast<uint32_t>(a[0]), data, static_cast<uint32_t>(a[2]), &status));
  std::memcpy(user_ptr<void>(a[3], 4), &status, 4);
  return rc;
}
int32_t h_reserved_8(const uint64_t *, uint32_t *) { return static_cast<int32_t>(service<int64_t()>(5, 1)()); }
// Key-manager sessions: the app holds its session through a handle of type 3.
constexpr uint32_t kKmHandle = 3;

// Handles are tied to the app by the low 32 bits of its key. Allocation, lookup and release must
// all use this same value, or a handle made in h_km_init would not be found again.
uint64_t owner_key() { return static_cast<uint32_t>(zazez_thread_current()->app_key); }
void *km_object(uint64_t handle) { return sekra_handle_lookup(handle, kKmHandle, owner_key()); }

int32_t h_km_init(const uint64_t *a, uint32_t *) {
  if (!check_arg(SEKRA_SYSCALL_KM_INIT, a[0], 8, SEKRA_ACCESS_W) || a[0] == 0) return -1;
  void *obj = nullptr;
  const int32_t rc = tz_km_init(&obj);
  if (rc != 0) return rc;
  const uint64_t handle = sekra_handle_alloc(obj, kKmHandle, owner_key());
  // Without a handle the app could never name the session again, so the fresh object is given back
  // at once. The handle is written to the app only after both steps have succeeded.
  if (handle == 0) {
    tz_km_deinit(obj);
    return -1;
  }
  std::memcpy(user_ptr<void>(a[0], 8), &handle, 8);
  return 0;
}
int32_t h_km_open(const uint64_t *a, uint32_t *) { return tz_km_open_cm_session(km_object(a[0])); }
int32_t h_km_cmd(const uint64_t *a, uint32_t *) {
  if (!check_arg(SEKRA_SYSCALL_KM_CMD_SERVICE, a[3], a[4], SEKRA_ACCESS_W)) return -1;
  return tz_km_cmd_service(km_object(a[0]), static_cast<uint32_t>(a[1]), static_cast<uint32_t>(a[2]),
                           static_cast<uint32_t>(a[5]), user_ptr<void>(a[3], a[4]), a[4]);
}
int32_t h_km_getkey(const uint64_t *a, uint32_t *) {
  if (!check_arg(SEKRA_SYSCALL_KM_GETKEY, a[1], a[2], SEKRA_ACCESS_W)) return -1;
  return tz_km_getkey(km_object(a[0]), user_ptr<uint8_t>(a[1], a[2]), static_cast<uint32_t>(a[2]),
                      static_cast<uint32_t>(a[3]));
}
int32_t h_km_close(const uint64_t *a, uint32_t *) { return tz_km_close_cm_session(km_object(a[0])); }
int32_t h_km_deinit(const uint64_t *a, uint32_t *) {
  void *obj = km_object(a[0]);
  const int32_t rc = tz_km_deinit(obj);
  // The handle goes away whatever tz_km_deinit returned, so it cannot later lead to an object that
  // has been torn down. When the lookup found nothing there is no handle to free, and the app just
  // gets the service's answer to a null object.
  if (obj != nullptr) sekra_handle_free(a[0], kKmHandle, owner_key());
  return rc;
}

int32_t h_cert_id(const uint64_t *a, uint32_t *) {
  if (!check_arg(SEKRA_SYSCALL_GET_APP_CERT_ID, a[0], a[1], SEKRA_ACCESS_W)) return -1;
  return sekra_get_app_cert_id(user_ptr<uint8_t>(a[0], a[1]), static_cast<uint32_t>(a[1]));
}

// Named message slots. The message buffer of a read and its length word
// are written by the kernel, so they are checked for writing.
int32_t h_channel_write(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = -114;
  // Message and name are checked with their full 64-bit lengths, while the service gets the low 32
  // bits. The part it uses is thus never longer than the part that was checked.
  if (!check_arg(n, a[0], a[1], SEKRA_ACCESS_R) || !check_arg(n, a[2], a[3], SEKRA_ACCESS_R)) return -1;
  return sekra_sys_channel_write(user_ptr<const void>(a[0], a[1]), static_cast<uint32_t>(a[1]),
                                 user_ptr<const char>(a[2], a[3]), static_cast<uint32_t>(a[3]));
}
// Sealed messages: a4 is the output length word (capacity in, length out).
int32_t h_seal(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = -47;
  if (!check_arg(n, a[4], 4, SEKRA_ACCESS_RW)) return -1;
  uint32_t cap = 0;
  // The capacity is read once into cap. The same copy is used to check the output buffer, to
  // translate its address and to tell the service how much room there is.
  if (a[4] != 0) std::memcpy(&cap, user_ptr<const void>(a[4], 4), 4);
  if (!check_arg(n, a[0], 36, SEKRA_ACCESS_R) || !check_arg(n, a[1], a[2], SEKRA_ACCESS_R) ||
      !check_arg(n, a[3], cap, SEKRA_ACCESS_W)) {
    return -1;
  }
  // One byte longer than the 36 that are copied, so the last byte stays 0 and the name is
  // terminated even when the app fills all 36.
  char name[37] = {};
  std::memcpy(name, user_ptr<const void>(a[0], 36), 36);
  const auto rc = sekra_sys_seal_data(name, user_ptr<const uint8_t>(a[1], a[2]), static_cast<uint32_t>(a[2]),
                                      user_ptr<uint8_t>(a[3], cap), &cap);
  // Happens on failure too, so the word then holds whatever the service left in cap.
  std::memcpy(user_ptr<void>(a[4], 4), &cap, 4);
  return static_cast<int32_t>(rc);
}
int32_t h_unseal(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = -48;
  if (!check_arg(n, a[4], 4, SEKRA_ACCESS_RW)) return -1;
  uint32_t cap = 0;
  if (a[4] != 0) std::memcpy(&cap, user_ptr<const void>(a[4], 4), 4);
  // The test of a[1] against 0 is needed in its own right: with a[2] = 0 the buffer check accepts
  // a null address. Here the 36 name bytes are an output, so they are checked for writing, whereas
  // h_seal reads them.
  if (!check_arg(n, a[0], 36, SEKRA_ACCESS_W) || !check_arg(n, a[1], a[2], SEKRA_ACCESS_R) ||
      !check_arg(n, a[3], cap, SEKRA_ACCESS_W) || a[0] == 0 || a[1] == 0) {
    return -1;
  }
  const auto rc = sekra_sys_unseal_data(user_ptr<uint8_t>(a[0], 36), user_ptr<const uint8_t>(a[1], a[2]),
                                        static_cast<uint32_t>(a[2]), user_ptr<uint8_t>(a[3], cap), &cap);
  std::memcpy(user_ptr<void>(a[4], 4), &cap, 4);
  return static_cast<int32_t>(rc);
}

int32_t h_channel_read(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = -115;
  if (!check_arg(n, a[1], 4, SEKRA_ACCESS_RW)) return -1;
  uint32_t count = 0;
  // The length word comes first because it sets how much of the message buffer has to be writable.
  // A count of 0 makes the check of a[0] pass with every address.
  if (a[1] != 0) std::memcpy(&count, user_ptr<const void>(a[1], 4), 4);
  if (!check_arg(n, a[0], count, SEKRA_ACCESS_W) || !check_arg(n, a[2], a[3], SEKRA_ACCESS_R) ||
      !check_arg(n, a[4], a[5], SEKRA_ACCESS_W)) {
    return -1;
  }
  const int32_t rc = sekra_sys_channel_read(user_ptr<void>(a[0], count), a[1] != 0 ? &count : nullptr,
                                            user_ptr<const char>(a[2], a[3]), static_cast<uint32_t>(a[3]),
                                            user_ptr<char>(a[4], a[5]), static_cast<uint32_t>(a[5]));
  // The count goes back for every rc, success or not, just as the sealed calls return their length
  // word.
  if (a[1] != 0) std::memcpy(user_ptr<void>(a[1], 4), &count, 4);
  return rc;
}
// Calls answered by the boot, storage and platform services.
// -245 (input, size, output, size): both buffers checked; nothing is done.
int32_t h_return_zero(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = SEKRA_SYSCALL_RESERVED_245;
  if (!check_arg(n, a[0], a[1], SEKRA_ACCESS_R) || !check_arg(n, a[2], a[3], SEKRA_ACCESS_W))
    return -1;
  return sekra_sys_return_zero(user_ptr<const void>(a[0], a[1]), static_cast<uint32_t>(a[1]),
                               user_ptr<void>(a[2], a[3]), static_cast<uint32_t>(a[3]));
}
// -121 (out byte): whether the RPMB mirror of the version counters is used.
int32_t h_rpmb_counter_on(const uint64_t *a, uint32_t *) {
  if (!check_arg(SEKRA_SYSCALL_IS_RPMB_COUNTER_ON, a[0], 1, SEKRA_ACCESS_W)) return -1;
  uint8_t on = 0;
  // The service writes to a kernel byte, which is then copied out even when rc reports an error;
  // the app reads 0 if the service left the byte alone.
  const int32_t rc = sekra_sys_is_rpmb_counter_on(&on);
  if (a[0] != 0) *user_ptr<uint8_t>(a[0], 1) = on;
  return rc;
}
// -95 (name or 0, name length, property id, output, output size, used size).
int32_t h_get_config_prop(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = SEKRA_SYSCALL_GET_CONFIG_PROP;
  // The name may be left out: with a[0] = 0 its check is skipped, even if a[1] is not 0, and the
  // service gets a null name. The used-size word is not optional, because four bytes at address 0
  // are refused.
  if ((a[0] != 0 && !check_arg(n, a[0], a[1], SEKRA_ACCESS_R)) ||
      !check_arg(n, a[3], a[4], SEKRA_ACCESS_W) || !check_arg(n, a[5], 4, SEKRA_ACCESS_W)) {
    return -1;
  }
  return sekra_sys_get_config_prop(a[0] != 0 ? user_ptr<const char>(a[0], a[1]) : nullptr,
                                   static_cast<uint32_t>(a[1]), static_cast<uint32_t>(a[2]),
                                   user_ptr<void>(a[3], a[4]), static_cast<uint32_t>(a[4]),
                                   user_ptr<uint32_t>(a[5], 4));
}
// -104 (client name, length, index, operation).
int32_t h_crypto_client(const uint64_t *a, uint32_t *) {
  if (!check_arg(SEKRA_SYSCALL_RESERVED_104, a[0], a[1], SEKRA_ACCESS_R)) return -1;
  return zazez_crypto_client_request(user_ptr<const char>(a[0], a[1]), static_cast<uint32_t>(a[1]),
                                     static_cast<uint32_t>(a[2]), static_cast<uint32_t>(a[3]));
}
// -103 (input, length, output, capacity, direction): the buffer cipher with
// the device-derived key. Its lengths are 32-bit: a longer one is refused as
// the cipher refuses a short output.
int32_t h_decrypt_image_seg(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = SEKRA_SYSCALL_DECRYPT_IMAGE_SEG;
  if (!check_arg(n, a[0], a[1], SEKRA_ACCESS_R) || !check_arg(n, a[2], a[3], SEKRA_ACCESS_W))
    return -1;
  // Without this test the casts below would cut the lengths: 0x100000010 would turn into 0x10 and
  // only the first 16 bytes would be processed. The answer is a positive 240, unlike the -1 of a
  // refused pointer.
  if (a[1] > 0xFFFFFFFFu || a[3] > 0xFFFFFFFFu) {
    zazez_log(3, "(%x)", 0x07000218u);
    return 240;
  }
  return zazez_decrypt_image_seg(user_ptr<void>(a[0], a[1]), static_cast<uint32_t>(a[1]),
                                 user_ptr<void>(a[2], a[3]), static_cast<uint32_t>(a[3]),
                                 static_cast<uint32_t>(a[4]));
}
// -75 (out 8 bytes): the secure-state word.
int32_t h_get_secure_state(const uint64_t *a, uint32_t *) {
  if (!check_arg(SEKRA_SYSCALL_GET_SECURE_STATE, a[0], 8, SEKRA_ACCESS_W)) return -1;
  uint64_t word = 0;
  const int32_t rc = tz_get_secure_state(a[0] != 0 ? &word : nullptr);
  // The word reaches the app only on success; after an error its eight bytes stay as they were.
  if (rc == 0 && a[0] != 0) std::memcpy(user_ptr<void>(a[0], 8), &word, 8);
  return rc;
}
// -79: takes three arguments and does nothing.
int32_t h_nop_79(const uint64_t *a, uint32_t *) { return sekra_sys_nop(a[0], a[1], a[2]); }
// Reserved calls that answer -4 after their argument checks.
int32_t h_reserved_in(int32_t n, const uint64_t *a, int32_t (*stub)()) {
  // The buffer is checked although the stub takes no arguments, so a bad pointer is logged and
  // answered with -1 and a good one gets the stub's own answer.
  if (!check_arg(n, a[0], a[1], SEKRA_ACCESS_R)) return -1;
  return stub();
}
int32_t h_reserved_113(const uint64_t *a, uint32_t *) {
  return h_reserved_in(SEKRA_SYSCALL_RESERVED_113, a, sekra_sys_not_supported_113);
}
int32_t h_reserved_77(const uint64_t *a, uint32_t *) {
  return h_reserved_in(SEKRA_SYSCALL_RESERVED_77, a, sekra_sys_not_supported_77);
}
int32_t h_reserved_76(const uint64_t *a, uint32_t *) {
  if (!check_arg(SEKRA_SYSCALL_RESERVED_76, a[0], 1, SEKRA_ACCESS_W)) return -1;
  return sekra_sys_not_supported_76();
}
int32_t h_reserved_78(const uint64_t *a, uint32_t *) {
  return zazez_target_app_op_unsupported(a[0]);
}
int32_t h_reserved_74(const uint64_t *, uint32_t *) { return sekra_sys_not_supported_74(); }
int32_t h_reserved_70(const uint64_t *, uint32_t *) { return sekra_sys_not_supported_70(); }
int32_t h_reserved_61(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = SEKRA_SYSCALL_RESERVED_61;
  for (int i = 0; i < 3; ++i) {
    // The first three arguments must each point to four writable bytes. The loop stops at the
    // first refusal, so at most one refusal is logged per call.
    if (!check_arg(n, a[i], 4, SEKRA_ACCESS_W)) return -1;
  }
  return zazez_target_op_unsupported(a[0]);
}
// The app's key store (-66 unseal, -67 find an entry): a0 is the app's
// 32-byte store record, checked in its own memory only (never a shared
// buffer, which the normal world could change under the handler). Its
// store address and size are taken; the handler gets a kernel record of
// them with a kernel buffer holding the calling app's name as the store's
// name, marked valid. The app's record is left as it was.
struct app_keystore_record {
  // The layout is shared with the app: blob at offset 0, used at 8, capacity at 12, name at 16 and
  // rest at 24, 32 bytes in all. app_keystore takes only blob and used from it.
  uint64_t blob;
  uint32_t used;
  uint32_t capacity;
  uint64_t name;
  uint64_t rest;
};
static_assert(sizeof(app_keystore_record) == 32, "the record is 32 bytes");

// Fills *ks for one call. ks->name points into the caller's name array and ks->blob into the app's
// store, so the array must live as long as *ks is used. Used size and capacity are both set from
// r.used, which is the length that was checked; the record's own capacity plays no part.
// blob_access is write as well as read for unsealing, and read alone for finding.
bool app_keystore(int32_t n, uint64_t record, uint32_t blob_access, char name[32],
                  zazez_keystore *ks, uint64_t *blob_address = nullptr) {
  constexpr uint32_t kOwn = 1;
  if (!check_arg(n, record, 32, SEKRA_ACCESS_RW, kOwn) || record == 0) return false;
  app_keystore_record r{};
  std::memcpy(&r, user_ptr<const void>(record, 32), 32);
  // An empty store has to be refused here, since the buffer check accepts length 0 for every
  // address. The refusal is logged in the same form as a failed check.
  if (r.used == 0) {
    log_refused(n, r.blob, 0, blob_access);
    return false;
  }
  if (!check_arg(n, r.blob, r.used, blob_access, kOwn)) return false;
  // The name with its terminator must fit the 32-byte buffer.
  if (sekra_copy_current_app_name(name, 32) != 0) return false;
  *ks = {user_ptr<uint8_t>(r.blob, r.used), r.used, r.used, name, 1};
  // The app's own address of the store is handed out separately, because ks holds the kernel's
  // pointer to it, which means nothing to the app.
  if (blob_address != nullptr) *blob_address = r.blob;
  return true;
}

int32_t h_keystore_unseal(const uint64_t *a, uint32_t *) {
  char name[32] = {};
  zazez_keystore ks{};
  if (!app_keystore(SEKRA_SYSCALL_KEYSTORE_UNSEAL_ENTRY, a[0], SEKRA_ACCESS_RW, name, &ks))
    return -1;
  return sekra_sys_keystore_unseal(&ks);
}

// -67 (record, 32-byte id, usage word, out data address (8 bytes), out
// length (4 bytes)): the data address is the app's address inside its
// store.
int32_t h_keystore_find(const uint64_t *a, uint32_t *) {
  constexpr int32_t n = SEKRA_SYSCALL_KEYSTORE_SEAL_ENTRY;
  char name[32] = {};
  zazez_keystore ks{};
  uint64_t blob = 0;
  // All inputs and outputs are settled before the store is searched, so a bad output pointer
  // cannot fail halfway through. Mask 1 keeps each of them in the app's own memory and out of
  // shared buffers.
  if (!app_keystore(n, a[0], SEKRA_ACCESS_R, name, &ks, &blob) ||
      !check_arg(n, a[1], 32, SEKRA_ACCESS_R, 1) || !check_arg(n, a[2], 4, SEKRA_ACCESS_R, 1) ||
      !check_arg(n, a[4], 4, SEKRA_ACCESS_W, 1) || !check_arg(n, a[3], 8, SEKRA_ACCESS_W, 1) ||
      a[1] == 0 || a[2] == 0 || a[3] == 0 || a[4] == 0) {
    return -1;
  }
  uint8_t id[32];
  uint32_t usage = 0;
  std::memcpy(id, user_ptr<const void>(a[1], 32), 32);
  std::memcpy(&usage, user_ptr<const void>(a[2], 4), 4);
  const uint8_t *data = nullptr;
  uint32_t length = 0;
  const int32_t rc = sekra_sys_keystore_find_entry(&ks, id, &usage, &data, &length);
  if (rc != 0) return rc;
  // Turns the kernel pointer into an app address by way of its offset in the store. With the store
  // at 0x5000 and the entry's data 0x40 bytes in, the app gets 0x5040.
  const uint64_t address = blob + static_cast<uint64_t>(data - ks.blob);
  std::memcpy(user_ptr<void>(a[3], 8), &address, 8);
  std::memcpy(user_ptr<void>(a[4], 4), &length, 4);
  return 0;
}

int32_t h_wdog_pet(const uint64_t *, uint32_t *) { return static_cast<int32_t>(service<int64_t()>(3, 9)()); }
int32_t h_wdog_stop(const uint64_t *, uint32_t *) {
  // Stopping the secure watchdog disarms the system's last resort against a
  // hung secure world: only an app whose signed metadata grants it may.
  if (sekra_current_app_has_privilege(SEKRA_PRIV_WDOG_STOP) == 0) {
    zazez_log(3, "(%x)", 0x04000082u);
    return -1;
  }
  return static_cast<int32_t>(service<int64_t()>(3, 8)());
}
// The time is 64 bits wide but each result register carries 32, so the upper half goes out through
// *second. A time of 0x100000005 ms gives 5 in x0 and 1 in x1, and the app has to put the two
// together.
int32_t h_time_ms(const uint64_t *, uint32_t *second) {
  const uint64_t ms = service<uint64_t()>(3, 6)();
  *second = static_cast<uint32_t>(ms >> 32);
  return static_cast<int32_t>(ms & 0xFFFFFFFFu);
}

// find_row searches this from the top and takes the first match, so a second row with the same
// number would never be reached. The order has no other effect. A new row also needs a number
// inside one of the two ranges in find_row. Three rows run with the kernel-mode mark: object
// invoke, thread return and the RPMB counter query.
const call_row kRows[] = {
    {SEKRA_SYSCALL_REGISTER_SHARED_BUF, h_register_shared, false},
    {SEKRA_SYSCALL_DEREGISTER_SHARED_BUF, h_deregister_shared, false},
    {SEKRA_SYSCALL_PREP_SHARED_BUF_FOR_NS_READ, sekra_sys_prep_shared_buf_for_ns_read, false},
    {SEKRA_SYSCALL_PREP_SHARED_BUF_FOR_SECURE_READ, sekra_sys_prep_shared_buf_for_secure_read,
     false},
    {SEKRA_SYSCALL_READ_SOC_REG, h_read_soc_reg, false},
    {SEKRA_SYSCALL_SET_KERNEL_WORD, h_set_kernel_word, false},
    {SEKRA_SYSCALL_GET_KERNEL_WORD, h_get_kernel_word, false},
    {SEKRA_SYSCALL_ABORT, h_abort, false},
    {SEKRA_SYSCALL_OBJECT_INVOKE, h_object_invoke, true},
    {SEKRA_SYSCALL_THREAD_RETURN, sekra_sys_thread_return, true},
    {SEKRA_SYSCALL_RESERVED_245, h_return_zero, false},
    {SEKRA_SYSCALL_IS_RPMB_COUNTER_ON, h_rpmb_counter_on, true},
    {SEKRA_SYSCALL_RESERVED_113, h_reserved_113, false},
    {SEKRA_SYSCALL_RESERVED_104, h_crypto_client, false},
    {SEKRA_SYSCALL_DECRYPT_IMAGE_SEG, h_decrypt_image_seg, false},
    {SEKRA_SYSCALL_GET_CONFIG_PROP, h_get_config_prop, false},
    {SEKRA_SYSCALL_NOP_79, h_nop_79, false},
    {SEKRA_SYSCALL_RESERVED_78, h_reserved_78, false},
    {SEKRA_SYSCALL_RESERVED_77, h_reserved_77, false},
    {SEKRA_SYSCALL_RESERVED_76, h_reserved_76, false},
    {SEKRA_SYSCALL_GET_SECURE_STATE, h_get_secure_state, false},
    {SEKRA_SYSCALL_RESERVED_74, h_reserved_74, false},
    {SEKRA_SYSCALL_RESERVED_70, h_reserved_70, false},
    {SEKRA_SYSCALL_KEYSTORE_SEAL_ENTRY, h_keystore_find, false},
    {SEKRA_SYSCALL_KEYSTORE_UNSEAL_ENTRY, h_keystore_unseal, false},
    {SEKRA_SYSCALL_RESERVED_61, h_reserved_61, false},
    {SEKRA_SYSCALL_CRYPTO_QUERY_31, h_crypto_query_31, false},
    {SEKRA_SYSCALL_SET_SECURITY_FEATURE_BIT, h_set_feature_bit, false},
    {SEKRA_SYSCALL_GET_SECURITY_FEATURE_BIT, h_get_feature_bit, false},
    {SEKRA_SYSCALL_CHANNEL_READ, h_channel_read, false},
    {SEKRA_SYSCALL_CHANNEL_WRITE, h_channel_write, false},
    {SEKRA_SYSCALL_GET_APP_CERT_ID, h_cert_id, false},
    {SEKRA_SYSCALL_KM_DEINIT, h_km_deinit, false},
    {SEKRA_SYSCALL_KM_CLOSE_CM_SESSION, h_km_close, false},
    {SEKRA_SYSCALL_KM_GETKEY, h_km_getkey, false},
    {SEKRA_SYSCALL_KM_CMD_SERVICE, h_km_cmd, false},
    {SEKRA_SYSCALL_KM_OPEN_CM_SESSION, h_km_open, false},
    {SEKRA_SYSCALL_KM_INIT, h_km_init, false},
    {SEKRA_SYSCALL_NOP_50, h_nop, false},
    {SEKRA_SYSCALL_UNSEAL_DATA, h_unseal, false},
    {SEKRA_SYSCALL_SEAL_DATA, h_seal, false},
    {SEKRA_SYSCALL_COUNTER_GET_GENERATION, sekra_sys_counter_get_generation, false},
    {SEKRA_SYSCALL_FDE_DELETE_KEY, sekra_sys_fde_delete_key, false},
    {SEKRA_SYSCALL_COUNTER_SET_DIR, sekra_sys_counter_set_dir, false},
    {SEKRA_SYSCALL_COUNTER_DELETE, sekra_sys_counter_delete, false},
    {SEKRA_SYSCALL_COUNTER_INCREMENT, sekra_sys_counter_increment, false},
    {SEKRA_SYSCALL_COUNTER_READ, sekra_sys_counter_read, false},
    {SEKRA_SYSCALL_COUNTER_CREATE, sekra_sys_counter_create, false},
    {SEKRA_SYSCALL_RPMB_CLOSE_PARTITION, sekra_sys_rpmb_close_partition, false},
    {SEKRA_SYSCALL_RPMB_WP_CONFIG_WRITE, sekra_sys_rpmb_wp_config_write, false},
    {SEKRA_SYSCALL_RPMB_WP_CONFIG_READ, sekra_sys_rpmb_wp_config_read, false},
    {SEKRA_SYSCALL_RPMB_WRITE_BLOCKS, sekra_sys_rpmb_write_blocks, false},
    {SEKRA_SYSCALL_RPMB_READ_BLOCKS, sekra_sys_rpmb_read_blocks, false},
    {SEKRA_SYSCALL_RPMB_GET_PARTITION_INFO, sekra_sys_rpmb_get_partition_info, false},
    {SEKRA_SYSCALL_RPMB_GET_DEVICE_INFO, sekra_sys_rpmb_get_device_info, false},
    {SEKRA_SYSCALL_RPMB_ADD_PARTITION, sekra_sys_rpmb_add_partition, false},
    {SEKRA_SYSCALL_RPMB_OPEN_PARTITION, sekra_sys_rpmb_open_partition, false},
    {SEKRA_SYSCALL_RPMB_INIT, sekra_sys_rpmb_init, false},
    {SEKRA_SYSCALL_SSD_DECRYPT_IMG, h_ssd_decrypt_img, false},
    {SEKRA_SYSCALL_PRNG_GETDATA, h_prng, false},
    {SEKRA_SYSCALL_SECURE_CHANNEL_WRAP, h_channel_wrap, false},
    {SEKRA_SYSCALL_SECURE_CHANNEL_UNWRAP, h_channel_unwrap, false},
    {SEKRA_SYSCALL_ICE_CONFIG_KEY_SLOT, h_ice_config, false},
    {SEKRA_SYSCALL_ICE_CLEAR_KEY_SLOT, h_ice_clear, false},
    {SEKRA_SYSCALL_CE_PIPE_SET_USER_KEY, h_pipe_key, false},
    {SEKRA_SYSCALL_FUSE_READ_ROW, h_fuse_read, false},
    {SEKRA_SYSCALL_FUSE_WRITE_ROW, h_fuse_write, false},
    {SEKRA_SYSCALL_RESERVED_8, h_reserved_8, false},
    {SEKRA_SYSCALL_WDOG_PET, h_wdog_pet, false},
    {SEKRA_SYSCALL_WDOG_STOP, h_wdog_stop, false},
    {SEKRA_SYSCALL_GET_TIME_MS, h_time_ms, false},
};

const call_row *find_row(int32_t number) {
  // Two ranges of numbers can have handlers, -256 to -242 and -121 to -1. A number such as -200 is
  // turned down without a search. One inside a range but with no row also ends in nullptr, and the
  // dispatcher treats both the same.
  const bool in_band = (number >= -256 && number <= -242) || (number >= -121 && number <= -1);
  if (!in_band) return nullptr;
  for (const call_row &r : kRows) {
    if (r.number == number) return &r;
  }
  return nullptr;
}

// Saves the trapped state in the thread, where the entry code, the handlers and the register dump
// of a killed app read it. regs_to_frame is the way back, and a register added to one of them has
// to be added to the other.
void frame_to_regs(const zazez_port_el0_frame *f, zazez_thread_regs *r) {
  std::memcpy(r->x, f->x, sizeof(r->x));
  r->pc = f->pc;
  r->sp_el0 = f->sp;
  r->spsr = f->spsr;
}

void regs_to_frame(const zazez_thread_regs *r, zazez_port_el0_frame *f) {
  std::memcpy(f->x, r->x, sizeof(f->x));
  f->pc = r->pc;
  f->sp = r->sp_el0;
  f->spsr = r->spsr;
}

}  // namespace

// Defaults for builds without the app environment.
__attribute__((weak)) int32_t sekra_current_app_has_privilege(uint32_t) { return 0; }
// Being weak, these give way to a strong definition at link time. This one and the next make
// sekra_check_user_buffer fall back to the thread's segments and shared slots alone.
__attribute__((weak)) bool sekra_range_in_common_lib(uint64_t, uint64_t, uint32_t) { return false; }
__attribute__((weak)) bool sekra_range_in_current_request(const zazez_thread *, uint64_t, uint64_t) { return false; }
// Together with the default privilege answer of 0, this makes every shared-buffer registration
// fail at the admission step.
__attribute__((weak)) bool sekra_shared_buf_admitted(const zazez_thread *, uint64_t, uint64_t) { return false; }
// sekra_svc_entry has nothing left to do after this call, so the default halts the system with
// code 11 instead of returning.
__attribute__((weak)) void sekra_app_start_return(int32_t, uint64_t) { zazez_err_fatal(11); }
__attribute__((weak)) void sekra_app_kill_cleanup(zazez_thread *) {}
__attribute__((weak)) int32_t sekra_sys_object_invoke(uint64_t, uint64_t, uint64_t, uint64_t, uint32_t *) {
  return -92;
}

// ---------------------------------------------------------------------------
// Entry and dispatch

void sekra_svc_vector(zazez_port_el0_frame *frame) {
  zazez_thread *t = zazez_thread_current();
  if (t == nullptr) zazez_err_fatal(28);
  // Must come before sekra_svc_entry, which reads the mode bits and the arguments from t->regs and
  // not from the frame.
  frame_to_regs(frame, &t->regs);
  sekra_record_svc_status(frame->spsr);
  // The call number is the low half of x0, read as a signed value: 0xFFFFFFFF is number -1. The
  // upper half is ignored, so a 32-bit app and a 64-bit app pass it alike.
  const int32_t number = static_cast<int32_t>(static_cast<uint32_t>(frame->x[0]));
  sekra_svc_entry(number, zazez_int_read_mask());
  // Back to the app with the registers as the call left them.
  regs_to_frame(&zazez_thread_current()->regs, frame);
}

void sekra_el0_fault_vector(zazez_port_el0_frame *frame, uint64_t esr, uint64_t far) {
  zazez_thread *t = zazez_thread_current();
  if (t == nullptr) zazez_err_fatal(36);
  // The exception class sits in bits 26 to 31 of ESR, and class 7 is a trapped floating-point or
  // SIMD access. This path returns with the frame untouched, so pc still points at the trapped
  // instruction.
  if (((esr >> 26) & 0x3F) == 7) {
    // The app's first floating-point instruction since it was switched in:
    // the unit is handed to the secure world, the thread's own registers
    // are made live, and the instruction runs again.
    zazez_mon_call(ZAZEZ_MON_FP_HANDOVER);
    if (zazez_fp_enable() == 0) {
      zazez_log(3, "(%x)", 0x07000056u);
      zazez_cpu_spin_forever(0x07000056u);
    }
    const uint64_t cpacr = zazez_port_sysreg_read(ZAZEZ_SYSREG_CPACR_EL1);
    // Bits 20 and 21 of CPACR_EL1 set to 3 stop the trapping of floating-point access at EL0 and
    // EL1. Without this the repeated instruction would trap again without end.
    zazez_port_sysreg_write(ZAZEZ_SYSREG_CPACR_EL1, cpacr | (uint64_t{3} << 20));
    return;
  }
  // Other faults are fatal to the app. The registers are saved first because
  // sekra_kill_current_app prints them from t->regs.
  frame_to_regs(frame, &t->regs);
  zazez_log(5, "(%x %lx %lx %lx)", 0x04000018u, static_cast<unsigned long>(far), static_cast<unsigned long>(esr),
            static_cast<unsigned long>(frame->pc));
  sekra_kill_current_app();
}

void sekra_svc_entry(int32_t number, uint64_t int_mask) {
  zazez_thread *t = zazez_thread_current();
  sekra_set_current_cmd(static_cast<uint32_t>(number));
  const bool el0_a64 = (t->regs.spsr & 0x1F) == 0;
  // The interrupt mask bits of the saved state are replaced by those of int_mask. For a 64-bit app
  // these are bits 6 to 9. For a 32-bit app bit 9 selects the byte order of data, so it is left
  // out and only bits 6 to 8 are replaced.
  const uint64_t bits = el0_a64 ? 0x3C0 : 0x1C0;
  t->regs.spsr = (t->regs.spsr & ~bits) | (int_mask & bits);

  if (t->app_ctx != nullptr) {
    if (number == SEKRA_SYSCALL_WAIT) {
      sekra_sys_wait();
      // Continues at EL0 with the registers as they were at the call.
      sekra_clear_current_cmd();
      return;
    }
    // An app that is up and running has no business exiting this way: the call is handled as a
    // fault and kills it. The same number is the regular end of an image's start-up, below.
    if (number == SEKRA_SYSCALL_EXIT) {
      zazez_log(3, "(%x)", 0x04000004u);
      sekra_app_fault(0x04000004);
    }
    uint64_t args[6];
    // Arguments start at x4, so the handlers' a[0] to a[5] are x4 to x9. They are copied out
    // because the result is later written over x0 to x4.
    std::memcpy(args, &t->regs.x[4], sizeof(args));
    // A 32-bit app's registers are 32 bits wide: the upper halves that the
    // exception entry shows are not the app's.
    if (!el0_a64) {
      for (uint64_t &a : args) a &= 0xFFFFFFFFu;
    }
    sekra_syscall_dispatch(number, args);
    return;
  }
  // An image's start-up call.
  if (number == SEKRA_SYSCALL_EXIT) {
    sekra_clear_current_cmd();
    // The start-up code reports its status in x4, cut to 32 bits, and a 64-bit value in x5. The
    // code below relies on this call not coming back.
    sekra_app_start_return(static_cast<int32_t>(t->regs.x[4]), t->regs.x[5]);
  }
  // During start-up exit is the one call that is accepted. Every other number, waiting included,
  // ends the start with -278.
  zazez_log(3, "(%x)", 0x04000004u);
  sekra_clear_current_cmd();
  sekra_app_start_return(-278, 0);
}

void sekra_set_syscall_result(uint32_t result, uint32_t second) {
  // The answer goes into saved registers and takes effect when the app resumes. Clearing x2 to x4
  // means that the first argument, which was in x4, does not survive the call; x5 and up are left
  // alone.
  zazez_thread_regs *r = zazez_thread_saved_regs();
  r->x[0] = result;
  r->x[1] = second;
  r->x[2] = r->x[3] = r->x[4] = 0;
}

void sekra_syscall_dispatch(int32_t number, const uint64_t args[6]) {
  const call_row *row = find_row(number);
  if (row == nullptr) {
    zazez_log(5, "(%x %lx)", 0x04000017u, static_cast<unsigned long>(static_cast<int64_t>(number)));
    // An unknown number is not answered with an error, it ends the app. The code below uses row
    // without a further test and so depends on this call not returning.
    sekra_kill_current_app();
  }
  zazez_thread *t = zazez_thread_current();
  uint32_t second = 0;
  // The mark covers the handler's run and nothing more. t is fetched before the call, so the mark
  // is cleared on the thread that it was set on. A handler that ends the thread never gets to the
  // clearing line.
  if (row->kernel_mode) t->kernel_mode = 1;
  const int32_t rc = row->handler(args, &second);
  if (row->kernel_mode) t->kernel_mode = 0;
  sekra_clear_current_cmd();
  sekra_set_syscall_result(static_cast<uint32_t>(rc), second);
}

// Returns 0 when the range may be used and 1 when not. The range must lie wholly inside one
// region: a buffer that starts in one segment and ends in the next is refused, even if the two
// touch.
int32_t sekra_check_user_buffer(uint64_t address, uint64_t length, const zazez_thread *t, uint32_t access,
                                uint32_t region_mask) {
  if (length == 0) return 0;
  // The sum is compared with the address to catch a range that wraps past the top of the address
  // space, such as address 0xFFFFFFFFFFFFFFF0 with length 0x20. A range that ends exactly at the
  // top is refused too, since the sum is then 0.
  if (t == nullptr || address == 0 || address + length < address) return 1;
  if ((region_mask & 1) != 0) {
    for (const sekra_segment_record &s : t->segs) {
      if (s.vaddr == 0) continue;
      // All requested access bits must be present in the segment, so a read-write request is not
      // met by a segment that can only be read. Segments with address 0 are skipped above as
      // unused entries.
      if ((s.flags & access) == access && inside(address, length, s.vaddr, s.mem_size)) return 0;
    }
    if (sekra_range_in_common_lib(address, length, access)) return 0;
    if (sekra_range_in_current_request(t, address, length)) return 0;
  }
  if ((region_mask & 2) != 0) {
    for (const sekra_shared_buf &s : t->shared) {
      // A slot of size 0 is free and its address means nothing, so it is left out. Slots carry no
      // access bits, and a match depends on the range alone.
      if (s.size != 0 && inside(address, length, s.address, s.size)) return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Shared buffers

int32_t sekra_sys_register_shared_buf(uint64_t address, uint32_t size) {
  // Written as a subtraction so that address + size is never formed before it is known to be
  // small. For size 0x1000 the highest address accepted is 0xFFFFFF000. This refusal returns -53
  // itself, while the later ones log their code and return -1.
  if (uint64_t{size} > kShareLimit || address > kShareLimit - size) {
    zazez_log(5, "(%x %lx %lx)", static_cast<uint32_t>(-53), static_cast<unsigned long>(address),
              static_cast<unsigned long>(size));
    return -53;
  }
  const auto fail = [&](int32_t code) {
    zazez_log(5, "(%x %lx %lx)", static_cast<uint32_t>(code), static_cast<unsigned long>(address),
              static_cast<unsigned long>(size));
    return -1;
  };
  if (!zazez_is_range_in_ddr(address, size)) return fail(-55);
  // The last byte is counted in, so neighbours do not clash: a buffer at 0x80000000 of size 0x1000
  // ends at 0x80000FFF, and another may start at 0x80001000. An empty range counts as its first
  // address, since subtracting 1 would put its end before its start.
  const uint64_t last = size == 0 ? address : address + size - 1;
  // Looks at the slots of every thread on the list, the caller's included. One app therefore
  // cannot share a range that another holds, nor register its own buffer twice.
  for (zazez_thread *t = zazez_thread_list_first(); t != nullptr; t = t->list_next) {
    for (const sekra_shared_buf &s : t->shared) {
      if (s.size == 0) continue;
      const uint64_t s_last = s.address + s.size - 1;
      if (address <= s_last && s.address <= last) return fail(-64);
    }
  }
  if (!zazez_is_ns_range(address, size)) return fail(-54);

  zazez_thread *me = zazez_thread_current();
  sekra_shared_buf *slot = nullptr;
  uint32_t small = 0;
  for (sekra_shared_buf &s : me->shared) {
    if (s.size == 0) {
      // Keeps the first free slot but lets the loop run on, as the count of small buffers needs
      // all slots to be seen.
      if (slot == nullptr) slot = &s;
    } else if ((s.address % k2M) != 0 || (s.size % k2M) != 0) {
      ++small;
    }
  }
  const bool this_small = (address % k2M) != 0 || (size % k2M) != 0;
  // A buffer is small unless both address and size are multiples of 2 MB: size 0x200000 at
  // 0x80200000 is not small, size 0x201000 is. With three small ones registered a fourth is
  // refused, though a 2 MB aligned one can still take a free slot.
  if (slot == nullptr || (this_small && small > 2)) {
    zazez_log(5, "(%x %lx %lx)", static_cast<uint32_t>(-26), static_cast<unsigned long>(address),
              static_cast<unsigned long>(size));
    return -1;
  }
  // Mapping works on whole 4 KB pages, so the range is widened at both ends. Address 0x80001800
  // with size 0x1000 gives start 0x80001000 and end 0x80003000, two pages for a buffer of one
  // page's length.
  const uint64_t start = address & ~uint64_t{0xFFF};
  const uint64_t end = (address + size + 0xFFF) & ~uint64_t{0xFFF};
  if (end < address) {
    zazez_log(3, "(%x)", 0x04000079u);
    return -1;
  }
  // The widened range is put to the test and not the one the app named, because whole pages are
  // about to become visible to it. The privilege makes up for a missing admission.
  if (sekra_current_app_has_privilege(SEKRA_PRIV_ANY_SHARED_BUF) == 0 &&
      !sekra_shared_buf_admitted(me, start, end)) {
    return -1;
  }
  // The length is passed in KB, so two pages make 8. The slot is filled only after the mapping has
  // succeeded; a failure here leaves no record of a buffer that the app cannot reach.
  if (zazez_mmu_map(start, start, (end - start) / 1024, 0x8005 | 0x1050) != 0) return -1;
  slot->address = address;
  slot->size = size;
  return 0;
}

namespace {
void release_slot(sekra_shared_buf &s) {
  // The same rounding as at registration, so the pages changed back are the ones that were mapped.
  // It has to be worked out before the slot is cleared at the end, which also makes the slot free
  // again.
  const uint64_t start = s.address & ~uint64_t{0xFFF};
  const uint64_t end = (s.address + s.size + 0xFFF) & ~uint64_t{0xFFF};
  // The pages go back to the kernel's own mapping: the app loses them.
  zazez_mmu_map(start, start, (end - start) / 1024, ZAZEZ_MMU_NS_DDR_ATTR);
  s = {};
}
}  // namespace

int32_t sekra_sys_deregister_shared_buf(uint64_t address) {
  zazez_thread *me = zazez_thread_current();
  for (sekra_shared_buf &s : me->shared) {
    // The start address is enough to find the buffer, since registered ranges do not overlap. An
    // address in the middle of a buffer is not accepted and gives -1, as does one that was already
    // released.
    if (s.size != 0 && s.address == address) {
      release_slot(s);
      return 0;
    }
  }
  return -1;
}

void sekra_release_shared_bufs(zazez_thread *t) {
  if (t == nullptr) return;
  for (sekra_shared_buf &s : t->shared) {
    // Free slots are skipped, as they have no pages to give back. Running this a second time for
    // the same thread therefore does nothing.
    if (s.size != 0) release_slot(s);
  }
}

// ---------------------------------------------------------------------------
// Ending an app

void sekra_app_fault(uint32_t record) {
  zazez_log(5, "(%x)", 0x04000018u);
  (void)record;
  sekra_kill_current_app();
}

void sekra_kill_current_app() {
  zazez_thread *t = zazez_thread_current();
  zazez_log(5, "(%x)", static_cast<uint32_t>(-23));
  const zazez_thread_regs &r = t->regs;
  // Bit 4 of the saved state tells a 32-bit app, which has 16 registers to print, from a 64-bit
  // one with 31.
  const uint32_t nregs = (r.spsr & 0x10) != 0 ? 16 : 31;
  for (uint32_t i = 0; i < nregs; i += 4) {
    // Prints four registers per line. In the last round of a 64-bit app i is 28, so x28, x29 and
    // x30 are followed by the stack pointer, as index 31 does not exist in the array.
    zazez_log(5, "(%x %lx %lx %lx %lx)", static_cast<uint32_t>(-267), static_cast<unsigned long>(r.x[i]),
              static_cast<unsigned long>(i + 1 < 31 ? r.x[i + 1] : 0),
              static_cast<unsigned long>(i + 2 < 31 ? r.x[i + 2] : 0),
              static_cast<unsigned long>(i + 3 < 31 ? r.x[i + 3] : r.sp_el0));
  }
  zazez_log(5, "(%x %lx)", static_cast<uint32_t>(-268), static_cast<unsigned long>(r.spsr));
  sekra_clear_current_cmd();
  // Without an app context the image was still starting, so the failure goes to whoever started
  // it, as -1. The steps below are for a running app and rely on this call not returning.
  if (t->app_ctx == nullptr) {
    zazez_log(5, "(%x)", static_cast<uint32_t>(-278));
    sekra_app_start_return(-1, 0);
  }
  // Shared pages and the app's other state must be given up before zazez_thread_exit, after which
  // nothing more runs for this thread.
  sekra_release_shared_bufs(t);
  sekra_app_kill_cleanup(t);
  zazez_thread_exit(ZAZEZ_THREAD_KILLED);
}

void sekra_set_app_context_reg(const zazez_thread *t) {
  if (t == nullptr) return;
  // Code at EL0 can read this register but not write it, so the app can find its context value and
  // cannot change it. The value comes from t while the privilege below is that of the current app,
  // so t should be the current thread.
  zazez_port_sysreg_write(ZAZEZ_SYSREG_TPIDRRO_EL0, t->context_value);
  uint64_t sctlr = zazez_port_sysreg_read(ZAZEZ_SYSREG_SCTLR_EL1);
  if (sekra_current_app_has_privilege(SEKRA_PRIV_INT_MASK) != 0) {
    // Bit 9 of SCTLR_EL1 lets 64-bit code at EL0 change its own interrupt masks. The other branch
    // clears it explicitly, or the right would stay behind from an app that ran before.
    sctlr |= 1u << 9;
  } else {
    sctlr &= ~uint64_t{1u << 9};
  }
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SCTLR_EL1, sctlr);
}

void sekra_return_to_app(zazez_thread *t) {
  zazez_port_el0_frame frame{};
  // Mode 0x10 is 32-bit user mode, where the stack pointer is r13 and lives in x13. sp_el0 is
  // brought into line with it before the frame is built.
  if ((t->regs.spsr & 0x1F) == 0x10) t->regs.sp_el0 = t->regs.x[13];
  regs_to_frame(&t->regs, &frame);
  zazez_port_el0_run(&frame);
  // An app thread never comes back here: it ends in the kernel.
  zazez_err_fatal(0);
}

// Service tables for code loaded into the secure world: rows {id, routine}
// ended by id 0xFFFFFFFF, reached by position. The app system calls -34 to
// -1 use fixed positions of them. Also the five-hook callback block that
// boot installs through group 1 row 1.
#include <cstdarg>
#include <cstdint>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/secboot/secboot_fuse.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/image_irq.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/syscall.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/crypto/ssd/ssd.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/drivers/power/hal_gic.h"
#include "secure/kernel/monitor/mon_calls.h"
// After the crypto header: its table-row type shares the position call's name.
#include "secure/kernel/core/service_tables.h"

// The secure I2C sessions (bus.cpp), rows 12 to 15 of group 5.
struct zazez_i2c_xfer;
struct zazez_i2c_data;
int32_t zazez_i2c_session_power_on(uint32_t index);
int32_t zazez_i2c_session_read(uint32_t index, const zazez_i2c_xfer *x, zazez_i2c_data *d);
int32_t zazez_i2c_session_write(uint32_t index, const zazez_i2c_xfer *x, zazez_i2c_data *d);
int32_t zazez_i2c_session_power_off(uint32_t index);

struct zazez_service_table {
  uint64_t id;
  uint64_t routine;
};

namespace {

constexpr uint64_t kEnd = 0xFFFFFFFF;
constexpr uint32_t kGicLines = 1020;  // interrupt ids 0-1019 exist; 1020 and above are special

template <typename F>
uint64_t R(F *f) {
  return reinterpret_cast<uint64_t>(f);
}

int64_t nop() { return 0; }
int64_t not_here() { return -1; }
int64_t minus4() { return -4; }

// Group 2: interrupts of loaded code (image_irq.h) and the interrupt mask.
uint64_t int_disable() { return zazez_int_disable(); }
uint64_t int_restore(uint64_t v) {
  zazez_int_restore(v);
  return 0;
}
// The number reaches the controller only when it names an interrupt line:
// the controller's registers are indexed by it.
int64_t set_pending(uint32_t n) {
  if (n >= kGicLines) {
    zazez_log(3, "(%x %lx)", 0x04000083u, static_cast<unsigned long>(n));
    return -1;
  }
  HAL_gic_SetPending(n);
  return 0;
}
int64_t send_sgi(uint32_t n) {
  if (n > 15) return -1;
  HAL_gic_SendSGI(n, 1, 0x20000000);
  return 0;
}

// Group 3: time and watchdog.
uint64_t time_ms() { return zazez_get_time_ms(); }
int64_t wdog_stop() {
  zazez_sec_wdog_stop();
  return 0;
}
int64_t wdog_pet() {
  zazez_sec_wdog_pet();
  return 0;
}

// Group 6: processor primitives.
int64_t inval(uint64_t s, uint64_t l) {
  zazez_dcache_inval_region(s, l);
  return 0;
}
int64_t flush(uint64_t s, uint64_t l) {
  zazez_dcache_flush_region(s, l);
  return 0;
}

// Group 1: loader services (row 5: whole-image decryption of a secure
// software download, system call -34; rows 6 to 10: the services image's
// start pages, state word, notify routine and notification object).
uint64_t pass_through(uint64_t v) { return v; }
// Row 2: one formatted record in the kernel's diagnostic log at level 5,
// with the kernel log's conversions; a missing format is refused.
int64_t log_record(const char *format, ...) __attribute__((format(printf, 1, 2)));
int64_t log_record(const char *format, ...) {
  if (format == nullptr) return -16;
  va_list ap;
  va_start(ap, format);
  zazez_vlog(5, format, ap);
  va_end(ap);
  return 0;
}
int64_t ssd_decrypt_img(uint64_t *addr, uint32_t *len) { return zazez_ssd_decrypt_img(addr, len); }

// The installed callback block, one word per hook. Hooks are read on any
// CPU (interrupts, warm starts, power-down) while loaded code may install a
// new block, so each word is loaded and stored whole.
uint64_t g_hook[5] = {};

uint64_t hook(uint32_t n) { return __atomic_load_n(&g_hook[n], __ATOMIC_ACQUIRE); }

// Group 1 row 1: copies the five routines of a block.
int64_t install_hooks(const zazez_hook_block *b) {
  if (b == nullptr) return -16;
  __atomic_store_n(&g_hook[0], R(b->hook0), __ATOMIC_RELEASE);
  __atomic_store_n(&g_hook[1], R(b->hook1), __ATOMIC_RELEASE);
  __atomic_store_n(&g_hook[2], R(b->hook2), __ATOMIC_RELEASE);
  __atomic_store_n(&g_hook[3], R(b->hook3), __ATOMIC_RELEASE);
  __atomic_store_n(&g_hook[4], R(b->hook4), __ATOMIC_RELEASE);
  return 0;
}

// The kernel's own block: hook 0 refuses, hook 1 is the halt check of
// loaded images, hooks 2 to 4 do nothing.
int64_t hook_refuse(uint64_t, uint64_t, uint64_t, uint64_t) { return -4; }
int64_t hook_ranges_empty(uint64_t, uint64_t, uint64_t, uint64_t) { return 0; }
void hook_warm_empty(uint64_t, uint64_t) {}
void hook_power_down_empty() {}
const zazez_hook_block kBootHooks = {hook_refuse, zazez_halt_on_id, hook_ranges_empty, hook_warm_empty,
                                     hook_power_down_empty};

const zazez_service_table kGroup1[] = {{1, R(install_hooks)}, {2, R(log_record)}, {3, R(nop)},
                                       {4, R(pass_through)}, {5, R(ssd_decrypt_img)},
                                       {6, R(sekra_services_start_pages)}, {7, R(sekra_services_set_state)},
                                       {8, R(sekra_services_notify)},      {9, R(sekra_services_get_notify_object)},
                                       {10, R(sekra_services_drop_notify_object)}, {kEnd, 0}};

const zazez_service_table kGroup2[] = {{1, R(zazez_image_irq_register)},  {2, R(zazez_image_irq_unregister)},
                                       {3, R(zazez_image_pending_read)},  {4, R(zazez_image_pending_clear)},
                                       {5, R(int_disable)},               {6, R(int_restore)},
                                       {7, R(set_pending)},               {8, R(send_sgi)},
                                       {kEnd, 0}};
const zazez_service_table kGroup3[] = {{1, R(zazez_image_tick_start)}, {2, R(zazez_image_tick_stop)},  {3, R(nop)},       {4, R(nop)},
                                       {5, R(nop)},      {6, R(time_ms)},   {7, R(nop)},       {8, R(wdog_stop)},
                                       {9, R(wdog_pet)}, {kEnd, 0}};
// Group 4 is the crypto services' own table (rows 1 to 19: hashes, ciphers,
// HMAC, random bytes, key derivation and the engine's further operations).
// Group 5: fuse rows (6 write, 7 read). Code outside the kernel reaches
// fuse programming only through the guarded writer: a caller the device
// configuration names, the RPMB-provisioned bit only.
int64_t fuse_write(uint32_t row, const uint32_t *data, uint32_t value, uint32_t *status) {
  return sekra_sys_fuse_write_row(row, data, value, status);
}
int64_t fuse_read(uint32_t row, uint32_t region, uint32_t *out, uint32_t *status) {
  return sekra_sys_fuse_read_row(row, region, out, status);
}
// Rows 2 and 3: the security feature bits (system calls -9 and -10); row 9
// the normal-world buffer check; rows 12 to 15 the secure I2C sessions
// (power on, read, write, power off).
const zazez_service_table kGroup5[] = {{1, R(minus4)},
                                       {2, R(zazez_get_security_feature_bit)},
                                       {3, R(zazez_smc_set_security_feature_bit)},
                                       {4, R(not_here)},
                                       {5, R(not_here)},
                                       {6, R(fuse_write)},
                                       {7, R(fuse_read)},
                                       {8, R(not_here)},
                                       {9, R(zazez_is_ns_range)},
                                       {10, R(not_here)},
                                       {11, R(minus4)},
                                       {12, R(zazez_i2c_session_power_on)},
                                       {13, R(zazez_i2c_session_read)},
                                       {14, R(zazez_i2c_session_write)},
                                       {15, R(zazez_i2c_session_power_off)},
                                       {kEnd, 0}};
const zazez_service_table kGroup6[] = {{1, R(zazez_mon_mmu_sync)}, {2, R(zazez_mon_mmu_sync)},
                                       {3, R(zazez_mon_mmu_sync)}, {4, R(nop)},
                                       {5, R(nop)},   {6, R(nop)},   {7, R(nop)},      {8, R(inval)},
                                       {9, R(flush)}, {kEnd, 0}};

// Group 7: the secure channel between apps and their peers.
const zazez_service_table kGroup7[] = {{1, R(zazez_secure_channel_wrap)}, {2, R(zazez_secure_channel_unwrap)},
                                       {kEnd, 0}};

const zazez_service_group kDescriptor[] = {
    {1, R(kGroup1)}, {2, R(kGroup2)}, {3, R(kGroup3)}, {4, R(zazez_crypto_service_table())},
    {5, R(kGroup5)}, {6, R(kGroup6)}, {7, R(kGroup7)}, {kEnd, 0}};

// The registered tables (group n at n - 1), and the two further boot
// descriptors, kept as handed over.
const zazez_service_table *g_table[7] = {};
const void *g_boot_extra[2] = {};

}  // namespace

const zazez_service_group *zazez_service_descriptor() { return kDescriptor; }

void zazez_register_image_ops(const zazez_service_group *d) {
  if (d == nullptr) return;
  for (; d->id != kEnd; ++d) {
    if (d->id >= 1 && d->id <= 7) {
      __atomic_store_n(&g_table[d->id - 1], reinterpret_cast<const zazez_service_table *>(d->table),
                       __ATOMIC_RELEASE);
    }
  }
}

int32_t zazez_service_tables_init(const zazez_service_group *boot, const void *d2, const void *d3) {
  g_boot_extra[0] = d2;
  g_boot_extra[1] = d3;
  if (boot == nullptr) return -16;
  const zazez_service_group *g = boot;
  while (g->id != kEnd && g->id != 1) ++g;
  const auto *group1 = reinterpret_cast<const zazez_service_table *>(g->table);
  if (g->id != 1 || group1 == nullptr || group1[0].id == kEnd || group1[0].routine == 0) return -16;
  reinterpret_cast<int64_t (*)(const zazez_hook_block *)>(group1[0].routine)(&kBootHooks);
  zazez_register_image_ops(boot);
  return 0;
}

uint64_t zazez_service_row(uint32_t group, uint32_t row) {
  if (group == 0 || group > 7 || row == 0) return 0;
  const zazez_service_table *t = __atomic_load_n(&g_table[group - 1], __ATOMIC_ACQUIRE);
  if (t == nullptr) return 0;
  for (uint32_t i = 0; i < row; ++i) {
    if (t[i].id == kEnd) return 0;
  }
  return t[row - 1].routine;
}

int64_t zazez_ns_range_hook0(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len) {
  if (!zazez_is_ns_range(a, a_len) || !zazez_is_ns_range(b, b_len)) return -18;
  if (const uint64_t h = hook(0); h != 0) {
    reinterpret_cast<int64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t)>(h)(a, a_len, b, b_len);
  }
  return 0;
}

int64_t zazez_ns_range_hook2(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len) {
  if (!zazez_is_ns_range(a, a_len) || !zazez_is_ns_range(b, b_len)) return -18;
  const uint64_t h = hook(2);
  return h != 0 ? reinterpret_cast<int64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t)>(h)(a, a_len, b, b_len) : 0;
}

void zazez_call_hook1(uint64_t slot) {
  if (const uint64_t h = hook(1); h != 0) reinterpret_cast<uint64_t (*)(uint64_t)>(h)(slot);
}

void zazez_call_hook3(uint64_t value) {
  if (const uint64_t h = hook(3); h != 0) reinterpret_cast<void (*)(uint64_t, uint64_t)>(h)(0, value);
}

// After hook 4, a running services image gets its power-down primitive
// (group 6 row 6).
void zazez_call_hook4() {
  if (const uint64_t h = hook(4); h != 0) reinterpret_cast<void (*)()>(h)();
  if (sekra_services_state() != 0) {
    if (const uint64_t p = zazez_service_row(6, 6); p != 0) reinterpret_cast<int64_t (*)()>(p)();
  }
}

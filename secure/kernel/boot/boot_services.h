// Services of the secure boot, storage and access-control subsystem that the
// kernel core calls: its call handlers, the locked-area and content-protection
// queries, the boot image table, the debug policy, fuses and the start-up hooks.
//
// Every service declared here is built: the call handlers do their work in
// the subsystem's modules under secure/kernel/boot (secure boot, image
// loader, storage, access control) and answer with those modules' results.
// Only the stub handlers (zazez_smc_not_supported_*, the reserved calls
// below) answer without work, with the fixed results and log records of the
// call table.
#pragma once

#include <cstdint>

#include "secure/kernel/boot/secboot/secure_state.h"
#include "secure/kernel/boot/security_init.h"
#include "secure/kernel/core/syscall.h"

struct zazez_smc_result;

// Call and system-call numbers of the services below.
constexpr uint32_t TZ_SMC_RES_RESERVED_402 = 0x02000402;
constexpr uint32_t TZ_SMC_ZDSS_ENABLE_TRACE = 0x02000404;
constexpr uint32_t TZ_SMC_MP_RESTORE_SEC_CFG = 0x02000C02;
constexpr uint32_t TZ_SMC_GET_SECURE_STATE = 0x02000604;
constexpr uint32_t TZ_SMC_GET_SECURE_STATE_BUF = 0x02000606;
constexpr uint32_t TZ_SMC_ES_SET_ICE_KEY = 0x02001002;
constexpr uint32_t TZ_SMC_ES_CLEAR_ICE_KEY = 0x02001003;
constexpr uint32_t TZ_SMC_FUSE_RESERVED_803 = 0x02000803;
constexpr uint32_t TZ_SMC_FUSE_RESERVED_804 = 0x02000804;
constexpr uint32_t TZ_SMC_FUSE_RESERVED_805 = 0x02000805;
constexpr uint32_t TZ_SMC_FUSE_WRITE_ROW = 0x02000806;
constexpr uint32_t TZ_SMC_MEM_LOCK_AREA = 0x0200020C;
constexpr uint32_t TZ_SMC_MEM_UNLOCK_AREA = 0x0200020D;
constexpr uint32_t TZ_SMC_GET_SHARED_WORD_ADDR = 0x02000113;
constexpr uint32_t TZ_SMC_RESERVED_1101 = 0x02001101;

// Call handlers.
int32_t zazez_smc_mem_prot_enable(uint64_t a0, uint64_t a1, zazez_smc_result *res);
int32_t zazez_smc_get_shared_word_addr(zazez_smc_result *res);
int32_t zazez_smc_pil_init_image(uint64_t a0, uint64_t buf, zazez_smc_result *res);
int32_t zazez_smc_pil_mem_setup(uint64_t a0, uint64_t a1, uint64_t a2, zazez_smc_result *res);
int32_t zazez_smc_pil_auth_reset(uint64_t a0, zazez_smc_result *res);
int32_t zazez_smc_pil_shutdown(uint64_t a0, zazez_smc_result *res);
int32_t zazez_smc_pil_is_subsys_supported(uint64_t a0, zazez_smc_result *res);
int32_t zazez_smc_pil_is_subsys_mandated(uint64_t a0, zazez_smc_result *res);
int32_t zazez_smc_pil_get_app_region(uint64_t a0, zazez_smc_result *res);
int32_t zazez_smc_pil_get_subsys_region(uint64_t a0, zazez_smc_result *res);
int32_t zazez_smc_get_rollback_version(uint64_t a0, zazez_smc_result *res);
int32_t zazez_smc_get_rollback_version_2(uint64_t a0, zazez_smc_result *res);
int32_t zazez_smc_zdss_enable_trace(zazez_smc_result *res);
int32_t zazez_smc_get_secure_state(zazez_smc_result *res);
int32_t zazez_smc_get_secure_state_buf(uint64_t buf, uint64_t len, zazez_smc_result *res);
int32_t zazez_smc_mp_restore_sec_cfg(uint64_t a0, uint64_t a1, zazez_smc_result *res);
int32_t zazez_smc_mp_set_prot_range(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                    zazez_smc_result *res);
int32_t zazez_smc_mp_set_mode(uint64_t a0, uint64_t a1, zazez_smc_result *res);
int32_t zazez_smc_mp_assign_range(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                  zazez_smc_result *res);
int32_t zazez_smc_xpu_enable(uint64_t a0, uint64_t a1, zazez_smc_result *res);
int32_t zazez_smc_mp_protect_ddr_once(uint64_t a0, uint64_t a1, zazez_smc_result *res);
int32_t tzbps_es_set_ice_key(uint64_t a0, uint64_t buf0, uint64_t a2, uint64_t buf1, uint64_t a4,
                             zazez_smc_result *res);
int32_t zazez_smc_es_clear_ice_key(uint64_t a0, zazez_smc_result *res);

// Stub handlers with the results and log codes of the call table.
int32_t zazez_smc_not_supported_402(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_c05(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1101(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                     uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_mp_reserved_c17(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                  zazez_smc_result *);
int32_t zazez_smc_fuse_reserved_803(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_fuse_reserved_804(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_fuse_reserved_805(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);

// Locked-area bitmap (one bit per 1 MB of the 32-bit space) and content-protection classes.
bool zazez_area_overlaps_locked(uint64_t start, uint64_t length);
bool zazez_area_not_fully_locked(uint64_t start, uint64_t length);
void zazez_area_mark_locked(uint64_t start, uint64_t length, bool locked);
// The 4096 bits of the locked-chunk bitmap, one per 1 MB.
void zazez_area_locked_words(uint32_t out[128]);
bool zazez_mem_tag_range_check(uint32_t mem_class, uint64_t start, uint64_t end);

// Fixed hardware region descriptors 0-4.
struct zazez_hw_region_descriptor {
  uint64_t va;
  uint64_t pa;
  uint64_t size_kb;
  uint64_t zero;
};
int32_t zazez_hw_region_desc(uint32_t index, zazez_hw_region_descriptor *out);

// The boot image table.
constexpr uint32_t ZAZEZ_BOOT_IMAGE_TABLE_SIZE = 1368;
// The kernel's copy, verbatim as the boot loader handed it.
struct zazez_boot_image_table {
  uint8_t bytes[ZAZEZ_BOOT_IMAGE_TABLE_SIZE];
};
void zazez_save_boot_image_table(const void *table);
bool zazez_boot_image_lookup(uint32_t image_id, uint64_t *address);
// Entries of the table (at most 11) and an entry's anti-rollback type and version.
uint32_t zazez_boot_image_count();
bool zazez_boot_image_rollback(uint32_t index, uint32_t *type, uint32_t *version);
void zazez_get_ns_entry(uint64_t *entry, uint64_t *mode);
void zazez_get_ns_entry_alt(uint64_t *entry, uint64_t *mode);
bool zazez_boot_debug_override();
bool zazez_boot_debug_pending();
// Whether image authentication is enforced for a code segment (read once).
bool zazez_secboot_auth_enabled(uint32_t segment = 1);
bool zazez_dbgp_get_image(uint64_t *address);
bool zazez_dbgp_has_magic(uint64_t image);
bool zazez_dbgp_flag_enabled(uint32_t flag);
// The debug policy as checked at its first use (null when there is none or
// it does not apply to this device), and forgetting it (a fresh boot).
const uint8_t *zazez_dbgp_checked_copy();
// The debug-policy record.
struct zazez_dbgp {
  char magic[4];  // "DBGP"
  uint32_t size;  // 960
  uint32_t revision;
  uint8_t flags[8];  // u64, unaligned
  uint32_t image_mask;
  uint32_t root_count;
  uint8_t root_hashes[4][32];
  uint32_t serial_count;
  uint32_t serials[200];
};
static_assert(sizeof(zazez_dbgp) == 960, "debug-policy record is 960 bytes");
// Loads the record at the held address once and keeps the checked copy.
void zazez_dbgp_load(const uint64_t *address);
// Trace is permitted when flag 2 is set, or when neither flag 1 nor 0 is.
bool zazez_dbgp_trace_permitted();
void zazez_dbgp_reset();

// Fuses: a row of the raw (0) or corrected (1) window, and programming a
// raw row; both answer 0 and leave the fuse driver's status in *status.
int32_t zazez_fuse_read(uint64_t row, uint32_t region, uint32_t words[2], uint32_t *status);
int32_t zazez_fuse_write(uint64_t row, const uint32_t words[2], uint32_t value, uint32_t *status);

// Start-up and power hooks (the security initialisation in security_init.h).
int32_t zazez_pil_init();
bool tz_secure_state_fuse_rule_ok();
uint64_t zazez_target_cold_init_hook1(uint64_t value);
uint64_t zazez_target_cold_init_hook2(uint64_t value);
void zazez_target_idle_hook();
bool zazez_cpu_wakeup_pending(uint32_t level);
uint32_t zazez_cpu_wfi_power_down();
int32_t zazez_oem_store_reset_reason(uint32_t reason);
uint64_t zazez_xpu_fault_isr(uint64_t context);
uint32_t zazez_oem_sec_wdog_bark_time();
uint32_t zazez_oem_sec_wdog_bite_time();
int32_t zazez_xpu2_disable(uint32_t xpu_id);

// Content-protection memory classes and their tags.
int32_t cpz_tz_vm_mem_count(uint32_t vmid, uint32_t *out);
int32_t zazez_cp_tag_range(uint32_t tag, uint64_t start, uint64_t end);
void zazez_cp_set_wipe_on_unlock(uint32_t flag);
uint32_t zazez_cp_locked_count();

// Secure channel between apps and peers.
int32_t zazez_secure_channel_wrap(uint32_t peer, uint64_t value, const void *msg, uint32_t size,
                                  void *out, uint32_t *out_size);
int32_t zazez_secure_channel_unwrap(uint32_t peer, uint64_t value, const void *msg, uint32_t size,
                                    void *out, uint32_t *out_size);

// Secure-state word, target timer and unsupported operations.
int32_t tz_get_secure_state(uint64_t *word);
int32_t zazez_target_timer_start(int32_t ms);
int32_t zazez_target_timer_stop();
int32_t zazez_target_op_unsupported(uint64_t any);
int32_t zazez_target_app_op_unsupported(uint64_t any);
int32_t sekra_sys_not_supported_77();
int32_t sekra_sys_not_supported_76();
int32_t sekra_sys_not_supported_74();
int32_t sekra_sys_not_supported_113();
int32_t sekra_sys_not_supported_70();
// Index of an image in the boot image table, or the count when absent; a
// table without 1..11 entries stops the CPU. The index form also stops it
// when the image is absent.
uint32_t zazez_boot_image_find(uint32_t image_id);
uint32_t zazez_boot_image_index(uint32_t image_id);
// The table's boot flag: a completed fuse provisioning ends in a reset.
bool zazez_boot_flag_set();

// Memory protection and the image loader.
int32_t zazez_protect_mem_range(uint64_t start, uint64_t length, uint32_t type, uint32_t lock,
                                uint32_t flags);
int32_t zazez_region_list_add(uint32_t owner, uint64_t start, uint64_t end);
int32_t zazez_pil_init_image(uint32_t image, const void *header, void *state128);
int32_t zazez_pil_set_subsys_region(uint32_t image, uint64_t start, uint64_t end);
int32_t zazez_pil_auth_reset(uint32_t image);

// RPMB key and erase services.
int32_t zazez_rpmb_provision_key(uint32_t key_type);
int32_t zazez_rpmb_erase();
int32_t zazez_rpmb_check_key_status();
void zazez_sysdbg_set_apcs_reg();

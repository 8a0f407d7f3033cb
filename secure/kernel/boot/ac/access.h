// Access control over the XPU2 units: the static policy and its
// application, DDR MPU partitions and region locks (the lock interface other
// services use), the violation interrupt with its error dump, and the
// content-protection chunk tags and lock switch.
#pragma once

#include <cstdint>

#include "secure/kernel/boot/ac/xpu2.h"

struct zazez_smc_result;

// ---- Access-control mode ----------------------------------------------------
// 0 normal, 1 reduced (MSA entries only, unmapped regions open), 2 disabled.
uint32_t zazez_ac_mode();
void zazez_ac_set_mode(uint32_t mode);

// ---- Static policy ------------------------------------------------------------
struct zazez_xpu_static {
  uint64_t base;
  uint16_t xpu_id;
  uint16_t flags;   // bit 0 apply at boot; 1 error option 1 off; 2 MSA block on; 5, 6, 7 init options
  uint32_t umr_read;
  uint32_t umr_write;
  uint32_t vmid_mask;
  uint16_t count;
  const void *entries;  // zazez_xpu_partition for MPUs, zazez_xpu_rg_entry otherwise
};

void zazez_xpu_static_table(const zazez_xpu_static **table, uint32_t *count);
int32_t zazez_xpu_apply_static(const zazez_xpu_static *table, uint32_t count);
int32_t zazez_xpu_apply_config(const zazez_xpu_static *row);
int32_t zazez_xpu_config_rg(uint32_t xpu_id, const zazez_xpu_rg_entry *rec, uint32_t secure);
int32_t zazez_xpu_protect_rg(uint32_t xpu_id, const zazez_xpu_rg_entry *rec, uint32_t type);
int32_t zazez_xpu_restore_group(uint32_t row);
int32_t zazez_xpu_restore_group_31();
int32_t zazez_xpu_set_vmid_perm(uint32_t xpu_id, uint32_t vmid, uint32_t read, uint32_t write);
bool zazez_xpu_initialised(uint32_t xpu_id);
uint32_t zazez_xpu_id_of_base(uint64_t base);
// A list of unit register bases.
struct zazez_xpu_base_list {
  const uint64_t *bases;
  uint32_t count;
};
// Units that TZ_SMC_XPU_ENABLE may disable.
extern const zazez_xpu_base_list zazez_xpu_disable_list;
// Ranges that TZ_SMC_MP_ASSIGN_RANGE may hand to a VM, each guarded by the
// unit at its base.
struct zazez_xpu_range {
  uint64_t base;
  uint64_t start;
  uint64_t end;
};
// The unit guarding [start, end): the first range holding it; 138 for none.
uint32_t zazez_xpu_id_of_range(uint64_t start, uint64_t end);
uint32_t zazez_xpu_perm_word(uint32_t read_mask, uint32_t write_mask);
bool zazez_smmu_owner_type_invalid(uint32_t type);
// Permission spec in bitmap form for all 32 VMIDs.
zazez_xpu2_perm zazez_xpu_bitmap_spec(uint32_t read_mask, uint32_t write_mask);
// Converters of policy records into group records (the caller's read-back
// group for the forms that start from one).
void zazez_xpu_convert_static_mpu(const zazez_xpu2_ctx *ctx, const zazez_xpu_partition *p,
                                  zazez_xpu2_rg_cfg *cfg);
void zazez_xpu_convert_static_rg(const zazez_xpu2_ctx *ctx, const zazez_xpu_rg_entry *e,
                                 zazez_xpu2_rg_cfg *cfg);
void zazez_xpu_convert_reconfig(const zazez_xpu2_ctx *ctx, const zazez_xpu_partition *p,
                                zazez_xpu2_rg_cfg *cfg);

int32_t zazez_smc_xpu_enable(uint64_t base, uint64_t flag, zazez_smc_result *res);

// ---- DDR MPU partitions and region locks ----------------------------------------
struct zazez_ddr_partition_row {
  uint64_t start;
  uint64_t end;
  uint16_t index;
};
constexpr uint32_t ZAZEZ_DDR_PARTITIONS = 25;
const zazez_ddr_partition_row *zazez_ddr_partition_table();
uint8_t zazez_ddr_partition_channel(uint32_t p);
void zazez_ddr_partition_record(uint32_t p, uint64_t start, uint64_t end);

// The DDR channel regions (two channels of two regions), filled at boot.
struct zazez_ddr_channel_region {
  uint64_t base;
  uint64_t size;
  uint8_t interleaved;
};
void zazez_ddr_channel_regions_set(const zazez_ddr_channel_region regions[4]);
uint32_t zazez_ddr_channel_of_range(uint64_t start, uint64_t end);

int32_t ddr_mpu_config(uint32_t xpu_id, uint32_t p, uint64_t start, uint64_t end, uint32_t read,
                       uint32_t write);
int32_t ddr_mpu_reconfig(uint32_t xpu_id, const zazez_xpu_partition *rec);
int32_t zazez_mpu_clear_partition(uint32_t xpu_id, uint32_t p);
int32_t zazez_config_reserved_mpu_region(uint32_t region, uint64_t start, uint64_t end, uint32_t read,
                                         uint32_t write);
int32_t zazez_clear_reserved_mpu_region(uint32_t region);
int32_t zazez_pil_lock_range(uint32_t one, uint64_t start, uint64_t end);
int32_t zazez_pil_unlock_range(uint32_t one);
int32_t tlmm_target_protect_partitions(uint32_t *first, uint32_t *count);

// Region locks: lock types 1-5 (read permission by type, never write).
struct zazez_mpu_lock_slot {
  uint8_t state;      // 0 free, 1 locked
  uint8_t partition;  // slot + 11
  uint8_t region_id;  // slot + 6
  uint32_t type;
  uint64_t start;
  uint64_t end;
};
constexpr uint32_t ZAZEZ_MPU_LOCK_SLOTS = 4;
constexpr int32_t ZAZEZ_E_NO_LOCK_SLOT = -118;
const zazez_mpu_lock_slot *zazez_mpu_lock_slots();
int32_t zazez_mpu_lock_region(uint64_t start, uint64_t end, uint32_t type);
int32_t zazez_mpu_unlock_region(uint64_t start, uint64_t end, uint32_t unused, uint32_t flags);
// Locks (lock non-zero) or unlocks the page-rounded range [start, start + length).
int32_t zazez_protect_mem_range(uint64_t start, uint64_t length, uint32_t type, uint32_t lock,
                                uint32_t flags);

int32_t zazez_smc_mp_protect_ddr_once(uint64_t start, uint64_t size, zazez_smc_result *res);
int32_t zazez_mpu_protect_range_once(uint64_t start, uint64_t end);
int32_t zazez_smc_mp_assign_range(uint64_t start, uint64_t end, uint64_t vm_type, uint64_t flags,
                                  uint64_t apply, zazez_smc_result *res);
bool zazez_ac_vm_state_is(uint32_t vm, uint32_t state);
// A read-back partition compared, under the unit's address mask, with
// [start, end) and with the empty all-ones range.
bool zazez_xpu_partition_matches(const zazez_xpu2_ctx *ctx, const zazez_xpu2_rg_cfg *p, uint64_t start,
                                 uint64_t end);
bool zazez_xpu_partition_is_empty(const zazez_xpu2_ctx *ctx, const zazez_xpu2_rg_cfg *p);
// The partition of an MPU that an assigned range takes: the one already
// holding the range, else the first empty one; -1 when there is none, -16
// when the unit is not attached.
int32_t zazez_xpu_assign_partition(uint32_t xpu_id, uint64_t start, uint64_t end);

// ---- Violation interrupt ----------------------------------------------------------
uint64_t zazez_xpu_isr(uint64_t context);
int32_t zazez_xpu_error_handler(const uint32_t *context, uint8_t *out);
int32_t zazez_xpu_log_violations();
int32_t zazez_xpu_partition_overlap(uint32_t xpu_id, uint32_t block);
bool zazez_xpu_err_clock_on(uint32_t summary);
bool zazez_xpu_err_benign(uint32_t xpu_id, const zazez_xpu2_error *rec);
uint32_t zazez_xpu_violation_mode();
uint32_t zazez_xpu_error_count();
int32_t zazez_smc_mp_set_mode(uint64_t mode, uint64_t unused, zazez_smc_result *res);

// ---- Content protection -----------------------------------------------------------
constexpr uint32_t ZAZEZ_CP_INVALID = 0x7fffffff;
uint32_t cpz_vmid_to_bravok_tag_map(uint32_t vmid);
uint32_t zazez_cp_usage_of_tag(uint32_t tag);
uint32_t *zazez_cp_bitmap_for_type(uint32_t usage);
bool zazez_cp_bitmap_range_all_set(const uint32_t *bitmap, uint64_t address, uint64_t length);
uint32_t zazez_cp_tagged_chunk_count(uint32_t tag);
uint32_t zazez_cp_chunk_type(uint64_t address);
bool cpz_check_memory_range(uint32_t vmid, uint64_t start, uint64_t end);
int32_t cpz_tag_cp_range(uint32_t vmid, uint64_t start, uint64_t end);
int32_t zazez_cp_set_lock_state(uint32_t mode, zazez_smc_result *res);
uint32_t zazez_cp_lock_token();
uint32_t zazez_cp_init_hook(uint32_t value);
int32_t zazez_smc_mp_cp_lock(uint64_t mode, zazez_smc_result *res);
// Forgets the bitmaps, the token and the wipe flag (a fresh boot).
void zazez_cp_reset();

// Chunk lists of the crypto subsystem's memory-lock calls.
struct zazez_cp_chunk_list {
  uint32_t *list;
  uint32_t count;
  uint32_t entry_size;
};
int32_t zazez_cp_chunk_list_to_mb(zazez_cp_chunk_list *l);
bool zazez_cp_chunk_list_check(const zazez_cp_chunk_list *l, uint32_t usage, uint32_t options);
void zazez_cp_chunk_list_tag(const zazez_cp_chunk_list *l, uint32_t usage, uint32_t set);

// The SMMU's context translation (secure SMMU contexts): 0 found, 1 not.
int32_t zazez_smmu_translate(uint32_t context_type, uint32_t *out, uint32_t pa, uint32_t use_ttbr0);

// Forgets the policy, partition bookkeeping, lock slots and modes (a fresh boot).
void zazez_ac_reset();

// Access-control units of the XPU2 family: unit contexts bound through the
// property store, the 28-slot operation table, the locked wrappers by unit
// id, and the resource-group / partition programming with its records.
#pragma once

#include <cstdint>

// Unit ids 0-137; 138 means no unit.
constexpr uint32_t ZAZEZ_XPU_COUNT = 138;
constexpr uint32_t ZAZEZ_XPU_NONE = 138;
constexpr uint32_t ZAZEZ_XPU_INVALID = 0x7ffffffe;

// Operation results.
constexpr int32_t XPU2_OK = 0;
constexpr int32_t XPU2_BAD_ID = 1;
constexpr int32_t XPU2_NOT_ATTACHED = 2;
constexpr int32_t XPU2_EMPTY_SLOT = 3;
constexpr int32_t XPU2_NO_BASE = 4;
constexpr int32_t XPU2_BAD_ARG = 5;
constexpr int32_t XPU2_READBACK = 6;

// One physical unit. The property "/dev/xpu2" hands out this 40-byte record
// by XPU id; the layer fills the identification fields at init.
struct zazez_xpu2_ctx {
  uint64_t base;
  const char *name;
  uint32_t type;          // 0, 1 resource-group unit; 2 MPU; ZAZEZ_XPU_INVALID before init
  uint32_t group_count;
  uint32_t vmid_count;
  uint32_t err_addr_msb;
  uint32_t hw_version;    // minor version in bits 16-27
  uint8_t addr_msb;
  uint8_t addr_lsb;
  uint8_t features;       // bit 0 extended, 1 MSA block, 2 VMID bitmaps, 3 separate read/write
};
static_assert(sizeof(zazez_xpu2_ctx) == 40, "unit context is 40 bytes");

constexpr uint8_t XPU2_F_EXTENDED = 0x1;
constexpr uint8_t XPU2_F_MSA = 0x2;
constexpr uint8_t XPU2_F_BITMAP = 0x4;
constexpr uint8_t XPU2_F_SPLIT_RW = 0x8;

// Permission spec. Bitmap form: {1, VMID mask, perms of VMIDs 0-15, perms of
// VMIDs 16-31, 0, 0, 0} with 2 bits per VMID (bit 0 read, bit 1 write).
// Index form: {0, first flag, read valid, read VMID, second flag, write
// valid, write VMID}.
struct zazez_xpu2_perm {
  uint32_t w[7];
};
uint32_t HAL_xpu2_perm_get(const zazez_xpu2_perm *spec, uint32_t vmid);
void HAL_xpu2_perm_set(zazez_xpu2_perm *spec, uint32_t vmid, uint32_t perm);

struct zazez_xpu2_init_cfg {
  const zazez_xpu2_perm *umr0;  // unmapped-region pair 0, or null
  const zazez_xpu2_perm *umr1;  // unmapped-region pair 1, or null
  uint16_t options;
};

struct zazez_xpu2_info {
  uint32_t type;
  uint32_t group_count;
  uint32_t vmid_count;
  uint32_t granule;
  uint32_t range;
  uint8_t features;  // bit 0 bitmap form, 1 separate read/write, 2 extended, 3 MSA block
  uint32_t bimc_bit;
  const char *name;
};

struct zazez_xpu2_error {
  uint32_t uErrorFlags;
  uint32_t uBusFlags;
  uint32_t uPhysicalAddress;
  uint32_t uPhysicalAddressHi;
  uint32_t uMasterId;
  uint32_t uAVMID;
  uint32_t uATID;
  uint32_t uABID;
  uint32_t uAPID;
  uint32_t uALen;
  uint32_t uASize;
  uint32_t uAPReqPriority;
  uint32_t uAMemType;
};

// Group configuration record.
struct zazez_xpu2_rg_cfg {
  uint32_t start_lo, start_hi;
  uint32_t end_lo, end_hi;
  zazez_xpu2_perm perm;
  uint8_t options;   // group option bits 0-5
  uint32_t mode;     // 0 secure, 1 non-secure, 2 MSA
};

// Policy records: a group record, and a partition record that begins with one.
struct zazez_xpu_rg_entry {
  uint16_t index;
  uint32_t flags;
  uint32_t mask_a;
  uint32_t mask_b;
};
struct zazez_xpu_partition {
  zazez_xpu_rg_entry rg;
  uint64_t start;
  uint64_t end;
};
// Flags of the policy records.
constexpr uint32_t XPU_RF_RANGE_VALID = 0x1;
constexpr uint32_t XPU_RF_MSA = 0x4;
constexpr uint32_t XPU_RF_SECURE = 0x8;

// The operation table, slot by slot.
struct zazez_xpu2_ops {
  int32_t (*init)(zazez_xpu2_ctx *, const zazez_xpu2_init_cfg *);
  int32_t (*enable)(zazez_xpu2_ctx *);
  int32_t (*disable)(zazez_xpu2_ctx *);
  const void *empty3;
  const void *empty4;
  int32_t (*set_vmid_mask)(zazez_xpu2_ctx *, const zazez_xpu2_perm *);
  int32_t (*set_unmapped_perms)(zazez_xpu2_ctx *, const zazez_xpu2_perm *);
  int32_t (*set_umr_perms)(zazez_xpu2_ctx *, const zazez_xpu2_perm *);
  void (*enable_msa)(zazez_xpu2_ctx *);
  int32_t (*rg_release)(zazez_xpu2_ctx *, uint32_t);
  int32_t (*rg_hold)(zazez_xpu2_ctx *, uint32_t);
  int32_t (*config_rg)(zazez_xpu2_ctx *, uint32_t, const zazez_xpu2_rg_cfg *);
  int32_t (*set_bitmap)(zazez_xpu2_ctx *, const uint32_t *, uint32_t);
  int32_t (*clear_bitmap)(zazez_xpu2_ctx *, const uint32_t *, uint32_t);
  int32_t (*set_bimc_mode)(zazez_xpu2_ctx *, uint32_t, uint32_t);
  int32_t (*set_error_options)(zazez_xpu2_ctx *, uint32_t, uint32_t);
  void (*get_config)(zazez_xpu2_ctx *, zazez_xpu2_info *);
  void (*get_vmid_mask)(zazez_xpu2_ctx *, zazez_xpu2_perm *);
  void (*get_unmapped_perms)(zazez_xpu2_ctx *, zazez_xpu2_perm *);
  void (*get_umr_perms)(zazez_xpu2_ctx *, zazez_xpu2_perm *);
  void (*get_rg)(zazez_xpu2_ctx *, uint32_t, zazez_xpu2_rg_cfg *);
  void (*get_bitmap)(zazez_xpu2_ctx *, uint16_t *, uint32_t *);
  int32_t (*bitmap_all_set)(zazez_xpu2_ctx *, const uint16_t *, uint32_t);
  void (*get_error_options)(zazez_xpu2_ctx *, uint32_t, uint32_t *);
  int32_t (*error_pending)(zazez_xpu2_ctx *, uint32_t);
  void (*get_error)(zazez_xpu2_ctx *, uint32_t, zazez_xpu2_error *);
  int32_t (*clear_error)(zazez_xpu2_ctx *, uint32_t);
  int32_t (*clear_error_flags)(zazez_xpu2_ctx *, uint32_t, uint32_t);
};
const zazez_xpu2_ops *zazez_xpu2_ops_table();

// HAL operations on a context (no lock).
int32_t HAL_xpu2_config_rg(zazez_xpu2_ctx *ctx, uint32_t n, const zazez_xpu2_rg_cfg *rec);
void HAL_xpu2_get_rg(zazez_xpu2_ctx *ctx, uint32_t n, zazez_xpu2_rg_cfg *rec);
// The address bits a unit compares (its lowest to its highest bit).
uint64_t HAL_xpu2_addr_mask(const zazez_xpu2_ctx *ctx);
int32_t HAL_xpu2_write_rg_perms(zazez_xpu2_ctx *ctx, uint32_t n, const zazez_xpu2_perm *spec);

// Binding and locked wrappers by XPU id.
int32_t zazez_xpu2_attach(uint32_t id);
zazez_xpu2_ctx *zazez_xpu2_context(uint32_t id);  // null when not attached
int32_t zazez_xpu2_init(uint32_t id, const zazez_xpu2_init_cfg *cfg);
int32_t zazez_xpu2_enable(uint32_t id);
int32_t zazez_xpu2_disable(uint32_t id);
int32_t zazez_xpu2_set_vmid_mask(uint32_t id, const zazez_xpu2_perm *spec);
int32_t zazez_xpu2_set_unmapped_perms(uint32_t id, const zazez_xpu2_perm *spec);
int32_t zazez_xpu2_set_umr_perms(uint32_t id, const zazez_xpu2_perm *spec);
int32_t zazez_xpu2_enable_msa(uint32_t id);
int32_t zazez_xpu2_rg_release(uint32_t id, uint32_t n);
int32_t zazez_xpu2_rg_hold(uint32_t id, uint32_t n);
int32_t zazez_xpu2_config_partition(uint32_t id, uint32_t n, const zazez_xpu2_rg_cfg *rec);
int32_t zazez_xpu2_set_rg_bitmap(uint32_t id, const uint32_t *bits, uint32_t count);
int32_t zazez_xpu2_clear_rg_bitmap(uint32_t id, const uint32_t *bits, uint32_t count);
int32_t zazez_xpu2_set_bimc_mode(uint32_t id, uint32_t value, uint32_t block);
int32_t zazez_xpu2_set_error_options(uint32_t id, uint32_t block, uint32_t options);
void zazez_xpu2_get_config(uint32_t id, zazez_xpu2_info *out);
void zazez_xpu2_get_vmid_mask(uint32_t id, zazez_xpu2_perm *out);
void zazez_xpu2_get_unmapped_perms(uint32_t id, zazez_xpu2_perm *out);
void zazez_xpu2_get_umr_perms(uint32_t id, zazez_xpu2_perm *out);
void zazez_xpu2_get_partition(uint32_t id, uint32_t n, zazez_xpu2_rg_cfg *out);
void zazez_xpu2_get_rg_bitmap(uint32_t id, uint16_t *list, uint32_t *count);
int32_t zazez_xpu2_rg_bitmap_all_set(uint32_t id, const uint16_t *list, uint32_t count);
void zazez_xpu2_get_error_options(uint32_t id, uint32_t block, uint32_t *out);
int32_t zazez_xpu2_error_pending(uint32_t id, uint32_t block);
void zazez_xpu2_get_error(uint32_t id, uint32_t block, zazez_xpu2_error *out);
int32_t zazez_xpu2_clear_error(uint32_t id, uint32_t block);
int32_t zazez_xpu2_clear_error_flags(uint32_t id, uint32_t block, uint32_t selection);

// Unlocked calls of the error handler.
int32_t zazez_xpu2_error_pending_nolock(uint32_t id, uint32_t block);
void zazez_xpu2_get_error_nolock(uint32_t id, uint32_t block, zazez_xpu2_error *out);
int32_t zazez_xpu2_clear_error_nolock(uint32_t id, uint32_t block);
void zazez_xpu2_get_config_nolock(uint32_t id, zazez_xpu2_info *out);
void zazez_xpu2_get_partition_nolock(uint32_t id, uint32_t n, zazez_xpu2_rg_cfg *out);

// The layer lock serialising all unit programming.
void zazez_xpu2_lock();
void zazez_xpu2_unlock();

// Forgets every binding and the kept chip version (a fresh boot).
void zazez_xpu2_reset();

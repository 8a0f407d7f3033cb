// The peripheral image loader: per-subsystem image slots and memory
// regions, the list of regions handed to peripherals and secure apps, the
// start and stop steps of the peripherals and the firmware-protection block
// of the SMMU-mapped one, and the three loader steps the normal world drives
// by monitor calls (initialise an image, authenticate and start it, shut it
// down).
#pragma once

#include <cstddef>
#include <cstdint>

struct zazez_lock;
struct zazez_smc_result;
struct secboot_verified_info;

// ---- Subsystem slots and regions ------------------------------------------------

struct zazez_pil_subsys_region {
  uint16_t region_id;  // secure-region id and reserved MPU partition; 0xFFFF none
  uint16_t wipe;
  uint64_t start;
  uint64_t end;  // exclusive
  uint32_t read_vmids;
  uint32_t write_vmids;
};

constexpr uint32_t ZAZEZ_PIL_SLOTS = 19;

struct zazez_pil_image_state {
  uint8_t *elf_header;  // 64-byte layout
  uint8_t *phdrs;       // 56-byte entries
  uint32_t phnum;
  uint8_t *hash_header;
  uint32_t hash_header_size;
  uint8_t *hash_table;
  uint32_t hash_table_size;
  const uint8_t *signature;
  uint32_t signature_size;
  const uint8_t *cert_chain;
  uint32_t cert_chain_size;
  uint8_t is_elf32;
  const uint8_t *trailer;
  uint32_t subsys_id;
  zazez_lock *lock;
  uint32_t state;  // 1 reset, 2 initialised, 3 authenticated and started
  void *ssd_context;
  void *uie_context;
  // The kernel's single copy of what the image's hash over its headers and
  // the authentication read: the ELF header and program headers as the image
  // has them, and the hash segment up to the end of its chain.
  uint8_t *raw_headers;
  uint32_t raw_headers_size;
  uint8_t *segment;
  uint32_t segment_size;
  uint32_t trailer_size;
};

bool zazez_pil_subsys_supported(uint32_t id);
bool zazez_pil_subsys_query_supported(uint32_t id);
int32_t zazez_pil_subsys_to_rollback_id(uint32_t id, int32_t *out);
zazez_pil_subsys_region *zazez_pil_region_list_lookup(uint32_t id, uint32_t *count);
int32_t zazez_pil_get_subsys_region(uint32_t id, uint64_t *start, uint64_t *end);
bool zazez_pil_is_subsys_region_set(uint32_t id);
int32_t zazez_pil_set_subsys_region(uint32_t id, uint64_t start, uint64_t end);
bool zazez_pil_segment_in_region(uint32_t id, uint64_t start, uint64_t end);
int32_t zazez_pil_protect_subsys_regions(uint32_t id);
int32_t zazez_pil_release_subsys_regions(uint32_t id, uint8_t wipe);
int32_t zazez_pil_get_load_window(uint64_t *start, uint64_t *end);
int32_t zazez_pil_set_subsys_context(uint32_t id, zazez_pil_image_state *slot);
zazez_pil_image_state *zazez_pil_subsys_context(uint32_t id);
int32_t zazez_pil_protect_staging_area(uint32_t id, uint64_t start, uint64_t size);
uint32_t zazez_pil_note_image_end(uint32_t id, uint64_t address, uint64_t size);
uint64_t zazez_pil_passthrough(uint64_t value);
int32_t zazez_pil_region_list_reset();

// ---- Region list -----------------------------------------------------------------

constexpr uint64_t ZAZEZ_REGION_LIST_PAGE = 0x866F6000;
constexpr uint32_t ZAZEZ_REGION_LIST_MAX = 16;
struct zazez_region_entry {
  uint32_t kind;
  uint32_t reserved;
  uint64_t start;
  uint64_t end;
};
struct zazez_region_list_page {
  uint8_t digest[32];
  uint32_t count;
  uint32_t reserved;
  zazez_region_entry entries[ZAZEZ_REGION_LIST_MAX];
};
static_assert(sizeof(zazez_region_list_page) == 424, "region list is 424 bytes");

int32_t zazez_pil_read_load_windows();
int32_t zazez_pil_region_list_init();
int32_t zazez_region_list_add(uint32_t kind, uint64_t start, uint64_t end);
int32_t zazez_region_list_remove(uint64_t start, uint64_t end);
int32_t zazez_region_list_take_first(uint64_t *start, uint64_t *size);
const zazez_region_list_page *zazez_region_list();
void zazez_pil_secure_app_window(uint64_t *start, uint64_t *end);

// ---- Peripheral start and stop -----------------------------------------------------

int32_t zazez_pil_subsys_bring_up(uint32_t id, uint64_t entry);
int32_t zazez_pil_subsys_tear_down(uint32_t id, uint32_t flag);
int32_t zazez_subsys0_bring_up(uint64_t entry);
int32_t zazez_subsys0_shutdown();
int32_t zazez_subsys2_bring_up(uint64_t entry);
int32_t zazez_subsys2_set_boot_address(uint64_t entry);
int32_t zazez_subsys2_shutdown();
int32_t zazez_pil_smmu_subsys_bring_up(uint64_t entry);
int32_t zazez_pil_smmu_subsys_reset();
int32_t zazez_pil_smmu_prot_enable();
int32_t zazez_pil_smmu_prot_restore();
void zazez_pil_smmu_prot_prepare();
void zazez_pil_smmu_prot_program();
void zazez_pil_smmu_prot_release();
uint32_t zazez_pil_smmu_prot_block_version();
int32_t zazez_pil_smmu_check_range(uint32_t start, uint32_t length);
int32_t zazez_pil_subsys13_bring_up();
int32_t zazez_pil_null_shutdown();

// ---- The loader ----------------------------------------------------------------------

// Call identifiers.
constexpr uint32_t TZ_SMC_PIL_INIT_IMAGE = 0x02000201;
constexpr uint32_t TZ_SMC_PIL_MEM_SETUP = 0x02000202;
constexpr uint32_t TZ_SMC_PIL_AUTH_RESET = 0x02000205;
constexpr uint32_t TZ_SMC_PIL_SHUTDOWN = 0x02000206;
constexpr uint32_t TZ_SMC_PIL_IS_SUBSYS_SUPPORTED = 0x02000207;
constexpr uint32_t TZ_SMC_PIL_IS_SUBSYS_MANDATED = 0x02000208;
constexpr uint32_t TZ_SMC_PIL_GET_APP_REGION = 0x02000209;
constexpr uint32_t TZ_SMC_PIL_GET_SUBSYS_REGION = 0x0200020E;
constexpr uint32_t TZ_SMC_MEM_PROT_ENABLE = 0x0200010A;
constexpr uint32_t TZ_SMC_MP_SET_PROT_RANGE = 0x02000C08;

// a x b, or 2^64 - 1 when the product does not fit.
uint64_t zazez_mul_sat(uint64_t a, uint64_t b);

int32_t zazez_pil_init();
int32_t zazez_pil_init_image(uint32_t id, const void *meta, void *info);
int32_t zazez_pil_auth_reset(uint32_t id);
int32_t zazez_smc_pil_shutdown(uint32_t id);
int32_t zazez_smc_pil_mem_setup(uint32_t id, uint64_t start, uint64_t size);
int32_t zazez_pil_get_uie_context(uint32_t id, void **out);
zazez_pil_image_state *zazez_pil_slot(uint32_t id);
// The application identifier of the last secure-app image.
const uint8_t *zazez_pil_app_id();
bool pil_is_loadable_segment(const uint8_t *phdr);
bool zazez_pil_has_signature(const zazez_pil_image_state *slot);
int32_t zazez_pil_authenticate_image(uint32_t id, zazez_pil_image_state *slot, uint64_t chain_pa,
                                     secboot_verified_info *info);
int32_t zazez_pil_check_segment_ranges(uint32_t id, const uint8_t *phdrs, uint32_t phnum, uint64_t entry);
int32_t zazez_pil_check_and_protect(uint32_t id, const uint8_t *phdrs, uint32_t phnum, uint64_t entry);
int32_t zazez_pil_verify_segments(uint32_t id, zazez_pil_image_state *slot);
int32_t zazez_pil_release(uint32_t id);
int32_t zazez_pil_release_wipe(uint32_t id);
const uint8_t *pil_find_segment_by_type(const uint8_t *first, const uint8_t *end, uint32_t type);

// Forget the loader's state (a fresh boot): slots, regions and windows, and
// the firmware-protection set-up.
void zazez_pil_loader_reset();
void zazez_pil_regions_reset();
void zazez_pil_smmu_prot_forget();

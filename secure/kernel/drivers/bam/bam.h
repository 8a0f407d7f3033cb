// BAM descriptor-DMA driver: the client interface (devices, pipes with a
// descriptor ring, transfers, polling, command elements), the boot-time
// secure set-up and protection of every BAM of the target table, and the
// hand-over of single pipes to a new owner.
//
// Results: 0 success, 1 failure (8 bad argument or missing configuration and
// 9 core not enabled for bam_pipe_assign_owner); constructors return null on
// failure. The driver writes no log records.
#pragma once

#include <cstdint>

// ---- Configuration records ------------------------------------------------

// Who owns which pipe of one BAM. Writable: an owner hand-over changes it.
struct bam_security_ee {
  uint32_t pipe_mask;  // pipes owned by this execution environment
  uint32_t vmid;
};
struct bam_security_config {
  bam_security_ee ee[4];
  uint32_t group_mask[4];  // pipe groups 0-3
  uint32_t bam_ee;         // EE of the BAM-level interrupt and the trust register
};

// Target options.
constexpr uint32_t BAM_TGT_OPT_SECURE_AT_RESET = 0x1;
constexpr uint32_t BAM_TGT_OPT_NO_INIT = 0x42;
constexpr uint32_t BAM_TGT_OPT_SHARED = 0x4;
constexpr uint32_t BAM_TGT_OPT_NO_TRUST_BIT13 = 0x8;
constexpr uint32_t BAM_TGT_OPT_CTRL17_INVERSE = 0x20;
constexpr uint32_t BAM_TGT_OPT_FORCE_INIT = 0x80;

// One BAM of the target table (property "bam_tgt_config" of
// "/core/hwengines/bam"); the table ends with base 0.
struct bam_target_config {
  uint64_t base;
  uint32_t options;
  uint32_t config_bits;  // register 0x7C
  uint8_t ee;            // this processor's EE on the BAM, 255 = none
  bam_security_config *security;
  uint32_t size;         // register space, for devices opened without a virtual base
};

struct bam_device_config {
  uint64_t phys_base;
  uint64_t virt_base;   // 0: the physical base (or a region of the target's size)
  uint32_t irq;         // 0 = none
  uint32_t irq_mask;    // BAM interrupt sources to enable
  uint32_t sum_thresh;  // register 0x08
  uint32_t ee;          // 255 = none
};

// Pipe options.
constexpr uint32_t BAM_O_DESC_DONE = 0x1;      // report descriptors with the interrupt flag
constexpr uint32_t BAM_O_EOT = 0x20;           // report end-of-transfer descriptors
constexpr uint32_t BAM_O_CTRL_BIT4 = 0x10000;
constexpr uint32_t BAM_O_ACK_ALL = 0x2000000;
constexpr uint32_t BAM_O_NOT_PROGRAMMED = 0x4000000;

constexpr uint32_t BAM_DIR_CONSUMER = 0;  // memory to peripheral
constexpr uint32_t BAM_DIR_PRODUCER = 1;  // peripheral to memory
constexpr uint32_t BAM_MODE_BAM2BAM = 0;
constexpr uint32_t BAM_MODE_SYSTEM = 1;

struct bam_pipe_config {
  uint32_t options;
  uint32_t direction;
  uint32_t mode;
  uint64_t ring_virt;   // 0: use the physical address, or allocate
  uint64_t ring_phys;   // bits 32-35 used on 36-bit parts
  uint32_t ring_size;   // bytes, a multiple of 8, at most 0xffff
  uint32_t evt_thresh;  // u16 in a u32
  uint32_t lock_group;  // pipe-control bits 16-20
};

// Transfer flags (bits 4-11 become the descriptor's flag byte).
constexpr uint32_t BAM_IOVEC_FLAG_INT = 0x800;
constexpr uint32_t BAM_IOVEC_FLAG_EOT = 0x400;
constexpr uint32_t BAM_IOVEC_FLAG_EOB = 0x200;
constexpr uint32_t BAM_IOVEC_FLAG_NWD = 0x100;
constexpr uint32_t BAM_IOVEC_FLAG_CMD = 0x080;
constexpr uint32_t BAM_IOVEC_FLAG_LOCK = 0x040;
constexpr uint32_t BAM_IOVEC_FLAG_UNLOCK = 0x020;
constexpr uint32_t BAM_IOVEC_FLAG_IMM = 0x010;
constexpr uint32_t BAM_IOVEC_FLAG_NO_SUBMIT = 0x008;

// Result events.
constexpr uint32_t BAM_EVENT_NONE = 0;
constexpr uint32_t BAM_EVENT_EOT = 1;
constexpr uint32_t BAM_EVENT_DESC_DONE = 2;
constexpr uint32_t BAM_EVENT_ACK_ALL = 12;

struct bam_result {
  uint64_t cb_data;      // the callback's user data
  uint32_t event;
  uint32_t desc_word0;
  uint32_t desc_word1;
  uint32_t accum_size;   // bytes since the last report
  uint64_t user_data;    // the descriptor's user data
};

using bam_callback_fn = void (*)(bam_result result);
struct bam_callback {
  bam_callback_fn func;
  uint64_t data;
};

// Command element: word 0 register address (24 bits) | command << 24
// (0 write, anything else read); word 1 value or destination low word;
// word 2 mask or destination bits 32-35; word 3 zero.
struct bam_command_element {
  uint32_t word[4];
};
static_assert(sizeof(bam_command_element) == 16, "command element is 16 bytes");

struct bam_client;
struct bam_pipe;

// ---- Client interface -----------------------------------------------------

uint32_t bam_driver_init();
bam_client *bam_device_init(const bam_device_config *config, const bam_callback *cb);
uint32_t bam_device_deinit(bam_client *client, uint8_t reset);
bam_pipe *bam_pipe_open(bam_client *client, uint32_t pipe, const bam_pipe_config *config,
                        const bam_callback *cb);
uint32_t bam_pipe_set_irq_mode(bam_pipe *pipe, uint32_t enable, uint32_t options);
uint32_t bam_pipe_transfer(bam_pipe *pipe, uint64_t buf_pa, uint32_t size, uint32_t flags,
                           uint64_t user_data);
uint32_t bam_pipe_poll(bam_pipe *pipe, bam_result *result);
void bam_fill_command_element(bam_command_element *list, uint32_t index, uint32_t reg,
                              uint32_t command, uint64_t data, uint32_t mask);
uint32_t bam_pipe_enable(bam_pipe *pipe);
uint32_t bam_pipe_disable(bam_pipe *pipe);
uint32_t bam_pipe_close(bam_pipe *pipe);

// ---- Boot set-up and ownership -------------------------------------------

uint32_t bam_target_init_all();
uint32_t bam_target_protect_all();
uint32_t bam_pipe_assign_owner(uint64_t base, uint32_t pipe, uint32_t vmid, uint32_t ee,
                               uint32_t stream);

// ---- Built-in tables --------------------------------------------------------

// Access-control entry flags.
constexpr uint32_t BAM_AC_PROTECT_AT_BOOT = 0x2;
constexpr uint32_t BAM_AC_ASSIGN_SMMU = 0x10;
constexpr uint32_t BAM_AC_VMID_OR_1 = 0x40;
constexpr uint32_t BAM_AC_SECOND_CB = 0x80;
constexpr uint32_t BAM_AC_NO_VMIDMT = 58;
constexpr uint32_t BAM_AC_NO_XPU = 138;
constexpr uint32_t BAM_AC_NO_SMMU = 0x7fffffff;
constexpr uint64_t BAM_TABLE_END = 0x7fffffff;

struct bam_protection_entry {
  uint32_t flags;
  uint64_t base;
  uint32_t rg_base;   // first XPU resource group of the BAM's pipes
  uint32_t vmidmt;    // 58 = none
  uint32_t xpu;       // 138 = none
  uint32_t smmu;      // 0x7fffffff = none
};

struct bam_boot_entry {
  uint64_t base;
  uint32_t skip;  // 1 = skip
};

// The image's target table (six records with the end record), its security
// records, access-control table and boot list.
const bam_target_config *bam_builtin_targets(uint32_t *bytes);
const bam_protection_entry *bam_protection_table();
const bam_boot_entry *bam_boot_list();
// Restores the security records to the image's values (a fresh boot).
void bam_builtin_security_reset();

// Forgets the driver's state: devices, clients and the loaded table (a
// fresh boot). Open pipes and clients must have been closed.
void bam_driver_reset();

// Bus error handling: AHB bus timeouts (ABT), network-on-chip (NoC) errors
// and DDR interconnect (BIMC) errors. Set-up from built-in and OEM property
// records, secure interrupt handlers that log every relevant register, clear
// the error and stop the system with reason 3, 6 or 7 when the OEM record
// marks the source fatal.
#pragma once

#include <cstdint>

// ---- Built-in records ("ABT_Propdata", "NOCError_Propdata", "BIMCError_Propdata")

struct ABT_SlaveInfo {
  const char *name;
  uint8_t status_bit;   // bit in the interrupt status words
  uint64_t base;
  uint8_t configure;
  uint8_t register_only;
};
struct ABT_PlatformInfo {
  const char *name;
  const uint64_t *enable_regs;  // interrupt-enable registers, one per status word
  const uint64_t *status_regs;
  uint64_t global_enable;
  uint32_t irq;
  uint32_t status_words;        // 1 or 2
  uint64_t aux_reg;             // 0x7FFFFFFF = none
  uint32_t aux_mask;
};
struct ABT_PropData {
  uint8_t slave_count;
  const ABT_SlaveInfo *slaves;
  const ABT_PlatformInfo *platform;
};

struct NOC_Info {
  const char *name;
  uint64_t base;
  uint32_t irq;
  uint32_t log_mask;  // bit n set: ERRLOGn is not read
};
struct NOC_PropData {
  uint8_t count;
  const NOC_Info *nocs;
  const char *const *dump_names;
  const uint64_t *dump_addrs;
  uint8_t dump_count;
  const uint64_t *startup_regs;
  uint8_t startup_count;
  uint8_t snoc_bypass;
};

constexpr uint16_t BIMC_REG_ABSENT = 0xFFFF;
struct BIMC_Source {
  const char *name;
  uint32_t base;
  uint16_t status, clear, enable;
  uint16_t extra[5];  // global/default slave: 3 (STATUS0-2); DDR channel: ADDR, ADDR1, PACKET0-2
};
struct BIMC_PropData {
  uint32_t irq;
  uint8_t n_global;
  const BIMC_Source *global;
  uint8_t n_dslave;
  const BIMC_Source *dslave;
  uint8_t n_ddr;
  const BIMC_Source *ddr;
  uint32_t min_version;
  uint8_t gps_bypass;
};

// ---- OEM records ---------------------------------------------------------------
// Pointers at offset 8 (BIMC: 8, 0x18, 0x28) to arrays of 16-byte entries,
// one per built-in source. NoC/BIMC entry: byte 8 enable, byte 9 fatal.
// ABT entry: byte 8 timeout enable, byte 9 interrupt enable, byte 10 timeout.
struct BusErr_OemEntry {
  uint8_t reserved[8];
  uint8_t b8, b9, b10;
  uint8_t pad[5];
};
static_assert(sizeof(BusErr_OemEntry) == 16, "OEM entry is 16 bytes");

const ABT_PropData *ABTimeout_GetPropData();
const BusErr_OemEntry *ABTimeout_GetOemPropData();
const NOC_PropData *NOCError_GetPropData();
const BusErr_OemEntry *NOCError_GetOemPropData();
const BIMC_PropData *BIMCError_GetPropData();
// The three OEM tables of the BIMC record: global, default slave, DDR channel.
bool BIMCError_GetOemPropData(const BusErr_OemEntry *out[3]);

int32_t ABTimeout_Init();  // 0
int32_t zazez_bus_error_init();
void ABTimeout_RegisterInterrupt(const ABT_PropData *abt);
void NOCError_Init();
void BIMCError_Init();
uint64_t ABTimeout_Isr(uint64_t arg);
uint64_t NOCError_Isr(uint64_t arg);
uint64_t BIMCError_Isr(uint64_t arg);

// The image's built-in records (kernel data the property store serves).
const ABT_PropData *buserr_builtin_abt();
const NOC_PropData *buserr_builtin_noc();
const BIMC_PropData *buserr_builtin_bimc();

// Forgets the records read at set-up (a fresh boot).
void buserr_reset();

// ---- Boot-time bus-timeout step and register table ----------------------------

int32_t zazez_abt_init();
int32_t zazez_init_reg_block_4b4000();
// The 355-word table written to 0x004b4000.
const uint32_t *zazez_reg_block_4b4000_table(uint32_t *count);

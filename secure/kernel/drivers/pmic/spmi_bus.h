// SPMI bus layer: the PMIC arbiter's per-peripheral command channels of
// this processor's execution environment, found through per-peripheral
// channel chains built from the arbiter's channel identity registers.
#pragma once

#include <cstdint>

// Result codes (0-29) of the bus layer.
enum : uint32_t {
  SPMI_OK = 0,
  SPMI_BUS_BUSY = 1,
  SPMI_BUS_TIMEOUT = 2,
  SPMI_NOT_SUPPORTED = 3,
  SPMI_NOT_OWNER = 4,
  SPMI_FAILED = 5,
  SPMI_DENIED = 6,
  SPMI_DROPPED = 7,
  SPMI_TIMEOUT = 8,
  SPMI_SER_CLK_OFF = 9,
  SPMI_AHB_CLK_OFF = 10,
  SPMI_UNAVAILABLE = 11,
  SPMI_BAD_ISR_ARG = 12,
  SPMI_NO_CONFIG = 13,
  SPMI_NOT_INIT = 14,
  SPMI_NO_BUFFER = 15,
  SPMI_BAD_BUS = 18,
  SPMI_BAD_CHANNEL = 25,
  SPMI_RESERVED_CHANNEL = 26,
  SPMI_NO_CHANNEL = 27,
  SPMI_NO_REGISTRATION = 29,
  // Internal: a channel was remapped, the transfer tries again.
  SPMI_RETRY = 0xFFFF,
};

// The configuration record ("spmi_devices") and its bus records.
struct SpmiBusRecord {
  uint64_t base;
  uint8_t index;
  uint8_t reserved0;
  uint16_t reserved_channel;
  uint16_t cursor;
  uint8_t reserved_flag;
  uint8_t dynamic;
  uint64_t periph;    // 256 u16 head channels, 0x200 = none
  uint64_t channels;  // one u16 per channel
  uint64_t params;    // u16 words: channel count first, status word count last
  uint64_t clock;
};
static_assert(sizeof(SpmiBusRecord) == 48, "bus record is 48 bytes");

struct SpmiConfig {
  uint8_t ee;
  uint8_t irq_enabled;
  uint8_t reserved0[14];
  uint8_t bus_count;
  uint8_t reserved1[7];
  uint64_t buses;
};
static_assert(sizeof(SpmiConfig) == 32, "configuration record is 32 bytes");

struct SpmiIsrRecord {
  uint8_t bus;
  uint8_t channel;
  uint32_t id;
};
using SpmiIsrFn = void (*)(void *context, uint32_t status);

// Transaction and error histories of the bus layer (diagnostics).
constexpr uint32_t SPMI_TXN_HISTORY = 10, SPMI_ERR_HISTORY = 5;
struct SpmiTxnRecord {
  uint8_t slave;
  uint16_t address;
  uint8_t first;  // the caller's first data byte, at completion
  uint32_t result;
  uint32_t opcode;
  uint8_t length;
  uint64_t start;
  uint32_t duration;
  uint8_t tries;
  uint32_t state;  // 1 running, 2 done
};
struct SpmiErrRecord {
  SpmiTxnRecord txn;
  uint32_t regs[3];  // arbiter registers 0xB000, 0xA02C, 0xA028
};
struct SpmiIrqRecord {
  uint8_t bus;
  uint16_t channel;
  uint8_t status;
  uint64_t time;
  uint32_t duration;
};
constexpr uint32_t SPMI_IRQ_HISTORY = 10;
struct SpmiHistory {
  SpmiTxnRecord txn[SPMI_TXN_HISTORY];
  uint8_t txn_index;
  SpmiErrRecord err[SPMI_ERR_HISTORY];
  uint8_t err_index;
  SpmiIrqRecord irq[SPMI_IRQ_HISTORY];
  uint8_t irq_index;
  uint16_t counts[30];  // per result code
  bool overlap;
};
const SpmiHistory *SpmiBus_History();

uint32_t SpmiBus_Init();
// Reads "spmi_devices" and "owner" of the SPMI device into the configuration
// record (the EE number from "owner"); the record's address goes to `out`.
uint32_t SpmiBus_LoadConfig(SpmiConfig **out);
// Every peripheral without a chain (0x200), every channel free (0x401F).
void SpmiBus_ResetTables(SpmiBusRecord *bus);
uint32_t SpmiBus_DeInit();
uint32_t SpmiBus_Read(uint8_t slave, uint32_t priority, uint16_t address, uint8_t *buf, uint32_t len,
                      uint32_t *done);
uint32_t SpmiBus_Write(uint8_t slave, uint32_t priority, uint16_t address, const uint8_t *buf, uint32_t len);
uint32_t SpmiBus_Command(uint8_t slave, uint32_t priority, uint32_t index);
uint32_t SpmiBus_ReadModifyWrite(uint8_t slave, uint32_t priority, uint16_t address, uint8_t value, uint8_t mask,
                                 uint8_t *out);
uint32_t SpmiBus_RegisterIsr(uint8_t slave, uint8_t periph, uint8_t mask, SpmiIsrFn fn, void *context,
                             SpmiIsrRecord *out);
uint32_t SpmiBus_UnregisterIsr(const SpmiIsrRecord *rec, uint8_t mask);
// The bus interrupt: every channel flagged in the EE's accumulated status
// words has its status read, cleared and recorded, and its callbacks run.
void SpmiBus_Isr(SpmiBusRecord *bus, uint8_t ee);
// The routine handed to the interrupt hook for a bus record.
void SpmiBus_IsrTrampoline(void *bus);
SpmiBusRecord *SpmiBus_GetBus(uint8_t slave);
// Clock checks of a bus: 1 on, 0 off, 2 unknown (counted as on).
uint32_t SpmiBus_IsAhbClkOn(const SpmiBusRecord *bus);
uint32_t SpmiBus_IsSerClkOn(const SpmiBusRecord *bus);
uint32_t SpmiBus_FindChannel(const SpmiBusRecord *bus, uint8_t slave_id, uint8_t periph, uint16_t *channel);
uint32_t SpmiBus_MapChannel(SpmiBusRecord *bus, uint16_t channel, uint8_t slave_id, uint8_t periph);
uint32_t SpmiBus_UnmapChannel(SpmiBusRecord *bus, uint16_t channel);
// Step of the system-debug sequence: the arbiter's master configuration,
// then the bus with dynamic channel assignment; 1 once done, 0 to try again.
uint32_t SpmiBus_DebugBringUp();
// Forgets the loaded configuration (a fresh boot).
void SpmiBus_Reset();

// VMID mapping tables (VMIDMT): the hardware layer over up to 58 instances
// behind one operations table, the cold-boot configuration of this
// platform's instances and streams, single-stream programming for drivers,
// and the aggregated VMIDMT error interrupts.
//
// Layer results: 0 success, 1 instance number above 57, 2 instance not
// present, 3 operation missing, 5 bad argument, 6 unsupported secure-state
// size, 7 a register did not read back as written.
#pragma once

#include <cstdint>

constexpr uint32_t VMIDMT_INSTANCES = 58;
constexpr uint32_t VMIDMT_NONE = 58;

constexpr uint32_t VMIDMT_OK = 0;
constexpr uint32_t VMIDMT_E_INSTANCE = 1;
constexpr uint32_t VMIDMT_E_ABSENT = 2;
constexpr uint32_t VMIDMT_E_NO_OP = 3;
constexpr uint32_t VMIDMT_E_ARG = 5;
constexpr uint32_t VMIDMT_E_SSD_SIZE = 6;
constexpr uint32_t VMIDMT_E_READBACK = 7;

// The 16-byte instance record held by the device configuration ("/dev/vmidmt",
// numeric id = instance number); configure fills the last six fields.
struct vmidmt_instance_record {
  uint64_t base;
  uint16_t smr_count;
  uint16_t vmid_field;
  uint8_t ssd_bits;
  uint8_t sid_bits;
  uint8_t far_high;
  uint8_t matching;
};
static_assert(sizeof(vmidmt_instance_record) == 16, "instance record is 16 bytes");

struct vmidmt_attr {
  uint32_t a[7];  // a0 secure marker (2) .. a6
};
struct vmidmt_aux {
  uint32_t b[5];
};
struct vmidmt_mask_pair {
  uint32_t mask, value;
};
struct vmidmt_side_config {
  const vmidmt_attr *attr;
  const vmidmt_aux *aux;
  const vmidmt_mask_pair *reg09c;
  uint8_t ctrl0_bit11;
  uint8_t ctrl2_byte;
};
struct vmidmt_instance_config {
  const vmidmt_side_config *secure;
  uint32_t flags;     // bit 0 -> control 1 bit 24
  uint8_t ns_count;   // 0xFF = all stream-match registers
};
struct vmidmt_stream_config {
  const vmidmt_attr *attr;
  const vmidmt_aux *aux;
  uint32_t vmid;  // the raw stream-to-VMID word when read back
};
struct vmidmt_info {
  uint16_t smr_count;
  uint16_t vmid_field;
  uint8_t matching;
  uint8_t ssd_bits;
  uint8_t sid_bits;
};
struct vmidmt_error {
  uint32_t error_flags, bus_flags, addr_low, addr_high, ssd_index, sid, mid, avmid, atid, abid, apid;
};

// Sides: 1 secure, anything else non-secure.
uint32_t HAL_vmidmt_Attach(uint32_t instance);
uint32_t HAL_vmidmt_Configure(uint32_t instance, const vmidmt_instance_config *cfg, const vmidmt_side_config *ns);
uint32_t HAL_vmidmt_EnableClient(uint32_t instance, uint32_t side);
uint32_t HAL_vmidmt_DisableClient(uint32_t instance, uint32_t side);
uint32_t HAL_vmidmt_SetSecureStreams(uint32_t instance, const uint32_t *words, uint32_t count);
uint32_t HAL_vmidmt_ConfigStream(uint32_t instance, uint32_t stream, const vmidmt_stream_config *cfg);
uint32_t HAL_vmidmt_ConfigStreamGroup(uint32_t instance, uint32_t index, const uint32_t *ids, uint32_t count,
                                      const vmidmt_stream_config *cfg);
uint32_t HAL_vmidmt_SetFaultConfig(uint32_t instance, uint32_t side, uint32_t flags);
uint32_t HAL_vmidmt_GetInfo(uint32_t instance, vmidmt_info *out);
uint32_t HAL_vmidmt_GetStreamConfig(uint32_t instance, uint32_t index, vmidmt_stream_config *out,
                                    vmidmt_attr *attr_out, vmidmt_aux *aux_out);
uint32_t HAL_vmidmt_GetFaultConfig(uint32_t instance, uint32_t side, uint32_t *flags);
uint32_t HAL_vmidmt_IsErrorPending(uint32_t instance, uint32_t side);
uint32_t HAL_vmidmt_GetErrorInfo(uint32_t instance, uint32_t side, vmidmt_error *out);
uint32_t HAL_vmidmt_ClearError(uint32_t instance, uint32_t side);
uint32_t HAL_vmidmt_ClearErrorFlags(uint32_t instance, uint32_t side, uint32_t flags);

// Resource row of the platform table.
struct vmidmt_resource {
  uint8_t instance;
  uint8_t fault_flags;
  const uint32_t *masks;
  uint8_t mask_count;
  uint8_t enabled;
};

int32_t zazez_vmidmt_init();
int32_t zazez_vmidmt_config_sid(uint32_t instance, uint32_t stream, uint32_t vmid, uint32_t secure);
int32_t zazez_vmidmt_config_stream(uint32_t instance, uint32_t stream, uint32_t vmid, uint32_t attribute,
                                   uint32_t secure);
int32_t zazez_vmidmt_config_instance(const vmidmt_resource *row);
uint64_t zazez_vmidmt_err_isr(uint64_t kind);

// Aggregated error interrupts and their status and enable registers.
constexpr uint64_t VMIDMT_ERR_STATUS_CLIENT_SEC = 0x01939410;
constexpr uint64_t VMIDMT_ERR_STATUS_CLIENT_NS = 0x01939010;
constexpr uint64_t VMIDMT_ERR_STATUS_CFG_SEC = 0x01939490;
constexpr uint64_t VMIDMT_ERR_STATUS_CFG_NS = 0x01939090;

// Forgets attached instances and the kept hardware word (a fresh boot).
void zazez_vmidmt_reset();

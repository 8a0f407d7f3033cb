// Driver of the CryptoManager security core (ioctl-style entry with 14
// commands) and of its key-manager slot interface, and the key-manager
// sessions and slots that secure apps reach through system calls.
#pragma once

#include <cstdint>

enum cri_cm_ioc : uint32_t {
  CRI_CM_IOC_READ_DEVICE_INFO = 0,
  CRI_CM_IOC_READ_STATUS_INFO = 1,
  CRI_CM_IOC_READ_ERROR_SEQ = 2,
  CRI_CM_IOC_READ_ERROR_INIT = 3,
  CRI_CM_IOC_READ_ERROR_OTPCMD = 4,
  CRI_CM_IOC_READ_ERROR_TRNG = 5,
  CRI_CM_IOC_READ_FEATURE = 6,
  CRI_CM_IOC_READ_OTP = 7,
  CRI_CM_IOC_WRITE_FEATURE = 8,
  CRI_CM_IOC_EXECUTE_RSB = 9,
  CRI_CM_IOC_EXECUTE_RSB_KEY_EXCH = 10,
  CRI_CM_IOC_EXECUTE_RSB_DSB = 11,
  CRI_CM_IOC_EXECUTE_OTPCMD = 12,
  CRI_CM_IOC_EXECUTE_TRNG_SAMPLE = 13,
};

#pragma pack(push, 1)
struct cri_cm_device_info {
  uint16_t id;
  uint8_t version_high;
  uint8_t pad0;
  uint16_t version_low;
  uint16_t pad1;
  uint64_t info0;
  uint64_t info1;  // 48 bits
};
struct cri_cm_status_info {
  uint8_t state;
  uint8_t pad[3];
  uint32_t flags;
  uint32_t status;
  uint8_t fields[16];
  uint8_t field_038;
  uint8_t pad2[3];
};
struct cri_cm_error_seq {
  uint16_t code;  // 0x034
  uint32_t info0; // 0x018
  uint32_t info1; // 0x01C
};
struct cri_cm_error_words {
  uint32_t word[3];
};
struct cri_cm_bits {
  uint16_t address;
  uint16_t bit_count;
  uint8_t space;
  uint8_t data[1024];
  uint8_t status;  // 2 done, 4 address out of range
};
struct cri_cm_rsb {
  uint8_t input1[276];
  uint8_t pad0[512 - 276];
  uint8_t input2[512];
  uint16_t input2_length;
  uint8_t input3[260];
  uint8_t pad1[1538 - 1026 - 260];
  uint8_t input4[512];
  uint16_t input4_length;
  uint8_t status[266];  // sequence status output
};
struct cri_cm_otpcmd {
  uint32_t argument;  // nibble placed in command bits 8-11
  uint32_t state;     // state at the end
  uint8_t error[12];  // OTP command error record
  uint32_t pad;
};
#pragma pack(pop)
static_assert(sizeof(cri_cm_device_info) == 24, "device info record");
static_assert(sizeof(cri_cm_status_info) == 32, "status info record");
static_assert(sizeof(cri_cm_error_seq) == 10, "sequence error record");
static_assert(sizeof(cri_cm_bits) == 1030, "feature / OTP record");
static_assert(sizeof(cri_cm_rsb) == 2318, "RSB transaction");
static_assert(sizeof(cri_cm_otpcmd) == 24, "OTP command record");

int32_t cri_cm_ioctl(uint32_t command, void *argument, uint64_t size);

// Key-manager slots.
struct tz_km_key_ref {
  uint32_t key_id;
  uint32_t reserved;
};
uint32_t tz_km_hw_init(uint32_t *count);
uint32_t tz_km_hw_find_free_slot(uint32_t slot);
uint32_t tz_km_hw_check_slot(uint32_t slot, const tz_km_key_ref *ref);
// The key id a sequence left in a slot.
uint32_t tz_km_hw_slot_key_id(uint32_t slot);
uint32_t tz_km_hw_getkey(uint32_t slot, const tz_km_key_ref *ref, uint8_t *buffer, uint32_t length);

// Key-manager sessions (system calls -105 to -110).
int32_t tz_km_init(void **handle_out);
int32_t tz_km_open_cm_session(void *handle);
int32_t tz_km_cmd_service(void *handle, uint32_t command, uint32_t flags, uint32_t app_id, void *buffer,
                          uint64_t size);
int32_t tz_km_getkey(void *handle, uint8_t *buffer, uint32_t size, uint32_t app_id);
int32_t tz_km_close_cm_session(void *handle);
int32_t tz_km_deinit(void *handle);

// Reader device layer of libcardreader: the descriptor of the reader device,
// the 2072-byte request record exchanged with its driver and one function per
// driver request. Every status-reporting function returns a KVNfcHalStatus.
#ifndef PERIPHERALS_CARDREADER_NFC_NFC_HAL_H
#define PERIPHERALS_CARDREADER_NFC_NFC_HAL_H

#include <cstddef>
#include <cstdint>

#include "peripherals/cardreader/port/device_ops.h"

extern "C" {
// The library's interface: exported (the rest of the library is hidden).
#pragma GCC visibility push(default)

typedef uint16_t KVNfcHalStatus;

// Statuses produced by the library itself; any other value is the driver's.
enum : uint16_t {
  KVNFC_HAL_OK = 0,
  KVNFC_HAL_BAD_ARGUMENT = 1,
  KVNFC_HAL_OPEN_FAILED = 2,
  KVNFC_HAL_TARGET_INACTIVE = 5,
  KVNFC_HAL_NOT_OPEN = 8,
  // The driver refused the request itself (its ioctl failed).
  KVNFC_HAL_REQUEST_REJECTED = 0xFFFD,
  // The driver reported more reply bytes than the reply area holds.
  KVNFC_HAL_BAD_REPLY_LENGTH = 0xFFFE,
  KVNFC_HAL_CLOSE_FAILED = 0xFFFF,
};

// Driver requests (ioctl numbers of the reader device).
enum : unsigned long {
  NFC_IOC_GET_VERSION = 0x4E00,
  NFC_IOC_POLL = 0x4E01,
  NFC_IOC_LL_CARRIER = 0x4E04,
  NFC_IOC_LL_RESET = 0x4E05,
  NFC_IOC_LL_WUPA = 0x4E06,
  NFC_IOC_LL_WUPB = 0x4E07,
  NFC_IOC_LL_POLLING = 0x4E08,
  NFC_IOC_LL_RATS = 0x4E09,
  NFC_IOC_LL_ATTRIB = 0x4E0A,
  NFC_IOC_GET_STATUS = 0x4E0B,
  NFC_IOC_REQA = 0x4E0C,
  NFC_IOC_ANTICOLLISION = 0x4E0D,
  NFC_IOC_SELECT = 0x4E0E,
  NFC_IOC_RATS = 0x4E0F,
  NFC_IOC_PPS = 0x4E10,
  NFC_IOC_TRANSCEIVE_A = 0x4E11,
  NFC_IOC_REQB = 0x4E12,
  NFC_IOC_ATTRIB = 0x4E13,
  NFC_IOC_HLTB = 0x4E14,
  NFC_IOC_EXCHANGE_APDU = 0x4E15,
  NFC_IOC_SRT512_INITIATE = 0x4E16,
  NFC_IOC_SRT512_SLOT_MARKER = 0x4E17,
  NFC_IOC_SRT512_FRAME_EXCHANGE = 0x4E18,
  NFC_IOC_CTX_REQT = 0x4E19,
  NFC_IOC_RAW_TRANSCEIVE_A = 0x4E1A,
  NFC_IOC_RAW_TRANSCEIVE_B = 0x4E1B,
  NFC_IOC_LL_CARRIER_OFF = 0x4E1C,
  NFC_IOC_JEWEL_RAW_TRANSCEIVE = 0x4E1D,
  NFC_IOC_WUPA = 0x4E1E,
  NFC_IOC_WUPB = 0x4E1F,
  NFC_IOC_HLTA = 0x4E20,
  NFC_IOC_DESELECT = 0x4E21,
  NFC_IOC_SET_TAG_TYPE = 0x4E22,
  NFC_IOC_SET_TIMEOUT = 0x4E23,
  NFC_IOC_TRANSCEIVE_EX = 0x4E2A,
  NFC_IOC_REMOVAL_EX = 0x4E2B,
};

// Argument record of every driver request (kernel interface, host byte order).
struct nfc_RdWr_st_arr {
  uint8_t aTxBuf[1024];
  int32_t nTxNull;
  int32_t nTxLen;
  uint8_t aRxBuf[1024];
  int32_t nRxNull;
  int32_t nRxLen;
  uint16_t wIoLen;
  uint8_t padding[2];
  int32_t nResult;
};
static_assert(sizeof(nfc_RdWr_st_arr) == 2072, "driver record is 2072 bytes");
static_assert(offsetof(nfc_RdWr_st_arr, aRxBuf) == 0x408, "reply area offset");
static_assert(offsetof(nfc_RdWr_st_arr, wIoLen) == 0x810, "io length offset");
static_assert(offsetof(nfc_RdWr_st_arr, nResult) == 0x814, "result offset");

// Pointer form of the same request, used by the two conversion functions.
struct nfc_RdWr_st {
  uint8_t* pTxBuf;
  int nTxLen;
  uint8_t* pRxBuf;
  int nRxLen;
  uint16_t* pwIoLen;
  int nResult;
};

// Target block filled by the poll request; opaque beyond the listed fields.
struct nfc_Target_st {
  uint8_t raw[288];
};
static_assert(sizeof(nfc_Target_st) == 288, "target block is 288 bytes");

enum : uint32_t {
  NFC_TECH_END = 0x10000000u,
  NFC_TECH_TYPE_A = 0x10000001u,
  NFC_TECH_TYPE_B = 0x10000002u,
  NFC_TECH_FELICA = 0x10000003u,
  NFC_TECH_FOURTH = 0x10000004u,
};

extern int m_hNFCInterface;

KVNfcHalStatus KVNfcHal_Open(void);
KVNfcHalStatus KVNfcHal_Close(void);

// Both conversions bound every length by the 1024-byte areas; a record with a
// length outside 0..1024 is refused (status 1) and nothing is copied.
KVNfcHalStatus KVNfcHal_RWData_to_Arrangement(nfc_RdWr_st_arr* out, nfc_RdWr_st in);
KVNfcHalStatus KVNfcHal_Arrangement_to_RWData(nfc_RdWr_st* out, const nfc_RdWr_st_arr* in);

KVNfcHalStatus KVNfcHal_GetVersion(uint8_t* buf, uint16_t len);
KVNfcHalStatus KVNfcHal_Poll(const uint32_t* techList, const uint8_t params[8], nfc_Target_st* target);
void KVNfcLowLevelApi_Carrier(void);
void KVNfcLowLevelApi_Reset(void);
void KVNfcLowLevelApi_WUPA(void);
void KVNfcLowLevelApi_WUPB(void);
int KVNfcLowLevelApi_Polling(void);
int KVNfcLowLevelApi_RATS(void);
int KVNfcLowLevelApi_ATTRIB(void);
void KVNfcLowLevelApi_CarrierOff(void);
KVNfcHalStatus KVNfcHal_RequestA(uint8_t reply[3]);
KVNfcHalStatus KVNfcHal_WUPA(uint8_t reply[3]);
KVNfcHalStatus KVNfcHal_Anticollision(uint8_t level, uint8_t reply[5]);
KVNfcHalStatus KVNfcHal_Select(const uint8_t uidPart[4], uint8_t level, uint8_t reply[2]);
KVNfcHalStatus KVNfcHal_RATS(uint8_t param, uint8_t reply[256]);
KVNfcHalStatus KVNfcHal_PPS(uint8_t p1, uint8_t p2, uint8_t reply[1]);
// frame = [count n][n bytes]; *len8 is the reply capacity in, the length out.
KVNfcHalStatus KVNfcHal_TransceiveA(const uint8_t* frame, uint8_t n, uint8_t* reply, uint8_t* len8);
KVNfcHalStatus KVNfcHal_RequestB(uint8_t afi, uint8_t reply[13]);
KVNfcHalStatus KVNfcHal_WUPB(uint8_t afi, uint8_t reply[13]);
KVNfcHalStatus KVNfcHal_Attrib(uint8_t record[10]);
KVNfcHalStatus KVNfcHal_HaltB(const uint8_t record[5]);
KVNfcHalStatus KVNfcHal_HaltA(void);
KVNfcHalStatus KVNfcHal_Deselect(void);
KVNfcHalStatus KVNfcHal_ExchangeAPDU(const uint8_t* cmd, uint16_t len, uint8_t* reply, uint16_t* len16);
KVNfcHalStatus KVNfcHal_SRT512_Initiate(uint8_t param, uint8_t reply[2]);
KVNfcHalStatus KVNfcHal_SRT512_SlotMarker(uint8_t slot, uint8_t reply[2]);
KVNfcHalStatus KVNfcHal_SRT512_FrameExchange(const uint8_t* frame, uint16_t len, uint8_t* reply, uint16_t* len16);
KVNfcHalStatus KVNfcHal_CTx_ReqT(const uint8_t* frame, uint8_t len, uint8_t* reply, uint8_t* len8);
KVNfcHalStatus KVNfcHal_RawTransceiveA(const uint8_t* frame, uint16_t len, uint8_t* reply, uint16_t* len16);
KVNfcHalStatus KVNfcHal_RawTransceiveB(const uint8_t* frame, uint16_t len, uint8_t* reply, uint16_t* len16);
KVNfcHalStatus KVNfcHal_Jewel_RawTransceive(const uint8_t* frame, uint8_t len, uint8_t* reply, uint16_t cap,
                                            uint16_t* len16);
void KVNfcHal_SetTagType(uint8_t type);
void KVNfcHal_SetTimeout(uint32_t value);
KVNfcHalStatus KVNfcHal_TransceiveEx(nfc_Target_st* target, const uint8_t* cmd, uint16_t len, uint8_t* reply,
                                     uint16_t cap, uint16_t* len16, uint16_t timeout);
KVNfcHalStatus KVNfcHal_Transceive(nfc_Target_st* target, const uint8_t* cmd, uint16_t len, uint8_t* reply,
                                   uint16_t* len16);
KVNfcHalStatus KVNfcHal_RemovalEx(nfc_Target_st* target, int arg);
KVNfcHalStatus KVNfcHal_Removal(nfc_Target_st* target);

// The activation node is created by the system, never by this library:
// on != 0 only checks that "/dev/nfc" exists (-2 and an error line when it
// does not); on == 0 does nothing. Both return 0 otherwise.
int KVLNfc_SetActivation(int on);
int KVLNfc_GetActivation(int* out);

#pragma GCC visibility pop
}  // extern "C"

namespace cardreader {
// Device-path setting of the reader device and its default.
inline constexpr const char* kExtNfcPathKey = "vendor.extnfc.path";
inline constexpr const char* kExtNfcPathDefault = "/dev/extnfc";
inline constexpr const char* kNfcActivationPathKey = "vendor.extnfc.actpath";
inline constexpr const char* kNfcActivationPathDefault = "/dev/nfc";

// Replaces the device seam of libcardreader (nullptr restores the system calls).
__attribute__((visibility("default"))) void SetNfcDeviceOps(const DeviceOps* ops);
const DeviceOps& NfcOps();
}  // namespace cardreader

#endif  // PERIPHERALS_CARDREADER_NFC_NFC_HAL_H

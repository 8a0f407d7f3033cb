// SAM reader driver (libaccessmodule): power switch of the SAM reader, the
// serial link with its XOR-checked frames, the reply decoder, the card
// operations, and the firmware version check and update.
#ifndef PERIPHERALS_CARDREADER_SAM_SAM_LINK_H
#define PERIPHERALS_CARDREADER_SAM_SAM_LINK_H

#include <cstdint>

#include "peripherals/cardreader/port/device_ops.h"

extern "C" {
// The library's interface: exported (the rest of the library is hidden).
#pragma GCC visibility push(default)

typedef void (*SamResponseCallback)(const uint8_t* data, int len);

struct SamTxBuffer {
  uint8_t buf[511];
  int len;
};
struct SamRxBuffer {
  uint8_t buf[512];
  int len;
};

struct atr_bytes {
  uint8_t TS_present, TS;
  uint8_t T0_present, T0;
  uint8_t TA1_present, TA1;
  uint8_t TB1_present, TB1;
  uint8_t TC1_present, TC1;
  uint8_t TD1_present, TD1;
  uint8_t TA2_present, TA2;
  uint8_t TB2_present, TB2;
  uint8_t TC2_present, TC2;
  uint8_t TD2_present, TD2;
  uint8_t TA3_present, TA3;
  uint8_t TB3_present, TB3;
  uint8_t TC3_present, TC3;
  uint8_t TD3_present, TD3;
  uint8_t historical;
};

struct parameters_t0 {
  uint8_t bmFindexDindex;
  uint8_t bmTCCKST0;
  uint8_t bGuardTimeT0;
  uint8_t bWaitingIntegerT0;
  uint8_t bClockStop;
};
struct parameters_t1 {
  uint8_t bmFindexDindex;
  uint8_t bmTCCKST1;
  uint8_t bGuardTimeT1;
  uint8_t bWaitingIntegersT1;
  uint8_t bClockStop;
  uint8_t bIFSC;
  uint8_t bNadValue;
};

// Reader power ioctls of the SAM device.
enum : unsigned long { SAM_IOC_POWER_ON = 0xF901, SAM_IOC_POWER_OFF = 0xF902, SAM_IOC_RESET = 0xF903 };

// Results of the driver beyond the reader's own error codes.
enum : int {
  SAM_ERR_CHECK_BYTE = -22,
  // The reply does not fit the caller's buffer, or the APDU does not fit a frame.
  SAM_ERR_LENGTH = -23,
  // A reply came that cannot be the answer to the frame sent (another reply
  // type, an APDU answer without a status word or with more data than the
  // APDU asks, an ATR that is none), or a second reply followed the answer.
  SAM_ERR_NOT_ITS_REPLY = -24,
};

extern int fd;
extern int tty_flag;
extern SamTxBuffer g_SamTx;
extern SamRxBuffer g_SamRx;
extern SamRxBuffer g_SamResponse;
extern bool g_bSamCalypsoMode;
extern int Data_Bits;
extern int Parity;

int sam_ic_on(void);
int sam_ic_off(void);
int sam_ic_reset(void);

uint8_t check_edc(uint8_t seed, const uint8_t* data, unsigned n);
uint8_t get_edc(const uint8_t* frame, unsigned len);

int uart_init(int stopBits, long baud);
int sam_write(void);
int sam_read(void);
int sam_read_retry(void);

int message_filter(const uint8_t* frame, unsigned len);
int error_check(const uint8_t* frame, unsigned len);
void msg_to_user(void);

// Every card operation sends one frame and decodes its answer: a reader frame
// of the reply type of the message sent (for an APDU, a status word after no
// more data than the APDU asks), whole, begun within about a second of the
// frame and whole within about two. Interrupt notices (card in or out,
// hardware error: logged "Interrupt-In: Card in-out or Hardware Error"),
// stray bytes and the reader's requests for more time are read past, never
// taken as the answer. Frames carry no number that would tell a late answer
// from the answer to a later frame, so the link keeps the line in step:
// - An operation whose answer did not come whole fails: -1 when nothing of a
//   reply came ("message is empty"), -22 when a reply came incomplete or with
//   a wrong check byte, -24 (SAM_ERR_NOT_ITS_REPLY) when a reply came that
//   cannot be this frame's. Its answer may still come: the line is in doubt.
// - Before the next frame goes out the line must be quiet for 2 s (no byte
//   since the frame or since the last byte read; a reader answers within
//   that): what comes meanwhile is thrown away. An operation waits for that
//   up to 3 s, and when the line does not become quiet it fails with -1
//   having sent nothing. A line that is already quiet (the caller paused)
//   costs no wait; an exchange that nothing put in doubt, none either.
// - When no reply at all came to the frame in doubt, the reader lost it or
//   answers later than it may: the next operation's answer counts only once
//   the line has then been quiet for 2 s; a second reply within that span
//   fails it with -24 (the first was the late one).
// - A reply that arrives when no frame waits for one is logged as the
//   reader's fault and puts the line in doubt in the same way.
// So an operation on a faulty line may take up to about 7 s, and answers
// only its own reply as long as the reader answers frames in the order it
// takes them. Power off (sam_close, sam_ic_off), a reset (sam_ic_reset) or
// new line settings (uart_init) end any doubt.
int card_power_on(void);
int card_power_off(void);
int card_get_status(void);
int set_mode_emv(void);
int serial_setting(uint8_t a, uint8_t b);
int card_set_parameter(uint8_t protocol, const parameters_t0* t0, const parameters_t1* t1);
int card_send_data(const uint8_t* apdu, unsigned len);
// *respLen: capacity of resp on entry (0 means 512), reply length on success.
int card_send_data_calypso(const uint8_t* apdu, int len, uint8_t* resp, int* respLen);

void atr_input(atr_bytes* out);
void parameters_input(const atr_bytes* atr, uint8_t* protocol, parameters_t0* t0, parameters_t1* t1);

int sam_open(SamResponseCallback cb);
// *atrLen: capacity of atr on entry (0 means 512), ATR length on success.
int sam_open_calypso(uint8_t* atr, int* atrLen);
int sam_close(void);

int firmware_update(void);
int firmware_get_version(void);

#pragma GCC visibility pop
}  // extern "C"

namespace cardreader {
inline constexpr const char* kSamDevPathKey = "vendor.sam.dev";
inline constexpr const char* kSamDevPathDefault = "/dev/sam_dev";
inline constexpr const char* kSamTtyPathKey = "vendor.sam.tty";
inline constexpr const char* kSamTtyPathDefault = "/dev/ttyHS1";
// The firmware image of the SAM reader (version 2.38, 21,509 bytes).
inline constexpr const char* kSamFirmwarePathKey = "vendor.sam.firmware";
inline constexpr const char* kSamFirmwarePathDefault = "/vendor/firmware/sam_firmware_v238.bin";
inline constexpr unsigned kSamFirmwareSize = 21509;
inline constexpr unsigned kSamFirmwareBlock = 137;
inline constexpr unsigned kSamFirmwareBlocks = 157;

// Replaces the device seam of libaccessmodule (nullptr restores the system calls).
__attribute__((visibility("default"))) void SetSamDeviceOps(const DeviceOps* ops);
const DeviceOps& SamOps();
}  // namespace cardreader

#endif  // PERIPHERALS_CARDREADER_SAM_SAM_LINK_H

// Calypso library (libtransitcard): card commands over the reader HAL, SAM
// commands over the SAM reader driver, and the portable-object (po) API that
// ties them into Calypso transactions.
#ifndef PERIPHERALS_CARDREADER_CALYPSO_CALYPSO_H
#define PERIPHERALS_CARDREADER_CALYPSO_CALYPSO_H

#include <cstdint>

#include "peripherals/cardreader/port/device_ops.h"

extern "C" {
// The library's interface: exported (the rest of the library is hidden).
#pragma GCC visibility push(default)

typedef int PoResult;

enum : int {
  PO_OK = 0,
  PO_NO_CARD = 1,
  PO_BAD_ARGUMENT = 5,
  PO_FAILED = 6,
  PO_READER_FAILED = 7,
  PO_SAM_FAILED = 8,
};

// State kept between calls. The detected card kind is the reader HAL's
// g_nCardDetected (libcardreader), shared by both libraries.
extern int g_nCardDetected;
extern uint8_t g_sendBuffer[256];
extern int g_sendDataSize;
extern uint8_t g_recvBuffer[256];
extern int g_recvDataSize;
extern int g_rev;
extern uint8_t g_samId[4];
extern uint8_t g_KifKvc[2];
extern uint8_t g_currentPIN[4];
extern uint8_t g_prepareData[256];
extern int g_prepareDataSize;

// Card side. Data outputs hold 254 bytes; data inputs are at most 251 bytes
// (250 for Select File), longer ones are refused with -5, and so are counter
// values above 0xFFFFFF (the command carries 3 bytes). An answer is refused
// with -10 (KVNFC_BAD_REPLY), writing nothing, when it holds no whole status
// word, more data than the command asked for, or, for a fixed layout (Get
// Challenge, Increase, Decrease, SV Debit, SV Reload), data other than the
// layout's length; a status word alone is always accepted.
int CalypsoCard_Open(void);
int CalypsoCard_Close(void);
int CalypsoCard_Detect(void);
// *respLen: capacity in (at most 256), reply length out.
int CalypsoCard_Exchange(const uint8_t* cmd, int len, uint8_t* resp, int* respLen);
int CalypsoCard_SelectApplication(const uint8_t* name, int nameLen, uint8_t* data, int* dataLen, uint8_t* sw);
int CalypsoCard_SelectFile(uint8_t p1, uint8_t p2, const uint8_t* path, int len, uint8_t* data, int* dataLen,
                           uint8_t* sw);
int CalypsoCard_Invalidate(uint8_t* sw);
int CalypsoCard_Rehabilitate(uint8_t* sw);
int CalypsoCard_AppendRecord(uint8_t sfi, const uint8_t* data, int len, uint8_t* sw);
int CalypsoCard_Decrease(uint8_t sfi, uint8_t record, uint32_t value, uint32_t* newValue, uint8_t* sw);
int CalypsoCard_Increase(uint8_t sfi, uint8_t record, uint32_t value, uint32_t* newValue, uint8_t* sw);
int CalypsoCard_ReadBinary(uint8_t sfi, uint8_t offset, uint8_t* data, int* len, uint8_t* sw);
int CalypsoCard_ReadRecord(uint8_t sfi, uint8_t record, uint8_t* data, int* len, uint8_t* sw);
int CalypsoCard_UpdateBinary(uint8_t sfi, uint8_t offset, const uint8_t* data, int len, uint8_t* sw);
int CalypsoCard_UpdateRecord(uint8_t sfi, uint8_t record, const uint8_t* data, int len, uint8_t* sw);
int CalypsoCard_WriteRecord(uint8_t sfi, uint8_t record, const uint8_t* data, int len, uint8_t* sw);
int CalypsoCard_OpenSecureSession(uint8_t keyIndex, uint8_t record, uint8_t sfi, const uint8_t* samChallenge,
                                  uint8_t* data, int* dataLen, uint8_t* sw);
int CalypsoCard_CloseSecureSession(uint8_t p1, const uint8_t* signature, int len, uint8_t* data, int* dataLen,
                                   uint8_t* sw);
int CalypsoCard_GetChallenge(uint8_t* challenge, uint8_t* sw);
int CalypsoCard_VerifyPin(const uint8_t* pin, int len, uint8_t* sw);
int CalypsoCard_ChangePin(const uint8_t* pin, int len, uint8_t* sw);
int CalypsoCard_SVGet(uint8_t p2, uint8_t* data, int* dataLen, uint8_t* sw);
int CalypsoCard_SVDebit(const uint8_t* head, const uint8_t* body, uint8_t* out, uint8_t* sw);
int CalypsoCard_SVReload(const uint8_t* head, const uint8_t* body, uint8_t* out, uint8_t* sw);
int CalypsoCard_Ratification(uint8_t* sw);

// SAM side. An answer is refused with -10, writing nothing, when it holds no
// whole status word, data from a command that asks for none, or data other
// than the fixed length of its layout (4 bytes for Get Challenge and Digest
// Close, 8 or 16 for Card Cipher PIN, 11 for the stored-value preparations);
// a status word alone is always accepted.
int CalypsoSam_Connect(uint8_t* atr, int* atrLen);
int CalypsoSam_Disconnect(void);
int CalypsoSam_Exchange(const uint8_t* apdu, int len, uint8_t* resp, int* respLen);
int CalypsoSam_GetChallenge(uint8_t* challenge, uint8_t* sw);
int CalypsoSam_GiveRandom(const uint8_t* random, uint8_t* sw);
int CalypsoSam_SelectDiversifier(const uint8_t* serial, uint8_t* sw);
int CalypsoSam_DigestInit(uint8_t p1, uint8_t p2, const uint8_t* data, int len, uint8_t* sw);
int CalypsoSam_DigestUpdate(const uint8_t* data, int len, uint8_t* sw);
int CalypsoSam_DigestClose(uint8_t* signature, uint8_t* sw);
int CalypsoSam_DigestAuthenticate(const uint8_t* signature, int len, uint8_t* sw);
int CalypsoSam_EP_Check(const uint8_t* data, int len, uint8_t* sw);
int CalypsoSam_CardCipherPIN(uint8_t p1, uint8_t p2, const uint8_t* data, int len, uint8_t* cipher, int* cipherLen,
                             uint8_t* sw);
int CalypsoSam_EP_PrepareDebit(const uint8_t* prep, int len, int16_t amount, uint16_t date, uint16_t time,
                               uint8_t* out, int* outLen, uint8_t* sw);
int CalypsoSam_EP_PrepareLoad(const uint8_t* prep, int len, long amount, uint16_t date, uint16_t time, uint8_t* out,
                              int* outLen, uint8_t* sw);

// Portable-object API. Every card command of a session step and its answer
// go to the SAM's digest, which takes at most 238 bytes in one command:
// record and binary writes carry at most 233 data bytes and reads ask for at
// most 236 (or 0, as much as the card holds, whose answer must then fit);
// a longer one is refused with 5 before anything is sent.
PoResult poCalypsoEnable(void);
PoResult poCalypsoDisable(void);
PoResult poDetect(const uint8_t* aid, int aidLen, uint8_t* dfName, uint8_t* dfNameLen, uint8_t* serial,
                  uint8_t* startup);
PoResult poApplicationSelect(const uint8_t* aid, int aidLen, uint8_t* dfName, uint8_t* dfNameLen, uint8_t* serial,
                             uint8_t* startup, uint8_t* sw);
PoResult poRelease(void);
// The session data written to `data` is at most 249 bytes (the card's reply
// of at most 254 data bytes less its five header bytes), within the 255 that
// the one-byte *dataLen can name: a 256-byte buffer always holds it. A
// revision 3 answer must be exactly its layout (8 bytes, then as many data
// bytes as its byte 7 says): any other length gives 6.
PoResult poSessionOpen(uint8_t keyIndex, uint8_t record, uint8_t sfi, uint8_t* ratified, uint8_t* data,
                       uint8_t* dataLen, uint8_t* sw);
// Modes 0 to 2 send the SAM's signature: a card that accepts the close
// (90 00) without its own signature in return gets 6.
PoResult poSessionClose(uint8_t mode, uint8_t* sw);
PoResult poRecordAppend(uint8_t sfi, const uint8_t* data, int len, uint8_t* sw);
PoResult poRecordRead(uint8_t record, uint8_t sfi, uint8_t* data, uint8_t* len, uint8_t* sw);
PoResult poRecordUpdate(uint8_t record, uint8_t sfi, const uint8_t* data, int len, uint8_t* sw);
PoResult poRecordWrite(uint8_t record, uint8_t sfi, const uint8_t* data, int len, uint8_t* sw);
PoResult poIncrease(uint8_t record, uint8_t sfi, uint32_t value, uint8_t* sw);
PoResult poDecrease(uint8_t record, uint8_t sfi, uint32_t value, uint8_t* sw);
PoResult poBinaryRead(uint8_t offset, uint8_t sfi, uint8_t* data, int* len, uint8_t* sw);
PoResult poBinaryUpdate(uint8_t offset, uint8_t sfi, const uint8_t* data, int len, uint8_t* sw);
PoResult poInvalidate(uint8_t* sw);
PoResult poRehabilitate(uint8_t* sw);
PoResult poVerifyPin(uint8_t mode, const uint8_t* pin, uint8_t* sw);
// mode 0 plain, 1 ciphered; any other mode sends nothing and returns 5.
PoResult poChangePin(uint8_t mode, const uint8_t* pin, uint8_t* sw);
PoResult poSVGet(uint8_t operation, int64_t* balance, uint8_t* sw);
PoResult poSVDebit(int16_t amount, uint8_t* sw);
// amount: -0x800000 to 0xFFFFFF (3 bytes); others are refused with 5.
PoResult poSVLoad(long amount, uint8_t* sw);
PoResult poGetVersion(char* out);
PoResult poSamSendReceive(const uint8_t* apdu, int len, uint8_t* resp, uint8_t* respLen);

#pragma GCC visibility pop
}  // extern "C"

namespace cardreader {
// The DF name output of poDetect and poApplicationSelect holds 16 bytes (the
// longest ISO 7816-4 application identifier); a longer name is refused.
inline constexpr unsigned kDfNameMax = 16;
// Setting of the PIN presented as the current one in the first ciphered PIN
// change of the process (four ASCII digits).
inline constexpr const char* kDefaultPinKey = "vendor.calypso.pin";
inline constexpr const char* kDefaultPinValue = "0000";

// Replaces the clock and sleep hooks of libtransitcard (nullptr restores them).
__attribute__((visibility("default"))) void SetCalypsoDeviceOps(const DeviceOps* ops);
const DeviceOps& CalypsoOps();
}  // namespace cardreader

#endif  // PERIPHERALS_CARDREADER_CALYPSO_CALYPSO_H

// Public interface of libcardreader: result codes, card types, reader state,
// the high-level KVNFC_ connection functions and the KVLNfc_ card commands.
#ifndef PERIPHERALS_CARDREADER_NFC_NFC_API_H
#define PERIPHERALS_CARDREADER_NFC_NFC_API_H

#include <pthread.h>

#include <cstdint>

#include "peripherals/cardreader/nfc/nfc_hal.h"

extern "C" {
// The library's interface: exported (the rest of the library is hidden).
#pragma GCC visibility push(default)

typedef int KVNfcResult;
// Carries the bit values of the card-type enum below, one type or several OR-ed together.
typedef int KVNfcCardType;
// The identifier is raw bytes counted by idLen and may contain zero bytes, so a handler must not
// treat it as a C string. No context pointer is passed, so a handler has to find its own state
// elsewhere.
typedef void (*KVNfcDetectCallback)(int cardType, unsigned char* id, int idLen);

// Zero is success and failures are negative. The numbering differs from KVNfcHalStatus, whose
// values are unsigned: a closed reader is 8 there and -4 here, so the two must not be compared
// directly.
enum : int {
  KVNFC_SUCCESS = 0,
  KVNFC_FAIL = -1,
  KVNFC_OPEN_FAILED = -2,
  KVNFC_NOT_OPEN = -4,
  KVNFC_BAD_ARGUMENT = -5,
  KVNFC_NO_ANSWER = -6,
  KVNFC_NO_CARD = -7,
  KVNFC_WRONG_TYPE = -8,
  KVNFC_STATUS_9 = -9,
  KVNFC_BAD_REPLY = -10,
  KVNFC_COLLISION = -11,
  KVNFC_NOT_FOUND = -12,
};

// The card types take one bit apiece and combine into a mask: type A plus type B is 1 | 2 = 3.
// KVNFC_CARD_COLLISION is 255, which has all eight type bits set, so compare a result with it as a
// whole before testing single bits.
enum : int {
  KVNFC_CARD_TYPE_A = 1,
  KVNFC_CARD_TYPE_B = 2,
  KVNFC_CARD_INNOVATRON = 4,
  KVNFC_CARD_SRT512 = 8,
  KVNFC_CARD_MIFARE_CLASSIC = 16,
  KVNFC_CARD_MIFARE_ULTRALIGHT = 32,
  KVNFC_CARD_CTS256 = 64,
  KVNFC_CARD_CTS512 = 128,
  KVNFC_CARD_COLLISION = 255,
};

// Reader state (one set per process).
extern int g_nIsOpen;
// Plain ints carry no atomicity or ordering of their own, so sharing these values between threads
// needs a lock or atomic access.
extern int g_nIsPolling;
extern int g_nIsConnected;
extern int g_nCardDetected;
extern int g_nCardTypeForPolling;
extern int g_nWorkingForPolling;
extern int g_nExitThread;
extern int g_nIsWaiting;
extern int g_polling_state;
// pthread_t has no portable "no thread" value, so whether a thread exists has to be known from
// other state.
extern pthread_t g_threadID;
extern pthread_mutex_t g_mutex;
// POSIX condition waits may wake without a signal, so a waiter must hold the mutex and recheck its
// condition in a loop.
extern pthread_cond_t g_cond_poll_is_waiting;
extern pthread_cond_t g_cond_disconnected;
extern uint8_t g_ecpConfigration[22];
extern uint8_t g_vasupProtocol[23];
extern int g_nComrBlockNumber;
// The device layer refuses a target block whose first byte is 0 (KVNFC_HAL_TARGET_INACTIVE). A
// zero-initialised block therefore cannot be used for an exchange until a poll has filled it.
extern nfc_Target_st g_EmvTarget;
extern nfc_Target_st g_FelicaTarget;
extern nfc_Target_st g_ProtocolTarget;

// Device status → KVNfcResult (status above 20 → -1).
KVNfcResult KVNfc_MapStatus(unsigned status);

// Device wrappers.
KVNfcResult KVLNfc_Initialize(void);
KVNfcResult KVLNfc_Deinitialize(void);
KVNfcResult KVLNfc_CarrierOn(void);
KVNfcResult KVLNfc_CarrierOff(void);
KVNfcResult KVLNfc_ResetField(void);

// Connection functions.
KVNfcResult KVNFC_Open(void);
KVNfcResult KVNFC_Close(void);
int KVNFC_GetOpenStatus(void);
int KVNFC_GetPollingStatus(void);
int KVNFC_IsConnected(void);
int KVNFC_GetCardTypeForPolling(void);
// The mask is built from the card-type bits, for example KVNFC_CARD_TYPE_A |
// KVNFC_CARD_MIFARE_CLASSIC = 17.
void KVNFC_SetCardTypeForPolling(int mask);
KVNfcResult KVNFC_StartPolling(KVNfcDetectCallback cb);
KVNfcResult KVNFC_StopPolling(void);
KVNfcResult KVNFC_Connect(void);
void KVNFC_Disconnect(void);
// Capacity and reply length are separate parameters here, unlike KVLNfc_ISO14443_ExchangeAPDU and
// KVLNfc_RawTransceive, which pass both through respLen.
KVNfcResult KVNFC_Transceive(const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, int respCap, unsigned* respLen);
KVNfcResult KVNFC_SetECPConfig(uint8_t type, unsigned len, const uint8_t* data);

// Polling thread and detection.
void* polling(void* cb);
int RequestCard(int mask);
int RequestCard_InternalRepeat(int mask);
// No capacity is given for id, so the caller's buffer must be large enough for the longest
// identifier of the requested type.
int DetectCard(int type, unsigned char* id, int* idLen);
// Type A UIDs are 4, 7 or 10 bytes long under ISO 14443-3, so leave room for 10.
KVNfcResult SelectCard_TypeA(unsigned char* id, int* idLen);
KVNfcResult SelectCard_TypeB(unsigned char* id, int* idLen);
KVNfcResult SelectCard_Innovatron(unsigned char* id, int* idLen);
KVNfcResult SelectCard_SRT512(unsigned char* id, int* idLen);
KVNfcResult SelectCard_CTS256(unsigned char* id, int* idLen);
KVNfcResult SelectCard_CTS512(unsigned char* id, int* idLen);
KVNfcResult KVLNfc_RCTIF_Poll(int mask);
KVNfcResult KVLNfc_RCTIF_Transceive(const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, int respCap,
                                    unsigned* respLen);
void applyECP(void);
void clearECP(void);
KVNfcResult send_VASUP_B(void);

// ISO 14443 type A / B and -4.
KVNfcResult KVLNfc_ISO14443_RequestA(uint8_t* atqa);
// A wake-up also reaches cards in the halted state, while a request is answered only by idle ones.
KVNfcResult KVLNfc_ISO14443_WakeUpA(uint8_t* atqa);
// The device layer's anticollision reply is five bytes: four UID bytes and a check byte, which is
// their XOR. UIDs longer than four bytes need more than one cascade level.
KVNfcResult KVLNfc_ISO14443_Anticollision(int level, uint8_t* uidPart);
// Follows the anticollision of the same level and takes its four UID bytes. Bit 0x04 of the
// returned SAK means that the UID is incomplete and another level must follow.
KVNfcResult KVLNfc_ISO14443_Select(const uint8_t* uidPart, int level, uint8_t* sak);
KVNfcResult KVLNfc_ISO14443_HaltA(void);
// No capacity is passed for ats. The device layer's own RATS request uses a 256-byte reply area.
KVNfcResult KVLNfc_ISO14443_RATS(uint8_t param, uint8_t* ats, unsigned* atsLen);
// Protocol parameters can be negotiated only directly after RATS, before the first block exchange.
KVNfcResult KVLNfc_ISO14443_PPSR(uint8_t p1, uint8_t p2);
KVNfcResult KVLNfc_ISO14443_RequestB(uint8_t afi, uint8_t* atqb);
KVNfcResult KVLNfc_ISO14443_WakeUpB(uint8_t afi, uint8_t* atqb);
// The pupi comes from the card's ATQB, so a type B request or wake-up has to succeed first.
KVNfcResult KVLNfc_ISO14443_Attrib(const uint8_t* pupi, const uint8_t* protocol);
KVNfcResult KVLNfc_ISO14443_HaltB(const uint8_t* pupi);
// A deselected card goes to the halted state, so reaching it again takes a wake-up rather than a
// plain request.
KVNfcResult KVLNfc_ISO14443_Deselect(void);
// respLen: reply capacity in (at most 1024), reply length out.
KVNfcResult KVLNfc_ISO14443_ExchangeAPDU(const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, unsigned* respLen);

// Innovatron (Calypso B-prime). COM_R: respLen is the capacity of resp in
// (0 means 256, the frame limit) and the data length out.
KVNfcResult KVLNfc_Innovatron_APGEN(uint8_t* serial);
KVNfcResult KVLNfc_Innovatron_ATTRIB(const uint8_t* serial);
KVNfcResult KVLNfc_Innovatron_COMR(const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, unsigned* respLen);
KVNfcResult KVLNfc_Innovatron_COMRA(const uint8_t* value, const uint8_t* cmd, unsigned cmdLen, uint8_t* resp,
                                    unsigned* respLen);
KVNfcResult KVLNfc_Innovatron_DISC(void);
KVNfcResult KVLNfc_Innovatron_WAIT(void);
// respLen: capacity in (0 means 1024), length out.
KVNfcResult KVLNfc_RawTransceive(const uint8_t* frame, unsigned len, uint8_t* resp, unsigned* respLen);

// MIFARE.
KVNfcResult KVLNfc_Mifare_Authentication(uint8_t keyType, uint8_t block, const uint8_t* key);
// MIFARE Classic grants block access per sector, so the sector of the block must be authenticated
// before reads, writes and value operations on it.
KVNfcResult KVLNfc_Mifare_Write(uint8_t block, const uint8_t* data, unsigned len);
KVNfcResult KVLNfc_Mifare_Read(uint8_t block, uint8_t* out);
// On the card, increment, decrement and restore only load an internal register. The result reaches
// a block through a transfer, and is lost if the card is reset before that.
KVNfcResult KVLNfc_Mifare_Increment(uint8_t block, const uint32_t* value);
KVNfcResult KVLNfc_Mifare_Decrement(uint8_t block, const uint32_t* value);
KVNfcResult KVLNfc_Mifare_Restore(uint8_t block);
KVNfcResult KVLNfc_Mifare_Transfer(uint8_t block);
// A MIFARE value block stores the value three times, once of them inverted, along with a repeated
// address byte, so ordinary data does not pass as a value block.
KVNfcResult KVLNfc_Mifare_WriteValueBlock(uint8_t block, const uint32_t* value);
KVNfcResult KVLNfc_Mifare_ReadValueBlock(uint8_t block, uint32_t* value);
KVNfcResult KVLNfc_Mifare_IncreaseValueBlock(uint8_t block, const uint32_t* value);
KVNfcResult KVLNfc_Mifare_DecreaseValueBlock(uint8_t block, const uint32_t* value);
KVNfcResult KVLNfc_Mifare_CopyValueBlock(uint8_t from, uint8_t to);

// CTS256 / CTS512 (outputs hold 128 bytes).
KVNfcResult KVLNfc_CTx_ReqT(uint8_t* out);
KVNfcResult KVLNfc_CTx512_Identify(uint8_t* serial);
KVNfcResult KVLNfc_CTx512_Select(const uint8_t* serial, uint8_t* out);
KVNfcResult KVLNfc_CTx512_SelectAll(uint8_t* out);
KVNfcResult KVLNfc_CTx512_Read(uint8_t addr, uint8_t* out);
KVNfcResult KVLNfc_CTx512_MultiRead(uint8_t addr, uint8_t* out);
KVNfcResult KVLNfc_CTx512_Write(uint8_t addr, const uint8_t* data, uint8_t* echo);
KVNfcResult KVLNfc_CTx512_Update(uint8_t addr, const uint8_t* data, uint8_t* echo);
KVNfcResult KVLNfc_CTx512_DesActivate(uint8_t* out);
KVNfcResult KVLNfc_CTx256_Ready(uint8_t* out);
KVNfcResult KVLNfc_CTx256_Read(uint8_t addr, uint8_t* out);
KVNfcResult KVLNfc_CTx256_Write(uint8_t addr, const uint8_t* data);
KVNfcResult KVLNfc_CTx256_Erase(uint8_t addr);
KVNfcResult KVLNfc_CTx256_DesActivate(void);

// SRT512 (outputs hold 128 bytes).
KVNfcResult KVLNfc_Srt512_Initiate(uint8_t* chipId);
// Addresses one chip by the id that the initiate step returned.
KVNfcResult KVLNfc_SRT512_Select(uint8_t chipId, uint8_t* echo);
KVNfcResult KVLNfc_SRT512_Completion(void);
KVNfcResult KVLNfc_SRT512_ResetToInventory(void);
KVNfcResult KVLNfc_SRT512_ReadBlock(uint8_t addr, uint8_t* out);
KVNfcResult KVLNfc_SRT512_WriteBlock(uint8_t addr, const uint32_t* value);
KVNfcResult KVLNfc_SRT512_GetUID(uint8_t* out);

// Jewel (outputs hold 128 bytes).
KVNfcResult KVLNfc_Jewel_RID(uint8_t* out);
KVNfcResult KVLNfc_Jewel_RALL(const uint8_t* uid, uint8_t* out);
KVNfcResult KVLNfc_Jewel_Read(const uint8_t* uid, uint8_t addr, uint8_t* out);
KVNfcResult KVLNfc_Jewel_WriteE(const uint8_t* uid, uint8_t addr, uint8_t data, uint8_t* out);
KVNfcResult KVLNfc_Jewel_WriteNE(const uint8_t* uid, uint8_t addr, uint8_t data, uint8_t* out);

// Payment-style polling on the device's own target blocks.
KVNfcResult KVLNfc_EMV_Poll(void);
// Unlike the connection-level transceive, the capacity is unsigned and the reply length is 16 bits
// wide.
KVNfcResult KVLNfc_EMV_Transceive(const uint8_t* cmd, unsigned len, uint8_t* resp, unsigned cap, uint16_t* respLen,
                                  uint16_t timeout);
KVNfcResult KVLNfc_EMV_Removal(int timeout);
KVNfcResult KVLNfc_Felica_Transcieve(const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, int respCap,
                                     unsigned* respLen, uint16_t timeout);

// Byte-frame interface over the whole device layer.
uint16_t KVNfc_ExchangeProtocol(const uint8_t* in, uint16_t inLen, uint8_t* out, uint16_t* outLen);

#pragma GCC visibility pop
}  // extern "C"

#endif  // PERIPHERALS_CARDREADER_NFC_NFC_API_H

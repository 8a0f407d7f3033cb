// Calypso SAM commands over the SAM reader driver (CLA 0x80).
#include <cstring>

#include "peripherals/cardreader/calypso/calypso.h"
#include "peripherals/cardreader/calypso/calypso_log.h"
#include "peripherals/cardreader/sam/sam_link.h"

uint8_t g_samId[4] = {0};
uint8_t g_KifKvc[2] = {0};

namespace {

using cardreader::CalypsoLog;
using cardreader::CalypsoLogBytes;

constexpr int kCap = 256;
constexpr int kMaxData = 251;
constexpr int kBadArgument = -5;
constexpr int kBadReply = -10;
// The SAM's answer to a stored-value preparation: the Le (0x0B) of both.
constexpr int kPreparedLength = 11;

struct Rx {
  uint8_t buf[kCap] = {0};
  int n = 0;
};

int Run(const char* name, const uint8_t* cmd, int len, Rx* rx) {
  CalypsoLog("+++++++ %s +++++++\n", name);
  rx->n = kCap;
  return CalypsoSam_Exchange(cmd, len, rx->buf, &rx->n);
}

// A status word alone: exactly two bytes. Anything else is no answer to a
// command that asks for no data, and is refused with nothing written.
int StatusOnly(const Rx& rx, uint8_t* sw) {
  if (rx.n != 2) {
    CalypsoLog("reply of %d bytes where a status word alone was due\n", rx.n);
    return kBadReply;
  }
  if (sw != nullptr) {
    sw[0] = rx.buf[0];
    sw[1] = rx.buf[1];
  }
  return 0;
}

// Reply [fixed bytes][SW1 SW2] or a status word alone; `outLen`, when given,
// receives the data length (0 for the status word alone). Any other length
// is refused with nothing written: a shorter answer would leave the caller's
// buffer to stand for the SAM's challenge, signature or cipher, and a longer
// one puts the status word elsewhere. The data is each such command's whole
// purpose, so a status word alone must report a refusal: 90 00 without the
// data is refused too.
int FixedAndStatus(const Rx& rx, uint8_t* out, int fixed, int* outLen, uint8_t* sw) {
  if (rx.n == 2) {
    if (rx.buf[0] == 0x90 && rx.buf[1] == 0x00) {
      CalypsoLog("status 90 00 without the %d data bytes due\n", fixed);
      return kBadReply;
    }
    const int r = StatusOnly(rx, sw);
    if (outLen != nullptr) *outLen = 0;
    return r;
  }
  if (rx.n != fixed + 2) {
    CalypsoLog("reply of %d bytes where %d data bytes and a status word, or a status word alone, were due\n", rx.n,
               fixed);
    return kBadReply;
  }
  if (out != nullptr) std::memcpy(out, rx.buf, static_cast<size_t>(fixed));
  if (outLen != nullptr) *outLen = fixed;
  if (sw != nullptr) {
    sw[0] = rx.buf[fixed];
    sw[1] = rx.buf[fixed + 1];
  }
  return 0;
}

int HeaderAndData(const char* name, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data, int len, uint8_t* sw) {
  if (len < 0 || len > kMaxData || (len > 0 && data == nullptr)) return kBadArgument;
  uint8_t cmd[kCap] = {0x80, ins, p1, p2, static_cast<uint8_t>(len)};
  if (len > 0) std::memcpy(cmd + 5, data, static_cast<size_t>(len));
  Rx rx;
  const int r = Run(name, cmd, len + 5, &rx);
  if (r != 0) return r;
  return StatusOnly(rx, sw);
}

// Offset from which a SAM command carries PIN material, or -1: the data of
// Card Cipher PIN, and a Verify or Change PIN command fed to the digest.
int SamPinOffset(const uint8_t* apdu, int len) {
  if (apdu == nullptr || len < 5) return -1;
  if (apdu[1] == 0x12) return 5;
  if (apdu[1] == 0x8C && cardreader::PinDataOffset(apdu + 5, len - 5) >= 0) return 10;
  return -1;
}

}  // namespace

extern "C" {

int CalypsoSam_Connect(uint8_t* atr, int* atrLen) {
  if (atr == nullptr || atrLen == nullptr) return -4;
  if (sam_open_calypso(atr, atrLen) < 0) return -4;
  CalypsoLogBytes("[SAM]", "ATR", atr, *atrLen);
  // The SAM serial sits just before the last three ATR bytes.
  if (*atrLen >= 7) std::memcpy(g_samId, atr + *atrLen - 7, 4);
  CalypsoLogBytes("[SAM]", "SamID", g_samId, 4);
  return 0;
}

int CalypsoSam_Disconnect(void) { return sam_close(); }

int CalypsoSam_Exchange(const uint8_t* apdu, int len, uint8_t* resp, int* respLen) {
  const int r = card_send_data_calypso(apdu, len, resp, respLen);
  CalypsoLogBytes("[SAM]", "C-APDU", apdu, len, SamPinOffset(apdu, len));
  CalypsoLogBytes("[SAM]", "R-APDU", resp, r == 0 && respLen != nullptr ? *respLen : 0);
  CalypsoLog("\n");
  return r;
}

int CalypsoSam_GetChallenge(uint8_t* challenge, uint8_t* sw) {
  static const uint8_t kCmd[5] = {0x80, 0x84, 0x00, 0x00, 0x04};
  Rx rx;
  const int r = Run("CalypsoSam_GetChallenge", kCmd, 5, &rx);
  if (r != 0) return r;
  return FixedAndStatus(rx, challenge, 4, nullptr, sw);
}

int CalypsoSam_GiveRandom(const uint8_t* random, uint8_t* sw) {
  if (random == nullptr) return kBadArgument;
  return HeaderAndData("CalypsoSam_GiveRandom", 0x86, 0x00, 0x00, random, 8, sw);
}

int CalypsoSam_SelectDiversifier(const uint8_t* serial, uint8_t* sw) {
  if (serial == nullptr) return kBadArgument;
  return HeaderAndData("CalypsoSam_SelectDiversifier", 0x14, 0x00, 0x00, serial, 8, sw);
}

int CalypsoSam_DigestInit(uint8_t p1, uint8_t p2, const uint8_t* data, int len, uint8_t* sw) {
  return HeaderAndData("CalypsoSam_DigestInit", 0x8A, p1, p2, data, len, sw);
}

int CalypsoSam_DigestUpdate(const uint8_t* data, int len, uint8_t* sw) {
  return HeaderAndData("CalypsoSam_DigestUpdate", 0x8C, 0x00, 0x00, data, len, sw);
}

int CalypsoSam_DigestClose(uint8_t* signature, uint8_t* sw) {
  static const uint8_t kCmd[5] = {0x80, 0x8E, 0x00, 0x00, 0x04};
  Rx rx;
  const int r = Run("CalypsoSam_DigestClose", kCmd, 5, &rx);
  if (r != 0) return r;
  return FixedAndStatus(rx, signature, 4, nullptr, sw);
}

int CalypsoSam_DigestAuthenticate(const uint8_t* signature, int len, uint8_t* sw) {
  return HeaderAndData("CalypsoSam_DigestAuthenticate", 0x82, 0x00, 0x00, signature, len, sw);
}

int CalypsoSam_EP_Check(const uint8_t* data, int len, uint8_t* sw) {
  return HeaderAndData("CalypsoSam_EP_Check", 0x58, 0x00, 0x00, data, len, sw);
}

int CalypsoSam_CardCipherPIN(uint8_t p1, uint8_t p2, const uint8_t* data, int len, uint8_t* cipher, int* cipherLen,
                             uint8_t* sw) {
  const bool withKey = p2 == 0xFF;
  if (data == nullptr || len < 0 || len > kMaxData - 3) return kBadArgument;
  uint8_t cmd[kCap] = {0x80, 0x12, p1, p2, static_cast<uint8_t>(withKey ? len + 2 : len)};
  int n = 5;
  if (withKey) {
    cmd[n++] = g_KifKvc[0];
    cmd[n++] = g_KifKvc[1];
  }
  std::memcpy(cmd + n, data, static_cast<size_t>(len));
  n += len;
  const int expected = p1 == 0x40 ? 16 : 8;
  cmd[n++] = static_cast<uint8_t>(expected);
  Rx rx;
  const int r = Run("CalypsoSam_CardCipherPIN", cmd, n, &rx);
  if (r != 0) return r;
  return FixedAndStatus(rx, cipher, expected, cipherLen, sw);
}

int CalypsoSam_EP_PrepareDebit(const uint8_t* prep, int len, int16_t amount, uint16_t date, uint16_t time,
                               uint8_t* out, int* outLen, uint8_t* sw) {
  // 5 header bytes, the block, 12 bytes of card command and Le must fit.
  if (prep == nullptr || len < 5 || len > kCap - 18) return kBadArgument;
  uint8_t cmd[kCap] = {0x80, 0x54, 0x01, 0xFF, 0x30};
  int n = 5;
  std::memcpy(cmd + n, prep, static_cast<size_t>(len));
  n += len;
  const uint16_t a = static_cast<uint16_t>(amount);
  const uint8_t tail[13] = {0xBA, 0x00, 0x00, 0x14, 0x00,
                            static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a),
                            static_cast<uint8_t>(date >> 8), static_cast<uint8_t>(date),
                            static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(time),
                            prep[4], 0x0B};
  std::memcpy(cmd + n, tail, sizeof(tail));
  n += sizeof(tail);
  Rx rx;
  const int r = Run("CalypsoSam_EP_PrepareDebit", cmd, n, &rx);
  if (r != 0) return r;
  return FixedAndStatus(rx, out, kPreparedLength, outLen, sw);
}

int CalypsoSam_EP_PrepareLoad(const uint8_t* prep, int len, long amount, uint16_t date, uint16_t time, uint8_t* out,
                              int* outLen, uint8_t* sw) {
  if (prep == nullptr || len < 5 || len > kCap - 21) return kBadArgument;
  uint8_t cmd[kCap] = {0x80, 0x56, 0x01, 0xFF, 0x36};
  int n = 5;
  std::memcpy(cmd + n, prep, static_cast<size_t>(len));
  n += len;
  const uint32_t a = static_cast<uint32_t>(amount);
  const uint8_t tail[16] = {0xB8, 0x00, 0x00, 0x17, 0x00,
                            static_cast<uint8_t>(date >> 8), static_cast<uint8_t>(date),
                            0x00, prep[4], 0x00,
                            static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a),
                            static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(time), 0x0B};
  std::memcpy(cmd + n, tail, sizeof(tail));
  n += sizeof(tail);
  Rx rx;
  const int r = Run("CalypsoSam_EP_PrepareLoad", cmd, n, &rx);
  if (r != 0) return r;
  return FixedAndStatus(rx, out, kPreparedLength, outLen, sw);
}

}  // extern "C"

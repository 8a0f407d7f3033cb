// Calypso card commands over the reader HAL: ISO 14443-4 APDUs for types A and
// B, Innovatron COM_R for B-prime cards.
#include <cstring>

#include "peripherals/cardreader/calypso/calypso.h"
#include "peripherals/cardreader/calypso/calypso_log.h"
#include "peripherals/cardreader/nfc/nfc_api.h"

// g_nCardDetected is the reader HAL's own variable (declared in nfc_api.h):
// one definition serves both libraries, so a detection by either sets the
// kind that both exchanges address.
uint8_t g_sendBuffer[256] = {0};
int g_sendDataSize = 0;
uint8_t g_recvBuffer[256] = {0};
int g_recvDataSize = 0;
int g_rev = 3;

namespace {

using cardreader::CalypsoLog;
using cardreader::CalypsoLogBytes;

constexpr int kCap = 256;
constexpr int kMaxData = 251;

struct Rx {
  uint8_t buf[kCap] = {0};
  int n = 0;
};

// Logs the command name, exchanges with capacity 256.
int Run(const char* name, const uint8_t* cmd, int len, Rx* rx) {
  CalypsoLog("+++++++ %s +++++++\n", name);
  rx->n = kCap;
  return CalypsoCard_Exchange(cmd, len, rx->buf, &rx->n);
}

// Data bytes that a command asks for with its Le byte: the byte itself, 0
// for 256, which the 256-byte reply with its status word holds 254 of.
constexpr int kAnyData = kCap - 2;
constexpr int AskedByLe(uint8_t le) { return le == 0 || le > kAnyData ? kAnyData : le; }

// A card that answers more data than its command asked for is refused with
// KVNFC_BAD_REPLY, and nothing is written: the caller's outputs are sized to
// what it asked for, and the status word is only where that length puts it.
bool AnsweredMore(const Rx& rx, int asked) {
  if (rx.n - 2 <= asked) return false;
  CalypsoLog("reply of %d data bytes beyond the %d asked\n", rx.n - 2, asked);
  return true;
}

// An answer of fewer than two bytes holds no status word: it is refused like
// a long one, and nothing is written (neither data, nor length, nor a status
// word read from bytes that never came back).
bool AnsweredNoStatus(const Rx& rx) {
  if (rx.n >= 2) return false;
  CalypsoLog("reply of %d bytes holds no status word\n", rx.n);
  return true;
}

// Data and status into a caller's data output that holds the `asked` bytes.
int DataAndStatus(const Rx& rx, uint8_t* data, int* dataLen, uint8_t* sw, int asked) {
  if (AnsweredNoStatus(rx) || AnsweredMore(rx, asked)) return KVNFC_BAD_REPLY;
  if (data != nullptr && rx.n > 2) std::memcpy(data, rx.buf, static_cast<size_t>(rx.n - 2));
  if (dataLen != nullptr) *dataLen = rx.n - 2;
  if (sw != nullptr) {
    sw[0] = rx.buf[rx.n - 2];
    sw[1] = rx.buf[rx.n - 1];
  }
  return 0;
}

// The Le byte of a read of `len` bytes: 1 to 255 as themselves, 256 as 0
// (and 0, which the command itself reads as 256). Any other length cannot
// be asked for in one command.
bool ReadLe(int len, uint8_t* le, int* capacity) {
  if (len < 0 || len > kCap) return false;
  *le = static_cast<uint8_t>(len & 0xFF);
  *capacity = len == 0 ? kCap : len;
  return true;
}

// Status word of a command that asks for no data: exactly two bytes.
int StatusOnly(const Rx& rx, uint8_t* sw) {
  if (AnsweredNoStatus(rx) || AnsweredMore(rx, 0)) return KVNFC_BAD_REPLY;
  if (sw == nullptr) return 0;
  sw[0] = rx.buf[0];
  sw[1] = rx.buf[1];
  return 0;
}

bool IsSuccess(const Rx& rx) { return rx.buf[0] == 0x90 && rx.buf[1] == 0x00; }

// A fixed layout of `len` data bytes (to `out`, when given) and the status
// word, or the status word alone. Any other length is refused: a shorter
// answer would leave the caller's buffer to stand for the card's data. When
// the data is the command's whole purpose (`dataDue`, a challenge), a status
// word alone must report a refusal: 90 00 without the data is no answer.
int FixedOrStatus(const Rx& rx, uint8_t* out, int len, uint8_t* sw, bool dataDue = false) {
  if (rx.n == 2) {
    if (dataDue && IsSuccess(rx)) {
      CalypsoLog("status 90 00 without the %d data bytes due\n", len);
      return KVNFC_BAD_REPLY;
    }
    return StatusOnly(rx, sw);
  }
  if (rx.n != len + 2) {
    CalypsoLog("reply of %d bytes where %d data bytes and a status word, or a status word alone, were due\n", rx.n,
               len);
    return KVNFC_BAD_REPLY;
  }
  if (out != nullptr) std::memcpy(out, rx.buf, static_cast<size_t>(len));
  if (sw != nullptr) {
    sw[0] = rx.buf[len];
    sw[1] = rx.buf[len + 1];
  }
  return 0;
}

// Command with header and data: refuses data longer than the command buffer.
int HeaderAndData(const char* name, const uint8_t head[4], const uint8_t* data, int len, Rx* rx) {
  if (len < 0 || len > kMaxData || (len > 0 && data == nullptr)) return KVNFC_BAD_ARGUMENT;
  uint8_t cmd[kCap];
  std::memcpy(cmd, head, 4);
  cmd[4] = static_cast<uint8_t>(len);
  if (len > 0) std::memcpy(cmd + 5, data, static_cast<size_t>(len));
  return Run(name, cmd, len + 5, rx);
}

int StatusCommand(const char* name, const uint8_t cmd[5], uint8_t* sw) {
  Rx rx;
  const int r = Run(name, cmd, 5, &rx);
  if (r != 0) return r;
  return StatusOnly(rx, sw);
}

int CounterCommand(const char* name, uint8_t ins, uint8_t sfi, uint8_t record, uint32_t value, uint32_t* newValue,
                   uint8_t* sw) {
  // The command carries the value in 3 bytes: a larger one is refused rather
  // than cut to its low 24 bits and reported done.
  if (value > 0xFFFFFFu) return KVNFC_BAD_ARGUMENT;
  const uint8_t cmd[8] = {0x94, ins, record, static_cast<uint8_t>(sfi * 8), 0x03,
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value)};
  Rx rx;
  const int r = Run(name, cmd, 8, &rx);
  if (r != 0) return r;
  // The new value: 3 bytes, most significant first. A card that did the
  // operation answers it: 90 00 alone is no answer.
  const int u = FixedOrStatus(rx, nullptr, 3, sw, true);
  if (u == 0 && rx.n == 5 && newValue != nullptr) {
    *newValue = static_cast<uint32_t>(rx.buf[0]) << 16 | static_cast<uint32_t>(rx.buf[1]) << 8 | rx.buf[2];
  }
  return u;
}

int StoredValueCommand(const char* name, uint8_t ins, uint8_t lc, const uint8_t* head, const uint8_t* body,
                       int bodyLen, uint8_t* out, uint8_t* sw) {
  if (head == nullptr || body == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t cmd[kCap];
  cmd[0] = 0xFA;
  cmd[1] = ins;
  cmd[2] = head[0];
  cmd[3] = head[1];
  cmd[4] = lc;
  cmd[5] = head[2];
  std::memcpy(cmd + 6, body, static_cast<size_t>(bodyLen));
  Rx rx;
  const int r = Run(name, cmd, 6 + bodyLen, &rx);
  if (r != 0) return r;
  return FixedOrStatus(rx, out, 3, sw);
}

}  // namespace

extern "C" {

int CalypsoCard_Open(void) { return KVLNfc_Initialize(); }
int CalypsoCard_Close(void) { return KVLNfc_Deinitialize(); }

int CalypsoCard_Detect(void) {
  g_nCardDetected = 0;
  KVLNfc_ResetField();
  uint8_t atqa[2] = {0};
  uint8_t part[4] = {0};
  uint8_t sak = 0;
  int r = KVLNfc_ISO14443_RequestA(atqa);
  if (r == 0) r = KVLNfc_ISO14443_Anticollision(1, part);
  if (r == 0) r = KVLNfc_ISO14443_Select(part, 1, &sak);
  for (int level = 2; r == 0 && (sak & 0x04) != 0 && level <= 3; ++level) {
    r = KVLNfc_ISO14443_Anticollision(level, part);
    if (r == 0) r = KVLNfc_ISO14443_Select(part, level, &sak);
  }
  if (r == 0 && (sak & 0x20) != 0) {
    uint8_t ats[256] = {0};
    unsigned atsLen = 0;
    r = KVLNfc_ISO14443_RATS(0, ats, &atsLen);
  }
  if (r == 0) {
    g_nCardDetected = 1;
    return 1;
  }
  uint8_t atqb[12] = {0};
  if (KVLNfc_ISO14443_RequestB(0, atqb) == 0 && KVLNfc_ISO14443_Attrib(atqb + 1, atqb + 9) == 0) {
    g_nCardDetected = 2;
    return 1;
  }
  uint8_t serial[4] = {0};
  if (KVLNfc_Innovatron_APGEN(serial) == 0 && KVLNfc_Innovatron_ATTRIB(serial) == 0) {
    g_nCardDetected = 4;
    return 1;
  }
  return 0;
}

int CalypsoCard_Exchange(const uint8_t* cmd, int len, uint8_t* resp, int* respLen) {
  if (cmd == nullptr || resp == nullptr || respLen == nullptr || len <= 0 || len > kCap || *respLen <= 0) {
    return KVNFC_BAD_ARGUMENT;
  }
  // The reader is asked for one byte more than the caller holds (at most the
  // 256 of the receive buffer), so that a longer answer shows as one and is
  // refused instead of cut, which would lose its status word.
  const int cap = *respLen < kCap ? *respLen : kCap;
  g_recvDataSize = cap;
  std::memcpy(g_sendBuffer, cmd, static_cast<size_t>(len));
  g_sendDataSize = len;
  uint8_t reply[kCap + 1];
  unsigned n = static_cast<unsigned>(cap) + 1;
  int r = 0;
  switch (g_nCardDetected) {
    case 1:
    case 2:
      r = KVLNfc_ISO14443_ExchangeAPDU(g_sendBuffer, static_cast<unsigned>(len), reply, &n);
      break;
    case 4:
      r = KVLNfc_Innovatron_COMR(g_sendBuffer, static_cast<unsigned>(len), reply, &n);
      break;
    case 0:
      r = KVNFC_NO_CARD;
      break;
    default:
      r = KVNFC_WRONG_TYPE;
      break;
  }
  if (r == 0 && n > static_cast<unsigned>(cap)) {
    CalypsoLog("reply longer than the %d bytes asked\n", cap);
    r = KVNFC_BAD_REPLY;
  }
  if (r == 0) {
    std::memcpy(g_recvBuffer, reply, n);
    g_recvDataSize = static_cast<int>(n);
    *respLen = g_recvDataSize;
    std::memcpy(resp, g_recvBuffer, n);
  } else {
    g_recvDataSize = 0;
  }
  CalypsoLogBytes("[CARD]", "C-APDU", g_sendBuffer, g_sendDataSize, cardreader::PinDataOffset(g_sendBuffer, g_sendDataSize));
  CalypsoLogBytes("[CARD]", "R-APDU", g_recvBuffer, g_recvDataSize);
  std::printf("\r\n");
  return r;
}

int CalypsoCard_SelectApplication(const uint8_t* name, int nameLen, uint8_t* data, int* dataLen, uint8_t* sw) {
  static const uint8_t kHead[4] = {0x00, 0xA4, 0x04, 0x00};
  Rx rx;
  const int r = HeaderAndData("CalypsoCard_SelectApplication", kHead, name, nameLen, &rx);
  if (r != 0) return r;
  // No Le byte: the card answers its file control information, as much as
  // a reply holds.
  return DataAndStatus(rx, data, dataLen, sw, kAnyData);
}

int CalypsoCard_SelectFile(uint8_t p1, uint8_t p2, const uint8_t* path, int len, uint8_t* data, int* dataLen,
                           uint8_t* sw) {
  if (len < 0 || len > kMaxData - 1 || (len > 0 && path == nullptr)) return KVNFC_BAD_ARGUMENT;
  uint8_t cmd[kCap] = {0x94, 0xA4, p1, p2, static_cast<uint8_t>(len)};
  if (len > 0) std::memcpy(cmd + 5, path, static_cast<size_t>(len));
  constexpr uint8_t kLe = 0x19;
  cmd[5 + len] = kLe;
  Rx rx;
  const int r = Run("CalypsoCard_SelectFile", cmd, len + 6, &rx);
  if (r != 0) return r;
  return DataAndStatus(rx, data, dataLen, sw, AskedByLe(kLe));
}

int CalypsoCard_Invalidate(uint8_t* sw) {
  static const uint8_t kCmd[5] = {0x94, 0x04, 0x00, 0x00, 0x00};
  return StatusCommand("CalypsoCard_Invalidate", kCmd, sw);
}

int CalypsoCard_Rehabilitate(uint8_t* sw) {
  static const uint8_t kCmd[5] = {0x94, 0x44, 0x00, 0x00, 0x00};
  return StatusCommand("CalypsoCard_Rehabilitate", kCmd, sw);
}

int CalypsoCard_AppendRecord(uint8_t sfi, const uint8_t* data, int len, uint8_t* sw) {
  const uint8_t head[4] = {0x94, 0xE2, 0x00, static_cast<uint8_t>(sfi * 8)};
  Rx rx;
  const int r = HeaderAndData("CalypsoCard_AppendRecord", head, data, len, &rx);
  if (r != 0) return r;
  return StatusOnly(rx, sw);
}

int CalypsoCard_Decrease(uint8_t sfi, uint8_t record, uint32_t value, uint32_t* newValue, uint8_t* sw) {
  return CounterCommand("CalypsoCard_Decrease", 0x30, sfi, record, value, newValue, sw);
}

int CalypsoCard_Increase(uint8_t sfi, uint8_t record, uint32_t value, uint32_t* newValue, uint8_t* sw) {
  return CounterCommand("CalypsoCard_Increase", 0x32, sfi, record, value, newValue, sw);
}

int CalypsoCard_ReadBinary(uint8_t sfi, uint8_t offset, uint8_t* data, int* len, uint8_t* sw) {
  uint8_t le = 0;
  int capacity = 0;
  if (len == nullptr || !ReadLe(*len, &le, &capacity)) return KVNFC_BAD_ARGUMENT;
  const uint8_t cmd[5] = {0x94, 0xB0, static_cast<uint8_t>(sfi | 0x80), offset, le};
  Rx rx;
  const int r = Run("CalypsoCard_ReadBinary", cmd, 5, &rx);
  if (r != 0) return r;
  return DataAndStatus(rx, data, len, sw, capacity);
}

int CalypsoCard_ReadRecord(uint8_t sfi, uint8_t record, uint8_t* data, int* len, uint8_t* sw) {
  uint8_t le = 0;
  int capacity = 0;
  if (len == nullptr || !ReadLe(*len, &le, &capacity)) return KVNFC_BAD_ARGUMENT;
  const uint8_t cmd[5] = {0x94, 0xB2, record, static_cast<uint8_t>(sfi * 8 + 4), le};
  Rx rx;
  const int r = Run("CalypsoCard_ReadRecord", cmd, 5, &rx);
  if (r != 0) return r;
  return DataAndStatus(rx, data, len, sw, capacity);
}

int CalypsoCard_UpdateBinary(uint8_t sfi, uint8_t offset, const uint8_t* data, int len, uint8_t* sw) {
  const uint8_t head[4] = {0x94, 0xD6, static_cast<uint8_t>(sfi | 0x80), offset};
  Rx rx;
  const int r = HeaderAndData("CalypsoCard_UpdateBinary", head, data, len, &rx);
  if (r != 0) return r;
  return StatusOnly(rx, sw);
}

int CalypsoCard_UpdateRecord(uint8_t sfi, uint8_t record, const uint8_t* data, int len, uint8_t* sw) {
  const uint8_t head[4] = {0x94, 0xDC, record, static_cast<uint8_t>(sfi * 8 + 4)};
  Rx rx;
  const int r = HeaderAndData("CalypsoCard_UpdateRecord", head, data, len, &rx);
  if (r != 0) return r;
  return StatusOnly(rx, sw);
}

int CalypsoCard_WriteRecord(uint8_t sfi, uint8_t record, const uint8_t* data, int len, uint8_t* sw) {
  const uint8_t head[4] = {0x94, 0xD2, record, static_cast<uint8_t>(sfi * 8 + 4)};
  Rx rx;
  const int r = HeaderAndData("CalypsoCard_WriteRecord", head, data, len, &rx);
  if (r != 0) return r;
  return StatusOnly(rx, sw);
}

int CalypsoCard_OpenSecureSession(uint8_t keyIndex, uint8_t record, uint8_t sfi, const uint8_t* samChallenge,
                                  uint8_t* data, int* dataLen, uint8_t* sw) {
  if (samChallenge == nullptr) return KVNFC_BAD_ARGUMENT;
  unsigned p1 = 8u * record;
  if (g_rev == 2) p1 ^= 0x80u;
  p1 = (p1 + keyIndex) & 0xFFu;
  const uint8_t p2 = static_cast<uint8_t>(8 * sfi + (g_rev != 2 ? 1 : 0));
  const uint8_t cmd[10] = {0x94, 0x8A, static_cast<uint8_t>(p1), p2, 0x04,
                           samChallenge[0], samChallenge[1], samChallenge[2], samChallenge[3], 0x00};
  Rx rx;
  const int r = Run("CalypsoCard_OpenSecureSession", cmd, 10, &rx);
  if (r != 0) return r;
  return DataAndStatus(rx, data, dataLen, sw, AskedByLe(cmd[9]));
}

int CalypsoCard_CloseSecureSession(uint8_t p1, const uint8_t* signature, int len, uint8_t* data, int* dataLen,
                                   uint8_t* sw) {
  if (len < 0 || len > kMaxData - 1 || (len > 0 && signature == nullptr)) return KVNFC_BAD_ARGUMENT;
  uint8_t cmd[kCap] = {0x94, 0x8E, p1, 0x00, static_cast<uint8_t>(len)};
  int n = 5;
  if (len > 0) {
    std::memcpy(cmd + 5, signature, static_cast<size_t>(len));
    cmd[5 + len] = 0x00;
    n = len + 6;
  }
  Rx rx;
  const int r = Run("CalypsoCard_CloseSecureSession", cmd, n, &rx);
  if (r != 0) return r;
  // Le 0 in both forms (the last byte sent).
  return DataAndStatus(rx, data, dataLen, sw, AskedByLe(cmd[n - 1]));
}

int CalypsoCard_GetChallenge(uint8_t* challenge, uint8_t* sw) {
  static const uint8_t kCmd[5] = {0x94, 0x84, 0x00, 0x00, 0x08};
  Rx rx;
  const int r = Run("CalypsoCard_GetChallenge", kCmd, 5, &rx);
  if (r != 0) return r;
  return FixedOrStatus(rx, challenge, 8, sw, true);
}

int CalypsoCard_VerifyPin(const uint8_t* pin, int len, uint8_t* sw) {
  static const uint8_t kHead[4] = {0x94, 0x20, 0x00, 0x00};
  Rx rx;
  const int r = HeaderAndData("CalypsoCard_VerifyPin", kHead, pin, len, &rx);
  if (r != 0) return r;
  return StatusOnly(rx, sw);
}

int CalypsoCard_ChangePin(const uint8_t* pin, int len, uint8_t* sw) {
  static const uint8_t kHead[4] = {0x94, 0xD8, 0x00, 0xFF};
  Rx rx;
  const int r = HeaderAndData("CalypsoCard_ChangePin", kHead, pin, len, &rx);
  if (r != 0) return r;
  return StatusOnly(rx, sw);
}

int CalypsoCard_SVGet(uint8_t p2, uint8_t* data, int* dataLen, uint8_t* sw) {
  const uint8_t le = p2 == 7 ? 0x21 : (p2 == 9 ? 0x1E : 0x00);
  const uint8_t cmd[5] = {0xFA, 0x7C, 0x00, p2, le};
  Rx rx;
  const int r = Run("CalypsoCard_SVGet", cmd, 5, &rx);
  if (r != 0) return r;
  return DataAndStatus(rx, data, dataLen, sw, AskedByLe(le));
}

int CalypsoCard_SVDebit(const uint8_t* head, const uint8_t* body, uint8_t* out, uint8_t* sw) {
  return StoredValueCommand("CalypsoCard_SVDebit", 0xBA, 0x14, head, body, 19, out, sw);
}

int CalypsoCard_SVReload(const uint8_t* head, const uint8_t* body, uint8_t* out, uint8_t* sw) {
  return StoredValueCommand("CalypsoCard_SVReload", 0xB8, 0x17, head, body, 22, out, sw);
}

int CalypsoCard_Ratification(uint8_t* sw) {
  // Any answer ratifies: a release repeats this command until the card
  // leaves, so whatever the card answers (a status word after at most the
  // 9 data bytes of its Le) is no error. An answer without a status word is.
  static const uint8_t kCmd[5] = {0x94, 0x84, 0x00, 0x00, 0x09};
  Rx rx;
  const int r = Run("CalypsoCard_Ratification", kCmd, 5, &rx);
  if (r != 0) return r;
  return DataAndStatus(rx, nullptr, nullptr, sw, kCmd[4]);
}

}  // extern "C"

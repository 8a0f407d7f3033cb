// ISO 14443 type A / B commands and the Innovatron (Calypso B-prime) frames.
#include <cstring>

#include "peripherals/cardreader/nfc/nfc_state.h"

namespace {

// SendInnovatron announces this capacity without seeing the buffer, so each array handed to it as
// reply needs at least this many bytes.
constexpr unsigned kInnovatronReplyCap = 256;

// Sends one Innovatron frame as a raw type-B frame with a 256-byte reply.
KVNfcHalStatus SendInnovatron(const uint8_t* frame, unsigned len, uint8_t* reply, uint16_t* replyLen) {
  *replyLen = kInnovatronReplyCap;
  // The cast loses nothing for the callers here: the longest frame, built by ComR, is 3 + 255 + 4
  // = 262 bytes.
  return KVNfcHal_RawTransceiveB(frame, static_cast<uint16_t>(len), reply, replyLen);
}

// The length test comes first so that a short reply is refused before its bytes count. Bytes after
// the second are ignored.
bool AcceptedAck(const uint8_t* reply, uint16_t n) { return n >= 2 && reply[0] == 0x11 && reply[1] == 0x01; }

// COM_R and COM_R with value: frames differ only in their block byte and the
// value bytes; the reply must echo 0x11 and the block with bit 0x40 set.
KVNfcResult ComR(const uint8_t* value, const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, unsigned* respLen,
                 bool fieldOffOnEnd) {
  // The limit of 255 command bytes is what keeps the copy below inside the frame array, which has
  // room for 3 header and 4 value bytes besides.
  if (respLen == nullptr || cmd == nullptr || resp == nullptr || cmdLen > 255) return KVNFC_BAD_ARGUMENT;
  // On entry *respLen is the room in resp. Zero means 256, so a caller passing zero must really
  // own that much.
  const unsigned cap = *respLen == 0 ? kInnovatronReplyCap : *respLen;
  KVNfcHal_SetTimeout(200000);
  // Block numbers run modulo 8 and advance before sending. After APGEN has reset the counter to 0
  // the first frame uses block 1, and 7 is followed by 0.
  const unsigned b = static_cast<unsigned>(g_nComrBlockNumber + 1) & 7u;
  // Stored before the exchange, so the number moves on even when the card fails to answer.
  g_nComrBlockNumber = static_cast<int>(b);
  uint8_t frame[3 + 255 + 4];
  frame[0] = 0x11;
  // With b = 3 the byte is 0x06 without a value and 0xC6 with one. The matching reply carries 0x46
  // in both cases.
  frame[1] = static_cast<uint8_t>(2u * b | (value != nullptr ? 0xC0u : 0u));
  frame[2] = static_cast<uint8_t>(cmdLen + 1u);
  std::memcpy(frame + 3, cmd, cmdLen);
  unsigned len = 3 + cmdLen;
  if (value != nullptr) {
    // The four value bytes follow the command and are not counted in frame[2]. A 5-byte command
    // with a value gives frame[2] = 6 and a frame of 12 bytes.
    std::memcpy(frame + len, value, 4);
    len += 4;
  }
  uint8_t reply[kInnovatronReplyCap] = {0};
  uint16_t n = 0;
  const KVNfcHalStatus s = SendInnovatron(frame, len, reply, &n);
  if (s != 0) return KVNfc_MapStatus(s);
  // A zero length byte is refused because the subtraction of 1 below would wrap to a huge unsigned
  // number.
  if (n < 3 || reply[0] != 0x11 || reply[1] != static_cast<uint8_t>(2u * b | 0x40u) || reply[2] == 0) {
    return KVNFC_BAD_REPLY;
  }
  // The data length is bounded by the reply received and the caller's buffer.
  const unsigned m = reply[2] - 1u;
  // The n >= 3 test above keeps this subtraction from wrapping. A length byte of 5 means m = 4 and
  // needs at least 7 received bytes. On failure resp and *respLen stay untouched.
  if (m > static_cast<unsigned>(n) - 3u || m > cap) return KVNFC_BAD_REPLY;
  std::memcpy(resp, reply + 3, m);
  *respLen = m;
  // The last two data bytes are read as a status word. 65 81 or 64 00 drops the carrier, yet the
  // call still returns 0 and the caller gets the complete response.
  if (fieldOffOnEnd && m >= 2) {
    const uint8_t sw1 = resp[m - 2];
    const uint8_t sw2 = resp[m - 1];
    if ((sw1 == 0x65 && sw2 == 0x81) || (sw1 == 0x64 && sw2 == 0x00)) KVLNfc_CarrierOff();
  }
  return 0;
}

// Count-prefixed replies: copy `count` bytes (bounded by the area) after it.
KVNfcResult CopyCounted(const uint8_t* reply, size_t area, uint8_t* out, size_t outCap, unsigned* count) {
  const size_t c = reply[0];
  if (c > area - 1 || c > outCap) return KVNFC_FAIL;
  std::memcpy(out, reply + 1, c);
  if (count != nullptr) *count = static_cast<unsigned>(c);
  return 0;
}

}  // namespace

extern "C" {

// The leading byte of the device reply is skipped, and the caller receives the two ATQA bytes.
KVNfcResult KVLNfc_ISO14443_RequestA(uint8_t* atqa) {
  if (atqa == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t reply[3] = {0};
  const KVNfcHalStatus s = KVNfcHal_RequestA(reply);
  if (s != 0) return KVNfc_MapStatus(s);
  std::memcpy(atqa, reply + 1, 2);
  return 0;
}

// Has the same reply layout as RequestA. By ISO 14443-3 a wake-up also reaches halted cards, which
// a plain request does not.
KVNfcResult KVLNfc_ISO14443_WakeUpA(uint8_t* atqa) {
  if (atqa == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t reply[3] = {0};
  const KVNfcHalStatus s = KVNfcHal_WUPA(reply);
  if (s != 0) return KVNfc_MapStatus(s);
  std::memcpy(atqa, reply + 1, 2);
  return 0;
}

// Delivers the four UID bytes of one cascade level. SelectCard_TypeA calls it with levels 1 to 3
// and passes the result on to Select at the same level.
KVNfcResult KVLNfc_ISO14443_Anticollision(int level, uint8_t* uidPart) {
  if (level > 3 || level < 0 || uidPart == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t reply[5] = {0};
  const KVNfcHalStatus s = KVNfcHal_Anticollision(static_cast<uint8_t>(level), reply);
  if (s != 0) return KVNfc_MapStatus(s);
  std::memcpy(uidPart, reply + 1, 4);
  return 0;
}

KVNfcResult KVLNfc_ISO14443_Select(const uint8_t* uidPart, int level, uint8_t* sak) {
  if (level > 3 || level < 0 || uidPart == nullptr || sak == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t reply[2] = {0};
  const KVNfcHalStatus s = KVNfcHal_Select(uidPart, static_cast<uint8_t>(level), reply);
  if (s != 0) return KVNfc_MapStatus(s);
  *sak = reply[1];
  return 0;
}

KVNfcResult KVLNfc_ISO14443_HaltA(void) { return KVNfc_MapStatus(KVNfcHal_HaltA()); }

// The ats buffer must hold 255 bytes. The count goes to atsLen and is not stored in ats.
KVNfcResult KVLNfc_ISO14443_RATS(uint8_t param, uint8_t* ats, unsigned* atsLen) {
  if (ats == nullptr || atsLen == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t reply[256] = {0};
  const KVNfcHalStatus s = KVNfcHal_RATS(param, reply);
  if (s != 0) return KVNfc_MapStatus(s);
  // ATS buffers of the callers hold 255 bytes after the count.
  return CopyCounted(reply, sizeof(reply), ats, 255, atsLen);
}

// The reply byte is dropped, so the caller learns just the mapped status.
KVNfcResult KVLNfc_ISO14443_PPSR(uint8_t p1, uint8_t p2) {
  uint8_t reply[1] = {0};
  return KVNfc_MapStatus(KVNfcHal_PPS(p1, p2, reply));
}

// Copies 12 bytes from behind the leading byte. Callers rely on this layout: the PUPI is at offset
// 1 and the three protocol bytes are at offset 9.
KVNfcResult KVLNfc_ISO14443_RequestB(uint8_t afi, uint8_t* atqb) {
  if (atqb == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t reply[13] = {0};
  const KVNfcHalStatus s = KVNfcHal_RequestB(afi, reply);
  if (s != 0) return KVNfc_MapStatus(s);
  std::memcpy(atqb, reply + 1, 12);
  return 0;
}

KVNfcResult KVLNfc_ISO14443_WakeUpB(uint8_t afi, uint8_t* atqb) {
  if (atqb == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t reply[13] = {0};
  const KVNfcHalStatus s = KVNfcHal_WUPB(afi, reply);
  if (s != 0) return KVNfc_MapStatus(s);
  std::memcpy(atqb, reply + 1, 12);
  return 0;
}

KVNfcResult KVLNfc_ISO14443_Attrib(const uint8_t* pupi, const uint8_t* protocol) {
  if (pupi == nullptr || protocol == nullptr) return KVNFC_BAD_ARGUMENT;
  // The leading 7 counts four PUPI and three protocol bytes. The two closing zeros lie outside
  // that count.
  uint8_t record[10] = {7, pupi[0], pupi[1], pupi[2], pupi[3], protocol[0], protocol[1], protocol[2], 0, 0};
  return KVNfc_MapStatus(KVNfcHal_Attrib(record));
}

KVNfcResult KVLNfc_ISO14443_HaltB(const uint8_t* pupi) {
  if (pupi == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t record[5] = {4, pupi[0], pupi[1], pupi[2], pupi[3]};
  return KVNfc_MapStatus(KVNfcHal_HaltB(record));
}

KVNfcResult KVLNfc_ISO14443_Deselect(void) { return KVNfc_MapStatus(KVNfcHal_Deselect()); }

// On entry *respLen is the capacity, 1 to 1024, and on success it becomes the received length. The
// 1024 limits also keep both 16-bit casts lossless.
KVNfcResult KVLNfc_ISO14443_ExchangeAPDU(const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, unsigned* respLen) {
  if (cmd == nullptr || resp == nullptr || respLen == nullptr || *respLen == 0) return KVNFC_BAD_ARGUMENT;
  // An empty command is refused by the device layer (status 1, -1).
  if (cmdLen > 1024 || *respLen > 1024) return KVNFC_BAD_ARGUMENT;
  uint16_t n = static_cast<uint16_t>(*respLen);
  const KVNfcHalStatus s = KVNfcHal_ExchangeAPDU(cmd, static_cast<uint16_t>(cmdLen), resp, &n);
  if (s != 0) return KVNfc_MapStatus(s);
  *respLen = n;
  return 0;
}

KVNfcResult KVLNfc_Innovatron_APGEN(uint8_t* serial) {
  if (serial == nullptr) return KVNFC_BAD_ARGUMENT;
  KVNfcHal_SetTagType(0x02);
  // Starts a new block sequence for ComR. This happens before the frame goes out, so a failed
  // APGEN resets it too.
  g_nComrBlockNumber = 0;
  static const uint8_t kFrame[4] = {0x01, 0x0B, 0x3F, 0x80};
  uint8_t reply[kInnovatronReplyCap] = {0};
  uint16_t n = 0;
  const KVNfcHalStatus s = SendInnovatron(kFrame, sizeof(kFrame), reply, &n);
  if (s != 0) return KVNfc_MapStatus(s);
  // Bit 0x40 of reply[7] promises a further byte: 0x40 with n = 8 is refused, with n = 9 accepted.
  // The length test must stay first.
  const bool ok = n >= 8 && reply[0] == 0x01 && reply[1] == 0x07 && (reply[6] & 0x61) == 0x61 &&
                  (reply[7] & 0x3F) == 0 && ((reply[7] & 0x40) == 0 || n > 8);
  if (!ok) return KVNFC_BAD_REPLY;
  std::memcpy(serial, reply + 2, 4);
  return 0;
}

// Addresses one card by the four serial bytes that APGEN returned, so APGEN has to run first.
KVNfcResult KVLNfc_Innovatron_ATTRIB(const uint8_t* serial) {
  if (serial == nullptr) return KVNFC_BAD_ARGUMENT;
  KVNfcHal_SetTimeout(3000);
  const uint8_t frame[6] = {0x11, 0x0F, serial[0], serial[1], serial[2], serial[3]};
  uint8_t reply[kInnovatronReplyCap] = {0};
  uint16_t n = 0;
  const KVNfcHalStatus s = SendInnovatron(frame, sizeof(frame), reply, &n);
  if (s != 0) return KVNfc_MapStatus(s);
  return AcceptedAck(reply, n) ? 0 : KVNFC_BAD_REPLY;
}

// Ordinary exchange without value bytes. It lets ComR drop the carrier on the two status words
// tested there.
KVNfcResult KVLNfc_Innovatron_COMR(const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, unsigned* respLen) {
  return ComR(nullptr, cmd, cmdLen, resp, respLen, true);
}

// The value must point to four bytes. The carrier stays on whatever status word the card returns.
KVNfcResult KVLNfc_Innovatron_COMRA(const uint8_t* value, const uint8_t* cmd, unsigned cmdLen, uint8_t* resp,
                                    unsigned* respLen) {
  if (value == nullptr) return KVNFC_BAD_ARGUMENT;
  return ComR(value, cmd, cmdLen, resp, respLen, false);
}

KVNfcResult KVLNfc_Innovatron_DISC(void) {
  KVNfcHal_SetTimeout(70000);
  static const uint8_t kFrame[2] = {0x11, 0x03};
  uint8_t reply[kInnovatronReplyCap] = {0};
  uint16_t n = 0;
  const KVNfcHalStatus s = SendInnovatron(kFrame, sizeof(kFrame), reply, &n);
  if (s != 0) return KVNfc_MapStatus(s);
  return AcceptedAck(reply, n) ? 0 : KVNFC_BAD_REPLY;
}

KVNfcResult KVLNfc_Innovatron_WAIT(void) {
  static const uint8_t kFrame[2] = {0x11, 0x05};
  uint8_t reply[kInnovatronReplyCap] = {0};
  uint16_t n = 0;
  const KVNfcHalStatus s = SendInnovatron(kFrame, sizeof(kFrame), reply, &n);
  if (s != 0) return KVNfc_MapStatus(s);
  return AcceptedAck(reply, n) ? 0 : KVNFC_BAD_REPLY;
}

KVNfcResult KVLNfc_RawTransceive(const uint8_t* frame, unsigned len, uint8_t* resp, unsigned* respLen) {
  if (frame == nullptr || resp == nullptr || respLen == nullptr || len > 255)
    return KVNFC_BAD_ARGUMENT;
  // Zero stands for 1024 here, not 256 as in ComR, so resp must then hold 1024 bytes.
  const unsigned cap = *respLen == 0 ? 1024u : *respLen;
  if (cap > 1024) return KVNFC_BAD_ARGUMENT;
  uint16_t n = static_cast<uint16_t>(cap);
  // Each device error becomes KVNFC_FAIL, so a caller cannot tell a missing answer from other
  // failures as it can with the mapped calls.
  if (KVNfcHal_RawTransceiveB(frame, static_cast<uint16_t>(len), resp, &n) != 0) return KVNFC_FAIL;
  *respLen = n;
  return 0;
}

}  // extern "C"

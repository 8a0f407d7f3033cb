// Memory-card commands (MIFARE, CTS, SRT512, Jewel) and the payment-style
// polling on the device's own target blocks.
#include <cstring>

#include "peripherals/cardreader/nfc/nfc_state.h"

namespace {

constexpr unsigned kCap = 128;  // reply capacity of the memory-card frames

// Result of one exchange. The data starts zeroed and the send helpers leave len at 0 on failure,
// so reading the first bytes after a short reply gives zeros and not leftovers.
struct Reply {
  uint8_t data[kCap] = {0};
  unsigned len = 0;
  KVNfcHalStatus status = 0;
};

// MIFARE frames go count-prefixed through the type-A transceive.
Reply MifareSend(const uint8_t* body, unsigned n) {
  // The body may be at most 32 bytes. The longest one built here has 18, for a 16-byte write. Both
  // the prefix and the length argument count the body without the prefix.
  uint8_t frame[1 + 32] = {0};
  frame[0] = static_cast<uint8_t>(n);
  std::memcpy(frame + 1, body, n);
  Reply r;
  // An 8-bit length is enough because kCap is 128. A larger kCap than 255 would no longer fit.
  uint8_t len8 = kCap;
  r.status = KVNfcHal_TransceiveA(frame, static_cast<uint8_t>(n), r.data, &len8);
  r.len = r.status == 0 ? len8 : 0;
  return r;
}

// Reply rule of the MIFARE commands: at least 2 bytes, and 0x90 first or 0x00 second.
bool RuleR(const Reply& r) { return r.len >= 2 && (r.data[0] == 0x90 || r.data[1] == 0x00); }

// Shared end of the commands whose reply is just an acknowledgement. Device errors and refused
// replies both become KVNFC_FAIL. A reply of 90 05 or 0A 00 passes, while a single byte does not.
KVNfcResult MifareSimple(const uint8_t* body, unsigned n) {
  const Reply r = MifareSend(body, n);
  if (r.status != 0) return KVNFC_FAIL;
  return RuleR(r) ? 0 : KVNFC_FAIL;
}

KVNfcResult MifareValueOp(uint8_t code, uint8_t block, const uint32_t* value) {
  if (value == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint32_t v = *value;
  // The operand goes out low byte first: 0x01020304 is sent as 04 03 02 01.
  const uint8_t body[6] = {code, block, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return MifareSimple(body, sizeof(body));
}

// CTS frames share the raw type-B transceive with the Innovatron code. The len variable carries
// the capacity in and the received length out.
Reply CtsSend(const uint8_t* frame, unsigned n) {
  Reply r;
  uint16_t len = kCap;
  r.status = KVNfcHal_RawTransceiveB(frame, static_cast<uint16_t>(n), r.data, &len);
  r.len = r.status == 0 ? len : 0;
  return r;
}

// Works like CtsSend, but through the device's own SRT512 exchange.
Reply SrtSend(const uint8_t* frame, unsigned n) {
  Reply r;
  uint16_t len = kCap;
  r.status = KVNfcHal_SRT512_FrameExchange(frame, static_cast<uint16_t>(n), r.data, &len);
  r.len = r.status == 0 ? len : 0;
  return r;
}

// The length is fixed at 7, so the frame must really have seven bytes. The array size in the
// parameter does not enforce this.
Reply JewelSend(const uint8_t frame[7]) {
  Reply r;
  uint16_t len = kCap;
  r.status = KVNfcHal_Jewel_RawTransceive(frame, 7, r.data, kCap, &len);
  r.len = r.status == 0 ? len : 0;
  return r;
}

// Commands whose reply must hold at least 2 bytes and is copied whole.
KVNfcResult CtsCopy2(const uint8_t* frame, unsigned n, uint8_t* out) {
  // Tested before sending, so a bad argument causes no card traffic.
  if (out == nullptr) return KVNFC_BAD_ARGUMENT;
  const Reply r = CtsSend(frame, n);
  if (r.status != 0 || r.len < 2) return KVNFC_FAIL;
  // Copies what arrived, up to 128 bytes, and does not report the length. The caller's buffer must
  // therefore have room for 128 bytes.
  std::memcpy(out, r.data, r.len);
  return 0;
}

// Write rule: device status 0 or 1 counts as success.
KVNfcResult RuleW(KVNfcHalStatus s) { return s == 0 || s == 1 ? 0 : KVNFC_FAIL; }

// Sets no minimum length: an empty reply with status 0 succeeds and leaves out untouched. The
// buffer rule is that of CtsCopy2, up to 128 bytes.
KVNfcResult JewelCopy(const uint8_t frame[7], uint8_t* out) {
  if (out == nullptr) return KVNFC_BAD_ARGUMENT;
  const Reply r = JewelSend(frame);
  if (r.status != 0) return KVNFC_FAIL;
  std::memcpy(out, r.data, r.len);
  return 0;
}

// Reads cmd[1] to cmd[4], so the command needs five bytes. KVLNfc_Felica_Transcieve checks that
// before calling.
void PollParamsFelica(const uint8_t* cmd, uint8_t params[8]) {
  params[0] = 0x20;
  params[1] = 0x4E;
  std::memcpy(params + 2, cmd + 1, 4);
  params[6] = 0;
  params[7] = 0;
}

}  // namespace

extern "C" {

KVNfcResult KVLNfc_Mifare_Authentication(uint8_t keyType, uint8_t block, const uint8_t* key) {
  if (keyType > 1 || key == nullptr) return KVNFC_BAD_ARGUMENT;
  // The 12 bytes are the command, the block, six key bytes and four bytes left at zero, which are
  // sent as well.
  uint8_t body[12] = {0};
  // Key type 0 selects key A with 0x60, and 1 selects key B with 0x61.
  body[0] = keyType == 0 ? 0x60 : 0x61;
  body[1] = block;
  std::memcpy(body + 2, key, 6);
  return MifareSimple(body, sizeof(body));
}

// The length picks the command: 4 bytes go out as 0xA2 in a 6-byte body, 16 bytes as 0xA0 in an
// 18-byte body. Other lengths are refused.
KVNfcResult KVLNfc_Mifare_Write(uint8_t block, const uint8_t* data, unsigned len) {
  if (data == nullptr || (len != 4 && len != 16)) return KVNFC_BAD_ARGUMENT;
  uint8_t body[18] = {0};
  body[0] = len == 4 ? 0xA2 : 0xA0;
  body[1] = block;
  std::memcpy(body + 2, data, len);
  return MifareSimple(body, len + 2);
}

KVNfcResult KVLNfc_Mifare_Read(uint8_t block, uint8_t* out) {
  if (out == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t body[2] = {0x30, block};
  const Reply r = MifareSend(body, 2);
  // Block content may hold any bytes, so the acknowledgement rule cannot be used here. A complete
  // 16-byte reply is the test instead.
  if (r.status != 0 || r.len != 16) return KVNFC_FAIL;
  std::memcpy(out, r.data, 16);
  return 0;
}

// On MIFARE cards increment, decrement and restore change the card's internal transfer buffer. The
// block keeps its old value until KVLNfc_Mifare_Transfer writes that buffer back.
KVNfcResult KVLNfc_Mifare_Increment(uint8_t block, const uint32_t* value) { return MifareValueOp(0xC1, block, value); }
KVNfcResult KVLNfc_Mifare_Decrement(uint8_t block, const uint32_t* value) { return MifareValueOp(0xC0, block, value); }

KVNfcResult KVLNfc_Mifare_Restore(uint8_t block) {
  const uint8_t body[2] = {0xC2, block};
  return MifareSimple(body, 2);
}

KVNfcResult KVLNfc_Mifare_Transfer(uint8_t block) {
  const uint8_t body[2] = {0xB0, block};
  return MifareSimple(body, 2);
}

// Builds the MIFARE value block: value, inverted value, value, then the block number four times,
// alternately plain and inverted. For value 100 and block 4 the data is 64 00 00 00, 9B FF FF FF,
// 64 00 00 00, 04 FB 04 FB.
KVNfcResult KVLNfc_Mifare_WriteValueBlock(uint8_t block, const uint32_t* value) {
  if (value == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint32_t v = *value;
  const uint32_t nv = ~v;
  uint8_t body[18] = {0xA0, block};
  for (int i = 0; i < 4; ++i) {
    body[2 + i] = static_cast<uint8_t>(v >> (8 * i));
    body[6 + i] = static_cast<uint8_t>(nv >> (8 * i));
    body[10 + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  body[14] = block;
  body[15] = static_cast<uint8_t>(~block);
  body[16] = block;
  body[17] = static_cast<uint8_t>(~block);
  return MifareSimple(body, sizeof(body));
}

KVNfcResult KVLNfc_Mifare_ReadValueBlock(uint8_t block, uint32_t* value) {
  if (value == nullptr) return KVNFC_BAD_ARGUMENT;
  // Reads the block with the ordinary read command. The result is built from the first stored copy
  // of the value, low byte first.
  const uint8_t body[2] = {0x30, block};
  const Reply r = MifareSend(body, 2);
  if (r.status != 0 || !RuleR(r) || r.len < 4) return KVNFC_FAIL;
  *value = static_cast<uint32_t>(r.data[0]) | static_cast<uint32_t>(r.data[1]) << 8 |
           static_cast<uint32_t>(r.data[2]) << 16 | static_cast<uint32_t>(r.data[3]) << 24;
  return 0;
}

// Adds in the transfer buffer, then writes it back to the same block. If the increment fails, no
// transfer is sent and the block stays as it was. Authentication is left to the caller.
KVNfcResult KVLNfc_Mifare_IncreaseValueBlock(uint8_t block, const uint32_t* value) {
  if (value == nullptr) return KVNFC_BAD_ARGUMENT;
  const int r = KVLNfc_Mifare_Increment(block, value);
  return r != 0 ? r : KVLNfc_Mifare_Transfer(block);
}

KVNfcResult KVLNfc_Mifare_DecreaseValueBlock(uint8_t block, const uint32_t* value) {
  if (value == nullptr) return KVNFC_BAD_ARGUMENT;
  const int r = KVLNfc_Mifare_Decrement(block, value);
  return r != 0 ? r : KVLNfc_Mifare_Transfer(block);
}

// Loads the source into the transfer buffer and stores it in the target, so the value never passes
// through the host.
KVNfcResult KVLNfc_Mifare_CopyValueBlock(uint8_t from, uint8_t to) {
  const int r = KVLNfc_Mifare_Restore(from);
  return r != 0 ? r : KVLNfc_Mifare_Transfer(to);
}

KVNfcResult KVLNfc_CTx_ReqT(uint8_t* out) {
  if (out == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[1] = {0x10};
  Reply r;
  uint8_t len8 = kCap;
  r.status = KVNfcHal_CTx_ReqT(frame, 1, r.data, &len8);
  // Two bytes are the minimum because callers use them as the card id. RequestCard also reads the
  // upper half of the first byte to tell the two CTS kinds apart.
  if (r.status != 0 || len8 < 2) return KVNFC_FAIL;
  std::memcpy(out, r.data, len8);
  return 0;
}

// Finds a serial by halving a 16-bit range. Each probe sends a limit value, and the low byte of
// the device status decides where to look next. A clean answer is selected at once and its two
// bytes are kept, so with several cards the last one selected wins. The serial buffer needs two
// bytes.
KVNfcResult KVLNfc_CTx512_Identify(uint8_t* serial) {
  if (serial == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t out[2] = {0x4E, 0};
  unsigned outLen = 1;
  uint32_t probe = 0x8000, low = 0, high = 0x10000;
  KVNfcHalStatus last = 0;
  // The midpoints can settle on one value and repeat, for example at 0xFFFF, where (0xFFFF +
  // 0x10000) / 2 is 0xFFFF again. The round limit ends such a search.
  for (int count = 0; count < 101; ++count) {
    const uint8_t frame[3] = {0x0F, static_cast<uint8_t>(probe >> 8), static_cast<uint8_t>(probe)};
    const Reply r = CtsSend(frame, 3);
    last = r.status;
    const uint8_t s = static_cast<uint8_t>(r.status & 0xFFu);
    uint32_t next = 0;
    if (s == 0) {
      uint8_t sel[3] = {0x9F, r.data[0], r.data[1]};
      const Reply rs = CtsSend(sel, 3);
      if (rs.status == 0 && rs.len >= 2) {
        out[0] = rs.data[0];
        out[1] = rs.data[1];
        outLen = 2;
      }
      low = probe;
      // After a hit the search goes on at the old upper limit. If that is still 0x10000 nothing is
      // left above and the loop ends, as when the very first probe at 0x8000 is answered cleanly.
      next = high;
      high = 0x10000;
    } else if (s == 17) {
      // With high equal to the probe the midpoint would be the probe itself, so the range is
      // opened to the top again. From 0x8000 the next probe is then 0xC000.
      if (probe == high) high = 0x10000;
      next = (probe + high) / 2;
      low = probe;
    } else {
      // Moves down: a probe of 0xC000 with low at 0x8000 is followed by 0xA000, and 0xC000 becomes
      // the new upper limit.
      next = (probe + low) / 2;
      high = probe;
    }
    if (next == 0x10000) break;
    probe = next;
  }
  std::memcpy(serial, out, outLen);
  // The last probe decides the result, not the earlier ones.
  return last == 0 ? 0 : KVNFC_FAIL;
}

KVNfcResult KVLNfc_CTx512_Select(const uint8_t* serial, uint8_t* out) {
  if (serial == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[3] = {0x9F, serial[0], serial[1]};
  return CtsCopy2(frame, 3, out);
}

// Sends the select command with FF FF in place of a serial.
KVNfcResult KVLNfc_CTx512_SelectAll(uint8_t* out) {
  const uint8_t frame[3] = {0x9F, 0xFF, 0xFF};
  return CtsCopy2(frame, 3, out);
}

KVNfcResult KVLNfc_CTx512_Read(uint8_t addr, uint8_t* out) {
  // Five address bits share the byte with the command, so addresses wrap at 32: 0x23 is sent as
  // 0xC3.
  const uint8_t frame[1] = {static_cast<uint8_t>(0xC0 | (addr & 0x1F))};
  return CtsCopy2(frame, 1, out);
}

// Unlike the single read it accepts a reply of any length, even an empty one, without telling the
// caller how much was copied.
KVNfcResult KVLNfc_CTx512_MultiRead(uint8_t addr, uint8_t* out) {
  if (out == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[1] = {static_cast<uint8_t>(0x20 | (addr & 0x1F))};
  const Reply r = CtsSend(frame, 1);
  if (r.status != 0) return KVNFC_FAIL;
  std::memcpy(out, r.data, r.len);
  return 0;
}

static KVNfcResult Cts512WriteLike(uint8_t code, uint8_t addr, const uint8_t* data, uint8_t* echo) {
  if (data == nullptr || echo == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[3] = {static_cast<uint8_t>(code | (addr & 0x1F)), data[0], data[1]};
  const Reply r = CtsSend(frame, 3);
  const int res = RuleW(r.status);
  if (res == 0) {
    // The echo is a copy of the bytes sent, not data read back from the card.
    echo[0] = data[0];
    echo[1] = data[1];
  }
  return res;
}

KVNfcResult KVLNfc_CTx512_Write(uint8_t addr, const uint8_t* data, uint8_t* echo) {
  return Cts512WriteLike(0xA0, addr, data, echo);
}
KVNfcResult KVLNfc_CTx512_Update(uint8_t addr, const uint8_t* data, uint8_t* echo) {
  return Cts512WriteLike(0x60, addr, data, echo);
}

KVNfcResult KVLNfc_CTx512_DesActivate(uint8_t* out) {
  const uint8_t frame[1] = {0xF0};
  return CtsCopy2(frame, 1, out);
}

KVNfcResult KVLNfc_CTx256_Ready(uint8_t* out) {
  const uint8_t frame[1] = {0x11};
  return CtsCopy2(frame, 1, out);
}

KVNfcResult KVLNfc_CTx256_Read(uint8_t addr, uint8_t* out) {
  // The CTS256 commands have four address bits, so addresses wrap at 16 rather than 32.
  const uint8_t frame[1] = {static_cast<uint8_t>(0x10 | (addr & 0x0F))};
  return CtsCopy2(frame, 1, out);
}

KVNfcResult KVLNfc_CTx256_Write(uint8_t addr, const uint8_t* data) {
  if (data == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[3] = {static_cast<uint8_t>(0x20 | (addr & 0x0F)), data[0], data[1]};
  return RuleW(CtsSend(frame, 3).status);
}

KVNfcResult KVLNfc_CTx256_Erase(uint8_t addr) {
  const uint8_t frame[1] = {static_cast<uint8_t>(0x40 | (addr & 0x0F))};
  return RuleW(CtsSend(frame, 1).status);
}

// Accepts device status 1 as well as 0 and returns no data, whereas the CTS512 variant demands a
// reply of two bytes.
KVNfcResult KVLNfc_CTx256_DesActivate(void) {
  const uint8_t frame[1] = {0x80};
  return RuleW(CtsSend(frame, 1).status);
}

KVNfcResult KVLNfc_Srt512_Initiate(uint8_t* chipId) {
  if (chipId == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t reply[2] = {0};
  // The first reply byte must be 1 before the second is taken as the chip id. Polling also uses
  // this call as a presence test.
  if (KVNfcHal_SRT512_Initiate(0, reply) != 0 || reply[0] != 1) return KVNFC_FAIL;
  chipId[0] = reply[1];
  return 0;
}

KVNfcResult KVLNfc_SRT512_Select(uint8_t chipId, uint8_t* echo) {
  if (echo == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[2] = {0x0E, chipId};
  const Reply r = SrtSend(frame, 2);
  // Demands exactly one byte but does not compare it with chipId. SelectCard_SRT512 does that.
  if (r.status != 0 || r.len != 1) return KVNFC_FAIL;
  echo[0] = r.data[0];
  return 0;
}

KVNfcResult KVLNfc_SRT512_Completion(void) {
  const uint8_t frame[1] = {0x0F};
  return SrtSend(frame, 1).status != 0 ? KVNFC_FAIL : 0;
}

KVNfcResult KVLNfc_SRT512_ResetToInventory(void) {
  const uint8_t frame[1] = {0x0C};
  return SrtSend(frame, 1).status != 0 ? KVNFC_FAIL : 0;
}

KVNfcResult KVLNfc_SRT512_ReadBlock(uint8_t addr, uint8_t* out) {
  if (out == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[2] = {0x08, addr};
  const Reply r = SrtSend(frame, 2);
  if (r.status != 0) return KVNFC_FAIL;
  std::memcpy(out, r.data, r.len);
  return 0;
}

KVNfcResult KVLNfc_SRT512_WriteBlock(uint8_t addr, const uint32_t* value) {
  if (value == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint32_t v = *value;
  const uint8_t frame[6] = {0x09, addr, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  if (RuleW(SrtSend(frame, sizeof(frame)).status) != 0) return KVNFC_FAIL;
  // The pause depends on the address and must come before the read below: 7000 for blocks 5 and 6,
  // 5000 for block 255, 3000 otherwise.
  cardreader::SleepUs(addr == 5 || addr == 6 ? 7000u : (addr == 255 ? 5000u : 3000u));
  const uint8_t read[2] = {0x08, addr};
  // Shows that the card still answers a read of the block. The bytes read are not compared with
  // the value.
  return SrtSend(read, 2).status != 0 ? KVNFC_FAIL : 0;
}

KVNfcResult KVLNfc_SRT512_GetUID(uint8_t* out) {
  if (out == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[1] = {0x0B};
  const Reply r = SrtSend(frame, 1);
  if (r.status != 0) return KVNFC_FAIL;
  std::memcpy(out, r.data, r.len);
  return 0;
}

// Carries no UID, so it can run before the UID is known. The other Jewel commands here need its
// four bytes at the end of the frame.
KVNfcResult KVLNfc_Jewel_RID(uint8_t* out) {
  const uint8_t frame[7] = {0x78, 0, 0, 0, 0, 0, 0};
  return JewelCopy(frame, out);
}

KVNfcResult KVLNfc_Jewel_RALL(const uint8_t* uid, uint8_t* out) {
  if (uid == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[7] = {0x00, 0, 0, uid[0], uid[1], uid[2], uid[3]};
  return JewelCopy(frame, out);
}

KVNfcResult KVLNfc_Jewel_Read(const uint8_t* uid, uint8_t addr, uint8_t* out) {
  if (uid == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[7] = {0x01, addr, 0, uid[0], uid[1], uid[2], uid[3]};
  return JewelCopy(frame, out);
}

KVNfcResult KVLNfc_Jewel_WriteE(const uint8_t* uid, uint8_t addr, uint8_t data, uint8_t* out) {
  if (uid == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[7] = {0x53, addr, data, uid[0], uid[1], uid[2], uid[3]};
  return JewelCopy(frame, out);
}

// Differs from WriteE in the command byte alone.
KVNfcResult KVLNfc_Jewel_WriteNE(const uint8_t* uid, uint8_t addr, uint8_t data, uint8_t* out) {
  if (uid == nullptr) return KVNFC_BAD_ARGUMENT;
  const uint8_t frame[7] = {0x1A, addr, data, uid[0], uid[1], uid[2], uid[3]};
  return JewelCopy(frame, out);
}

KVNfcResult KVLNfc_EMV_Poll(void) {
  static const uint32_t kTech[3] = {NFC_TECH_TYPE_A, NFC_TECH_TYPE_B, NFC_TECH_END};
  static const uint8_t kParams[8] = {0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00};
  // Fills g_EmvTarget, which the EMV transceive and removal calls use. A poll therefore has to
  // succeed before them.
  return KVNfc_MapStatus(KVNfcHal_Poll(kTech, kParams, &g_EmvTarget));
}

KVNfcResult KVLNfc_EMV_Transceive(const uint8_t* cmd, unsigned len, uint8_t* resp, unsigned cap, uint16_t* respLen,
                                  uint16_t timeout) {
  // The limits on len and cap make the 16-bit casts below lossless.
  if (cmd == nullptr || resp == nullptr || respLen == nullptr || len > 0xFFFF || cap > 1024) return KVNFC_BAD_ARGUMENT;
  return KVNfc_MapStatus(KVNfcHal_TransceiveEx(&g_EmvTarget, cmd, static_cast<uint16_t>(len), resp,
                                               static_cast<uint16_t>(cap), respLen, timeout));
}

KVNfcResult KVLNfc_EMV_Removal(int timeout) { return KVNfc_MapStatus(KVNfcHal_RemovalEx(&g_EmvTarget, timeout)); }

KVNfcResult KVLNfc_Felica_Transcieve(const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, int respCap,
                                     unsigned* respLen, uint16_t timeout) {
  if (respCap < 0 || cmd == nullptr || resp == nullptr || respLen == nullptr || cmdLen == 0) return KVNFC_BAD_ARGUMENT;
  // Command byte 0 is the FeliCa polling command. It is turned into a device poll that fills
  // g_FelicaTarget, and later commands are sent to that target, so polling comes first.
  if (cmd[0] == 0) {
    // Five bytes because the parameters are taken from cmd[1] to cmd[4], and 19 because that is
    // the longest answer built below.
    if (cmdLen < 5 || respCap < 19) return KVNFC_BAD_ARGUMENT;
    static const uint32_t kTech[2] = {NFC_TECH_FELICA, NFC_TECH_END};
    uint8_t params[8];
    PollParamsFelica(cmd, params);
    if (KVNfcHal_Poll(kTech, params, &g_FelicaTarget) != 0) {
      *respLen = 0;
      return KVNFC_FAIL;
    }
    const uint8_t* t = g_FelicaTarget.raw;
    resp[0] = t[0x0C];
    std::memcpy(resp + 1, t + 0x0D, 8);
    std::memcpy(resp + 9, t + 0x15, 8);
    // The answer is 1 + 8 + 8 = 17 bytes. When the target flags extra data, two more bytes make it
    // 19.
    unsigned n = 17;
    if (t[0x1D] == 1) {
      std::memcpy(resp + 17, t + 0x1E, 2);
      n = 19;
    }
    *respLen = n;
    return 0;
  }
  if (cmdLen > 0xFFFF || respCap > 1024) return KVNFC_BAD_ARGUMENT;
  uint16_t n = static_cast<uint16_t>(*respLen);
  if (KVNfcHal_TransceiveEx(&g_FelicaTarget, cmd, static_cast<uint16_t>(cmdLen), resp, static_cast<uint16_t>(respCap),
                            &n, timeout) != 0) {
    // Here *respLen keeps its old value on failure, while the polling branch sets it to 0.
    return KVNFC_FAIL;
  }
  *respLen = n;
  return 0;
}

}  // extern "C"

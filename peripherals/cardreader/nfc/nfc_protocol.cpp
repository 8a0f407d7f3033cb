// Byte-frame interface over the reader device layer: one request frame
// [code][length hi][length lo][data] in, one reply frame
// [status hi][status lo][length hi][length lo][data] out.
#include <cstdio>
#include <cstring>

#include "peripherals/cardreader/nfc/nfc_state.h"

namespace {

// Decodes one request frame, runs the matching reader call and encodes the reply frame. The code
// byte picks a case in one large switch; a case leaves its status in s and its reply bytes in f,
// and the tail after the switch turns both into the output. The target found by the poll (code 6)
// is kept in the shared g_ProtocolTarget, which codes 7, 8 and 9 then use, so a poll has to come
// before them. Calls that prefix their answer with a count go through Counted, while the others
// report a length through a pointer.
constexpr size_t kMaxData = 1024;

// Starts out zeroed with len 0, so a case that sets nothing produces a reply without data.
struct Frame {
  uint8_t data[kMaxData] = {0};
  size_t len = 0;
};

// Count-prefixed reply: the data is the bytes after the count.
KVNfcHalStatus Counted(KVNfcHalStatus s, const uint8_t* reply, size_t area, Frame* f) {
  // A failed call is passed on before the count is looked at, since the buffer need not hold a
  // reply then.
  if (s != 0) return s;
  const size_t c = reply[0];
  // area includes the count byte itself, so a 5-byte buffer accepts a count of 4 and refuses 5.
  // Without this test the copy could read past the end of the reply buffer.
  if (c > area - 1) return KVNFC_HAL_BAD_REPLY_LENGTH;
  std::memcpy(f->data, reply + 1, c);
  f->len = c;
  return 0;
}

// Sends a 7-byte frame with n preset to the 256-byte limit, then takes n back as the reply length.
// The caller's f->len stays untouched when the call fails.
KVNfcHalStatus Jewel(const uint8_t frame[7], Frame* f) {
  uint16_t n = 256;
  const KVNfcHalStatus s = KVNfcHal_Jewel_RawTransceive(frame, 7, f->data, 256, &n);
  if (s == 0) f->len = n;
  return s;
}

}  // namespace

extern "C" uint16_t KVNfc_ExchangeProtocol(const uint8_t* in, uint16_t inLen, uint8_t* out, uint16_t* outLen) {
  // The three header bytes must be present. This exit writes neither out nor outLen, so the return
  // value is the sole sign of the error; later errors also produce a reply frame.
  if (in == nullptr || out == nullptr || outLen == nullptr || inLen < 3) return KVNFC_HAL_BAD_ARGUMENT;
  const uint8_t code = in[0];
  // High byte first: 0x01 0x04 declares 260 data bytes.
  const size_t n = static_cast<size_t>(in[1]) << 8 | in[2];
  const uint8_t* d = in + 3;
  Frame f;
  KVNfcHalStatus s = 0;
  // A minimum against the declared length; surplus data bytes are accepted and ignored by the
  // cases that use it.
  auto need = [&](size_t k) { return n >= k; };

  // The declared data must lie inside the frame received.
  switch (n > static_cast<size_t>(inLen) - 3u ? -1 : code) {
    // No uint8_t code can equal -1, so this label is free for bad lengths. With inLen 5 and a
    // declared length of 3, 3 > 2 leads here, and the caller still gets a reply frame carrying the
    // error.
    case -1:
      s = KVNFC_HAL_BAD_ARGUMENT;
      break;
    case 1:
      s = KVNfcHal_Open();
      break;
    case 2:
      s = KVNfcHal_Close();
      break;
    case 3:
      KVNfcLowLevelApi_Carrier();
      break;
    case 4:
      KVNfcLowLevelApi_CarrierOff();
      break;
    case 5:
      KVNfcLowLevelApi_Reset();
      break;
    case 6: {
      if (!need(1)) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      // Room for the four selectable technologies plus the end mark. A mask of 0x03 gives type A,
      // type B, end.
      uint32_t tech[5] = {0};
      int k = 0;
      if (d[0] & 0x01) tech[k++] = NFC_TECH_TYPE_A;
      if (d[0] & 0x02) tech[k++] = NFC_TECH_TYPE_B;
      if (d[0] & 0x20) tech[k++] = NFC_TECH_FELICA;
      if (d[0] & 0x40) tech[k++] = NFC_TECH_FOURTH;
      tech[k] = NFC_TECH_END;
      static const uint8_t kParams[8] = {0xA0, 0x0F, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00};
      s = KVNfcHal_Poll(tech, kParams, &g_ProtocolTarget);
      if (s != 0) break;
      uint32_t found = 0;
      // Copied bytewise because raw + 4 need not be aligned for a uint32_t.
      std::memcpy(&found, g_ProtocolTarget.raw + 4, 4);
      if (found == NFC_TECH_TYPE_B) {
        f.data[0] = 0x02;
        std::memcpy(f.data + 1, g_ProtocolTarget.raw + 0x0C, 8);
        std::memcpy(f.data + 9, g_ProtocolTarget.raw + 0x14, 4);
        // One type byte, 8 bytes and 4 bytes make 13.
        f.len = 13;
      } else if (found == NFC_TECH_TYPE_A) {
        // The length byte comes from the poll result, so it is capped at 10 before it sizes the
        // copy. A length of 7 gives an 8-byte reply.
        const size_t uidLen = g_ProtocolTarget.raw[0x0F] <= 10 ? g_ProtocolTarget.raw[0x0F] : 10;
        f.data[0] = 0x01;
        std::memcpy(f.data + 1, g_ProtocolTarget.raw + 0x10, uidLen);
        f.len = uidLen + 1;
      }
      // A target of another type leaves f.len at 0: the status is success and no data follows.
      break;
    }
    case 7:
    case 9: {
      size_t cmdLen = n;
      uint16_t cap = kMaxData;
      uint16_t timeout = 0;
      if (code == 9) {
        if (!need(5)) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
        // Code 9 carries four trailing bytes, the reply limit and the timeout, both high byte
        // first. With n = 9 the command is d[0] to d[4], the limit d[5] and d[6], the timeout d[7]
        // and d[8]. The need(5) test keeps this subtraction from wrapping and leaves at least one
        // command byte.
        cmdLen = n - 4;
        cap = static_cast<uint16_t>(d[cmdLen] << 8 | d[cmdLen + 1]);
        timeout = static_cast<uint16_t>(d[cmdLen + 2] << 8 | d[cmdLen + 3]);
        // A limit above kMaxData would let the reply run past f.data.
        if (cap == 0 || cap > kMaxData) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      }
      if (cmdLen == 0 || cmdLen > 0xFFFF) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      uint16_t io = cap;
      s = KVNfcHal_TransceiveEx(&g_ProtocolTarget, d, static_cast<uint16_t>(cmdLen), f.data, cap, &io, timeout);
      if (s == 0) f.len = io;
      break;
    }
    case 8:
      s = KVNfcHal_Removal(&g_ProtocolTarget);
      break;
    case 16:
    case 17: {
      uint8_t r[3] = {0};
      // The request runs while the arguments are evaluated, so r is filled before Counted reads
      // its first byte.
      s = Counted(code == 16 ? KVNfcHal_RequestA(r) : KVNfcHal_WUPA(r), r, sizeof(r), &f);
      break;
    }
    case 18: {
      if (!need(1)) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      uint8_t r[5] = {0};
      s = Counted(KVNfcHal_Anticollision(d[0], r), r, sizeof(r), &f);
      break;
    }
    case 19: {
      if (!need(5)) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      uint8_t r[2] = {0};
      // The first data byte goes in as the second argument, and the four bytes after it as the
      // first.
      s = Counted(KVNfcHal_Select(d + 1, d[0], r), r, sizeof(r), &f);
      break;
    }
    case 20:
      s = KVNfcHal_HaltA();
      break;
    case 21: {
      uint8_t r[256] = {0};
      s = Counted(KVNfcHal_RATS(0, r), r, sizeof(r), &f);
      break;
    }
    case 22: {
      if (!need(2)) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      uint8_t r[1] = {0};
      s = KVNfcHal_PPS(0, d[1], r);
      break;
    }
    case 32:
    case 33: {
      uint8_t r[13] = {0};
      s = Counted(code == 32 ? KVNfcHal_RequestB(0, r) : KVNfcHal_WUPB(0, r), r, sizeof(r), &f);
      break;
    }
    case 35: {
      if (!need(7)) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      // The leading 7 counts the bytes copied from the request.
      uint8_t rec[10] = {7, d[0], d[1], d[2], d[3], d[4], d[5], d[6], 0, 0};
      s = KVNfcHal_Attrib(rec);
      break;
    }
    case 36: {
      // Exactly four bytes are required here, not a minimum, to match the count of 4 in the
      // record.
      if (n != 4) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      const uint8_t rec[5] = {4, d[0], d[1], d[2], d[3]};
      s = KVNfcHal_HaltB(rec);
      break;
    }
    case 49: {
      uint16_t io = kMaxData;
      s = n == 0 ? static_cast<KVNfcHalStatus>(KVNFC_HAL_BAD_ARGUMENT) : KVNfcHal_ExchangeAPDU(d, static_cast<uint16_t>(n), f.data, &io);
      if (s == 0) {
        f.len = io;
      } else {
        std::printf("[nfc_lib] KVNfcHal_ExchangeAPDU Fail!! \r\nnfcStatus = 0x%.4X \n", s);
      }
      break;
    }
    case 64: {
      const size_t k = in[2];
      if (n < k + 1) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      uint8_t len8 = 255;
      s = KVNfcHal_TransceiveA(d, static_cast<uint8_t>(k), f.data, &len8);
      if (s == 0) {
        f.len = len8;
      } else {
        std::printf("[nfc_lib] MF_Tranceive Fail!! \r\n");
      }
      break;
    }
    case 80: {
      uint16_t io = kMaxData;
      s = n == 0 ? static_cast<KVNfcHalStatus>(KVNFC_HAL_BAD_ARGUMENT) : KVNfcHal_RawTransceiveB(d, static_cast<uint16_t>(n), f.data, &io);
      if (s == 0) {
        f.len = io;
      } else {
        std::printf("[nfc_lib] RAW_TRANSCEIVE_B Fail!! \r\n");
      }
      break;
    }
    case 81: {
      const uint8_t frame[1] = {0x10};
      uint8_t len8 = 128;
      s = KVNfcHal_CTx_ReqT(frame, 1, f.data, &len8);
      if (s == 0) f.len = len8;
      break;
    }
    case 112: {
      uint16_t io = 256;
      s = n == 0 ? static_cast<KVNfcHalStatus>(KVNFC_HAL_BAD_ARGUMENT) : KVNfcHal_SRT512_FrameExchange(d, static_cast<uint16_t>(n), f.data, &io);
      if (s == 0) {
        f.len = io;
      } else {
        std::printf("[nfc_lib] SRT_FRAME_EXCHANGE Fail!! \r\nnfcStatus = 0x%.4X \n", s);
      }
      break;
    }
    case 113: {
      uint8_t r[2] = {0};
      s = Counted(KVNfcHal_SRT512_Initiate(0, r), r, sizeof(r), &f);
      break;
    }
    case 115: {
      if (!need(1)) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      uint8_t r[2] = {0};
      s = KVNfcHal_SRT512_SlotMarker(d[0], r);
      // r[0] is itself the reply byte and not a count, so Counted is not used.
      if (s == 0) {
        f.data[0] = r[0];
        f.len = 1;
      }
      break;
    }
    case 128: {
      const size_t k = in[2];
      if (k == 0 || n < k) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      uint16_t io = 256;
      s = KVNfcHal_Jewel_RawTransceive(d, static_cast<uint8_t>(k), f.data, 256, &io);
      if (s == 0) {
        f.len = io;
      } else {
        std::printf("[nfc_lib] Jewel_RawTransceive Fail!! %04X \r\n", s);
      }
      break;
    }
    case 129: {
      const uint8_t fr[7] = {0x78, 0, 0, 0, 0, 0, 0};
      s = Jewel(fr, &f);
      if (s != 0) std::printf("[nfc_lib] Jewel_RID Fail!! %04X \r\n", s);
      break;
    }
    case 130: {
      if (!need(4)) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      // The four request bytes fill the end of the frame; the two bytes after the command stay
      // zero.
      const uint8_t fr[7] = {0x00, 0, 0, d[0], d[1], d[2], d[3]};
      s = Jewel(fr, &f);
      if (s != 0) std::printf("[nfc_lib] Jewel_RALL Fail!! %04X \r\n", s);
      break;
    }
    case 131: {
      if (!need(5)) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      // d[0] follows the command, then one zero byte, then d[1] to d[4].
      const uint8_t fr[7] = {0x01, d[0], 0, d[1], d[2], d[3], d[4]};
      s = Jewel(fr, &f);
      if (s != 0) std::printf("[nfc_lib] Jewel_READ Fail!! %04X \r\n", s);
      break;
    }
    case 132:
    case 133: {
      if (!need(6)) { s = KVNFC_HAL_BAD_ARGUMENT; break; }
      // Both writes share this layout and differ in the command byte: 0x53 for code 132, 0x1A for
      // 133.
      const uint8_t fr[7] = {static_cast<uint8_t>(code == 132 ? 0x53 : 0x1A), d[0], d[1], d[2], d[3], d[4], d[5]};
      s = Jewel(fr, &f);
      if (s != 0) std::printf(code == 132 ? "[nfc_lib] JEWEL_WRITE_E Fail!! %04X\r\n" : "[nfc_lib] JEWEL_WRITE_NE Fail!! %04X\r\n", s);
      break;
    }
    default:
      // s is still 0 and f is empty, so the reply is four zero bytes.
      std::printf("default \r\n");
      break;
  }
  // Drops anything a failed call left in f.data, so an error reply is the header alone.
  if (s != 0) f.len = 0;
  out[0] = static_cast<uint8_t>(s >> 8);
  out[1] = static_cast<uint8_t>(s);
  out[2] = static_cast<uint8_t>(f.len >> 8);
  out[3] = static_cast<uint8_t>(f.len);
  // out must have room for the header plus kMaxData bytes, 1028 in all. A 13-byte poll reply has
  // length bytes 00 0D and sets *outLen to 17.
  std::memcpy(out + 4, f.data, f.len);
  *outLen = static_cast<uint16_t>(f.len + 4);
  return s;
}

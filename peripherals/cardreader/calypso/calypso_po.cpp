// Portable-object API: Calypso transaction steps tying card commands to the
// SAM's session digest, PIN ciphering and stored-value preparation.
#include <cstring>

#include "peripherals/cardreader/calypso/calypso.h"
#include "peripherals/cardreader/calypso/calypso_log.h"
#include "peripherals/cardreader/nfc/nfc_api.h"

uint8_t g_currentPIN[4] = {'0', '0', '0', '0'};
uint8_t g_prepareData[256] = {0};
int g_prepareDataSize = 0;

namespace cardreader {
struct CalypsoLibrary;
void SetCalypsoDeviceOps(const DeviceOps* ops) { DeviceOpsSlot<CalypsoLibrary>::Set(ops); }
const DeviceOps& CalypsoOps() { return DeviceOpsSlot<CalypsoLibrary>::Get(); }
}  // namespace cardreader

namespace {

using cardreader::CalypsoLog;

bool Ok(const uint8_t sw[2]) { return sw[0] == 0x90 && sw[1] == 0x00; }

// An application identifier is 5 to 16 bytes; a length outside that is
// refused whole rather than cut to its low byte and sent.
bool AidLengthOk(int aidLen) { return aidLen >= 5 && aidLen <= static_cast<int>(cardreader::kDfNameMax); }

// The SAM reader's frame carries at most 243 APDU bytes.
constexpr int kSamApduMax = 243;
// The most bytes one SAM command can take into the session digest (Digest
// Init or Update: a 5-byte header and the data, in one frame).
constexpr int kDigestMax = kSamApduMax - 5;
// In a session every card command and its reply go to the digest: a card
// command of more data than kDigestMax leaves room for, or a read of more
// than its reply (data and status word) can carry, would be done by the
// card and then fail at the SAM. Such lengths are refused before anything
// is sent. Le 0 (a read of as much as the card holds, 256) is sent: the
// card's answer decides, and one too long to digest fails after it.
constexpr int kDigestedDataMax = kDigestMax - 5;  // the card command's header, then the data
constexpr int kDigestedReadMax = kDigestMax - 2;  // the data read, then the status word
bool WriteFitsDigest(int len) { return len <= kDigestedDataMax; }
bool ReadFitsDigest(int len) { return len <= kDigestedReadMax || len == 0 || len == 256; }

void Enter(const char* name) { CalypsoLog("========== %s ========= \r\n\r\n", name); }

// The default current PIN comes from its setting once per process, before the
// first PIN change of either mode; a malformed setting keeps the built-in default.
void LoadDefaultPin() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  const std::string pin = cardreader::DevicePathSetting(cardreader::kDefaultPinKey, cardreader::kDefaultPinValue);
  if (pin.size() != 4) {
    CalypsoLog("%s: the setting must hold 4 characters\r\n", cardreader::kDefaultPinKey);
    return;
  }
  std::memcpy(g_currentPIN, pin.data(), 4);
}

// Digest rule steps 3 and 4: the last card command and its reply go to the SAM.
PoResult DigestLast() {
  uint8_t sw[2] = {0};
  if (CalypsoSam_DigestUpdate(g_sendBuffer, g_sendDataSize, sw) != 0 || !Ok(sw)) return PO_FAILED;
  sw[0] = sw[1] = 0;
  if (CalypsoSam_DigestUpdate(g_recvBuffer, g_recvDataSize, sw) != 0 || !Ok(sw)) return PO_FAILED;
  return PO_OK;
}

PoResult Digested(int cardResult, const uint8_t cardSw[2], uint8_t* sw) {
  // The card layer refused the caller's arguments before sending anything:
  // that is the caller's argument error, not a failed exchange.
  if (cardResult == KVNFC_BAD_ARGUMENT) return PO_BAD_ARGUMENT;
  if (cardResult != 0) return PO_FAILED;
  sw[0] = cardSw[0];
  sw[1] = cardSw[1];
  return DigestLast();
}

// FCI of the selected application: DF name (tag 84), serial (C7) and startup
// information (53). Every field is read within the reply received.
bool FCIParser(const uint8_t* fci, int len, uint8_t* dfName, uint8_t* dfNameLen, uint8_t* serial, uint8_t* startup) {
  if (fci == nullptr || len < 5 || dfName == nullptr || dfNameLen == nullptr || serial == nullptr ||
      startup == nullptr) {
    return true;
  }
  int i = 0;
  while (i < len) {
    switch (fci[i]) {
      case 0x84: {
        if (i + 1 >= len) return false;
        const int l = fci[i + 1];
        if (i + 2 + l > len || l > static_cast<int>(cardreader::kDfNameMax)) return false;
        *dfNameLen = static_cast<uint8_t>(l);
        std::memcpy(dfName, fci + i + 2, static_cast<size_t>(l));
        i += l + 2;
        break;
      }
      case 0xC7:
        if (i + 10 > len) return false;
        std::memcpy(serial, fci + i + 2, 8);
        i += 10;
        break;
      case 0x53:
        if (i + 9 > len) return false;
        std::memcpy(startup, fci + i + 2, 7);
        g_rev = startup[2] >= 0x20 ? 3 : 2;
        CalypsoLog("app type: %d  rev: %d \r\n\r\n", startup[2], g_rev);
        i += 10;
        break;
      case 0xBF:
        i += 3;
        break;
      default:
        i += 2;
        break;
    }
  }
  return true;
}

PoResult SelectAndParse(const uint8_t* aid, int aidLen, uint8_t* dfName, uint8_t* dfNameLen, uint8_t* serial,
                        uint8_t* startup, uint8_t* sw) {
  uint8_t fci[256] = {0};
  int fciLen = 0;
  uint8_t cardSw[2] = {0};
  if (CalypsoCard_SelectApplication(aid, aidLen, fci, &fciLen, cardSw) != 0) return PO_FAILED;
  if (sw != nullptr) {
    sw[0] = cardSw[0];
    sw[1] = cardSw[1];
  }
  if (fciLen == 0) return PO_OK;
  uint8_t name[cardreader::kDfNameMax] = {0};
  uint8_t nameLen = 0;
  uint8_t ser[8] = {0};
  uint8_t start[7] = {0};
  if (!FCIParser(fci, fciLen, name, &nameLen, ser, start)) return PO_FAILED;
  uint8_t samSw[2] = {0};
  if (CalypsoSam_SelectDiversifier(ser, samSw) != 0) return PO_FAILED;
  std::memcpy(dfName, name, nameLen);
  *dfNameLen = nameLen;
  std::memcpy(serial, ser, 8);
  std::memcpy(startup, start, 7);
  return PO_OK;
}

void CurrentDateTime(uint16_t* date, uint16_t* time) {
  struct timeval tv = {};
  cardreader::CalypsoOps().now(&tv);
  const uint64_t t = static_cast<uint64_t>(tv.tv_sec);
  *date = static_cast<uint16_t>(t / 86400u);
  *time = static_cast<uint16_t>((t / 60u) % 1440u);
}

}  // namespace

extern "C" {

PoResult poCalypsoEnable(void) {
  if (CalypsoCard_Open() != 0) return PO_READER_FAILED;
  uint8_t atr[64] = {0};
  int atrLen = sizeof(atr);
  if (CalypsoSam_Connect(atr, &atrLen) != 0) return PO_SAM_FAILED;
  return PO_OK;
}

PoResult poCalypsoDisable(void) {
  CalypsoCard_Close();
  return CalypsoSam_Disconnect();
}

PoResult poDetect(const uint8_t* aid, int aidLen, uint8_t* dfName, uint8_t* dfNameLen, uint8_t* serial,
                  uint8_t* startup) {
  if (!AidLengthOk(aidLen) || aid == nullptr || dfName == nullptr || dfNameLen == nullptr || serial == nullptr ||
      startup == nullptr) {
    return PO_BAD_ARGUMENT;
  }
  if (CalypsoCard_Detect() != 1) return PO_NO_CARD;
  return SelectAndParse(aid, aidLen, dfName, dfNameLen, serial, startup, nullptr);
}

PoResult poApplicationSelect(const uint8_t* aid, int aidLen, uint8_t* dfName, uint8_t* dfNameLen, uint8_t* serial,
                             uint8_t* startup, uint8_t* sw) {
  Enter("poApplicationSelect");
  if (!AidLengthOk(aidLen) || aid == nullptr || dfName == nullptr || dfNameLen == nullptr || serial == nullptr ||
      startup == nullptr || sw == nullptr) {
    return PO_BAD_ARGUMENT;
  }
  return SelectAndParse(aid, aidLen, dfName, dfNameLen, serial, startup, sw);
}

PoResult poRelease(void) {
  Enter("poRelease");
  uint8_t sw[2] = {0};
  while (CalypsoCard_Ratification(sw) == 0) cardreader::CalypsoOps().sleep_us(200000);
  cardreader::CalypsoOps().sleep_us(200000);
  return PO_OK;
}

PoResult poSessionOpen(uint8_t keyIndex, uint8_t record, uint8_t sfi, uint8_t* ratified, uint8_t* data,
                       uint8_t* dataLen, uint8_t* sw) {
  Enter("poSessionOpen");
  if (ratified == nullptr || sw == nullptr) return PO_BAD_ARGUMENT;
  uint8_t challenge[4] = {0};
  uint8_t samSw[2] = {0};
  if (CalypsoSam_GetChallenge(challenge, samSw) != 0 || !Ok(samSw)) return PO_FAILED;
  uint8_t reply[256] = {0};
  int n = 0;
  uint8_t cardSw[2] = {0};
  if (CalypsoCard_OpenSecureSession(keyIndex, record, sfi, challenge, reply, &n, cardSw) != 0) return PO_FAILED;
  sw[0] = cardSw[0];
  sw[1] = cardSw[1];
  if (!Ok(cardSw)) return PO_OK;
  // An accepted open carries the session's fields, read only from bytes the
  // card sent: revision 3 answers at least its challenge, ratification
  // byte, KIF, KVC and data length (8 bytes), revision 2 its KVC and
  // challenge (5 bytes). Without them (90 00 alone among them) no session
  // is open and the SAM's digest cannot be started: the open failed.
  if (n < (g_rev == 3 ? 8 : 5)) return PO_FAILED;
  // Revision 3 answers a fixed layout: its 8 bytes of fields, then as many
  // session data bytes as its byte 7 says, and nothing after them (the
  // whole answer goes to the digest).
  if (g_rev == 3 && n != 8 + reply[7]) {
    CalypsoLog("open answered with %d data bytes where %d were due\r\n", n, 8 + reply[7]);
    return PO_FAILED;
  }
  uint8_t kif = g_KifKvc[0];
  uint8_t kvc = g_KifKvc[1];
  const uint8_t kifOfKey = keyIndex == 1 ? 0x21 : (keyIndex == 2 ? 0x27 : (keyIndex == 3 ? 0x30 : 0xFF));
  if (g_rev == 3) {
    *ratified = reply[4];
    if (dataLen != nullptr && data != nullptr && n >= 9) {
      const int l = reply[7];
      *dataLen = static_cast<uint8_t>(l);
      std::memcpy(data, reply + 8, static_cast<size_t>(l));
    }
    kif = reply[5];
    kvc = reply[6];
    if (kif == 0xFF) kif = kifOfKey;
  } else {
    if (n >= 7 && reply[5] == 0x20 && reply[6] == 0x00) {
      *ratified = 1;
      if (n >= 7 && dataLen != nullptr && data != nullptr) {
        *dataLen = static_cast<uint8_t>(n - 7);
        std::memcpy(data, reply + 7, static_cast<size_t>(n - 7));
      }
    } else {
      *ratified = 0;
      if (dataLen != nullptr && data != nullptr) {
        *dataLen = static_cast<uint8_t>(n - 5);
        std::memcpy(data, reply + 5, static_cast<size_t>(n - 5));
      }
    }
    if (kifOfKey != 0xFF) kif = kifOfKey;
    kvc = reply[0];
  }
  g_KifKvc[0] = kif;
  g_KifKvc[1] = kvc;
  uint8_t init[256] = {kif, kvc};
  // The digest starts on the key's two bytes and the whole answer.
  if (n + 2 > kDigestMax) return PO_FAILED;
  std::memcpy(init + 2, reply, static_cast<size_t>(n));
  samSw[0] = samSw[1] = 0;
  if (CalypsoSam_DigestInit(0x00, 0xFF, init, n + 2, samSw) != 0 || !Ok(samSw)) return PO_FAILED;
  return PO_OK;
}

PoResult poSessionClose(uint8_t mode, uint8_t* sw) {
  Enter("poSessionClose");
  if (mode > 3 || sw == nullptr) return PO_BAD_ARGUMENT;
  const uint8_t p1 = mode == 1 ? 0x80 : 0x00;
  const bool withSignature = mode != 3;
  uint8_t signature[4] = {0};
  uint8_t samSw[2] = {0};
  if (withSignature && (CalypsoSam_DigestClose(signature, samSw) != 0 || !Ok(samSw))) return PO_FAILED;
  uint8_t reply[256] = {0};
  int n = 0;
  uint8_t cardSw[2] = {0};
  if (CalypsoCard_CloseSecureSession(p1, signature, withSignature ? 4 : 0, reply, &n, cardSw) != 0) return PO_FAILED;
  sw[0] = cardSw[0];
  sw[1] = cardSw[1];
  if (!Ok(cardSw)) return PO_OK;
  // A close that sent the SAM's signature is accepted only with the card's
  // in return: without it the session cannot be authenticated.
  if (n < 1) return withSignature ? PO_FAILED : PO_OK;
  // The card's signature is the 4 bytes of its answer, or bytes 4-7 after a
  // stored-value block (04 and 3 bytes). An answer of any other form holds
  // no signature: the SAM is never given one made up in its place.
  uint8_t cardSignature[4] = {0};
  uint8_t svData[3] = {0};
  bool hasSv = false;
  if (n == 4) {
    std::memcpy(cardSignature, reply, 4);
  } else if (n == 8 && reply[0] == 0x04) {
    std::memcpy(svData, reply + 1, 3);
    std::memcpy(cardSignature, reply + 4, 4);
    hasSv = true;
  } else {
    CalypsoLog("close answered with %d data bytes that hold no card signature\r\n", n);
    return PO_FAILED;
  }
  samSw[0] = samSw[1] = 0;
  if (CalypsoSam_DigestAuthenticate(cardSignature, 4, samSw) != 0 || !Ok(samSw)) return PO_FAILED;
  if (hasSv) {
    samSw[0] = samSw[1] = 0;
    if (CalypsoSam_EP_Check(svData, 3, samSw) != 0 || !Ok(samSw)) return PO_FAILED;
  }
  return PO_OK;
}

PoResult poRecordAppend(uint8_t sfi, const uint8_t* data, int len, uint8_t* sw) {
  Enter("poRecordAppend");
  if (data == nullptr || sw == nullptr || !WriteFitsDigest(len)) return PO_BAD_ARGUMENT;
  uint8_t cardSw[2] = {0};
  return Digested(CalypsoCard_AppendRecord(sfi, data, len, cardSw), cardSw, sw);
}

PoResult poRecordRead(uint8_t record, uint8_t sfi, uint8_t* data, uint8_t* len, uint8_t* sw) {
  Enter("poRecordRead");
  if (data == nullptr || len == nullptr || sw == nullptr || !ReadFitsDigest(*len))
    return PO_BAD_ARGUMENT;
  int l = *len;
  uint8_t cardSw[2] = {0};
  const int r = CalypsoCard_ReadRecord(sfi, record, data, &l, cardSw);
  if (r == 0) *len = static_cast<uint8_t>(l);
  return Digested(r, cardSw, sw);
}

PoResult poRecordUpdate(uint8_t record, uint8_t sfi, const uint8_t* data, int len, uint8_t* sw) {
  Enter("poRecordUpdate");
  if (data == nullptr || sw == nullptr || !WriteFitsDigest(len)) return PO_BAD_ARGUMENT;
  uint8_t cardSw[2] = {0};
  return Digested(CalypsoCard_UpdateRecord(sfi, record, data, len, cardSw), cardSw, sw);
}

PoResult poRecordWrite(uint8_t record, uint8_t sfi, const uint8_t* data, int len, uint8_t* sw) {
  Enter("poRecordWrite");
  if (data == nullptr || sw == nullptr || !WriteFitsDigest(len)) return PO_BAD_ARGUMENT;
  uint8_t cardSw[2] = {0};
  return Digested(CalypsoCard_WriteRecord(sfi, record, data, len, cardSw), cardSw, sw);
}

PoResult poIncrease(uint8_t record, uint8_t sfi, uint32_t value, uint8_t* sw) {
  Enter("poIncrease");
  if (sw == nullptr) return PO_BAD_ARGUMENT;
  uint8_t cardSw[2] = {0};
  uint32_t newValue = 0;
  return Digested(CalypsoCard_Increase(sfi, record, value, &newValue, cardSw), cardSw, sw);
}

PoResult poDecrease(uint8_t record, uint8_t sfi, uint32_t value, uint8_t* sw) {
  Enter("poDecrease");
  if (sw == nullptr) return PO_BAD_ARGUMENT;
  uint8_t cardSw[2] = {0};
  uint32_t newValue = 0;
  return Digested(CalypsoCard_Decrease(sfi, record, value, &newValue, cardSw), cardSw, sw);
}

PoResult poBinaryRead(uint8_t offset, uint8_t sfi, uint8_t* data, int* len, uint8_t* sw) {
  Enter("poBinaryRead");
  if (data == nullptr || len == nullptr || sw == nullptr || !ReadFitsDigest(*len))
    return PO_BAD_ARGUMENT;
  uint8_t cardSw[2] = {0};
  return Digested(CalypsoCard_ReadBinary(sfi, offset, data, len, cardSw), cardSw, sw);
}

PoResult poBinaryUpdate(uint8_t offset, uint8_t sfi, const uint8_t* data, int len, uint8_t* sw) {
  Enter("poBinaryUpdate");
  if (data == nullptr || sw == nullptr || !WriteFitsDigest(len)) return PO_BAD_ARGUMENT;
  uint8_t cardSw[2] = {0};
  return Digested(CalypsoCard_UpdateBinary(sfi, offset, data, len, cardSw), cardSw, sw);
}

PoResult poInvalidate(uint8_t* sw) {
  Enter("poInvalidate");
  if (sw == nullptr) return PO_BAD_ARGUMENT;
  uint8_t cardSw[2] = {0};
  return Digested(CalypsoCard_Invalidate(cardSw), cardSw, sw);
}

PoResult poRehabilitate(uint8_t* sw) {
  Enter("poRehabilitate");
  if (sw == nullptr) return PO_BAD_ARGUMENT;
  uint8_t cardSw[2] = {0};
  return Digested(CalypsoCard_Rehabilitate(cardSw), cardSw, sw);
}

PoResult poVerifyPin(uint8_t mode, const uint8_t* pin, uint8_t* sw) {
  Enter("poVerifyPin");
  if (pin == nullptr || sw == nullptr) return PO_BAD_ARGUMENT;
  uint8_t cardSw[2] = {0};
  if (mode == 0) {
    if (CalypsoCard_VerifyPin(pin, 4, cardSw) != 0) return PO_FAILED;
  } else if (mode == 1) {
    uint8_t challenge[8] = {0};
    if (CalypsoCard_GetChallenge(challenge, cardSw) != 0 || !Ok(cardSw)) return PO_FAILED;
    if (DigestLast() != PO_OK) return PO_FAILED;
    uint8_t samSw[2] = {0};
    if (CalypsoSam_GiveRandom(challenge, samSw) != 0 || !Ok(samSw)) return PO_FAILED;
    uint8_t cipher[256] = {0};
    int cipherLen = 0;
    samSw[0] = samSw[1] = 0;
    if (CalypsoSam_CardCipherPIN(0x80, 0xFF, pin, 4, cipher, &cipherLen, samSw) != 0 || !Ok(samSw)) return PO_FAILED;
    cardSw[0] = cardSw[1] = 0;
    if (CalypsoCard_VerifyPin(cipher, cipherLen, cardSw) != 0) return PO_FAILED;
  } else {
    // No command was sent: nothing to report and nothing to feed the digest.
    return PO_BAD_ARGUMENT;
  }
  sw[0] = cardSw[0];
  sw[1] = cardSw[1];
  return DigestLast();
}

PoResult poChangePin(uint8_t mode, const uint8_t* pin, uint8_t* sw) {
  Enter("poChangePin");
  if (pin == nullptr || sw == nullptr) return PO_BAD_ARGUMENT;
  if (mode > 1) {
    // Only modes 0 and 1 change a PIN: any other is refused, with no command
    // sent, rather than reported as a change done.
    sw[0] = sw[1] = 0;
    return PO_BAD_ARGUMENT;
  }
  // Before any change: a plain change that succeeds sets the current PIN,
  // which a later load of the setting must not overwrite.
  LoadDefaultPin();
  uint8_t cardSw[2] = {0};
  if (mode == 0) {
    if (CalypsoCard_ChangePin(pin, 4, cardSw) != 0) return PO_FAILED;
  } else {
    uint8_t data[256] = {0};
    int dataLen = 0;
    if (CalypsoCard_SelectFile(0x09, 0x00, nullptr, 0, data, &dataLen, cardSw) != 0 || !Ok(cardSw)) return PO_FAILED;
    if (DigestLast() != PO_OK) return PO_FAILED;
    if (dataLen >= 20) {
      g_KifKvc[0] = data[19];
      g_KifKvc[1] = data[16];
    }
    uint8_t challenge[8] = {0};
    cardSw[0] = cardSw[1] = 0;
    if (CalypsoCard_GetChallenge(challenge, cardSw) != 0 || !Ok(cardSw)) return PO_FAILED;
    if (DigestLast() != PO_OK) return PO_FAILED;
    uint8_t samSw[2] = {0};
    if (CalypsoSam_GiveRandom(challenge, samSw) != 0 || !Ok(samSw)) return PO_FAILED;
    uint8_t pins[8];
    std::memcpy(pins, g_currentPIN, 4);
    std::memcpy(pins + 4, pin, 4);
    uint8_t cipher[256] = {0};
    int cipherLen = 0;
    samSw[0] = samSw[1] = 0;
    const int r = CalypsoSam_CardCipherPIN(0x40, 0xFF, pins, 8, cipher, &cipherLen, samSw);
    std::memset(pins, 0, sizeof(pins));
    if (r != 0 || !Ok(samSw)) return PO_FAILED;
    cardSw[0] = cardSw[1] = 0;
    if (CalypsoCard_ChangePin(cipher, cipherLen, cardSw) != 0) return PO_FAILED;
  }
  sw[0] = cardSw[0];
  sw[1] = cardSw[1];
  if (Ok(cardSw)) std::memcpy(g_currentPIN, pin, 4);
  return PO_OK;
}

PoResult poSVGet(uint8_t operation, int64_t* balance, uint8_t* sw) {
  Enter("poSVGet");
  if (operation > 2 || balance == nullptr || sw == nullptr) return PO_BAD_ARGUMENT;
  const uint8_t p2 = operation == 0 ? 7 : 9;
  // The block of an earlier SV Get is not kept past a new one.
  g_prepareDataSize = 0;
  uint8_t data[256] = {0};
  int dataLen = 0;
  uint8_t cardSw[2] = {0};
  if (CalypsoCard_SVGet(p2, data, &dataLen, cardSw) != 0) return PO_FAILED;
  sw[0] = cardSw[0];
  sw[1] = cardSw[1];
  if (DigestLast() != PO_OK) return PO_FAILED;
  // Only an accepted SV Get gives the balance and the block a debit or a
  // reload is prepared from; a refused one (whatever data it carries) gives
  // neither, and no earlier block stands for it.
  if (!Ok(cardSw)) return PO_OK;
  // The balance and the prepare block must lie within what the card sent: an
  // accepted SV Get without the balance's bytes is no answer.
  constexpr int kBalanceEnd = 11;
  if (dataLen < kBalanceEnd) return PO_FAILED;
  const int prepSize = (g_sendDataSize - 1) + g_recvDataSize;
  if (g_sendDataSize < 1 || prepSize > static_cast<int>(sizeof(g_prepareData))) return PO_FAILED;
  *balance =
      static_cast<int64_t>(static_cast<uint32_t>(data[8]) << 16 | static_cast<uint32_t>(data[9]) << 8 | data[10]);
  std::memcpy(g_prepareData, g_sendBuffer + 1, static_cast<size_t>(g_sendDataSize - 1));
  std::memcpy(g_prepareData + g_sendDataSize - 1, g_recvBuffer, static_cast<size_t>(g_recvDataSize));
  g_prepareDataSize = prepSize;
  return PO_OK;
}

PoResult poSVDebit(int16_t amount, uint8_t* sw) {
  Enter("poSVDebit");
  if (sw == nullptr) return PO_BAD_ARGUMENT;
  if (g_prepareDataSize < 5) return PO_FAILED;
  uint16_t date = 0, time = 0;
  CurrentDateTime(&date, &time);
  uint8_t r[256] = {0};
  int rLen = 0;
  uint8_t samSw[2] = {0};
  if (CalypsoSam_EP_PrepareDebit(g_prepareData, g_prepareDataSize, amount, date, time, r, &rLen, samSw) != 0 ||
      !Ok(samSw) || rLen < 11) {
    return PO_FAILED;
  }
  const uint16_t a = static_cast<uint16_t>(amount);
  const uint8_t head[3] = {r[0], r[1], r[2]};
  uint8_t body[19] = {static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a),
                      static_cast<uint8_t>(date >> 8), static_cast<uint8_t>(date),
                      static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(time), g_prepareData[4],
                      g_samId[0], g_samId[1], g_samId[2], g_samId[3]};
  std::memcpy(body + 11, r + 3, 8);
  uint8_t out[3] = {0};
  uint8_t cardSw[2] = {0};
  return Digested(CalypsoCard_SVDebit(head, body, out, cardSw), cardSw, sw);
}

PoResult poSVLoad(long amount, uint8_t* sw) {
  Enter("poSVLoad");
  // The amount travels in 3 bytes (as a signed or an unsigned 24-bit value):
  // one they cannot carry is refused, not cut to its low 24 bits and loaded.
  if (sw == nullptr || amount < -0x800000L || amount > 0xFFFFFFL) return PO_BAD_ARGUMENT;
  if (g_prepareDataSize < 5) return PO_FAILED;
  uint16_t date = 0, time = 0;
  CurrentDateTime(&date, &time);
  uint8_t r[256] = {0};
  int rLen = 0;
  uint8_t samSw[2] = {0};
  if (CalypsoSam_EP_PrepareLoad(g_prepareData, g_prepareDataSize, amount, date, time, r, &rLen, samSw) != 0 ||
      !Ok(samSw) || rLen < 11) {
    return PO_FAILED;
  }
  const uint32_t a = static_cast<uint32_t>(amount);
  const uint8_t head[3] = {r[0], r[1], r[2]};
  uint8_t body[22] = {static_cast<uint8_t>(date >> 8), static_cast<uint8_t>(date), 0x00, g_prepareData[4], 0x00,
                      static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a),
                      static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(time),
                      g_samId[0], g_samId[1], g_samId[2], g_samId[3]};
  std::memcpy(body + 14, r + 3, 8);
  uint8_t out[3] = {0};
  uint8_t cardSw[2] = {0};
  return Digested(CalypsoCard_SVReload(head, body, out, cardSw), cardSw, sw);
}

PoResult poGetVersion(char* out) {
  Enter("poGetVersion");
  if (out == nullptr) return PO_BAD_ARGUMENT;
  std::memcpy(out, "0.0.1", 5);
  return PO_OK;
}

PoResult poSamSendReceive(const uint8_t* apdu, int len, uint8_t* resp, uint8_t* respLen) {
  Enter("poSamSendReceive");
  if (apdu == nullptr || resp == nullptr || respLen == nullptr || len < 0 || len > kSamApduMax)
    return PO_BAD_ARGUMENT;
  uint8_t cmd[256] = {0};
  const int n = len;
  std::memcpy(cmd, apdu, static_cast<size_t>(n));
  uint8_t reply[256] = {0};
  int replyLen = 255;  // the length travels back in one byte
  const int r = CalypsoSam_Exchange(cmd, n, reply, &replyLen);
  if (r != 0) return r;
  *respLen = static_cast<uint8_t>(replyLen);
  std::memcpy(resp, reply, static_cast<size_t>(replyLen));
  return PO_OK;
}

}  // extern "C"

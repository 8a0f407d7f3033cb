// Reader device layer: every request is one ioctl on the reader device with a
// 2072-byte record; status requests fetch the 16-bit status with a second one.
#include "peripherals/cardreader/nfc/nfc_hal.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

// Turns reader operations into ioctl calls that carry one fixed-size record. Public functions
// check the open state and their arguments, then describe the transfer in a RequestData that Run
// places in a record, sends and unpacks; except for field and configuration requests, a second
// ioctl then fetches the status. KVNfcHal_TransceiveEx repeats that sequence itself because it
// also needs the send area back. All of them share this descriptor, where 0 means closed, so
// KVNfcHal_Open has to come first; KVNfcHal_GetVersion alone opens the reader on demand.
int m_hNFCInterface = 0;

namespace cardreader {
// Needs no definition: it is only a tag that selects this library's own instantiation of
// DeviceOpsSlot.
struct NfcLibrary;
void SetNfcDeviceOps(const DeviceOps* ops) { DeviceOpsSlot<NfcLibrary>::Set(ops); }
const DeviceOps& NfcOps() { return DeviceOpsSlot<NfcLibrary>::Get(); }
}  // namespace cardreader

namespace {

using cardreader::NfcOps;

// Must equal the size of aTxBuf and aRxBuf in nfc_RdWr_st_arr, because the length checks against
// it are what keep the copies inside the record.
constexpr size_t kAreaSize = 1024;

// One request's data: what is sent, where the reply goes and its capacity.
struct RequestData {
  // A null tx is flagged to the driver through nTxNull, which is different from sending zero
  // bytes.
  const uint8_t* tx = nullptr;
  size_t txLen = 0;
  uint8_t* rx = nullptr;  // prefilled into the reply area, reply copied back
  size_t rxCap = 0;
  bool exchange = false;  // wIoLen carries the capacity in and the length out
  uint16_t ioLenIn = 0;
};

// ioLen stays 0 unless the request is an exchange whose lengths passed the checks in Run.
struct RequestResult {
  KVNfcHalStatus status = KVNFC_HAL_OK;
  uint16_t ioLen = 0;
};

// The device descriptor may be closed by one thread while another sends a
// request: every request holds this lock shared and reads the descriptor
// under it, open and close hold it exclusively. So a request either runs on
// the open device or finds it closed; it never reaches a descriptor already
// closed (or reused by the process for another file).
std::shared_mutex g_deviceLock;

// Relaxed access is enough here: it only keeps the unlocked read in IsOpen from tearing, while
// g_deviceLock supplies the ordering between open, close and requests.
int Device() { return __atomic_load_n(&m_hNFCInterface, __ATOMIC_RELAXED); }
void SetDevice(int fd) { __atomic_store_n(&m_hNFCInterface, fd, __ATOMIC_RELAXED); }

// An early hint taken without the lock. The reader may still close right afterwards, so the code
// that sends a request tests the descriptor again under the lock.
bool IsOpen() { return Device() != 0; }

// Does no bounds checking, so callers must limit both lengths to kAreaSize first. Clearing the
// whole record keeps stale stack bytes from reaching the driver.
void FillRecord(nfc_RdWr_st_arr* rec, const RequestData& d) {
  std::memset(rec, 0, sizeof(*rec));
  if (d.tx != nullptr) {
    std::memcpy(rec->aTxBuf, d.tx, d.txLen);
    rec->nTxLen = static_cast<int32_t>(d.txLen);
  } else {
    rec->nTxNull = 1;
  }
  if (d.rx != nullptr) {
    // Reads rxCap bytes from the caller's reply buffer, so that buffer must be readable over its
    // full capacity. KVNfcHal_Attrib relies on this prefill to pass its input.
    std::memcpy(rec->aRxBuf, d.rx, d.rxCap);
    rec->nRxLen = static_cast<int32_t>(d.rxCap);
  } else {
    rec->nRxNull = 1;
  }
  rec->wIoLen = d.exchange ? d.ioLenIn : 0;
}

// Sends one request; with `withStatus` the status fetch follows a successful
// ioctl. Lengths the driver hands back are checked against the caller's
// capacity before anything is copied.
RequestResult Run(unsigned long request, const RequestData& d, bool withStatus) {
  RequestResult r;
  // Has to precede FillRecord, which copies txLen and rxCap bytes unchecked.
  if (d.txLen > kAreaSize || d.rxCap > kAreaSize) {
    r.status = KVNFC_HAL_BAD_ARGUMENT;
    return r;
  }
  nfc_RdWr_st_arr rec;
  FillRecord(&rec, d);
  // Held until return, so the status fetch uses the same open device as the request. Shared mode
  // keeps open and close out, but not other requests.
  std::shared_lock<std::shared_mutex> device(g_deviceLock);
  const int fd = Device();
  if (fd == 0) {
    r.status = KVNFC_HAL_NOT_OPEN;
    return r;
  }
  const int rc = NfcOps().ioctl(fd, request, &rec);
  if (rc != 0) {
    // A refused request is never reported as success.
    r.status = KVNFC_HAL_REQUEST_REJECTED;
    return r;
  }
  // With rxCap 13, a driver length of 14 is refused and nothing is copied. A length of 10 is
  // accepted and leaves the last three bytes of the caller's buffer unchanged.
  if (d.rx != nullptr) {
    if (rec.nRxLen < 0 || static_cast<size_t>(rec.nRxLen) > d.rxCap) {
      r.status = KVNFC_HAL_BAD_REPLY_LENGTH;
      return r;
    }
    std::memcpy(d.rx, rec.aRxBuf, static_cast<size_t>(rec.nRxLen));
  }
  // wIoLen is a second length, independent of nRxLen, and needs its own check. By this point the
  // reply bytes are already in the caller's buffer, even if this check fails.
  if (d.exchange) {
    if (rec.wIoLen > d.rxCap) {
      r.status = KVNFC_HAL_BAD_REPLY_LENGTH;
      return r;
    }
    r.ioLen = rec.wIoLen;
  }
  // Field and configuration requests stop here; for them only the ioctl itself was checked.
  if (!withStatus) return r;

  // The status uses a fresh record: nothing to send and a two-byte reply area, matching the 16-bit
  // status. The I/O length of the first request is handed on with it.
  nfc_RdWr_st_arr st;
  std::memset(&st, 0, sizeof(st));
  st.nTxNull = 1;
  st.nRxLen = 2;
  st.wIoLen = rec.wIoLen;
  if (NfcOps().ioctl(fd, NFC_IOC_GET_STATUS, &st) != 0) {
    r.status = KVNFC_HAL_REQUEST_REJECTED;
    return r;
  }
  // The two bytes are taken in host order: 08 00 on a little-endian machine gives status 8. The
  // value is passed on unchanged, and the reply has been copied whatever it says.
  uint16_t status = 0;
  std::memcpy(&status, st.aRxBuf, sizeof(status));
  r.status = status;
  return r;
}

// A null name suppresses the message, so callers choose between a logged and a silent refusal.
KVNfcHalStatus NotOpen(const char* name) {
  if (name != nullptr) {
    std::fprintf(stderr, "[NFC] %s Error : Device not opened!!\n", name);
  }
  return KVNFC_HAL_NOT_OPEN;
}

// Field and configuration requests: one ioctl, outcome discarded.
void Fire(unsigned long request, const char* name, const uint8_t* tx = nullptr, size_t txLen = 0) {
  // Tested here so that the refusal can be logged under the caller's name; Run would return the
  // status silently.
  if (!IsOpen()) {
    NotOpen(name);
    return;
  }
  RequestData d;
  d.tx = tx;
  d.txLen = txLen;
  (void)Run(request, d, false);
}

// Returns KVNFC_HAL_NOT_OPEN for a closed reader and 0 otherwise, even if the ioctl fails. The
// four-byte reply area is offered to the driver and its content dropped.
int FireWithWord(unsigned long request, const char* name) {
  if (!IsOpen()) return NotOpen(name);
  uint8_t word[4] = {0};
  RequestData d;
  d.rx = word;
  d.rxCap = sizeof(word);
  (void)Run(request, d, false);
  return 0;
}

// For replies of a fixed size. The driver's reply length is checked but not returned, so the
// caller learns only the status.
KVNfcHalStatus StatusRequest(unsigned long request, const uint8_t* tx, size_t txLen, uint8_t* rx, size_t rxCap) {
  RequestData d;
  d.tx = tx;
  d.txLen = txLen;
  d.rx = rx;
  d.rxCap = rxCap;
  return Run(request, d, true).status;
}

// Exchange requests: capacity in wIoLen, reply length back through it.
KVNfcHalStatus Exchange(unsigned long request, const uint8_t* tx, size_t txLen, uint8_t* rx, size_t cap,
                        uint16_t ioLenIn, uint16_t* ioLenOut) {
  RequestData d;
  d.tx = tx;
  d.txLen = txLen;
  d.rx = rx;
  d.rxCap = cap;
  d.exchange = true;
  d.ioLenIn = ioLenIn;
  const RequestResult r = Run(request, d, true);
  // These three statuses leave *ioLenOut as it was. For other outcomes the length is written,
  // including a driver error, whose reply may still matter, and a reader found closed, which gives
  // 0.
  if (r.status != KVNFC_HAL_BAD_ARGUMENT && r.status != KVNFC_HAL_REQUEST_REJECTED &&
      r.status != KVNFC_HAL_BAD_REPLY_LENGTH) {
    *ioLenOut = r.ioLen;
  }
  return r.status;
}

}  // namespace

extern "C" {

// Opening an open reader succeeds without a second descriptor. Opens are not counted, so a single
// close ends access for every user in the process.
KVNfcHalStatus KVNfcHal_Open(void) {
  std::unique_lock<std::shared_mutex> device(g_deviceLock);
  if (Device() == 0) {
    const std::string path = cardreader::DevicePathSetting(cardreader::kExtNfcPathKey, cardreader::kExtNfcPathDefault);
    const int fd = NfcOps().open(path.c_str(), O_RDWR);
    // Descriptor 0 is valid to the system but means "closed" here, so it cannot be kept. It is
    // closed again and reported as a failed open.
    if (fd <= 0) {
      // A failed open leaves the reader closed, so the next open retries.
      std::perror("[NFC] nfc open failed");
      if (fd == 0) NfcOps().close(fd);
      SetDevice(0);
      return KVNFC_HAL_OPEN_FAILED;
    }
    SetDevice(fd);
  }
  return KVNFC_HAL_OK;
}

KVNfcHalStatus KVNfcHal_Close(void) {
  // The exclusive lock waits for running requests to finish, so a long request delays the close.
  std::unique_lock<std::shared_mutex> device(g_deviceLock);
  if (Device() == 0) return KVNFC_HAL_OK;
  if (NfcOps().close(Device()) != 0) {
    std::fprintf(stderr, "[NFC] nfc close failed\n");
    return KVNFC_HAL_CLOSE_FAILED;
  }
  SetDevice(0);
  return KVNFC_HAL_OK;
}

// Flattens the pointer form into a driver record. A null buffer sets its flag but keeps its
// length: pTxBuf null with nTxLen 5 gives nTxNull 1 and nTxLen 5, whereas FillRecord leaves the
// length 0.
KVNfcHalStatus KVNfcHal_RWData_to_Arrangement(nfc_RdWr_st_arr* out, nfc_RdWr_st in) {
  if (out == nullptr || in.nTxLen < 0 || in.nRxLen < 0 || static_cast<size_t>(in.nTxLen) > kAreaSize ||
      static_cast<size_t>(in.nRxLen) > kAreaSize) {
    return KVNFC_HAL_BAD_ARGUMENT;
  }
  // Clearing comes after the checks, so a refused input leaves *out untouched.
  std::memset(out, 0, sizeof(*out));
  if (in.pTxBuf != nullptr) {
    std::memcpy(out->aTxBuf, in.pTxBuf, static_cast<size_t>(in.nTxLen));
  } else {
    out->nTxNull = 1;
  }
  if (in.pRxBuf != nullptr) {
    std::memcpy(out->aRxBuf, in.pRxBuf, static_cast<size_t>(in.nRxLen));
  } else {
    out->nRxNull = 1;
  }
  out->nTxLen = in.nTxLen;
  out->nRxLen = in.nRxLen;
  // A null pwIoLen and one that points to 0 both become 0 and cannot be told apart afterwards.
  out->wIoLen = in.pwIoLen != nullptr ? *in.pwIoLen : 0;
  out->nResult = in.nResult;
  return KVNFC_HAL_OK;
}

// The pointers in *out are inputs: they must be null or point to buffers with room for the
// record's lengths, because the lengths already in *out are not consulted.
KVNfcHalStatus KVNfcHal_Arrangement_to_RWData(nfc_RdWr_st* out, const nfc_RdWr_st_arr* in) {
  if (out == nullptr || in == nullptr || in->nTxLen < 0 || in->nRxLen < 0 ||
      static_cast<size_t>(in->nTxLen) > kAreaSize || static_cast<size_t>(in->nRxLen) > kAreaSize) {
    return KVNFC_HAL_BAD_ARGUMENT;
  }
  // A set null flag clears the caller's pointer. If the flag is clear but the caller's pointer is
  // null, the copy is skipped and the length is still reported.
  if (in->nTxNull != 0) {
    out->pTxBuf = nullptr;
  } else if (out->pTxBuf != nullptr) {
    std::memcpy(out->pTxBuf, in->aTxBuf, static_cast<size_t>(in->nTxLen));
  }
  if (in->nRxNull != 0) {
    out->pRxBuf = nullptr;
  } else if (out->pRxBuf != nullptr) {
    std::memcpy(out->pRxBuf, in->aRxBuf, static_cast<size_t>(in->nRxLen));
  }
  out->nTxLen = in->nTxLen;
  out->nRxLen = in->nRxLen;
  if (out->pwIoLen != nullptr) *out->pwIoLen = in->wIoLen;
  out->nResult = in->nResult;
  return KVNFC_HAL_OK;
}

KVNfcHalStatus KVNfcHal_GetVersion(uint8_t* buf, uint16_t len) {
  // The open comes before the argument check, so even a call with a null buffer can open the
  // reader, which then stays open.
  if (!IsOpen()) {
    if (KVNfcHal_Open() != KVNFC_HAL_OK) {
      std::fprintf(stderr, "nfc open failed\n");
      return KVNFC_HAL_OPEN_FAILED;
    }
  }
  if (buf == nullptr || len == 0) return KVNFC_HAL_BAD_ARGUMENT;
  return StatusRequest(NFC_IOC_GET_VERSION, nullptr, 0, buf, len);
}

// techList must end with NFC_TECH_END, since the loop has no other bound. An empty list is
// accepted and sends mask 0.
KVNfcHalStatus KVNfcHal_Poll(const uint32_t* techList, const uint8_t params[8], nfc_Target_st* target) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (techList == nullptr || params == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  uint32_t mask = 0;
  for (const uint32_t* t = techList; *t != NFC_TECH_END; ++t) {
    // Entries become bits: type A with FeliCa gives 0x01 | 0x20 = 0x21. Duplicates change nothing
    // and unknown entries are skipped.
    switch (*t) {
      case NFC_TECH_TYPE_A: mask |= 0x01; break;
      case NFC_TECH_TYPE_B: mask |= 0x02; break;
      case NFC_TECH_FELICA: mask |= 0x20; break;
      case NFC_TECH_FOURTH: mask |= 0x40; break;
      default: break;
    }
  }
  // Layout of the 16 bytes: the mask in host order at 0 to 3, params at 4 to 11, zeros at 12 to
  // 15.
  uint8_t data[16] = {0};
  std::memcpy(data, &mask, sizeof(mask));
  std::memcpy(data + 4, params, 8);
  // Without a target the request carries no reply area, so the caller learns the status but
  // receives no block for later exchanges.
  return StatusRequest(NFC_IOC_POLL, data, sizeof(data), target != nullptr ? target->raw : nullptr,
                       target != nullptr ? sizeof(target->raw) : 0);
}

void KVNfcLowLevelApi_Carrier(void) { Fire(NFC_IOC_LL_CARRIER, "KVNfcLowLevelApi_Carrier"); }
void KVNfcLowLevelApi_Reset(void) { Fire(NFC_IOC_LL_RESET, "KVNfcLowLevelApi_Reset"); }
void KVNfcLowLevelApi_WUPA(void) { Fire(NFC_IOC_LL_WUPA, "KVNfcLowLevelApi_WUPA"); }
void KVNfcLowLevelApi_WUPB(void) { Fire(NFC_IOC_LL_WUPB, "KVNfcLowLevelApi_WUPB"); }
void KVNfcLowLevelApi_CarrierOff(void) { Fire(NFC_IOC_LL_CARRIER_OFF, "KVNfcLowLevelApi_CarrierOff"); }
int KVNfcLowLevelApi_Polling(void) { return FireWithWord(NFC_IOC_LL_POLLING, "KVNfcLowLevelApi_Polling"); }
int KVNfcLowLevelApi_RATS(void) { return FireWithWord(NFC_IOC_LL_RATS, "KVNfcLowLevelApi_RATS"); }
int KVNfcLowLevelApi_ATTRIB(void) { return FireWithWord(NFC_IOC_LL_ATTRIB, "KVNfcLowLevelApi_ATTRIB"); }

KVNfcHalStatus KVNfcHal_RequestA(uint8_t reply[3]) {
  if (!IsOpen()) return NotOpen("KVNfcHal_RequestA");
  if (reply == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  return StatusRequest(NFC_IOC_REQA, nullptr, 0, reply, 3);
}

KVNfcHalStatus KVNfcHal_WUPA(uint8_t reply[3]) {
  if (!IsOpen()) return NotOpen("KVNfcHal_WUPA");
  if (reply == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  return StatusRequest(NFC_IOC_WUPA, nullptr, 0, reply, 3);
}

KVNfcHalStatus KVNfcHal_Anticollision(uint8_t level, uint8_t reply[5]) {
  if (!IsOpen()) return NotOpen("KVNfcHal_Anticollision");
  if (reply == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  return StatusRequest(NFC_IOC_ANTICOLLISION, &level, 1, reply, 5);
}

KVNfcHalStatus KVNfcHal_Select(const uint8_t uidPart[4], uint8_t level, uint8_t reply[2]) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (uidPart == nullptr || reply == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  // The four UID bytes sit at 0 to 3 and the level at 10; the bytes between stay zero.
  uint8_t data[11] = {0};
  std::memcpy(data, uidPart, 4);
  data[10] = level;
  return StatusRequest(NFC_IOC_SELECT, data, sizeof(data), reply, 2);
}

// The whole 256-byte reply buffer is read as well as written, so a smaller one is not enough even
// for a short answer.
KVNfcHalStatus KVNfcHal_RATS(uint8_t param, uint8_t reply[256]) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (reply == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  return StatusRequest(NFC_IOC_RATS, &param, 1, reply, 256);
}

KVNfcHalStatus KVNfcHal_PPS(uint8_t p1, uint8_t p2, uint8_t reply[1]) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (reply == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  const uint8_t data[2] = {p1, p2};
  return StatusRequest(NFC_IOC_PPS, data, sizeof(data), reply, 1);
}

KVNfcHalStatus KVNfcHal_TransceiveA(const uint8_t* frame, uint8_t n, uint8_t* reply, uint8_t* len8) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (frame == nullptr || reply == nullptr || len8 == nullptr || *len8 == 0) return KVNFC_HAL_BAD_ARGUMENT;
  uint16_t io = 0;
  // The count byte in frame[0] is sent too, hence n + 1. The sum is formed as size_t, so n = 255
  // gives 256 instead of wrapping to 0.
  const KVNfcHalStatus s = Exchange(NFC_IOC_TRANSCEIVE_A, frame, static_cast<size_t>(n) + 1u, reply, *len8, *len8, &io);
  // Run has checked io against the capacity, which is at most 255 here, so narrowing to eight bits
  // loses nothing.
  if (s != KVNFC_HAL_BAD_ARGUMENT && s != KVNFC_HAL_REQUEST_REJECTED && s != KVNFC_HAL_BAD_REPLY_LENGTH) {
    *len8 = static_cast<uint8_t>(io & 0xFFu);
  }
  return s;
}

KVNfcHalStatus KVNfcHal_RequestB(uint8_t afi, uint8_t reply[13]) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (reply == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  return StatusRequest(NFC_IOC_REQB, &afi, 1, reply, 13);
}

KVNfcHalStatus KVNfcHal_WUPB(uint8_t afi, uint8_t reply[13]) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (reply == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  return StatusRequest(NFC_IOC_WUPB, &afi, 1, reply, 13);
}

KVNfcHalStatus KVNfcHal_Attrib(uint8_t record[10]) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (record == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  // The record goes out through the prefilled reply area rather than the send area, and the
  // driver's answer overwrites it in place. Callers that need the original ten bytes must keep a
  // copy.
  return StatusRequest(NFC_IOC_ATTRIB, nullptr, 0, record, 10);
}

KVNfcHalStatus KVNfcHal_HaltB(const uint8_t record[5]) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (record == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  return StatusRequest(NFC_IOC_HLTB, record, 5, nullptr, 0);
}

KVNfcHalStatus KVNfcHal_HaltA(void) {
  if (!IsOpen()) return NotOpen(nullptr);
  return StatusRequest(NFC_IOC_HLTA, nullptr, 0, nullptr, 0);
}

KVNfcHalStatus KVNfcHal_Deselect(void) {
  if (!IsOpen()) return NotOpen(nullptr);
  return StatusRequest(NFC_IOC_DESELECT, nullptr, 0, nullptr, 0);
}

KVNfcHalStatus KVNfcHal_ExchangeAPDU(const uint8_t* cmd, uint16_t len, uint8_t* reply, uint16_t* len16) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (cmd == nullptr || len == 0 || reply == nullptr || len16 == nullptr || *len16 == 0) return KVNFC_HAL_BAD_ARGUMENT;
  // *len16 is read as the capacity before the call and then replaced by the reply length, so it
  // must be set again before the next exchange. A capacity above 1024 is refused in Run and leaves
  // it unchanged.
  return Exchange(NFC_IOC_EXCHANGE_APDU, cmd, len, reply, *len16, *len16, len16);
}

KVNfcHalStatus KVNfcHal_SRT512_Initiate(uint8_t param, uint8_t reply[2]) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (reply == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  return StatusRequest(NFC_IOC_SRT512_INITIATE, &param, 1, reply, 2);
}

KVNfcHalStatus KVNfcHal_SRT512_SlotMarker(uint8_t slot, uint8_t reply[2]) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (reply == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  return StatusRequest(NFC_IOC_SRT512_SLOT_MARKER, &slot, 1, reply, 1);
}

KVNfcHalStatus KVNfcHal_SRT512_FrameExchange(const uint8_t* frame, uint16_t len, uint8_t* reply, uint16_t* len16) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (frame == nullptr || len == 0 || reply == nullptr || len16 == nullptr || *len16 == 0) return KVNFC_HAL_BAD_ARGUMENT;
  return Exchange(NFC_IOC_SRT512_FRAME_EXCHANGE, frame, len, reply, *len16, *len16, len16);
}

KVNfcHalStatus KVNfcHal_CTx_ReqT(const uint8_t* frame, uint8_t len, uint8_t* reply, uint8_t* len8) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (frame == nullptr || len == 0 || reply == nullptr || len8 == nullptr || *len8 == 0) return KVNFC_HAL_BAD_ARGUMENT;
  // Exchange reports a 16-bit length, so a local takes it before it is narrowed into the caller's
  // byte.
  uint16_t io = 0;
  const KVNfcHalStatus s = Exchange(NFC_IOC_CTX_REQT, frame, len, reply, *len8, *len8, &io);
  if (s != KVNFC_HAL_BAD_ARGUMENT && s != KVNFC_HAL_REQUEST_REJECTED && s != KVNFC_HAL_BAD_REPLY_LENGTH) {
    *len8 = static_cast<uint8_t>(io & 0xFFu);
  }
  return s;
}

KVNfcHalStatus KVNfcHal_RawTransceiveA(const uint8_t* frame, uint16_t len, uint8_t* reply, uint16_t* len16) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (frame == nullptr || len == 0 || reply == nullptr || len16 == nullptr || *len16 == 0) return KVNFC_HAL_BAD_ARGUMENT;
  return Exchange(NFC_IOC_RAW_TRANSCEIVE_A, frame, len, reply, *len16, *len16, len16);
}

KVNfcHalStatus KVNfcHal_RawTransceiveB(const uint8_t* frame, uint16_t len, uint8_t* reply, uint16_t* len16) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (frame == nullptr || len == 0 || reply == nullptr || len16 == nullptr || *len16 == 0) return KVNFC_HAL_BAD_ARGUMENT;
  return Exchange(NFC_IOC_RAW_TRANSCEIVE_B, frame, len, reply, *len16, *len16, len16);
}

KVNfcHalStatus KVNfcHal_Jewel_RawTransceive(const uint8_t* frame, uint8_t len, uint8_t* reply, uint16_t cap,
                                            uint16_t* len16) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (frame == nullptr || len == 0 || reply == nullptr || cap == 0 || len16 == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  // cap bounds the reply, while *len16 is passed to the driver as it stands, so it must be
  // initialised even though it is not tested for 0.
  return Exchange(NFC_IOC_JEWEL_RAW_TRANSCEIVE, frame, len, reply, cap, *len16, len16);
}

void KVNfcHal_SetTagType(uint8_t type) { Fire(NFC_IOC_SET_TAG_TYPE, "KVNfcHal_SetTagType", &type, 1); }

void KVNfcHal_SetTimeout(uint32_t value) {
  uint8_t data[4];
  // The value is sent as four bytes in host order.
  std::memcpy(data, &value, sizeof(data));
  Fire(NFC_IOC_SET_TIMEOUT, "KVNfcHal_SetTimeout", data, sizeof(data));
}

KVNfcHalStatus KVNfcHal_TransceiveEx(nfc_Target_st* target, const uint8_t* cmd, uint16_t len, uint8_t* reply,
                                     uint16_t cap, uint16_t* len16, uint16_t timeout) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (target == nullptr || cmd == nullptr || reply == nullptr || len == 0 || len16 == nullptr || *len16 == 0) {
    return KVNFC_HAL_BAD_ARGUMENT;
  }
  // A block that no poll has filled, or whose first byte the driver has cleared, is refused before
  // anything is sent.
  if (target->raw[0] == 0) return KVNFC_HAL_TARGET_INACTIVE;
  // [target block 288][time-out u16][command]: the whole must fit the send area.
  constexpr size_t kHead = sizeof(target->raw) + 2;
  // The head takes 288 + 2 = 290 bytes, which leaves 1024 - 290 = 734 for the command: 734 is
  // accepted and 735 refused.
  if (len > kAreaSize - kHead || cap > kAreaSize) return KVNFC_HAL_BAD_ARGUMENT;
  uint8_t data[kAreaSize];
  std::memcpy(data, target->raw, sizeof(target->raw));
  std::memcpy(data + sizeof(target->raw), &timeout, 2);
  std::memcpy(data + kHead, cmd, len);

  RequestData d;
  d.tx = data;
  d.txLen = kHead + len;
  d.rx = reply;
  d.rxCap = cap;
  d.exchange = true;
  d.ioLenIn = *len16;
  // Built here rather than through Run, because the driver returns the updated target block in the
  // send area, which Run does not hand back.
  nfc_RdWr_st_arr rec;
  FillRecord(&rec, d);
  std::shared_lock<std::shared_mutex> device(g_deviceLock);
  const int fd = Device();
  if (fd == 0) return KVNFC_HAL_NOT_OPEN;
  if (NfcOps().ioctl(fd, NFC_IOC_TRANSCEIVE_EX, &rec) != 0) return KVNFC_HAL_REQUEST_REJECTED;
  // Both lengths are checked before the first copy, so a bad one leaves reply, target and *len16
  // unchanged.
  if (rec.nRxLen < 0 || static_cast<size_t>(rec.nRxLen) > cap || rec.wIoLen > cap) return KVNFC_HAL_BAD_REPLY_LENGTH;
  std::memcpy(reply, rec.aRxBuf, static_cast<size_t>(rec.nRxLen));
  // Stores the block as the driver left it, so the next exchange with this target continues from
  // the current state.
  std::memcpy(target->raw, rec.aTxBuf, sizeof(target->raw));
  *len16 = rec.wIoLen;

  nfc_RdWr_st_arr st;
  std::memset(&st, 0, sizeof(st));
  st.nTxNull = 1;
  st.nRxLen = 2;
  st.wIoLen = rec.wIoLen;
  // If only the status fetch fails, the reply, the target block and *len16 have already been
  // updated.
  if (NfcOps().ioctl(fd, NFC_IOC_GET_STATUS, &st) != 0) return KVNFC_HAL_REQUEST_REJECTED;
  uint16_t status = 0;
  std::memcpy(&status, st.aRxBuf, sizeof(status));
  return status;
}

KVNfcHalStatus KVNfcHal_Transceive(nfc_Target_st* target, const uint8_t* cmd, uint16_t len, uint8_t* reply,
                                   uint16_t* len16) {
  // The initial *len16 serves as both buffer size and capacity, with time-out 0. A null len16 is
  // passed on and refused by KVNfcHal_TransceiveEx.
  return KVNfcHal_TransceiveEx(target, cmd, len, reply, len16 != nullptr ? *len16 : 0, len16, 0);
}

KVNfcHalStatus KVNfcHal_RemovalEx(nfc_Target_st* target, int /*arg*/) {
  if (!IsOpen()) return NotOpen(nullptr);
  if (target == nullptr) return KVNFC_HAL_BAD_ARGUMENT;
  if (target->raw[0] == 0) return KVNFC_HAL_TARGET_INACTIVE;
  // The block is only sent; unlike in KVNfcHal_TransceiveEx, the caller's copy is not updated.
  return StatusRequest(NFC_IOC_REMOVAL_EX, target->raw, sizeof(target->raw), nullptr, 0);
}

KVNfcHalStatus KVNfcHal_Removal(nfc_Target_st* target) { return KVNfcHal_RemovalEx(target, 0); }

// Returns 0 or a negative code, not a KVNfcHalStatus, and works without an open reader.
int KVLNfc_SetActivation(int on) {
  if (on == 0) return 0;
  const std::string path =
      cardreader::DevicePathSetting(cardreader::kNfcActivationPathKey, cardreader::kNfcActivationPathDefault);
  if (access(path.c_str(), F_OK) != 0) {
    std::fprintf(stderr, "[NFC] activation node %s missing: it is created by the system\n", path.c_str());
    return -2;
  }
  return 0;
}

// A missing node is an answer here, not an error: *out becomes 0 and the call still returns 0.
// Only a null out gives -5.
int KVLNfc_GetActivation(int* out) {
  if (out == nullptr) return -5;
  const std::string path =
      cardreader::DevicePathSetting(cardreader::kNfcActivationPathKey, cardreader::kNfcActivationPathDefault);
  *out = access(path.c_str(), F_OK) == 0 ? 1 : 0;
  return 0;
}

}  // extern "C"

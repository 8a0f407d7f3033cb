// Reader API state, result mapping and the KVNFC_ connection functions.
#include <cstdio>
#include <cstring>

#include "peripherals/cardreader/nfc/nfc_state.h"

using cardreader::Get;
using cardreader::Put;

int g_nIsOpen = 0;
int g_nIsPolling = 0;
int g_nIsConnected = 0;
int g_nCardDetected = 0;
int g_nCardTypeForPolling = KVNFC_CARD_TYPE_A | KVNFC_CARD_TYPE_B;
int g_nWorkingForPolling = 1;
int g_nExitThread = 1;
int g_nIsWaiting = 0;
int g_polling_state = 0;
pthread_t g_threadID;
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_cond_poll_is_waiting = PTHREAD_COND_INITIALIZER;
pthread_cond_t g_cond_disconnected = PTHREAD_COND_INITIALIZER;
uint8_t g_ecpConfigration[22] = {0};
uint8_t g_vasupProtocol[23] = {0};
int g_nComrBlockNumber = 0;
nfc_Target_st g_EmvTarget;
nfc_Target_st g_FelicaTarget;
nfc_Target_st g_ProtocolTarget;

namespace {

// Open, close, start and stop of polling and connect run one at a time: two
// of them at once would join one polling thread twice (a join that never
// returns), start a thread on a reader being closed, or report a reader open
// that a close has just shut. The polling thread itself never takes this lock
// (a detect callback may call in while a close holds it, waiting to join
// that very thread): its calls act as documented, without it.
pthread_mutex_t g_lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;

class LifecycleLock {
 public:
  LifecycleLock() : held_(!cardreader::OnPollingThread()) {
    if (held_) pthread_mutex_lock(&g_lifecycleMutex);
  }
  ~LifecycleLock() {
    if (held_) pthread_mutex_unlock(&g_lifecycleMutex);
  }
  LifecycleLock(const LifecycleLock&) = delete;
  LifecycleLock& operator=(const LifecycleLock&) = delete;

 private:
  bool held_;
};

// Wakes every waiter of the hand-over; called with g_mutex held.
void WakeAll() {
  pthread_cond_broadcast(&g_cond_disconnected);
  pthread_cond_broadcast(&g_cond_poll_is_waiting);
}

// Ends the polling thread and joins it; -1 when the join fails.
int StopThread() {
  pthread_mutex_lock(&g_mutex);
  Put(g_nWorkingForPolling, 0);
  Put(g_nExitThread, 1);
  Put(g_nIsWaiting, 0);
  WakeAll();
  pthread_mutex_unlock(&g_mutex);
  if (pthread_join(g_threadID, nullptr) != 0) return -1;
  Put(g_nIsPolling, 0);
  return 0;
}

}  // namespace

extern "C" {

KVNfcResult KVNfc_MapStatus(unsigned status) {
  static const int kMap[21] = {0, -1, -1, -1, -12, -1, -11, -9, -1, -1, -1,
                               -1, -1, -1, -1, -1, -6, -6, -9, -10, -11};
  return status <= 20 ? kMap[status] : -1;
}

KVNfcResult KVLNfc_Initialize(void) { return KVNfcHal_Open() != 0 ? KVNFC_OPEN_FAILED : KVNFC_SUCCESS; }
KVNfcResult KVLNfc_Deinitialize(void) { return KVNfcHal_Close() != 0 ? KVNFC_FAIL : KVNFC_SUCCESS; }

KVNfcResult KVLNfc_CarrierOn(void) {
  KVNfcLowLevelApi_Carrier();
  return 0;
}
KVNfcResult KVLNfc_CarrierOff(void) {
  KVNfcLowLevelApi_CarrierOff();
  return 0;
}
KVNfcResult KVLNfc_ResetField(void) {
  KVNfcLowLevelApi_Reset();
  return 0;
}

KVNfcResult KVNFC_Open(void) {
  const LifecycleLock lifecycle;
  if (Get(g_nIsOpen) == 0 && KVNfcHal_Open() != 0) return KVNFC_OPEN_FAILED;
  Put(g_nIsOpen, 1);
  return 0;
}

KVNfcResult KVNFC_Close(void) {
  const LifecycleLock lifecycle;
  if (Get(g_nIsConnected) != 0) {
    pthread_mutex_lock(&g_mutex);
    Put(g_nIsWaiting, 0);
    WakeAll();
    pthread_mutex_unlock(&g_mutex);
  }
  if (Get(g_nIsPolling) != 0) (void)StopThread();
  Put(g_nIsConnected, 0);
  const KVNfcHalStatus s = KVNfcHal_Close();
  Put(g_nIsOpen, 0);
  return s;
}

int KVNFC_GetOpenStatus(void) { return Get(g_nIsOpen); }
int KVNFC_GetPollingStatus(void) { return Get(g_nIsPolling); }
int KVNFC_IsConnected(void) { return Get(g_nIsConnected); }

int KVNFC_GetCardTypeForPolling(void) {
  pthread_mutex_lock(&g_mutex);
  const int mask = g_nCardTypeForPolling;
  pthread_mutex_unlock(&g_mutex);
  return mask;
}

void KVNFC_SetCardTypeForPolling(int mask) {
  pthread_mutex_lock(&g_mutex);
  g_nCardTypeForPolling = mask;
  pthread_mutex_unlock(&g_mutex);
}

KVNfcResult KVNFC_StartPolling(KVNfcDetectCallback cb) {
  const LifecycleLock lifecycle;
  if (Get(g_nIsOpen) == 0) return KVNFC_NOT_OPEN;
  if (cb == nullptr) return KVNFC_BAD_ARGUMENT;
  if (Get(g_nIsPolling) != 0) return 0;
  // The thread must see the run flags set before its first test of them.
  pthread_mutex_lock(&g_mutex);
  Put(g_nWorkingForPolling, 1);
  Put(g_nExitThread, 0);
  Put(g_nIsWaiting, 0);
  // Polling counts as started before the thread runs: its first detection
  // may call back into KVNFC_Connect at once.
  Put(g_nIsPolling, 1);
  Put(g_nIsConnected, 0);
  pthread_mutex_unlock(&g_mutex);
  if (pthread_create(&g_threadID, nullptr, polling, reinterpret_cast<void*>(cb)) != 0) {
    Put(g_nExitThread, 1);
    Put(g_nIsPolling, 0);
    return KVNFC_FAIL;
  }
  return 0;
}

KVNfcResult KVNFC_StopPolling(void) {
  const LifecycleLock lifecycle;
  if (Get(g_nIsOpen) == 0) return KVNFC_NOT_OPEN;
  if (Get(g_nIsConnected) != 0) {
    pthread_mutex_lock(&g_mutex);
    Put(g_nIsWaiting, 0);
    Put(g_nWorkingForPolling, 0);
    WakeAll();
    pthread_mutex_unlock(&g_mutex);
  }
  if (Get(g_nIsPolling) == 0) return 0;
  if (StopThread() != 0) return KVNFC_FAIL;
  Put(g_nIsConnected, 0);
  return 0;
}

KVNfcResult KVNFC_Connect(void) {
  const LifecycleLock lifecycle;
  if (Get(g_nIsOpen) == 0) return KVNFC_NOT_OPEN;
  if (Get(g_nIsPolling) == 0) return KVNFC_NO_CARD;

  pthread_mutex_lock(&g_mutex);
  Put(g_nIsWaiting, 1);
  const int state = Get(g_polling_state);
  const int type = Get(g_nCardDetected);
  Put(g_nWorkingForPolling, 0);
  if (state == 2 && cardreader::OnPollingThread()) {
    // Called from the detect callback: the card is still selected and the
    // polling thread pauses by itself once the callback returns. Another
    // thread seeing state 2 waits for the pause like any other caller: the
    // polling thread may already be past its check and about to cycle the
    // field.
    pthread_mutex_unlock(&g_mutex);
    Put(g_nIsConnected, 1);
    return 0;
  }
  // Wait until the polling thread has paused, or has ended.
  while (!cardreader::PollingPaused() && Get(g_nExitThread) == 0) {
    pthread_cond_wait(&g_cond_poll_is_waiting, &g_mutex);
  }
  if (!cardreader::PollingPaused()) {
    Put(g_nIsWaiting, 0);
    pthread_mutex_unlock(&g_mutex);
    return KVNFC_FAIL;
  }
  cardreader::FieldCycle();
  if ((type & 1) != 0) cardreader::SleepMs(100);
  pthread_mutex_unlock(&g_mutex);

  unsigned char id[128] = {0};
  int idLen = 0;
  const int ok = DetectCard(type, id, &idLen);
  Put(g_nIsConnected, ok);
  if (ok == 0) {
    pthread_mutex_lock(&g_mutex);
    Put(g_nWorkingForPolling, 1);
    Put(g_nIsWaiting, 0);
    WakeAll();
    pthread_mutex_unlock(&g_mutex);
    return KVNFC_FAIL;
  }
  return 0;
}

void KVNFC_Disconnect(void) {
  if (Get(g_nIsOpen) == 0) return;
  if (Get(g_nIsConnected) != 0) {
    pthread_mutex_lock(&g_mutex);
    Put(g_nIsWaiting, 0);
    Put(g_nWorkingForPolling, 1);
    WakeAll();
    pthread_mutex_unlock(&g_mutex);
  }
  Put(g_nIsConnected, 0);
}

KVNfcResult KVNFC_Transceive(const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, int respCap, unsigned* respLen) {
  if (Get(g_nIsOpen) == 0) return KVNFC_NOT_OPEN;
  const int type = Get(g_nCardDetected);
  if (type == 0 || Get(g_nIsConnected) != 1) return KVNFC_NO_CARD;
  if ((type & (KVNFC_CARD_TYPE_A | KVNFC_CARD_TYPE_B | KVNFC_CARD_INNOVATRON)) == 0) return KVNFC_WRONG_TYPE;
  if (cmd == nullptr || resp == nullptr || respCap <= 0 || respLen == nullptr) return KVNFC_BAD_ARGUMENT;
  if ((type & (KVNFC_CARD_TYPE_A | KVNFC_CARD_TYPE_B)) != 0) {
    // Commands and replies must fit the driver's 1024-byte areas; an empty
    // command goes to the device layer, which refuses it (status 1, -1).
    if (cmdLen > 1024 || respCap > 1024) return KVNFC_BAD_ARGUMENT;
    uint16_t n = static_cast<uint16_t>(respCap);
    const KVNfcHalStatus s = KVNfcHal_ExchangeAPDU(cmd, static_cast<uint16_t>(cmdLen), resp, &n);
    const int r = KVNfc_MapStatus(s);
    if (r == 0) *respLen = n;
    return r;
  }
  unsigned n = static_cast<unsigned>(respCap);
  const int r = KVLNfc_Innovatron_COMR(cmd, cmdLen, resp, &n);
  if (r == 0) *respLen = n;
  return r;
}

KVNfcResult KVNFC_SetECPConfig(uint8_t type, unsigned len, const uint8_t* data) {
  if (len > 20 || (len > 0 && data == nullptr)) return KVNFC_BAD_ARGUMENT;
  pthread_mutex_lock(&g_mutex);
  std::memset(g_ecpConfigration + 2, 0, 20);
  g_ecpConfigration[0] = type;
  g_ecpConfigration[1] = static_cast<uint8_t>(len);
  if (len > 0) std::memcpy(g_ecpConfigration + 2, data, len);
  pthread_mutex_unlock(&g_mutex);
  return 0;
}

}  // extern "C"

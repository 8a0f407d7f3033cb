// Internal helpers of libcardreader shared by its source files.
#ifndef PERIPHERALS_CARDREADER_NFC_NFC_STATE_H
#define PERIPHERALS_CARDREADER_NFC_NFC_STATE_H

#include "peripherals/cardreader/nfc/nfc_api.h"

namespace cardreader {

// The reader state words are shared between the API threads and the polling
// thread; they are read and written as relaxed atomics so that no access is a
// data race, while the hand-over itself is ordered by g_mutex.
inline int Get(const int& v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }
inline void Put(int& v, int value) { __atomic_store_n(&v, value, __ATOMIC_RELAXED); }

inline void SleepMs(unsigned ms) { NfcOps().sleep_us(ms * 1000u); }
inline void SleepUs(unsigned us) { NfcOps().sleep_us(us); }

// Field off, 10 ms, field on.
inline void FieldCycle() {
  KVLNfc_CarrierOff();
  SleepMs(10);
  KVLNfc_CarrierOn();
}

// True while the polling thread is paused in its hand-over with a connect.
bool PollingPaused();
// True on the polling thread (inside its detect callback, for example).
bool OnPollingThread();

}  // namespace cardreader

#endif  // PERIPHERALS_CARDREADER_NFC_NFC_STATE_H

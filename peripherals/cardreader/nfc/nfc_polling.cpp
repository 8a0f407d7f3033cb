// Polling thread, card request, collision check and card selection.
#include <cstring>
#include <ctime>

#include "peripherals/cardreader/nfc/nfc_state.h"

using cardreader::FieldCycle;
using cardreader::Get;
using cardreader::Put;
using cardreader::SleepMs;

namespace {

// Set by the polling thread, under g_mutex, while it waits in the hand-over.
int s_paused = 0;

// MIFARE cards answer the same type-A request, so any of the three bits calls for it.
// SelectCard_TypeA tells the kinds apart later.
bool HasTypeA(int mask) { return (mask & (KVNFC_CARD_TYPE_A | KVNFC_CARD_MIFARE_CLASSIC | KVNFC_CARD_MIFARE_ULTRALIGHT)) != 0; }

// Takes a copy under g_mutex, so one search works with one mask even if another thread changes it
// meanwhile.
int PollingMask() {
  pthread_mutex_lock(&g_mutex);
  const int mask = g_nCardTypeForPolling;
  pthread_mutex_unlock(&g_mutex);
  return mask;
}

// Asks whether a card of another kind, or a second one of type B, is in the field besides the one
// that answered. Returns 0 when the found card is alone and answers again, ready for selection.
// RequestCard turns other results into 255. The reply is read just for type B and must then hold
// 12 bytes.
int CheckCollision(int type, const unsigned char* reply) {
  uint8_t buf[16] = {0};
  uint8_t serial[4] = {0};
  switch (type) {
    case KVNFC_CARD_TYPE_A: {
      FieldCycle();
      KVNfcHal_SetTagType(0xC6);
      // Anything but silence counts as a collision here, garbled answers and other errors
      // included. The type-B and Innovatron branches react to a good answer or a reported
      // collision when they try foreign kinds.
      if (KVLNfc_ISO14443_RequestB(0, buf) != KVNFC_NO_ANSWER) {
        KVLNfc_ResetField();
        return KVNFC_COLLISION;
      }
      KVNfcHal_SetTagType(0xC6);
      if (KVLNfc_Innovatron_APGEN(serial) != KVNFC_NO_ANSWER) {
        KVLNfc_ResetField();
        return KVNFC_COLLISION;
      }
      KVNfcHal_SetTagType(0x83);
      // The probes above disturbed the field, so the card must answer once more before it can be
      // selected.
      const int r = KVLNfc_ISO14443_RequestA(buf);
      if (r == 0) return 0;
      KVLNfc_ResetField();
      return r;
    }
    case KVNFC_CARD_TYPE_B: {
      uint8_t atqb[12];
      std::memcpy(atqb, reply, sizeof(atqb));
      (void)KVLNfc_ISO14443_HaltB(atqb + 1);
      KVNfcHal_SetTagType(0xC0);
      int r = KVLNfc_Innovatron_APGEN(serial);
      if (r == 0 || r == KVNFC_COLLISION) {
        KVLNfc_ResetField();
        return KVNFC_COLLISION;
      }
      KVNfcHal_SetTagType(0xC3);
      r = KVLNfc_ISO14443_RequestB(0, buf);
      if (r != KVNFC_NO_ANSWER) {
        // The found card was halted, but it may still answer if the halt did not reach it. The
        // same PUPI in bytes 1 to 4 means the same card, and a different one means a second card.
        if (r != 0 || std::memcmp(buf + 1, atqb + 1, 4) != 0) {
          KVLNfc_ResetField();
          return KVNFC_COLLISION;
        }
        // Halts the card again and listens. An answer now must come from another card. If the halt
        // itself fails, this test is skipped.
        if (KVLNfc_ISO14443_HaltB(atqb + 1) == 0 && KVLNfc_ISO14443_RequestB(0, buf) != KVNFC_NO_ANSWER) {
          KVLNfc_ResetField();
          return KVNFC_COLLISION;
        }
      }
      KVNfcHal_SetTagType(0xC0);
      r = KVLNfc_ISO14443_RequestA(buf);
      if (r == 0 || r == KVNFC_COLLISION) {
        KVLNfc_ResetField();
        return KVNFC_COLLISION;
      }
      // The card may still be halted and would ignore a plain request, so the field is cycled
      // before the final one.
      FieldCycle();
      r = KVLNfc_ISO14443_RequestB(0, buf);
      if (r == 0) return 0;
      KVLNfc_ResetField();
      return r;
    }
    case KVNFC_CARD_INNOVATRON: {
      KVNfcHal_SetTagType(0xC0);
      int r = KVLNfc_ISO14443_RequestB(0, buf);
      if (r == 0 || r == KVNFC_COLLISION) {
        KVLNfc_ResetField();
        return KVNFC_COLLISION;
      }
      // Type A is asked up to ten times, since one missed answer would hide a second card.
      for (int i = 0; i < 10; ++i) {
        r = KVLNfc_ISO14443_RequestA(buf);
        if (r == 0 || r == KVNFC_COLLISION) {
          KVLNfc_ResetField();
          return KVNFC_COLLISION;
        }
      }
      // Restarts the card by 10 ms without field. APGEN then gets a second try if the first stays
      // unanswered.
      KVLNfc_CarrierOff();
      SleepMs(10);
      KVLNfc_CarrierOn();
      r = KVLNfc_Innovatron_APGEN(serial);
      if (r == KVNFC_NO_ANSWER) r = KVLNfc_Innovatron_APGEN(serial);
      return r;
    }
    default:
      return 0;
  }
}

// Removal probe of one card kind: 0 when the card still answers.
int Probe(int t) {
  // Has to hold 128 bytes, because KVLNfc_CTx_ReqT copies the whole reply.
  uint8_t buf[128] = {0};
  if ((t & 2) != 0) return KVLNfc_ISO14443_RequestB(0, buf);
  if ((t & 4) != 0) return KVLNfc_Innovatron_APGEN(buf);
  if ((t & 8) != 0) return KVLNfc_Srt512_Initiate(buf);
  if ((t & (64 | 128)) != 0) return KVLNfc_CTx_ReqT(buf);
  return KVNFC_FAIL;
}

// Waits, under g_mutex, until the card of kind t has missed three probes in a
// row or a connect asks the thread to stop polling.
void WaitForRemoval(int t) {
  pthread_mutex_lock(&g_mutex);
  int misses = 0;
  // The loop ends at the third miss in a row, and one answer in between starts the count again:
  // miss, miss, answer needs three fresh misses.
  while (misses <= 2 && Get(g_nWorkingForPolling) == 1) {
    if ((t & 1) != 0) {
      uint8_t atqa[2] = {0};
      KVNfcHal_SetTagType(0x83);
      // A card halted after the last answer ignores this request, so a present card may miss once.
      // FieldCycle brings it back to idle, and its next answer clears the count.
      if (KVLNfc_ISO14443_RequestA(atqa) != 0) {
        ++misses;
        FieldCycle();
      } else {
        (void)KVLNfc_ISO14443_HaltA();
        misses = 0;
      }
      // The lock is released for the pause so that other threads get a turn between two probes.
      pthread_mutex_unlock(&g_mutex);
      SleepMs(100);
      pthread_mutex_lock(&g_mutex);
    } else {
      if (Probe(t) != 0) {
        ++misses;
      } else {
        misses = 0;
      }
      pthread_mutex_unlock(&g_mutex);
      SleepMs(10);
      pthread_mutex_lock(&g_mutex);
    }
  }
  pthread_mutex_unlock(&g_mutex);
}

// Polling side of the hand-over. When another thread has set g_nIsWaiting, this one reports state
// 4, signals that it is parked, and sleeps until the flag is cleared or the thread is told to
// exit.
void PauseCheck() {
  pthread_mutex_lock(&g_mutex);
  if (Get(g_nIsWaiting) != 0) {
    Put(g_polling_state, 4);
    // Set before the broadcast and under the same lock, so a woken waiter finds it already set.
    s_paused = 1;
    pthread_cond_broadcast(&g_cond_poll_is_waiting);
    // The predicate keeps a missed or early wake-up from hanging the thread.
    while (Get(g_nIsWaiting) != 0 && Get(g_nExitThread) == 0) {
      pthread_cond_wait(&g_cond_disconnected, &g_mutex);
    }
    s_paused = 0;
    // Clears the request when the wait ended because of the exit flag.
    Put(g_nIsWaiting, 0);
  }
  pthread_mutex_unlock(&g_mutex);
}

}  // namespace

namespace cardreader {
// Takes no lock itself. Since s_paused changes under g_mutex, the caller should hold that lock.
bool PollingPaused() { return s_paused != 0; }

namespace {
// Set on the polling thread only: its detect callback may connect at once.
thread_local bool t_polling_thread = false;
}  // namespace

bool OnPollingThread() { return t_polling_thread; }
}  // namespace cardreader

extern "C" {

// Thread body: search, select, report, wait for removal, then offer a pause. cb is the detect
// callback passed as a plain pointer. g_polling_state shows the phase: 1 searching, 2 reporting, 3
// waiting for removal, 4 paused, 0 ended.
void* polling(void* cb) {
  const KVNfcDetectCallback callback = reinterpret_cast<KVNfcDetectCallback>(cb);
  cardreader::t_polling_thread = true;
  unsigned char id[128] = {0};
  // Must come before the first search, because RequestCard looks at the frame that this prepares.
  applyECP();
  while (Get(g_nExitThread) == 0) {
    if (Get(g_nWorkingForPolling) != 0) {
      Put(g_polling_state, 1);
      int len = 0;
      std::memset(id, 0, sizeof(id));
      const int type = RequestCard(PollingMask());
      // A collision arrives as 255, which DetectCard does not know and answers with 0. It is
      // therefore not reported, and the search starts again.
      if (type != 0 && DetectCard(type, id, &len) != 0) {
        Put(g_polling_state, 2);
        // Passes g_nCardDetected and not type, since selection may have refined type A to a MIFARE
        // kind. The id buffer belongs to this thread and is cleared on the next search, so the
        // callback must copy what it wants to keep.
        callback(Get(g_nCardDetected), id, len);
        SleepMs(1);
        // The callback may have stopped polling by connecting to the card. The field must then be
        // left alone, or the cycle below would cut that connection.
        if (Get(g_nWorkingForPolling) != 0) {
          int t = Get(g_nCardDetected);
          Put(g_polling_state, 3);
          FieldCycle();
          if (t == KVNFC_CARD_MIFARE_CLASSIC || t == KVNFC_CARD_MIFARE_ULTRALIGHT) {
            SleepMs(100);
            // WaitForRemoval looks at the type-A bit, so the MIFARE kinds are mapped to it. They
            // also pass the next pause and wait 200 ms in all.
            t = KVNFC_CARD_TYPE_A;
          }
          if ((t & 1) != 0) SleepMs(100);
          WaitForRemoval(t);
        }
      }
    }
    PauseCheck();
  }
  pthread_mutex_lock(&g_mutex);
  Put(g_polling_state, 0);
  // A connect still waiting for the pause learns that the thread is gone.
  pthread_cond_broadcast(&g_cond_poll_is_waiting);
  pthread_mutex_unlock(&g_mutex);
  // Locks g_mutex itself and so runs after the unlock. It wipes the configuration too, which must
  // be set again before a later thread can use it.
  clearECP();
  return nullptr;
}

// Returns the bit of the first kind that answers, 255 for a collision and 0 for nothing. Type A is
// asked first, in the field as it stands. The others follow after a field cycle, in fixed order.
int RequestCard(int mask) {
  uint8_t buf[16] = {0};
  if (HasTypeA(mask)) {
    if (KVLNfc_ISO14443_RequestA(buf) == 0) return CheckCollision(1, buf) != 0 ? 255 : 1;
  }
  FieldCycle();
  if ((mask & 2) != 0 && KVLNfc_ISO14443_RequestB(0, buf) == 0) return CheckCollision(2, buf) != 0 ? 255 : 2;
  if ((mask & 4) != 0 && KVLNfc_Innovatron_APGEN(buf) == 0) return CheckCollision(4, buf) != 0 ? 255 : 4;
  if ((mask & 8) != 0 && KVLNfc_Srt512_Initiate(buf) == 0) return 8;
  if ((mask & (64 | 128)) != 0) {
    uint8_t reply[128] = {0};
    if (KVLNfc_CTx_ReqT(reply) == 0) {
      // A first byte of 0x5x means CTS256 (64) and 0x6x means CTS512 (128). Other values count as
      // no card.
      const int nibble = reply[0] >> 4;
      return nibble == 5 ? 64 : (nibble == 6 ? 128 : 0);
    }
  }
  if (g_vasupProtocol[22] == 1) (void)send_VASUP_B();
  return 0;
}

// Variant of RequestCard that asks each kind twice per pass, for at most two passes, and leaves
// type A to the end.
int RequestCard_InternalRepeat(int mask) {
  uint8_t buf[16] = {0};
  FieldCycle();
  // The limit is checked between requests, so one already started runs to its end.
  const clock_t deadline = clock() + 85000;
  for (int pass = 0; pass < 2 && clock() < deadline; ++pass) {
    if ((mask & 2) != 0) {
      for (int i = 0; i < 2; ++i) {
        if (KVLNfc_ISO14443_RequestB(0, buf) == 0) return CheckCollision(2, buf) != 0 ? 255 : 2;
        // Leaves the inner loop only. The remaining kinds of this pass still get one try each.
        if (clock() >= deadline) break;
      }
    }
    if ((mask & 4) != 0) {
      for (int i = 0; i < 2; ++i) {
        if (KVLNfc_Innovatron_APGEN(buf) == 0) return CheckCollision(4, buf) != 0 ? 255 : 4;
        // As above, the type-A request at the end is made even when the time is used up.
        if (clock() >= deadline) break;
      }
    }
    if ((mask & 8) != 0) {
      for (int i = 0; i < 2; ++i) {
        if (KVLNfc_Srt512_Initiate(buf) == 0) return 8;
        if (clock() >= deadline) break;
      }
    }
    if (g_vasupProtocol[22] == 1) (void)send_VASUP_B();
  }
  if (HasTypeA(mask)) {
    KVNfcHal_SetTagType(0x83);
    if (KVLNfc_ISO14443_RequestA(buf) == 0) return CheckCollision(1, buf) != 0 ? 255 : 1;
  }
  return 0;
}

// Walks the UID cascade. SAK bit 0x04 says that the UID continues on the next level, and the first
// byte of such a part is a cascade tag, not UID. Lengths are thus 4, 3 + 4 = 7 or 3 + 3 + 4 = 10,
// and id needs room for 10 bytes.
KVNfcResult SelectCard_TypeA(unsigned char* id, int* idLen) {
  if (id == nullptr || idLen == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t atqa[2] = {0};
  uint8_t part[4] = {0};
  uint8_t sak = 0;
  uint8_t uid[10] = {0};
  int len = 0;
  KVLNfc_CarrierOn();
  KVNfcHal_SetTagType(0x81);
  int r = KVLNfc_ISO14443_RequestA(atqa);
  if (r == 0) r = KVLNfc_ISO14443_Anticollision(1, part);
  if (r == 0) r = KVLNfc_ISO14443_Select(part, 1, &sak);
  if (r != 0) return r;
  if ((sak & 0x04) == 0) {
    std::memcpy(uid, part, 4);
    len = 4;
  } else {
    std::memcpy(uid, part + 1, 3);
    r = KVLNfc_ISO14443_Anticollision(2, part);
    if (r == 0) r = KVLNfc_ISO14443_Select(part, 2, &sak);
    if (r != 0) return r;
    if ((sak & 0x04) == 0) {
      std::memcpy(uid + 3, part, 4);
      len = 7;
    } else {
      std::memcpy(uid + 3, part + 1, 3);
      r = KVLNfc_ISO14443_Anticollision(3, part);
      if (r == 0) r = KVLNfc_ISO14443_Select(part, 3, &sak);
      if (r != 0) return r;
      std::memcpy(uid + 6, part, 4);
      len = (sak & 0x04) == 0 ? 10 : 0;
    }
  }
  // SAK bit 0x20 marks a card that speaks ISO 14443-4, which needs RATS before APDUs can be
  // exchanged.
  if ((sak & 0x20) != 0) {
    uint8_t ats[256] = {0};
    unsigned atsLen = 0;
    r = KVLNfc_ISO14443_RATS(0, ats, &atsLen);
    if (r != 0) {
      FieldCycle();
      return r;
    }
    Put(g_nCardDetected, KVNFC_CARD_TYPE_A);
  } else {
    const int mask = PollingMask();
    // Other type-A cards are accepted only if polling was set up for MIFARE. This reads the global
    // polling mask, even when the call comes from KVLNfc_RCTIF_Poll with a mask of its own.
    if ((mask & (KVNFC_CARD_MIFARE_CLASSIC | KVNFC_CARD_MIFARE_ULTRALIGHT)) == 0) return KVNFC_WRONG_TYPE;
    const unsigned v = static_cast<unsigned>(sak) << 16 | static_cast<unsigned>(atqa[0]) << 8 | atqa[1];
    int kind = 0;
    // The upper half of the first ATQA byte is ignored. SAK 08 with ATQA 44 00 gives 0x084400,
    // which is reduced to 0x080400 and matches. The Ultralight value below is compared in full.
    if ((v & ~0xF000u) == 0x080400u || (v & ~0xF000u) == 0x180200u) {
      kind = KVNFC_CARD_MIFARE_CLASSIC;
    } else if (v == 0x004400u) {
      kind = KVNFC_CARD_MIFARE_ULTRALIGHT;
    }
    Put(g_nCardDetected, kind);
  }
  std::memcpy(id, uid, static_cast<size_t>(len));
  *idLen = len;
  return 0;
}

KVNfcResult SelectCard_TypeB(unsigned char* id, int* idLen) {
  if (id == nullptr || idLen == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t atqb[12] = {0};
  KVLNfc_CarrierOn();
  int r = KVLNfc_ISO14443_RequestB(0, atqb);
  if (r != 0) return r;
  // Passes the PUPI and the three protocol bytes of the ATQB straight on.
  r = KVLNfc_ISO14443_Attrib(atqb + 1, atqb + 9);
  if (r != 0) {
    FieldCycle();
    return r;
  }
  std::memcpy(id, atqb + 1, 4);
  *idLen = 4;
  return 0;
}

KVNfcResult SelectCard_Innovatron(unsigned char* id, int* idLen) {
  if (id == nullptr || idLen == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t serial[4] = {0};
  KVLNfc_CarrierOn();
  int r = KVLNfc_Innovatron_APGEN(serial);
  // Just a missing answer is worth a second try. Other errors are returned at once.
  if (r == KVNFC_NO_ANSWER) {
    KVLNfc_CarrierOn();
    r = KVLNfc_Innovatron_APGEN(serial);
  }
  if (r != 0) return r;
  r = KVLNfc_Innovatron_ATTRIB(serial);
  if (r == KVNFC_NO_ANSWER) r = KVLNfc_Innovatron_ATTRIB(serial);
  if (r != 0) {
    (void)KVLNfc_Innovatron_DISC();
    KVLNfc_ResetField();
    return r;
  }
  std::memcpy(id, serial, 4);
  *idLen = 4;
  return 0;
}

KVNfcResult SelectCard_SRT512(unsigned char* id, int* idLen) {
  if (id == nullptr || idLen == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t chip[128] = {0};
  uint8_t echo[128] = {0};
  int r = KVLNfc_Srt512_Initiate(chip);
  if (r == 0) r = KVLNfc_SRT512_Select(chip[0], echo);
  if (r != 0) return r;
  // The chip id is handed out when the card has echoed the same value.
  if (echo[0] == chip[0]) {
    id[0] = chip[0];
    *idLen = 1;
  } else {
    *idLen = 0;
  }
  return 0;
}

KVNfcResult SelectCard_CTS256(unsigned char* id, int* idLen) {
  if (id == nullptr || idLen == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t reqt[128] = {0};
  uint8_t out[128] = {0};
  int r = KVLNfc_CTx_ReqT(reqt);
  if (r == 0) r = KVLNfc_CTx256_Ready(out);
  if (r != 0) return r;
  // The id is the start of the ReqT reply, which is known to have two bytes at least.
  std::memcpy(id, reqt, 2);
  *idLen = 2;
  return 0;
}

KVNfcResult SelectCard_CTS512(unsigned char* id, int* idLen) {
  if (id == nullptr || idLen == nullptr) return KVNFC_BAD_ARGUMENT;
  uint8_t reqt[128] = {0};
  uint8_t serial[128] = {0};
  uint8_t out[128] = {0};
  int r = KVLNfc_CTx_ReqT(reqt);
  // The serial found here serves to select the card. The id reported below still comes from the
  // ReqT reply.
  if (r == 0) r = KVLNfc_CTx512_Identify(serial);
  if (r == 0) r = KVLNfc_CTx512_Select(serial, out);
  if (r != 0) return r;
  std::memcpy(id, reqt, 2);
  *idLen = 2;
  return 0;
}

// Returns 1 for success and 0 for failure, the reverse of the KVNfcResult calls. It stores the
// kind in g_nCardDetected, except for type A, where SelectCard_TypeA has already stored the
// refined kind.
int DetectCard(int type, unsigned char* id, int* idLen) {
  if (id == nullptr || idLen == nullptr) return 0;
  switch (type) {
    case KVNFC_CARD_TYPE_A:
    case KVNFC_CARD_MIFARE_CLASSIC:
    case KVNFC_CARD_MIFARE_ULTRALIGHT:
      return SelectCard_TypeA(id, idLen) == 0 ? 1 : 0;
    case KVNFC_CARD_TYPE_B:
      if (SelectCard_TypeB(id, idLen) != 0) return 0;
      Put(g_nCardDetected, KVNFC_CARD_TYPE_B);
      return 1;
    case KVNFC_CARD_INNOVATRON:
      if (SelectCard_Innovatron(id, idLen) != 0) return 0;
      Put(g_nCardDetected, KVNFC_CARD_INNOVATRON);
      return 1;
    case KVNFC_CARD_SRT512:
      if (SelectCard_SRT512(id, idLen) != 0) return 0;
      Put(g_nCardDetected, KVNFC_CARD_SRT512);
      return 1;
    case KVNFC_CARD_CTS256:
      if (SelectCard_CTS256(id, idLen) != 0) return 0;
      Put(g_nCardDetected, KVNFC_CARD_CTS256);
      return 1;
    case KVNFC_CARD_CTS512:
      if (SelectCard_CTS512(id, idLen) != 0) return 0;
      Put(g_nCardDetected, KVNFC_CARD_CTS512);
      return 1;
    default:
      return 0;
  }
}

KVNfcResult KVLNfc_RCTIF_Poll(int mask) {
  if ((mask & (1 | 2 | 4)) == 0) return KVNFC_WRONG_TYPE;
  const int t = RequestCard(mask);
  // Stored before selection, because SelectCard_TypeA may replace it with a finer kind. A failed
  // selection sets it back to 0.
  Put(g_nCardDetected, t);
  unsigned char id[128] = {0};
  int len = 0;
  int r = 0;
  switch (t) {
    case 1: r = SelectCard_TypeA(id, &len); break;
    case 2: r = SelectCard_TypeB(id, &len); break;
    case 4: r = SelectCard_Innovatron(id, &len); break;
    case 255:
      Put(g_nCardDetected, 0);
      return KVNFC_COLLISION;
    // Kinds outside 1, 2 and 4 also end here, so a mask of 1 | 8 that finds an SRT512 card reports
    // not found.
    default:
      Put(g_nCardDetected, 0);
      return KVNFC_NOT_FOUND;
  }
  if (r != 0) Put(g_nCardDetected, 0);
  return r;
}

KVNfcResult KVLNfc_RCTIF_Transceive(const uint8_t* cmd, unsigned cmdLen, uint8_t* resp, int respCap,
                                    unsigned* respLen) {
  // Relies on the kind left by an earlier poll or detection, and that kind picks the route: APDU
  // exchange for types A and B, COM_R frames for Innovatron.
  const int type = Get(g_nCardDetected);
  if (type == 0) return KVNFC_NO_CARD;
  if ((type & (1 | 2 | 4)) == 0) return KVNFC_WRONG_TYPE;
  if (cmd == nullptr || resp == nullptr || respCap <= 0 || respLen == nullptr) return KVNFC_BAD_ARGUMENT;
  if ((type & (1 | 2)) != 0) {
    // An empty command is refused by the device layer (status 1, -1).
    if (cmdLen > 1024 || respCap > 1024) return KVNFC_BAD_ARGUMENT;
    uint16_t n = static_cast<uint16_t>(respCap);
    const int r = KVNfc_MapStatus(KVNfcHal_ExchangeAPDU(cmd, static_cast<uint16_t>(cmdLen), resp, &n));
    if (r == 0) *respLen = n;
    return r;
  }
  unsigned n = static_cast<unsigned>(respCap);
  // This route takes at most 255 command bytes, and the carrier may be off afterwards if the card
  // returned one of the status words ComR looks for.
  const int r = KVLNfc_Innovatron_COMR(cmd, cmdLen, resp, &n);
  if (r == 0) *respLen = n;
  return r;
}

void applyECP(void) {
  pthread_mutex_lock(&g_mutex);
  std::memset(g_vasupProtocol, 0, sizeof(g_vasupProtocol));
  // Byte 1 is the payload length. With zero the flag in byte 22 stays 0 and polling sends no such
  // frame.
  if (g_ecpConfigration[1] != 0) {
    std::memcpy(g_vasupProtocol, g_ecpConfigration, 2u + g_ecpConfigration[1]);
    g_vasupProtocol[22] = 1;
  }
  pthread_mutex_unlock(&g_mutex);
}

void clearECP(void) {
  pthread_mutex_lock(&g_mutex);
  std::memset(g_vasupProtocol, 0, sizeof(g_vasupProtocol));
  // Without this a later applyECP would switch the frame on again from the old settings.
  std::memset(g_ecpConfigration, 0, sizeof(g_ecpConfigration));
  pthread_mutex_unlock(&g_mutex);
}

KVNfcResult send_VASUP_B(void) {
  if (g_vasupProtocol[22] != 1) return 0;
  KVNfcHal_SetTagType(0x01);
  uint8_t reply[256] = {0};
  uint16_t n = sizeof(reply);
  // The payload occupies bytes 2 to 21, just before the flag in byte 22. A length of 30 is cut to
  // 20, which keeps the flag out of the frame.
  const unsigned len = g_vasupProtocol[1] <= 20 ? g_vasupProtocol[1] : 20;
  return KVNfc_MapStatus(KVNfcHal_RawTransceiveB(g_vasupProtocol + 2, static_cast<uint16_t>(len), reply, &n));
}

}  // extern "C"

// Sealed messages between apps: encrypted and authenticated with keys of
// the receiver that never leave the kernel, numbered per sender-receiver
// pair so that a message opens once.
#include <cstring>

#include "secure/kernel/core/app.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

namespace {

// Message layout: sender name at 0, receiver name at 32, counter block at 64, message number at
// 80, payload at 88, then a 32-byte tag. Everything but the payload adds up to 88 + 32 = 120
// bytes.
constexpr uint32_t kOverhead = 120;
constexpr uint32_t kPairs = 20;

// Holds the last number given out and the last one accepted for one direction between two apps.
// Sender and receiver both 0 mark a free slot.
struct pair {
  int32_t sender, receiver, sent, accepted;
};
pair g_pairs[kPairs] = {};

uint32_t fail(uint32_t code) {
  zazez_log(5, "(%x)", code);
  return code;
}

// The loaded app thread with this name (shorter than 32 characters).
zazez_thread *app_by_name(const char *name, size_t len) {
  if (len == 0 || len >= 32) return nullptr;
  for (zazez_thread *t = zazez_thread_list_first(); t != nullptr; t = t->list_next) {
    // Equal lengths are required as well, so a name that is only the beginning of another does not
    // match it.
    if (t->app_ctx != nullptr && strnlen(t->name, ZAZEZ_THREAD_NAME_LEN) == len && std::memcmp(t->name, name, len) == 0) {
      return t;
    }
  }
  return nullptr;
}

pair *find_pair(int32_t s, int32_t r) {
  for (pair &p : g_pairs) {
    // The last condition keeps a search for 0 and 0 from returning a free slot.
    if (p.sender == s && p.receiver == r && (s != 0 || r != 0)) return &p;
  }
  return nullptr;
}

// AES-128-CTR over the payload in place.
uint32_t crypt(const zazez_thread *receiver, uint8_t *msg, uint32_t n, bool encrypt) {
  zazez_cipher_ctx *c = nullptr;
  if (zazez_cipher_init(0, &c) != 0 || c == nullptr) return fail(0xFF000FF8);
  const uint32_t mode = 2;
  uint32_t rc = 0;
  int32_t e = zazez_cipher_set_param(c, 0, receiver->seal_key, 16);
  if (e != 0) rc = 0xFF000FE8;
  if (rc == 0 && (e = zazez_cipher_set_param(c, 2, &mode, 4)) != 0) rc = 0xFF000FE7;
  if (rc == 0 && (e = zazez_cipher_set_param(c, 1, msg + 64, 16)) != 0) rc = 0xFF000FE6;
  if (rc != 0) {
    zazez_log(5, "(%x %lx)", rc, static_cast<unsigned long>(static_cast<int64_t>(e)));
    zazez_cipher_free_ctx(c);
    return fail(0xFF000FF7);
  }
  // Counter mode keeps the length, so an output length other than n counts as a failure.
  uint32_t out = n;
  e = encrypt ? zazez_cipher_encrypt(c, msg + 88, n, msg + 88, &out) : zazez_cipher_decrypt(c, msg + 88, n, msg + 88, &out);
  zazez_cipher_free_ctx(c);
  return e != 0 || out != n ? fail(0xFF000FF6) : 0;
}

}  // namespace

// Frees each slot the app takes part in, in either direction. A later message between the same
// keys starts again at number 1.
void sekra_seal_clear_pairs(int32_t key) {
  if (key == 0) return;
  for (pair &p : g_pairs) {
    if (p.sender == key || p.receiver == key) p = {};
  }
}

uint32_t sekra_sys_seal_data(const char *receiver_name, const uint8_t *payload, uint32_t n, uint8_t *out,
                             uint32_t *out_len) {
  // Keeps n + 120 from wrapping, which would let the next size check pass with a short output
  // buffer.
  if (n > 0xFFFFFFFFu - kOverhead) return fail(0xFF000FEC);
  if (*out_len < n + kOverhead) return fail(0xFF000FFD);
  if (n == 0) return fail(0xFF000FFE);
  const size_t rlen = strnlen(receiver_name, 36);
  zazez_thread *rx = app_by_name(receiver_name, rlen);
  if (rx == nullptr) return fail(0xFF000FFC);
  zazez_thread *me = zazez_thread_current();
  pair *p = find_pair(me->app_key, rx->app_key);
  if (p != nullptr) {
    if (p->sent == -1) return fail(0xFF000FEE);
    // The number is used up even if a later step fails. The resulting gap does no harm, since the
    // receiver only asks for a larger number than before.
    ++p->sent;
  } else {
    for (pair &q : g_pairs) {
      if (q.sender == 0 && q.receiver == 0) {
        // Sending starts at 1 and accepting at 0, so the first message already counts as newer.
        q = {me->app_key, rx->app_key, 1, 0};
        p = &q;
        break;
      }
    }
    if (p == nullptr) return fail(0xFF000FF9);
  }
  const uint32_t total = n + kOverhead;
  *out_len = total;
  auto *w = static_cast<uint8_t *>(zazez_malloc(total));
  if (w == nullptr) return fail(0xFF000FED);
  // The zero padding behind the names matters: unsealing compares all 32 bytes of the receiver
  // field.
  std::memset(w, 0, total);
  uint32_t rc = 0;
  const size_t mlen = strnlen(me->name, ZAZEZ_THREAD_NAME_LEN);
  std::memcpy(w + 88, payload, n);
  if (mlen > 31 || rlen > 31) {
    rc = fail(0xFF000FE9);
  } else {
    std::memcpy(w, me->name, mlen);
    std::memcpy(w + 32, receiver_name, rlen);
    const uint64_t number = static_cast<uint32_t>(p->sent);
    std::memcpy(w + 80, &number, 8);
    // A new counter block for each message; repeating one under the same key would repeat the key
    // stream.
    if (zazez_prng_getdata(w + 64, 16) != 16) rc = fail(0xFF000FF4);
  }
  if (rc == 0) rc = crypt(rx, w, n, true);
  // The tag is made after encryption and covers names, counter block, number and encrypted
  // payload. For n = 16 it covers 104 bytes and sits at offset 104 of 136.
  if (rc == 0 && zazez_hmac(2, w, n + 88, rx->seal_mac_key, 32, w + n + 88) != 0) rc = fail(0xFF000FF5);
  if (rc == 0) std::memcpy(out, w, total);
  // The block has held the payload in the clear, so it is wiped before it goes back to the heap.
  std::memset(w, 0, total);
  zazez_free(w);
  return rc;
}

uint32_t sekra_sys_unseal_data(uint8_t *sender_out, const uint8_t *sealed, uint32_t len, uint8_t *out,
                               uint32_t *out_len) {
  if (len <= kOverhead) return fail(0xFF000FEB);
  if (*out_len < len - kOverhead) return fail(0xFF000FFD);
  auto *w = static_cast<uint8_t *>(zazez_malloc(len));
  if (w == nullptr) return fail(0xFF000FED);
  // Works on a private copy, so the bytes that pass the checks are the bytes that get decrypted.
  std::memcpy(w, sealed, len);
  const uint32_t n = len - kOverhead;
  uint32_t rc = 0;
  zazez_thread *me = zazez_thread_current();
  zazez_thread *tx = app_by_name(reinterpret_cast<const char *>(w), strnlen(reinterpret_cast<const char *>(w), 32));
  zazez_thread *rx = app_by_name(reinterpret_cast<const char *>(w + 32), strnlen(reinterpret_cast<const char *>(w + 32), 32));
  char my_name[32] = {};
  std::memcpy(my_name, me->name, strnlen(me->name, 31));
  pair *p = nullptr;
  if (tx == nullptr) {
    rc = fail(0xFF000FF3);
  } else if (rx == nullptr) {
    rc = fail(0xFF000FFC);
  } else if (std::memcmp(w + 32, my_name, 32) != 0 || rx != me) {
    rc = fail(0xFF000FF2);
  } else if ((p = find_pair(tx->app_key, rx->app_key)) == nullptr) {
    rc = fail(0xFF000FF1);
  }
  if (rc == 0) {
    uint8_t mac[32];
    // The tag is checked before the number and the decryption, so an altered message cannot move
    // the accepted number.
    if (zazez_hmac(2, w, n + 88, me->seal_mac_key, 32, mac) != 0) {
      rc = fail(0xFF000FF5);
    } else {
      // Constant-time comparison of the tags.
      uint8_t diff = 0;
      for (int i = 0; i < 32; ++i) diff = static_cast<uint8_t>(diff | (mac[i] ^ w[n + 88 + i]));
      if (diff != 0) rc = fail(0xFF000FF0);
    }
  }
  if (rc == 0) {
    int32_t number = 0;
    std::memcpy(&number, w + 80, 4);
    // Numbers must strictly rise. With 5 accepted, 5 and 3 are refused; taking 8 next also rules
    // out 6 and 7.
    if (number <= p->accepted) {
      rc = fail(0xFF000FEF);
    } else {
      p->accepted = number;
    }
  }
  if (rc == 0) rc = crypt(me, w, n, false);
  if (rc == 0) {
    // The caller's buffers are written only after every check and the decryption have succeeded.
    std::memcpy(out, w + 88, n);
    *out_len = n;
    std::memcpy(sender_out, w, 32);
  }
  std::memset(w, 0, len);
  zazez_free(w);
  return rc;
}

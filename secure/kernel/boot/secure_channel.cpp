// The secure channel between secure apps and the three fixed peers: a key
// record per peer in the page the peer shares, filled with fresh keys at
// cold boot; messages encrypted with AES-128 in counter mode and
// authenticated with HMAC-SHA256, numbered so that a replay is refused.
#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/secure_channel.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/port/port.h"

namespace {

// Indexed by peer number. Slot 0 is a filler, because record_of refuses peer 0 before the table is
// read.
constexpr uint64_t kPeerPage[4] = {0, 0x866FD000, 0x866FE000, 0x866FF000};
constexpr uint32_t kPage = 4096;
// Offsets in a record, as the code uses them: tag at 0, cipher key at 4, MAC key at 36, the lowest
// sequence number accepted from the peer at 72 and the next number to send at 76.
constexpr uint32_t kRecordBytes = 136;
constexpr uint8_t kTag[4] = {'n', 'h', 'c', 's'};
constexpr uint8_t kFormat[4] = {1, 0, 2, 1};

// One starting counter block per peer. The count sits in the last four bytes; the other twelve
// stay zero.
uint8_t g_counter[4][16];
uint8_t g_initialised = 0;
uint8_t *g_current = nullptr;
uint32_t g_lock = 0;  // the two operations share the current record and counters

void log4(uint32_t level, uint32_t code, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0) {
  zazez_log(level, "(%x %lx %lx %lx)", code, static_cast<unsigned long>(a), static_cast<unsigned long>(b),
            static_cast<unsigned long>(c));
}

uint8_t *record_of(uint32_t peer) {
  if (peer == 0 || peer > 3) return nullptr;
  return static_cast<uint8_t *>(zazez_port_phys_ptr(kPeerPage[peer], kPage));
}

uint32_t le32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t counter_of(uint32_t peer) {
  uint32_t v = 0;
  std::memcpy(&v, g_counter[peer] + 12, 4);
  return v;
}
void set_counter(uint32_t peer, uint32_t v) { std::memcpy(g_counter[peer] + 12, &v, 4); }

// AES-128-CTR with the record's cipher key: 0 or -1.
int32_t cipher(const uint8_t *rec, bool encrypt, const uint8_t *iv, const void *in, uint32_t len, void *out,
               uint32_t *out_len) {
  zazez_cipher_ctx *ctx = nullptr;
  if (zazez_cipher_init(0, &ctx) < 0) {
    log4(3, 0x0D000003);
    return -1;
  }
  // Parameter 2 takes the mode, 0 the key and 1 the starting counter block. The key is the first
  // 16 of the 32 random bytes stored at offset 4.
  const uint32_t mode = 2;
  int32_t rc = 0;
  if (zazez_cipher_set_param(ctx, 2, &mode, 4) != 0) {
    log4(3, 0x0D000004);
    rc = -1;
  } else if (zazez_cipher_set_param(ctx, 0, rec + 4, 16) != 0) {
    log4(3, 0x0D000005);
    rc = -1;
  } else if (zazez_cipher_set_param(ctx, 1, iv, 16) != 0) {
    log4(3, 0x0D000006);
    rc = -1;
  } else if (encrypt ? zazez_cipher_encrypt(ctx, in, len, out, out_len) != 0
                     : zazez_cipher_decrypt(ctx, in, len, out, out_len) != 0) {
    log4(3, encrypt ? 0x0D000007 : 0x0D000008);
    rc = -1;
  }
  // Failures above set rc rather than return, so a context that was created is freed on each path.
  zazez_cipher_free_ctx(ctx);
  return rc;
}

int32_t mac(const uint8_t *rec, const uint8_t *data, uint32_t len, uint8_t out[32]) {
  if (zazez_hmac(2, data, len, rec + 36, 32, out) != 0) return -1;
  return 0;
}

// Scoped hold on g_lock for wrap and unwrap, which have many early returns. g_current is cleared
// before the lock is released; the other way round, it could wipe the record that the next holder
// had just selected.
struct guard {
  guard() { zazez_spin_lock(&g_lock); }
  ~guard() {
    g_current = nullptr;
    zazez_spin_unlock(&g_lock);
  }
};

}  // namespace

int32_t zazez_secure_channel_init() {
  if ((g_initialised & 1) != 0) {
    log4(5, 0x0D00002F);
    return -13;
  }
  for (uint32_t peer = 1; peer <= 3; ++peer) std::memset(record_of(peer), 0, kPage);
  int32_t status = 0;
  for (uint32_t peer = 1; peer <= 3 && status == 0; ++peer) {
    uint8_t *rec = record_of(peer);
    zazez_dcache_inval_region(kPeerPage[peer], kRecordBytes);
    std::memcpy(rec, kTag, 4);
    if (zazez_prng_getdata(rec + 4, 32) != 32) {
      log4(3, 0x0D000019);
      status = -1;
      break;
    }
    if (zazez_prng_getdata(rec + 36, 32) != 32) {
      log4(3, 0x0D00001A);
      status = -1;
      break;
    }
    // Zeroes the block with both sequence numbers, so numbering starts at 0 in each direction.
    std::memset(rec + 68, 0, 16);
    std::memset(g_counter[peer], 0, 4);
    set_counter(peer, 0);
    g_initialised |= 1;
  }
  log4(5, 0x0D000030, static_cast<uint64_t>(static_cast<int64_t>(status)));
  return status;
}

// Lays out header (16 bytes), counter block (16), ciphertext and MAC (32). For a 100-byte message
// the body is 116, the MAC starts at 132 and *out_length becomes 164. Returns 0, -1 for a refusal
// or failure, or 1 when a length or the counter would overflow.
int32_t zazez_secure_channel_wrap(uint32_t peer, uint64_t tag, const void *msg, uint32_t length, void *out_ptr,
                                  uint32_t *out_length) {
  if (peer >= 4) {
    log4(3, 0x0D00001B, peer);
    return -1;
  }
  if (msg == nullptr || length == 0 || out_ptr == nullptr || out_length == nullptr) {
    log4(3, 0x0D00001C);
    return -1;
  }
  // Keeps length + 100 from wrapping: the longest accepted length, 0xFFFFFF9A, gives 0xFFFFFFFE. A
  // wrapped sum would be small and pass the room check below.
  if (length >= 0xFFFFFF9Bu) {
    log4(3, 0x0D00001D);
    return 1;
  }
  if (*out_length < length + 100) {
    log4(3, 0x0D00001E);
    return -1;
  }
  guard g;
  if ((g_initialised & 1) == 0) {
    log4(3, 0x0D00001F);
    return -1;
  }
  g_current = record_of(peer);
  if (g_current == nullptr) {
    log4(3, 0x0D000022);
    return -1;
  }
  if (std::memcmp(g_current, kTag, 4) != 0) {
    log4(3, 0x0D000020);
    return -1;
  }
  uint8_t *out = static_cast<uint8_t *>(out_ptr);
  int32_t status = 0;
  uint32_t produced = *out_length - 32;
  std::memcpy(out + 16, g_counter[peer], 16);
  if (cipher(g_current, true, g_counter[peer], msg, length, out + 32, &produced) != 0) {
    log4(3, 0x0D000025);
    status = -1;
  } else {
    const uint32_t body = produced + 16;
    out[0] = 0;
    out[1] = static_cast<uint8_t>(peer);
    out[2] = static_cast<uint8_t>(tag);
    out[3] = 0;
    std::memcpy(out + 4, kFormat, 4);
    const uint32_t seq = le32(g_current + 76);
    put_le32(out + 8, seq);
    put_le32(out + 12, body);
    // Runs once the header is complete, because the MAC spans header, counter block and
    // ciphertext, 16 + body bytes.
    if (mac(g_current, out, 16 + body, out + 16 + body) != 0) {
      log4(3, 0x0D000009);
      log4(3, 0x0D000026);
      status = -1;
    } else {
      *out_length = body + 48;
      // The number is used up only when the message is sealed; a failed cipher or MAC leaves it
      // for the next call.
      put_le32(g_current + 76, seq + 1);
      const uint32_t counter = counter_of(peer);
      // Asks whether counter + length / 16 + 2 would pass 0xFFFFFFFF, rearranged so that the test
      // itself cannot wrap. A 40-byte message moves the counter by 40 / 16 + 2 = 4.
      if (counter > 0xFFFFFFFDu - length / 16) {
        log4(3, 0x0D000027, counter);
        status = 1;
      } else {
        set_counter(peer, counter + length / 16 + 2);
      }
    }
  }
  log4(5, 0x0D000031, static_cast<uint64_t>(static_cast<int64_t>(status)));
  return status;
}

// The order matters: private copy, header, MAC, sequence number, decryption. The record is not
// changed until the MAC has matched. *out_length brings in the room, which must cover the whole
// message although the plaintext is 64 bytes shorter, and takes back the plaintext length.
int32_t zazez_secure_channel_unwrap(uint32_t peer, uint64_t tag, const void *msg, uint32_t length, void *out,
                                    uint32_t *out_length) {
  if (peer >= 4) {
    log4(3, 0x0D00001B, peer);
    return -1;
  }
  if (msg == nullptr || out == nullptr || out_length == nullptr || length <= 15) {
    log4(3, 0x0D00001C);
    return -1;
  }
  if (*out_length < length) {
    log4(3, 0x0D00001E);
    return -1;
  }
  guard g;
  if ((g_initialised & 1) == 0) {
    log4(3, 0x0D00001F);
    return -1;
  }
  g_current = record_of(peer);
  if (g_current == nullptr) {
    log4(3, 0x0D000022);
    return -1;
  }
  if (std::memcmp(g_current, kTag, 4) != 0) {
    log4(3, 0x0D00002A);
    return -1;
  }
  uint8_t *copy = static_cast<uint8_t *>(zazez_malloc(length));
  if (copy == nullptr) {
    log4(3, 0x07000127);
    return 15;
  }
  // From here on only the copy is read, so a caller that rewrites msg, or an out that overlaps it,
  // cannot change bytes already checked.
  std::memcpy(copy, msg, length);
  int32_t status = 0;
  const uint32_t body = le32(copy + 12);
  // Header: from a peer to the kernel, the caller's tag, this format, and
  // a body that holds at least its counter block and fills the message.
  if (copy[0] < 1 || copy[0] > 3) {
    log4(3, 0x0D00000B, copy[0]);
    status = -1;
  } else if (copy[1] != 0) {
    log4(3, 0x0D00000C, copy[1]);
    status = -1;
  } else if (copy[2] != static_cast<uint8_t>(tag)) {
    log4(3, 0x0D00000D, static_cast<uint8_t>(tag));
    status = -1;
  } else if (copy[4] != 1) {
    log4(3, 0x0D00000E);
    status = -1;
  } else if (copy[5] != 0) {
    log4(3, 0x0D00000F);
    status = -1;
  } else if (copy[6] != 2) {
    log4(3, 0x0D000010);
    status = -1;
  } else if (copy[7] != 1) {
    log4(3, 0x0D000011, copy[3]);
    status = -1;
  } else if (length != uint64_t{body} + 48) {
    // The sum is taken in 64 bits, since a body near 2^32 would wrap a 32-bit sum to a small
    // number that could equal length.
    log4(3, 0x0D000012, length, uint64_t{body} + 48);
    status = -1;
  } else if (body >= 0xFFFFFFD0u) {
    log4(3, 0x0D000013);
    status = 1;
  } else if (body < 16) {
    log4(3, 0x0D000012, length, body);
    status = -1;
  }
  if (status != 0) {
    log4(3, 0x0D00002B);
  } else {
    uint8_t expect[32];
    if (mac(g_current, copy, body + 16, expect) != 0) {
      log4(3, 0x0D000014);
      log4(3, 0x0D00002C);
      status = -1;
    } else {
      uint8_t diff = 0;
      // Differences are gathered over the full 32 bytes, so the time taken does not show where the
      // first mismatch lies.
      for (uint32_t i = 0; i < 32; ++i) diff |= static_cast<uint8_t>(expect[i] ^ copy[16 + body + i]);
      if (diff != 0) {
        log4(3, 0x0D000015);
        log4(3, 0x0D00002C);
        status = -1;
      }
    }
  }
  if (status == 0) {
    // Tested after the MAC, so a forged number cannot move the limit. Gaps are accepted: with a
    // limit of 5, number 4 is refused, while 9 passes and makes the limit 10. 0xFFFFFFFF is
    // refused because its successor would wrap to 0.
    const uint32_t s = le32(copy + 8);
    if (s == 0xFFFFFFFFu || s < le32(g_current + 72)) {
      log4(3, 0x0D00002D);
      status = -1;
    } else {
      put_le32(g_current + 72, s + 1);
    }
  }
  if (status == 0) {
    uint32_t produced = *out_length;
    if (cipher(g_current, false, copy + 16, copy + 32, body - 16, out, &produced) != 0) {
      log4(3, 0x0D00002E);
      status = -1;
    } else {
      *out_length = produced;
    }
  }
  std::memset(copy, 0, length);
  zazez_free(copy);
  log4(5, 0x0D000032, static_cast<uint64_t>(static_cast<int64_t>(status)));
  return status;
}

// Leaves the shared pages as they are; init clears those. The lock is zeroed without being taken,
// so no wrap or unwrap may be running.
void zazez_secure_channel_reset() {
  std::memset(g_counter, 0, sizeof(g_counter));
  g_initialised = 0;
  g_current = nullptr;
  g_lock = 0;
}

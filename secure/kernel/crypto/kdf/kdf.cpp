// Key derivation: SP 800-108 counter mode with AES-CMAC (SP 800-38B) as the
// PRF, keyed with a caller's AES key or the engine's hardware key. The CMAC
// runs here around single-block AES encryptions done by the engine.
#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/port/port.h"

namespace {

// Cached values are single bits, 0 or 1, so this can never be mistaken for one.
constexpr uint32_t kKdfUnread = 0xFFFFFFFFu;
uint32_t g_kdf_key_fuse_clear = kKdfUnread;
uint32_t g_kdf_key_state = kKdfUnread;

// Holds the key and its two CMAC subkeys for one derivation. The key pointer may refer to the copy
// inside the same record, so the record must not be copied or moved once that is set.
struct kdf_key_record {
  const uint8_t *key;  // null: hardware key
  uint32_t key_len;
  uint8_t copy[32];
  uint8_t k1[16];
  uint8_t k2[16];
};

// The CMAC state of one derived block.
struct zazez_kdf_cmac {
  // The count is the number of bytes pending in m, 0 to 16; x is the chaining value and must start
  // as zeros.
  kdf_key_record *key;
  uint32_t count;
  uint8_t x[16];
  uint8_t m[16];
};

// Adding zero never wraps, so empty buffers pass, null ones included. A nonempty buffer ending
// exactly at the top of the address space counts as wrapping.
bool kdf_wraps(const void *p, uint32_t n) {
  const uint64_t a = ce_addr(p);
  return a + n < a;
}

// Two buffers that share a byte (empty ones share none). Compared by
// distances, without computing either end.
bool kdf_overlap(const void *p, uint32_t n, const void *q, uint32_t m) {
  if (p == nullptr || q == nullptr || n == 0 || m == 0) return false;
  const uint64_t a = ce_addr(p), b = ce_addr(q);
  // The distance is compared with the length of the lower buffer: 16 bytes at 0x1000 overlap one
  // at 0x100F (15 < 16) but not one at 0x1010.
  return a <= b ? b - a < n : a - b < m;
}

// CMAC subkey step: the 128-bit string doubled in GF(2^128).
void zazez_kdf_cmac_subkey(uint8_t out[16], const uint8_t in[16]) {
  const uint8_t msb = in[0] >> 7;
  for (int i = 0; i < 15; ++i) out[i] = static_cast<uint8_t>((in[i] << 1) | (in[i + 1] >> 7));
  out[15] = static_cast<uint8_t>(in[15] << 1);
  // The bit shifted out of the top is folded back with the field's reduction constant: 0x80
  // followed by zeros doubles to fifteen zero bytes and 0x87.
  if (msb != 0) out[15] ^= 0x87;
}

uint32_t kdf_block(kdf_key_record *k, const uint8_t in[16], uint8_t out[16]) {
  return zazez_kdf_aes_block(k->key, k->key_len, in, 16, out, 16);
}

uint32_t kdf_cmac_update(zazez_kdf_cmac *s, const uint8_t *data, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // A full block is encrypted only when another byte arrives. After exactly 16 bytes it is still
    // pending, because the last block needs a subkey mixed in by kdf_cmac_final.
    if (s->count == 16) {
      uint8_t t[16];
      for (int j = 0; j < 16; ++j) t[j] = s->x[j] ^ s->m[j];
      const uint32_t rc = kdf_block(s->key, t, s->x);
      ce_wipe(t, sizeof(t));
      if (rc != 0) return rc;
      s->count = 0;
    }
    s->m[s->count++] = data[i];
  }
  return 0;
}

uint32_t kdf_cmac_final(zazez_kdf_cmac *s, uint8_t *out, uint32_t requested) {
  uint8_t t[16];
  // A complete last block takes k1; a shorter or empty one is padded with 0x80 and zeros and takes
  // k2, so padded and unpadded messages cannot give the same input.
  if (s->count == 16) {
    for (int j = 0; j < 16; ++j) t[j] = s->m[j] ^ s->key->k1[j];
  } else {
    std::memset(s->m + s->count, 0, 16 - s->count);
    s->m[s->count] = 0x80;
    for (int j = 0; j < 16; ++j) t[j] = s->m[j] ^ s->key->k2[j];
  }
  for (int j = 0; j < 16; ++j) t[j] ^= s->x[j];
  const uint32_t rc = kdf_block(s->key, t, s->x);
  if (rc == 0) {
    const uint32_t n = requested < 16 ? requested : 16;
    std::memcpy(out, s->x, n);
    if (requested > 16) std::memset(out + 16, 0, requested - 16);
  }
  ce_wipe(t, sizeof(t));
  // The state is spent after this: the null key pointer marks it, and another message needs a
  // freshly zeroed one.
  ce_wipe(s->m, sizeof(s->m));
  ce_wipe(s->x, sizeof(s->x));
  s->key = nullptr;
  return rc;
}

}  // namespace

// Makes the next derivation under secure boot authentication read both registers again.
void zazez_kdf_reset_cache() {
  g_kdf_key_fuse_clear = kKdfUnread;
  g_kdf_key_state = kKdfUnread;
}

int32_t zazez_kdf_put_be32(uint32_t value, uint8_t *buffer, uint32_t n) {
  if (buffer == nullptr || n == 0 || n > 4) return -1;
  // The value must fit: 0x1234 in two bytes gives 12 34, while 0x12345 is refused. Testing n < 4
  // first avoids a shift by 32, which is undefined.
  if (n < 4 && (value >> (8 * n)) != 0) return -1;
  for (uint32_t i = 0; i < n; ++i) buffer[n - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
  return 0;
}

uint32_t zazez_kdf_aes_block(const void *key, uint32_t key_len, const uint8_t *in, uint32_t in_len, uint8_t *out,
                             uint32_t out_cap) {
  if (key_len > 512 || in == nullptr || out == nullptr || in_len != 16 || out_cap < 16 || kdf_wraps(in, in_len) ||
      kdf_wraps(out, out_cap)) {
    return 1;
  }
  // zazez_kdf_core already holds the engine when it gets here, so acquire and release have to
  // nest.
  if (zazez_crypto_engine_acquire() != 0) return 1;
  ce_cipher_handle h = nullptr;
  uint32_t rc = ce_cipher_init(&h, key_len == 16 ? CE_AES128 : CE_AES256);
  if (rc == 0) {
    const uint32_t zero = 0;
    rc = ce_cipher_set_param(h, 2, key, key_len);
    if (rc == 0) rc = ce_cipher_set_param(h, 1, &zero, 4);
    if (rc == 0) rc = ce_cipher_set_param(h, 4, &zero, 4);
    if (rc == 0) {
      alignas(64) uint8_t buf[64];
      std::memcpy(buf, in, 16);
      // Input and output share one aligned buffer, so the engine works in place and the caller's
      // in and out may be the same memory.
      ce_iovec iv{ce_addr(buf), 16};
      ce_iovec ov{ce_addr(buf), 16};
      ce_iovec_list ol{&ov, 1};
      rc = ce_cipher_data(h, &iv, 1, &ol);
      if (rc == 0) std::memcpy(out, buf, 16);
      ce_wipe(buf, sizeof(buf));
    }
    // Runs after any successful init, even if a later step failed. A failed deinit or release
    // turns the result into 1 although out may already be written.
    if (ce_cipher_deinit(&h) != 0) rc = 1;
  }
  if (zazez_crypto_engine_release() != 0) rc = 1;
  return rc == 0 ? 0 : 1;
}

// Derives out_len bytes, 16 per CMAC, each over the block counter, label, a zero byte, context and
// total length in bits. Returns 0, 4 when the key state check refuses, or 1 for any other failure;
// out is meaningful only after 0, since a late failure leaves earlier blocks in it.
uint32_t zazez_kdf_core(const void *key, uint32_t key_len, const void *label, uint32_t label_len,
                        const void *context, uint32_t context_len, void *out, uint32_t out_len) {
  if (zazez_secboot_auth_enabled()) {
    // The registers are mapped and read once, then served from the cache until
    // zazez_kdf_reset_cache.
    if (g_kdf_key_state == kKdfUnread || g_kdf_key_fuse_clear == kKdfUnread) {
      zazez_hw_region_map(1);
      g_kdf_key_state = (zazez_port_mmio_read32(0x000A2080) >> 1) & 1;
      g_kdf_key_fuse_clear = ((zazez_port_mmio_read32(0x000A6020) >> 12) & 1) ^ 1;
      zazez_hw_region_unmap(1);
    }
    // Refuses when bit 1 of the first register is clear and bit 12 of the second is set, even if
    // the caller supplies a key.
    if (g_kdf_key_state == 0 && g_kdf_key_fuse_clear == 0) return 4;
  }
  // Keeps the bit length within 32 bits: 0x1FFFFFFF bytes give 0xFFFFFFF8, one more would wrap to
  // 0.
  if (out_len > 0x1FFFFFFFu) return 1;
  if ((label_len > 0 && label == nullptr) || (context_len > 0 && context == nullptr) ||
      (out_len > 0 && out == nullptr)) {
    return 1;
  }
  if (kdf_wraps(label, label_len) || kdf_wraps(context, context_len) || kdf_wraps(out, out_len)) return 1;
  // A key pointer with no length, or a length the engine cannot take, is an
  // error; only a null key selects the hardware key.
  if (key != nullptr && (key_len != 16 && key_len != 32)) return 1;
  if (key != nullptr && kdf_wraps(key, key_len)) return 1;
  // Each block reads the key, label and context again after the blocks
  // before it were written: an output over any of them would change the
  // inputs of the later blocks.
  if (kdf_overlap(out, out_len, key, key != nullptr ? key_len : 0) || kdf_overlap(out, out_len, label, label_len) ||
      kdf_overlap(out, out_len, context, context_len)) {
    return 1;
  }
  uint8_t l4[4];
  // The length is part of the input to each block, so 16 derived bytes are not the first 16 of a
  // 32-byte derivation with the same inputs.
  zazez_kdf_put_be32(out_len * 8, l4, 4);
  if (zazez_crypto_engine_acquire() != 0) return 1;
  kdf_key_record rec{};
  rec.key = static_cast<const uint8_t *>(key);
  // The hardware key is used as a 32-byte key, whatever length came with the null pointer.
  rec.key_len = key == nullptr ? 32 : key_len;
  if (key != nullptr && key_len != 0 && zazez_oem_kdf_fix_enabled()) {
    std::memcpy(rec.copy, key, key_len > 32 ? 32 : key_len);
    rec.key = rec.copy;
  }
  uint32_t rc = 0;
  uint8_t k0[16] = {};
  const uint8_t zero[16] = {};
  if (kdf_block(&rec, zero, k0) != 0) {
    rc = 1;
  } else {
    // The subkeys come from encrypting a zero block and doubling twice. They depend only on the
    // key, so one computation serves all blocks.
    zazez_kdf_cmac_subkey(rec.k1, k0);
    zazez_kdf_cmac_subkey(rec.k2, rec.k1);
  }
  ce_wipe(k0, sizeof(k0));
  // Rounds up: 40 bytes take three blocks, the last giving 8. Zero bytes take none, and the call
  // succeeds without writing.
  const uint32_t blocks = (out_len + 15) / 16;
  auto *o = static_cast<uint8_t *>(out);
  const uint8_t sep = 0;
  for (uint32_t i = 1; rc == 0 && i <= blocks; ++i) {
    zazez_kdf_cmac s{};
    s.key = &rec;
    uint8_t i4[4];
    zazez_kdf_put_be32(i, i4, 4);
    rc = kdf_cmac_update(&s, i4, 4);
    if (rc == 0) rc = kdf_cmac_update(&s, static_cast<const uint8_t *>(label), label_len);
    if (rc == 0) rc = kdf_cmac_update(&s, &sep, 1);
    if (rc == 0) rc = kdf_cmac_update(&s, static_cast<const uint8_t *>(context), context_len);
    if (rc == 0) rc = kdf_cmac_update(&s, l4, 4);
    const uint32_t n = (i == blocks && out_len % 16 != 0) ? out_len % 16 : 16;
    if (rc == 0) rc = kdf_cmac_final(&s, o + 16 * (i - 1), n);
    ce_wipe(&s, sizeof(s));
  }
  ce_wipe(&rec, sizeof(rec));
  if (zazez_crypto_engine_release() != 0) rc = 1;
  return rc == 0 ? 0 : 1;
}

// With the fix enabled, SHA-256 over key, label and context becomes the 32-byte derivation key.
// Key lengths other than 16 and 32 then work, a null key no longer selects the hardware key, and
// results differ from the direct path for the same inputs.
uint32_t zazez_kdf_prehash(const void *key, uint32_t key_len, const void *label, uint32_t label_len,
                           const void *context, uint32_t context_len, void *out, uint32_t out_len) {
  if (!zazez_kdf_fix_enabled()) {
    return zazez_kdf_core(key, key_len, label, label_len, context, context_len, out, out_len);
  }
  // Without a key the derivation now rests on public strings only: say so.
  if (key == nullptr) zazez_log(3, "(%x)", 0x07000223u);
  ce_hash_handle h = nullptr;
  uint32_t rc = ce_hash_init(&h, CE_HASH_SHA256);
  if (rc != 0) return rc;
  const void *parts[3] = {key, label, context};
  const uint32_t lens[3] = {key_len, label_len, context_len};
  for (int i = 0; i < 3 && rc == 0; ++i) {
    if (parts[i] == nullptr) continue;
    ce_iovec v{ce_addr(parts[i]), lens[i]};
    rc = ce_hash_update(h, &v, 1);
  }
  uint8_t digest[32];
  ce_iovec dv{ce_addr(digest), 32};
  ce_iovec_list dl{&dv, 1};
  if (rc == 0) rc = ce_hash_final(h, &dl);
  // Released on success and failure alike, before the digest is used as a key.
  ce_hash_deinit(&h);
  if (rc == 0) rc = zazez_kdf_core(digest, 32, label, label_len, context, context_len, out, out_len);
  ce_wipe(digest, sizeof(digest));
  return rc;
}

// Goes straight to the core, so the key must be 16 or 32 bytes or null, whatever the fix setting.
// The core's codes 1 and 4 both become -1.
int32_t zazez_kdf(const void *key, uint32_t key_len, const void *label, uint32_t label_len, const void *context,
                  uint32_t context_len, void *out, uint32_t out_len) {
  return zazez_kdf_core(key, key_len, label, label_len, context, context_len, out, out_len) == 0 ? 0 : -1;
}

// The variant that follows the fix setting; the inline crypto slot keys are derived through it, so
// changing its path changes those keys.
int32_t zazez_kdf_ext(const void *key, uint32_t key_len, const void *label, uint32_t label_len,
                      const void *context, uint32_t context_len, void *out, uint32_t out_len) {
  return zazez_kdf_prehash(key, key_len, label, label_len, context, context_len, out, out_len) == 0 ? 0 : -1;
}

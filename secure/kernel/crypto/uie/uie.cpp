/*
 * Turns an image's encryption header into a context holding unwrapped image keys, then decrypts
 * marked segments in place with them. The fuse key is read first and handed with the header to
 * uie_init_context, which copies the header, tests its layout and unwraps one key per block. Later
 * segment calls work from that copy: the segment number selects a bit in a block's map and also
 * enters the IV. uie_free_context ends a context's life and overwrites the keys before the memory
 * goes back to the heap.
 */
#include "secure/kernel/crypto/uie/uie.h"

#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/crypto/ce/ce_api.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/port/port.h"

namespace {

// The first key block follows a 16-byte prefix. The second starts at 16 + 192 = 208 and ends at
// 400, which is exactly UIE_HEADER_SIZE.
constexpr uint32_t kBlock1 = 16, kBlock2 = 208;

uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

bool all_zero(const uint8_t *p, uint32_t n) {
  uint8_t acc = 0;
  for (uint32_t i = 0; i < n; ++i) acc |= p[i];
  return acc == 0;
}

// The writes are volatile because nothing reads the buffer afterwards; the compiler could drop a
// plain memset there and leave key bytes on the stack.
void wipe(void *p, size_t n) {
  volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}
void fill_ff(void *p, size_t n) {
  volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0xFF;
}

// Whether the fuse regions are mapped by this code (the fuse-key and
// feature reads bracket their accesses with it).
bool g_fuses_mapped = false;

// The instance that finds the flag clear maps both regions and is the one that unmaps them, in
// reverse order. An instance created inside that scope sees the flag set and does nothing, so the
// outer reads keep their mapping.
struct fuse_map {
  bool mine;
  fuse_map() : mine(!g_fuses_mapped) {
    if (mine) {
      zazez_hw_region_map(2);
      zazez_hw_region_map(3);
      g_fuses_mapped = true;
    }
  }
  ~fuse_map() {
    if (mine) {
      zazez_hw_region_unmap(3);
      zazez_hw_region_unmap(2);
      g_fuses_mapped = false;
    }
  }
};

// Lowest set bits an image-type set may have.
bool image_type_ok(uint32_t set) {
  // Zero has to be refused before __builtin_ctz, whose result is undefined for it. Further set
  // bits are not examined: 0x90 has bits 4 and 7 and passes because of bit 4.
  if (set == 0) return false;
  const uint32_t low = static_cast<uint32_t>(__builtin_ctz(set));
  static constexpr uint32_t kAllowed[] = {0, 4, 7, 9, 10, 12, 13, 14, 15, 18, 20, 21, 22, 24};
  for (uint32_t a : kAllowed) {
    if (a == low) return true;
  }
  return false;
}

// The CCM flags byte 0x79 is 0x40 for associated data, 0x38 for a 16-byte tag and 1 for a two-byte
// length field. That leaves 13 nonce bytes from b[1], and the last two bytes hold the payload
// length 16. uie_ccm_decrypt passes the same sizes to the engine.
bool ccm_first_block_ok(const uint8_t *b) { return b[0] == 0x79 && b[14] == 0 && b[15] == 16; }

// Every rule of the key block.
bool key_block_ok(const uint8_t *k) {
  if (std::memcmp(k, "EIUZ", 4) != 0 || get16(k + 4) != UIE_KEY_BLOCK_SIZE || k[6] != 1 || k[7] != 1 || k[8] != 0 ||
      k[9] > 2 || !all_zero(k + 10, 6)) {
    return false;
  }
  // The 32 bytes from offset 32, and likewise those from 112, are the associated data in
  // unwrap_block, so the type set and the segment map enter the tag calculation.
  if (!ccm_first_block_ok(k + 16) || k[32] != 0 || k[33] != 32 || !all_zero(k + 34, 2) || get16(k + 36) != UIE_FORMAT_ID ||
      k[38] != 3 || k[39] != 0 || !image_type_ok(get32(k + 40)) || !all_zero(k + 44, 20)) {
    return false;
  }
  if (!ccm_first_block_ok(k + 96) || k[112] != 0 || k[113] != 32 || !all_zero(k + 114, 2) || k[116] != 1 ||
      k[117] != 1 || !all_zero(k + 118, 6) || k[124] > 1 || !all_zero(k + 126, 2)) {
    return false;
  }
  // With k[124] at 0 the four words at 128 are a segment map and k[125] must equal its number of
  // set bits: a map of segments 0, 2 and 5 needs 3. With 1 neither is consulted.
  if (k[124] == 0) {
    uint32_t bits = 0;
    for (uint32_t w = 0; w < 4; ++w) bits += static_cast<uint32_t>(__builtin_popcount(get32(k + 128 + 4 * w)));
    if (bits != k[125]) return false;
  }
  return true;
}

// The image key of one block: the intermediate key under the fuse key, then
// the image key under the intermediate key.
bool unwrap_block(const uint8_t *k, const uint8_t *fuse_key, uint8_t image_key[16]) {
  uint8_t mid[16];
  // The nonces start at k + 17 and k + 97, just past each flags byte. The && keeps an unset
  // intermediate key from being used when the first unwrap fails.
  const bool ok = uie_ccm_decrypt(fuse_key, 16, k + 17, k + 32, k + 64, k + 80, mid) == 0 &&
                  uie_ccm_decrypt(mid, 16, k + 97, k + 112, k + 144, k + 160, image_key) == 0;
  fill_ff(mid, sizeof(mid));
  return ok;
}

bool marks(const uint8_t *k, uint32_t segment) {
  if (segment >= 128) return false;
  if (k[124] == 1) return true;
  // Segment 37 is bit 5 of word 1, at k + 132. The limit of 128 keeps the read inside the 16 map
  // bytes.
  return ((get32(k + 128 + 4 * (segment / 32)) >> (segment % 32)) & 1) != 0;
}

uint32_t uie_decrypt_with_key(const uint8_t key[16], const uint8_t *block, uint32_t segment, uint8_t *data,
                          uint32_t length, uint8_t *digest) {
  uint8_t seed[20], h[32];
  // The IV is the second half of a SHA-256 over the block's last 16 bytes, three zeros and the
  // segment number. A number below 128 fits one byte, so segments under the same block get
  // different seeds.
  std::memcpy(seed, block + 176, 16);
  seed[16] = seed[17] = seed[18] = 0;
  seed[19] = static_cast<uint8_t>(segment);
  if (zazez_hash(3, seed, 20, h, 32) != 0) return UIE_IV_FAILED;
  ce_cipher_handle c = nullptr;
  if (ce_cipher_init(&c, CE_AES128) != 0) return UIE_DECRYPT_FAILED;
  const uint32_t dir = 1, mode = CE_MODE_CBC_ANY;
  bool ok = ce_cipher_set_param(c, 2, key, 16) == 0 && ce_cipher_set_param(c, 4, &mode, 4) == 0 &&
            ce_cipher_set_param(c, 1, &dir, 4) == 0 && ce_cipher_set_param(c, 3, h + 16, 16) == 0;
  ce_iovec in{ce_addr(data), length};
  ce_iovec out{ce_addr(data), length};
  ce_iovec_list ol{&out, 1};
  if (ok && digest == nullptr) {
    ok = ce_cipher_data(c, &in, 1, &ol) == 0;
  } else if (ok) {
    ce_hash_handle hh = nullptr;
    ok = ce_hash_init(&hh, CE_HASH_SHA256) == 0 && ce_cipher_hash_data(c, hh, &in, 1, &ol, digest, 32) == 0;
    if (hh != nullptr) ce_hash_deinit(&hh);
  }
  ce_cipher_deinit(&c);
  return ok ? UIE_OK : UIE_DECRYPT_FAILED;
}

}  // namespace

uint32_t uie_ccm_decrypt(const uint8_t *key, uint32_t key_len, const uint8_t nonce[13], const uint8_t aad[32],
                         const uint8_t in[16], const uint8_t tag[16], uint8_t out[16]) {
  // The engine takes [associated-data length][associated data][ciphertext][tag].
  uint8_t io[2 + 32 + 16 + 16], res[sizeof(io)];
  io[0] = 0;
  io[1] = 32;
  std::memcpy(io + 2, aad, 32);
  std::memcpy(io + 34, in, 16);
  std::memcpy(io + 50, tag, 16);
  ce_cipher_handle c = nullptr;
  if (ce_cipher_init(&c, key_len == 32 ? CE_AES256 : CE_AES128) != 0) return 1;
  const uint32_t mode = CE_MODE_CCM, dir = 1, aad_len = 32, payload = 16, tag_len = 16;
  ce_iovec iv{ce_addr(io), sizeof(io)};
  ce_iovec ov{ce_addr(res), sizeof(res)};
  ce_iovec_list ol{&ov, 1};
  const bool ok = ce_cipher_set_param(c, 2, key, key_len) == 0 && ce_cipher_set_param(c, 4, &mode, 4) == 0 &&
                  ce_cipher_set_param(c, 1, &dir, 4) == 0 && ce_cipher_set_param(c, 5, nonce, 13) == 0 &&
                  ce_cipher_set_param(c, 8, &payload, 4) == 0 && ce_cipher_set_param(c, 9, &tag_len, 4) == 0 &&
                  ce_cipher_set_param(c, 16, &aad_len, 4) == 0 && ce_cipher_data(c, &iv, 1, &ol) == 0;
  ce_cipher_deinit(&c);
  // The plaintext is taken from offset 34, where the ciphertext stood in the input (2 length bytes
  // + 32 associated). The caller's buffer is written only on success.
  if (ok) std::memcpy(out, res + 34, 16);
  wipe(res, sizeof(res));
  return ok ? 0 : 1;
}

bool uie_is_image_encrypted(const uint8_t *header) {
  if (header == nullptr) return false;
  uint32_t feature = 0;
  {
    fuse_map m;
    feature = zazez_port_mmio_read32(0x000A6020);
  }
  return (feature >> 31) != 0 && std::memcmp(header, "ISMZ", 4) == 0;
}

uint32_t uie_read_fuse_key(uint8_t *key, uint32_t size) {
  if (key == nullptr || size != 16) return UIE_BAD_ARG;
  fuse_map m;
  uint32_t first = 0xA4420, second = 0xA4430;
  const uint32_t mrc = zazez_port_mmio_read32(0xA4144) >> 24;
  if (mrc != 0) {
    zazez_log(3, "UIE mrc_index: %d", static_cast<int>(mrc));
    first = 0xA4438;
    second = 0xA4448;
  } else {
    zazez_log(3, "UIE no mrc_index support");
  }
  uint8_t a[16], b[8];
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t w = zazez_port_mmio_read32(first + 4 * i);
    std::memcpy(a + 4 * i, &w, 4);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t w = zazez_port_mmio_read32(second + 4 * i);
    std::memcpy(b + 4 * i, &w, 4);
  }
  // Bytes 7 and 15 of the first range are left out, so the key is 7 + 7 bytes from it plus 2 from
  // the second range.
  std::memcpy(key, a, 7);
  std::memcpy(key + 7, a + 8, 7);
  std::memcpy(key + 14, b, 2);
  wipe(a, sizeof(a));
  wipe(b, sizeof(b));
  return UIE_OK;
}

uie_context *uie_init_context(const uint8_t *header, const uint8_t *fuse_key, uint32_t key_size) {
  if (header == nullptr || fuse_key == nullptr || key_size != 16) return nullptr;
  auto *c = static_cast<uie_context *>(zazez_malloc(sizeof(uie_context)));
  if (c == nullptr) return nullptr;
  std::memset(c->key1, 0, 16);
  std::memset(c->key2, 0, 16);
  c->format_id = UIE_FORMAT_ID;
  // All checks and later segment calls read this copy, so a caller may change or release its
  // header afterwards.
  std::memcpy(c->header, header, UIE_HEADER_SIZE);
  const uint8_t *h = c->header;
  const uint8_t version = h[4];
  bool ok = std::memcmp(h, "ISMZ", 4) == 0 && (version == 1 || version == 2) && all_zero(h + 5, 3) &&
            get16(h + 8) != 0 && get16(h + 10) == UIE_FORMAT_ID && key_block_ok(h + kBlock1);
  if (ok && version == 2) ok = get16(h + 12) != 0 && get16(h + 14) == UIE_FORMAT_ID && key_block_ok(h + kBlock2);
  ok = ok && unwrap_block(h + kBlock1, fuse_key, c->key1);
  if (ok && version == 2) ok = unwrap_block(h + kBlock2, fuse_key, c->key2);
  if (!ok) {
    // The free path also overwrites key1 when the second block is the one that failed.
    uie_free_context(c);
    return nullptr;
  }
  zazez_log(3, "Begin UIE logging\n");
  return c;
}

bool uie_is_segment_encrypted(const uie_context *c, uint32_t segment) {
  if (c == nullptr || segment >= 128) return false;
  if (marks(c->header + kBlock1, segment)) return true;
  return c->header[4] == 2 && marks(c->header + kBlock2, segment);
}

uint32_t uie_decrypt_segment(uie_context *c, uint32_t segment, uint8_t *data, uint32_t length, uint8_t *digest) {
  if (c == nullptr || segment >= 128 || data == nullptr || length == 0 || !uie_is_segment_encrypted(c, segment)) {
    return UIE_BAD_ARG;
  }
  const bool in1 = marks(c->header + kBlock1, segment);
  const bool in2 = c->header[4] == 2 && marks(c->header + kBlock2, segment);
  uint8_t d[32];
  // A segment marked in both blocks carries two layers: block 2 comes off first, then block 1. The
  // digest is requested only from the last layer to run, so d is filled once.
  if (in2) {
    const uint32_t rc =
        uie_decrypt_with_key(c->key2, c->header + kBlock2, segment, data, length, in1 || digest == nullptr ? nullptr : d);
    if (rc != UIE_OK) return rc;
  }
  if (in1) {
    const uint32_t rc = uie_decrypt_with_key(c->key1, c->header + kBlock1, segment, data, length, digest == nullptr ? nullptr : d);
    if (rc != UIE_OK) return rc;
  }
  if (digest != nullptr) std::memcpy(digest, d, 32);
  return UIE_OK;
}

void uie_free_context(uie_context *c) {
  if (c == nullptr) return;
  zazez_log(3, "End UIE logging\n");
  fill_ff(c, sizeof(*c));
  zazez_free(c);
}

// The index is a bit of the image-type set at offset 40 of a block, not a segment number. For a
// version 1 header the first block alone decides.
bool uie_segment_in_both_blocks(const uie_context *c, uint32_t index) {
  if (c == nullptr || index > 23) return false;
  const bool b1 = ((get32(c->header + kBlock1 + 40) >> index) & 1) != 0;
  if (c->header[4] != 2) return b1;
  return b1 && ((get32(c->header + kBlock2 + 40) >> index) & 1) != 0;
}

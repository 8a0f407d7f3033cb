// Crypto-engine cipher contexts: AES-128/256 and Triple-DES in ECB, CBC,
// CTR, XTS, CCM and CBC for any length, cut into engine passes.
#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/crypto/ce/ce_api.h"

namespace {

// A null handle and a handle whose cell is empty both come back as null, so callers need a single
// test.
ce_cipher_ctx *cecip_ctx(ce_cipher_handle h) { return h == nullptr ? nullptr : *h; }

// Whatever is neither AES-128 nor AES-256 counts as Triple-DES with 24 bytes; this holds because
// ce_cipher_init admits only algorithms 0 to 2.
uint32_t cecip_key_len(uint32_t algorithm) {
  return algorithm == CE_AES128 ? 16 : (algorithm == CE_AES256 ? 32 : 24);
}

// Writes the low n bytes of v, most significant first: v = 0x1234 with n = 3 gives 00 12 34. n
// must not exceed 8, the width of v.
void cecip_put_be(uint8_t *p, uint64_t v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) p[n - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Prepares A0, B0 and the associated-data length encoding of a CCM call.
uint32_t cecip_ccm_setup(ce_cipher_ctx *c, ce_iovec *input) {
  const uint32_t len = input->length;
  const uint32_t tag = c->ccm_tag_length;
  if (tag < 4 || tag > 16 || (tag & 1) != 0 || input->address == 0) return 2;
  uint32_t aad_left = 0;
  // The input is associated data, then payload, then the tag when decrypting, so the associated
  // part is found by subtraction. Decrypting 100 bytes with a payload of 64 and a tag of 16 leaves
  // 100 - 64 - 16 = 20. That figure includes the length encoding at the front.
  if (len > c->ccm_payload_length) {
    uint64_t a = uint64_t{len} - c->ccm_payload_length;
    if (c->direction != 0) {
      if (a < tag) return 2;
      a -= tag;
    }
    aad_left = static_cast<uint32_t>(a);
  }
  // q1 is the size of the CCM length field less one. With no nonce set it follows the payload
  // length; otherwise the field takes what the nonce leaves, so 13 nonce bytes give 1 and 7 give
  // 7.
  uint32_t q1;
  if (c->nonce_length == 0) {
    q1 = c->ccm_payload_length < 0x10000u ? 1 : (c->ccm_payload_length < 0x1000000u ? 2 : 3);
  } else if (c->nonce_length < 7 || c->nonce_length > 13) {
    return 2;
  } else {
    q1 = 14 - c->nonce_length;
  }
  // The encoding is absent without associated data, 2 bytes up to 65279, and 6 bytes (FF FE and a
  // 32-bit length) above that. The check below ensures the caller's input has room for it.
  const uint32_t enc_len = c->ccm_aad_length == 0 ? 0 : (c->ccm_aad_length > 65279 ? 6 : 2);
  if (c->ccm_aad_length != 0 && aad_left < enc_len) return 2;
  const uint32_t nlen = 15 - (q1 + 1);
  uint8_t a0[16] = {};
  a0[0] = static_cast<uint8_t>(q1);
  std::memcpy(a0 + 1, c->nonce, nlen);
  uint8_t b0[16] = {};
  // Flags byte of B0: bit 6 for associated data, the tag size in bits 3 to 5, q1 in the low bits.
  // With associated data, a 16-byte tag and q1 = 1 it is 64 + 56 + 1 = 0x79.
  b0[0] = static_cast<uint8_t>((c->ccm_aad_length > 0 ? 64 : 0) + 8 * ((tag - 2) / 2) + q1);
  std::memcpy(b0 + 1, c->nonce, nlen);
  cecip_put_be(b0 + 1 + nlen, c->ccm_payload_length, q1 + 1);
  std::memcpy(c->iv, a0, 16);
  // B0 replaces the caller's nonce in the context, so parameter 5 must be set again before another
  // CCM call.
  std::memcpy(c->nonce, b0, 16);
  c->aad_left = aad_left;
  // The length encoding is written into the caller's own input buffer, over the bytes reserved at
  // its front.
  uint8_t *front = ce_ptr(input->address);
  if (enc_len == 2) {
    cecip_put_be(front, c->ccm_aad_length, 2);
  } else if (enc_len == 6) {
    front[0] = 0xFF;
    front[1] = 0xFE;
    cecip_put_be(front + 2, c->ccm_aad_length, 4);
  }
  std::memset(c->mac_state, 0, sizeof(c->mac_state));
  c->mac_byte_count[0] = c->mac_byte_count[1] = 0;
  return 0;
}

// A buffer whose end does not fit below 2^64 (the address space's top is
// no buffer's end here).
bool cecip_wraps(uint64_t a, uint64_t n) { return a + n < a; }

// The engine reads the input while it writes the output: an output that
// partly overlaps the input would overwrite data not yet read. Equal
// buffers (in place) are fine. Compared by distances, so that no end is
// computed: the answer holds for ranges anywhere in the address space.
bool cecip_overlap(uint64_t in, uint64_t in_len, uint64_t out, uint64_t out_len) {
  if (in == out || in_len == 0 || out_len == 0) return false;
  // The lower range's length decides: input 0x1000 of 0x100 bytes and output 0x1080 are 0x80
  // apart, less than 0x100, so they overlap.
  return in < out ? out - in < in_len : in - out < out_len;
}

}  // namespace

// Takes an engine reference that ce_cipher_deinit gives back. The context starts zeroed, which
// means ECB, encryption and no hardware key until parameters say otherwise.
uint32_t ce_cipher_init(ce_cipher_handle *out, uint32_t algorithm) {
  if (out == nullptr || algorithm > 2) return 2;
  *out = nullptr;
  const uint32_t rc = zazez_crypto_engine_acquire();
  if (rc != 0) return rc;
  auto **cell = static_cast<ce_cipher_ctx **>(ce_handle_alloc(sizeof(ce_cipher_ctx)));
  if (cell == nullptr) {
    zazez_crypto_engine_release();
    return 1;
  }
  (*cell)->algorithm = algorithm;
  (*cell)->hw_key_select = 0;
  (*cell)->first = 1;
  *out = cell;
  return 0;
}

uint32_t ce_cipher_deinit(ce_cipher_handle *handle) {
  if (handle != nullptr && *handle != nullptr) {
    if (**handle != nullptr) {
      // The keys are wiped before the memory returns to the heap, and the context goes before the
      // cell, which holds the pointer to it.
      ce_wipe(**handle, sizeof(ce_cipher_ctx));
      zazez_free(**handle);
    }
    zazez_free(*handle);
    *handle = nullptr;
  }
  zazez_crypto_engine_release();
  return 0;
}

// Clears the per-message state only. Keys, mode, direction, nonce length and the CCM lengths
// survive, so a new message needs its IV or nonce set again.
uint32_t ce_cipher_reset(ce_cipher_handle handle) {
  ce_cipher_ctx *c = cecip_ctx(handle);
  if (c == nullptr) return 2;
  std::memset(c->iv, 0, sizeof(c->iv));
  std::memset(c->ccm_ctr0, 0, sizeof(c->ccm_ctr0));
  std::memset(c->nonce, 0, sizeof(c->nonce));
  c->pass_length = c->pass_out_length = c->lead = c->padded_length = 0;
  c->first = 1;
  c->last = 0;
  return 0;
}

uint32_t ce_cipher_set_param(ce_cipher_handle handle, uint32_t id, const void *value, uint32_t length) {
  ce_cipher_ctx *c = cecip_ctx(handle);
  if (c == nullptr) return 2;
  // Null has a meaning for two parameters only: 2 switches to the hardware key, and 6 accepts it
  // without effect.
  if (value == nullptr && id != 2 && id != 6) return 2;
  if (value != nullptr && cecip_wraps(ce_addr(value), length)) return 2;
  // Copied bytewise because value may be unaligned. It stays 0 for short values, so each case that
  // uses v checks the length first.
  uint32_t v = 0;
  if (value != nullptr && length >= 4) std::memcpy(&v, value, 4);
  switch (id) {
    case 1:
      if (value == nullptr || length < 4) return 2;
      c->direction = v;
      return 0;
    case 2:
      if (value == nullptr) {
        c->use_hw_key = 1;
        return 0;
      }
      if (length != cecip_key_len(c->algorithm)) return 2;
      ce_wipe(c->key, sizeof(c->key));
      std::memcpy(c->key, value, length);
      // The last key choice wins: loading a key here turns the hardware key off, and parameter 10
      // turns it on again.
      c->use_hw_key = 0;
      return 0;
    case 3:
      if (length != (c->algorithm == CE_TDES ? 8u : 16u)) return 2;
      // A Triple-DES IV fills only 8 of the 16 bytes; clearing first keeps an older IV out of the
      // rest.
      std::memset(c->iv, 0, sizeof(c->iv));
      std::memcpy(c->iv, value, length);
      return 0;
    case 4:
      if (length < 4) return 2;
      c->mode = v;
      return 0;
    case 5:
      if (c->algorithm == CE_TDES || length < 7 || length > 13) return 2;
      std::memset(c->nonce, 0, sizeof(c->nonce));
      std::memcpy(c->nonce, value, length);
      c->nonce_length = length;
      return 0;
    case 6:
      if (c->algorithm == CE_TDES) return 2;
      if (value == nullptr) return 0;
      if (length != cecip_key_len(c->algorithm)) return 2;
      ce_wipe(c->xts_key, sizeof(c->xts_key));
      std::memcpy(c->xts_key, value, length);
      return 0;
    case 7:
      if (length < 4) return 2;
      c->xts_unit_size = v;
      return 0;
    case 8:
      if (length < 4) return 2;
      c->ccm_payload_length = v;
      return 0;
    case 9:
      // Only the range is tested here; an odd tag length is refused later, by cecip_ccm_setup.
      if (length < 4 || v < 4 || v > 16) return 2;
      c->ccm_tag_length = v;
      return 0;
    case 10:
      if (length < 4 || v > 1) return 2;
      c->hw_key_select = v;
      c->use_hw_key = 1;
      return 0;
    case 16:
      if (length < 4) return 2;
      c->ccm_aad_length = v;
      return 0;
    default:
      return 2;
  }
}

// Keys have no case here, so they cannot be read back. On entry *length is the capacity of out, on
// success the bytes written.
uint32_t ce_cipher_get_param(ce_cipher_handle handle, uint32_t id, void *out, uint32_t *length) {
  ce_cipher_ctx *c = cecip_ctx(handle);
  if (c == nullptr || out == nullptr || length == nullptr) return 2;
  const void *src = nullptr;
  uint32_t n = 4;
  switch (id) {
    case 1: src = &c->direction; break;
    case 4: src = &c->mode; break;
    case 7:
      if (c->mode != CE_MODE_XTS) return 2;
      src = &c->xts_unit_size;
      break;
    case 3: src = c->iv; n = 16; break;
    // All 16 bytes are returned, not just the nonce length; after a CCM set-up they hold B0.
    case 5: src = c->nonce; n = 16; break;
    default: return 2;
  }
  if (*length < n || cecip_wraps(ce_addr(out), *length)) return 2;
  std::memcpy(out, src, n);
  *length = n;
  return 0;
}

uint32_t ce_cipher_data(ce_cipher_handle handle, ce_iovec *input, uint32_t count, ce_iovec_list *output) {
  if (zazez_crypto_engine_refcount() == 0) return 1;
  ce_cipher_ctx *c = cecip_ctx(handle);
  if (c == nullptr || output == nullptr || output->count != 1 || output->iov == nullptr ||
      output->iov->address == 0 || count != 1 || input == nullptr || input->address == 0) {
    return 2;
  }
  const uint32_t len = input->length;
  const uint32_t cap = output->iov->length;
  if (cecip_wraps(input->address, len) || cecip_wraps(output->iov->address, cap)) return 2;
  // The whole output capacity is compared, so even spare room that would stay unwritten must not
  // run into the input.
  if (cecip_overlap(input->address, len, output->iov->address, cap)) return 2;
  if (c->algorithm == CE_TDES && len % 8 != 0) return 2;
  if (c->algorithm != CE_TDES && c->mode != CE_MODE_CTR && c->mode != CE_MODE_CCM && c->mode != CE_MODE_CBC_ANY &&
      len % 16 != 0) {
    return 2;
  }
  const bool ccm = c->mode == CE_MODE_CCM;
  if (ccm) {
    if (ce_engine_is_v50()) return 3;
    // Keeps input plus tag within 32 bits: with a 16-byte tag the longest input is 0xFFFFFFEE.
    if (c->direction == 0 && uint64_t{len} > 0x100000000ull - c->ccm_tag_length - 2) return 3;
    if (c->ccm_tag_length > 16) return 2;
  }
  // The output must hold what the engine writes: the input; for CCM
  // encryption the input and the tag, for CCM decryption the input less the
  // tag (an input shorter than its tag is refused by the CCM set-up).
  uint64_t need = len;
  if (ccm) {
    const uint32_t tag = c->ccm_tag_length;
    need = c->direction == 0 ? uint64_t{len} + tag : (len > tag ? len - tag : 0);
  }
  if (cap < need) return 2;
  // Comes after the range and capacity checks because the set-up changes both the context and the
  // input buffer.
  if (ccm) {
    const uint32_t rc = cecip_ccm_setup(c, input);
    if (rc != 0) return rc;
  }
  if (len == 0) {
    output->iov->length = 0;
    return 0;
  }
  const bool mode5 = c->mode == CE_MODE_CBC_ANY;
  // The passes run as plain CBC; mode 5 differs here only in skipping the block-multiple check.
  // The mode is put back after the loop, on failure too.
  if (mode5) c->mode = CE_MODE_CBC;
  uint64_t in = input->address, out = output->iov->address;
  uint32_t left = len;
  uint32_t rc = 0;
  c->first = 1;
  while (left > 0) {
    // A length of 70000 becomes passes of 32704, 32704 and 4592. The full pass is a multiple of
    // every cipher block size, so only the last one can end inside a block.
    const uint32_t n = left > CE_MAX_PASS ? CE_MAX_PASS : left;
    c->last = left == n ? 1 : 0;
    c->pass_length = n;
    c->pass_out_length = n;
    if (ccm) {
      const uint32_t tag = c->ccm_tag_length;
      if (c->direction == 0) {
        if (c->last != 0) c->pass_out_length = n + tag;
      } else if (c->last != 0) {
        c->pass_out_length = n > tag ? n - tag : 0;
      } else if (left - n < tag) {
        c->pass_out_length = left - tag;
      }
    }
    if (ce_cipher_pass(c, in, n, out) != 0) {
      rc = 1;
      break;
    }
    if (ccm) c->aad_left = c->aad_left > n ? c->aad_left - n : 0;
    in += n;
    // Input and output advance separately, since a CCM pass can produce more or less than it
    // consumes.
    out += c->pass_out_length;
    left -= n;
    c->first = 0;
  }
  if (mode5) c->mode = CE_MODE_CBC_ANY;
  if (rc != 0) {
    // Partial output must not survive a failure. CCM clears the whole capacity because its output
    // length differs from the input's; the flush then pushes the zeros out of the data cache.
    const uint32_t wipe_len = ccm ? cap : len;
    ce_wipe(ce_ptr(output->iov->address), wipe_len);
    zazez_dsb();
    zazez_dcache_flush_region(output->iov->address, wipe_len);
    output->iov->length = cap;
    return 1;
  }
  if (!ccm) output->iov->length = len;
  return 0;
}

uint32_t ce_cipher_hash_data(ce_cipher_handle cipher, ce_hash_handle hash, ce_iovec *input, uint32_t count,
                             ce_iovec_list *output, uint8_t *digest, uint32_t digest_length) {
  if (zazez_crypto_engine_refcount() == 0) return 1;
  ce_cipher_ctx *c = cecip_ctx(cipher);
  ce_hash_ctx *h = hash == nullptr ? nullptr : *hash;
  // The digest limit of 32 is the size of the hash state it is copied from.
  if (c == nullptr || h == nullptr || input == nullptr || count != 1 || input->address == 0 || output == nullptr ||
      output->count != 1 || output->iov == nullptr || output->iov->address == 0 || digest == nullptr ||
      digest_length > 32) {
    return 2;
  }
  const uint32_t len = input->length;
  const uint32_t cap = output->iov->length;
  // The same range rules as a cipher call's, and a digest buffer that does
  // not wrap: all before anything is written.
  if (cecip_wraps(input->address, len) || cecip_wraps(output->iov->address, cap) ||
      cecip_wraps(ce_addr(digest), digest_length) || cap < len) {
    return 2;
  }
  if (cecip_overlap(input->address, len, output->iov->address, cap)) return 2;
  if (c->algorithm == CE_TDES && len % 8 != 0) return 2;
  // CCM gets no exemption here, as this path does no CCM set-up and has no tag handling.
  if (c->algorithm != CE_TDES && c->mode != CE_MODE_CTR && c->mode != CE_MODE_CBC_ANY && len % 16 != 0) return 2;
  const bool mode5 = c->mode == CE_MODE_CBC_ANY;
  if (mode5) c->mode = CE_MODE_CBC;
  uint64_t in = input->address, out = output->iov->address;
  uint32_t left = len, rc = 0;
  bool first = true;
  while (left > 0) {
    const uint32_t n = left > CE_MAX_PASS ? CE_MAX_PASS : left;
    // Both contexts get the same first and last marks and the same length, so cipher and hash stay
    // in step over each pass. Every pass but the last is a whole number of 64-byte hash blocks.
    c->first = h->first = first ? 1 : 0;
    c->last = h->last = left == n ? 1 : 0;
    c->pass_length = c->pass_out_length = n;
    h->pass_length = h->padded_length = n;
    rc = ce_cipher_hash_pass(h, c, in, n, out);
    if (rc != 0) break;
    in += n;
    out += n;
    left -= n;
    first = false;
  }
  if (mode5) c->mode = CE_MODE_CBC_ANY;
  // Takes the leading digest_length bytes of the running state, so a shorter request gives a
  // truncated digest.
  std::memcpy(digest, h->state, digest_length);
  if (rc == 0) output->iov->length = len;
  return rc;
}

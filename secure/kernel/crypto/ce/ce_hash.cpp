// Crypto-engine acquisition and the hash, HMAC and CMAC contexts.
#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/crypto/ce/ce_api.h"

namespace {

// Counts the live references to the engine. The digest and MAC calls return 1 while it is zero, so
// a caller must hold a reference before using them.
uint32_t g_ce_refcount = 0;
// Bit 0 records that driver bring-up was tried and bit 1 that it failed. The value goes from 0 to
// 1 on success and to 3 on failure, after which later acquires are refused.
uint8_t g_ce_driver_ready = 0;
constexpr char kCeClient[] = "CE1_driver";

// The standard starting values are stored as big-endian bytes, the same order in which digests are
// returned, so c->state can be copied out as the digest without swapping.
const uint8_t kCehashIvSha1[20] = {0x67, 0x45, 0x23, 0x01, 0xef, 0xcd, 0xab, 0x89, 0x98, 0xba,
                                   0xdc, 0xfe, 0x10, 0x32, 0x54, 0x76, 0xc3, 0xd2, 0xe1, 0xf0};
const uint8_t kCehashIvSha256[32] = {0x6a, 0x09, 0xe6, 0x67, 0xbb, 0x67, 0xae, 0x85, 0x3c, 0x6e, 0xf3,
                                     0x72, 0xa5, 0x4f, 0xf5, 0x3a, 0x51, 0x0e, 0x52, 0x7f, 0x9b, 0x05,
                                     0x68, 0x8c, 0x1f, 0x83, 0xd9, 0xab, 0x5b, 0xe0, 0xcd, 0x19};

void cehash_load_iv(ce_hash_ctx *c) {
  // Clearing first leaves the bytes beyond a 20-byte SHA-1 state at zero; the driver loads eight
  // state words for either algorithm.
  std::memset(c->state, 0, sizeof(c->state));
  if (c->algorithm == CE_HASH_SHA1) {
    std::memcpy(c->state, kCehashIvSha1, 20);
  } else {
    std::memcpy(c->state, kCehashIvSha256, 32);
  }
}

uint32_t cehash_digest_len(const ce_hash_ctx *c) { return c->algorithm == CE_HASH_SHA1 ? 20 : 32; }

bool cehash_wraps(uint64_t a, uint64_t n) { return a + n < a; }

// An output list as the digest calls take it: one buffer, non-null, of at
// least `need` bytes, whose capacity does not run past the address space.
bool cehash_output_ok(const ce_iovec_list *output, uint32_t need) {
  return output != nullptr && output->count == 1 && output->iov != nullptr && output->iov->address != 0 &&
         output->iov->length >= need && !cehash_wraps(output->iov->address, output->iov->length);
}

// One engine pass over [data, data + length), with the 64-byte alignment
// that engine 5.0 needs.
uint32_t cehash_pass(ce_hash_ctx *c, uint64_t data, uint32_t length, bool last) {
  c->last = last ? 1 : 0;
  c->pass_length = length;
  uint64_t addr = data;
  if (ce_engine_is_v50() && length != 0) {
    const uint32_t lead = static_cast<uint32_t>(data % 64);
    c->lead = lead;
    addr = data - lead;
    c->padded_length = (lead + length + 63) / 64 * 64;
  } else {
    c->lead = 0;
    c->padded_length = length;
  }
  return ce_hash_pass(c, addr, length, c->state) == 0 ? 0 : 1;
}

// Passes of at most CE_MAX_PASS bytes, none marked last.
uint32_t cehash_passes(ce_hash_ctx *c, uint64_t data, uint64_t length) {
  while (length > 0) {
    const uint32_t n = length > CE_MAX_PASS ? CE_MAX_PASS : static_cast<uint32_t>(length);
    const uint32_t rc = cehash_pass(c, data, n, false);
    if (rc != 0) return rc;
    data += n;
    length -= n;
  }
  return 0;
}

// A handle points to a cell that holds the context pointer. Either level may be null, so callers
// test the result.
ce_hash_ctx *cehash_ctx(ce_hash_handle h) { return h == nullptr ? nullptr : *h; }

// H(a || b) with a fresh engine context, into out; b is skipped when empty.
uint32_t cehash_two_part(uint32_t algorithm, const ce_iovec &a, const ce_iovec &b, ce_iovec_list *out) {
  ce_hash_handle h = nullptr;
  uint32_t rc = ce_hash_init(&h, algorithm);
  if (rc != 0) return rc;
  rc = ce_hash_update(h, &a, 1);
  if (rc == 0 && b.length != 0 && b.address != 0) rc = ce_hash_update(h, &b, 1);
  if (rc == 0) rc = ce_hash_final(h, out);
  ce_hash_deinit(&h);
  return rc;
}

}  // namespace

// Makes two allocations, the context and the cell pointing to it, and the owner must free both, as
// ce_hash_deinit does. If either fails, the other is given back. The context starts zeroed, so
// flags and counters begin at 0.
void *ce_handle_alloc(uint32_t ctx_size) {
  auto **cell = static_cast<void **>(zazez_malloc(sizeof(void *)));
  void *ctx = zazez_malloc(ctx_size);
  if (cell == nullptr || ctx == nullptr) {
    zazez_free(cell);
    zazez_free(ctx);
    return nullptr;
  }
  std::memset(ctx, 0, ctx_size);
  *cell = ctx;
  return cell;
}

uint32_t zazez_crypto_engine_refcount() { return g_ce_refcount; }

uint32_t zazez_crypto_engine_acquire() {
  ce_engine_lock_hook();
  uint32_t rc = 0;
  // The platform request is made only for the first reference; later acquires just count.
  if (g_ce_refcount == 0 && zazez_crypto_client_request(kCeClient, sizeof(kCeClient) - 1, 0, 2) != 0) {
    rc = 1;
  } else {
    ++g_ce_refcount;
    if ((g_ce_driver_ready & 1) == 0) {
      g_ce_driver_ready |= 1;
      if (ce_driver_init() != 0) {
        // The bring-up is tried once; a failed acquire keeps no reference.
        --g_ce_refcount;
        g_ce_driver_ready |= 2;
        rc = 1;
      }
    } else if ((g_ce_driver_ready & 2) != 0) {
      --g_ce_refcount;
      rc = 1;
    }
  }
  ce_engine_unlock_hook();
  return rc;
}

uint32_t zazez_crypto_engine_release() {
  ce_engine_lock_hook();
  uint32_t rc = 0;
  // Counts of 0 and 1 take the same path, so a surplus release leaves the count at 0 instead of
  // wrapping.
  if (g_ce_refcount > 1) {
    --g_ce_refcount;
  } else {
    g_ce_refcount = 0;
    rc = zazez_crypto_client_request(kCeClient, sizeof(kCeClient) - 1, 0, 0) != 0 ? 1 : 0;
  }
  ce_engine_unlock_hook();
  return rc;
}

// On success the caller owns both the handle and one engine reference, and ce_hash_deinit gives
// back both. An unknown algorithm is not refused but becomes SHA-256. After a failure *out is
// null.
uint32_t ce_hash_init(ce_hash_handle *out, uint32_t algorithm) {
  if (out == nullptr) return 2;
  *out = nullptr;
  if (algorithm != CE_HASH_SHA1 && algorithm != CE_HASH_SHA256) algorithm = CE_HASH_SHA256;
  if (zazez_crypto_engine_acquire() != 0) return 1;
  auto **cell = static_cast<ce_hash_ctx **>(ce_handle_alloc(sizeof(ce_hash_ctx)));
  if (cell == nullptr) {
    zazez_crypto_engine_release();
    return 1;
  }
  (*cell)->algorithm = algorithm;
  cehash_load_iv(*cell);
  *out = cell;
  return 0;
}

// The context is wiped before it is freed because it can hold keys and message bytes. Setting the
// caller's handle to null makes a second call return 2 without dropping another engine reference.
uint32_t ce_hash_deinit(ce_hash_handle *handle) {
  if (handle == nullptr || *handle == nullptr) return 2;
  ce_hash_ctx *ctx = **handle;
  if (ctx != nullptr) {
    ce_wipe(ctx, sizeof(*ctx));
    zazez_free(ctx);
  }
  zazez_free(*handle);
  *handle = nullptr;
  return zazez_crypto_engine_release();
}

uint32_t ce_hash_reset(ce_hash_handle handle) {
  ce_hash_ctx *c = cehash_ctx(handle);
  if (c == nullptr) return 2;
  if (c->algorithm != CE_HASH_SHA1 && c->algorithm != CE_HASH_SHA256) return 2;
  ce_wipe(c->block, sizeof(c->block));
  c->block_count = 0;
  c->byte_count[0] = c->byte_count[1] = 0;
  c->last = 0;
  // For HMAC this makes the next ce_hmac_update absorb the key pad again. The HMAC and CMAC keys
  // are kept, so the same key can serve a new message.
  c->first = 1;
  cehash_load_iv(c);
  return 0;
}

uint32_t ce_hash_set_param(ce_hash_handle handle, uint32_t id, const void *value, uint32_t length,
                           uint32_t algorithm) {
  ce_hash_ctx *c = cehash_ctx(handle);
  // Ids 1 and 4 read exactly 4 bytes whatever length says, so the range check uses 4 for them.
  if (c == nullptr || value == nullptr || cehash_wraps(ce_addr(value), id == 1 || id == 4 ? 4 : length)) return 2;
  switch (id) {
    case 1:
      std::memcpy(&c->hmac_mode, value, 4);
      return 0;
    case 4:
      std::memcpy(&c->auth_after_cipher, value, 4);
      return 0;
    case 3:
      // The key field is cleared first, so a key shorter than 32 bytes is followed by zeros.
      if (length > 32) return 2;
      ce_wipe(c->mac_key, sizeof(c->mac_key));
      std::memcpy(c->mac_key, value, length);
      return 0;
    case 2: {
      // The algorithm argument, not the one in the context, selects the digest for long keys, so
      // it should match the context.
      if (algorithm != CE_HASH_SHA1 && algorithm != CE_HASH_SHA256) return 1;
      if (length <= 64) {
        ce_wipe(c->hmac_key, sizeof(c->hmac_key));
        std::memcpy(c->hmac_key, value, length);
        return 0;
      }
      // Longer keys are replaced by their digest.
      ce_hash_handle h = nullptr;
      if (ce_hash_init(&h, algorithm) != 0) return 1;
      ce_iovec in{ce_addr(value), length};
      uint8_t digest[32];
      ce_iovec dv{ce_addr(digest), sizeof(digest)};
      ce_iovec_list out{&dv, 1};
      const uint32_t rc = ce_hash_update_final(h, &in, 1, &out);
      ce_hash_deinit(&h);
      if (rc != 0) {
        ce_wipe(digest, sizeof(digest));
        return rc;
      }
      ce_wipe(c->hmac_key, sizeof(c->hmac_key));
      // dv.length now holds the real digest size. A 100-byte key under SHA-1 becomes 20 digest
      // bytes followed by 44 zeros.
      std::memcpy(c->hmac_key, digest, dv.length);
      ce_wipe(digest, sizeof(digest));
      return 0;
    }
    default:
      return 2;
  }
}

// Up to 64 bytes are held in c->block so that ce_hash_final still has data to mark as last. Input
// goes to the engine only once the total exceeds 64. With 10 bytes held and 200 new ones, 54 fill
// the block, 128 are hashed straight from the input and 18 are kept.
uint32_t ce_hash_update(ce_hash_handle handle, const ce_iovec *input, uint32_t count) {
  if (g_ce_refcount == 0) return 1;
  ce_hash_ctx *c = cehash_ctx(handle);
  if (c == nullptr || count != 1 || input == nullptr) return 2;
  const uint64_t addr = input->address;
  const uint32_t b = input->length;
  if (b != 0 && addr == 0) return 2;
  if (cehash_wraps(addr, b)) return 1;
  const uint32_t cnt = c->block_count;
  const uint64_t t = uint64_t{b} + cnt;
  if (t <= 64) {
    if (b != 0) std::memcpy(c->block + cnt, ce_ptr(addr), b);
    c->block_count = static_cast<uint32_t>(t);
    return 0;
  }
  // Fill the held block and hand it over (not last).
  const uint32_t fill = 64 - cnt;
  uint8_t saved[64];
  std::memcpy(saved, c->block, 64);
  const uint32_t saved_count = c->block_count;
  std::memcpy(c->block + cnt, ce_ptr(addr), fill);
  uint32_t rc = cehash_pass(c, ce_addr(c->block), 64, false);
  if (rc != 0) {
    // Puts the held bytes back, so a failure here does not lose them.
    std::memcpy(c->block, saved, 64);
    c->block_count = saved_count;
    ce_wipe(saved, sizeof(saved));
    return rc;
  }
  ce_wipe(saved, sizeof(saved));
  // The tail kept for later: 1..64 bytes, so the final always has data.
  const uint64_t rem = (t - 64) % 64;
  const uint32_t d = rem == 0 ? 64 : static_cast<uint32_t>(rem);
  if (t - 65 >= 64) {
    // Using t - 1 holds back a full block when t is a multiple of 64. For t = 210 this gives 3 *
    // 64 - 64 = 128, and for t = 192 it gives 64, leaving the last 64 bytes for the tail. At t =
    // 128 the condition is false, as there is nothing between the first block and the tail.
    const uint64_t e = ((t - 1) / 64) * 64 - 64;
    rc = cehash_passes(c, addr + fill, e);
    if (rc != 0) {
      // The held block has already gone into the state, so the message cannot be resumed; the
      // context needs a reset.
      c->block_count = 0;
      return rc;
    }
  }
  std::memcpy(c->block, ce_ptr(addr + b - d), d);
  c->block_count = d;
  return 0;
}

// An empty message works: block_count is 0 and a zero-length last pass is run. On success
// iov->length changes from capacity to digest size, which the HMAC code relies on. block_count is
// not cleared, so call ce_hash_reset before hashing another message.
uint32_t ce_hash_final(ce_hash_handle handle, ce_iovec_list *output) {
  if (g_ce_refcount == 0) return 1;
  ce_hash_ctx *c = cehash_ctx(handle);
  if (c == nullptr || !cehash_output_ok(output, cehash_digest_len(c))) return 2;
  if (c->block_count > 64) return 1;
  if (c->block_count < 64) std::memset(c->block + c->block_count, 0, 64 - c->block_count);
  const uint32_t rc = cehash_pass(c, ce_addr(c->block), c->block_count, true);
  if (rc != 0) return rc;
  std::memcpy(ce_ptr(output->iov->address), c->state, cehash_digest_len(c));
  output->iov->length = cehash_digest_len(c);
  ce_wipe(c->block, sizeof(c->block));
  return 0;
}

// Hashes straight from the caller's buffer without using c->block, so the context must not hold
// bytes from an earlier ce_hash_update.
uint32_t ce_hash_update_final(ce_hash_handle handle, const ce_iovec *input, uint32_t count,
                              ce_iovec_list *output) {
  if (g_ce_refcount == 0) return 1;
  ce_hash_ctx *c = cehash_ctx(handle);
  if (c == nullptr || count != 1 || input == nullptr || !cehash_output_ok(output, cehash_digest_len(c))) return 2;
  uint64_t addr = input->address;
  uint64_t left = input->length;
  if (left != 0 && addr == 0) return 2;
  if (cehash_wraps(addr, left)) return 1;
  // The body runs at least once, so an empty message still gets its last pass. A length of exactly
  // CE_MAX_PASS takes one pass that is also the last.
  do {
    const uint32_t n = left > CE_MAX_PASS ? CE_MAX_PASS : static_cast<uint32_t>(left);
    const bool last = left == n;
    if (cehash_pass(c, addr, n, last) != 0) return 1;
    addr += n;
    left -= n;
  } while (left > 0);
  std::memcpy(ce_ptr(output->iov->address), c->state, cehash_digest_len(c));
  output->iov->length = cehash_digest_len(c);
  return 0;
}

// Only marks the context as HMAC. The key must be set through ce_hash_set_param with id 2 before
// the first ce_hmac_update, which derives both pads from it.
uint32_t ce_hmac_init(ce_hash_handle *out, uint32_t algorithm) {
  const uint32_t rc = ce_hash_init(out, algorithm);
  if (rc != 0) return rc;
  (**out)->hmac_mode = 1;
  (**out)->first = 1;
  return 0;
}

// Takes a pointer to the handle because a failure while absorbing the pad destroys the context and
// sets the handle to null. The pad is handled before the input is checked, so a call with an empty
// buffer is enough to prepare an HMAC over an empty message.
uint32_t ce_hmac_update(ce_hash_handle *handle, const ce_iovec *input, uint32_t count) {
  if (handle == nullptr) return 2;
  ce_hash_ctx *c = cehash_ctx(*handle);
  if (c == nullptr) return 2;
  if (c->first != 0) {
    uint8_t ipad[64];
    for (uint32_t i = 0; i < 64; ++i) {
      ipad[i] = c->hmac_key[i] ^ 0x36;
      c->opad[i] = c->hmac_key[i] ^ 0x5c;
    }
    ce_iovec iv{ce_addr(ipad), 64};
    const uint32_t rc = ce_hash_update(*handle, &iv, 1);
    ce_wipe(ipad, sizeof(ipad));
    if (rc != 0) {
      ce_hash_deinit(handle);
      return rc;
    }
    c->first = 0;
  }
  if (input == nullptr || count != 1) return 2;
  if (input->length == 0 || input->address == 0) return 0;
  return ce_hash_update(*handle, input, count);
}

// Computes H(opad || inner digest) in a second, temporary context. At least one ce_hmac_update
// must have run, since that is where opad is filled in. opad is wiped from the context even if the
// inner digest fails, so this step cannot be repeated without starting over.
uint32_t ce_hmac_final(ce_hash_handle handle, ce_iovec_list *output) {
  ce_hash_ctx *c = cehash_ctx(handle);
  if (c == nullptr) return 2;
  if (c->algorithm != CE_HASH_SHA1 && c->algorithm != CE_HASH_SHA256) return 2;
  // The output is checked before the inner digest is taken: a refused call
  // leaves the context as it was.
  if (!cehash_output_ok(output, cehash_digest_len(c))) return 2;
  uint8_t inner[32];
  ce_iovec iv{ce_addr(inner), sizeof(inner)};
  ce_iovec_list il{&iv, 1};
  uint32_t rc = ce_hash_final(handle, &il);
  uint8_t opad[64];
  std::memcpy(opad, c->opad, 64);
  ce_wipe(c->opad, sizeof(c->opad));
  if (rc == 0) rc = cehash_two_part(c->algorithm, {ce_addr(opad), 64}, {ce_addr(inner), iv.length}, output);
  ce_wipe(opad, sizeof(opad));
  ce_wipe(inner, sizeof(inner));
  return rc;
}

uint32_t ce_hmac(const uint8_t *key, uint32_t key_length, const ce_iovec *message, uint32_t count,
                 ce_iovec_list *output, uint32_t algorithm) {
  if (g_ce_refcount == 0) return 1;
  if (algorithm != CE_HASH_SHA1 && algorithm != CE_HASH_SHA256) return 2;
  const uint32_t dlen = algorithm == CE_HASH_SHA1 ? 20 : 32;
  if (key == nullptr || key_length == 0 || cehash_wraps(ce_addr(key), key_length) || message == nullptr ||
      count != 1 || !cehash_output_ok(output, dlen)) {
    return 2;
  }
  uint8_t k[64] = {};
  uint32_t rc = 0;
  ce_hash_handle h = nullptr;
  // Keys up to 64 bytes are used as they are and longer ones are replaced by their digest. k
  // starts as zeros, so either form is padded to the 64-byte block.
  if (key_length <= 64) {
    std::memcpy(k, key, key_length);
  } else {
    rc = ce_hash_init(&h, algorithm);
    if (rc == 0) {
      ce_iovec kv{ce_addr(key), key_length};
      ce_iovec dv{ce_addr(k), 32};
      ce_iovec_list dl{&dv, 1};
      rc = ce_hash_update_final(h, &kv, 1, &dl);
      ce_hash_deinit(&h);
    }
  }
  uint8_t pad[64];
  uint8_t inner[32];
  if (rc == 0) {
    for (uint32_t i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
    ce_iovec iv{ce_addr(inner), sizeof(inner)};
    ce_iovec_list il{&iv, 1};
    rc = cehash_two_part(algorithm, {ce_addr(pad), 64}, *message, &il);
  }
  if (rc == 0) {
    for (uint32_t i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5c;
    rc = cehash_two_part(algorithm, {ce_addr(pad), 64}, {ce_addr(inner), dlen}, output);
  }
  ce_wipe(k, sizeof(k));
  ce_wipe(pad, sizeof(pad));
  ce_wipe(inner, sizeof(inner));
  return rc;
}

// The tag buffer's length selects the tag size, from 8 to 16 bytes, and the tag is cut to its
// leading bytes. Since the context is created for SHA-1, the driver returns 20 state bytes, enough
// for the longest tag; mac_mode is what switches the engine to CMAC. A key longer than 32 bytes is
// refused by ce_hash_set_param and reported as 1.
uint32_t ce_cmac(const uint8_t *key, uint32_t key_length, const ce_iovec *message, uint32_t count,
                 ce_iovec_list *tag, uint32_t key_size_flag) {
  if (g_ce_refcount == 0) return 1;
  if (key_size_flag > 1) return 2;
  if (key == nullptr || key_length == 0 || cehash_wraps(ce_addr(key), key_length) || message == nullptr ||
      count != 1 || !cehash_output_ok(tag, 8) || tag->iov->length > 16) {
    return 2;
  }
  if (message->length != 0 && message->address == 0) return 2;
  if (cehash_wraps(message->address, message->length)) return 2;
  ce_hash_handle h = nullptr;
  if (ce_hash_init(&h, CE_HASH_SHA1) != 0) return 1;
  uint32_t rc = ce_hash_set_param(h, 3, key, key_length, CE_HASH_SHA1);
  ce_hash_ctx *c = *h;
  c->mac_mode = key_size_flag == 1 ? 2 : 1;
  uint64_t addr = message->address;
  uint64_t left = message->length;
  // Makes the driver start from a zero state instead of the SHA-1 starting value. It is cleared
  // after the first pass so that later passes chain from the state the previous one returned.
  c->first = 1;
  bool failed = rc != 0;
  while (!failed) {
    const uint32_t n = left > CE_MAX_PASS ? CE_MAX_PASS : static_cast<uint32_t>(left);
    // An empty message gives n = 0 and last at once, so exactly one pass is run.
    const bool last = left == n;
    if (cehash_pass(c, addr, n, last) != 0) failed = true;
    c->first = 0;
    addr += n;
    left -= n;
    if (last) break;
  }
  if (!failed) {
    std::memcpy(ce_ptr(tag->iov->address), c->state, tag->iov->length);
  }
  ce_wipe(c->mac_key, sizeof(c->mac_key));
  ce_hash_deinit(&h);
  return failed ? 1 : 0;
}

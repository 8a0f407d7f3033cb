// Hash and HMAC interface over the block functions of hash_blocks.h.
//
// A handle and the storage of its state come from one allocation, so a
// reset after a final sets the state up again without allocating: the state
// is "released" by wiping it and clearing the handle's state pointer.
#include "secure/appbase/symmetric/hash.h"

#include <cstring>

#include "secure/appbase/symmetric/hash_blocks.h"

namespace {

using sekra_detail::store_be32;
using sekra_detail::store_be64;
using sekra_detail::store_le32;

// Both tables are indexed by alg - 2 in the order SHA-1, SHA-256, SHA-224, SHA-384, SHA-512, MD5,
// so they must change together with the range test in alg_ok.
constexpr uint32_t kDigestSize[6] = {20, 32, 28, 48, 64, 16};
constexpr uint32_t kBlockSize[6] = {64, 64, 64, 128, 128, 64};

// ctx must stay the first member: storage_of casts a handle pointer back to the block, and
// sekra_hash_free passes the handle itself to the deallocator.
struct HashBlock {
  sekra_hash_ctx_t ctx;
  sekra_hash_state_t storage;
};

bool alg_ok(uint32_t alg) { return alg >= SEKRA_HASH_SHA1 && alg <= SEKRA_HASH_MD5; }

// Valid only for handles made by sekra_hash_init; a sekra_hash_ctx_t standing alone has no storage
// behind it. Works even after a final has cleared ctx->state.
sekra_hash_state_t* storage_of(sekra_hash_ctx_t* ctx) {
  return &reinterpret_cast<HashBlock*>(ctx)->storage;
}

// FIPS 180-4 section 5.3 and RFC 1321 section 3.3 initial values.
uint32_t state_setup(sekra_hash_state_t* st, uint32_t alg) {
  static constexpr uint32_t kSha1[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                        0xc3d2e1f0};
  static constexpr uint32_t kSha256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  static constexpr uint32_t kSha224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                          0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  static constexpr uint64_t kSha384[8] = {
      0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
      0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
  static constexpr uint64_t kSha512[8] = {
      0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
      0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
  // Only the algorithm, the counters and the chaining value are set. Old buffer bytes do no harm
  // because a zero count makes them overwritten before use, but the HMAC fields keep whatever they
  // held, so callers that need them zero must clear the state first.
  st->alg = alg;
  st->bit_count[0] = st->bit_count[1] = 0;
  st->buffered = 0;
  st->sha512.count[0] = st->sha512.count[1] = 0;
  switch (alg) {
    case SEKRA_HASH_SHA1:
      std::memcpy(st->chain, kSha1, sizeof kSha1);
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_HASH_SHA256:
      std::memcpy(st->chain, kSha256, sizeof kSha256);
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_HASH_SHA224:
      std::memcpy(st->chain, kSha224, sizeof kSha224);
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_HASH_SHA384:
      std::memcpy(st->sha512.h, kSha384, sizeof kSha384);
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_HASH_SHA512:
      std::memcpy(st->sha512.h, kSha512, sizeof kSha512);
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_HASH_MD5:
      // MD5 starts from the same four words as SHA-1, so copying 16 bytes leaves out SHA-1's fifth
      // word.
      std::memcpy(st->chain, kSha1, 16);
      return SEKRA_CRYPTO_SUCCESS;
    default:
      return SEKRA_CRYPTO_INVALID_PARAM;
  }
}

// SHA-384 and SHA-512 must not come here; absorb and finish branch off before the call. The
// default serves both SHA-256 and SHA-224, which share a compression function and differ in
// initial values and output length. n can be 0 when less than a block is left.
void blocks64(sekra_hash_state_t* st, const uint8_t* data, size_t n) {
  switch (st->alg) {
    case SEKRA_HASH_SHA1:
      sekra_sha1_blocks(st->chain, data, n);
      break;
    case SEKRA_HASH_MD5:
      sekra_md5_blocks(st->chain, data, n);
      break;
    default:
      sekra_sha256_blocks(st->chain, data, n);
      break;
  }
}

// Tops up a partial block first, compresses whole blocks straight from the caller's data, and
// buffers the tail. On return the buffer always holds less than one full block, which state_finish
// relies on to have room for its 0x80 byte.
void state_absorb(sekra_hash_state_t* st, const uint8_t* data, uint32_t len) {
  if (len == 0) {
    return;
  }
  if (st->alg == SEKRA_HASH_SHA384 || st->alg == SEKRA_HASH_SHA512) {
    sekra_sha512_ctx_t* c = &st->sha512;
    // The SHA-512 family keeps no separate fill level: it follows from the bit count. After 130
    // bytes the count is 1040, 1040 >> 3 is 130, and 130 & 127 gives 2 buffered bytes. It must be
    // read before the count is advanced.
    uint32_t used = static_cast<uint32_t>(c->count[0] >> 3) & 127u;
    uint64_t bits = static_cast<uint64_t>(len) << 3;
    c->count[0] += bits;
    // An unsigned sum smaller than its addend has wrapped, so a carry goes into the high half of
    // the 128-bit count.
    if (c->count[0] < bits) {
      ++c->count[1];
    }
    if (used != 0) {
      // With 100 bytes buffered and 50 arriving, 28 complete the block and the other 22 end up at
      // the start of the buffer.
      uint32_t take = 128 - used < len ? 128 - used : len;
      std::memcpy(c->buf + used, data, take);
      data += take;
      len -= take;
      if (used + take < 128) {
        return;
      }
      sekra_sha512_blocks(c->h, c->buf, 1);
    }
    sekra_sha512_blocks(c->h, data, len / 128);
    data += len & ~127u;
    len &= 127u;
    if (len != 0) {
      std::memcpy(c->buf, data, len);
    }
    return;
  }
  // The bit count is 64 bits in two words. len << 3 loses the top three bits of len, which len >>
  // 29 adds to the high word along with the carry. For len 0x20000001 on a zero count, low becomes
  // 8 and high becomes 1, together 0x100000008 bits.
  uint32_t low = st->bit_count[0] + (len << 3);
  st->bit_count[1] += (len >> 29) + (low < st->bit_count[0] ? 1u : 0u);
  st->bit_count[0] = low;
  uint32_t used = st->buffered;
  if (used != 0) {
    uint32_t take = 64 - used < len ? 64 - used : len;
    std::memcpy(st->block + used, data, take);
    data += take;
    len -= take;
    if (used + take < 64) {
      st->buffered = used + take;
      return;
    }
    blocks64(st, st->block, 1);
  }
  blocks64(st, data, len / 64);
  data += len & ~63u;
  len &= 63u;
  if (len != 0) {
    std::memcpy(st->block, data, len);
  }
  st->buffered = len;
}

// Pads, compresses and writes the digest (digest-size bytes). The working
// copies are wiped by the caller, which wipes the whole state.
void state_finish(sekra_hash_state_t* st, uint8_t* out) {
  if (st->alg == SEKRA_HASH_SHA384 || st->alg == SEKRA_HASH_SHA512) {
    sekra_sha512_ctx_t* c = &st->sha512;
    uint32_t used = static_cast<uint32_t>(c->count[0] >> 3) & 127u;
    c->buf[used++] = 0x80;
    // The last 16 bytes of the block hold the length. 111 buffered bytes plus 0x80 make 112 and
    // just fit; 112 make 113, so this block is zero-filled and compressed and the length goes into
    // a further one.
    if (used > 112) {
      std::memset(c->buf + used, 0, 128 - used);
      sekra_sha512_blocks(c->h, c->buf, 1);
      used = 0;
    }
    std::memset(c->buf + used, 0, 112 - used);
    store_be64(c->buf + 112, c->count[1]);
    store_be64(c->buf + 120, c->count[0]);
    sekra_sha512_blocks(c->h, c->buf, 1);
    // SHA-384 is cut to the first 6 of 8 chaining words, 48 bytes.
    uint32_t words = st->alg == SEKRA_HASH_SHA384 ? 6 : 8;
    for (uint32_t i = 0; i < words; ++i) {
      store_be64(out + 8 * i, c->h[i]);
    }
    return;
  }
  uint32_t used = st->buffered;
  st->block[used++] = 0x80;
  // Same rule with an 8-byte length: 55 buffered bytes finish in one block, 56 need a second.
  if (used > 56) {
    std::memset(st->block + used, 0, 64 - used);
    blocks64(st, st->block, 1);
    used = 0;
  }
  std::memset(st->block + used, 0, 56 - used);
  // MD5 stores the length little endian with the low word first; the SHA functions store it big
  // endian with the high word first.
  if (st->alg == SEKRA_HASH_MD5) {
    store_le32(st->block + 56, st->bit_count[0]);
    store_le32(st->block + 60, st->bit_count[1]);
  } else {
    store_be32(st->block + 56, st->bit_count[1]);
    store_be32(st->block + 60, st->bit_count[0]);
  }
  blocks64(st, st->block, 1);
  // The digest size does the truncation: SHA-224 writes 28 / 4 = 7 of its 8 chaining words.
  uint32_t words = sekra_hash_digest_size(st->alg) / 4;
  for (uint32_t i = 0; i < words; ++i) {
    if (st->alg == SEKRA_HASH_MD5) {
      store_le32(out + 4 * i, st->chain[i]);
    } else {
      store_be32(out + 4 * i, st->chain[i]);
    }
  }
}

void wipe(void* p, uint32_t n) { sekra_crypto_memset(p, 0, n); }

// Wipes the state and marks the handle as having none.
void release_state(sekra_hash_ctx_t* ctx) {
  // The state may already be gone, so releasing twice is harmless. The wipe covers the whole
  // state, including the HMAC key block and outer pad.
  if (ctx->state != nullptr) {
    wipe(ctx->state, sizeof(sekra_hash_state_t));
    ctx->state = nullptr;
  }
}

// Key block of HMAC: the key zero-padded, or its digest when it is longer
// than the block.
uint32_t build_key_block(uint8_t kb[128], const uint8_t* key, uint32_t key_length, uint32_t alg) {
  // All 128 bytes are cleared whatever the block size, so a short key or a key digest is already
  // zero-padded. With SHA-256 a 64-byte key is used as it is, while a 65-byte key becomes 32
  // digest bytes followed by zeros.
  std::memset(kb, 0, 128);
  if (key_length <= sekra_hash_block_size(alg)) {
    if (key_length != 0) {
      std::memcpy(kb, key, key_length);
    }
    return SEKRA_CRYPTO_SUCCESS;
  }
  sekra_hash_state_t tmp;
  uint32_t status = state_setup(&tmp, alg);
  if (status == SEKRA_CRYPTO_SUCCESS) {
    state_absorb(&tmp, key, key_length);
    state_finish(&tmp, kb);
  }
  wipe(&tmp, sizeof tmp);
  return status;
}

// Exactly one buffer is accepted. Its length is the capacity on entry; the finals overwrite it
// with the digest size, so a list reused for a longer digest needs its length set again.
bool out_ok(const sekra_crypto_buf_list_t* out, uint32_t need) {
  return out != nullptr && out->count == 1 && out->bufs != nullptr &&
         out->bufs[0].data != nullptr && out->bufs[0].length >= need;
}

}  // namespace

// An unknown algorithm gives 0 from both functions instead of reading outside the tables.
uint32_t sekra_hash_digest_size(uint32_t alg) { return alg_ok(alg) ? kDigestSize[alg - 2] : 0; }
uint32_t sekra_hash_block_size(uint32_t alg) { return alg_ok(alg) ? kBlockSize[alg - 2] : 0; }

uint32_t sekra_hash_init(sekra_hash_ctx_t** cell, uint32_t alg) {
  if (cell == nullptr) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  *cell = nullptr;
  if (!alg_ok(alg)) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  void* mem = nullptr;
  // Success is judged by the pointer, which starts out null, and not by the call's own result.
  sekra_crypto_alloc(&mem, sizeof(HashBlock));
  if (mem == nullptr) {
    return SEKRA_CRYPTO_NO_MEMORY;
  }
  std::memset(mem, 0, sizeof(HashBlock));
  HashBlock* blk = static_cast<HashBlock*>(mem);
  blk->ctx.alg = alg;
  // The handle points into its own block, so it must not be copied by value: the copy would still
  // refer to the first block's state.
  blk->ctx.state = &blk->storage;
  state_setup(blk->ctx.state, alg);
  *cell = &blk->ctx;
  return SEKRA_CRYPTO_SUCCESS;
}

uint32_t sekra_hash_reset(sekra_hash_ctx_t* ctx) {
  if (ctx == nullptr || !alg_ok(ctx->alg)) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  sekra_hash_state_t* st = storage_of(ctx);
  // This clears the HMAC key block and pending flag too, so the handle comes back as a plain hash.
  wipe(st, sizeof *st);
  ctx->state = st;
  return state_setup(st, ctx->alg);
}

uint32_t sekra_hash_update(sekra_hash_ctx_t* ctx, const sekra_crypto_buf_t* in, uint32_t count) {
  if (ctx == nullptr) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  // Bad input ends the message: the state is wiped and later updates and the final fail until a
  // reset, so no digest can come out that skips a refused piece. Null data is accepted with length
  // 0.
  if (count != 1 || in == nullptr || (in->data == nullptr && in->length != 0) ||
      ctx->state == nullptr) {
    release_state(ctx);
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  state_absorb(ctx->state, in->data, in->length);
  return SEKRA_CRYPTO_SUCCESS;
}

// Ends the message whether it succeeds or not. A refused output buffer also costs the state, so
// the caller must reset and hash again, not just retry with a larger buffer.
uint32_t sekra_hash_final(sekra_hash_ctx_t* ctx, sekra_crypto_buf_list_t* out) {
  if (ctx == nullptr) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  uint32_t status = SEKRA_CRYPTO_INVALID_PARAM;
  // A buffer shorter than the digest is refused rather than overrun.
  if (ctx->state != nullptr && out_ok(out, sekra_hash_digest_size(ctx->state->alg))) {
    uint32_t size = sekra_hash_digest_size(ctx->state->alg);
    state_finish(ctx->state, out->bufs[0].data);
    out->bufs[0].length = size;
    out->count = 1;
    status = SEKRA_CRYPTO_SUCCESS;
  }
  release_state(ctx);
  return status;
}

uint32_t sekra_hash_free(sekra_hash_ctx_t** cell) {
  if (cell == nullptr || *cell == nullptr) {
    return SEKRA_CRYPTO_SUCCESS;
  }
  sekra_hash_ctx_t* ctx = *cell;
  // Wipes handle and state together before the memory is given back; the HMAC key material lies in
  // the same block. Clearing the cell afterwards makes a second free a no-op.
  wipe(ctx, sizeof(HashBlock));
  sekra_crypto_free(ctx);
  *cell = nullptr;
  return SEKRA_CRYPTO_SUCCESS;
}

// Expected order is init, set_param, one or more updates, final. The pending flag makes the first
// update absorb the inner pad. Every init error is reported as the one failure code.
uint32_t sekra_hmac_init(sekra_hash_ctx_t** cell, uint32_t alg) {
  if (sekra_hash_init(cell, alg) != SEKRA_CRYPTO_SUCCESS) {
    return SEKRA_CRYPTO_FAILURE;
  }
  (*cell)->state->hmac_pending = 1;
  return SEKRA_CRYPTO_SUCCESS;
}

// Must run before the first update, which derives both pads from the key block once. alg should
// equal the one given to init: here it selects the block size and the hash for long keys, while
// the pads use the state's own algorithm.
uint32_t sekra_hmac_set_param(sekra_hash_ctx_t* ctx, uint32_t type, const uint8_t* key,
                              uint32_t key_length, uint32_t alg) {
  if (ctx == nullptr || key == nullptr || ctx->state == nullptr || type != SEKRA_HMAC_PARAM_KEY ||
      !alg_ok(alg)) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  uint8_t kb[128];
  uint32_t status = build_key_block(kb, key, key_length, alg);
  if (status == SEKRA_CRYPTO_SUCCESS) {
    std::memcpy(ctx->state->key_block, kb, 128);
  }
  wipe(kb, sizeof kb);
  return status;
}

uint32_t sekra_hmac_update(sekra_hash_ctx_t* ctx, const sekra_crypto_buf_t* in, uint32_t count) {
  // Null data with a length is refused as the hash refuses it: taking it as
  // empty would report success for bytes that were never authenticated.
  if (ctx == nullptr || count != 1 || in == nullptr || (in->data == nullptr && in->length != 0) ||
      ctx->state == nullptr || !alg_ok(ctx->state->alg)) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  sekra_hash_state_t* st = ctx->state;
  // Done once, on the first update even if that carries no bytes, so an empty message still needs
  // one update of length 0 before the final.
  if (st->hmac_pending == 1) {
    uint32_t bs = sekra_hash_block_size(st->alg);
    uint8_t ipad[128];
    for (uint32_t i = 0; i < 128; ++i) {
      // Bytes past the block size are copied unmasked, but only the first bs bytes of either pad
      // are ever hashed.
      ipad[i] = i < bs ? static_cast<uint8_t>(st->key_block[i] ^ 0x36) : st->key_block[i];
      st->outer_pad[i] = i < bs ? static_cast<uint8_t>(st->key_block[i] ^ 0x5c) : st->key_block[i];
    }
    state_absorb(st, ipad, bs);
    wipe(ipad, sizeof ipad);
    st->hmac_pending = 0;
  }
  if (in->length != 0 && in->data != nullptr) {
    state_absorb(st, in->data, in->length);
  }
  return SEKRA_CRYPTO_SUCCESS;
}

uint32_t sekra_hmac_final(sekra_hash_ctx_t* ctx, sekra_crypto_buf_list_t* out) {
  // Unlike sekra_hash_final, a refusal here leaves the state untouched, so the call can be
  // repeated with a proper buffer.
  if (ctx == nullptr || ctx->state == nullptr || !alg_ok(ctx->state->alg) ||
      !out_ok(out, sekra_hash_digest_size(ctx->state->alg))) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  const uint32_t alg = ctx->state->alg;
  const uint32_t bs = sekra_hash_block_size(alg);
  const uint32_t ds = sekra_hash_digest_size(alg);
  uint8_t opad[128];
  // The outer pad has to be saved now, because sekra_hash_final wipes the state that holds it.
  std::memcpy(opad, ctx->state->outer_pad, bs);
  uint8_t inner[64];
  // 64 bytes hold the largest digest, SHA-512's; only the first ds bytes are used below.
  sekra_crypto_buf_t inner_buf = {inner, sizeof inner};
  sekra_crypto_buf_list_t inner_list = {&inner_buf, 1};
  uint32_t status = sekra_hash_final(ctx, &inner_list);
  if (status == SEKRA_CRYPTO_SUCCESS) {
    // The outer hash, over the outer pad and the inner digest, runs in a local state since the
    // handle's has just been released. The handle has neither state nor key afterwards.
    sekra_hash_state_t outer;
    state_setup(&outer, alg);
    state_absorb(&outer, opad, bs);
    state_absorb(&outer, inner, ds);
    state_finish(&outer, out->bufs[0].data);
    out->bufs[0].length = ds;
    out->count = 1;
    wipe(&outer, sizeof outer);
  }
  wipe(opad, sizeof opad);
  wipe(inner, sizeof inner);
  return status;
}

uint32_t sekra_hmac_free(sekra_hash_ctx_t** cell) { return sekra_hash_free(cell); }

uint32_t sekra_hmac(const uint8_t* key, uint32_t key_length, const sekra_crypto_buf_t* data,
                    uint32_t count, sekra_crypto_buf_list_t* out, uint32_t alg) {
  // An empty key is refused here, though sekra_hmac_set_param accepts one. An empty message is
  // allowed.
  if (!alg_ok(alg) || key == nullptr || key_length == 0 || count != 1 || data == nullptr ||
      (data->data == nullptr && data->length != 0) || !out_ok(out, sekra_hash_digest_size(alg))) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  const uint32_t bs = sekra_hash_block_size(alg);
  const uint32_t ds = sekra_hash_digest_size(alg);
  uint8_t kb[128];
  uint32_t status = build_key_block(kb, key, key_length, alg);
  if (status != SEKRA_CRYPTO_SUCCESS) {
    wipe(kb, sizeof kb);
    return status;
  }
  uint8_t pad[128];
  uint8_t inner[64];
  sekra_hash_state_t st;
  for (uint32_t i = 0; i < bs; ++i) {
    pad[i] = static_cast<uint8_t>(kb[i] ^ 0x36);
  }
  state_setup(&st, alg);
  state_absorb(&st, pad, bs);
  if (data->length != 0 && data->data != nullptr) {
    state_absorb(&st, data->data, data->length);
  }
  state_finish(&st, inner);
  for (uint32_t i = 0; i < bs; ++i) {
    pad[i] = static_cast<uint8_t>(kb[i] ^ 0x5c);
  }
  // One state serves both passes: setup restarts the counters and chaining value, which is enough
  // because the HMAC fields are not used on this path.
  state_setup(&st, alg);
  state_absorb(&st, pad, bs);
  state_absorb(&st, inner, ds);
  // The output is written only after key and message are fully absorbed, so it may overlap either
  // of them.
  state_finish(&st, out->bufs[0].data);
  out->bufs[0].length = ds;
  out->count = 1;
  wipe(&st, sizeof st);
  wipe(kb, sizeof kb);
  wipe(pad, sizeof pad);
  wipe(inner, sizeof inner);
  return SEKRA_CRYPTO_SUCCESS;
}

int32_t sekra_hash_digest(uint32_t alg, const uint8_t* data, uint32_t length, uint8_t* out,
                          uint32_t out_length) {
  sekra_hash_ctx_t* ctx = nullptr;
  int32_t status = static_cast<int32_t>(sekra_hash_init(&ctx, alg));
  if (status == 0) {
    status = sekra_hash_update_buf(ctx, data, length);
  }
  if (status == 0) {
    status = sekra_hash_final_buf(ctx, out, out_length);
  }
  // Reached on every path: a failed init leaves ctx null, which free accepts, and otherwise the
  // state is wiped here.
  sekra_hash_free(&ctx);
  return status;
}

int32_t sekra_hash_update_buf(sekra_hash_ctx_t* ctx, const uint8_t* data, uint32_t length) {
  // Null data is refused even with length 0, unlike in sekra_hash_update, and this early return
  // leaves the state as it was. sekra_hash_digest inherits the rule for empty input.
  if (ctx == nullptr || data == nullptr) {
    return -16;
  }
  // The cast only fits the buffer type's non-const pointer; the update path reads the data and
  // does not write it.
  sekra_crypto_buf_t buf = {const_cast<uint8_t*>(data), length};
  return static_cast<int32_t>(sekra_hash_update(ctx, &buf, 1));
}

int32_t sekra_hash_final_buf(sekra_hash_ctx_t* ctx, uint8_t* out, uint32_t out_length) {
  if (ctx == nullptr || out == nullptr) {
    return -16;
  }
  // The descriptor is local, so the written length does not reach the caller, who gets it from
  // sekra_hash_digest_size. A too small out_length still releases the state, through
  // sekra_hash_final.
  sekra_crypto_buf_t buf = {out, out_length};
  sekra_crypto_buf_list_t list = {&buf, 1};
  return static_cast<int32_t>(sekra_hash_final(ctx, &list));
}

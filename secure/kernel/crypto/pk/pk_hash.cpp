// Software SHA-1 and SHA-256 behind the public-key code's hash calls.
#include "secure/kernel/crypto/pk/pk_hash.h"

#include <cstring>

#include "secure/appbase/bignum/wipe.h"
#include "secure/appbase/symmetric/hash_blocks.h"
#include "secure/kernel/core/heap.h"

// Computes SHA-1 and SHA-256 digests in one call or in pieces, holding the whole state in this
// context. Both routes share the same steps: start loads the initial chaining values, absorb
// hashes full blocks and buffers the rest, and finish pads and writes the digest big-endian. An
// incremental caller runs init, any number of updates, final and then free, since final does not
// release the heap context.
struct cepk_hash_ctx {
  uint32_t type;
  // SHA-1 uses only the first five words.
  uint32_t h[8];
  uint8_t block[64];
  // Bytes waiting in block; below 64 whenever pkhash_absorb returns.
  uint32_t buffered;
  uint64_t total;
};

namespace {

constexpr uint32_t kPkHashSha1 = 2;
constexpr uint32_t kPkHashSha256 = 3;

uint32_t pkhash_digest_len(uint32_t type) { return type == kPkHashSha1 ? 20u : 32u; }

void pkhash_start(cepk_hash_ctx *c, uint32_t type) {
  static const uint32_t kSha1Iv[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  static const uint32_t kSha256Iv[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                        0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
  std::memset(c, 0, sizeof *c);
  c->type = type;
  if (type == kPkHashSha1) {
    std::memcpy(c->h, kSha1Iv, sizeof kSha1Iv);
  } else {
    std::memcpy(c->h, kSha256Iv, sizeof kSha256Iv);
  }
}

void pkhash_blocks(cepk_hash_ctx *c, const uint8_t *p, size_t nblocks) {
  if (c->type == kPkHashSha1) {
    sekra_sha1_blocks(c->h, p, nblocks);
  } else {
    sekra_sha256_blocks(c->h, p, nblocks);
  }
}

void pkhash_absorb(cepk_hash_ctx *c, const uint8_t *p, uint32_t len) {
  c->total += len;
  if (c->buffered != 0) {
    // Tops up a partly filled block first, because blocks must be hashed in message order.
    const uint32_t take = len < 64 - c->buffered ? len : 64 - c->buffered;
    std::memcpy(c->block + c->buffered, p, take);
    c->buffered += take;
    p += take;
    len -= take;
    if (c->buffered < 64) return;
    pkhash_blocks(c, c->block, 1);
    c->buffered = 0;
  }
  if (len >= 64) {
    // Whole blocks are hashed straight from the caller's memory; only the tail below 64 bytes is
    // copied.
    pkhash_blocks(c, p, len / 64);
    p += len & ~63u;
    len &= 63u;
  }
  std::memcpy(c->block, p, len);
  c->buffered = len;
}

void pkhash_finish(cepk_hash_ctx *c, uint8_t *digest) {
  const uint64_t bits = c->total * 8;
  uint8_t pad[128] = {0x80};
  // Pads to 56 modulo 64, leaving room for the 8 length bytes. With 3 bytes buffered 53 are added
  // and one block ends the message; with 60 buffered, 60 are added and it takes two.
  const uint32_t padlen = (c->buffered < 56 ? 56 : 120) - c->buffered;
  uint8_t lenbytes[8];
  sekra_detail::store_be64(lenbytes, bits);
  // Absorbing the padding also raises total, so the message length is saved and put back; bits was
  // taken before that.
  const uint64_t keep = c->total;
  pkhash_absorb(c, pad, padlen);
  pkhash_absorb(c, lenbytes, 8);
  c->total = keep;
  const uint32_t words = pkhash_digest_len(c->type) / 4;
  for (uint32_t i = 0; i < words; ++i) sekra_detail::store_be32(digest + 4 * i, c->h[i]);
}

}  // namespace

int32_t cepk_hash_init(uint32_t type, cepk_hash_ctx **out) {
  if ((type != kPkHashSha1 && type != kPkHashSha256) || out == nullptr) return -16;
  auto *c = static_cast<cepk_hash_ctx *>(zazez_malloc(sizeof(cepk_hash_ctx)));
  *out = c;
  if (c == nullptr) return -1;
  pkhash_start(c, type);
  return 0;
}

int32_t cepk_hash_update(cepk_hash_ctx *ctx, const void *data, uint32_t len) {
  if (ctx == nullptr || data == nullptr) return -16;
  pkhash_absorb(ctx, static_cast<const uint8_t *>(data), len);
  return 0;
}

// A capacity that is too small returns -1 before the state is touched, so the call can be repeated
// with a larger buffer. After success the state includes the padding and cannot take more data.
int32_t cepk_hash_final(cepk_hash_ctx *ctx, void *digest, uint32_t capacity) {
  if (ctx == nullptr || digest == nullptr) return -16;
  if (capacity < pkhash_digest_len(ctx->type)) return -1;
  pkhash_finish(ctx, static_cast<uint8_t *>(digest));
  return 0;
}

int32_t cepk_hash_free_ctx(cepk_hash_ctx *ctx) {
  if (ctx == nullptr) return -16;
  // The wipe must come before the free, while the memory is still owned.
  sekra_wipe(ctx, sizeof *ctx);
  zazez_free(ctx);
  return 0;
}

int32_t cepk_hash(uint32_t type, const void *data, uint32_t len, void *digest, uint32_t capacity) {
  // Bad arguments give -1 here, not the -16 of the incremental calls. Null data is accepted when
  // len is 0, giving the digest of the empty message.
  if ((type != kPkHashSha1 && type != kPkHashSha256) || digest == nullptr ||
      (data == nullptr && len != 0) || capacity < pkhash_digest_len(type)) {
    return -1;
  }
  cepk_hash_ctx c;
  pkhash_start(&c, type);
  if (len != 0) pkhash_absorb(&c, static_cast<const uint8_t *>(data), len);
  pkhash_finish(&c, static_cast<uint8_t *>(digest));
  sekra_wipe(&c, sizeof c);
  return 0;
}

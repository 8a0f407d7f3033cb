// Software hashes (FIPS 180-4 SHA family, RFC 1321 MD5) and HMAC (RFC 2104).
#include "secure/kernel/crypto/svc/sw_hash.h"

#include <cstring>

#include "secure/appbase/symmetric/hash_blocks.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

// SHA-1, SHA-224, SHA-256 and MD5 use chain, block, buffered and bit_count; SHA-384 and SHA-512
// use only the sha512 part, which derives its fill level from its bit count. The hmac fields
// matter only to handles opened through zazez_sw_hmac_init.
struct zazez_sw_hash_state {
  uint32_t bit_count[2];  // low, high
  uint32_t chain[16];
  uint8_t block[64];
  uint32_t buffered;
  uint32_t algorithm;
  uint8_t hmac_key_pending;
  uint8_t hmac_opad_key[128];
  uint8_t hmac_key[128];
  struct {
    uint64_t h[8];
    uint64_t count_low;
    uint64_t count_high;
    uint8_t block[128];
  } sha512;
};

namespace {

constexpr int32_t kSwOk = 0, kSwNoMem = 15, kSwBad = 16;

// Zeroes n bytes that are about to be freed or to go out of scope: a plain
// fill (wide stores, not a byte loop), kept by the compiler barrier.
void swh_wipe(void *p, uint64_t n) {
  std::memset(p, 0, n);
  __asm__ volatile("" : : "r"(p) : "memory");
}

// The compression functions are the shared block functions of the secure-app
// library's digest code (the fastest variant the CPU runs); whole blocks go
// to them in one call.
void swh_compress(zazez_sw_hash_state *s, const uint8_t *p, size_t nblocks) {
  switch (s->algorithm) {
    case ZAZEZ_HASH_SHA1: sekra_sha1_blocks(s->chain, p, nblocks); break;
    case ZAZEZ_HASH_SHA256:
    case ZAZEZ_HASH_SHA224: sekra_sha256_blocks(s->chain, p, nblocks); break;
    case ZAZEZ_HASH_MD5: sekra_md5_blocks(s->chain, p, nblocks); break;
    // SHA-384 and SHA-512 do not come through here; swh_absorb passes their 128-byte blocks to the
    // block function directly.
    default: break;
  }
}

// Loads only the algorithm and the starting chain values. The counters and fill level must already
// be zero, so each caller clears the state first.
bool swh_setup(zazez_sw_hash_state *s, uint32_t algorithm) {
  s->algorithm = algorithm;
  static const uint32_t kSha1[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  static const uint32_t kSha256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  static const uint32_t kSha224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                      0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  static const uint64_t kSha512[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                                      0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                      0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
  static const uint64_t kSha384[8] = {0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull,
                                      0x152fecd8f70e5939ull, 0x67332667ffc00b31ull, 0x8eb44a8768581511ull,
                                      0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
  static const uint32_t kMd5[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  switch (algorithm) {
    case ZAZEZ_HASH_SHA1: std::memcpy(s->chain, kSha1, sizeof(kSha1)); return true;
    case ZAZEZ_HASH_SHA256: std::memcpy(s->chain, kSha256, sizeof(kSha256)); return true;
    case ZAZEZ_HASH_SHA224: std::memcpy(s->chain, kSha224, sizeof(kSha224)); return true;
    case ZAZEZ_HASH_SHA384: std::memcpy(s->sha512.h, kSha384, sizeof(kSha384)); return true;
    case ZAZEZ_HASH_SHA512: std::memcpy(s->sha512.h, kSha512, sizeof(kSha512)); return true;
    case ZAZEZ_HASH_MD5: std::memcpy(s->chain, kMd5, sizeof(kMd5)); return true;
    default: return false;
  }
}

// Drops the state but keeps the handle, so later updates are refused until zazez_sw_hash_reset
// allocates a new state. Calling it twice is harmless because the pointer is cleared.
void swh_release(zazez_sw_hash_ctx *ctx) {
  if (ctx->state != nullptr) {
    swh_wipe(ctx->state, sizeof(*ctx->state));
    zazez_free(ctx->state);
    ctx->state = nullptr;
  }
}

// Tops up a partly filled block first, then compresses whole blocks straight from the input, and
// keeps the remainder for the next call. After it returns, fewer than one block of bytes is
// waiting.
void swh_absorb(zazez_sw_hash_state *s, const uint8_t *p, uint32_t n) {
  if (s->algorithm == 5 || s->algorithm == 6) {
    auto &x = s->sha512;
    // The fill level is the byte count modulo 128: 1600 bits are 200 bytes, so 72 are waiting. It
    // has to be taken before the count is raised below.
    const uint32_t have = static_cast<uint32_t>((x.count_low >> 3) & 127);
    const uint64_t bits = uint64_t{n} << 3;
    x.count_low += bits;
    // A sum smaller than the amount added means the low half wrapped, so one is carried into the
    // high half.
    if (x.count_low < bits) ++x.count_high;
    uint32_t used = 0;
    if (have != 0) {
      // With 100 bytes waiting and 50 arriving, 28 complete the block and the other 22 become the
      // new remainder.
      const uint32_t take = n < 128 - have ? n : 128 - have;
      std::memcpy(x.block + have, p, take);
      used = take;
      if (have + take < 128) return;
      sekra_sha512_blocks(x.h, x.block, 1);
    }
    const uint32_t whole = (n - used) / 128;
    if (whole != 0) {
      sekra_sha512_blocks(x.h, p + used, whole);
      used += whole * 128;
    }
    std::memcpy(x.block, p + used, n - used);
    return;
  }
  const uint32_t lo = s->bit_count[0];
  s->bit_count[0] = lo + (n << 3);
  // The shift by 3 drops the top three bits of n, and n >> 29 puts them in the high word. For n =
  // 0x20000000 the low word gains 0 and the high word 1, which is 2^32 bits. The comparison adds
  // the carry.
  s->bit_count[1] += (n >> 29) + (s->bit_count[0] < lo ? 1u : 0u);
  uint32_t used = 0;
  if (s->buffered != 0) {
    const uint32_t take = n < 64 - s->buffered ? n : 64 - s->buffered;
    std::memcpy(s->block + s->buffered, p, take);
    s->buffered += take;
    used = take;
    if (s->buffered < 64) return;
    swh_compress(s, s->block, 1);
    s->buffered = 0;
  }
  const uint32_t whole = (n - used) / 64;
  if (whole != 0) {
    swh_compress(s, p + used, whole);
    used += whole * 64;
  }
  std::memcpy(s->block, p + used, n - used);
  s->buffered = n - used;
}

// Pads, appends the message length and writes the digest. The state is spent afterwards, so
// callers release or wipe it, and out must have room for the algorithm's full digest.
void swh_finish(zazez_sw_hash_state *s, uint8_t *out) {
  if (s->algorithm == 5 || s->algorithm == 6) {
    auto &x = s->sha512;
    uint8_t len[16];
    // The length is saved big-endian before padding, because absorbing the pad raises the same
    // counters.
    for (int i = 0; i < 8; ++i) {
      len[i] = static_cast<uint8_t>(x.count_high >> (56 - 8 * i));
      len[8 + i] = static_cast<uint8_t>(x.count_low >> (56 - 8 * i));
    }
    const uint32_t have = static_cast<uint32_t>((x.count_low >> 3) & 127);
    // Leaves exactly 16 bytes free at the end of a block. With 3 bytes waiting the pad is 109, and
    // 3 + 109 + 16 = 128; with 120 waiting it is 120, and the total of 256 spills into a second
    // block. At least one byte is added, so the 0x80 marker fits.
    const uint32_t padn = have < 112 ? 112 - have : 240 - have;
    uint8_t pad[128 + 16] = {0x80};
    const uint64_t save_low = x.count_low, save_high = x.count_high;
    swh_absorb(s, pad, padn);
    swh_absorb(s, len, 16);
    (void)save_low;
    (void)save_high;
    // SHA-384 runs on eight words like SHA-512 but outputs only the first six, 48 bytes.
    const uint32_t words = s->algorithm == 5 ? 6 : 8;
    for (uint32_t i = 0; i < words; ++i) {
      for (int b = 0; b < 8; ++b) out[8 * i + b] = static_cast<uint8_t>(x.h[i] >> (56 - 8 * b));
    }
    swh_wipe(&x, sizeof(x));
    return;
  }
  const bool md5 = s->algorithm == 7;
  uint8_t len[8];
  const uint32_t lo = s->bit_count[0], hi = s->bit_count[1];
  for (int i = 0; i < 4; ++i) {
    // MD5 stores the length low byte first, and the SHA family high byte first. The digest words
    // below follow the same split.
    if (md5) {
      len[i] = static_cast<uint8_t>(lo >> (8 * i));
      len[4 + i] = static_cast<uint8_t>(hi >> (8 * i));
    } else {
      len[i] = static_cast<uint8_t>(hi >> (24 - 8 * i));
      len[4 + i] = static_cast<uint8_t>(lo >> (24 - 8 * i));
    }
  }
  // The same rule for 64-byte blocks with an 8-byte length: 60 waiting bytes get 60 of padding,
  // and 60 + 60 + 8 = 128. The longest pad is 64 bytes, at 56 waiting, which just fits the array.
  const uint32_t padn = s->buffered < 56 ? 56 - s->buffered : 120 - s->buffered;
  uint8_t pad[64] = {0x80};
  swh_absorb(s, pad, padn);
  swh_absorb(s, len, 8);
  const uint32_t words = s->algorithm == 2 ? 5 : (s->algorithm == 3 ? 8 : (s->algorithm == 4 ? 7 : 4));
  for (uint32_t i = 0; i < words; ++i) {
    for (int b = 0; b < 4; ++b) {
      out[4 * i + b] = md5 ? static_cast<uint8_t>(s->chain[i] >> (8 * b))
                           : static_cast<uint8_t>(s->chain[i] >> (24 - 8 * b));
    }
  }
  swh_wipe(s->chain, sizeof(s->chain));
  swh_wipe(s->block, sizeof(s->block));
}

}  // namespace

uint32_t zazez_sw_digest_size(uint32_t algorithm) {
  static const uint32_t kSizes[6] = {20, 32, 28, 48, 64, 16};
  // Returns 0 for an unknown algorithm, which callers use as their validity test; the table starts
  // at algorithm 2.
  return algorithm >= 2 && algorithm <= 7 ? kSizes[algorithm - 2] : 0;
}
uint32_t zazez_sw_block_size(uint32_t algorithm) {
  static const uint32_t kBlocks[6] = {64, 64, 64, 128, 128, 64};
  return algorithm >= 2 && algorithm <= 7 ? kBlocks[algorithm - 2] : 0;
}

// Returns 0 even when the heap has nothing to give, so success must be judged by the pointer
// stored in out.
int32_t zazez_sw_alloc(void **out, uint32_t n) {
  if (out == nullptr || n == 0) return kSwBad;
  *out = zazez_malloc(n);
  return 0;
}
int32_t zazez_sw_free_mem(void *p) {
  zazez_free(p);
  return 0;
}
int32_t zazez_sw_memcpy(void *dst, const void *src, uint32_t n) {
  std::memcpy(dst, src, n);
  return 0;
}
int32_t zazez_sw_memset(void *dst, uint8_t value, uint32_t n) {
  std::memset(dst, value, n);
  return 0;
}
int32_t zazez_sw_memcmp_differs(const void *a, const void *b, uint32_t n) {
  const auto *x = static_cast<const uint8_t *>(a);
  const auto *y = static_cast<const uint8_t *>(b);
  uint8_t d = 0;
  // Collects the differences of all n bytes without stopping early, so the running time does not
  // show where the first mismatch lies. The result says only whether they differ, not which is
  // greater.
  for (uint32_t i = 0; i < n; ++i) d |= static_cast<uint8_t>(x[i] ^ y[i]);
  return d != 0 ? 1 : 0;
}

// The caller's pointer stays null until both the handle and its state are ready; each failure path
// frees what was taken before it.
int32_t zazez_sw_hash_init(zazez_sw_hash_ctx **ctx, uint32_t algorithm) {
  if (ctx == nullptr) return kSwBad;
  *ctx = nullptr;
  void *mem = nullptr;
  zazez_sw_alloc(&mem, sizeof(zazez_sw_hash_ctx));
  if (mem == nullptr) return kSwNoMem;
  auto *c = static_cast<zazez_sw_hash_ctx *>(mem);
  std::memset(c, 0, sizeof(*c));
  c->algorithm = algorithm;
  zazez_sw_alloc(&mem, sizeof(zazez_sw_hash_state));
  if (mem == nullptr) {
    zazez_free(c);
    return kSwNoMem;
  }
  c->state = static_cast<zazez_sw_hash_state *>(mem);
  std::memset(c->state, 0, sizeof(*c->state));
  if (!swh_setup(c->state, algorithm)) {
    swh_release(c);
    zazez_free(c);
    return kSwBad;
  }
  *ctx = c;
  return kSwOk;
}

int32_t zazez_sw_hash_update(zazez_sw_hash_ctx *ctx, const ce_iovec *in, uint32_t count) {
  if (ctx == nullptr || in == nullptr || count != 1 || ctx->state == nullptr) return kSwBad;
  if (in->address == 0) {
    // An empty buffer without an address is a valid no-op, whereas a length without an address
    // drops the state and ends the hash.
    if (in->length == 0) return kSwOk;
    swh_release(ctx);
    return kSwBad;
  }
  // The sum test rejects a buffer whose end would wrap past the top of the address space.
  if (zazez_sw_digest_size(ctx->state->algorithm) == 0 || in->address + in->length < in->address) {
    swh_release(ctx);
    return kSwBad;
  }
  swh_absorb(ctx->state, ce_ptr(in->address), in->length);
  return kSwOk;
}

int32_t zazez_sw_hash_final(zazez_sw_hash_ctx *ctx, ce_iovec_list *out) {
  if (ctx == nullptr) return kSwBad;
  if (ctx->state == nullptr || out == nullptr || out->count != 1 || out->iov == nullptr ||
      out->iov->address == 0 || zazez_sw_digest_size(ctx->state->algorithm) == 0 ||
      out->iov->length < zazez_sw_digest_size(ctx->state->algorithm)) {
    // A refused output also drops the state, so the digest cannot be asked for again with a better
    // buffer; the handle then needs a reset or a free.
    swh_release(ctx);
    return kSwBad;
  }
  const uint32_t n = zazez_sw_digest_size(ctx->state->algorithm);
  uint8_t digest[64];
  swh_finish(ctx->state, digest);
  std::memcpy(ce_ptr(out->iov->address), digest, n);
  swh_wipe(digest, sizeof(digest));
  out->count = 1;
  // The caller's length changes from buffer capacity to digest size, so a reused iovec has to be
  // set again if the next digest is longer.
  out->iov->length = n;
  swh_release(ctx);
  return kSwOk;
}

int32_t zazez_sw_hash_free(zazez_sw_hash_ctx **ctx) {
  if (ctx == nullptr || *ctx == nullptr) return kSwOk;
  swh_release(*ctx);
  swh_wipe(*ctx, sizeof(**ctx));
  zazez_free(*ctx);
  *ctx = nullptr;
  return kSwOk;
}

int32_t zazez_sw_hash_reset(zazez_sw_hash_ctx *ctx) {
  if (ctx == nullptr || zazez_sw_digest_size(ctx->algorithm) == 0) return kSwBad;
  // The final step frees the state, so a finished handle needs a new one. The algorithm comes from
  // the handle, which outlives it.
  if (ctx->state == nullptr) {
    void *mem = nullptr;
    zazez_sw_alloc(&mem, sizeof(zazez_sw_hash_state));
    if (mem == nullptr) return kSwNoMem;
    ctx->state = static_cast<zazez_sw_hash_state *>(mem);
  }
  // Also clears any HMAC key and its pending flag, so a reset handle continues as a plain hash.
  std::memset(ctx->state, 0, sizeof(*ctx->state));
  swh_setup(ctx->state, ctx->algorithm);
  return kSwOk;
}

int32_t zazez_sw_hash(uint32_t algorithm, const uint8_t *data, uint32_t len, uint8_t *digest, uint32_t digest_len) {
  if (data == nullptr || digest == nullptr) return -16;
  const uint32_t n = zazez_sw_digest_size(algorithm);
  // The codes of init, update and final for what they would refuse: an
  // unknown algorithm, a digest buffer too small, data that wraps the
  // address space.
  if (n == 0 || digest_len < n) return kSwBad;
  if (ce_addr(data) + len < ce_addr(data)) return kSwBad;
  // The same steps on a state on the stack: a one-shot hash needs no handle,
  // and taking one from the kernel heap cost more than hashing 64 bytes.
  zazez_sw_hash_state s;
  std::memset(&s, 0, sizeof(s));
  swh_setup(&s, algorithm);
  swh_absorb(&s, data, len);
  uint8_t out[64];
  swh_finish(&s, out);
  std::memcpy(digest, out, n);
  swh_wipe(out, sizeof(out));
  swh_wipe(&s, sizeof(s));
  return kSwOk;
}

namespace {
// Hashes parts into out (digest bytes), with a fresh handle.
int32_t swh_hash_parts(uint32_t algorithm, const uint8_t *a, uint32_t an, const ce_iovec *b, uint8_t *out) {
  zazez_sw_hash_ctx *c = nullptr;
  int32_t rc = zazez_sw_hash_init(&c, algorithm);
  if (rc == 0 && an > 0) {
    ce_iovec v{ce_addr(a), an};
    rc = zazez_sw_hash_update(c, &v, 1);
  }
  // An absent or empty second part is skipped, so the result is then the hash of the first part
  // alone.
  if (rc == 0 && b != nullptr && b->address != 0 && b->length != 0) rc = zazez_sw_hash_update(c, b, 1);
  // Announces 64 bytes whatever the algorithm, so out must be that large even for a short digest.
  ce_iovec o{ce_addr(out), 64};
  ce_iovec_list ol{&o, 1};
  if (rc == 0) rc = zazez_sw_hash_final(c, &ol);
  zazez_sw_hash_free(&c);
  return rc;
}

int32_t swh_prepare_key(const uint8_t *key, uint32_t key_len, uint32_t algorithm, uint8_t k[128]) {
  std::memset(k, 0, 128);
  // A key longer than a block is replaced by its hash, and shorter ones are zero-filled by the
  // memset above. For SHA-256 a 100-byte key becomes 32 digest bytes and 96 zeros, while a 64-byte
  // key is used as it is.
  if (key_len > zazez_sw_block_size(algorithm)) return swh_hash_parts(algorithm, key, key_len, nullptr, k);
  std::memcpy(k, key, key_len);
  return 0;
}
}  // namespace

int32_t zazez_sw_hmac(const uint8_t *key, uint32_t key_len, const ce_iovec *msg, uint32_t msg_count,
                      ce_iovec_list *out, uint32_t algorithm) {
  const uint32_t L = zazez_sw_digest_size(algorithm);
  const uint32_t B = zazez_sw_block_size(algorithm);
  if (L == 0 || key == nullptr || key_len == 0 || msg_count != 1 || msg == nullptr || out == nullptr ||
      out->count != 1 || out->iov == nullptr || out->iov->address == 0 || out->iov->length < L) {
    return kSwBad;
  }
  uint8_t k[128], pad[128], inner[64];
  int32_t rc = swh_prepare_key(key, key_len, algorithm, k);
  if (rc == 0) {
    for (uint32_t i = 0; i < B; ++i) pad[i] = k[i] ^ 0x36;
    // The inner hash covers the key block XORed with 0x36 and then the message; the outer one
    // covers the block XORed with 0x5C and then the inner digest. The caller's buffer is written
    // only after both succeed.
    rc = swh_hash_parts(algorithm, pad, B, msg, inner);
  }
  if (rc == 0) {
    for (uint32_t i = 0; i < B; ++i) pad[i] = k[i] ^ 0x5C;
    ce_iovec iv{ce_addr(inner), L};
    uint8_t digest[64];
    rc = swh_hash_parts(algorithm, pad, B, &iv, digest);
    if (rc == 0) {
      std::memcpy(ce_ptr(out->iov->address), digest, L);
      out->iov->length = L;
    }
    swh_wipe(digest, sizeof(digest));
  }
  swh_wipe(k, sizeof(k));
  swh_wipe(pad, sizeof(pad));
  swh_wipe(inner, sizeof(inner));
  return rc;
}

int32_t zazez_sw_hmac_init(zazez_sw_hash_ctx **ctx, uint32_t algorithm) {
  if (zazez_sw_hash_init(ctx, algorithm) != 0) return 1;
  (*ctx)->state->hmac_key_pending = 1;
  return 0;
}

int32_t zazez_sw_hmac_set_param(zazez_sw_hash_ctx *ctx, uint32_t param, const uint8_t *key, uint32_t key_len,
                                uint32_t algorithm) {
  if (param != 3 || ctx == nullptr || ctx->state == nullptr || key == nullptr || key_len == 0) return kSwBad;
  uint8_t k[128];
  // The algorithm given here decides how a long key is shortened, while update takes its block
  // size from the state, so both must name the same algorithm.
  const int32_t rc = swh_prepare_key(key, key_len, algorithm, k);
  if (rc == 0) std::memcpy(ctx->state->hmac_key, k, 128);
  swh_wipe(k, sizeof(k));
  return rc;
}

int32_t zazez_sw_hmac_update(zazez_sw_hash_ctx *ctx, const ce_iovec *in, uint32_t count) {
  if (ctx == nullptr || ctx->state == nullptr) return kSwBad;
  zazez_sw_hash_state *s = ctx->state;
  if (s->hmac_key_pending != 0) {
    const uint32_t B = zazez_sw_block_size(s->algorithm);
    uint8_t ipad[128];
    for (uint32_t i = 0; i < B; ++i) {
      ipad[i] = s->hmac_key[i] ^ 0x36;
      // The outer pad is prepared now and kept in the state until the final step, which therefore
      // relies on at least one update having run.
      s->hmac_opad_key[i] = s->hmac_key[i] ^ 0x5C;
    }
    swh_absorb(s, ipad, B);
    swh_wipe(ipad, sizeof(ipad));
    s->hmac_key_pending = 0;
  }
  // Comes after the key step, so an update without data is enough to prepare the MAC of an empty
  // message.
  if (in == nullptr || in->address == 0 || in->length == 0) return kSwOk;
  return zazez_sw_hash_update(ctx, in, count);
}

int32_t zazez_sw_hmac_final(zazez_sw_hash_ctx *ctx, ce_iovec_list *out) {
  if (ctx == nullptr || ctx->state == nullptr) return kSwBad;
  const uint32_t algorithm = ctx->state->algorithm;
  const uint32_t B = zazez_sw_block_size(algorithm), L = zazez_sw_digest_size(algorithm);
  if (out == nullptr || out->count != 1 || out->iov == nullptr || out->iov->length < L) return kSwBad;
  uint8_t opad[128];
  // Copied out first, along with the algorithm, because finishing the inner hash wipes and frees
  // the state that holds them.
  std::memcpy(opad, ctx->state->hmac_opad_key, 128);
  uint8_t inner[64];
  ce_iovec iv{ce_addr(inner), 64};
  ce_iovec_list il{&iv, 1};
  int32_t rc = zazez_sw_hash_final(ctx, &il);
  if (rc == 0) {
    // Only the L digest bytes go into the outer hash, not the whole 64-byte buffer.
    ce_iovec in2{ce_addr(inner), L};
    uint8_t digest[64];
    rc = swh_hash_parts(algorithm, opad, B, &in2, digest);
    if (rc == 0) {
      std::memcpy(ce_ptr(out->iov->address), digest, L);
      out->iov->length = L;
    }
    swh_wipe(digest, sizeof(digest));
  }
  swh_wipe(opad, sizeof(opad));
  swh_wipe(inner, sizeof(inner));
  return rc;
}

// The plain free is enough because it wipes the whole state, including the stored key and outer
// pad.
int32_t zazez_sw_hmac_free(zazez_sw_hash_ctx **ctx) { return zazez_sw_hash_free(ctx); }

// Software hashes (FIPS 180-4 SHA family, RFC 1321 MD5) and HMAC (RFC 2104).
#include "secure/kernel/crypto/svc/sw_hash.h"

#include <cstring>

#include "secure/kernel/core/heap.h"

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

inline uint32_t swh_rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t swh_ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t swh_ror64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
inline uint32_t swh_be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint32_t swh_le32(const uint8_t *p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}
inline uint64_t swh_be64(const uint8_t *p) { return (uint64_t{swh_be32(p)} << 32) | swh_be32(p + 4); }

const uint32_t kSwhK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
    0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
    0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
    0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

const uint64_t kSwhK512[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull, 0x3956c25bf348b538ull,
    0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull, 0xd807aa98a3030242ull, 0x12835b0145706fbeull,
    0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull, 0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull,
    0xc19bf174cf692694ull, 0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull, 0x983e5152ee66dfabull,
    0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull, 0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull,
    0x06ca6351e003826full, 0x142929670a0e6e70ull, 0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull,
    0x53380d139d95b3dfull, 0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull, 0xd192e819d6ef5218ull,
    0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull, 0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull,
    0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull, 0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull,
    0x682e6ff3d6b2b8a3ull, 0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull, 0xca273eceea26619cull,
    0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull, 0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull,
    0x113f9804bef90daeull, 0x1b710b35131c471bull, 0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull,
    0x431d67c49c100d4cull, 0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull};

void swh_sha1_block(uint32_t h[5], const uint8_t *p) {
  // The message schedule is kept in a 16-word ring and extended as the
  // rounds use it.
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = swh_be32(p + 4 * i);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
#define SWH_SHA1_W(i) \
  (w[(i) & 15] = swh_rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SWH_SHA1_ROUND(f, k, wi)                          \
  do {                                                    \
    const uint32_t t = swh_rol(a, 5) + (f) + e + (k) + (wi); \
    e = d;                                                \
    d = c;                                                \
    c = swh_rol(b, 30);                                   \
    b = a;                                                \
    a = t;                                                \
  } while (0)
  for (int i = 0; i < 16; ++i) SWH_SHA1_ROUND(d ^ (b & (c ^ d)), 0x5A827999u, w[i]);
  for (int i = 16; i < 20; ++i) SWH_SHA1_ROUND(d ^ (b & (c ^ d)), 0x5A827999u, SWH_SHA1_W(i));
  for (int i = 20; i < 40; ++i) SWH_SHA1_ROUND(b ^ c ^ d, 0x6ED9EBA1u, SWH_SHA1_W(i));
  for (int i = 40; i < 60; ++i) SWH_SHA1_ROUND((b & c) | (d & (b | c)), 0x8F1BBCDCu, SWH_SHA1_W(i));
  for (int i = 60; i < 80; ++i) SWH_SHA1_ROUND(b ^ c ^ d, 0xCA62C1D6u, SWH_SHA1_W(i));
#undef SWH_SHA1_ROUND
#undef SWH_SHA1_W
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

// The SHA-2 compression for 32-bit (SHA-224/256) and 64-bit (SHA-384/512)
// words: rounds, rotation amounts and constants by word size.
template <typename W>
struct swh_sha2_param;
template <>
struct swh_sha2_param<uint32_t> {
  static constexpr int kRounds = 64;
  static constexpr int kS0[3] = {7, 18, 3}, kS1[3] = {17, 19, 10}, kE[3] = {6, 11, 25}, kA[3] = {2, 13, 22};
  static uint32_t load(const uint8_t *p) { return swh_be32(p); }
  static uint32_t k(int i) { return kSwhK256[i]; }
  static uint32_t ror(uint32_t x, int n) { return swh_ror(x, n); }
};
template <>
struct swh_sha2_param<uint64_t> {
  static constexpr int kRounds = 80;
  static constexpr int kS0[3] = {1, 8, 7}, kS1[3] = {19, 61, 6}, kE[3] = {14, 18, 41}, kA[3] = {28, 34, 39};
  static uint64_t load(const uint8_t *p) { return swh_be64(p); }
  static uint64_t k(int i) { return kSwhK512[i]; }
  static uint64_t ror(uint64_t x, int n) { return swh_ror64(x, n); }
};

template <typename W>
void swh_sha2_block(W h[8], const uint8_t *p) {
  using P = swh_sha2_param<W>;
  // A 16-word ring of the message schedule, extended as the rounds use it.
  W w[16];
  for (int i = 0; i < 16; ++i) w[i] = P::load(p + sizeof(W) * i);
  W a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  auto round = [&](int i) {
    const W S1 = P::ror(e, P::kE[0]) ^ P::ror(e, P::kE[1]) ^ P::ror(e, P::kE[2]);
    const W t1 = hh + S1 + ((e & f) ^ (~e & g)) + P::k(i) + w[i & 15];
    const W S0 = P::ror(a, P::kA[0]) ^ P::ror(a, P::kA[1]) ^ P::ror(a, P::kA[2]);
    const W t2 = S0 + ((a & b) ^ (a & c) ^ (b & c));
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  };
  for (int i = 0; i < 16; ++i) round(i);
  for (int i = 16; i < P::kRounds; ++i) {
    const W x = w[(i + 1) & 15], y = w[(i + 14) & 15];
    const W s0 = P::ror(x, P::kS0[0]) ^ P::ror(x, P::kS0[1]) ^ (x >> P::kS0[2]);
    const W s1 = P::ror(y, P::kS1[0]) ^ P::ror(y, P::kS1[1]) ^ (y >> P::kS1[2]);
    w[i & 15] += s0 + w[(i + 9) & 15] + s1;
    round(i);
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

void swh_md5_block(uint32_t h[4], const uint8_t *p) {
  static const uint32_t kS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  static const uint32_t kT[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = swh_le32(p + 4 * i);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + swh_rol(a + f + kT[i] + m[g], static_cast<int>(kS[i]));
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

void swh_compress(zazez_sw_hash_state *s, const uint8_t *p) {
  switch (s->algorithm) {
    case 2: swh_sha1_block(s->chain, p); break;
    case 3:
    case 4: swh_sha2_block<uint32_t>(s->chain, p); break;
    case 7: swh_md5_block(s->chain, p); break;
    default: break;
  }
}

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
    case 2: std::memcpy(s->chain, kSha1, sizeof(kSha1)); return true;
    case 3: std::memcpy(s->chain, kSha256, sizeof(kSha256)); return true;
    case 4: std::memcpy(s->chain, kSha224, sizeof(kSha224)); return true;
    case 5: std::memcpy(s->sha512.h, kSha384, sizeof(kSha384)); return true;
    case 6: std::memcpy(s->sha512.h, kSha512, sizeof(kSha512)); return true;
    case 7: std::memcpy(s->chain, kMd5, sizeof(kMd5)); return true;
    default: return false;
  }
}

void swh_release(zazez_sw_hash_ctx *ctx) {
  if (ctx->state != nullptr) {
    ce_wipe(ctx->state, sizeof(*ctx->state));
    zazez_free(ctx->state);
    ctx->state = nullptr;
  }
}

void swh_absorb(zazez_sw_hash_state *s, const uint8_t *p, uint32_t n) {
  if (s->algorithm == 5 || s->algorithm == 6) {
    auto &x = s->sha512;
    const uint32_t have = static_cast<uint32_t>((x.count_low >> 3) & 127);
    const uint64_t bits = uint64_t{n} << 3;
    x.count_low += bits;
    if (x.count_low < bits) ++x.count_high;
    uint32_t used = 0;
    if (have != 0) {
      const uint32_t take = n < 128 - have ? n : 128 - have;
      std::memcpy(x.block + have, p, take);
      used = take;
      if (have + take < 128) return;
      swh_sha2_block<uint64_t>(x.h, x.block);
    }
    while (n - used >= 128) {
      swh_sha2_block<uint64_t>(x.h, p + used);
      used += 128;
    }
    std::memcpy(x.block, p + used, n - used);
    return;
  }
  const uint32_t lo = s->bit_count[0];
  s->bit_count[0] = lo + (n << 3);
  s->bit_count[1] += (n >> 29) + (s->bit_count[0] < lo ? 1u : 0u);
  uint32_t used = 0;
  if (s->buffered != 0) {
    const uint32_t take = n < 64 - s->buffered ? n : 64 - s->buffered;
    std::memcpy(s->block + s->buffered, p, take);
    s->buffered += take;
    used = take;
    if (s->buffered < 64) return;
    swh_compress(s, s->block);
    s->buffered = 0;
  }
  while (n - used >= 64) {
    swh_compress(s, p + used);
    used += 64;
  }
  std::memcpy(s->block, p + used, n - used);
  s->buffered = n - used;
}

void swh_finish(zazez_sw_hash_state *s, uint8_t *out) {
  if (s->algorithm == 5 || s->algorithm == 6) {
    auto &x = s->sha512;
    uint8_t len[16];
    for (int i = 0; i < 8; ++i) {
      len[i] = static_cast<uint8_t>(x.count_high >> (56 - 8 * i));
      len[8 + i] = static_cast<uint8_t>(x.count_low >> (56 - 8 * i));
    }
    const uint32_t have = static_cast<uint32_t>((x.count_low >> 3) & 127);
    const uint32_t padn = have < 112 ? 112 - have : 240 - have;
    uint8_t pad[128 + 16] = {0x80};
    const uint64_t save_low = x.count_low, save_high = x.count_high;
    swh_absorb(s, pad, padn);
    swh_absorb(s, len, 16);
    (void)save_low;
    (void)save_high;
    const uint32_t words = s->algorithm == 5 ? 6 : 8;
    for (uint32_t i = 0; i < words; ++i) {
      for (int b = 0; b < 8; ++b) out[8 * i + b] = static_cast<uint8_t>(x.h[i] >> (56 - 8 * b));
    }
    ce_wipe(&x, sizeof(x));
    return;
  }
  const bool md5 = s->algorithm == 7;
  uint8_t len[8];
  const uint32_t lo = s->bit_count[0], hi = s->bit_count[1];
  for (int i = 0; i < 4; ++i) {
    if (md5) {
      len[i] = static_cast<uint8_t>(lo >> (8 * i));
      len[4 + i] = static_cast<uint8_t>(hi >> (8 * i));
    } else {
      len[i] = static_cast<uint8_t>(hi >> (24 - 8 * i));
      len[4 + i] = static_cast<uint8_t>(lo >> (24 - 8 * i));
    }
  }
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
  ce_wipe(s->chain, sizeof(s->chain));
  ce_wipe(s->block, sizeof(s->block));
}

}  // namespace

uint32_t zazez_sw_digest_size(uint32_t algorithm) {
  static const uint32_t kSizes[6] = {20, 32, 28, 48, 64, 16};
  return algorithm >= 2 && algorithm <= 7 ? kSizes[algorithm - 2] : 0;
}
uint32_t zazez_sw_block_size(uint32_t algorithm) {
  static const uint32_t kBlocks[6] = {64, 64, 64, 128, 128, 64};
  return algorithm >= 2 && algorithm <= 7 ? kBlocks[algorithm - 2] : 0;
}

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
  for (uint32_t i = 0; i < n; ++i) d |= static_cast<uint8_t>(x[i] ^ y[i]);
  return d != 0 ? 1 : 0;
}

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
    if (in->length == 0) return kSwOk;
    swh_release(ctx);
    return kSwBad;
  }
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
    swh_release(ctx);
    return kSwBad;
  }
  const uint32_t n = zazez_sw_digest_size(ctx->state->algorithm);
  uint8_t digest[64];
  swh_finish(ctx->state, digest);
  std::memcpy(ce_ptr(out->iov->address), digest, n);
  ce_wipe(digest, sizeof(digest));
  out->count = 1;
  out->iov->length = n;
  swh_release(ctx);
  return kSwOk;
}

int32_t zazez_sw_hash_free(zazez_sw_hash_ctx **ctx) {
  if (ctx == nullptr || *ctx == nullptr) return kSwOk;
  swh_release(*ctx);
  ce_wipe(*ctx, sizeof(**ctx));
  zazez_free(*ctx);
  *ctx = nullptr;
  return kSwOk;
}

int32_t zazez_sw_hash_reset(zazez_sw_hash_ctx *ctx) {
  if (ctx == nullptr || zazez_sw_digest_size(ctx->algorithm) == 0) return kSwBad;
  if (ctx->state == nullptr) {
    void *mem = nullptr;
    zazez_sw_alloc(&mem, sizeof(zazez_sw_hash_state));
    if (mem == nullptr) return kSwNoMem;
    ctx->state = static_cast<zazez_sw_hash_state *>(mem);
  }
  std::memset(ctx->state, 0, sizeof(*ctx->state));
  swh_setup(ctx->state, ctx->algorithm);
  return kSwOk;
}

int32_t zazez_sw_hash(uint32_t algorithm, const uint8_t *data, uint32_t len, uint8_t *digest, uint32_t digest_len) {
  if (data == nullptr || digest == nullptr) return -16;
  if (digest_len < zazez_sw_digest_size(algorithm)) return kSwBad;
  zazez_sw_hash_ctx *c = nullptr;
  int32_t rc = zazez_sw_hash_init(&c, algorithm);
  ce_iovec in{ce_addr(data), len};
  ce_iovec out{ce_addr(digest), digest_len};
  ce_iovec_list ol{&out, 1};
  if (rc == 0) rc = zazez_sw_hash_update(c, &in, 1);
  if (rc == 0) rc = zazez_sw_hash_final(c, &ol);
  zazez_sw_hash_free(&c);
  return rc;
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
  if (rc == 0 && b != nullptr && b->address != 0 && b->length != 0) rc = zazez_sw_hash_update(c, b, 1);
  ce_iovec o{ce_addr(out), 64};
  ce_iovec_list ol{&o, 1};
  if (rc == 0) rc = zazez_sw_hash_final(c, &ol);
  zazez_sw_hash_free(&c);
  return rc;
}

int32_t swh_prepare_key(const uint8_t *key, uint32_t key_len, uint32_t algorithm, uint8_t k[128]) {
  std::memset(k, 0, 128);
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
    ce_wipe(digest, sizeof(digest));
  }
  ce_wipe(k, sizeof(k));
  ce_wipe(pad, sizeof(pad));
  ce_wipe(inner, sizeof(inner));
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
  const int32_t rc = swh_prepare_key(key, key_len, algorithm, k);
  if (rc == 0) std::memcpy(ctx->state->hmac_key, k, 128);
  ce_wipe(k, sizeof(k));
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
      s->hmac_opad_key[i] = s->hmac_key[i] ^ 0x5C;
    }
    swh_absorb(s, ipad, B);
    ce_wipe(ipad, sizeof(ipad));
    s->hmac_key_pending = 0;
  }
  if (in == nullptr || in->address == 0 || in->length == 0) return kSwOk;
  return zazez_sw_hash_update(ctx, in, count);
}

int32_t zazez_sw_hmac_final(zazez_sw_hash_ctx *ctx, ce_iovec_list *out) {
  if (ctx == nullptr || ctx->state == nullptr) return kSwBad;
  const uint32_t algorithm = ctx->state->algorithm;
  const uint32_t B = zazez_sw_block_size(algorithm), L = zazez_sw_digest_size(algorithm);
  if (out == nullptr || out->count != 1 || out->iov == nullptr || out->iov->length < L) return kSwBad;
  uint8_t opad[128];
  std::memcpy(opad, ctx->state->hmac_opad_key, 128);
  uint8_t inner[64];
  ce_iovec iv{ce_addr(inner), 64};
  ce_iovec_list il{&iv, 1};
  int32_t rc = zazez_sw_hash_final(ctx, &il);
  if (rc == 0) {
    ce_iovec in2{ce_addr(inner), L};
    uint8_t digest[64];
    rc = swh_hash_parts(algorithm, opad, B, &in2, digest);
    if (rc == 0) {
      std::memcpy(ce_ptr(out->iov->address), digest, L);
      out->iov->length = L;
    }
    ce_wipe(digest, sizeof(digest));
  }
  ce_wipe(opad, sizeof(opad));
  ce_wipe(inner, sizeof(inner));
  return rc;
}

int32_t zazez_sw_hmac_free(zazez_sw_hash_ctx **ctx) { return zazez_sw_hash_free(ctx); }

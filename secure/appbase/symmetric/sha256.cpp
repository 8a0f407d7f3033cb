// SHA-256 block function (FIPS 180-4, 6.2.2).
#include "secure/appbase/symmetric/hash_blocks.h"

namespace {

using sekra_detail::load_be32;
using sekra_detail::rotr32;

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

inline uint32_t big_s0(uint32_t x) { return rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22); }
inline uint32_t big_s1(uint32_t x) { return rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25); }
inline uint32_t small_s0(uint32_t x) { return rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3); }
inline uint32_t small_s1(uint32_t x) { return rotr32(x, 17) ^ rotr32(x, 19) ^ (x >> 10); }

}  // namespace

// One round; the eight working variables rotate through the macro arguments
// instead of being moved, and the message schedule is a 16-word ring.
#define SEKRA_SHA256_ROUND(a, b, c, d, e, f, g, h, i, wi)                 \
  do {                                                                    \
    uint32_t t1 = h + big_s1(e) + (g ^ (e & (f ^ g))) + kK[i] + (wi);     \
    uint32_t ab = a ^ b;                                                  \
    uint32_t t2 = big_s0(a) + (b ^ (ab & bc));                            \
    bc = ab;                                                              \
    d += t1;                                                              \
    h = t1 + t2;                                                          \
  } while (0)

#define SEKRA_SHA256_W(j) \
  (w[(j)&15] += small_s1(w[((j) + 14) & 15]) + w[((j) + 9) & 15] + small_s0(w[((j) + 1) & 15]))

namespace {

// Rounds of one block over a prepared message schedule W[0..63] (word j at
// w[j * stride]).
template <typename Word>
inline void rounds_from_schedule(uint32_t h[8], const Word* w, size_t stride) {
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  uint32_t e = h[4], f = h[5], g = h[6], hh = h[7];
  uint32_t bc = b ^ c;
#pragma GCC unroll 8
  for (int j = 0; j < 64; j += 8) {
    SEKRA_SHA256_ROUND(a, b, c, d, e, f, g, hh, j + 0, w[(j + 0) * stride]);
    SEKRA_SHA256_ROUND(hh, a, b, c, d, e, f, g, j + 1, w[(j + 1) * stride]);
    SEKRA_SHA256_ROUND(g, hh, a, b, c, d, e, f, j + 2, w[(j + 2) * stride]);
    SEKRA_SHA256_ROUND(f, g, hh, a, b, c, d, e, j + 3, w[(j + 3) * stride]);
    SEKRA_SHA256_ROUND(e, f, g, hh, a, b, c, d, j + 4, w[(j + 4) * stride]);
    SEKRA_SHA256_ROUND(d, e, f, g, hh, a, b, c, j + 5, w[(j + 5) * stride]);
    SEKRA_SHA256_ROUND(c, d, e, f, g, hh, a, b, j + 6, w[(j + 6) * stride]);
    SEKRA_SHA256_ROUND(b, c, d, e, f, g, hh, a, j + 7, w[(j + 7) * stride]);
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

}  // namespace

static void sha256_blocks_scalar(uint32_t h[8], const uint8_t* data, size_t nblocks) {
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  uint32_t e = h[4], f = h[5], g = h[6], hh = h[7];
  while (nblocks-- != 0) {
    uint32_t w[16];
    for (int j = 0; j < 16; ++j) {
      w[j] = load_be32(data + 4 * j);
    }
    uint32_t bc = b ^ c;  // Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)); b ^ c is the last a ^ b
#pragma GCC unroll 8
    for (int j = 0; j < 16; j += 8) {
      SEKRA_SHA256_ROUND(a, b, c, d, e, f, g, hh, j + 0, w[j + 0]);
      SEKRA_SHA256_ROUND(hh, a, b, c, d, e, f, g, j + 1, w[j + 1]);
      SEKRA_SHA256_ROUND(g, hh, a, b, c, d, e, f, j + 2, w[j + 2]);
      SEKRA_SHA256_ROUND(f, g, hh, a, b, c, d, e, j + 3, w[j + 3]);
      SEKRA_SHA256_ROUND(e, f, g, hh, a, b, c, d, j + 4, w[j + 4]);
      SEKRA_SHA256_ROUND(d, e, f, g, hh, a, b, c, j + 5, w[j + 5]);
      SEKRA_SHA256_ROUND(c, d, e, f, g, hh, a, b, j + 6, w[j + 6]);
      SEKRA_SHA256_ROUND(b, c, d, e, f, g, hh, a, j + 7, w[j + 7]);
    }
    // Fully unrolled, every ring index is a constant.
#pragma GCC unroll 8
    for (int j = 16; j < 64; j += 8) {
      SEKRA_SHA256_ROUND(a, b, c, d, e, f, g, hh, j + 0, SEKRA_SHA256_W(j + 0));
      SEKRA_SHA256_ROUND(hh, a, b, c, d, e, f, g, j + 1, SEKRA_SHA256_W(j + 1));
      SEKRA_SHA256_ROUND(g, hh, a, b, c, d, e, f, j + 2, SEKRA_SHA256_W(j + 2));
      SEKRA_SHA256_ROUND(f, g, hh, a, b, c, d, e, j + 3, SEKRA_SHA256_W(j + 3));
      SEKRA_SHA256_ROUND(e, f, g, hh, a, b, c, d, j + 4, SEKRA_SHA256_W(j + 4));
      SEKRA_SHA256_ROUND(d, e, f, g, hh, a, b, c, j + 5, SEKRA_SHA256_W(j + 5));
      SEKRA_SHA256_ROUND(c, d, e, f, g, hh, a, b, j + 6, SEKRA_SHA256_W(j + 6));
      SEKRA_SHA256_ROUND(b, c, d, e, f, g, hh, a, j + 7, SEKRA_SHA256_W(j + 7));
    }
    a = h[0] += a;
    b = h[1] += b;
    c = h[2] += c;
    d = h[3] += d;
    e = h[4] += e;
    f = h[5] += f;
    g = h[6] += g;
    hh = h[7] += hh;
    data += 64;
  }
}

#if defined(__GNUC__)
// Four blocks' message schedules at once in 4-lane vectors (GCC/Clang vector
// extensions: SSE2 on x86-64, NEON on arm64, plain code elsewhere); lane k
// holds block k. The rounds then run block by block, in order.
namespace {

using v4u = uint32_t __attribute__((vector_size(16)));
using u32_alias = uint32_t __attribute__((may_alias));

inline v4u vrotr(v4u x, int n) { return (x >> n) | (x << (32 - n)); }

void sha256_four_blocks(uint32_t h[8], const uint8_t* data) {
  v4u w[64];
  for (int j = 0; j < 16; ++j) {
    w[j] = v4u{load_be32(data + 4 * j), load_be32(data + 64 + 4 * j),
               load_be32(data + 128 + 4 * j), load_be32(data + 192 + 4 * j)};
  }
  for (int j = 16; j < 64; ++j) {
    v4u x = w[j - 15], y = w[j - 2];
    v4u s0 = vrotr(x, 7) ^ vrotr(x, 18) ^ (x >> 3);
    v4u s1 = vrotr(y, 17) ^ vrotr(y, 19) ^ (y >> 10);
    w[j] = s1 + w[j - 7] + s0 + w[j - 16];
  }
  const u32_alias* flat = reinterpret_cast<const u32_alias*>(w);
  for (int k = 0; k < 4; ++k) rounds_from_schedule(h, flat + k, 4);
}

}  // namespace

void sekra_sha256_blocks(uint32_t h[8], const uint8_t* data, size_t nblocks) {
  for (; nblocks >= 4; nblocks -= 4, data += 256) sha256_four_blocks(h, data);
  sha256_blocks_scalar(h, data, nblocks);
}
#else
void sekra_sha256_blocks(uint32_t h[8], const uint8_t* data, size_t nblocks) {
  sha256_blocks_scalar(h, data, nblocks);
}
#endif

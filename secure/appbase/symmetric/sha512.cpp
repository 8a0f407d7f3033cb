// SHA-512 block function (FIPS 180-4, 6.4.2); SHA-384 shares it.
#include "secure/appbase/symmetric/hash_blocks.h"

namespace {

using sekra_detail::load_be64;
using sekra_detail::rotr64;

// Folds whole 128-byte blocks into eight 64-bit chaining words. Each block is loaded as sixteen
// big-endian words and goes through 80 rounds, one table constant per round, while a sixteen-word
// ring produces the later schedule words just as the rounds need them. The sums after each block
// are the starting point of the next, so blocks must come in message order. Padding, starting
// values and any shortening of the digest are left to the caller.
constexpr uint64_t kK[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

inline uint64_t big_s0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline uint64_t big_s1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
// The last term is a plain shift, not a rotation, so its low seven bits drop out.
inline uint64_t small_s0(uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
inline uint64_t small_s1(uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }

}  // namespace

// Only d and h are written; the caller shifts the argument names by one place per round instead of
// moving eight values. wi must appear exactly once in the body, because the ring macro passed
// there changes w each time it is evaluated.
#define SEKRA_SHA512_ROUND(a, b, c, d, e, f, g, h, i, wi)                 \
  do {                                                                    \
    uint64_t t1 = h + big_s1(e) + (g ^ (e & (f ^ g))) + kK[i] + (wi);     \
    uint64_t t2 = big_s0(a) + ((a & b) | (c & (a | b)));                  \
    d += t1;                                                              \
    h = t1 + t2;                                                          \
  } while (0)

// Slot j & 15 still holds W[j-16], so adding the other three terms in place gives W[j]. For j =
// 16, slot 0 gains terms from slots 14, 9 and 1. Expand it once per j, in rising order, or later
// words read wrong slots.
#define SEKRA_SHA512_W(j) \
  (w[(j)&15] += small_s1(w[((j) + 14) & 15]) + w[((j) + 9) & 15] + small_s0(w[((j) + 1) & 15]))

void sekra_sha512_blocks(uint64_t h[8], const uint8_t* data, size_t nblocks) {
  uint64_t a = h[0], b = h[1], c = h[2], d = h[3];
  uint64_t e = h[4], f = h[5], g = h[6], hh = h[7];
  while (nblocks-- != 0) {
    uint64_t w[16];
    for (int j = 0; j < 16; ++j) {
      w[j] = load_be64(data + 8 * j);
    }
#pragma GCC unroll 8
    // The first sixteen rounds use the message words as loaded; the ring step would overwrite
    // them.
    for (int j = 0; j < 16; j += 8) {
      SEKRA_SHA512_ROUND(a, b, c, d, e, f, g, hh, j + 0, w[j + 0]);
      SEKRA_SHA512_ROUND(hh, a, b, c, d, e, f, g, j + 1, w[j + 1]);
      SEKRA_SHA512_ROUND(g, hh, a, b, c, d, e, f, j + 2, w[j + 2]);
      SEKRA_SHA512_ROUND(f, g, hh, a, b, c, d, e, j + 3, w[j + 3]);
      SEKRA_SHA512_ROUND(e, f, g, hh, a, b, c, d, j + 4, w[j + 4]);
      SEKRA_SHA512_ROUND(d, e, f, g, hh, a, b, c, j + 5, w[j + 5]);
      SEKRA_SHA512_ROUND(c, d, e, f, g, hh, a, b, j + 6, w[j + 6]);
      // After eight rounds the names are back in their first places, which is why the loops
      // advance by eight.
      SEKRA_SHA512_ROUND(b, c, d, e, f, g, hh, a, j + 7, w[j + 7]);
    }
    // Fully unrolled, every ring index is a constant.
#pragma GCC unroll 8
    for (int j = 16; j < 80; j += 8) {
      SEKRA_SHA512_ROUND(a, b, c, d, e, f, g, hh, j + 0, SEKRA_SHA512_W(j + 0));
      SEKRA_SHA512_ROUND(hh, a, b, c, d, e, f, g, j + 1, SEKRA_SHA512_W(j + 1));
      SEKRA_SHA512_ROUND(g, hh, a, b, c, d, e, f, j + 2, SEKRA_SHA512_W(j + 2));
      SEKRA_SHA512_ROUND(f, g, hh, a, b, c, d, e, j + 3, SEKRA_SHA512_W(j + 3));
      SEKRA_SHA512_ROUND(e, f, g, hh, a, b, c, d, j + 4, SEKRA_SHA512_W(j + 4));
      SEKRA_SHA512_ROUND(d, e, f, g, hh, a, b, c, j + 5, SEKRA_SHA512_W(j + 5));
      SEKRA_SHA512_ROUND(c, d, e, f, g, hh, a, b, j + 6, SEKRA_SHA512_W(j + 6));
      SEKRA_SHA512_ROUND(b, c, d, e, f, g, hh, a, j + 7, SEKRA_SHA512_W(j + 7));
    }
    // Each line updates the chaining word and reloads the working variable with the sum, so the
    // next block starts without reading h again.
    a = h[0] += a;
    b = h[1] += b;
    c = h[2] += c;
    d = h[3] += d;
    e = h[4] += e;
    f = h[5] += f;
    g = h[6] += g;
    hh = h[7] += hh;
    data += 128;
  }
}

// SHA-256 block function (FIPS 180-4, 6.2.2).
#include "secure/appbase/symmetric/hash_blocks.h"

#include <cstring>

// The run-time choice among the vector variants exists on x86-64 only.
#if defined(__x86_64__) && defined(__GNUC__)
#include <atomic>
#endif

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
// instead of being moved. kw is K[i] + W[i].
// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and b ^ c is the previous round's
// a ^ b, kept in bc.
#define SEKRA_SHA256_ROUND(a, b, c, d, e, f, g, h, kw)               \
  do {                                                               \
    uint32_t t1 = h + (kw) + big_s1(e) + (g ^ (e & (f ^ g)));        \
    uint32_t ab = a ^ b;                                             \
    uint32_t t2 = big_s0(a) + (b ^ (ab & bc));                       \
    bc = ab;                                                         \
    d += t1;                                                         \
    h = t1 + t2;                                                     \
  } while (0)

// Eight rounds starting at round j; KW(i) gives K[i] + W[i].
#define SEKRA_SHA256_8ROUNDS(j, KW)                           \
  do {                                                        \
    SEKRA_SHA256_ROUND(a, b, c, d, e, f, g, hh, KW((j) + 0)); \
    SEKRA_SHA256_ROUND(hh, a, b, c, d, e, f, g, KW((j) + 1)); \
    SEKRA_SHA256_ROUND(g, hh, a, b, c, d, e, f, KW((j) + 2)); \
    SEKRA_SHA256_ROUND(f, g, hh, a, b, c, d, e, KW((j) + 3)); \
    SEKRA_SHA256_ROUND(e, f, g, hh, a, b, c, d, KW((j) + 4)); \
    SEKRA_SHA256_ROUND(d, e, f, g, hh, a, b, c, KW((j) + 5)); \
    SEKRA_SHA256_ROUND(c, d, e, f, g, hh, a, b, KW((j) + 6)); \
    SEKRA_SHA256_ROUND(b, c, d, e, f, g, hh, a, KW((j) + 7)); \
  } while (0)

// The 16-word ring of the one-block path.
#define SEKRA_SHA256_W(j) \
  (w[(j)&15] += small_s1(w[((j) + 14) & 15]) + w[((j) + 9) & 15] + small_s0(w[((j) + 1) & 15]))
#define SEKRA_SHA256_KW_FIRST(i) (kK[i] + w[i])
#define SEKRA_SHA256_KW_RING(i) (kK[i] + SEKRA_SHA256_W(i))

// The body of every variant is always inlined, so each variant compiles all
// of it for its own instruction set (on x86-64 with BMI2 the rotations become
// rorx, which needs no copy of its source).
#define SEKRA_SHA256_INLINE inline __attribute__((always_inline))

namespace {

// Adds a block's working variables to the chaining state.
SEKRA_SHA256_INLINE void add_state(uint32_t h[8], uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                   uint32_t e, uint32_t f, uint32_t g, uint32_t hh) {
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

// Blocks one at a time, the schedule computed as the rounds go.
[[maybe_unused]] SEKRA_SHA256_INLINE void blocks_one_by_one(uint32_t h[8], const uint8_t* data, size_t nblocks) {
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  uint32_t e = h[4], f = h[5], g = h[6], hh = h[7];
  while (nblocks-- != 0) {
    uint32_t w[16];
    for (int j = 0; j < 16; ++j) {
      w[j] = load_be32(data + 4 * j);
    }
    uint32_t bc = b ^ c;
    SEKRA_SHA256_8ROUNDS(0, SEKRA_SHA256_KW_FIRST);
    SEKRA_SHA256_8ROUNDS(8, SEKRA_SHA256_KW_FIRST);
    // Fully unrolled, every ring index is a constant.
#pragma GCC unroll 6
    for (int j = 16; j < 64; j += 8) {
      SEKRA_SHA256_8ROUNDS(j, SEKRA_SHA256_KW_RING);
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

}  // namespace

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__ARM_NEON))
// Several blocks' message schedules at once in vectors (GCC/Clang vector
// extensions: SSE2 or AVX2 on x86-64, NEON on arm64, plain code elsewhere and
// where the vector registers are off, as in the secure kernel);
// lane k holds block k. K is added into the schedule there too, so each
// round reads one word. The rounds then run block by block, in order.
namespace {

using v4u = uint32_t __attribute__((vector_size(16)));
using u32_alias = uint32_t __attribute__((may_alias));

// A macro rather than a function: an 8-lane vector returned by value from a
// function built without AVX would change the ABI.
#define SEKRA_SHA256_VROTR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))

template <typename V, int kLanes>
SEKRA_SHA256_INLINE void blocks_lanes(uint32_t h[8], const uint8_t* data) {
  V w[64];
  for (int j = 0; j < 16; ++j) {
    for (int k = 0; k < kLanes; ++k) w[j][k] = load_be32(data + 64 * k + 4 * j);
  }
  for (int j = 16; j < 64; ++j) {
    V x = w[j - 15], y = w[j - 2];
    V s0 = SEKRA_SHA256_VROTR(x, 7) ^ SEKRA_SHA256_VROTR(x, 18) ^ (x >> 3);
    V s1 = SEKRA_SHA256_VROTR(y, 17) ^ SEKRA_SHA256_VROTR(y, 19) ^ (y >> 10);
    w[j] = s1 + w[j - 7] + s0 + w[j - 16];
  }
  for (int j = 0; j < 64; ++j) w[j] += kK[j];
  const u32_alias* kw = reinterpret_cast<const u32_alias*>(w);
  for (int k = 0; k < kLanes; ++k, ++kw) {
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    uint32_t e = h[4], f = h[5], g = h[6], hh = h[7];
    uint32_t bc = b ^ c;
#define SEKRA_SHA256_KW_LANE(i) kw[(i)*kLanes]
#pragma GCC unroll 8
    for (int j = 0; j < 64; j += 8) {
      SEKRA_SHA256_8ROUNDS(j, SEKRA_SHA256_KW_LANE);
    }
#undef SEKRA_SHA256_KW_LANE
    add_state(h, a, b, c, d, e, f, g, hh);
  }
}

// Groups of kLanes blocks, software-pipelined: while the rounds of one
// group's blocks run in the integer unit, the vector unit loads the next
// group and computes its schedule, a sixth of it (with 8 lanes) in each
// block's rounds, one step after each eight rounds, so that the processor
// runs those few instructions beside the rounds instead of between them. w
// holds the next group's schedule words, kw[] the schedules with K added of
// this group and the next.
template <typename V, int kLanes>
SEKRA_SHA256_INLINE void load_group(V* w, V* kw, const uint8_t* data) {
  for (int j = 0; j < 16; ++j) {
    for (int k = 0; k < kLanes; ++k) w[j][k] = load_be32(data + 64 * k + 4 * j);
    kw[j] = w[j] + kK[j];
  }
}

// Schedule word t of w (t >= 16), and t of kw with K[t] added: w and kw
// point at word t, k at K[t].
template <typename V>
SEKRA_SHA256_INLINE void schedule_step(V* w, V* kw, const uint32_t* k) {
  const V x = w[-15], y = w[-2];
  const V s0 = SEKRA_SHA256_VROTR(x, 7) ^ SEKRA_SHA256_VROTR(x, 18) ^ (x >> 3);
  const V s1 = SEKRA_SHA256_VROTR(y, 17) ^ SEKRA_SHA256_VROTR(y, 19) ^ (y >> 10);
  const V n = s1 + w[-7] + s0 + w[-16];
  *w = n;
  *kw = n + *k;
}

template <typename V, int kLanes>
SEKRA_SHA256_INLINE void blocks_pipelined(uint32_t h[8], const uint8_t* data, size_t ngroups) {
  static_assert(48 % kLanes == 0, "whole schedule steps per block");
  constexpr int kSteps = 48 / kLanes;  // next group's schedule steps per block
  V w[64];
  V kw[2][64];
  load_group<V, kLanes>(w, kw[0], data);
  for (int t = 16; t < 64; ++t) schedule_step<V>(w + t, kw[0] + t, kK + t);
  for (size_t grp = 0; grp < ngroups; ++grp, data += 64 * kLanes) {
    V* next = kw[(grp + 1) & 1];
    const bool more = grp + 1 < ngroups;
    if (more) load_group<V, kLanes>(w, next, data + 64 * kLanes);
    const u32_alias* kwl = reinterpret_cast<const u32_alias*>(kw[grp & 1]);
    for (int k = 0; k < kLanes; ++k, ++kwl) {
      const int t = 16 + k * kSteps;
      V* const ws = w + t;
      V* const ks = next + t;
      const uint32_t* const kks = kK + t;
      uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
      uint32_t e = h[4], f = h[5], g = h[6], hh = h[7];
      uint32_t bc = b ^ c;
#define SEKRA_SHA256_KW_LANE(i) kwl[(i)*kLanes]
#pragma GCC unroll 8
      for (int j = 0; j < 64; j += 8) {
        SEKRA_SHA256_8ROUNDS(j, SEKRA_SHA256_KW_LANE);
        // The block's share of the next schedule, a step or two after each
        // eight rounds.
        constexpr int kPer = (kSteps + 7) / 8;
        if (more) {
          for (int s = (j / 8) * kPer; s < (j / 8 + 1) * kPer && s < kSteps; ++s) {
            schedule_step<V>(ws + s, ks + s, kks + s);
          }
        }
      }
#undef SEKRA_SHA256_KW_LANE
      add_state(h, a, b, c, d, e, f, g, hh);
    }
  }
}

// Blocks one at a time with the schedule in one 4-word vector, computed
// eight words ahead between the groups of eight rounds: the vector unit works
// beside the integer unit that runs the rounds. W[t..t+3] comes from
// W[t-16..t-1], the s1 terms of its upper half from its own lower half.
#define SEKRA_SHA256_SHUF(x, y, i, j, k, l) __builtin_shufflevector(x, y, i, j, k, l)
SEKRA_SHA256_INLINE v4u schedule4(v4u* x) {
  const v4u w15 = SEKRA_SHA256_SHUF(x[0], x[1], 1, 2, 3, 4);
  const v4u w7 = SEKRA_SHA256_SHUF(x[2], x[3], 1, 2, 3, 4);
  const v4u base = x[0] + (SEKRA_SHA256_VROTR(w15, 7) ^ SEKRA_SHA256_VROTR(w15, 18) ^ (w15 >> 3)) + w7;
  const v4u w2 = SEKRA_SHA256_SHUF(x[3], x[3], 2, 3, 2, 3);
  const v4u low = base + (SEKRA_SHA256_VROTR(w2, 17) ^ SEKRA_SHA256_VROTR(w2, 19) ^ (w2 >> 10));
  const v4u w0 = SEKRA_SHA256_SHUF(low, low, 0, 1, 0, 1);
  const v4u high = base + (SEKRA_SHA256_VROTR(w0, 17) ^ SEKRA_SHA256_VROTR(w0, 19) ^ (w0 >> 10));
  const v4u next = SEKRA_SHA256_SHUF(low, high, 0, 1, 6, 7);
  x[0] = x[1];
  x[1] = x[2];
  x[2] = x[3];
  x[3] = next;
  return next;
}
#undef SEKRA_SHA256_SHUF

SEKRA_SHA256_INLINE void blocks_vector_schedule(uint32_t h[8], const uint8_t* data, size_t nblocks) {
  for (; nblocks != 0; --nblocks, data += 64) {
    uint32_t kw[64];
    v4u x[4];
    v4u k4;
    for (int q = 0; q < 4; ++q) {
      v4u v;
      for (int k = 0; k < 4; ++k) v[k] = load_be32(data + 16 * q + 4 * k);
      x[q] = v;
      std::memcpy(&k4, &kK[4 * q], 16);
      v += k4;
      std::memcpy(&kw[4 * q], &v, 16);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    uint32_t e = h[4], f = h[5], g = h[6], hh = h[7];
    uint32_t bc = b ^ c;
#define SEKRA_SHA256_KW_TABLE(i) kw[i]
#pragma GCC unroll 8
    for (int j = 0; j < 64; j += 8) {
      if (j + 16 < 64) {
        for (int t = j + 16; t < j + 24; t += 4) {
          v4u v = schedule4(x);
          std::memcpy(&k4, &kK[t], 16);
          v += k4;
          std::memcpy(&kw[t], &v, 16);
        }
      }
      SEKRA_SHA256_8ROUNDS(j, SEKRA_SHA256_KW_TABLE);
    }
#undef SEKRA_SHA256_KW_TABLE
    add_state(h, a, b, c, d, e, f, g, hh);
  }
}

}  // namespace

static void sha256_blocks_portable(uint32_t h[8], const uint8_t* data, size_t nblocks) {
  for (; nblocks >= 4; nblocks -= 4, data += 256) blocks_lanes<v4u, 4>(h, data);
  blocks_vector_schedule(h, data, nblocks);
}
#else
static void sha256_blocks_portable(uint32_t h[8], const uint8_t* data, size_t nblocks) {
  blocks_one_by_one(h, data, nblocks);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same code built for CPUs with AVX2 and BMI1/2: eight blocks' schedules
// per 8-lane vector, computed beside the rounds of the eight before (the
// rotations cost three instructions each here, too many to run between the
// rounds unnoticed); rorx and andn in the rounds. Chosen at run time.
namespace {

using v8u = uint32_t __attribute__((vector_size(32)));

__attribute__((target("avx2,bmi,bmi2"))) void sha256_blocks_avx2(uint32_t h[8],
                                                                  const uint8_t* data,
                                                                  size_t nblocks) {
  if (nblocks >= 8) {
    blocks_pipelined<v8u, 8>(h, data, nblocks / 8);
    data += 64 * (nblocks & ~size_t{7});
    nblocks &= 7;
  }
  for (; nblocks >= 4; nblocks -= 4, data += 256) blocks_lanes<v4u, 4>(h, data);
  blocks_vector_schedule(h, data, nblocks);
}

// And for CPUs with AVX-512 (F and VL): the same eight lanes, each
// schedule rotation one instruction (sixteen lanes per vector measured
// slower, pipelined or not).
__attribute__((target("avx512f,avx512vl,avx2,bmi,bmi2"))) void sha256_blocks_avx512(uint32_t h[8],
                                                                                    const uint8_t* data,
                                                                                    size_t nblocks) {
  if (nblocks >= 8) {
    blocks_pipelined<v8u, 8>(h, data, nblocks / 8);
    data += 64 * (nblocks & ~size_t{7});
    nblocks &= 7;
  }
  for (; nblocks >= 4; nblocks -= 4, data += 256) blocks_lanes<v4u, 4>(h, data);
  blocks_vector_schedule(h, data, nblocks);
}

bool cpu_has_avx2_bmi2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}

bool cpu_has_avx512() {
  return cpu_has_avx2_bmi2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

const sekra_detail::Sha256Variant kVariants[] = {
    {"portable", sha256_blocks_portable},
    {"avx2_bmi2", sha256_blocks_avx2},
    {"avx512_bmi2", sha256_blocks_avx512},
};

}  // namespace

size_t sekra_detail::sha256_variants(const Sha256Variant** out) {
  *out = kVariants;
  return cpu_has_avx512() ? 3 : cpu_has_avx2_bmi2() ? 2 : 1;
}

namespace {

std::atomic<sekra_detail::Sha256BlocksFn>& chosen() {
  static std::atomic<sekra_detail::Sha256BlocksFn> fn{cpu_has_avx512()      ? sha256_blocks_avx512
                                                      : cpu_has_avx2_bmi2() ? sha256_blocks_avx2
                                                                            : sha256_blocks_portable};
  return fn;
}

}  // namespace

bool sekra_detail::sha256_use_variant(const char* name) {
  const Sha256Variant* v = nullptr;
  const size_t n = sha256_variants(&v);
  for (size_t i = 0; i < n; ++i) {
    if (std::strcmp(v[i].name, name) == 0) {
      chosen().store(v[i].fn, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

void sekra_sha256_blocks(uint32_t h[8], const uint8_t* data, size_t nblocks) {
  chosen().load(std::memory_order_relaxed)(h, data, nblocks);
}
#else
namespace {
const sekra_detail::Sha256Variant kVariants[] = {{"portable", sha256_blocks_portable}};
}  // namespace

size_t sekra_detail::sha256_variants(const Sha256Variant** out) {
  *out = kVariants;
  return 1;
}

void sekra_sha256_blocks(uint32_t h[8], const uint8_t* data, size_t nblocks) {
  sha256_blocks_portable(h, data, nblocks);
}

bool sekra_detail::sha256_use_variant(const char* name) { return std::strcmp(name, "portable") == 0; }
#endif

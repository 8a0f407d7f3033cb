// Word-array primitives of the big-number code (u32 words, least
// significant first): the 32-bit Montgomery product and reduction, word
// inverse, top bit, compare, add, shifts, schoolbook product and Knuth division,
// and the record's clamp.
// Pure arithmetic with no allocation, shared with the secure kernel.
#include <cstring>

#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/bignum/wipe.h"

// Works on arrays of 32-bit words whose lengths the caller passes, with scratch space on the
// stack. Values enter Montgomery form in sekra_mont_to, a shift by n words followed by division.
// They are multiplied by sekra_mont_mul and leave through sekra_mont_from, which multiplies by one
// and then subtracts the modulus if needed. The division normalises both operands with the shift
// helpers and undoes that shift on the remainder. The clamp bounds the word count before it reads
// any word, then drops zero top words and gives zero a single form with sign 0.
void sekra_bn_clamp(sekra_bn_t* bn) {
  if (bn->used > SEKRA_BN_WORDS) bn->used = SEKRA_BN_WORDS;
  while (bn->used > 0 && bn->words[bn->used - 1] == 0) --bn->used;
  if (bn->used == 0) bn->sign = 0;
}

// Interleaves one row of a*b with one reduction step, leaving a value congruent to a*b / 2^(32n)
// modulo m. k must be -m^-1 mod 2^32. out is cleared before the operands are read, so it must not
// overlap a, b or m.
int32_t sekra_mont_mul(uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* m,
                       uint32_t n, uint32_t k) {
  if (n == 0) return 0;
  std::memset(out, 0, n * sizeof(uint32_t));
  uint32_t top = 0;  // the word above out
  for (uint32_t i = 0; i < n; ++i) {
    // u makes the lowest word of out + a[i]*b + u*m zero. That word can be dropped, which is why
    // the inner loop stores word j at j - 1.
    const uint32_t u = (out[0] + a[i] * b[0]) * k;
    uint64_t c1 = 0, c2 = 0;
    for (uint32_t j = 0; j < n; ++j) {
      // Cannot overflow: (2^32-1)^2 plus two words of at most 2^32-1 is exactly 2^64-1.
      c1 += static_cast<uint64_t>(a[i]) * b[j] + out[j];
      c2 += static_cast<uint64_t>(u) * m[j] + static_cast<uint32_t>(c1);
      c1 >>= 32;
      if (j > 0) out[j - 1] = static_cast<uint32_t>(c2);
      c2 >>= 32;
    }
    const uint64_t t = static_cast<uint64_t>(top) + c1 + c2;
    out[n - 1] = static_cast<uint32_t>(t);
    top = static_cast<uint32_t>(t >> 32);
  }
  // The subtraction runs only when the value spills past n words, so a result that fits may still
  // be m or more. sekra_mont_from does the final comparison.
  if (top == 0) return 0;
  uint64_t borrow = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t d = static_cast<uint64_t>(out[j]) - m[j] - borrow;
    out[j] = static_cast<uint32_t>(d);
    borrow = (d >> 32) & 1u;
  }
  // The last borrow has to cancel the word above out; otherwise the difference does not fit in n
  // words.
  return borrow == top ? 0 : -1;
}

// The product goes to tmp first, so out may be the same array as a.
int32_t sekra_mont_reduce(uint32_t* out, const uint32_t* a, const uint32_t* m, uint32_t n,
                          uint32_t k) {
  if (n == 0) return 0;
  // a*R^-1 = a*1*R^-1: a Montgomery product with the number one.
  uint32_t one[SEKRA_BN_WORDS + 12] = {};
  uint32_t tmp[SEKRA_BN_WORDS + 12];
  if (n > SEKRA_BN_WORDS + 12) return -1;
  one[0] = 1;
  const int32_t r = sekra_mont_mul(tmp, a, one, m, n, k);
  std::memcpy(out, tmp, n * sizeof(uint32_t));
  return r;
}

// Returns x * 2^(32n) mod m, fully reduced because it is a division remainder; x itself need not
// be below m. A modulus whose top word is under 2^29 is refused.
int32_t sekra_mont_to(uint32_t* out, const uint32_t* x, const uint32_t* m, uint32_t n) {
  if (n == 0 || n > SEKRA_BN_WORDS || m[n - 1] < (1u << 29)) return -1;
  // x*R = x shifted up by n words, reduced modulo m.
  uint32_t wide[2 * SEKRA_BN_WORDS];
  std::memset(wide, 0, n * sizeof(uint32_t));
  std::memcpy(wide + n, x, n * sizeof(uint32_t));
  const int32_t r = sekra_words_divmod(nullptr, out, wide, static_cast<int32_t>(2 * n), m,
                                       static_cast<int32_t>(n));
  sekra_wipe(wide, sizeof wide);
  return r;
}

int32_t sekra_mont_from(uint32_t* out, const uint32_t* a, const uint32_t* m, uint32_t n,
                        uint32_t k) {
  if (n == 0 || n > SEKRA_BN_WORDS) return -1;
  const int32_t r = sekra_mont_reduce(out, a, m, n, k);
  // The reduction leaves a value below 2m: one subtraction brings it below m.
  if (sekra_words_cmp(out, m, static_cast<int32_t>(n)) >= 0) {
    uint64_t borrow = 0;
    for (uint32_t j = 0; j < n; ++j) {
      const uint64_t d = static_cast<uint64_t>(out[j]) - m[j] - borrow;
      out[j] = static_cast<uint32_t>(d);
      borrow = (d >> 32) & 1u;
    }
  }
  return r;
}

// w must be odd. Setting bit i of x adds w * 2^i, which flips bit i of the product and leaves the
// lower bits alone. For w = 3, x grows 1, 3, 11, 43, with products 3, 9, 33, 129. This is the
// plain inverse; the k of sekra_mont_mul is its negative.
uint32_t sekra_word_inverse(uint32_t w) {
  // Bit by bit: keep w*x = 1 modulo 2^(i+1).
  uint32_t x = 1;
  for (int i = 1; i < 32; ++i) {
    if (((w * x) >> i) & 1u) x |= 1u << i;
  }
  return x;
}

// Gives the index of the highest set bit, -1 for zero and -2 for too many words. For e = {0, 5} it
// is 32 + 31 - 29 = 34. Zero words are skipped because __builtin_clz is undefined on 0.
int32_t sekra_words_top_bit(const uint32_t* e, int32_t words) {
  if (words > SEKRA_BN_WORDS) return -2;
  for (int32_t i = words - 1; i >= 0; --i) {
    if (e[i] != 0) return 32 * i + 31 - __builtin_clz(e[i]);
  }
  return -1;
}

int32_t sekra_words_cmp(const uint32_t* a, const uint32_t* b, int32_t words) {
  for (int32_t i = words - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

// Each word is read before it is written, so out may be a or b. The returned carry is 0 or 1.
uint32_t sekra_words_add(uint32_t* out, const uint32_t* a, const uint32_t* b, int32_t words) {
  uint64_t c = 0;
  for (int32_t i = 0; i < words; ++i) {
    c += static_cast<uint64_t>(a[i]) + b[i];
    out[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
  return static_cast<uint32_t>(c);
}

// Mind the parameter order: the length of y comes before the length of x. out receives x_words +
// y_words words and must not overlap either input.
void sekra_words_mul(uint32_t* out, const uint32_t* x, const uint32_t* y, int32_t y_words,
                     int32_t x_words) {
  std::memset(out, 0, static_cast<size_t>(x_words + y_words) * sizeof(uint32_t));
  for (int32_t i = 0; i < x_words; ++i) {
    uint64_t c = 0;
    for (int32_t j = 0; j < y_words; ++j) {
      c += static_cast<uint64_t>(x[i]) * y[j] + out[i + j];
      out[i + j] = static_cast<uint32_t>(c);
      c >>= 32;
    }
    // No earlier row has reached this word, so the carry is stored rather than added.
    out[i + y_words] = static_cast<uint32_t>(c);
  }
}

// Returns the word just above the array after the shift: {0xF0000001} shifted by 4 leaves 0x10 and
// returns 0xF. A negative shift counts as zero.
uint32_t sekra_words_shl(uint32_t* out, const uint32_t* a, int32_t bits, int32_t words) {
  if (words <= 0) return 0;
  if (bits < 0) bits = 0;
  const int32_t ws = bits / 32;
  const uint32_t b = static_cast<uint32_t>(bits % 32);
  // Word i of the shifted value, read before anything at or below i is
  // written (so out may be a).
  auto word = [&](int32_t i) -> uint32_t {
    const int32_t j = i - ws;
    const uint32_t hi = j >= 0 && j < words ? a[j] : 0;
    // A whole-word shift must leave here, since shifting a 32-bit value right by 32 is undefined.
    if (b == 0) return hi;
    const uint32_t lo = j - 1 >= 0 && j - 1 < words ? a[j - 1] : 0;
    return (hi << b) | (lo >> (32 - b));
  };
  // Taken before the loop, which overwrites the top words when out is a.
  const uint32_t carry = word(words);
  for (int32_t i = words - 1; i >= 0; --i) out[i] = word(i);
  return carry;
}

void sekra_words_shr(uint32_t* out, const uint32_t* a, int32_t bits, int32_t words) {
  if (words <= 0) return;
  if (bits < 0) bits = 0;
  const int32_t ws = bits / 32;
  const uint32_t b = static_cast<uint32_t>(bits % 32);
  // Upwards: word i reads only words at or above i.
  for (int32_t i = 0; i < words; ++i) {
    const int32_t j = i + ws;
    const uint32_t lo = j < words ? a[j] : 0;
    const uint32_t hi = b != 0 && j + 1 < words ? a[j + 1] : 0;
    out[i] = b == 0 ? lo : (lo >> b) | (hi << (32 - b));
  }
}

// The shift, 0 to 31, that brings the divisor's top bit to bit 31. A zero top word gives -1, so
// callers strip those first.
int32_t sekra_words_normalise(const uint32_t* divisor, int32_t words) {
  if (words <= 0 || divisor[words - 1] == 0) return -1;
  return __builtin_clz(divisor[words - 1]);
}

// Knuth's algorithm D on 32-bit words.
int32_t sekra_words_divmod(uint32_t* quotient, uint32_t* remainder, const uint32_t* a,
                           int32_t a_words, const uint32_t* m, int32_t m_words) {
  constexpr int32_t kMax = 288;  // also serves the 64-bit engine's R^2 of a blinded modulus
  while (m_words > 0 && m[m_words - 1] == 0) --m_words;
  if (m_words == 0 || a_words < 0 || a_words > kMax) return -1;
  // A dividend with fewer words is already the remainder; no quotient word is written on this
  // path.
  if (a_words < m_words) {
    if (remainder != nullptr) {
      std::memset(remainder, 0, static_cast<size_t>(m_words) * 4);
      std::memcpy(remainder, a, static_cast<size_t>(a_words) * 4);
    }
    return 0;
  }
  uint32_t u[kMax + 1];
  uint32_t v[kMax];
  // Both operands shifted left until the divisor's top bit is set.
  const int32_t s = sekra_words_normalise(m, m_words);
  sekra_words_shl(v, m, s, m_words);
  // The extra top word catches the bits shifted out. Scaling both operands by 2^s keeps the
  // quotient and scales the remainder: for 7 / 5, s is 29, the quotient stays 1 and the remainder
  // 0x40000000 shifts back to 2.
  u[a_words] = sekra_words_shl(u, a, s, a_words);
  const uint64_t vt = v[m_words - 1];
  const uint64_t vs = m_words > 1 ? v[m_words - 2] : 0;
  for (int32_t j = a_words - m_words; j >= 0; --j) {
    const uint64_t num = (static_cast<uint64_t>(u[j + m_words]) << 32) | u[j + m_words - 1];
    uint64_t qhat = num / vt;
    uint64_t rhat = num % vt;
    // The estimate from the top words can be too large, or even 2^32: 0x8000000000000000 /
    // 0x80000000 does not fit a word and drops to 0xFFFFFFFF. Checking against the divisor's
    // second word leaves it at most one too high. Once rhat reaches 2^32 the test can no longer
    // hold, and rhat << 32 would overflow.
    while (qhat >= (1ull << 32) ||
           (m_words > 1 && qhat * vs > ((rhat << 32) | u[j + m_words - 2]))) {
      --qhat;
      rhat += vt;
      if (rhat >= (1ull << 32)) break;
    }
    int64_t borrow = 0;
    uint64_t carry = 0;
    for (int32_t i = 0; i < m_words; ++i) {
      const uint64_t p = qhat * v[i] + carry;
      carry = p >> 32;
      // borrow is 0 or -1, carried along by the arithmetic right shift of t.
      const int64_t t = static_cast<int64_t>(u[i + j]) - static_cast<int64_t>(p & 0xFFFFFFFFu) + borrow;
      u[i + j] = static_cast<uint32_t>(t);
      borrow = t >> 32;
    }
    const int64_t t = static_cast<int64_t>(u[j + m_words]) - static_cast<int64_t>(carry) + borrow;
    u[j + m_words] = static_cast<uint32_t>(t);
    // A negative top means the estimate was one too high, so the divisor is added back once; the
    // carry out of that cancels the borrow.
    if (t < 0) {
      --qhat;
      uint64_t c = 0;
      for (int32_t i = 0; i < m_words; ++i) {
        c += static_cast<uint64_t>(u[i + j]) + v[i];
        u[i + j] = static_cast<uint32_t>(c);
        c >>= 32;
      }
      u[j + m_words] = static_cast<uint32_t>(u[j + m_words] + c);
    }
    if (quotient != nullptr) quotient[j] = static_cast<uint32_t>(qhat);
  }
  if (remainder != nullptr) {
    sekra_words_shr(u, u, s, m_words + 1);
    std::memcpy(remainder, u, static_cast<size_t>(m_words) * 4);
  }
  sekra_wipe(u, sizeof u);
  sekra_wipe(v, sizeof v);
  return 0;
}

// out is cleared first because the division ignores zero top words of m and writes only the
// remaining ones. It must therefore not overlap a or m.
int32_t sekra_words_mod(uint32_t* out, const uint32_t* a, int32_t a_words, const uint32_t* m,
                        int32_t m_words) {
  if (a_words > 141) return -1;
  std::memset(out, 0, static_cast<size_t>(m_words) * 4);
  return sekra_words_divmod(nullptr, out, a, a_words, m, m_words);
}

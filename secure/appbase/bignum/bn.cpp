// Big-number record: import, size queries, export, the 32-bit Montgomery
// primitives and long division of word arrays.
#include "secure/appbase/bignum/bn.h"

#include <cstring>

#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/symmetric/crypto_mem.h"

bool sekra_bn_valid(const sekra_bn_t* bn) {
  return bn != nullptr && bn->used >= 0 && bn->used <= SEKRA_BN_WORDS;
}

void sekra_bn_wipe(sekra_bn_t* bn) {
  if (bn != nullptr) sekra_crypto_memset(bn, 0, sizeof(sekra_bn_t));
}

void sekra_bn_clamp(sekra_bn_t* bn) {
  if (bn->used > SEKRA_BN_WORDS) bn->used = SEKRA_BN_WORDS;
  while (bn->used > 0 && bn->words[bn->used - 1] == 0) --bn->used;
  if (bn->used == 0) bn->sign = 0;
}

void sekra_bn_set_word(sekra_bn_t* bn, uint32_t w) {
  std::memset(bn->words, 0, sizeof bn->words);
  bn->words[0] = w;
  bn->used = w != 0 ? 1 : 0;
  bn->sign = 0;
}

int32_t sekra_bn_from_bytes(sekra_bn_t* bn, const uint8_t* data, uint32_t count) {
  if (bn == nullptr || data == nullptr || count == 0) return SEKRA_BN_BAD_ARG;
  if (count > SEKRA_BN_MAX_BYTES) return SEKRA_BN_RANGE;
  std::memset(bn->words, 0, sizeof bn->words);
  for (uint32_t i = 0; i < count; ++i) {
    bn->words[i / 4] |= static_cast<uint32_t>(data[count - 1 - i]) << (8 * (i % 4));
  }
  bn->used = static_cast<int32_t>((count + 3) / 4);
  while (bn->used > 1 && bn->words[bn->used - 1] == 0) --bn->used;
  return SEKRA_BN_OK;
}

int32_t sekra_bn_from_hex(sekra_bn_t* bn, const char* text, int32_t base) {
  if (bn == nullptr || text == nullptr || text[0] == '-') return SEKRA_BN_BAD_ARG;
  if (base != 16) return SEKRA_BN_BAD_TEXT;
  const size_t digits = sekra_strnlen(text, 2 * SEKRA_BN_MAX_BYTES + 1);
  if (digits > 2 * SEKRA_BN_MAX_BYTES) return SEKRA_BN_BAD_ARG;
  uint8_t buf[SEKRA_BN_MAX_BYTES];
  uint32_t count = 0;
  int32_t result = SEKRA_BN_OK;
  for (size_t i = 0; i < digits && result == SEKRA_BN_OK; ++i) {
    const char ch = text[i];
    int v = -1;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
    if (v < 0) {
      result = SEKRA_BN_BAD_TEXT;
      break;
    }
    // With an odd count the first digit alone forms the first byte.
    const bool high = ((digits - i) % 2) == 0;
    if (high) {
      buf[count] = static_cast<uint8_t>(v << 4);
    } else if (i == 0) {
      buf[count++] = static_cast<uint8_t>(v);
    } else {
      buf[count++] |= static_cast<uint8_t>(v);
    }
  }
  if (result == SEKRA_BN_OK) result = count == 0 ? SEKRA_BN_BAD_ARG : sekra_bn_from_bytes(bn, buf, count);
  sekra_crypto_memset(buf, 0, sizeof buf);
  return result;
}

int32_t sekra_bn_alloc(sekra_bn_t** cell) {
  if (cell == nullptr) return SEKRA_BN_BAD_ARG;
  void* mem = sekra_malloc(sizeof(sekra_bn_t));
  *cell = static_cast<sekra_bn_t*>(mem);
  if (mem == nullptr) return SEKRA_BN_NO_MEMORY;
  std::memset(mem, 0, sizeof(sekra_bn_t));
  return SEKRA_BN_OK;
}

void sekra_bn_free(sekra_bn_t* bn) {
  if (bn == nullptr) return;
  sekra_bn_wipe(bn);
  sekra_free(bn);
}

int32_t sekra_bn_num_bytes(const sekra_bn_t* bn) {
  if (bn == nullptr) return 0;
  int32_t i = bn->used > SEKRA_BN_WORDS ? SEKRA_BN_WORDS : bn->used;
  for (--i; i >= 0; --i) {
    const uint32_t w = bn->words[i];
    if (w != 0) {
      const int32_t bytes = w >> 24 ? 4 : w >> 16 ? 3 : w >> 8 ? 2 : 1;
      return 4 * i + bytes;
    }
  }
  return 0;
}

int32_t sekra_bn_num_bits(const sekra_bn_t* bn) { return 8 * sekra_bn_num_bytes(bn); }

int32_t sekra_bn_to_bytes(const sekra_bn_t* bn, uint8_t* out, const int32_t* capacity) {
  if (!sekra_bn_valid(bn) || out == nullptr || capacity == nullptr) return SEKRA_BN_BAD_ARG;
  const int32_t n = sekra_bn_num_bytes(bn);
  for (int32_t i = 0; i < n; ++i) {
    if (i >= *capacity) return SEKRA_BN_NO_MEMORY;
    const int32_t b = n - 1 - i;
    out[i] = static_cast<uint8_t>(bn->words[b / 4] >> (8 * (b % 4)));
  }
  return SEKRA_BN_OK;
}

void sekra_bytes_reverse(uint8_t* buf, size_t length) {
  for (size_t i = 0; i < length / 2; ++i) {
    const uint8_t t = buf[i];
    buf[i] = buf[length - 1 - i];
    buf[length - 1 - i] = t;
  }
}

void sekra_bytes_reverse_copy(uint8_t* dst, const uint8_t* src, size_t length) {
  const size_t n = length & 0xFFu;
  for (size_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}

size_t sekra_strnlen(const char* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != '\0') ++n;
  return n;
}

int32_t sekra_mont_mul(uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* m,
                       uint32_t n, uint32_t k) {
  if (n == 0) return 0;
  std::memset(out, 0, n * sizeof(uint32_t));
  uint32_t top = 0;  // the word above out
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t u = (out[0] + a[i] * b[0]) * k;
    uint64_t c1 = 0, c2 = 0;
    for (uint32_t j = 0; j < n; ++j) {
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
  if (top == 0) return 0;
  uint64_t borrow = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t d = static_cast<uint64_t>(out[j]) - m[j] - borrow;
    out[j] = static_cast<uint32_t>(d);
    borrow = (d >> 32) & 1u;
  }
  return borrow == top ? 0 : -1;
}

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

uint32_t sekra_word_inverse(uint32_t w) {
  // Bit by bit: keep w*x = 1 modulo 2^(i+1).
  uint32_t x = 1;
  for (int i = 1; i < 32; ++i) {
    if (((w * x) >> i) & 1u) x |= 1u << i;
  }
  return x;
}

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

uint32_t sekra_words_add(uint32_t* out, const uint32_t* a, const uint32_t* b, int32_t words) {
  uint64_t c = 0;
  for (int32_t i = 0; i < words; ++i) {
    c += static_cast<uint64_t>(a[i]) + b[i];
    out[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
  return static_cast<uint32_t>(c);
}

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
    out[i + y_words] = static_cast<uint32_t>(c);
  }
}

// Knuth's algorithm D on 32-bit words.
int32_t sekra_words_divmod(uint32_t* quotient, uint32_t* remainder, const uint32_t* a,
                           int32_t a_words, const uint32_t* m, int32_t m_words) {
  constexpr int32_t kMax = 288;  // also serves the 64-bit engine's R^2 of a blinded modulus
  while (m_words > 0 && m[m_words - 1] == 0) --m_words;
  if (m_words == 0 || a_words < 0 || a_words > kMax) return -1;
  if (a_words < m_words) {
    if (remainder != nullptr) {
      std::memset(remainder, 0, static_cast<size_t>(m_words) * 4);
      std::memcpy(remainder, a, static_cast<size_t>(a_words) * 4);
    }
    return 0;
  }
  uint32_t u[kMax + 1];
  uint32_t v[kMax];
  const int s = __builtin_clz(m[m_words - 1]);
  for (int32_t i = m_words - 1; i > 0; --i) {
    v[i] = s ? (m[i] << s) | (m[i - 1] >> (32 - s)) : m[i];
  }
  v[0] = m[0] << s;
  u[a_words] = s ? a[a_words - 1] >> (32 - s) : 0;
  for (int32_t i = a_words - 1; i > 0; --i) u[i] = s ? (a[i] << s) | (a[i - 1] >> (32 - s)) : a[i];
  u[0] = a[0] << s;
  const uint64_t vt = v[m_words - 1];
  const uint64_t vs = m_words > 1 ? v[m_words - 2] : 0;
  for (int32_t j = a_words - m_words; j >= 0; --j) {
    const uint64_t num = (static_cast<uint64_t>(u[j + m_words]) << 32) | u[j + m_words - 1];
    uint64_t qhat = num / vt;
    uint64_t rhat = num % vt;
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
      const int64_t t = static_cast<int64_t>(u[i + j]) - static_cast<int64_t>(p & 0xFFFFFFFFu) + borrow;
      u[i + j] = static_cast<uint32_t>(t);
      borrow = t >> 32;
    }
    const int64_t t = static_cast<int64_t>(u[j + m_words]) - static_cast<int64_t>(carry) + borrow;
    u[j + m_words] = static_cast<uint32_t>(t);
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
    for (int32_t i = 0; i < m_words; ++i) {
      remainder[i] = s ? (u[i] >> s) | (u[i + 1] << (32 - s)) : u[i];
    }
  }
  sekra_crypto_memset(u, 0, sizeof u);
  sekra_crypto_memset(v, 0, sizeof v);
  return 0;
}

int32_t sekra_words_mod(uint32_t* out, const uint32_t* a, int32_t a_words, const uint32_t* m,
                        int32_t m_words) {
  if (a_words > 141) return -1;
  std::memset(out, 0, static_cast<size_t>(m_words) * 4);
  return sekra_words_divmod(nullptr, out, a, a_words, m, m_words);
}

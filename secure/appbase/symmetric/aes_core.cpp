// AES (FIPS 197) with the round function folded into lookup tables. A state
// column is a little-endian u32 (row 0 in the low byte), so a lane table
// entry holds one S-box output already multiplied into its MixColumns
// column. The tables are computed at compile time from the field arithmetic.
#include "secure/appbase/symmetric/aes_core.h"

#include <cstring>

namespace {

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) p = static_cast<uint8_t>(p ^ a);
    bool hi = (a & 0x80) != 0;
    a = static_cast<uint8_t>(a << 1);
    if (hi) a = static_cast<uint8_t>(a ^ 0x1b);
    b = static_cast<uint8_t>(b >> 1);
  }
  return p;
}

constexpr uint32_t rotl(uint32_t x, unsigned n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

struct Tables {
  uint8_t sbox[256];
  uint8_t inv_sbox[256];
  uint32_t te[4][256];   // encryption rounds
  uint32_t te4[4][256];  // encryption last round and SubWord
  uint32_t td[4][256];   // decryption rounds
  uint32_t td4[4][256];  // decryption last round
  uint32_t imc[4][256];  // InvMixColumns of round keys
};

constexpr Tables make_tables() {
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    // Multiplicative inverse as x^254, then the affine map of FIPS 197 5.1.1.
    uint8_t inv = 1;
    uint8_t base = static_cast<uint8_t>(x);
    for (int e = 254; e != 0; e >>= 1) {
      if (e & 1) inv = gmul(inv, base);
      base = gmul(base, base);
    }
    if (x == 0) inv = 0;
    uint8_t s = inv;
    for (int r = 1; r <= 4; ++r) {
      s = static_cast<uint8_t>(s ^ static_cast<uint8_t>((inv << r) | (inv >> (8 - r))));
    }
    s = static_cast<uint8_t>(s ^ 0x63);
    t.sbox[x] = s;
    t.inv_sbox[s] = static_cast<uint8_t>(x);
  }
  for (int x = 0; x < 256; ++x) {
    uint8_t s = t.sbox[x];
    uint8_t i = t.inv_sbox[x];
    uint8_t b = static_cast<uint8_t>(x);
    uint32_t e = static_cast<uint32_t>(gmul(s, 2)) | static_cast<uint32_t>(s) << 8 |
                 static_cast<uint32_t>(s) << 16 | static_cast<uint32_t>(gmul(s, 3)) << 24;
    uint32_t d = static_cast<uint32_t>(gmul(i, 14)) | static_cast<uint32_t>(gmul(i, 9)) << 8 |
                 static_cast<uint32_t>(gmul(i, 13)) << 16 | static_cast<uint32_t>(gmul(i, 11)) << 24;
    uint32_t m = static_cast<uint32_t>(gmul(b, 14)) | static_cast<uint32_t>(gmul(b, 9)) << 8 |
                 static_cast<uint32_t>(gmul(b, 13)) << 16 | static_cast<uint32_t>(gmul(b, 11)) << 24;
    for (unsigned k = 0; k < 4; ++k) {
      t.te[k][x] = rotl(e, 8 * k);
      t.td[k][x] = rotl(d, 8 * k);
      t.imc[k][x] = rotl(m, 8 * k);
      t.te4[k][x] = static_cast<uint32_t>(s) << (8 * k);
      t.td4[k][x] = static_cast<uint32_t>(i) << (8 * k);
    }
  }
  return t;
}

constexpr Tables kT = make_tables();
static_assert(kT.sbox[0x00] == 0x63 && kT.sbox[0x53] == 0xed, "FIPS 197 figure 7");

constexpr uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

inline uint32_t b0(uint32_t x) { return x & 0xFFu; }
inline uint32_t b1(uint32_t x) { return (x >> 8) & 0xFFu; }
inline uint32_t b2(uint32_t x) { return (x >> 16) & 0xFFu; }
inline uint32_t b3(uint32_t x) { return x >> 24; }

inline uint32_t sub_word(uint32_t w) {
  return kT.te4[0][b0(w)] ^ kT.te4[1][b1(w)] ^ kT.te4[2][b2(w)] ^ kT.te4[3][b3(w)];
}

// N independent blocks, rounds interleaved: the table lookups of one block
// fill the load latency of the others. State words are little-endian
// columns; the decryption tables take the inverse ShiftRows order and the
// equivalent inverse cipher's schedule. finish runs the table rounds from
// the round whose key rk points at (rounds of them) and the last round on
// the states x, into s.
template <bool kDecrypt, int N>
__attribute__((always_inline)) inline void finish(uint32_t (&x)[N][4], const uint32_t* rk, uint32_t rounds,
                                                  uint32_t (*s)[4]) {
  const auto& t = kDecrypt ? kT.td : kT.te;
  const auto& t4 = kDecrypt ? kT.td4 : kT.te4;
  // Column feeding lane k of output column c: c + k forwards, c - k back.
  constexpr int k1 = kDecrypt ? 3 : 1, k3 = kDecrypt ? 1 : 3;
  for (uint32_t r = 0; r < rounds; ++r, rk += 4) {
    uint32_t y[N][4];
    for (int j = 0; j < N; ++j) {
      for (int c = 0; c < 4; ++c) {
        y[j][c] = t[0][b0(x[j][c])] ^ t[1][b1(x[j][(c + k1) & 3])] ^ t[2][b2(x[j][(c + 2) & 3])] ^
                  t[3][b3(x[j][(c + k3) & 3])] ^ rk[c];
      }
    }
    for (int j = 0; j < N; ++j) {
      for (int c = 0; c < 4; ++c) x[j][c] = y[j][c];
    }
  }
  for (int j = 0; j < N; ++j) {
    for (int c = 0; c < 4; ++c) {
      s[j][c] = t4[0][b0(x[j][c])] ^ t4[1][b1(x[j][(c + k1) & 3])] ^ t4[2][b2(x[j][(c + 2) & 3])] ^
                t4[3][b3(x[j][(c + k3) & 3])] ^ rk[c];
    }
  }
}

template <bool kDecrypt, int N>
__attribute__((always_inline)) inline void rounds_n(uint32_t (*s)[4], const sekra_aes_key_schedule_t* ks) {
  uint32_t x[N][4];
  for (int j = 0; j < N; ++j) {
    for (int c = 0; c < 4; ++c) x[j][c] = s[j][c] ^ ks->rk[c];
  }
  finish<kDecrypt, N>(x, ks->rk + 4, ks->nr - 1, s);
}

inline void decrypt_words(uint32_t s[4], const sekra_aes_key_schedule_t* ks) {
  rounds_n<true, 1>(reinterpret_cast<uint32_t(*)[4]>(s), ks);
}

}  // namespace

void sekra_aes_encrypt_words(uint32_t s[4], const sekra_aes_key_schedule_t* ks) {
  rounds_n<false, 1>(reinterpret_cast<uint32_t(*)[4]>(s), ks);
}

void sekra_aes_encrypt_words2(uint32_t a[4], uint32_t b[4], const sekra_aes_key_schedule_t* ks) {
  uint32_t s[2][4];
  std::memcpy(s[0], a, 16);
  std::memcpy(s[1], b, 16);
  rounds_n<false, 2>(s, ks);
  std::memcpy(a, s[0], 16);
  std::memcpy(b, s[1], 16);
}

namespace {

// Runs the rounds over n independent blocks, two at a time.
template <bool kDecrypt>
void blocks(uint32_t (*s)[4], size_t n, const sekra_aes_key_schedule_t* ks) {
  for (; n >= 3; n -= 3, s += 3) rounds_n<kDecrypt, 3>(s, ks);
  if (n == 2) rounds_n<kDecrypt, 2>(s, ks);
  if (n == 1) rounds_n<kDecrypt, 1>(s, ks);
}

}  // namespace

void sekra_aes_encrypt_words_n(uint32_t (*s)[4], size_t n, const sekra_aes_key_schedule_t* ks) {
  blocks<false>(s, n, ks);
}

void sekra_aes_decrypt_words_n(uint32_t (*s)[4], size_t n, const sekra_aes_key_schedule_t* ks) {
  blocks<true>(s, n, ks);
}

void sekra_aes_encrypt_counters(const uint32_t first[4], size_t n, uint32_t (*out)[4],
                                const sekra_aes_key_schedule_t* ks) {
  // Only state byte 15 (the top byte of column 3) differs between the
  // blocks. After the first round it has reached column 0 alone, so
  // columns 1 to 3 are the same for every block; in the second round each
  // output column takes one byte of column 0 and three of the common
  // columns, whose part is worked out once here.
  const auto& t = kT.te;
  const uint32_t* rk = ks->rk;
  uint32_t x[4];
  for (int c = 0; c < 4; ++c) x[c] = first[c] ^ rk[c];
  const uint32_t p0 = t[0][b0(x[0])] ^ t[1][b1(x[1])] ^ t[2][b2(x[2])] ^ rk[4];
  uint32_t y[4];
  for (int c = 1; c < 4; ++c) {
    y[c] = t[0][b0(x[c])] ^ t[1][b1(x[(c + 1) & 3])] ^ t[2][b2(x[(c + 2) & 3])] ^ t[3][b3(x[(c + 3) & 3])] ^
           rk[4 + c];
  }
  const uint32_t q[4] = {t[1][b1(y[1])] ^ t[2][b2(y[2])] ^ t[3][b3(y[3])] ^ rk[8],
                         t[0][b0(y[1])] ^ t[1][b1(y[2])] ^ t[2][b2(y[3])] ^ rk[9],
                         t[0][b0(y[2])] ^ t[1][b1(y[3])] ^ t[3][b3(y[1])] ^ rk[10],
                         t[0][b0(y[3])] ^ t[2][b2(y[1])] ^ t[3][b3(y[2])] ^ rk[11]};
  const uint32_t top = x[3] >> 24;  // byte 15 of the first block after the first key
  const uint32_t key15 = rk[3] >> 24;
  auto second = [&](size_t j, uint32_t z[4]) {
    // Byte 15 of block j is byte 15 of the first plus j (no carry out).
    const uint32_t y0 = p0 ^ t[3][((top ^ key15) + j) ^ key15];
    z[0] = q[0] ^ t[0][b0(y0)];
    z[1] = q[1] ^ t[3][b3(y0)];
    z[2] = q[2] ^ t[2][b2(y0)];
    z[3] = q[3] ^ t[1][b1(y0)];
  };
  size_t j = 0;
  for (; n - j >= 2; j += 2) {
    uint32_t z[2][4];
    second(j, z[0]);
    second(j + 1, z[1]);
    finish<false, 2>(z, rk + 12, ks->nr - 3, out + j);
  }
  if (j < n) {
    uint32_t z[1][4];
    second(j, z[0]);
    finish<false, 1>(z, rk + 12, ks->nr - 3, out + j);
  }
}

int32_t sekra_aes_set_key(const uint8_t* key, uint32_t length, uint32_t flags,
                          sekra_aes_key_schedule_t* ks) {
  if (key == nullptr || ks == nullptr || length % 8 != 0 || length < 16 || length > 32 ||
      (flags & 3u) == 0) {
    return 1;
  }
  const uint32_t nk = length / 4;
  const uint32_t nr = length <= 19 ? 10 : nk + 6;
  const uint32_t total = 4 * (nr + 1);
  uint32_t w[64];
  std::memcpy(w, key, length);  // words in memory order, little endian
  for (uint32_t i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      temp = sub_word((temp >> 8) | (temp << 24)) ^ kRcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      temp = sub_word(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  ks->nk = nk;
  ks->nr = nr;
  if ((flags & SEKRA_AES_SCHEDULE_DECRYPT) != 0) {
    // Equivalent inverse cipher (FIPS 197 5.3.5): round keys in reverse
    // order, the middle ones through InvMixColumns.
    for (uint32_t r = 0; r <= nr; ++r) {
      for (uint32_t c = 0; c < 4; ++c) {
        uint32_t k = w[4 * (nr - r) + c];
        if (r != 0 && r != nr) {
          k = kT.imc[0][b0(k)] ^ kT.imc[1][b1(k)] ^ kT.imc[2][b2(k)] ^ kT.imc[3][b3(k)];
        }
        ks->rk[4 * r + c] = k;
      }
    }
  } else {
    std::memcpy(ks->rk, w, total * 4);
  }
  volatile uint32_t* wipe = w;
  for (uint32_t i = 0; i < 64; ++i) wipe[i] = 0;
  return 0;
}

int32_t sekra_aes_encrypt_block(const uint8_t* in, uint8_t* out,
                                const sekra_aes_key_schedule_t* ks) {
  uint32_t s[4];
  std::memcpy(s, in, 16);
  sekra_aes_encrypt_words(s, ks);
  std::memcpy(out, s, 16);
  return 0;
}

int32_t sekra_aes_decrypt_block(const uint8_t* in, uint8_t* out,
                                const sekra_aes_key_schedule_t* ks) {
  uint32_t s[4];
  std::memcpy(s, in, 16);
  decrypt_words(s, ks);
  std::memcpy(out, s, 16);
  return 0;
}

// DES per FIPS 46-3. The permutations are applied through byte tables
// derived at compile time from the standard's tables; each round combines
// the S-box and the P permutation in one 64-entry table per S-box.
#include "secure/appbase/symmetric/des.h"

#include <cstring>

namespace {

// Bit positions count from 1 at the most significant bit, as in the standard.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// The first 28 entries fill C and the last 28 fill D. Positions 8, 16, up to 64, the parity bits,
// do not occur, so key parity is neither used nor checked.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// The first 24 entries pick from C (positions 1 to 28), the last 24 from D (29 to 56).
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so both halves are back at their starting value after round 16.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8, 13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// A bit permutation can be split by input byte or S-box, because each input bit lands on its own
// output bit. The separate contributions are simply ORed together.
struct Tables {
  uint64_t ip[8][256];  // contribution of each input byte to IP(block)
  uint64_t fp[8][256];  // same for IP^-1
  uint32_t sp[8][64];   // P(S_i(v)) placed at S-box i's nibble
};

// Turns a standard bit position into a mask: 1 gives 2^63 and 64 gives 1. pos must stay within 1
// to 64 to keep the shift in range.
constexpr uint64_t bit64(int pos) { return 1ULL << (64 - pos); }

constexpr Tables make_tables() {
  Tables t{};
  uint8_t fp_src[64] = {};
  // Inverts IP: output bit i + 1 comes from input bit kIP[i], so the inverse sends it back. With
  // kIP[0] = 58, fp_src[57] becomes 1.
  for (int i = 0; i < 64; ++i) fp_src[kIP[i] - 1] = static_cast<uint8_t>(i + 1);
  for (int byte = 0; byte < 8; ++byte) {
    for (int v = 0; v < 256; ++v) {
      uint64_t in = static_cast<uint64_t>(v) << (56 - 8 * byte);
      uint64_t a = 0, b = 0;
      for (int i = 0; i < 64; ++i) {
        // Example: bit 58 is mask 0x40 of byte 7 and moves to position 1, so ip[7][0x40] is 2^63.
        if (in & bit64(kIP[i])) a |= bit64(i + 1);
        if (in & bit64(fp_src[i])) b |= bit64(i + 1);
      }
      t.ip[byte][v] = a;
      t.fp[byte][v] = b;
    }
  }
  for (int s = 0; s < 8; ++s) {
    for (int v = 0; v < 64; ++v) {
      // The outer two bits of v choose the row, the middle four the column. For v = 27 (011011)
      // that is row 1, column 13, and the first S-box gives 5.
      int row = ((v >> 4) & 2) | (v & 1);
      int col = (v >> 1) & 15;
      uint32_t out = static_cast<uint32_t>(kS[s][row * 16 + col]) << (28 - 4 * s);
      uint32_t p = 0;
      for (int i = 0; i < 32; ++i) {
        // Position kP[i] of the S-box output moves to position i + 1, both counted from the top
        // bit of 32.
        if (out & (1u << (32 - kP[i]))) p |= 1u << (31 - i);
      }
      t.sp[s][v] = p;
    }
  }
  return t;
}

// Takes 34816 bytes: 16384 for each of ip and fp, and 2048 for sp.
constexpr Tables kT = make_tables();

uint64_t permute_bytes(uint64_t x, const uint64_t (*table)[256]) {
  uint64_t r = 0;
  for (int byte = 0; byte < 8; ++byte) r |= table[byte][(x >> (56 - 8 * byte)) & 0xFF];
  return r;
}

// A zero count is handled apart because shifting a 32-bit value by 32 is undefined.
inline uint32_t rotl(uint32_t x, unsigned n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

inline uint32_t feistel(uint32_t r, const uint8_t k[8]) {
  // Group i of E(R) is the six bits starting one before bit 4i (wrapping).
  uint32_t f = 0;
  for (unsigned i = 0; i < 8; ++i) {
    // For i = 0 the rotation by 31 brings bit 32 to the top, giving bits 32, 1, 2, 3, 4, 5. For i
    // = 1 it is 3, giving bits 4 to 9.
    uint32_t group = (rotl(r, (4 * i + 31) % 32) >> 26) & 0x3Fu;
    // Each subkey byte holds six bits, so the index stays below 64. The eight sp entries occupy
    // disjoint bits, which lets OR assemble the full P output.
    f |= kT.sp[i][group ^ k[i]];
  }
  return f;
}

// Guards the choice of side and cipher. sekra_des_init and the direction parameter store their
// values unchecked, so an unknown algorithm or direction is refused here, on a later call.
bool alg_dir_ok(const sekra_des_ctx_t* ctx) {
  return ctx->alg <= SEKRA_DES_ALG_3DES && ctx->direction <= 1;
}

inline uint64_t load_be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}
inline void store_be64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace

// Expands one 8-byte key into 16 round keys, each stored as eight 6-bit groups, the form feistel
// XORs with its expanded input.
void sekra_des_set_key(const uint8_t key[8], sekra_des_schedule_t* ks) {
  const uint64_t k = load_be64(key);
  uint32_t c = 0, d = 0;  // 28-bit halves
  for (int i = 0; i < 28; ++i) {
    c = c << 1 | ((k & bit64(kPC1[i])) ? 1u : 0u);
    d = d << 1 | ((k & bit64(kPC1[i + 28])) ? 1u : 0u);
  }
  for (int round = 0; round < 16; ++round) {
    // The 28-bit halves rotate before each selection and accumulate from round to round; the mask
    // drops the bit that moves above bit 27.
    for (int s = 0; s < kShifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFFu;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFFu;
    }
    const uint64_t cd = static_cast<uint64_t>(c) << 28 | d;  // 56 bits, bit 1 at 2^55
    for (int g = 0; g < 8; ++g) {
      uint8_t v = 0;
      for (int j = 0; j < 6; ++j) {
        int pos = kPC2[6 * g + j];
        // Collects six bits, first one highest. In group 0 the first position is 14, read from cd
        // at shift 42.
        v = static_cast<uint8_t>(v << 1 | ((cd >> (56 - pos)) & 1u));
      }
      ks->rk[round][g] = v;
    }
  }
}

// Encryption and decryption share this path; only the order of the round keys differs, since a
// Feistel network undoes itself when they run backwards.
uint64_t sekra_des_block(uint64_t block, const sekra_des_schedule_t* ks, bool decrypt) {
  const uint64_t x = permute_bytes(block, kT.ip);
  uint32_t l = static_cast<uint32_t>(x >> 32);
  uint32_t r = static_cast<uint32_t>(x);
  for (int round = 0; round < 16; ++round) {
    const uint8_t* k = ks->rk[decrypt ? 15 - round : round];
    uint32_t t = l ^ feistel(r, k);
    l = r;
    r = t;
  }
  // The halves are not swapped after the last round: R16 L16 goes to IP^-1.
  return permute_bytes(static_cast<uint64_t>(r) << 32 | l, kT.fp);
}

// Any context already in *cell is overwritten without being freed. On allocation failure *cell is
// left null.
uint32_t sekra_des_init(sekra_des_ctx_t** cell, uint32_t alg) {
  if (cell == nullptr) return SEKRA_CRYPTO_INVALID_PARAM;
  void* mem = nullptr;
  // The status is not tested because it is 0 even when no memory was obtained; the null check on
  // mem decides.
  sekra_crypto_alloc(&mem, sizeof(sekra_des_ctx_t));
  *cell = static_cast<sekra_des_ctx_t*>(mem);
  if (mem == nullptr) return SEKRA_CRYPTO_NO_MEMORY;
  // Zeroing selects direction 0, the encrypting side, gives both sides a zero IV and marks their
  // key schedules as not yet built.
  std::memset(mem, 0, sizeof(sekra_des_ctx_t));
  (*cell)->alg = alg;
  return SEKRA_CRYPTO_SUCCESS;
}

// Clears the caller's pointer, so a second call through the same cell does nothing and succeeds.
uint32_t sekra_des_free(sekra_des_ctx_t** cell) {
  if (cell == nullptr || *cell == nullptr) return SEKRA_CRYPTO_SUCCESS;
  // The keys and schedules are wiped before the memory goes back.
  sekra_crypto_memset(*cell, 0, sizeof(sekra_des_ctx_t));
  sekra_crypto_free(*cell);
  *cell = nullptr;
  return SEKRA_CRYPTO_SUCCESS;
}

// Key and IV go to the side chosen by the current direction, so the direction has to be set before
// them.
uint32_t sekra_des_set_param(sekra_des_ctx_t* ctx, uint32_t type, const void* value,
                             uint32_t len) {
  if (ctx == nullptr || value == nullptr) return SEKRA_CRYPTO_INVALID_PARAM;
  const uint8_t* v = static_cast<const uint8_t*>(value);
  switch (type) {
    case SEKRA_DES_PARAM_DIRECTION:
      if (len < 4) return SEKRA_CRYPTO_INVALID_PARAM;
      std::memcpy(&ctx->direction, v, 4);
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_DES_PARAM_KEY: {
      if (!alg_dir_ok(ctx)) return SEKRA_CRYPTO_INVALID_PARAM;
      // The key must fill its keys (8 bytes for DES, 24 for triple DES) and
      // fit the 24-byte field.
      const uint32_t need = ctx->alg == SEKRA_DES_ALG_DES ? 8 : 24;
      // With single DES a 16-byte key is accepted and its first 8 bytes are used for the schedule;
      // with triple DES 16 bytes are refused.
      if (len < need || len > 24) return SEKRA_CRYPTO_INVALID_PARAM;
      sekra_des_side_t* side = ctx->direction == 0 ? &ctx->enc : &ctx->dec;
      std::memcpy(side->keys, v, len);
      return SEKRA_CRYPTO_SUCCESS;
    }
    case SEKRA_DES_PARAM_IV: {
      if (len != 8 || !alg_dir_ok(ctx)) return SEKRA_CRYPTO_INVALID_PARAM;
      sekra_des_side_t* side = ctx->direction == 0 ? &ctx->enc : &ctx->dec;
      std::memcpy(side->iv, v, 8);
      return SEKRA_CRYPTO_SUCCESS;
    }
    case SEKRA_DES_PARAM_MODE:
      if (v[0] > SEKRA_DES_MODE_CBC) return SEKRA_CRYPTO_INVALID_PARAM;
      ctx->mode = v[0];
      return SEKRA_CRYPTO_SUCCESS;
    default:
      return SEKRA_CRYPTO_INVALID_PARAM;
  }
}

// Processes one buffer in ECB or CBC. The checks come before any output is written, so a refused
// call leaves the output and the chaining value untouched. An empty input succeeds.
uint32_t sekra_des_data(sekra_des_ctx_t* ctx, const sekra_crypto_buf_t* in, uint32_t /*in_count*/,
                        sekra_crypto_buf_list_t* out) {
  if (ctx == nullptr || !alg_dir_ok(ctx) || ctx->mode > SEKRA_DES_MODE_CBC) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  // Whole blocks only, and an output that holds them all.
  if (in == nullptr || out == nullptr || out->count != 1 || out->bufs == nullptr ||
      in->length % 8 != 0 || (in->length != 0 && (in->data == nullptr || out->bufs[0].data == nullptr)) ||
      out->bufs[0].length < in->length) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  const bool decrypt = ctx->direction == 1;
  // Each direction has its own keys, IV and schedules, so alternating between them does not
  // disturb either CBC chain.
  sekra_des_side_t* side = decrypt ? &ctx->dec : &ctx->enc;
  const bool triple = ctx->alg == SEKRA_DES_ALG_3DES;
  // The key schedules are built on a side's first data call and kept for later ones. Triple DES
  // splits the 24 key bytes into three keys at offsets 0, 8 and 16.
  if (side->scheduled == 0) {
    for (int i = 0; i < (triple ? 3 : 1); ++i) sekra_des_set_key(side->keys + 8 * i, &side->schedules[i]);
    side->scheduled = 1;
  }
  const sekra_des_schedule_t* k = side->schedules;
  uint64_t chain = load_be64(side->iv);
  const uint32_t n = in->length / 8;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t blk = load_be64(in->data + 8 * i);  // copied first: in may be out
    uint64_t x = blk;
    if (!decrypt) {
      if (ctx->mode == SEKRA_DES_MODE_CBC) x ^= chain;
      // Triple DES encrypts with key 1, decrypts with key 2 and encrypts with key 3. With three
      // equal keys the first two steps cancel, leaving single DES.
      x = triple ? sekra_des_block(
                       sekra_des_block(sekra_des_block(x, &k[0], false), &k[1], true), &k[2], false)
                 : sekra_des_block(x, &k[0], false);
      chain = x;
    } else {
      // Undoes the encryption from the outside in: key 3, then 2, then 1, each in the opposite
      // direction.
      x = triple ? sekra_des_block(
                       sekra_des_block(sekra_des_block(x, &k[2], true), &k[1], false), &k[0], true)
                 : sekra_des_block(x, &k[0], true);
      if (ctx->mode == SEKRA_DES_MODE_CBC) x ^= chain;
      // The next block needs this ciphertext, which an in-place call is about to overwrite, so the
      // saved copy is used.
      chain = blk;
    }
    store_be64(out->bufs[0].data + 8 * i, x);
  }
  // Storing the last ciphertext block as the IV lets the next call continue the same CBC message:
  // two 8-byte calls give the same result as one of 16. A new message needs its IV set again.
  if (ctx->mode == SEKRA_DES_MODE_CBC) store_be64(side->iv, chain);
  return SEKRA_CRYPTO_SUCCESS;
}

// SHA-1 block function (FIPS 180-4, 6.1.2).
#include "secure/appbase/symmetric/hash_blocks.h"

using sekra_detail::load_be32;
using sekra_detail::rotl32;

// Folds whole 64-byte blocks, read as big-endian words, into the five SHA-1 chaining words, one
// block after another. With nblocks zero, h stays unchanged. The caller pads the message and sets
// the starting h.
void sekra_sha1_blocks(uint32_t h[5], const uint8_t* data, size_t nblocks) {
  while (nblocks-- != 0) {
    uint32_t w[16];
    for (int j = 0; j < 16; ++j) {
      w[j] = load_be32(data + 4 * j);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      uint32_t wt;
      if (t < 16) {
        wt = w[t];
      } else {
        // The ring keeps only sixteen words: at t = 16, slots 13, 8, 2 and 0 hold W[t-3], W[t-8],
        // W[t-14] and W[t-16], the last then overwritten.
        wt = rotl32(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
        w[t & 15] = wt;
      }
      uint32_t f;
      uint32_t k;
      if (t < 20) {
        f = d ^ (b & (c ^ d));
        k = 0x5a827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (t < 60) {
        f = (b & c) | (d & (b | c));
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      uint32_t tmp = rotl32(a, 5) + f + e + k + wt;
      e = d;
      d = c;
      c = rotl32(b, 30);
      b = a;
      a = tmp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    data += 64;
  }
}

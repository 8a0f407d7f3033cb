// MD2 (RFC 1319) of a buffer: 16-byte blocks, a running checksum block
// appended after the padding, and 18 rounds of the 48-byte state through a
// byte substitution.
#include <cstring>

#include "secure/appbase/bignum/wipe.h"
#include "secure/kernel/crypto/pk/secx509.h"

namespace {

// The substitution table: a permutation of 0..255 drawn from the decimal
// digits of pi. secure/kernel/tools/md2_pi_table.py derives it from a pi
// spigot and checks it against the MD2 test vectors before printing these
// rows.
constexpr uint8_t kMd2PiSubst[256] = {
    41, 46, 67, 201, 162, 216, 124, 1, 61, 54, 84, 161, 236, 240, 6, 19,
    98, 167, 5, 243, 192, 199, 115, 140, 152, 147, 43, 217, 188, 76, 130, 202,
    30, 155, 87, 60, 253, 212, 224, 22, 103, 66, 111, 24, 138, 23, 229, 18,
    190, 78, 196, 214, 218, 158, 222, 73, 160, 251, 245, 142, 187, 47, 238, 122,
    169, 104, 121, 145, 21, 178, 7, 63, 148, 194, 16, 137, 11, 34, 95, 33,
    128, 127, 93, 154, 90, 144, 50, 39, 53, 62, 204, 231, 191, 247, 151, 3,
    255, 25, 48, 179, 72, 165, 181, 209, 215, 94, 146, 42, 172, 86, 170, 198,
    79, 184, 56, 210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4, 241,
    69, 157, 112, 89, 100, 113, 135, 32, 134, 91, 207, 101, 230, 45, 168, 2,
    27, 96, 37, 173, 174, 176, 185, 246, 28, 70, 97, 105, 52, 64, 126, 15,
    85, 71, 163, 35, 221, 81, 175, 58, 195, 92, 249, 206, 186, 197, 234, 38,
    44, 83, 13, 110, 133, 40, 132, 9, 211, 223, 205, 244, 65, 129, 77, 82,
    106, 220, 55, 200, 108, 193, 171, 250, 36, 225, 123, 8, 12, 189, 177, 74,
    120, 136, 149, 139, 227, 99, 232, 109, 233, 203, 213, 254, 59, 0, 29, 57,
    242, 239, 183, 14, 102, 88, 208, 228, 166, 119, 114, 248, 235, 117, 75, 10,
    49, 68, 80, 180, 143, 237, 31, 26, 219, 153, 141, 51, 159, 17, 131, 20,
};

struct md2x_state {
  uint8_t x[48];
  uint8_t checksum[16];
  uint8_t last;  // the checksum byte carried between blocks
};

void md2x_block(md2x_state *st, const uint8_t *block) {
  for (int j = 0; j < 16; ++j) {
    st->x[16 + j] = block[j];
    st->x[32 + j] = static_cast<uint8_t>(st->x[16 + j] ^ st->x[j]);
  }
  uint8_t t = 0;
  for (int round = 0; round < 18; ++round) {
    for (int k = 0; k < 48; ++k) {
      st->x[k] = static_cast<uint8_t>(st->x[k] ^ kMd2PiSubst[t]);
      t = st->x[k];
    }
    t = static_cast<uint8_t>(t + round);
  }
}

void md2x_checksum(md2x_state *st, const uint8_t *block) {
  for (int j = 0; j < 16; ++j) {
    st->checksum[j] = static_cast<uint8_t>(st->checksum[j] ^ kMd2PiSubst[block[j] ^ st->last]);
    st->last = st->checksum[j];
  }
}

}  // namespace

void secx509_md2(const uint8_t *data, uint32_t len, uint8_t digest[16]) {
  if (digest == nullptr) return;
  if (data == nullptr) len = 0;
  md2x_state st{};
  uint32_t off = 0;
  for (; len - off >= 16; off += 16) {
    md2x_checksum(&st, data + off);
    md2x_block(&st, data + off);
  }
  // Padding: n bytes of value n (1..16), so an exact multiple of 16 gains a
  // whole block; then the checksum as the last block.
  uint8_t tail[16];
  const uint32_t rest = len - off;
  if (rest != 0) std::memcpy(tail, data + off, rest);
  std::memset(tail + rest, static_cast<int>(16 - rest), 16 - rest);
  md2x_checksum(&st, tail);
  md2x_block(&st, tail);
  std::memcpy(tail, st.checksum, 16);
  md2x_block(&st, tail);
  std::memcpy(digest, st.x, 16);
  sekra_wipe(&st, sizeof st);
  sekra_wipe(tail, sizeof tail);
}

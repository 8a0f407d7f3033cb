// Big-number record: import, size queries, export and the small byte
// helpers of the record (the word-array primitives are in words.cpp).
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

void sekra_bn_set_word(sekra_bn_t* bn, uint32_t w) {
  std::memset(bn->words, 0, sizeof bn->words);
  bn->words[0] = w;
  bn->used = w != 0 ? 1 : 0;
  bn->sign = 0;
}

int32_t sekra_bn_from_bytes(sekra_bn_t* bn, const uint8_t* data, uint32_t count) {
  if (bn == nullptr || data == nullptr || count == 0) return SEKRA_BN_BAD_ARG;
  // 516 bytes fill all 129 words, so a larger count is refused even if the extra leading bytes are
  // zero.
  if (count > SEKRA_BN_MAX_BYTES) return SEKRA_BN_RANGE;
  std::memset(bn->words, 0, sizeof bn->words);
  for (uint32_t i = 0; i < count; ++i) {
    // Input is big-endian: the bytes 01 02 03 04 05 give words[0] = 0x02030405 and words[1] = 1.
    bn->words[i / 4] |= static_cast<uint32_t>(data[count - 1 - i]) << (8 * (i % 4));
  }
  // Rounds up to whole words, 5 bytes to 2, then drops leading zero words but stops at one, so an
  // all-zero input keeps used at 1, not 0.
  bn->used = static_cast<int32_t>((count + 3) / 4);
  while (bn->used > 1 && bn->words[bn->used - 1] == 0) --bn->used;
  return SEKRA_BN_OK;
}

int32_t sekra_bn_from_hex(sekra_bn_t* bn, const char* text, int32_t base) {
  if (bn == nullptr || text == nullptr || text[0] == '-') return SEKRA_BN_BAD_ARG;
  if (base != 16) return SEKRA_BN_BAD_TEXT;
  // The scan stops one digit past the limit, at 1033, which is enough to tell that the text is too
  // long.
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
      // The high digit assigns, which initialises the byte; the low digit then ORs in and advances
      // count. The text "abc" gives 0x0A, 0xBC.
      buf[count] = static_cast<uint8_t>(v << 4);
    } else if (i == 0) {
      buf[count++] = static_cast<uint8_t>(v);
    } else {
      buf[count++] |= static_cast<uint8_t>(v);
    }
  }
  // Empty text arrives here with count 0. The record is written only after every digit has been
  // accepted.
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
      // Full words below the top one count four bytes each: a top word words[1] = 0x1234 gives 4 +
      // 2 = 6.
      return 4 * i + bytes;
    }
  }
  return 0;
}

// Counts whole bytes, so the value 1 gives 8 and 0x100 gives 16.
int32_t sekra_bn_num_bits(const sekra_bn_t* bn) { return 8 * sekra_bn_num_bytes(bn); }

int32_t sekra_bn_to_bytes(const sekra_bn_t* bn, uint8_t* out, const int32_t* capacity) {
  if (!sekra_bn_valid(bn) || out == nullptr || capacity == nullptr) return SEKRA_BN_BAD_ARG;
  const int32_t n = sekra_bn_num_bytes(bn);
  for (int32_t i = 0; i < n; ++i) {
    // Capacity is tested byte by byte, so the leading bytes that fit are already in out when this
    // code is returned; a zero value writes nothing.
    if (i >= *capacity) return SEKRA_BN_NO_MEMORY;
    const int32_t b = n - 1 - i;
    out[i] = static_cast<uint8_t>(bn->words[b / 4] >> (8 * (b % 4)));
  }
  return SEKRA_BN_OK;
}

void sekra_bytes_reverse(uint8_t* buf, size_t length) {
  // Stopping at the half keeps pairs from being swapped back; an odd length leaves its middle byte
  // in place.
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

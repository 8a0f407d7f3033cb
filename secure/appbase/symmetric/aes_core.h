// AES block cipher (FIPS 197) on 32-bit table lookups.
#ifndef SECURE_APPBASE_SYMMETRIC_AES_CORE_H
#define SECURE_APPBASE_SYMMETRIC_AES_CORE_H

#include <cstddef>
#include <cstdint>

struct sekra_aes_key_schedule_t {
  uint32_t rk[64];  // 4 * (nr + 1) words used; little-endian column words
  uint32_t nk;      // key length in words: 4, 6 or 8
  uint32_t nr;      // rounds: 10, 12 or 14
};

constexpr uint32_t SEKRA_AES_SCHEDULE_ENCRYPT = 1;
constexpr uint32_t SEKRA_AES_SCHEDULE_DECRYPT = 2;

// flags bit 0 asks for an encryption schedule, bit 1 for a decryption
// schedule (bit 1 wins). 0, or 1 for a length that is not 16, 24 or 32 (a
// multiple of 8 in 16..32) or for flags without either bit.
int32_t sekra_aes_set_key(const uint8_t* key, uint32_t length, uint32_t flags,
                          sekra_aes_key_schedule_t* schedule);
// In and out may be the same buffer and need no alignment. Give 0.
int32_t sekra_aes_encrypt_block(const uint8_t* in, uint8_t* out,
                                const sekra_aes_key_schedule_t* schedule);
int32_t sekra_aes_decrypt_block(const uint8_t* in, uint8_t* out,
                                const sekra_aes_key_schedule_t* schedule);

// Encrypts a block held as four little-endian column words in place.
void sekra_aes_encrypt_words(uint32_t s[4], const sekra_aes_key_schedule_t* schedule);
// Two blocks at once (for counter modes, where blocks are independent).
void sekra_aes_encrypt_words2(uint32_t a[4], uint32_t b[4], const sekra_aes_key_schedule_t* schedule);
// n independent blocks in place, each as four column words: encryption, or
// decryption with a decryption schedule. The rounds of neighbouring blocks
// interleave.
void sekra_aes_encrypt_words_n(uint32_t (*s)[4], size_t n, const sekra_aes_key_schedule_t* schedule);
void sekra_aes_decrypt_words_n(uint32_t (*s)[4], size_t n, const sekra_aes_key_schedule_t* schedule);
// Encrypts n counter blocks into out: block j is first (four column words)
// with j added to its last byte, which must not carry: that byte of first
// plus n - 1 is at most 255. The first two rounds of the blocks share
// their work.
void sekra_aes_encrypt_counters(const uint32_t first[4], size_t n, uint32_t (*out)[4],
                                const sekra_aes_key_schedule_t* schedule);

#endif  // SECURE_APPBASE_SYMMETRIC_AES_CORE_H

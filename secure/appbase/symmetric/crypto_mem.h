// Memory, comparison and randomness helpers shared by the crypto interfaces,
// and the status codes they all return.
#ifndef SECURE_APPBASE_SYMMETRIC_CRYPTO_MEM_H
#define SECURE_APPBASE_SYMMETRIC_CRYPTO_MEM_H

#include <cstdint>

constexpr uint32_t SEKRA_CRYPTO_SUCCESS = 0;
constexpr uint32_t SEKRA_CRYPTO_FAILURE = 1;
constexpr uint32_t SEKRA_CRYPTO_NOT_SUPPORTED = 4;
constexpr uint32_t SEKRA_CRYPTO_NO_MEMORY = 15;
constexpr uint32_t SEKRA_CRYPTO_INVALID_PARAM = 16;

// Buffer descriptors of the hash, AES and DES tables.
struct sekra_crypto_buf_t {
  uint8_t* data;
  uint32_t length;
};
struct sekra_crypto_buf_list_t {
  sekra_crypto_buf_t* bufs;
  uint32_t count;
};

// Allocates through the application's allocator. A null cell or size 0 gives
// 16; otherwise 0, even when the allocator returned null (test the cell).
uint32_t sekra_crypto_alloc(void** cell, uint32_t size);
uint32_t sekra_crypto_free(void* block);
uint32_t sekra_crypto_memcpy(void* dst, const void* src, uint32_t length);
// Fills with the low 8 bits of value; the fill is not optimised away, so it
// wipes secrets.
uint32_t sekra_crypto_memset(void* dst, uint32_t value, uint32_t length);
// 0 equal, 1 different; time depends only on length.
uint32_t sekra_crypto_memcmp_ct(const void* a, const void* b, uint32_t length);
// 0 when exactly length random bytes were delivered, 1 otherwise; 16 for a
// null buffer or length 0.
uint32_t sekra_crypto_random(void* buffer, uint32_t length);

#endif  // SECURE_APPBASE_SYMMETRIC_CRYPTO_MEM_H

/*
 * Wraps the runtime's allocator, comparison and random source, and the C memory routines, in calls
 * that return 32-bit codes. sekra_crypto_free does not wipe, so a caller holding secrets runs
 * sekra_crypto_memset over the block first, as sekra_des_free does.
 */
#include "secure/appbase/symmetric/crypto_mem.h"

#include <cstring>

#include "secure/appbase/runtime/app_ctx.h"

uint32_t sekra_crypto_alloc(void** cell, uint32_t size) {
  if (cell == nullptr || size == 0) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  *cell = sekra_malloc(size);
  return SEKRA_CRYPTO_SUCCESS;
}

uint32_t sekra_crypto_free(void* block) {
  sekra_free(block);
  return SEKRA_CRYPTO_SUCCESS;
}

uint32_t sekra_crypto_memcpy(void* dst, const void* src, uint32_t length) {
  // A zero length skips memcpy, which may not be given null pointers even for zero bytes.
  if (length != 0) {
    std::memcpy(dst, src, length);
  }
  return SEKRA_CRYPTO_SUCCESS;
}

uint32_t sekra_crypto_memset(void* dst, uint32_t value, uint32_t length) {
  if (length != 0) {
    std::memset(dst, static_cast<int>(value & 0xFFu), length);
    // Keep the store: the wiped block is usually freed right after.
    __asm__ volatile("" : : "r"(dst) : "memory");
  }
  return SEKRA_CRYPTO_SUCCESS;
}

uint32_t sekra_crypto_memcmp_ct(const void* a, const void* b, uint32_t length) {
  return static_cast<uint32_t>(sekra_mem_differ(a, b, length));
}

uint32_t sekra_crypto_random(void* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) {
    return SEKRA_CRYPTO_INVALID_PARAM;
  }
  // A short delivery counts as failure, and the buffer may then be partly filled.
  return sekra_random_bytes(buffer, length) == length ? SEKRA_CRYPTO_SUCCESS
                                                      : SEKRA_CRYPTO_FAILURE;
}

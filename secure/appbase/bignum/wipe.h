// Zeroing of buffers that held secrets. The store is kept even when the
// buffer is dead right after (the usual case before a free or a return).
#ifndef SECURE_APPBASE_BIGNUM_WIPE_H
#define SECURE_APPBASE_BIGNUM_WIPE_H

#include <cstddef>
#include <cstring>

inline void sekra_wipe(void* p, size_t n) {
  if (n == 0) return;
  std::memset(p, 0, n);
  __asm__ volatile("" : : "r"(p) : "memory");
}

#endif  // SECURE_APPBASE_BIGNUM_WIPE_H

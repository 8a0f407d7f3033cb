// Block functions of the digest algorithms (FIPS 180-4, RFC 1321). Each
// compresses nblocks whole blocks from data into the chaining values.
#ifndef SECURE_APPBASE_SYMMETRIC_HASH_BLOCKS_H
#define SECURE_APPBASE_SYMMETRIC_HASH_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

void sekra_sha1_blocks(uint32_t h[5], const uint8_t* data, size_t nblocks);
void sekra_sha256_blocks(uint32_t h[8], const uint8_t* data, size_t nblocks);
void sekra_sha512_blocks(uint64_t h[8], const uint8_t* data, size_t nblocks);
void sekra_md5_blocks(uint32_t h[4], const uint8_t* data, size_t nblocks);

namespace sekra_detail {

inline uint32_t load_be32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline uint64_t load_be64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
inline uint32_t load_le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store_be32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void store_be64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}
inline void store_le32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t rotr32(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t rotl32(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
inline uint64_t rotr64(uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

// The SHA-256 block functions built into this library; sekra_sha256_blocks
// calls the fastest one the CPU can run. Exposed so tests can check each.
using Sha256BlocksFn = void (*)(uint32_t h[8], const uint8_t* data, size_t nblocks);
struct Sha256Variant {
  const char* name;
  Sha256BlocksFn fn;
};
// Points *out at the variants this CPU can run, the portable one first, and
// returns how many there are.
size_t sha256_variants(const Sha256Variant** out);
// Makes sekra_sha256_blocks call the variant of that name from now on, if
// this CPU can run it (benchmarks compare the paths on one machine); false
// and no change otherwise.
bool sha256_use_variant(const char* name);

}  // namespace sekra_detail

#endif  // SECURE_APPBASE_SYMMETRIC_HASH_BLOCKS_H

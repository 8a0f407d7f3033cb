#include "hwr/src/hwr/search/mph.h"

#include "hwr/src/base/common/result.h"

namespace varnel {
namespace mphl {

namespace {

// Source name of this file's log lines.
constexpr const char kMphSource[] = "mph";

// A 2-bit g value of 3 marks a vertex that no key chose.
constexpr uint32_t kUnassigned = 3;

uint32_t ReadUint32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t GValue(const unsigned char* g, uint32_t vertex) {
  return (g[vertex >> 2] >> ((vertex & 3u) << 1)) & 3u;
}

// Number of the four 2-bit values of a byte that are not kUnassigned.
struct AssignedCounts {
  unsigned char count[256];
  constexpr AssignedCounts() : count() {
    for (int byte = 0; byte < 256; ++byte) {
      int n = 0;
      for (int k = 0; k < 4; ++k) n += ((byte >> (2 * k)) & 3) != 3 ? 1 : 0;
      count[byte] = static_cast<unsigned char>(n);
    }
  }
};
constexpr AssignedCounts kAssignedCounts;

// lookup2's mix of three 32-bit words.
inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

// x mod (2^32 - 1) for a 32-bit x: x itself except that 2^32 - 1 becomes 0.
inline uint32_t ModAllOnes(uint32_t x) { return x == 4294967295u ? 0u : x; }

}  // namespace

void JenkinsHashVector(uint32_t seed, const unsigned char* k, uint32_t length, uint32_t out[3]) {
  uint32_t a = 0x9E3779B9u;
  uint32_t b = 0x9E3779B9u;
  uint32_t c = seed;
  uint32_t len = length;
  while (len >= 12) {
    a += ReadUint32(k);
    b += ReadUint32(k + 4);
    c += ReadUint32(k + 8);
    Mix(a, b, c);
    k += 12;
    len -= 12;
  }
  c += length;
  // The last 0 to 11 bytes; the lowest byte of c is kept for the length.
  switch (len) {
    case 11: c += static_cast<uint32_t>(k[10]) << 24; [[fallthrough]];
    case 10: c += static_cast<uint32_t>(k[9]) << 16; [[fallthrough]];
    case 9: c += static_cast<uint32_t>(k[8]) << 8; [[fallthrough]];
    case 8: b += static_cast<uint32_t>(k[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<uint32_t>(k[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<uint32_t>(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += static_cast<uint32_t>(k[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<uint32_t>(k[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<uint32_t>(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
  }
  Mix(a, b, c);
  out[0] = a;
  out[1] = b;
  out[2] = c;
}

uint32_t CheckValue(const std::wstring& key) {
  uint32_t h = 0;
  uint32_t multiplier = 31415;
  for (wchar_t ch : key) {
    h = ModAllOnes(multiplier * h + static_cast<uint32_t>(ch));
    multiplier = ModAllOnes(multiplier * 27183u);
  }
  return h;
}

template <class Key>
bool Mphl<Key>::Load(const unsigned char* data, size_t size) {
  *this = Mphl();
  if (data == nullptr) return true;
  if (size < kHeaderSize) {
    LogPrint(kLogError, kMphSource, __LINE__, "Load", "perfect hash of %zu bytes has no header.\n",
             size);
    return false;
  }
  const uint32_t m = ReadUint32(data + 8);
  const uint32_t r = ReadUint32(data + 16);
  const uint32_t b = ReadUint32(data + 28);
  const uint64_t rank_offset = ReadUint32(data + 32);
  const uint64_t g_offset = ReadUint32(data + 36);
  const uint64_t value_offset = ReadUint32(data + 40);
  // Vertices 0 .. 3r - 1 are hashed to; their g values and rank entries, and
  // the m value entries, must all lie inside the image.
  const uint64_t vertices = 3ull * r;
  if (r == 0 || vertices > 0xFFFFFFFFull || b >= 32) {
    LogPrint(kLogError, kMphSource, __LINE__, "Load", "perfect hash parameters unusable.\n");
    return false;
  }
  const uint64_t rank_entries = (vertices + (1ull << b) - 1) >> b;
  const uint64_t g_bytes = (vertices + 3) / 4;
  if (rank_offset + 4 * rank_entries > size || g_offset + g_bytes > size ||
      value_offset + 8ull * m > size) {
    LogPrint(kLogError, kMphSource, __LINE__, "Load",
             "perfect hash tables exceed the %zu bytes of the dictionary.\n", size);
    return false;
  }
  key_count_ = m;
  header2_ = ReadUint32(data + 12);
  r_ = r;
  seed_ = ReadUint32(data + 20);
  header5_ = ReadUint32(data + 24);
  b_ = b;
  rank_table_ = data + rank_offset;
  g_ = data + g_offset;
  value_table_ = data + value_offset;
  data_ = data;
  return true;
}

template <class Key>
uint32_t Mphl<Key>::Find(const Key& key) const {
  if (rank_table_ == nullptr) {
    LogPrint(kLogError, kMphSource, __LINE__, "Find", "raw data fault.\n");
    return kNotFound;
  }
  // Key bytes: the low 16 bits of each character, low byte first. Short keys
  // (the searchers look up five characters) stay on the stack.
  constexpr size_t kStackChars = 32;
  unsigned char stack_bytes[2 * kStackChars];
  std::string heap_bytes;
  unsigned char* bytes = stack_bytes;
  if (key.size() > kStackChars) {
    heap_bytes.resize(2 * key.size());
    bytes = reinterpret_cast<unsigned char*>(&heap_bytes[0]);
  }
  for (size_t i = 0; i < key.size(); ++i) {
    const auto ch = static_cast<uint32_t>(key[i]);
    bytes[2 * i] = static_cast<unsigned char>(ch & 0xFFu);
    bytes[2 * i + 1] = static_cast<unsigned char>((ch >> 8) & 0xFFu);
  }
  uint32_t h[3];
  JenkinsHashVector(seed_, bytes, static_cast<uint32_t>(2 * key.size()), h);
  // BDZ: one vertex in each part of the hypergraph; the g values choose one.
  const uint32_t h0 = h[0] % r_;
  const uint32_t h1 = h[1] % r_ + r_;
  const uint32_t h2 = h[2] % r_ + 2 * r_;
  const uint32_t choice = (GValue(g_, h0) + GValue(g_, h1) + GValue(g_, h2)) % 3;
  const uint32_t vertex = choice == 0 ? h0 : (choice == 1 ? h1 : h2);
  // Rank of the vertex among the assigned vertices: the key index.
  const uint32_t block = vertex >> b_;
  uint32_t rank = ReadUint32(rank_table_ + 4ull * block);
  uint32_t byte = (block << b_) >> 2;
  const uint32_t end_byte = vertex >> 2;
  for (; byte < end_byte; ++byte) rank += kAssignedCounts.count[g_[byte]];
  for (uint32_t v = byte << 2; v < vertex; ++v) {
    if (GValue(g_, v) != kUnassigned) ++rank;
  }
  if (rank >= key_count_) return kNotFound;
  const unsigned char* entry = value_table_ + 8ull * rank;
  if (ReadUint32(entry + 4) != CheckValue(key)) return kNotFound;
  return ReadUint32(entry);
}

template class Mphl<std::wstring>;

}  // namespace mphl
}  // namespace varnel

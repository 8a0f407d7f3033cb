// Shared helpers of the library's tests.
#ifndef SECURE_APPBASE_TESTS_TEST_SUPPORT_H
#define SECURE_APPBASE_TESTS_TEST_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes Hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// The arm64 stage runs the tests under the emulator with
// VENDOR_SMALL_WORKLOAD set (the launcher beside each test program sets it):
// there a test may spend less on making its inputs, through the same code
// paths under test. The host stages run them whole.
inline bool SmallWorkload() { return std::getenv("VENDOR_SMALL_WORKLOAD") != nullptr; }

inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

#endif  // SECURE_APPBASE_TESTS_TEST_SUPPORT_H

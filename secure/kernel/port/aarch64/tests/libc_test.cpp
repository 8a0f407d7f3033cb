// The arm64 image's small C library, compiled for the host under its own
// names: formatting against the host's snprintf, truncation, and the memory
// and string functions on unaligned and overlapping ranges.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define A64_LIBC_HOST_TEST 1
#include "secure/kernel/port/aarch64/libc.cpp"

namespace {

// Some cases pass an int where the conversion names a shorter type (%hhu of
// 300, %hd of 70000) on purpose: both libraries must narrow it alike.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wformat"
#endif

#define EXPECT_SAME_FORMAT(fmt, ...)                                        \
  do {                                                                      \
    char ours[128], host[128];                                              \
    const int n_ours = a64_snprintf(ours, sizeof ours, fmt, __VA_ARGS__);   \
    const int n_host = std::snprintf(host, sizeof host, fmt, __VA_ARGS__);  \
    EXPECT_STREQ(ours, host) << fmt;                                        \
    EXPECT_EQ(n_ours, n_host) << fmt;                                       \
  } while (0)

TEST(ImageLibc, FormatsLikeTheHostLibrary) {
  // The kernel log's compact records and the conversions the kernel uses.
  EXPECT_SAME_FORMAT("(%x %lx)", 0x0700020Eu, 0x2000a01ul);
  EXPECT_SAME_FORMAT("(%x %lx %lx %lx %lx)", 0x07000209u, ~0ul - 15, ~0ul - 15, 0ul, 0ul);
  EXPECT_SAME_FORMAT("%d %d %d", 0, -1, INT32_MIN);
  EXPECT_SAME_FORMAT("%ld %lu %llx", INT64_MIN, UINT64_MAX, 0x123456789abcdefull);
  EXPECT_SAME_FORMAT("%08x|%-6d|%6d|%X", 0xBEEFu, 42, -42, 0xabcdu);
  EXPECT_SAME_FORMAT("%s|%5s|%-5s|%.2s", "abc", "ab", "ab", "abcdef");
  EXPECT_SAME_FORMAT("%c%c %% %u", 'o', 'k', 7u);
  EXPECT_SAME_FORMAT("%.3d|%5.3d|%zu|%hhu|%hd", 5, 5, size_t{99}, 300, 70000);
  EXPECT_SAME_FORMAT("%p", reinterpret_cast<void *>(0x86500000ul));
  EXPECT_SAME_FORMAT("%*d|%-*d", 4, 1, 3, 2);
}

TEST(ImageLibc, OutputIsBoundedAndTheFullLengthIsReturned) {
  std::vector<char> buf(5, 'Z');
  EXPECT_EQ(a64_snprintf(buf.data(), buf.size(), "%s-%d", "abcdef", 12), 9);
  EXPECT_STREQ(buf.data(), "abcd");
  char one = 'Z';
  EXPECT_EQ(a64_snprintf(&one, 1, "%x", 0xABCu), 3);
  EXPECT_EQ(one, '\0');
  char none = 'Z';
  EXPECT_EQ(a64_snprintf(&none, 0, "%s", "text"), 4);
  EXPECT_EQ(none, 'Z');
  EXPECT_EQ(a64_snprintf(nullptr, 0, "%lx", 0xFFFFul), 4);
  // A null string and a format ending in '%' stay inside the buffer.
  char small[16];
  EXPECT_EQ(a64_snprintf(small, sizeof small, "%s", static_cast<const char *>(nullptr)), 6);
  EXPECT_STREQ(small, "(null)");
  EXPECT_EQ(a64_snprintf(small, sizeof small, "ab%"), 2);
  EXPECT_STREQ(small, "ab");
}

TEST(ImageLibc, MemoryFunctionsOnUnalignedAndOverlappingRanges) {
  uint8_t src[64], dst[80];
  for (int i = 0; i < 64; ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t off_s = 0; off_s < 8; ++off_s) {
    for (size_t off_d = 0; off_d < 8; ++off_d) {
      std::memset(dst, 0xEE, sizeof dst);
      a64_memcpy(dst + off_d, src + off_s, 40);
      EXPECT_EQ(std::memcmp(dst + off_d, src + off_s, 40), 0);
      EXPECT_EQ(dst[off_d + 40], 0xEE);
      if (off_d > 0) {
        EXPECT_EQ(dst[off_d - 1], 0xEE);
      }
    }
  }
  // Overlap in both directions, aligned and not.
  for (size_t shift : {1, 3, 8, 16}) {
    uint8_t a[64], b[64];
    for (int i = 0; i < 64; ++i) a[i] = b[i] = static_cast<uint8_t>(i);
    a64_memmove(a + shift, a, 40);
    std::memmove(b + shift, b, 40);
    EXPECT_EQ(std::memcmp(a, b, 64), 0) << shift;
    a64_memmove(a, a + shift, 40);
    std::memmove(b, b + shift, 40);
    EXPECT_EQ(std::memcmp(a, b, 64), 0) << shift;
  }
  for (size_t off = 0; off < 8; ++off) {
    std::memset(dst, 0, sizeof dst);
    a64_memset(dst + off, 0xA5, 29);
    for (size_t i = 0; i < sizeof dst; ++i) EXPECT_EQ(dst[i], (i >= off && i < off + 29) ? 0xA5 : 0) << i;
  }
  const uint8_t x[3] = {1, 2, 0x80}, y[3] = {1, 2, 0x01};
  EXPECT_GT(a64_memcmp(x, y, 3), 0);
  EXPECT_LT(a64_memcmp(y, x, 3), 0);
  EXPECT_EQ(a64_memcmp(x, y, 2), 0);
  EXPECT_EQ(a64_memchr(x, 0x80, 3), &x[2]);
  EXPECT_EQ(a64_memchr(x, 0x80, 2), nullptr);
}

TEST(ImageLibc, StringFunctions) {
  EXPECT_EQ(a64_strlen(""), 0u);
  EXPECT_EQ(a64_strlen("dalspinlock"), 11u);
  EXPECT_EQ(a64_strnlen("", 8), 0u);
  EXPECT_EQ(a64_strnlen("service0", 36), 8u);
  EXPECT_EQ(a64_strnlen("service0", 8), 8u);
  EXPECT_EQ(a64_strnlen("service0", 3), 3u);
  EXPECT_EQ(a64_strnlen("service0", 0), 0u);
  {
    // An unterminated name: nothing past the bound is read (the address
    // checker sees any read of the byte after the array).
    std::vector<char> name(5, 'x');
    EXPECT_EQ(a64_strnlen(name.data(), name.size()), 5u);
    EXPECT_EQ(a64_strnlen(name.data(), 2), 2u);
  }
  EXPECT_EQ(a64_strcmp("abc", "abc"), 0);
  EXPECT_LT(a64_strcmp("ab", "abc"), 0);
  EXPECT_GT(a64_strcmp("b", "a\xff"), 0);
  EXPECT_GT(a64_strcmp("\xff", "a"), 0);  // compared as unsigned bytes
  EXPECT_EQ(a64_strncmp("abcx", "abcy", 3), 0);
  EXPECT_NE(a64_strncmp("abcx", "abcy", 4), 0);
  const char *s = "DAL_PLATFOR";
  EXPECT_EQ(a64_strchr(s, '_'), s + 3);
  EXPECT_EQ(a64_strchr(s, '\0'), s + 11);
  EXPECT_EQ(a64_strchr(s, 'z'), nullptr);
  char out[8];
  std::memset(out, 'Z', sizeof out);
  a64_strncpy(out, "ab", sizeof out);
  EXPECT_EQ(std::memcmp(out, "ab\0\0\0\0\0\0", 8), 0);  // padded with zeros
  a64_strncpy(out, "abcdefghij", 4);
  EXPECT_EQ(std::memcmp(out, "abcd", 4), 0);
  EXPECT_EQ(out[4], '\0');
}

}  // namespace

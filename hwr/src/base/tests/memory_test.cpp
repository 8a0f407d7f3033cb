#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cmake/sanitizers.h"
#include "hwr/src/base/common/array.h"
#include "hwr/src/base/port/memory.h"
#include "hwr/src/base/tests/log_test_util.h"

namespace varnel {
namespace {

TEST(MemoryTest, AllocateZeroReportsInvalidArgument) {
  testing::HwrLogCapture capture;
  EXPECT_EQ(nullptr, Memory::Allocate(0));
  ASSERT_EQ(1u, capture.lines().size());
  EXPECT_TRUE(testing::IsReportLine(capture.lines()[0], "memory.cpp", "Allocate",
                                    "Error Code:0x00000002\n"))
      << capture.lines()[0];
  Memory::Deallocate(nullptr);
}

TEST(MemoryTest, AllocateFailureReportsOutOfMemory) {
  testing::HwrLogCapture capture;
  EXPECT_EQ(nullptr, Memory::Allocate(SIZE_MAX / 2));
  ASSERT_EQ(1u, capture.lines().size());
  EXPECT_TRUE(testing::IsReportLine(capture.lines()[0], "memory.cpp", "Allocate",
                                    "Error Code:0x00000005\n"));
}

TEST(MemoryTest, AllocateGivesUsableMemory) {
  auto* p = static_cast<char*>(Memory::Allocate(16));
  ASSERT_NE(nullptr, p);
  Memory::MemSet(p, 'x', 16);
  char copy[16];
  Memory::MemCpy(copy, p, 16);
  EXPECT_EQ(0, std::memcmp(copy, "xxxxxxxxxxxxxxxx", 16));
  Memory::Deallocate(p);
}

// Sized blocks on both sides of the mapping size are usable to their last
// byte and go back whole; an array grown across that size keeps its
// elements, and one that cannot be mapped reports the failure.
TEST(MemoryTest, SizedBlocksOnBothSidesOfTheMappingSize) {
  const size_t sizes[] = {1, Memory::kLargeBlockBytes - 1, Memory::kLargeBlockBytes,
                          Memory::kLargeBlockBytes + 4097, Memory::kLargeBlockBytes * 5};
  for (size_t size : sizes) {
    auto* p = static_cast<unsigned char*>(Memory::AllocateSized(size));
    ASSERT_NE(nullptr, p) << size;
    for (size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(i * 7);
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += p[i] != static_cast<unsigned char>(i * 7) ? 1 : 0;
    EXPECT_EQ(0u, wrong) << size;
    Memory::DeallocateSized(p, size);
  }
  Memory::DeallocateSized(nullptr, Memory::kLargeBlockBytes);

  // Heap storage, then mapped storage through Reserve, then a mapped copy.
  MutableArray<uint32_t> array;
  const size_t small = 1000;
  const size_t count = Memory::kLargeBlockBytes / sizeof(uint32_t) * 3;
  ASSERT_TRUE(array.Resize(small, 0u));
  for (size_t i = 0; i < small; ++i) array[i] = static_cast<uint32_t>(i * 2654435761u);
  ASSERT_TRUE(array.Reserve(count));
  ASSERT_TRUE(array.Resize(count, 0u));
  for (size_t i = small; i < count; ++i) array[i] = static_cast<uint32_t>(i * 2654435761u);
  MutableArray<uint32_t> copy(array);
  array = MutableArray<uint32_t>();
  ASSERT_EQ(count, copy.Size());
  size_t wrong = 0;
  for (size_t i = 0; i < count; ++i) wrong += copy[i] != static_cast<uint32_t>(i * 2654435761u) ? 1 : 0;
  EXPECT_EQ(0u, wrong);

  testing::HwrLogCapture capture;
  EXPECT_EQ(nullptr, Memory::AllocateSized(SIZE_MAX / 2));
  ASSERT_EQ(1u, capture.lines().size());
  EXPECT_TRUE(testing::IsReportLine(capture.lines()[0], "memory.cpp", "Allocate",
                                    "Error Code:0x00000005\n"))
      << capture.lines()[0];
}

TEST(MemoryTest, FreedMappedBlocksServeTheNextOfTheirSizeClass) {
  Memory::ReleaseKeptBlocks();
  const size_t large = Memory::kLargeBlockBytes;
  // Sizes up to twice the mapping size share one class: the freed block
  // comes back, its pages as they were left.
  auto* a = static_cast<unsigned char*>(Memory::AllocateSized(large + 1));
  ASSERT_NE(nullptr, a);
  a[large] = 0x5A;
  Memory::DeallocateSized(a, large + 1);
  auto* b = static_cast<unsigned char*>(Memory::AllocateSized(2 * large));
  ASSERT_EQ(a, b);
  EXPECT_EQ(0x5A, b[large]);
  b[2 * large - 1] = 1;
  // A block of the next class is not served from it.
  auto* c = static_cast<unsigned char*>(Memory::AllocateSized(2 * large + 1));
  ASSERT_NE(nullptr, c);
  EXPECT_NE(b, c);
  c[2 * large] = 2;
  Memory::DeallocateSized(c, 2 * large + 1);
  Memory::DeallocateSized(b, 2 * large);
  // After the kept blocks are released, blocks are mapped afresh and work.
  Memory::ReleaseKeptBlocks();
  auto* d = static_cast<unsigned char*>(Memory::AllocateSized(3 * large));
  ASSERT_NE(nullptr, d);
  d[3 * large - 1] = 3;
  EXPECT_EQ(3, d[3 * large - 1]);
  Memory::DeallocateSized(d, 3 * large);
  Memory::ReleaseKeptBlocks();
}

#if VENDOR_SANITIZE_ADDRESS
// Mapped blocks are checked like heap blocks: past the asked size, and once
// freed into the kept blocks.
TEST(MemoryDeathTest, MappedBlocksAreCheckedByTheAddressSanitizer) {
  const size_t size = Memory::kLargeBlockBytes + 100;
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile unsigned char*>(Memory::AllocateSized(size));
        p[size + 8] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile unsigned char*>(Memory::AllocateSized(size));
        Memory::DeallocateSized(const_cast<unsigned char*>(p), size);
        p[0] = 1;
      },
      "use-after-poison");
}
#endif

// StrCmp compares over the common length only: a string and every string
// that begins with it are equal.
TEST(MemoryTest, StrCmpComparesTheCommonLength) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"ab", "abc", 0},  {"abc", "ab", 0},  {"abd", "abc", 1}, {"abc", "abd", -1},
      {"abc", "abc", 0}, {"", "", 0},       {"", "a", 0},      {"b", "abc", 1},
      {"\xff", "a", -1},  // signed 8-bit characters
  };
  for (const auto& c : cases) {
    const int r = Memory::StrCmp(c.a, c.b);
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(1, Memory::StrCmp("abd", "abc"));
  EXPECT_EQ(0, Memory::StrCmp(L"ab", L"abc"));
  EXPECT_EQ(0, Memory::StrCmp(L"\u00e9t\u00e9s", L"\u00e9t\u00e9"));
  EXPECT_EQ(1, Memory::StrCmp(L"abd", L"abc"));
  EXPECT_EQ(0, Memory::StrNCmp("ab", "cd", 0));
}

TEST(MemoryTest, StrNCmpComparesExactlyN) {
  EXPECT_EQ(0, Memory::StrNCmp("abc", "xyz", 0));
  EXPECT_EQ(0, Memory::StrNCmp("ab\0x", "ab\0x", 4));
  EXPECT_EQ('x' - 'y', Memory::StrNCmp("ab\0x", "ab\0y", 4));  // does not stop at NUL
  EXPECT_EQ(0, Memory::StrNCmp(L"abc", L"abd", 2));
  EXPECT_EQ(-1, Memory::StrNCmp(L"abc", L"abd", 3));
}

TEST(MemoryTest, CaseConversion) {
  wchar_t wide[] = L"abc\u00e4\u0430z";
  Memory::StrUpr(wide, 100);
  EXPECT_EQ(std::wstring(L"ABC\u00e4\u0430Z"), wide);  // only a to z change
  char narrow[] = "Hello, World";
  Memory::StrLwr(narrow, 5);
  EXPECT_STREQ("hello, World", narrow);
  Memory::StrUpr(narrow, 100);
  EXPECT_STREQ("HELLO, WORLD", narrow);
  Memory::StrLwr(wide, 2);
  EXPECT_EQ(std::wstring(L"abC\u00e4\u0430Z"), wide);
  EXPECT_EQ('A', Memory::ToUpper('a'));
  EXPECT_EQ('a', Memory::ToLower('A'));
  EXPECT_NE(0, Memory::IsSpace('\t'));
}

TEST(MemoryTest, WideFormatGoesThroughUtf8) {
  wchar_t out[64];
  // %s takes UTF-8, %ls a wide string; the result counts UTF-8 bytes.
  EXPECT_EQ(9, Memory::SNPrintF(out, 64, L"\uac00-%s-%d", "\xc3\xa9", 42));
  EXPECT_EQ(std::wstring(L"\uac00-\u00e9-42"), out);
  // %ls is converted by the C library under the current ("C") locale.
  EXPECT_EQ(7, Memory::SNPrintF(out, 64, L"%ls-\U0001F600", L"ab"));
  EXPECT_EQ(std::wstring(L"ab-\U0001F600"), out);
}

TEST(MemoryTest, WideFormatDropsCutSequencesAndInvalidCodePoints) {
  wchar_t out[8];
  // "\uac00" is 3 UTF-8 bytes; a 3-byte buffer holds 2 of them and the NUL.
  EXPECT_EQ(3, Memory::SNPrintF(out, 3, L"\uac00"));
  EXPECT_EQ(std::wstring(L""), out);
  wchar_t format[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'b', 0};
  EXPECT_EQ(2, Memory::SNPrintF(out, 8, format));
  EXPECT_EQ(std::wstring(L"ab"), out);
  // Invalid bytes coming from a %s argument are skipped.
  EXPECT_EQ(6, Memory::SNPrintF(out, 8, L"%s", "x\xc0\xaf\x80y\xff"));
  EXPECT_EQ(std::wstring(L"xy"), out);
}

TEST(MemoryTest, WideFormatWithSizeZeroWritesNothing) {
  wchar_t out[2] = {L'k', 0};
  EXPECT_EQ(3, Memory::SNPrintF(out, 0, L"abc"));
  EXPECT_EQ(L'k', out[0]);
}

TEST(MemoryTest, NarrowFormatAndSort) {
  char buffer[8];
  EXPECT_EQ(11, Memory::SNPrintF(buffer, sizeof(buffer), "%s", "hello world"));
  EXPECT_STREQ("hello w", buffer);
  int values[] = {3, 1, 2};
  Memory::QSort(values, 3, sizeof(int), [](const void* a, const void* b) {
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
  });
  EXPECT_EQ(1, values[0]);
  EXPECT_EQ(3, values[2]);
}

struct Counted : BuiltinBase {
  int value = 7;
};

TEST(MemoryTest, BuiltinBaseAllocatesThroughMemory) {
  BuiltinBase* object = new Counted;
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(7, static_cast<Counted*>(object)->value);
  delete object;
}

}  // namespace
}  // namespace varnel

// The binary ink format: golden bytes, round trips, block ranges, the
// format's limits, and malformed files that must be refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hwr/src/base/ink/include/ink/dwfio.h"
#include "hwr/src/base/tests/ink_test_support.h"
#include "hwr/src/base/tests/temp_dir.h"

namespace varnel::testing {
namespace {

using ink::DwfIO;
using ink::InkBlock;
using ink::InkSet;

std::string Fixture(std::string const& name) {
  return std::string(INKORA_TEST_DATA_DIR) + "/ink/" + name;
}

// Takes ints so that a byte such as 0xff can be listed without a narrowing error where char is
// signed; the cast keeps its low 8 bits. Zero bytes stay in the string, since each one is pushed
// by itself.
std::string Bytes(std::vector<int> const& v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// Fills in just the label and the strokes. No segmentation is built, so use it where a test looks
// at labels, counts or coordinates, not at pieces.
InkBlock Simple(std::wstring code, std::vector<Stroke> const& strokes) {
  InkBlock b;
  b.code = std::move(code);
  for (Stroke const& s : strokes) AddStroke(&b.trace, s);
  return b;
}

TEST(InkDwf, WritesTheGoldenBytesAndReadsThemBack) {
  TempDir dir;
  DwfIO io;
  InkSet set = SetOf({TwoLineBlock()});
  ASSERT_EQ(io.Write(dir / "page.dwf", set), kSuccess);
  std::string golden = ReadAll(Fixture("two_line_block.dwf"));
  // MalformedFilesAreRefused patches this fixture at fixed offsets, so a fixture of another size
  // means those offsets have to be worked out again.
  ASSERT_EQ(golden.size(), 102u);
  EXPECT_EQ(ReadAll(dir / "page.dwf"), golden);

  InkSet back;
  back.blocks.PushBack(InkBlock());  // replaced by the read
  // The count is an upper limit: asking for 10 blocks of a file that holds one succeeds and gives
  // that one.
  ASSERT_EQ(io.Read(Fixture("two_line_block.dwf"), &back, 0, 10), kSuccess);
  ASSERT_EQ(back.blocks.Size(), 1u);
  InkBlock const& b = back.blocks[0];
  EXPECT_EQ(b.code, L"ab cd\nef");
  EXPECT_EQ(StrokesOf(b.trace), StrokesOf(set.blocks[0].trace));
  // Only stroke ends survive: no segment marks, no line ends.
  for (hwr::Point const& p : b.trace) {
    // An entry whose x is kM is a mark, and its y holds the attribute bits. Testing y for equality
    // rather than for one bit also catches a segment or line bit left beside the stroke end.
    if (p.x == kM) {
      EXPECT_EQ(p.y, ink::kAttribStrokeEnd);
    }
  }
  EXPECT_EQ(b.attrib, 0);
  EXPECT_TRUE(b.deleted_strokes.Empty());
  EXPECT_EQ(io.GetSize(Fixture("two_line_block.dwf")), 1u);
}

// The format drops segment marks and line ends, so the writer has to leave them out of the file
// without taking them out of the caller's trace.
TEST(InkDwf, WritingLeavesTheSetAlone) {
  TempDir dir;
  InkSet set = SetOf({TwoLineBlock()});
  auto before = Entries(set.blocks[0].trace);
  DwfIO io;
  ASSERT_EQ(io.Write(dir / "a.dwf", set), kSuccess);
  EXPECT_EQ(Entries(set.blocks[0].trace), before);
  ExpectSameSegmentation(set.blocks[0], TwoLineBlock());
}

TEST(InkDwf, LabelTextsAndCoordinatesWithinTheFormat) {
  struct Case {
    char const* aim;
    std::wstring code;
    std::wstring read_back;
  } cases[] = {
      {"one character is char_code alone", L"x", L"x"},
      {"one space is text of length 0", L" ", L" "},
      {"empty text reads back as U+0000", L"", std::wstring(1, L'\0')},
      {"two characters", L"ab", L"ab"},
      {"above U+FFFF keeps the low 16 bits", L"a\U0001F600", std::wstring(L"a") + wchar_t(0xF600)},
  };
  TempDir dir;
  DwfIO io;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.aim);
    // Each label gets the same one-point stroke, so a difference between the cases can come only
    // from the text. In the last case 0x1F600 & 0xFFFF gives 0xF600.
    InkSet set = SetOf({Simple(c.code, {{{1, 2}}})});
    ASSERT_EQ(io.Write(dir / "t.dwf", set), kSuccess);
    InkSet back;
    ASSERT_EQ(io.Read(dir / "t.dwf", &back, 0, 1), kSuccess);
    EXPECT_EQ(back.blocks[0].code, c.read_back);
  }
  std::string space = ReadAll(dir / "t.dwf");
  InkSet one_space = SetOf({Simple(L" ", {{{1, 2}}})});
  ASSERT_EQ(io.Write(dir / "s.dwf", one_space), kSuccess);
  // Skips the 4-byte block count. The label's code 0x20 follows as a little-endian 16-bit value,
  // then a text length of 0.
  EXPECT_EQ(ReadAll(dir / "s.dwf").substr(4, 4), Bytes({0x20, 0, 0, 0}));

  // Coordinates are stored as their low 16 bits; an unclosed last stroke
  // reads back closed.
  InkBlock wide = Simple(L"w", {{{70000, -2}}});
  wide.trace.PushBack(hwr::Point{5, 6, 0});
  ASSERT_EQ(io.Write(dir / "w.dwf", SetOf({wide})), kSuccess);
  InkSet back;
  ASSERT_EQ(io.Read(dir / "w.dwf", &back, 0, 1), kSuccess);
  // 70000 comes back as 4464, while -2 fits in a signed 16-bit value and returns unchanged.
  EXPECT_EQ(Entries(back.blocks[0].trace),
            Entries(TraceOf({{70000 - 65536, -2}, {kM, 1}, {5, 6}, {kM, 1}})));
}

TEST(InkDwf, FlagAndAttrib) {
  TempDir dir;
  DwfIO io;
  InkBlock marked = Simple(L"ab", {{{1, 1}}});
  marked.attrib = 2;
  ASSERT_EQ(io.Write(dir / "f.dwf", SetOf({marked})), kSuccess);
  std::string bytes = ReadAll(dir / "f.dwf");
  EXPECT_EQ(bytes.substr(16, 2), Bytes({0, 0}));  // flag written as 0
  // Both bytes 0xff make the flag -1 as a signed 16-bit value. The read must still succeed and
  // keep the block's attrib, so the flag's value does not decide whether a record is accepted.
  bytes[16] = static_cast<char>(0xff);
  bytes[17] = static_cast<char>(0xff);
  std::string path = dir.Write("neg.dwf", bytes);
  InkSet back;
  ASSERT_EQ(io.Read(path, &back, 0, 1), kSuccess);
  EXPECT_EQ(back.blocks[0].attrib, 2);
}

TEST(InkDwf, ReadsTheRequestedBlockRange) {
  TempDir dir;
  DwfIO io;
  InkSet set = SetOf({Simple(L"a", {{{0, 0}}}), Simple(L"b", {{{1, 1}}}), Simple(L"c", {{{2, 2}}}),
                      Simple(L"d", {{{3, 3}}})});
  std::string path = dir / "four.dwf";
  ASSERT_EQ(io.Write(path, set), kSuccess);
  struct Case {
    unsigned long start, count;
    // A start at or past the end is not an error but gives an empty set, as {9, 1} shows. In {1,
    // ~0UL} the sum start + count wraps to 0, so a reader that compared that sum with the block
    // count would return nothing instead of "bcd".
    std::wstring codes;
  } cases[] = {{0, 0, L""},     {2, 0, L""},       {1, 2, L"bc"},
               {2, 100, L"cd"}, {1, ~0UL, L"bcd"}, {9, 1, L""}};
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count));
    InkSet back;
    ASSERT_EQ(io.Read(path, &back, c.start, c.count), kSuccess);
    std::wstring codes;
    for (InkBlock const& b : back.blocks) codes += b.code;
    EXPECT_EQ(codes, c.codes);
  }
}

TEST(InkDwf, OpenAndSizeFailures) {
  TempDir dir;
  DwfIO io;
  InkSet set = SetOf({Simple(L"a", {{{0, 0}}})});
  // The set goes in with one block, so finding it empty afterwards proves that a failed open
  // clears it.
  EXPECT_EQ(io.Read(dir / "missing.dwf", &set, 0, 1), kFileOpenError);
  EXPECT_TRUE(set.blocks.Empty());
  EXPECT_EQ(io.GetSize(dir / "missing.dwf"), 0u);
  // Two bytes cannot hold the 4-byte block count; GetSize reports that as 0, just as it does for a
  // file it cannot open.
  EXPECT_EQ(io.GetSize(dir.Write("short.dwf", Bytes({1, 0}))), 0u);
  EXPECT_EQ(io.Write(dir / "empty.dwf", InkSet()), kFailure);
  // A refused write must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.dwf"));
  EXPECT_EQ(io.Write(dir / "no/such/dir/x.dwf", SetOf({Simple(L"a", {{{0, 0}}})})), kFileOpenError);
  std::string path = dir.Write("keep.dwf", "unchanged");
  EXPECT_EQ(io.Append(path, SetOf({Simple(L"a", {{{0, 0}}})})), kNotSupported);
  EXPECT_EQ(ReadAll(path), "unchanged");
  DwfIO* copy = io.Clone();
  ASSERT_NE(copy, nullptr);
  // Clone hands over a heap object that the caller has to delete.
  delete copy;
}

// On Linux /dev/full can be opened, but writing to it fails with "no space left". A record this
// small may sit in a stream buffer until the flush or close, so an error at that point has to
// reach the result too.
TEST(InkDwf, ShortWriteIsAFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  DwfIO io;
  EXPECT_EQ(io.Write("/dev/full", SetOf({Simple(L"a", {{{0, 0}}})})), kFailure);
}

TEST(InkDwf, BlocksBeyondTheSixteenBitCountsAreRefused) {
  TempDir dir;
  DwfIO io;
  InkBlock big;
  big.code = L"x";
  // 32768 is one more than the largest signed 16-bit value, 32767. The coordinates stay below 100,
  // so the point count alone is out of range.
  for (int i = 0; i < 32768; ++i) big.trace.PushBack(hwr::Point{i % 100, 0, 0});
  big.trace.PushBackAttrib(ink::kAttribStrokeEnd);
  // The valid block comes first on purpose: the oversized second one must make the whole write
  // fail with no file left on disk.
  EXPECT_EQ(io.Write(dir / "big.dwf", SetOf({Simple(L"a", {{{0, 0}}}), big})), kFailure);
  EXPECT_FALSE(std::filesystem::exists(dir / "big.dwf"));
  InkBlock long_text = Simple(std::wstring(32768, L'a'), {{{0, 0}}});
  EXPECT_EQ(io.Write(dir / "text.dwf", SetOf({long_text})), kFailure);
}

// Malformed files: each must be refused with kFailure and an empty set.
TEST(InkDwf, MalformedFilesAreRefused) {
  std::string golden = ReadAll(Fixture("two_line_block.dwf"));
  // Offsets in the golden record (after the 4-byte header): text_length at
  // 6, stroke_count at 24, point_count at 26, stroke_starts from 30.
  auto with = [&](std::size_t offset, std::vector<int> bytes) {
    // Patches a copy, so each case differs from the valid file in one place. Values are
    // little-endian: {0xff, 0x7f} is 32767 and {0xfe, 0xff} is -2.
    std::string s = golden;
    for (std::size_t i = 0; i < bytes.size(); ++i) s[offset + i] = static_cast<char>(bytes[i]);
    return s;
  };
  struct Case {
    char const* aim;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"header cut short", Bytes({1, 0})},
      {"zero blocks", Bytes({0, 0, 0, 0})},
      {"negative block count", with(0, {0xff, 0xff, 0xff, 0xff})},
      {"more blocks than the data holds", with(0, {0x10, 0, 0, 0})},
      {"negative text length", with(6, {0xff, 0xff})},
      {"text length past the end", with(6, {0xff, 0x7f})},
      {"negative stroke count", with(24, {0xfe, 0xff})},
      {"negative point count", with(26, {0xfe, 0xff})},
      {"stroke count past the end", with(24, {0x00, 0x40})},
      {"stroke starts going down", with(32, {0x0b, 0x00})},
      {"stroke start beyond the points", with(34, {0x20, 0x00})},
      {"first stroke start not 0", with(30, {0x01, 0x00})},
      {"last stroke start not the point count", with(40, {0x0e, 0x00})},
      {"second record promised but missing", with(0, {2, 0, 0, 0}) + Bytes({0x41, 0})},
  };
  TempDir dir;
  DwfIO io;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.aim);
    InkSet set = SetOf({Simple(L"old", {{{0, 0}}})});
    EXPECT_EQ(io.Read(dir.Write("bad.dwf", c.bytes), &set, 0, 10), kFailure);
    EXPECT_TRUE(set.blocks.Empty());
  }
  // Every truncation of a valid file is refused.
  for (std::size_t n = 4; n < golden.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    InkSet set;
    EXPECT_EQ(io.Read(dir.Write("cut.dwf", golden.substr(0, n)), &set, 0, 10), kFailure);
    EXPECT_TRUE(set.blocks.Empty());
  }
}

}  // namespace
}  // namespace varnel::testing

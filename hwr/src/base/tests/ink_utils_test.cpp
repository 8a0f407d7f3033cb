// Ink utilities: validity tests, transcription clean-up, segmentation check,
// division of a page into line blocks, and ink file lists.
#include <gtest/gtest.h>

#include <sstream>

#include "hwr/src/base/ink/include/ink/ink_utils.h"
#include "hwr/src/base/tests/ink_test_support.h"
#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/base/tests/temp_dir.h"

namespace varnel::testing {
namespace {

using ink::InkBlock;

// Looks for the text as a substring, so callers needn't know how a log line is prefixed.
bool Logged(HwrLogCapture const& log, std::string const& text) {
  for (std::string const& l : log.lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Text without a trace is not valid ink, while a trace of one attribute entry is enough. Normal
// ink depends on the block's attribute, where 3 passes and 2 fails, and on the attributes of its
// segments.
TEST(InkUtils, ValidityTests) {
  InkBlock b;
  b.code = L"a";
  EXPECT_FALSE(InkUtils::IsValidInk(b));
  b.trace = TraceOf({{kM, 1}});
  EXPECT_TRUE(InkUtils::IsValidInk(b));
  InkBlock n = FirstLineBlock();
  EXPECT_TRUE(InkUtils::IsNormalInk(n));
  n.attrib = 3;
  EXPECT_TRUE(InkUtils::IsNormalInk(n));
  n.attrib = 2;
  EXPECT_FALSE(InkUtils::IsNormalInk(n));
  // Takes back the failing value 2, so that the marked segment is what the last check is about.
  n.attrib = 0;
  n.segment_array[2].attrib = 1;
  EXPECT_FALSE(InkUtils::IsNormalInk(n));
}

// Tabs and line ends are removed without leaving a space, so "a\tb" becomes "ab". Runs of spaces
// shrink to one, but a single space at the start or end stays. A block without text returns false.
TEST(InkUtils, RemoveInvalidScript) {
  InkBlock b;
  EXPECT_FALSE(InkUtils::RemoveInvalidScript(&b));
  b.code = L"a\tb  c\r\n";
  EXPECT_TRUE(InkUtils::RemoveInvalidScript(&b));
  EXPECT_EQ(b.code, L"ab c");
  b.code = L" x   y ";
  EXPECT_TRUE(InkUtils::RemoveInvalidScript(&b));
  EXPECT_EQ(b.code, L" x y ");
}

TEST(InkUtils, CheckSegmentInformAndSequenceList) {
  InkBlock b = FirstLineBlock();
  EXPECT_TRUE(InkUtils::CheckSegmentInform(b));
  HwrLogCapture log;
  LogHelper("hwr").SetLevel(400);
  b.file_path = "p.xml";
  b.file_index = 4;
  // "ab cd" has four characters besides the space, so three segments no longer match the text.
  b.segment_array.Resize(3);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(InkUtils::CheckSegmentInform(b));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Ink] p.xml [4]\n");
  EXPECT_TRUE(Logged(log, "the ink has wrong characters tagging information."));
  b = FirstLineBlock();
  // The block has four pieces, 0 to 3, so index 99 names none of them. The count of segments is
  // right this time.
  b.segment_array[0].indices[0] = 99;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(InkUtils::CheckSegmentInform(b));
  ::testing::internal::GetCapturedStdout();

  ink::InkSet set;
  for (auto const& [code, index] :
       std::vector<std::pair<std::wstring, int>>{{L"a b", 7}, {L"ab", 8}, {L"", 9}}) {
    InkBlock x;
    x.code = code;
    x.file_index = index;
    set.blocks.PushBack(x);
  }
  // The list starts with an entry to show that results are appended. Of the three blocks only "ab"
  // is added: "a b" holds a space and the last one has no text.
  std::vector<int> indices = {1};
  InkUtils::GetSequenceInkIndexList(set, &indices);
  EXPECT_EQ(indices, (std::vector<int>{1, 8}));
}

// Checks that a line block can stand alone: its text, its segmentation, its single line list and
// piece indices that point into its own trace. Pass false for whole_strokes when a stroke is
// shared between lines. Its trace then holds pieces that belong to the other line, and a rebuild
// would find more pieces than the block lists.
void ExpectCompleteLine(InkBlock const& line, std::wstring const& code, bool whole_strokes = true) {
  SCOPED_TRACE(std::string(code.begin(), code.end()));
  EXPECT_EQ(line.code, code);
  EXPECT_TRUE(line.IsCorrectSegment());
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(InkUtils::CheckSegmentInform(line));
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(line.lines.Size(), 1u);
  // Every piece names its own closing entry and the point before it.
  for (auto const& p : line.segment_array.segment_info) {
    // Stops before the two lookups below, which index the trace with this value.
    ASSERT_LT(p.trace_index, line.trace.Size());
    EXPECT_EQ(line.trace[p.trace_index].x, kM);
    EXPECT_NE(line.trace[p.trace_index - 1].x, kM);
  }
  if (!whole_strokes) return;
  // The line block's own pieces match a fresh rebuild from its trace.
  ink::SegmentArray rebuilt;
  rebuilt.UpdateAttributeInfo(line.trace, line.deleted_strokes);
  ASSERT_EQ(rebuilt.segment_info.Size(), line.segment_array.segment_info.Size());
  for (std::size_t i = 0; i < rebuilt.segment_info.Size(); ++i) {
    EXPECT_EQ(rebuilt.segment_info[i].trace_index, line.segment_array.segment_info[i].trace_index);
    EXPECT_EQ(rebuilt.segment_info[i].point_index, line.segment_array.segment_info[i].point_index);
    EXPECT_EQ(rebuilt.segment_info[i].stroke_index,
              line.segment_array.segment_info[i].stroke_index);
  }
}

TEST(InkUtils, SplitsAPageIntoCompleteLineBlocks) {
  InkBlock page = TwoLineBlock();
  page.file_path = "page.xml";
  page.file_index = 2;
  // Starts with three blocks where the page gives two lines, so leftovers from the caller would
  // show in the size.
  std::vector<InkBlock> lines(3);
  std::ostringstream report;
  ASSERT_TRUE(InkUtils::SplitInkByLine(page, &lines, report));
  EXPECT_TRUE(report.str().empty());
  ASSERT_EQ(lines.size(), 2u);
  ExpectCompleteLine(lines[0], L"ab cd");
  ExpectCompleteLine(lines[1], L"ef");
  // The cut stroke b|c is copied once, with its segment mark.
  EXPECT_EQ(StrokesOf(lines[0].trace).size(), 3u);
  // Entries 0 to 2 are the points of a and 3 is its stroke end; 4 to 6 are the points of b, so the
  // mark is entry 7.
  EXPECT_EQ(lines[0].trace[7].y, ink::kAttribSegment);
  // Words hold the last point of each character, counted without attribute entries and without the
  // deleted stroke. The pieces of 3, 3, 2 and 2 points end at 2, 5, 7 and 9, and the space divides
  // them into two words.
  EXPECT_EQ(lines[0].words, (std::vector<std::vector<int>>{{2, 5}, {7, 9}}));
  EXPECT_EQ(Vec(lines[1].segment_array.text_to_segment), (std::vector<unsigned long>{0, 1}));
  EXPECT_EQ(lines[1].page, 3);
  EXPECT_EQ(lines[1].file_path, "page.xml");
  EXPECT_EQ(lines[1].file_index, 2);
  // The verification record and the original text stay behind, while the page number and file
  // position are carried over.
  EXPECT_FALSE(lines[1].verify);
  EXPECT_TRUE(lines[1].origin_code.empty());

  // One line gives one copy, whatever its segmentation.
  InkBlock one = FirstLineBlock();
  // The list names only the closing entry of a, yet the whole text comes back: a single line is
  // not divided by its list.
  one.lines.PushBack(Indices({3}));
  ASSERT_TRUE(InkUtils::SplitInkByLine(one, &lines, report));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].code, L"ab cd");
}

TEST(InkUtils, SplitsOneTextLineByItsLineLists) {
  // "ab cd" whose first line holds a and b, the second c and d.
  InkBlock b = FirstLineBlock();
  // Line lists hold the trace index of each piece's closing entry: a ends at 3, b at the segment
  // mark 7, c at 10 and d at 13.
  b.lines.PushBack(Indices({3, 7}));
  b.lines.PushBack(Indices({10, 13}));
  std::vector<InkBlock> lines;
  std::ostringstream report;
  ASSERT_TRUE(InkUtils::SplitInkByLine(b, &lines, report));
  ASSERT_EQ(lines.size(), 2u);
  ExpectCompleteLine(lines[0], L"ab", false);
  ExpectCompleteLine(lines[1], L"cd", false);
  // The second line gets the whole stroke of b and c: three points, the mark at 3, two points,
  // then the stroke end at 6, which closes c.
  EXPECT_EQ(lines[1].segment_array.segment_info[0].trace_index, 6u);
  EXPECT_EQ(Vec(lines[1].segment_array.text_to_segment), (std::vector<unsigned long>{0, 1}));
  // The stroke of b and c lies in both lines: both pieces take the line's stroke 0.
  EXPECT_EQ(lines[1].segment_array.segment_info[0].stroke_index, 0u);
  // The points of b still count as 0 to 2, so c ends at point 4 and d at 6.
  EXPECT_EQ(lines[1].words, (std::vector<std::vector<int>>{{4, 6}}));
}

// A failed split reports the page and keeps the line blocks that the steps
// before the failing one built (none when the page itself is refused).
TEST(InkUtils, FailedSplitsReportThePage) {
  // Each case damages a fresh two-line page in one place. `warning` shows which step failed, and
  // `kept` is the number of line blocks left afterwards. In the case of a character over two
  // lines, piece 4 belongs to e, so d would reach into the second line.
  struct Case {
    char const* aim;
    void (*spoil)(InkBlock*);
    char const* warning;
    std::size_t kept;
  } cases[] = {
      {"abnormal ink", [](InkBlock* b) { b->attrib = 1; }, "bad ink.", 0},
      {"no segments", [](InkBlock* b) { b->segment_array.Clear(); }, "bad ink.", 0},
      {"piece in no line", [](InkBlock* b) { b->lines[1].Resize(1); },
       "fail to split ink segment information.", 2},
      {"character over two lines", [](InkBlock* b) { b->segment_array[3].indices.PushBack(4); },
       "fail to split ink segment information.", 2},
      {"line without segments",
       [](InkBlock* b) {
         // 17 and 20 close e and f, so the first line now takes all six pieces. The second line's
         // 99 matches no piece. Every piece has a line, so dividing the pieces succeeds and the
         // failure comes when the text is divided.
         b->lines[0].PushBack(17);
         b->lines[0].PushBack(20);
         b->lines[1].Clear();
         b->lines[1].PushBack(99);
       },
       "fail to split ink code.", 2},
      {"transcription too short", [](InkBlock* b) { b->code = L"ab cd\ne"; },
       "fail to split ink code.", 2},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.aim);
    HwrLogCapture log;
    LogHelper("hwr").SetLevel(400);
    InkBlock page = TwoLineBlock();
    page.file_path = "x.xml";
    c.spoil(&page);
    // Two blocks are there beforehand, so a count of 0 proves that a refused page empties the
    // vector.
    std::vector<InkBlock> lines(2);
    std::ostringstream report;
    EXPECT_FALSE(InkUtils::SplitInkByLine(page, &lines, report));
    EXPECT_EQ(lines.size(), c.kept);
    // Finished line blocks have one line list; these stopped before getting it.
    for (InkBlock const& l : lines) EXPECT_TRUE(l.lines.Empty());
    EXPECT_EQ(report.str(), "[Ink] x.xml [0]\n");
    EXPECT_TRUE(Logged(log, c.warning));
  }
}

// Calls the text step directly, on line blocks prepared by SplitSegmentInfoByLine. A failure must
// leave the text of every line empty, even of lines before the failing one.
TEST(InkUtils, SplitCodeByLineReportsFailureWithoutThrowing) {
  InkBlock page = TwoLineBlock();
  std::vector<InkBlock> lines;
  ASSERT_TRUE(InkUtils::SplitSegmentInfoByLine(page, &lines));
  page.code = L"ab";  // runs out in the first line
  EXPECT_FALSE(InkUtils::SplitCodeByLine(page, &lines));
  for (InkBlock const& l : lines) EXPECT_TRUE(l.code.empty());
  // Now the second line fails while the first could be filled from the restored page text.
  lines[1].segment_array.Clear();
  page = TwoLineBlock();
  EXPECT_FALSE(InkUtils::SplitCodeByLine(page, &lines));
  for (InkBlock const& l : lines) EXPECT_TRUE(l.code.empty());
  std::vector<InkBlock> none;
  // With no line blocks there is nothing to divide, which counts as success.
  EXPECT_TRUE(InkUtils::SplitCodeByLine(page, &none));
}

TEST(InkUtils, MakeWordsByLineKeepsEmptyWords) {
  InkBlock b;
  AddStroke(&b.trace, {{0, 0}});
  AddStroke(&b.trace, {{1, 1}, {2, 2}});
  AddStroke(&b.trace, {{3, 3}});
  b.code = L"ab  c";
  b.segment_array.UpdateAttributeInfo(b.trace, b.deleted_strokes);
  for (unsigned long raw : {0ul, 2ul, 3ul}) AddCharacter(&b, {raw});
  std::vector<InkBlock> lines = {b};
  ASSERT_TRUE(InkUtils::MakeWordsByLine(b, &lines));
  // The characters end at points 0, 2 and 3. The two spaces enclose a word without characters,
  // which stays as an empty list, so word positions still follow the text.
  EXPECT_EQ(lines[0].words, (std::vector<std::vector<int>>{{0, 2}, {}, {3}}));
}

TEST(InkUtils, PathWithIndexArray) {
  TempDir dir;
  HwrLogCapture log;
  std::vector<DirectoryUtils::PathWithIndex> files;
  dir.Write("empty/readme.txt", "x");
  EXPECT_FALSE(InkUtils::GetPathWithIndexArray(dir / "empty", &files));
  EXPECT_TRUE(Logged(log, "empty ink file list"));
  // The content equals that of a.xml, which is accepted below, so the upper-case name is what gets
  // this file refused.
  std::string upper = dir.Write("INK.XML", "<inkdb/>");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(InkUtils::GetPathWithIndexArray(upper, &files));
  EXPECT_FALSE(InkUtils::GetPathWithIndexArray(dir / "missing.xml", &files));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[Ink Path] " + upper), std::string::npos);
  EXPECT_TRUE(Logged(log, "the path is not allowable file."));
  EXPECT_TRUE(Logged(log, "there is no ink file from the path."));
  std::string one = dir.Write("set/a.xml", "<inkdb/>");
  dir.Write("set/sub/b.xml", "<inkdb/>");
  ASSERT_TRUE(InkUtils::GetPathWithIndexArray(one, &files));
  ASSERT_EQ(files.size(), 1u);
  // A path given without indices has an empty index list.
  EXPECT_TRUE(files[0].index.empty());
  ASSERT_TRUE(InkUtils::GetPathWithIndexArray(dir / "set", &files));
  // Subdirectories are searched as well: a.xml and sub/b.xml.
  EXPECT_EQ(files.size(), 2u);
  std::string csv = dir.Write("set/list.csv", "a.xml,3\nsub/b.xml,1\na.xml,0\n");
  files.clear();
  ASSERT_TRUE(InkUtils::GetPathWithIndexArray(std::vector<std::string>{csv, one}, &files));
  // The list gives two entries, as its two rows for a.xml are joined, and the separately named
  // a.xml adds a third instead of merging with the first.
  ASSERT_EQ(files.size(), 3u);
  // Indices keep the order of the rows and are not sorted.
  EXPECT_EQ(files[0].index, (std::vector<int>{3, 0}));
  std::vector<DirectoryUtils::PathWithIndex> none;
  EXPECT_FALSE(InkUtils::GetPathWithIndexArray(std::vector<std::string>{}, &none));
  EXPECT_TRUE(Logged(log, "path with index array is empty."));
}

}  // namespace
}  // namespace varnel::testing

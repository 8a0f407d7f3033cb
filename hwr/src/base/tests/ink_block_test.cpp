// Ink blocks (words, conversions, checks, copies), block composition, ink
// sets, verification records and candidate ordering.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "hwr/src/base/ink/include/ink/candidate_order.h"
#include "hwr/src/base/ink/include/ink/ink_set.h"
#include "hwr/src/base/tests/ink_test_support.h"

namespace varnel::testing {
namespace {

using ink::InkBlock;
using ink::InkSet;
using ink::RangeType;

// "ab ab": four one-stroke characters side by side.
InkBlock TwoWords() {
  // Every stroke has two points, so the last points have raw indices 1, 3, 5 and 7, which are the
  // numbers given to AddCharacter below. The second word lies at y 2 to 9, two units lower than
  // the first.
  InkBlock b;
  AddStroke(&b.trace, {{0, 0}, {2, 8}});
  AddStroke(&b.trace, {{10, 0}, {12, 8}});
  AddStroke(&b.trace, {{30, 2}, {32, 9}});
  AddStroke(&b.trace, {{40, 2}, {42, 9}});
  b.code = L"ab ab";
  b.segment_array.UpdateAttributeInfo(b.trace, b.deleted_strokes);
  for (unsigned long raw : {1ul, 3ul, 5ul, 7ul}) AddCharacter(&b, {raw});
  EXPECT_EQ(b.segment_array.UpdateSegmentInfo(b.code), kSuccess);
  return b;
}

TEST(InkBlock, WordIndexAndWords) {
  InkBlock b = TwoWords();
  // Positions count characters without the space: 0 and 1 are in word 0, 2 and 3 in word 1.
  // Positions 4 and 5 lie past the last character and give 2, the number of words, while a
  // negative position gives 0.
  int expect[] = {0, 0, 1, 1, 2, 2};
  for (int pos = 0; pos < 6; ++pos) EXPECT_EQ(b.GetWordIndex(pos), expect[pos]);
  EXPECT_EQ(b.GetWordIndex(-1), 0);
  b.MakeWord();
  // Each word is the list of raw point indices of its characters.
  EXPECT_EQ(b.words, (std::vector<std::vector<int>>{{1, 3}, {5, 7}}));
  b.segment_array.Resize(3);
  b.MakeWord();
  // MakeWord appends to words without clearing it. The second call adds {1, 3} and, with only
  // three segments left, {5}, making four entries.
  EXPECT_EQ(b.words.size(), 4u);
  EXPECT_EQ(b.words[3], (std::vector<int>{5}));
}

TEST(InkBlock, GetWordBlockCutsOneWordToTheOrigin) {
  InkBlock b = TwoWords();
  auto before = Entries(b.trace);
  InkBlock w;
  ASSERT_EQ(b.GetWordBlock(1, &w), kSuccess);
  EXPECT_EQ(w.code, L"ab");
  EXPECT_EQ(w.origin_code, L"ab");
  // The second word starts at (30, 2), so every point moves by -30 and -2: (42, 9) becomes (12,
  // 7).
  EXPECT_EQ(StrokesOf(w.trace), (std::vector<Stroke>{{{0, 0}, {2, 7}}, {{10, 0}, {12, 7}}}));
  ASSERT_EQ(w.segment_array.Size(), 2u);
  // The pieces are renumbered within the cut block: the fourth piece of the source becomes piece 1
  // here.
  EXPECT_EQ(Vec(w.segment_array[1].indices), (std::vector<unsigned long>{1}));
  EXPECT_TRUE(w.IsCorrectSegment());
  EXPECT_EQ(Entries(b.trace), before);
  InkBlock untouched;
  untouched.code = L"keep";
  // 2 is the first index past the two words. A refused index must leave the output block as it
  // was.
  for (int bad : {2, -1, 7}) {
    EXPECT_EQ(b.GetWordBlock(bad, &untouched), kFailure);
    EXPECT_EQ(untouched.code, L"keep");
  }
}

TEST(InkBlock, IndexConversions) {
  InkBlock b = FirstLineBlock();  // pieces: point 2/5/7/9, trace 3/7/10/13, raw 2/7/9/11
  ink::SegmentInfo const& info = b.segment_array.segment_info;
  ink::IndexArray out;
  // The plain conversion works with point indices: 7 maps to trace index 10 and 2 to 3. The result
  // comes out ascending although the input was not.
  ASSERT_EQ(b.ConvertTextIndexToSegmentIndex(info, Indices({7, 2}), &out), kSuccess);
  EXPECT_EQ(Vec(out), (std::vector<unsigned long>{3, 10}));
  // The ForLine variants work with raw indices instead: trace 13 gives raw 11 and trace 7 gives
  // raw 7. Duplicates are kept.
  ASSERT_EQ(b.ConvertSegmentIndexToTextIndexForLine(info, Indices({13, 7, 7}), &out), kSuccess);
  EXPECT_EQ(Vec(out), (std::vector<unsigned long>{7, 7, 11}));
  // Raw 9 maps to trace 10. The unknown 42 is skipped here, whereas the plain conversion below
  // fails on an unknown index and leaves the output empty.
  ASSERT_EQ(b.ConvertTextIndexToSegmentIndexForLine(info, Indices({9, 42}), &out), kSuccess);
  EXPECT_EQ(Vec(out), (std::vector<unsigned long>{10}));
  EXPECT_EQ(b.ConvertSegmentIndexToTextIndex(info, Indices({42}), &out), kFailure);
  EXPECT_TRUE(out.Empty());
  EXPECT_EQ(b.ConvertSegmentIndexToTextIndex(info, Indices({3}), nullptr), kFailure);
}

TEST(InkBlock, IsCorrectSegment) {
  EXPECT_TRUE(FirstLineBlock().IsCorrectSegment());
  // Each case starts from a fresh correct block and spoils one thing, so a failure points to a
  // single rule.
  InkBlock b = FirstLineBlock();
  b.attrib = 2;
  EXPECT_FALSE(b.IsCorrectSegment());
  b = FirstLineBlock();
  b.segment_array[0].attrib = 1;
  EXPECT_FALSE(b.IsCorrectSegment());
  b = FirstLineBlock();
  // Spaces and line breaks do not count as characters when the text is matched against the
  // segments.
  b.code = L"a b\nc";  // three characters, four segments
  EXPECT_FALSE(b.IsCorrectSegment());
  b = FirstLineBlock();
  b.segment_array.segment_info[3].attrib &= ~ink::kInfoCharacter;  // stroke d unused
  EXPECT_FALSE(b.IsCorrectSegment());
  EXPECT_FALSE(InkBlock().IsCorrectSegment());
}

TEST(InkBlock, CopiesShareOneVerificationRecordThatOutlivesTheOriginal) {
  // The copy lives outside the inner scope, so the last two checks run after the original has been
  // destroyed.
  auto copy = std::make_unique<InkBlock>();
  {
    InkBlock original = TwoLineBlock();
    *copy = original;
    EXPECT_EQ(copy->verify.get(), original.verify.get());
    // Clear drops the original's hold on the record, its text and its trace, but keeps page, lines
    // and origin_code. The copy's record must not be affected.
    original.Clear();
    EXPECT_FALSE(original.verify);
    EXPECT_EQ(original.page, 3);
    EXPECT_EQ(original.lines.Size(), 2u);
    EXPECT_EQ(original.origin_code, L"ab cd");
    EXPECT_TRUE(original.code.empty());
    EXPECT_TRUE(original.trace.Empty());
  }
  ASSERT_TRUE(copy->verify);
  EXPECT_TRUE(copy->verify->IsComplete({0, 1}));
}

TEST(InkBlock, GettersRefuseBlocksWithoutSegments) {
  InkBlock b;
  hwr::TraceBase<hwr::Point> t;
  std::wstring s;
  RangeType r;
  // With length 1 and the default start, the range selects the first character, as the final "a"
  // shows. The same range is refused while the block has no segments.
  r.length = 1;
  EXPECT_EQ(b.GetTrace(r, &t), kFailure);
  EXPECT_EQ(b.GetTraceWithAttrib(r, &t), kFailure);
  EXPECT_EQ(b.GetText(r, &s), kFailure);
  b = FirstLineBlock();
  ASSERT_EQ(b.GetText(r, &s), kSuccess);
  EXPECT_EQ(s, L"a");
}

// Composition.

TEST(InkCompose, AddLineJoinsBelowAndKeepsRawIndicesUnique) {
  InkBlock empty;
  // Added to an empty block, the line is moved so that its bounding box starts at (1, 1).
  empty.AddLine(SecondLineBlock());
  EXPECT_EQ(ink::detail::Bound(empty.trace).left, 1);
  EXPECT_EQ(ink::detail::Bound(empty.trace).top, 1);

  InkBlock page = TwoLineBlock();
  EXPECT_EQ(page.code, L"ab cd\nef");
  // Only code takes in the second line; origin_code still holds the text of the first.
  EXPECT_EQ(page.origin_code, L"ab cd");
  ink::SegmentInfo const& info = page.segment_array.segment_info;
  ASSERT_EQ(info.Size(), 6u);
  std::vector<unsigned long> raw;
  for (auto const& p : info) raw.push_back(p.raw_point_index);
  // The added line's raw indices continue after 11 instead of starting over, since raw indices
  // identify pieces across the whole block.
  EXPECT_EQ(raw, (std::vector<unsigned long>{2, 7, 9, 11, 14, 16}));
  // The first line fills trace entries 0 to 13 and has strokes 0 to 2, so the added line starts at
  // entry 14 and its first stroke is number 3.
  EXPECT_EQ(info[4].trace_index, 17u);
  EXPECT_EQ(info[4].stroke_index, 3u);
  // The added line lies 20 units below the first, its left edge at x = 1.
  EXPECT_EQ(page.trace[14].x, 1);
  EXPECT_EQ(page.trace[14].y, 50);
  // The entry that closes the first line's last stroke also carries the line end, which is what
  // separates the two lines in the trace.
  EXPECT_EQ(page.trace[13].y, ink::kAttribStrokeEnd | ink::kAttribLineEnd);
  EXPECT_TRUE(page.IsCorrectSegment());

  // An ink at the bottom of the coordinate range: the line below it is
  // placed without overflowing (the position wraps).
  InkBlock low;
  AddStroke(&low.trace, {{0, INT_MAX - 5}});
  EXPECT_TRUE(low.AddLine(SecondLineBlock()));
  EXPECT_EQ(low.trace[2].x, 1);
  // The bottom is INT_MAX - 5 and the gap is 20, so the sum is 15 past INT_MAX. INT_MAX + 1 wraps
  // to INT_MIN, which makes the result INT_MIN + 14.
  EXPECT_EQ(low.trace[2].y, INT_MIN + 14);
}

TEST(InkCompose, AddWordAndAddLineWithPosition) {
  InkBlock a;
  // This stroke's box is x 0 to 4 and y 10 to 30; the word w below is 3 wide and 8 high. The
  // expected positions further down come from these sizes.
  AddStroke(&a.trace, {{0, 10}, {4, 30}});
  a.code = L"a";
  a.segment_array.UpdateAttributeInfo(a.trace, a.deleted_strokes);
  AddCharacter(&a, {1});
  a.segment_array.UpdateSegmentInfo(a.code);
  InkBlock w;
  AddStroke(&w.trace, {{100, 100}, {103, 108}});
  w.code = L"b";
  w.segment_array.UpdateAttributeInfo(w.trace, w.deleted_strokes);
  AddCharacter(&w, {1});
  w.segment_array.UpdateSegmentInfo(w.code);

  InkBlock joined = a;
  ASSERT_EQ(joined.AddWord(w), kSuccess);
  EXPECT_EQ(joined.code, L"a b");
  EXPECT_EQ(joined.origin_code, L"a b");
  EXPECT_EQ(joined.trace[3].x, 54);  // 50 right of the old right edge
  EXPECT_EQ(joined.trace[3].y, 16);  // centred: 20 - 8 / 2
  ASSERT_EQ(joined.segment_array.Size(), 2u);
  EXPECT_EQ(Vec(joined.segment_array[1].indices), (std::vector<unsigned long>{1}));
  ASSERT_EQ(joined.lines.Size(), 1u);
  // Each stroke takes two points and one end entry, so the end entries are at trace indices 2 and
  // 5. Both words share one line list.
  EXPECT_EQ(Vec(joined.lines[0]), (std::vector<unsigned long>{2, 5}));
  EXPECT_TRUE(joined.IsCorrectSegment());

  InkBlock placed = a;
  hwr::Point at{5, 10, 0};
  ASSERT_EQ(placed.AddLineWithPosition(w, &at), kSuccess);
  // The position is both input and output. On input y is the gap below the existing ink, and on
  // return it is the actual top: 30 + 10 = 40. The x value is used as the left edge directly.
  EXPECT_EQ(at.y, 40);
  EXPECT_EQ(placed.trace[3].x, 5);
  EXPECT_EQ(placed.trace[3].y, 40);
  EXPECT_EQ(placed.lines.Size(), 1u);
  InkBlock fresh;
  hwr::Point at2{5, 10, 0};
  ASSERT_EQ(fresh.AddLineWithPosition(w, &at2), kSuccess);
  // With no ink above, the gap of 10 is not applied and the line starts at y 0.
  EXPECT_EQ(at2.y, 0);
  EXPECT_EQ(fresh.trace[0].y, 0);

  // A segmentation that cannot be carried over restores the whole block.
  InkBlock broken = a;
  broken.segment_array[0].indices[0] = 0;
  // The trace has just two points, so raw index 77 matches none of them and the segmentation
  // cannot be carried over.
  broken.segment_array.segment_info[0].raw_point_index = 77;
  InkBlock before = broken;
  EXPECT_EQ(broken.AddWord(w), kFailure);
  EXPECT_EQ(broken.code, before.code);
  EXPECT_EQ(Entries(broken.trace), Entries(before.trace));
}

TEST(InkCompose, MakeOneLineAndLineSegmentation) {
  InkBlock page = TwoLineBlock();
  InkBlock one = page;
  ASSERT_TRUE(one.MakeOneLine());
  // Joining the lines moves points but neither adds nor removes trace entries.
  EXPECT_EQ(one.trace.Size(), page.trace.Size());
  hwr::Rect box = ink::detail::Bound(one.trace);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.top, 1);
  EXPECT_EQ(one.trace[14].x, 91);  // 50 right of the first line, whose right edge moved to 41
  EXPECT_EQ(one.trace[14].y, 9);   // centred on the first line (y 1 to 21)
  InkBlock single = FirstLineBlock();
  auto before = Entries(single.trace);
  ASSERT_TRUE(single.MakeOneLine());
  // A block that already has one line is left exactly as it is, without even the move to (1, 1).
  EXPECT_EQ(Entries(single.trace), before);

  // Second character wholly left of the first: a new line.
  InkBlock b;
  AddStroke(&b.trace, {{100, 0}, {110, 10}});
  AddStroke(&b.trace, {{0, 30}, {10, 40}});
  b.code = L"xy";
  b.segment_array.UpdateAttributeInfo(b.trace, b.deleted_strokes);
  AddCharacter(&b, {1});
  AddCharacter(&b, {3});
  b.segment_array.UpdateSegmentInfo(b.code);
  // The first character covers x 100 to 110 and the second 0 to 10, so the text jumps back to the
  // left and a line break falls between them.
  ASSERT_EQ(b.LineSegmentationByCharacterSegment(), kSuccess);
  // The break is recorded by adding the line end flag to the existing stroke end entries: index 2
  // closes the first line, index 5 the last.
  EXPECT_EQ(b.trace[2].y, ink::kAttribStrokeEnd | ink::kAttribLineEnd);
  EXPECT_EQ(b.trace[5].y, ink::kAttribStrokeEnd | ink::kAttribLineEnd);
  InkBlock lone = SecondLineBlock();
  // One segment for the two characters of "ef" makes the call fail, yet the last trace entry must
  // still carry the line end.
  lone.segment_array.Resize(1);
  EXPECT_EQ(lone.LineSegmentationByCharacterSegment(), kFailure);
  EXPECT_EQ(lone.trace[lone.trace.Size() - 1].y, ink::kAttribStrokeEnd | ink::kAttribLineEnd);
}

// Ink sets.

TEST(InkSetTest, Versions) {
  // The cases compare against 1.3.0, with the major number deciding first, then the minor, then
  // the last: 0.9.9 is lower despite its larger minor number. The numbers compare as signed, so
  // 1.3.-1 is lower, and 1.3.0 itself is neither lower nor upper.
  struct Case {
    ink::InkVersion v;
    bool lower, upper;
  } cases[] = {{{1, 3, 0}, false, false}, {{1, 2, 9}, true, false}, {{1, 4, 0}, false, true},
               {{0, 9, 9}, true, false},  {{2, 0, 0}, false, true}, {{1, 3, 1}, false, true},
               {{1, 3, -1}, true, false}};
  for (Case const& c : cases) {
    InkSet s;
    s.version = c.v;
    EXPECT_EQ(s.IsLowerVersion(), c.lower);
    EXPECT_EQ(s.IsUpperVersion(), c.upper);
  }
}

TEST(InkSetTest, RemoveIncompleteBlockKeepsOrder) {
  InkSet s;
  // An empty set counts as correct, although a single empty block does not.
  EXPECT_TRUE(s.IsCorrectSegment());
  EXPECT_TRUE(s.RemoveIncompleteBlock());
  InkBlock good = FirstLineBlock();
  InkBlock bad = good;
  bad.attrib = 1;
  good.file_index = 1;
  s.blocks.PushBack(good);
  bad.file_index = 2;
  // Two incomplete blocks stand next to each other so that a removal loop which skips the element
  // after an erased one would be caught.
  s.blocks.PushBack(bad);
  s.blocks.PushBack(bad);
  good.file_index = 4;
  s.blocks.PushBack(good);
  EXPECT_FALSE(s.IsCorrectSegment());
  // The result is true here, where two blocks are removed, as well as for the empty set above. It
  // does not tell whether anything was removed.
  EXPECT_TRUE(s.RemoveIncompleteBlock());
  ASSERT_EQ(s.blocks.Size(), 2u);
  // The file_index values act as labels: blocks 1 and 4 survive, in their original order.
  EXPECT_EQ(s.blocks[0].file_index, 1);
  EXPECT_EQ(s.blocks[1].file_index, 4);
  EXPECT_TRUE(s.IsCorrectSegment());
}

// Verification records.

TEST(InkVerify, LookupsAndSetters) {
  ink::Verify v(-3);
  EXPECT_EQ(v.GetNumber(), -3);
  EXPECT_TRUE(v.IssueBegin() == v.IssueEnd());
  // An empty id list is a leading part of every issue, so it matches as soon as one issue exists
  // and only fails on a record without issues.
  EXPECT_FALSE(v.IsHaveIssue({}));
  EXPECT_FALSE(v.IsComplete({1}));
  EXPECT_TRUE(v.GetVerifierComment(1).empty());
  EXPECT_TRUE(v.GetTaggerComment({1}).empty());

  v.SetVerifierComment({3, 4}, L"first");
  EXPECT_TRUE(v.IsHaveIssue({3}));
  EXPECT_TRUE(v.IsHaveIssue({}));
  v.SetVerifierComment({3}, L"changed");  // a leading part changes the issue
  // The setter found {3, 4} through its first id and changed it, so no second issue was added.
  EXPECT_EQ(std::distance(v.IssueBegin(), v.IssueEnd()), 1);
  EXPECT_EQ(v.GetVerifierComment(3), L"changed");
  // An issue with fewer ids than sought never matches: nothing past its list is read.
  EXPECT_FALSE(v.IsHaveIssue({3, 4, 5}));
  ink::Issue* found = nullptr;
  EXPECT_FALSE(v.GetIssue({3, 4, 5}, &found));
  // A failed lookup leaves the caller's pointer untouched.
  EXPECT_EQ(found, nullptr);

  // No issue begins with 7, so the setter adds one. SetTaggerComment does the same for 8, with the
  // other fields of the new issue at their defaults.
  v.SetComplete({7}, true);
  EXPECT_TRUE(v.IsComplete({7}));
  v.SetTaggerComment({8}, L"t");
  ASSERT_TRUE(v.GetIssue({8}, &found));
  EXPECT_FALSE(found->complete);
  EXPECT_TRUE(found->verifier_comment.empty());
  // GetIssue hands out a pointer to the stored issue, so this write shows up in the lookup that
  // follows.
  found->complete = true;  // changed in place
  EXPECT_TRUE(v.IsComplete({8}));

  ink::Issue dup;
  dup.character_ids = {7};
  dup.tagger_comment = L"second";
  v.AddIssue(dup);
  // AddIssue does not merge equal ids: the list is now {3, 4}, {7}, {8} and a second {7}.
  EXPECT_EQ(std::distance(v.IssueBegin(), v.IssueEnd()), 4);
  EXPECT_TRUE(v.GetTaggerComment({7}).empty());  // the first {7} answers

  ink::Verify empty_ids(0);
  empty_ids.SetComplete({}, true);
  // Setting with no ids on an empty record still creates an issue, one with an empty id list.
  ASSERT_EQ(std::distance(empty_ids.IssueBegin(), empty_ids.IssueEnd()), 1);
  EXPECT_TRUE(empty_ids.IssueBegin()->character_ids.empty());
}

// Candidate ordering.

using CandidateLessFn = bool (*)(hwr::Candidate const&, hwr::Candidate const&);

// Builds a candidate with just its score set, the only field these ordering tests vary.
hwr::Candidate C(double score) {
  hwr::Candidate c;
  c.score = score;
  return c;
}

TEST(InkCandidateOrder, EdgeCases) {
  double const inf = hwr::Candidate::kInf;
  // The names refer to the opposite direction from the resulting list: AscendingScoreCompare puts
  // the higher score first and DescendingScoreCompare the lower one.
  EXPECT_TRUE(hwr::AscendingScoreCompare(C(0.9), C(0.5)));
  EXPECT_TRUE(hwr::DescendingScoreCompare(C(0.5), C(0.9)));
  // kInf marks an unscored candidate. It sorts last in ascending order although it is larger than
  // 1, and first in descending order.
  EXPECT_TRUE(hwr::AscendingScoreCompare(C(1), C(inf)));
  EXPECT_FALSE(hwr::AscendingScoreCompare(C(inf), C(1)));
  EXPECT_TRUE(hwr::DescendingScoreCompare(C(inf), C(1)));
  EXPECT_FALSE(hwr::DescendingScoreCompare(C(1), C(inf)));
  // Equal scores must compare false in both directions; a true result would break the rules
  // std::sort relies on.
  EXPECT_FALSE(hwr::AscendingScoreCompare(C(inf), C(inf)));
  EXPECT_FALSE(hwr::DescendingScoreCompare(C(inf), C(inf)));
  EXPECT_FALSE(hwr::AscendingScoreCompare(C(2), C(2)));
  EXPECT_FALSE(hwr::DescendingScoreCompare(C(2), C(2)));
  // Both scores are ordinary values next to the mark 2147483647, so they compare by size. Only the
  // exact value counts as unscored.
  EXPECT_TRUE(hwr::DescendingScoreCompare(C(2147483646.0), C(2147483648.0)));
}

// The two predicates and the unscored mark are the library's own: an
// application that links to it finds them by name.
TEST(InkCandidateOrder, ExportedByTheLibrary) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the test examines
  // the copy this program uses and never loads another.
  void* lib = dlopen("libinkora-base.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << dlerror();
  // The mangled name encodes the namespace, function name and parameter types, so changing any of
  // these makes the lookup return null. The cast is unchecked: CandidateLessFn must be kept in
  // step with the real signature by hand.
  auto ascending = reinterpret_cast<CandidateLessFn>(
      dlsym(lib, "_ZN6varnel3hwr21AscendingScoreCompareERKNS0_9CandidateES3_"));
  auto descending = reinterpret_cast<CandidateLessFn>(
      dlsym(lib, "_ZN6varnel3hwr22DescendingScoreCompareERKNS0_9CandidateES3_"));
  // dlsym returns the address of the constant, hence the pointer to double that is read through
  // below.
  auto const* inf = static_cast<double const*>(dlsym(lib, "_ZN6varnel3hwr9Candidate4kInfE"));
  ASSERT_NE(ascending, nullptr);
  ASSERT_NE(descending, nullptr);
  ASSERT_NE(inf, nullptr);
  EXPECT_EQ(*inf, 2147483647.0);
  EXPECT_TRUE(ascending(C(0.9), C(0.5)));
  EXPECT_TRUE(ascending(C(1), C(*inf)));
  EXPECT_TRUE(descending(C(*inf), C(1)));
  // dlopen raised the library's reference count even with RTLD_NOLOAD, and this call lowers it
  // again.
  dlclose(lib);
}

// Both orderings are strict weak orderings over every kind of score, NaN and
// unscored included: checked exhaustively over a mixed list, and sorting with
// them is defined.
using CandidateLess = bool (*)(hwr::Candidate const&, hwr::Candidate const&);
class InkCandidateOrdering : public ::testing::TestWithParam<CandidateLess> {};

TEST_P(InkCandidateOrdering, IsAStrictWeakOrdering) {
  CandidateLess const order = GetParam();
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // Repeated values, both zeros and two NaNs test equivalence. 2147483648 and infinity lie above
  // the unscored mark, so they show whether it is told apart from merely large scores.
  std::vector<double> scores = {hwr::Candidate::kInf,
                                nan,
                                -1.0,
                                0.0,
                                -0.0,
                                3.5,
                                nan,
                                hwr::Candidate::kInf,
                                2147483648.0,
                                3.5,
                                std::numeric_limits<double>::infinity()};
  // A plain a < b would fail here: NaN would be equivalent to both -1 and 0, while -1 and 0 are
  // not equivalent to each other.
  auto less = [&](double a, double b) { return order(C(a), C(b)); };
  for (double a : scores) {
    EXPECT_FALSE(less(a, a));
    for (double b : scores) {
      EXPECT_FALSE(less(a, b) && less(b, a));
      for (double c : scores) {
        // Reads as "if a is before b and b before c, then a is before c". The 11 scores give 1331
        // triples.
        EXPECT_TRUE(!(less(a, b) && less(b, c)) || less(a, c));
        bool ab = !less(a, b) && !less(b, a), bc = !less(b, c) && !less(c, b);
        // Equivalence must carry over as well: if a ties with b and b with c, then a ties with c.
        EXPECT_TRUE(!(ab && bc) || (!less(a, c) && !less(c, a)));
      }
    }
  }
  std::vector<hwr::Candidate> list;
  // The fixed seed makes the 200 draws the same on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) list.push_back(C(scores[rng() % scores.size()]));
  std::sort(list.begin(), list.end(), order);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), order));
  // Unscored candidates come first in descending and last in ascending order.
  hwr::Candidate const& unscored_end =
      order == CandidateLess(hwr::DescendingScoreCompare) ? list.front() : list.back();
  // The end checked depends on the ordering under test, and the unscored mark must win that place
  // over NaN and infinity too.
  EXPECT_EQ(unscored_end.score, hwr::Candidate::kInf);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, InkCandidateOrdering,
                         ::testing::Values(CandidateLess(hwr::AscendingScoreCompare),
                                           CandidateLess(hwr::DescendingScoreCompare)));

}  // namespace
}  // namespace varnel::testing

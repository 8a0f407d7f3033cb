// Segmentation records, the segment array's piece rebuild, text link, range
// queries, and the segment edits.
#include <gtest/gtest.h>

#include "hwr/src/base/ink/include/ink/ink_block.h"
#include "hwr/src/base/tests/ink_test_support.h"

namespace varnel::testing {
namespace {

using ink::IndexArray;
using ink::Ranges;
using ink::RangeType;
using ink::SegmentArray;
using ink::SegmentInfo;

// Shorthand for a range that covers start up to, but not including, start + length.
RangeType R(unsigned long start, unsigned long length) {
  RangeType r;
  r.start = start;
  r.length = length;
  return r;
}

// Turns the ranges into standard pairs, which the test macros can compare and print.
std::vector<std::pair<unsigned long, unsigned long>> Pairs(Ranges const& r) {
  std::vector<std::pair<unsigned long, unsigned long>> v;
  for (RangeType const& x : r) v.emplace_back(x.start, x.length);
  return v;
}

// Trace positions count the marks, point indices do not. The three stroke ends therefore lie at
// positions 2, 4 and 8, while the last points of the strokes are 1, 2 and 5. With no deleted
// strokes the raw index equals the point index.
TEST(InkSegmentInfo, PiecesOfPlainStrokesAreWholeStrokes) {
  hwr::TraceBase<hwr::Point> t;
  AddStroke(&t, {{0, 0}, {1, 1}});
  AddStroke(&t, {{2, 2}});
  AddStroke(&t, {{3, 3}, {4, 4}, {5, 5}});
  SegmentArray sa;
  EXPECT_EQ(sa.UpdateAttributeInfo(t, {}), kSuccess);
  ASSERT_EQ(sa.segment_info.Size(), 3u);
  unsigned long expect_point[] = {1, 2, 5};
  unsigned long expect_trace[] = {2, 4, 8};
  for (unsigned long i = 0; i < 3; ++i) {
    EXPECT_EQ(sa.segment_info[i].attrib, 3);
    EXPECT_EQ(sa.segment_info[i].stroke_index, i);
    EXPECT_EQ(sa.segment_info[i].point_index, expect_point[i]);
    EXPECT_EQ(sa.segment_info[i].trace_index, expect_trace[i]);
    EXPECT_EQ(sa.segment_info[i].raw_point_index, expect_point[i]);
  }
}

TEST(InkSegmentInfo, SegmentMarksCutStrokesAndDoubleEntriesGiveTwoPieces) {
  // Stroke cut twice, then a stroke whose end also carries a segment mark,
  // then a lone line end (no piece).
  hwr::TraceBase<hwr::Point> t = TraceOf({{0, 0},
                                          {1, 1},
                                          {kM, 4},
                                          {2, 2},
                                          {kM, 4},
                                          {3, 3},
                                          {kM, 1},
                                          {4, 4},
                                          {kM, 5},
                                          {5, 5},
                                          {kM, 16},
                                          {6, 6},
                                          {kM, 1}});
  SegmentArray sa;
  sa.UpdateAttributeInfo(t, {});
  std::vector<int> attribs;
  std::vector<unsigned long> strokes, traces;
  for (auto const& p : sa.segment_info) {
    attribs.push_back(p.attrib);
    strokes.push_back(p.stroke_index);
    traces.push_back(p.trace_index);
  }
  // Bit 2 is set on a piece that begins its stroke and bit 1 on a piece that ends it. The
  // twice-cut stroke therefore gives 2, 0, 1, and an uncut stroke gives 3.
  EXPECT_EQ(attribs, (std::vector<int>{2, 0, 1, 3, 3, 3}));
  EXPECT_EQ(strokes, (std::vector<unsigned long>{0, 0, 0, 1, 2, 2}));
  // The mark with y = 5 (1 | 4) at position 8 gives two pieces, the second already counted to
  // stroke 2. The line end at position 10 gives none, so that stroke runs on to position 12.
  EXPECT_EQ(traces, (std::vector<unsigned long>{2, 4, 6, 8, 8, 12}));
  EXPECT_EQ(sa.segment_info[3].point_index, sa.segment_info[4].point_index);
}

TEST(InkSegmentInfo, DeletedStrokesRaiseRawIndicesAndStopAtAMismatch) {
  hwr::TraceBase<hwr::Point> t;
  AddStroke(&t, {{0, 0}, {1, 1}});
  AddStroke(&t, {{2, 2}, {3, 3}});
  ink::DeletedStrokeArray deleted;
  ink::DeletedStroke d;
  // A deleted stroke adds its entries without the end mark: 4 - 1 = 3 raw points.
  AddStroke(&d.trace, {{9, 9}, {9, 9}, {9, 9}});  // 4 entries: adds 3
  d.index = 0;
  deleted.PushBack(d);
  d.index = 1;
  deleted.PushBack(d);
  SegmentArray sa;
  sa.UpdateAttributeInfo(t, deleted);
  // The k-th deleted stroke lies before the remaining stroke index - k. Here 0 - 0 and 1 - 1 both
  // give stroke 0, so both strokes are raised by 3 + 3.
  EXPECT_EQ(sa.segment_info[0].raw_point_index, 1u + 6u);
  EXPECT_EQ(sa.segment_info[1].raw_point_index, 3u + 6u);
  // index - k matching no stroke ends the adjustment for it and later ones.
  deleted[0].index = 7;
  // The indices are worked out afresh on each call: the 6 added before is gone. Deleted stroke 0
  // now points at stroke 7, and the valid one after it is not applied either.
  sa.UpdateAttributeInfo(t, deleted);
  EXPECT_EQ(sa.segment_info[0].raw_point_index, 1u);
  EXPECT_EQ(sa.segment_info[1].raw_point_index, 3u);
}

TEST(InkSegmentInfo, GetSegmentTakesFirstMatchSortsAndRefusesMissingValues) {
  SegmentInfo info;
  // The value 9 is there twice, at positions 1 and 2, to show that the lower position is taken.
  for (unsigned long raw : {5ul, 9ul, 9ul, 12ul}) {
    ink::SegmentInfoElement e;
    e.raw_point_index = raw;
    info.PushBack(e);
  }
  ink::Segment s;
  EXPECT_EQ(info.GetSegment(Indices({12, 9}), &s), kSuccess);
  EXPECT_EQ(Vec(s.indices), (std::vector<unsigned long>{1, 3}));
  // A value set beforehand shows that a failed lookup resets the segment. Although 5 is found, the
  // unknown 6 makes the whole request fail, with no partial result.
  s.attrib = 3;
  EXPECT_EQ(info.GetSegment(Indices({5, 6}), &s), kFailure);
  EXPECT_EQ(s.attrib, 0);
  EXPECT_TRUE(s.indices.Empty());
  EXPECT_EQ(info.GetSegment(Indices({}), &s), kFailure);
  EXPECT_EQ(info.GetSegment(Indices({5}), nullptr), kFailure);
}

TEST(InkSegmentInfo, MarkLineSegmentMarksStrokeEndsOnlyOnce) {
  ink::InkBlock b = FirstLineBlock();  // pieces raw 2, 7, 9, 11
  SegmentInfo const& info = b.segment_array.segment_info;
  auto before = Entries(b.trace);
  EXPECT_EQ(info.MarkLineSegment(Indices({7}), &b.trace), kFailure);  // ends at a segment mark
  EXPECT_EQ(Entries(b.trace), before);
  // Raw 9 ends at trace position 10 and raw 2 at position 3. The line end goes on the later one,
  // whatever order the values are given in, and is added to the stroke end already there.
  EXPECT_EQ(info.MarkLineSegment(Indices({9, 2}), &b.trace), kSuccess);
  EXPECT_EQ(b.trace[10].y, ink::kAttribStrokeEnd | ink::kAttribLineEnd);
  before = Entries(b.trace);
  // Raw 2 and 11 enclose position 10, which now carries a line end, so one line would contain the
  // end of another.
  EXPECT_EQ(info.MarkLineSegment(Indices({2, 11}), &b.trace), kFailure);  // line end inside
  EXPECT_EQ(info.MarkLineSegment(Indices({}), &b.trace), kFailure);
  EXPECT_EQ(Entries(b.trace), before);
}

TEST(InkSegmentInfo, LigatureIndexAppendsAndDeleteAttribClears) {
  ink::InkBlock b = FirstLineBlock();
  SegmentInfo& info = b.segment_array.segment_info;
  // A ligature is a piece without the character bit, so clearing the bit on piece 1 turns it into
  // one.
  info[1].attrib &= ~ink::kInfoCharacter;
  IndexArray out = Indices({42});
  EXPECT_EQ(info.GetLigatureIndex(&out), kSuccess);
  // The result is added behind the 42 already in the list, so a caller who wants the ligatures
  // alone must pass an empty list.
  EXPECT_EQ(Vec(out), (std::vector<unsigned long>{42, 1}));
  EXPECT_EQ(info.GetLigatureIndex(nullptr), kFailure);
  EXPECT_EQ(info.DeleteAttrib(ink::kInfoCharacter), kSuccess);
  for (auto const& p : info) EXPECT_EQ(p.attrib & ink::kInfoCharacter, 0);
}

TEST(InkSegmentArray, UpdateSegmentInfoMapsTextAndChecksCounts) {
  ink::InkBlock b = FirstLineBlock();
  SegmentArray& sa = b.segment_array;
  // The text is "ab cd": a space takes up a place in the map but no segment, so c at text position
  // 3 maps to segment 2.
  EXPECT_EQ(Vec(sa.text_to_segment),
            (std::vector<unsigned long>{0, 1, SegmentArray::kCharacterNotMatching, 2, 3}));
  EXPECT_EQ(sa.UpdateSegmentInfo(L"ab\ncde"), kFailure);  // 5 characters, 4 segments
  // After a count mismatch the map keeps one entry for each element of the new text, line break
  // included. Its size therefore does not show success; the return value does.
  EXPECT_EQ(sa.text_to_segment.Size(), 6u);
  EXPECT_EQ(sa.UpdateSegmentInfo(L""), kFailure);
  // With an empty map the range checks refuse even a segment that is still in the array.
  EXPECT_TRUE(sa.text_to_segment.Empty());
  EXPECT_FALSE(sa.IsCorrectSegmentRange(R(0, 1)));
  // A piece claimed by two segments.
  sa[1].indices[0] = 0;
  EXPECT_EQ(sa.UpdateSegmentInfo(L"ab cd"), kFailure);
  EXPECT_TRUE(sa.text_to_segment.Empty());
  // An index past the piece list is refused, not read.
  sa[1].indices[0] = 99;
  EXPECT_EQ(sa.UpdateSegmentInfo(L"ab cd"), kFailure);
}

TEST(InkSegmentArray, RangeChecksAndConversions) {
  ink::InkBlock b = FirstLineBlock();
  SegmentArray const& sa = b.segment_array;
  EXPECT_TRUE(sa.IsCorrectStrokeRange(R(2, 1)));
  EXPECT_FALSE(sa.IsCorrectStrokeRange(R(2, 2)));
  // An empty range is accepted, but its start must still be one of the four segments, so start 4
  // fails even with length 0.
  EXPECT_TRUE(sa.IsCorrectSegmentRange(R(3, 0)));
  EXPECT_FALSE(sa.IsCorrectSegmentRange(R(4, 0)));
  EXPECT_TRUE(sa.IsCorrectTextRange(R(0, 5)));
  EXPECT_FALSE(sa.IsCorrectTextRange(R(1, 5)));
  RangeType seg;
  // Stroke 1 is cut into b and c, which are segments 1 and 2.
  ASSERT_EQ(sa.ConvertStrokeRangeToSegmentRange(R(1, 1), &seg), kSuccess);
  EXPECT_EQ(seg.start, 1u);
  EXPECT_EQ(seg.length, 2u);
  // Text positions 1 to 3 are "b c"; the space between adds nothing to the length.
  ASSERT_EQ(sa.ConvertTextRangeToSegmentRange(R(1, 3), &seg), kSuccess);
  EXPECT_EQ(seg.start, 1u);
  EXPECT_EQ(seg.length, 2u);
  EXPECT_EQ(sa.ConvertTextRangeToSegmentRange(R(2, 1), &seg), kFailure);  // only a space
  Ranges pts, trs, sts;
  // Points 5 to 7: point 5 is the last one of b and is shared with c, so the two shapes meet
  // without a gap.
  ASSERT_EQ(sa.GetPointRange(R(2, 1), &pts), kSuccess);  // c starts at the cut point
  EXPECT_EQ(Pairs(pts), (std::vector<std::pair<unsigned long, unsigned long>>{{5, 3}}));
  // Positions 6 to 10 hold the cut point, the segment mark, the two points of c and the stroke
  // end.
  ASSERT_EQ(sa.GetTraceRange(R(2, 1), &trs), kSuccess);
  EXPECT_EQ(Pairs(trs), (std::vector<std::pair<unsigned long, unsigned long>>{{6, 5}}));
  // b and c lie in the same stroke, which is reported once.
  ASSERT_EQ(sa.GetStrokeRange(R(1, 2), &sts), kSuccess);
  EXPECT_EQ(Pairs(sts), (std::vector<std::pair<unsigned long, unsigned long>>{{1, 1}}));
  // This call appends to the range found above, so a caller has to empty the list before using it
  // again.
  ASSERT_EQ(sa.GetPointRange(R(2, 1), &pts), kSuccess);  // equal ranges are not merged
  EXPECT_EQ(pts.Size(), 2u);
}

TEST(InkSegmentArray, CutsTracesAndTexts) {
  ink::InkBlock b = FirstLineBlock();
  SegmentArray const& sa = b.segment_array;
  hwr::TraceBase<hwr::Point> out;
  // b ends at the segment mark: GetTrace turns it into a stroke end.
  ASSERT_EQ(sa.GetTrace(b.trace, R(1, 1), &out), kSuccess);
  EXPECT_EQ(Entries(out), Entries(TraceOf({{30, 10}, {32, 30}, {34, 20}, {kM, 1}})));
  // c begins after the mark: the cut point and the mark come with it.
  ASSERT_EQ(sa.GetTraceWithAttrib(b.trace, R(2, 1), &out), kSuccess);
  EXPECT_EQ(Entries(out), Entries(TraceOf({{34, 20}, {kM, 4}, {36, 10}, {38, 30}, {kM, 1}})));
  ASSERT_EQ(sa.GetTraceByStroke(b.trace, R(1, 1), &out), kSuccess);
  // Five points and the stroke end: the segment mark inside the stroke is dropped.
  EXPECT_EQ(out.Size(), 6u);
  EXPECT_EQ(sa.GetTraceByStroke(b.trace, R(0, 0), &out), kFailure);
  std::wstring text;
  ASSERT_EQ(sa.GetText(b.code, R(1, 2), &text), kSuccess);
  EXPECT_EQ(text, L"b c");
  // GetText refuses an empty range, although IsCorrectSegmentRange accepts one.
  EXPECT_EQ(sa.GetText(b.code, R(1, 0), &text), kFailure);
  ASSERT_EQ(sa.GetTextByStroke(b.code, R(2, 1), &text), kSuccess);
  EXPECT_EQ(text, L"d");
  EXPECT_FALSE(sa.HaveUnUsedStroke());
}

TEST(InkSegmentArray, LigaturesBetweenSelectedPiecesAreIncluded) {
  // One stroke cut into three: x, ligature, y; select both characters.
  ink::InkBlock b;
  // The cuts lie after points 0 and 1, so the pieces end at points 0, 1 and 3. Characters are
  // given by those end points, which leaves the middle piece to no character.
  AddStroke(&b.trace, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {0, 1});
  b.code = L"xy";
  b.segment_array.UpdateAttributeInfo(b.trace, b.deleted_strokes);
  AddCharacter(&b, {0});
  AddCharacter(&b, {3});
  ASSERT_EQ(b.segment_array.UpdateSegmentInfo(b.code), kSuccess);
  Ranges pieces;
  ASSERT_EQ(b.segment_array.ConvertSegmentRangeToInfoRange(R(0, 2), &pieces), kSuccess);
  // The ligature joins both characters into one run of three pieces. Selecting y alone, below,
  // leaves it out.
  EXPECT_EQ(Pairs(pieces), (std::vector<std::pair<unsigned long, unsigned long>>{{0, 3}}));
  ASSERT_EQ(b.segment_array.ConvertSegmentRangeToInfoRange(R(1, 1), &pieces), kSuccess);
  EXPECT_EQ(Pairs(pieces), (std::vector<std::pair<unsigned long, unsigned long>>{{2, 1}}));
}

// Segment editing.

struct EditFixture {
  ink::InkBlock b;
  // Builds a stroke of points 0 to 4, cut after the points in cuts, and an uncut stroke of points
  // 5 and 6. Each entry of chars lists the end points of one character's pieces, so the pieces
  // must be built before the characters and the text link after both.
  EditFixture(std::vector<std::size_t> const& cuts, std::vector<std::vector<unsigned long>> chars) {
    AddStroke(&b.trace, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, cuts);
    AddStroke(&b.trace, {{9, 9}, {8, 8}});
    b.segment_array.UpdateAttributeInfo(b.trace, b.deleted_strokes);
    for (auto const& c : chars) AddCharacter(&b, c);
    b.code = std::wstring(chars.size(), L'x');
    // EXPECT is used because a fatal ASSERT returns from the function and does not compile in a
    // constructor.
    EXPECT_EQ(b.segment_array.UpdateSegmentInfo(b.code), kSuccess);
    ink::IndexArray line;
    // Lines refer to pieces by trace position, so an edit that removes a mark has to renumber them
    // as well.
    for (auto const& p : b.segment_array.segment_info) line.PushBack(p.trace_index);
    b.lines.PushBack(line);
  }
};

TEST(InkSegmentEdit, EraseSegmentPointJoinsPiecesAndRenumbers) {
  EditFixture f({0, 2}, {{0, 4}, {6}});  // pieces end at points 0, 2, 4, 6
  ink::SegmentArray& sa = f.b.segment_array;
  // A stroke end cannot be erased; nor can a mark whose piece a character owns.
  auto before = Entries(f.b.trace);
  // The first argument is a piece index: piece 2 ends the stroke, piece 0 belongs to the first
  // character, and 9 is past the list.
  EXPECT_EQ(sa.EraseSegmentPoint(2, &f.b.trace, &f.b.lines), kFailure);
  EXPECT_EQ(sa.EraseSegmentPoint(0, &f.b.trace, &f.b.lines), kFailure);
  EXPECT_EQ(sa.EraseSegmentPoint(9, &f.b.trace, &f.b.lines), kFailure);
  EXPECT_EQ(Entries(f.b.trace), before);
  EXPECT_EQ(sa.segment_info.Size(), 4u);
  EXPECT_EQ(Vec(f.b.lines[0]), (std::vector<unsigned long>{1, 4, 7, 10}));
  // Piece 1 belongs to no character: erase its mark (trace position 4).
  ASSERT_EQ(sa.EraseSegmentPoint(1, &f.b.trace, &f.b.lines), kSuccess);
  EXPECT_EQ(f.b.trace.Size(), before.size() - 1);
  EXPECT_EQ(sa.segment_info.Size(), 3u);
  // With the mark at position 4 gone, later positions drop by one: 7 becomes 6 and 10 becomes 9.
  // The points of piece 1 join the piece after it, so piece indices above 1 drop by one too.
  EXPECT_EQ(sa.segment_info[1].trace_index, 6u);
  EXPECT_EQ(sa.segment_info[2].trace_index, 9u);
  EXPECT_EQ(Vec(sa[0].indices), (std::vector<unsigned long>{0, 1}));
  EXPECT_EQ(Vec(sa[1].indices), (std::vector<unsigned long>{2}));
  EXPECT_EQ(Vec(f.b.lines[0]), (std::vector<unsigned long>{1, 6, 9}));
}

TEST(InkSegmentEdit, RemovalsMergeLigatures) {
  {
    // Two ligatures then a character piece inside one stroke.
    EditFixture f({0, 1}, {{4}, {6}});
    // A non-zero start value shows that the count is set by the call, not added to.
    unsigned long count = 9;
    ASSERT_EQ(f.b.segment_array.RemoveContinuosLigature(&f.b.trace, &f.b.lines, &count), kSuccess);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(f.b.segment_array.segment_info.Size(), 3u);
    // The merged ligature still begins the stroke but does not end it, hence 2.
    EXPECT_EQ(f.b.segment_array.segment_info[0].attrib, 2);
  }
  {
    // Ligature, character piece, ligature in one stroke.
    EditFixture f({0, 2}, {{2}, {6}});
    unsigned long count = 0;
    ASSERT_EQ(f.b.segment_array.RemoveLigatureOnTouchUpDown(&f.b.trace, &f.b.lines, &count),
              kSuccess);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(f.b.segment_array.segment_info.Size(), 2u);
    // The character now owns the stroke from start to end: 1 and 2 for both stroke ends, 16 for a
    // piece of a character.
    EXPECT_EQ(f.b.segment_array.segment_info[0].attrib, 1 | 2 | 16);
    EXPECT_EQ(Vec(f.b.segment_array[0].indices), (std::vector<unsigned long>{0}));
    EXPECT_TRUE(f.b.IsCorrectSegment());
  }
  {
    // A character of three consecutive pieces of one stroke.
    EditFixture f({0, 2}, {{0, 2, 4}, {6}});
    unsigned long count = 0;
    ASSERT_EQ(
        f.b.segment_array.RemoveContinuosSegmentOnOneCharacter(&f.b.trace, &f.b.lines, &count),
        kSuccess);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Vec(f.b.segment_array[0].indices), (std::vector<unsigned long>{0}));
    EXPECT_EQ(Vec(f.b.segment_array[1].indices), (std::vector<unsigned long>{1}));
    // Two marks before the first stroke end are removed, so 7 becomes 5 and 10 becomes 8.
    EXPECT_EQ(Vec(f.b.lines[0]), (std::vector<unsigned long>{5, 8}));
  }
}

// A ligature at a stroke end is normally absorbed by a character piece of the same stroke. The
// second stroke has none, so the call reports failure and the piece count stays at 2.
TEST(InkSegmentEdit, TouchUpDownFailsOnAWholeLigatureStroke) {
  EditFixture f({}, {{4}});  // the second stroke is a whole stroke of no character
  unsigned long count = 0;
  EXPECT_EQ(f.b.segment_array.RemoveLigatureOnTouchUpDown(&f.b.trace, &f.b.lines, &count),
            kFailure);
  EXPECT_EQ(f.b.segment_array.segment_info.Size(), 2u);
}

}  // namespace
}  // namespace varnel::testing

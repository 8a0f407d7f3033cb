// Builders and comparisons shared by the ink data model and file format
// tests.
#ifndef HWR_SRC_BASE_TESTS_INK_TEST_SUPPORT_H_
#define HWR_SRC_BASE_TESTS_INK_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/ink/include/ink/ink_set.h"

namespace varnel::testing {

using Stroke = std::vector<std::pair<int, int>>;
constexpr int kM = ink::kMark;

// Entry list of a trace, for comparisons: {x, y, z} each.
inline std::vector<hwr::Point> Entries(hwr::TraceBase<hwr::Point> const& t) {
  return std::vector<hwr::Point>(t.begin(), t.end());
}

// A trace from entries given as {x, y} pairs; x == kM makes an attribute entry.
inline hwr::TraceBase<hwr::Point> TraceOf(std::vector<std::pair<int, int>> const& entries) {
  hwr::TraceBase<hwr::Point> t;
  for (auto const& e : entries) {
    hwr::Point p;
    p.x = e.first;
    p.y = e.second;
    t.PushBack(p);
  }
  return t;
}

// Appends the stroke's points and closes it; `cut_after` lists point
// positions followed by a segment mark.
inline void AddStroke(hwr::TraceBase<hwr::Point>* t, Stroke const& s,
                      std::vector<std::size_t> const& cut_after = {}) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    hwr::Point p;
    p.x = s[i].first;
    p.y = s[i].second;
    t->PushBack(p);
    for (std::size_t c : cut_after) {
      if (c == i && i + 1 < s.size()) {
        hwr::Point m;
        m.x = kM;
        m.y = ink::kAttribSegment;
        t->PushBack(m);
      }
    }
  }
  t->PushBackAttrib(ink::kAttribStrokeEnd);
}

inline ink::IndexArray Indices(std::vector<unsigned long> const& v) {
  ink::IndexArray a;
  for (unsigned long x : v) a.PushBack(x);
  return a;
}

inline std::vector<unsigned long> Vec(MutableArray<unsigned long> const& a) {
  return std::vector<unsigned long>(a.begin(), a.end());
}

// Appends a character segment over the pieces whose raw point indices are
// given.
inline void AddCharacter(ink::InkBlock* b, std::vector<unsigned long> const& raw) {
  ink::Segment s;
  ASSERT_EQ(b->segment_array.segment_info.GetSegment(Indices(raw), &s), kSuccess);
  b->segment_array.PushBack(s);
}

// "ab cd": stroke a; a deleted stroke; one stroke cut by a segment mark into
// b and c; stroke d. Raw point indices count the deleted stroke's points.
inline ink::InkBlock FirstLineBlock() {
  ink::InkBlock b;
  AddStroke(&b.trace, {{10, 10}, {12, 30}, {14, 10}});
  AddStroke(&b.trace, {{30, 10}, {32, 30}, {34, 20}, {36, 10}, {38, 30}}, {2});
  AddStroke(&b.trace, {{50, 10}, {50, 30}});
  ink::DeletedStroke d;
  AddStroke(&d.trace, {{20, 5}, {22, 6}});
  d.index = 1;
  b.deleted_strokes.PushBack(d);
  b.code = L"ab cd";
  b.origin_code = L"ab cd";
  b.segment_array.UpdateAttributeInfo(b.trace, b.deleted_strokes);
  // Pieces' raw point indices: a 2, b 7, c 9, d 11.
  AddCharacter(&b, {2});
  AddCharacter(&b, {7});
  AddCharacter(&b, {9});
  AddCharacter(&b, {11});
  EXPECT_EQ(b.segment_array.UpdateSegmentInfo(b.code), kSuccess);
  return b;
}

// "ef": two strokes, placed by AddLine below the first line.
inline ink::InkBlock SecondLineBlock() {
  ink::InkBlock b;
  AddStroke(&b.trace, {{5, 5}, {7, 9}, {9, 5}});
  AddStroke(&b.trace, {{15, 5}, {15, 9}});
  b.code = L"ef";
  b.origin_code = L"ef";
  b.segment_array.UpdateAttributeInfo(b.trace, b.deleted_strokes);
  AddCharacter(&b, {2});
  AddCharacter(&b, {4});
  EXPECT_EQ(b.segment_array.UpdateSegmentInfo(b.code), kSuccess);
  return b;
}

// The two-line block "ab cd\nef" with its line lists and a verification
// record of two issues.
inline ink::InkBlock TwoLineBlock() {
  ink::InkBlock page = FirstLineBlock();
  page.AddLine(SecondLineBlock());
  ink::SegmentInfo const& info = page.segment_array.segment_info;
  ink::IndexArray first, second;
  for (std::size_t i = 0; i < info.Size(); ++i)
    (i < 4 ? first : second).PushBack(info[i].trace_index);
  page.lines.PushBack(first);
  page.lines.PushBack(second);
  page.verify = std::make_shared<ink::Verify>(7);
  page.verify->SetTaggerComment({0, 1}, L"tagged \u00e9");
  page.verify->SetComplete({0, 1}, true);
  page.verify->SetVerifierComment({4}, L"check \u4e2d");
  page.page = 3;
  return page;
}

inline void ExpectSameSegmentation(ink::InkBlock const& a, ink::InkBlock const& b) {
  ink::SegmentInfo const& pa = a.segment_array.segment_info;
  ink::SegmentInfo const& pb = b.segment_array.segment_info;
  ASSERT_EQ(pa.Size(), pb.Size());
  for (std::size_t i = 0; i < pa.Size(); ++i) {
    SCOPED_TRACE("piece " + std::to_string(i));
    EXPECT_EQ(pa[i].attrib, pb[i].attrib);
    EXPECT_EQ(pa[i].stroke_index, pb[i].stroke_index);
    EXPECT_EQ(pa[i].point_index, pb[i].point_index);
    EXPECT_EQ(pa[i].trace_index, pb[i].trace_index);
    EXPECT_EQ(pa[i].raw_point_index, pb[i].raw_point_index);
  }
  ASSERT_EQ(a.segment_array.Size(), b.segment_array.Size());
  for (std::size_t s = 0; s < a.segment_array.Size(); ++s) {
    EXPECT_EQ(a.segment_array[s].attrib, b.segment_array[s].attrib);
    EXPECT_EQ(Vec(a.segment_array[s].indices), Vec(b.segment_array[s].indices));
  }
  EXPECT_EQ(Vec(a.segment_array.text_to_segment), Vec(b.segment_array.text_to_segment));
  ASSERT_EQ(a.lines.Size(), b.lines.Size());
  for (std::size_t l = 0; l < a.lines.Size(); ++l) EXPECT_EQ(Vec(a.lines[l]), Vec(b.lines[l]));
}

// Points of the trace stroke by stroke (attribute entries dropped).
inline std::vector<Stroke> StrokesOf(hwr::TraceBase<hwr::Point> const& t) {
  std::vector<Stroke> out(1);
  for (hwr::Point const& p : t) {
    if (p.x == kM) {
      if ((p.y & ink::kAttribStrokeEnd) && !out.back().empty()) out.emplace_back();
      continue;
    }
    out.back().emplace_back(p.x, p.y);
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

// An ink set holding copies of the blocks, in order.
inline ink::InkSet SetOf(std::vector<ink::InkBlock> const& blocks) {
  ink::InkSet set;
  for (ink::InkBlock const& b : blocks) set.blocks.PushBack(b);
  return set;
}

}  // namespace varnel::testing

#endif  // HWR_SRC_BASE_TESTS_INK_TEST_SUPPORT_H_

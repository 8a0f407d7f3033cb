// Sub-stroke steps of the scored word-extraction mode: setting flagged
// strokes aside, releasing them, and mapping strokes to sub-strokes.
#include <gtest/gtest.h>

#include <boost/any.hpp>

#include <set>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/word_extractor/classify_sub.h"
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"

namespace varnel::hwr {
namespace wordseg_classify_sub_test {
namespace {

using DataMap = ModuleDataMap<std::string>;

// Builds groups that carry stroke lists only; the other fields keep their defaults. StrokesOf goes
// the other way, so expectations can be written as plain lists.
std::vector<StrokeGroup> Groups(std::initializer_list<std::vector<int>> lists) {
  std::vector<StrokeGroup> groups;
  for (const auto& l : lists) {
    StrokeGroup g;
    g.strokes = l;
    groups.push_back(g);
  }
  return groups;
}

std::vector<std::vector<int>> StrokesOf(const std::vector<StrokeGroup>& groups) {
  std::vector<std::vector<int>> out;
  for (const StrokeGroup& g : groups) out.push_back(g.strokes);
  return out;
}

// Strokes 0..5; stroke s has sub-strokes [2s, 2s + 2).
OversegmentStroke::DataType TwoSubStrokesEach(int strokes) {
  // The record holds the same mapping in both directions, and the two must agree: stroke 2 owns
  // sub-strokes 4 and 5, so entries 4 and 5 of the list say 2 and its half-open range is [4, 6).
  OversegmentStroke::DataType record;
  for (int s = 0; s < strokes; ++s) {
    record.stroke_of_sub_stroke.push_back(s);
    record.stroke_of_sub_stroke.push_back(s);
    record.sub_stroke_ranges.PushBack(Pair<int, int>{2 * s, 2 * s + 2});
  }
  return record;
}

// A group that mixes flagged and unflagged strokes loses the flagged ones, which stay flagged. A
// group made up of flagged strokes only would end up empty, so it is kept whole and its flags are
// cleared instead. In the last row {0, 1} shrinks to {1} and flag 0 stays set, while {2, 3}
// survives and flags 2 and 3 drop to 0.
TEST(WordsegClassifySubTest, ApplyClassifySubTable) {
  struct Case {
    const char* aim;
    std::vector<int> flags;
    std::vector<std::vector<int>> before;
    std::vector<std::vector<int>> after;
    std::vector<int> flags_after;
    bool rewritten;
  };
  const Case cases[] = {
      {"all flags zero: nothing changes",
       {0, 0, 0, 0, 0, 0},
       {{2, 3, 5}},
       {{2, 3, 5}},
       {0, 0, 0, 0, 0, 0},
       false},
      {"a flagged stroke leaves its group and stays flagged",
       {0, 0, 0, 1, 0, 0},
       {{2, 3, 5}},
       {{2, 5}},
       {0, 0, 0, 1, 0, 0},
       false},
      {"a group of flagged strokes only keeps them and releases them",
       {0, 0, 0, 0, 1, 0},
       {{0, 1}, {4}},
       {{0, 1}, {4}},
       {0, 0, 0, 0, 0, 0},
       true},
      {"both at once",
       {1, 0, 1, 1, 0, 0},
       {{0, 1}, {2, 3}, {5}},
       {{1}, {2, 3}, {5}},
       {1, 0, 0, 0, 0, 0},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    DataMap data;
    ClassifySub::DataType record;
    record.stroke_flags = c.flags;
    // Twelve labels cover six strokes of two sub-strokes each. The value is not zero, so that a
    // cleared label shows.
    record.sub_stroke_labels.assign(12, 7);
    data.SetModuleData("ClassifySub", record);
    data.SetModuleData("OversegmentStroke", TwoSubStrokesEach(6));
    // Kept only to compare addresses after the call, not to be read again, since the record may
    // have been replaced by then.
    const ClassifySub::DataType* stored = data.FindModuleData<ClassifySub::DataType>("ClassifySub");
    std::vector<StrokeGroup> groups = Groups({});
    // An initializer list cannot be filled from a vector at run time, so the groups are built one
    // by one.
    for (const auto& l : c.before) groups.push_back(Groups({l})[0]);
    RfWordExtractor extractor;
    EXPECT_EQ(kSuccess, extractor.ApplyClassifySub(&data, &groups));
    EXPECT_EQ(c.after, StrokesOf(groups));
    const ClassifySub::DataType* now = data.FindModuleData<ClassifySub::DataType>("ClassifySub");
    // A new record is stored only when a stroke is released. Taking a flagged stroke out of its
    // group changes the group alone and leaves the record where it was.
    EXPECT_EQ(c.rewritten, now != stored);
    EXPECT_EQ(c.flags_after, now->stroke_flags);
    // The released strokes' sub-strokes lose their labels.
    for (size_t s = 0; s < c.flags.size(); ++s) {
      // In the last row strokes 2 and 3 are released, so labels 4 to 7 become 0 and the other
      // eight keep their 7.
      const bool released = c.flags[s] != 0 && c.flags_after[s] == 0;
      EXPECT_EQ(released ? 0 : 7, now->sub_stroke_labels[2 * s]) << s;
      EXPECT_EQ(released ? 0 : 7, now->sub_stroke_labels[2 * s + 1]) << s;
    }
  }
}

// Both records are optional. Without them, or without a map at all for ApplyClassifySub, the
// groups pass through unchanged and the call still succeeds.
TEST(WordsegClassifySubTest, MissingRecordsChangeNothing) {
  DataMap data;
  std::vector<StrokeGroup> groups = Groups({{0, 1}, {2}});
  RfWordExtractor extractor;
  EXPECT_EQ(kSuccess, extractor.ApplyClassifySub(&data, &groups));
  EXPECT_EQ(kSuccess, extractor.ApplyClassifySub(nullptr, &groups));
  extractor.MapGroupsToSubStrokes(&data, &groups);
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 1}, {2}}), StrokesOf(groups));
  UnclassifyStrokes({0}, &data);
  // Clearing flags where no record exists must not create one.
  EXPECT_TRUE(data.empty());
}

TEST(WordsegClassifySubTest, UnclassifyStrokes) {
  DataMap data;
  ClassifySub::DataType record;
  record.stroke_flags = {1, 1, 1};
  record.sub_stroke_labels = {5, 5, 5, 5};
  data.SetModuleData("ClassifySub", record);
  // Without sub-stroke ranges only the flags are cleared.
  UnclassifyStrokes({0, 2, 9}, &data);
  // Stroke 9 lies beyond the three flags and is skipped without harm to the others.
  EXPECT_EQ((std::vector<int>{0, 1, 0}),
            data.FindModuleData<ClassifySub::DataType>("ClassifySub")->stroke_flags);
  EXPECT_EQ((std::vector<int>{5, 5, 5, 5}),
            data.FindModuleData<ClassifySub::DataType>("ClassifySub")->sub_stroke_labels);

  // Stroke 1 has sub-strokes [1, 3); stroke 2 an empty range; stroke 3 lies
  // beyond the ranges and is reported.
  OversegmentStroke::DataType overseg;
  overseg.stroke_of_sub_stroke = {0, 1, 1, 2};
  overseg.sub_stroke_ranges.PushBack(Pair<int, int>{0, 1});
  overseg.sub_stroke_ranges.PushBack(Pair<int, int>{1, 3});
  overseg.sub_stroke_ranges.PushBack(Pair<int, int>{3, 3});
  data.SetModuleData("OversegmentStroke", overseg);
  // Created only now, so that the single report expected below belongs to the second call.
  varnel::testing::HwrLogCapture log;
  UnclassifyStrokes({1, 2, 3}, &data);
  const ClassifySub::DataType* now = data.FindModuleData<ClassifySub::DataType>("ClassifySub");
  EXPECT_EQ((std::vector<int>{0, 0, 0}), now->stroke_flags);
  // The ranges decide which labels are cleared, not the per-sub-stroke list: stroke 1 clears
  // labels 1 and 2, while label 3 survives because stroke 2's range is empty, even though the list
  // assigns sub-stroke 3 to it.
  EXPECT_EQ((std::vector<int>{5, 0, 0, 5}), now->sub_stroke_labels);
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_TRUE(
      varnel::testing::IsReportLine(log.lines()[0], "array.h", "At", "Error Code:0x00000004\n"))
      << log.lines()[0];
}

// Storing twice leaves one entry, and the longer second flag list takes the place of the first as
// a whole.
TEST(WordsegClassifySubTest, StoreReplacesTheRecord) {
  DataMap data;
  ClassifySub::DataType record;
  record.stroke_flags = {1};
  StoreClassifySubData(record, &data);
  record.stroke_flags = {0, 4};
  StoreClassifySubData(record, &data);
  EXPECT_EQ(1u, data.size());
  EXPECT_EQ((std::vector<int>{0, 4}), data.FindModuleData<ClassifySub::DataType>("ClassifySub")->stroke_flags);
}

// The stroke lists are overwritten with sub-stroke indices, so they mean something else after the
// call. The order of strokes within a group is kept: {2, 0} becomes 3, 4, 5 and then 0, 1. Stroke
// 3 has no sub-strokes, so its group becomes empty but is not removed, and group positions stay
// valid.
TEST(WordsegClassifySubTest, MapGroupsToSubStrokes) {
  DataMap data;
  OversegmentStroke::DataType overseg;
  overseg.stroke_of_sub_stroke = {0, 0, 1, 2, 2, 2};
  data.SetModuleData("OversegmentStroke", overseg);
  std::vector<StrokeGroup> groups = Groups({{2, 0}, {1}, {3}});
  RfWordExtractor extractor;
  extractor.MapGroupsToSubStrokes(&data, &groups);
  EXPECT_EQ((std::vector<std::vector<int>>{{3, 4, 5, 0, 1}, {2}, {}}), StrokesOf(groups));
}

// A missing record is tolerated, but one of another type is an error that reaches the caller as an
// exception rather than a status.
TEST(WordsegClassifySubTest, WrongRecordTypeThrows) {
  DataMap data;
  data.SetModuleData("ClassifySub", 5);
  std::vector<StrokeGroup> groups = Groups({{0}});
  RfWordExtractor extractor;
  EXPECT_THROW(extractor.ApplyClassifySub(&data, &groups), boost::bad_any_cast);
  data.SetModuleData("OversegmentStroke", 5);
  EXPECT_THROW(extractor.MapGroupsToSubStrokes(&data, &groups), boost::bad_any_cast);
}

}  // namespace
}  // namespace wordseg_classify_sub_test
}  // namespace varnel::hwr

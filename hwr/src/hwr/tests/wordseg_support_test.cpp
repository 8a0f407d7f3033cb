// What word extraction builds on: the core band of a line (the reference
// height of the gap features) and the key/value configuration entry of the
// word extractors.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <string>

#include "hwr/src/cursive/cursive_configuration.h"
#include "hwr/src/hwr/feature_extractor/english_baseline.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/wordseg_test_util.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::MakeBlock;

// Horizontal strokes 100 wide on every row of [first, last].
void AddRows(int first, int last, TraceBase<Point>* trace) {
  // Every row becomes a stroke of its own, two points at the same y and the attribute entry that
  // ends it, so rows 10 to 14 give five strokes.
  for (int r = first; r <= last; ++r) {
    trace->PushBack(testing::P(0, r));
    trace->PushBack(testing::P(100, r));
    trace->PushBack(Attrib(1));
  }
}

// The band must contain the dense rows 10 to 14 and may overshoot them by at most three units at
// either edge. A bottom edge near 40 would show that the single far row had been taken in.
TEST(WordsegCoreBandTest, DenseRowsMakeTheBand) {
  TraceBase<Point> one;
  AddRows(10, 14, &one);
  AddRows(40, 40, &one);  // one thin row far below
  Pair<int, int> band;
  EnglishBaseLine::GetCoreBand(one, &band);
  EXPECT_LE(7, band.first);
  EXPECT_GE(10, band.first);
  EXPECT_LE(14, band.second);
  EXPECT_GE(17, band.second);
}

TEST(WordsegCoreBandTest, OfTwoEqualRunsTheLowerWins) {
  TraceBase<Point> two;
  AddRows(10, 14, &two);
  AddRows(30, 34, &two);
  Pair<int, int> band;
  EnglishBaseLine::GetCoreBand(two, &band);
  // Both runs hold five rows, so density cannot decide between them. The accepted edges, 26 to 30
  // and 34 to 38, leave out the run at 10 to 14 altogether.
  EXPECT_LE(26, band.first);
  EXPECT_GE(30, band.first);
  EXPECT_LE(34, band.second);
  EXPECT_GE(38, band.second);
  // A minimum height above the last run found widens the band to all dense
  // rows.
  Pair<int, int> wide;
  EnglishBaseLine::GetCoreBand(two, 100, &wide);
  EXPECT_EQ(band.second, wide.second);
  EXPECT_GE(14, wide.first);
  EXPECT_LE(6, wide.first);
}

TEST(WordsegCoreBandTest, WithoutPointsTheBandIsZero) {
  // Starts non-zero, so that zeros afterwards prove the call wrote the band itself.
  Pair<int, int> band{5, 6};
  EnglishBaseLine::GetCoreBand(TraceBase<Point>(), &band);
  EXPECT_EQ(0, band.first);
  EXPECT_EQ(0, band.second);
  TraceBase<Point> attributes;
  attributes.PushBack(Attrib(1));
  attributes.PushBack(Attrib(1));
  // Set again because the first call left zeros, which would hide a call that returns early for a
  // trace of attribute entries alone.
  band = {5, 6};
  EnglishBaseLine::GetCoreBand(attributes, &band);
  EXPECT_EQ(0, band.first);
  EXPECT_EQ(0, band.second);
}

TEST(WordsegConfigurationTest, ReadsKeysInAscendingOrder) {
  struct Case {
    const char* aim;
    std::string text;
    bool ok;
    std::map<std::string, std::string> options;
  };
  const Case cases[] = {
      {"INI", "threshold=0.5\nbinary=a.bin\n", true, {{"binary", "a.bin"}, {"threshold", "0.5"}}},
      {"JSON; the tree reader keeps the later of a repeated key",
       "{\"z\": \"1\", \"a\": \"2\", \"z\": \"3\"}",
       true,
       {{"a", "2"}, {"z", "3"}}},
      {"broken JSON", "{\"a\": ", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    CursiveConfiguration configuration;
    EXPECT_EQ(c.ok, configuration.Read(*MakeBlock(c.text)));
    // Checked after a failed read too: broken JSON must leave no options behind.
    EXPECT_EQ(c.options, configuration.options());
  }
  CursiveConfiguration configuration;
  EXPECT_TRUE(configuration.GetVersion() == Version(1, 9, 6));
  ASSERT_TRUE(configuration.Read(*MakeBlock("a=1\n")));
  ASSERT_TRUE(configuration.Read(*MakeBlock("b=2\n")));
  // A second read replaces the keys of the first instead of merging with them, so "a" is gone.
  EXPECT_EQ((std::map<std::string, std::string>{{"b", "2"}}), configuration.options());
  configuration.Clear();
  EXPECT_TRUE(configuration.options().empty());
  EXPECT_TRUE(configuration.tree().empty());
}

}  // namespace
}  // namespace varnel::hwr

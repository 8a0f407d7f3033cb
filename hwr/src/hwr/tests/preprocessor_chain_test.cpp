// The preprocessing modules as the pipeline uses them: created by name,
// initialised, run in a chain with a line's data map on synthetic lines
// (tilted, slanted, backwards, repeated points, empty strokes).
#include <gtest/gtest.h>

#include <boost/any.hpp>
#include <cmath>
#include <random>

#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/histogram_skew_correction.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace_with_virtual_stroke.h"
#include "hwr/src/hwr/preprocessor/redirection_stroke.h"
#include "hwr/src/hwr/preprocessor/skew_correction.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/preprocessor_chain.h"
#include "hwr/src/hwr/tests/preprocessor_test_ink.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::MakeTrace;
using testing::P;
using testing::Points;

// Runs the preprocessing steps as a line meets them: made by name through the factory, handed a
// data map, and applied to one trace in the order of ChainNames(). BackupTrace leaves a record in
// that map which later steps read and update, so its counts are checked again after points were
// dropped. SyntheticLines supplies the shaped traces for the chain tests, which run both
// resampling modes and compare the ink with and without a map. The final test drives the same
// steps by hand over seeded random entries, where a failure code is accepted but a broken trace
// structure is not.
TEST(PreprocessorModuleTest, CreatedByNameWithDefaults) {
  for (const std::string& name : testing::ChainNames()) {
    SCOPED_TRACE(name);
    auto a = testing::CreatePreprocessor(name);
    auto b = testing::CreatePreprocessor(name);
    ASSERT_TRUE(a);
    // Two calls must give two objects: a step holds the setting and resources passed to
    // Initialize, so a shared instance would carry one caller's state over to another.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->Initialize(SettingPtr(), ResourceData()), kSuccess);
    EXPECT_FALSE(a->setting());
    EXPECT_FALSE(a->resource_data());
  }
  // The cast to a reference throws std::bad_cast if the name yields another type, so a wrong
  // registration fails here instead of reading a foreign object's fields.
  auto clean = testing::CreatePreprocessor("CleanUp");
  EXPECT_EQ(dynamic_cast<CleanUp&>(*clean).option_, 11u);
  auto space = testing::CreatePreprocessor("NormalizeSpace");
  EXPECT_EQ(dynamic_cast<NormalizeSpace&>(*space).option_, 0u);
  EXPECT_EQ(dynamic_cast<NormalizeSpace&>(*space).target_rect_, (Rect{200, 200, 300, 300}));
  // The created module is a temporary that dies at the end of the statement, so the pointer from
  // get() may only be tested here, not kept.
  EXPECT_TRUE(dynamic_cast<english::SlantCorrection*>(testing::CreatePreprocessor("SlantCorrection").get()));
  EXPECT_TRUE(dynamic_cast<HistogramSkewCorrection*>(
      testing::CreatePreprocessor("HistogramSkewCorrection").get()));
  EXPECT_TRUE(dynamic_cast<english::SkewCorrection*>(testing::CreatePreprocessor("SkewCorrection").get()));
  // The virtual stroke variant is never made by name.
  EXPECT_THROW(testing::PreprocessorFactory().CreateModule("Preprocessor",
                                                           "NormalizeTimeSpaceWithVirtualStroke"),
               boost::bad_function_call);
  // The category is part of the lookup: "CleanUp" exists as a Preprocessor, yet under
  // "FeatureExtractor" it throws just like an unknown name.
  EXPECT_THROW(testing::PreprocessorFactory().CreateModule("FeatureExtractor", "CleanUp"),
               boost::bad_function_call);
}

TEST(PreprocessorModuleTest, InitializeKeepsTheSharedReferences) {
  auto step = testing::CreatePreprocessor("BackupTrace");
  SettingPtr setting(new InternalSettingBase());
  ResourceData resources(new DataBlockMap());
  ASSERT_EQ(step->Initialize(setting, resources), kSuccess);
  // The second call with the same pointers must replace the held references, not add to them. The
  // counts below stay at 2: one held by this test, one by the step.
  ASSERT_EQ(step->Initialize(setting, resources), kSuccess);
  EXPECT_EQ(setting.use_count(), 2);
  EXPECT_EQ(resources.use_count(), 2);
  step.reset();
  EXPECT_EQ(setting.use_count(), 1);
  EXPECT_EQ(resources.use_count(), 1);
}

TEST(PreprocessorModuleTest, BackupTraceRecords) {
  BackupTrace backup;
  TraceBase<Point> t = MakeTrace({{{0, 0}, {1, 1}, {2, 2}}, {{5, 5}, {6, 6}, {7, 7}}});
  const TraceBase<Point> before = t;
  // Without a map there is nowhere to put the record. That still counts as success, so the step
  // can stay in a chain that runs with nullptr.
  EXPECT_EQ(backup.Run(&t, nullptr), kSuccess);
  DataMap map;
  ASSERT_EQ(backup.Run(&t, &map), kSuccess);
  const auto* record = map.FindModuleData<BackupTrace::DataType>("BackupTrace");
  ASSERT_NE(record, nullptr);
  // The trace counts entries, 6 points plus 2 stroke-end marks, while the mapper counts points
  // alone, hence 8 here and 6 below.
  EXPECT_EQ(record->trace.Size(), 8u);
  EXPECT_EQ(record->mapper.InitialCount(), 6u);
  EXPECT_EQ(record->mapper.CurrentCount(), 6u);
  EXPECT_EQ(Points(t), Points(before));

  // A later step's change is composed in; a second backup starts afresh.
  CleanUp clean;
  // CleanUp's default option 11 is 1 + 2 + 8, and bit 1 drops the repeated (0, 0): the record goes
  // from 3 current points to 2.
  TraceBase<Point> dup = MakeTrace({{{0, 0}, {0, 0}, {2, 2}}});
  ASSERT_EQ(backup.Run(&dup, &map), kSuccess);
  ASSERT_EQ(clean.Run(&dup, &map), kSuccess);
  EXPECT_EQ(map.FindModuleData<BackupTrace::DataType>("BackupTrace")->mapper.CurrentCount(), 2u);
  // The cleaned trace now has two points, so the new record must begin at 2 and not at the 3 the
  // earlier one began with.
  ASSERT_EQ(backup.Run(&dup, &map), kSuccess);
  EXPECT_EQ(map.FindModuleData<BackupTrace::DataType>("BackupTrace")->mapper.InitialCount(), 2u);

  TraceBase<Point> empty;
  // An empty trace still overwrites the record. If it were skipped, the map would go on describing
  // the two points of the previous trace.
  ASSERT_EQ(backup.Run(&empty, &map), kSuccess);
  EXPECT_EQ(map.FindModuleData<BackupTrace::DataType>("BackupTrace")->mapper.InitialCount(), 0u);
}

TEST(PreprocessorModuleTest, NoExceptionLeavesRun) {
  // A record of the wrong type under "BackupTrace" is a logged failure, and
  // the trace is left as it was.
  DataMap map;
  map["BackupTrace"] = boost::any(42);
  const TraceBase<Point> line = testing::MakeLine(testing::LineShape{});
  for (const char* name : {"CleanUp", "NormalizeTimeSpace"}) {
    SCOPED_TRACE(name);
    auto step = testing::CreatePreprocessor(name);
    TraceBase<Point> t = line;
    EXPECT_EQ(step->Run(&t, &map), kFailure);
    EXPECT_EQ(Points(t), Points(line));
  }
  NormalizeSpace space;
  // With the default option word the step leaves the ink alone, so a scaling bit is set to give it
  // a change that has to go into the record.
  space.option_ = NormalizeSpace::kScaleToHeight;
  TraceBase<Point> t = line;
  EXPECT_EQ(space.Run(&t, &map), kFailure);
  // Steps that do not read the record are not affected.
  for (const char* name : {"RedirectionStroke", "HistogramSkewCorrection", "SlantCorrection"}) {
    auto step = testing::CreatePreprocessor(name);
    TraceBase<Point> u = line;
    EXPECT_EQ(step->Run(&u, &map), kSuccess) << name;
  }
}

TEST(PreprocessorModuleTest, DefaultsDoNotFailLines) {
  // Made by name, these two used to fail every line: NormalizeSpace with no
  // option leaves the ink alone, RedirectionStroke succeeds when it reverses
  // nothing.
  const TraceBase<Point> line = testing::MakeLine(testing::LineShape{});
  for (const char* name : {"NormalizeSpace", "RedirectionStroke"}) {
    auto step = testing::CreatePreprocessor(name);
    TraceBase<Point> t = line;
    DataMap map;
    EXPECT_EQ(step->Run(&t, &map), kSuccess) << name;
    EXPECT_EQ(Points(t), Points(line)) << name;
  }
}

TEST(PreprocessorModuleTest, SlantCorrectionPublishes) {
  auto step = testing::CreatePreprocessor("SlantCorrection");
  DataMap map;
  // Angle 0 is published as well, so a reader of the map can tell "no slant found" from "the step
  // did not run".
  TraceBase<Point> simple = MakeTrace({{{0, 0}, {0, 9}}});
  ASSERT_EQ(step->Run(&simple, &map), kSuccess);
  ASSERT_NE(map.FindModuleData<AbstractSlantCorrection::DataType>("SlantCorrection"), nullptr);
  EXPECT_EQ(map.FindModuleData<AbstractSlantCorrection::DataType>("SlantCorrection")->angle, 0);
  testing::LineShape shape;
  // The same map is used again: the record from the simple trace holds 0, so a non-zero angle can
  // only come from this second run.
  shape.slant_degrees = 20.0;
  TraceBase<Point> slanted = testing::MakeLine(shape);
  ASSERT_EQ(step->Run(&slanted, &map), kSuccess);
  EXPECT_NE(map.FindModuleData<AbstractSlantCorrection::DataType>("SlantCorrection")->angle, 0)
      << "the second record replaces the first";
}

TEST(PreprocessorModuleTest, VirtualStrokeRunIgnoresTheMap) {
  NormalizeTimeSpaceWithVirtualStroke step;
  step.target_point_count_ = 30;
  TraceBase<Point> t = testing::MakeLine(testing::LineShape{});
  DataMap map;
  ASSERT_EQ(step.Run(&t, &map), kSuccess);
  EXPECT_TRUE(map.empty());
  // The strokes are joined into one, so there is a single closing mark: 30 points and 1 mark give
  // the size of 31, however many strokes the line had.
  EXPECT_EQ(preprocess::CountPoints(t), 30u);
  EXPECT_EQ(t.Size(), 31u);
}

struct LineCase {
  const char* aim;
  TraceBase<Point> line;
};

// The order of the cases matters: BackwardsStrokesComeOutForwards takes entry 3 by its index, so a
// new case belongs after the existing ones.
std::vector<LineCase> SyntheticLines() {
  std::vector<LineCase> cases;
  testing::LineShape tilted;
  tilted.tilt_degrees = 5.0;
  cases.push_back({"tilted 5 degrees", testing::MakeLine(tilted)});
  testing::LineShape slanted;
  slanted.slant_degrees = 20.0;
  cases.push_back({"slanted 20 degrees", testing::MakeLine(slanted)});
  testing::LineShape both;
  both.tilt_degrees = -4.0;
  both.slant_degrees = 15.0;
  both.origin_x = 1500000000;  // far from the origin as well
  both.origin_y = -1500000000;
  cases.push_back({"tilted, slanted, far from the origin", testing::MakeLine(both)});

  // Straight strokes drawn backwards between "w" strokes.
  TraceBase<Point> backwards = testing::MakeLine(testing::LineShape{});
  for (int s = 0; s < 3; ++s) {
    // x falls by 4 per point: the three strokes run from 1400 to 1324, from 1300 to 1224 and from
    // 1200 to 1124, all level at y 330.
    for (int i = 0; i < 20; ++i) backwards.PushBack(P(1400 - s * 100 - i * 4, 330));
    backwards.PushBackAttrib(1);
  }
  cases.push_back({"strokes drawn backwards", backwards});

  // Repeated points and empty strokes.
  TraceBase<Point> messy;
  for (const Point& p : testing::MakeLine(testing::LineShape{})) {
    // The entry is copied first and the extra one follows it directly. A repeated point thus stays
    // in its own stroke, and a second mark encloses no points.
    messy.PushBack(p);
    if (!TraceBase<Point>::IsAttrib(p) && p.x % 3 == 0) messy.PushBack(p);  // repeated
    if (TraceBase<Point>::IsAttrib(p)) messy.PushBack(Attrib(1));           // empty stroke
  }
  cases.push_back({"repeated points and empty strokes", messy});

  // Dots among the strokes.
  TraceBase<Point> dots = testing::MakeLine(testing::LineShape{});
  dots.PushBack(P(150, 200));
  dots.PushBackAttrib(1);
  cases.push_back({"a one-point stroke", dots});
  return cases;
}

TEST(PreprocessorChainTest, SyntheticLinesKeepTheInvariants) {
  for (const LineCase& c : SyntheticLines()) {
    for (int target : {0, 400}) {
      SCOPED_TRACE(std::string(c.aim) + (target == 0 ? ", histogram mode" : ", count mode"));
      const testing::ChainRun with_map = testing::RunChain(c.line, true, target);
      ASSERT_TRUE(with_map.has_backup);
      testing::ExpectChainInvariants(c.line, with_map, target);
      // The map only receives bookkeeping. A step that took another path through the ink when no
      // mapping is wanted would show up as a difference here.
      const testing::ChainRun without = testing::RunChain(c.line, false, target);
      EXPECT_EQ(Points(without.output), Points(with_map.output)) << "a map changes nothing in the ink";
    }
  }
}

TEST(PreprocessorChainTest, TiltAndSlantAreRemoved) {
  testing::LineShape tilted;
  tilted.tilt_degrees = 5.0;
  const testing::ChainRun level = testing::RunChain(testing::MakeLine(tilted), true);
  // A tilt of 5 degrees is a slope of about 0.087. The limit of 0.02 is a little over 1 degree, so
  // most of the tilt has to be gone.
  EXPECT_LT(std::fabs(testing::BaselineSlope(level.output)), 0.02);

  testing::LineShape slanted;
  slanted.slant_degrees = 20.0;
  const testing::ChainRun upright = testing::RunChain(testing::MakeLine(slanted), true);
  EXPECT_NE(upright.slant_angle, 0);
  EXPECT_LE(std::abs(upright.slant_angle), 35);
}

TEST(PreprocessorChainTest, BackwardsStrokesComeOutForwards) {
  const TraceBase<Point> line = SyntheticLines()[3].line;
  const testing::ChainRun run = testing::RunChain(line, true);
  const auto strokes = testing::StrokePoints(run.output);
  // The three appended strokes are the last of the 13, at indices 10 to 12. This count guards the
  // indexing below and shows that no stroke was lost or merged.
  ASSERT_EQ(strokes.size(), 13u);
  for (size_t s = 10; s < 13; ++s) {
    EXPECT_LT(strokes[s].front().x, strokes[s].back().x) << s;
  }
}

TEST(PreprocessorChainTest, ArbitraryTracesNeverCrash) {
  // Random entries: coordinates anywhere in the int range or near a corner,
  // attribute entries with any word, runs of equal points. Every step must
  // return (success or a failure code) and leave no point at kAttribMark.
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> any(INT32_MIN, INT32_MAX - 1);
  std::uniform_int_distribution<int> small(-300, 300);
  std::uniform_int_distribution<int> kind(0, 9);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    TraceBase<Point> t;
    const int n = std::uniform_int_distribution<int>(0, 120)(random);
    const bool wide = round % 3 == 0;
    Point last = P(0, 0);
    for (int i = 0; i < n; ++i) {
      const int k = kind(random);
      if (k == 0) {
        // Words from 0 to 7 include even ones, which lack the stroke-end bit, so some traces hold
        // marks that do not close a stroke.
        t.PushBack(Attrib(std::uniform_int_distribution<int>(0, 7)(random)));
      } else if (k == 1) {
        t.PushBack(Attrib(1));
      } else if (k == 2) {
        // The repeat may directly follow its original, or come after a mark and so repeat across
        // strokes. Before the first drawn point it is (0, 0).
        t.PushBack(last);
      } else {
        last = wide ? P(any(random), any(random)) : P(small(random), small(random));
        // Every seventh round puts its drawn points into one corner: x within 3 of INT32_MAX and y
        // at INT32_MIN + 5, a tiny box at extreme values.
        if (round % 7 == 0) last = P(INT32_MAX - 1 - static_cast<int>(random() % 3), INT32_MIN + 5);
        t.PushBack(last);
      }
    }
    for (int target : {0, 30}) {
      // Both modes start from their own copy, and t itself must stay as generated because its
      // point count is compared with the record at the end.
      TraceBase<Point> trace = t;
      DataMap map;
      Result resampled = kFailure;
      for (const std::string& name : testing::ChainNames()) {
        std::unique_ptr<Preprocessor> step = testing::CreatePreprocessor(name);
        auto* nts = dynamic_cast<NormalizeTimeSpace*>(step.get());
        if (nts != nullptr) nts->target_point_count_ = target;
        const Result r = step->Run(&trace, &map);
        // A failing step does not stop the chain: the next one runs on whatever trace it finds, as
        // these steps must cope with that too.
        EXPECT_TRUE(r == kSuccess || r == kFailure || r == kInvalidArgument) << name << " " << r;
        if (nts != nullptr) resampled = r;
      }
      // A trace rebuilt by the resampling (histogram mode always rebuilds)
      // holds points and plain stroke ends only, one per stroke, the last
      // entry closing the last stroke; no coordinate became a mark.
      if (target == 0 && resampled == kSuccess && preprocess::CountPoints(trace) > 0) {
        EXPECT_TRUE(TraceBase<Point>::IsAttrib(trace[trace.Size() - 1]));
        size_t marks = 0;
        for (size_t i = 0; i < trace.Size(); ++i) {
          if (!TraceBase<Point>::IsAttrib(trace[i])) continue;
          ++marks;
          EXPECT_EQ(trace[i].y, 1) << i;
        }
        EXPECT_EQ(marks, testing::StrokePoints(trace).size());
      }
      const auto* backup = map.FindModuleData<BackupTrace::DataType>("BackupTrace");
      ASSERT_NE(backup, nullptr);
      // The initial side of the mapping belongs to the generated trace and must not follow later
      // drops or resampling. This holds only while BackupTrace comes before any step that changes
      // the number of points.
      EXPECT_EQ(backup->mapper.InitialCount(), preprocess::CountPoints(t));
    }
  }
}

}  // namespace
}  // namespace varnel::hwr

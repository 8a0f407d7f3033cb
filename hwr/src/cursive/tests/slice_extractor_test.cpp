/*
 * Runs the whole slice extractor on drawn lines and on recorded handwriting, and checks the frames
 * together with the bookkeeping that ties them to the ink. A slice gives one frame, a cut inside a
 * stroke one more, and a gap between strokes four pen-up frames. The frame info then maps strokes
 * to frame ranges and frames to point ranges of the working trace, so the tests compare both sides
 * with counts taken from that trace. The last tests cover strokes that were dropped as late and a
 * classifier that fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hwr/src/cursive/delay_stroke/delay_stroke_classifier.h"
#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"
#include "hwr/src/cursive/tests/slice_test_util.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr::cursive {
namespace slice_extractor_test {
namespace {

using hwr::testing::Line;
using hwr::testing::Strokes;
using hwr::testing::Xy;
using Slice = ServicedExtractor<SliceFeatureExtractor>;

// Stands at both ends of a range that has nothing to point at: a pen-up frame without ink, or a
// stroke that was dropped.
constexpr uint64_t kNoFrame = std::numeric_limits<uint64_t>::max();

FeatureParam Param(const std::map<std::string, std::string>& options) {
  FeatureParam p;
  p.options = options;
  p.type = 1002;
  return p;
}

struct Output {
  Slice::Frames frames;
  FeatureInfo info;
};

// Extracts with a fresh extractor, so no state passes between tests. A failure is recorded with
// EXPECT, because ASSERT works only in functions returning void; the caller then still gets
// whatever output there is.
Output Extract(const TraceBase<Point>& t, const std::map<std::string, std::string>& options = {}) {
  Slice slice(Param(options));
  slice.SetLineServices(hwr::testing::DetectorServices());
  Output run;
  EXPECT_EQ(slice.Extract(t, &run.frames, &run.info), kSuccess);
  return run;
}

std::vector<std::pair<uint64_t, uint64_t>> Pairs(const MutableArray<TimeRange>& a) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const TimeRange& r : a) out.emplace_back(r.begin, r.end);
  return out;
}

// Counts points without the stroke and cut marks. Working ranges use this numbering, so they
// differ from plain indices into the trace after the first mark.
uint64_t CountPoints(const TraceBase<Point>& t) {
  uint64_t n = 0;
  for (const Point& p : t) n += TraceBase<Point>::IsAttrib(p) ? 0 : 1;
  return n;
}

TEST(SliceExtractorTest, Options) {
  struct Case {
    std::map<std::string, std::string> options;
    int hat_mode;
    int max_height;
  };
  // The hat option must match exactly: a capital letter or a trailing space falls back to mode 1.
  // The height is read as a leading integer, so "  -7x" gives -7 and text without digits gives 0,
  // while a missing option gives -1.
  const std::vector<Case> cases = {
      {{}, 1, -1},
      {{{"hat_feature", "bound_to_edge"}}, 2, -1},
      {{{"hat_feature", "Bound_to_edge"}}, 1, -1},
      {{{"hat_feature", "bound_to_edge "}}, 1, -1},
      {{{"max_height", "120"}}, 1, 120},
      {{{"max_height", "  -7x"}}, 1, -7},
      {{{"max_height", "tall"}}, 1, 0},
  };
  for (const Case& c : cases) {
    Slice slice(Param(c.options));
    slice.SetLineServices(hwr::testing::DetectorServices());
    EXPECT_EQ(slice.hat_mode(), c.hat_mode);
    EXPECT_EQ(slice.max_height(), c.max_height);
    EXPECT_EQ(slice.GetType(), 1002);
  }
}

TEST(SliceExtractorTest, OptionsOutliveTheSourceConfiguration) {
  auto* source = new FeatureParam(Param({{"hat_feature", "bound_to_edge"}}));
  Slice slice(*source);
  slice.SetLineServices(hwr::testing::DetectorServices());
  // Deleting the configuration before the extraction shows that the extractor does not read its
  // options through the caller's object later on.
  delete source;
  Slice::Frames frames;
  slice.Extract(Strokes({Line(0, 0, 0, 200, 20)}), &frames, nullptr);
  ASSERT_FALSE(frames.empty());
  // 24 values plus four hat records of 13 make 76, so the width alone proves that the edge mode is
  // still in force. The default mode has a single hat value after the 24, hence 25.
  EXPECT_EQ(frames[0].size(), 76u);
}

TEST(SliceExtractorTest, OneStrokeWithoutCut) {
  const Output run = Extract(Strokes({Line(0, 0, 0, 200, 20)}));
  ASSERT_EQ(run.frames.size(), 1u);
  ASSERT_EQ(run.frames[0].size(), 25u);
  // Value 13 holds the kind of frame: 1 for a slice, 2 for pen-up, 3 for a cut. Value 24 is the
  // hat value, 0 when no late stroke belongs to the slice.
  EXPECT_EQ(run.frames[0][13], 1.0f);
  EXPECT_EQ(run.frames[0][24], 0.0f);
  const uint64_t p = CountPoints(run.info.trace);
  // Stroke ranges count frames and working ranges count points, both with an exclusive end. The
  // single stroke therefore owns frame 0, and that frame covers all p points.
  EXPECT_EQ(Pairs(run.info.ranges), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}}));
  EXPECT_EQ(Pairs(run.info.working_ranges),
            (std::vector<std::pair<uint64_t, uint64_t>>{{0, p}}));
  EXPECT_EQ(run.info.pen_up, (std::vector<bool>{false}));
  EXPECT_EQ(run.info.stroke_index, (std::vector<int>{0}));
  EXPECT_EQ(run.info.core_band.first, 134);
  EXPECT_EQ(run.info.core_band.second, 214);
  EXPECT_FALSE(run.info.core_band_fallback);
  EXPECT_EQ(run.info.dist_per_point, std::floor(run.info.dist_per_point));
  EXPECT_GT(run.info.dist_per_point, 0.0);
  // Every input point maps onto the working trace.
  EXPECT_EQ(run.info.mapper.InitialCount(), 20u);
  EXPECT_EQ(run.info.mapper.CurrentCount(), p);
}

// Without line services the extractor runs the baseline detector itself,
// which maps the core band onto rows 134..214; a detector service that does
// nothing leaves the band at the ink's extent.
TEST(SliceExtractorTest, BandFromTheBuiltInDetectorOrTheInkExtent) {
  {
    Slice slice(Param({}));
    Slice::Frames frames;
    FeatureInfo info;
    ASSERT_EQ(slice.Extract(Strokes({Line(0, 0, 0, 200, 20)}), &frames, &info), kSuccess);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(info.core_band.first, 134);
    EXPECT_EQ(info.core_band.second, 214);
  }
  {
    Slice slice(Param({}));
    LineServices services;
    // This service returns without touching the copy or the band, so the height of 200 checked
    // below comes from the line's own extent from 0 to 200, not from the 80 rows of a detected
    // band.
    services.detect_baseline = [](const TraceBase<Point>&, TraceBase<Point>*, Pair<int, int>*) {};
    slice.SetLineServices(services);
    Slice::Frames frames;
    FeatureInfo info;
    ASSERT_EQ(slice.Extract(Strokes({Line(0, 0, 0, 200, 20)}), &frames, &info), kSuccess);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(int64_t{info.core_band.second} - info.core_band.first, 200);
    EXPECT_FALSE(info.core_band_fallback);
  }
}

TEST(SliceExtractorTest, TwoStrokesGetFourPenUpFrames) {
  const Output run = Extract(Strokes({Line(0, 0, 0, 200, 20), Line(150, 0, 150, 200, 20)}));
  ASSERT_EQ(run.frames.size(), 6u);
  // One slice, four pen-up frames for the gap, one slice.
  const float kinds[] = {1, 2, 2, 2, 2, 1};
  for (size_t i = 0; i < 6; ++i) {
    ASSERT_EQ(run.frames[i].size(), 25u);
    EXPECT_EQ(run.frames[i][13], kinds[i]) << i;
  }
  // A pen-up frame has no ink to describe, so values 3 to 12 and everything from 16 on, the hat
  // value included, must be zero.
  for (size_t i = 1; i <= 4; ++i) {
    for (size_t k = 3; k <= 12; ++k) EXPECT_EQ(run.frames[i][k], 0.0f);
    for (size_t k = 16; k <= 24; ++k) EXPECT_EQ(run.frames[i][k], 0.0f);
  }
  // First-to-last and last-to-first joins of two parallel strokes: the
  // second and third pen-up frames are mirror images in length.
  EXPECT_GT(run.frames[1][0], 0.0f);
  const Slice::Ranges slices(run.info.trace, 3);
  ASSERT_EQ(slices.Size(), 2u);
  const uint64_t p0 = slices[0].Size();
  const uint64_t p1 = slices[1].Size();
  // The pen-up frames 1 to 4 belong to neither stroke, which leaves a hole between the two ranges.
  EXPECT_EQ(Pairs(run.info.ranges),
            (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}, {5, 6}}));
  EXPECT_EQ(Pairs(run.info.working_ranges),
            (std::vector<std::pair<uint64_t, uint64_t>>{{0, p0},
                                                       {kNoFrame, kNoFrame},
                                                       {kNoFrame, kNoFrame},
                                                       {kNoFrame, kNoFrame},
                                                       {kNoFrame, kNoFrame},
                                                       {p0, p0 + p1}}));
  EXPECT_EQ(run.info.pen_up, (std::vector<bool>{false, true, true, true, true, false}));
  EXPECT_EQ(run.info.stroke_index, (std::vector<int>{0, 1}));
}

TEST(SliceExtractorTest, OneCutGivesACutFrame) {
  std::vector<Xy> vee = Line(0, 0, 60, 200, 20);
  const std::vector<Xy> up = Line(60, 200, 120, 0, 20);
  // Skips the first point of the upward line, which equals the last point of the downward one;
  // otherwise the turning point would stand in the stroke twice.
  vee.insert(vee.end(), up.begin() + 1, up.end());
  const Output run = Extract(Strokes({vee}));
  ASSERT_EQ(run.frames.size(), 3u);
  EXPECT_EQ(run.frames[0][13], 1.0f);
  EXPECT_EQ(run.frames[1][13], 3.0f);
  EXPECT_EQ(run.frames[2][13], 1.0f);
  const Slice::Ranges slices(run.info.trace, 3);
  ASSERT_EQ(slices.Size(), 2u);
  const uint64_t a = slices[0].Size();
  const uint64_t b = slices[1].Size();
  // A cut does not end the stroke, so slice, cut and slice all lie in one range of three frames.
  EXPECT_EQ(Pairs(run.info.ranges), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}}));
  // The cut frame has no points of its own and repeats the range of the slice before it. Unlike a
  // pen-up frame it is therefore never without ink, and its pen-up flag stays false.
  EXPECT_EQ(Pairs(run.info.working_ranges),
            (std::vector<std::pair<uint64_t, uint64_t>>{{0, a}, {0, a}, {a, a + b}}));
  EXPECT_EQ(run.info.pen_up, (std::vector<bool>{false, false, false}));
  // The first slice runs down (positive y spectrum start), the second up.
  EXPECT_GT(run.frames[0][15], 0.0f);
  EXPECT_LT(run.frames[2][15], 0.0f);
}

TEST(SliceExtractorTest, EdgeModeFramesCarryFourRecords) {
  const Output run = Extract(Strokes({Line(0, 0, 0, 200, 20), Line(150, 0, 150, 200, 20)}),
                          {{"hat_feature", "bound_to_edge"}});
  ASSERT_EQ(run.frames.size(), 6u);
  for (const auto& frame : run.frames) {
    ASSERT_EQ(frame.size(), 76u);
    // With no late stroke all four records are filled with -1, whereas the single hat value of the
    // other mode is 0 in that case.
    for (size_t k = 24; k < 76; ++k) EXPECT_EQ(frame[k], -1.0f);
  }
}

TEST(SliceExtractorTest, TrailingPointRunCountsAsAStroke) {
  TraceBase<Point> t = Strokes({Line(0, 0, 0, 200, 20)});
  // These points are appended without a closing mark. The extractor must still treat them as a
  // second stroke, and the last check shows that its working trace ends in a mark.
  for (const Xy& p : Line(150, 0, 150, 200, 20)) t.PushBack(hwr::testing::P(p.first, p.second));
  const Output run = Extract(t);
  EXPECT_EQ(run.frames.size(), 6u);
  EXPECT_EQ(run.info.stroke_index, (std::vector<int>{0, 1}));
  EXPECT_TRUE(TraceBase<Point>::IsAttrib(run.info.trace[run.info.trace.Size() - 1]));
}

TEST(SliceExtractorTest, EmptyInputGivesNoFrames) {
  const Output run = Extract(TraceBase<Point>());
  EXPECT_TRUE(run.frames.empty());
  EXPECT_TRUE(run.info.stroke_index.empty());
}

TEST(SliceExtractorTest, MaxHeightBoundsTheWorkingCopy) {
  // The band detection rescales the copy anyway, so a height bound of the
  // copy leaves a tall and a short line with frames of the same shape.
  const TraceBase<Point> t = Strokes({Line(0, 0, 0, 2000, 50)});
  // The line is 2000 units high against a bound of 100. The check covers the number and width of
  // the frames, not their values.
  const Output bounded = Extract(t, {{"max_height", "100"}});
  ASSERT_EQ(bounded.frames.size(), 1u);
  EXPECT_EQ(bounded.frames[0].size(), 25u);
}

// Real handwriting ----------------------------------------------------------

std::vector<hwr::testing::UnipenSample> Samples() {
  // A file that cannot be read is recorded as a failure, but the remaining files are still tried;
  // the caller stops only if no sample was read at all.
  hwr::testing::UnipenReader reader(hwr::testing::UnipenRoot());
  std::vector<hwr::testing::UnipenSample> samples;
  std::string error;
  EXPECT_TRUE(reader.Read("data/8/apc/apc25/app2550.dat", &samples, &error)) << error;
  EXPECT_TRUE(reader.Read("data/8/apc/apc18/app1816.dat", &samples, &error)) << error;
  for (const char* words : {"data/6/apc/apc25/app2550.dat", "data/6/apc/apc18/app1816.dat",
                            "data/6/apc/apc22/app2245.dat"}) {
    EXPECT_TRUE(reader.Read(words, &samples, &error)) << error;
  }
  return samples;
}

TraceBase<Point> Moved(const TraceBase<Point>& t, int dx, int dy) {
  TraceBase<Point> out = t;
  for (Point& p : out) {
    // Marks keep their coordinates, because x is what identifies a mark and y tells its kind.
    // Shifting them would turn stroke ends into ordinary points.
    if (TraceBase<Point>::IsAttrib(p)) continue;
    p.x += dx;
    p.y += dy;
  }
  return out;
}

TEST(SliceExtractorTest, RealHandwriting) {
  const std::vector<hwr::testing::UnipenSample> samples = Samples();
  ASSERT_FALSE(samples.empty());
  size_t checked = 0;
  for (const char* hat : {"value", "bound_to_edge"}) {
    const size_t width = std::string(hat) == "bound_to_edge" ? 76 : 25;
    // One extractor serves all samples of a mode, so anything left over from an earlier call would
    // show up in the later ones. The value "value" is not the edge keyword and selects the single
    // hat value.
    Slice slice(Param({{"hat_feature", hat}}));
    slice.SetLineServices(hwr::testing::DetectorServices());
    for (size_t s = 0; s < samples.size() && s < 40; ++s) {
      const TraceBase<Point>& t = samples[s].trace;
      // Traces with fewer than two points are left out, and the count of checked samples at the
      // end makes sure that the loop did not skip nearly everything.
      if (CountPoints(t) < 2) continue;
      SCOPED_TRACE(samples[s].label);
      Slice::Frames frames;
      FeatureInfo info;
      ASSERT_EQ(slice.Extract(t, &frames, &info), kSuccess);
      ASSERT_FALSE(frames.empty());
      for (const auto& frame : frames) {
        ASSERT_EQ(frame.size(), width);
        for (float v : frame) ASSERT_TRUE(std::isfinite(v));
      }
      // One working range and pen-up flag per frame; stroke ranges cover
      // their frames in order and end inside the frame list.
      ASSERT_EQ(info.working_ranges.Size(), frames.size());
      ASSERT_EQ(info.pen_up.size(), frames.size());
      const uint64_t points = CountPoints(info.trace);
      for (size_t f = 0; f < frames.size(); ++f) {
        const TimeRange& r = info.working_ranges[f];
        // Three signs of a pen-up frame must agree for each frame: the flag, the missing point
        // range and kind 2. Comparing the float exactly works because the kinds are small whole
        // numbers.
        EXPECT_EQ(info.pen_up[f], r.begin == kNoFrame);
        EXPECT_EQ(frames[f][13] == 2.0f, info.pen_up[f]);
        if (r.begin != kNoFrame) {
          EXPECT_LT(r.begin, r.end);
          EXPECT_LE(r.end, points);
        }
      }
      ASSERT_EQ(info.ranges.Size(), info.stroke_index.size());
      uint64_t previous_end = 0;
      for (const TimeRange& r : info.ranges) {
        EXPECT_LE(previous_end, r.begin);
        // This also rejects a stroke without frames, since both ends of its range would be equal.
        // No classifier is set here, so every stroke is expected to keep its frames.
        EXPECT_LT(r.begin, r.end);
        EXPECT_LE(r.end, frames.size());
        previous_end = r.end;
      }
      EXPECT_EQ(info.mapper.CurrentCount(), points);
      // Moving the ink changes nothing: the copy is moved to the origin first.
      Slice::Frames moved;
      ASSERT_EQ(slice.Extract(Moved(t, 5000, -3000), &moved, nullptr), kSuccess);
      // Exact float equality is intended: the shift is a whole number of units, so after the move
      // to the origin both runs work on the same coordinates.
      EXPECT_EQ(moved, frames);
      ++checked;
    }
  }
  // Counts both hat modes together.
  EXPECT_GT(checked, 10u);
}

}  // namespace
}  // namespace slice_extractor_test
}  // namespace varnel::hwr::cursive

namespace varnel::hwr::cursive {
namespace slice_extractor_test {
namespace {

TEST(SliceExtractorTest, LateStrokeHasNoFrameRange) {
  // Strokes 0 and 2 remain (stroke 2 cut once); stroke 1 was late and is gone.
  TraceBase<Point> w;
  for (const Xy& p : Line(0, 0, 0, 80, 9)) w.PushBack(hwr::testing::P(p.first, p.second));
  w.PushBack(hwr::testing::Attrib(1));
  for (const Xy& p : Line(100, 0, 100, 80, 9)) w.PushBack(hwr::testing::P(p.first, p.second));
  w.PushBack(hwr::testing::Attrib(2));
  for (const Xy& p : Line(102, 78, 110, 0, 9)) w.PushBack(hwr::testing::P(p.first, p.second));
  w.PushBack(hwr::testing::Attrib(1));
  const Slice::Ranges slices(w, 3);
  MutableArray<TimeRange> ranges;
  // The labels describe the three original strokes, while the slices come from the two that
  // remain. Stroke 0 takes frame 0, the late one adds no frames and no gap, and stroke 2 starts
  // after four pen-up frames at 1 + 4 = 5 and takes slice, cut and slice up to 8.
  Slice::GetStrokeTimeRanges(slices, {0, 1, 0}, &ranges);
  EXPECT_EQ(Pairs(ranges), (std::vector<std::pair<uint64_t, uint64_t>>{
                               {0, 1}, {kNoFrame, kNoFrame}, {5, 8}}));
  MutableArray<TimeRange> working;
  std::vector<bool> pen_up;
  Slice::GetFrameRanges(w, &working, &pen_up);
  // Each slice has nine points, so the points run 0 to 9, 9 to 18 and 18 to 27. The repeated range
  // is the cut frame of the last stroke.
  EXPECT_EQ(Pairs(working), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 9},
                                                                        {kNoFrame, kNoFrame},
                                                                        {kNoFrame, kNoFrame},
                                                                        {kNoFrame, kNoFrame},
                                                                        {kNoFrame, kNoFrame},
                                                                        {9, 18},
                                                                        {9, 18},
                                                                        {18, 27}}));
  EXPECT_EQ(pen_up, (std::vector<bool>{false, true, true, true, true, false, false, false}));
}

TEST(SliceExtractorTest, FailedClassifierCountsAsNone) {
  // The holder without a loaded model fails; every stroke then stays.
  DelayStrokeClassifier classifier;
  // The classifier is a local object declared before the extractor, so it is destroyed after it
  // and the pointer set below stays valid throughout.
  Slice slice(Param({}));
  slice.SetLineServices(hwr::testing::DetectorServices());
  slice.SetDelayStrokeClassifier(&classifier);
  Slice::Frames frames;
  FeatureInfo info;
  ASSERT_EQ(slice.Extract(Strokes({Line(0, 0, 0, 200, 20), {{2, -30}, {4, -28}}}), &frames, &info),
            kSuccess);
  // One slice for the line, four pen-up frames and one slice for the short stroke above it. Had
  // that stroke been taken as late, a single frame would remain.
  EXPECT_EQ(frames.size(), 6u);
  EXPECT_EQ(info.ranges.Size(), 2u);
  slice.SetDelayStrokeClassifier(nullptr);
}

}  // namespace
}  // namespace slice_extractor_test
}  // namespace varnel::hwr::cursive

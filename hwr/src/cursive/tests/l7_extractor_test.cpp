/*
 * Runs the L7 handwriting features end to end: an extractor is built from string options, given
 * line services, and asked to turn a trace into frames plus a FeatureInfo record. The options pick
 * version 1 or 2 behind the owner, and the tests pin down how the two treat edges, stroke
 * connections, a missing record and short lines. Where services are used, SetLineServices comes
 * before Extract; cases without it exercise the extractor's own routines. Synthetic waves give
 * exact expectations, while real handwriting is held to general properties such as finite values
 * and independence of position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/cursive/features/l7/l7_feature_extractor.h"
#include "hwr/src/cursive/tests/slice_test_util.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr::cursive {
namespace l7_extractor_test {
namespace {

using hwr::testing::Line;
using hwr::testing::P;
using hwr::testing::Strokes;
using hwr::testing::Xy;
using Options = std::map<std::string, std::string>;
using Frames = std::vector<std::vector<float>>;

// Largest 64-bit value, expected as the begin of a working range when the frame belongs to a
// connection and so to no input point.
constexpr uint64_t kNoFrame = std::numeric_limits<uint64_t>::max();

// Leaves the version to the options: a map without "version" gives the version 1 implementation,
// so tests of version 2 have to name it.
FeatureParam Param(const Options& options) {
  FeatureParam p;
  p.options = options;
  p.type = 1004;
  return p;
}

// A long wavy single stroke.
std::vector<Xy> Wave(int x0, int points) {
  std::vector<Xy> xy;
  for (int i = 0; i < points; ++i) {
    xy.emplace_back(x0 + i * 6, 100 + static_cast<int>(40 * std::sin(i * 0.3)));
  }
  return xy;
}

TEST(L7ExtractorTest, VersionSelection) {
  struct Case {
    const char* text;  // nullptr: key absent
    int version;       // 0: none
  };
  // The version is read as a leading whole number: " 1" and "1.9" give 1 and "02" gives 2. An
  // absent key falls back to version 1, but a key that is present and empty or not a number does
  // not; it selects nothing, just like "0" and "3".
  const Case cases[] = {{nullptr, 1}, {"1", 1}, {" 1", 1}, {"1.9", 1}, {"2", 2}, {"02", 2},
                        {"3", 0},     {"0", 0}, {"", 0},   {"two", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "absent" : c.text);
    Options options;
    if (c.text != nullptr) options["version"] = c.text;
    // The capture has to exist before the extractor, because the error for an unknown version is
    // logged while the extractor is being set up.
    varnel::testing::HwrLogCapture log;
    ServicedExtractor<L7FeatureExtractor> owner(Param(options));
    // Services are set before the implementation is looked at, so this call also has to cope with
    // an owner whose version selected nothing.
    owner.SetLineServices(hwr::testing::DetectorServices());
    EXPECT_EQ(owner.GetType(), 1004);
    const FeatureExtractor* impl = owner.implementation();
    switch (c.version) {
      case 1:
        EXPECT_NE(dynamic_cast<const L7FeatureExtractorV1*>(impl), nullptr);
        break;
      case 2:
        EXPECT_NE(dynamic_cast<const L7FeatureExtractorV2*>(impl), nullptr);
        break;
      default: {
        EXPECT_EQ(impl, nullptr);
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("Error Initialize L7 Feature Extractor\n"), std::string::npos);
        // Frames start with one stale entry so the test can tell that a failed Extract empties the
        // output rather than leaving it alone.
        Frames frames = {{1.0f}};
        FeatureInfo info;
        EXPECT_EQ(owner.Extract(Strokes({Wave(0, 40)}), &frames, &info), kFailure);
        EXPECT_TRUE(frames.empty());
        // Passing the classifier on must be harmless when there is no implementation to receive
        // it; returning from the call is the whole check.
        owner.SetDelayStrokeClassifier(nullptr);
      }
    }
  }
}

TEST(L7ExtractorTest, OptionReading) {
  struct Case {
    Options options;
    unsigned long dimension;
    bool crop;
    std::string module;
  };
  // Six values are the default: two for the first derivative, two for its unit vector, one for
  // curvature and one flag. Turning off the first three groups leaves 6 - 2 - 2 - 1 = 1, and
  // turning on the normalized second derivative gives 6 + 2 = 8. Flags compare with the exact text
  // "true", so "TRUE" does not disable curvature, "yes" switches cropping off, and "1" enables the
  // second derivative by failing to disable it.
  const std::vector<Case> cases = {
      {{}, 6, true, "extremum"},
      {{{"crop_edge", "false"}}, 6, false, "extremum"},
      {{{"crop_edge", "yes"}}, 6, false, "extremum"},
      {{{"crop_edge", "true"}}, 6, true, "extremum"},
      {{{"disable_curvature", "TRUE"}}, 6, true, "extremum"},
      {{{"disable_curvature", "true"}}, 5, true, "extremum"},
      {{{"disable_normalized_second_derivate", "false"}}, 8, true, "extremum"},
      {{{"disable_normalized_second_derivate", "1"}}, 8, true, "extremum"},
      {{{"disable_first_derivate", "true"},
        {"disable_normalized_first_derivate", "true"},
        {"disable_curvature", "true"}},
       1, true, "extremum"},
      {{{"baseline_module", ""}}, 6, true, "extremum"},
      {{{"baseline_module", "Extremum"}}, 6, true, "Extremum"},
  };
  for (const Case& c : cases) {
    L7FeatureExtractorV2 v2(Param(c.options));
    EXPECT_EQ(v2.dimension(), c.dimension);
    EXPECT_EQ(v2.crop(), c.crop);
    // An empty module name falls back to "extremum", while other text is kept as written,
    // including its capital letter.
    EXPECT_EQ(v2.baseline_module(), c.module);
  }
  // Number options in version 1 take the leading whole part: "2.5" becomes 2 and "x" becomes 0,
  // with no fallback to a default.
  L7FeatureExtractorV1 v1(Param({{"radius", "2.5"}, {"normalize_length_rate", "x"}}));
  EXPECT_EQ(v1.radius(), 2);
  EXPECT_EQ(v1.length_rate(), 0);
  EXPECT_EQ(v1.GetType(), 1004);
}

TEST(L7ExtractorTest, Version1Frames) {
  ServicedExtractor<L7FeatureExtractor> l7(Param({}));
  l7.SetLineServices(hwr::testing::DetectorServices());
  Frames frames;
  FeatureInfo info;
  ASSERT_EQ(l7.Extract(Strokes({Wave(0, 60)}), &frames, &info), kSuccess);
  const size_t n = frames.size();
  // More than four frames are needed so that the two at the front and the two at the back, checked
  // below, are different frames and n - 2 cannot wrap around.
  ASSERT_GT(n, 4u);
  for (const auto& f : frames) {
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[5], 0.0f);  // ink
  }
  // The derivative window reaches two positions to both sides, so the outer two frames at either
  // end have no full window and keep zeros in the five derived values. Version 1 leaves these
  // frames in the output.
  for (size_t t : {size_t{0}, size_t{1}, n - 2, n - 1}) {
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(frames[t][k], 0.0f) << t;
  }
  EXPECT_EQ(info.stroke_index, (std::vector<int>{0}));
  ASSERT_EQ(info.ranges.Size(), 1u);
  EXPECT_EQ(info.ranges[0].begin, 0u);
  EXPECT_EQ(info.ranges[0].end, n);
  // There is one working range per frame, whereas the mapper's initial count stays at the 60
  // points that were passed in, without the stroke's end mark.
  EXPECT_EQ(info.working_ranges.Size(), n);
  EXPECT_EQ(info.mapper.CurrentCount(), n);
  EXPECT_EQ(info.mapper.InitialCount(), 60u);
  EXPECT_TRUE(info.trace.Empty());
  EXPECT_EQ(info.dist_per_point, 0.0);
  EXPECT_EQ(info.core_band.first, 0);

  // Dropping the second derivative removes two of the six values, leaving frames of width 4, but
  // the number of frames must not change.
  ServicedExtractor<L7FeatureExtractor> narrow(Param({{"disable_second_derivate", "true"}}));
  narrow.SetLineServices(hwr::testing::DetectorServices());
  ASSERT_EQ(narrow.Extract(Strokes({Wave(0, 60)}), &frames, &info), kSuccess);
  ASSERT_EQ(frames.size(), n);
  for (const auto& f : frames) EXPECT_EQ(f.size(), 4u);
}

// Core-band scaling levels the line with the skew correction, which shrinks
// ink wider than 1000 units and drops the points that then coincide: the
// record's point map follows it, from the input's points to the frames.
TEST(L7ExtractorTest, Version1CoreBandPointMapFollowsTheSkewCorrection) {
  // The line runs from x = 0 to 2999 with neighbours one unit apart, so shrinking it to about a
  // third makes many points fall on the same place.
  std::vector<Xy> dense;
  for (int i = 0; i < 3000; ++i) {
    dense.emplace_back(i, 400 + static_cast<int>(120 * std::sin(i * 0.01)));
  }
  L7FeatureExtractor l7(Param({{"baseline_module", "core"}}));
  Frames frames;
  FeatureInfo info;
  ASSERT_EQ(l7.Extract(Strokes({dense}), &frames, &info), kSuccess);
  ASSERT_FALSE(frames.empty());
  // Both ends of the map are pinned: it starts from the 3000 raw points, not from the reduced
  // line, and ends at the frame count.
  EXPECT_EQ(info.mapper.InitialCount(), dense.size());
  EXPECT_EQ(info.mapper.CurrentCount(), frames.size());
  // Every surviving input point maps to a frame, in order.
  unsigned long previous = 0;
  size_t mapped = 0;
  for (unsigned long v : info.mapper.InitialToCurrent()) {
    // Dropped points have no frame and are skipped. Equal neighbours are allowed by the order
    // check below, since several input points may share one frame.
    if (v == TraceMapper::kNone) continue;
    ASSERT_LT(v, frames.size());
    ASSERT_GE(v, previous);
    previous = v;
    ++mapped;
  }
  // Without this check a map that had lost all its points would pass the loop above.
  EXPECT_GT(mapped, 0u);
}

TEST(L7ExtractorTest, LineServicesReachTheImplementation) {
  for (const char* version : {"1", "2"}) {
    SCOPED_TRACE(version);
    // Core-band mode: skew correction and the core band come from the
    // services set on the owner.
    {
      ServicedExtractor<L7FeatureExtractor> l7(Param({{"version", version}, {"baseline_module", "core"}}));
      // The stubs count their calls, and exactly one of each is expected: the owner must hand its
      // services to whichever version it holds, and neither step may run twice.
      int skew_calls = 0;
      int band_calls = 0;
      LineServices services;
      // This stub leaves the trace as it is, so the frames that follow depend on the band from the
      // next stub and not on a real correction.
      services.correct_skew = [&](TraceBase<Point>*) { ++skew_calls; };
      services.get_core_band = [&](const TraceBase<Point>&, int, Pair<int, int>* band) {
        ++band_calls;
        *band = Pair<int, int>{120, 160};
      };
      l7.SetLineServices(services);
      Frames frames;
      FeatureInfo info;
      ASSERT_EQ(l7.Extract(Strokes({Wave(0, 60)}), &frames, &info), kSuccess);
      EXPECT_EQ(skew_calls, 1);
      EXPECT_EQ(band_calls, 1);
      EXPECT_FALSE(frames.empty());
    }
    // Without services the core band is the engine's own routine.
    {
      ServicedExtractor<L7FeatureExtractor> l7(Param({{"version", version}, {"baseline_module", "core"}}));
      Frames frames;
      FeatureInfo info;
      ASSERT_EQ(l7.Extract(Strokes({Wave(0, 60)}), &frames, &info), kSuccess);
      EXPECT_FALSE(frames.empty());
    }
    // Extremum mode without services: the extractor runs the baseline
    // detector itself, and both versions give finite frames.
    {
      ServicedExtractor<L7FeatureExtractor> l7(Param({{"version", version}}));
      Frames frames;
      FeatureInfo info;
      ASSERT_EQ(l7.Extract(Strokes({Wave(0, 60)}), &frames, &info), kSuccess);
      ASSERT_FALSE(frames.empty());
      for (const auto& f : frames) {
        for (float v : f) EXPECT_TRUE(std::isfinite(v));
      }
    }
  }
}

TEST(L7ExtractorTest, Version1Failures) {
  ServicedExtractor<L7FeatureExtractor> l7(Param({}));
  l7.SetLineServices(hwr::testing::DetectorServices());
  Frames frames = {{1.0f}};
  // Version 1 treats a null record as a failure and clears the frames, whatever they held before.
  EXPECT_EQ(l7.Extract(Strokes({Wave(0, 60)}), &frames, nullptr), kFailure);
  EXPECT_TRUE(frames.empty());
  FeatureInfo info;
  // A short tick resamples to a handful of points.
  ServicedExtractor<L7FeatureExtractor> wide(Param({{"radius", "40"}}));
  wide.SetLineServices(hwr::testing::DetectorServices());
  // A radius of 40 spans 81 positions, 40 to either side of the centre. Version 1 answers this
  // wave with a failure, whereas version 2 reports success with no frames when cropping leaves
  // nothing.
  EXPECT_EQ(wide.Extract(Strokes({Wave(0, 60)}), &frames, &info), kFailure);
  EXPECT_TRUE(frames.empty());
}

TEST(L7ExtractorTest, Version1TwoStrokesAreJoinedByAVirtualStroke) {
  ServicedExtractor<L7FeatureExtractor> l7(Param({}));
  l7.SetLineServices(hwr::testing::DetectorServices());
  Frames frames;
  FeatureInfo info;
  ASSERT_EQ(l7.Extract(Strokes({Wave(0, 40), Wave(400, 40)}), &frames, &info), kSuccess);
  ASSERT_EQ(info.ranges.Size(), 2u);
  ASSERT_EQ(info.working_ranges.Size(), frames.size());
  const TimeRange a = info.ranges[0];
  const TimeRange b = info.ranges[1];
  EXPECT_EQ(a.begin, 0u);
  EXPECT_EQ(b.end, frames.size());
  EXPECT_LT(a.end, b.begin);  // a connection lies between them
  for (uint64_t t = 0; t < frames.size(); ++t) {
    // Ranges are half open, so the connection covers a.end up to but not including b.begin. The
    // same positions must carry flag 1 in the frame and have no input point in the working range.
    const bool virtual_point = t >= a.end && t < b.begin;
    EXPECT_EQ(frames[t][5], virtual_point ? 1.0f : 0.0f) << t;
    EXPECT_EQ(info.working_ranges[t].begin == kNoFrame, virtual_point) << t;
  }
  EXPECT_EQ(info.stroke_index, (std::vector<int>{0, 1}));
}

TEST(L7ExtractorTest, Version2Frames) {
  const TraceBase<Point> line = Strokes({Wave(0, 60)});
  Frames uncropped;
  FeatureInfo info;
  // Cropping is switched off here to get the full sequence, which then serves as the reference for
  // the cropped run on the same line.
  ServicedExtractor<L7FeatureExtractor> whole(Param({{"version", "2"}, {"crop_edge", "false"}}));
  whole.SetLineServices(hwr::testing::DetectorServices());
  ASSERT_EQ(whole.Extract(line, &uncropped, &info), kSuccess);
  const size_t n = uncropped.size();
  ASSERT_GT(n, 4u);
  EXPECT_EQ(uncropped[0][0], 0.0f);
  EXPECT_EQ(uncropped[n - 1][0], 0.0f);

  Frames cropped;
  ServicedExtractor<L7FeatureExtractor> l7(Param({{"version", "2"}}));
  l7.SetLineServices(hwr::testing::DetectorServices());
  ASSERT_EQ(l7.Extract(line, &cropped, &info), kSuccess);
  ASSERT_EQ(cropped.size(), n - 4);
  // Cropping removes two frames from the front and two from the back without recomputing any
  // values, so cropped frame 0 equals full frame 2.
  for (size_t t = 0; t < cropped.size(); ++t) EXPECT_EQ(cropped[t], uncropped[t + 2]);
  // The same record was filled by the uncropped run before, so these counts also show that the
  // second Extract replaced it and that map and ranges follow the cropped numbering.
  EXPECT_EQ(info.mapper.CurrentCount(), n - 4);
  ASSERT_EQ(info.ranges.Size(), 1u);
  EXPECT_EQ(info.ranges[0].end, n - 4);

  struct Case {
    Options options;
    size_t width;
  };
  const std::vector<Case> cases = {
      {{{"disable_first_derivate", "true"},
        {"disable_normalized_first_derivate", "true"},
        {"disable_curvature", "true"}},
       1},
      {{{"disable_normalized_second_derivate", "false"}}, 8},
  };
  for (const Case& c : cases) {
    Options options = c.options;
    options["version"] = "2";
    ServicedExtractor<L7FeatureExtractor> e(Param(options));
    e.SetLineServices(hwr::testing::DetectorServices());
    Frames frames;
    ASSERT_EQ(e.Extract(line, &frames, &info), kSuccess);
    ASSERT_EQ(frames.size(), n - 4);
    for (const auto& f : frames) ASSERT_EQ(f.size(), c.width);
    // The two second-derivative values sit at indices 4 and 5, which moves curvature from index 4
    // to 6, while indices 0 to 3 keep their meaning. Code that reads a frame by fixed index
    // depends on this order.
    if (c.width == 8) {
      for (size_t t = 0; t < frames.size(); ++t) {
        EXPECT_EQ(frames[t][0], cropped[t][0]);
        EXPECT_EQ(frames[t][3], cropped[t][3]);
        EXPECT_EQ(frames[t][6], cropped[t][4]);  // K after U2
      }
    }
  }
}

TEST(L7ExtractorTest, Version2FixedLength) {
  const TraceBase<Point> line = Strokes({Wave(0, 30), Wave(300, 30)});
  for (const char* crop : {"true", "false"}) {
    ServicedExtractor<L7FeatureExtractor> l7(Param({{"version", "2"}, {"normalize_size", "50"}, {"crop_edge", crop}}));
    l7.SetLineServices(hwr::testing::DetectorServices());
    Frames frames;
    FeatureInfo info;
    ASSERT_EQ(l7.Extract(line, &frames, &info), kSuccess);
    // The requested 50 frames are counted after cropping. With cropping on, four extra positions
    // are consumed at the ends; with it off they stay, giving 50 + 2 + 2 = 54.
    EXPECT_EQ(frames.size(), std::string(crop) == "true" ? 50u : 54u);
    for (const auto& f : frames) ASSERT_EQ(f.size(), 6u);
  }
  // Nothing to resample: 50 frames of zeros.
  ServicedExtractor<L7FeatureExtractor> l7(Param({{"version", "2"}, {"normalize_size", "50"}}));
  l7.SetLineServices(hwr::testing::DetectorServices());
  Frames frames;
  FeatureInfo info;
  // A single point has no length to resample along, yet the call succeeds and still keeps its
  // promise of a fixed frame count.
  ASSERT_EQ(l7.Extract(Strokes({{{5, 5}}}), &frames, &info), kSuccess);
  ASSERT_EQ(frames.size(), 50u);
  for (const auto& f : frames) EXPECT_EQ(f, std::vector<float>(6, 0.0f));
}

TEST(L7ExtractorTest, Version2WithoutPreparation) {
  ServicedExtractor<L7FeatureExtractor> l7(Param({{"version", "2"}, {"disable_trace_normalize", "true"}}));
  l7.SetLineServices(hwr::testing::DetectorServices());
  Frames frames;
  FeatureInfo info;
  // With preparation disabled the points go in as they are, 5 + 6 of them, and no connection is
  // added between the strokes. The last value of a frame then marks the end of a stroke instead of
  // a virtual point.
  const TraceBase<Point> t = Strokes({Line(0, 0, 40, 40, 5), Line(100, 0, 150, 50, 6)});
  ASSERT_EQ(l7.Extract(t, &frames, &info), kSuccess);
  ASSERT_EQ(frames.size(), 7u);  // 11 points less 2 x 2
  // The fifth point (position 4) ends stroke 0: frame 2 after cropping.
  for (size_t f = 0; f < frames.size(); ++f) EXPECT_EQ(frames[f][5], f == 2 ? 1.0f : 0.0f) << f;
  // No resampling took place, so the point map of the record stays empty in this mode.
  EXPECT_EQ(info.mapper.CurrentCount(), 0u);
}

TEST(L7ExtractorTest, Version2RecordAndShortLines) {
  ServicedExtractor<L7FeatureExtractor> needs_record(Param({{"version", "2"}}));
  needs_record.SetLineServices(hwr::testing::DetectorServices());
  Frames frames = {{2.0f}};
  EXPECT_EQ(needs_record.Extract(Strokes({Wave(0, 40)}), &frames, nullptr), kFailure);
  EXPECT_TRUE(frames.empty());

  ServicedExtractor<L7FeatureExtractor> no_record(Param({{"version", "2"}, {"disable_byproduct", "true"}}));
  no_record.SetLineServices(hwr::testing::DetectorServices());
  // With "disable_byproduct" there is no record to fill, and a null one is accepted.
  ASSERT_EQ(no_record.Extract(Strokes({Wave(0, 40)}), &frames, nullptr), kSuccess);
  EXPECT_FALSE(frames.empty());

  ServicedExtractor<L7FeatureExtractor> raw(Param({{"version", "2"}, {"disable_trace_normalize", "true"}}));
  raw.SetLineServices(hwr::testing::DetectorServices());
  FeatureInfo info;
  // Four raw points are used up completely by cropping two at either end. This counts as success
  // with no frames, so callers must test for empty frames as well as the status.
  ASSERT_EQ(raw.Extract(Strokes({{{0, 0}, {5, 5}, {9, 9}, {12, 30}}}), &frames, &info), kSuccess);
  EXPECT_TRUE(frames.empty());
}

TEST(L7ExtractorTest, Version2SpaceNormalisation) {
  ServicedExtractor<L7FeatureExtractor> l7(
      Param({{"version", "2"}, {"disable_space_normalization", "false"}}));
  l7.SetLineServices(hwr::testing::DetectorServices());
  Frames frames;
  FeatureInfo info;
  ASSERT_EQ(l7.Extract(Strokes({Wave(0, 40), Wave(400, 40), Wave(800, 20)}), &frames, &info),
            kSuccess);
  EXPECT_FALSE(frames.empty());
  EXPECT_EQ(info.stroke_index, (std::vector<int>{0, 1, 2}));
}

// Real handwriting ----------------------------------------------------------

TraceBase<Point> Moved(const TraceBase<Point>& t, int dx, int dy) {
  TraceBase<Point> out = t;
  for (Point& p : out) {
    // Marks that end a stroke do not hold a position, so they are copied unchanged and the stroke
    // structure stays the same.
    if (TraceBase<Point>::IsAttrib(p)) continue;
    p.x += dx;
    p.y += dy;
  }
  return out;
}

TEST(L7ExtractorTest, RealHandwriting) {
  hwr::testing::UnipenReader reader(hwr::testing::UnipenRoot());
  std::vector<hwr::testing::UnipenSample> samples;
  std::string error;
  for (const char* file : {"data/6/apc/apc25/app2550.dat", "data/6/apc/apc18/app1816.dat",
                           "data/8/apc/apc25/app2550.dat"}) {
    ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
  }
  size_t checked = 0;
  for (const char* version : {"1", "2"}) {
    ServicedExtractor<L7FeatureExtractor> l7(Param({{"version", version}}));
    l7.SetLineServices(hwr::testing::DetectorServices());
    for (size_t s = 0; s < samples.size() && s < 30; ++s) {
      const TraceBase<Point>& t = samples[s].trace;
      SCOPED_TRACE(samples[s].label);
      Frames frames;
      FeatureInfo info;
      if (l7.Extract(t, &frames, &info) != kSuccess) continue;  // too short for version 1
      if (frames.empty()) continue;
      for (const auto& f : frames) {
        ASSERT_EQ(f.size(), 6u);
        for (float v : f) ASSERT_TRUE(std::isfinite(v));
        EXPECT_TRUE(f[5] == 0.0f || f[5] == 1.0f);
        // Unit tangent is a unit vector or zero; curvature stays bounded.
        const float u = std::sqrt(f[2] * f[2] + f[3] * f[3]);
        // The zero case covers frames whose derivative is zero, where no direction exists; the
        // tolerance allows for float rounding in the square root.
        EXPECT_TRUE(u == 0.0f || std::fabs(u - 1.0f) < 1e-4f);
        EXPECT_LE(std::fabs(f[4]), 1.0001f);
      }
      // Version 2 drops the ranges of strokes that lie in the cropped tail.
      if (std::string(version) == "1") {
        EXPECT_EQ(info.ranges.Size(), info.stroke_index.size());
      } else {
        EXPECT_LE(info.ranges.Size(), info.stroke_index.size());
        EXPECT_GE(info.ranges.Size() + 1, info.stroke_index.size());
      }
      std::vector<int> sorted = info.stroke_index;
      std::sort(sorted.begin(), sorted.end());
      // Sorted, the stroke indices must be exactly 0, 1, 2 and so on: reordering may change their
      // order but may not lose or repeat a stroke.
      for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], static_cast<int>(i));
      for (const TimeRange& r : info.ranges) EXPECT_LE(r.end, frames.size());
      EXPECT_EQ(info.mapper.CurrentCount(), frames.size());
      Frames moved;
      // Frames must be identical after a shift of the whole line, because the features depend on
      // shape and not on position. This run overwrites info, so it comes after the checks on the
      // record.
      ASSERT_EQ(l7.Extract(Moved(t, -700, 9000), &moved, &info), kSuccess);
      EXPECT_EQ(moved, frames);
      ++checked;
    }
  }
  // Short samples are skipped above, so this makes sure that enough of them were really compared.
  EXPECT_GT(checked, 10u);
}

}  // namespace
}  // namespace l7_extractor_test
}  // namespace varnel::hwr::cursive

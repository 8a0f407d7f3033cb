// The Con extractor: options, record bookkeeping, core-height
// normalisation, delay-stroke removal, stroke joining, hat flags and frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/tests/features_test_util.h"

namespace varnel::hwr::cursive {
namespace features_con_test {
namespace {

using testing::Line;
using testing::MakeTrace;
using testing::Param;
using testing::PointsOf;
using testing::Trace;
using Frames = std::vector<std::vector<float>>;

// A wavy two-stroke word-like line: enough ink for the resampling.
Trace Word() {
  testing::Stroke a, b;
  for (int i = 0; i <= 40; ++i) a.emplace_back(10 + 5 * i, 100 + ((i % 8) < 4 ? 3 * (i % 4) : 12 - 3 * (i % 4)) * 4);
  for (int i = 0; i <= 20; ++i) b.emplace_back(260 + 5 * i, 110 + (i % 5) * 6);
  return MakeTrace({a, b});
}

TEST(ConOptionsTest, Table) {
  const struct {
    const char* json;
    bool disabled;
    int max_height;
    size_t frame_size;
  } cases[] = {
      {"{}", false, -1, 23},
      {"{\"extractor\": \"conn\"}", false, -1, 23},
      {"{\"disable_using_image_feature\": \"True\"}", false, -1, 23},
      {"{\"disable_using_image_feature\": \"1\"}", false, -1, 23},
      {"{\"disable_using_image_feature\": \"true\"}", true, -1, 14},
      {"{\"max_height\": \"80\"}", false, 80, 23},
      {"{\"max_height\": \"0\"}", false, 0, 23},
      {"{\"max_height\": \"-5\"}", false, -5, 23},
      {"{\"max_height\": \"abc\"}", false, 0, 23},
      {"{\"max_height\": \"  12px\"}", false, 12, 23},
  };
  for (const auto& c : cases) {
    ServicedExtractor<ConFeatureExtractor> extractor(Param(c.json));
    EXPECT_EQ(extractor.disable_using_image_feature(), c.disabled) << c.json;
    EXPECT_EQ(extractor.max_height(), c.max_height) << c.json;
    Frames frames;
    ASSERT_EQ(extractor.Extract(Word(), &frames), kSuccess) << c.json;
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames) EXPECT_EQ(f.size(), c.frame_size) << c.json;
  }
}

TEST(ConExtractTest, MaxHeightLimitsTheLineBeforeSkew) {
  const struct {
    const char* max_height;
    int height;
  } cases[] = {{"80", 80}, {"0", 201}, {"-5", 201}, {"300", 201}};
  for (const auto& c : cases) {
    ServicedExtractor<ConFeatureExtractor> extractor(Param(std::string("{\"max_height\": \"") + c.max_height + "\"}"));
    int seen = -1;
    LineServices services;
    services.correct_skew = [&seen](Trace* trace) {
      const Rect box = PointBound(*trace);
      seen = box.bottom - box.top + 1;
    };
    extractor.SetLineServices(services);
    Frames frames;
    extractor.Extract(MakeTrace({Line(0, 0, 100, 200, 30)}), &frames);
    EXPECT_NEAR(seen, c.height, 1) << c.max_height;
  }
}

TEST(ConExtractTest, RecordPreparationBeforeMapping) {
  // Two strokes of 10 and 5 points, the last one not closed by a stroke end:
  // the trace's last entry ends a stroke whatever it is, so the trailing run
  // counts as a stroke with its own range and number.
  const struct {
    const char* name;
    int closing;  // attribute bits after the last point; 0: none
  } cases[] = {{"ends with a point", 0}, {"ends with a mark that ends no stroke", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trace input = MakeTrace({Line(0, 0, 90, 30, 10), Line(100, 0, 140, 30, 5)}, false);
    if (c.closing != 0) input.PushBackAttrib(c.closing);
    ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
    FeatureInfo info;
    std::vector<TimeRange> ranges;
    std::vector<int> strokes;
    LineServices services;
    services.correct_skew = [&](Trace*) {
      ranges.assign(info.ranges.begin(), info.ranges.end());
      strokes = info.stroke_index;
    };
    extractor.SetLineServices(services);
    Frames frames;
    ASSERT_EQ(extractor.Extract(input, &frames, &info), kSuccess);
    EXPECT_EQ(ranges, (std::vector<TimeRange>{{0, 10}, {10, 15}}));
    EXPECT_EQ(strokes, (std::vector<int>{0, 1}));
    EXPECT_EQ(info.stroke_index, (std::vector<int>{0, 1}));
    ASSERT_EQ(info.ranges.Size(), 2u);
  }
}

TEST(ConExtractTest, RecordDescribesTheFrames) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  FeatureInfo info;
  Frames frames, plain, slot5;
  const Trace input = Word();
  ASSERT_EQ(extractor.Extract(input, &frames, &info), kSuccess);
  ASSERT_EQ(extractor.Extract(input, &plain, nullptr), kSuccess);
  FeatureExtractor& base = extractor;
  ASSERT_EQ(static_cast<ConFeatureExtractor&>(base).Extract(input, &slot5), kSuccess);
  EXPECT_EQ(plain, slot5);
  const size_t n = frames.size();
  ASSERT_GT(n, 10u);
  EXPECT_EQ(PointsOf(info.trace).size(), n);
  EXPECT_EQ(info.trace.Size(), n);  // no attribute entries
  EXPECT_EQ(info.pen_up.size(), n);
  EXPECT_TRUE(info.pen_up.back());
  ASSERT_EQ(info.working_ranges.Size(), n);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(info.working_ranges[i], (TimeRange{i, i + 1}));
  EXPECT_GT(info.dist_per_point, 0.0);
  EXPECT_FALSE(info.core_band_fallback);
  EXPECT_LE(info.core_band.first, info.core_band.second);
  // Stroke frame ranges follow each other inside the frames.
  ASSERT_EQ(info.ranges.Size(), 2u);
  EXPECT_EQ(info.ranges[0].begin, 0u);
  EXPECT_LE(info.ranges[0].end, info.ranges[1].begin);
  EXPECT_EQ(info.ranges[1].end, n);
  EXPECT_EQ(info.mapper.InitialCount(), PointsOf(input).size());
  EXPECT_EQ(info.mapper.CurrentCount(), n);
  // The frames' pen-up values are the record's flags.
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(frames[i][2] == 1.0f, info.pen_up[i]) << i;
}

// A pen skip inside a stroke (the digitiser losing the pen and finding it far
// away, or one wild point) adds a bounded number of frames, whatever its
// length: the frame count follows the ink, not the gap.
TEST(ConExtractTest, PenSkipAddsBoundedFrames) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  Frames plain;
  ASSERT_EQ(extractor.Extract(Word(), &plain), kSuccess);
  const struct {
    const char* name;
    int dx, dy;
    bool back;  // one wild point (the stroke goes on where it was) or a jump
  } cases[] = {
      {"wild point right", 30000, 0, true},
      {"wild point down-right", 20000, 20000, true},
      {"wild point up", 0, -50000, true},
      {"jump right", 30000, 0, false},
      {"jump far down-left", -1000000, 1000000, false},
      {"short jump", 200, 0, false},
  };
  for (const auto& c : cases) {
    testing::Stroke a, b;
    for (int i = 0; i <= 40; ++i) {
      const int x = 10 + 5 * i;
      const int y = 100 + ((i % 8) < 4 ? 3 * (i % 4) : 12 - 3 * (i % 4)) * 4;
      if (i == 20 && c.back) a.emplace_back(x + c.dx, y + c.dy);
      a.emplace_back(x + (!c.back && i >= 20 ? c.dx : 0), y + (!c.back && i >= 20 ? c.dy : 0));
    }
    for (int i = 0; i <= 20; ++i) {
      b.emplace_back(260 + 5 * i + (c.back ? 0 : c.dx), 110 + (i % 5) * 6 + (c.back ? 0 : c.dy));
    }
    FeatureInfo info;
    Frames frames;
    ASSERT_EQ(extractor.Extract(MakeTrace({a, b}), &frames, &info), kSuccess) << c.name;
    std::printf("%s: %zu frames (%zu without the skip)\n", c.name, frames.size(), plain.size());
    EXPECT_LE(frames.size(), plain.size() + 2 * ConFeatureExtractor::kMaxGapFrames) << c.name;
    EXPECT_EQ(info.pen_up.size(), frames.size()) << c.name;
    EXPECT_EQ(info.mapper.CurrentCount(), frames.size()) << c.name;
  }
}

// Short strokes at random places far apart: the resampling keeps a point or
// two of each whatever its step, so only fewer pen-up points across the gaps
// keep such a line within its frame limit. A line that keeps within its
// limit anyway gets the same frames as without one.
TEST(ConExtractTest, FrameLimitHoldsForManyStrokesFarApart) {
  const auto scattered = [](int strokes, int width, int height) {
    std::uint32_t seed = 13;
    const auto next = [&seed](int n) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    std::vector<testing::Stroke> all;
    for (int k = 0; k < strokes; ++k) {
      const int x = next(width), y = next(height);
      testing::Stroke s;
      for (int p = 0; p < 10; ++p) s.emplace_back(x + 3 * p, y + (p % 3) * 4);
      all.push_back(s);
    }
    return MakeTrace(all);
  };
  const struct {
    const char* name;
    Trace ink;
    size_t limit;
  } cases[] = {
      {"300 strokes over 20,000 x 3,000", scattered(300, 20000, 3000), 1000},
      {"120 strokes over 20,000 x 3,000", scattered(120, 20000, 3000), 400},
      {"200 strokes over 5,000 x 500", scattered(200, 5000, 500), 700},
  };
  for (const auto& c : cases) {
    ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
    Frames open;
    ASSERT_EQ(extractor.Extract(c.ink, &open), kSuccess) << c.name;
    extractor.max_frames_ = c.limit;
    FeatureInfo info;
    Frames frames;
    ASSERT_EQ(extractor.Extract(c.ink, &frames, &info), kSuccess) << c.name;
    // Without the limit the strokes' gaps alone give more frames than it.
    EXPECT_GT(open.size(), c.limit) << c.name;
    EXPECT_LE(frames.size(), c.limit) << c.name;
    // Most of the room is still used: the gaps lose only what they must.
    EXPECT_GT(frames.size(), c.limit / 2) << c.name;
    EXPECT_EQ(info.pen_up.size(), frames.size()) << c.name;
    EXPECT_EQ(info.mapper.CurrentCount(), frames.size()) << c.name;
  }
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  Frames open;
  ASSERT_EQ(extractor.Extract(Word(), &open), kSuccess);
  extractor.max_frames_ = open.size();
  Frames limited;
  ASSERT_EQ(extractor.Extract(Word(), &limited), kSuccess);
  EXPECT_EQ(limited, open);
}

TEST(JoinStrokesTest, GapFramesWithinTheLimit) {
  // Two strokes of two points 200 units apart: 20 pen-up points at step 10.
  const Trace strokes = MakeTrace({{{0, 0}, {10, 0}}, {{210, 0}, {220, 0}}});
  const struct {
    size_t limit;
    int gap;
  } cases[] = {
      {0, ConFeatureExtractor::kMaxGapFrames},   // no limit
      {100, ConFeatureExtractor::kMaxGapFrames},  // within it anyway
      {24, ConFeatureExtractor::kMaxGapFrames},   // exactly the joined line
      {23, 19},
      {5, 1},
      {4, 0},
      {2, 0},  // the strokes alone pass it
  };
  for (const auto& c : cases) {
    const int gap = ConFeatureExtractor::GapFramesWithin(strokes, 10.0, c.limit);
    EXPECT_EQ(gap, c.gap) << c.limit;
    ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
    Trace joined;
    std::vector<int> pen_up;
    EXPECT_TRUE(extractor.JoinStrokes(strokes, 10.0, &joined, &pen_up, nullptr, gap));
    EXPECT_EQ(joined.Size(), 4u + static_cast<size_t>(std::min(gap, 20))) << c.limit;
    EXPECT_EQ(pen_up.size(), joined.Size()) << c.limit;
  }
}

TEST(ConExtractTest, EmptyInputFails) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  FeatureInfo info;
  Frames frames{{1.0f}};
  EXPECT_EQ(extractor.Extract(Trace(), &frames, &info), kFailure);
  EXPECT_TRUE(frames.empty());
  EXPECT_TRUE(info.ranges.Empty());
  EXPECT_EQ(info.dist_per_point, 0.0);
}

TEST(NormalizeCoreHeightTest, Table) {
  const struct {
    const char* name;
    Trace trace;
    Pair<int, int> measured;
    bool fallback;
    int expected_min_height;
  } cases[] = {
      // Band 34 rows of a line 100 tall: s = (34 * 128) / 33 = 131.
      {"plain", MakeTrace({Line(50, 20, 150, 120, 11)}), {40, 73}, false, 20},
      // Band 10 rows of a line 100 tall (5 x 10 < 100): middle third.
      {"thin", MakeTrace({Line(50, 20, 150, 120, 11)}), {40, 49}, true, 20},
      // Four units tall: not rescaled.
      {"flat", MakeTrace({Line(50, 20, 150, 24, 11)}), {20, 21}, false, 0},
  };
  for (const auto& c : cases) {
    ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
    int min_height = -1;
    LineServices services;
    services.get_core_band = [&](const Trace&, int h, Pair<int, int>* band) {
      min_height = h;
      *band = c.measured;
    };
    extractor.SetLineServices(services);
    Trace trace = c.trace;
    Pair<int, int> band{0, 0};
    FeatureInfo info;
    info.core_band_fallback = false;
    extractor.NormalizeCoreHeight(&trace, &band, &info);
    EXPECT_EQ(min_height, c.expected_min_height) << c.name;
    EXPECT_EQ(info.core_band_fallback, c.fallback) << c.name;
    const Rect box = PointBound(trace);
    if (std::string(c.name) == "flat") {
      EXPECT_EQ(band.first, 20);
      EXPECT_EQ(PointsOf(trace), PointsOf(c.trace));
      continue;
    }
    // Middle third of 20..120: (120 + 40) / 3 = 53 and (20 + 240) / 3 = 86.
    const Pair<int, int> used = c.fallback ? Pair<int, int>{53, 86} : c.measured;
    const int s = ((used.second - used.first + 1) * 128) / 33;
    EXPECT_EQ(band.first, ((used.first - 20) * 128) / s) << c.name;
    EXPECT_EQ(band.second, ((used.second - 20) * 128) / s) << c.name;
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.bottom, (100 * 128) / s) << c.name;
    EXPECT_NEAR(band.second - band.first, 33, 1) << c.name;
  }
}

TEST(NormalizeCoreHeightTest, AttributeOnlyTraceAsksWithMinimumZero) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  int min_height = -1;
  LineServices services;
  services.get_core_band = [&](const Trace&, int h, Pair<int, int>* band) {
    min_height = h;
    *band = Pair<int, int>{0, 0};
  };
  extractor.SetLineServices(services);
  Trace trace;
  trace.PushBack(Point{Trace::kAttribMark, 1, 0});
  Pair<int, int> band{5, 6};
  extractor.NormalizeCoreHeight(&trace, &band, nullptr);
  EXPECT_EQ(min_height, 0);
  EXPECT_EQ(trace.Size(), 1u);
}

// Strokes: 0 from x 0 to 100, 1 from 110 to 200, then a small stroke.
Trace DotLine(int dot_x) {
  return MakeTrace({Line(0, 50, 100, 50, 11), Line(110, 50, 200, 50, 10),
                    {{dot_x, 40}, {dot_x + 1, 43}}});
}

TEST(RemoveDelayStrokesTest, DotWrittenBackIsRemoved) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  const Trace input = DotLine(160);
  FeatureInfo info;
  info.mapper.Reset(input);
  info.ranges.PushBack(TimeRange{0, 11});
  info.ranges.PushBack(TimeRange{11, 21});
  info.ranges.PushBack(TimeRange{21, 23});
  Trace kept;
  std::vector<std::pair<int, int>> hats;
  EXPECT_TRUE(extractor.RemoveDelayStrokes(input, 10, &kept, &hats, &info));
  EXPECT_EQ(PointsOf(kept).size(), 21u);
  EXPECT_EQ(hats, (std::vector<std::pair<int, int>>{{160, 161}}));
  EXPECT_TRUE(info.ranges[2].IsNoFrame());
  EXPECT_EQ(info.ranges[1], (TimeRange{11, 21}));
  EXPECT_EQ(info.mapper.CurrentCount(), 21u);
  // Without a record the same strokes go.
  Trace plain;
  EXPECT_TRUE(extractor.RemoveDelayStrokes(input, 10, &plain, &hats, nullptr));
  EXPECT_EQ(PointsOf(plain), PointsOf(kept));
}

TEST(RemoveDelayStrokesTest, KeptCases) {
  const struct {
    const char* name;
    Trace input;
  } cases[] = {
      // Written to the right of the end of stroke 1.
      {"dot right", DotLine(210)},
      // Stroke 1 is a candidate: it must lie within stroke 0's extent, and
      // it reaches beyond it.
      {"reaches right", MakeTrace({Line(0, 50, 100, 50, 11), Line(40, 40, 150, 42, 12)})},
      // Starts below the end of the previous stroke.
      {"starts below", MakeTrace({Line(0, 50, 100, 50, 11), {{40, 60}, {41, 62}}})},
      // Too tall (2 x h or more).
      {"tall", MakeTrace({Line(0, 50, 100, 50, 11), Line(40, 20, 41, 40, 3)})},
  };
  for (const auto& c : cases) {
    ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
    Trace kept;
    std::vector<std::pair<int, int>> hats;
    EXPECT_TRUE(extractor.RemoveDelayStrokes(c.input, 10, &kept, &hats, nullptr));
    EXPECT_EQ(PointsOf(kept), PointsOf(c.input)) << c.name;
    EXPECT_TRUE(hats.empty()) << c.name;
  }
}

TEST(RemoveDelayStrokesTest, CandidateOneLimitsToStrokeZero) {
  // Strokes 1 and 2 are candidates; as stroke 1 is one, only candidates
  // within stroke 0's extent go: stroke 1, not stroke 2, which reaches to
  // x 120. In the next pass stroke 2 is candidate 1 and still too wide.
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  const Trace input =
      MakeTrace({Line(0, 50, 100, 50, 11), {{40, 40}, {45, 42}}, Line(10, 40, 120, 41, 12)});
  Trace kept;
  std::vector<std::pair<int, int>> hats;
  extractor.RemoveDelayStrokes(input, 10, &kept, &hats, nullptr);
  EXPECT_EQ(hats, (std::vector<std::pair<int, int>>{{40, 45}}));
  EXPECT_EQ(PointsOf(kept).size(), 23u);
}

TEST(RemoveDelayStrokesTest, RemovalsAccumulateOverPasses) {
  // Pass 1 removes stroke 1 (candidate 1, within stroke 0) and keeps the dot
  // at 330 (outside stroke 0); pass 2 sees the dot as candidate 2, widens
  // the body over every stroke and removes it too.
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  const Trace input = MakeTrace({Line(0, 50, 100, 50, 11), {{40, 40}, {45, 42}},
                                 Line(300, 50, 400, 50, 11), {{330, 40}, {331, 42}}});
  FeatureInfo info;
  info.mapper.Reset(input);
  for (uint64_t b : {0, 11, 13, 24}) info.ranges.PushBack(TimeRange{b, b + (b == 0 || b == 13 ? 11 : 2)});
  Trace kept;
  std::vector<std::pair<int, int>> hats;
  extractor.RemoveDelayStrokes(input, 10, &kept, &hats, &info);
  EXPECT_EQ(hats, (std::vector<std::pair<int, int>>{{40, 45}, {330, 331}}));
  EXPECT_EQ(PointsOf(kept).size(), 22u);
  EXPECT_FALSE(info.ranges[0].IsNoFrame());
  EXPECT_TRUE(info.ranges[1].IsNoFrame());
  EXPECT_FALSE(info.ranges[2].IsNoFrame());
  EXPECT_TRUE(info.ranges[3].IsNoFrame());
  EXPECT_EQ(info.mapper.CurrentCount(), 22u);
}

TEST(JoinStrokesTest, PenUpPointsAcrossLongGaps) {
  const struct {
    int gap_end;
    std::vector<int> xs;
    std::vector<int> pen_up;
  } cases[] = {
      // 1.4 steps: no pen-up point.
      {24, {0, 10, 24, 34}, {0, 1, 0, 1}},
      // 3.5 steps: three points, evenly spaced.
      {45, {0, 10, 18, 27, 36, 45, 55}, {0, 1, 1, 1, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
    const Trace strokes = MakeTrace({{{0, 0}, {10, 0}}, {{c.gap_end, 0}, {c.gap_end + 10, 0}}});
    FeatureInfo info;
    info.mapper.Reset(strokes);
    Trace joined;
    std::vector<int> pen_up;
    EXPECT_TRUE(extractor.JoinStrokes(strokes, 10.0, &joined, &pen_up, &info));
    std::vector<int> xs;
    for (const Point& p : joined) xs.push_back(p.x);
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(pen_up, c.pen_up);
    EXPECT_EQ(info.mapper.CurrentCount(), c.xs.size());
    EXPECT_EQ(info.mapper.InitialCount(), 4u);
  }
}

TEST(JoinStrokesTest, OneStrokeHasPenUpOnlyAtItsEnd) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  Trace joined;
  std::vector<int> pen_up;
  extractor.JoinStrokes(MakeTrace({Line(0, 0, 40, 0, 5)}), 10.0, &joined, &pen_up, nullptr);
  EXPECT_EQ(pen_up, (std::vector<int>{0, 0, 0, 0, 1}));
  EXPECT_EQ(joined.Size(), 5u);
}

TEST(MarkHatPointsTest, SegmentsMeetingAnInterval) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  Trace joined;
  for (int x : {5, 6, 0, 7, 8, 0}) joined.PushBack(Point{x, 0, 0});
  std::vector<int> hat;
  extractor.MarkHatPoints(joined, {{0, 0}}, &hat);
  EXPECT_EQ(hat, (std::vector<int>{0, 0, 1, 1, 0, 0}));
  extractor.MarkHatPoints(joined, {}, &hat);
  EXPECT_EQ(hat, (std::vector<int>(6, 0)));
  extractor.MarkHatPoints(joined, {{6, 7}}, &hat);
  EXPECT_EQ(hat, (std::vector<int>{0, 1, 1, 1, 1, 0}));
}

TEST(ConComputeFramesTest, NoPointsNoFrames) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  Trace trace;
  trace.PushBack(Point{Trace::kAttribMark, 1, 0});
  Frames frames{{1.0f}};
  extractor.ComputeFrames(trace, Pair<int, int>{0, 32}, {}, Rect{}, {}, &frames);
  EXPECT_TRUE(frames.empty());
}

TEST(ConComputeFramesTest, SinglePoint) {
  for (bool images : {true, false}) {
    ServicedExtractor<ConFeatureExtractor> extractor(
        Param(images ? "{}" : "{\"disable_using_image_feature\": \"true\"}"));
    const Trace trace = MakeTrace({{{0, 0}}});
    Frames frames;
    extractor.ComputeFrames(trace, Pair<int, int>{-10, 20}, {0}, Rect{0, 0, 0, 0}, {1}, &frames);
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<float> head{0, 10, 1, 0, 0, 1, 0, 1, 0, -2, 0, 1, 0, 0};
    EXPECT_EQ(std::vector<float>(frames[0].begin(), frames[0].begin() + 14), head);
    EXPECT_EQ(frames[0].size(), images ? 23u : 14u);
  }
}

TEST(ConComputeFramesTest, HorizontalStroke) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  Trace trace = MakeTrace({Line(0, 20, 90, 20, 10)});
  const std::vector<int> flags(10, 0);
  Frames frames;
  extractor.ComputeFrames(trace, Pair<int, int>{10, 42}, flags, Rect{0, 20, 90, 20}, flags, &frames);
  ASSERT_EQ(frames.size(), 10u);
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::vector<float>& f = frames[i];
    EXPECT_EQ(f[1], 10.0f);
    EXPECT_EQ(f[4], 1.0f);
    EXPECT_EQ(f[5], 0.0f);
    const bool interior = i >= 2 && i + 2 < frames.size();
    EXPECT_EQ(f[6], 0.0f);
    EXPECT_EQ(f[7], interior ? -1.0f : 1.0f) << i;
    // Window of c points, w = 10 (c - 1): aspect -w / (w + 2).
    const int s = std::max<int>(static_cast<int>(i) - 4, 0);
    const int e = std::min<int>(static_cast<int>(i) + 5, 10);
    const float w = 10.0f * static_cast<float>(e - s - 1);
    EXPECT_FLOAT_EQ(f[8], -w / (w + 2.0f)) << i;
    EXPECT_FLOAT_EQ(f[9], w / (w + 1.0f) - 2.0f) << i;
    EXPECT_EQ(f[10], 0.0f);
    EXPECT_EQ(f[11], 1.0f);
    // Only the box's last row holds ink, and it is never counted.
    for (size_t k = 14; k < 23; ++k) EXPECT_EQ(f[k], 0.0f);
  }
  // Offset from the mean x of up to 21 points: point 0 sees all ten.
  EXPECT_EQ(frames[0][0], -45.0f);
  EXPECT_EQ(frames[9][0], 45.0f);
}

TEST(ConComputeFramesTest, CoincidentNeighboursGiveDirectionDown) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  const Trace trace = MakeTrace({{{3, 3}, {3, 3}}});
  Frames frames;
  extractor.ComputeFrames(trace, Pair<int, int>{0, 10}, {0, 0}, Rect{3, 3, 3, 3}, {0, 1}, &frames);
  ASSERT_EQ(frames.size(), 2u);
  for (const auto& f : frames) {
    EXPECT_EQ(f[4], 0.0f);
    EXPECT_EQ(f[5], 1.0f);
  }
}

TEST(ConComputeFramesTest, ContextCellsCountInk) {
  // A vertical stroke at x = 5 from y 0 to 30 in a box 0..10 x 0..30,
  // band (0, 29): r = 15, cells of side 10.
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  const Trace trace = MakeTrace({Line(5, 0, 5, 30, 31)});
  const std::vector<int> flags(31, 0);
  Frames frames;
  extractor.ComputeFrames(trace, Pair<int, int>{0, 29}, flags, Rect{0, 0, 10, 30}, flags, &frames);
  // Point 15 at (5, 15): columns [-10, 0) [0, 10) [10, 20) cut to [0, 0),
  // [0, 10), [10, 10); rows [0, 10), [10, 20), [20, 30).
  const std::vector<float> cells{0, 10, 0, 0, 10, 0, 0, 10, 0};
  EXPECT_EQ(std::vector<float>(frames[15].begin() + 14, frames[15].end()), cells);
}

}  // namespace
}  // namespace features_con_test
}  // namespace varnel::hwr::cursive

namespace varnel::hwr::cursive {
namespace features_con_test {
namespace {

TEST(PrepareTraceTest, WithoutRecordHatIntervalsCollapseToZero) {
  // The dot at x 160 is removed; without a record its interval becomes
  // (0, 0), so only the segment leaving the first point (x 0) is flagged.
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  Trace trace = DotLine(160);
  Pair<int, int> band{40, 60};
  Rect box = PointBound(trace);
  std::vector<int> hat, pen_up;
  ASSERT_TRUE(extractor.PrepareTrace(&trace, &band, &box, &hat, &pen_up, nullptr));
  const size_t n = PointsOf(trace).size();
  ASSERT_EQ(hat.size(), n);
  ASSERT_EQ(pen_up.size(), n);
  EXPECT_EQ(trace.Size(), n + 1);
  EXPECT_TRUE(Trace::IsAttrib(trace[n]));
  EXPECT_EQ(hat[0], 0);
  EXPECT_EQ(hat[1], 1);
  for (size_t i = 2; i < n; ++i) EXPECT_EQ(hat[i], 0) << i;
  EXPECT_EQ(pen_up.back(), 1);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  // The band moves with the ink: the line's top was 40 (the dot's top) and
  // is 50 without the dot, so the band goes up by 10.
  EXPECT_EQ(band.first, 30);
  EXPECT_EQ(band.second, 50);
}

TEST(PrepareTraceTest, WithRecordRemovedStrokeHasNoFrames) {
  ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
  const Trace input = DotLine(160);
  Trace trace = input;
  FeatureInfo info;
  info.mapper.Reset(input);
  for (const TimeRange& r : {TimeRange{0, 11}, TimeRange{11, 21}, TimeRange{21, 23}}) {
    info.ranges.PushBack(r);
  }
  Pair<int, int> band{40, 60};
  Rect box = PointBound(trace);
  std::vector<int> hat, pen_up;
  ASSERT_TRUE(extractor.PrepareTrace(&trace, &band, &box, &hat, &pen_up, &info));
  EXPECT_GT(info.dist_per_point, 0.0);
  EXPECT_TRUE(info.ranges[2].IsNoFrame());
  EXPECT_EQ(info.mapper.CurrentCount(), PointsOf(trace).size());
}

}  // namespace
}  // namespace features_con_test
}  // namespace varnel::hwr::cursive

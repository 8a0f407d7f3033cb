// Whole detections: the handle, the output contract, synthetic lines with
// known base and core lines, and real handwritten words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/cursive/tests/baseline_test_util.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr::cursive {
namespace baseline_detector_test {
namespace {

using testing::IsPen;
using testing::kMark;
using testing::P;
using testing::StrokeEnd;

// Results of one detection: the normalised trace with its two line heights, and the detected line
// points. The tests compare those points with the input's own coordinates.
struct Detection {
  Trace out;
  int mid = 0;
  int base = 0;
  Trace baseline;
  Trace midline;
};

Detection Detect(AbstractBaselineDetector* handle, const Trace& input) {
  Detection d;
  handle->Detect(input, &d.out, &d.mid, &d.base);
  // The handle has no detector before its first detection, hence the null check; without one both
  // line traces stay empty.
  if (handle->detector() != nullptr) handle->detector()->GetLinePoints(&d.baseline, &d.midline);
  return d;
}

// Works on a copy of the y values, so the trace keeps its order. For an even count it takes the
// upper middle value: of 4 values, the third smallest. An empty trace gives 0.
int MedianY(const Trace& t) {
  std::vector<int> ys;
  for (const Point& p : t) ys.push_back(p.y);
  if (ys.empty()) return 0;
  std::nth_element(ys.begin(), ys.begin() + static_cast<long>(ys.size() / 2), ys.end());
  return ys[ys.size() / 2];
}

// A cursive-like line of `humps` connected arches ("nnnn"): the pen runs
// between the midline and the baseline, which may slope by `slope`
// hundredths; `extra(x)` can add an ascender or descender loop after a hump.
struct Line {
  int humps = 8;
  int mid = 100;
  int base = 140;
  int slope = 0;  // hundredths of y per x
  std::vector<int> ascenderAfter;
  std::vector<int> descenderAfter;

  // Integer division truncates toward zero: slope 10 at x = 45 gives 4, slope -8 at x = 40 gives
  // -3. Tests must use this same function for their expected lines to match the ink.
  int Offset(int x) const { return x * slope / 100; }

  // Builds one stroke closed by a single stroke end. Each hump is 40 wide and made of 21 points,
  // and the next one starts at the x where the last ended, so joints hold a repeated point.
  Trace Ink() const {
    Trace t;
    int x = 0;
    const int body = base - mid;
    for (int h = 0; h < humps; ++h) {
      // Up from the baseline to the midline and down again, as a smooth arch.
      for (int s = 0; s <= 20; ++s) {
        const double a = 3.14159265 * s / 20.0;
        const int px = x + s * 2;
        // Half a sine wave: with mid 100 and base 140 the pen is at y 140 for s = 0, at 100 for s
        // = 10, and back at 140 for s = 20.
        const int py = base - static_cast<int>(std::lround(body * std::sin(a)));
        t.PushBack(P(px, py + Offset(px)));
      }
      x += 40;
      if (std::find(ascenderAfter.begin(), ascenderAfter.end(), h) != ascenderAfter.end()) {
        for (int s = 0; s <= 20; ++s) {
          const double a = 3.14159265 * s / 20.0;
          const int px = x + s;
          // The loop peaks at 2.2 bodies above the baseline: for a body of 40 that is 88, so y 52,
          // well above the midline at 100.
          const int py = base - static_cast<int>(std::lround(2.2 * body * std::sin(a)));
          t.PushBack(P(px, py + Offset(px)));
        }
        x += 20;
      }
      if (std::find(descenderAfter.begin(), descenderAfter.end(), h) != descenderAfter.end()) {
        for (int s = 0; s <= 20; ++s) {
          const double a = 3.14159265 * s / 20.0;
          const int px = x + s;
          // The sign is flipped to go below the baseline: 1.4 * 40 = 56 puts the lowest point at y
          // 196.
          const int py = base + static_cast<int>(std::lround(1.4 * body * std::sin(a)));
          t.PushBack(P(px, py + Offset(px)));
        }
        x += 20;
      }
    }
    t.PushBack(StrokeEnd());
    return t;
  }
};

TEST(BaselineDetectorTest, HandleCreatesDetectorOnceAndReusesIt) {
  AbstractBaselineDetector handle;
  EXPECT_EQ(handle.detector(), nullptr);
  const Trace ink = Line().Ink();
  Detect(&handle, ink);
  AbstractBaselineDetector* first = handle.detector();
  ASSERT_NE(first, nullptr);
  Detect(&handle, ink);
  EXPECT_EQ(handle.detector(), first);
}

TEST(BaselineDetectorTest, FreshDetectorHasNoLinePoints) {
  BaselineDetector d;
  // Both traces start with a point in them, so the test shows that GetLinePoints empties them
  // rather than leaving them alone.
  Trace b = testing::Strokes({{{1, 1}}});
  Trace m = b;
  d.GetLinePoints(&b, &m);
  EXPECT_TRUE(b.Empty());
  EXPECT_TRUE(m.Empty());
}

TEST(BaselineDetectorTest, OutputContractOnEdgeInputs) {
  Trace onlyEnds;
  onlyEnds.PushBack(StrokeEnd());
  // The value 3 has the stroke-end bit set, so this entry must survive, unlike the 4 used below.
  onlyEnds.PushBack(P(kMark, 3));
  Trace dot = testing::Strokes({{{10, 10}, {11, 10}}});
  Trace mixed = Line().Ink();
  mixed.PushBack(P(kMark, 4));  // an attribute without the stroke-end bit is dropped
  mixed.PushBack(P(400, 120));
  mixed.PushBack(StrokeEnd());
  const Trace cases[] = {Trace(), onlyEnds, dot, mixed};
  for (const Trace& input : cases) {
    AbstractBaselineDetector handle;
    Detection d;
    // Preset to values that cannot pass, so the checks below prove that both are written even for
    // the empty trace.
    d.mid = d.base = -1;
    handle.Detect(input, &d.out, &d.mid, &d.base);
    EXPECT_EQ(d.mid, 134);
    EXPECT_EQ(d.base, 214);
    size_t expected = 0;
    // The conditional applies to the whole "or", so each kept entry adds 1. The mixed case has 168
    // arch points, two stroke ends, one extra pen point and one dropped attribute, giving 171 from
    // 172 entries.
    for (const Point& p : input) expected += IsPen(p) || (p.y & 1) != 0 ? 1 : 0;
    ASSERT_EQ(d.out.Size(), expected);
    // j walks the output while p walks the input; a dropped attribute must not advance j, or later
    // comparisons would be off by one.
    size_t j = 0;
    for (const Point& p : input) {
      if (!IsPen(p) && (p.y & 1) == 0) continue;
      if (!IsPen(p)) {
        EXPECT_EQ(d.out[j], p);
      } else {
        EXPECT_EQ(d.out[j].z, 0);
      }
      ++j;
    }
  }
}

// Detecting in place (the output written over the input) gives what
// detecting into another trace gives: the output, both lines and the line
// points, on edge inputs, sloped and looped lines, and a long scribble.
TEST(BaselineDetectorTest, InPlaceDetectionMatchesADetectionIntoACopy) {
  Trace dot = testing::Strokes({{{10, 10}, {11, 10}}});
  Line sloped;
  sloped.slope = 12;
  sloped.ascenderAfter = {2};
  sloped.descenderAfter = {5};
  Trace scribble;
  // Overlapping loops of about 126 points each, drifting right by about 16 per loop, in a single
  // stroke.
  for (int i = 0; i < 20000; ++i) {
    scribble.PushBack(P(i / 8 + static_cast<int>(30 * std::cos(i / 20.0)),
                        100 + static_cast<int>(50 * std::sin(i / 20.0))));
  }
  scribble.PushBack(StrokeEnd());
  Trace marked = Line().Ink();
  marked.PushBack(P(kMark, 4));  // an attribute without the stroke-end bit
  marked.PushBack(P(400, 120));
  marked.PushBack(StrokeEnd());
  const Trace cases[] = {Trace(), dot, Line().Ink(), sloped.Ink(), scribble, marked};
  for (const Trace& input : cases) {
    // A separate handle produces the reference, so neither detection can lean on state left by the
    // other.
    AbstractBaselineDetector apart;
    const Detection expected = Detect(&apart, input);
    AbstractBaselineDetector handle;
    Detection d;
    d.out = input;
    // The same trace is passed as input and output. The Detect helper cannot do this, since it
    // writes to a fresh trace, so its line point step is repeated here.
    handle.Detect(d.out, &d.out, &d.mid, &d.base);
    if (handle.detector() != nullptr) handle.detector()->GetLinePoints(&d.baseline, &d.midline);
    EXPECT_EQ(d.mid, expected.mid);
    EXPECT_EQ(d.base, expected.base);
    ASSERT_EQ(d.out.Size(), expected.out.Size());
    for (size_t i = 0; i < d.out.Size(); ++i) ASSERT_EQ(d.out[i], expected.out[i]) << i;
    ASSERT_EQ(d.baseline.Size(), expected.baseline.Size());
    for (size_t i = 0; i < d.baseline.Size(); ++i) ASSERT_EQ(d.baseline[i], expected.baseline[i]);
    ASSERT_EQ(d.midline.Size(), expected.midline.Size());
    for (size_t i = 0; i < d.midline.Size(); ++i) ASSERT_EQ(d.midline[i], expected.midline[i]);
  }
}

TEST(BaselineDetectorTest, NegativeInkStillNormalises) {
  Line line;
  Trace ink = line.Ink();
  for (Point& p : ink) {
    // Only pen points move; the x of the other entries holds the mark that identifies them.
    if (IsPen(p)) p.x -= 1000;
  }
  AbstractBaselineDetector handle;
  const Detection d = Detect(&handle, ink);
  EXPECT_EQ(d.out.Size(), ink.Size());
}

struct Synthetic {
  const char* name;
  Line line;
};

TEST(BaselineDetectorTest, SyntheticLinesFindTheirBand) {
  Line straight;
  Line sloped;
  sloped.slope = 10;
  Line tall;
  tall.ascenderAfter = {1, 4};
  tall.descenderAfter = {2, 6};
  // Copied after the loops are set, so this line has the same ascenders and descenders. It is 400
  // wide, and the slope lifts its far end by 32.
  Line slopedTall = tall;
  slopedTall.slope = -8;
  const Synthetic cases[] = {
      {"straight", straight}, {"sloped", sloped}, {"ascenders", tall}, {"sloped ascenders", slopedTall}};
  for (const Synthetic& s : cases) {
    SCOPED_TRACE(s.name);
    const Trace ink = s.line.Ink();
    AbstractBaselineDetector handle;
    const Detection d = Detect(&handle, ink);
    // Without this check an empty result would pass the share test below as 0 >= 0.
    ASSERT_FALSE(d.baseline.Empty());
    ASSERT_EQ(d.baseline.Size(), d.midline.Size());
    const int body = s.line.base - s.line.mid;
    // The detected lines follow the known ones at every x.
    int near = 0;
    for (size_t i = 0; i < d.baseline.Size(); ++i) {
      const int x = d.baseline[i].x;
      const int wantBase = s.line.base + s.line.Offset(x);
      const int wantMid = s.line.mid + s.line.Offset(x);
      EXPECT_LT(d.midline[i].y, d.baseline[i].y) << x;
      // Both lines must be close at the same point for it to count. For a body of 40 the tolerance
      // is 10, and 80 percent of the points have to meet it.
      if (std::abs(d.baseline[i].y - wantBase) <= body / 4 &&
          std::abs(d.midline[i].y - wantMid) <= body / 4) {
        ++near;
      }
    }
    EXPECT_GE(near * 10, static_cast<int>(d.baseline.Size()) * 8);
    // Points on the body band land in 134..214 of the output.
    int inBand = 0;
    int pens = 0;
    for (size_t i = 0; i < ink.Size(); ++i) {
      if (!IsPen(ink[i])) continue;
      const int x = ink[i].x;
      // Taking the slope off lets each point be compared with the level band of the unsloped line.
      const int y = ink[i].y - s.line.Offset(x);
      // Keeps y 105 to 135 for the default band. Points near or beyond the lines are left out, but
      // the parts of loops that cross the band still count.
      if (y < s.line.mid + 5 || y > s.line.base - 5) continue;
      ++pens;
      // Index i fits both traces because this ink has no entry that detection drops. The margin of
      // 16 widens the accepted range to 118..230.
      inBand += d.out[i].y >= 134 - 16 && d.out[i].y <= 214 + 16 ? 1 : 0;
    }
    EXPECT_GE(inBand * 10, pens * 9);
  }
}

TEST(BaselineDetectorTest, RepeatedDetectionsAreIndependent) {
  Line a;
  Line b;
  b.mid = 300;
  b.base = 360;
  AbstractBaselineDetector handle;
  const Detection first = Detect(&handle, a.Ink());
  // A taller line placed 200 lower runs in between, so anything carried over from it would show up
  // in the second detection of a.
  Detect(&handle, b.Ink());
  const Detection again = Detect(&handle, a.Ink());
  ASSERT_EQ(first.out.Size(), again.out.Size());
  for (size_t i = 0; i < first.out.Size(); ++i) EXPECT_EQ(first.out[i], again.out[i]);
  ASSERT_EQ(first.baseline.Size(), again.baseline.Size());
  for (size_t i = 0; i < first.baseline.Size(); ++i) {
    EXPECT_EQ(first.baseline[i], again.baseline[i]);
  }
}

TEST(BaselineDetectorTest, ToleranceFollowsTheBoxHeight) {
  struct Case {
    int body, window;
  } cases[] = {{160, 7}, {176, 7}, {192, 9}, {40, 2}, {48, 2}};
  for (const Case& c : cases) {
    Line line;
    // The arches touch both lines, so the box height equals the body height.
    line.mid = 300 - c.body;
    line.base = 300;
    AbstractBaselineDetector handle;
    Detect(&handle, line.Ink());
    // The handle returns the abstract type, while the window, mode and flags are read from the
    // concrete detector it holds.
    auto* d = static_cast<BaselineDetector*>(handle.detector());
    EXPECT_EQ(d->window(), c.window) << c.body;
    EXPECT_EQ(d->mode(), 16);
    EXPECT_EQ(d->flags(), 0x8032);
  }
}

// y grows downward, so the height is positive when the midline lies above the baseline. Medians
// keep a few stray points from moving the result.
int Band(const Detection& d) { return MedianY(d.baseline) - MedianY(d.midline); }

TEST(BaselineDetectorTest, ThinBandsWidenAndBoxFillingBandsNarrow) {
  Line normal;
  AbstractBaselineDetector handle;
  EXPECT_NEAR(Band(Detect(&handle, normal.Ink())), 40, 4);
  // A body below 12 is widened by 6 on each side.
  Line thin;
  thin.mid = 100;
  thin.base = 108;
  // A body of 8 should come out near 20.
  EXPECT_NEAR(Band(Detect(&handle, thin.Ink())), 8 + 12, 3);
  // Few candidates and a band filling the box: narrowed by a sixth each side.
  Line few;
  few.humps = 2;
  few.mid = 100;
  few.base = 160;
  // A sixth of 60 is 10, so 10 comes off each side and about 40 remains.
  EXPECT_NEAR(Band(Detect(&handle, few.Ink())), 60 - 2 * 10, 4);
}

TEST(BaselineDetectorTest, ArbitraryInkKeepsTheOutputContract) {
  // Deterministic pseudo-random scribbles of every size, negative and far
  // coordinates included: the detection never reads outside its arrays and
  // always writes one output entry per input entry.
  uint32_t state = 12345;
  // Unsigned wraparound is well defined, so each run draws the same numbers. The low 8 bits are
  // discarded because they repeat with short periods in a generator of this kind. The range must
  // be positive.
  auto next = [&state](int range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(range));
  };
  // One handle serves all 300 rounds, so small inks follow large ones and the other way round on
  // the same detector.
  AbstractBaselineDetector handle;
  for (int round = 0; round < 300; ++round) {
    Trace ink;
    const int strokes = 1 + next(6);
    const int scale = 1 + next(400);
    const int kind = next(4);
    // One kind lies at or below zero, one starts at 30000 to 39999, and the other two start from 0
    // to 1999.
    const int offset = kind == 0 ? -next(2000) : (kind == 1 ? 30000 + next(10000) : next(2000));
    for (int s = 0; s < strokes; ++s) {
      const int points = 1 + next(40);
      int x = offset + next(scale * 4 + 1);
      int y = offset + next(scale + 1);
      for (int i = 0; i < points; ++i) {
        // The step in x is mostly positive, like writing to the right, while the step in y is
        // centred on zero. A scale of 100 gives -1..26 in x and -26..26 in y.
        x += next(scale / 4 + 3) - 1;
        y += next(scale / 2 + 3) - scale / 4 - 1;
        ink.PushBack(P(x, y));
      }
      // About one stroke in five gets no stroke end, so it runs into the next one or leaves the
      // trace without a closing mark.
      if (next(5) != 0) ink.PushBack(StrokeEnd());
    }
    const Detection d = Detect(&handle, ink);
    size_t expected = 0;
    for (const Point& p : ink) expected += IsPen(p) || (p.y & 1) != 0 ? 1 : 0;
    ASSERT_EQ(d.out.Size(), expected) << round;
    ASSERT_EQ(d.mid, 134);
    ASSERT_EQ(d.base, 214);
    ASSERT_EQ(d.baseline.Size(), d.midline.Size());
  }
}

// The engine's UNIPEN subset lives beside the hwr component's tests.
std::string UnipenRoot() {
  std::string dir = INKORA_TEST_DATA_DIR;
  const std::string own = "/cursive/tests/data";
  // Only the length of the suffix is used, so the directory must really end with it:
  // "x/cursive/tests/data" becomes "x/hwr/tests/data/unipen".
  return dir.substr(0, dir.size() - own.size()) + "/hwr/tests/data/unipen";
}
const std::string kUnipenRoot = UnipenRoot();

TEST(BaselineDetectorTest, RealWordsGetOrderedLinesWithinTheirInk) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kUnipenRoot + "/data")) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat") {
      // Paths are stored relative to the root because the reader is constructed with that root.
      files.push_back(std::filesystem::relative(entry.path(), kUnipenRoot).string());
    }
  }
  // Directory iteration has no specified order. Sorting fixes the order of the samples, and so the
  // sequence of inputs the shared handle sees.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  varnel::hwr::testing::UnipenReader reader(kUnipenRoot);
  std::vector<varnel::hwr::testing::UnipenSample> samples;
  std::string error;
  for (const std::string& file : files) ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
  AbstractBaselineDetector handle;
  int words = 0;
  int good = 0;
  for (const auto& sample : samples) {
    if (sample.level != "WORD" || sample.label.size() < 3) continue;
    int top = INT32_MAX;
    int bottom = INT32_MIN;
    for (const Point& p : sample.trace) {
      // The y of a mark entry holds attribute bits, not a position, and would distort the ink's
      // extent.
      if (!IsPen(p)) continue;
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    if (bottom - top < 12) continue;
    SCOPED_TRACE(sample.label);
    const Detection d = Detect(&handle, sample.trace);
    ASSERT_EQ(d.out.Size(), sample.trace.Size());
    ASSERT_EQ(d.baseline.Size(), d.midline.Size());
    // Counted before the check for empty lines, so a word without any detected line makes the
    // final comparison fail.
    ++words;
    if (d.baseline.Empty()) continue;
    const int base = MedianY(d.baseline);
    const int mid = MedianY(d.midline);
    const int margin = 6;
    // Both medians must lie within the ink's height, with 6 units to spare at either end, and in
    // the right order.
    if (mid < base && base >= top - margin && base <= bottom + margin && mid >= top - margin &&
        mid <= bottom + margin) {
      ++good;
    }
    for (size_t i = 0; i < d.baseline.Size(); ++i) {
      EXPECT_LT(d.midline[i].y, d.baseline[i].y);
    }
  }
  // Guards against filters that leave hardly any samples, since with no words at all the equality
  // below would hold trivially.
  ASSERT_GE(words, 50);
  EXPECT_EQ(good, words);
}

}  // namespace
}  // namespace baseline_detector_test
}  // namespace varnel::hwr::cursive

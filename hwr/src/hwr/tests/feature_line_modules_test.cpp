// The stroke-relation and line-band feature modules: chord directions,
// turning points, horizontal overlap lists, distances from the band, digit
// dots, space thresholds, the base-line, English and Thai bands, main and
// subordinate strokes and the corpus line, each run by name.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "hwr/src/hwr/feature_extractor/baseline.h"
#include "hwr/src/hwr/feature_extractor/english_baseline.h"
#include "hwr/src/hwr/feature_extractor/line_features.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/stroke_features.h"
#include "hwr/src/hwr/tests/feature_test_util.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;
using testing::Xy;

// A trace of one stroke per point list.
TraceBase<Point> Trace(const std::vector<std::vector<Xy>>& strokes) {
  TraceBase<Point> t;
  for (const auto& stroke : strokes) {
    for (const auto& [x, y] : stroke) t.PushBack(testing::P(x, y));
    t.PushBackAttrib(1);
  }
  return t;
}

// Horizontal strokes of width `width` on every row of [top, bottom].
void AddRows(int top, int bottom, int width, std::vector<std::vector<Xy>>* strokes) {
  for (int y = top; y <= bottom; ++y) strokes->push_back({{0, y}, {width, y}});
}

// ------------------------------------------------------------- SlopeStroke

TEST(SlopeStrokeTest, ChordDirectionsAndTruncation) {
  struct Case {
    int dx, dy, angle;
  };
  const Case cases[] = {{10, 0, 90},    {-10, 0, 270},  {0, 10, 180},   {0, -10, 0},
                        {0, 0, 90},     {1, -100, 1},   {-1, -100, 0},  {-2, -100, 359},
                        {100, 1, 90},   {100, -1, 90},  {-100, 1, 269}, {-100, -1, 271}};
  std::vector<std::vector<Xy>> strokes;
  for (const Case& c : cases) strokes.push_back({{500, 500}, {500 + c.dx / 2, 700}, {500 + c.dx, 500 + c.dy}});
  // A closed loop and a one-point stroke.
  strokes.push_back({{0, 0}, {10, 10}, {0, 20}, {0, 0}});
  strokes.push_back({{7, 7}});
  TraceBase<Point> trace = Trace(strokes);
  DataMap map;
  testing::ExpectRun(&trace, {"SlopeStroke"}, &map);
  const std::vector<int> got = testing::Elements(map.FindModuleData<SlopeStroke::DataType>("SlopeStroke"));
  ASSERT_EQ(std::size(cases) + 2, got.size());
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(cases[k].angle, got[k]) << k;
  EXPECT_EQ(90, got[std::size(cases)]);
  EXPECT_EQ(90, got[std::size(cases) + 1]);
}

// ---------------------------------------------------------- LocalMinMaxima

TEST(LocalMinMaximaTest, MarksPerStroke) {
  struct Case {
    std::vector<int> ys;
    std::vector<int> marks;
  };
  const Case cases[] = {
      {{5, 6, 6, 5}, {0, 0, -1, 0}},
      {{5, 6, 7, 6, 7, 6}, {0, 0, -1, 1, -1, 0}},
      {{1, 9}, {0, 0}},
      {{3}, {0}},
      {{1, 2, 3, 4}, {0, 0, 0, 0}},
      {{1, 5, 1}, {0, -1, 0}},
      {{5, 1, 5}, {0, 1, 0}},
  };
  std::vector<std::vector<Xy>> strokes;
  std::vector<int> expected;
  for (const Case& c : cases) {
    std::vector<Xy> stroke;
    for (size_t k = 0; k < c.ys.size(); ++k) stroke.push_back({static_cast<int>(k), c.ys[k]});
    strokes.push_back(stroke);
    expected.insert(expected.end(), c.marks.begin(), c.marks.end());
  }
  TraceBase<Point> trace = Trace(strokes);
  DataMap map;
  testing::ExpectRun(&trace, {"LocalMinMaxima"}, &map);
  EXPECT_EQ(expected, testing::Elements(map.FindModuleData<LocalMinMaxima::DataType>("LocalMinMaxima")));
  // Marks never cross strokes: a rise at the end of one stroke and a fall at
  // the start of the next mark nothing.
  TraceBase<Point> two = Trace({{{0, 0}, {1, 5}}, {{2, 1}, {3, 0}}});
  testing::ExpectRun(&two, {"LocalMinMaxima"}, &map);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), testing::Elements(map.FindModuleData<LocalMinMaxima::DataType>("LocalMinMaxima")));
  TraceBase<Point> empty;
  testing::ExpectRun(&empty, {"LocalMinMaxima"}, &map);
  EXPECT_TRUE(map.FindModuleData<LocalMinMaxima::DataType>("LocalMinMaxima")->Empty());
}

// ------------------------------------------------------------ OverLapValue

TEST(OverLapValueTest, ValueOfTwoBoxes) {
  struct Case {
    const char* what;
    Rect a, b;
    int value;
  };
  const Case cases[] = {
      {"half of the narrower", {0, 0, 100, 5}, {50, 90, 250, 99}, 50},
      {"touching edges", {0, 0, 10, 5}, {10, 0, 20, 5}, 0},
      {"inside", {20, 0, 30, 5}, {0, 0, 100, 5}, 100},
      {"zero width inside", {40, 0, 40, 9}, {0, 0, 100, 5}, 100},
      {"zero width on the edge", {100, 0, 100, 9}, {0, 0, 100, 5}, 0},
      {"two zero widths", {40, 0, 40, 9}, {40, 0, 40, 5}, 0},
      {"one unit of 150", {0, 0, 150, 5}, {149, 0, 400, 5}, 0},
      {"two units of 150", {0, 0, 150, 5}, {148, 0, 400, 5}, 1},
      {"far apart vertically", {0, 0, 10, 5}, {5, 1000, 15, 1005}, 50},
      {"ink far from the origin", {-2000000000, 0, 2000000000, 5}, {0, 0, 2000000000, 5}, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, OverLapValue::Value(c.a, c.b)) << c.what;
    EXPECT_EQ(c.value, OverLapValue::Value(c.b, c.a)) << c.what;
  }
}

TEST(OverLapValueTest, SymmetricListsPerSegment) {
  TraceBase<Point> trace = Trace({{{0, 0}, {100, 10}}, {{50, 0}, {250, 10}}, {{400, 0}, {410, 10}}});
  DataMap map;
  testing::ExpectRun(&trace, {"SegmentBound", "OverLapValue"}, &map);
  const auto* lists = map.FindModuleData<OverLapValue::DataType>("OverLapValue");
  ASSERT_NE(nullptr, lists);
  ASSERT_EQ(3u, lists->Size());
  ASSERT_EQ(1u, (*lists)[0].Size());
  EXPECT_EQ(1, (*lists)[0][0].index);
  EXPECT_EQ(50, (*lists)[0][0].value);
  ASSERT_EQ(1u, (*lists)[1].Size());
  EXPECT_EQ(0, (*lists)[1][0].index);
  EXPECT_EQ(50, (*lists)[1][0].value);
  EXPECT_TRUE((*lists)[2].Empty());
  // Without boxes the module cannot relate the segments.
  DataMap none;
  EXPECT_EQ((std::vector<Result>{kInvalidArgument}), testing::RunFeatures(&trace, {"OverLapValue"}, &none));
  EXPECT_EQ(nullptr, none.FindModuleData<OverLapValue::DataType>("OverLapValue"));
}

// --------------------------------------------------------- BaseApartLength

TEST(BaseApartLengthTest, DistancesOnlyWhenSegmentsAreNotTheStrokes) {
  // Per-stroke segments: one box per stroke, nothing published.
  TraceBase<Point> strokes = Trace({{{0, 0}, {5, 5}}, {{9, 9}, {12, 12}}});
  DataMap map;
  map.SetModuleData("BaseLine", BaseLine::DataType{50, 100});
  testing::ExpectRun(&strokes, {"SegmentBound", "BaseApartLength"}, &map);
  EXPECT_EQ(nullptr, map.FindModuleData<BaseApartLength::DataType>("BaseApartLength"));

  // One stroke cut into three segments by attribute entries that do not end
  // it, measured against four boxes of another segmentation.
  TraceBase<Point> trace;
  for (int k = 0; k < 3; ++k) {
    trace.PushBack(testing::P(k, k));
    trace.PushBack(testing::P(k + 1, k + 1));
    if (k < 2) trace.PushBack(testing::Attrib(2));
  }
  trace.PushBackAttrib(1);
  SegmentBound::DataType boxes;
  for (const Rect& r : {Rect{0, 40, 10, 45}, Rect{0, 103, 10, 110}, Rect{0, 30, 10, 50}, Rect{0, 0, 1, 1}}) {
    boxes.PushBack(r);
  }
  DataMap other;
  other.SetModuleData("SegmentBound", boxes);
  other.SetModuleData("BaseLine", BaseLine::DataType{50, 100});
  StrokeSegments segments(trace, -1);
  ASSERT_EQ(3u, segments.Size());
  BaseApartLength module;
  ASSERT_EQ(kSuccess, module.Run(&trace, &segments, &other));
  EXPECT_EQ((std::vector<int>{-5, 3, 0}), testing::Elements(other.FindModuleData<BaseApartLength::DataType>("BaseApartLength")));
  // The records it needs must be there.
  DataMap empty;
  EXPECT_EQ(kInvalidArgument, module.Run(&trace, &segments, &empty));
}

// ---------------------------------------------------------------- DigitDot

std::vector<bool> Dots(const DataMap& map) {
  const auto* record = map.FindModuleData<DigitDot::DataType>("DigitDot");
  if (record == nullptr) return {};
  return std::vector<bool>(record->begin(), record->end());
}

TEST(DigitDotTest, DotsInTheLowerHalf) {
  struct Case {
    const char* what;
    std::vector<std::vector<Xy>> strokes;
    std::vector<bool> dots;
  };
  const Case cases[] = {
      {"3.5", {{{0, 0}, {30, 40}, {0, 80}}, {{40, 70}, {44, 74}}, {{55, 0}, {85, 40}, {55, 80}}}, {false, true, false}},
      {"short stroke high up", {{{0, 0}, {0, 80}}, {{10, 10}, {12, 12}}}, {false, false}},
      {"five points low", {{{0, 0}, {0, 80}}, {{10, 70}, {11, 71}, {12, 72}, {13, 73}, {14, 74}}}, {false, false}},
      {"negative y", {{{0, -80}, {0, -40}}, {{10, -5}, {11, -4}}}, {false, false}},
  };
  for (const Case& c : cases) {
    TraceBase<Point> trace = Trace(c.strokes);
    DataMap map;
    testing::ExpectRun(&trace, {"SegmentBound", "DigitDot"}, &map);
    EXPECT_EQ(c.dots, Dots(map)) << c.what;
  }
  // Without boxes no stroke is a dot.
  TraceBase<Point> trace = Trace({{{0, 0}}, {{5, 5}}});
  DataMap map;
  testing::ExpectRun(&trace, {"DigitDot"}, &map);
  EXPECT_EQ((std::vector<bool>{false, false}), Dots(map));
}

// ----------------------------------------------------- space width thresholds

TEST(SpaceWidthTest, BandHeightAndDigitDistance) {
  TraceBase<Point> trace = Trace({{{0, 0}}});
  struct Case {
    const char* name;
    int band_top, band_bottom, corpus_top, expected;
  };
  const Case cases[] = {
      {"SpaceWidthThreadhold", 40, 90, 0, 50},
      {"DigitSpaceWidthThreadhold", 40, 90, 25, 52},
      {"DigitSpaceWidthThreadhold", 40, 90, 100, -8},
  };
  for (const Case& c : cases) {
    DataMap map;
    map.SetModuleData("BaseLine", BaseLine::DataType{c.band_top, c.band_bottom});
    map.SetModuleData("CorpusLine", CorpusLine::DataType{c.corpus_top, false, 0});
    testing::ExpectRun(&trace, {c.name}, &map);
    EXPECT_EQ(c.expected, map.FindModuleData<SpaceWidthThreadhold::DataType>("SpaceWidthThreadhold")->width_threshold)
        << c.name;
  }
  // Both in one section: the later one's record remains.
  DataMap both;
  both.SetModuleData("BaseLine", BaseLine::DataType{40, 90});
  both.SetModuleData("CorpusLine", CorpusLine::DataType{25, false, 0});
  testing::ExpectRun(&trace, {"DigitSpaceWidthThreadhold", "SpaceWidthThreadhold"}, &both);
  EXPECT_EQ(50, both.FindModuleData<SpaceWidthThreadhold::DataType>("SpaceWidthThreadhold")->width_threshold);
  // A missing record is an error, and nothing is published.
  DataMap none;
  EXPECT_EQ((std::vector<Result>{kInvalidArgument, kInvalidArgument}),
            testing::RunFeatures(&trace, {"SpaceWidthThreadhold", "DigitSpaceWidthThreadhold"}, &none));
  EXPECT_EQ(nullptr, none.FindModuleData<SpaceWidthThreadhold::DataType>("SpaceWidthThreadhold"));
}

// ------------------------------------------------------------- band modules

TEST(BaseLineTest, DenseRowsAndFallbacks) {
  // Two equal dense runs: the lower one is the band, for both modules.
  std::vector<std::vector<Xy>> strokes;
  AddRows(10, 14, 100, &strokes);
  AddRows(30, 34, 100, &strokes);
  TraceBase<Point> two = Trace(strokes);
  DataMap map;
  testing::ExpectRun(&two, {"BaseLine", "EnglishBaseLine"}, &map);
  const auto* base = map.FindModuleData<BaseLine::DataType>("BaseLine");
  const auto* english = map.FindModuleData<BaseLine::DataType>("EnglishBaseLine");
  ASSERT_NE(nullptr, base);
  ASSERT_NE(nullptr, english);
  EXPECT_LE(26, base->top);
  EXPECT_GE(30, base->top);
  EXPECT_LE(34, base->bottom);
  EXPECT_GE(38, base->bottom);
  EXPECT_EQ(base->top, english->top);
  EXPECT_EQ(base->bottom, english->bottom);

  // One dot: no threshold, the band is the y extent.
  TraceBase<Point> dot = Trace({{{5, 7}}});
  testing::ExpectRun(&dot, {"BaseLine"}, &map);
  EXPECT_EQ(7, map.FindModuleData<BaseLine::DataType>("BaseLine")->top);
  EXPECT_EQ(7, map.FindModuleData<BaseLine::DataType>("BaseLine")->bottom);

  // Ink whose raster would be far too large: the y extent, nothing drawn.
  TraceBase<Point> far = Trace({{{0, 0}, {10, 1000000000}}, {{5, 20}, {9, 2000000000}}});
  testing::ExpectRun(&far, {"BaseLine", "ThaiBaseLine", "EnglishBaseLine"}, &map);
  EXPECT_EQ(0, map.FindModuleData<BaseLine::DataType>("BaseLine")->top);
  EXPECT_EQ(2000000000, map.FindModuleData<BaseLine::DataType>("BaseLine")->bottom);
  EXPECT_EQ(2000000000, map.FindModuleData<ThaiBaseLine::DataType>("ThaiBaseLine")->bottom);
}

TEST(BaseLineTest, LongPenStepsDoNotLoseTheBand) {
  // Dense rows drawn with single steps of 1500 units, and a thin stroke
  // reaching far below them.
  std::vector<std::vector<Xy>> strokes;
  AddRows(10, 24, 1500, &strokes);
  strokes.push_back({{0, 0}, {0, 60}});
  TraceBase<Point> trace = Trace(strokes);
  DataMap map;
  testing::ExpectRun(&trace, {"BaseLine", "EnglishBaseLine"}, &map);
  for (const char* key : {"BaseLine", "EnglishBaseLine"}) {
    const auto* band = map.FindModuleData<BaseLine::DataType>(key);
    ASSERT_NE(nullptr, band) << key;
    EXPECT_LE(6, band->top) << key;
    EXPECT_GE(12, band->top) << key;
    EXPECT_LE(22, band->bottom) << key;
    EXPECT_GE(28, band->bottom) << key;
  }
}

TEST(EnglishBaseLineTest, TheChosenBandMeetsTheMinimumHeight) {
  // A long dense run and, lower down, a short one that the scan meets last.
  std::vector<std::vector<Xy>> strokes;
  AddRows(10, 30, 100, &strokes);
  AddRows(50, 51, 100, &strokes);
  TraceBase<Point> trace = Trace(strokes);
  Pair<int, int> band;
  EnglishBaseLine::GetCoreBand(trace, 10, &band);
  // The long run is tall enough and stands; the short one does not widen it.
  EXPECT_GE(12, band.first);
  EXPECT_LE(28, band.second);
  EXPECT_GE(32, band.second);
  // A minimum above the chosen band widens it to every dense row.
  EnglishBaseLine::GetCoreBand(trace, 40, &band);
  EXPECT_LE(49, band.second);
}

TEST(ThaiBaseLineTest, FirstBoxForShortLinesAndOrderedBands) {
  DataMap map;
  TraceBase<Point> three = Trace({{{0, 5}, {10, 25}}, {{20, 0}, {30, 90}}, {{40, 40}, {50, 41}}});
  testing::ExpectRun(&three, {"SegmentBound", "ThaiBaseLine"}, &map);
  EXPECT_EQ(5, map.FindModuleData<ThaiBaseLine::DataType>("ThaiBaseLine")->top);
  EXPECT_EQ(25, map.FindModuleData<ThaiBaseLine::DataType>("ThaiBaseLine")->bottom);

  TraceBase<Point> empty;
  testing::ExpectRun(&empty, {"ThaiBaseLine"}, &map);
  EXPECT_EQ(0, map.FindModuleData<ThaiBaseLine::DataType>("ThaiBaseLine")->top);
  EXPECT_EQ(0, map.FindModuleData<ThaiBaseLine::DataType>("ThaiBaseLine")->bottom);

  // Four or more strokes: the histograms, and never an inverted band, also
  // where ink density and stroke coverage disagree: many short strokes low
  // down and dense long rows high up.
  std::vector<std::vector<Xy>> strokes;
  AddRows(10, 14, 400, &strokes);
  for (int k = 0; k < 30; ++k) strokes.push_back({{k * 10, 100}, {k * 10 + 2, 140}});
  TraceBase<Point> mixed = Trace(strokes);
  testing::ExpectRun(&mixed, {"SegmentBound", "ThaiBaseLine"}, &map);
  const auto* band = map.FindModuleData<ThaiBaseLine::DataType>("ThaiBaseLine");
  EXPECT_LE(band->top, band->bottom);
}

// ---------------------------------------------------------------- MainSub

// MainSub of `trace` with the band set to `band`.
std::vector<int> MainSubFlags(TraceBase<Point> trace, BaseLine::DataType band) {
  DataMap map;
  testing::ExpectRun(&trace,
                     {"SegmentBound", "LocalMinMaxima", "OverLap", "TraceLength", "CrossPoint",
                      "NormalizeValue", "ClosedShape"},
                     &map);
  map.SetModuleData("BaseLine", band);
  testing::ExpectRun(&trace, {"MainSub"}, &map);
  return testing::Elements(map.FindModuleData<MainSub::DataType>("MainSub"));
}

TEST(MainSubTest, ClassesAgainstTheBand) {
  const BaseLine::DataType band{100, 200};
  // One stroke is main wherever it lies.
  EXPECT_EQ(MainSub::kMain, MainSubFlags(Trace({{{0, 0}, {0, 10}, {0, 20}}}), band)[0] & 3);
  // A first stroke without contact with the band is subordinate.
  std::vector<int> f = MainSubFlags(Trace({{{0, 0}, {0, 10}}, {{20, 100}, {20, 200}}}), band);
  EXPECT_EQ(MainSub::kSub, f[0] & 3);
  EXPECT_EQ(MainSub::kMain, f[1] & 3);
  // A dot above the band is subordinate; a short mark inside the band
  // covering little of it too (fewer than 3 points).
  f = MainSubFlags(Trace({{{0, 100}, {0, 200}}, {{10, 50}}, {{30, 140}, {31, 150}}}), band);
  EXPECT_EQ(MainSub::kMain, f[0] & 3);
  EXPECT_EQ(MainSub::kSub, f[1] & 3);
  EXPECT_EQ(MainSub::kSub, f[2] & 3);
  // The one-point stroke carries the dot mark and no chord or shape bit.
  EXPECT_EQ(MainSub::kDot, f[1] & ~3);
}

TEST(MainSubTest, ShapeMarks) {
  const BaseLine::DataType band{0, 100};
  // An arch: one upper turning point, no lower one, no chord bit.
  std::vector<int> f = MainSubFlags(Trace({{{0, 100}, {10, 50}, {20, 0}, {30, 50}, {40, 100}}}), band);
  EXPECT_NE(0, f[0] & MainSub::kArch);
  EXPECT_EQ(0, f[0] & (MainSub::kChordFalling | MainSub::kChordRising | MainSub::kChordFlat));
  // A straight horizontal stroke: flat chord, straight.
  f = MainSubFlags(Trace({{{0, 50}, {50, 50}, {100, 50}}}), band);
  EXPECT_NE(0, f[0] & MainSub::kChordFlat);
  EXPECT_NE(0, f[0] & MainSub::kStraight);
}

TEST(MainSubTest, RightThenDownTurn) {
  const std::vector<Xy> turn = {{0, 0}, {10, 0}, {20, 2}, {22, 10}, {22, 20}, {22, 30}};
  const std::vector<Xy> back = {{0, 0}, {10, 0}, {20, 2}, {22, 10}, {22, 20}, {22, 10}, {22, 0}};
  for (const auto& [points, expected] : {std::pair{turn, true}, std::pair{back, false}}) {
    std::vector<Point> p;
    for (const auto& [x, y] : points) p.push_back(testing::P(x, y));
    EXPECT_EQ(expected, MainSub::TurnsRightThenDown(p.data(), p.size()));
    EXPECT_EQ(expected, (MainSubFlags(Trace({points}), BaseLine::DataType{0, 30})[0] & MainSub::kRightThenDown) != 0);
  }
}

// -------------------------------------------------------------- CorpusLine

TEST(CorpusLineTest, ShortPieceFlag) {
  struct Case {
    const char* what;
    std::vector<std::vector<Xy>> strokes;
    int bottom;
    bool flag;
  };
  const Case cases[] = {
      {"one piece on the baseline", {{{0, 0}, {10, 100}}}, 100, false},
      {"heights 100 and 50", {{{0, 0}, {10, 100}}, {{20, 50}, {30, 100}}}, 100, true},
      {"ninety above the bottom is tall", {{{0, 0}, {10, 100}}, {{20, 10}, {30, 100}}}, 100, false},
      {"eighty-nine above is not", {{{0, 0}, {10, 100}}, {{20, 11}, {30, 100}}}, 100, true},
      {"no piece", {}, 100, false},
  };
  for (const Case& c : cases) {
    // Each stroke gets a trailing point, which the piece box leaves out with
    // the stroke-end entry only for a last unclosed stroke.
    EXPECT_EQ(c.flag, CorpusLine::HasShortPieces(Trace(c.strokes), c.bottom)) << c.what;
  }
}

TEST(CorpusLineTest, TopOfTheMainStrokes) {
  TraceBase<Point> trace = Trace({{{0, 100}, {0, 200}}, {{10, 50}}, {{30, 140}, {31, 150}}});
  DataMap map;
  testing::ExpectRun(&trace,
                     {"SegmentBound", "LocalMinMaxima", "OverLap", "TraceLength", "CrossPoint",
                      "NormalizeValue", "ClosedShape"},
                     &map);
  map.SetModuleData("BaseLine", BaseLine::DataType{100, 200});
  testing::ExpectRun(&trace, {"MainSub", "CorpusLine"}, &map);
  const auto* corpus = map.FindModuleData<CorpusLine::DataType>("CorpusLine");
  ASSERT_NE(nullptr, corpus);
  EXPECT_EQ(100, corpus->top);
  // Every stroke subordinate: no top.
  MainSub::DataType subs;
  for (int k = 0; k < 3; ++k) subs.PushBack(MainSub::kSub);
  map.SetModuleData("MainSub", subs);
  testing::ExpectRun(&trace, {"CorpusLine"}, &map);
  EXPECT_EQ(INT32_MAX, map.FindModuleData<CorpusLine::DataType>("CorpusLine")->top);
  // Its records must be there.
  DataMap none;
  EXPECT_EQ((std::vector<Result>{kInvalidArgument}), testing::RunFeatures(&trace, {"CorpusLine"}, &none));
}

}  // namespace
}  // namespace varnel::hwr

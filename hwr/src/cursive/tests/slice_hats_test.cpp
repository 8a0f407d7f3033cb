/*
 * Checks how late strokes such as dots, bars and accents are credited to the slices they belong
 * to, in both forms: one hat value per slice, or four records of 13 values. Each stroke carries a
 * label, and 0 means it is not late. The computation reads the late strokes, stores their effect
 * in the slices and then erases them from the trace, so the results line up with the slices that
 * are left. The helper rules for weight, zone, crossing and distance are tested on their own
 * before the records that combine them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"
#include "hwr/src/cursive/tests/slice_test_util.h"

namespace varnel::hwr::cursive {
namespace slice_hats_test {
namespace {

using hwr::testing::Attrib;
using hwr::testing::Line;
using hwr::testing::P;
using hwr::testing::Strokes;
using hwr::testing::Xy;
using Slice = SliceFeatureExtractor;

// Height of the core band. Distances are divided by it before they are weighted, so 80 units count
// as 1.
constexpr int kH = 80;
// The largest hat value, reached at distance 0: the weight is then 1 / (1 + exp(-5)), and a hat is
// stored as 5 * weight + 1. The added 1 keeps even a weak hat apart from 0, which means none.
const float kFull = 5.0f / (1.0f + static_cast<float>(std::exp(-5.0))) + 1.0f;  // ~5.9665

// Takes one label per stroke and returns one value per slice that remains, so the list is shorter
// than the number of strokes when some are late.
std::vector<float> Hats(const std::vector<std::vector<Xy>>& strokes,
                        const std::vector<int>& labels) {
  TraceBase<Point> w = Strokes(strokes);
  Slice::Frames hats;
  Slice::ComputeHatValues(labels, kH, &w, &hats, nullptr);
  std::vector<float> values;
  for (const auto& h : hats) {
    EXPECT_EQ(h.size(), 1u);
    values.push_back(h[0]);
  }
  return values;
}

const std::vector<Xy> kDown = Line(100, 100, 110, 180, 9);  // steep down-stroke
const std::vector<Xy> kDown2 = Line(200, 100, 210, 180, 9);

// Two points, two units wide, with the given x exactly in the middle.
std::vector<Xy> Dot(int mid_x, int y) { return {{mid_x - 1, y}, {mid_x + 1, y + 2}}; }

TEST(SliceHatTest, WeightOfANarrowLateStrokeFallsWithDistance) {
  EXPECT_NEAR(5 * Slice::HatWeight(0.0f) + 1, 5.9665f, 1e-4f);
  struct Case {
    int mid;
    float value;
  };
  EXPECT_NEAR(5 * Slice::HatWeight(1.0f) + 1, 1.0335f, 1e-4f);
  // Half a band height from the slice's right edge gives 3.5; the window of
  // a narrow stroke reaches one band height to each side and must overlap
  // the slice, so one unit short of a band height still counts and a full
  // band height does not.
  const float near_band = 5 * Slice::HatWeight(79.0f / 80.0f) + 1;
  // The slice spans x 100 to 110. A dot at 105 lies over it, at distance 0; 150 is 40 units from
  // the edge, or 0.5; 189 is 79 units away and 190 is 80.
  for (const Case& c : {Case{105, kFull}, Case{150, 3.5f}, Case{189, near_band}, Case{190, 0.0f}}) {
    SCOPED_TRACE(c.mid);
    const std::vector<float> v = Hats({kDown, Dot(c.mid, 60)}, {0, 1});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_NEAR(v[0], c.value, 1e-3f);
  }
}

TEST(SliceHatTest, NarrowLateStrokeMarksOnlyTheClosestSlice) {
  struct Case {
    const char* name;
    int mid;
    std::vector<bool> marked;
  };
  // The slices span 100 to 110 and 200 to 210. A dot at 130 is 20 and 70 units away, one at 190 is
  // 80 and 10, and one at 155 is 45 from both, so a later slice must be strictly closer to win.
  const std::vector<Case> cases = {
      {"closer to the first", 130, {true, false}},
      {"closer to the second, found later", 190, {false, true}},
      {"equal distances keep the first", 155, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> v = Hats({kDown, Dot(c.mid, 60), kDown2}, {0, 1, 0});
    ASSERT_EQ(v.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(v[i] > 0.0f, c.marked[i]) << i;
  }
}

TEST(SliceHatTest, WideLateStrokeMarksEverySteepSliceUnderIt) {
  // The bar runs from x 50 to 260 and so covers both slices. A wide stroke is not reserved for the
  // closest slice, and each one gets the full value.
  const std::vector<float> v = Hats({kDown, Line(50, 90, 260, 92, 12), kDown2}, {0, 1, 0});
  ASSERT_EQ(v.size(), 2u);
  EXPECT_NEAR(v[0], kFull, 1e-4f);
  EXPECT_NEAR(v[1], kFull, 1e-4f);
}

TEST(SliceHatTest, UpwardAndSidewaysSlicesTakeNoHat) {
  EXPECT_EQ(Hats({Line(100, 180, 110, 100, 9), Dot(105, 60)}, {0, 1}), (std::vector<float>{0}));
  EXPECT_EQ(Hats({Line(100, 100, 180, 110, 9), Dot(140, 60)}, {0, 1}), (std::vector<float>{0}));
  // With label 0 the dot is an ordinary stroke: it stays in the trace, gives no hat and has an
  // entry of its own, hence two zeros.
  EXPECT_EQ(Hats({kDown, Dot(105, 60)}, {0, 0}), (std::vector<float>{0, 0}));
}

TEST(SliceHatTest, EraseDelayedStrokesDropsLateStrokesButNeverTheFirst) {
  TraceBase<Point> w = Strokes({{{0, 0}, {1, 1}}, {{5, 5}}, {{7, 7}, {8, 8}, {9, 9}}, {{3, 3}}});
  w[0].z = 42;
  FeatureInfo info;
  // The mapper has to record the trace before the erasure, otherwise it could not relate the
  // original points to those that are left.
  info.mapper.Reset(w);
  // The first stroke stays although its label says late. The third value of a kept point is
  // cleared as well: the 42 set above must be gone.
  Slice::EraseDelayedStrokes({1, 1, 0, 1}, &w, &info);
  const TraceBase<Point> expected = Strokes({{{0, 0}, {1, 1}}, {{7, 7}, {8, 8}, {9, 9}}});
  ASSERT_EQ(w.Size(), expected.Size());
  for (size_t i = 0; i < w.Size(); ++i) EXPECT_EQ(w[i], expected[i]) << i;  // third value 0
  EXPECT_EQ(info.mapper.CurrentCount(), 5u);
  const auto& to_current = info.mapper.InitialToCurrent();
  ASSERT_EQ(to_current.Size(), 7u);
  // The strokes have 2, 1, 3 and 1 points. Original point 2 is the erased single point, point 3
  // opens the kept third stroke and moves to 2, and point 6 is erased with the last stroke.
  EXPECT_EQ(to_current[2], TraceMapper::kNone);
  EXPECT_EQ(to_current[3], 2u);
  EXPECT_EQ(to_current[6], TraceMapper::kNone);
}

TEST(SliceHatTest, LateStrokeSlicesLeaveTheHatList) {
  TraceBase<Point> w = Strokes({kDown, Dot(105, 60), kDown2});
  Slice::Frames hats;
  Slice::ComputeHatValues({0, 1, 0}, kH, &w, &hats, nullptr);
  EXPECT_EQ(hats.size(), 2u);
  const Slice::Ranges strokes(w, 1);
  ASSERT_EQ(strokes.Size(), 2u);
  // The trace passed in was changed: its second stroke is now the one that stood third.
  EXPECT_EQ(strokes[1].first->x, 200);
}

// Edge records -----------------------------------------------------------

TEST(SliceEdgeHatTest, Weights) {
  // Both values fit a weight of 1 / (1 + exp(4d - 6)), which is one half at 1.5 band heights. It
  // falls more slowly with distance than the weight of the single hat value.
  EXPECT_NEAR(5 * Slice::EdgeWeight(0.0f) + 1, 5.9876f, 1e-4f);
  EXPECT_NEAR(5 * Slice::EdgeWeight(1.5f) + 1, 3.5f, 1e-6f);
}

TEST(SliceEdgeHatTest, PointRectRelation) {
  const Rect r{100, 100, 120, 140};
  struct Case {
    Point p;
    float distance;
    float direction;
  };
  // The direction is the angle from the point towards the rectangle, with y growing downwards: 90
  // from above, 270 from below. Inside, the distance is 0 and the angle aims at the centre. Beyond
  // a corner the nearest corner counts, as in the 3-4-5 triangle from (97, 96) to (100, 100).
  const Case cases[] = {
      {P(110, 120), 0.0f, 0.0f},    // centre
      {P(110, 130), 0.0f, 270.0f},  // inside, below the centre
      {P(110, 50), 50.0f, 90.0f},   // straight above
      {P(110, 200), 60.0f, 270.0f},
      {P(60, 120), 40.0f, 0.0f},    // left
      {P(150, 120), 30.0f, 180.0f},  // right
      {P(97, 96), 5.0f, Slice::GetAngle(P(97, 96), P(100, 100))},  // above left: top-left corner
      {P(123, 144), 5.0f, Slice::GetAngle(P(123, 144), P(120, 140))},
  };
  for (const Case& c : cases) {
    float direction = -1.0f;
    EXPECT_FLOAT_EQ(Slice::GetPointRectRelation(c.p, r, &direction), c.distance);
    EXPECT_FLOAT_EQ(direction, c.direction);
  }
}

TEST(SliceEdgeHatTest, ClassifyHatZone) {
  // The first zone lies above y 180 and the second below it. The result is 1 for above, 2 for
  // below, 0 for a crossing or accent stroke in the upper zone, and -1 for no overlap.
  const std::vector<Rect> zones = {Rect{20, -220, 190, 180}, Rect{20, 180, 190, 260}};
  struct Case {
    const char* name;
    Rect box;
    bool cross;
    int label;
    int zone;
  };
  // The larger overlap decides. A box from y 170 to 200 and 4 wide covers 40 above and 80 below,
  // so it goes below; from 170 to 190 both are 40 and the upper zone wins. The crossing flag and
  // the label matter only in the upper zone.
  const std::vector<Case> cases = {
      {"dot above", {100, 50, 104, 54}, false, 1, 1},
      {"crossing bar", {80, 130, 130, 150}, true, 1, 0},
      {"accent label 2", {100, 50, 104, 54}, false, 2, 0},
      {"label 4", {100, 50, 104, 54}, false, 4, 0},
      {"label 5", {100, 50, 104, 54}, false, 5, 1},
      {"below", {100, 190, 104, 200}, false, 1, 2},
      {"below, crossing flag ignored", {100, 190, 104, 200}, true, 2, 2},
      {"more below than above", {100, 170, 104, 200}, false, 1, 2},
      {"equal areas go up", {100, 170, 104, 190}, false, 1, 1},
      {"outside both", {400, 50, 410, 60}, false, 1, -1},
      {"flat box has no area", {100, 50, 104, 50}, false, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Slice::ClassifyHatZone(zones, c.box, c.cross, c.label), c.zone) << c.name;
  }
}

TEST(SliceEdgeHatTest, Crosses) {
  const TraceBase<Point> w =
      Strokes({Line(100, 100, 100, 180, 5), Line(80, 140, 130, 140, 3), Line(80, 60, 130, 60, 3),
               {{90, 150}}});
  const Slice::Ranges s(w, 1);
  EXPECT_TRUE(Slice::Crosses(s[1], s[0]));
  EXPECT_FALSE(Slice::Crosses(s[2], s[0]));
  EXPECT_FALSE(Slice::Crosses(s[3], s[0]));  // one point has no segment
}

TEST(SliceEdgeHatTest, InkProfileOfAHorizontalLine) {
  const TraceBase<Point> w = Strokes({Line(0, 50, 100, 50, 11)});
  const Slice::Ranges s(w, 1);
  std::vector<float> profile;
  Slice::GetInkProfile(w, s[0], Rect{0, 0, 100, 100}, &profile);
  // Row of y 50: (431 / 2 + 50 * 128) / 431 with 431 = (100 * 128 + 143) / 30.
  EXPECT_EQ(profile, (std::vector<float>{15, 0, 0, 0, 0, 0, 0}));
  // Ink that lies wholly outside the rectangle leaves all seven values at 0.
  Slice::GetInkProfile(w, s[0], Rect{300, 300, 400, 400}, &profile);
  EXPECT_EQ(profile, (std::vector<float>(7, 0.0f)));
}

// A stroke of two slices (down, then up after a cut) followed by late strokes.
TraceBase<Point> Vee(const std::vector<std::vector<Xy>>& late) {
  // The whole vee is stroke 0 for the labels, since its cut mark does not end a stroke; late
  // stroke i therefore has label i + 1.
  TraceBase<Point> w;
  for (const Xy& p : Line(100, 100, 110, 180, 9)) w.PushBack(P(p.first, p.second));
  w.PushBack(Attrib(2));
  for (const Xy& p : Line(112, 178, 120, 100, 9)) w.PushBack(P(p.first, p.second));
  w.PushBack(Attrib(1));
  for (const auto& stroke : late) {
    for (const Xy& p : stroke) w.PushBack(P(p.first, p.second));
    w.PushBack(Attrib(1));
  }
  return w;
}

float Closeness(const TraceBase<Point>& vee, const std::vector<Xy>& late) {
  // Works out the expected first value of a record from the distance between the centre of the
  // first slice and the box of the late stroke. The ranges point into the copy, so they are taken
  // only after the late points have been added.
  TraceBase<Point> w = vee;
  for (const Xy& p : late) w.PushBack(P(p.first, p.second));
  const Slice::Ranges s(w, 3);
  const std::pair<int, int> c = Slice::GetCentroid(s[0]);
  const Rect box = TraceBase<Point>::GetBound(Slice::Range(s[1].last + 1, w.end()));
  float direction = 0;
  return 5 * Slice::EdgeWeight(Slice::GetPointRectRelation(P(c.first, c.second), box, &direction) /
                               kH) +
         1;
}

TEST(SliceEdgeHatTest, RecordsBySlotAndOrder) {
  const std::vector<Xy> near_dot = Dot(105, 90);
  const std::vector<Xy> mid_dot = Dot(105, 60);
  const std::vector<Xy> far_dot = Dot(105, 20);
  const std::vector<Xy> bar = Line(80, 138, 130, 142, 6);
  const std::vector<Xy> below = {{104, 200}, {106, 203}};
  struct Case {
    const char* name;
    std::vector<std::vector<Xy>> late;
    std::vector<int> labels;
    // The late stroke (index into `late`) expected in records 0..3, -1 for none.
    std::vector<int> slots;
  };
  // Record 0 takes a crossing or accent stroke, records 1 and 2 the two closest strokes above, and
  // record 3 one below. With dots at y 60, 20 and 90 the third is closer than the one at 20 and
  // takes its place in record 2, while the record of the first stays where it was.
  const std::vector<Case> cases = {
      {"no late stroke", {}, {0}, {-1, -1, -1, -1}},
      {"one dot above", {mid_dot}, {0, 1}, {-1, 0, -1, -1}},
      {"two dots above", {mid_dot, far_dot}, {0, 1, 1}, {-1, 0, 1, -1}},
      {"a closer third replaces the weaker", {mid_dot, far_dot, near_dot}, {0, 1, 1, 1},
       {-1, 0, 2, -1}},
      {"a farther third changes nothing", {mid_dot, near_dot, far_dot}, {0, 1, 1, 1},
       {-1, 0, 1, -1}},
      {"crossing bar", {bar}, {0, 1}, {0, -1, -1, -1}},
      {"accent label", {mid_dot}, {0, 3}, {0, -1, -1, -1}},
      {"below", {below}, {0, 1}, {-1, -1, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceBase<Point> w = Vee(c.late);
    // A vee without late strokes serves for the expected values, because the computation below
    // erases them from w.
    const TraceBase<Point> vee = Vee({});
    Slice::Frames hats;
    Slice::ComputeEdgeHatRecords(c.labels, kH, &w, &hats, nullptr);
    ASSERT_EQ(hats.size(), 2u);
    for (const auto& e : hats) ASSERT_EQ(e.size(), 52u);
    for (float v : hats[1]) EXPECT_EQ(v, -1.0f);  // the last slice of a stroke
    for (size_t r = 0; r < 4; ++r) {
      const float* record = &hats[0][r * 13];
      if (c.slots[r] < 0) {
        for (int i = 0; i < 13; ++i) EXPECT_EQ(record[i], -1.0f) << r;
        continue;
      }
      const std::vector<Xy>& d = c.late[static_cast<size_t>(c.slots[r])];
      EXPECT_FLOAT_EQ(record[0], Closeness(vee, d)) << r;
      const Rect box = TraceBase<Point>::GetBound(Strokes({d}).GetRange());
      // The width counts both border columns, so a dot from x 104 to 106 gives 3.
      EXPECT_EQ(record[2], static_cast<float>(box.right - box.left + 1)) << r;
    }
    const Slice::Ranges strokes(w, 1);
    EXPECT_EQ(strokes.Size(), 1u);  // the late strokes are gone
  }
}

}  // namespace
}  // namespace slice_hats_test
}  // namespace varnel::hwr::cursive

/*
 * Exercises the growable array through growth, copying, moving, inserting, erasing, outside
 * storage and failing allocations. Tests build their own arrays and compare contents as whole
 * vectors through Items; capacity is checked separately because spare room does not show there.
 * Where a failure must be reported, a log capture is opened before the failing call and its lines
 * are read afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/tests/log_test_util.h"

namespace varnel {
namespace {

// Copies the elements from begin() to end(), so one comparison covers count, order and values
// together.
template <class T>
std::vector<T> Items(const MutableArray<T>& array) {
  return std::vector<T>(array.begin(), array.end());
}

// A type with owned memory: leaks, double frees and use of unconstructed slots
// show up under the sanitizers.
using Text = std::string;

TEST(MutableArrayTest, NewArrayIsEmptyWithStep32) {
  MutableArray<int> array;
  EXPECT_TRUE(array.Empty());
  EXPECT_EQ(0u, array.Capacity());
  EXPECT_EQ(32u, array.Step());
  EXPECT_EQ(nullptr, array.Data());
}

// A growing Resize takes n plus the step: 3 + 32 = 35. Going to 5 fits in that room, so only the
// two new slots get the fill value 1. Shrinking drops elements but keeps the storage.
TEST(MutableArrayTest, ResizeGrowsByStepAndFills) {
  MutableArray<int> array;
  ASSERT_TRUE(array.Resize(3, 9));
  EXPECT_EQ((std::vector<int>{9, 9, 9}), Items(array));
  EXPECT_EQ(35u, array.Capacity());  // n plus the growth step
  ASSERT_TRUE(array.Resize(5, 1));
  EXPECT_EQ(35u, array.Capacity());
  EXPECT_EQ((std::vector<int>{9, 9, 9, 1, 1}), Items(array));
  ASSERT_TRUE(array.Resize(2));
  EXPECT_EQ((std::vector<int>{9, 9}), Items(array));
  EXPECT_EQ(35u, array.Capacity());
}

TEST(MutableArrayTest, ReserveIsExactAndKeepsElements) {
  MutableArray<Text> array;
  array.PushBack("a");
  array.PushBack("b");
  ASSERT_TRUE(array.Reserve(100));
  EXPECT_EQ(100u, array.Capacity());
  EXPECT_EQ((std::vector<Text>{"a", "b"}), Items(array));
  ASSERT_TRUE(array.Reserve(10));  // never shrinks
  EXPECT_EQ(100u, array.Capacity());
}

// Appending piece by piece through ReserveGrowing reallocates a number of
// times logarithmic in the final size, not once per piece.
TEST(MutableArrayTest, ReserveGrowingAtLeastDoubles) {
  MutableArray<int> a;
  EXPECT_TRUE(a.ReserveGrowing(10));
  EXPECT_EQ(a.Capacity(), 10u);  // from nothing: what was asked
  EXPECT_TRUE(a.ReserveGrowing(10));
  EXPECT_EQ(a.Capacity(), 10u);  // enough already: unchanged
  EXPECT_TRUE(a.ReserveGrowing(11));
  EXPECT_EQ(a.Capacity(), 20u);  // twice the old capacity
  EXPECT_TRUE(a.ReserveGrowing(100));
  EXPECT_EQ(a.Capacity(), 100u);  // more than twice: what was asked
  // From 100, capacity goes 200, 400, 800, 1600, 3200, 6400, 12800: seven growths for 7000
  // elements, the bound checked below. Growing by the exact need would reallocate on almost every
  // piece.
  size_t growths = 0;
  size_t capacity = a.Capacity();
  for (int piece = 0; piece < 1000; ++piece) {
    ASSERT_TRUE(a.ReserveGrowing(a.Size() + 7));
    for (int k = 0; k < 7; ++k) ASSERT_TRUE(a.PushBack(piece));
    growths += a.Capacity() != capacity ? 1 : 0;
    capacity = a.Capacity();
  }
  EXPECT_EQ(a.Size(), 7000u);
  EXPECT_LE(growths, 7u);
  EXPECT_EQ(a[6999], 999);
}

TEST(MutableArrayTest, PushBackOfOwnElementSurvivesGrowth) {
  MutableArray<Text> array;
  // A step of 0 leaves no spare room, so the second PushBack must reallocate while its argument
  // still refers to the old storage. Freeing that storage before the element is copied would lose
  // the text.
  array.SetStep(0);
  ASSERT_TRUE(array.PushBack(Text(40, 'x')));
  ASSERT_EQ(1u, array.Capacity());
  ASSERT_TRUE(array.PushBack(array[0]));  // storage moves while copying
  EXPECT_EQ((std::vector<Text>{Text(40, 'x'), Text(40, 'x')}), Items(array));
}

TEST(MutableArrayTest, CopyIsDeepAndExact) {
  MutableArray<Text> source;
  for (const char* s : {"one", "two", "three"}) source.PushBack(s);
  source.SetStep(5);
  MutableArray<Text> copy(source);
  EXPECT_EQ(Items(source), Items(copy));
  // The copy gets room for its 3 elements only and the default step of 32; the source's step of 5
  // is not carried over.
  EXPECT_EQ(3u, copy.Capacity());
  EXPECT_EQ(32u, copy.Step());
  copy[0] = "changed";
  EXPECT_EQ("one", source[0]);
  const MutableArray<Text> empty;
  MutableArray<Text> empty_copy(empty);
  EXPECT_TRUE(empty_copy.Empty());
}

TEST(MutableArrayTest, MoveTakesTheStorage) {
  MutableArray<Text> source;
  source.Resize(3, "m");
  const Text* storage = source.Data();
  MutableArray<Text> moved(std::move(source));
  EXPECT_EQ(storage, moved.Data());
  EXPECT_TRUE(source.Empty());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(0u, source.Capacity());
  MutableArray<Text> target;
  target.Resize(1, "old");
  target = std::move(moved);
  EXPECT_EQ((std::vector<Text>{"m", "m", "m"}), Items(target));
  source.PushBack("again");  // a moved-from array is usable
  EXPECT_EQ(1u, source.Size());
}

TEST(MutableArrayTest, AssignmentTable) {
  const struct {
    const char* aim;
    std::vector<Text> before;
    std::vector<Text> source;
  } cases[] = {
      {"shorter source destroys the surplus", {"a", "b", "c"}, {"x"}},
      {"longer source constructs the rest", {"a"}, {"x", "y", "z"}},
      {"empty source empties", {"a", "b"}, {}},
      {"into an empty array", {}, {"x", "y"}},
  };
  for (const auto& c : cases) {
    MutableArray<Text> target;
    MutableArray<Text> source;
    for (const Text& t : c.before) target.PushBack(t);
    for (const Text& t : c.source) source.PushBack(t);
    target = source;
    EXPECT_EQ(c.source, Items(target)) << c.aim;
    // Clearing the target before copying would leave nothing to copy here, since both sides are
    // one object.
    target = target;  // self-assignment changes nothing
    EXPECT_EQ(c.source, Items(target)) << c.aim;
  }
  MutableArray<Text> small;
  MutableArray<Text> big;
  for (int i = 0; i < 40; ++i) big.PushBack(std::to_string(i));
  small = big;
  EXPECT_EQ(40u, small.Capacity());  // exactly the source's count
}

TEST(MutableArrayTest, InsertAndEraseRuns) {
  MutableArray<Text> array;
  for (const char* s : {"a", "b", "c"}) array.PushBack(s);
  const Text run[] = {"x", "y"};
  ASSERT_TRUE(array.Insert(1, run, 2));
  EXPECT_EQ((std::vector<Text>{"a", "x", "y", "b", "c"}), Items(array));
  ASSERT_TRUE(array.Insert(5, run, 1));
  EXPECT_EQ((std::vector<Text>{"a", "x", "y", "b", "c", "x"}), Items(array));
  // The run b, c, x at indexes 3 to 5 is itself displaced by the insertion, so its old values must
  // be the ones inserted.
  ASSERT_TRUE(array.Insert(0, array.Data() + 3, 3));  // source inside the array
  EXPECT_EQ((std::vector<Text>{"b", "c", "x", "a", "x", "y", "b", "c", "x"}), Items(array));
  ASSERT_TRUE(array.Erase(1, 4));
  EXPECT_EQ((std::vector<Text>{"b", "y", "b", "c", "x"}), Items(array));
  // A count past the end is cut to what is left: from index 3 of 5, two elements go.
  ASSERT_TRUE(array.Erase(3, 100));
  EXPECT_EQ((std::vector<Text>{"b", "y", "b"}), Items(array));
  testing::HwrLogCapture capture;
  // With 3 elements left, index 4 is out of range for both calls and each writes one report.
  // Inserting at the size itself is allowed, as at index 5 above.
  EXPECT_FALSE(array.Erase(4, 1));
  EXPECT_FALSE(array.Insert(4, run, 1));
  EXPECT_EQ(2u, capture.lines().size());
}

TEST(MutableArrayTest, ClearKeepsStorageDestroyFreesIt) {
  MutableArray<Text> array;
  array.Resize(4, "v");
  const size_t capacity = array.Capacity();
  array.Clear();
  EXPECT_TRUE(array.Empty());
  EXPECT_EQ(capacity, array.Capacity());
  array.DestroyAllocData();
  EXPECT_EQ(0u, array.Capacity());
  EXPECT_EQ(nullptr, array.Data());
}

TEST(MutableArrayTest, AtReportsOutOfRange) {
  testing::HwrLogCapture capture;
  MutableArray<int> array;
  array.Resize(2, 5);
  EXPECT_EQ(5, array.At(1));
  EXPECT_TRUE(capture.lines().empty());
  array.At(2) = 77;  // lands in a scratch element, not past the storage
  // The 77 written above must not come back: a const read out of range gives 0.
  const MutableArray<int>& constant = array;
  EXPECT_EQ(0, constant.At(9));
  ASSERT_EQ(2u, capture.lines().size());
  EXPECT_TRUE(testing::IsReportLine(capture.lines()[0], "array.h", "At", "Error Code:0x00000004\n"))
      << capture.lines()[0];
  EXPECT_EQ((std::vector<int>{5, 5}), Items(array));
}

TEST(MutableArrayTest, AttachViewsOutsideStorageWithoutOwningIt) {
  Text table[] = {"p", "q"};
  {
    // The inner scope destroys the array before table is checked, so a destructor that touched the
    // outside elements would be noticed.
    MutableArray<Text> view;
    view.Attach(table, 2);
    EXPECT_TRUE(view.IsView());
    EXPECT_EQ((std::vector<Text>{"p", "q"}), Items(view));
    ASSERT_TRUE(view.PushBack("r"));  // copies into storage of its own
    EXPECT_FALSE(view.IsView());
    view[0] = "changed";
  }
  EXPECT_EQ("p", table[0]);
  EXPECT_EQ("q", table[1]);
}

// Allocation failure: "Allocate", "Reserve" and "Resize" are reported in this
// order and the array keeps its contents.
TEST(MutableArrayTest, FailedGrowthIsReportedAndLeavesTheArray) {
  MutableArray<int> array;
  array.Resize(3, 4);
  testing::HwrLogCapture capture;
  // With 4-byte int and 64-bit size_t this is about 2^63 bytes. The product still fits, so the
  // request reaches the allocator, which refuses it; that is why memory.cpp reports before the
  // array's own methods.
  EXPECT_FALSE(array.Resize(SIZE_MAX / 8, 1));
  EXPECT_EQ((std::vector<int>{4, 4, 4}), Items(array));
  const std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(4u, lines.size());  // the allocator's own report comes first
  EXPECT_TRUE(testing::IsReportLine(lines[0], "memory.cpp", "Allocate", "Error Code:0x00000005\n"));
  EXPECT_TRUE(testing::IsReportLine(lines[1], "array.h", "Allocate", "Error Code:0x00000005\n"));
  EXPECT_TRUE(testing::IsReportLine(lines[2], "array.h", "Reserve", "Error Code:0x00000005\n"));
  EXPECT_TRUE(testing::IsReportLine(lines[3], "array.h", "Resize", "Error Code:0x00000005\n"));
}

// SIZE_MAX - 1 plus the step of 32 would wrap to 30, and a tiny block would then pass for an
// enormous array. The overflow has to be caught before allocating.
TEST(MutableArrayTest, SizeOverflowIsAnAllocationFailure) {
  MutableArray<int> array;
  testing::HwrLogCapture capture;
  EXPECT_FALSE(array.Reserve(SIZE_MAX / 2));    // n * sizeof(int) does not fit
  EXPECT_FALSE(array.Resize(SIZE_MAX - 1, 0));  // n plus the step does not fit
  EXPECT_TRUE(array.Empty());
  EXPECT_FALSE(capture.lines().empty());
}

TEST(MutableArrayTest, ArrayOfArrays) {
  MutableArray<MutableArray<int>> outer;
  MutableArray<int> inner;
  inner.Resize(3, 2);
  // Each of the 4 slots gets its own copy of inner, so growing outer[1] to 10 leaves outer[3] at 3
  // elements. The later shrink destroys three arrays that own storage.
  ASSERT_TRUE(outer.Resize(4, inner));
  outer[1].Resize(10, 1);
  MutableArray<MutableArray<int>> copy;
  copy = outer;
  EXPECT_EQ(10u, copy[1].Size());
  EXPECT_EQ(3u, copy[3].Size());
  ASSERT_TRUE(outer.Resize(1));
  EXPECT_EQ(1u, outer.Size());
}

}  // namespace
}  // namespace varnel

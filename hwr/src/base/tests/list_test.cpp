// List, AssocArray and TriangularMatrix: ownership, linking, the merge sort
// with its tie rule, find-or-insert and the triangular cell index.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/list.h"
#include "hwr/src/base/common/triangular_matrix.h"

namespace varnel {
namespace {

// Element that counts its live copies and its copy constructions.
struct Item : BuiltinBase {
  static int alive;
  static int copies;
  Item(int s, char l) : score(s), label(l) { ++alive; }
  Item(const Item& o) : BuiltinBase(o), score(o.score), label(o.label) {
    ++alive;
    ++copies;
  }
  Item& operator=(const Item&) = default;
  ~Item() override { --alive; }
  int score;
  char label;
};
int Item::alive = 0;
int Item::copies = 0;

std::string Labels(const List<Item>& list) {
  std::string s;
  for (const Item& item : list) s += item.label;
  return s;
}

// Walks the links both ways and checks the invariants of the list.
void ExpectLinked(const List<Item>& list) {
  uint64_t n = 0;
  List<Item>::Node* previous = nullptr;
  for (auto it = list.begin(); it != list.end(); ++it) {
    ASSERT_EQ(previous, it.node()->previous);
    ASSERT_NE(nullptr, it.node()->element);
    previous = it.node();
    ++n;
  }
  EXPECT_EQ(list.Size(), n);
  EXPECT_EQ(previous, list.end().node()->previous);
  EXPECT_EQ(nullptr, list.end().node()->element);
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { Item::alive = Item::copies = 0; }
  void TearDown() override { EXPECT_EQ(0, Item::alive); }
};

TEST_F(ListTest, PushBackCopiesAndDestructorFreesEveryElement) {
  {
    List<Item> list;
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.begin(), list.end());
    const Item a(1, 'a');
    ASSERT_TRUE(list.PushBack(a));
    ASSERT_TRUE(list.PushBack(Item(2, 'b')));
    ASSERT_NE(nullptr, list.EmplaceBack(3, 'c'));
    EXPECT_EQ("abc", Labels(list));
    EXPECT_EQ('a', list.Front().label);
    EXPECT_EQ('c', list.Back().label);
    EXPECT_EQ(nullptr, list.begin().node()->previous);
    ExpectLinked(list);

    const List<Item> copy(list);  // deep
    EXPECT_EQ("abc", Labels(copy));
    list.Front().label = 'z';
    EXPECT_EQ("abc", Labels(copy));
    EXPECT_EQ(7, Item::alive);  // a, 3 in list, 3 in copy
  }
}

TEST_F(ListTest, EraseRelinksHeadMiddleTailAndOnly) {
  List<Item> list;
  for (char c : std::string("abcd")) list.EmplaceBack(0, c);
  // Head: the second node becomes the head with no previous node.
  auto next = list.Erase(list.begin());
  EXPECT_EQ(list.begin(), next);
  EXPECT_EQ("bcd", Labels(list));
  EXPECT_EQ(nullptr, list.begin().node()->previous);
  // Middle.
  next = list.Erase(++list.begin());
  EXPECT_EQ('d', next->label);
  EXPECT_EQ("bd", Labels(list));
  ExpectLinked(list);
  // Tail gives the end; the end itself is left alone.
  next = list.Erase(++list.begin());
  EXPECT_EQ(list.end(), next);
  EXPECT_EQ(list.end(), list.Erase(list.end()));
  EXPECT_EQ("b", Labels(list));
  // The only element: head = end = sentinel, size 0.
  list.Erase(list.begin());
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.begin(), list.end());
  EXPECT_EQ(nullptr, list.end().node()->previous);
  ASSERT_TRUE(list.PushBack(Item(1, 'x')));
  EXPECT_EQ("x", Labels(list));
  ExpectLinked(list);
}

TEST_F(ListTest, SortPutsEqualElementsInReverseOrder) {
  List<Item> list;
  const int scores[] = {5, 3, 5, 5, 1, 3, 5};
  char label = 'a';
  for (int s : scores) list.EmplaceBack(s, label++);
  std::vector<Item*> before;
  for (Item& item : list) before.push_back(&item);
  Item::copies = 0;
  list.Sort([](const Item& a, const Item& b) { return a.score > b.score; });
  EXPECT_EQ("gdcafbe", Labels(list));
  EXPECT_EQ(0, Item::copies);  // relinked, not copied
  ExpectLinked(list);
  // The elements are the same objects.
  std::vector<Item*> after;
  for (Item& item : list) after.push_back(&item);
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
}

TEST_F(ListTest, SortOfShortListsAndLargeRandomLists) {
  const auto greater = [](const Item& a, const Item& b) { return a.score > b.score; };
  List<Item> empty;
  empty.Sort(greater);
  EXPECT_TRUE(empty.Empty());
  List<Item> one;
  one.EmplaceBack(1, 'a');
  one.Sort(greater);
  EXPECT_EQ("a", Labels(one));

  // Against a reference: a stable sort of the reversed input gives exactly
  // the "equal elements reversed" order.
  std::mt19937 rng(7);
  for (int n : {2, 3, 31, 64, 1000, 4097}) {
    SCOPED_TRACE(n);
    List<Item> list;
    std::vector<std::pair<int, int>> reference;  // (score, insertion index)
    for (int i = 0; i < n; ++i) {
      const int s = static_cast<int>(rng() % 17);
      list.EmplaceBack(s, static_cast<char>(i));
      reference.emplace_back(s, i);
    }
    std::reverse(reference.begin(), reference.end());
    std::stable_sort(reference.begin(), reference.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    list.Sort(greater);
    ExpectLinked(list);
    size_t k = 0;
    for (const Item& item : list) {
      ASSERT_EQ(reference[k].first, item.score);
      ASSERT_EQ(static_cast<char>(reference[k].second), item.label);
      ++k;
    }
    // Appending after a sort still links at the tail.
    ASSERT_TRUE(list.PushBack(Item(-1, 'z')));
    EXPECT_EQ('z', list.Back().label);
    ExpectLinked(list);
  }
}

TEST_F(ListTest, MoveBackRelinksWithoutCopying) {
  List<Item> from;
  List<Item> to;
  for (char c : std::string("abc")) from.EmplaceBack(0, c);
  to.EmplaceBack(0, 'x');
  Item* b = &*(++from.begin());
  Item::copies = 0;
  // Middle, then head, then the only one left; the end is left alone.
  auto next = to.MoveBack(from, ++from.begin());
  EXPECT_EQ('c', next->label);
  next = to.MoveBack(from, from.begin());
  EXPECT_EQ(from.begin(), next);
  EXPECT_EQ(from.end(), to.MoveBack(from, from.end()));
  next = to.MoveBack(from, from.begin());
  EXPECT_EQ(from.end(), next);
  EXPECT_EQ("xbac", Labels(to));
  EXPECT_TRUE(from.Empty());
  EXPECT_EQ(0, Item::copies);
  EXPECT_EQ(b, &*(++to.begin()));
  ExpectLinked(to);
  ExpectLinked(from);
  ASSERT_TRUE(from.PushBack(Item(1, 'y')));
  EXPECT_EQ("y", Labels(from));
}

TEST_F(ListTest, SwapAndAssignment) {
  List<Item> a;
  List<Item> b;
  a.EmplaceBack(1, 'a');
  b.EmplaceBack(2, 'b');
  b.EmplaceBack(3, 'c');
  a.Swap(b);
  EXPECT_EQ("bc", Labels(a));
  EXPECT_EQ("a", Labels(b));
  b = a;
  EXPECT_EQ("bc", Labels(b));
  const List<Item>& self = b;
  b = self;
  EXPECT_EQ("bc", Labels(b));
  ExpectLinked(b);
}

using ScoreMap = AssocArray<int32_t, double, Less<int32_t>>;

TEST(AssocArrayTest, FindOrInsertKeepsKeysSortedAndUnique) {
  ScoreMap map;
  map.FindOrInsert(0) = 7.5;
  // Key 1 is appended with 0.0 and key 0 stays first.
  EXPECT_EQ(0.0, map.FindOrInsert(1));
  ASSERT_EQ(2u, map.Size());
  EXPECT_EQ(0, map[0].first);
  EXPECT_EQ(7.5, map[0].second);
  EXPECT_EQ(1, map[1].first);
  // A second lookup finds it without inserting.
  map.FindOrInsert(1) = 2.0;
  EXPECT_EQ(2.0, map.FindOrInsert(1));
  EXPECT_EQ(2u, map.Size());
  // Insertion in the middle and at the front.
  map.FindOrInsert(-3) = 1.0;
  map.FindOrInsert(5);
  map.FindOrInsert(3);
  std::vector<int32_t> keys;
  for (const auto& pair : map) keys.push_back(pair.first);
  EXPECT_EQ((std::vector<int32_t>{-3, 0, 1, 3, 5}), keys);
  ASSERT_NE(nullptr, map.Find(0));
  EXPECT_EQ(7.5, *map.Find(0));
  EXPECT_EQ(nullptr, map.Find(2));
  EXPECT_EQ(5u, map.Size());

  // Copies are deep.
  ScoreMap copy(map);
  copy.FindOrInsert(0) = -1.0;
  EXPECT_EQ(7.5, *map.Find(0));
}

TEST(AssocArrayTest, ManyKeysGrowPastTheStep) {
  ScoreMap map;
  for (int32_t k = 99; k >= 0; --k) map.FindOrInsert(k) = k * 0.5;
  ASSERT_EQ(100u, map.Size());
  for (int32_t k = 0; k < 100; ++k) {
    ASSERT_EQ(k, map[static_cast<size_t>(k)].first);
    ASSERT_EQ(k * 0.5, map.FindOrInsert(k));
  }
  EXPECT_EQ(100u, map.Size());
}

TEST(TriangularMatrixTest, CellIndexIsSymmetric) {
  TriangularMatrix<int> m(2);
  ASSERT_EQ(3u, m.cells.size());
  m.cells = {10, 11, 12};
  EXPECT_EQ(10, m.At(0, 0));
  EXPECT_EQ(11, m.At(0, 1));
  EXPECT_EQ(11, m.At(1, 0));
  EXPECT_EQ(12, m.At(1, 1));

  // n = 4: index m*n - m(m+1)/2 + M walks the upper triangle row by row.
  TriangularMatrix<int> big(4);
  ASSERT_EQ(10u, big.cells.size());
  int expected = 0;
  for (unsigned long i = 0; i < 4; ++i) {
    for (unsigned long j = i; j < 4; ++j) {
      EXPECT_EQ(static_cast<unsigned long>(expected), TriangularMatrix<int>::Index(4, i, j));
      big.At(j, i) = expected++;
    }
  }
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), big.cells);

  TriangularMatrix<int> single(1);
  EXPECT_EQ(1u, single.cells.size());
  EXPECT_EQ(0, single.At(0, 0));
}

TEST(TriangularMatrixTest, OutOfRangeThrowsVector) {
  struct Case {
    unsigned long n, cells, i, j;
  };
  const Case cases[] = {
      {0, 0, 0, 0},  // no cell at all
      {2, 3, 2, 2},  // past the dimension
      {2, 3, 0, 2},  // would alias cell (1, 1) through the index formula
      {3, 2, 0, 2},  // fewer cells than the dimension needs
  };
  for (const Case& c : cases) {
    TriangularMatrix<int> m(c.n);
    m.cells.resize(c.cells);
    try {
      m.At(c.i, c.j);
      ADD_FAILURE() << c.n << " " << c.i << " " << c.j;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ("vector", e.what());
    }
  }
}

}  // namespace
}  // namespace varnel

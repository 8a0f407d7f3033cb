// Recognizer interfaces: the default sentence search, the lattice
// recognizer's initialisation, sentence searchers and their manager, the
// recognition lattice records and the result set.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <limits>
#include <string>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/load_time_tables.h"
#include "hwr/src/hwr/module/stage_interfaces.h"
#include "hwr/src/hwr/recognizer/reco_block.h"

namespace varnel::hwr {
namespace {

using varnel::testing::HwrLogCapture;
using varnel::testing::IsReportLine;

// The stroke count and the stroke indices are set apart from each other: by default a candidate
// claims one stroke but lists none. The sentence search test depends on this, since it gives
// counts only and expects the indices to be filled in.
Candidate C(const std::wstring& text, double score, std::vector<unsigned int> strokes = {},
            int64_t stroke_count = 1) {
  Candidate c;
  c.text = text;
  c.score = score;
  c.stroke_count = stroke_count;
  c.strokes = std::move(strokes);
  return c;
}

// A recognizer that keeps the default Initialize and SearchSentence.
class PlainRecognizer : public Recognizer {
 public:
  Result Run(TraceBase<Point>*, DataMap*, Readings*) override { return kSuccess; }
};

// The three cases are a list with no blocks, one block without candidates, and two blocks without
// candidates. Each must fail and also leave the list empty, so the empty blocks of the last two
// have to be removed.
TEST(RecognizerTest, SearchSentenceRefusesEmptyInputAndLeavesTheListEmpty) {
  PlainRecognizer recognizer;
  const Readings cases[] = {{}, {{}}, {{}, {}}};
  // Each case is taken by value because the search writes into the list it is given, while the
  // table itself is const.
  for (Readings readings : cases) {
    EXPECT_EQ(kFailure, recognizer.SearchSentence(&readings));
    EXPECT_TRUE(readings.empty());
  }
  EXPECT_EQ(kFailure, recognizer.SearchSentence(nullptr));
}

TEST(RecognizerTest, SearchSentenceReplacesBlocksBySentences) {
  PlainRecognizer recognizer;
  // Two blocks; the output is written into the very list that was read, so
  // the search must work on a copy.
  Readings readings = {{C(L"h", 80, {}, 1), C(L"n", 40, {}, 1)},
                       {C(L"i", 90, {}, 2), C(L"l", 30, {}, 2), C(L"j", 60, {}, 2)}};
  // The expected sentences all keep "h" (80) and walk the second block by falling score: "i" 90,
  // "j" 60, "l" 30. "j" stands last in its block, so the result must follow the scores and not the
  // input order.
  ASSERT_EQ(kSuccess, recognizer.SearchSentence(&readings));
  ASSERT_EQ(3u, readings.size());
  const std::wstring order[3][2] = {{L"h", L"i"}, {L"h", L"j"}, {L"h", L"l"}};
  for (size_t s = 0; s < 3; ++s) {
    ASSERT_EQ(2u, readings[s].size());
    EXPECT_EQ(order[s][0], readings[s][0].text);
    EXPECT_EQ(order[s][1], readings[s][1].text);
  }
  // A chosen candidate keeps its own score in the sentence: 60 is the score of "j" alone, not a
  // total with "h".
  EXPECT_EQ(60.0, readings[1][1].score);
  // The best sentence's strokes are numbered from 0.
  EXPECT_EQ((std::vector<unsigned int>{0}), readings[0][0].strokes);
  // Both candidates went in with empty stroke lists, so these numbers come from the counts: "h"
  // has one stroke and takes 0, "i" has two and takes the next ones, 1 and 2.
  EXPECT_EQ((std::vector<unsigned int>{1, 2}), readings[0][1].strokes);
}

// Ownership is read off the reference counts: 2 means the local pointer plus the recognizer's, and
// 1 means the recognizer has let go. A second Initialize must therefore drop the first pair, not
// just add to it.
TEST(RecognizerTest, InitializeReplacesAndReleasesBothPointers) {
  PlainRecognizer recognizer;
  auto s1 = boost::make_shared<InternalSettingBase>();
  auto d1 = boost::make_shared<DataBlockMap>();
  auto s2 = boost::make_shared<InternalSettingBase>();
  auto d2 = boost::make_shared<DataBlockMap>();
  EXPECT_EQ(kSuccess, recognizer.Initialize(s1, d1));
  EXPECT_EQ(2, s1.use_count());
  EXPECT_EQ(2, d1.use_count());
  EXPECT_EQ(kSuccess, recognizer.Initialize(s2, d2));
  EXPECT_EQ(1, s1.use_count());
  EXPECT_EQ(1, d1.use_count());
  EXPECT_EQ(s2, recognizer.setting());
  EXPECT_EQ(d2, recognizer.resource_data());
  // Null pointers are stored unchanged.
  EXPECT_EQ(kSuccess, recognizer.Initialize(SettingPtr(), ResourceData()));
  EXPECT_EQ(nullptr, recognizer.setting());
  // Storing a null setting also counts as a replacement, so s2 is back to its local owner alone.
  EXPECT_EQ(1, s2.use_count());
}

// One 1x1 block lattice per word of the grouping, its candidate naming the
// configuration path.
class TestLatticeRecognizer : public LatticeRecognizer {
 public:
  Result Reserved() override { return kSuccess; }
  // Appends to the lattice without clearing it, so a caller that reuses one gets the new words
  // after the old. Without a word grouping it fails before touching the lattice.
  Result Run(const TraceBase<Point>*, DataMap*, LineLattice* lattice) override {
    if (word_grouping_ == nullptr) return kFailure;
    for (const auto& word : *word_grouping_) {
      // A matrix of dimension 1 has a single cell, (0, 0). The reference to it is taken after the
      // append and used only within this pass, because the next append may move the elements.
      lattice->emplace_back(1);
      RecoBlock& cell = lattice->back().At(0, 0);
      Candidate c;
      // Widens the path one char at a time, which is enough for plain ASCII paths such as the "p"
      // used below.
      c.text = std::wstring(config_path_.begin(), config_path_.end());
      c.strokes = word;
      cell.candidates.push_back(c);
      cell.strokes = word;
    }
    return kSuccess;
  }
};

TEST(LatticeRecognizerTest, InitializeKeepsPointersAndConfigurationPath) {
  TestLatticeRecognizer recognizer;
  EXPECT_EQ(nullptr, recognizer.word_grouping());
  EXPECT_EQ(kSuccess, recognizer.Reserved());
  auto s1 = boost::make_shared<InternalSettingBase>();
  auto d1 = boost::make_shared<DataBlockMap>();
  EXPECT_EQ(kSuccess, recognizer.Initialize(s1, d1, "Cursive/en/"));
  EXPECT_EQ("Cursive/en/", recognizer.config_path());
  EXPECT_EQ(s1, recognizer.setting());
  EXPECT_EQ(d1, recognizer.resource_data());
  // Its own field as the argument: nothing is copied, nothing lost.
  EXPECT_EQ(kSuccess, recognizer.Initialize(s1, d1, recognizer.config_path()));
  EXPECT_EQ("Cursive/en/", recognizer.config_path());
  auto s2 = boost::make_shared<InternalSettingBase>();
  // A null resource pointer and an empty path are accepted and overwrite the earlier values, which
  // is why d1 also falls back to one owner below.
  EXPECT_EQ(kSuccess, recognizer.Initialize(s2, nullptr, ""));
  EXPECT_EQ(1, s1.use_count());
  EXPECT_EQ(1, d1.use_count());
  EXPECT_EQ("", recognizer.config_path());

  // The owner sets the word grouping before a run.
  LineLattice lattice;
  // No grouping has been set yet, so the run fails and the lattice is still empty for the
  // successful run that follows.
  EXPECT_EQ(kFailure, recognizer.Run(nullptr, nullptr, &lattice));
  const WordGrouping words = {{0, 1}, {2}};
  recognizer.Initialize(s2, nullptr, "p");
  recognizer.set_word_grouping(&words);
  // The two words {0, 1} and {2} give two lattices, and the second carries stroke 2. The text is
  // "p" because the path was replaced just before.
  ASSERT_EQ(kSuccess, recognizer.Run(nullptr, nullptr, &lattice));
  ASSERT_EQ(2u, lattice.size());
  EXPECT_EQ(L"p", lattice[1].At(0, 0).candidates[0].text);
  EXPECT_EQ((std::vector<unsigned int>{2}), lattice[1].At(0, 0).strokes);
}

// Takes the first candidate of cell (0, n-1) of every block lattice as one
// sentence of words. Counts live instances.
class TestSentenceSearcher : public SentenceSearcher {
 public:
  // The counter belongs to the test and is written again by the destructor, so it has to outlive
  // every searcher that points to it.
  explicit TestSentenceSearcher(int* alive) : alive_(alive) { ++*alive_; }
  ~TestSentenceSearcher() override { --*alive_; }
  // The output is cleared first and the sentence is added only at the end, so an empty cell part
  // way through yields a failure with no sentences rather than a partial one.
  Result Run(const LineLattice& lattice, Readings* sentences) override {
    sentences->clear();
    std::vector<Candidate> sentence;
    for (const auto& block : lattice) {
      const RecoBlock& cell = block.At(0, block.n - 1);
      if (cell.Empty()) return kFailure;
      sentence.push_back(cell.candidates.front());
    }
    sentences->push_back(sentence);
    return kSuccess;
  }

 private:
  int* alive_;
};

TEST(SentenceSearcherTest, ManagerOwnsSearchersInOrder) {
  int alive = 0;
  {
    SentenceSearcherManager manager;
    EXPECT_TRUE(manager.Empty());
    // The manager takes over the raw pointer; the test has no delete of its own and checks the
    // release through the counter.
    EXPECT_TRUE(manager.AddModule(new TestSentenceSearcher(&alive)));
    EXPECT_EQ(1u, manager.Size());
    EXPECT_FALSE(manager.Empty());
    ModuleManagerBase& base = manager;
    EXPECT_TRUE(base.AddModule(new TestSentenceSearcher(&alive)));
    EXPECT_EQ(2u, manager.Size());
    EXPECT_EQ(2, alive);

    LineLattice lattice(2, TriangularMatrix<RecoBlock>(2));
    lattice[0].At(0, 1).candidates = {C(L"to", 10)};
    // This cell is filled as (1, 0) while the searcher reads (0, 1). Finding "go" in the result
    // shows that both index orders reach the same cell.
    lattice[1].At(1, 0).candidates = {C(L"go", 10)};
    Readings sentences;
    ASSERT_EQ(kSuccess, manager.modules[0]->Run(lattice, &sentences));
    ASSERT_EQ(1u, sentences.size());
    EXPECT_EQ(L"go", sentences[0][1].text);

    // A copy shares the searchers; Clear on one leaves the other's alive.
    SentenceSearcherManager copy;
    // After the assignment both managers hold the same two searchers, so the counter stays at 2
    // through the first Clear and falls to 0 only with the second.
    copy = manager;
    manager.Clear();
    EXPECT_EQ(0u, manager.Size());
    EXPECT_EQ(2, alive);
    copy.Clear();
    EXPECT_EQ(0, alive);
    // This searcher is deliberately left in the manager, so that the end of the scope has
    // something to release.
    manager.AddModule(new TestSentenceSearcher(&alive));
    EXPECT_EQ(1, alive);
  }
  EXPECT_EQ(0, alive);  // the destructor released it
}

TEST(SentenceSearcherTest, InitializeStoresBothPointers) {
  int alive = 0;
  TestSentenceSearcher searcher(&alive);
  auto s = boost::make_shared<InternalSettingBase>();
  auto d = boost::make_shared<DataBlockMap>();
  EXPECT_EQ(kSuccess, searcher.Initialize(s, d));
  EXPECT_EQ(s, searcher.setting());
  EXPECT_EQ(d, searcher.resource_data());
}

TEST(RecoBlockTest, DefaultsAndDeepCopies) {
  const RecoBlock cell;
  EXPECT_TRUE(cell.Empty());
  EXPECT_EQ(1.0, cell.weight);
  EXPECT_EQ((Rect{0, 0, 0, 0}), cell.box);
  EXPECT_EQ(0, cell.flag);
  EXPECT_TRUE(cell.strokes.empty());

  // A matrix of dimension 2 has 3 cells, every one a default cell.
  TriangularMatrix<RecoBlock> m(2);
  // Dimension n needs n(n+1)/2 cells, here 2 * 3 / 2 = 3. They lie row by row: (0, 0), then (1, 0)
  // and (1, 1).
  ASSERT_EQ(3u, m.cells.size());
  EXPECT_EQ(&m.cells[1], &m.At(1, 0));
  EXPECT_EQ(&m.cells[2], &m.At(1, 1));
  for (const RecoBlock& c : m.cells) EXPECT_EQ(1.0, c.weight);

  m.At(0, 1).candidates = {C(L"ab", 3, {0, 1})};
  m.At(0, 1).box = Rect{1, 2, 3, 4};
  m.At(0, 1).flag = 1;
  m.At(0, 1).weight = 0.5;
  LineLattice line = {m, m};
  LineLattice copy = line;
  copy[1].At(0, 1).candidates[0].text = L"xy";
  copy[1].At(0, 1).candidates[0].strokes.push_back(5);
  copy[1].At(0, 1).weight = 2.0;
  EXPECT_EQ(L"ab", line[1].At(0, 1).candidates[0].text);
  EXPECT_EQ((std::vector<unsigned int>{0, 1}), line[1].At(0, 1).candidates[0].strokes);
  EXPECT_EQ(0.5, line[1].At(0, 1).weight);
  // Written as (0, 1) before the copy and read here as (1, 0), so this checks the copied box and
  // the symmetric indexing at once.
  EXPECT_EQ((Rect{1, 2, 3, 4}), copy[0].At(1, 0).box);
  EXPECT_EQ(1, copy[0].At(1, 0).flag);
}

TEST(LatticeResultSetTest, ResizeFillsAndShrinks) {
  LatticeResultSet set;
  ASSERT_TRUE(set.Resize(3, LineLattice()));
  EXPECT_EQ(3u, set.Size());
  EXPECT_EQ(35u, set.Capacity());  // grows in steps of 32 beyond the request
  for (const LineLattice& line : set) EXPECT_TRUE(line.empty());

  LineLattice fill(1, TriangularMatrix<RecoBlock>(1));
  fill[0].At(0, 0).candidates = {C(L"q", 1)};
  // Growing from 3 to 5 writes the fill value into entries 3 and 4 only; entry 2 existed before
  // and must stay empty.
  ASSERT_TRUE(set.Resize(5, fill));
  ASSERT_EQ(5u, set.Size());
  EXPECT_TRUE(set[2].empty());
  ASSERT_EQ(1u, set[4].size());
  EXPECT_EQ(L"q", set[4][0].At(0, 0).candidates[0].text);
  set[4][0].At(0, 0).candidates[0].text = L"r";
  EXPECT_EQ(L"q", set[3][0].At(0, 0).candidates[0].text);  // each entry its own copy

  // Shrinking lowers the size but keeps the storage, so the capacity is still 3 + 32 = 35.
  ASSERT_TRUE(set.Resize(1, fill));
  EXPECT_EQ(1u, set.Size());
  EXPECT_EQ(35u, set.Capacity());
}

TEST(LatticeResultSetTest, AtPastTheSizeIsReported) {
  LatticeResultSet set;
  set.Resize(1, LineLattice(2));
  HwrLogCapture log;
  EXPECT_EQ(2u, set.At(0).size());
  EXPECT_TRUE(log.lines().empty());
  // An index equal to the size is already out of range: the call still returns an empty line
  // lattice, and exactly one line is logged.
  EXPECT_TRUE(set.At(1).empty());
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_TRUE(IsReportLine(log.lines()[0], "array.h", "At", "Error Code:0x00000004\n")) << log.lines()[0];
}

TEST(LatticeResultSetTest, FailedGrowthIsReportedAndKeepsTheSize) {
  LatticeResultSet set;
  ASSERT_TRUE(set.Resize(2, LineLattice()));
  // The capture starts after the successful Resize, so the three lines counted below belong to the
  // failing call alone.
  HwrLogCapture log;
  // More entries than memory can hold: the storage cannot be obtained.
  EXPECT_FALSE(set.Resize(std::numeric_limits<size_t>::max() / 2, LineLattice()));
  EXPECT_EQ(2u, set.Size());
  const auto lines = log.lines();
  ASSERT_EQ(3u, lines.size());
  // The reports come from the innermost step outwards: the allocation fails first, then the
  // reserve that asked for it, then the resize.
  const char* operations[] = {"Allocate", "Reserve", "Resize"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(IsReportLine(lines[i], "array.h", operations[i], "Error Code:0x00000005\n")) << lines[i];
  }
}

// Reads the global tables as they stand once the program has loaded; the test sets nothing up
// itself, so a test that filled them earlier in the same process would break it.
TEST(LoadTimeTablesTest, TarvoTablesAreEmptyAfterLoad) {
  EXPECT_TRUE(gTarvoCharacterSet.empty());
  EXPECT_TRUE(gTarvoBlockLattices.empty());
  EXPECT_EQ(Candidate::kInf, gTarvoScoreDefaults[0]);
  EXPECT_EQ(5000.0, gTarvoScoreDefaults[1]);
}

}  // namespace
}  // namespace varnel::hwr

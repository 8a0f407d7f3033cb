// The multi-recognizer's worker threads (also run under ThreadSanitizer):
// every line starts one thread per sub-recognizer, all of them reading the
// same ink and word grouping while each writes only its own result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/hwr/tests/multi_test_support.h"

namespace varnel::hwr {
namespace {

using multi_testing::LineSetting;
using multi_testing::MultiResources;
using multi_testing::MultiStrokesTrace;
using multi_testing::MultiZigzag;
using multi_testing::ScriptedMultiRecognizer;
using multi_testing::TheJournal;
using multi_testing::Words;

// Initializes one recognizer with four scripted sub-recognizers, runs it twelve times over the
// same two-word ink, and requires four recorded threads per run and a word list that never changes
// between runs.
TEST(MultiRecognizerThreads, LinesRunTheirSubRecognizersConcurrently) {
  const std::string ini =
      "aligner=whitespace_alignment\ncombiner=simplefusion_combiner\nlibcursive=a,b,c,d\n"
      "word_segmenter=ws.ini\n";
  std::map<std::string, std::string> entries = {
      {"MultiRecognizer/ws.ini", "binary=ws.bin\n"},
      {"MultiRecognizer/ws.bin", testing::ForestBytes({{testing::LeafTree(1), 3}})}};
  for (const char* name : {"a", "b", "c", "d"}) {
    // Names below 'c' answer x and the others y, so a and b stand against c and d, two votes each;
    // a result that depended on which thread finished first could then differ between rounds.
    entries[std::string("MultiRecognizer/") + name] =
        std::string("text=") + (name[0] < 'c' ? "x" : "y") + "\nbarrier=1\n";
  }
  ScriptedMultiRecognizer multi;
  ASSERT_EQ(kSuccess, multi.Initialize(LineSetting(), MultiResources(ini, entries)));

  // Strokes 0 and 2 start at x 400 and 410, strokes 1 and 3 at 0 and 10, so the right word is
  // written first and the two words interleave.
  const TraceBase<Point> line =
      MultiStrokesTrace({MultiZigzag(400, 0, 30, 100), MultiZigzag(0, 0, 30, 100),
                         MultiZigzag(410, 0, 30, 100), MultiZigzag(10, 0, 30, 100)});
  std::vector<multi_testing::WordView> first;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    TheJournal().Reset(4);
    // Run takes a mutable trace, so each round gets a fresh copy and starts from identical ink.
    TraceBase<Point> copy = line;
    DataMap data;
    ASSERT_EQ(kSuccess, multi.Run(&copy, &data, nullptr));
    EXPECT_EQ(4u, TheJournal().threads.size());
    const std::vector<multi_testing::WordView> words = Words(multi.line_lattice());
    // Round 0 only compares with itself; the checks after the loop pin its content.
    if (round == 0) first = words;
    EXPECT_EQ(first, words);
  }
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ((std::vector<unsigned int>{1, 3}), first[0].strokes);
  EXPECT_EQ((std::vector<unsigned int>{0, 2}), first[1].strokes);
}

}  // namespace
}  // namespace varnel::hwr

// One gap-feature module serves several threads at once (it keeps nothing
// but its option word), and word extractors of different threads do not
// share state.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/wordseg_test_util.h"
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"
#include "hwr/src/hwr/word_extractor/ws_feature_extractor.h"

namespace varnel::hwr {
namespace wordseg_threads_test {
namespace {

constexpr int kThreads = 4;

// The second stroke lies within the x range of the first (10 to 12 inside 0 to 25), while the next
// two start 65 and 80 units further right, which gives the line gaps to measure.
TraceBase<Point> Line() {
  return testing::MakeTrace({{{0, 0}, {20, 30}, {25, 10}},
                             {{10, 40}, {12, 45}},
                             {{90, 0}, {100, 30}, {120, 25}},
                             {{200, 5}, {230, 35}}});
}

// Bit-exact comparison, so that NaN values compare equal to themselves.
bool SameBits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
  // Lengths are compared first because memcmp reads as many floats from b as a holds. Empty rows
  // skip it, since their data pointer may be null.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    if (!a[i].empty() && std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(float)) != 0)
      return false;
  }
  return true;
}

TEST(WordsegThreadsTest, SharedFeatureModule) {
  const TraceBase<Point> line = Line();
  WsFeatureExtractor shared;
  std::vector<std::vector<float>> reference;
  ASSERT_EQ(kSuccess, shared.Run(line, &reference));
  ASSERT_FALSE(reference.empty());
  // Sized before any thread starts: each thread writes only to its own element, so the outer
  // vector never reallocates and no lock is needed.
  std::vector<std::vector<std::vector<float>>> results(kThreads);
  std::vector<Result> codes(kThreads, kFailure);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // t is captured by value because the loop goes on changing it. Five runs make it likelier
      // that calls overlap; the last run's code and features are the ones checked.
      for (int k = 0; k < 5; ++k) codes[t] = shared.Run(line, &results[t]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(kSuccess, codes[t]);
    EXPECT_TRUE(SameBits(reference, results[t])) << "thread " << t;
  }
}

TEST(WordsegThreadsTest, OneExtractorPerThread) {
  const TraceBase<Point> line = Line();
  const std::string forest = testing::ForestBytes({{testing::StepTree(29, 0.5f), 3}});
  std::vector<std::vector<std::vector<int>>> words(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      RfWordExtractor extractor;
      std::istringstream in(forest);
      // A thread that fails to load or run leaves its words empty, which the comparison with the
      // non-empty words[0] then reports.
      if (!extractor.LoadModel(in)) return;
      ModuleDataMap<std::string> data;
      if (extractor.Run(line, &data) == kSuccess) words[t] = extractor.result().words;
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_FALSE(words[0].empty());
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(words[0], words[t]);
}

}  // namespace
}  // namespace wordseg_threads_test
}  // namespace varnel::hwr

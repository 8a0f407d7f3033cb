// Cursive recognizers on threads of their own, as the multi-recognizer runs
// its sub-recognizers: instances share only the setting and the package and
// must give what they give alone. Also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "hwr/src/cursive/main/man_recognizer.h"
#include "hwr/src/cursive/tests/features_test_util.h"
#include "hwr/src/cursive/tests/recognizer_test_util.h"
#include "hwr/src/lm/lm_format.h"

namespace varnel::hwr::cursive {
namespace man_recognizer_threads_test {
namespace {

using testing::Line;
using testing::MakeTrace;
using Trace = TraceBase<Point>;

// The texts and scores of a line lattice, cell by cell.
std::vector<std::wstring> ThreadsSummary(const LineLattice& lattice) {
  std::vector<std::wstring> out;
  for (const TriangularMatrix<RecoBlock>& block : lattice) {
    for (const RecoBlock& cell : block.cells) {
      std::wstring line;
      for (const hwr::Candidate& c : cell.candidates) {
        line += c.text + L":" + std::to_wstring(c.score) + L";";
      }
      out.push_back(line);
    }
  }
  return out;
}

TEST(ManRecognizerThreadsTest, InstancesRunSideBySide) {
  // The L7 extractor (6 values per frame), with the search acceptor and the
  // language-model searcher beside the plain one: every component runs.
  testing::RecPackage package;
  package.Put("Cursive/cursive.ini",
              "feature = feature.ini\ndnn_path = model.dnn\nsearchers = nbest,lm\n"
              "language_model = words\n");
  package.Put("Cursive/feature.ini", "extractor = l7\n");
  package.Put("Cursive/model.dnn", testing::RecModelBytes(6, testing::RecLabels()));
  hwrlm::ModelSource source;
  source.unigrams = {{L"ab", -1.0f, 0.0f}, {L"cab", -2.0f, 0.0f}};
  std::string dictionary;
  std::string model;
  ASSERT_TRUE(hwrlm::WriteModelFiles(source, &dictionary, &model));
  package.Put("Cursive/words.dict", dictionary);
  package.Put("Cursive/words.hlm", model);
  const SettingPtr setting = testing::RecSetting(testing::kRecAllOptions);

  const Trace ink = MakeTrace({Line(0, 100, 60, 180, 20), Line(80, 100, 140, 180, 20),
                               Line(200, 180, 260, 100, 20), Line(280, 100, 330, 170, 20)});
  const WordGrouping groups = {{0, 1}, {2, 3}};

  ManRecognizer alone;
  ASSERT_EQ(alone.Initialize(setting, package.data(), "Cursive/cursive.ini"), kSuccess);
  alone.set_word_grouping(&groups);
  LineLattice expected;
  ASSERT_EQ(alone.Run(&ink, nullptr, &expected), kSuccess);
  ASSERT_FALSE(expected.empty());
  const std::vector<std::wstring> want = ThreadsSummary(expected);

  constexpr int kThreads = 3;
  std::vector<std::vector<std::wstring>> got(kThreads);
  std::vector<Result> results(kThreads, kFailure);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      ManRecognizer recognizer;
      if (recognizer.Initialize(setting, package.data(), "Cursive/cursive.ini") != kSuccess) return;
      recognizer.set_word_grouping(&groups);
      for (int round = 0; round < 2; ++round) {
        LineLattice lattice;
        results[k] = recognizer.Run(&ink, nullptr, &lattice);
        if (results[k] != kSuccess) return;
        got[k] = ThreadsSummary(lattice);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) {
    EXPECT_EQ(results[k], kSuccess) << k;
    EXPECT_EQ(got[k], want) << k;
  }
}

}  // namespace
}  // namespace man_recognizer_threads_test
}  // namespace varnel::hwr::cursive

// Cost of one default sentence search (SearchModeler::Search) over a line of
// 5, 20 and 40 blocks of 100 candidates each, a tenth of them two-word texts
// that add a joined variant. The search is 100 x 100 score evaluations per
// block boundary plus building the segments and the 100 sentences, so the
// cost should grow about linearly with the number of blocks.
// Each case checks once before timing that the search succeeds with
// sentences and stops the run otherwise.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hwr/src/hwr/recognizer/search_modeler.h"

namespace varnel::hwr {
namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

std::vector<std::vector<Candidate>> MakeBlocks(int blocks, int candidates) {
  std::vector<std::vector<Candidate>> out(static_cast<size_t>(blocks));
  unsigned int seed = 12345;
  for (int b = 0; b < blocks; ++b) {
    double score = 5000.0;
    for (int c = 0; c < candidates; ++c) {
      seed = seed * 1103515245u + 12345u;
      Candidate candidate;
      candidate.text = c % 10 == 9 ? L"ab cd" : std::wstring(1, static_cast<wchar_t>(L'a' + c % 26));
      score -= static_cast<double>(seed >> 24) / 8.0;  // falling raw scores
      candidate.score = score;
      candidate.stroke_count = 1;
      candidate.strokes = {static_cast<unsigned int>(b)};
      out[static_cast<size_t>(b)].push_back(candidate);
    }
  }
  return out;
}

void BM_SearchModelerSearch(benchmark::State& state) {
  const auto blocks = MakeBlocks(static_cast<int>(state.range(0)), 100);
  SearchModeler modeler;
  std::vector<std::vector<Candidate>> sentences;
  Require(modeler.Search(blocks, &sentences) == kSuccess && !sentences.empty() &&
              sentences.front().size() == blocks.size(),
          "the search gave no sentence of one candidate per block");
  for (auto _ : state) {
    const Result result = modeler.Search(blocks, &sentences);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(sentences.data());
  }
  state.counters["sentences"] = static_cast<double>(sentences.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchModelerSearch)->Arg(5)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

// The recognizer's path: copy of the blocks, then the search into the list.
void BM_DefaultSearchSentenceCopy(benchmark::State& state) {
  const auto blocks = MakeBlocks(static_cast<int>(state.range(0)), 100);
  SearchModeler modeler;
  {
    std::vector<std::vector<Candidate>> readings = blocks;
    const std::vector<std::vector<Candidate>> copy(readings);
    Require(modeler.Search(copy, &readings) == kSuccess && !readings.empty(), "the search failed");
  }
  for (auto _ : state) {
    std::vector<std::vector<Candidate>> readings = blocks;
    const std::vector<std::vector<Candidate>> copy(readings);
    const Result result = modeler.Search(copy, &readings);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DefaultSearchSentenceCopy)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnel::hwr

BENCHMARK_MAIN();

// Cost of one word search (BasicOptimalPath::Search) over a block of 10
// segments with 10 candidates in every cell: the best-first search expands
// paths until 100 complete ones are collected, pruning the open list back to
// 100 paths whenever it passes 1000, then ranks the distinct words.
// The case checks once before timing that the search succeeds with words
// and stops the run otherwise.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hwr/src/hwr/search/basic_optimal_path.h"

namespace varnel::hwr {
namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

TriangularMatrix<RecoBlock> MakeLattice(unsigned long segments, int candidates) {
  TriangularMatrix<RecoBlock> lattice(segments);
  unsigned int seed = 12345;
  for (unsigned long s = 0; s < segments; ++s) {
    for (unsigned long e = s; e < segments; ++e) {
      RecoBlock& cell = lattice.At(s, e);
      double score = 5000.0;
      for (int c = 0; c < candidates; ++c) {
        seed = seed * 1103515245u + 12345u;
        Candidate candidate;
        candidate.text = std::wstring(1, static_cast<wchar_t>(L'a' + (seed >> 16) % 26));
        score -= static_cast<double>(seed >> 24) + 1.0;  // falling raw scores
        candidate.score = score;
        cell.candidates.push_back(candidate);
      }
      cell.strokes = {static_cast<unsigned int>(e)};
    }
  }
  return lattice;
}

void BM_BasicOptimalPathSearch(benchmark::State& state) {
  const auto lattice = MakeLattice(static_cast<unsigned long>(state.range(0)), 10);
  BasicOptimalPath searcher;
  std::vector<Candidate> words;
  Require(searcher.Search(lattice, &words) == kSuccess && !words.empty(), "the word search found nothing");
  for (auto _ : state) {
    words.clear();
    const Result result = searcher.Search(lattice, &words);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(words.data());
  }
  state.counters["words"] = static_cast<double>(words.size());
}
BENCHMARK(BM_BasicOptimalPathSearch)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnel::hwr

BENCHMARK_MAIN();

// Speed of the kana path: one isolated kana recognised end to end through
// the entry layer (trace conversion, whole-ink match, sound-mark hypotheses,
// merge, small-kana and position rules), over distorted ink of every kana.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/tools/kana_ink.h"

namespace {

void BM_RecognizeKana(benchmark::State& state) {
  tarvo::testing::Engine engine;
  const std::string dir = INKORA_TEST_DATA_DIR;
  engine.AddModel("Tarvo/ja_kana.mod", tarvo::testing::ReadFile(dir + "/ja_kana.mod"));
  engine.AddModel("Tarvo/ja_kana_ex.mod", tarvo::testing::ReadFile(dir + "/ja_kana_ex.mod"));
  engine.settings->locale = varnel::LocaleCode::ja_JP;
  engine.settings->line_box = varnel::hwr::Rect{0, 0, 400, 330};
  engine.Configure(0x2000 | 0x4000);
  const kana_ink::PathTable paths = kana_ink::ReadPathTable(dir + "/kana_paths.txt");
  kana_ink::Random random(5);
  std::vector<varnel::hwr::TraceBase<varnel::hwr::Point>> traces;
  for (const auto& [code, strokes] : paths) {
    varnel::hwr::TraceBase<varnel::hwr::Point> trace;
    for (const auto& stroke : kana_ink::MakeInk(strokes, random.Draw(), &random)) {
      for (const auto& [x, y] : stroke) trace.PushBack(varnel::hwr::Point{x, y, 0});
      trace.PushBackAttrib(1);
    }
    traces.push_back(trace);
  }
  if (traces.empty()) {
    state.SkipWithError("no kana paths");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    varnel::hwr::RecognitionResultImpl result;
    benchmark::DoNotOptimize(TarvoRecognize(&traces[i], &result));
    i = (i + 1) % traces.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RecognizeKana)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Speed of the kana path: one isolated kana recognised end to end through
// the entry layer (trace conversion, whole-ink match, sound-mark hypotheses,
// merge, small-kana and position rules), over distorted ink of every kana;
// and lines of ten kana read as strings.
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

// One line of ten kana read as a string (segmentation, every run of
// segments recognised, context rules, best split).
void BM_RecognizeKanaLine(benchmark::State& state) {
  tarvo::testing::Engine engine;
  const std::string dir = INKORA_TEST_DATA_DIR;
  engine.AddModel("Tarvo/ja_kana.mod", tarvo::testing::ReadFile(dir + "/ja_kana.mod"));
  engine.AddModel("Tarvo/ja_kana_ex.mod", tarvo::testing::ReadFile(dir + "/ja_kana_ex.mod"));
  engine.settings->locale = varnel::LocaleCode::ja_JP;
  engine.settings->line_box = varnel::hwr::Rect{0, 0, 3600, 330};
  engine.Configure(0x2000 | 0x4000, varnel::hwr::InkContext::kType1);
  const kana_ink::PathTable paths = kana_ink::ReadPathTable(dir + "/kana_paths.txt");
  std::vector<uint16_t> pool;
  for (const auto& [code, strokes] : paths) {
    if ((code >= 0x3042 && code <= 0x3093) || (code >= 0x30A2 && code <= 0x30F3)) pool.push_back(code);
  }
  if (pool.empty()) {
    state.SkipWithError("no kana paths");
    return;
  }
  kana_ink::Random random(6);
  std::vector<varnel::hwr::TraceBase<varnel::hwr::Point>> lines(8);
  for (auto& trace : lines) {
    for (int k = 0; k < 10; ++k) {
      const uint16_t code = pool[static_cast<size_t>(random.Uniform(0, static_cast<double>(pool.size()))) % pool.size()];
      for (const auto& stroke : kana_ink::MakeInk(paths.at(code), random.Draw(), &random, 2.5, 3,
                                                  kana_ink::Pt{360.0 * k, 0})) {
        for (const auto& [x, y] : stroke) trace.PushBack(varnel::hwr::Point{x, y, 0});
        trace.PushBackAttrib(1);
      }
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    varnel::hwr::RecognitionResultImpl result;
    benchmark::DoNotOptimize(TarvoRecognize(&lines[i], &result));
    i = (i + 1) % lines.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RecognizeKanaLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Speed of the kana path: one isolated kana recognised end to end through
// the entry layer (trace conversion, whole-ink match, sound-mark hypotheses,
// fine classification, merge, small-kana and position rules), over distorted
// ink of every kana, with the model as it is and, as its peer, with the
// templates' fine classification bits cleared; and lines of ten kana read as
// strings. Each case first checks that it reads its ink.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/tools/kana_ink.h"
#include "hwr/tools/tarvo_template_file.h"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

void RecognizeKana(benchmark::State& state, bool fineBits) {
  tarvo::testing::Engine engine;
  const std::string dir = INKORA_TEST_DATA_DIR;
  const std::string model = tarvo::testing::ReadFile(dir + "/ja_kana.mod");
  engine.AddModel("Tarvo/ja_kana.mod", fineBits ? model : tarvo_template_file::WithoutFineBits(model));
  engine.AddModel("Tarvo/ja_kana_ex.mod", tarvo::testing::ReadFile(dir + "/ja_kana_ex.mod"));
  engine.settings->locale = varnel::LocaleCode::ja_JP;
  engine.settings->line_box = varnel::hwr::Rect{0, 0, 400, 330};
  engine.Configure(0x2000 | 0x4000);
  const kana_ink::PathTable paths = kana_ink::ReadPathTable(dir + "/kana_paths.txt");
  kana_ink::Random random(5);
  std::vector<varnel::hwr::TraceBase<varnel::hwr::Point>> traces;
  std::vector<uint16_t> codes;
  for (const auto& [code, strokes] : paths) {
    varnel::hwr::TraceBase<varnel::hwr::Point> trace;
    for (const auto& stroke : kana_ink::MakeInk(strokes, random.Draw(), &random)) {
      for (const auto& [x, y] : stroke) trace.PushBack(varnel::hwr::Point{x, y, 0});
      trace.PushBackAttrib(1);
    }
    traces.push_back(trace);
    codes.push_back(code);
  }
  Require(!traces.empty(), "no kana paths");
  // Most plain kana read right first (a quarter of them have small forms of
  // the same shape, which an isolated ink cannot tell apart).
  int plain = 0, right = 0;
  for (size_t i = 0; i < traces.size(); ++i) {
    if (tarvo::KANA_GetClass(codes[i]) != 1) continue;
    ++plain;
    varnel::hwr::RecognitionResultImpl result;
    Require(TarvoRecognize(&traces[i], &result) == 0 && !result.Empty(), "a kana was not recognised");
    const auto& candidates = result.GetDocument().front().front().candidates;
    right += !candidates.empty() && candidates.front().text == std::wstring(1, static_cast<wchar_t>(codes[i]));
  }
  Require(3 * right >= 2 * plain, "fewer than two in three plain kana read right");
  size_t i = 0;
  for (auto _ : state) {
    varnel::hwr::RecognitionResultImpl result;
    benchmark::DoNotOptimize(TarvoRecognize(&traces[i], &result));
    i = (i + 1) % traces.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_RecognizeKana(benchmark::State& state) { RecognizeKana(state, true); }
void BM_RecognizeKanaBitsCleared(benchmark::State& state) { RecognizeKana(state, false); }
BENCHMARK(BM_RecognizeKana)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecognizeKanaBitsCleared)->Unit(benchmark::kMicrosecond);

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
  Require(!pool.empty(), "no kana paths");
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
  // Every line reads as ten characters.
  for (auto& trace : lines) {
    varnel::hwr::RecognitionResultImpl result;
    Require(TarvoRecognize(&trace, &result) == 0 && !result.Empty(), "a line was not recognised");
    Require(result.GetDocument().front().front().candidates.front().text.size() == 10,
            "a line did not read as ten characters");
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

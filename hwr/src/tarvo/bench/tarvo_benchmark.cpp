// Speed of the Tarvo engine: one isolated character recognised end to end
// (trace conversion, checks, template match of every model block, post-checks)
// and one template match over the block of one stroke count. Each case
// checks once before timing that its call succeeds with candidates (every
// sample recognised, the match and the block path giving lists) and stops the
// run otherwise. The "CPU" column is thread CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/word.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/tarvo/wrapper/converter.h"

namespace {

using tarvo::testing::Engine;

// Ends the whole process, so the cases after a failed one do not run either. Absent samples are
// mostly handled by SkipWithError instead, which gives up one case only.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

// Gathers both files into one vector in a fixed order. The outcome of a read is not reported, so
// callers go by the number of samples they get.
std::vector<varnel::hwr::testing::UnipenSample> Samples() {
  std::vector<varnel::hwr::testing::UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR);
  std::string error;
  for (const char* file : {"data/1a/apb/apb02/app0237.dat", "data/1c/apb/apb02/app0237.dat"}) {
    reader.Read(file, &samples, &error);
  }
  return samples;
}

void BM_RecognizeCharacter(benchmark::State& state) {
  Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
  engine.Configure(0x1 | 0x2 | 0x20);
  auto samples = Samples();
  if (samples.empty()) {
    state.SkipWithError("no samples");
    return;
  }
  // Untimed pass over every sample, so the timed loop can leave out the checks.
  for (auto& sample : samples) {
    varnel::hwr::RecognitionResultImpl result;
    Require(TarvoRecognize(&sample.trace, &result) == kTarvoRecognized && !result.Empty(),
            "a sample was not recognised");
  }
  size_t i = 0;
  // Takes the samples in turn, so the time is a mean over their mix. The result is built inside
  // the loop, and its construction and destruction count too.
  for (auto _ : state) {
    varnel::hwr::RecognitionResultImpl result;
    benchmark::DoNotOptimize(TarvoRecognize(&samples[i].trace, &result));
    // The modulo needs a non-empty list, which the early return above ensures.
    i = (i + 1) % samples.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RecognizeCharacter)->Unit(benchmark::kMicrosecond);

// Lower-case letters with a dot written below them, read as Vietnamese: the
// whole ink and, taken apart, its body and its mark.
void BM_RecognizeVietnameseCharacter(benchmark::State& state) {
  Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
  engine.settings->locale = varnel::LocaleCode::vi_VN;
  engine.Configure(0x2);
  std::vector<varnel::hwr::TraceBase<varnel::hwr::Point>> inks;
  int composed = 0;
  for (const auto& sample : Samples()) {
    if (sample.label.size() != 1 || sample.label[0] < 'a' || sample.label[0] > 'z') continue;
    // The bounds start inside out, so the first pen point sets all four. Attribute entries are
    // passed over, as they are not pen positions.
    int left = INT_MAX, right = INT_MIN, bottom = INT_MIN, top = INT_MAX;
    varnel::hwr::TraceBase<varnel::hwr::Point> ink;
    for (size_t i = 0; i < sample.trace.Size(); ++i) {
      const auto& p = sample.trace[i];
      if (varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p)) continue;
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    for (size_t i = 0; i < sample.trace.Size(); ++i) {
      auto p = sample.trace[i];
      if (!varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p)) {
        // Moves the letter's top left corner to (100, 100): a point at x = left becomes left -
        // (left - 100) = 100. Attribute entries are copied unshifted.
        p.x -= left - 100;
        p.y -= top - 100;
      }
      ink.PushBack(p);
    }
    // Ends the letter's last stroke if the trace left it open; otherwise the dot's points would
    // continue that stroke.
    if (ink.Size() != 0 && !varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(ink[ink.Size() - 1])) ink.PushBackAttrib(1);
    // Places the dot under the middle of the letter, a third of its height below the bottom. A
    // letter 60 wide and 90 high covers 100 to 160 and 100 to 190, so the dot goes to x = 130, y =
    // 220.
    const int x = 100 + (right - left) / 2;
    const int y = 100 + (bottom - top) * 4 / 3;
    for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) ink.PushBack(varnel::hwr::Point{x + dx, y + dy, 0});
    ink.PushBackAttrib(1);
    varnel::hwr::RecognitionResultImpl result;
    // An ink that is not read is dropped instead of ending the run, so the timed loop gets only
    // inks that gave a result. The counts after the loop limit how many may drop out.
    if (TarvoRecognize(&ink, &result) != kTarvoRecognized || result.Empty()) continue;
    inks.push_back(ink);
    // U+0323 is the combining dot below. When the composition gives 0 the ink is still timed, but
    // it cannot add to the composed count.
    const uint16_t want = tarvo::LATIN_ComposeAccent(static_cast<uint16_t>(sample.label[0]), 0x0323);
    const auto& first = result.GetDocument().front().front().candidates.front().text;
    if (want != 0 && first == std::wstring(1, static_cast<wchar_t>(want))) ++composed;
  }
  // The first floor also keeps the modulo below from dividing by zero. The second is needed
  // because inks read as the bare letter would pass the first.
  Require(inks.size() >= 10, "fewer than ten letters with a dot below were recognised");
  Require(composed >= 3, "fewer than three letters with a dot below read as one");
  size_t i = 0;
  for (auto _ : state) {
    varnel::hwr::RecognitionResultImpl result;
    benchmark::DoNotOptimize(TarvoRecognize(&inks[i], &result));
    i = (i + 1) % inks.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RecognizeVietnameseCharacter)->Unit(benchmark::kMicrosecond);

// One match of a one-stroke ink against the one-stroke block of the model.
void BM_MatchBucket(benchmark::State& state) {
  Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
  engine.Configure(0x1 | 0x2 | 0x20);
  static tarvo::CHAR_INK_DATA ink;
  // The library may call this function several times while it settles the iteration count, and a
  // static keeps its contents between calls, so it is cleared here.
  ink = tarvo::CHAR_INK_DATA{};
  for (int i = 0; i < 40; ++i) {
    ink.udPoint[i].x = static_cast<int16_t>(100 + 3 * i);
    // Draws a tent in one stroke: y climbs from 100 to 176 at i = 19, peaks at 180 at i = 20 and
    // falls to 104 at i = 39.
    ink.udPoint[i].y = static_cast<int16_t>(100 + (i < 20 ? 4 * i : 160 - 4 * i));
  }
  ink.nPoints = 40;
  ink.nStrokes = 1;
  // Slot s holds the end of stroke s, one past its last point; slot 0 stays zero from the reset.
  ink.nStrokeEnd[1] = 40;
  // Works on a copy, so the candidate limit set next does not reach the global state.
  tarvo::RECOG_CONTEXT context = gTarvoState.activeContext;
  context.nCandidate = 20;
  tarvo::_pudStrokeData = &tarvo::_udStrokeData;
  // Loading comes before the shapes, which are computed from the loaded strokes. Both run once,
  // outside the loop, so only the match is timed.
  tarvo::STROKE_LoadInk(&context, &ink, tarvo::_pudStrokeData);
  tarvo::EFEATURE_ComputeShapes(tarvo::_pudStrokeData, tarvo::_udStrokeShape);
  uint16_t count = 0;
  {
    tarvo::RECOG_RESULT result;
    Require(tarvo::EFEATURE_MatchModel(&context, 0, &result, false) && result.nCand > 0,
            "the template match found no candidate");
  }
  for (auto _ : state) {
    tarvo::RECOG_RESULT result;
    benchmark::DoNotOptimize(tarvo::EFEATURE_MatchModel(&context, 0, &result, false));
    count = static_cast<uint16_t>(result.nCand);
  }
  // Uses the count kept from the last iteration, so the compiler cannot discard it as unused.
  benchmark::DoNotOptimize(count);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MatchBucket)->Unit(benchmark::kMicrosecond);

// The block sentence path over a line of six real digits in two words; items
// are characters.
void BM_RecognizeBlocks(benchmark::State& state) {
  Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
  engine.Configure(0x20);
  auto samples = Samples();
  if (samples.size() < 6) {
    state.SkipWithError("no samples");
    return;
  }
  varnel::hwr::TraceBase<varnel::hwr::Point> line;
  // Left edge of the next character on the line.
  int32_t x = 0;
  for (size_t c = 0; c < 6; ++c) {
    const auto& trace = samples[c].trace;
    // No lower bound is kept: characters keep their own size here and are only aligned by their
    // tops, at y = 0.
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN;
    for (size_t i = 0; i < trace.Size(); ++i) {
      if (varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(trace[i])) continue;
      minX = std::min(minX, trace[i].x);
      maxX = std::max(maxX, trace[i].x);
      minY = std::min(minY, trace[i].y);
    }
    for (size_t i = 0; i < trace.Size(); ++i) {
      varnel::hwr::Point p = trace[i];
      if (varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p)) {
        line.PushBackAttrib(1);
        continue;
      }
      p.x = x + p.x - minX;
      p.y = p.y - minY;
      line.PushBack(p);
    }
    // Closes the character even if its trace ends without an attribute, so its last stroke cannot
    // run on into the next character.
    line.PushBackAttrib(1);
    // Advances by the character's width and a gap. The wide gap after the third character makes
    // two words of three: with characters 80 wide, the first four start at 0, 120, 240 and 920.
    x += maxX - minX + (c == 2 ? 600 : 40);
  }
  static tarvo::TarvoInk ink;
  if (TarvoConvertTrace(&line, &ink) != 0) {
    state.SkipWithError("line does not convert");
    return;
  }
  static tarvo::TarvoResultList lists[20];
  {
    tarvo::TarvoContext context = gTarvoState.activeContext;
    int16_t count = 0;
    // More than six lists are accepted, so a character split into several pieces does not fail the
    // check.
    Require(TarvoRecognizeBlocks(&context, &ink, lists, 20, &count) == 0 && count >= 6,
            "the block path did not give a list per character");
  }
  for (auto _ : state) {
    // A fresh copy for each call, which takes the context by non-const pointer; no iteration
    // starts from what an earlier one left in it.
    tarvo::TarvoContext context = gTarvoState.activeContext;
    int16_t count = 0;
    benchmark::DoNotOptimize(TarvoRecognizeBlocks(&context, &ink, lists, 20, &count));
    benchmark::DoNotOptimize(count);
  }
  // Six characters per iteration, so the item rate is in characters and not in lines.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 6);
}
BENCHMARK(BM_RecognizeBlocks)->Unit(benchmark::kMicrosecond);

// A text-mode line of n real digits through the entry layer: one word
// (second argument 0) or words of five digits (1), in a digit mode (word
// recognition over stroke segments; third argument 0) or a mode of letters
// and digits (the mixed-class line recognizer; 1); items are characters.
void BM_RecognizeLine(benchmark::State& state) {
  Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
  engine.Configure(state.range(2) != 0 ? 0x1 | 0x2 | 0x20 : 0x20, varnel::hwr::InkContext::kType1);
  std::vector<varnel::hwr::testing::UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR, true);
  std::string error;
  for (const char* file : {"data/1a/apb/apb02/app0237.dat", "data/1a/apb/apb05/app0562.dat",
                           "data/1a/apb/apb08/app0802.dat", "data/1a/apb/apb14/app1425.dat"}) {
    reader.Read(file, &samples, &error);
  }
  const size_t n = static_cast<size_t>(state.range(0));
  const bool words = state.range(1) != 0;
  if (samples.size() < n) {
    state.SkipWithError("no samples");
    return;
  }
  varnel::hwr::TraceBase<varnel::hwr::Point> line;
  int32_t x = 0;
  for (size_t c = 0; c < n; ++c) {
    const auto& trace = samples[c].trace;
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (size_t i = 0; i < trace.Size(); ++i) {
      if (varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(trace[i])) continue;
      minX = std::min(minX, trace[i].x);
      maxX = std::max(maxX, trace[i].x);
      minY = std::min(minY, trace[i].y);
      maxY = std::max(maxY, trace[i].y);
    }
    // At least 1, so that a perfectly flat trace does not divide by zero below.
    const int32_t h = std::max(maxY - minY, 1);
    for (size_t i = 0; i < trace.Size(); ++i) {
      varnel::hwr::Point p = trace[i];
      if (varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p)) {
        line.PushBackAttrib(1);
        continue;
      }
      // Scales both axes by 200 / h, making each character about 200 high with its proportions
      // kept. Multiplying first matters in integers: with h = 300, an offset of 30 gives 20, while
      // 200 / 300 alone would be 0.
      p.x = x + (p.x - minX) * 200 / h;
      p.y = (p.y - minY) * 200 / h;
      line.PushBack(p);
    }
    // In word mode the gap is 400 after every fifth character (c = 4, 9, 14 and so on) and 30
    // elsewhere. The advance uses the scaled width, to match the points.
    x += (maxX - minX) * 200 / h + (words && c % 5 == 4 ? 400 : 30);
  }
  {
    varnel::hwr::RecognitionResultImpl result;
    // Asks only for some result; the text read is not compared with the samples' labels.
    Require(TarvoRecognize(&line, &result) == kTarvoRecognized && !result.Empty(), "the line was not read");
  }
  for (auto _ : state) {
    varnel::hwr::RecognitionResultImpl result;
    benchmark::DoNotOptimize(TarvoRecognize(&line, &result));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
// The first product gives eight single-word cases, the second four cases with lines of four or six
// words.
BENCHMARK(BM_RecognizeLine)
    ->ArgsProduct({{5, 10, 20, 30}, {0}, {0, 1}})
    ->ArgsProduct({{20, 30}, {1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs the cases registered by the BENCHMARK lines above.
BENCHMARK_MAIN();

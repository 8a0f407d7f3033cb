// Speed of the Hangul path: the feature points, key and input pattern of a
// two-stroke component, one elastic match of such a pattern against a bucket
// of 100 templates (seeded random strokes around one shape), one syllable
// drawn from jamo paths recognised against the test model, and the Korean
// line path (blocks, words, span lattices) over strings of 1, 5 and 20
// syllables.
// Each case checks once before timing that its call succeeds (a key, a match
// with a score below 300) and stops the run otherwise. The "CPU" column is
// thread CPU time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/common/model_reader.h"
#include "hwr/src/hwr/load_time_tables.h"
#include "hwr/src/tarvo/wrapper/converter.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"
#include "hwr/tools/hangul_ink.h"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

void PutU16(std::string* s, unsigned v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A ㄱ-like pen path: right, then down-left; two strokes of 8 points each.
std::vector<std::vector<tarvo::Point8>> Shape(std::mt19937* rng, int jitter) {
  auto j = [&]() { return jitter == 0 ? 0 : static_cast<int>((*rng)() % static_cast<unsigned>(2 * jitter + 1)) - jitter; };
  std::vector<std::vector<tarvo::Point8>> strokes(2);
  for (int i = 0; i < 8; ++i) {
    strokes[0].push_back({static_cast<uint8_t>(2 + 5 * i + j() + 10), static_cast<uint8_t>(4 + i / 2 + j() + 10)});
    strokes[1].push_back({static_cast<uint8_t>(40 - 3 * i + j() + 10), static_cast<uint8_t>(8 + 3 * i + j() + 10)});
  }
  return strokes;
}

constexpr int kKey = 48;  // two strokes, no reversal

std::string BucketModel() {
  std::mt19937 rng(2026);
  std::string records;
  for (int t = 0; t < 100; ++t) {
    const auto strokes = Shape(&rng, 3);
    PutU16(&records, kKey);
    PutU16(&records, 2);
    PutU16(&records, 16);
    PutU16(&records, 0);
    PutU16(&records, 0);
    PutU16(&records, 0x8000u | static_cast<unsigned>(1 + t % 30) << 10);
    records.append(11, '\0');
    records.push_back(0);
    records.push_back(8);
    records.push_back(16);
    for (const auto& s : strokes) {
      for (const auto& p : s) {
        records.push_back(static_cast<char>(p.x));
        records.push_back(static_cast<char>(p.y));
      }
    }
  }
  std::string model;
  PutU16(&model, static_cast<unsigned>(records.size() & 0xFFFF));
  PutU16(&model, static_cast<unsigned>(records.size() >> 16));
  return model + records;
}

tarvo::InputPattern Pattern() {
  std::mt19937 rng(7);
  const auto strokes = Shape(&rng, 2);
  tarvo::InputPattern p{};
  p.kind = tarvo::kHangulKindInitial;
  p.strokeCount = 2;
  p.pointCount = 16;
  p.strokeStart[1] = 8;
  p.strokeStart[2] = 16;
  int n = 0;
  for (const auto& s : strokes) {
    for (const auto& q : s) p.points[n++] = q;
  }
  return p;
}

void BM_HangulMatchBucket(benchmark::State& state) {
  tarvo::TPL_FreeKoreanModel();
  const std::string model = BucketModel();
  Require(tarvo::TPL_LoadKoreanModel(reinterpret_cast<const uint8_t*>(model.data()), model.size()), "model");
  Require(tarvo::TPL_GetKoreanBucket(kKey)->count == 100, "bucket of 100");
  const tarvo::InputPattern pattern = Pattern();
  tarvo::TPL_MatchBucket(nullptr, kKey, &pattern, 0);
  Require(tarvo::TPL_BestScore() < 300, "a match");
  for (auto _ : state) {
    tarvo::TPL_MatchBucket(nullptr, kKey, &pattern, 0);
    tarvo::TemplateMatch m{};
    benchmark::DoNotOptimize(tarvo::TPL_PopBestMatch(&m));
  }
  tarvo::TPL_FreeKoreanModel();
}
BENCHMARK(BM_HangulMatchBucket)->Unit(benchmark::kMicrosecond);

void BM_HangulFeaturesAndKey(benchmark::State& state) {
  tarvo::TarvoWorkInk ink{};
  ink.strokeCount = 2;
  int n = 0;
  for (int s = 0; s < 2; ++s) {
    ink.strokeEnd[s] = static_cast<int16_t>(n);
    for (int i = 0; i < 40; ++i) {
      ink.points[n++] = s == 0 ? tarvo::INK_POINT{{static_cast<int16_t>(100 + 10 * i)}, {static_cast<int16_t>(100 + i)}}
                               : tarvo::INK_POINT{{static_cast<int16_t>(500 - 6 * i)}, {static_cast<int16_t>(150 + 9 * i)}};
    }
  }
  ink.strokeEnd[2] = static_cast<int16_t>(n);
  ink.pointCount = static_cast<int16_t>(n);
  const tarvo::TarvoContext context{};
  tarvo::TarvoWorkInk work = ink;
  Require(tarvo::HANGUL_FindTurningPoints(&context, &work), "turning points");
  tarvo::InputPattern pattern{};
  Require(tarvo::TPL_ComputeKey(&tarvo::gHangulTurningRecord, 0, 2, tarvo::kHangulKindInitial, 0, &pattern) >= 0,
          "a key");
  for (auto _ : state) {
    work = ink;
    tarvo::HANGUL_FindTurningPoints(&context, &work);
    tarvo::HANGUL_ResampleSegments(&work, &tarvo::gHangulTurningRecord, &tarvo::gHangulFeatureRecord);
    benchmark::DoNotOptimize(
        tarvo::TPL_ComputeKey(&tarvo::gHangulTurningRecord, 0, 2, tarvo::kHangulKindInitial, 0, &pattern));
  }
}
BENCHMARK(BM_HangulFeaturesAndKey)->Unit(benchmark::kMicrosecond);

std::string ReadModel() {
  std::FILE* f = std::fopen(INKORA_TEST_DATA_DIR "/ko.mod", "rb");
  Require(f != nullptr, "ko.mod");
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

void LoadTestModel() {
  static const std::string model = ReadModel();
  tarvo::TPL_FreeKoreanModel();
  Require(tarvo::TPL_LoadKoreanModel(reinterpret_cast<const uint8_t*>(model.data()), model.size()), "test model");
}

tarvo::TarvoContext KoreanContext() {
  tarvo::TarvoContext c{};
  c.candidateLimit = 10;
  c.modeFlags = tarvo::RECOG_MODE_HANGUL | tarvo::RECOG_MODE_CODE_UNICODE;
  return c;
}

// 한: six strokes, initial, vowel and final.
void BM_HangulSyllable(benchmark::State& state) {
  LoadTestModel();
  hangul_ink::Rng rng(11);
  const hangul_ink::Syllable s = hangul_ink::Draw(30, 2, 4, rng);
  tarvo::TarvoWorkInk ink{};
  for (const auto& stroke : s.strokes) {
    for (const auto& [x, y] : stroke) ink.points[ink.pointCount++] = tarvo::INK_POINT{{static_cast<int16_t>(x)}, {static_cast<int16_t>(y)}};
    ink.strokeEnd[++ink.strokeCount] = ink.pointCount;
  }
  tarvo::TarvoWorkInk work = ink;
  tarvo::TarvoContext context = KoreanContext();
  tarvo::TarvoResultList result{};
  Require(tarvo::HANGUL_RecognizeSyllable(&context, &work, &result, nullptr) == 1 && result.entries[0].code == 0xD55C,
          "한 read first");
  for (auto _ : state) {
    work = ink;
    context = KoreanContext();
    benchmark::DoNotOptimize(tarvo::HANGUL_RecognizeSyllable(&context, &work, &result, nullptr));
  }
  tarvo::TPL_FreeKoreanModel();
}
BENCHMARK(BM_HangulSyllable)->Unit(benchmark::kMicrosecond);

// A string of n syllables written 20 units apart (120 units high), cycling
// through 가 나 기 그 이 아 오 우 구 누 (three to four strokes each, so that
// 20 of them stay within the ink's 99 strokes); one ink shared by the
// string benchmarks.
tarvo::TarvoInk& SyllableString(int n) {
  // (initial, vowel) of each syllable.
  const int kSyllables[10][2] = {{1, 2}, {4, 2}, {1, 28}, {1, 26}, {23, 28}, {23, 2}, {23, 12}, {23, 19}, {1, 19}, {4, 19}};
  static tarvo::TarvoInk ink;
  ink = tarvo::TarvoInk{};
  hangul_ink::Rng rng(31);
  for (int k = 0; k < n; ++k) {
    const hangul_ink::Syllable s =
        hangul_ink::Draw(kSyllables[k % 10][0], kSyllables[k % 10][1], 0, rng, 20 + 140 * k, 40, 120);
    for (const auto& stroke : s.strokes) {
      Require(ink.strokeCount < tarvo::kMaxInkStrokes, "at most 99 strokes");
      for (const auto& [x, y] : stroke) {
        Require(ink.pointCount < tarvo::kMaxInkPoints, "at most 2500 points");
        ink.points[ink.pointCount++] = tarvo::INK_POINT{{static_cast<int16_t>(x)}, {static_cast<int16_t>(y)}};
      }
      ink.strokeEnd[++ink.strokeCount] = ink.pointCount;
    }
  }
  return ink;
}

// A string of n syllables written 20 units apart (120 units high): one
// Korean line through the block segmentation, the words and their span
// lattices, every span recognised. The syllables cycle through ten of three
// to four strokes, so that 20 of them stay within the ink's 99 strokes.
void BM_HangulString(benchmark::State& state) {
  LoadTestModel();
  const int n = static_cast<int>(state.range(0));
  tarvo::TarvoInk& ink = SyllableString(n);
  tarvo::TarvoContext context = KoreanContext();
  Require(TarvoBuildKoreanLattices(&context, &ink) == 0 && !gTarvoBlockLattices.empty(), "lattices");
  // The first syllable's blocks hold its reading: 가.
  {
    const auto& m = gTarvoBlockLattices.front();
    bool read = false;
    for (unsigned long e = 0; e < m.Dimension(); ++e) {
      const auto& cell = m.At(0, e);
      read = read || (!cell.candidates.empty() && cell.candidates[0].text == L"\xAC00");
    }
    Require(read, "the first syllable read");
  }
  for (auto _ : state) {
    context = KoreanContext();
    benchmark::DoNotOptimize(TarvoBuildKoreanLattices(&context, &ink));
  }
  state.counters["strokes"] = ink.strokeCount;
  gTarvoBlockLattices.clear();
  gTarvoState.latticesReady = 0;
  tarvo::TPL_FreeKoreanModel();
}
BENCHMARK(BM_HangulString)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

// The same strings through the Korean string recognizer: segments, words,
// per-word span lattices with both readings of every span, path search.
void BM_HangulWords(benchmark::State& state) {
  LoadTestModel();
  const int n = static_cast<int>(state.range(0));
  tarvo::TarvoInk& ink = SyllableString(n);
  static tarvo::RECOG_RESULT lists[60];
  tarvo::TarvoContext context = KoreanContext();
  context.modeFlags |= tarvo::RECOG_MODE_HANGUL_WHOLE | tarvo::RECOG_MODE_HANGUL_SHORT;
  {
    // The drawn syllables (SyllableString's ten, cycling) must come back in
    // order, at most one in ten misread or split.
    const uint16_t kCodes[10] = {0xAC00, 0xB098, 0xAE30, 0xADF8, 0xC774, 0xC544, 0xC624, 0xC6B0, 0xAD6C, 0xB204};
    tarvo::TarvoContext local = context;
    const int16_t got = tarvo::SEG_RecognizeWords(&local, &ink, lists, 60);
    Require(got >= 1 && got <= 60, "words read");
    int matched = 0;
    for (int k = 0, at = 0; k < n; ++k) {
      for (int j = at; j < got; ++j) {
        if (lists[j].udCandList[0].unCode == kCodes[k % 10]) {
          ++matched;
          at = j + 1;
          break;
        }
      }
    }
    Require(lists[0].udCandList[0].unCode == 0xAC00 && matched * 10 >= n * 9, "the written syllables read in order");
  }
  for (auto _ : state) {
    tarvo::TarvoContext local = context;
    benchmark::DoNotOptimize(tarvo::SEG_RecognizeWords(&local, &ink, lists, 60));
  }
  state.counters["strokes"] = ink.strokeCount;
  tarvo::TPL_FreeKoreanModel();
}
BENCHMARK(BM_HangulWords)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

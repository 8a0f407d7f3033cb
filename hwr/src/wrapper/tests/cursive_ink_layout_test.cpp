// The cursive package through the function interface on ink laid out by the
// test: UNIPEN words scaled to a height and set side by side on one line,
// the lines of free text, and hostile inks. A call either places every
// stroke of the ink in exactly one block, or fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/tests/cursive_engine_fixture.h"
#include "hwr/src/wrapper/tests/inkora_unipen_helpers.h"

namespace cursive_layout_test {

using varnel::hwr::Point;
using varnel::hwr::TraceBase;
using varnel::hwr::testing::UnipenSample;
using Stroke = std::vector<std::pair<int, int>>;
using Ink = std::vector<Stroke>;

const std::string kData = INKORA_TEST_DATA_DIR;

// The samples of `level` in the data files of root/folder, in sorted file
// order; with `limit`, only up to that many.
std::vector<UnipenSample> Samples(const std::string& root, const std::string& folder,
                                  const std::string& level, size_t limit = SIZE_MAX) {
  const std::vector<std::string> files = varnel::hwr::testing::UnipenDataFiles(root, folder);
  varnel::hwr::testing::UnipenReader reader(root);
  std::vector<UnipenSample> out;
  for (const std::string& file : files) {
    std::vector<UnipenSample> all;
    std::string error;
    if (!reader.Read(file, &all, &error)) continue;  // a file naming a missing include
    for (auto& s : all) {
      if (s.level != level || s.label.empty()) continue;
      out.push_back(std::move(s));
      if (out.size() >= limit) return out;
    }
  }
  return out;
}

// The strokes of a trace.
Ink Strokes(const TraceBase<Point>& trace) {
  Ink ink(1);
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) {
      if (!ink.back().empty()) ink.emplace_back();
    } else {
      ink.back().emplace_back(p.x, p.y);
    }
  }
  if (ink.back().empty()) ink.pop_back();
  return ink;
}

// The samples scaled each to a bounding box `height` high with its top at
// y = 0, and laid left to right `gap` units apart.
Ink LayOut(const std::vector<UnipenSample>& samples, int height, int gap) {
  Ink out;
  double left = 0.0;
  for (const UnipenSample& s : samples) {
    const Ink ink = Strokes(s.trace);
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const Stroke& stroke : ink) {
      for (const auto& [x, y] : stroke) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
    if (ink.empty()) continue;
    const double scale = double(height) / std::max(1, y1 - y0);
    for (const Stroke& stroke : ink) {
      Stroke& placed = out.emplace_back();
      for (const auto& [x, y] : stroke) {
        placed.emplace_back(static_cast<int>(std::lround(left + (x - x0) * scale)),
                            static_cast<int>(std::lround((y - y0) * scale)));
      }
    }
    left += (x1 - x0) * scale + gap;
  }
  return out;
}

class CursiveLayout : public varnel::hwr::testing::CursiveEngineTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenEngine()); }
  void Apply(int mode) {
    if (mode >= 0) {
      ASSERT_EQ(0, INKORASetRecognitionMode(setting_, mode));
    }
    ASSERT_EQ(0, INKORAClearLanguage(setting_));
    AddEnglishAndApply({INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40});
  }

  // Enters the ink; false when a point or stroke end was refused.
  bool Enter(const Ink& ink) {
    INKORAInkClear(ink_);
    for (const Stroke& stroke : ink) {
      for (const auto& [x, y] : stroke) {
        if (INKORAAddPoint(ink_, x, y) != 0) return false;
      }
      if (INKORAEndStroke(ink_) != 0) return false;
    }
    return true;
  }

  // Recognizes the ink entered. On success, checks that the blocks name
  // every stroke exactly once and returns the first candidates joined.
  int Recognize(size_t strokes, std::string* reading) {
    const int code = INKORAecognize(ink_, result_);
    if (code != 0) return code;
    std::vector<int> named;
    reading->clear();
    for (unsigned int l = 0; l < INKORAGetLineSize(result_); ++l) {
      void* line = INKORAGetLine(result_, l);
      for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
        void* block = INKORAGetBlock(line, b);
        int length = 0;
        const wchar_t* text =
            INKORAGetCandidateSize(block) > 0 ? INKORAGetCandidate(block, 0, &length) : nullptr;
        if (!reading->empty()) reading->push_back(' ');
        if (text != nullptr) *reading += varnel::hwr::testing::NarrowText(text, length);
        const unsigned int count = INKORAGetStrokeSize(block);
        std::vector<int> indices(count);
        if (count > 0) {
          EXPECT_EQ(0, INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(count)));
        }
        named.insert(named.end(), indices.begin(), indices.end());
      }
    }
    std::sort(named.begin(), named.end());
    std::vector<int> all(strokes);
    for (size_t i = 0; i < strokes; ++i) all[i] = static_cast<int>(i);
    EXPECT_EQ(all, named) << "\"" << *reading << "\"";
    return code;
  }
};

// Eight words of one writer side by side (41 strokes): at 100 and 300 units
// high with a 50-unit gap, or 200 and 240 high with a 100-unit gap, the
// reading of a whole span of words could be replaced by the reading of its
// last word alone ("hotel", 4 strokes) while the call reported success.
TEST_F(CursiveLayout, EightWordsOnOneLineKeepEveryStroke) {
  const auto words = Samples(kData + "/unipen", "data/6", "WORD", 8);
  ASSERT_EQ(8u, words.size());
  struct Case {
    int mode, height, gap;
  };
  for (const Case c : {Case{-1, 100, 50}, Case{1, 100, 50}, Case{-1, 300, 50},
                       Case{-1, 200, 100}, Case{-1, 240, 100}, Case{-1, 60, 50}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", height " << c.height
                                      << ", gap " << c.gap);
    Apply(c.mode);
    const Ink ink = LayOut(words, c.height, c.gap);
    ASSERT_EQ(41u, ink.size());
    ASSERT_TRUE(Enter(ink));
    std::string reading;
    EXPECT_EQ(0, Recognize(ink.size(), &reading));
    std::printf("height %d, gap %d: \"%s\"\n", c.height, c.gap, reading.c_str());
  }
}

// Rows of words of writers from both UNIPEN folders (a few files picked
// evenly from each word category) and free-text lines, at several heights
// and gaps: a call that succeeds names every stroke once. Sampled to keep
// the run short under the sanitizers.
TEST_F(CursiveLayout, WordRowsAndLinesOfBothFoldersKeepEveryStroke) {
  const std::string shared = INKORA_SHARED_DATA_DIR;
  if (!std::filesystem::exists(shared + "/unipen-extra")) GTEST_SKIP() << "no " << shared;
  Apply(-1);
  struct Layout {
    int height, gap;
  };
  const Layout layouts[] = {{60, 30}, {100, 50}, {200, 100}, {300, 20}, {150, 150}};
  std::vector<Ink> inks;
  size_t next_layout = 0;
  for (const auto& [root, folder] : std::vector<std::pair<std::string, std::string>>{
           {shared + "/unipen", "data/6"},
           {shared + "/unipen-extra", "data/6"},
           {shared + "/unipen-extra", "data/7"}}) {
    const std::vector<std::string> files = varnel::hwr::testing::UnipenDataFiles(root, folder);
    ASSERT_FALSE(files.empty()) << root << "/" << folder;
    varnel::hwr::testing::UnipenReader reader(root);
    for (size_t k = 0; k < 3; ++k) {
      // Six words from the file picked and, for files of one word, the next.
      std::vector<UnipenSample> words;
      for (size_t f = (2 * k + 1) * files.size() / 6; f < files.size() && words.size() < 6; ++f) {
        std::vector<UnipenSample> all;
        std::string error;
        if (!reader.Read(files[f], &all, &error)) continue;  // a missing include
        for (auto& w : all) {
          if (w.level == "WORD" && !w.label.empty() && words.size() < 6) words.push_back(w);
        }
      }
      ASSERT_EQ(6u, words.size()) << root << "/" << folder;
      const Layout& l = layouts[next_layout++ % std::size(layouts)];
      inks.push_back(LayOut(words, l.height, l.gap));
    }
  }
  // Free-text lines as written, scaled to two heights.
  {
    const std::string root = shared + "/unipen";
    const std::vector<std::string> files = varnel::hwr::testing::UnipenDataFiles(root, "data/8");
    varnel::hwr::testing::UnipenReader reader(root);
    for (size_t k = 0; k < 4 && !files.empty(); ++k) {
      std::vector<UnipenSample> all;
      std::string error;
      EXPECT_TRUE(reader.Read(files[(2 * k + 1) * files.size() / 8], &all, &error)) << error;
      const auto line = std::find_if(all.begin(), all.end(), [](const UnipenSample& t) {
        return t.level == "TEXT" && !t.trace.Empty();
      });
      ASSERT_NE(all.end(), line);
      inks.push_back(LayOut({*line}, k % 2 == 0 ? 100 : 400, 0));
    }
  }
  ASSERT_EQ(13u, inks.size());
  // Under the emulator every third ink: a row of each folder and lines of
  // both heights.
  const std::vector<Ink> read = varnel::hwr::testing::WorkloadSamples(std::move(inks), 3);
  size_t succeeded = 0;
  for (size_t k = 0; k < read.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "ink " << k);
    ASSERT_TRUE(Enter(read[k]));
    std::string reading;
    const int code = Recognize(read[k].size(), &reading);
    std::printf("ink %zu (%zu strokes): %d \"%s\"\n", k, read[k].size(), code, reading.c_str());
    succeeded += code == 0 ? 1 : 0;
  }
  // Refusing is allowed, but these inks are ordinary writing.
  EXPECT_GE(2 * succeeded, read.size());
}

// 200 inks of random points over the whole int range (uniform 32-bit
// values, values within 2^30, values by the edges of the accepted range,
// small values), with a fixed seed. Every point outside the coordinate range
// is refused with 4 as it is entered; the rest is recognised, and a call
// that succeeds names every stroke once. Under the sanitizers no arithmetic
// of any stage overflows.
TEST_F(CursiveLayout, HostileCoordinatesAreRefusedOrRead) {
  Apply(-1);
  std::mt19937 random(57);
  constexpr int kLow = -(1 << 20), kHigh = (1 << 20) - 1;
  auto coordinate = [&](int kind) -> int {
    switch (kind) {
      case 0:
        return static_cast<int>(random());  // anywhere in the int range
      case 1:
        return std::uniform_int_distribution<int>(-(1 << 30), 1 << 30)(random);
      case 2:  // by the edges of the accepted range
        return (random() % 2 == 0 ? kLow : kHigh) +
               std::uniform_int_distribution<int>(-3, 3)(random);
      default:
        return std::uniform_int_distribution<int>(-2000, 2000)(random);
    }
  };
  size_t refused = 0, read = 0;
  // Under the emulator the first 48 inks, twelve of each kind.
  const int inks = varnel::hwr::testing::SmallWorkload() ? 48 : 200;
  for (int n = 0; n < inks; ++n) {
    SCOPED_TRACE(::testing::Message() << "ink " << n);
    ASSERT_EQ(0, INKORAInkClear(ink_));
    const int kind = n % 4;
    const size_t strokes = 1 + random() % 3;
    size_t entered = 0;
    for (size_t s = 0; s < strokes; ++s) {
      const size_t points = 1 + random() % 6;
      bool any = false;
      for (size_t p = 0; p < points; ++p) {
        const int x = coordinate(kind), y = coordinate(kind == 2 ? 3 : kind);
        const bool inside = x >= kLow && x <= kHigh && y >= kLow && y <= kHigh;
        ASSERT_EQ(inside ? 0 : 4, INKORAAddPoint(ink_, x, y)) << x << ", " << y;
        refused += inside ? 0 : 1;
        any = any || inside;
      }
      ASSERT_EQ(0, INKORAEndStroke(ink_));
      entered += any ? 1 : 0;
    }
    if (entered == 0) continue;
    std::string reading;
    read += Recognize(entered, &reading) == 0 ? 1 : 0;
  }
  std::printf("%zu points refused, %zu inks read\n", refused, read);
  EXPECT_GT(refused, 0u);
  EXPECT_GT(read, 0u);
}

// Ink past the frames one call may spend (five rows of the eight words, a
// few thousand frames at their natural step): the lines are read at a wider
// step, and every stroke still ends in exactly one block.
TEST_F(CursiveLayout, InkBeyondTheCallsFramesKeepsEveryStroke) {
  const auto words = Samples(kData + "/unipen", "data/6", "WORD", 8);
  ASSERT_EQ(8u, words.size());
  Apply(-1);
  const Ink row = LayOut(words, 100, 50);
  Ink ink;
  for (int r = 0; r < 5; ++r) {
    for (const Stroke& stroke : row) {
      Stroke& placed = ink.emplace_back();
      for (const auto& [x, y] : stroke) placed.emplace_back(x, y + 400 * r);
    }
  }
  ASSERT_TRUE(Enter(ink));
  std::string reading;
  EXPECT_EQ(0, Recognize(ink.size(), &reading));
  std::printf("five rows: \"%s\"\n", reading.c_str());
}

// Strokes with pen skips inside them (every tenth point of each of 100
// strokes lies 200,000 units to the right of its neighbours, as a pen that
// jumps there and back): resampled at the normal step they would give about
// a million points per stroke and far more frames than a call may spend.
// In modes 0 and 1 the call either reads the ink with every stroke in
// exactly one block or refuses it with 1.
TEST_F(CursiveLayout, PenSkipsInsideStrokesAreReadOrRefusedWhole) {
  Ink ink;
  for (int k = 0; k < 100; ++k) {
    Stroke& stroke = ink.emplace_back();
    for (int p = 0; p < 100; ++p) {
      stroke.emplace_back((p % 10 == 9 ? 200000 : 0) + k * 100 + p, 50 + (p % 5) * 10);
    }
  }
  for (int mode : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    Apply(mode);
    ASSERT_TRUE(Enter(ink));
    std::string reading;
    const int code = Recognize(ink.size(), &reading);
    EXPECT_TRUE(code == 0 || code == 1) << code;
  }
}

}  // namespace cursive_layout_test

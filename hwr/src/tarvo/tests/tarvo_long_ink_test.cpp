// Inks beyond what the Tarvo engine reads (99 strokes, 2,500 points, 16-bit
// coordinates and measures, 20 words, ten positions in the mixed-class
// modes) through the function interface with a package on disk: an answer
// names only strokes the engine read, and a line the engine could read only
// in part is an error, not a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace tarvo_long_ink_test {

using varnel::hwr::Point;
using varnel::hwr::TraceBase;

class Package : public tarvo_package_session::TarvoPackageSession {
 public:
  Package(int mode, INKORA_TYPE type) {
    const auto tarvo = MakePackage("tarvo_long_XXXXXX", mode == 0 ? "en_US_sp.hdb" : "en_US.hdb");
    if (tarvo.empty()) return;
    WriteFile(tarvo / "latin_1.mod", tarvo::testing::LatinModel());
    Open(mode, INKORA_LANG_EN_US, type, 10);
  }

  int Recognize(const TraceBase<Point>& trace) { return RecognizeTrace(trace); }

  // The stroke indices every block with a reading names, in order (the
  // block without candidates of a line that could not be read names the
  // strokes that went unread).
  std::vector<int> NamedStrokes() const {
    std::vector<int> named;
    for (unsigned int l = 0; l < INKORAGetLineSize(result_); ++l) {
      void* line = INKORAGetLine(result_, l);
      for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
        void* block = INKORAGetBlock(line, b);
        if (INKORAGetCandidateSize(block) == 0) continue;
        std::vector<int> indices(INKORAGetStrokeSize(block));
        if (!indices.empty())
          INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(indices.size()));
        named.insert(named.end(), indices.begin(), indices.end());
      }
    }
    return named;
  }
};

// `strokes` upright bars of `points` points each, 40 high, `step` apart,
// starting at x = `x`; with `word` above 0, every `word` bars a word gap of
// 120.
TraceBase<Point> Bars(int strokes, int points, int step, int x = 0, int word = 0) {
  TraceBase<Point> trace;
  for (int s = 0; s < strokes; ++s) {
    for (int p = 0; p < points; ++p) trace.PushBack(Point{x, 40 * p / std::max(points - 1, 1), 0});
    trace.PushBackAttrib(1);
    x += word > 0 && (s + 1) % word == 0 ? 120 : step;
  }
  return trace;
}

// A stroke from (x0, 0) to (x1, 40) in `points` points.
TraceBase<Point> Diagonal(int x0, int x1, int points) {
  TraceBase<Point> trace;
  for (int p = 0; p < points; ++p) {
    const double t = static_cast<double>(p) / (points - 1);
    trace.PushBack(Point{static_cast<int>(x0 + (static_cast<double>(x1) - x0) * t),
                         static_cast<int>(40 * t), 0});
  }
  trace.PushBackAttrib(1);
  return trace;
}

// An upright bar at x from y0 down to y1, in 50 points.
TraceBase<Point> Bar(int x, int y0, int y1) {
  TraceBase<Point> trace;
  for (int p = 0; p < 50; ++p) {
    trace.PushBack(Point{x, static_cast<int>(y0 + (static_cast<double>(y1) - y0) * p / 49), 0});
  }
  trace.PushBackAttrib(1);
  return trace;
}

// Dotted i's, five to a word: a stem and a dot each, `strokes` strokes.
TraceBase<Point> DottedIs(int strokes) {
  TraceBase<Point> trace;
  int x = 0;
  for (int s = 0; s < strokes; ++s) {
    if (s % 2 == 0) {
      for (int p = 0; p < 5; ++p) trace.PushBack(Point{x, 20 + 30 * p / 4, 0});
    } else {
      trace.PushBack(Point{x, 5, 0});
      trace.PushBack(Point{x + 1, 5, 0});
      x += (s / 2 + 1) % 5 == 0 ? 120 : 20;
    }
    trace.PushBackAttrib(1);
  }
  return trace;
}

enum class Answer { kWhole, kError, kWholeOrError };

// Recognises the trace: an answer must name each of the trace's strokes
// once (one that names fewer stands for part of the ink only); an error
// leaves the result without a reading.
void ExpectAnswer(Package* package, const TraceBase<Point>& trace, Answer want) {
  size_t strokes = 0;
  for (const Point& p : trace) strokes += TraceBase<Point>::IsAttrib(p) ? 1 : 0;
  const auto start = std::chrono::steady_clock::now();
  const int rc = package->Recognize(trace);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  if (want == Answer::kWhole) {
    EXPECT_EQ(0, rc);
  } else if (want == Answer::kError) {
    EXPECT_NE(0, rc);
  }
  std::vector<int> named = package->NamedStrokes();
  if (rc != 0) {
    EXPECT_TRUE(named.empty());
    return;
  }
  std::sort(named.begin(), named.end());
  std::vector<int> all(strokes);
  for (size_t s = 0; s < strokes; ++s) all[s] = static_cast<int>(s);
  EXPECT_EQ(all, named);
}

TEST(TarvoLongInk, AnAnswerNamesOnlyStrokesTheEngineRead) {
  constexpr int kMaxCoordinate = (1 << 20) - 1;  // the largest the ink object takes
  const struct {
    const char* name;
    TraceBase<Point> trace;
    bool read;  // the engine reads every stroke (a line recognizer reads it whole)
  } rows[] = {
      {"99 strokes", DottedIs(99), true},
      {"100 strokes", Bars(100, 5, 30, 0, 5), false},
      {"2,048 strokes", Bars(2048, 5, 15), false},
      {"60 strokes of 60 points", Bars(60, 60, 30, 0, 5), false},
      {"one stroke of 65,536 points", Bars(1, 65536, 30), false},
      // Coordinates are not cut to 16 bits (70,000 would read as 4,464): a
      // small ink far from the origin is moved into the engine's frame and
      // read, and an ink wider or higher than 32,767 is refused: the
      // engine's 16-bit widths, heights and gaps would wrap.
      {"a bar at x 70,000", Bars(1, 5, 30, 70000), true},
      {"a bar at x -70,000", Bars(1, 5, 30, -70000), true},
      {"a stroke across the ink's whole range", Diagonal(-kMaxCoordinate - 1, kMaxCoordinate, 200),
       false},
      {"two bars 32,768 apart", Bars(2, 5, 32768, -16384), false},
      {"a bar 32,768 high", Bar(0, -16384, 16384), false},
      {"a bar at the largest 16-bit x", Bar(32767, 32667, 32767), true},
  };
  // The word recognizers read 20 words; the mixed-class line (digits and
  // symbols) and character recognition read less of a long ink (below).
  const struct {
    const char* name;
    int mode;
    INKORA_TYPE type;
    bool readsLongLines;
  } modes[] = {
      {"digits", 1, INKORA_TYPE_0x40, true},
      {"both cases", 1, static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4), true},
      {"digits and symbols", 1, static_cast<INKORA_TYPE>(INKORA_TYPE_0x40 | INKORA_TYPE_0x80),
       false},
      {"character", 0, INKORA_TYPE_0x40, false},
  };
  for (const auto& mode : modes) {
    Package package(mode.mode, mode.type);
    ASSERT_EQ(0, package.applied()) << mode.name;
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(mode.name) + ", " + row.name);
      // Before, 100 strokes (and 2,048) answered 0 with a block naming all of
      // them, of which the engine had read 99; 60 strokes of 60 points named
      // all 60 with the points of 41 read.
      ExpectAnswer(&package, row.trace,
                   !row.read             ? Answer::kError
                   : mode.readsLongLines ? Answer::kWhole
                                         : Answer::kWholeOrError);
    }
  }
}

// Lines within the ink's limits that the line recognizers read only in part:
// words beyond the 20 a line reads, characters beyond the ten positions of
// the mixed-class modes. Before, each answered 0 with its first words
// ("1111 1111 " for three words of four digits) and named every stroke.
TEST(TarvoLongInk, ALineReadInPartIsAnError) {
  const struct {
    const char* name;
    INKORA_TYPE type;
    int words;  // of four bars
    bool whole;
  } rows[] = {
      {"digits, 20 words", INKORA_TYPE_0x40, 20, true},
      {"digits, 21 words", INKORA_TYPE_0x40, 21, false},
      {"digits and symbols, 2 words", static_cast<INKORA_TYPE>(INKORA_TYPE_0x40 | INKORA_TYPE_0x80),
       2, true},
      {"digits and symbols, 3 words", static_cast<INKORA_TYPE>(INKORA_TYPE_0x40 | INKORA_TYPE_0x80),
       3, false},
      {"letters and digits, 3 words", static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x40),
       3, false},
      {"no classes, 3 words", INKORA_TYPE_NONE, 3, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Package package(1, row.type);
    ASSERT_EQ(0, package.applied());
    ExpectAnswer(&package, Bars(4 * row.words, 5, 30, 0, 4),
                 row.whole ? Answer::kWhole : Answer::kError);
  }
}

}  // namespace tarvo_long_ink_test

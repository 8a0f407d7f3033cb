// Lines of text made up from one writer's isolated words: the words laid side
// by side at their own size, on a common middle height, with the gaps that
// writers leave between words, labelled with the words joined by single
// spaces. The frames tool trains the line network on them (the UNIPEN text
// lines come from few writers) and the accuracy tool reads them through the
// function interface, and so does a test of the package. All draw the lines
// the same way from the same seed.
#ifndef HWR_SRC_HWR_TESTS_MADE_UP_LINES_H
#define HWR_SRC_HWR_TESTS_MADE_UP_LINES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/hwr/tests/laid_line.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel {
namespace hwr {
namespace testing {

// Words per line, and the gap before a word as a share of the median height
// of the line's words (a word's height includes its ascenders and
// descenders). On the single written lines of the training writers aga, art
// and ced (367 lines) the word gaps measure 0.46 (10 %), 0.78 (median) and
// 1.37 (90 %) median word heights; other gaps between stroke groups 0.15
// (median) and 0.33 (90 %).
constexpr int kLineWordsMin = 3;
constexpr int kLineWordsMax = 7;
constexpr double kWordGapMin = 0.4;
constexpr double kWordGapMax = 1.4;

// The writer of a data file path "data/<category>/<contributor>/.../<file>":
// the path without its first two parts. A UNIPEN data file holds one
// writer's ink, and the word categories 6 and 7 hold files of the same names
// for the same writers. Empty for a path of fewer parts.
inline std::string WriterOfPath(const std::string& path) {
  const size_t a = path.find('/');
  const size_t b = a == std::string::npos ? a : path.find('/', a + 1);
  if (b == std::string::npos || b + 1 == path.size()) return std::string();
  return path.substr(b + 1);
}

// Whether a word sample can go into a line: a label of its own (no space)
// and at least one ink point.
inline bool LineWord(const UnipenSample& sample) {
  if (sample.level != "WORD" || sample.label.empty() ||
      sample.label.find_first_of(" \t") != std::string::npos) {
    return false;
  }
  for (const Point& p : sample.trace) {
    if (!TraceBase<Point>::IsAttrib(p)) return true;
  }
  return false;
}

// The words of `samples` that can go into a line, each ink once: the same
// ink under the same label (a word in both word categories) counts once.
inline std::vector<UnipenSample> DistinctLineWords(
    const std::vector<UnipenSample>& samples) {
  std::vector<UnipenSample> out;
  std::set<std::tuple<std::string, size_t, uint64_t>> seen;
  for (const UnipenSample& s : samples) {
    if (!LineWord(s)) continue;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the coordinates
    for (const Point& p : s.trace) {
      for (int32_t v : {p.x, p.y}) {
        hash = (hash ^ static_cast<uint32_t>(v)) * 1099511628211ull;
      }
    }
    if (seen.insert({s.label, s.trace.Size(), hash}).second) out.push_back(s);
  }
  return out;
}

// Up to `count` lines of the words `words` (of one writer), at most one per
// two words, none for fewer than two words, drawn by a generator seeded with
// `seed` and the writer's name, so a writer's lines do not depend on which
// other writers are made in the same run. Every word is used once before any
// is used again. Each line has kLineWordsMin to kLineWordsMax words (fewer
// when the writer has fewer), in the order drawn; its strokes are the words'
// strokes in that order.
inline std::vector<UnipenSample> MakeLines(const std::vector<UnipenSample>& words,
                                                    const std::string& writer, size_t count,
                                                    uint32_t seed) {
  using Trace = TraceBase<Point>;
  std::vector<UnipenSample> lines;
  count = std::min(count, words.size() / 2);
  std::vector<uint32_t> key{seed};
  for (unsigned char c : writer) key.push_back(c);
  std::seed_seq seq(key.begin(), key.end());
  std::mt19937 random(seq);
  std::vector<size_t> pool;
  size_t next = 0;
  std::uniform_int_distribution<int> length(kLineWordsMin, kLineWordsMax);
  std::uniform_real_distribution<double> gap(kWordGapMin, kWordGapMax), lift(-0.05, 0.05);
  for (size_t n = 0; n < count; ++n) {
    const size_t k = std::min(static_cast<size_t>(length(random)), words.size());
    std::vector<size_t> picked;
    while (picked.size() < k) {
      if (next == pool.size()) {
        pool.resize(words.size());
        for (size_t i = 0; i < pool.size(); ++i) pool[i] = i;
        std::shuffle(pool.begin(), pool.end(), random);
        next = 0;
      }
      const size_t w = pool[next++];
      if (std::find(picked.begin(), picked.end(), w) == picked.end()) picked.push_back(w);
    }
    // The gap before each later word and each word's small lift, drawn in
    // word order; the words are laid on the first word's middle height.
    std::vector<double> gaps, lifts;
    std::vector<const Trace*> line_words;
    UnipenSample line;
    line.level = "TEXT";
    for (size_t i = 0; i < picked.size(); ++i) {
      if (i > 0) {
        gaps.push_back(gap(random));
        line.label += ' ';
      }
      lifts.push_back(lift(random));
      line.label += words[picked[i]].label;
      line_words.push_back(&words[picked[i]].trace);
    }
    std::vector<std::set<int>> word_strokes;
    line.trace = LayWords(line_words, gaps, true, &word_strokes, &lifts);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace testing
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_TESTS_MADE_UP_LINES_H

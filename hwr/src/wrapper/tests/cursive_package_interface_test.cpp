// The trained cursive package of the tests (hwr/src/hwr/tests/data/cursive:
// a multi-recognizer with one cursive sub-recognizer, the word-gap forest
// and the language model) through the function interface, on UNIPEN ink of
// writers the network was not trained on: isolated digits and lower-case
// letters reach their accuracy floors, and words come back with the written
// word first for about half and among the first five for most samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/setting_context.h"
#include "hwr/src/wrapper/tests/cursive_engine_fixture.h"
#include "hwr/src/wrapper/tests/inkora_unipen_helpers.h"

namespace {

using varnel::hwr::Point;
using varnel::hwr::TraceBase;
using varnel::hwr::testing::UnipenSample;
using varnel::hwr::testing::SmallWorkload;
using varnel::hwr::testing::WorkloadSamples;

const std::string kData = INKORA_TEST_DATA_DIR;

std::vector<UnipenSample> Samples(const std::string& folder, const std::string& level) {
  const std::string root = kData + "/unipen";
  const std::vector<std::string> files = varnel::hwr::testing::UnipenDataFiles(root, folder);
  varnel::hwr::testing::UnipenReader reader(root);
  std::vector<UnipenSample> all, out;
  std::string error;
  for (const std::string& file : files) EXPECT_TRUE(reader.Read(file, &all, &error)) << error;
  for (auto& s : all) {
    if (s.level == level && !s.label.empty()) out.push_back(std::move(s));
  }
  return out;
}

using varnel::hwr::testing::NarrowText;

// The engine over the package, with one language entry per type.
class CursivePackage : public varnel::hwr::testing::CursiveEngineTest {
 protected:
  // A mode of -1 keeps the new setting's (mode 1, ink type 2).
  void Open(std::vector<INKORA_TYPE> types, int mode = -1, int candidates = 30) {
    ASSERT_NO_FATAL_FAILURE(OpenEngine());
    if (mode >= 0) {
      ASSERT_EQ(0, INKORASetRecognitionMode(setting_, mode));
    }
    ASSERT_EQ(0, INKORASetCandidateSize(setting_, candidates));
    AddEnglishAndApply(types);
  }

  // The candidates of the result: with one block, its candidates; with
  // several, the text of the blocks' first candidates joined by spaces.
  std::vector<std::string> Recognize(const TraceBase<Point>& trace) {
    // Screen coordinates: the ink moved to start at (0, 0).
    int left = INT32_MAX, top = INT32_MAX;
    for (const Point& p : trace) {
      if (TraceBase<Point>::IsAttrib(p)) continue;
      left = std::min(left, static_cast<int>(p.x));
      top = std::min(top, static_cast<int>(p.y));
    }
    varnel::hwr::testing::FeedTrace(ink_, trace, left, top);
    return varnel::hwr::testing::RecognizeCandidates(ink_, result_);
  }

  // The written line of `folder` labelled `label` is read with `word`
  // (lower case) among the words of its first candidate.
  void ExpectLineHoldsWord(const std::string& folder, const char* label, const char* word) {
    const auto lines = Samples(folder, "TEXT");
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&](const UnipenSample& s) { return s.label == label; });
    ASSERT_NE(line, lines.end()) << label;
    const std::vector<std::string> candidates = Recognize(line->trace);
    ASSERT_FALSE(candidates.empty()) << label;
    std::printf("\"%s\" read as \"%s\"\n", label, candidates[0].c_str());
    const std::vector<std::string> words = varnel::hwr::testing::LowerWords(candidates[0]);
    EXPECT_NE(std::find(words.begin(), words.end(), word), words.end())
        << label << " read as " << candidates[0];
  }
};

// Accuracy of the first candidate on isolated characters, with the
// confusion of the worst classes printed.
double CharacterAccuracy(const char* name, const std::vector<UnipenSample>& samples,
                         const std::function<std::vector<std::string>(const TraceBase<Point>&)>&
                             recognize) {
  std::map<std::string, std::map<std::string, int>> wrong;
  std::map<std::string, int> totals;
  size_t right = 0;
  for (const UnipenSample& s : samples) {
    const std::vector<std::string> candidates = recognize(s.trace);
    const std::string first = candidates.empty() ? "(none)" : candidates[0];
    ++totals[s.label];
    if (first == s.label) {
      ++right;
    } else {
      ++wrong[s.label][first];
    }
  }
  const double rate = samples.empty() ? 0.0 : double(right) / samples.size();
  std::printf("%s through the function interface: %zu of %zu right (%.1f%%)\n", name, right,
              samples.size(), 100.0 * rate);
  std::vector<std::pair<int, std::string>> worst;
  for (const auto& [label, texts] : wrong) {
    int n = 0;
    for (const auto& [text, count] : texts) n += count;
    worst.emplace_back(n, label);
  }
  std::sort(worst.rbegin(), worst.rend());
  for (size_t i = 0; i < worst.size() && i < 5; ++i) {
    std::printf("  '%s' wrong %d of %d:", worst[i].second.c_str(), worst[i].first,
                totals[worst[i].second]);
    for (const auto& [text, count] : wrong[worst[i].second]) {
      std::printf(" '%s' x%d", text.c_str(), count);
    }
    std::printf("\n");
  }
  return rate;
}

// Floors a few points under what the package reaches (see its README). Mode
// -1 reads each character as a line (the new setting's mode 1); mode 0 reads
// it as one character through the single-character package "en_US_sp".
// Under the emulator every `step`-th sample is read.
struct CharacterFloor {
  const char* name;
  const char* folder;
  INKORA_TYPE type;
  double floor;
  int mode;
  size_t step;
};

class CursivePackageCharacters : public CursivePackage,
                                 public ::testing::WithParamInterface<CharacterFloor> {};

TEST_P(CursivePackageCharacters, HeldOutWritersReachTheFloor) {
  const CharacterFloor& f = GetParam();
  Open({f.type}, f.mode, f.mode == 0 ? 10 : 30);
  const auto samples = Samples(f.folder, "CHARACTER");
  ASSERT_GE(samples.size(), 50u);
  const double rate = CharacterAccuracy(f.name, WorkloadSamples(samples, f.step),
                                        [this](const TraceBase<Point>& t) { return Recognize(t); });
  EXPECT_GE(rate, f.floor);
}

INSTANTIATE_TEST_SUITE_P(
    DigitsAndLowerCase, CursivePackageCharacters,
    ::testing::Values(
        CharacterFloor{"digits (1a)", "data/1a", INKORA_TYPE_0x40, 0.92, -1, 2},
        CharacterFloor{"lower-case letters (1c)", "data/1c", INKORA_TYPE_0x4, 0.84, -1, 3},
        CharacterFloor{"digits (1a) as single characters", "data/1a", INKORA_TYPE_0x40, 0.95, 0, 2},
        CharacterFloor{"lower-case letters (1c) as single characters", "data/1c",
                       INKORA_TYPE_0x4, 0.85, 0, 6}));

// Single characters (mode 0, the package's "en_US_sp") of upper-case letters
// only: every sample gives one block of exactly as many candidates as asked,
// each one upper-case letter (the line reading used to offer strings such as
// "NV" and a handful of candidates), and the first is the written letter as
// often as the floor asks (75 of these 80, 93.8 %, see the package README).
TEST_F(CursivePackage, SingleUpperCaseLettersGiveOneLetterCandidatesAsAsked) {
  constexpr int kAsked = 10;
  Open({INKORA_TYPE_0x2}, 0, kAsked);
  const auto all = Samples("data/1b", "CHARACTER");
  ASSERT_GE(all.size(), 50u);
  const auto samples = WorkloadSamples(all, 2);
  size_t right = 0;
  for (const UnipenSample& s : samples) {
    const std::vector<std::string> candidates = Recognize(s.trace);
    ASSERT_EQ(1u, INKORAGetLineSize(result_)) << s.label;
    ASSERT_EQ(1u, INKORAGetBlockSize(INKORAGetLine(result_, 0))) << s.label;
    ASSERT_EQ(static_cast<size_t>(kAsked), candidates.size()) << s.label;
    for (const std::string& c : candidates) {
      ASSERT_EQ(1u, c.size()) << s.label << " read as " << c;
      EXPECT_TRUE(c[0] >= 'A' && c[0] <= 'Z') << s.label << " read as " << c;
    }
    right += candidates[0] == s.label;
  }
  std::printf("upper-case letters (1b) as single characters: %zu of %zu first\n", right,
              samples.size());
  EXPECT_GE(100 * right, 92 * samples.size());
}

// Twenty digits whose longest stroke has a pen skip in its middle: the rest of the
// stroke lies 50 ink widths to the right. Each is recognised as fast as a
// digit without the skip (it used to take seconds each: the network ran over
// the thousands of frames the jump made) and still gives candidates. Under
// the emulator every other one of them.
TEST_F(CursivePackage, PenSkipInsideAStrokeStaysCheap) {
  Open({INKORA_TYPE_0x40});
  const auto samples = Samples("data/1a", "CHARACTER");
  ASSERT_GE(samples.size(), 20u);
  size_t answered = 0, digits = 0;
  for (size_t i = 0; i < 20; i += SmallWorkload() ? 2 : 1) {
    ++digits;
    const TraceBase<Point>& trace = samples[i].trace;
    int left = INT32_MAX, right = INT32_MIN;
    size_t best_begin = 0, best_length = 0, begin = 0;
    for (size_t k = 0; k <= trace.Size(); ++k) {
      if (k == trace.Size() || TraceBase<Point>::IsAttrib(trace[k])) {
        if (k - begin > best_length) {
          best_begin = begin;
          best_length = k - begin;
        }
        begin = k + 1;
        continue;
      }
      left = std::min(left, static_cast<int>(trace[k].x));
      right = std::max(right, static_cast<int>(trace[k].x));
    }
    const int shift = 50 * std::max(right - left, 10);
    TraceBase<Point> skipped;
    for (size_t k = 0; k < trace.Size(); ++k) {
      Point p = trace[k];
      if (!TraceBase<Point>::IsAttrib(p) && k >= best_begin + best_length / 2 &&
          k < best_begin + best_length) {
        p.x += shift;
      }
      skipped.PushBack(p);
    }
    answered += Recognize(skipped).empty() ? 0 : 1;
  }
  EXPECT_EQ(answered, digits);
}

TEST_F(CursivePackage, HeldOutWordsInTheFirstFive) {
  Open({INKORA_TYPE_0x2, INKORA_TYPE_0x4});
  // Every third word of the sample keeps the run short under the sanitizers
  // (every sixth under the emulator).
  std::vector<UnipenSample> samples;
  const auto all = Samples("data/6", "WORD");
  for (size_t i = 0; i < all.size(); i += SmallWorkload() ? 6 : 3) samples.push_back(all[i]);
  ASSERT_GE(samples.size(), 50u);
  size_t top1 = 0, top5 = 0;
  for (const UnipenSample& s : samples) {
    const std::vector<std::string> candidates = Recognize(s.trace);
    const auto found = std::find(candidates.begin(), candidates.end(), s.label);

    top1 += !candidates.empty() && candidates[0] == s.label;
    top5 += found != candidates.end() && found - candidates.begin() < 5;
  }
  std::printf("words (6) through the function interface: first %zu, first five %zu of %zu\n",
              top1, top5, samples.size());
  // The package puts the written word first for 109 and among the first five
  // for 126 of these 136 words (see its README).
  // The floors lie a few points under, since the network's kernels round
  // differently on other processors.
  EXPECT_GE(100 * top1, 76 * samples.size());
  EXPECT_GE(100 * top5, 90 * samples.size());
}

// A text line of a held-out writer through the whole road: line
// segmentation, word extraction, the cursive recognizer and the sentence
// search; the blocks name every input stroke at most once.
TEST_F(CursivePackage, HeldOutTextLine) {
  Open({INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40});
  const auto lines = Samples("data/8/apc", "TEXT");
  ASSERT_FALSE(lines.empty());
  const UnipenSample& line = lines.front();
  size_t strokes = 0;
  for (const Point& p : line.trace) strokes += TraceBase<Point>::IsAttrib(p) ? 1 : 0;
  ASSERT_FALSE(Recognize(line.trace).empty());
  std::vector<int> named;
  std::string reading;
  for (unsigned int l = 0; l < INKORAGetLineSize(result_); ++l) {
    void* result_line = INKORAGetLine(result_, l);
    for (unsigned int b = 0; b < INKORAGetBlockSize(result_line); ++b) {
      void* block = INKORAGetBlock(result_line, b);
      int length = 0;
      const wchar_t* text =
          INKORAGetCandidateSize(block) > 0 ? INKORAGetCandidate(block, 0, &length) : nullptr;
      if (text != nullptr) reading += (reading.empty() ? "" : " ") + NarrowText(text, length);
      const unsigned int count = INKORAGetStrokeSize(block);
      std::vector<int> indices(count);
      if (count > 0) {
        ASSERT_EQ(0, INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(count)));
      }
      for (int s : indices) {
        ASSERT_GE(s, 0);
        ASSERT_LT(static_cast<size_t>(s), strokes);
      }
      named.insert(named.end(), indices.begin(), indices.end());
    }
  }
  std::printf("\"%s\" read as \"%s\"\n", line.label.c_str(), reading.c_str());
  std::sort(named.begin(), named.end());
  EXPECT_FALSE(named.empty());
  EXPECT_EQ(named.end(), std::adjacent_find(named.begin(), named.end()));
}

// The first two text lines of the held-out writer apc (each of two physical
// lines: the line segmenter splits them), read whole: the reading's
// words less one are the word boundaries it returns (at most the label's
// word gaps per line), and the label's words are matched in order, case
// aside. With the word-gap forest trained on the layouts of three writers,
// 6 of the 16 gaps came back and 2 of the 18 words were read
// ("Mysoncounts aptsix0uey twyllvee" for "My son counts up to six. One,
// two, three."); with the forest of many writers 14 and 9, and with the gaps
// it is unsure of read both ways 15 and 9.
TEST_F(CursivePackage, HeldOutTextLinesComeBackAsWords) {
  Open({INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40}, -1, 5);
  const auto lines = Samples("data/8/apc", "TEXT");
  ASSERT_GE(lines.size(), 2u);
  size_t gaps = 0, returned = 0, words = 0, read = 0;
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<std::string> candidates = Recognize(lines[i].trace);
    ASSERT_FALSE(candidates.empty()) << lines[i].label;
    const std::string& reading = candidates[0];
    const size_t label_words = varnel::hwr::testing::LowerWords(lines[i].label).size();
    const size_t read_words = varnel::hwr::testing::LowerWords(reading).size();
    std::printf("\"%s\" read as \"%s\"\n", lines[i].label.c_str(), reading.c_str());
    gaps += label_words - 1;
    returned += std::min(label_words, read_words) - (read_words > 0 ? 1 : 0);
    words += label_words;
    read += varnel::hwr::testing::WordsRead(lines[i].label, reading);
  }
  std::printf("text lines: %zu of %zu word gaps returned, %zu of %zu words read\n", returned, gaps,
              read, words);
  EXPECT_EQ(gaps, 16u);
  EXPECT_GE(returned, 12u);
  EXPECT_GE(read, 7u);
}

// Gaps that the word-gap forest scores near its threshold are read both
// ways, and the lexicon decides: the held-out writer apc's "Benjamin", whose
// capital the forest set apart (0.53 of its votes), was read "B eniamin";
// "six" ran into the words after it ("sixOaey", the gap 0.47). Now "Benjamin"
// is one word, and "six" one of its own. apb's "May" and "Apple", written in
// letters apart, were read "M a y" and "a pi l e"; letters read alone that
// spell a dictionary word together are now joined.
TEST_F(CursivePackage, WordsSplitOrJoinedAtUncertainGapsReadWhole) {
  Open({INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40}, -1, 5);
  struct Case {
    const char* folder;
    const char* label;
    const char* word;
  };
  const Case cases[] = {
      {"data/8/apc", "African Andrew Arctic Benjamin", "benjamin"},
      {"data/8/apc", "My son counts up to six. One, two, three.", "six"},
      {"data/8/apb", "Sept. 23 Nov. 8 Aug. 9 May 22", "may"},
      {"data/8/apb", "3M A-1 Plimbing Apple Bank of the West", "apple"},
  };
  for (const Case& c : cases) ExpectLineHoldsWord(c.folder, c.label, c.word);
}

// A dictionary word gains a little per letter (the package's
// `length_bonus`), so that a word the network reads with a letter or more
// missing does not win on the unigram's preference for short words: the
// held-out writer apc's "Responsible" was read "Response" and "rights"
// "right", the written word among the block's candidates both times.
TEST_F(CursivePackage, DictionaryWordsAreNotReadShorterThanWritten) {
  Open({INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40}, -1, 5);
  ExpectLineHoldsWord("data/8/apc", "Reader Responsible River Rolling", "responsible");
  ExpectLineHoldsWord("data/8/apc", "ready relative result rights", "rights");
}

// Words of the held-out writers (the sample's apc and imp) laid side by
// side into lines of five at gaps of 0.5, 1.0, 1.5 and 1.0 median word
// heights (ordinary writing: the word gaps of the training writers' real
// lines have a median of 0.78 word heights, 10 % are under 0.46), their
// middles on one line: the word gaps come back as block or word boundaries
// and most words are read. With the word-gap forest trained on the layouts
// of three writers, such lines ran together into one or two blocks: 13 % of
// the gaps of all 80 such lines came back and 7.5 % of the words were read.
TEST_F(CursivePackage, HeldOutWordsLaidIntoALineComeBackAsWords) {
  Open({INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40}, -1, 5);
  const auto words = Samples("data/6", "WORD");
  ASSERT_GE(words.size(), 400u);
  const std::vector<double> gaps = {0.5, 1.0, 1.5, 1.0};
  size_t gap_total = 0, returned = 0, word_total = 0, read = 0;
  // Every twentieth line of five words keeps the run short under the
  // sanitizers and the emulator.
  for (size_t first = 0; first + 5 <= words.size(); first += 100) {
    std::vector<const TraceBase<Point>*> line_words;
    std::string label;
    for (size_t k = 0; k < 5; ++k) {
      line_words.push_back(&words[first + k].trace);
      label += (k > 0 ? " " : "") + words[first + k].label;
    }
    std::vector<std::set<int>> word_strokes;
    const TraceBase<Point> line =
        varnel::hwr::testing::LayWords(line_words, gaps, true, &word_strokes);
    const varnel::hwr::Rect box = TraceBase<Point>::GetBound(line.GetRange());
    varnel::hwr::testing::FeedTrace(ink_, line, box.left, box.top);
    ASSERT_EQ(0, INKORAecognize(ink_, result_)) << label;
    const auto blocks = varnel::hwr::testing::ResultBlocks(result_);
    std::string reading;
    for (const auto& block : blocks) reading += (reading.empty() ? "" : " ") + block.text;
    const size_t line_returned = varnel::hwr::testing::GapsReturned(word_strokes, blocks);
    const size_t line_read = varnel::hwr::testing::WordsRead(label, reading);
    std::printf("\"%s\" read as \"%s\": %zu of 4 gaps, %zu of 5 words\n", label.c_str(),
                reading.c_str(), line_returned, line_read);
    gap_total += 4;
    returned += line_returned;
    word_total += 5;
    read += line_read;
  }
  std::printf("laid lines: %zu of %zu word gaps returned, %zu of %zu words read\n", returned,
              gap_total, read, word_total);
  EXPECT_EQ(gap_total, 20u);
  EXPECT_GE(100 * returned, 80 * gap_total);
  EXPECT_GE(100 * read, 50 * word_total);
}

// Free-text lines with a stroke that the network reads as nothing between
// two word gaps (the "1" of "One 1 Pl."): its word block had no candidate,
// so the sentence search found no path over the line and recognition failed
// with an empty block text. Such a block's strokes are read with the next
// word (or the word before, at the line's end): the line comes back, every
// stroke named once, each block with a text.
TEST_F(CursivePackage, LineWithABlockReadAsNothing) {
  Open({INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40});
  const std::string root = kData + "/unipen";
  varnel::hwr::testing::UnipenReader reader(root);
  const struct {
    const char* file;
    const char* label;
  } cases[] = {
      {"data/8/apb/apb40/app4052.dat", "One 1 Pl. 105 E. 52nd St. Infinite Loop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<UnipenSample> samples;
    std::string error;
    ASSERT_TRUE(reader.Read(c.file, &samples, &error)) << error;
    ASSERT_EQ(1u, samples.size());
    ASSERT_EQ(c.label, samples[0].label);
    size_t strokes = 0;
    for (const Point& p : samples[0].trace) strokes += TraceBase<Point>::IsAttrib(p) ? 1 : 0;
    ASSERT_FALSE(Recognize(samples[0].trace).empty());
    std::vector<int> named;
    for (unsigned int l = 0; l < INKORAGetLineSize(result_); ++l) {
      void* line = INKORAGetLine(result_, l);
      for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
        void* block = INKORAGetBlock(line, b);
        ASSERT_GT(INKORAGetCandidateSize(block), 0u);
        int length = 0;
        ASSERT_NE(nullptr, INKORAGetCandidate(block, 0, &length));
        EXPECT_GT(length, 0);
        const unsigned int count = INKORAGetStrokeSize(block);
        std::vector<int> indices(count);
        if (count > 0) {
          ASSERT_EQ(0, INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(count)));
        }
        named.insert(named.end(), indices.begin(), indices.end());
      }
    }
    std::sort(named.begin(), named.end());
    std::vector<int> all(strokes);
    for (size_t k = 0; k < strokes; ++k) all[k] = static_cast<int>(k);
    EXPECT_EQ(all, named);
  }
}

// A lower-case "l" of a writer whose tablet gives few units per letter: 5
// points spanning 2 x 7 units. An ink under 8 units both ways counts as a dot
// before any features are taken: without symbols among the types no
// sub-recognizer delivers a lattice and recognition fails with no
// candidates; with symbols it reads "." then ","; the same stroke twice as
// large is read as a letter.
TEST_F(CursivePackage, InkUnderEightUnitsCountsAsADot) {
  const std::vector<std::pair<int, int>> l_points = {{2, 0}, {1, 4}, {0, 7}, {2, 4}, {2, 3}};
  struct Case {
    const char* name;
    int scale;
    std::vector<INKORA_TYPE> types;
    std::vector<std::string> expected;  // empty: recognition fails
    bool letter;                        // one lower-case letter first
  };
  const Case cases[] = {
      {"2 x 7, lower case", 1, {INKORA_TYPE_0x4}, {}, false},
      {"2 x 7, lower case and symbols", 1, {INKORA_TYPE_0x4, INKORA_TYPE_0x80}, {".", ","}, false},
      {"4 x 14, lower case", 2, {INKORA_TYPE_0x4}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.types);
    TraceBase<Point> trace;
    for (const auto& [x, y] : l_points) trace.PushBack(Point{c.scale * x, c.scale * y, 0});
    trace.PushBackAttrib(1);
    varnel::hwr::testing::FeedTrace(ink_, trace);
    const int code = INKORAecognize(ink_, result_);
    const std::vector<std::string> candidates =
        code == 0 ? varnel::hwr::testing::RecognizeCandidates(ink_, result_)
                  : std::vector<std::string>{};
    if (c.letter) {
      EXPECT_EQ(0, code);
      ASSERT_FALSE(candidates.empty());
      ASSERT_EQ(1u, candidates[0].size());
      EXPECT_TRUE(candidates[0][0] >= 'a' && candidates[0][0] <= 'z') << candidates[0];
    } else if (c.expected.empty()) {
      EXPECT_NE(0, code);
    } else {
      EXPECT_EQ(0, code);
      EXPECT_EQ(c.expected, candidates);
    }
    TearDown();
    setting_ = nullptr;
    ink_ = nullptr;
    result_ = nullptr;
  }
}

// A stroke of a few points each far from the next (a digit "1" of the
// engine's sample, 5 points over 2,331 x 170 units): every step is a pen skip
// by the features' bound, and splitting at all of them left strokes of one
// point, no resampling distance and a failed recognition; the ink is now
// read as written and gives candidates.
TEST_F(CursivePackage, StrokeOfFewFarPointsGivesCandidates) {
  Open({INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40});
  TraceBase<Point> trace;
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {0, 170}, {399, 170}, {1081, 114}, {1534, 114}, {2331, 0}}) {
    trace.PushBack(Point{x, y, 0});
  }
  trace.PushBackAttrib(1);
  EXPECT_FALSE(Recognize(trace).empty());
}

// The input stroke numbers that the result's blocks name, each as often as
// named.
std::multiset<int> NamedStrokes(INKORAResult* result) {
  std::multiset<int> named;
  for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
    void* line = INKORAGetLine(result, l);
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      std::vector<int> indices(INKORAGetStrokeSize(block));
      if (!indices.empty()) {
        EXPECT_EQ(0,
                  INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(indices.size())));
      }
      named.insert(indices.begin(), indices.end());
    }
  }
  return named;
}

// A package whose sentence language model is missing or cannot be read is
// set up with the optimal-path sentence search in its place; words and a
// text line are then read without the model, every stroke in one block.
// Before, the blocks of that search named no stroke, so every recognition
// answered 1 after a set-up that had answered 0.
TEST_F(CursivePackage, PackageWithoutItsSentenceModelStillReads) {
  namespace fs = std::filesystem;
  varnel::testing::TempDir res;
  const fs::path package = fs::path(kData) / "cursive" / "en_US.hdb";
  for (const char* variant : {"missing", "truncated"}) {
    SCOPED_TRACE(variant);
    const fs::path copy = fs::path(res.path()) / variant / "en_US.hdb";
    fs::create_directories(copy);
    fs::copy(package, copy, fs::copy_options::recursive);
    if (std::string(variant) == "missing") {
      fs::remove_all(copy / "HwrlmSearcher");
    } else {
      fs::resize_file(copy / "HwrlmSearcher" / "word.dict", 16);
    }
    ASSERT_NO_FATAL_FAILURE(OpenEngine());
    ASSERT_EQ(0, INKORASetExternalResourcePath(copy.parent_path().c_str()));
    ASSERT_NO_FATAL_FAILURE(AddEnglishAndApply({INKORA_TYPE_0x2, INKORA_TYPE_0x4}));

    std::vector<UnipenSample> samples;
    const auto all = Samples("data/6", "WORD");
    // The unreadable model is read with a few words only (the sanitizers).
    const size_t step = std::string(variant) == "missing" ? 24 : 120;
    for (size_t i = 0; i < all.size(); i += step) samples.push_back(all[i]);
    const size_t words = samples.size();
    const auto lines = Samples("data/8/apc", "TEXT");
    ASSERT_FALSE(lines.empty());
    samples.push_back(lines.front());
    size_t top5 = 0;
    for (const UnipenSample& s : samples) {
      int strokes = 0;
      for (const Point& p : s.trace) strokes += TraceBase<Point>::IsAttrib(p) ? 1 : 0;
      const std::vector<std::string> candidates = Recognize(s.trace);
      ASSERT_FALSE(candidates.empty()) << s.label;
      std::multiset<int> expected;
      for (int k = 0; k < strokes; ++k) expected.insert(k);
      EXPECT_EQ(expected, NamedStrokes(result_)) << s.label;
      const auto found = std::find(candidates.begin(), candidates.end(), s.label);
      if (&s - samples.data() < static_cast<std::ptrdiff_t>(words)) {
        top5 += found != candidates.end() && found - candidates.begin() < 5;
      }
    }
    std::printf("%s sentence model: %zu of %zu words among the first five\n", variant, top5, words);
    // Without the model 32 of every twelfth word's 34 were among the first
    // five (17 of every 24th word's 17); the floor lies well under.
    EXPECT_GE(100 * top5, 70 * words);
    TearDown();
    setting_ = nullptr;
    ink_ = nullptr;
    result_ = nullptr;
  }
}

}  // namespace

// Words of text lines through the function interface (free text, en_US,
// upper and lower case and digits): for lines of chosen UNIPEN writers, the
// share of the label's word gaps that come back as word or block boundaries
// and the share of the label's words read (case-insensitive, in order), and
// the same with the marks (punctuation, symbols) of label and reading left
// aside: without --symbols the setting cannot read them.
//
//   line_words <package directory> <unipen root> <category folders, comma-separated>
//       <writers, comma-separated> [options]
//
// Lines are the writers' TEXT segments as written (one written line each,
// or several physical lines under one label: the reading of every returned
// line counts, in order). A segment's word gaps counted as returned are
// min(boundaries read, label words - 1), the boundaries read being the
// read words less one; readings with more words than the label are counted
// as well ("extra").
//
// --words N lays lines of N isolated words (WORD segments, in file order)
// instead, side by side at gaps given in median word heights: there the
// gaps are known by their strokes, and a gap counts when no block joins its
// two words or the joining block reads with a space for it.
//
// Options:
//   --words N         lines of N isolated words (default: the TEXT segments)
//   --gaps a,b,...    the gaps of a laid line, in median word heights, used in
//                     turn (default 0.5,1.0,1.5)
//   --uniform lo,hi   the gaps drawn uniformly from [lo, hi] instead
//   --seed S          the generator of --uniform (default 1)
//   --x-only          keep each word's y (default: each word moved in y so
//                     that the median y of its points lies on the first word's)
//   --lines N         at most N lines (taken evenly over all)
//   --show            each line's label and first-candidate reading
//   --extractor       also the word gaps that the package's word extractor
//                     alone finds (its forest and threshold run directly on
//                     the laid line): a gap it finds that the reading does not
//                     return is lost after it
//   --votes           with --show, the forest's vote at every gap between the
//                     stroke groups of each returned line (a bar after a
//                     break, "/" between lines), each with the gap's width in
//                     median group heights in brackets
//   --losses          where the label's words that are not read went: words
//                     with marks (punctuation, symbols), words among a block's
//                     later candidates, inside a longer block, across two
//                     blocks, or misread
//   --symbols         also allow symbols (type 0x80)
//   --candidates N    the setting's candidate count (default 5)
//   --label TEXT      only the lines whose label holds TEXT
//   --gap-stats       no recognition: of TEXT segments, the gaps between
//                     stroke groups (strokes overlapping in x) in median word
//                     heights, the n - 1 widest of a line of n words taken as
//                     its word gaps
//
// For example the held-apart writers' text lines and their laid words:
//   line_words hwr/src/hwr/tests/data/cursive /work/shared/data/unipen data/8 apb,apc
//   line_words hwr/src/hwr/tests/data/cursive /work/shared/data/unipen-extra data/6,data/7
//       dar,lav,pri --words 5 --uniform 0.3,1.5
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/tests/inkora_unipen_helpers.h"

namespace {

using varnel::hwr::Point;
using varnel::hwr::Rect;
using varnel::hwr::TraceBase;
using varnel::hwr::testing::UnipenSample;

struct Options {
  size_t words = 0;
  std::vector<double> gaps = {0.5, 1.0, 1.5};
  double uniform_low = 0.0, uniform_high = 0.0;
  unsigned seed = 1;
  bool align = true;
  size_t lines = 0;
  bool show = false;
  bool gap_stats = false;
  bool extractor = false;
  bool votes = false;
  bool losses = false;
  bool symbols = false;
  int candidates = 5;
  std::string label;  // only the lines whose label holds this text
};

std::vector<double> ParseNumbers(const char* text) {
  std::vector<double> out;
  for (const std::string& item : varnel::hwr::testing::SplitCommas(text)) {
    out.push_back(std::atof(item.c_str()));
  }
  return out;
}

// Strokes of a trace as bounding boxes, in order.
std::vector<Rect> StrokeBoxes(const TraceBase<Point>& trace) {
  std::vector<Rect> out;
  bool open = false;
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) {
      open = false;
      continue;
    }
    if (!open) out.push_back({p.x, p.y, p.x, p.y});
    open = true;
    Rect& r = out.back();
    r.left = std::min(r.left, p.x);
    r.right = std::max(r.right, p.x);
    r.top = std::min(r.top, p.y);
    r.bottom = std::max(r.bottom, p.y);
  }
  return out;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// The forest's vote at every gap between the stroke groups of each line the
// engine returned (the strokes its blocks name, in input order), in group
// order, a bar after each vote that reaches the break threshold; a "/"
// between lines. Without a result, the votes over the whole ink.
void PrintVotes(varnel::hwr::RfWordExtractor* extractor, const TraceBase<Point>& trace,
                INKORAResult* result) {
  std::vector<std::vector<unsigned int>> line_strokes;
  if (result != nullptr) {
    for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
      void* line = INKORAGetLine(result, l);
      std::vector<unsigned int> strokes;
      for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
        void* block = INKORAGetBlock(line, b);
        const unsigned int count = INKORAGetStrokeSize(block);
        std::vector<int> indices(count);
        if (count > 0) INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(count));
        for (int s : indices) {
          if (s >= 0) strokes.push_back(static_cast<unsigned int>(s));
        }
      }
      std::sort(strokes.begin(), strokes.end());
      line_strokes.push_back(strokes);
    }
  }
  // The strokes of the ink, each closed by a stroke-end entry.
  std::vector<TraceBase<Point>> strokes(1);
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) {
      if ((p.y & 1) != 0 && !strokes.back().Empty()) strokes.emplace_back();
      continue;
    }
    strokes.back().PushBack(p);
  }
  if (strokes.back().Empty()) strokes.pop_back();
  std::vector<TraceBase<Point>> inks;
  if (line_strokes.empty()) {
    inks.push_back(trace);
  } else {
    for (const auto& line : line_strokes) {
      TraceBase<Point> ink;
      for (unsigned int s : line) {
        if (s >= strokes.size()) continue;
        for (const Point& p : strokes[s]) ink.PushBack(p);
        ink.PushBackAttrib(1);
      }
      inks.push_back(ink);
    }
  }
  std::printf("    votes:");
  for (size_t l = 0; l < inks.size(); ++l) {
    std::vector<std::vector<int>> words;
    std::vector<varnel::hwr::StrokeGroup> groups;
    if (l > 0) std::printf(" /");
    if (extractor->GetWordIndexList(inks[l], &words, &groups) != 0) continue;
    // Each gap's width (from the right edge of the group before it to the
    // left edge of the one after it) in median group heights.
    const std::vector<Rect> boxes = StrokeBoxes(inks[l]);
    std::vector<Rect> group_boxes;
    std::vector<double> heights;
    for (const auto& group : groups) {
      Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      for (int s : group.strokes) {
        if (s < 0 || static_cast<size_t>(s) >= boxes.size()) continue;
        const Rect& b = boxes[static_cast<size_t>(s)];
        box = {std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
               std::max(box.bottom, b.bottom)};
      }
      group_boxes.push_back(box);
      if (box.bottom >= box.top) heights.push_back(static_cast<double>(box.bottom) - box.top);
    }
    const double height = std::max(1.0, Quantile(heights, 0.5));
    for (size_t g = 0; g + 1 < groups.size(); ++g) {
      const double width =
          (static_cast<double>(group_boxes[g + 1].left) - group_boxes[g].right) / height;
      std::printf(" %.2f%s(%.2f)", groups[g].score,
                  groups[g].score >= extractor->threshold() ? "|" : "", width);
    }
  }
  std::printf("\n");
}

// The reading line by line, as the engine returned its lines.
void PrintResultLines(INKORAResult* result) {
  std::printf("    lines:");
  for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
    void* line = INKORAGetLine(result, l);
    std::printf("%s", l > 0 ? " /" : "");
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      int length = 0;
      const wchar_t* text =
          INKORAGetCandidateSize(block) > 0 ? INKORAGetCandidate(block, 0, &length) : nullptr;
      std::printf(" %s", text != nullptr ? varnel::hwr::testing::NarrowText(text, length).c_str()
                                         : "-");
    }
  }
  std::printf("\n");
}

void GapStats(const std::vector<UnipenSample>& lines) {
  std::vector<double> word_gaps, other_gaps;
  size_t used = 0;
  for (const UnipenSample& line : lines) {
    const size_t n = varnel::hwr::testing::LowerWords(line.label).size();
    std::vector<Rect> boxes = StrokeBoxes(line.trace);
    if (n < 2 || boxes.empty()) continue;
    std::sort(boxes.begin(), boxes.end(),
              [](const Rect& a, const Rect& b) { return a.left < b.left; });
    std::vector<Rect> groups = {boxes[0]};
    for (size_t i = 1; i < boxes.size(); ++i) {
      Rect& g = groups.back();
      if (boxes[i].left <= g.right) {
        g.right = std::max(g.right, boxes[i].right);
        g.top = std::min(g.top, boxes[i].top);
        g.bottom = std::max(g.bottom, boxes[i].bottom);
      } else {
        groups.push_back(boxes[i]);
      }
    }
    if (groups.size() < n) continue;
    std::vector<size_t> order(groups.size() - 1);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return groups[a + 1].left - groups[a].right > groups[b + 1].left - groups[b].right;
    });
    std::vector<bool> is_word(order.size(), false);
    for (size_t i = 0; i + 1 < n; ++i) is_word[order[i]] = true;
    std::vector<double> heights;
    int32_t top = groups[0].top, bottom = groups[0].bottom;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (i > 0 && is_word[i - 1]) {
        heights.push_back(bottom - top);
        top = groups[i].top;
        bottom = groups[i].bottom;
      }
      top = std::min(top, groups[i].top);
      bottom = std::max(bottom, groups[i].bottom);
    }
    heights.push_back(bottom - top);
    const double height = Quantile(heights, 0.5);
    if (height <= 0) continue;
    ++used;
    for (size_t i = 0; i < is_word.size(); ++i) {
      const double gap = (groups[i + 1].left - groups[i].right) / height;
      (is_word[i] ? word_gaps : other_gaps).push_back(gap);
    }
  }
  std::printf("%zu lines; word gaps (the n-1 widest) %zu, in median word heights: "
              "10 %% %.2f, 25 %% %.2f, median %.2f, 75 %% %.2f, 90 %% %.2f\n",
              used, word_gaps.size(), Quantile(word_gaps, 0.1), Quantile(word_gaps, 0.25),
              Quantile(word_gaps, 0.5), Quantile(word_gaps, 0.75), Quantile(word_gaps, 0.9));
  std::printf("other gaps %zu: median %.2f, 90 %% %.2f, 99 %% %.2f\n", other_gaps.size(),
              Quantile(other_gaps, 0.5), Quantile(other_gaps, 0.9), Quantile(other_gaps, 0.99));
}


// The text with every character that is neither a letter, a digit nor a
// blank removed: "St., Suite A-1" -> "St Suite A1". A setting without
// symbols cannot read the marks of a label.
std::string LettersAndDigits(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || std::isspace(u) != 0) out.push_back(c);
  }
  return out;
}

// Every candidate of every block of the result, lower-cased, blocks in order.
std::vector<std::vector<std::string>> BlockCandidates(INKORAResult* result) {
  std::vector<std::vector<std::string>> out;
  for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
    void* line = INKORAGetLine(result, l);
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      std::vector<std::string> texts;
      for (unsigned int c = 0; c < INKORAGetCandidateSize(block); ++c) {
        int length = 0;
        const wchar_t* text = INKORAGetCandidate(block, c, &length);
        std::string narrow;
        for (int k = 0; text != nullptr && k < length; ++k) {
          narrow.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[k]))));
        }
        texts.push_back(narrow);
      }
      out.push_back(texts);
    }
  }
  return out;
}

// Where the label's words that the reading lacks went.
struct Losses {
  size_t missed = 0;       // label words not read
  size_t marked = 0;       // holding a character other than a letter or digit
  size_t marked_core = 0;  // of those, read without the marks around them
  size_t listed = 0;       // a later candidate of some block
  size_t joined = 0;       // inside a block's first candidate with more characters
  size_t split = 0;        // two neighbouring blocks' first candidates joined
  size_t misread = 0;      // none of these
};

void CountLosses(const std::string& label, const std::string& reading,
                 const std::vector<std::vector<std::string>>& blocks, bool show, Losses* losses) {
  std::multiset<std::string> read;
  for (const std::string& w : varnel::hwr::testing::LowerWords(reading)) read.insert(w);
  for (const std::string& word : varnel::hwr::testing::LowerWords(label)) {
    const auto at = read.find(word);
    if (at != read.end()) {
      read.erase(at);
      continue;
    }
    ++losses->missed;
    const bool marked = std::any_of(word.begin(), word.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) == 0;
    });
    if (marked) {
      ++losses->marked;
      size_t a = 0, b = word.size();
      while (a < b && std::isalnum(static_cast<unsigned char>(word[a])) == 0) ++a;
      while (b > a && std::isalnum(static_cast<unsigned char>(word[b - 1])) == 0) --b;
      losses->marked_core += b > a && read.count(word.substr(a, b - a)) > 0;
      continue;
    }
    bool listed = false, joined = false, split = false;
    for (size_t k = 0; k < blocks.size(); ++k) {
      const std::vector<std::string>& list = blocks[k];
      for (size_t c = 1; c < list.size(); ++c) listed = listed || list[c] == word;
      if (!list.empty() && list[0].size() > word.size() && list[0].find(word) != std::string::npos) {
        joined = true;
      }
      if (k + 1 < blocks.size() && !list.empty() && !blocks[k + 1].empty() &&
          list[0] + blocks[k + 1][0] == word) {
        split = true;
      }
    }
    const char* where = listed ? "listed" : joined ? "inside a block" : split ? "split" : "misread";
    if (listed) {
      ++losses->listed;
    } else if (joined) {
      ++losses->joined;
    } else if (split) {
      ++losses->split;
    } else {
      ++losses->misread;
    }
    if (show) {
      std::printf("    lost \"%s\": %s;", word.c_str(), where);
      for (const std::vector<std::string>& list : blocks) {
        std::printf(" [");
        for (size_t c = 0; c < list.size(); ++c) std::printf("%s%s", c > 0 ? "|" : "", list[c].c_str());
        std::printf("]");
      }
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: %s <package directory> <unipen root> <category folders> <writers> "
                 "[--words N] [--gaps a,b,...] [--uniform lo,hi] [--seed S] [--x-only] "
                 "[--lines N] [--show] [--gap-stats]\n",
                 argv[0]);
    return 2;
  }
  Options options;
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--words" && has_value) {
      options.words = static_cast<size_t>(std::atol(argv[++i]));
    } else if (arg == "--gaps" && has_value) {
      options.gaps = ParseNumbers(argv[++i]);
    } else if (arg == "--uniform" && has_value) {
      const std::vector<double> range = ParseNumbers(argv[++i]);
      if (range.size() != 2) return 2;
      options.uniform_low = range[0];
      options.uniform_high = range[1];
    } else if (arg == "--seed" && has_value) {
      options.seed = static_cast<unsigned>(std::atol(argv[++i]));
    } else if (arg == "--x-only") {
      options.align = false;
    } else if (arg == "--lines" && has_value) {
      options.lines = static_cast<size_t>(std::atol(argv[++i]));
    } else if (arg == "--show") {
      options.show = true;
    } else if (arg == "--extractor") {
      options.extractor = true;
    } else if (arg == "--votes") {
      options.votes = true;
    } else if (arg == "--losses") {
      options.losses = true;
    } else if (arg == "--symbols") {
      options.symbols = true;
    } else if (arg == "--candidates" && has_value) {
      options.candidates = std::atoi(argv[++i]);
    } else if (arg == "--label" && has_value) {
      options.label = argv[++i];
    } else if (arg == "--gap-stats") {
      options.gap_stats = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (options.gaps.empty()) options.gaps = {1.0};

  const std::string root = argv[2];
  const std::string level = options.words > 0 ? "WORD" : "TEXT";
  std::vector<UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(root);
  std::set<std::pair<std::string, size_t>> seen;  // a category-7 copy of a category-6 word
  for (const std::string& writer : varnel::hwr::testing::SplitCommas(argv[4])) {
    for (const std::string& category : varnel::hwr::testing::SplitCommas(argv[3])) {
      for (const std::string& file : varnel::hwr::testing::WriterDataFiles(root, category, writer)) {
        std::vector<UnipenSample> all;
        std::string error;
        if (!reader.Read(file, &all, &error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          continue;
        }
        for (auto& s : all) {
          if (s.level != level || s.label.empty() || s.trace.Empty()) continue;
          if (!seen.insert({s.label, s.trace.Size()}).second) continue;
          samples.push_back(std::move(s));
        }
      }
    }
  }
  if (options.gap_stats) {
    GapStats(samples);
    return 0;
  }

  // The lines: each with its label, its ink and, for laid lines, the
  // strokes of each word.
  struct Line {
    std::string label;
    TraceBase<Point> trace;
    std::vector<std::set<int>> word_strokes;
  };
  std::vector<Line> lines;
  std::mt19937 random(options.seed);
  std::uniform_real_distribution<double> uniform(options.uniform_low, options.uniform_high);
  size_t next_gap = 0;
  if (options.words == 0) {
    for (UnipenSample& s : samples) {
      if (s.label.find(options.label) == std::string::npos) continue;
      lines.push_back({s.label, std::move(s.trace), {}});
    }
  } else {
    for (size_t first = 0; first + options.words <= samples.size(); first += options.words) {
      std::vector<const TraceBase<Point>*> words;
      std::vector<double> gaps;
      Line line;
      for (size_t k = 0; k < options.words; ++k) {
        words.push_back(&samples[first + k].trace);
        line.label += (k > 0 ? " " : "") + samples[first + k].label;
        if (k == 0) continue;
        if (options.uniform_high > options.uniform_low) {
          gaps.push_back(uniform(random));
        } else {
          gaps.push_back(options.gaps[next_gap++ % options.gaps.size()]);
        }
      }
      line.trace = varnel::hwr::testing::LayWords(words, gaps, options.align, &line.word_strokes);
      lines.push_back(std::move(line));
    }
  }
  if (lines.empty()) {
    std::fprintf(stderr, "no lines\n");
    return 1;
  }
  const size_t step =
      options.lines > 0 && lines.size() > options.lines ? lines.size() / options.lines : 1;

  std::vector<INKORA_TYPE> types = {INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40};
  if (options.symbols) types.push_back(INKORA_TYPE_0x80);
  SettingContext* setting =
      varnel::hwr::testing::OpenEnglishEngine(argv[1], types, options.candidates);
  if (setting == nullptr) return 1;
  // The package's word extractor run directly: its forest and the threshold
  // of its configuration.
  varnel::hwr::RfWordExtractor extractor;
  if (options.extractor || options.votes) {
    const std::string directory = std::string(argv[1]) + "/en_US.hdb/MultiRecognizer/";
    std::ifstream ini(directory + "ws.ini");
    std::string entry, binary = "word_seg_rf.bin";
    while (std::getline(ini, entry)) {
      if (entry.rfind("binary=", 0) == 0) binary = entry.substr(7);
      if (entry.rfind("threshold=", 0) == 0) extractor.set_threshold(std::atof(entry.c_str() + 10));
    }
    if (extractor.LoadModelFile(directory + binary) != 0) {
      std::fprintf(stderr, "cannot read the word extractor's forest\n");
      return 1;
    }
  }
  size_t found = 0, lost = 0;
  Losses losses;
  INKORAInk* ink = INKORACreateInkObject();
  INKORAResult* result = INKORACreateResultObject();
  size_t total = 0, failed = 0, words = 0, read = 0, gaps = 0, returned = 0, extra = 0;
  size_t plain_words = 0, plain_read = 0;
  size_t result_lines = 0;
  double seconds = 0.0;
  for (size_t i = 0; i < lines.size() && (options.lines == 0 || total < options.lines); i += step) {
    const Line& line = lines[i];
    varnel::hwr::testing::FeedTrace(ink, line.trace);
    const auto start = std::chrono::steady_clock::now();
    const int rc = INKORAecognize(ink, result);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<varnel::hwr::testing::ResultBlock> blocks;
    if (rc == 0) {
      blocks = varnel::hwr::testing::ResultBlocks(result);
      result_lines += INKORAGetLineSize(result);
    }
    std::string reading;
    for (const auto& block : blocks) {
      if (!reading.empty() && !block.text.empty()) reading.push_back(' ');
      reading += block.text;
    }
    const size_t label_words = varnel::hwr::testing::LowerWords(line.label).size();
    const size_t read_words = varnel::hwr::testing::LowerWords(reading).size();
    const size_t line_gaps = label_words > 0 ? label_words - 1 : 0;
    const size_t line_read = varnel::hwr::testing::WordsRead(line.label, reading);
    const size_t line_plain = varnel::hwr::testing::WordsRead(LettersAndDigits(line.label),
                                                              LettersAndDigits(reading));
    plain_words += varnel::hwr::testing::LowerWords(LettersAndDigits(line.label)).size();
    plain_read += line_plain;
    size_t line_returned = 0;
    if (!line.word_strokes.empty()) {
      line_returned = rc == 0 ? varnel::hwr::testing::GapsReturned(line.word_strokes, blocks) : 0;
    } else {
      const size_t boundaries = read_words > 0 ? read_words - 1 : 0;
      line_returned = std::min(boundaries, line_gaps);
    }
    size_t line_found = 0;
    if (options.extractor && !line.word_strokes.empty()) {
      std::vector<std::vector<int>> words;
      std::vector<varnel::hwr::StrokeGroup> groups;
      std::vector<varnel::hwr::testing::ResultBlock> extracted;
      if (extractor.GetWordIndexList(line.trace, &words, &groups) == 0) {
        for (const auto& word : words) extracted.push_back({{word.begin(), word.end()}, ""});
      }
      line_found = varnel::hwr::testing::GapsReturned(line.word_strokes, extracted);
      found += line_found;
      lost += line_found > line_returned ? line_found - line_returned : 0;
    } else if (options.extractor && rc == 0) {
      // A written line: how many of the extractor's own word gaps the
      // reading keeps as boundaries.
      std::vector<std::vector<int>> words;
      std::vector<varnel::hwr::StrokeGroup> groups;
      if (extractor.GetWordIndexList(line.trace, &words, &groups) == 0 && words.size() > 1) {
        std::vector<std::set<int>> word_strokes;
        for (const auto& word : words) word_strokes.emplace_back(word.begin(), word.end());
        const size_t kept = varnel::hwr::testing::GapsReturned(word_strokes, blocks);
        found += words.size() - 1;
        lost += words.size() - 1 - kept;
      }
    }
    ++total;
    failed += rc != 0;
    words += label_words;
    read += line_read;
    gaps += line_gaps;
    returned += line_returned;
    extra += read_words > label_words ? read_words - label_words : 0;
    if (options.show) {
      std::printf("%s\"%s\" -> \"%s\" (rc %d; gaps %zu of %zu, words %zu of %zu",
                  line_read == label_words && line_returned == line_gaps ? "  " : "* ",
                  line.label.c_str(), reading.c_str(), rc, line_returned, line_gaps, line_read,
                  label_words);
      if (options.extractor) std::printf("; the extractor found %zu", line_found);
      std::printf(")\n");
      if (options.votes) {
        PrintVotes(&extractor, line.trace, rc == 0 ? result : nullptr);
        if (rc == 0) PrintResultLines(result);
      }
    }
    if (options.losses && rc == 0) {
      CountLosses(line.label, reading, BlockCandidates(result), options.show, &losses);
    }
  }
  std::printf("%s %s of %s: %zu lines (%zu not read, %zu result lines), word gaps returned "
              "%zu of %zu (%.1f %%), words read %zu of %zu (%.1f %%), extra words %zu, "
              "%.1f ms per line\n",
              argv[3], options.words > 0 ? "laid words" : "TEXT lines", argv[4], total, failed,
              result_lines, returned, gaps, gaps > 0 ? 100.0 * returned / gaps : 0.0, read, words,
              words > 0 ? 100.0 * read / words : 0.0, extra, 1000.0 * seconds / total);
  std::printf("marks aside (only the letters and digits of each word compared; a word of marks "
              "only left out): words read %zu of %zu (%.1f %%)\n",
              plain_read, plain_words, plain_words > 0 ? 100.0 * plain_read / plain_words : 0.0);
  if (options.extractor) {
    std::printf("the word extractor alone found %zu word gaps (%.1f %%); %zu of them not returned\n",
                found, gaps > 0 ? 100.0 * found / gaps : 0.0, lost);
    if (options.words == 0) {
      std::printf("(written lines: the gaps are the extractor's own, not checked against the "
                  "label)\n");
    }
  }
  if (options.losses) {
    std::printf("words not read: %zu; with a mark (punctuation or symbol) %zu (of them read without "
                "their marks %zu); among a block's candidates %zu; inside a longer block %zu; "
                "across two blocks %zu; misread %zu\n",
                losses.missed, losses.marked, losses.marked_core, losses.listed, losses.joined,
                losses.split, losses.misread);
  }
  INKORADestroyResultObject(result);
  INKORADestroyInkObject(ink);
  INKORADestroySettingObject(setting);
  INKORAClose();
  return 0;
}

// Helpers for running UNIPEN ink through the function interface, shared by
// the wrapper's tests, its threads benchmark and the tools in hwr/tools:
// listing a folder's UNIPEN files, feeding a trace into an ink object and
// reading the candidates of a recognition.
#ifndef HWR_SRC_WRAPPER_TESTS_INKORA_UNIPEN_HELPERS_H_
#define HWR_SRC_WRAPPER_TESTS_INKORA_UNIPEN_HELPERS_H_

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/laid_line.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/wrapper/src/inkora.h"

namespace varnel::hwr::testing {

// The ".dat" files under root/folder, relative to root, in sorted order.
inline std::vector<std::string> UnipenDataFiles(const std::string& root,
                                                const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/" + folder)) {
    if (entry.path().extension() == ".dat") {
      files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The ".dat" files of one writer's folder root/category/writer, relative to
// root, in sorted order; none when the writer has no folder there.
inline std::vector<std::string> WriterDataFiles(const std::string& root, const std::string& category,
                                                const std::string& writer) {
  if (!std::filesystem::is_directory(std::filesystem::path(root) / category / writer)) return {};
  return UnipenDataFiles(root, category + "/" + writer);
}

// The items of a comma-separated list, empty ones left out.
inline std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// The wide text narrowed character by character.
inline std::string NarrowText(const wchar_t* text, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

// Creates the engine over the package folder `package` (resources read from
// there, nothing downloaded) and applies a setting of en_US in the given ink
// types, with `candidates` per block and recognition mode `mode` (-1 keeps the
// new setting's). The setting, or nullptr after a message on stderr.
inline SettingContext* OpenEnglishEngine(const char* package, const std::vector<INKORA_TYPE>& types,
                                         int candidates, int mode = -1) {
  if (INKORASetUseDownloadResourcePath(false) != 0 || INKORASetExternalResourcePath(package) != 0 ||
      INKORACreate("") != 0) {
    std::fprintf(stderr, "the engine cannot be created over %s\n", package);
    return nullptr;
  }
  SettingContext* setting = INKORACreateSettingObject();
  if (mode >= 0) INKORASetRecognitionMode(setting, mode);
  INKORASetCandidateSize(setting, candidates);
  for (INKORA_TYPE type : types) INKORAAddLanguage(setting, INKORA_LANG_EN_US, type);
  if (INKORASetAttribute(setting) != 0) {
    std::fprintf(stderr, "the setting cannot be applied\n");
    return nullptr;
  }
  return setting;
}

// Clears the ink and adds the trace's points, shifted by (-dx, -dy), ending a
// stroke at every attribute point and after the last point.
inline void FeedTrace(INKORAInk* ink, const TraceBase<Point>& trace, int dx = 0, int dy = 0) {
  INKORAInkClear(ink);
  bool open = false;
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) {
      if (open) INKORAEndStroke(ink);
      open = false;
    } else {
      INKORAAddPoint(ink, p.x - dx, p.y - dy);
      open = true;
    }
  }
  if (open) INKORAEndStroke(ink);
}

// Recognizes the ink into result and returns the candidates: with one block,
// its candidates; with several, the blocks' first candidates joined by
// spaces. Empty when recognition fails.
inline std::vector<std::string> RecognizeCandidates(INKORAInk* ink, INKORAResult* result) {
  std::vector<std::string> out;
  if (INKORAecognize(ink, result) != 0) return out;
  std::vector<void*> blocks;
  for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
    void* line = INKORAGetLine(result, l);
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      blocks.push_back(INKORAGetBlock(line, b));
    }
  }
  if (blocks.size() == 1) {
    for (unsigned int c = 0; c < INKORAGetCandidateSize(blocks[0]); ++c) {
      int length = 0;
      const wchar_t* text = INKORAGetCandidate(blocks[0], c, &length);
      if (text != nullptr) out.push_back(NarrowText(text, length));
    }
  } else if (!blocks.empty()) {
    std::string joined;
    for (void* block : blocks) {
      int length = 0;
      const wchar_t* text =
          INKORAGetCandidateSize(block) > 0 ? INKORAGetCandidate(block, 0, &length) : nullptr;
      if (!joined.empty()) joined.push_back(' ');
      if (text != nullptr) joined += NarrowText(text, length);
    }
    out.push_back(joined);
  }
  return out;
}

// Stacks text lines into a page: each later line moved down (y only) so
// that its top lies below the bottom of the one before by gap_percent of the
// lines' mean height (negative: overlapping). `expected` gets the input
// stroke numbers of every line.
inline TraceBase<Point> StackLines(const std::vector<const TraceBase<Point>*>& lines,
                                   int gap_percent, std::vector<std::set<int>>* expected) {
  int64_t height = 0;
  for (const TraceBase<Point>* line : lines) {
    const Rect b = TraceBase<Point>::GetBound(line->GetRange());
    height += int64_t{b.bottom} - b.top;
  }
  const int64_t gap =
      lines.empty() ? 0 : height / static_cast<int64_t>(lines.size()) * gap_percent / 100;
  TraceBase<Point> page;
  int64_t bottom = 0;
  int stroke = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    const Rect b = TraceBase<Point>::GetBound(lines[k]->GetRange());
    const int64_t dy = k == 0 ? 0 : bottom + gap - b.top;
    expected->push_back(AppendShifted(*lines[k], 0, dy, &page, &stroke));
    bottom = b.bottom + dy;
  }
  return page;
}

// The input stroke numbers and the first candidate of every block of the
// result, lines and blocks in order.
struct ResultBlock {
  std::set<int> strokes;
  std::string text;
};
inline std::vector<ResultBlock> ResultBlocks(INKORAResult* result) {
  std::vector<ResultBlock> out;
  for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
    void* line = INKORAGetLine(result, l);
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      ResultBlock out_block;
      const unsigned int count = INKORAGetStrokeSize(block);
      std::vector<int> indices(count);
      if (count > 0) INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(count));
      out_block.strokes.insert(indices.begin(), indices.end());
      int length = 0;
      const wchar_t* text =
          INKORAGetCandidateSize(block) > 0 ? INKORAGetCandidate(block, 0, &length) : nullptr;
      if (text != nullptr) out_block.text = NarrowText(text, length);
      out.push_back(std::move(out_block));
    }
  }
  return out;
}

// The words of a text (split at blanks), lower-cased.
inline std::vector<std::string> LowerWords(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string word;
  while (in >> word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.push_back(word);
  }
  return out;
}

// The number of words of `label` read in `reading`: case-insensitive, in
// order (the longest common subsequence of the two word lists).
inline size_t WordsRead(const std::string& label, const std::string& reading) {
  const std::vector<std::string> a = LowerWords(label), b = LowerWords(reading);
  std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j) {
      next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(next[j], row[j + 1]);
    }
    std::swap(row, next);
  }
  return row[b.size()];
}

// Of a line laid from words (`word_strokes`, as LayWords gives them), the
// word gaps that the result's blocks return as boundaries: gap k counts when
// no block holds strokes of both word k and word k + 1, or when the block
// that holds words k to m reads with at least as many spaces as gaps k..m-1
// it holds (fewer spaces: the leftmost gaps of the block are counted).
inline size_t GapsReturned(const std::vector<std::set<int>>& word_strokes,
                           const std::vector<ResultBlock>& blocks) {
  if (word_strokes.size() < 2) return 0;
  std::vector<int> word_of;
  for (size_t w = 0; w < word_strokes.size(); ++w) {
    for (int s : word_strokes[w]) {
      if (static_cast<size_t>(s) >= word_of.size()) word_of.resize(static_cast<size_t>(s) + 1, -1);
      word_of[static_cast<size_t>(s)] = static_cast<int>(w);
    }
  }
  std::vector<bool> joined(word_strokes.size() - 1, false);
  std::vector<bool> spaced(word_strokes.size() - 1, false);
  for (const ResultBlock& block : blocks) {
    std::set<int> words;
    for (int s : block.strokes) {
      if (s >= 0 && static_cast<size_t>(s) < word_of.size() && word_of[static_cast<size_t>(s)] >= 0) {
        words.insert(word_of[static_cast<size_t>(s)]);
      }
    }
    if (words.size() < 2) continue;
    size_t spaces = static_cast<size_t>(std::count(block.text.begin(), block.text.end(), ' '));
    for (int w = *words.begin(); w < *words.rbegin(); ++w) {
      joined[static_cast<size_t>(w)] = true;
      if (spaces > 0) {
        spaced[static_cast<size_t>(w)] = true;
        --spaces;
      }
    }
  }
  size_t returned = 0;
  for (size_t k = 0; k < joined.size(); ++k) returned += !joined[k] || spaced[k];
  return returned;
}

// The input strokes that each line of the result names, lines in order.
inline std::vector<std::set<int>> ResultLineStrokes(INKORAResult* result) {
  std::vector<std::set<int>> out;
  for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
    void* line = INKORAGetLine(result, l);
    std::set<int> strokes;
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      const unsigned int count = INKORAGetStrokeSize(block);
      std::vector<int> indices(count);
      if (count > 0) INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(count));
      strokes.insert(indices.begin(), indices.end());
    }
    out.push_back(strokes);
  }
  return out;
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_WRAPPER_TESTS_INKORA_UNIPEN_HELPERS_H_

// UNIPEN words set side by side into lines whose ink was entered out of
// order, for the stroke-reordering and multi-recognizer tests. Reads the data
// under INKORA_TEST_DATA_DIR.
#ifndef HWR_SRC_HWR_TESTS_MULTI_UNIPEN_LINES_H
#define HWR_SRC_HWR_TESTS_MULTI_UNIPEN_LINES_H

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/multi_test_support.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr::multi_testing {

// Words of several UNIPEN writers placed left to right with gaps of four
// times the tallest word, their ink entered from the rightmost word: a line
// written out of order. `word_of_stroke` gives the placed word of every
// input stroke.
struct OutOfOrderLine {
  TraceBase<Point> trace;
  std::vector<size_t> word_of_stroke;
  std::vector<std::vector<testing::Xy>> strokes;
  std::string labels;  // the placed words, left to right
};

// The UNIPEN data root of the tests.
inline std::string MultiUnipenRoot() { return std::string(INKORA_TEST_DATA_DIR) + "/unipen"; }

// The data files of one category ("6", "8", ...) relative to the root, sorted.
inline std::vector<std::string> MultiUnipenFiles(const std::string& category) {
  const std::string root = MultiUnipenRoot();
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/data/" + category)) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat") {
      files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Lines of `per_line` words of category 6, at most `count` lines.
inline std::vector<OutOfOrderLine> MultiOutOfOrderLines(size_t per_line = 3, size_t count = 3) {
  const std::vector<std::string> files = MultiUnipenFiles("6");
  testing::UnipenReader reader(MultiUnipenRoot());
  std::vector<testing::UnipenSample> words;
  std::string error;
  // One word of every other writer's file, for a mix of hands.
  for (size_t f = 0; f < files.size() && words.size() < per_line * count; f += 2) {
    std::vector<testing::UnipenSample> samples;
    if (!reader.Read(files[f], &samples, &error)) continue;
    for (testing::UnipenSample& s : samples) {
      if (s.level == "WORD" && MultiStrokePoints(s.trace).size() >= 2) {
        words.push_back(std::move(s));
        break;
      }
    }
  }
  std::vector<OutOfOrderLine> lines;
  for (size_t first = 0; first + per_line <= words.size(); first += per_line) {
    OutOfOrderLine line;
    int tallest = 1;
    for (size_t w = first; w < first + per_line; ++w) {
      const Rect box = PointBound(words[w].trace);
      tallest = std::max(tallest, box.bottom - box.top);
    }
    std::vector<int> left(per_line);
    int cursor = 100;
    for (size_t k = 0; k < per_line; ++k) {
      const Rect box = PointBound(words[first + k].trace);
      left[k] = cursor;
      cursor += box.right - box.left + 4 * tallest;
      line.labels += words[first + k].label + " ";
    }
    for (size_t k = per_line; k-- > 0;) {
      const Rect box = PointBound(words[first + k].trace);
      for (std::vector<testing::Xy> s : MultiStrokePoints(words[first + k].trace)) {
        for (auto& [x, y] : s) {
          x = x - box.left + left[k];
          y = y - box.top + 100;
        }
        line.strokes.push_back(s);
        line.word_of_stroke.push_back(k);
      }
    }
    line.trace = MultiStrokesTrace(line.strokes);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace varnel::hwr::multi_testing

#endif  // HWR_SRC_HWR_TESTS_MULTI_UNIPEN_LINES_H

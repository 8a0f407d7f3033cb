// Line segmentation of pages through the function interface: consecutive
// UNIPEN text lines (level TEXT, one written line each) of chosen writers are
// stacked into pages of 2 to 5 lines, each later line moved down (y only)
// under the one before with a gap of a given share of the mean line height,
// and recognized as free text. A page is right when the result has one line
// per written line, in order, each naming exactly that line's strokes.
//
//   line_pages <package directory> <unipen root> <category folder>
//       <writers, comma-separated> [gap percent, default 25] [pages per size]
//       [misses | segmenter]
//
// With "segmenter" the pages go to the package's line segmenter alone (the
// basic segmenter, created directly), without recognition: quicker, and it
// shows what the segmentation itself gives.
// For example the text lines of three contributors:
//   line_pages hwr/src/hwr/tests/data/cursive /work/shared/data/unipen data/8 aga,art,ced
// Pages are taken in file order without overlap, for every size from 2 to 5.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/tests/inkora_unipen_helpers.h"

namespace {

using varnel::hwr::Point;
using varnel::hwr::TraceBase;
using varnel::hwr::testing::UnipenSample;

size_t StrokeCount(const TraceBase<Point>& trace) {
  size_t n = 0;
  bool open = false;
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) {
      n += open ? 1 : 0;
      open = false;
    } else {
      open = true;
    }
  }
  return n + (open ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: %s <package directory> <unipen root> <category folder> <writers> "
                 "[gap percent] [pages per size] [misses]\n",
                 argv[0]);
    return 2;
  }
  const std::string root = argv[2];
  const int gap_percent = argc > 5 ? std::atoi(argv[5]) : 25;
  const size_t per_size = argc > 6 ? static_cast<size_t>(std::atol(argv[6])) : 1000;
  const bool misses = argc > 7 && std::string(argv[7]) == "misses";
  const bool direct = argc > 7 && std::string(argv[7]) == "segmenter";

  // The text lines of every file, in file order.
  std::vector<std::pair<std::string, std::vector<UnipenSample>>> files;
  varnel::hwr::testing::UnipenReader reader(root);
  for (const std::string& writer : varnel::hwr::testing::SplitCommas(argv[4])) {
    for (const std::string& file : varnel::hwr::testing::WriterDataFiles(root, argv[3], writer)) {
      std::vector<UnipenSample> all;
      std::string error;
      if (!reader.Read(file, &all, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        continue;
      }
      std::vector<UnipenSample> text;
      for (auto& s : all) {
        if (s.level == "TEXT" && StrokeCount(s.trace) > 0) text.push_back(std::move(s));
      }
      files.emplace_back(file, std::move(text));
    }
  }

  SettingContext* setting = varnel::hwr::testing::OpenEnglishEngine(
      argv[1], {INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40}, 5);
  if (setting == nullptr) return 1;
  INKORAInk* ink = INKORACreateInkObject();
  INKORAResult* result = INKORACreateResultObject();
  size_t grand_total = 0, grand_right = 0;
  for (size_t size = 2; size <= 5; ++size) {
    size_t total = 0, right = 0, count_right = 0;
    double seconds = 0.0;
    for (const auto& [name, lines] : files) {
      for (size_t first = 0; first + size <= lines.size() && total < per_size; first += size) {
        std::vector<const TraceBase<Point>*> page_lines;
        for (size_t k = 0; k < size; ++k) page_lines.push_back(&lines[first + k].trace);
        std::vector<std::set<int>> expected;
        const TraceBase<Point> page =
            varnel::hwr::testing::StackLines(page_lines, gap_percent, &expected);
        const auto start = std::chrono::steady_clock::now();
        int rc = 0;
        std::vector<std::set<int>> got;
        if (direct) {
          varnel::hwr::BasicLineSegmenter segmenter;
          std::vector<varnel::hwr::TraceLine> lines;
          rc = segmenter.Run(page, &lines);
          for (const auto& line : lines) {
            got.emplace_back(line.stroke_indices.begin(), line.stroke_indices.end());
          }
        } else {
          varnel::hwr::testing::FeedTrace(ink, page);
          rc = INKORAecognize(ink, result);
          if (rc == 0) got = varnel::hwr::testing::ResultLineStrokes(result);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++total;
        count_right += got.size() == expected.size();
        right += got == expected;
        if ((misses || direct) && got != expected) {
          std::fprintf(stderr, "%s segments %zu-%zu: rc %d, %zu lines for %zu:", name.c_str(),
                       first, first + size - 1, rc, got.size(), expected.size());
          for (const auto& g : got) std::fprintf(stderr, " %zu", g.size());
          std::fprintf(stderr, " (strokes; written");
          for (const auto& e : expected) std::fprintf(stderr, " %zu", e.size());
          std::fprintf(stderr, ")\n");
        }
      }
    }
    if (total == 0) continue;
    std::printf("%zu lines: %zu pages, right %zu (%.1f %%), right line count %zu, %.1f ms per page\n",
                size, total, right, 100.0 * right / total, count_right, 1000.0 * seconds / total);
    grand_total += total;
    grand_right += right;
  }
  if (grand_total > 0) {
    std::printf("all: %zu pages, right %zu (%.1f %%)\n", grand_total, grand_right,
                100.0 * grand_right / grand_total);
  }
  INKORADestroyResultObject(result);
  INKORADestroyInkObject(ink);
  INKORADestroySettingObject(setting);
  INKORAClose();
  return 0;
}

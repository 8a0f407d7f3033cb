// Line segmentation of pages through the function interface: consecutive
// UNIPEN text lines (level TEXT, one written line each) of chosen writers are
// stacked into pages of 2 to 5 lines, each later line moved down (y only)
// under the one before with a gap of a given share of the mean line height,
// and recognized as free text. A page is right when the result has one line
// per written line, in order, each naming exactly that line's strokes.
//
//   line_pages <package directory> <unipen root> <category folder>
//       <writers, comma-separated> [gap percent, default 25] [pages per size]
//       [misses | segmenter | write]
//   line_pages <package directory> --pages <page file> [misses | segmenter]
//
// With "segmenter" the pages go to the package's line segmenter alone (the
// basic segmenter, created directly), without recognition: quicker, and it
// shows what the segmentation itself gives. With "write" nothing is
// recognized: the pages go to standard output as a page file, which --pages
// reads back.
//
// With --pages the pages come from a page file instead (as
// hwr/tools/page_inks.py writes them; format in
// hwr/src/hwr/tests/page_file.h), right under the same rule. Pages of fewer
// than 12 strokes, which the segmenter keeps as one line whatever their
// layout (through the function interface they are then cut only at blank
// bands between their rows), are counted apart.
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
#include "hwr/src/hwr/tests/page_file.h"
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

// Writes a page in the page-file format on standard output.
void WritePage(const TraceBase<Point>& page, const std::vector<std::set<int>>& expected) {
  std::printf("page %zu\n", expected.size());
  int stroke = 0;
  bool open = false;
  for (const Point& p : page) {
    if (TraceBase<Point>::IsAttrib(p)) {
      if (open) std::printf("\n");
      stroke += open ? 1 : 0;
      open = false;
      continue;
    }
    if (!open) {
      size_t line = 0;
      while (line < expected.size() && expected[line].count(stroke) == 0) ++line;
      std::printf("%zu", line);
      open = true;
    }
    std::printf(" %d %d", p.x, p.y);
  }
  if (open) std::printf("\n");
  std::printf("end\n");
}

// Segments the page (the line segmenter alone with `direct`, else through
// the function interface) and gives the strokes of each returned line.
std::vector<std::set<int>> PageLines(const TraceBase<Point>& page, bool direct, INKORAInk* ink,
                                     INKORAResult* result, int* rc) {
  std::vector<std::set<int>> got;
  if (direct) {
    varnel::hwr::BasicLineSegmenter segmenter;
    std::vector<varnel::hwr::TraceLine> lines;
    *rc = segmenter.Run(page, &lines);
    for (const auto& line : lines) {
      got.emplace_back(line.stroke_indices.begin(), line.stroke_indices.end());
    }
  } else {
    varnel::hwr::testing::FeedTrace(ink, page);
    *rc = INKORAecognize(ink, result);
    if (*rc == 0) got = varnel::hwr::testing::ResultLineStrokes(result);
  }
  return got;
}

void PrintMiss(const char* what, int rc, const std::vector<std::set<int>>& got,
               const std::vector<std::set<int>>& expected) {
  std::fprintf(stderr, "%s: rc %d, %zu lines for %zu:", what, rc, got.size(), expected.size());
  for (const auto& g : got) std::fprintf(stderr, " %zu", g.size());
  std::fprintf(stderr, " (strokes; written");
  for (const auto& e : expected) std::fprintf(stderr, " %zu", e.size());
  std::fprintf(stderr, ")\n");
  // The returned line of every stroke, in stroke order (-1: in none).
  int strokes = 0;
  for (const auto& e : expected) strokes += static_cast<int>(e.size());
  std::fprintf(stderr, "  lines of the strokes:");
  for (int s = 0; s < strokes; ++s) {
    int line = -1;
    for (size_t g = 0; g < got.size(); ++g) {
      if (got[g].count(s) != 0) line = static_cast<int>(g);
    }
    std::fprintf(stderr, " %d", line);
  }
  std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[2]) == "--pages") {
    std::vector<varnel::hwr::testing::FilePage> pages;
    if (!varnel::hwr::testing::ReadPageFile(argv[3], &pages)) {
      std::fprintf(stderr, "cannot read the page file %s\n", argv[3]);
      return 1;
    }
    const bool misses = argc > 4 && std::string(argv[4]) == "misses";
    const bool direct = argc > 4 && std::string(argv[4]) == "segmenter";
    SettingContext* setting = varnel::hwr::testing::OpenEnglishEngine(
        argv[1], {INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40}, 5);
    if (setting == nullptr) return 1;
    INKORAInk* ink = INKORACreateInkObject();
    INKORAResult* result = INKORACreateResultObject();
    std::vector<size_t> total(6, 0), right(6, 0);
    // Pages of fewer than 12 strokes are one line by the segmenter's rule;
    // the text recognizer cuts them at blank bands between rows only.
    size_t few = 0, few_right = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      int rc = 0;
      const auto got = PageLines(pages[i].trace, direct, ink, result, &rc);
      const size_t size = std::min<size_t>(pages[i].expected.size(), 5);
      if (StrokeCount(pages[i].trace) < 12) {
        ++few;
        few_right += got == pages[i].expected;
        continue;
      }
      ++total[size];
      right[size] += got == pages[i].expected;
      if ((misses || direct) && got != pages[i].expected) {
        PrintMiss(("page " + std::to_string(i)).c_str(), rc, got, pages[i].expected);
      }
    }
    size_t all = 0, all_right = 0;
    for (size_t size = 0; size < total.size(); ++size) {
      if (total[size] == 0) continue;
      std::printf("%zu%s lines: %zu pages, right %zu (%.1f %%)\n", size, size == 5 ? "+" : "",
                  total[size], right[size], 100.0 * right[size] / total[size]);
      all += total[size];
      all_right += right[size];
    }
    if (all > 0) {
      std::printf("all: %zu pages, right %zu (%.1f %%)\n", all, all_right, 100.0 * all_right / all);
    }
    std::printf(
        "and %zu pages of fewer than 12 strokes (rows apart only at blank bands), right %zu\n", few,
        few_right);
    INKORADestroyResultObject(result);
    INKORADestroyInkObject(ink);
    INKORADestroySettingObject(setting);
    INKORAClose();
    return 0;
  }
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: %s <package directory> <unipen root> <category folder> <writers> "
                 "[gap percent] [pages per size] [misses | segmenter | write]\n"
                 "       %s <package directory> --pages <page file> [misses | segmenter]\n",
                 argv[0], argv[0]);
    return 2;
  }
  const std::string root = argv[2];
  const int gap_percent = argc > 5 ? std::atoi(argv[5]) : 25;
  const size_t per_size = argc > 6 ? static_cast<size_t>(std::atol(argv[6])) : 1000;
  const bool misses = argc > 7 && std::string(argv[7]) == "misses";
  const bool direct = argc > 7 && std::string(argv[7]) == "segmenter";
  const bool write = argc > 7 && std::string(argv[7]) == "write";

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
        if (write) {
          WritePage(page, expected);
          ++total;
          continue;
        }
        const auto start = std::chrono::steady_clock::now();
        int rc = 0;
        const std::vector<std::set<int>> got = PageLines(page, direct, ink, result, &rc);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++total;
        count_right += got.size() == expected.size();
        right += got == expected;
        if ((misses || direct) && got != expected) {
          const std::string what =
              name + " segments " + std::to_string(first) + "-" + std::to_string(first + size - 1);
          PrintMiss(what.c_str(), rc, got, expected);
        }
      }
    }
    if (total == 0 || write) continue;
    std::printf("%zu lines: %zu pages, right %zu (%.1f %%), right line count %zu, %.1f ms per page\n",
                size, total, right, 100.0 * right / total, count_right, 1000.0 * seconds / total);
    grand_total += total;
    grand_right += right;
  }
  if (grand_total > 0 && !write) {
    std::printf("all: %zu pages, right %zu (%.1f %%)\n", grand_total, grand_right,
                100.0 * grand_right / grand_total);
  }
  INKORADestroyResultObject(result);
  INKORADestroyInkObject(ink);
  INKORADestroySettingObject(setting);
  INKORAClose();
  return 0;
}

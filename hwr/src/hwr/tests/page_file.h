// Page files: pages of ink with the line of every stroke, as
// hwr/tools/page_inks.py and `line_pages ... write` make them. Per page a
// line "page <lines>", per stroke a line "<line> <x> <y> <x> <y> ..." (y
// growing downward), then "end".
#ifndef HWR_SRC_HWR_TESTS_PAGE_FILE_H
#define HWR_SRC_HWR_TESTS_PAGE_FILE_H

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/base/ink/trace.h"

namespace varnel::hwr::testing {

struct FilePage {
  TraceBase<Point> trace;
  std::vector<std::set<int>> expected;  // the stroke numbers of every line
};

// False when the file cannot be read or a stroke names no line of its page.
inline bool ReadPageFile(const std::string& path, std::vector<FilePage>* pages) {
  std::ifstream in(path);
  if (!in) return false;
  std::string text;
  FilePage page;
  int stroke = 0;
  while (std::getline(in, text)) {
    std::istringstream words(text);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "page") {
      size_t lines = 0;
      words >> lines;
      page = FilePage{};
      page.expected.resize(lines);
      stroke = 0;
    } else if (first == "end") {
      pages->push_back(std::move(page));
      page = FilePage{};
    } else {
      const size_t line = static_cast<size_t>(std::atol(first.c_str()));
      if (line >= page.expected.size()) return false;
      long x = 0, y = 0;
      bool any = false;
      while (words >> x >> y) {
        page.trace.PushBack(Point{static_cast<int32_t>(x), static_cast<int32_t>(y), 0});
        any = true;
      }
      if (!any) return false;
      page.trace.PushBackAttrib(1);
      page.expected[line].insert(stroke++);
    }
  }
  return true;
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_PAGE_FILE_H

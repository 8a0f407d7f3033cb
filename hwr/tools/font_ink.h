// Letter ink kept in text files: one letter a line, its code in hex, its
// form (the positional form of an Arabic letter, else 0) and its strokes,
// each a list of "x,y" points in ink units, strokes parted by "|"; lines
// starting with "#" are comments. Written by the font tracing tool, read by
// the model tools and the tests. It knows nothing of the recognizer.
#ifndef HWR_TOOLS_FONT_INK_H
#define HWR_TOOLS_FONT_INK_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/tools/pen_ink.h"

namespace font_ink {

struct Sample {
  uint16_t code = 0;
  int form = 0;
  pen_ink::Ink ink;
};

inline bool Write(const std::string& path, const std::string& comment, const std::vector<Sample>& samples) {
  std::ofstream out(path);
  if (!out) return false;
  out << "# " << comment << "\n";
  for (const Sample& s : samples) {
    char head[32];
    std::snprintf(head, sizeof head, "%04X %d", s.code, s.form);
    out << head;
    for (size_t k = 0; k < s.ink.size(); ++k) {
      if (k > 0) out << " |";
      for (const pen_ink::Pt& p : s.ink[k]) out << ' ' << std::lround(p.x) << ',' << std::lround(p.y);
    }
    out << "\n";
  }
  return static_cast<bool>(out);
}

// The samples of a file; false (with the line in `error`) when it cannot be
// read or a line is malformed: an unreadable code or form, a point that is
// not two integers, an empty stroke or a letter without strokes.
inline bool Read(const std::string& path, std::vector<Sample>* samples, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Sample s;
    unsigned code = 0;
    std::string word;
    if (!(fields >> std::hex >> code >> std::dec >> s.form) || code == 0 || code > 0xFFFF) {
      *error = path + ":" + std::to_string(number) + ": bad code or form";
      return false;
    }
    s.code = static_cast<uint16_t>(code);
    s.ink.emplace_back();
    while (fields >> word) {
      if (word == "|") {
        if (s.ink.back().empty()) break;
        s.ink.emplace_back();
        continue;
      }
      long x = 0, y = 0;
      char comma = 0;
      std::istringstream point(word);
      if (!(point >> x >> comma >> y) || comma != ',' || point.peek() != EOF) {
        *error = path + ":" + std::to_string(number) + ": bad point " + word;
        return false;
      }
      s.ink.back().push_back({static_cast<double>(x), static_cast<double>(y)});
    }
    if (s.ink.back().empty()) {
      *error = path + ":" + std::to_string(number) + ": empty stroke";
      return false;
    }
    samples->push_back(std::move(s));
  }
  return true;
}

}  // namespace font_ink

#endif  // HWR_TOOLS_FONT_INK_H

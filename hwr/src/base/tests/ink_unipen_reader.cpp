/*
 * Parses UNIPEN text into numbered pen components and labelled ranges of their samples. ReadUnipen
 * starts ReadInto, which gathers a statement with its continuation lines and passes it to
 * Statement. An include calls ReadInto again with the same State, so component numbers and the pen
 * state run on across files. Delineations are checked against the components read so far, so pen
 * data must come before the segments that refer to it.
 */
#include "hwr/src/base/tests/ink_unipen_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace varnel::testing {

namespace {

struct State {
  std::string root;
  UnipenFile* out = nullptr;
  bool pen_down = false;
  int depth = 0;
};

// Reads one end of a range. "12:5" gives component 12, point 5; a bare "12" gives point 0 as a
// first end and -1 as a last end, which the caller takes as the component's last sample. std::stoi
// throws on text without a number, and that becomes false.
bool ParseEnd(std::string const& text, bool is_first, int* component, int* point) {
  std::size_t colon = text.find(':');
  try {
    *component = std::stoi(text.substr(0, colon));
    *point = colon == std::string::npos ? (is_first ? 0 : -1) : std::stoi(text.substr(colon + 1));
  } catch (...) {
    return false;
  }
  return true;
}

// Turns "3:5-4:10,6" into one piece per component: 3 from sample 5 to its end, 4 from 0 to 10, and
// 6 whole.
bool ParseDelineation(std::string const& text, UnipenFile const& file,
                      std::vector<UnipenPiece>* pieces) {
  std::stringstream ranges(text);
  std::string range;
  int count = static_cast<int>(file.components.size());
  while (std::getline(ranges, range, ',')) {
    std::size_t dash = range.find('-');
    std::string a = range.substr(0, dash);
    std::string b = dash == std::string::npos ? a : range.substr(dash + 1);
    int c1 = 0, p1 = 0, c2 = 0, p2 = 0;
    if (!ParseEnd(a, true, &c1, &p1) || !ParseEnd(b, false, &c2, &p2)) return false;
    if (dash == std::string::npos && a.find(':') != std::string::npos) p2 = p1;
    if (c1 < 0 || c2 < c1 || c2 >= count) return false;
    for (int c = c1; c <= c2; ++c) {
      int size = static_cast<int>(file.components[static_cast<std::size_t>(c)].size());
      UnipenPiece piece;
      piece.component = c;
      piece.first = c == c1 ? p1 : 0;
      piece.last = (c == c2 && p2 >= 0) ? p2 : size - 1;
      // An empty component fails here too, since its last sample would be -1.
      if (piece.first < 0 || piece.last >= size || piece.first > piece.last) return false;
      pieces->push_back(piece);
    }
  }
  return true;
}

// Takes the text between double quotes; a backslash makes the next character literal, so a quote
// can be part of the label. A missing closing quote is an error.
bool ParseLabel(std::string const& rest, std::string* label) {
  std::size_t q = rest.find('"');
  if (q == std::string::npos) return false;
  label->clear();
  for (std::size_t i = q + 1; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '\\' && i + 1 < rest.size()) {
      label->push_back(rest[++i]);
    } else if (c == '"') {
      return true;
    } else {
      label->push_back(c);
    }
  }
  return false;
}

bool ReadInto(State* st, std::string const& path, std::string* error);

bool Statement(State* st, std::string const& keyword, std::string const& args, std::string* error) {
  UnipenFile* out = st->out;
  if (keyword == ".INCLUDE") {
    std::string name = args.substr(0, args.find_first_of(" \t\r\n"));
    // Eight nested includes are accepted and the ninth fails, which also ends a file that includes
    // itself.
    if (++st->depth > 8) {
      *error = "include nesting too deep";
      return false;
    }
    bool ok = ReadInto(st, st->root + "/include/" + name, error);
    --st->depth;
    return ok;
  }
  if (keyword == ".PEN_DOWN") {
    st->pen_down = true;
    // A last component without samples is reused, because an empty one would shift the numbers
    // that segments refer to.
    if (out->components.empty() || !out->components.back().empty()) out->components.emplace_back();
  } else if (keyword == ".PEN_UP") {
    st->pen_down = false;
    if (!out->components.empty() && out->components.back().empty()) out->components.pop_back();
  } else if (keyword == ".SEGMENT") {
    std::istringstream in(args);
    UnipenSegment seg;
    std::string delineation, quality;
    in >> seg.level >> delineation >> quality;
    std::string rest;
    // Reads past newlines, so a label on a continuation line is found.
    std::getline(in, rest, '\0');
    if (!ParseLabel(rest, &seg.label) || !ParseDelineation(delineation, *out, &seg.pieces)) {
      *error = "bad .SEGMENT " + args;
      return false;
    }
    out->segments.push_back(seg);
  }
  return true;
}

bool ReadInto(State* st, std::string const& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string line, keyword, args;
  bool have = false;
  // Runs the pending statement. This waits until the next statement or the end of the file, when
  // its arguments are complete.
  auto flush = [&]() {
    if (!have) return true;
    have = false;
    return Statement(st, keyword, args, error);
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '.') {
      if (!flush()) return false;
      std::size_t end = line.find_first_of(" \t");
      keyword = line.substr(0, end);
      args = end == std::string::npos ? "" : line.substr(end + 1);
      have = true;
      // Pen samples follow .PEN_DOWN on lines of their own.
      if (keyword == ".PEN_DOWN" || keyword == ".PEN_UP") {
        if (!flush()) return false;
      }
      continue;
    }
    if (st->pen_down && !have) {
      std::istringstream s(line);
      int x = 0, y = 0;
      // back() exists here: .PEN_DOWN leaves a component in place, and .PEN_UP clears pen_down
      // before it may remove one. Columns after x and y are ignored.
      if (s >> x >> y) st->out->components.back().emplace_back(x, y);
      continue;
    }
    if (have) args += "\n" + line;
  }
  return flush();
}

}  // namespace

bool ReadUnipen(std::string const& root, std::string const& data_file, UnipenFile* out,
                std::string* error) {
  *out = UnipenFile();
  State st;
  st.root = root;
  st.out = out;
  if (!ReadInto(&st, data_file, error)) return false;
  if (!out->components.empty() && out->components.back().empty()) out->components.pop_back();
  return true;
}

std::vector<std::vector<std::pair<int, int>>> SegmentStrokes(UnipenFile const& file,
                                                             UnipenSegment const& segment) {
  std::vector<std::vector<std::pair<int, int>>> strokes;
  for (UnipenPiece const& p : segment.pieces) {
    auto const& c = file.components[static_cast<std::size_t>(p.component)];
    // Both ends are inclusive, hence the + 1.
    strokes.emplace_back(c.begin() + p.first, c.begin() + p.last + 1);
  }
  return strokes;
}

std::vector<std::string> UnipenDataFiles(std::string const& root) {
  std::vector<std::string> files;
  for (auto const& e : std::filesystem::recursive_directory_iterator(root + "/data"))
    if (e.is_regular_file()) files.push_back(e.path().string());
  // Directory iteration has no specified order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace varnel::testing

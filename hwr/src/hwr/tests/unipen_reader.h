// Reader for UNIPEN 1.0 annotation files, for tests that feed real ink
// through the engine. A data file names its pen data with .INCLUDE
// (relative to the include/ root, expanded recursively in place) and its
// samples with .SEGMENT lines whose delineation picks components (pen blocks
// with at least one sample, numbered from 0) or sample ranges of them. Each
// piece becomes one stroke of the sample's trace; y is flipped so that it
// grows downward like the engine's. Placed on screen, a file's ink is moved
// so that its topmost and leftmost points lie at 0, as a device reports ink
// (the flip alone leaves it at negative y).
#ifndef HWR_SRC_HWR_TESTS_UNIPEN_READER_H
#define HWR_SRC_HWR_TESTS_UNIPEN_READER_H

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/base/ink/trace.h"

namespace varnel::hwr::testing {

struct UnipenSample {
  std::string level;  // CHARACTER, WORD or TEXT
  std::string label;
  TraceBase<Point> trace;
};

// True in the arm64 stage, whose launcher runs each test under the emulator
// with VENDOR_SMALL_WORKLOAD set: tests that read many samples read every
// `step`-th of them there, through the same code paths, to the same floors.
// The host stages read them all.
inline bool SmallWorkload() { return std::getenv("VENDOR_SMALL_WORKLOAD") != nullptr; }

// Every `step`-th of `samples` (from the first) under the small workload,
// all of them otherwise: samples read, inks or pages laid out of them.
template <typename T>
std::vector<T> WorkloadSamples(std::vector<T> samples, size_t step) {
  if (!SmallWorkload() || step <= 1) return samples;
  std::vector<T> kept;
  for (size_t i = 0; i < samples.size(); i += step) kept.push_back(std::move(samples[i]));
  return kept;
}

class UnipenReader {
 public:
  // `root` holds the data/ and include/ folders.
  // With `pen_down_only`, pen-up components (the moves between strokes) are
  // left out of the traces; they keep their numbers for the delineations.
  explicit UnipenReader(std::string root, bool pen_down_only = false)
      : root_(std::move(root)), pen_down_only_(pen_down_only) {}

  // Moves each file's ink to begin at x = 0 and y = 0, every sample keeping
  // its place in the file's ink.
  void PlaceOnScreen() { on_screen_ = true; }

  // Reads the data file at `path` (relative to root) and appends its
  // samples. False with a message for a file that cannot be read or parsed.
  bool Read(const std::string& path, std::vector<UnipenSample>* samples, std::string* error) {
    components_.clear();
    component_up_.clear();
    segments_.clear();
    in_block_ = false;
    if (!ReadFile(root_ + "/" + path, 0, error)) return false;
    CloseBlock();
    if (on_screen_) MoveToOrigin();
    for (const Segment& segment : segments_) {
      UnipenSample sample;
      sample.level = segment.level;
      sample.label = segment.label;
      if (!Delineate(segment.delineation, &sample.trace, error)) {
        *error = path + ": " + *error;
        return false;
      }
      samples->push_back(std::move(sample));
    }
    return true;
  }

 private:
  struct Segment {
    std::string level;
    std::string delineation;
    std::string label;
  };

  void CloseBlock() {
    if (in_block_ && !block_.empty()) {
      components_.push_back(block_);
      component_up_.push_back(block_up_);
    }
    block_.clear();
    in_block_ = false;
  }

  void MoveToOrigin() {
    long left = 0, top = 0;
    bool any = false;
    for (const auto& component : components_) {
      for (const Point& p : component) {
        left = any ? std::min<long>(left, p.x) : p.x;
        top = any ? std::min<long>(top, p.y) : p.y;
        any = true;
      }
    }
    for (auto& component : components_) {
      for (Point& p : component) {
        p.x = static_cast<int32_t>(p.x - left);
        p.y = static_cast<int32_t>(p.y - top);
      }
    }
  }

  bool ReadFile(const std::string& file, int depth, std::string* error) {
    if (depth > 8) {
      *error = "includes nested too deep at " + file;
      return false;
    }
    std::ifstream in(file);
    if (!in) {
      *error = "cannot open " + file;
      return false;
    }
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '.') {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == ".PEN_DOWN" || keyword == ".PEN_UP") {
          CloseBlock();
          in_block_ = true;
          block_up_ = keyword == ".PEN_UP";
        } else if (keyword == ".INCLUDE") {
          CloseBlock();
          std::string name;
          words >> name;
          if (!ReadFile(root_ + "/include/" + name, depth + 1, error)) return false;
        } else if (keyword == ".SEGMENT") {
          CloseBlock();
          Segment s;
          words >> s.level >> s.delineation;
          std::string quality;
          words >> quality;
          if (!ParseLabel(line, &s.label)) {
            *error = "bad label in " + line;
            return false;
          }
          segments_.push_back(s);
        } else {
          CloseBlock();  // any other statement ends a pen block
        }
        continue;
      }
      if (!in_block_) continue;  // continuation of a free-text statement
      std::istringstream values(line);
      long x = 0, y = 0;
      if (values >> x >> y) {
        Point p;
        p.x = static_cast<int32_t>(x);
        p.y = static_cast<int32_t>(-y);  // tablet y grows upward
        block_.push_back(p);
      }
    }
    return true;
  }

  static bool ParseLabel(const std::string& line, std::string* label) {
    const size_t open = line.find('"');
    if (open == std::string::npos) return false;
    label->clear();
    for (size_t i = open + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        label->push_back(line[++i]);
      } else if (line[i] == '"') {
        return true;
      } else {
        label->push_back(line[i]);
      }
    }
    return false;
  }

  // "c" or "c:p" -> component and sample (-1: the whole component).
  static bool ParseEnd(const std::string& text, long* component, long* sample) {
    char* end = nullptr;
    *component = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return false;
    *sample = -1;
    if (*end == ':') {
      const char* p = end + 1;
      *sample = std::strtol(p, &end, 10);
      if (end == p) return false;
    }
    return *end == '\0';
  }

  bool Delineate(const std::string& delineation, TraceBase<Point>* trace, std::string* error) {
    std::istringstream ranges(delineation);
    std::string range;
    while (std::getline(ranges, range, ',')) {
      const size_t dash = range.find('-');
      const std::string first = range.substr(0, dash);
      const std::string last = dash == std::string::npos ? first : range.substr(dash + 1);
      long c1 = 0, p1 = 0, c2 = 0, p2 = 0;
      if (!ParseEnd(first, &c1, &p1) || !ParseEnd(last, &c2, &p2) || c1 < 0 || c2 < c1 ||
          c2 >= static_cast<long>(components_.size())) {
        *error = "bad delineation " + delineation;
        return false;
      }
      if (dash == std::string::npos) p2 = p1;  // "c:p" alone is one sample
      for (long c = c1; c <= c2; ++c) {
        if (pen_down_only_ && component_up_[static_cast<size_t>(c)]) continue;
        const std::vector<Point>& component = components_[static_cast<size_t>(c)];
        const long from = (c == c1 && p1 >= 0) ? p1 : 0;
        const long to = (c == c2 && p2 >= 0) ? p2 : static_cast<long>(component.size()) - 1;
        if (from < 0 || to >= static_cast<long>(component.size()) || from > to) {
          *error = "bad sample range " + range;
          return false;
        }
        for (long i = from; i <= to; ++i) trace->PushBack(component[static_cast<size_t>(i)]);
        trace->PushBackAttrib(1);
      }
    }
    return true;
  }

  std::string root_;
  bool pen_down_only_ = false;
  bool on_screen_ = false;
  std::vector<std::vector<Point>> components_;
  std::vector<bool> component_up_;
  std::vector<Segment> segments_;
  std::vector<Point> block_;
  bool in_block_ = false;
  bool block_up_ = false;
};

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_UNIPEN_READER_H

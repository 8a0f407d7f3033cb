// A small reader of UNIPEN 1.0 files for the ink format tests: expands
// .INCLUDE statements, collects the pen components and the .SEGMENT
// statements, and turns a segment into the strokes it delineates.
#ifndef HWR_SRC_BASE_TESTS_INK_UNIPEN_READER_H_
#define HWR_SRC_BASE_TESTS_INK_UNIPEN_READER_H_

#include <string>
#include <utility>
#include <vector>

namespace varnel::testing {

struct UnipenPiece {
  int component = 0;
  int first = 0;  // first sample, inclusive
  int last = 0;   // last sample, inclusive
};

struct UnipenSegment {
  std::string level;  // CHARACTER, WORD or TEXT
  std::vector<UnipenPiece> pieces;
  std::string label;
};

struct UnipenFile {
  std::vector<std::vector<std::pair<int, int>>> components;  // pen-down samples
  std::vector<UnipenSegment> segments;
};

// Reads `data_file` (a path under <root>/data), expanding includes relative
// to <root>/include. False with `error` set when something does not parse.
bool ReadUnipen(std::string const& root, std::string const& data_file, UnipenFile* out,
                std::string* error);

// The strokes of a segment: one stroke per delineated piece.
std::vector<std::vector<std::pair<int, int>>> SegmentStrokes(UnipenFile const& file,
                                                             UnipenSegment const& segment);

// Every data file under <root>/data, sorted.
std::vector<std::string> UnipenDataFiles(std::string const& root);

}  // namespace varnel::testing

#endif  // HWR_SRC_BASE_TESTS_INK_UNIPEN_READER_H_

// Helpers to write recognition lattices in the multi-recognizer fusion tests:
// word groups from their non-empty cells, and readable views of the results.
#ifndef HWR_SRC_HWR_TESTS_MULTI_LATTICE_BUILDER_H
#define HWR_SRC_HWR_TESTS_MULTI_LATTICE_BUILDER_H

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/hwr/recognizer/reco_block.h"

namespace varnel::hwr::multi_testing {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

using Group = TriangularMatrix<RecoBlock>;

// A candidate as the tests see it: its text and score.
struct Scored {
  std::wstring text;
  double score = 0.0;

  friend bool operator==(const Scored&, const Scored&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Scored& s) {
    return out << '"' << std::string(s.text.begin(), s.text.end()) << "\":" << s.score;
  }
};

inline Candidate Cand(const std::wstring& text, double score,
                      std::vector<unsigned int> strokes = {}) {
  Candidate c;
  c.text = text;
  c.score = score;
  c.strokes = std::move(strokes);
  return c;
}

inline std::vector<Candidate> Cands(const std::vector<Scored>& scored) {
  std::vector<Candidate> out;
  for (const Scored& s : scored) out.push_back(Cand(s.text, s.score));
  return out;
}

// A non-empty cell (i, j) whose ink runs from x = left to x = right.
struct CellDef {
  unsigned long i = 0;
  unsigned long j = 0;
  int32_t left = 0;
  int32_t right = 0;
  std::vector<Scored> candidates = {{L"x", 1000}};
};

// A word group of dimension n with the given non-empty cells; the y extent
// of every cell is 0 to 10.
inline Group MakeGroup(unsigned long n, const std::vector<CellDef>& cells) {
  Group group(n);
  for (const CellDef& def : cells) {
    RecoBlock& cell = group.At(def.i, def.j);
    cell.candidates = Cands(def.candidates);
    cell.box = Rect{def.left, 0, def.right, 10};
  }
  return group;
}

// A single-segment word group.
inline Group Word(int32_t left, int32_t right,
                  const std::vector<Scored>& candidates = {{L"x", 1000}}) {
  return MakeGroup(1, {{0, 0, left, right, candidates}});
}

inline LatticeResultSet MakeSet(const std::vector<LineLattice>& lines) {
  LatticeResultSet set;
  for (const LineLattice& line : lines) set.PushBack(line);
  return set;
}

// A non-empty cell as the tests see it: position and x extent.
struct Span {
  unsigned long i = 0;
  unsigned long j = 0;
  int32_t left = 0;
  int32_t right = 0;

  friend bool operator==(const Span&, const Span&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Span& s) {
    return out << "(" << s.i << "," << s.j << ")[" << s.left << "," << s.right << "]";
  }
};

// The non-empty cells of a lattice in row order.
inline std::vector<Span> Spans(const Group& group) {
  std::vector<Span> out;
  for (unsigned long i = 0; i < group.Dimension(); ++i) {
    for (unsigned long j = i; j < group.Dimension(); ++j) {
      const RecoBlock& cell = group.At(i, j);
      if (!cell.Empty()) out.push_back({i, j, cell.box.left, cell.box.right});
    }
  }
  return out;
}

inline std::vector<Scored> Texts(const RecoBlock& cell) {
  std::vector<Scored> out;
  for (const Candidate& c : cell.candidates) out.push_back({c.text, c.score});
  return out;
}

// Dimensions of the lattices of a chunk.
inline std::vector<unsigned long> Dimensions(const std::vector<Group>& chunk) {
  std::vector<unsigned long> out;
  for (const Group& g : chunk) out.push_back(g.Dimension());
  return out;
}

}  // namespace varnel::hwr::multi_testing

#endif  // HWR_SRC_HWR_TESTS_MULTI_LATTICE_BUILDER_H

#include "hwr/src/hwr/recognizer/lattice.h"

#include <cmath>

namespace varnel {
namespace hwr {

namespace {
// Candidate scores are read on the scale of the maximal raw score.
constexpr double kLatticeMaxRawScore = 5000.0;
}  // namespace

Lattice::Memory* Lattice::AddMemory(Pool* pool, std::vector<unsigned int> ids) {
  boost::shared_ptr<Memory> memory(new Memory(std::move(ids), pool));
  pool->push_back(memory);
  return memory.get();
}

void Lattice::Memory::Extend(const std::vector<unsigned int>& more, Memory** result) const {
  std::vector<unsigned int> joined;
  joined.reserve(ids.size() + more.size());
  joined.insert(joined.end(), ids.begin(), ids.end());
  joined.insert(joined.end(), more.begin(), more.end());
  *result = AddMemory(pool, std::move(joined));
}

void Lattice::Memory::Fork(Memory** first, Memory** second) const {
  *first = AddMemory(pool, ids);
  *second = AddMemory(pool, ids);
}

Lattice::~Lattice() {
  graph.reset();
  while (!pool.empty()) pool.pop_back();
}

bool Lattice::Build(const LineLattice* lines) {
  // A fresh graph, and the previous memories released from the first to the
  // last; the pool keeps its storage.
  graph.reset();
  for (auto& memory : pool) memory.reset();
  pool.clear();
  graph = std::make_unique<Graph>();

  graph->start = 0;
  int p = 0;
  if (lines != nullptr) {
    for (const TriangularMatrix<RecoBlock>& block : *lines) {
      const int n = static_cast<int>(block.n);
      for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
          const RecoBlock& cell = block.At(static_cast<unsigned long>(i), static_cast<unsigned long>(j));
          for (const Candidate& candidate : cell.candidates) {
            Memory* memory = AddMemory(&pool, candidate.strokes);
            graph->nodes.push_back(Node{p + i, p + j + 1,
                                        std::log(candidate.score / kLatticeMaxRawScore), memory,
                                        candidate.text});
          }
        }
      }
      // Positions are ints; the sum wraps instead of overflowing.
      p = static_cast<int>(static_cast<unsigned int>(p) + static_cast<unsigned int>(n));
    }
  }
  graph->end = p;
  return true;
}

}  // namespace hwr
}  // namespace varnel

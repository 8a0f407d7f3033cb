// varnel::hwr::Lattice: the flat candidate graph that the language model
// searches, built from the line lattice of one text line.
//
// Every block lattice of dimension n covers n consecutive positions of the
// line; cell (i, j) of a block lattice starting at position p becomes one
// node per candidate from position p + i to p + j + 1. Each node carries a
// Memory (at first the candidate's stroke indices) that the language model's
// expanders lengthen or duplicate while they explore paths. All memories of
// one lattice live in its pool and are released together with it (or at the
// next Build); nodes and expanders hold plain pointers to them.
#ifndef HWR_SRC_HWR_RECOGNIZER_LATTICE_H
#define HWR_SRC_HWR_RECOGNIZER_LATTICE_H

#include <boost/shared_ptr.hpp>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/hwr/recognizer/reco_block.h"

namespace varnel {
namespace hwr {

class Lattice {
 public:
  class Memory;
  using Pool = std::vector<boost::shared_ptr<Memory>>;

  // A sequence of ids in the pool of one lattice.
  class Memory {
   public:
    Memory(std::vector<unsigned int> initial, Pool* owner) : ids(std::move(initial)), pool(owner) {}

    // Creates, in this memory's pool, a memory holding this memory's ids
    // followed by `more`, and stores its address in `result`.
    void Extend(const std::vector<unsigned int>& more, Memory** result) const;
    // Creates two copies of this memory in its pool, in this order.
    void Fork(Memory** first, Memory** second) const;

    std::vector<unsigned int> ids;
    Pool* pool;  // the pool this memory and all memories derived from it live in
  };

  struct Node {
    int begin = 0;               // first position covered
    int end = 0;                 // one past the last position covered
    double score = 0.0;          // ln(candidate score / 5000)
    Memory* memory = nullptr;    // in the lattice's pool, not owned
    std::wstring text;           // the candidate's text
  };

  struct Graph {
    int end = -1;    // number of positions once built
    int start = -1;  // 0 once built
    std::list<Node> nodes;
  };

  Lattice() = default;
  Lattice(const Lattice&) = delete;
  Lattice& operator=(const Lattice&) = delete;
  // Frees the graph, then releases the memories from the last to the first.
  ~Lattice();

  // Replaces the graph and the pool by those of `lines` (null: an empty
  // line). Always true. A cell index past a block lattice's cells throws
  // std::out_of_range("vector"); the lattice then keeps what was built so far.
  bool Build(const LineLattice* lines);

  std::unique_ptr<Graph> graph;  // null until the first Build
  Pool pool;                     // every memory of this lattice, in creation order

 private:
  // Creates a memory in `pool` and returns its address.
  static Memory* AddMemory(Pool* pool, std::vector<unsigned int> ids);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_LATTICE_H

// Tree dictionary of whole words ("Dictionary/dict.tst"), read in place.
//
// The file holds a ternary search tree flattened into an array of 8-byte
// nodes {u16 character, u16 unused, i32 distance}. The node after a matching
// node is the first alternative for the word's next character; the
// alternatives for one position follow each other in ascending character
// order, each `distance` nodes after the previous one (2147483647: no further
// alternative). A word is its characters followed by a node of character 0.
//
// File layout (little-endian): bytes 0..19 not read; i32 at 20 the offset of
// the node array; i32 at 24 the node count; the nodes.
#ifndef HWR_SRC_HWR_SEARCH_VOCAB_TST_H
#define HWR_SRC_HWR_SEARCH_VOCAB_TST_H

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/data_block.h"
#include "hwr/src/base/port/memory.h"

namespace varnel {

// One node of a flattened tree over characters of type C (16 bits stored).
template <class C>
struct BasicTstNode {
  uint16_t character;  // 0 ends a word
  uint16_t reserved;   // not read
  int32_t distance;    // nodes to the next alternative; kNoAlternative: none
};
static_assert(sizeof(BasicTstNode<wchar_t>) == 8, "tree nodes are 8 bytes in file and memory");

template <class NodeT, class V>
class OptimumTst : public BuiltinBase {
 public:
  using Node = NodeT;
  static constexpr int32_t kNoAlternative = 2147483647;
  static constexpr size_t kInitialNodes = 1000;

  // Room for 1000 nodes, growth step 1000. A failed allocation is reported
  // by the array, which then stays empty.
  OptimumTst() {
    nodes_.SetStep(kInitialNodes);
    nodes_.Reserve(kInitialNodes);
  }
  OptimumTst(const OptimumTst&) = delete;
  OptimumTst& operator=(const OptimumTst&) = delete;
  ~OptimumTst() override = default;

  // Whether `key` is a whole word of the tree (with exact matching, the only
  // mode used). Characters compare as unsigned 32-bit values against the
  // nodes' 16-bit characters, so a character above U+FFFF never matches.
  // Every step stays inside the node array, whatever the file holds.
  bool Lookup(const std::wstring& key) const {
    const size_t count = nodes_.Size();
    const Node* nodes = nodes_.Data();
    if (count == 0 || nodes == nullptr) return false;
    size_t at = 0;     // node index
    size_t pos = 0;    // key index; key.size() stands for the terminating 0
    for (;;) {
      if (at >= count) return false;
      const uint32_t c = pos < key.size() ? static_cast<uint32_t>(key[pos]) : 0u;
      const uint32_t u = nodes[at].character;
      if (c == u) {
        if (c == 0) return true;
        ++pos;
        ++at;
      } else if (c < u) {
        return false;
      } else {
        const int32_t distance = nodes[at].distance;
        // A distance that does not move forward could loop for ever.
        if (distance == kNoAlternative || distance <= 0) return false;
        if (static_cast<size_t>(distance) >= count - at) return false;
        at += static_cast<size_t>(distance);
      }
    }
  }

  const MutableArray<Node>& nodes() const { return nodes_; }
  uint32_t exact_match() const { return exact_match_; }

 protected:
  MutableArray<Node> nodes_;
  uint32_t exact_match_ = 1;  // only whole words are found
};

template <class C, class V>
class BasicVocabTst : public OptimumTst<BasicTstNode<C>, V> {
 public:
  using Node = BasicTstNode<C>;
  static constexpr size_t kHeaderSize = 28;

  BasicVocabTst() = default;
  ~BasicVocabTst() override = default;

  // Views the tree of a "Dictionary/dict.tst" block in place. The node
  // array's own storage is released first. A header or node array that does
  // not lie inside the block, or a misaligned node array, is refused (logged)
  // and leaves the tree empty; a node count of 0 also leaves it empty.
  // Returns false only for a refused file.
  bool Load(const boost::shared_ptr<DataBlockElementBase>& element);

 private:
  boost::shared_ptr<DataBlockElementBase> element_;  // keeps the viewed bytes alive
};

extern template class BasicVocabTst<wchar_t, int>;

}  // namespace varnel

#endif  // HWR_SRC_HWR_SEARCH_VOCAB_TST_H

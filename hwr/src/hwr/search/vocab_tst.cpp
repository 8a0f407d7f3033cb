/*
 * Checks a tree file's header against the size of its block, then points the node array at the
 * block's own bytes. Since no node is copied, the block reference is kept beside the array for as
 * long as the view is in use.
 */
#include "hwr/src/hwr/search/vocab_tst.h"

#include <cstring>

#include "hwr/src/base/common/result.h"

namespace varnel {

namespace {

// Bytes are joined low first, so `p` needs no alignment. The copy keeps the bit pattern: four 0xFF
// bytes become -1, which Load refuses as an offset or count.
int32_t ReadInt32(const unsigned char* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  int32_t out = 0;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

}  // namespace

template <class C, class V>
bool BasicVocabTst<C, V>::Load(const boost::shared_ptr<DataBlockElementBase>& element) {
  if (!element || element->empty()) return true;  // no bytes: nothing to load
  // The old view goes before the block it points into. A refusal further down therefore leaves an
  // empty tree, not the previous dictionary.
  this->nodes_.DestroyAllocData();
  element_.reset();
  const size_t size = element->size();
  const auto* data = reinterpret_cast<const unsigned char*>(element->get());
  if (size < kHeaderSize) {
    VARNEL_LOG_ERROR("tree dictionary of %zu bytes has no header.\n", size);
    return false;
  }
  const int32_t offset = ReadInt32(data + 20);
  const int32_t count = ReadInt32(data + 24);
  if (count == 0) return true;
  // The node array must lie wholly inside the block.
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) > size ||
      static_cast<size_t>(count) > (size - static_cast<size_t>(offset)) / sizeof(Node)) {
    // Dividing the remaining room avoids an overflowing product: 100 bytes with offset 28 leave 72
    // / 8 = 9 nodes, so a count of 10 ends here.
    VARNEL_LOG_ERROR("tree dictionary nodes (offset %d, count %d) exceed its %zu bytes.\n",
                     offset, count, size);
    return false;
  }
  const unsigned char* nodes = data + offset;
  if (reinterpret_cast<uintptr_t>(nodes) % alignof(Node) != 0) {
    VARNEL_LOG_ERROR("tree dictionary nodes at offset %d are not aligned.\n", offset);
    return false;
  }
  element_ = element;
  // The nodes are read in place; the array does not own them.
  this->nodes_.Attach(reinterpret_cast<Node*>(const_cast<unsigned char*>(nodes)),
                      static_cast<size_t>(count));
  return true;
}

template class BasicVocabTst<wchar_t, int>;

}  // namespace varnel

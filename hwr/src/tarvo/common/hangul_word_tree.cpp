// A ternary search tree of 16-bit strings over one node pool: the Korean
// block segmentation remembers with it which strings a costly check accepted
// or refused.
#include <cstring>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {

// Stores 16-bit strings in a ternary search tree whose nodes come from one zeroed pool, allocated
// here and released as a whole by TST_Destroy. Each string's closing 0 is stored as a node too, so
// TST_Find accepts complete strings and not mere prefixes. The free count starts one below the
// pool size, which leaves at least one node unused.
TstTree* TST_Create(int16_t n) {
  if (n < 1) return nullptr;
  auto* tree = static_cast<TstTree*>(varnel::Memory::Allocate(sizeof(TstTree)));
  if (tree == nullptr) return nullptr;
  const size_t bytes = sizeof(TstNode) * static_cast<size_t>(n);
  auto* pool = static_cast<TstNode*>(varnel::Memory::Allocate(bytes));
  if (pool == nullptr) {
    varnel::Memory::Deallocate(tree);
    return nullptr;
  }
  std::memset(pool, 0, bytes);
  tree->nextFree = pool;
  tree->root = nullptr;
  tree->pool = pool;
  tree->full = 0;
  tree->freeCount = static_cast<int16_t>(n - 1);
  tree->capacity = n;
  return tree;
}

void TST_Destroy(TstTree* tree) {
  if (tree == nullptr) return;
  varnel::Memory::Deallocate(tree->pool);
  varnel::Memory::Deallocate(tree);
}

void TST_Insert(TstTree* tree, const uint16_t* s, int16_t len) {
  if (tree == nullptr || s == nullptr || tree->full != 0 || len < 0) return;
  // The count must be the string's own: new nodes are hung up to its 0.
  for (int i = 0; i < len; ++i) {
    if (s[i] == 0) return;
  }
  if (s[len] != 0) return;
  int r = len;
  TstNode** link = &tree->root;
  while (*link != nullptr) {
    TstNode* node = *link;
    if (*s < node->character) {
      link = &node->low;
    } else if (*s > node->character) {
      link = &node->high;
    } else if (*s == 0) {
      return;
    } else {
      ++s;
      --r;
      link = &node->equal;
    }
  }
  // The rest of the string needs r + 1 nodes: three characters left take four, so a free count of
  // 3 is refused. The check comes before any node is linked, so no partial string remains. Once
  // full is set, shorter strings are refused as well, while lookups go on working.
  if (tree->freeCount <= r) {
    tree->full = 1;
    return;
  }
  for (int k = 0; k <= r; ++k) {
    TstNode* node = tree->nextFree++;
    --tree->freeCount;
    node->character = s[k];
    node->low = nullptr;
    node->equal = nullptr;
    node->high = nullptr;
    *link = node;
    link = &node->equal;
  }
}

int TST_Find(const TstTree* tree, const uint16_t* s) {
  if (tree == nullptr || s == nullptr) return 0;
  const TstNode* node = tree->root;
  while (node != nullptr) {
    if (*s < node->character) {
      node = node->low;
    } else if (*s > node->character) {
      node = node->high;
    } else if (*s == 0) {
      return 1;
    } else {
      ++s;
      node = node->equal;
    }
  }
  return 0;
}

}  // namespace tarvo

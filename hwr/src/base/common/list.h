// varnel::List<T>: the engine's doubly linked list of heap-held elements.
//
// Every element lives in its own copy owned by its node; nodes are linked
// from `head` to a sentinel node `end` that holds no element. The first
// node's previous pointer is null. Nodes (and, for BuiltinBase element
// types, the element copies) come from Memory::Allocate. Sorting relinks
// nodes and never copies an element, so positions stay valid across a sort.
#ifndef HWR_SRC_BASE_COMMON_LIST_H
#define HWR_SRC_BASE_COMMON_LIST_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "hwr/src/base/common/iterator.h"
#include "hwr/src/base/port/memory.h"

namespace varnel {

template <class T>
class List : public BuiltinBase {
 public:
  class Node : public BuiltinBase {
   public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() override { delete element; }

    Node* previous = nullptr;  // null for the first node
    Node* next = nullptr;      // the sentinel after the last node
    T* element = nullptr;      // owned; null in the sentinel
  };

  // A position in a list: one node pointer. The sentinel's position is the
  // end; a default position holds no node at all.
  class IterList : public Iterator<BidirectionalIteratorTag, T, long, T*, T&>, public BuiltinBase {
   public:
    IterList() = default;
    explicit IterList(Node* node) : node_(node) {}
    IterList(const IterList&) = default;
    IterList& operator=(const IterList&) = default;
    ~IterList() override = default;

    T& operator*() const { return *node_->element; }
    T* operator->() const { return node_->element; }
    IterList& operator++() {
      node_ = node_->next;
      return *this;
    }
    IterList operator++(int) {
      IterList before(*this);
      node_ = node_->next;
      return before;
    }
    IterList& operator--() {
      node_ = node_->previous;
      return *this;
    }
    IterList operator--(int) {
      IterList before(*this);
      node_ = node_->previous;
      return before;
    }
    bool operator==(const IterList& other) const { return node_ == other.node_; }
    bool operator!=(const IterList& other) const { return node_ != other.node_; }

    // False for a default position (no node).
    bool HasNode() const { return node_ != nullptr; }
    Node* node() const { return node_; }

   private:
    Node* node_ = nullptr;
  };

  // An empty list: head = end = a new sentinel. Throws std::bad_alloc when
  // the sentinel cannot be allocated (after Memory::Allocate's report).
  List() { Init(); }

  // Deep copy: a new sentinel, then a copy of every element in order.
  List(const List& other) : List() {
    for (Node* n = other.head_; n != other.end_; n = n->next) {
      if (!PushBack(*n->element)) throw std::bad_alloc();
    }
  }

  List& operator=(const List& other) {
    if (this != &other) {
      List copy(other);
      Swap(copy);
    }
    return *this;
  }

  // Frees the nodes from head on, then the sentinel.
  ~List() override {
    for (uint64_t i = 0; i < size_; ++i) {
      Node* old = head_;
      head_ = head_->next;
      delete old;
    }
    delete end_;
  }

  // Appends a node holding a copy (or a move) of `element` just before the
  // sentinel. False, with the list unchanged, when memory runs out.
  bool PushBack(const T& element) { return Link(new T(element)); }
  bool PushBack(T&& element) { return Link(new T(std::move(element))); }
  // Appends an element constructed from `args`; null when memory runs out.
  template <class... Args>
  T* EmplaceBack(Args&&... args) {
    T* element = new T(std::forward<Args>(args)...);
    return Link(element) ? element : nullptr;
  }

  // Unlinks and destroys the node at `position` and returns the position that
  // followed it; the end position is returned unchanged.
  IterList Erase(IterList position) {
    Node* node = position.node();
    if (node == nullptr || node == end_) return position;
    Node* next = Unlink(node);
    delete node;
    return IterList(next);
  }

  // Moves the node at `position` of `from` (not its end) to the end of this
  // list without copying its element, and returns the position that followed
  // it in `from`. Positions of the moved element stay valid.
  IterList MoveBack(List& from, IterList position) {
    Node* node = position.node();
    if (node == nullptr || node == from.end_) return position;
    Node* next = from.Unlink(node);
    LinkNode(node);
    return IterList(next);
  }

  // Bottom-up merge sort with 64 bins. `before(a, b)` tells whether a goes
  // before b. Merging stops an element at the first element of the earlier run
  // that does not go strictly before it, so elements that compare equal end in
  // the reverse of their previous order (the searchers rely on this).
  template <class Predicate>
  void Sort(Predicate before) {
    if (size_ < 2) return;
    // Runs are null-terminated chains through `next`; previous links are
    // restored once at the end.
    end_->previous->next = nullptr;
    Node* bins[kBins] = {};
    int fill = 0;
    Node* rest = head_;
    while (rest != nullptr) {
      Node* carry = rest;
      rest = rest->next;
      carry->next = nullptr;
      int i = 0;
      while (i < fill && bins[i] != nullptr) {
        carry = Merge(bins[i], carry, before);  // bin i holds earlier elements
        bins[i] = nullptr;
        ++i;
      }
      if (i == kBins) --i;  // cannot happen below 2^64 elements
      bins[i] = carry;
      if (i == fill) ++fill;
    }
    for (int i = 1; i < fill; ++i) bins[i] = Merge(bins[i], bins[i - 1], before);
    Relink(bins[fill - 1]);
  }

  // Exchanges the contents of two lists (no element is touched).
  void Swap(List& other) noexcept {
    std::swap(head_, other.head_);
    std::swap(end_, other.end_);
    std::swap(size_, other.size_);
  }

  IterList begin() const { return IterList(head_); }
  IterList end() const { return IterList(end_); }
  uint64_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  T& Front() const { return *head_->element; }
  T& Back() const { return *end_->previous->element; }

 private:
  static constexpr int kBins = 64;

  void Init() {
    end_ = new Node;
    if (end_ == nullptr) throw std::bad_alloc();
    head_ = end_;
  }

  bool Link(T* element) {
    if (element == nullptr) return false;
    Node* node = new Node;
    if (node == nullptr) {
      delete element;
      return false;
    }
    node->element = element;
    LinkNode(node);
    return true;
  }

  // Links `node` just before the sentinel.
  void LinkNode(Node* node) {
    node->next = end_;
    node->previous = end_->previous;
    if (node->previous != nullptr) {
      node->previous->next = node;
    } else {
      head_ = node;
    }
    end_->previous = node;
    ++size_;
  }

  // Unlinks `node` (an element node of this list) and returns its successor.
  Node* Unlink(Node* node) {
    Node* next = node->next;
    if (node == head_) {
      head_ = next;
      if (next != end_) {
        next->previous = nullptr;
      } else {
        end_->previous = nullptr;
      }
    } else {
      node->previous->next = next;
      next->previous = node->previous;
    }
    --size_;
    return next;
  }

  // Merges run `later` into run `earlier`: each element of `later` is placed
  // before the first element of `earlier` that does not go before it.
  template <class Predicate>
  static Node* Merge(Node* earlier, Node* later, Predicate& before) {
    Node* first = nullptr;
    Node** tail = &first;
    while (earlier != nullptr && later != nullptr) {
      if (before(*earlier->element, *later->element)) {
        *tail = earlier;
        earlier = earlier->next;
      } else {
        *tail = later;
        later = later->next;
      }
      tail = &(*tail)->next;
    }
    *tail = earlier != nullptr ? earlier : later;
    return first;
  }

  // Makes the chain from `first` the list again, restoring previous links.
  void Relink(Node* first) {
    head_ = first;
    Node* previous = nullptr;
    Node* node = first;
    while (node != nullptr) {
      node->previous = previous;
      previous = node;
      if (node->next == nullptr) {
        node->next = end_;
        break;
      }
      node = node->next;
    }
    end_->previous = previous;
  }

  Node* head_ = nullptr;
  Node* end_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_LIST_H

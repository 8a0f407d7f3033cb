/*
 * Reads, checks, stores and evaluates a forest of decision trees. Both ways of filling it, from a
 * stream or from ready parts, go through one validity check before any member changes. Voting
 * relies on that check: it follows child links and indexes the vote counts without testing them
 * again. Both forms of prediction share the same vote and the same tie rule.
 */
#include "hwr/src/cursive/random_forest.h"

#include <cstring>
#include <new>
#include <string>

namespace varnel {
namespace hwr {
namespace {

constexpr char kMagic[] = "random_forest";
// Leaves out the terminating zero, so the stream starts with 13 bytes of text.
constexpr size_t kMagicSize = sizeof(kMagic) - 1;
constexpr uint32_t kFormatVersion = 1;

// Little-endian fixed-width fields.
bool ReadU32(std::istream& in, uint32_t* value) {
  unsigned char b[4];
  // A short read returns before *value is written.
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  *value = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  return true;
}

bool ReadI32(std::istream& in, int32_t* value) {
  uint32_t u = 0;
  if (!ReadU32(in, &u)) return false;
  *value = static_cast<int32_t>(u);
  return true;
}

bool ReadF32(std::istream& in, float* value) {
  uint32_t u = 0;
  if (!ReadU32(in, &u)) return false;
  // Copies the bit pattern, so a threshold survives saving and loading exactly.
  std::memcpy(value, &u, sizeof(u));
  return true;
}

void WriteU32(std::ostream& out, uint32_t value) {
  const char b[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                     static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
  out.write(b, 4);
}

void WriteF32(std::ostream& out, float value) {
  uint32_t u = 0;
  std::memcpy(&u, &value, sizeof(u));
  WriteU32(out, u);
}

}  // namespace

bool RandomForest::Valid(int32_t class_count, int32_t feature_count,
                         const std::vector<Tree>& trees) {
  if (class_count < 0 || class_count > kMaxClasses) return false;
  if (feature_count < 0 || feature_count > kMaxFeatures) return false;
  for (const Tree& tree : trees) {
    // Voting starts at node 0 without looking, so every tree needs at least one node.
    if (tree.empty()) return false;
    const int32_t n = static_cast<int32_t>(tree.size());
    for (int32_t i = 0; i < n; ++i) {
      const Node& node = tree[i];
      // Leaves are told apart first, since kLeaf is negative and would fail the feature range
      // below. Their child fields are not looked at.
      if (node.feature == kLeaf) {
        // Voting uses the label as an index into the counts. With class_count 0 no leaf can pass,
        // so such a forest can only have no trees.
        if (node.label < 0 || node.label >= class_count) return false;
        continue;
      }
      if (node.feature < 0 || node.feature >= feature_count) return false;
      // Children come after their parent: every walk ends at a leaf.
      if (node.left <= i || node.left >= n || node.right <= i || node.right >= n) return false;
    }
  }
  return true;
}

bool RandomForest::Assign(int32_t class_count, int32_t feature_count, std::vector<Tree> trees) {
  // Checked before the first assignment, so a refused forest leaves the present one intact.
  if (!Valid(class_count, feature_count, trees)) return false;
  class_count_ = class_count;
  feature_count_ = feature_count;
  trees_ = std::move(trees);
  return true;
}

bool RandomForest::Load(std::istream& in) {
  char magic[kMagicSize];
  if (!in.read(magic, kMagicSize) || std::memcmp(magic, kMagic, kMagicSize) != 0) return false;
  uint32_t version = 0;
  int32_t class_count = 0;
  int32_t feature_count = 0;
  uint32_t tree_count = 0;
  if (!ReadU32(in, &version) || version != kFormatVersion) return false;
  if (!ReadI32(in, &class_count) || !ReadI32(in, &feature_count)) return false;
  // The count is bounded before reserve uses it.
  if (!ReadU32(in, &tree_count) || tree_count > kMaxTrees) return false;
  try {
    // Trees are collected in a local vector; a failed read or allocation part way through never
    // touches the members.
    std::vector<Tree> trees;
    trees.reserve(tree_count);
    for (uint32_t t = 0; t < tree_count; ++t) {
      uint32_t node_count = 0;
      if (!ReadU32(in, &node_count) || node_count == 0 || node_count > kMaxNodes) return false;
      Tree tree;
      // Grown node by node: a short stream ends the read before a large
      // announced count is allocated.
      for (uint32_t i = 0; i < node_count; ++i) {
        Node node;
        if (!ReadI32(in, &node.feature) || !ReadF32(in, &node.threshold) ||
            !ReadI32(in, &node.left) || !ReadI32(in, &node.right) || !ReadI32(in, &node.label)) {
          return false;
        }
        tree.push_back(node);
      }
      trees.push_back(std::move(tree));
    }
    // The ranges of the class and feature counts, negative values included, are tested only here.
    // Bytes after the last node stay unread in the stream.
    return Assign(class_count, feature_count, std::move(trees));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool RandomForest::Save(std::ostream& out) const {
  out.write(kMagic, kMagicSize);
  WriteU32(out, kFormatVersion);
  WriteU32(out, static_cast<uint32_t>(class_count_));
  WriteU32(out, static_cast<uint32_t>(feature_count_));
  WriteU32(out, static_cast<uint32_t>(trees_.size()));
  for (const Tree& tree : trees_) {
    WriteU32(out, static_cast<uint32_t>(tree.size()));
    for (const Node& node : tree) {
      // kLeaf is written as its two's complement bits, FF FF FF FF, and ReadI32 turns them back
      // into -1.
      WriteU32(out, static_cast<uint32_t>(node.feature));
      WriteF32(out, node.threshold);
      WriteU32(out, static_cast<uint32_t>(node.left));
      WriteU32(out, static_cast<uint32_t>(node.right));
      WriteU32(out, static_cast<uint32_t>(node.label));
    }
  }
  // A failed write leaves the stream in a failed state that later writes do not clear, so one test
  // at the end covers them all.
  return static_cast<bool>(out);
}

void RandomForest::Vote(const std::vector<float>& features, std::vector<uint32_t>* votes) const {
  votes->assign(static_cast<size_t>(class_count_), 0);
  for (const Tree& tree : trees_) {
    size_t i = 0;
    // Each step moves to a higher index, as the validity check demands, so the walk has to end at
    // a leaf.
    while (tree[i].feature != kLeaf) {
      const size_t f = static_cast<size_t>(tree[i].feature);
      const float value = f < features.size() ? features[f] : 0.0f;
      // A value equal to the threshold goes right, and so does NaN, for which the comparison is
      // false. A missing feature, read as 0, goes left under a threshold of 0.1.
      i = static_cast<size_t>(value < tree[i].threshold ? tree[i].left : tree[i].right);
    }
    ++(*votes)[static_cast<size_t>(tree[i].label)];
  }
}

namespace {

// The class with the most votes, the lowest on ties.
int MostVoted(const std::vector<uint32_t>& votes) {
  size_t best = 0;
  for (size_t label = 1; label < votes.size(); ++label) {
    // The strict comparison keeps the lower label: votes 2, 3, 3 give 1. An empty vector would
    // give 0, which is why callers deal with a forest without classes first.
    if (votes[label] > votes[best]) best = label;
  }
  return static_cast<int>(best);
}

}  // namespace

int RandomForest::Predict(const std::vector<float>& features) const {
  if (class_count_ <= 0) return kNoClass;
  std::vector<uint32_t> votes;
  Vote(features, &votes);
  return MostVoted(votes);
}

int RandomForest::Predict(const std::vector<float>& features, std::vector<float>* shares) const {
  shares->clear();
  if (class_count_ <= 0) return kNoClass;
  std::vector<uint32_t> votes;
  Vote(features, &votes);
  shares->resize(votes.size(), 0.0f);
  const size_t total = trees_.size();
  // With classes but no trees, the shares stay 0 and the answer is class 0. Otherwise they add up
  // to 1 apart from rounding: votes 1 and 3 from four trees give 0.25 and 0.75.
  if (total != 0) {
    for (size_t k = 0; k < votes.size(); ++k) {
      (*shares)[k] = static_cast<float>(votes[k]) / static_cast<float>(total);
    }
  }
  return MostVoted(votes);
}

}  // namespace hwr
}  // namespace varnel

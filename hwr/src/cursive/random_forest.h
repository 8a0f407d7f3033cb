// Random-forest classifier: trees of threshold tests on a feature vector
// whose leaves name a class label; the forest answers the label most trees
// vote for. The stream format is described in docs/random_forest_format.md.
#ifndef HWR_SRC_CURSIVE_RANDOM_FOREST_H
#define HWR_SRC_CURSIVE_RANDOM_FOREST_H

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace varnel {
namespace hwr {

class RandomForest {
 public:
  // One node. An inner node sends a feature vector to `left` when
  // features[feature] < threshold and to `right` otherwise; a leaf
  // (feature == kLeaf) votes for `label`.
  struct Node {
    int32_t feature = kLeaf;
    float threshold = 0.0f;
    int32_t left = 0;
    int32_t right = 0;
    int32_t label = 0;
  };
  using Tree = std::vector<Node>;  // node 0 is the root

  static constexpr int32_t kLeaf = -1;
  // Answer of Predict for a forest without classes.
  static constexpr int kNoClass = -10;
  // Bounds on what a stream may ask for, so that a corrupt stream cannot make
  // the reader allocate without limit.
  static constexpr uint32_t kMaxTrees = 1u << 16;
  static constexpr uint32_t kMaxNodes = 1u << 20;
  static constexpr int32_t kMaxClasses = 1 << 16;
  static constexpr int32_t kMaxFeatures = 1 << 20;

  RandomForest() = default;

  // Reads a forest; false, with this forest unchanged, when the stream is
  // not a well-formed forest.
  bool Load(std::istream& in);
  // Writes the forest in the form Load reads.
  bool Save(std::ostream& out) const;
  // The label with the most votes (the lowest on ties); kNoClass for a forest
  // without classes. A feature index past the vector reads as 0.
  int Predict(const std::vector<float>& features) const;
  // The same vote, also giving each class's share of the votes (one value per
  // class; empty for a forest without classes). Returns the class with the
  // largest share, the first on ties.
  int Predict(const std::vector<float>& features, std::vector<float>* shares) const;

  // Builds a forest from its parts; false when a tree is malformed.
  bool Assign(int32_t class_count, int32_t feature_count, std::vector<Tree> trees);

  int32_t class_count() const { return class_count_; }
  int32_t feature_count() const { return feature_count_; }
  const std::vector<Tree>& trees() const { return trees_; }

 private:
  // Counts the trees' votes per class into `votes` (sized class_count_).
  void Vote(const std::vector<float>& features, std::vector<uint32_t>* votes) const;
  static bool Valid(int32_t class_count, int32_t feature_count, const std::vector<Tree>& trees);

  int32_t class_count_ = 0;
  int32_t feature_count_ = 0;
  std::vector<Tree> trees_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_RANDOM_FOREST_H

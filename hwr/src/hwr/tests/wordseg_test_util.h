// Test support for word extraction: tiny random forests and networks over
// the gap features, written with the project's own writers or formats, and a
// resource map made of in-memory entries.
#ifndef HWR_SRC_HWR_TESTS_WORDSEG_TEST_UTIL_H
#define HWR_SRC_HWR_TESTS_WORDSEG_TEST_UTIL_H

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/base/common/accessor.h"
#include "hwr/src/base/common/data_block.h"
#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/dnn/dnn_format.h"

namespace varnel::hwr::testing {

// A block holding `bytes`.
inline boost::shared_ptr<DataBlock> MakeBlock(const std::string& bytes) {
  auto block = boost::make_shared<MemoryDataBlock>();
  boost::shared_ptr<DataBlockElementBase> element = *block;
  element->resize(bytes.size());
  if (!bytes.empty()) std::memcpy(element->get(), bytes.data(), bytes.size());
  return block;
}

inline boost::shared_ptr<DataBlockMap> MakeResources(
    const std::map<std::string, std::string>& entries) {
  auto map = boost::make_shared<DataBlockMap>();
  for (const auto& [name, bytes] : entries) (*map)[name] = MakeBlock(bytes);
  return map;
}

// One tree voting for class 1 when features[feature] > threshold, else 0.
inline RandomForest::Tree StepTree(int32_t feature, float threshold) {
  RandomForest::Tree tree(3);
  tree[0].feature = feature;
  tree[0].threshold = threshold;
  tree[0].left = 1;
  tree[0].right = 2;
  tree[1].label = 0;
  tree[2].label = 1;
  return tree;
}

// One tree that always votes `label`.
inline RandomForest::Tree LeafTree(int32_t label) {
  RandomForest::Tree tree(1);
  tree[0].label = label;
  return tree;
}

// A two-class forest of `count` copies of each given tree kind, as stored.
struct TreeCount {
  RandomForest::Tree tree;
  int count;
};
inline std::string ForestBytes(const std::vector<TreeCount>& kinds, int32_t feature_count = 52) {
  std::vector<RandomForest::Tree> trees;
  for (const TreeCount& kind : kinds) {
    for (int i = 0; i < kind.count; ++i) trees.push_back(kind.tree);
  }
  RandomForest forest;
  if (!forest.Assign(2, feature_count, trees)) return std::string();
  std::ostringstream out;
  forest.Save(out);
  return out.str();
}

inline void PutU32(std::string* out, uint32_t v) {
  out->append(reinterpret_cast<const char*>(&v), sizeof(v));
}
inline void PutF32(std::string* out, float v) {
  out->append(reinterpret_cast<const char*>(&v), sizeof(v));
}

// A network file (layout 2, float) with an affine layer of `input_dim`
// inputs and two outputs, output j = sum_k x[k] * w[j][k] + b[j], followed
// by an identity affine layer 2 -> 2 (the runtime takes two layers at
// least). No activation, so that a test sets the class-1 output exactly.
// The normalisation is the identity (mean 0, scale 1).
inline std::string AffineNetworkBytes(uint32_t input_dim, const std::vector<float>& w0,
                                      const std::vector<float>& w1, float b0, float b1) {
  std::string out("DNSIG100", 8);
  PutU32(&out, 2);  // layout
  PutU32(&out, 0);
  char name[20] = {'f', 'l', 'o', 'a', 't'};
  out.append(name, sizeof(name));
  PutU32(&out, input_dim);
  for (uint32_t k = 0; k < input_dim; ++k) PutF32(&out, 0.0f);
  PutU32(&out, input_dim);
  for (uint32_t k = 0; k < input_dim; ++k) PutF32(&out, 1.0f);
  PutU32(&out, input_dim);
  PutU32(&out, 2);  // two records
  varnel::dnn::DnnLayerRecord record;
  record.type = varnel::dnn::kDnnLayerFeedForward;
  record.output_size = 2;
  out.append(reinterpret_cast<const char*>(&record), sizeof(record));
  out.append(reinterpret_cast<const char*>(&record), sizeof(record));
  PutU32(&out, 2);  // labels
  for (char16_t label : {u'0', u'1'}) {
    PutU32(&out, 1);
    out.append(reinterpret_cast<const char*>(&label), sizeof(label));
  }
  PutU32(&out, 2 * input_dim + 2 + 6);
  for (float v : w0) PutF32(&out, v);
  for (float v : w1) PutF32(&out, v);
  PutF32(&out, b0);
  PutF32(&out, b1);
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) PutF32(&out, v);
  return out;
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_WORDSEG_TEST_UTIL_H

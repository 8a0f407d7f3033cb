// A resource package that names "MultiRecognizer" with two cursive
// sub-recognizers (Con features, two small BLSTM networks over the classes
// space, a to e and the blank, written with the DNN tests' model writer), the random-forest word extractor and a small
// language model, for tests that run whole lines through every stage. The
// networks are untrained: the tests check the road, not the readings.
//
// Users link hwr/src/dnn/tests/dnn_test_support.cpp.
#ifndef HWR_SRC_HWR_TESTS_MULTI_PACKAGE_H
#define HWR_SRC_HWR_TESTS_MULTI_PACKAGE_H

#include <boost/make_shared.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/features/feature_param.h"
#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/cursive/tests/recognizer_test_util.h"
#include "hwr/src/lm/lm_format.h"

namespace varnel::hwr::multi_testing {

constexpr char kMultiPackageIni[] =
    "aligner=whitespace_alignment\n"
    "combiner=simplefusion_combiner\n"
    "libcursive=cursive_a.ini,cursive_b.ini\n"
    "word_segmenter=ws.ini\n";

// The width of the Con feature frames of "extractor = conn".
inline uint32_t MultiPackageFrameWidth() {
  MemoryDataBlock block;
  const std::string text = "extractor = conn\n";
  boost::shared_ptr<DataBlockElementBase> element = block;
  element->resize(text.size());
  std::memcpy(element->get(), text.data(), text.size());
  FeatureParam param;
  param.Read(block);
  cursive::ConFeatureExtractor extractor(param);
  TraceBase<Point> word;
  for (int s = 0; s < 3; ++s) {
    for (int i = 0; i < 30; ++i) word.PushBack(Point{s * 80 + 2 * i, 100 + (i * 8) % 80, 0});
    word.PushBack(Point{TraceBase<Point>::kAttribMark, 1, 0});
  }
  std::vector<std::vector<float>> frames;
  cursive::FeatureInfo info;
  if (extractor.Extract(word, &frames, &info) != kSuccess || frames.empty()) return 1;
  return static_cast<uint32_t>(frames[0].size());
}

// A forest whose every vote is a word break: each stroke block of a line
// is a word.
inline std::string MultiPackageWordForest() {
  std::vector<RandomForest::Tree> trees(3, RandomForest::Tree(1));
  for (RandomForest::Tree& tree : trees) tree[0].label = 1;
  RandomForest forest;
  if (!forest.Assign(2, 52, trees)) return std::string();
  std::ostringstream out;
  forest.Save(out);
  return out.str();
}

// Every entry of the package, by entry path.
inline std::map<std::string, std::string> MultiPackageEntries() {
  const uint32_t width = MultiPackageFrameWidth();
  std::map<std::string, std::string> entries;
  entries["MultiRecognizer/multi.ini"] = kMultiPackageIni;
  entries["MultiRecognizer/cursive_a.ini"] = "feature = feature.ini\ndnn_path = model_a.dnn\n";
  entries["MultiRecognizer/cursive_b.ini"] = "feature = feature.ini\ndnn_path = model_b.dnn\n";
  entries["MultiRecognizer/feature.ini"] = "extractor = conn\n";
  const std::vector<std::u16string> labels = cursive::testing::RecLabels();
  entries["MultiRecognizer/model_a.dnn"] = cursive::testing::RecModelBytes(width, labels, 3);
  entries["MultiRecognizer/model_b.dnn"] = cursive::testing::RecModelBytes(width, labels, 5);
  entries["MultiRecognizer/ws.ini"] = "binary=word_seg.bin\n";
  entries["MultiRecognizer/word_seg.bin"] = MultiPackageWordForest();
  hwrlm::ModelSource source;
  source.unigrams = {{L"<s>", -9.0f, -0.5f}, {L"</s>", -2.0f, 0.0f}, {L"a", -2.0f, -0.5f},
                     {L"bad", -3.0f, -0.5f}, {L"cab", -3.0f, -0.5f}, {L"dead", -3.0f, -0.5f},
                     {L"bead", -3.5f, -0.5f}, {L"ace", -3.5f, -0.5f}};
  source.bigrams = {{L"<s>", L"a", -0.5f}, {L"a", L"bad", -0.7f}, {L"bad", L"cab", -0.3f},
                    {L"cab", L"</s>", -0.2f}};
  source.begin_word = L"<s>";
  source.end_word = L"</s>";
  source.unknown = -12.0f;
  std::string dictionary;
  std::string model;
  if (hwrlm::WriteModelFiles(source, &dictionary, &model)) {
    entries["HwrlmSearcher/word.dict"] = dictionary;
    entries["HwrlmSearcher/word.hlm"] = model;
  }
  return entries;
}

// The entries as a resource map.
inline boost::shared_ptr<DataBlockMap> MultiPackageResources() {
  auto map = boost::make_shared<DataBlockMap>();
  for (const auto& [name, bytes] : MultiPackageEntries()) {
    auto block = boost::make_shared<MemoryDataBlock>();
    boost::shared_ptr<DataBlockElementBase> element = *block;
    element->resize(bytes.size());
    if (!bytes.empty()) std::memcpy(element->get(), bytes.data(), bytes.size());
    (*map)[name] = block;
  }
  return map;
}

// Writes the package as the directory `dir` (a "manifest.json" naming the
// line segmenter and "MultiRecognizer", and the entries as files). False
// when a file cannot be written.
inline bool WriteMultiPackage(const std::string& dir,
                              const std::string& line_segmenter = "BasicLineSegmenter") {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(dir, error);
  std::map<std::string, std::string> files = MultiPackageEntries();
  files["manifest.json"] = "{\"Version\": \"1.9.6\", \"LineSegmenter\": [{\"Module\": \"" +
                           line_segmenter + "\"}], \"Recognizer\": [{\"Module\": \"MultiRecognizer\"}]}";
  for (const auto& [name, bytes] : files) {
    const fs::path path = fs::path(dir) / name;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace varnel::hwr::multi_testing

#endif  // HWR_SRC_HWR_TESTS_MULTI_PACKAGE_H

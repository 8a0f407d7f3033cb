// The trained cursive package of the tests (a BLSTM character network over
// the Con extractor's frames, trained on UNIPEN contributors other than the
// ones in the engine's UNIPEN sample):
//   - the exported file loads in the runtime and reproduces the training
//     framework's class probabilities, on frames that the engine's extractor
//     computes again from the same ink;
//   - on ink of writers the network never saw, a forward pass and a best-path
//     CTC decode reach the character accuracy floors on isolated digits and
//     lower-case letters, with the other classes filtered out the way the
//     recognizer's output class filter does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/cursive/cursive_configuration.h"
#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/cursive/features/feature_param.h"
#include "hwr/src/cursive/main/man_recognizer.h"
#include "hwr/src/cursive/tests/recognizer_test_util.h"
#include "hwr/src/dnn/dnn.h"
#include "hwr/src/dnn/tensor.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/hwr/word_extractor/ws_feature_extractor.h"
#include "hwr/src/lm/lm_format.h"

namespace varnel::hwr::cursive {
namespace cursive_model_test {
namespace {

using Frames = std::vector<std::vector<float>>;

std::string Normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

const std::string kHwrData = Normal(std::string(INKORA_TEST_DATA_DIR) + "/../../../hwr/tests/data");
const std::string kPackage = kHwrData + "/cursive/en_US.hdb/MultiRecognizer";
const std::string kUnipen = kHwrData + "/unipen";

// The package's network and extractor, loaded once.
struct Model {
  dnn::Dnn network;
  std::unique_ptr<ConFeatureExtractor> extractor;
  bool loaded = false;
};

Model& Package() {
  static Model model;
  static bool tried = false;
  if (!tried) {
    tried = true;
    FeatureParam param;
    std::ifstream in(kPackage + "/model.dnn", std::ios::binary);
    if (param.Read(kPackage + "/feature.ini") && param.type == FeatureParam::kConn && in &&
        model.network.Build(in) == kSuccess) {
      model.extractor = std::make_unique<ConFeatureExtractor>(param);
      model.loaded = true;
    }
  }
  return model;
}

// One forward pass; the class probabilities, frames x classes.
std::vector<std::vector<float>> Forward(dnn::Dnn& network, const Frames& frames) {
  MatrixBase<std::vector<float>, 3> x;
  x.dims[0] = 1;
  x.dims[1] = frames.size();
  x.dims[2] = frames.empty() ? 0 : frames[0].size();
  for (const auto& f : frames) x.data.insert(x.data.end(), f.begin(), f.end());
  std::vector<int> lengths{static_cast<int>(frames.size())};
  dnn::DnnLengthView lens;
  lens.begin = lengths.data();
  lens.end = lengths.data() + 1;
  lens.dims[0] = 1;
  std::vector<std::vector<float>> out;
  if (network.Forward(dnn::MakeView(x), lens, true) != kSuccess) return out;
  const auto& y = network.output();
  const size_t classes = y.dims[2];
  for (size_t t = 0; t < y.dims[1]; ++t) {
    out.emplace_back();
    for (size_t c = 0; c < classes; ++c) out.back().push_back(y.data[t * classes + c].value);
  }
  network.Clear();
  return out;
}

// Best path: the most likely class of every frame, repeats merged, blanks
// (the last class) dropped.
std::string BestPath(const std::vector<std::vector<float>>& probs,
                     const std::vector<std::wstring>& labels) {
  std::string text;
  size_t previous = SIZE_MAX;
  for (const auto& frame : probs) {
    const size_t best =
        static_cast<size_t>(std::max_element(frame.begin(), frame.end()) - frame.begin());
    if (best != previous && best + 1 != frame.size()) {
      for (wchar_t ch : labels[best]) text.push_back(static_cast<char>(ch));
    }
    previous = best;
  }
  return text;
}

std::vector<std::string> DataFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kUnipen + "/" + folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat") {
      files.push_back(std::filesystem::relative(entry.path(), kUnipen).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

uint32_t GetU32(std::ifstream& in) {
  unsigned char b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

std::vector<float> GetFloats(std::ifstream& in, size_t count) {
  std::vector<float> v(count);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(count * sizeof(float)));
  return v;
}

TEST(CursiveModelTest, PackageLoads) {
  Model& model = Package();
  ASSERT_TRUE(model.loaded);
  const auto& labels = model.network.labels();
  ASSERT_GE(labels.size(), 38u);
  // The space is a class of its own; the blank is the last class.
  EXPECT_NE(std::find(labels.begin(), labels.end(), std::wstring(L" ")), labels.end());
  for (const wchar_t* text : {L"0", L"9", L"a", L"z"}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), std::wstring(text)), labels.end()) << text;
  }
  EXPECT_EQ(model.network.model_info().input_dimension, 23u);
}

// The training script's class probabilities for a few held-out samples,
// with the frames it trained on: the engine's extractor gives the same
// frames again, and the runtime the same probabilities.
TEST(CursiveModelTest, RuntimeReproducesTheTrainingFramework) {
  Model& model = Package();
  ASSERT_TRUE(model.loaded);
  std::ifstream in(kHwrData + "/cursive/reference.bin", std::ios::binary);
  ASSERT_TRUE(in);
  const uint32_t count = GetU32(in);
  ASSERT_GE(count, 1u);
  for (uint32_t n = 0; n < count; ++n) {
    std::string file(GetU32(in), '\0');
    in.read(file.data(), static_cast<std::streamsize>(file.size()));
    const uint32_t frames = GetU32(in), width = GetU32(in);
    const std::vector<float> x = GetFloats(in, size_t{frames} * width);
    const uint32_t classes = GetU32(in);
    const std::vector<float> expected = GetFloats(in, size_t{frames} * classes);
    ASSERT_TRUE(in) << "reference file ends early";

    // The frames are those of one of the file's samples.
    std::vector<hwr::testing::UnipenSample> samples;
    std::string error;
    ASSERT_TRUE(hwr::testing::UnipenReader(kUnipen).Read(file, &samples, &error)) << error;
    bool found = false;
    for (const auto& sample : samples) {
      Frames f;
      if (model.extractor->Extract(sample.trace, &f, nullptr) != kSuccess) continue;
      if (f.size() != frames || f[0].size() != width) continue;
      bool same = true;
      for (size_t t = 0; t < frames && same; ++t) {
        for (size_t k = 0; k < width && same; ++k) {
          same = std::fabs(f[t][k] - x[t * width + k]) <= 1e-5f * (1.0f + std::fabs(f[t][k]));
        }
      }
      found |= same;
    }
    EXPECT_TRUE(found) << file << ": no sample gives the training frames";

    Frames input(frames);
    for (size_t t = 0; t < frames; ++t) input[t].assign(&x[t * width], &x[t * width] + width);
    const auto got = Forward(model.network, input);
    ASSERT_EQ(got.size(), frames);
    ASSERT_EQ(got[0].size(), classes);
    double worst = 0.0;
    for (size_t t = 0; t < frames; ++t) {
      for (size_t c = 0; c < classes; ++c) {
        worst = std::max(worst, std::fabs(double(got[t][c]) - expected[t * classes + c]));
      }
    }
    EXPECT_LT(worst, 1e-4) << file;
  }
}

struct Accuracy {
  size_t available = 0;  // samples of the folder; `samples` were read (fewer under the emulator)
  size_t samples = 0;
  size_t correct = 0;
  std::map<std::string, std::map<std::string, int>> confusion;  // label -> decoded -> count
  double rate() const { return samples ? double(correct) / samples : 0.0; }
};

// Character accuracy of the isolated characters of `folder` with only the
// classes of `allowed` (and the blank) left open; under the emulator of
// every `step`-th character.
Accuracy Measure(const std::string& folder, const std::string& allowed, size_t step) {
  Model& model = Package();
  dnn::Dnn& network = model.network;
  const auto& labels = network.labels();
  std::vector<int> filtered;
  for (size_t c = 0; c + 1 < labels.size(); ++c) {
    if (labels[c].size() != 1 || allowed.find(static_cast<char>(labels[c][0])) == std::string::npos)
      filtered.push_back(static_cast<int>(c));
  }
  // The filter wraps the last layer for good: a fresh network per measure.
  dnn::Dnn own;
  std::ifstream in(kPackage + "/model.dnn", std::ios::binary);
  Accuracy acc;
  if (own.Build(in) != kSuccess || !own.SetClassFilter(filtered)) return acc;
  hwr::testing::UnipenReader reader(kUnipen);
  std::vector<hwr::testing::UnipenSample> samples;
  for (const std::string& file : DataFiles(folder)) {
    std::vector<hwr::testing::UnipenSample> read;
    std::string error;
    if (!reader.Read(file, &read, &error)) {
      ADD_FAILURE() << error;
      continue;
    }
    for (auto& sample : read) {
      if (sample.level == "CHARACTER" && sample.label.size() == 1) {
        samples.push_back(std::move(sample));
      }
    }
  }
  acc.available = samples.size();
  for (const auto& sample : hwr::testing::WorkloadSamples(std::move(samples), step)) {
    Frames frames;
    std::string text;
    if (model.extractor->Extract(sample.trace, &frames, nullptr) == kSuccess && !frames.empty()) {
      text = BestPath(Forward(own, frames), labels);
    }
    ++acc.samples;
    if (text == sample.label) {
      ++acc.correct;
    } else {
      ++acc.confusion[sample.label][text.empty() ? "(none)" : text];
    }
  }
  return acc;
}

void PrintWorst(const char* name, const Accuracy& acc, std::map<std::string, int> totals) {
  std::printf("%s: %zu of %zu right (%.1f%%)\n", name, acc.correct, acc.samples,
              100.0 * acc.rate());
  std::vector<std::pair<int, std::string>> errors;
  for (const auto& [label, wrong] : acc.confusion) {
    int n = 0;
    for (const auto& [text, count] : wrong) n += count;
    errors.emplace_back(n, label);
  }
  std::sort(errors.rbegin(), errors.rend());
  for (size_t i = 0; i < errors.size() && i < 5; ++i) {
    const std::string& label = errors[i].second;
    std::printf("  '%s' wrong %d of %d:", label.c_str(), errors[i].first, totals[label]);
    for (const auto& [text, count] : acc.confusion.at(label))
      std::printf(" '%s' x%d", text.c_str(), count);
    std::printf("\n");
  }
}

std::map<std::string, int> Totals(const std::string& folder) {
  std::map<std::string, int> totals;
  hwr::testing::UnipenReader reader(kUnipen);
  for (const std::string& file : DataFiles(folder)) {
    std::vector<hwr::testing::UnipenSample> samples;
    std::string error;
    if (!reader.Read(file, &samples, &error)) continue;
    for (const auto& s : samples) {
      if (s.level == "CHARACTER" && s.label.size() == 1) ++totals[s.label];
    }
  }
  return totals;
}

// Floors a few points under what the package reaches (see the package's
// README): a regression of the extractor, the runtime or the package shows.
// Under the emulator every `step`-th character is read.
struct Floor {
  const char* name;
  const char* folder;
  const char* classes;
  double floor;
  size_t step;
};

TEST(CursiveModelTest, HeldOutWritersReachTheAccuracyFloors) {
  ASSERT_TRUE(Package().loaded);
  const Floor floors[] = {
      {"digits (1a)", "data/1a", "0123456789", 0.92, 2},
      {"lower-case letters (1c)", "data/1c", "abcdefghijklmnopqrstuvwxyz", 0.84, 3},
  };
  for (const Floor& f : floors) {
    const Accuracy acc = Measure(f.folder, f.classes, f.step);
    ASSERT_GE(acc.available, 50u) << f.name;
    PrintWorst(f.name, acc, Totals(f.folder));
    EXPECT_GE(acc.rate(), f.floor) << f.name;
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The package's recognizer module alone: its first candidate on the
// held-out isolated characters, with the setting's class filter and the
// configuration's lexicon searcher; under the emulator on every `step`-th
// character.
double ModuleAccuracy(const std::string& folder, int option_bits, size_t step) {
  testing::RecPackage package;
  for (const char* name : {"cursive.ini", "feature.ini", "model.dnn", "word.dict", "word.hlm"}) {
    package.Put(std::string("MultiRecognizer/") + name, ReadFile(kPackage + "/" + name));
  }
  ManRecognizer recognizer;
  if (recognizer.Initialize(testing::RecSetting(option_bits), package.data(),
                            "MultiRecognizer/cursive.ini") != kSuccess) {
    return 0.0;
  }
  hwr::testing::UnipenReader reader(kUnipen);
  std::vector<hwr::testing::UnipenSample> characters;
  for (const std::string& file : DataFiles(folder)) {
    std::vector<hwr::testing::UnipenSample> read;
    std::string error;
    if (!reader.Read(file, &read, &error)) continue;
    for (auto& sample : read) {
      if (sample.level == "CHARACTER" && sample.label.size() == 1) {
        characters.push_back(std::move(sample));
      }
    }
  }
  size_t samples = 0, right = 0;
  for (const auto& sample : hwr::testing::WorkloadSamples(std::move(characters), step)) {
    ++samples;
    LineLattice lattice;
    if (recognizer.Run(&sample.trace, nullptr, &lattice) != kSuccess || lattice.empty() ||
        lattice[0].Dimension() == 0) {
      continue;
    }
    const RecoBlock& block = lattice[0].At(0, lattice[0].Dimension() - 1);
    if (!block.candidates.empty() &&
        block.candidates[0].text == std::wstring(1, static_cast<wchar_t>(sample.label[0]))) {
      ++right;
    }
  }
  const double rate = samples ? double(right) / samples : 0.0;
  std::printf("%s through the recognizer module: %zu of %zu right (%.1f%%)\n", folder.c_str(),
              right, samples, 100.0 * rate);
  return rate;
}

TEST(CursivePackageTest, RecognizerModuleReachesTheFloors) {
  EXPECT_GE(ModuleAccuracy("data/1a", 0x20, 2), 0.92);
  EXPECT_GE(ModuleAccuracy("data/1c", 0x2, 3), 0.84);
}

// The recognizer's configuration names the feature configuration, the
// network and the lexicon searcher's language model of the package, all
// beside it.
TEST(CursivePackageTest, ConfigurationNamesThePackageFiles) {
  CursiveConfiguration config;
  ASSERT_TRUE(config.Read(FileDataBlock(kPackage + "/cursive.ini")));
  const auto& options = config.options();
  ASSERT_EQ(options.count("feature"), 1u);
  ASSERT_EQ(options.count("dnn_path"), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(kPackage + "/" + options.at("feature")));
  EXPECT_TRUE(std::filesystem::is_regular_file(kPackage + "/" + options.at("dnn_path")));
  ASSERT_EQ(options.count("language_model"), 1u);
  EXPECT_EQ(options.count("searchers") ? options.at("searchers") : "", "lm");
  for (const char* extension : {".dict", ".hlm"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(kPackage + "/" +
                                                 options.at("language_model") + extension));
  }
}

// The word extractor's forest reads and scores the gaps of a held-out line:
// it takes the 52 gap values and answers with its two classes.
TEST(CursivePackageTest, WordGapForestScoresRealGaps) {
  std::ifstream in(kPackage + "/word_seg_rf.bin", std::ios::binary);
  RandomForest forest;
  ASSERT_TRUE(forest.Load(in));
  std::vector<hwr::testing::UnipenSample> samples;
  std::string error;
  ASSERT_TRUE(hwr::testing::UnipenReader(kUnipen).Read(DataFiles("data/8/apc").front(), &samples,
                                                       &error))
      << error;
  ASSERT_FALSE(samples.empty());
  WsFeatureExtractor gaps;
  gaps.SetOption(0x1111);
  std::vector<std::vector<float>> features;
  std::vector<StrokeGroup> groups;
  ASSERT_EQ(gaps.Run(samples[0].trace, &features, &groups), kSuccess);
  ASSERT_FALSE(features.empty());
  int breaks = 0;
  for (const auto& f : features) {
    ASSERT_EQ(f.size(), kWsGapFeatureCountWithStatistics);
    std::vector<float> shares;
    const int label = forest.Predict(f, &shares);
    ASSERT_TRUE(label == 0 || label == 1);
    ASSERT_EQ(shares.size(), 2u);
    breaks += label;
  }
  std::printf("line \"%s\": %zu gaps, %d voted word gaps\n", samples[0].label.c_str(),
              features.size(), breaks);
}

// The language model opens in the engine's reader and prefers word pairs
// seen in the training text.
TEST(CursivePackageTest, LanguageModelOpens) {
  const std::string dict = ReadFile(kHwrData + "/cursive/en_US.hdb/HwrlmSearcher/word.dict");
  const std::string model = ReadFile(kHwrData + "/cursive/en_US.hdb/HwrlmSearcher/word.hlm");
  hwrlm::WordDictionary words;
  hwrlm::BigramModel bigrams;
  ASSERT_TRUE(words.Open(dict.data(), static_cast<uint32_t>(dict.size())));
  ASSERT_TRUE(bigrams.Open(model.data(), static_cast<uint32_t>(model.size())));
  EXPECT_EQ(bigrams.vocabulary(), words.size());
  ASSERT_NE(bigrams.begin_word(), hwrlm::kNoWord);
  ASSERT_NE(bigrams.end_word(), hwrlm::kNoWord);
  const uint32_t the = words.Find(L"the", 3);
  ASSERT_NE(the, hwrlm::kNoWord);
  EXPECT_EQ(words.Find(L"zzzq", 4), hwrlm::kNoWord);
  // After the sentence start, a seen first word beats the unknown word.
  EXPECT_GT(bigrams.LogProb(bigrams.begin_word(), the), bigrams.unknown());
}

}  // namespace
}  // namespace cursive_model_test
}  // namespace varnel::hwr::cursive

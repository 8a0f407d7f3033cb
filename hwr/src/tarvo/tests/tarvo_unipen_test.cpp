// Isolated UNIPEN characters of a contributor whose ink did not build the
// template model, recognised through the Tarvo module: by the entry layer,
// through a text recognizer built from a package, and through the function
// interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace {

using tarvo::testing::Engine;
using varnel::hwr::testing::UnipenReader;
using varnel::hwr::testing::UnipenSample;

std::vector<UnipenSample> ReadCategory(const std::string& category) {
  std::vector<UnipenSample> samples;
  UnipenReader reader(INKORA_UNIPEN_DIR);
  for (const char* name : {"apb02/app0237.dat", "apb05/app0562.dat", "apb08/app0802.dat",
                           "apb08/app0875.dat", "apb14/app1425.dat", "apb15/app1564.dat",
                           "apb17/app1795.dat", "apb22/app2205.dat", "apb23/app2353.dat",
                           "apb32/app3258.dat", "apb38/app3802.dat", "apb40/app4052.dat"}) {
    std::string error;
    EXPECT_TRUE(reader.Read("data/" + category + "/apb/" + name, &samples, &error)) << error;
  }
  return samples;
}

struct Accuracy {
  int total = 0;
  int top1 = 0;
  int top5 = 0;
};

Accuracy Measure(Engine* engine, int options, const std::vector<UnipenSample>& samples) {
  engine->Configure(options);
  Accuracy a;
  for (auto sample : samples) {
    if (sample.label.size() != 1) continue;
    ++a.total;
    varnel::hwr::RecognitionResultImpl result;
    if (TarvoRecognize(&sample.trace, &result) != 0 || result.Empty()) continue;
    const auto& block = result.GetDocument().front().front();
    const std::wstring want(1, static_cast<wchar_t>(sample.label[0]));
    for (size_t i = 0; i < block.candidates.size() && i < 5; ++i) {
      if (block.candidates[i].text == want) {
        if (i == 0) ++a.top1;
        ++a.top5;
        break;
      }
    }
  }
  return a;
}

TEST(TarvoUnipen, UnseenContributorAccuracy) {
  Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
  const struct {
    const char* category;
    int options;
    double floorTop1;
    double floorTop5;
  } rows[] = {
      // Digits 78 of 85 first (80 with the model built before the ibm
      // characters of their own scale were left out; small letters and
      // capitals read as many or more in the first five since).
      {"1a", 0x20, 0.91, 0.97},
      {"1b", 0x1, 0.80, 0.91},
      {"1c", 0x2, 0.64, 0.87},
  };
  for (const auto& row : rows) {
    const auto samples = ReadCategory(row.category);
    ASSERT_FALSE(samples.empty()) << row.category;
    const Accuracy a = Measure(&engine, row.options, samples);
    const double top1 = static_cast<double>(a.top1) / a.total;
    const double top5 = static_cast<double>(a.top5) / a.total;
    std::printf("%s: %d samples, top-1 %.3f, top-5 %.3f\n", row.category, a.total, top1, top5);
    EXPECT_GE(top1, row.floorTop1) << row.category;
    EXPECT_GE(top5, row.floorTop5) << row.category;
  }
}

}  // namespace

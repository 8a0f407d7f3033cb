// Feature modules created by their registry names and run the way the text
// recognizer runs them: stroke ranges split at stroke ends, one data map per
// line, modules in section order.
#ifndef HWR_SRC_HWR_TESTS_FEATURE_TEST_UTIL_H
#define HWR_SRC_HWR_TESTS_FEATURE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/module/stage_interfaces.h"
#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr::testing {

inline std::unique_ptr<FeatureExtractor> CreateFeature(const std::string& name) {
  ModuleBase* m = TextRecognizerImpl::kHwrModuleFactory.CreateModule("FeatureExtractor", name);
  std::unique_ptr<FeatureExtractor> module(dynamic_cast<FeatureExtractor*>(m));
  if (m != nullptr && !module) delete m;
  return module;
}

// Runs the named modules in order on `trace` with `map`; the results in order.
inline std::vector<Result> RunFeatures(TraceBase<Point>* trace,
                                       std::initializer_list<const char*> names, DataMap* map) {
  std::vector<Result> results;
  StrokeSegments strokes(*trace, 1);
  for (const char* name : names) {
    std::unique_ptr<FeatureExtractor> module = CreateFeature(name);
    if (!module) {
      ADD_FAILURE() << "not created: " << name;
      results.push_back(kFailure);
      continue;
    }
    module->Initialize(SettingPtr(), ResourceData());
    results.push_back(module->Run(trace, &strokes, map));
  }
  return results;
}

// Runs the named modules and expects each to succeed.
inline void ExpectRun(TraceBase<Point>* trace, std::initializer_list<const char*> names,
                      DataMap* map) {
  const std::vector<Result> results = RunFeatures(trace, names, map);
  size_t i = 0;
  for (const char* name : names) EXPECT_EQ(kSuccess, results[i++]) << name;
}

// The elements of a published array record; empty when it is missing.
template <class T>
std::vector<T> Elements(const MutableArray<T>* record) {
  if (record == nullptr) return {};
  return {record->begin(), record->end()};
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_FEATURE_TEST_UTIL_H

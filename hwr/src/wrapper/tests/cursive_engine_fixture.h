// The fixture the cursive package's tests share: the engine started over the
// trained cursive package in the test data, with a setting, an ink and a
// result object, all let go after each test.
#ifndef HWR_SRC_WRAPPER_TESTS_CURSIVE_ENGINE_FIXTURE_H_
#define HWR_SRC_WRAPPER_TESTS_CURSIVE_ENGINE_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/wrapper/src/inkora.h"

namespace varnel::hwr::testing {

class CursiveEngineTest : public ::testing::Test {
 protected:
  // Starts the engine over the cursive package and creates the objects.
  void OpenEngine() {
    ASSERT_EQ(0, INKORASetUseDownloadResourcePath(false));
    ASSERT_EQ(0, INKORASetExternalResourcePath((std::string(INKORA_TEST_DATA_DIR) + "/cursive").c_str()));
    ASSERT_EQ(0, INKORACreate(""));
    setting_ = INKORACreateSettingObject();
    ink_ = INKORACreateInkObject();
    result_ = INKORACreateResultObject();
    ASSERT_NE(nullptr, setting_);
  }

  // Adds one English entry per type to the setting and applies it.
  void AddEnglishAndApply(const std::vector<INKORA_TYPE>& types) {
    for (INKORA_TYPE type : types) {
      ASSERT_EQ(0, INKORAAddLanguage(setting_, INKORA_LANG_EN_US, type));
    }
    ASSERT_EQ(0, INKORASetAttribute(setting_));
  }

  void TearDown() override {
    if (result_ != nullptr) INKORADestroyResultObject(result_);
    if (ink_ != nullptr) INKORADestroyInkObject(ink_);
    if (setting_ != nullptr) INKORADestroySettingObject(setting_);
    INKORAClose();
  }

  SettingContext* setting_ = nullptr;
  INKORAInk* ink_ = nullptr;
  INKORAResult* result_ = nullptr;
};

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_WRAPPER_TESTS_CURSIVE_ENGINE_FIXTURE_H_

// Logging control of the "sdk" channel: levels, the callback and the line form.
#include <gtest/gtest.h>
#include <log4cpp/Category.hh>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/wrapper/src/inkora.h"

namespace {

struct Line {
  int priority;
  std::string text;
};
std::vector<Line>* g_lines = nullptr;

void Capture(int priority, const std::string& text) {
  if (g_lines != nullptr) g_lines->push_back({priority, text});
}

class SdkLogging : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines = &lines_;
    log4cpp::Category::getInstance("sdk").setPriority(log4cpp::Priority::DEBUG);
    ASSERT_EQ(0, INKORASetParam(1, reinterpret_cast<void*>(&Capture)));
    lines_.clear();
  }
  void TearDown() override {
    varnel::LogHelper("sdk").RemoveCallBack();
    g_lines = nullptr;
  }
  std::vector<Line> lines_;
};

TEST_F(SdkLogging, LinesCarrySourceLineAndFunction) {
  int value = 0;
  ASSERT_EQ(0, INKORAGetParam(3, &value));
  ASSERT_EQ(1u, lines_.size());
  EXPECT_EQ(log4cpp::Priority::INFO, lines_[0].priority);
  const std::string& text = lines_[0].text;
  EXPECT_EQ(0u, text.find("[sdk] inkora_impl(")) << text;
  EXPECT_NE(std::string::npos, text.find(")->INKORAGetParam: type:3, param:0x")) << text;
  EXPECT_EQ('\n', text.back());
}

// Pointers and handles are logged in the "0x%08x" form: a null one reads
// 0x00000000, a 64-bit one with all its digits. Before, a null one read
// "(nil)".
TEST_F(SdkLogging, NullParamIsLoggedThenRefused) {
  EXPECT_EQ(6, INKORAGetParam(0, nullptr));
  EXPECT_EQ(6, INKORASetParam(0, nullptr));
  ASSERT_EQ(2u, lines_.size());
  EXPECT_NE(std::string::npos, lines_[0].text.find("INKORAGetParam: type:0, param:0x00000000\n"))
      << lines_[0].text;
  EXPECT_NE(std::string::npos, lines_[1].text.find("INKORASetParam: type:0, param:0x00000000\n"))
      << lines_[1].text;
  lines_.clear();
  void* high = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7f0012345678ull));
  EXPECT_EQ(0, INKORAGetParam(2, high));
  ASSERT_EQ(1u, lines_.size());
  EXPECT_NE(std::string::npos, lines_[0].text.find("type:2, param:0x7f0012345678\n"))
      << lines_[0].text;

  lines_.clear();
  ASSERT_EQ(0, INKORACreate(""));
  EXPECT_EQ(6, INKORAecognize(nullptr, nullptr));
  EXPECT_EQ(0, INKORAClose());
  bool logged = false;
  for (const Line& line : lines_) {
    if (line.text.find("INKORAecognize: Ink: 0x00000000, Result: 0x00000000\n") != std::string::npos)
      logged = true;
  }
  EXPECT_TRUE(logged);
}

TEST_F(SdkLogging, LevelsMapToPriorities) {
  const int priorities[] = {800, 300, 400, 600, 700};
  for (int level = 0; level <= 4; ++level) {
    ASSERT_EQ(0, INKORASetParam(0, &level));
    EXPECT_EQ(priorities[level], log4cpp::Category::getInstance("sdk").getPriority()) << level;
  }
}

TEST_F(SdkLogging, ErrorLevelFiltersItsOwnInfoLine) {
  int level = 1;
  ASSERT_EQ(0, INKORASetParam(0, &level));
  // Only the call line (logged before the level changed) came through.
  ASSERT_EQ(1u, lines_.size());
  EXPECT_NE(std::string::npos, lines_[0].text.find("type:0")) << lines_[0].text;
  EXPECT_EQ(6, INKORAGetParam(0, nullptr));
  EXPECT_EQ(1u, lines_.size());
}

TEST_F(SdkLogging, OutOfRangeLevelKeepsPriority) {
  for (int level : {7, -1, 5}) {
    lines_.clear();
    ASSERT_EQ(0, INKORASetParam(0, &level));
    EXPECT_EQ(log4cpp::Priority::DEBUG, log4cpp::Category::getInstance("sdk").getPriority());
    ASSERT_EQ(2u, lines_.size());
    EXPECT_NE(std::string::npos, lines_[1].text.find("log level:" + std::to_string(level) + "\n"))
        << lines_[1].text;
  }
}

TEST_F(SdkLogging, OtherTypesOnlyAddConsole) {
  int anything = 42;
  EXPECT_EQ(0, INKORASetParam(5, &anything));
  EXPECT_EQ(log4cpp::Priority::DEBUG, log4cpp::Category::getInstance("sdk").getPriority());
  EXPECT_NE(nullptr, log4cpp::Category::getInstance("sdk").getAppender("console"));
  EXPECT_EQ(1u, lines_.size());
}

TEST_F(SdkLogging, NewCallbackReplacesOld) {
  std::vector<Line> second;
  g_lines = &second;
  ASSERT_EQ(0, INKORASetParam(1, reinterpret_cast<void*>(&Capture)));
  EXPECT_EQ(0, INKORAGetParam(0, &second));
  // One appender: each line arrives once.
  EXPECT_EQ(2u, second.size());
}

// What a callback that calls back into the interface saw and got.
struct Reentry {
  std::vector<Line> lines;
  int get_code = -1;
  int set_code = -1;
};
Reentry* g_reentry = nullptr;

void CallingBack(int priority, const std::string& text) {
  if (g_reentry == nullptr) return;
  g_reentry->lines.push_back({priority, text});
  int value = 0;
  g_reentry->get_code = INKORAGetParam(7, &value);  // writes a line of its own
  g_reentry->set_code = INKORASetParam(0, &value);
}

// A callback may call the interface: the lines the interface would write on
// the callback's thread meanwhile are left out, and INKORASetParam answers 6
// there (the channel holds its appenders' lock around the callback). Before,
// the first nested line waited for that lock for ever.
TEST(SdkLoggingCallback, CallbackThatCallsBackIntoTheInterface) {
  Reentry reentry;
  g_reentry = &reentry;
  log4cpp::Category::getInstance("sdk").setPriority(log4cpp::Priority::DEBUG);
  ASSERT_EQ(0, INKORASetParam(1, reinterpret_cast<void*>(&CallingBack)));
  reentry.lines.clear();
  std::promise<int> done;
  std::future<int> code = done.get_future();
  std::thread([&done] {
    int value = 0;
    done.set_value(INKORAGetParam(3, &value));
  }).detach();
  if (code.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // The thread cannot be freed: the process ends here.
    std::fprintf(stderr, "the callback's call into the interface waits for ever\n");
    std::_Exit(1);
  }
  EXPECT_EQ(0, code.get());
  ASSERT_EQ(1u, reentry.lines.size());
  EXPECT_NE(std::string::npos, reentry.lines[0].text.find("INKORAGetParam: type:3"))
      << reentry.lines[0].text;
  EXPECT_EQ(0, reentry.get_code);
  EXPECT_EQ(6, reentry.set_code);
  EXPECT_EQ(log4cpp::Priority::DEBUG, log4cpp::Category::getInstance("sdk").getPriority());
  // Outside the callback the interface logs and sets as before.
  int level = 4;
  EXPECT_EQ(0, INKORASetParam(0, &level));
  EXPECT_EQ(3u, reentry.lines.size());
  varnel::LogHelper("sdk").RemoveCallBack();
  g_reentry = nullptr;
}

}  // namespace

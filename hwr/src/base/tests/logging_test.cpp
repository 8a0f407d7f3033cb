/*
 * Checks the logging layer from the channel handles down to the sinks, then the string helpers. A
 * report passes through a log4cpp category to its console, file, callback and ddms appenders, and
 * the tests read it back from captured stdout, a temporary file and two capture objects.
 * Categories and their appenders outlive the LogHelper that made them, so tests that depend on a
 * fresh channel use a category name of their own. The global filter level and category list are
 * shared by all channels, and the fixture resets them around each test.
 */
#include <gtest/gtest.h>
#include <hostsub/log_capture.h>
#include <log4cpp/Category.hh>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/common/string_format.h"
#include "hwr/src/base/tests/log_test_util.h"

namespace varnel {
namespace {

// One captured line; prio is the Android priority, such as 6 for an error, and not the log4cpp
// level.
struct AndroidLine {
  int prio;
  std::string tag;
  std::string text;
};

// Collects the Android log lines written while it lives.
class AndroidLogCapture {
 public:
  // The sink keeps a pointer to this object, so the capture must stay where it was built until the
  // destructor has put the earlier sink back.
  AndroidLogCapture() {
    hostsub::SetLogEcho(false);
    previous_ =
        hostsub::SetLogSink([this](int prio, const std::string& tag, const std::string& text) {
          lines_.push_back({prio, tag, text});
        });
  }
  ~AndroidLogCapture() {
    hostsub::SetLogSink(previous_);
    hostsub::SetLogEcho(true);
  }
  // Returns the live list without a lock, so read it only when nothing is logging any more.
  const std::vector<AndroidLine>& lines() const { return lines_; }

 private:
  hostsub::LogSink previous_;
  std::vector<AndroidLine> lines_;
};

// Counts by name because a category can hold several appenders with the same name, which is just
// what the console test looks for.
size_t CountAppenders(const std::string& category, const std::string& name) {
  size_t count = 0;
  for (log4cpp::Appender* appender : log4cpp::Category::getInstance(category).getAllAppenders()) {
    if (appender->getName() == name) ++count;
  }
  return count;
}

// Reads in binary mode so that line ends are compared byte for byte. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "inkora_logging_" + name;
}

// Level 800 with an empty category list means that no filter is active. Both are reset before and
// after each test, so a filter set in one test cannot reach the next or another suite.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFilterLevel = 800;
    gFilterCategories.clear();
  }
  void TearDown() override {
    gFilterLevel = 800;
    gFilterCategories.clear();
  }
};

// The result code is handed back whether or not anything is written. Level 0 would pass the
// channel's threshold of 300, so its silence comes from not being a reportable level.
TEST_F(LoggingTest, SuccessAndUnknownLevelsWriteNothing) {
  testing::HwrLogCapture capture;
  EXPECT_EQ(kSuccess, _ParseResultWithLogging(kSuccess, 300, "memory.cpp", 29, "Allocate"));
  EXPECT_EQ(kOutOfMemory, _ParseResultWithLogging(kOutOfMemory, 500, "memory.cpp", 29, "Allocate"));
  EXPECT_EQ(kOutOfMemory, _ParseResultWithLogging(kOutOfMemory, 0, "memory.cpp", 29, "Allocate"));
  EXPECT_TRUE(capture.lines().empty());
}

// A reported failure reaches every sink of "hwr" in the exact line form.
TEST_F(LoggingTest, ReportedFailureReachesConsoleFileCallbackAndAndroidLog) {
  // The capture must be built before AddConsole, because its constructor removes the console from
  // the same channel.
  testing::HwrLogCapture capture;
  AndroidLogCapture android;
  LogHelper hwr("hwr");
  const std::string path = TempPath("report.log");
  ASSERT_TRUE(hwr.AddConsole());
  ASSERT_TRUE(hwr.AddFile(path));

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(kOutOfMemory, _ParseResultWithLogging(kOutOfMemory, 300, "memory.cpp", 29, "Allocate"));
  // The text has to leave the std::cout buffer before the captured output is collected, or the
  // console string could come back short.
  std::cout.flush();
  const std::string console = ::testing::internal::GetCapturedStdout();
  hwr.RemoveConsole();
  hwr.RemoveFile();  // closes the file

  const std::string expected = "[hwr] memory.cpp(29)->Allocate: Error Code:0x00000005\n";
  EXPECT_EQ(expected, console);
  EXPECT_EQ(expected, ReadFile(path));
  ASSERT_EQ(1u, capture.lines().size());
  EXPECT_EQ(expected, capture.lines()[0]);
  EXPECT_EQ(300, capture.levels()[0]);
  // One Android line means one ddms appender on this channel. Removing the console and adding it
  // again would attach a second one and double the count.
  ASSERT_EQ(1u, android.lines().size());
  EXPECT_EQ(6, android.lines()[0].prio);
  EXPECT_EQ("VARNEL", android.lines()[0].tag);
  EXPECT_EQ(expected, android.lines()[0].text);
  std::remove(path.c_str());
}

TEST_F(LoggingTest, LevelsMapToCategoryOperations) {
  testing::HwrLogCapture capture;
  // The capture starts the channel at 300, which would stop the 400, 600 and 700 reports. Larger
  // numbers are less severe, so 700 lets them all through.
  LogHelper("hwr").SetLevel(700);
  _ParseResultWithLogging(kFailure, 400, "a.cpp", 1, "F");
  _ParseResultWithLogging(kFailure, 600, "a.cpp", 2, "F");
  _ParseResultWithLogging(kNotSupported, 700, "a.cpp", 3, "F");
  LogHelper("hwr").SetLevel(300);
  _ParseResultWithLogging(kFailure, 700, "a.cpp", 4, "F");  // below the channel level
  EXPECT_EQ((std::vector<int>{400, 600, 700}), capture.levels());
  ASSERT_EQ(3u, capture.lines().size());
  EXPECT_EQ("[hwr] a.cpp(3)->F: Error Code:0x00000009\n", capture.lines()[2]);
}

// TestBody is the function that gtest generates around the code of a test. The file name is
// expected without its directory, and the line number is only checked to be digits, so moving this
// code does no harm.
TEST_F(LoggingTest, ReportMacroUsesThisFileAndFunction) {
  testing::HwrLogCapture capture;
  EXPECT_EQ(kFileOpenError, VARNEL_REPORT(kFileOpenError));
  VARNEL_LOG_ERROR("%s (%s)\n", "no such file", "/x");
  ASSERT_EQ(2u, capture.lines().size());
  EXPECT_TRUE(testing::IsReportLine(capture.lines()[0], "logging_test.cpp", "TestBody",
                                    "Error Code:0x00000006\n"))
      << capture.lines()[0];
  EXPECT_TRUE(testing::IsReportLine(capture.lines()[1], "logging_test.cpp", "TestBody",
                                    "no such file (/x)\n"))
      << capture.lines()[1];
}

TEST_F(LoggingTest, ConsoleIsAddedOnceAndDdmsStays) {
  LogHelper helper("test.console");
  helper.AddConsole();
  helper.AddConsole();
  EXPECT_EQ(1u, CountAppenders("test.console", "console"));
  EXPECT_EQ(1u, CountAppenders("test.console", "ddms"));
  helper.RemoveConsole();
  EXPECT_EQ(0u, CountAppenders("test.console", "console"));
  EXPECT_EQ(1u, CountAppenders("test.console", "ddms"));
  // With the console gone, AddConsole attaches both appenders again, although the earlier ddms is
  // still there.
  helper.AddConsole();
  EXPECT_EQ(1u, CountAppenders("test.console", "console"));
  EXPECT_EQ(2u, CountAppenders("test.console", "ddms"));

  // Android log lines now appear twice.
  AndroidLogCapture android;
  ::testing::internal::CaptureStdout();
  log4cpp::Category::getInstance("test.console").error("x");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(2u, android.lines().size());
}

TEST_F(LoggingTest, SecondFileReplacesTheFirstAndTruncates) {
  const std::string first = TempPath("first.log");
  const std::string second = TempPath("second.log");
  {
    // The inner block closes this stream before the logger opens the same path, so the old text is
    // really on disk and must be truncated.
    std::ofstream old(second);
    old << "old content that must go\n";
  }
  LogHelper helper("test.file");
  helper.AddFile(first);
  helper.AddFile(second);
  EXPECT_EQ(1u, CountAppenders("test.file", "file"));
  // The message has no newline and the file is expected to have none either: the layout adds only
  // the channel prefix, and line ends must come from the message.
  log4cpp::Category::getInstance("test.file").error("line");
  // Closes the file, so the text is complete when it is read back. The first file stays empty
  // because it was replaced before anything was logged.
  helper.RemoveFile();
  EXPECT_EQ(0u, CountAppenders("test.file", "file"));
  EXPECT_EQ("", ReadFile(first));
  EXPECT_EQ("[test.file] line", ReadFile(second));
  std::remove(first.c_str());
  std::remove(second.c_str());
}

// The text must be passed on as data. If it were used as a format string, %s and %n would read
// arguments that do not exist.
TEST_F(LoggingTest, MessageWithPercentReachesAndroidLogUnchanged) {
  AndroidLogCapture android;
  AndroidDdmsPrintf(400, "100% %s %n done");
  ASSERT_EQ(1u, android.lines().size());
  EXPECT_EQ("100% %s %n done", android.lines()[0].text);
  EXPECT_EQ(5, android.lines()[0].prio);
}

// Only 300, 400, 600 and 700 have an Android priority of their own, from 6 for error down to 3 for
// debug. Other levels, such as 0 and 500, fall back to 1, the default priority.
TEST_F(LoggingTest, ConvertLevelTable) {
  const struct {
    int level;
    int android;
  } cases[] = {{300, 6}, {400, 5}, {600, 4}, {700, 3}, {0, 1}, {500, 1}, {800, 1}};
  for (const auto& c : cases) EXPECT_EQ(c.android, ConvertLevel(c.level)) << c.level;
}

TEST_F(LoggingTest, NewCategoryStartsAtErrorLevelAndSetLevelApplies) {
  LogHelper helper("test.level");
  EXPECT_EQ(300, helper.GetLevel());
  EXPECT_TRUE(helper.SetLevel(700));
  EXPECT_EQ(700, helper.GetLevel());
  // An existing category keeps its level when a new handle is made.
  EXPECT_EQ(700, LogHelper("test.level").GetLevel());
}

// A channel outside the list is held at 0, the fatal level, and SetLevel refuses with false. A
// listed channel starts at 300 as usual.
TEST_F(LoggingTest, CategoryFilterLeavesOtherChannelsFatalOnly) {
  gFilterCategories = {"sdk"};
  LogHelper filtered("test.filtered");
  EXPECT_EQ(0, filtered.GetLevel());
  EXPECT_FALSE(filtered.SetLevel(700));
  EXPECT_EQ(0, filtered.GetLevel());
  LogHelper allowed("sdk");
  EXPECT_EQ(300, allowed.GetLevel());
}

// Unlike the category filter, a fixed level makes SetLevel report success while the level stays at
// 700.
TEST_F(LoggingTest, FilterLevelFixesEveryNewChannel) {
  gFilterLevel = 700;
  LogHelper helper("test.debuglevel");
  EXPECT_EQ(700, helper.GetLevel());
  EXPECT_TRUE(helper.SetLevel(300));
  EXPECT_EQ(700, helper.GetLevel());
}

// Parameters are taken from the end of the argument list, and the walk stops at the first argument
// that is not one. With x in last place nothing is consumed, and the level before it is ignored.
// With error followed by debug, debug sets 700 and the second level found ends the walk, leaving
// argc at 2. Index 0 gets no special treatment, so a lone parameter there brings argc to 0.
TEST_F(LoggingTest, InitializeLogParameterTable) {
  const struct {
    const char* aim;
    std::vector<std::string> args;
    int argc_after;
    int level;
    std::vector<std::string> categories;
  } cases[] = {
      {"trailing parameters are consumed",
       {"prog", "--filter-level=info", "--filter-category=a,b"},
       1,
       600,
       {"a", "b"}},
      {"a plain argument ends the walk", {"prog", "--filter-level=info", "x"}, 3, 800, {}},
      {"the last level wins, an earlier one ends the walk",
       {"prog", "--filter-level=error", "--filter-level=debug"},
       2,
       700,
       {}},
      {"three tokens are no parameter", {"prog", "--filter-level=a=b"}, 2, 800, {}},
      {"an empty argument is no parameter", {"prog", "", "--filter-category=c"}, 2, 800, {"c"}},
      {"every argument consumed gives 0", {"--filter-category=z"}, 0, 800, {"z"}},
      {"no arguments", {}, 0, 800, {}},
  };
  for (const auto& c : cases) {
    gFilterLevel = 800;
    gFilterCategories.clear();
    // The copy provides writable buffers for argv. It must not be resized after the pointers are
    // taken.
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    _InitializeLogParameter(argc, argv.data());
    EXPECT_EQ(c.argc_after, argc) << c.aim;
    EXPECT_EQ(c.level, gFilterLevel) << c.aim;
    EXPECT_EQ(c.categories, gFilterCategories) << c.aim;
  }
}

TEST_F(LoggingTest, UnknownFilterLevelEndsTheProcess) {
  std::string prog = "prog";
  std::string arg = "--filter-level=verbose";
  char* argv[] = {prog.data(), arg.data(), nullptr};
  int argc = 2;
  // The call runs in a child process, so the exit does not end the test run. The pattern is
  // searched for in stderr and has to follow the printed text letter for letter.
  EXPECT_EXIT(_InitializeLogParameter(argc, argv), ::testing::ExitedWithCode(1),
              "error : uknown log parameter -> --filter-level=verbose ");
}

TEST(StringFormatTest, FormatsReplacesAndAppends) {
  std::string out = "old";
  string_format(out, "%d-%s", 42, "x");
  EXPECT_EQ("42-x", out);
  string_format_append(out, "/%05.1f", 2.5);
  EXPECT_EQ("42-x/002.5", out);
  // A result of 1002 characters checks that the output is sized to the text and not cut at a fixed
  // buffer.
  const std::string long_text(1000, 'q');
  string_format(out, "<%s>", long_text.c_str());
  EXPECT_EQ("<" + long_text + ">", out);
  string_format(out, "%s", "");
  EXPECT_EQ("", out);
}

// Delimiters form a set of single characters, so either a space or a tab splits. Empty pieces are
// dropped, and tokens are appended after what the vector already holds.
TEST(StringFormatTest, TokenizeTable) {
  const struct {
    std::string text;
    std::string delimiters;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a,,b,", ",", {"a", "b"}},
      {",,,", ",", {}},
      {"", ",", {}},
      {"key=value", "=", {"key", "value"}},
      {" a b\tc ", " \t", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tokens = {"kept"};
    string_tokenize(c.text, c.delimiters, &tokens);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
    EXPECT_EQ(expected, tokens) << c.text;
  }
}

// Every occurrence from left to right; an inserted replacement is never
// searched again; both the 8-bit and the wide instance.
TEST(StringFormatTest, ReplaceAllTable) {
  // In the first row three spaces become two: the first pair shrinks to one space, and the search
  // goes on behind it. Replacing a with aa would never end if the inserted text were searched
  // again. An empty search string leaves the text alone.
  const struct {
    std::string text, from, to, result;
  } cases[] = {
      {"a  b   c", "  ", " ", "a b  c"}, {"aaa", "a", "aa", "aaaaaa"}, {"x,y,", ",", "", "xy"},
      {"abc", "", "-", "abc"},           {"", "a", "b", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    string_replace_all(text, c.from, c.to);
    EXPECT_EQ(c.result, text) << c.text;
  }
  std::wstring wide = L"ab c\nd";
  string_replace_all(wide, std::wstring(L" "), std::wstring());
  string_replace_all(wide, std::wstring(L"\n"), std::wstring());
  EXPECT_EQ(L"abcd", wide);
  std::vector<std::wstring> words;
  string_tokenize(std::wstring(L"  ab cd "), std::wstring(L" "), &words);
  EXPECT_EQ((std::vector<std::wstring>{L"ab", L"cd"}), words);
}

}  // namespace
}  // namespace varnel

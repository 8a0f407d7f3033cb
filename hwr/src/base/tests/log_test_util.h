// Test helpers: capture of the lines logged on channel "hwr" and of the
// Android log, and a clean log filter for each test.
#ifndef HWR_SRC_BASE_TESTS_LOG_TEST_UTIL_H
#define HWR_SRC_BASE_TESTS_LOG_TEST_UTIL_H

#include <gtest/gtest.h>
#include <hostsub/log_capture.h>

#include <mutex>
#include <string>
#include <vector>

#include "hwr/src/base/common/logging.h"

namespace varnel::testing {

// Lines received by the "callback" appender of channel "hwr".
class HwrLogCapture {
 public:
  HwrLogCapture() {
    gFilterLevel = 800;
    gFilterCategories.clear();
    LogHelper helper("hwr");
    helper.SetLevel(300);
    helper.RemoveConsole();
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Lines().clear();
    }
    helper.AddCallBack(&Receive);
  }
  ~HwrLogCapture() { LogHelper("hwr").RemoveCallBack(); }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return Lines();
  }
  std::vector<int> levels() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return Levels();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static std::vector<int>& Levels() {
    static std::vector<int> levels;
    return levels;
  }
  static void Receive(int level, const std::string& line) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back(line);
    Levels().push_back(level);
  }
};

// True when `line` is "[hwr] <file>(<number>)-><function>: <rest>".
inline bool IsReportLine(const std::string& line, const std::string& file,
                         const std::string& function, const std::string& rest) {
  const std::string head = "[hwr] " + file + "(";
  if (line.compare(0, head.size(), head) != 0) return false;
  size_t i = head.size();
  const size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == digits) return false;
  return line.substr(i) == ")->" + function + ": " + rest;
}

}  // namespace varnel::testing

#endif  // HWR_SRC_BASE_TESTS_LOG_TEST_UTIL_H

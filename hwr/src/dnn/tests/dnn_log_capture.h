// Captures the lines written to the engine's log channel "hwr" while alive.
#ifndef HWR_SRC_DNN_TESTS_DNN_LOG_CAPTURE_H
#define HWR_SRC_DNN_TESTS_DNN_LOG_CAPTURE_H

#include <string>
#include <vector>

#include "hwr/src/base/common/logging.h"

namespace varnel::dnn::testing {

class HwrLines {
 public:
  HwrLines() {
    LogHelper helper("hwr");
    helper.SetLevel(300);
    helper.RemoveConsole();
    Lines().clear();
    helper.AddCallBack(&Receive);
  }
  ~HwrLines() { LogHelper("hwr").RemoveCallBack(); }
  HwrLines(const HwrLines&) = delete;
  HwrLines& operator=(const HwrLines&) = delete;

  const std::vector<std::string>& lines() const { return Lines(); }

  // True when some line contains `text`.
  bool Contains(const std::string& text) const {
    for (const std::string& line : Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Receive(int /*level*/, const std::string& line) { Lines().push_back(line); }
};

}  // namespace varnel::dnn::testing

#endif  // HWR_SRC_DNN_TESTS_DNN_LOG_CAPTURE_H

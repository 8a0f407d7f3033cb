// Porting layer: path constants and the working directory.
#ifndef HWR_SRC_BASE_PORT_PATH_H
#define HWR_SRC_BASE_PORT_PATH_H

#include <string>

#include "hwr/src/base/common/result.h"

namespace varnel {

class Path {
 public:
  static constexpr char kDelimiter = '/';
  static const char delimiter_string_[2];
  static const std::string kDelimiterString;
  static constexpr int kMaxPathSize = 1024;

  // The working directory (empty when it cannot be read). Always kSuccess.
  static Result GetCurrentDirectory(std::string* out);
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_PORT_PATH_H

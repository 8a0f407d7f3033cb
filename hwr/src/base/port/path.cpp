/*
 * Defines the path separator as character array and string, and reads the working directory
 * through getcwd into a fixed buffer.
 */
#include "hwr/src/base/port/path.h"

#include <unistd.h>

namespace varnel {

const char Path::delimiter_string_[2] = "/";
const std::string Path::kDelimiterString(Path::delimiter_string_);

Result Path::GetCurrentDirectory(std::string* out) {
  char buffer[kMaxPathSize] = {};
  if (getcwd(buffer, sizeof(buffer)) == nullptr) buffer[0] = '\0';
  out->assign(buffer);
  return kSuccess;
}

}  // namespace varnel

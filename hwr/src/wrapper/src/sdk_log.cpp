#include "hwr/src/wrapper/src/sdk_log.h"

#include <log4cpp/Category.hh>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace inkora {

void SdkLog(log4cpp::Priority::Value priority, const char* source, int line, const char* function,
            const char* format, ...) {
  log4cpp::Category& category = log4cpp::Category::getInstance(kSdkChannel);
  if (!category.isPriorityEnabled(priority)) return;

  char prefix[256];
  const int prefix_length = std::snprintf(prefix, sizeof(prefix), "%s(%d)->%s: ", source, line, function);
  std::string text(prefix, prefix_length < 0 ? 0 : static_cast<size_t>(prefix_length));

  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    const size_t start = text.size();
    text.resize(start + static_cast<size_t>(length) + 1);
    std::vsnprintf(&text[start], static_cast<size_t>(length) + 1, format, args);
    text.resize(start + static_cast<size_t>(length));
  }
  va_end(args);
  category.log(priority, text);
}

}  // namespace inkora

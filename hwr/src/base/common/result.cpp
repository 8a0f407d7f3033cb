#include "hwr/src/base/common/result.h"

#include <log4cpp/Category.hh>

#include <cstdio>
#include <exception>

#include <string>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/base/common/string_format.h"

namespace varnel {
namespace {

bool IsEngineLevel(int level) {
  return level == kLogError || level == kLogWarning || level == kLogInfo || level == kLogDebug;
}

// The channel "hwr", created at its initial level when log4cpp does not know it.
log4cpp::Category& EngineChannel() {
  { LogHelper helper(kLogChannel); }
  return log4cpp::Category::getInstance(kLogChannel);
}

}  // namespace

Result _ParseResultWithLogging(Result code, int level, const char* file, int line,
                               const char* function) {
  if (code == kSuccess || !IsEngineLevel(level)) return code;
  // Reporting never throws: a line that cannot be made (memory ran out,
  // which is most often what is being reported) is lost, and the code still
  // travels up.
  try {
    log4cpp::Category& channel = EngineChannel();
    if (!channel.isPriorityEnabled(level)) return code;
    std::string message;
    string_format(message, "%s(%d)->%s: Error Code:0x%08x\n", file, line, function,
                  static_cast<unsigned int>(code));
    channel.log(level, message);
  } catch (const std::exception&) {
  }
  return code;
}

void LogPrintV(int level, const char* file, int line, const char* function, const char* format,
               va_list args) {
  if (!IsEngineLevel(level)) return;
  // As reporting: a line that cannot be made is lost, never thrown.
  try {
    log4cpp::Category& channel = EngineChannel();
    if (!channel.isPriorityEnabled(level)) return;
    std::string message;
    string_format(message, "%s(%d)->%s: ", file, line, function);
    std::string body;
    {
      // string_format takes `...`; format the caller's va_list directly.
      va_list copy;
      va_copy(copy, args);
      const int length = std::vsnprintf(nullptr, 0, format, copy);
      va_end(copy);
      if (length > 0) {
        body.resize(static_cast<size_t>(length));
        va_copy(copy, args);
        std::vsnprintf(body.data(), body.size() + 1, format, copy);
        va_end(copy);
      }
    }
    message += body;
    channel.log(level, message);
  } catch (const std::exception&) {
  }
}

void LogPrint(int level, const char* file, int line, const char* function, const char* format,
              ...) {
  va_list args;
  va_start(args, format);
  LogPrintV(level, file, line, function, format, args);
  va_end(args);
}

}  // namespace varnel

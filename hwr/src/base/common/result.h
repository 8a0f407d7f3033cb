// Result codes of the handwriting engine and the reporting call through which
// every failure is written to the engine's log channel "hwr".
//
// Every internal operation of the engine returns a varnel::Result. A failing
// operation reports and returns in one step:
//
//   return VARNEL_REPORT(kOutOfMemory);
//
// which writes "[hwr] <file>(<line>)-><function>: Error Code:0x00000005\n"
// at error level and returns the code unchanged. Other log lines of the engine
// use the same "<file>(<line>)-><function>: " prefix through VARNEL_LOG_*.
#ifndef HWR_SRC_BASE_COMMON_RESULT_H
#define HWR_SRC_BASE_COMMON_RESULT_H

#include <cstdarg>

namespace varnel {

// Outcome of an engine operation (32-bit). Values 3, 7 and 8 are unused.
enum Result : int {
  kSuccess = 0,          // success; never logged
  kFailure = 1,          // a processing step failed
  kInvalidArgument = 2,  // unusable argument (allocation of size 0, empty input)
  kOutOfRange = 4,       // index out of range (checked element access)
  kOutOfMemory = 5,      // allocation failed
  kFileOpenError = 6,    // a file or loadable component could not be opened
  kNotSupported = 9,     // operation not supported on this platform or format
};

// Log levels (log4cpp priorities) used by the engine.
enum LogLevel : int {
  kLogFatal = 0,
  kLogError = 300,
  kLogWarning = 400,
  kLogInfo = 600,
  kLogDebug = 700,
  kLogNotSet = 800,
};

// Name of the engine's log channel.
inline constexpr const char kLogChannel[] = "hwr";

// Reports `code` on channel "hwr" and returns it unchanged.
// Nothing is written when `code` is kSuccess or when `level` is not one of
// 300, 400, 600, 700. Otherwise the channel is created when missing (at its
// initial level, see LogHelper) and the line
//   "<file>(<line>)-><function>: Error Code:0x%08x\n"
// is logged at `level`. `file` is the base name of the reporting source file.
// Never throws: a line that cannot be made for want of memory is lost.
Result _ParseResultWithLogging(Result code, int level, const char* file, int line,
                               const char* function);

// Engine log statement: writes "<file>(<line>)-><function>: " followed by the
// printf-style message on channel "hwr" at `level` (creating the channel when
// missing). Messages carry their own line end. Levels other than 300, 400,
// 600 and 700 write nothing. Never throws, as reporting.
void LogPrint(int level, const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void LogPrintV(int level, const char* file, int line, const char* function, const char* format,
               va_list args) __attribute__((format(printf, 5, 0)));

// Base name of a source path ("a/b/array.h" -> "array.h"), usable at compile time.
constexpr const char* SourceBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

}  // namespace varnel

// Base name of the current source file.
#define VARNEL_FILE_NAME (::varnel::SourceBaseName(__FILE__))

// Reports `code` at error level from the current file, line and function and
// evaluates to it.
#define VARNEL_REPORT(code)                                                                  \
  ::varnel::_ParseResultWithLogging((code), ::varnel::kLogError, VARNEL_FILE_NAME, __LINE__, \
                                    __func__)

// Engine log statements with the "<file>(<line>)-><function>: " prefix.
#define VARNEL_LOG(level, ...) \
  ::varnel::LogPrint((level), VARNEL_FILE_NAME, __LINE__, __func__, __VA_ARGS__)
#define VARNEL_LOG_ERROR(...) VARNEL_LOG(::varnel::kLogError, __VA_ARGS__)
#define VARNEL_LOG_WARNING(...) VARNEL_LOG(::varnel::kLogWarning, __VA_ARGS__)
#define VARNEL_LOG_INFO(...) VARNEL_LOG(::varnel::kLogInfo, __VA_ARGS__)
#define VARNEL_LOG_DEBUG(...) VARNEL_LOG(::varnel::kLogDebug, __VA_ARGS__)

#endif  // HWR_SRC_BASE_COMMON_RESULT_H

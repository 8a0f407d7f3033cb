/*
 * Formats log lines and hands them to the log4cpp channel, and passes finished lines to a callback
 * the caller may have installed. The callback pointer is shared by all threads, while the flag
 * that suppresses lines during a callback belongs to each thread.
 */
#include "hwr/src/wrapper/src/sdk_log.h"

#include <log4cpp/Category.hh>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace inkora {
namespace {

std::atomic<SdkCallback> sdk_callback_{nullptr};
thread_local bool in_sdk_callback_ = false;

// Appends the printf-style text to `out`.
void AppendFormatted(std::string* out, const char* format, va_list args) {
  // Measuring consumes an argument list, so it runs on a copy and leaves args intact for the real
  // write.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return;
  const size_t start = out->size();
  // The extra byte takes the terminator vsnprintf writes and is trimmed afterwards: 3 characters
  // added to 5 grow the string to 9, then cut it to 8.
  out->resize(start + static_cast<size_t>(length) + 1);
  std::vsnprintf(&(*out)[start], static_cast<size_t>(length) + 1, format, args);
  out->resize(start + static_cast<size_t>(length));
}

void AppendFormatted(std::string* out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void AppendFormatted(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatted(out, format, args);
  va_end(args);
}

}  // namespace

void SetSdkCallback(SdkCallback callback) { sdk_callback_.store(callback); }

void CallSdkCallback(int priority, const std::string& line) {
  // Loaded once, so the null check and the call see the same pointer even if another thread
  // replaces it in between.
  const SdkCallback callback = sdk_callback_.load();
  if (callback == nullptr) return;
  // Not nested: the channel's lock, held around this call, keeps this thread
  // from coming back here.
  in_sdk_callback_ = true;
  // Exceptions stop here so that the flag is cleared on every path; left set, it would silence
  // this thread's later lines.
  try {
    callback(priority, line);
  } catch (...) {
  }
  in_sdk_callback_ = false;
}

bool InSdkCallback() { return in_sdk_callback_; }

void SdkLog(log4cpp::Priority::Value priority, const char* source, int line, const char* function,
            const char* format, ...) {
  if (in_sdk_callback_) return;
  va_list args;
  va_start(args, format);
  // Logging never throws into the interface's callers.
  try {
    log4cpp::Category& category = log4cpp::Category::getInstance(kSdkChannel);
    if (category.isPriorityEnabled(priority)) {
      std::string text;
      AppendFormatted(&text, "%s(%d)->%s: ", source, line, function);
      AppendFormatted(&text, format, args);
      category.log(priority, text);
    }
  } catch (...) {
  }
  va_end(args);
}

}  // namespace inkora

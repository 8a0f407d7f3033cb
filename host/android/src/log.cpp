/*
 * Formats log calls into one string and passes them to a single write function, which echoes to
 * standard error and then calls the installed sink. The print variant goes through the va_list
 * variant, so a sink sees every line that was formatted successfully. A mutex guards the sink,
 * while the echo switch is atomic and read without it.
 */
#include <android/log.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "hostsub/log_capture.h"

namespace {

std::mutex g_mutex;
hostsub::LogSink g_sink;
std::atomic<bool> g_echo{true};

char PriorityLetter(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

}  // namespace

namespace hostsub {

LogSink SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  LogSink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

void SetLogEcho(bool on) { g_echo = on; }

}  // namespace hostsub

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  const std::string t = tag ? tag : "";
  const std::string m = text ? text : "";
  if (g_echo) std::fprintf(stderr, "%c/%s: %s\n", PriorityLetter(prio), t.c_str(), m.c_str());
  std::lock_guard<std::mutex> lock(g_mutex);
  // Runs with g_mutex held, so a sink must not log or call SetLogSink itself: the mutex is not
  // recursive.
  if (g_sink) g_sink(prio, t, m);
  return 1;
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  // The measuring pass uses up its va_list, hence the copy; ap stays fresh for the real pass.
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) return -1;
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, ap);
  return __android_log_write(prio, tag, buf.data());
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int r = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return r;
}

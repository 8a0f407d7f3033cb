// Test hook of the host log substitute: receives every line written to the
// Android log. Not part of the platform interface.
#ifndef HOSTSUB_LOG_CAPTURE_H
#define HOSTSUB_LOG_CAPTURE_H

#include <functional>
#include <string>

namespace hostsub {

using LogSink = std::function<void(int prio, const std::string& tag, const std::string& text)>;

// Installs `sink` (an empty function removes it); returns the previous sink.
LogSink SetLogSink(LogSink sink);
// Turns the copy to standard error on or off (on by default).
void SetLogEcho(bool on);
// Drops every property set so far.
void ResetProperties();

}  // namespace hostsub

#endif  // HOSTSUB_LOG_CAPTURE_H

// Log lines of the function interface and its Java bridge on the log4cpp
// channel "sdk", in the engine's form
//   "<source>(<line>)-><function>: <message>"
// where <source> is "inkora_impl" for the interface and
// "com_varnel_inkora_INKORA" for the bridge.
#ifndef HWR_SRC_WRAPPER_SRC_SDK_LOG_H
#define HWR_SRC_WRAPPER_SRC_SDK_LOG_H

#include <log4cpp/Priority.hh>

#include <string>

namespace inkora {

inline constexpr const char kSdkChannel[] = "sdk";

// The caller's log callback (INKORASetParam type 1). The channel calls it
// through CallSdkCallback while it holds its lock; a line the interface would
// write on the same thread while the callback runs (the callback calling
// back into the interface) would wait for that lock for ever, so such lines
// are left out.
using SdkCallback = void (*)(int priority, const std::string& line);
void SetSdkCallback(SdkCallback callback);
void CallSdkCallback(int priority, const std::string& line);
// True while the caller's callback runs on this thread.
bool InSdkCallback();

// Writes one line at `priority` (nothing is formatted when the channel does
// not log that priority).
void SdkLog(log4cpp::Priority::Value priority, const char* source, int line, const char* function,
            const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace inkora

#define INKORA_SDK_LOG(priority, source, ...) \
  ::inkora::SdkLog((priority), (source), __LINE__, __func__, __VA_ARGS__)

#endif  // HWR_SRC_WRAPPER_SRC_SDK_LOG_H

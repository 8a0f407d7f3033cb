// Test and host controls of the HIDL runtime substitute. Not part of the
// platform interface.
#ifndef HOSTSUB_HIDL_CONTROL_H
#define HOSTSUB_HIDL_CONTROL_H
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlInstrumentor.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace hostsub {
namespace hidl {

// Instrumentation callbacks that configureInstrumentation hands to every
// instrumentor made or reconfigured afterwards (the platform loads them
// from instrumentation libraries).
void SetInstrumentationCallbacks(android::hardware::details::InstrumentationCallbacks callbacks);

// One trace section event: begin (with its name) or end, and the thread.
struct TraceEvent {
  bool begin;
  std::string name;
  std::thread::id thread;
};
using TraceSink = std::function<void(const TraceEvent&)>;
// Enables the tags in `mask` and sends sections to `sink` (empty: none).
void SetTrace(uint64_t mask, TraceSink sink);

// Makes defaultServiceManager() answer null (false) or the manager (true).
void SetServiceManagerAvailable(bool available);
// Makes the service manager refuse (true) or accept registrations.
void SetServiceManagerRefuses(bool refuse);
// Drops every registration and notification request.
void ResetServiceManager();
// Longest wait of getService with retry, and of a two-way call across the
// process boundary (zero: no limit).
void SetServiceWaitTimeout(std::chrono::milliseconds timeout);
void SetTransactionTimeout(std::chrono::milliseconds timeout);

// Passthrough implementation for a descriptor (the platform loads it from
// the implementation library): getService hands it out when no service is
// registered under the instance.
using PassthroughFactory = std::function<android::sp<android::hidl::base::V1_0::IBase>(const std::string& instance)>;
void RegisterPassthroughImplementation(const std::string& descriptor, PassthroughFactory factory);
void ClearPassthroughImplementations();

// Registrations reported through onRegistration, "<package>::<interface>/<name>".
std::vector<std::string> RegistrationLog();
// Calls of android::report_sysprop_change so far.
int SyspropChangeCount();
// Entries of the adapter table.
size_t AdapterCount();

}  // namespace hidl
}  // namespace hostsub

#endif  // HOSTSUB_HIDL_CONTROL_H

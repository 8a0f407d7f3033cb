// What the engine's test plug-ins share: reading the records the engine
// reports field by field at their byte offsets, and a platform that
// answers the engine's calls with nothing.
#ifndef LOCATION_DRENGINE_TESTS_SIM_PLUGIN_COMMON_H
#define LOCATION_DRENGINE_TESTS_SIM_PLUGIN_COMMON_H

#include <cstdint>
#include <cstring>

#include "location/drengine/api/zdr_api.h"

namespace navtest {

constexpr double kR2D = 57.29577951308232; // degrees per radian

// The field of type T at byte offset `off` of a record.
template <typename T> T Field(const uint8_t *p, int off) {
    T v;
    std::memcpy(&v, p + off, sizeof(T));
    return v;
}

// Callbacks that do nothing: no messages, no non-volatile memory (a write
// succeeds, a read leaves the buffer as it was), no log, clock, marks or
// task hooks.
namespace quiet {
inline void SendMsg(int32_t, int32_t, const void *) {}
inline int32_t WriteNvm(int32_t, int32_t, const void *) { return 1; }
inline void ReadNvm(int32_t, int32_t, void *) {}
inline void LogText(const char *, uint16_t) {}
inline uint32_t Rtc() { return 0; }
inline void Mark(int32_t) {}
inline void OnInit(int32_t, int32_t) {}
inline void OnShutdown(int32_t) {}
inline void Begin(int32_t) {}
inline void End(int32_t) {}
} // namespace quiet

// The platform's callbacks: `log` takes the log texts, the rest do nothing.
inline zdr_platfcallbacks_t QuietPlatform(void (*log)(const char *, uint16_t) = quiet::LogText) {
    return {log, quiet::Rtc, quiet::Mark, quiet::OnInit, quiet::OnShutdown, quiet::Begin, quiet::End};
}

} // namespace navtest

#endif

// Logging helpers of libtransitcard: every line goes to the Android log at
// error priority under "calypso_hal", built in a 1024-byte buffer.
#ifndef PERIPHERALS_CARDREADER_CALYPSO_CALYPSO_LOG_H
#define PERIPHERALS_CARDREADER_CALYPSO_CALYPSO_LOG_H

#include <android/log.h>

#include <cstdint>
#include <cstdio>

namespace cardreader {

inline constexpr const char* kCalypsoTag = "calypso_hal";

template <typename... Args>
void CalypsoLog(const char* fmt, Args... args) {
  char line[1024];
  std::snprintf(line, sizeof(line), fmt, args...);
  __android_log_print(ANDROID_LOG_ERROR, kCalypsoTag, "%s", line);
}

// "<prefix><label>(<n>): " followed by each byte as "%02X " and "\r\n"; the
// bytes from maskFrom on (when below n) are written as "** " so that PINs
// never reach the log.
inline void CalypsoLogBytes(const char* prefix, const char* label, const uint8_t* bytes, int n, int maskFrom = -1) {
  char line[1024];
  int pos = std::snprintf(line, sizeof(line), "%s%s(%d): ", prefix, label, n);
  for (int i = 0; i < n && bytes != nullptr && pos < static_cast<int>(sizeof(line)) - 8; ++i) {
    if (maskFrom >= 0 && i >= maskFrom) {
      pos += std::snprintf(line + pos, sizeof(line) - static_cast<size_t>(pos), "** ");
    } else {
      pos += std::snprintf(line + pos, sizeof(line) - static_cast<size_t>(pos), "%02X ", bytes[i]);
    }
  }
  std::snprintf(line + pos, sizeof(line) - static_cast<size_t>(pos), "\r\n");
  __android_log_print(ANDROID_LOG_ERROR, kCalypsoTag, "%s", line);
}

// Offset from which a card command carries a PIN (Verify PIN, Change PIN),
// or -1 when it carries none.
inline int PinDataOffset(const uint8_t* cmd, int len) {
  if (cmd == nullptr || len < 5) return -1;
  return (cmd[1] == 0x20 || cmd[1] == 0xD8) ? 5 : -1;
}

}  // namespace cardreader

#endif  // PERIPHERALS_CARDREADER_CALYPSO_CALYPSO_LOG_H

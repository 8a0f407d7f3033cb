// Log output of the library and of applications using its log slot.
#ifndef SECURE_APPBASE_RUNTIME_LOG_H
#define SECURE_APPBASE_RUNTIME_LOG_H

#include <cstdint>

// Emits "<level>name: message" through the context's vlog when level shares
// a bit with bits 0-5 of the log mask. The message is formatted here from
// format and the arguments; the finished line is handed to vlog as data
// (never as a format), cut to 119 characters.
void sekra_log(uint8_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// mask = (mask & 0xC0) | (value & 0x1F)
void sekra_log_set_mask(uint32_t value);
// mask & 0x3F
uint32_t sekra_log_get_mask();

#endif  // SECURE_APPBASE_RUNTIME_LOG_H

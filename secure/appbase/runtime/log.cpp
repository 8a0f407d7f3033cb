#include "secure/appbase/runtime/log.h"

#include <cstdarg>
#include <cstdio>

#include "secure/appbase/runtime/app_ctx.h"

namespace {

constexpr size_t kLineBytes = 120;

// vlog takes a format and an argument list: give it "%s" and the line, so
// nothing in the application's name or the message is read as a conversion.
void emit(sekra_app_ctx_t* ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ctx->vlog(format, args);
  va_end(args);
}

}  // namespace

void sekra_log(uint8_t level, const char* format, ...) {
  sekra_app_ctx_t* ctx = sekra_get_app_ctx();
  if ((level & ctx->log_mask & 0x3Fu) == 0 || format == nullptr) {
    return;
  }
  char message[kLineBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  char line[kLineBytes];
  // Longer lines are cut to 119 characters (the result is only checked for
  // an encoding error).
  if (std::snprintf(line, sizeof line, "<%d>%s: %s", static_cast<int>(level),
                    ctx->name != nullptr ? ctx->name : "", message) < 0) {
    return;
  }
  emit(ctx, "%s", line);
}

void sekra_log_set_mask(uint32_t value) {
  sekra_app_ctx_t* ctx = sekra_get_app_ctx();
  ctx->log_mask = static_cast<uint8_t>((ctx->log_mask & 0xC0u) | (value & 0x1Fu));
}

uint32_t sekra_log_get_mask() { return sekra_get_app_ctx()->log_mask & 0x3Fu; }

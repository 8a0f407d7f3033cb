/*
 * Fetches time values through a listener exchange and spaces out waits during long work. Both time
 * calls go through time_request, which knows the record layout. The wait logic keeps its last mark
 * in a cell of the application context, created on first use.
 */
#include "secure/appbase/runtime/time_client.h"

#include <cstring>

#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/runtime/listener.h"
#include "secure/appbase/runtime/log.h"

namespace {

// The value starts at byte 4 of the response and the status fills the last four bytes: with 16
// bytes, the value is at 4 to 11 and the status at 12 to 15.
int32_t time_request(uint32_t cmd, uint32_t rsp_len, void* out, uint32_t out_len) {
  sekra_record::Exchange x(4, rsp_len);
  if (!x.ok()) return -1;
  sekra_record::put_u32(x.req(), cmd);
  // A failed exchange is a failure, not time 0.
  if (x.send(SEKRA_LISTENER_TIME) != 0) return -1;
  std::memcpy(out, x.rsp() + 4, out_len);
  return sekra_record::get_i32(x.rsp() + rsp_len - 4);
}

}  // namespace

int32_t sekra_time_get_time64(void* out) {
  if (out == nullptr) return -1;
  return time_request(SEKRA_TIME_CMD_GET_TIME64, 16, out, 8);
}

int32_t sekra_time_get_datetime(void* out) {
  if (out == nullptr) return -1;
  return time_request(SEKRA_TIME_CMD_GET_DATETIME, 44, out, 36);
}

int32_t sekra_is_leap_year(uint32_t year) {
  // 2000 passes here; 1900 fails the next test and 2024 passes it.
  if (year % 400 == 0) return 1;
  if (year % 4 != 0 || year % 100 == 0) return 0;
  return 1;
}

uint64_t* cyCtx::time_cell() {
  sekra_app_ctx_t* ctx = sekra_get_app_ctx();
  if (ctx->time_cell == nullptr) {
    ctx->time_cell = static_cast<uint64_t*>(sekra_malloc(sizeof(uint64_t)));
    if (ctx->time_cell == nullptr) {
      sekra_log(0x10, "cyCtx::sekra_malloc failed to allocate memory");
      sekra_fatal();
    }
    *ctx->time_cell = 0;  // 0 reads as never marked
  }
  return ctx->time_cell;
}

void cyWait::mark() { *cyCtx::time_cell() = sekra_get_time_ms(); }

void cyWait::wait(uint32_t flag) {
  sekra_app_ctx_t* ctx = sekra_get_app_ctx();
  // Below 0x40 bits 6 and 7 are both clear. sekra_log_set_mask keeps these bits, so it cannot
  // switch the throttle.
  if (ctx->log_mask < 0x40) return;
  if ((flag & 1u) != 0) {
    mark();
    return;
  }
  const uint32_t threshold = ctx->wait_threshold;
  const uint32_t duration = ctx->wait_duration;
  uint64_t* cell = cyCtx::time_cell();
  bool due = false;
  if (*cell == 0) {
    mark();
    due = threshold == 0;  // elapsed is 0
  } else {
    const uint32_t now = sekra_get_time_ms();
    // A stored time later than now means the counter wrapped: overdue.
    due = *cell > now || now - *cell >= threshold;
  }
  if (!due || duration == 0) return;
  uint8_t request[9] = {};
  uint8_t response[8] = {};
  sekra_record::put_u32(request + 4, duration);
  request[8] = 1;
  int32_t transport = sekra_request_service(SEKRA_SERVICE_WAIT, request, sizeof request, response,
                                            sizeof response);
  if (transport != 0) {
    sekra_log(8, "cyWait::sekra_request_service failed (ret = %x)", static_cast<unsigned>(transport));
    return;
  }
  // Marked after the wait, so its duration does not count towards the next threshold; a failed
  // request keeps the old mark.
  mark();
}

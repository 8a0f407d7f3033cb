#include "peripherals/serial/common/line_write.h"

#include <cerrno>

#include "peripherals/serial/common/serial_seam.h"

namespace serialhal {

namespace {

constexpr unsigned kRetryPauseUs = 5000;

// Bytes offered to the line per write. A line gives room back in steps as it
// drains (a pseudo-terminal whole buffers of its queue at a time): a write of
// the whole rest waits until all of it fits, which on a slow line can take
// longer than a stopped line is given, while a piece is taken as soon as a
// step of room is free.
constexpr int kPiece = 256;

}  // namespace

LineWrite WriteLine(int port, const unsigned char* data, int length, int stalled_attempts,
                    const std::function<bool()>& closed) {
  const DeviceOps& ops = LibraryOps();
  LineWrite result = {0, 0};
  int stalled = 0;
  while (result.written < length) {
    const int piece = length - result.written < kPiece ? length - result.written : kPiece;
    const ssize_t n = ops.write(port, data + result.written, static_cast<size_t>(piece));
    // Attempts count against the write only while the line takes nothing:
    // what it took shows that it drains.
    if (n > 0) {
      result.written += static_cast<int>(n);
      stalled = 0;
    } else {
      if (n < 0) result.err = errno;
      ++stalled;
    }
    if (n == piece) continue;
    ops.sleep_us(kRetryPauseUs);
    if (stalled >= stalled_attempts || closed()) break;
  }
  return result;
}

}  // namespace serialhal

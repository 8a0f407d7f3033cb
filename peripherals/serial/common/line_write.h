// The write loop of the IrDA and e-payment libraries on their non-blocking
// line: it sends a block in pieces, pausing 5 ms whenever the line takes less
// than it was offered, and gives up only once the line has taken nothing for
// a given number of attempts in a row (or the line was closed). A line that
// drains, however slowly, never makes a write give up; one whose output is
// stopped does after those attempts.
#ifndef PERIPHERALS_SERIAL_COMMON_LINE_WRITE_H
#define PERIPHERALS_SERIAL_COMMON_LINE_WRITE_H

#include <functional>

namespace serialhal {

struct LineWrite {
  int written;  // bytes the line took, 0..length
  int err;      // errno of the last refused attempt, 0 when none was refused
};

// Writes length bytes of data on port through the library's device table.
// `closed` is asked after each pause; true ends the write at once.
LineWrite WriteLine(int port, const unsigned char* data, int length, int stalled_attempts,
                    const std::function<bool()>& closed);

}  // namespace serialhal

#endif  // PERIPHERALS_SERIAL_COMMON_LINE_WRITE_H

// The write loop of the IrDA and e-payment libraries on their non-blocking
// line: it sends a block in pieces, pausing 5 ms whenever the line takes less
// than it was offered, and gives up only once the line has taken nothing for
// a given number of attempts in a row (or the line was closed). A write that
// gives up reports the bytes the line took: nothing is lost or sent twice
// when the caller goes on from there.
//
// Whether a line still drains shows only in what it takes: the room it gives
// back is all the writer can see of it (a pseudo-terminal reports an empty
// output queue whether it is full, draining or stopped; a UART's output
// queue shrinks only as its room comes back). So a line that takes something
// at least once within those attempts, however slowly it drains, never makes
// a write give up; one whose output is stopped does after those attempts, and
// so does one that gives room back only in steps further apart than the
// attempts span, though it drains: a pseudo-terminal whose reader takes 100
// bytes a second frees its full queue 512 bytes at a time, about every 5 s,
// so a write there gives up after 1 s (IrDA, 200 attempts) or 2 s
// (e-payment, 400 attempts) without room while its reader still reads.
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

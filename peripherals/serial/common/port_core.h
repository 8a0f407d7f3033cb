// Serial port core shared by libaccessory (sled) and libpayterminal
// (e-payment): open, line settings, single read, read loop with a receive
// callback, stop and close on "/dev/ttyHS0". Each library links its own copy
// of this code and its state and exports it under its own prefix.
#ifndef PERIPHERALS_SERIAL_COMMON_PORT_CORE_H
#define PERIPHERALS_SERIAL_COMMON_PORT_CORE_H

#include <stdint.h>

#include <atomic>

extern "C" {

// Called by the read loop for each chunk: the bytes (valid only during the
// call) and their count, 1 to 1024.
typedef void (*PortReceiveCallback)(unsigned char* data, int count);

// Port state of the library (each library exports its own copy).
extern std::atomic<int> fd;          // descriptor of the line, -1 when closed
extern std::atomic<int32_t> end_read;  // stop flag of the read loop
extern uint32_t Data_Bits;           // 5..8 (other values: 8)
extern int32_t Parity;               // 0 none, 1 odd, 2 even
extern uint32_t BAUD, DATABITS, STOPBITS, PARITYON, PARITY;  // last bit groups of uart_init

}  // extern "C"

// Line settings: stop-bit selector 2 gives two stop bits, anything else one.
// Returns the result of applying them (tcsetattr), -1 when the port is closed.
int uart_init(int stopbits, int baud);

namespace serialhal {

// What differs between the two libraries that carry the core.
struct PortProfile {
  const char* tag;           // Android log tag
  bool hardware_flow;        // CRTSCTS on the line
};
extern const PortProfile kPortProfile;  // defined by each library

constexpr int kChunkSize = 1024;  // bytes per read and per callback

// Termios speed code for a rate (the table; unknown rates give B9600).
unsigned BaudCode(int baud);

// Opening: `route` issues EXT_DEV_SELECT_EXT_UART first; `on_opened` runs
// after routing and before the line settings (the barcode path powers its
// reader there). Returns the descriptor or -1. An open forgets the stop
// requests made before it.
int PortOpen(PortReceiveCallback cb, int baud, bool route, int (*on_opened)());
// One non-blocking read into dest (1024 bytes): the count; 0 when the far
// side has hung up; -1 when nothing was there, on an error or with no port.
int PortRead(unsigned char* dest);
// The read loop. It clears `end_read` on entry, as callers expect. A stop
// ends the loops running when it is made (never a loop started after it); a
// stop made after the port was opened while no loop ran, or only loops
// already stopped and still ending, ends the next loop after its first read
// instead of being lost (each such stop one loop).
// Returns the last read's result: a positive count, -1 (stopped while nothing
// arrived, or a read error, logged), or 0 when the far side hung up (logged);
// a hang-up ends the loop at once instead of letting it spin.
int PortReadLoop();
void PortStopReadLoop();
// Stops the loop and closes the line once no loop, read or write uses the
// descriptor any more (a loop sees the stop within one wait for input).
int PortClose();

// Holds the line's descriptor for one use (a loop round, a read, a write):
// PortClose waits until every use has ended, so a descriptor is never closed,
// and its number reused, under a call that still works on it.
class PortUse {
 public:
  PortUse();
  ~PortUse();
  PortUse(const PortUse&) = delete;
  PortUse& operator=(const PortUse&) = delete;
  int fd() const { return fd_; }  // -1 when no port is open
  // A close came since this use began: a call that retries ends at its next
  // step instead of holding the close up.
  bool Closed() const;

 private:
  int fd_;
  uint32_t closes_;
};

}  // namespace serialhal

#endif  // PERIPHERALS_SERIAL_COMMON_PORT_CORE_H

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
// reader there). Returns the descriptor or -1.
int PortOpen(PortReceiveCallback cb, int baud, bool route, int (*on_opened)());
int PortRead(unsigned char* dest);  // dest holds 1024 bytes
int PortReadLoop();
void PortStopReadLoop();
int PortClose();

}  // namespace serialhal

#endif  // PERIPHERALS_SERIAL_COMMON_PORT_CORE_H

// IrDA HAL (libinfrared): the infrared transceiver on the shared serial line,
// with timed reads, block writes and a half-duplex mode.
#ifndef PERIPHERALS_SERIAL_INFRARED_IRDA_HAL_H
#define PERIPHERALS_SERIAL_INFRARED_IRDA_HAL_H

#include <stdint.h>
#include <termios.h>

#include <atomic>

extern "C" {

// Library state.
extern std::atomic<int> tty_fd;          // descriptor of the line; 0 or negative: not usable
extern std::atomic<int> multi_instance;  // 1 while an open is in force
extern int tty_baudrate, tty_databits, tty_stopbits, tty_parity;  // parity 0 none, 1 odd, 2 even
extern std::atomic<int> half_duplex;
extern std::atomic<int> reading;
extern std::atomic<int> writing;
extern std::atomic<int> read_timeout;  // ms
extern struct termios tio;             // line settings last applied

// 0, -4 (already open) or -5 (the line could not be opened; a later open may retry).
int irda_open();
// Closes the line; the result of close (-1 when it was not open).
int irda_close();
// -3 when not open; else 1 when a value was replaced by its default, 0 otherwise.
int uart_config(int baud, int databits, int stopbits, int parity);
void uart_get_config(int* baud, int* databits, int* stopbits, int* parity);
// Reads into dest (1200 bytes) until `wanted` bytes (0 or less: 1200) or the
// limit in ms (1..5000, 0 or less: 100) has passed; the count, or -3 (not
// open), -5 (null dest), -8 (nothing before the limit), -10 (half-duplex
// write in progress).
int uart_read(unsigned char* dest, int wanted, int limit_ms);
// Sends data, retrying short writes 5 ms apart until the line has taken
// nothing for 200 attempts in a row, or a close. The length; the count sent
// when the line stalled or closed after taking part (the rest was not sent);
// or -3, -5, -6 (above 1200 bytes), -7 (nothing sent), -10.
int uart_write(const unsigned char* data, int length);
int uart_flush();
// 0, or -3 when the line is not open.
int half_duplex_enable();
int half_duplex_disable();
// Break of ms/100 platform units; -1 when not open.
int uart_send_break(int ms);

}  // extern "C"

int uart_iflush();
int uart_oflush();
int uart_set_timeout(int ms);
int switch_ext_to_uart();
int irda_power_onoff(int on);

#endif  // PERIPHERALS_SERIAL_INFRARED_IRDA_HAL_H

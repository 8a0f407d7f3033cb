// E-payment module HAL (libpayterminal): power, reset, wake-up and status
// through the control device, data at 921600 baud with hardware flow control.
#ifndef PERIPHERALS_SERIAL_PAYTERMINAL_EPAYMENT_HAL_H
#define PERIPHERALS_SERIAL_PAYTERMINAL_EPAYMENT_HAL_H

#include "peripherals/serial/common/port_core.h"

extern "C" {

int epayment_open(PortReceiveCallback cb);  // descriptor or -1
int epayment_close();
int epayment_read(unsigned char* dest);  // dest holds 1024 bytes
int epayment_readloop();
void epayment_stopreadloop();
int epayment_getversion();
// Writes up to 4095 bytes, retrying short writes 5 ms apart until the line
// has taken nothing for 400 attempts in a row, or a close. The length, 0 for
// an empty write, the count sent when the line stalled or closed after taking
// part (the rest was not sent), or -1 (nothing sent).
int epayment_write(const unsigned char* data, int length);
int epayment_on();
int epayment_off();
int epayment_wakeup();
int epayment_reset();
// The status int as the driver left it (-1 when it did not fill it), or -1.
int epayment_get_status();

}  // extern "C"

int select_epayment();

#endif  // PERIPHERALS_SERIAL_PAYTERMINAL_EPAYMENT_HAL_H

// Sled HAL (libaccessory): the sled on the shared serial line, its barcode
// reader and fingerprint module, and the sled frame utilities.
#ifndef PERIPHERALS_SERIAL_ACCESSORY_SLED_HAL_H
#define PERIPHERALS_SERIAL_ACCESSORY_SLED_HAL_H

#include "peripherals/serial/common/port_core.h"

extern "C" {

int sled_open(PortReceiveCallback cb, int baud);  // descriptor or -1
int barcode_open(PortReceiveCallback cb);         // descriptor or -1 (no routing, 9600 baud)
int barcode_close();
int sled_close();
int sled_read(unsigned char* dest);  // dest holds 1024 bytes
int sled_readloop();
void sled_stopreadloop();
int sled_getversion();
// One write of 1 to 255 bytes; the write's result, or -1.
int sled_write(const unsigned char* data, unsigned char length);
int sled_wakeup();
int fngr_power_onoff(int on);

}  // extern "C"

int barcode_power_onoff(int on);
int select_sled();
int select_debug();

// Sled frame: 53 50, kind (0 or 1), total length L (big-endian), payload,
// checksum (16-bit sum of the bytes before it, big-endian).
// New heap frame of length+6 bytes (caller frees), or null with *frame_length
// 0xFFFF when the kind byte is not 0 or 1 (or the input is empty).
unsigned char* pack_data(const unsigned char* input, unsigned char length, unsigned short* frame_length);
// Walks a received stream and appends, for every valid frame of kind 3, its
// start bytes, payload and ";" to a new 1024-byte heap buffer (caller frees);
// *output_length grows by the bytes added. A record that would not fit in the
// buffer ends the walk. Null when output_length is null.
unsigned char* unpack_data(const unsigned char* stream, int length, int* output_length);
// Adds every byte to *sum (16-bit wrap).
void getChecksum(const unsigned char* data, int count, unsigned short* sum);

#endif  // PERIPHERALS_SERIAL_ACCESSORY_SLED_HAL_H

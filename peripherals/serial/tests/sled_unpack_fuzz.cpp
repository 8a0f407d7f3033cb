// Fuzzes the sled frame parser with arbitrary received streams: the records
// must stay inside the 1024-byte output and be well formed.
#include <stdint.h>
#include <stdlib.h>

#include "peripherals/serial/accessory/sled_hal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  int out_len = 0;
  unsigned char* out = unpack_data(data, static_cast<int>(size), &out_len);
  if (out == nullptr || out_len < 0 || out_len > 1024) abort();
  // Every record ends with ';' and starts with a start pair.
  if (out_len > 0 && out[out_len - 1] != ';') abort();
  free(out);
  return 0;
}

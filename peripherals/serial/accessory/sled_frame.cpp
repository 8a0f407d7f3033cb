// Sled frame building and parsing.
#include <cstdlib>
#include <cstring>

#include "peripherals/serial/accessory/sled_hal.h"

namespace {

constexpr int kFrameOverhead = 6;    // start bytes, kind, length, checksum, minus the kind byte of the input
constexpr int kMinFrame = 7;         // start bytes, kind, length, checksum, no payload
constexpr int kUnpackCapacity = 1024;

// Partner of a frame's first start byte, or 0 when it starts no frame.
unsigned char StartPartner(unsigned char b) {
  switch (b) {
    case 0x43: return 0x40;
    case 0x63: return 0x60;
    case 0x53: return 0x50;
    default: return 0;
  }
}

}  // namespace

void getChecksum(const unsigned char* data, int count, unsigned short* sum) {
  if (data == nullptr || sum == nullptr) return;
  unsigned short s = *sum;
  for (int i = 0; i < count; ++i) s = static_cast<unsigned short>(s + data[i]);
  *sum = s;
}

unsigned char* pack_data(const unsigned char* input, unsigned char length, unsigned short* frame_length) {
  if (input == nullptr || length < 1 || (input[0] != 0 && input[0] != 1)) {
    if (frame_length != nullptr) *frame_length = 0xFFFF;
    return nullptr;
  }
  const int total = length + kFrameOverhead;
  unsigned char* frame = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(total), 1));
  if (frame == nullptr) {
    if (frame_length != nullptr) *frame_length = 0xFFFF;
    return nullptr;
  }
  frame[0] = 0x53;
  frame[1] = 0x50;
  frame[2] = input[0];
  frame[3] = static_cast<unsigned char>(total >> 8);
  frame[4] = static_cast<unsigned char>(total);
  std::memcpy(frame + 5, input + 1, static_cast<size_t>(length - 1));
  unsigned short sum = 0;
  getChecksum(frame, total - 2, &sum);
  frame[total - 2] = static_cast<unsigned char>(sum >> 8);
  frame[total - 1] = static_cast<unsigned char>(sum);
  if (frame_length != nullptr) *frame_length = static_cast<unsigned short>(total);
  return frame;
}

unsigned char* unpack_data(const unsigned char* stream, int length, int* output_length) {
  if (output_length == nullptr) return nullptr;
  unsigned char* out = static_cast<unsigned char*>(std::calloc(kUnpackCapacity, 1));
  if (out == nullptr || stream == nullptr) return out;
  // Running 16-bit sums: sums[i] is the sum of the first i bytes, so the
  // checksum of bytes [a, b) is sums[b] - sums[a] (mod 2^16). Every position
  // may claim a frame of up to 65,535 bytes; summing each claim anew would
  // cost that much per position of a hostile stream.
  unsigned short* sums = length > 0
                             ? static_cast<unsigned short*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(unsigned short)))
                             : nullptr;
  if (sums != nullptr) {
    sums[0] = 0;
    for (int i = 0; i < length; ++i) sums[i + 1] = static_cast<unsigned short>(sums[i] + stream[i]);
  }
  int used = 0;
  int pos = 0;
  while (pos < length) {
    const unsigned char partner = StartPartner(stream[pos]);
    const int left = length - pos;
    if (partner == 0 || left < kMinFrame || stream[pos + 1] != partner || stream[pos + 2] != 3) {
      ++pos;
      continue;
    }
    const int total = (stream[pos + 3] << 8) | stream[pos + 4];
    if (total < kMinFrame || total > left) {
      ++pos;
      continue;
    }
    unsigned short sum = 0;
    if (sums != nullptr) {
      sum = static_cast<unsigned short>(sums[pos + total - 2] - sums[pos]);
    } else {
      getChecksum(stream + pos, total - 2, &sum);  // no room for the sums: the direct walk
    }
    const unsigned short carried = static_cast<unsigned short>((stream[pos + total - 2] << 8) | stream[pos + total - 1]);
    if (sum != carried) {
      ++pos;
      continue;
    }
    const int payload = total - kMinFrame;
    const int record = payload + 3;  // start bytes, payload, ";"
    if (used + record > kUnpackCapacity) break;  // the records never run past the buffer
    out[used] = stream[pos];
    out[used + 1] = stream[pos + 1];
    std::memcpy(out + used + 2, stream + pos + 5, static_cast<size_t>(payload));
    out[used + 2 + payload] = ';';
    used += record;
    pos += total;
  }
  std::free(sums);
  *output_length += used;
  return out;
}

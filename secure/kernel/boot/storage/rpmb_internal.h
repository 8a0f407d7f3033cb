// Helpers shared by the RPMB sources: frame field offsets, byte order, the
// listener exchange and the log forms.
#pragma once

#include <cstdint>

struct sekra_listener;

namespace zazez_rpmb_frame {

constexpr uint32_t kFrame = 512, kTail = 284, kRoom = 796;
constexpr uint32_t kMac = 196, kData = 228, kNonce = 484, kCounter = 500, kAddr = 504, kCount = 506,
                   kResult = 508, kType = 510;

uint16_t be16(const uint8_t *p);
uint32_t be32(const uint8_t *p);
void put_be16(uint8_t *p, uint32_t v);
void put_be32(uint8_t *p, uint32_t v);
uint32_t le32(const uint8_t *p);
void put_le32(uint8_t *p, uint32_t v);
bool ct_differs(const uint8_t *a, const uint8_t *b, uint32_t n);

void log_code(uint32_t code);
void log_err(uint32_t code, int64_t err);
void log_status(uint32_t code, int64_t status);

// One reservation of the RPMB listener.
struct exchange {
  sekra_listener *l = nullptr;
  uint8_t *buf = nullptr;
  uint64_t len = 0;
};
int32_t acquire(exchange &e);
int32_t send(exchange &e);
void release(exchange &e);
bool answer_fits(const exchange &e, uint32_t cmd, uint32_t bytes, uint64_t room);
int32_t hmac_sw(const uint8_t *key, const uint8_t *msg, uint32_t len, uint8_t *out);

}  // namespace zazez_rpmb_frame

// The device record's size once the partition layer brought the device up.
bool zazez_rpmb_cached_size(uint32_t *size);
void zazez_rpmb_frame_reset();

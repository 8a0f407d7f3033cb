// Rich-OS listener ids and the record conventions shared by their clients:
// packed little-endian fields written and read byte by byte, 256-byte text
// fields, bulk data in chunks of at most 20,000 bytes.
#ifndef SECURE_APPBASE_RUNTIME_LISTENER_H
#define SECURE_APPBASE_RUNTIME_LISTENER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "secure/appbase/runtime/app_ctx.h"

constexpr uint32_t SEKRA_LISTENER_FS = 10;
constexpr uint32_t SEKRA_LISTENER_TIME = 11;
constexpr uint32_t SEKRA_SERVICE_WAIT = 0x1100;

constexpr uint32_t SEKRA_TEXT_FIELD = 256;
constexpr uint32_t SEKRA_CHUNK_BYTES = 20000;

namespace sekra_record {

inline void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_i32(uint8_t* p, int32_t v) { put_u32(p, static_cast<uint32_t>(v)); }
inline uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t get_i32(const uint8_t* p) { return static_cast<int32_t>(get_u32(p)); }
inline uint64_t get_u64(const uint8_t* p) {
  return static_cast<uint64_t>(get_u32(p)) | static_cast<uint64_t>(get_u32(p + 4)) << 32;
}

// A request and a response buffer from the context's allocator, zero-filled
// and freed when the exchange is over.
class Exchange {
 public:
  Exchange(size_t request_length, size_t response_length)
      : req_len_(request_length), rsp_len_(response_length) {
    req_ = static_cast<uint8_t*>(sekra_malloc(request_length));
    if (req_ != nullptr) rsp_ = static_cast<uint8_t*>(sekra_malloc(response_length));
    if (ok()) {
      std::memset(req_, 0, req_len_);
      std::memset(rsp_, 0, rsp_len_);
    }
  }
  ~Exchange() {
    if (rsp_ != nullptr) sekra_free(rsp_);
    if (req_ != nullptr) sekra_free(req_);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  bool ok() const { return req_ != nullptr && rsp_ != nullptr; }
  uint8_t* req() { return req_; }
  uint8_t* rsp() { return rsp_; }
  // 0 answered, 1 transport failure.
  int32_t send(uint32_t listener) {
    return sekra_request_service(listener, req_, static_cast<uint32_t>(req_len_), rsp_,
                                 static_cast<uint32_t>(rsp_len_));
  }

 private:
  size_t req_len_;
  size_t rsp_len_;
  uint8_t* req_ = nullptr;
  uint8_t* rsp_ = nullptr;
};

}  // namespace sekra_record

#endif  // SECURE_APPBASE_RUNTIME_LISTENER_H

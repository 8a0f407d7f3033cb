// In-process test keymaster app: parses the command records that arrive in
// the shared buffer and answers them with OpenSSL.
#ifndef HOST_SEKRACOM_KM_TEST_APP_H
#define HOST_SEKRACOM_KM_TEST_APP_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "hostsub/sekracom_sim.h"

namespace hostsub::sekracom {

class TestKeymasterApp {
 public:
  TestKeymasterApp();
  ~TestKeymasterApp();

  void SetVersion(const Version& v) { version_ = v; }
  void SetHandshakeStatus(int32_t get_status, int32_t set_status) {
    get_status_ = get_status;
    set_status_ = set_status;
  }
  void SetActiveDateTime(uint64_t ms) { active_ms_ = ms; }

  // Answers the request `req` (`req_len` bytes) with a reply at `rsp`, which
  // has `room` bytes; `buf_end` bounds both.
  void Handle(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room);

 private:
  struct Operation;
  struct Key;

  bool OldSet() const { return version_.major < 2 || version_.minor < 15; }
  void GetVersion(uint8_t* rsp, uint32_t room);
  void Capabilities(uint32_t cmd, const uint8_t* req, uint8_t* rsp, uint32_t room);
  void Generate(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room);
  void Import(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room);
  void Characteristics(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room);
  void Export(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room);
  void Begin(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room);
  void Update(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room);
  void Finish(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room);
  void Attest(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room);
  void Upgrade(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room);

  Version version_;
  int32_t get_status_ = 0;
  int32_t set_status_ = 0;
  uint64_t active_ms_ = 0;
  uint64_t next_handle_ = 0x1234567800000001ull;
  std::map<uint64_t, std::unique_ptr<Operation>> ops_;
};

}  // namespace hostsub::sekracom

#endif  // HOST_SEKRACOM_KM_TEST_APP_H

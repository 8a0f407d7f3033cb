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
  // The rich OS's clock as the app reads it (seconds since 1970), false
  // when it cannot be read. New keys carry its time as their creation
  // date-time (none when it cannot be read); without a clock the app uses a
  // fixed time.
  using Clock = bool (*)(void* ctx, uint64_t* seconds);
  void SetClock(Clock clock, void* ctx) {
    clock_ = clock;
    clock_ctx_ = ctx;
  }
  // From this call on, attestation answers with a certificate chain {the
  // key's certificate, an intermediate, a self-signed root} under keys made
  // here; before it, the app answers the key's public key and the two date
  // blocks it received.
  void MakeAttestationKeys();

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
  void Configure(const uint8_t* req, uint32_t req_len);
  bool Now(uint64_t* seconds) const;
  // Writes the configured system versions and the creation date-time into
  // a new blob.
  void StampNewBlob(std::vector<uint8_t>* blob) const;
  // Sets the system versions of a blob to the configured ones.
  void StampVersions(std::vector<uint8_t>* blob) const;
  // 0, or the refusal of a blob whose system versions are not the
  // configured ones.
  int32_t VersionCheck(const std::vector<uint8_t>& blob) const;

  Version version_;
  int32_t get_status_ = 0;
  int32_t set_status_ = 0;
  uint64_t active_ms_ = 0;
  uint64_t next_handle_ = 0x1234567800000001ull;
  std::map<uint64_t, std::unique_ptr<Operation>> ops_;
  Clock clock_ = nullptr;
  void* clock_ctx_ = nullptr;
  // The system's versions from the last configure command.
  bool configured_ = false;
  uint32_t os_version_ = 0;
  uint32_t os_patchlevel_ = 0;
  struct AttestationKeys;
  std::unique_ptr<AttestationKeys> attestation_;
};

}  // namespace hostsub::sekracom

#endif  // HOST_SEKRACOM_KM_TEST_APP_H

// The replay-protected memory block of the simulated machine's eMMC, and
// the normal-world RPMB service (listener 0x2000) that carries the secure
// world's request records to it.
//
// The device follows the eMMC RPMB data frame: 512-byte frames with the
// MAC at 196, 256 data bytes at 228, nonce at 484, write counter at 500,
// address at 504, block count at 506, result at 508 and request/response
// type at 510, big-endian. It keeps the authentication key (programmable
// once), the write counter and its sectors; every authenticated write is
// checked for MAC and counter, every read answer carries the request's
// nonce and an HMAC-SHA256 over bytes 228..511 of the answer frames. Its
// state is one plain record so that a test can keep it in memory shared
// across processes (two cold boots of the machine see the same device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace securehw {

struct rpmb_state {
  static constexpr uint32_t kMaxSectors = 512;
  uint32_t sectors = 256;   // size in 512-byte sectors
  uint32_t max_frames = 4;  // frames per command the device takes
  uint32_t dev_type = 3;
  uint32_t key_set = 0;
  uint8_t key[32] = {};
  uint32_t counter = 0;
  uint8_t wp_enable = 0, wp_type = 0;  // configuration items 1 and 2
  // Device type 9: the configuration block of each region (0-3) as written.
  uint8_t wp_blocks[4][256] = {};
  uint8_t data[kMaxSectors * 512] = {};
};

// Result codes of the device.
enum : uint16_t {
  kRpmbOk = 0,
  kRpmbGeneralFailure = 1,
  kRpmbAuthFailure = 2,
  kRpmbCounterFailure = 3,
  kRpmbAddressFailure = 4,
  kRpmbWriteFailure = 5,
  kRpmbReadFailure = 6,
  kRpmbNoKey = 7,
  kRpmbCounterExpired = 0x80,
};

class rpmb_device {
 public:
  using frame = std::vector<uint8_t>;  // 512 bytes
  explicit rpmb_device(rpmb_state *state) : s_(state) {}
  rpmb_state &state() { return *s_; }
  // An authenticated write group (key programming, data or configuration
  // write); answers the result frame.
  frame write(const std::vector<frame> &group);
  // A read request (counter, data or configuration); answers `count` frames.
  std::vector<frame> read(const std::vector<frame> &request, uint32_t count);
  // HMAC-SHA256 with the device key over bytes 228..511 of each frame.
  void mac(const std::vector<frame> &frames, uint8_t out[32]) const;

 private:
  rpmb_state *s_;
};

// The normal-world service behind listener 0x2000: reads the record in the
// listener buffer, talks to the device, writes the answer record. Test hooks
// change what goes back to the secure world.
class rpmb_service {
 public:
  explicit rpmb_service(rpmb_device *dev) : dev_(dev) {}
  // Serves the record in buf (the listener's buffer); returns the status the
  // rich OS answers the secure world with.
  int32_t serve(uint8_t *buf, size_t len);

  // Hooks, each for the next answer only.
  bool flip_answer_data = false;    // a forged answer: one data bit flipped
  int32_t redirect_read_to = -1;    // ask the device for this frame address instead
  int32_t fail_read_at = -1;        // answer a read of this frame address with a failed status
  bool replay_last_read = false;    // answer with the previous read answer
  bool forge_write_result = false;  // a success result frame with a made-up MAC
  bool replay_last_write = false;   // send the previous write group again, not the new one
  uint32_t fail_writes = 0;         // this many write requests answered with a failed status
  uint32_t writes_before_hooks = 0; // the write hooks above wait for this many further write requests
  // Partition list answered to command 0x104: {name, id, size}.
  struct list_entry {
    const char *name;
    uint32_t id, size;
  };
  std::vector<list_entry> partition_list;
  uint32_t requests = 0;

 private:
  rpmb_device *dev_;
  std::vector<rpmb_device::frame> last_read_, last_write_;
};

}  // namespace securehw

// Test controls of the secure-channel substitute and its in-process test
// keymaster app. Not part of the platform interface.
#ifndef HOSTSUB_SEKRACOM_SIM_H
#define HOSTSUB_SEKRACOM_SIM_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hostsub::sekracom {

struct Version {
  uint32_t api_major = 1;
  uint32_t api_minor = 0;
  uint32_t major = 2;
  uint32_t minor = 15;
};

struct Stats {
  int starts = 0;
  int shutdowns = 0;
  int bandwidth_up = 0;
  int bandwidth_down = 0;
  std::string start_path;
  std::string start_name;
  uint32_t start_size = 0;
  std::vector<uint32_t> commands;     // command id of every send, in order
  std::vector<uint8_t> last_request;  // copy of the last request record
  uint32_t last_reply_offset = 0;     // reply pointer minus buffer start
  uint32_t last_reply_room = 0;
};

// Called after the app has written its reply, before the send returns: may
// rewrite any part of the reply (malformed answers).
using ReplyHook = std::function<void(uint32_t cmd, uint8_t* reply, uint32_t room)>;

// Back to a fresh app: version (2,15), statuses 0, no hooks, no keys.
void Reset();
void SetVersion(const Version& v);
void SetHandshakeStatus(int32_t get_version_status, int32_t set_version_status);
void SetStartResult(int result);
// Send result for every command `cmd` (0 = deliver normally).
void SetSendResult(uint32_t cmd, int result);
void SetBandwidthResults(int up, int down);
void SetReplyHook(ReplyHook hook);
// Active date-time written into generated key blobs (0 = absent).
void SetActiveDateTime(uint64_t ms);
const Stats& GetStats();
// The shared buffer of the running app, or null.
uint8_t* SharedBuffer();
// Whether this build has the bandwidth call.
bool HasBandwidthCall();

}  // namespace hostsub::sekracom

#endif  // HOSTSUB_SEKRACOM_SIM_H

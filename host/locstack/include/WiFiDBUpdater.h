// The Wi-Fi database updater of the outside location stack: the stack asks
// for access point data through its notifications and takes pushed
// positions. Substitute: calls are recorded and notifications fired by the
// tests on the stack thread (hostsub/locstack_control.h).
#ifndef HOST_LOCSTACK_WIFIDBUPDATER_H
#define HOST_LOCSTACK_WIFIDBUPDATER_H
#include <cstdint>
#include <vector>

namespace pivra_remote_api {

class PivraNotifier {
 public:
  virtual ~PivraNotifier() = default;
};

class WiFiDBUpdater : public PivraNotifier {
 public:
  struct APLocationData {
    uint64_t mac_R48b;
    float latitude;
    float longitude;
    float max_antenna_range;
    float horizontal_error;
    uint8_t reliability;
    int32_t valid_bits;
  };
  struct APSpecialInfo {
    uint64_t mac_R48b;
    uint8_t info;
  };
  struct APInfo {
    uint64_t mac_R48b;
    uint8_t cell_type;
    uint16_t cell_id1, cell_id2, cell_id3, cell_id4;
    uint8_t ssid[8];
    uint8_t ssid_valid_byte_count;
  };

  // Connects to the stack; notifications arrive on the stack's thread.
  WiFiDBUpdater();
  ~WiFiDBUpdater() override;

  void sendAPListReq(int expireInDays);
  void pushWiFiDB(std::vector<APLocationData>* locations, std::vector<APSpecialInfo>* specials, int daysValid);

  virtual void statusUpdate(bool isSuccess, const char* error) = 0;
  virtual void apListUpdate(std::vector<APInfo>* apList) = 0;
  virtual void serviceRequest() = 0;
  virtual void notifyCallbackEnv() = 0;
};

}  // namespace pivra_remote_api

#endif  // HOST_LOCSTACK_WIFIDBUPDATER_H

// The LBS adapter of the outside location stack: radio information and
// network-initiated SUPL messages for the GNSS engine. Substitute: every
// call is recorded (hostsub/locstack_control.h).
#ifndef HOST_LOCSTACK_LBSADAPTER_H
#define HOST_LOCSTACK_LBSADAPTER_H
#include <cstdint>

class LBSAdapter {
 public:
  // The process's adapter for the event mask (made on the first call).
  static LBSAdapter* get(uint64_t mask);
  void cinfoInject(int32_t cid, int32_t lac, int32_t mnc, int32_t mcc, bool roaming);
  void oosInform();
  void niSuplInit(const char* supl, int length);
  void chargerStatusInject(int32_t status);

 private:
  LBSAdapter() = default;
};

#endif  // HOST_LOCSTACK_LBSADAPTER_H

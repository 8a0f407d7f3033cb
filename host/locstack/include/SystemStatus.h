// Host substitute of the location core's status store
// (loc_core::SystemStatus) and the report items it hands out. Each item
// starts with its type header and two time stamps; the fields after them
// are in the order the vendor service relies on.
#ifndef HOST_LOCSTACK_SYSTEMSTATUS_H
#define HOST_LOCSTACK_SYSTEMSTATUS_H
#include <time.h>

#include <cstdint>
#include <vector>

namespace loc_core {

struct SystemStatusItemBase {
  uint32_t mType = 0;  // type header
  timespec mUtcTime{};
  timespec mUtcReported{};
};

struct SystemStatusTimeAndClock : SystemStatusItemBase {
  uint16_t mGpsWeek = 0;
  uint32_t mGpsTowMs = 0;
  uint8_t mTimeValid = 0;
  uint8_t mTimeSource = 0;
  int32_t mTimeUnc = 0;
  int32_t mClockFreqBias = 0;
  int32_t mClockFreqBiasUnc = 0;
};
struct SystemStatusXoState : SystemStatusItemBase {
  uint8_t mXoState = 0;
};
struct SystemStatusRfAndParams : SystemStatusItemBase {
  int32_t mValues[9] = {};
};
struct SystemStatusErrRecovery : SystemStatusItemBase {};
struct SystemStatusInjectedPosition : SystemStatusItemBase {
  uint8_t mEpiValidity = 0;
  float mEpiLat = 0, mEpiLon = 0, mEpiAlt = 0, mEpiHepe = 0, mEpiAltUnc = 0;
  uint8_t mEpiSrc = 0;
};
struct SystemStatusBestPosition : SystemStatusItemBase {
  float mBestLat = 0, mBestLon = 0, mBestAlt = 0, mBestHepe = 0, mBestAltUnc = 0;
};
struct SystemStatusXtra : SystemStatusItemBase {
  uint8_t mXtraValidMask = 0;
  uint32_t mAges[7] = {};
  uint64_t mBdsXtraValid = 0;
  uint64_t mGalXtraValid = 0;
  uint8_t mQzssXtraValid = 0;
};
struct SystemStatusEphemeris : SystemStatusItemBase {
  uint32_t mGpsEpheValid = 0;
  uint32_t mGloEpheValid = 0;
  uint64_t mBdsEpheValid = 0;
  uint64_t mGalEpheValid = 0;
  uint8_t mQzssEpheValid = 0;
};
struct SystemStatusSvHealthGroup {
  uint32_t mGps = 0;
  uint32_t mGlo = 0;
  uint64_t mBds = 0;
  uint64_t mGal = 0;
  uint8_t mQzss = 0;
};
struct SystemStatusSvHealth : SystemStatusItemBase {
  SystemStatusSvHealthGroup mGood, mUnknown, mBad;
};
struct SystemStatusPdr : SystemStatusItemBase {
  uint32_t mFixInfoMask = 0;
};
struct SystemStatusPositionFailure : SystemStatusItemBase {
  uint64_t mFixInfoMask = 0;
};

struct SystemStatusReports {
  std::vector<SystemStatusTimeAndClock> mTimeAndClock;
  std::vector<SystemStatusXoState> mXoState;
  std::vector<SystemStatusRfAndParams> mRfAndParams;
  std::vector<SystemStatusErrRecovery> mErrRecovery;
  std::vector<SystemStatusInjectedPosition> mInjectedPosition;
  std::vector<SystemStatusBestPosition> mBestPosition;
  std::vector<SystemStatusXtra> mXtra;
  std::vector<SystemStatusEphemeris> mEphemeris;
  std::vector<SystemStatusSvHealth> mSvHealth;
  std::vector<SystemStatusPdr> mPdr;
  std::vector<SystemStatusPositionFailure> mPositionFailure;
  void clear() { *this = SystemStatusReports(); }
};

class SystemStatus {
 public:
  // The process's store; the substitute answers null while told to.
  static SystemStatus* getInstance(const void* msgTask);
  // Fills `reports` with the stored items, or only the newest of each kind.
  bool getReport(SystemStatusReports& reports, bool isLatestOnly) const;
};

// The location core's context: its loaded GPS configuration, as 32-bit
// words.
struct ContextBase {
  static uint32_t mGps_conf[16];
};

}  // namespace loc_core

namespace hostsub {
namespace locstack {
// The items the store holds, oldest first; and whether getInstance answers.
void SetSystemStatusReports(const loc_core::SystemStatusReports& reports);
void SetSystemStatusAvailable(bool available);
// The latest-only flag of the last getReport.
bool LastReportWasLatestOnly();
}  // namespace locstack
}  // namespace hostsub

#endif  // HOST_LOCSTACK_SYSTEMSTATUS_H

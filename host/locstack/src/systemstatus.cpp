// The status store substitute: holds scripted report items.
#include <SystemStatus.h>

#include <atomic>
#include <mutex>

namespace {
// Held for the whole of a copy in or out, so a reader never gets lists from two different scripted
// sets.
std::mutex gMutex;
loc_core::SystemStatusReports gReports;
// Atomic because it is read and written without gMutex.
std::atomic<bool> gAvailable{true};
std::atomic<bool> gLatestOnly{false};

// Appends to out without clearing it, so earlier items stay. With in = {a, b, c}, latestOnly adds
// just c; an empty in adds nothing, which keeps back() off an empty vector.
template <typename T>
void pick(std::vector<T>& out, const std::vector<T>& in, bool latestOnly) {
  if (latestOnly) {
    if (!in.empty()) out.push_back(in.back());
  } else {
    out.insert(out.end(), in.begin(), in.end());
  }
}
}  // namespace

namespace loc_core {
uint32_t ContextBase::mGps_conf[16] = {};
SystemStatus* SystemStatus::getInstance(const void*) {
  static SystemStatus instance;
  // Unavailability only changes the pointer returned here; one obtained earlier still works, as
  // getReport does not check the flag.
  return gAvailable ? &instance : nullptr;
}
bool SystemStatus::getReport(SystemStatusReports& r, bool isLatestOnly) const {
  std::lock_guard<std::mutex> lock(gMutex);
  gLatestOnly = isLatestOnly;
  const SystemStatusReports& s = gReports;
  pick(r.mTimeAndClock, s.mTimeAndClock, isLatestOnly);
  pick(r.mXoState, s.mXoState, isLatestOnly);
  pick(r.mRfAndParams, s.mRfAndParams, isLatestOnly);
  pick(r.mErrRecovery, s.mErrRecovery, isLatestOnly);
  pick(r.mInjectedPosition, s.mInjectedPosition, isLatestOnly);
  pick(r.mBestPosition, s.mBestPosition, isLatestOnly);
  pick(r.mXtra, s.mXtra, isLatestOnly);
  pick(r.mEphemeris, s.mEphemeris, isLatestOnly);
  pick(r.mSvHealth, s.mSvHealth, isLatestOnly);
  pick(r.mPdr, s.mPdr, isLatestOnly);
  pick(r.mPositionFailure, s.mPositionFailure, isLatestOnly);
  // True even when nothing is stored, so callers must look at the lists themselves.
  return true;
}
}  // namespace loc_core

namespace hostsub {
namespace locstack {
void SetSystemStatusReports(const loc_core::SystemStatusReports& reports) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Replaces the whole set: a list left empty in reports becomes empty here too.
  gReports = reports;
}
void SetSystemStatusAvailable(bool available) { gAvailable = available; }
// False until the first getReport call, then the mode of the latest one; storing new reports does
// not reset it.
bool LastReportWasLatestOnly() { return gLatestOnly.load(); }
}  // namespace locstack
}  // namespace hostsub

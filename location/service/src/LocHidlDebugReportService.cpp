/*
 * Answers debug report requests by copying the location core's status history into HIDL records.
 * init fetches the SystemStatus instance and must succeed before getReport can return any items.
 * getReport takes one snapshot of the store and passes each of its lists through fill, which
 * limits the length, copies the common header and picks the copyItem overload for the element
 * type. Invalid requests still get an answer, with empty lists.
 */
#include "LocHidlDebugReportService.h"

#include <algorithm>

#include "LocHidlLog.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using Svc = ILocHidlDebugReportService;

namespace {
constexpr const char* kTag = "LocSvc_HIDL_DebugReportService";

// Both timestamps keep seconds and nanoseconds apart and are only widened to unsigned 64-bit; no
// unit conversion takes place.
void copyHeader(const loc_core::SystemStatusItemBase& in, Svc::LocHidlSystemStatusItemHeader& out) {
  out.mUtcTime = {static_cast<uint64_t>(in.mUtcTime.tv_sec), static_cast<uint64_t>(in.mUtcTime.tv_nsec)};
  out.mUtcReported = {static_cast<uint64_t>(in.mUtcReported.tv_sec), static_cast<uint64_t>(in.mUtcReported.tv_nsec)};
}

void copyItem(const loc_core::SystemStatusTimeAndClock& in, Svc::LocHidlSystemStatusTimeAndClock& out) {
  out.mGpsWeek = in.mGpsWeek;
  out.mGpsTowMs = in.mGpsTowMs;
  out.mTimeValid = in.mTimeValid;
  out.mTimeSource = in.mTimeSource;
  out.mTimeUnc = in.mTimeUnc;
  out.mClockFreqBias = in.mClockFreqBias;
  out.mClockFreqBiasUnc = in.mClockFreqBiasUnc;
}
void copyItem(const loc_core::SystemStatusXoState& in, Svc::LocHidlSystemStatusXoState& out) {
  out.mXoState = in.mXoState;
}
void copyItem(const loc_core::SystemStatusRfAndParams& in, Svc::LocHidlSystemStatusRfAndParams& out) {
  // The length comes from the source array, so the HIDL array must have at least as many elements
  // or the copy runs past its end.
  std::copy(std::begin(in.mValues), std::end(in.mValues), out.mValues);
}
// Nothing is copied beyond the header, but the overload must exist because fill calls copyItem for
// every element type.
void copyItem(const loc_core::SystemStatusErrRecovery&, Svc::LocHidlSystemStatusErrRecovery&) {}
void copyItem(const loc_core::SystemStatusInjectedPosition& in, Svc::LocHidlSystemStatusInjectedPosition& out) {
  out.mEpiValidity = in.mEpiValidity;
  out.mEpiLat = in.mEpiLat;
  out.mEpiLon = in.mEpiLon;
  out.mEpiAlt = in.mEpiAlt;
  out.mEpiHepe = in.mEpiHepe;
  out.mEpiAltUnc = in.mEpiAltUnc;
  out.mEpiSrc = in.mEpiSrc;
}
void copyItem(const loc_core::SystemStatusBestPosition& in, Svc::LocHidlSystemStatusBestPosition& out) {
  out.mBestLat = in.mBestLat;
  out.mBestLon = in.mBestLon;
  out.mBestAlt = in.mBestAlt;
  out.mBestHepe = in.mBestHepe;
  out.mBestAltUnc = in.mBestAltUnc;
}
void copyItem(const loc_core::SystemStatusXtra& in, Svc::LocHidlSystemStatusAlmara& out) {
  // Source and target fields are named differently here, so a field added on one side has to be
  // matched by hand.
  out.mValidMask = in.mXtraValidMask;
  std::copy(std::begin(in.mAges), std::end(in.mAges), out.mAges);
  out.mBdsValid = in.mBdsXtraValid;
  out.mGalValid = in.mGalXtraValid;
  out.mQzssValid = in.mQzssXtraValid;
}
void copyItem(const loc_core::SystemStatusEphemeris& in, Svc::LocHidlSystemStatusEphemeris& out) {
  out.mGpsEpheValid = in.mGpsEpheValid;
  out.mGloEpheValid = in.mGloEpheValid;
  out.mBdsEpheValid = in.mBdsEpheValid;
  out.mGalEpheValid = in.mGalEpheValid;
  out.mQzssEpheValid = in.mQzssEpheValid;
}
void copyGroup(const loc_core::SystemStatusSvHealthGroup& in, Svc::LocHidlSvHealthGroup& out) {
  // Filled by position: the order has to follow the field declarations of LocHidlSvHealthGroup, as
  // a swap of two values of the same type would still compile.
  out = {in.mGps, in.mGlo, in.mBds, in.mGal, in.mQzss};
}
void copyItem(const loc_core::SystemStatusSvHealth& in, Svc::LocHidlSystemStatusSvHealth& out) {
  copyGroup(in.mGood, out.mGood);
  copyGroup(in.mUnknown, out.mUnknown);
  copyGroup(in.mBad, out.mBad);
}
void copyItem(const loc_core::SystemStatusPdr& in, Svc::LocHidlSystemStatusPdr& out) {
  out.mFixInfoMask = in.mFixInfoMask;
}
void copyItem(const loc_core::SystemStatusPositionFailure& in, Svc::LocHidlSystemStatusPositionFailure& out) {
  out.mFixInfoMask = in.mFixInfoMask;
}

// The first min(items, maxReports) items, in the store's order; the rest of
// each element stays zero.
template <typename In, typename Out>
void fill(const std::vector<In>& items, int32_t maxReports, hidl_vec<Out>& out) {
  // maxReports must already be positive, which getReport checks; a negative value would turn into
  // a huge size_t and lift the limit. With 5 stored items and maxReports 3 the count is 3, with 2
  // stored items it is 2.
  const size_t count = std::min(items.size(), static_cast<size_t>(maxReports));
  // An empty store list leaves the output vector empty, and the other lists are still filled.
  if (count == 0) {
    LOC_LOGE(kTag, "Invalid count: %d", 0);
    return;
  }
  out.resize(count);
  for (size_t i = 0; i < count; i++) {
    // Zeroes the element first, so fields that neither copy function sets go out as zero rather
    // than as leftover memory.
    out[i] = Out{};
    copyHeader(items[i], out[i]);
    copyItem(items[i], out[i]);
  }
}
}  // namespace

Return<bool> LocHidlDebugReportService::init() {
  LOC_TRACE_IN(kTag);
  // A repeated init counts as success and keeps the instance already held.
  if (mSystemStatus != nullptr) {
    LOC_LOGE(kTag, "system status already available !");
    return true;
  }
  mSystemStatus = loc_core::SystemStatus::getInstance(nullptr);
  if (mSystemStatus == nullptr) {
    LOC_LOGE(kTag, "Failed to get SystemStatus");
    return false;
  }
  LOC_LOGE(kTag, "SystemStatus instance: %p", static_cast<void*>(mSystemStatus));
  return true;
}

Return<bool> LocHidlDebugReportService::deinit() {
  LOC_TRACE_IN(kTag);
  // The instance pointer is kept, so getReport goes on working afterwards and a later init takes
  // the early return.
  return true;
}

Return<void> LocHidlDebugReportService::getReport(int32_t maxReports, getReport_cb _hidl_cb) {
  LOC_TRACE_IN(kTag);
  // Starts with every list empty; this is what the caller receives when one of the two checks
  // below fails.
  LocHidlSystemStatusReports record{};
  if (maxReports <= 0) {
    LOC_LOGE(kTag, "Invalid maxReports %d", maxReports);
  } else if (mSystemStatus == nullptr) {
    LOC_LOGE(kTag, "mSystemStatus NULL");
  } else {
    loc_core::SystemStatusReports reports;
    reports.clear();
    // The flag is true only when a single report is wanted. The lists are cut to maxReports by
    // fill in either case.
    mSystemStatus->getReport(reports, maxReports == 1);
    fill(reports.mTimeAndClock, maxReports, record.mTimeAndClockVec);
    fill(reports.mXoState, maxReports, record.mXoStateVec);
    fill(reports.mRfAndParams, maxReports, record.mRfAndParamsVec);
    fill(reports.mErrRecovery, maxReports, record.mErrRecoveryVec);
    fill(reports.mInjectedPosition, maxReports, record.mInjectedPositionVec);
    fill(reports.mBestPosition, maxReports, record.mBestPositionVec);
    fill(reports.mXtra, maxReports, record.mAlmaraVec);
    fill(reports.mEphemeris, maxReports, record.mEphemerisVec);
    fill(reports.mSvHealth, maxReports, record.mSvHealthVec);
    fill(reports.mPdr, maxReports, record.mPdrVec);
    fill(reports.mPositionFailure, maxReports, record.mPositionFailureVec);
  }
  // The record reaches the caller only through this callback, so it is invoked on the error paths
  // too.
  if (_hidl_cb) _hidl_cb(record);
  return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

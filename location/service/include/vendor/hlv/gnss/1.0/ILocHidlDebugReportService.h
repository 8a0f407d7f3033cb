// Debug report extension: a snapshot of the GNSS engine's status reports.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLDEBUGREPORTSERVICE_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLDEBUGREPORTSERVICE_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <hidl/HidlProxySupport.h>

#include <functional>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Declares a request for engine status that is answered with thirteen lists of plain records in
// one object, and the proxy and stub that carry it between processes. getReport hands the object
// to a callback, and the two embedded parcel functions deal with its lists on the way. The list
// elements travel as raw buffers, so the order, width and padding of the record fields are part of
// what both sides agree on, and a change to them needs both sides rebuilt.
class BpHwLocHidlDebugReportService;

struct ILocHidlDebugReportService : public ::android::hidl::base::V1_0::IBase {
  using ProxyType = BpHwLocHidlDebugReportService;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlDebugReportService";
  LOC_HIDL_INTERFACE(ILocHidlDebugReportService, descriptor)

  struct LocHidlTimeStamp {
    // Two 64-bit fields give 16 bytes without padding.
    uint64_t tv_sec;
    uint64_t tv_nsec;
  };
  // Two timestamps make 32 bytes, so the members of each record derived from this header start at
  // offset 32.
  struct LocHidlSystemStatusItemHeader {
    LocHidlTimeStamp mUtcTime;
    LocHidlTimeStamp mUtcReported;
  };
  struct LocHidlSystemStatusLocation : LocHidlSystemStatusItemHeader {
    double mLatitude, mLongitude;
  };
  struct LocHidlSystemStatusTimeAndClock : LocHidlSystemStatusItemHeader {
    // mGpsWeek sits at offset 32 and mGpsTowMs at 36, with two bytes of padding between them.
    // Reordering the fields moves these offsets and breaks a reader built with the old order.
    uint16_t mGpsWeek;
    uint32_t mGpsTowMs;
    uint8_t mTimeValid;
    uint8_t mTimeSource;
    int32_t mTimeUnc;
    int32_t mClockFreqBias;
    int32_t mClockFreqBiasUnc;
  };
  struct LocHidlSystemStatusXoState : LocHidlSystemStatusItemHeader {
    // The single byte ends at 33, and 8-byte alignment rounds the record up to 40.
    uint8_t mXoState;
  };
  struct LocHidlSystemStatusRfAndParams : LocHidlSystemStatusItemHeader {
    int32_t mValues[9];
    int32_t mReserved[4];  // not filled by this service
  };
  struct LocHidlSystemStatusErrRecovery : LocHidlSystemStatusItemHeader {
    uint32_t mRecErrorRecovery;  // not filled by this service
  };
  struct LocHidlSystemStatusInjectedPosition : LocHidlSystemStatusItemHeader {
    uint8_t mEpiValidity;
    float mEpiLat, mEpiLon, mEpiAlt, mEpiHepe, mEpiAltUnc;
    uint8_t mEpiSrc;
  };
  struct LocHidlSystemStatusBestPosition : LocHidlSystemStatusItemHeader {
    float mBestLat, mBestLon, mBestAlt, mBestHepe, mBestAltUnc;
  };
  struct LocHidlSystemStatusAlmara : LocHidlSystemStatusItemHeader {
    uint8_t mValidMask;
    // Seven 4-byte ages fill offsets 36 to 63, so mBdsValid follows at 64 without a gap. Another
    // age would move all the fields after it.
    uint32_t mAges[7];
    uint64_t mBdsValid;
    uint64_t mGalValid;
    uint8_t mQzssValid;
  };
  struct LocHidlSystemStatusEphemeris : LocHidlSystemStatusItemHeader {
    uint32_t mGpsEpheValid;
    uint32_t mGloEpheValid;
    uint64_t mBdsEpheValid;
    uint64_t mGalEpheValid;
    uint8_t mQzssEpheValid;
  };
  // With 8-byte alignment the group takes 32 bytes, seven of them padding after mQzss. The three
  // groups of LocHidlSystemStatusSvHealth therefore add 96 bytes to its 32-byte header, 128 in
  // all.
  struct LocHidlSvHealthGroup {
    uint32_t mGps;
    uint32_t mGlo;
    uint64_t mBds;
    uint64_t mGal;
    uint8_t mQzss;
  };
  struct LocHidlSystemStatusSvHealth : LocHidlSystemStatusItemHeader {
    LocHidlSvHealthGroup mGood, mUnknown, mBad;
  };
  struct LocHidlSystemStatusPdr : LocHidlSystemStatusItemHeader {
    uint32_t mFixInfoMask;
  };
  struct LocHidlSystemStatusNavData : LocHidlSystemStatusItemHeader {
    uint32_t mNavData;
  };
  struct LocHidlSystemStatusPositionFailure : LocHidlSystemStatusItemHeader {
    // 64 bits wide, unlike the field of the same name in LocHidlSystemStatusPdr, which has 32;
    // copying from this one to that one would drop the upper half.
    uint64_t mFixInfoMask;
  };
  struct LocHidlSystemStatusReports {
    // Being static, this flag takes no room in the record and leaves its layout alone.
    static constexpr bool kHidlRecord = true;
    ::android::hardware::hidl_vec<LocHidlSystemStatusLocation> mLocationVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusTimeAndClock> mTimeAndClockVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusXoState> mXoStateVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusRfAndParams> mRfAndParamsVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusErrRecovery> mErrRecoveryVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusInjectedPosition> mInjectedPositionVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusBestPosition> mBestPositionVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusAlmara> mAlmaraVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusEphemeris> mEphemerisVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusSvHealth> mSvHealthVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusPdr> mPdrVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusNavData> mNavDataVec;
    ::android::hardware::hidl_vec<LocHidlSystemStatusPositionFailure> mPositionFailureVec;
  };
  using getReport_cb = std::function<void(const LocHidlSystemStatusReports& reports)>;

  virtual ::android::hardware::Return<bool> init() = 0;
  virtual ::android::hardware::Return<bool> deinit() = 0;
  // The result comes through the callback and not through the return value. The reports are passed
  // by reference, so a caller that needs them after the callback ends has to copy them there.
  virtual ::android::hardware::Return<void> getReport(int32_t maxReports, getReport_cb _hidl_cb) = 0;
};

// The reports travel as one buffer and the element buffers of their lists.
::android::status_t writeEmbeddedToParcel(const ILocHidlDebugReportService::LocHidlSystemStatusReports& r,
                                          ::android::hardware::Parcel* parcel, size_t parentHandle,
                                          size_t parentOffset);
::android::status_t readEmbeddedFromParcel(const ILocHidlDebugReportService::LocHidlSystemStatusReports& r,
                                           const ::android::hardware::Parcel& parcel, size_t parentHandle,
                                           size_t parentOffset);

// The extension across processes (interface library).
class BpHwLocHidlDebugReportService : public ::android::hardware::BpHwInterface<ILocHidlDebugReportService> {
 public:
  explicit BpHwLocHidlDebugReportService(const ::android::sp<::android::hardware::IBinder>& remote);
  ::android::hardware::Return<bool> init() override;
  ::android::hardware::Return<bool> deinit() override;
  ::android::hardware::Return<void> getReport(int32_t maxReports, getReport_cb _hidl_cb) override;
};

// Wraps an implementation instead of deriving from the interface, so the implementation needs no
// knowledge of parcels.
class BnHwLocHidlDebugReportService : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlDebugReportService(const ::android::sp<ILocHidlDebugReportService>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLDEBUGREPORTSERVICE_H

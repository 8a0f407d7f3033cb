// The debug report extension across processes: the report comes back as
// the result of getReport.
#include <vendor/hlv/gnss/1.0/ILocHidlDebugReportService.h>

#include "LocHidlTransport.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

using ::android::sp;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using vendor_hidl::MethodNames;
using vendor_hidl::StubReply;
using Reports = ILocHidlDebugReportService::LocHidlSystemStatusReports;

// Carries the debug report service across processes: init and deinit bring back a bool, and
// getReport sends a limit and brings back a structure of thirteen lists. The stub hands the
// implementation a callback that writes the report into the reply, and the proxy passes the report
// it reads there to the caller's own callback. This macro names the lists once for both the writer
// and the reader, so that they walk them in the same order. A list added to the structure must be
// added here too, or its elements will not travel.
#define LOC_HIDL_REPORT_LISTS                                                                         \
  &Reports::mLocationVec, &Reports::mTimeAndClockVec, &Reports::mXoStateVec, &Reports::mRfAndParamsVec, \
      &Reports::mErrRecoveryVec, &Reports::mInjectedPositionVec, &Reports::mBestPositionVec,           \
      &Reports::mAlmaraVec, &Reports::mEphemerisVec, &Reports::mSvHealthVec, &Reports::mPdrVec,        \
      &Reports::mNavDataVec, &Reports::mPositionFailureVec

// In HIDL the structure's own bytes already lie in the parent buffer at parentOffset; what remains
// to be written is the contents of its lists.
status_t writeEmbeddedToParcel(const Reports& r, Parcel* parcel, size_t parentHandle, size_t parentOffset) {
  return vendor_hidl::writeFields(r, parcel, parentHandle, parentOffset, LOC_HIDL_REPORT_LISTS);
}
// Must visit the lists in the order they were written, since a parcel is read in sequence.
status_t readEmbeddedFromParcel(const Reports& r, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset) {
  return vendor_hidl::readFields(r, parcel, parentHandle, parentOffset, LOC_HIDL_REPORT_LISTS);
}
#undef LOC_HIDL_REPORT_LISTS

namespace debug_report_transport {
using namespace ::vendor::hlv::gnss::transport;
constexpr const char* kReportTag = "vendor.hlv.gnss@1.0::LocHidlDebugReportService";

constexpr MethodNames reportMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlDebugReportService::descriptor, kPackage, "1.0",
                     "ILocHidlDebugReportService",           name,     code};
}
const MethodNames kInit = reportMethod("init", 1);
const MethodNames kDeinit = reportMethod("deinit", 2);
const MethodNames kGetReport = reportMethod("getReport", 3);
}  // namespace debug_report_transport
using namespace debug_report_transport;

BpHwLocHidlDebugReportService::BpHwLocHidlDebugReportService(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlDebugReportService>(remote, "vendor.hlv.gnss@1.0", "ILocHidlDebugReportService") {}

Return<bool> BpHwLocHidlDebugReportService::init() { return callWithResult<bool>(this, kInit); }
Return<bool> BpHwLocHidlDebugReportService::deinit() { return callWithResult<bool>(this, kDeinit); }
Return<void> BpHwLocHidlDebugReportService::getReport(int32_t maxReports, getReport_cb _hidl_cb) {
  // The handler holds _hidl_cb by reference, so it may run only while this call is in progress.
  // HIDL results refer to the reply's memory, so a caller that wants to keep the report copies it
  // inside its callback.
  return vendor_hidl::twoWayProxyCall<Reports>(
      this, nullptr, kGetReport,
      [&](const Reports& r) {
        // Calling an empty std::function throws, so a caller without a callback simply gets no
        // report.
        if (_hidl_cb) _hidl_cb(r);
      },
      maxReports);
}

BnHwLocHidlDebugReportService::BnHwLocHidlDebugReportService(const sp<ILocHidlDebugReportService>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlDebugReportService") {}

status_t BnHwLocHidlDebugReportService::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                                   uint32_t flags, TransactCallback cb) {
  using I = ILocHidlDebugReportService;
  // Three codes are handled here, so the default case below means 3, getReport.
  if (code < 1 || code > 3) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  auto noArgs = [&](const MethodNames& n, Return<bool> (I::*method)()) {
    return vendor_hidl::twoWayStubCall<I>(
        this, data, reply, std::move(cb), n, kReportTag, false,
        [method](I* impl, StubReply& out) { answer(out, (impl->*method)()); });
  };
  switch (code) {
    case 1:
      err = noArgs(kInit, &I::init);
      break;
    case 2:
      err = noArgs(kDeinit, &I::deinit);
      break;
    default:
      err = vendor_hidl::twoWayStubCall<I, int32_t>(
          this, data, reply, std::move(cb), kGetReport, kReportTag, false,
          [](I* impl, StubReply& out, int32_t maxReports) {
            // Records whether the implementation ran its callback, since the returned status alone
            // does not tell.
            bool answered = false;
            Return<void> r = impl->getReport(maxReports, [&](const Reports& reports) {
              answered = true;
              out.results(reports);
            });
            // A failure is reported only when no results have been written, so one reply never
            // gets both. isOk() stands first so that it runs even after an answer: HIDL aborts the
            // process when a Return with a transport error is destroyed unchecked.
            if (!r.isOk() && !answered) out.fail(r.status());
          });
      break;
  }
  return vendor_hidl::finishDispatch(err, reply);
}

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

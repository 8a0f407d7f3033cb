// Natives of com/halvern/location/pivra/debugreport/DebugReportService: the
// engine's recent status reports as Java report objects in eleven lists.
#include <nativehelper/JNIHelp.h>
#include <vendor/hlv/gnss/1.1/ILocHidlDebugReportService.h>

#include "utils_jni.h"

namespace locsvc_jni {

// Everything of this unit, apart from its registration.
namespace debug_report_service_unit {

using ::android::sp;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using DR10 = ::vendor::hlv::gnss::V1_0::ILocHidlDebugReportService;
using DR11 = ::vendor::hlv::gnss::V1_1::ILocHidlDebugReportService;

constexpr const char* kDebugTag = "LocSvc_HIDL_DebugReportService_jni";

// The report classes, in class-initialisation order.
enum ReportClass {
  // The value indexes kReportClasses, DebugUnit::classes and DebugUnit::ctors alike, so a new
  // entry needs its table row at the same position. It does not index the Java lists: kLocation
  // serves two of them and kUtcSpec none.
  kEphemeris,
  kFixStatus,
  kLocation,
  kGpsTime,
  kXoState,
  kRfState,
  kUtcSpec,
  kPdr,
  kSvHealth,
  kAlmara,
  kErrorRecovery,
  kReportClassCount
};

// One row of the load table: class init resolves the class and its constructor from the first two
// fields and logs one of the texts if that step fails.
struct ReportClassInfo {
  const char* name;
  // JNI signature of the constructor. NewObject is variadic, so the compiler does not compare it
  // with the arguments built in fillLists; a change here must be made there too, in order and in
  // width.
  const char* ctorSig;
  const char* missingClassText;
  const char* missingCtorText;
};

// Row i describes ReportClass i by position alone. Swapping two rows still compiles but pairs a
// kind with another kind's constructor, whose signature no longer fits the arguments passed.
const ReportClassInfo kReportClasses[kReportClassCount] = {
    {"com/hlv/debugreport/PivraEphmerisDebugReport",
     "(Lcom/hlv/debugreport/PivraUtcSpec;Lcom/hlv/debugreport/PivraUtcSpec;IIJJB)V",
     "Cannot find PivraEphmerisDebugReportClass class",
     "Failed to get constructor method for PivraEphmerisDebugReportClass"},
    {"com/hlv/debugreport/PivraFixStatusDebugReport",
     "(Lcom/hlv/debugreport/PivraUtcSpec;Lcom/hlv/debugreport/PivraUtcSpec;IJ)V",
     "Cannot find PivraFixStatusDebugReport class",
     "Failed to get constructor method for PivraFixStatusDebugReport"},
    {"com/hlv/debugreport/PivraLocationReport",
     "(Lcom/hlv/debugreport/PivraUtcSpec;Lcom/hlv/debugreport/PivraUtcSpec;IDDFDFI)V",
     "Cannot find PivraLocationReport class",
     "Failed to get constructor method for PivraLocationReport"},
    {"com/hlv/debugreport/PivraGpsTimeDebugReport",
     "(Lcom/hlv/debugreport/PivraUtcSpec;Lcom/hlv/debugreport/PivraUtcSpec;IJZIIII)V",
     "Cannot find PivraGpsTimeDebugReport class",
     "Failed to get constructor method for PivraDebugReport"},
    {"com/hlv/debugreport/PivraXoStateDebugReport",
     "(Lcom/hlv/debugreport/PivraUtcSpec;Lcom/hlv/debugreport/PivraUtcSpec;I)V",
     "Cannot find PivraXoStateDebugReport class",
     "Failed to get constructor method for PivraXoStateDebugReport"},
    {"com/hlv/debugreport/PivraRfStateDebugReport",
     "(Lcom/hlv/debugreport/PivraUtcSpec;Lcom/hlv/debugreport/PivraUtcSpec;IJJJJJJJJJJJJJJ)V",
     "Cannot find PivraRfStateDebugReport class",
     "Failed to get constructor method for PivraRfStateDebugReport"},
    {"com/hlv/debugreport/PivraUtcSpec", "(JJ)V", "Cannot find PivraUtcSpec class",
     "Failed to get constructor method for PivraUtcSpec"},
    {"com/hlv/debugreport/PivraPDRDebugReport",
     "(Lcom/hlv/debugreport/PivraUtcSpec;Lcom/hlv/debugreport/PivraUtcSpec;I)V",
     "Cannot find PivraPDRDebugReport class",
     "Failed to get constructor method for PivraPDRDebugReport"},
    {"com/hlv/debugreport/PivraSVHealthDebugReport",
     "(Lcom/hlv/debugreport/PivraUtcSpec;Lcom/hlv/debugreport/PivraUtcSpec;IIIIIIJJJJJJBBB)V",
     "Cannot find PivraSVHealthDebugReport class",
     "Failed to get constructor method for PivraSVHealthDebugReport"},
    {"com/hlv/debugreport/PivraALMARADebugReport",
     "(Lcom/hlv/debugreport/PivraUtcSpec;Lcom/hlv/debugreport/PivraUtcSpec;BIIIIJIJIBI)V",
     "Cannot find PivraALMARADebugReport class",
     "Failed to get constructor method for PivraALMARADebugReport"},
    {"com/hlv/debugreport/PivraErrorRecoveryReport",
     "(Lcom/hlv/debugreport/PivraUtcSpec;Lcom/hlv/debugreport/PivraUtcSpec;)V",
     "Cannot find PivraErrorRecoveryReport class",
     "Failed to get constructor method for PivraErrorRecoveryReport"},
};

struct DebugUnit {
  LinkedHandle<DR10> report{kDebugTag, __FILE__,
                            "%s] ILocHidlDebugReportService died with cookie: %lu", true};
  // Class references and identifiers: written by class init and deinit on
  // the Java side, read by getReport under the same lock.
  std::mutex classMutex;
  // Global references, owned here and released by deleteClassRefs. Null means not loaded, which
  // the users of these fields test before a JNI call.
  jclass arrayListClass = nullptr;
  jmethodID add = nullptr;
  jclass classes[kReportClassCount] = {};
  // An entry can be null while its class is set, when the class was found but the constructor was
  // not. A kind is usable only if both are non-null.
  jmethodID ctors[kReportClassCount] = {};
};
// Built on first use, which C++ makes safe between threads, and never deleted, so no destructor
// runs at process exit while another thread may still use the mutex or the handle.
DebugUnit& debugUnit() {
  static DebugUnit* unit = new DebugUnit();
  return *unit;
}

// Hands the handle a function that looks the service up: first the vendor root, then its debug
// report extension. Null comes back from the lookup if either step fails.
sp<DR10> getDebugReportIface() {
  return debugUnit().report.acquire([]() -> sp<DR10> {
    JNI_LOGD(kDebugTag, "Get GnssVendor Service.");
    auto root = getGnssVendorService(kDebugTag);
    if (root == nullptr) return nullptr;
    JNI_LOGD(kDebugTag, "Get DebugReportService Extension");
    auto ext = root->getExtensionLocHidlDebugReportService();
    // The order of the tests matters: a failed HIDL Return must not be converted to its value, so
    // isOk() has to be checked before the cast. A successful call may still carry a null
    // extension.
    if (!ext.isOk() || static_cast<sp<DR10>>(ext) == nullptr) {
      JNI_LOGE(kDebugTag, "Unable to get a handle to DebugReportService extension !");
      return nullptr;
    }
    JNI_LOGD(kDebugTag, "Got DebugReportService Extension.");
    return ext;
  });
}

// Gives init, deinit and getReport one place to log a missing service. They return early on null,
// and Java sees no exception.
sp<DR10> reportOrLog() {
  sp<DR10> report = getDebugReportIface();
  if (report == nullptr) JNI_LOGE(kDebugTag, "DebugReportService Iface NULL !");
  return report;
}

// The caller must hold classMutex. Fields are nulled as they are released, so a second call does
// nothing. Method identifiers are not references and just need clearing, since they are of no use
// once their class may be unloaded.
void deleteClassRefs(JNIEnv* env, DebugUnit& unit) {
  if (unit.arrayListClass != nullptr) env->DeleteGlobalRef(unit.arrayListClass);
  unit.arrayListClass = nullptr;
  unit.add = nullptr;
  for (int i = 0; i < kReportClassCount; i++) {
    if (unit.classes[i] != nullptr) env->DeleteGlobalRef(unit.classes[i]);
    unit.classes[i] = nullptr;
    unit.ctors[i] = nullptr;
  }
}

// Loads what getReport needs to build Java objects. A class or constructor that cannot be found is
// logged and left null, so it costs its own reports while the other kinds still work.
void DebugReportService_class_init(JNIEnv* env, jclass) {
  JNI_LOGD(kDebugTag, "DebugReportService_class_init");
  DebugUnit& unit = debugUnit();
  {
    std::lock_guard<std::mutex> lock(unit.classMutex);
    // Drops the references of an earlier run first; overwriting them would leak the global
    // references.
    deleteClassRefs(env, unit);
    jclass list = env->FindClass("java/util/ArrayList");
    if (list != nullptr) {
      unit.add = env->GetMethodID(list, "add", "(Ljava/lang/Object;)Z");
      // FindClass gives a local reference that dies when this native returns. The global one lasts
      // across calls and keeps the class loaded, which keeps its method identifiers valid.
      unit.arrayListClass = static_cast<jclass>(env->NewGlobalRef(list));
      env->DeleteLocalRef(list);
    }
    // A failed lookup leaves a Java exception pending, and FindClass must not be called in that
    // state, so it is cleared before the loop.
    if (env->ExceptionCheck()) env->ExceptionClear();
    for (int i = 0; i < kReportClassCount; i++) {
      jclass clazz = env->FindClass(kReportClasses[i].name);
      if (clazz == nullptr) {
        env->ExceptionClear();
        JNI_LOGE(kDebugTag, "%s", kReportClasses[i].missingClassText);
        // Both entries of this kind stay null from deleteClassRefs, and the loop goes on with the
        // next class.
        continue;
      }
      unit.classes[i] = static_cast<jclass>(env->NewGlobalRef(clazz));
      unit.ctors[i] = env->GetMethodID(clazz, "<init>", kReportClasses[i].ctorSig);
      if (unit.ctors[i] == nullptr) {
        env->ExceptionClear();
        JNI_LOGE(kDebugTag, "%s", kReportClasses[i].missingCtorText);
      }
      env->DeleteLocalRef(clazz);
    }
  }
  // Tries the service early and ignores the result, because the later calls ask for it again. The
  // class lock is already released here, so it is not held during the service lookup.
  getDebugReportIface();
}

void DebugReportService_init(JNIEnv*, jobject) {
  JNI_LOGD(kDebugTag, "DebugReportService_init");
  sp<DR10> report = reportOrLog();
  if (report == nullptr) return;
  JNI_TRACE_CALL(kDebugTag);
  // Two failures end in the same log line: the call did not get through, or the service answered
  // false. In the second case the description still tells of the transport, not of the refusal.
  Return<bool> ret = report->init();
  if (!ret.isOk() || !ret.withDefault(false))
    JNI_LOGE(kDebugTag, "Error invoking HIDL API [%s]", ret.description().c_str());
}

void DebugReportService_deinit(JNIEnv* env, jobject) {
  JNI_LOGD(kDebugTag, "DebugReportService_deinit");
  {
    // The references go first, even if the service turns out to be missing, and the inner scope
    // frees the lock before the HIDL call. A getReport that takes the lock afterwards finds nulls
    // and logs creation failures instead of using deleted references.
    std::lock_guard<std::mutex> lock(debugUnit().classMutex);
    deleteClassRefs(env, debugUnit());
  }
  sp<DR10> report = reportOrLog();
  if (report == nullptr) return;
  JNI_TRACE_CALL(kDebugTag);
  Return<bool> ret = report->deinit();
  if (!ret.isOk() || !ret.withDefault(false))
    JNI_LOGE(kDebugTag, "Error invoking HIDL API [%s]", ret.description().c_str());
}

// Fills the Java lists from one report; the class lock is held.
class ListFiller {
 public:
  // Keeps a reference to the unit and takes no lock itself, so it must not outlive the lock scope
  // of its creator.
  ListFiller(JNIEnv* env, DebugUnit& unit, size_t maxReports)
      : mEnv(env), mUnit(unit), mMax(maxReports) {}

  // Appends one report object per entry of `entries` (at most maxReports).
  // `args` fills the constructor arguments after the two time stamps.
  template <typename Entry, typename Args>
  void fill(jobject list, const hidl_vec<Entry>& entries, ReportClass kind, const char* logName,
            const char* createText, const char* addText, Args args) {
    JNI_LOGV(kDebugTag, "%s", logName);
    // A null list is skipped without an error, and the other lists are still filled.
    if (list == nullptr) return;
    // Caps the count here whatever the service sent: 5 entries with a limit of 3 give the first 3,
    // and an empty vector gives no loop at all.
    size_t n = entries.size() < mMax ? entries.size() : mMax;
    for (size_t i = 0; i < n; i++) {
      const Entry& e = entries[i];
      const auto& header = headerOf(e);
      // Either stamp may come back null. The report is then still built, with null in that place,
      // and no exception is left pending to disturb the next JNI call.
      jobject utc = createUtcTimeObject(header.mUtcTime);
      jobject reported = createUtcTimeObject(header.mUtcReported);
      jobject report = nullptr;
      if (mUnit.classes[kind] != nullptr && mUnit.ctors[kind] != nullptr) {
        report = args(mEnv, mUnit.classes[kind], mUnit.ctors[kind], utc, reported, e);
      }
      // A constructor that throws leaves report null and an exception pending. It must be cleared
      // before further JNI calls, and the loop then goes on with the next entry.
      if (mEnv->ExceptionCheck()) mEnv->ExceptionClear();
      if (report == nullptr) {
        JNI_LOGE(kDebugTag, "%s", createText);
      } else {
        // The add identifier was looked up in ArrayList, so the lists passed from Java have to be
        // ArrayList objects, though the native signature says List.
        jboolean added =
            mUnit.add != nullptr ? mEnv->CallBooleanMethod(list, mUnit.add, report) : JNI_FALSE;
        if (mEnv->ExceptionCheck()) {
          mEnv->ExceptionClear();
          // The return value means nothing after an exception, so it is forced to false and the
          // failure gets logged.
          added = JNI_FALSE;
        }
        if (!added) JNI_LOGE(kDebugTag, "%s", addText);
        mEnv->DeleteLocalRef(report);
      }
      // Up to three local references arise per entry. Without these deletes they would pile up
      // until the native returns: 100 entries in each of 11 lists would hold 3300 and could
      // overflow the local reference table.
      if (utc != nullptr) mEnv->DeleteLocalRef(utc);
      if (reported != nullptr) mEnv->DeleteLocalRef(reported);
    }
  }

 private:
  static const DR10::LocHidlSystemStatusItemHeader& headerOf(
      const DR10::LocHidlSystemStatusItemHeader& h) {
    return h;
  }
  // The 1.1 RF entry wraps the 1.0 entry in its base field, so it needs this overload; the 1.0
  // entries convert to the header and take the other one.
  static const DR10::LocHidlSystemStatusItemHeader& headerOf(
      const DR11::LocHidlSystemStatusRfAndParams& e) {
    return e.base;
  }

  // Returns a local reference that the caller must delete, or null if the class was not loaded or
  // its constructor threw. The casts to jlong match the two J of the signature, as variadic
  // arguments are not converted.
  jobject createUtcTimeObject(const DR10::LocHidlTimeStamp& t) {
    jobject obj = nullptr;
    if (mUnit.classes[kUtcSpec] != nullptr && mUnit.ctors[kUtcSpec] != nullptr) {
      obj = mEnv->NewObject(mUnit.classes[kUtcSpec], mUnit.ctors[kUtcSpec],
                            static_cast<jlong>(t.tv_sec), static_cast<jlong>(t.tv_nsec));
    }
    if (obj == nullptr) {
      if (mEnv->ExceptionCheck()) mEnv->ExceptionClear();
      JNI_LOGE(kDebugTag, "Failed to create PivraUtcSpec object");
    }
    return obj;
  }

  JNIEnv* mEnv;
  DebugUnit& mUnit;
  size_t mMax;
};

using Reports = DR10::LocHidlSystemStatusReports;

// The index in lists is the position of the list among the Java parameters. A null rf11 means that
// the RF entries come from the 1.0 report r.
void fillLists(JNIEnv* env, size_t maxReports, const Reports& r,
               const hidl_vec<DR11::LocHidlSystemStatusRfAndParams>* rf11, jobject lists[11]) {
  DebugUnit& unit = debugUnit();
  // Held until the last list is filled, so that deinit on another thread cannot delete a class
  // reference between its null test and its use.
  std::lock_guard<std::mutex> lock(unit.classMutex);
  ListFiller f(env, unit, maxReports);
  f.fill(lists[0], r.mEphemerisVec, kEphemeris, "populateEphemerisStatusListObj",
         "Failed to create PivraEphmerisDebugReport object",
         "Failed to add PivraEphmerisDebugReport object to list",
         [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
            const DR10::LocHidlSystemStatusEphemeris& x) {
           return e->NewObject(
               c, m, u1, u2, static_cast<jint>(x.mGpsEpheValid), static_cast<jint>(x.mGloEpheValid),
               static_cast<jlong>(x.mBdsEpheValid), static_cast<jlong>(x.mGalEpheValid),
               static_cast<jbyte>(x.mQzssEpheValid));
         });
  // A mask of 0x180000000 arrives in Java as the int -2147483648 and the long 1.
  f.fill(lists[1], r.mPositionFailureVec, kFixStatus, "populateFixStatusListObj",
         "Failed to create PivraFixStatusDebugReport object",
         "Failed to add PivraFixStatusDebugReport object",
         [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
            const DR10::LocHidlSystemStatusPositionFailure& x) {
           // The failure word: the low half as a signed int, the high half
           // zero-extended.
           return e->NewObject(c, m, u1, u2,
                               static_cast<jint>(static_cast<uint32_t>(x.mFixInfoMask)),
                               static_cast<jlong>(static_cast<uint32_t>(x.mFixInfoMask >> 32)));
         });
  f.fill(lists[2], r.mInjectedPositionVec, kLocation, "populateEpiReportListObj",
         "Failed to create PivraLocationReport object for EPI",
         "Failed to add PivraLocationReport object for EPI to list",
         [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
            const DR10::LocHidlSystemStatusInjectedPosition& x) {
           // The bit of value 4 is set whatever the service sent, so a validity of 3 becomes 7 and
           // 0 becomes 4. The two uncertainty floats need no cast, because C++ widens them to
           // double in a variadic call and JNI reads an F that way.
           return e->NewObject(c, m, u1, u2, static_cast<jint>(x.mEpiValidity | 4),
                               static_cast<jdouble>(x.mEpiLat), static_cast<jdouble>(x.mEpiLon),
                               x.mEpiHepe, static_cast<jdouble>(x.mEpiAlt), x.mEpiAltUnc,
                               static_cast<jint>(x.mEpiSrc));
         });
  f.fill(lists[3], r.mBestPositionVec, kLocation, "populateBestLocationListObj",
         "Failed to create PivraLocationReport object for Best Location",
         "Failed to add PivraLocationReport object for BestLocation to list",
         [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
            const DR10::LocHidlSystemStatusBestPosition& x) {
           // Shares its Java class with the injected position above, but passes a constant 3 as
           // validity, without the bit of value 4, and 0 as source.
           return e->NewObject(c, m, u1, u2, 3, static_cast<jdouble>(x.mBestLat),
                               static_cast<jdouble>(x.mBestLon), x.mBestHepe,
                               static_cast<jdouble>(x.mBestAlt), x.mBestAltUnc, 0);
         });
  f.fill(lists[4], r.mTimeAndClockVec, kGpsTime, "populateGpsTimeReportListObj",
         "Failed to create GpsTimeDebugReport object", "Failed to add GpsTimeDebugReport object",
         [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
            const DR10::LocHidlSystemStatusTimeAndClock& x) {
           // Comparing with 1 yields a proper Java boolean; a time-valid value of 2 counts as
           // false.
           return e->NewObject(
               c, m, u1, u2, static_cast<jint>(x.mGpsWeek), static_cast<jlong>(x.mGpsTowMs),
               static_cast<jboolean>(x.mTimeValid == 1), static_cast<jint>(x.mTimeSource),
               static_cast<jint>(x.mTimeUnc), static_cast<jint>(x.mClockFreqBias),
               static_cast<jint>(x.mClockFreqBiasUnc));
         });
  f.fill(lists[5], r.mXoStateVec, kXoState, "populateXoStateReportListObj",
         "Failed to create PivraXoStateDebugReport object",
         "Failed to add PivraXoStateDebugReport object",
         [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
            const DR10::LocHidlSystemStatusXoState& x) {
           return e->NewObject(c, m, u1, u2, static_cast<jint>(x.mXoState));
         });
  // Common to both RF versions, so that the argument order stands in one place. After the first
  // int come fourteen longs: mValues 3 to 8, then 1 and 2, then six extras. As they share one
  // type, a swapped pair would go unnoticed.
  auto rfArgs = [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
                   const DR10::LocHidlSystemStatusRfAndParams& x, const uint32_t* extra) {
    // The step through uint32_t keeps the sign from spreading: a 32-bit -1 becomes 4294967295 and
    // not -1. mValues[0] is passed as a signed int instead.
    auto u = [&](int i) { return static_cast<jlong>(static_cast<uint32_t>(x.mValues[i])); };
    auto ex = [&](int i) {
      // A 1.0 report has no extras, so Java gets zeros for them. When extra is given, it must hold
      // at least six values.
      return extra != nullptr ? static_cast<jlong>(extra[i]) : static_cast<jlong>(0);
    };
    return e->NewObject(c, m, u1, u2, static_cast<jint>(x.mValues[0]), u(3), u(4), u(5), u(6), u(7),
                        u(8), u(1), u(2), ex(0), ex(1), ex(2), ex(3), ex(4), ex(5));
  };
  // With a 1.1 report its own vector is used even if empty, and r.mRfAndParamsVec is ignored.
  // Capturing rfArgs by reference is fine because fill runs the lambda before it returns.
  if (rf11 != nullptr) {
    f.fill(lists[6], *rf11, kRfState, "populateRfStateReportListObjV1_1",
           "Failed to create PivraRfStateDebugReport object",
           "Failed to add PivraRfStateDebugReport object",
           [&](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
               const DR11::LocHidlSystemStatusRfAndParams& x) {
             return rfArgs(e, c, m, u1, u2, x.base, x.mExtra);
           });
  } else {
    f.fill(lists[6], r.mRfAndParamsVec, kRfState, "populateRfStateReportListObj",
           "Failed to create PivraRfStateDebugReport object",
           "Failed to add PivraRfStateDebugReport object",
           [&](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
               const DR10::LocHidlSystemStatusRfAndParams& x) {
             return rfArgs(e, c, m, u1, u2, x, nullptr);
           });
  }
  // This kind carries nothing but its two time stamps, hence the unnamed entry parameter.
  f.fill(lists[7], r.mErrRecoveryVec, kErrorRecovery, "populateErrorRecoveriesListObj",
         "Failed to create PivraErrorRecoveryReport object",
         "Failed to add PivraErrorRecoveryReport object",
         [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
            const DR10::LocHidlSystemStatusErrRecovery&) { return e->NewObject(c, m, u1, u2); });
  f.fill(lists[8], r.mPdrVec, kPdr, "populatePdrReporListObj",
         "Failed to create PivraPDRDebugReport object", "Failed to add PivraPDRDebugReport object",
         [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
            const DR10::LocHidlSystemStatusPdr& x) {
           return e->NewObject(c, m, u1, u2, static_cast<jint>(x.mFixInfoMask));
         });
  // The types run in groups: six ints for GPS and GLO, six longs for BDS and GAL, three bytes for
  // QZSS. Within a group the signature cannot reveal a swap of bad and good.
  f.fill(lists[9], r.mSvHealthVec, kSvHealth, "populateSvHealthReportListObj",
         "Failed to create PivraSVHealthDebugReport object",
         "Failed to add PivraSVHealthDebugReport object",
         [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
            const DR10::LocHidlSystemStatusSvHealth& x) {
           // Unknown, bad and good masks of each constellation in turn.
           return e->NewObject(c, m, u1, u2, static_cast<jint>(x.mUnknown.mGps),
                               static_cast<jint>(x.mBad.mGps), static_cast<jint>(x.mGood.mGps),
                               static_cast<jint>(x.mUnknown.mGlo), static_cast<jint>(x.mBad.mGlo),
                               static_cast<jint>(x.mGood.mGlo), static_cast<jlong>(x.mUnknown.mBds),
                               static_cast<jlong>(x.mBad.mBds), static_cast<jlong>(x.mGood.mBds),
                               static_cast<jlong>(x.mUnknown.mGal), static_cast<jlong>(x.mBad.mGal),
                               static_cast<jlong>(x.mGood.mGal),
                               static_cast<jbyte>(x.mUnknown.mQzss),
                               static_cast<jbyte>(x.mBad.mQzss), static_cast<jbyte>(x.mGood.mQzss));
         });
  f.fill(lists[10], r.mAlmaraVec, kAlmara, "populateAlmaraReportListObj",
         "Failed to create PivraALMARADebugReport object",
         "Failed to add PivraALMARADebugReport object",
         [](JNIEnv* e, jclass c, jmethodID m, jobject u1, jobject u2,
            const DR10::LocHidlSystemStatusAlmara& x) {
           // The ages are not passed in index order: the constructor takes 5, 0, 6 and 1 first,
           // then 2, 3 and 4, each after the validity mask of its constellation. mAges must
           // therefore hold at least seven values.
           return e->NewObject(c, m, u1, u2, static_cast<jbyte>(x.mValidMask),
                               static_cast<jint>(x.mAges[5]), static_cast<jint>(x.mAges[0]),
                               static_cast<jint>(x.mAges[6]), static_cast<jint>(x.mAges[1]),
                               static_cast<jlong>(x.mBdsValid), static_cast<jint>(x.mAges[2]),
                               static_cast<jlong>(x.mGalValid), static_cast<jint>(x.mAges[3]),
                               static_cast<jbyte>(x.mQzssValid), static_cast<jint>(x.mAges[4]));
         });
}

void DebugReportService_getReport(JNIEnv* env, jobject, jint maxReports, jobject l1, jobject l2,
                                  jobject l3, jobject l4, jobject l5, jobject l6, jobject l7,
                                  jobject l8, jobject l9, jobject l10, jobject l11) {
  JNI_LOGV(kDebugTag, "%s", __func__);
  // Rejected before the service is asked, and needed for the later cast to size_t, where -1 would
  // turn into a huge limit and disable the cap in ListFiller.
  if (maxReports < 1) {
    JNI_LOGE(kDebugTag, "Invalid maxReports requested %d", maxReports);
    return;
  }
  sp<DR10> report = reportOrLog();
  if (report == nullptr) return;
  // The two branches differ in their log text alone; the limit is passed on unchanged for larger
  // values too.
  if (maxReports == 1)
    JNI_LOGD(kDebugTag, "DebugReportService_getReport, Get Latest 1 sec data.");
  else
    JNI_LOGD(kDebugTag, "DebugReportService_getReport, Get latest all available data.");
  jobject lists[11] = {l1, l2, l3, l4, l5, l6, l7, l8, l9, l10, l11};
  // Copies that outlive the callback: the data a HIDL callback receives is valid only while it
  // runs, and the lists are filled later.
  Reports reports;
  hidl_vec<DR11::LocHidlSystemStatusRfAndParams> rf11;
  bool v11 = false;
  bool got = false;
  JNI_TRACE_CALL(kDebugTag);
  // castFrom gives null when the service does not implement 1.1, and the 1.0 call is used then.
  sp<DR11> report11 = DR11::castFrom(report);
  if (report11 != nullptr) {
    v11 = true;
    Return<void> ret =
        report11->getReport_1_1(maxReports, [&](const DR11::LocHidlSystemStatusReports& r) {
          reports = r.base;
          rf11 = r.mRfAndParamsVec;
          got = true;
        });
    // After a transport failure the Java lists are left untouched.
    if (!transportOk(kDebugTag, ret)) return;
  } else {
    Return<void> ret = report->getReport(maxReports, [&](const Reports& r) {
      reports = r;
      got = true;
    });
    if (!transportOk(kDebugTag, ret)) return;
  }
  // The service always answers once; a missing answer is a failure.
  if (!got) {
    JNI_LOGE(kDebugTag, "Failed to get debug reports !");
    return;
  }
  // Runs after the service call has finished, so the class lock is not held while waiting for the
  // service. v11 decides on the RF source, not whether rf11 has entries.
  fillLists(env, static_cast<size_t>(maxReports), reports, v11 ? &rf11 : nullptr, lists);
}

// Each signature must agree with both the Java declaration and the C++ parameters after the first
// two. For getReport that is one int and eleven lists, in the order in which fillLists indexes
// them.
const JNINativeMethod kDebugMethods[] = {
    LOCSVC_NATIVE("native_debugreport_class_init", "()V", DebugReportService_class_init),
    LOCSVC_NATIVE("native_debugreport_init", "()V", DebugReportService_init),
    LOCSVC_NATIVE("native_debugreport_deinit", "()V", DebugReportService_deinit),
    LOCSVC_NATIVE(
        "native_debugreport_getReport",
        "(ILjava/util/List;Ljava/util/List;Ljava/util/List;Ljava/util/List;Ljava/util/List;Ljava/"
        "util/List;"
        "Ljava/util/List;Ljava/util/List;Ljava/util/List;Ljava/util/List;Ljava/util/List;)V",
        DebugReportService_getReport),
};

}  // namespace debug_report_service_unit

// Returns the result of the registration to the caller. The method count is computed from the
// table, so a new native needs just a new row.
int register_DebugReportService(JNIEnv* env) {
  JNI_LOGD(debug_report_service_unit::kDebugTag, "%s", __func__);
  return jniRegisterNativeMethods(env, "com/halvern/location/pivra/debugreport/DebugReportService",
                                  debug_report_service_unit::kDebugMethods,
                                  sizeof(debug_report_service_unit::kDebugMethods) /
                                      sizeof(debug_report_service_unit::kDebugMethods[0]));
}

}  // namespace locsvc_jni

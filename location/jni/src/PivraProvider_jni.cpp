// Natives of com/halvern/location/pivraprovider/PivraProvider: the network
// and fused position streams of the location engine for Java.
#include <android_runtime/AndroidRuntime.h>
#include <nativehelper/JNIHelp.h>

#include "utils_jni.h"

namespace locsvc_jni {

// Everything of the provider unit, apart from its registration.
namespace pivra_provider_unit {

using ::android::sp;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::hlv::gnss::V1_0::ILocHidlGnss;
using ::vendor::hlv::gnss::V1_0::ILocHidlPivraProvider;
using ::vendor::hlv::gnss::V1_0::ILocHidlPivraProviderCallback;
using ::vendor::hlv::gnss::V1_0::LocHidlPivraLocation;
using ::vendor::hlv::gnss::V1_0::LocHidlPivraProviderStatus;
using ::vendor::hlv::gnss::V1_0::LocHidlPivraRequest;

// Manages two position streams, network and fused, each with a provider in the vendor HAL and a
// glue object that reports to one Java object. nativeOnClassLoad sets up method IDs, constants and
// the death handlers, and nativeOnStaticLoad then fetches the providers, which
// nativeOnInstanceInit needs to be there already. Enable and request calls find the glue by stream
// type and pass on to the provider; locations come back through the glue while its stream is
// enabled. After a death the restore handler fetches new providers and connects the existing glues
// to them.
constexpr const char* kProviderTag = "LocSvc_HIDL_PivraProvider_jni";
// The stream types are also the index into ProviderUnit::glue, whose slot 0 stays unused, and must
// agree with the PIVRA_STREAM_ constants written to Java.
constexpr int kFused = 1;
constexpr int kNetwork = 2;

class PivraProviderGlue;

struct ProviderUnit {
  LinkedHandle<ILocHidlGnss> root{kProviderTag, __FILE__,
                                  "%s] ILocHidl service died with cookie: %lu", true};
  std::mutex mutex;  // the provider handles and the glue slots
  sp<ILocHidlPivraProvider> network;
  sp<ILocHidlPivraProvider> fused;
  sp<PivraProviderGlue> glue[3];  // by stream type 1 and 2
  jmethodID onLocationChanged = nullptr;
  jmethodID onStatusChanged = nullptr;
};
ProviderUnit& providerUnit() {
  static ProviderUnit* unit = new ProviderUnit();
  return *unit;
}

// The provider handle of a stream type (network for 2, fused otherwise).
sp<ILocHidlPivraProvider> providerOf(int type) {
  std::lock_guard<std::mutex> lock(providerUnit().mutex);
  return type == kNetwork ? providerUnit().network : providerUnit().fused;
}

// The glue of one stream: the Java provider object it reports to and
// whether the stream is enabled.
class PivraProviderGlue : public ILocHidlPivraProviderCallback {
 public:
  PivraProviderGlue(int type, jobject javaObj) : mType(type), mJavaObj(javaObj) {}

  Return<void> onLocationChanged(const LocHidlPivraLocation& l) override {
    JNI_TRACE_CB(kProviderTag);
    // A location without flag5, flag7 and flag9 all set is dropped, as is one for a disabled
    // stream. flag9 is therefore true whenever it is passed to Java below.
    if (!l.flag5 || !l.flag7 || !l.flag9 || !mEnabled.load()) return Void();
    jmethodID method = providerUnit().onLocationChanged;
    JNIEnv* env = ::android::AndroidRuntime::getJNIEnv();
    if (env == nullptr || method == nullptr) return Void();
    jobject target = localJava(env);
    if (target == nullptr) return Void();
    // 1 and 0 pass unchanged, and other values become -1: a value45 of 2 gives -1.
    jshort source = l.value45 == 1 ? 1 : l.value45 == 0 ? 0 : -1;
    // The order follows the signature looked up in onJavaClassLoad(), not the numbers of the
    // fields: the pair flag9 and value10 comes last before the source. The compiler does not check
    // variable arguments against that signature.
    env->CallVoidMethod(target, method, static_cast<jlong>(l.value2), static_cast<jlong>(l.value4),
                        l.value6, l.value8, static_cast<jboolean>(l.flag11), l.value12,
                        static_cast<jboolean>(l.flag28), l.value29, static_cast<jboolean>(l.flag17),
                        l.value18, static_cast<jboolean>(l.flag30), l.value31,
                        static_cast<jboolean>(l.flag15), l.value16, static_cast<jboolean>(l.flag32),
                        l.value33, static_cast<jboolean>(l.flag9), l.value10, source);
    checkAndClearExceptionsFromCallback(env, "onLocationChanged");
    env->DeleteLocalRef(target);
    return Void();
  }

  Return<void> onStatusChanged(LocHidlPivraProviderStatus status) override {
    JNI_TRACE_CB(kProviderTag);
    // Just the fused stream reports status, and just 4 to 7: 3 and 8 are dropped. The enabled flag
    // plays no part here, unlike for locations.
    if (mType != kFused || status < 4 || status > 7) return Void();
    jmethodID method = providerUnit().onStatusChanged;
    JNIEnv* env = ::android::AndroidRuntime::getJNIEnv();
    if (env == nullptr || method == nullptr) return Void();
    jobject target = localJava(env);
    if (target == nullptr) return Void();
    env->CallVoidMethod(target, method, static_cast<jint>(status));
    checkAndClearExceptionsFromCallback(env, "onStatusChanged");
    env->DeleteLocalRef(target);
    return Void();
  }

  int type() const { return mType; }
  bool enabled() const { return mEnabled.load(); }
  void setEnabled(bool enabled) { mEnabled = enabled; }
  // Releases the Java object; later callbacks reach nothing.
  void releaseJava(JNIEnv* env) {
    // The lock shared with localJava() keeps a callback from making a local reference out of a
    // global one that is being deleted. A local reference taken before stays valid, so a running
    // Java call can finish.
    std::lock_guard<std::mutex> lock(mMutex);
    if (mJavaObj != nullptr && env != nullptr) env->DeleteGlobalRef(mJavaObj);
    mJavaObj = nullptr;
  }

 private:
  jobject localJava(JNIEnv* env) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mJavaObj != nullptr ? env->NewLocalRef(mJavaObj) : nullptr;
  }

  const int mType;
  std::mutex mMutex;
  jobject mJavaObj;  // global reference
  std::atomic<bool> mEnabled{false};
};

// Initialises the glue with its provider; false after a failure.
bool initGlue(const sp<PivraProviderGlue>& glue) {
  sp<ILocHidlPivraProvider> provider = providerOf(glue->type());
  if (provider == nullptr) return false;
  JNI_TRACE_CALL(kProviderTag);
  // Hands the glue to the provider as its callback. A failed transport and a false reply count
  // alike as failure.
  Return<bool> ret = provider->init(glue);
  if (!ret.isOk() || !ret.withDefault(false)) {
    JNI_LOGE(kProviderTag, "Error invoking HIDL API [%s]", ret.description().c_str());
    return false;
  }
  return true;
}

// The root, linked, with both provider extensions fetched from it.
sp<ILocHidlGnss> getVendorHal() {
  // Yields the root alone; fetching the providers is left to acquire() and the restore handler.
  return providerUnit().root.acquire([]() -> sp<ILocHidlGnss> {
    auto root = getGnssVendorService(kProviderTag);
    if (root != nullptr) JNI_LOGD(kProviderTag, "Got GnssVendor Service.");
    return root;
  });
}

// Fetches the two provider extensions from a newly linked root.
void fetchProviders(const sp<ILocHidlGnss>& root) {
  auto fetch = [&](bool network) -> sp<ILocHidlPivraProvider> {
    auto ext = network ? root->getExtensionLocHidlPivraNetworkProvider()
                       : root->getExtensionLocHidlPivraFusedProvider();
    if (!ext.isOk() || static_cast<sp<ILocHidlPivraProvider>>(ext) == nullptr) {
      JNI_LOGE(kProviderTag, "Unable to get a handle to PivraProvider extension !");
      return nullptr;
    }
    JNI_LOGD(kProviderTag, "Got PivraProvider Extension.");
    return ext;
  };
  // Both remote fetches run before the lock is taken, and then the two slots change together. A
  // failed fetch stores null, even over an older handle, and the next acquire() then tries both
  // again.
  sp<ILocHidlPivraProvider> network = fetch(true);
  sp<ILocHidlPivraProvider> fused = fetch(false);
  std::lock_guard<std::mutex> lock(providerUnit().mutex);
  providerUnit().network = network;
  providerUnit().fused = fused;
}

sp<PivraProviderGlue> glueOf(int type) {
  // The range check protects the array index below: a type of 3 or -1 gives null, and enable() and
  // request() then do nothing.
  if (type != kFused && type != kNetwork) return nullptr;
  std::lock_guard<std::mutex> lock(providerUnit().mutex);
  return providerUnit().glue[type];
}

void onJavaClassLoad(JNIEnv* env, jclass clazz) {
  ProviderUnit& unit = providerUnit();
  unit.onLocationChanged = env->GetMethodID(clazz, "onLocationChanged", "(JJDDZDZFZFZFZFZFZFS)V");
  unit.onStatusChanged = env->GetMethodID(clazz, "onStatusChanged", "(I)V");
  if (env->ExceptionCheck()) env->ExceptionClear();
  const struct {
    const char* name;
    jint value;
  } constants[] = {{"PIVRA_STREAM_NETWORK", 2},
                   {"PIVRA_STREAM_FUSED", 1},
                   {"PIVRA_HORIZONTAL_FINE", 0},
                   {"PIVRA_HORIZONTAL_BLOCK", 1},
                   {"PIVRA_HORIZONTAL_NONE", 3}};
  for (const auto& c : constants) {
    jfieldID f = env->GetStaticFieldID(clazz, c.name, "I");
    // A field that is missing raises an exception, which must be cleared before the next lookup;
    // the remaining constants are still set.
    if (f == nullptr) {
      env->ExceptionClear();
      continue;
    }
    env->SetStaticIntField(clazz, f, c.value);
  }
  unit.root.setOnDeath([] {
    sp<ILocHidlPivraProvider> network, fused;
    std::lock_guard<std::mutex> lock(providerUnit().mutex);
    network = std::move(providerUnit().network);
    fused = std::move(providerUnit().fused);
    providerUnit().network.clear();
    providerUnit().fused.clear();
  });
  // A new root after a death: its providers are fetched and every glue is
  // initialised with its new provider, enabled again when it was.
  unit.root.setRestore([](const sp<ILocHidlGnss>& root) {
    // Has to come first, because initGlue() takes the provider from the unit, where the death
    // handler left null.
    fetchProviders(root);
    for (int type : {kFused, kNetwork}) {
      sp<PivraProviderGlue> glue = glueOf(type);
      // A disabled glue is initialised as well, so that a later enable() finds its provider ready;
      // the test of enabled() then skips just the onEnable() call.
      if (glue == nullptr || !initGlue(glue) || !glue->enabled()) continue;
      sp<ILocHidlPivraProvider> provider = providerOf(type);
      Return<bool> ret = provider->onEnable();
      if (!ret.isOk() || !ret.withDefault(false))
        JNI_LOGE(kProviderTag, "Error invoking HIDL API [%s]", ret.description().c_str());
    }
  });
}

// Acquires the root (linked) and, once it is there, both providers.
void acquire() {
  sp<ILocHidlGnss> root = getVendorHal();
  if (root == nullptr) return;
  {
    // With both providers there, nothing is fetched. If one is missing, both are fetched again,
    // outside this lock, as fetchProviders() takes the same mutex.
    std::lock_guard<std::mutex> lock(providerUnit().mutex);
    if (providerUnit().network != nullptr && providerUnit().fused != nullptr) return;
  }
  fetchProviders(root);
}

void onJavaStaticLoad(JNIEnv*, jclass) { acquire(); }

void onJavaInstanceInit(JNIEnv* env, jobject obj, jint type) {
  if (type != kFused && type != kNetwork) return;
  if (providerOf(kNetwork) == nullptr || providerOf(kFused) == nullptr) {
    JNI_LOGE(kProviderTag, "networkProviderIface or fusedProviderIface is null");
    return;
  }
  sp<PivraProviderGlue> glue;
  {
    std::lock_guard<std::mutex> lock(providerUnit().mutex);
    // The first instance of a stream type keeps the slot until its deinit. The global reference is
    // made after this test, so an ignored instance leaves none behind.
    if (providerUnit().glue[type] != nullptr) return;
    glue = new PivraProviderGlue(type, env->NewGlobalRef(obj));
    providerUnit().glue[type] = glue;
  }
  // Called with the lock released: initGlue() reaches providerOf(), which locks the same
  // non-recursive mutex and would deadlock.
  initGlue(glue);
}

void onJavaInstanceDeinit(JNIEnv* env, jobject, jint type) {
  if (type != kFused && type != kNetwork) return;
  sp<PivraProviderGlue> glue;
  {
    std::lock_guard<std::mutex> lock(providerUnit().mutex);
    // The slot is emptied first, so a restore that starts now no longer finds this glue. Disabling
    // and releasing come before the remote deinit(), so locations that arrive after them reach no
    // Java object.
    glue = std::move(providerUnit().glue[type]);
    providerUnit().glue[type].clear();
  }
  if (glue == nullptr) return;
  glue->setEnabled(false);
  glue->releaseJava(env);
  sp<ILocHidlPivraProvider> provider = providerOf(type);
  if (provider == nullptr) return;
  JNI_TRACE_CALL(kProviderTag);
  if (!provider->deinit().isOk())
    JNI_LOGW(kProviderTag, "nativeProvider->deinit() of stream type %d failed", type);
}

void enable(jint type, bool on) {
  sp<PivraProviderGlue> glue = glueOf(type);
  if (glue == nullptr) return;
  acquire();
  sp<ILocHidlPivraProvider> provider = providerOf(type);
  if (provider == nullptr) return;
  JNI_TRACE_CALL(kProviderTag);
  Return<bool> ret = on ? provider->onEnable() : provider->onDisable();
  // The flag follows what the provider confirmed. If it refuses onDisable(), the flag stays true
  // and locations continue to reach Java.
  if (ret.isOk() && ret.withDefault(false)) {
    glue->setEnabled(on);
  } else {
    JNI_LOGE(kProviderTag, "Error invoking HIDL API [%s]", ret.description().c_str());
  }
}

void onEnable(JNIEnv*, jobject, jint type) { enable(type, true); }
void onDisable(JNIEnv*, jobject, jint type) { enable(type, false); }

void request(jint type, jint numUpdates, jlong interval, jfloat displacement, jint accuracy,
             bool add) {
  sp<PivraProviderGlue> glue = glueOf(type);
  if (glue == nullptr) return;
  JNI_LOGD(kProviderTag,
           "Provider Type: %d; Num Updates : %d; Interval : %ldDisplacement : %f; Accuracy : %d",
           type, numUpdates, static_cast<long>(interval), static_cast<double>(displacement),
           accuracy);
  // Adding and removing send the same five values, and nothing of the request is kept in the unit.
  LocHidlPivraRequest r{};
  r.providerType = type;
  r.numUpdates = numUpdates;
  r.interval = interval;
  r.displacement = displacement;
  r.horizontalAccuracy = accuracy;
  acquire();
  sp<ILocHidlPivraProvider> provider = providerOf(type);
  if (provider == nullptr) return;
  JNI_TRACE_CALL(kProviderTag);
  Return<bool> ret = add ? provider->onAddRequest(r) : provider->onRemoveRequest(r);
  if (!ret.isOk() || !ret.withDefault(false))
    JNI_LOGE(kProviderTag, "Error invoking HIDL API [%s]", ret.description().c_str());
}

void onAddRequest(JNIEnv*, jobject, jint type, jint n, jlong interval, jfloat displacement,
                  jint accuracy) {
  request(type, n, interval, displacement, accuracy, true);
}
void onRemoveRequest(JNIEnv*, jobject, jint type, jint n, jlong interval, jfloat displacement,
                     jint accuracy) {
  request(type, n, interval, displacement, accuracy, false);
}

// In (IIJFI)V the letters stand for type, numUpdates, interval, displacement and accuracy, in the
// parameter order of onAddRequest() and onRemoveRequest().
const JNINativeMethod kProviderMethods[] = {
    LOCSVC_NATIVE("nativeOnClassLoad", "()V", onJavaClassLoad),
    LOCSVC_NATIVE("nativeOnStaticLoad", "()V", onJavaStaticLoad),
    LOCSVC_NATIVE("nativeOnInstanceInit", "(I)V", onJavaInstanceInit),
    LOCSVC_NATIVE("nativeOnInstanceDeinit", "(I)V", onJavaInstanceDeinit),
    LOCSVC_NATIVE("nativeOnEnableProvider", "(I)V", onEnable),
    LOCSVC_NATIVE("nativeOnDisableProvider", "(I)V", onDisable),
    LOCSVC_NATIVE("nativeOnAddRequest", "(IIJFI)V", onAddRequest),
    LOCSVC_NATIVE("nativeOnRemoveRequest", "(IIJFI)V", onRemoveRequest),
};

}  // namespace pivra_provider_unit

int register_PivraProvider(JNIEnv* env) {
  return jniRegisterNativeMethods(env, "com/halvern/location/pivraprovider/PivraProvider",
                                  pivra_provider_unit::kProviderMethods,
                                  sizeof(pivra_provider_unit::kProviderMethods) /
                                      sizeof(pivra_provider_unit::kProviderMethods[0]));
}

}  // namespace locsvc_jni

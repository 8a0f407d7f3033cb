// Test-only JNI library: the controls of the diagnostic service substitute
// for the Java tests.
#include <jni.h>
#include <signal.h>
#include <sys/resource.h>

#include <vector>

#include "hostsub/diag_control.h"

#define SIM(name) Java_com_halvern_hlv_zmmi_service_diagtest_DiagSim_##name

extern "C" {

JNIEXPORT jbyteArray JNICALL SIM(inject)(JNIEnv* env, jclass, jbyteArray request) {
  const jsize n = env->GetArrayLength(request);
  std::vector<uint8_t> req(static_cast<size_t>(n));
  env->GetByteArrayRegion(request, 0, n, reinterpret_cast<jbyte*>(req.data()));
  const auto reply = hostsub::DiagInject(req);
  if (!reply) return nullptr;
  jbyteArray out = env->NewByteArray(static_cast<jsize>(reply->size()));
  env->SetByteArrayRegion(out, 0, static_cast<jsize>(reply->size()), reinterpret_cast<const jbyte*>(reply->data()));
  return out;
}

JNIEXPORT jintArray JNICALL SIM(tables)(JNIEnv* env, jclass) {
  std::vector<jint> flat;
  for (const auto& t : hostsub::DiagRegisteredTables()) {
    flat.insert(flat.end(), {t.delay_flag, t.cmd_code, t.subsys_id, t.count, t.proc_id});
    for (const auto& e : t.entries) flat.insert(flat.end(), {e.cmd_code_lo, e.cmd_code_hi});
  }
  jintArray out = env->NewIntArray(static_cast<jsize>(flat.size()));
  env->SetIntArrayRegion(out, 0, static_cast<jsize>(flat.size()), flat.data());
  return out;
}

JNIEXPORT void JNICALL SIM(failAllocs)(JNIEnv*, jclass, jboolean fail) { hostsub::DiagFailAllocs(fail); }

// A file-size limit on the whole process (SIGXFSZ ignored, so that a write
// past it fails with EFBIG as on a full disk); a negative size lifts it.
JNIEXPORT void JNICALL SIM(limitFileSize)(JNIEnv*, jclass, jlong bytes) {
  static struct rlimit saved;
  static struct sigaction saved_action;
  static bool limited = false;
  if (bytes >= 0 && !limited) {
    getrlimit(RLIMIT_FSIZE, &saved);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_action);
    struct rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
    limited = true;
  } else if (bytes < 0 && limited) {
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &saved_action, nullptr);
    limited = false;
  }
}

JNIEXPORT void JNICALL SIM(setInitResult)(JNIEnv*, jclass, jboolean ok) { hostsub::DiagSetInitResult(ok); }

}  // extern "C"

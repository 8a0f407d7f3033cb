// Test-only JNI library: puts the serial device substitutes behind the serial
// HAL libraries for the Java tests and plays the far side of the line.
#include <jni.h>
#include <termios.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hostsub/serial_rig.h"
#include "peripherals/serial/common/serial_seam.h"
#include "peripherals/serial/slotselect/select_sim.h"

namespace {

// Backs the native methods of the Java class SerialSim with one process-wide rig. install builds
// the rig and gives its device operations to the four HALs; uninstall takes them back and destroys
// it. In between, send and receive move bytes on the rig's side of the line, lineBaud and
// lineFlowControl read the termios settings seen there, and requests returns the recorded device
// requests as text. These calls use g_rig directly, so install must have run first.
std::unique_ptr<hostsub::SerialRig> g_rig;
// The HALs are handed its address, so it has static storage and stays valid after install returns.
cardreader::DeviceOps g_ops;

void InstallEverywhere(const cardreader::DeviceOps* ops) {
  serialhal::SetAccessoryDeviceOps(ops);
  serialhal::SetPayterminalDeviceOps(ops);
  serialhal::SetInfraredDeviceOps(ops);
  serialhal::SetSlotselectDeviceOps(ops);
}

// On Linux a speed_t code is not the rate itself (B9600 is 13), hence the table. A speed not
// listed, such as B38400, gives -1.
int BaudOf(speed_t s) {
  const std::pair<speed_t, int> table[] = {{B4800, 4800},     {B9600, 9600},     {B19200, 19200},
                                           {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
                                           {B460800, 460800}, {B921600, 921600}};
  for (auto [code, baud] : table)
    if (code == s) return baud;
  return -1;
}

}  // namespace

#define SIM(name) Java_com_korvel_server_serialtest_SerialSim_##name

extern "C" {

JNIEXPORT void JNICALL SIM(install)(JNIEnv*, jclass) {
  g_rig = std::make_unique<hostsub::SerialRig>("/dev/ttyHS0", std::vector<std::string>{"/dev/ext_dev", "/dev/usim_sel"});
  g_ops = g_rig->DeviceOps();
  InstallEverywhere(&g_ops);
}

JNIEXPORT void JNICALL SIM(uninstall)(JNIEnv*, jclass) {
  // The HALs let go of the operations before the rig behind them is destroyed.
  InstallEverywhere(nullptr);
  g_rig.reset();
}

JNIEXPORT jboolean JNICALL SIM(send)(JNIEnv* env, jclass, jbyteArray data) {
  const jsize n = env->GetArrayLength(data);
  std::vector<uint8_t> b(static_cast<size_t>(n));
  env->GetByteArrayRegion(data, 0, n, reinterpret_cast<jbyte*>(b.data()));
  return g_rig->Send(b) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jbyteArray JNICALL SIM(receive)(JNIEnv* env, jclass, jint n, jint timeout_ms) {
  const std::vector<uint8_t> b = g_rig->Receive(static_cast<size_t>(n), timeout_ms);
  // Sized by the bytes Receive returned, not by the n asked for.
  jbyteArray out = env->NewByteArray(static_cast<jsize>(b.size()));
  env->SetByteArrayRegion(out, 0, static_cast<jsize>(b.size()), reinterpret_cast<const jbyte*>(b.data()));
  return out;
}

JNIEXPORT jint JNICALL SIM(lineBaud)(JNIEnv*, jclass) {
  const struct termios t = g_rig->MasterSettings();
  return BaudOf(cfgetospeed(&t));
}

JNIEXPORT jboolean JNICALL SIM(lineFlowControl)(JNIEnv*, jclass) {
  const struct termios t = g_rig->MasterSettings();
  return (t.c_cflag & CRTSCTS) != 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobjectArray JNICALL SIM(requests)(JNIEnv* env, jclass) {
  const auto reqs = g_rig->Requests();
  jclass string_class = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(reqs.size()), string_class, nullptr);
  for (size_t i = 0; i < reqs.size(); ++i) {
    char text[128];
    // Path, request in hex without 0x, argument in decimal: request 0x10 with argument 1 ends in
    // ":10:1". Text beyond 127 characters is cut.
    std::snprintf(text, sizeof(text), "%s:%lx:%ld", reqs[i].path.c_str(), reqs[i].request, static_cast<long>(reqs[i].arg));
    jstring s = env->NewStringUTF(text);
    env->SetObjectArrayElement(out, static_cast<jsize>(i), s);
    // Released on each pass so that a long list does not fill the local reference table.
    env->DeleteLocalRef(s);
  }
  env->DeleteLocalRef(string_class);
  return out;
}

JNIEXPORT void JNICALL SIM(hangUp)(JNIEnv*, jclass) { g_rig->HangUp(); }
JNIEXPORT void JNICALL SIM(clearRequests)(JNIEnv*, jclass) { g_rig->ClearRequests(); }
JNIEXPORT void JNICALL SIM(failControlOpens)(JNIEnv*, jclass, jboolean fail) { g_rig->FailControlOpens(fail); }
JNIEXPORT void JNICALL SIM(setStatus)(JNIEnv*, jclass, jboolean fill, jint value) {
  g_rig->SetStatusReply(0xFA18, fill, value);
}
JNIEXPORT jint JNICALL SIM(selectSim)(JNIEnv*, jclass, jint slot) { return select_sim(slot); }

}  // extern "C"

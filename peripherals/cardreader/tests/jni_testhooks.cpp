// Test-only JNI library: lets the Java tests put the reader driver simulator
// behind libcardreader and move cards in and out of the field.
#include <jni.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#include "hostsub/extnfc_sim.h"
#include "peripherals/cardreader/nfc/nfc_hal.h"

namespace {

// Gives Java tests control over simulated hardware and direct access to the native conversion
// helpers. The install functions build a simulator, route the library's device hooks to it and
// keep both in process-wide globals; the uninstall functions undo this. Cards go into g_sim, so
// install must run before any card is added or removed, the Innovatron card included. The card and
// SAM scripts are separate objects that outlive the simulators. The ConvertProbe functions need no
// simulator and only pass Java values through one helper and back.
std::unique_ptr<hostsub::ExtNfcSimulator> g_sim;
// Lives at file scope because SetNfcDeviceOps is given its address and the hooks are used long
// after install returns.
cardreader::DeviceOps g_ops;

// Copies the array into native memory, so nothing has to be released to the JVM; a null or empty
// array gives an empty result.
hostsub::Bytes FromJava(JNIEnv* env, jbyteArray a) {
  if (a == nullptr) return {};
  const jsize n = env->GetArrayLength(a);
  hostsub::Bytes b(static_cast<size_t>(n));
  if (n > 0) env->GetByteArrayRegion(a, 0, n, reinterpret_cast<jbyte*>(b.data()));
  return b;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_korvel_server_extnfc_SimControl_install(JNIEnv*, jclass) {
  g_sim = std::make_unique<hostsub::ExtNfcSimulator>();
  hostsub::ExtNfcSimulator* sim = g_sim.get();
  // Starts from the system hooks so that those not replaced below still work.
  g_ops = cardreader::SystemDeviceOps();
  g_ops.open = [sim](const char* p, int f) { return sim->Open(p, f); };
  g_ops.close = [sim](int fd) { return sim->Close(fd); };
  g_ops.ioctl = [sim](int fd, unsigned long r, void* a) { return sim->Ioctl(fd, r, a); };
  // Sleeps a twentieth of the time asked to keep the Java tests quick: 100000 us becomes 5001. The
  // added 1 keeps short waits from becoming zero, so a polling thread still yields.
  g_ops.sleep_us = [](unsigned us) { usleep(us / 20 + 1); };
  cardreader::SetNfcDeviceOps(&g_ops);
}

JNIEXPORT void JNICALL Java_com_korvel_server_extnfc_SimControl_uninstall(JNIEnv*, jclass) {
  // The hooks hold a bare pointer to the simulator, so they are withdrawn before it is destroyed.
  cardreader::SetNfcDeviceOps(nullptr);
  g_sim.reset();
}

JNIEXPORT jint JNICALL Java_com_korvel_server_extnfc_SimControl_addTypeA(JNIEnv* env, jclass, jbyteArray uid,
                                                                        jbyteArray reply) {
  hostsub::SimCard card = hostsub::TypeACard(FromJava(env, uid));
  const hostsub::Bytes r = FromJava(env, reply);
  // The reply is captured by value because the card keeps this handler after the call returns; it
  // answers every APDU with the same bytes.
  card.apdu = [r](const hostsub::Bytes&) { return r; };
  // The returned id is what remove expects.
  return g_sim->AddCard(card);
}

JNIEXPORT jint JNICALL Java_com_korvel_server_extnfc_SimControl_addSrtWithoutId(JNIEnv*, jclass) {
  hostsub::SimCard card;
  card.kind = hostsub::SimCard::kSrt512;
  card.srtEchoDiffers = true;
  return g_sim->AddCard(card);
}

JNIEXPORT void JNICALL Java_com_korvel_server_extnfc_SimControl_remove(JNIEnv*, jclass, jint id) { g_sim->RemoveCard(id); }

}  // extern "C"

// Conversion probes.
#include <cstdlib>
#include <cstring>

#include "peripherals/cardreader/nfc/jni_convert.h"

extern "C" {

JNIEXPORT jbyteArray JNICALL Java_com_korvel_server_extnfc_ConvertProbe_cstrRoundTrip(JNIEnv* env, jclass,
                                                                                      jbyteArray a) {
  char* c = jbyteArray2cstr(env, a);
  if (c == nullptr) return nullptr;
  // Copies one byte beyond the array's length, so Java also sees what the helper put after the
  // data: 3 bytes in, 4 bytes out.
  jbyteArray out = cstr2jbyteArrayWithLength(env, reinterpret_cast<const uint8_t*>(c), env->GetArrayLength(a) + 1);
  // The helper's buffer belongs to the caller and is released with free.
  std::free(c);
  return out;
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_server_extnfc_ConvertProbe_longToBytes(JNIEnv* env, jclass, jlong v) {
  char* b = javaLongToBytearray(env, v);
  // Eight bytes for the long and one more for the byte that follows them.
  jbyteArray out = cstr2jbyteArrayWithLength(env, reinterpret_cast<const uint8_t*>(b), 9);
  std::free(b);
  return out;
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_server_extnfc_ConvertProbe_cstrBytes(JNIEnv* env, jclass, jstring s) {
  const char* c = env->GetStringUTFChars(s, nullptr);
  // No length is passed, so the helper has to find the end of the string by itself; the characters
  // stay valid until the release below.
  jbyteArray out = cstr2jbyteArray(env, c);
  env->ReleaseStringUTFChars(s, c);
  return out;
}

JNIEXPORT jstring JNICALL Java_com_korvel_server_extnfc_ConvertProbe_newString(JNIEnv* env, jclass, jbyteArray b) {
  return javaNewString(env, b);
}

JNIEXPORT jstring JNICALL Java_com_korvel_server_extnfc_ConvertProbe_newStringEncoding(JNIEnv* env, jclass,
                                                                                      jbyteArray b, jstring cs) {
  const char* c = env->GetStringUTFChars(cs, nullptr);
  jstring out = javaNewStringEncoding(env, b, c);
  env->ReleaseStringUTFChars(cs, c);
  return out;
}

JNIEXPORT jstring JNICALL Java_com_korvel_server_extnfc_ConvertProbe_newStringChar(JNIEnv* env, jclass, jstring s) {
  const char* c = env->GetStringUTFChars(s, nullptr);
  // Goes through logCstr first, so one probe covers both helpers; c is released only after the new
  // string has been made.
  jstring out = javaNewStringChar(env, logCstr(c));
  env->ReleaseStringUTFChars(s, c);
  return out;
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_server_extnfc_ConvertProbe_getBytes(JNIEnv* env, jclass, jstring s) {
  return javaGetBytes(env, s);
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_server_extnfc_ConvertProbe_getBytesEncoding(JNIEnv* env, jclass,
                                                                                        jstring s, jstring cs) {
  const char* c = env->GetStringUTFChars(cs, nullptr);
  jbyteArray out = javaGetBytesEncoding(env, s, c);
  env->ReleaseStringUTFChars(cs, c);
  return out;
}

}  // extern "C"

// SAM reader simulator and scripted Calypso card for the Calypso natives.
#include "hostsub/sam_reader_sim.h"
#include "peripherals/cardreader/sam/sam_link.h"
#include "peripherals/cardreader/tests/calypso_script.h"
#include "peripherals/cardreader/tests/sam_sim_ops.h"

namespace {
std::unique_ptr<hostsub::SamReaderSimulator> g_sam;
cardreader::DeviceOps g_samOps;
// Neither installSam nor uninstallSam clears the scripts, so answers set by one Java test stay in
// force for the next unless replaced.
cardreader::test::ApduScript g_cardScript;
cardreader::test::ApduScript g_samScript;
}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_korvel_server_extnfc_SimControl_installSam(JNIEnv*, jclass) {
  g_sam = std::make_unique<hostsub::SamReaderSimulator>();
  g_sam->SetApduHandler(g_samScript.Handler());
  hostsub::SamReaderSimulator* sam = g_sam.get();
  // Takes the simulator's hooks, including its clock, and then replaces open, which would pass the
  // default UART path to the real system.
  g_samOps = cardreader::test::SamSimOps(sam);
  // The reader's UART at its default path is the simulator's pseudo-terminal.
  g_samOps.open = [sam](const char* p, int f) {
    // Three cases: the power node goes to the simulator, the default UART path to its
    // pseudo-terminal, and any other path to the system unchanged.
    if (sam->DevPath() == p) return sam->DevOpen(p, f);
    if (std::strcmp(p, cardreader::kSamTtyPathDefault) == 0)
      return ::open(sam->TtyPath().c_str(), f);
    return ::open(p, f);
  };
  cardreader::SetSamDeviceOps(&g_samOps);
}

JNIEXPORT void JNICALL Java_com_korvel_server_extnfc_SimControl_uninstallSam(JNIEnv*, jclass) {
  // Same order as in uninstall: hooks first, then the simulator they point to.
  cardreader::SetSamDeviceOps(nullptr);
  g_sam.reset();
}

JNIEXPORT jint JNICALL Java_com_korvel_server_extnfc_SimControl_addInnovatron(JNIEnv* env, jclass, jbyteArray serial) {
  hostsub::SimCard card = hostsub::InnovatronCard(FromJava(env, serial));
  // The card answers from the shared script, so cardOn can still add or change answers after the
  // card is in the field.
  card.apdu = g_cardScript.Handler();
  return g_sim->AddCard(card);
}

JNIEXPORT void JNICALL Java_com_korvel_server_extnfc_SimControl_cardOn(JNIEnv* env, jclass, jint ins, jbyteArray r) {
  // ins arrives as a Java int and keeps only its low byte; r is the complete answer, status word
  // included.
  g_cardScript.On(static_cast<uint8_t>(ins), FromJava(env, r));
}

JNIEXPORT void JNICALL Java_com_korvel_server_extnfc_SimControl_samOn(JNIEnv* env, jclass, jint ins, jbyteArray r) {
  g_samScript.On(static_cast<uint8_t>(ins), FromJava(env, r));
}

JNIEXPORT jint JNICALL Java_com_korvel_server_extnfc_SimControl_cardCommandCount(JNIEnv*, jclass) {
  // The count runs on across installs, since nothing here clears the script; compare it with an
  // earlier reading to count one test's commands.
  return static_cast<jint>(g_cardScript.Commands().size());
}

JNIEXPORT jint JNICALL Java_com_korvel_server_extnfc_SimControl_samCommandCount(JNIEnv*, jclass) {
  return static_cast<jint>(g_samScript.Commands().size());
}

}  // extern "C"

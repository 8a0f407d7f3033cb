/*
 * Runs each keymaster test against a simulated secure app with a fresh state, and wraps the device
 * calls that tests repeat. SetUp resets the simulator, the properties and the module's operation
 * tables before log capture starts; a test then calls Open, which fixes the app version before the
 * module is opened. The helpers work on dev_ and therefore need a successful Open. TearDown closes
 * the device while the log and the simulator are still active. A replacement usleep sends the
 * module's waits to a hook that a test can install.
 */
#include "keymaster_fixture.h"

#include <openssl/core_names.h>
#include <time.h>

#include <cstdlib>

namespace kmtest {
namespace {
// Shared by the whole process; while it is empty, usleep really sleeps.
std::function<void(useconds_t)> g_sleep_hook;
}  // namespace

void SetSleepHook(std::function<void(useconds_t)> hook) { g_sleep_hook = std::move(hook); }

}  // namespace kmtest

// The module waits for the secure side's listeners with usleep: the test
// binary supplies usleep so that the wait is observed, not slept.
extern "C" int usleep(useconds_t us) {
  if (kmtest::g_sleep_hook) {
    kmtest::g_sleep_hook(us);
    return 0;
  }
  // Splits microseconds into seconds and nanoseconds: 1500000 gives 1 s and 500000000 ns. Calling
  // usleep here would recurse into this function.
  struct timespec ts = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  return nanosleep(&ts, nullptr);
}

namespace kmtest {

void LogLines::Start() {
  lines_.clear();
  hostsub::SetLogEcho(false);
  // The sink keeps a pointer to this object, so Stop must run before the object is destroyed.
  hostsub::SetLogSink([this](int prio, const std::string& tag, const std::string& text) {
    if (tag == "keymaster1_device" && prio == 6) lines_.push_back(text);
  });
}

void LogLines::Stop() {
  hostsub::SetLogSink(nullptr);
  hostsub::SetLogEcho(true);
}

// Matches a complete line, not a part of one.
bool LogLines::Has(const std::string& text) const {
  for (const auto& l : lines_)
    if (l == text) return true;
  return false;
}

std::string LogLines::All() const {
  std::string s;
  for (const auto& l : lines_) s += l + "\n";
  return s;
}

void KeymasterTest::SetUp() {
  sim::Reset();
  hostsub::ResetProperties();
  property_set("vendor.sys.listeners.registered", "true");
  SetSleepHook(nullptr);
  // These tables are global to the module, so entries left by one test would be visible to the
  // next.
  km_ec_ops.clear();
  km_ec_ops_old.clear();
  log_.Start();
}

void KeymasterTest::TearDown() {
  // Closing comes first so that messages logged during close are still captured and the simulator
  // is not yet reset.
  Close();
  log_.Stop();
  SetSleepHook(nullptr);
  sim::Reset();
}

int KeymasterTest::Open(uint32_t ta_major, uint32_t ta_minor) {
  sim::Version v;
  v.major = ta_major;
  v.minor = ta_minor;
  sim::SetVersion(v);
  hw_device_t* d = nullptr;
  const int ret = HMI.methods->open(&HMI, "keymaster", &d);
  // The cast relies on the hw_device_t being the first member of the device structure. After a
  // failed open dev_ is not set, so Close has nothing to do.
  if (ret == 0) dev_ = reinterpret_cast<keymaster1_device_t*>(d);
  return ret;
}

// May be called repeatedly: a test can close the device itself and TearDown then finds null.
void KeymasterTest::Close() {
  if (dev_) {
    EXPECT_EQ(0, dev_->common.close(&dev_->common));
  }
  dev_ = nullptr;
}

uint32_t KeymasterTest::RequestWord(uint32_t off) const {
  const Bytes& r = sim::GetStats().last_request;
  // A word must lie wholly inside the request: with 16 bytes, 12 is the last valid offset. The
  // failure is not fatal, so 0 is returned to let the test go on.
  if (off + 4 > r.size()) {
    ADD_FAILURE() << "request word " << off << " beyond " << r.size() << " bytes";
    return 0;
  }
  return Get32(r.data() + off);
}

keymaster_key_blob_t KeymasterTest::Generate(Params& p, keymaster_key_characteristics_t** chars) {
  keymaster_key_blob_t blob{};
  EXPECT_EQ(KM_ERROR_OK, dev_->generate_key(dev_, p.Set(), &blob, chars)) << log_.All();
  return blob;
}

Bytes KeymasterTest::ExportSpki(const keymaster_key_blob_t& blob, keymaster_error_t* err) {
  keymaster_blob_t out{};
  const keymaster_error_t ret =
      dev_->export_key(dev_, KM_KEY_FORMAT_X509, &blob, nullptr, nullptr, &out);
  // A caller that passes err judges the result itself; without it, any error fails the test.
  if (err) {
    *err = ret;
  } else {
    EXPECT_EQ(KM_ERROR_OK, ret) << log_.All();
  }
  Bytes der(out.data, out.data + out.data_length);
  FreeBlob(&out);
  return der;
}

keymaster_operation_handle_t KeymasterTest::BeginSign(const keymaster_key_blob_t& blob) {
  keymaster_operation_handle_t op = 0;
  EXPECT_EQ(KM_ERROR_OK, dev_->begin(dev_, KM_PURPOSE_SIGN, &blob, nullptr, nullptr, &op))
      << log_.All();
  return op;
}

keymaster_error_t KeymasterTest::Sign(const keymaster_key_blob_t& blob, const Bytes& msg,
                                      Bytes* signature, uint32_t digest) {
  Params in;
  in.Enum(KM_TAG_DIGEST, digest);
  keymaster_operation_handle_t op = 0;
  keymaster_key_param_set_t out_params{};
  keymaster_error_t ret = dev_->begin(dev_, KM_PURPOSE_SIGN, &blob, in.Set(), &out_params, &op);
  if (ret != KM_ERROR_OK) return ret;
  // Two updates, so that the app sees the message in pieces.
  const size_t half = msg.size() / 2;
  for (int i = 0; i < 2; ++i) {
    // An odd length puts the extra byte in the second part: 5 bytes are sent as 2 and 3.
    const keymaster_blob_t part = {msg.data() + (i ? half : 0), i ? msg.size() - half : half};
    size_t consumed = 0;
    keymaster_blob_t output{};
    ret = dev_->update(dev_, op, nullptr, &part, &consumed, &out_params, &output);
    if (ret != KM_ERROR_OK) return ret;
    EXPECT_EQ(part.data_length, consumed);
    // Signing yields no output until finish.
    EXPECT_EQ(0u, output.data_length);
  }
  keymaster_blob_t output{};
  ret = dev_->finish(dev_, op, nullptr, nullptr, &out_params, &output);
  // Also runs when finish fails; the signature is then empty if no output was returned.
  signature->assign(output.data, output.data + output.data_length);
  FreeBlob(&output);
  return ret;
}

}  // namespace kmtest

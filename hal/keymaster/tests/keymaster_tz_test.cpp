// The keymaster module against a keymaster test app on the booted simulated
// secure kernel: the module loads its secure-channel library by name, which
// starts the signed app image from the app directory with the app-start
// monitor call and carries every command record through the send-data call;
// the app, built on the secure-app library and entered at EL0, answers the
// records in place in the shared buffer. OpenSSL checks what comes back.
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_signing_fuses.h"
#include "hal/keymaster/keymaster_hlv.h"
#include "hostsub/crypto_engine_model.h"
#include "hostsub/sekracom_tz.h"
#include "keymaster_fixture.h"
#include "km_test_app.h"
#include "normal_world.h"
#include "test_app.h"

namespace keymaster_tz_test {

using kmtest::Bytes;
using kmtest::Params;
namespace tz = hostsub::sekracom_tz;

constexpr uint32_t kRegionCall = 0x32000105, kLookup = 0x32000103;
constexpr uint64_t kRegionBase = 0xA0000000, kRegionSize = 16 << 20;
constexpr uint64_t kWindow = 0x92000000, kWindowSize = 4 << 20;  // the client's normal-world memory

// ---- The keymaster app -------------------------------------------------------

// The app's keys and operations live with its command handling; a fresh
// one for every start.
std::unique_ptr<hostsub::sekracom::TestKeymasterApp> g_app;
// The running app's data segment, for the requests it makes of the kernel.
uint64_t g_app_data = 0;

// The app's clock: the rich OS's time listener (11) answers the 8-byte
// time request (0x302) through the kernel's listener-request service
// (class 48): {command, value, status}.
bool listener_clock(void *, uint64_t *seconds) {
  const uint64_t data = g_app_data;
  const uint64_t id = data + 0x1200, req = data + 0x1210, rsp = data + 0x1220;
  const int64_t slot = test_app::open_service(data, 48);
  if (slot < 0) return false;
  test_app::wr32(id, 11);
  test_app::wr32(req, 0x302);
  std::memset(test_app::at(rsp, 16), 0, 16);
  const uint64_t rc = test_app::call(data, slot, 0, 0x12, {{id, 4}, {req, 4}, {rsp, 16}});
  test_app::svc(-243, static_cast<uint64_t>(slot), 0xFFFF, 0, 0);
  if (rc != 0 || test_app::rd32(rsp + 12) != 0) return false;
  *seconds = test_app::rd64(rsp + 4);
  return true;
}

// The command object: a request from the rich OS is the 36-byte record
// {kind, request, request length, reply, reply room}; a plain request
// (kind 0) is one command record of the module, answered in the reply.
int32_t km_command(uint64_t frame, uint64_t, uint32_t op, uint32_t counts) {
  if (op != 0 || counts != 1 || test_app::rd64(frame + 56) != 36) return 2;
  const uint64_t rec = test_app::rd64(frame + 48);
  const uint64_t req = test_app::rd64(rec + 4), req_len = test_app::rd64(rec + 12);
  const uint64_t rsp = test_app::rd64(rec + 20), rsp_len = test_app::rd64(rec + 28);
  if (test_app::rd32(rec) != 0 || req_len > 0xFFFFFFFFu || rsp_len > 0xFFFFFFFFu) return 2;
  const uint8_t *q = test_app::at(req, req_len);
  uint8_t *r = test_app::at(rsp, rsp_len);
  if (q == nullptr || r == nullptr || g_app == nullptr) return 2;
  g_app_data = test_app::rd64(frame + 32) - test_app::kCommand + test_app::kData;
  g_app->Handle(q, static_cast<uint32_t>(req_len), r, static_cast<uint32_t>(rsp_len));
  return 0;
}

std::vector<uint8_t> keymaster_image(test_app::signing sign = test_app::signing::signed_image) {
  test_app::image_options o;
  o.metadata = "n=keymaster;o=8;p=11,30";  // (hex) 0x30: requests to rich-OS listeners
  o.command = km_command;
  o.sign = sign;
  return test_app::build(o);
}

// ---- The machine -------------------------------------------------------------

bool machine_smc(uint32_t cpu, uint64_t regs[8]) { return securehw::ns_smc(cpu, regs); }
uint8_t *machine_mem(uint64_t pa, uint64_t len) { return securehw::phys(pa, len); }

// The rich OS's time listener, served by the client: 0x302 answers
// {0x302, seconds since 1970, status}; the listener itself answers 0.
// Anything else is refused with the listener's failure.
struct time_service {
  uint64_t seconds = 1760000000;  // 2025-10-09 08:53:20 UTC
  int32_t status = 0;
  int requests = 0;
};
time_service g_time;

int32_t serve_time(void *ctx, uint8_t *buf, uint32_t len) {
  auto *t = static_cast<time_service *>(ctx);
  uint32_t cmd = 0;
  std::memcpy(&cmd, buf, 4);
  ++t->requests;
  if (cmd != 0x302 || len < 16) return -1;
  std::memset(buf, 0, 16);
  std::memcpy(buf, &cmd, 4);
  std::memcpy(buf + 4, &t->seconds, 8);
  std::memcpy(buf + 12, &t->status, 4);
  return 0;
}

// Two CPUs booted with the test apps' signing root in the fuses, the app
// region given to the secure world, the client attached, and the app
// directory holding the keymaster app.
class TzMachine : public ::testing::Environment {
 public:
  void SetUp() override {
    securehw::ce::install(securehw::ce::kVersion53);
    booted = nw::boot(2, nullptr, app_signing_fuses::fuse_app_root) &&
             nw::smc(0, kRegionCall, 0x22, {kRegionBase, kRegionSize}).status == 0;
    char tmpl[] = "/tmp/keymaster_tz_XXXXXX";
    const char *d = mkdtemp(tmpl);
    ASSERT_NE(d, nullptr);
    dir = d;
    setenv("HOST_SEKRACOM_APP_DIR", dir.c_str(), 1);
    tz::Machine m;
    m.smc = machine_smc;
    m.mem = machine_mem;
    m.window = kWindow;
    m.window_size = kWindowSize;
    m.cpu = 1;
    tz::Attach(m);
    listening = tz::ServeListener(11, 0x1000, serve_time, &g_time) == 0;
  }
  void TearDown() override {
    tz::Detach();
    std::filesystem::remove_all(dir);
    securehw::shutdown();
  }
  static inline bool booted = false;
  static inline bool listening = false;
  static inline std::string dir;
};

[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new TzMachine);

void put_image(const std::vector<uint8_t> &img) {
  std::ofstream f(TzMachine::dir + "/keymaster.mbn", std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(img.data()), static_cast<std::streamsize>(img.size()));
}

// Whether the kernel has an app of that name loaded.
bool loaded(const std::string &name) {
  constexpr uint64_t kText = 0x90F00000;
  std::memcpy(nw::mem(kText, name.size() + 1), name.c_str(), name.size() + 1);
  const nw::answer a = nw::smc(1, kLookup, 0x22, {kText, name.size()});
  return a.status == 0 && a.x[1] == 0 && a.x[2] == 0xEE01;
}

class KeymasterOnTheKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TzMachine::booted);
    ASSERT_TRUE(TzMachine::listening);
    property_set("vendor.sys.listeners.registered", "true");
    g_time = time_service{};
    g_app = std::make_unique<hostsub::sekracom::TestKeymasterApp>();
    g_app->SetClock(listener_clock, nullptr);
    g_app->MakeAttestationKeys();
    put_image(keymaster_image());
  }
  void TearDown() override {
    if (dev_ != nullptr) {
      EXPECT_EQ(0, dev_->common.close(&dev_->common));
    }
    dev_ = nullptr;
    g_app.reset();
  }
  int Open() {
    hw_device_t *d = nullptr;
    const int ret = HMI.methods->open(&HMI, "keymaster", &d);
    if (ret == 0) dev_ = reinterpret_cast<keymaster1_device_t *>(d);
    return ret;
  }
  keymaster_key_blob_t Generate(Params &p) {
    keymaster_key_blob_t blob{};
    EXPECT_EQ(KM_ERROR_OK, dev_->generate_key(dev_, p.Set(), &blob, nullptr));
    return blob;
  }
  Bytes Export(const keymaster_key_blob_t &blob) {
    keymaster_blob_t out{};
    EXPECT_EQ(KM_ERROR_OK,
              dev_->export_key(dev_, KM_KEY_FORMAT_X509, &blob, nullptr, nullptr, &out));
    Bytes der(out.data, out.data + out.data_length);
    kmtest::FreeBlob(&out);
    return der;
  }
  // begin, two updates, finish; the signature of a signing operation, or
  // the verdict of a verification in `ret`.
  Bytes Run(keymaster_purpose_t purpose, const keymaster_key_blob_t &blob, const Bytes &msg,
            keymaster_error_t *ret, const Bytes &signature = {}, bool rsa = false) {
    Params in;
    in.Enum(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
    if (rsa) in.Enum(KM_TAG_PADDING, KM_PAD_RSA_PKCS1_1_5_SIGN);
    keymaster_operation_handle_t op = 0;
    *ret = dev_->begin(dev_, purpose, &blob, in.Set(), nullptr, &op);
    if (*ret != KM_ERROR_OK) return {};
    const size_t half = msg.size() / 2;
    for (int i = 0; i < 2; ++i) {
      const keymaster_blob_t part = {msg.data() + (i ? half : 0), i ? msg.size() - half : half};
      size_t consumed = 0;
      *ret = dev_->update(dev_, op, nullptr, &part, &consumed, nullptr, nullptr);
      if (*ret != KM_ERROR_OK) return {};
      EXPECT_EQ(part.data_length, consumed);
    }
    const keymaster_blob_t sig = {signature.data(), signature.size()};
    keymaster_blob_t output{};
    *ret = dev_->finish(dev_, op, nullptr, signature.empty() ? nullptr : &sig, nullptr, &output);
    Bytes out(output.data, output.data + output.data_length);
    kmtest::FreeBlob(&output);
    return out;
  }

  hlv_keymaster_handle *Ctx() const { return static_cast<hlv_keymaster_handle *>(dev_->context); }
  // The system versions the keystore hands the app.
  void Configure(uint32_t os_version, uint32_t patchlevel) {
    Params os;
    os.Enum(KM_TAG_OS_VERSION, os_version).Enum(KM_TAG_OS_PATCHLEVEL, patchlevel);
    ASSERT_EQ(KM_ERROR_OK, configure(Ctx(), os.Set()));
  }
  keymaster_error_t BeginSign(const keymaster_key_blob_t &blob) {
    Params in;
    in.Enum(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
    keymaster_operation_handle_t op = 0;
    const keymaster_error_t ret = dev_->begin(dev_, KM_PURPOSE_SIGN, &blob, in.Set(), nullptr, &op);
    if (ret == KM_ERROR_OK) {
      EXPECT_EQ(KM_ERROR_OK, dev_->abort(dev_, op));
    }
    return ret;
  }
  // The characteristic `tag` of a key as the module reports it, or null
  // when absent (the list is kept until the test ends).
  const keymaster_key_param_t *Characteristic(const keymaster_key_blob_t &blob,
                                              keymaster_tag_t tag) {
    keymaster_key_characteristics_t *chars = nullptr;
    EXPECT_EQ(KM_ERROR_OK, dev_->get_key_characteristics(dev_, &blob, nullptr, nullptr, &chars));
    if (chars == nullptr) return nullptr;
    chars_.emplace_back(chars);
    const keymaster_key_param_t *p = kmtest::Find(chars->hw_enforced, tag);
    return p != nullptr ? p : kmtest::Find(chars->sw_enforced, tag);
  }

  struct chars_free {
    void operator()(keymaster_key_characteristics_t *c) const { kmtest::FreeCharacteristics(c); }
  };
  std::vector<std::unique_ptr<keymaster_key_characteristics_t, chars_free>> chars_;
  keymaster1_device_t *dev_ = nullptr;
};

// An EC key made by the app: its public key leaves as a SubjectPublicKeyInfo
// that OpenSSL reads, its signatures verify with OpenSSL, and the app itself
// accepts its own signature and refuses a changed one.
TEST_F(KeymasterOnTheKernel, GeneratedEcKeySignsAndVerifies) {
  ASSERT_EQ(0, Open());
  const tz::Stats st = tz::GetStats();
  EXPECT_NE(st.app_key & 0xFFFF, 0u);
  EXPECT_TRUE(loaded("keymaster"));

  Params p = kmtest::EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  ASSERT_NE(blob.key_material, nullptr);
  kmtest::Pkey pub = kmtest::ParseSpki(Export(blob));
  ASSERT_TRUE(pub);
  EXPECT_EQ(EVP_PKEY_EC, EVP_PKEY_get_base_id(pub.get()));
  EXPECT_EQ(256, EVP_PKEY_get_bits(pub.get()));

  const Bytes msg(200, 0x42);
  keymaster_error_t ret = KM_ERROR_UNKNOWN_ERROR;
  const Bytes sig = Run(KM_PURPOSE_SIGN, blob, msg, &ret);
  ASSERT_EQ(KM_ERROR_OK, ret);
  EXPECT_TRUE(kmtest::VerifyDer(pub.get(), msg, sig, EVP_sha256()));
  Bytes other = msg;
  other[7] ^= 1;
  EXPECT_FALSE(kmtest::VerifyDer(pub.get(), other, sig, EVP_sha256()));

  Run(KM_PURPOSE_VERIFY, blob, msg, &ret, sig);
  EXPECT_EQ(KM_ERROR_OK, ret);
  Run(KM_PURPOSE_VERIFY, blob, other, &ret, sig);
  EXPECT_EQ(KM_ERROR_VERIFICATION_FAILED, ret);
  // Every command went through the send-data call, each with its bandwidth
  // votes around it.
  EXPECT_GE(tz::GetStats().sends, 10);
  EXPECT_EQ(tz::GetStats().last_answer[2], 0xEE01u);
  kmtest::FreeBlob(&blob);
}

// Keys made by OpenSSL go in as PKCS#8 and come back as exactly OpenSSL's
// public encoding; what the app signs with them verifies with OpenSSL.
TEST_F(KeymasterOnTheKernel, ImportedKeysExportAndSignAsOpenSslExpects) {
  ASSERT_EQ(0, Open());
  struct key_case {
    const char *what;
    kmtest::Pkey key;
    Params params;
    bool rsa;
  };
  key_case cases[] = {
      {"RSA 2048", kmtest::GenerateKey("RSA", nullptr, 2048), kmtest::RsaParams(2048), true},
      {"P-256", kmtest::GenerateKey("EC", "P-256"), kmtest::EcSignParams(256), false}};
  for (key_case &c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes der = kmtest::Pkcs8(c.key.get());
    const keymaster_blob_t data = {der.data(), der.size()};
    keymaster_key_blob_t blob{};
    ASSERT_EQ(KM_ERROR_OK,
              dev_->import_key(dev_, c.params.Set(), KM_KEY_FORMAT_PKCS8, &data, &blob, nullptr));
    EXPECT_EQ(kmtest::Spki(c.key.get()), Export(blob));
    const Bytes msg = {'f', 'a', 'r', 'e', ' ', 'p', 'a', 'i', 'd'};
    keymaster_error_t ret = KM_ERROR_UNKNOWN_ERROR;
    const Bytes sig = Run(KM_PURPOSE_SIGN, blob, msg, &ret, {}, c.rsa);
    ASSERT_EQ(KM_ERROR_OK, ret);
    EXPECT_TRUE(kmtest::VerifyDer(c.key.get(), msg, sig, EVP_sha256()));
    kmtest::FreeBlob(&blob);
  }
}

// The rest of the everyday commands: the app's capabilities, a key's
// characteristics, an aborted operation (its handle is gone after), and the
// key deletions the app accepts.
TEST_F(KeymasterOnTheKernel, CapabilitiesCharacteristicsAbortAndDeletion) {
  ASSERT_EQ(0, Open());
  ASSERT_NO_FATAL_FAILURE(kmtest::ExpectRsaAndEcAlgorithms(dev_));
  ASSERT_NO_FATAL_FAILURE(kmtest::ExpectSixEcSignDigests(dev_));

  Params p = kmtest::EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  keymaster_key_characteristics_t *chars = nullptr;
  ASSERT_EQ(KM_ERROR_OK, dev_->get_key_characteristics(dev_, &blob, nullptr, nullptr, &chars));
  ASSERT_NE(kmtest::Find(chars->hw_enforced, KM_TAG_ALGORITHM), nullptr);
  EXPECT_EQ(static_cast<uint32_t>(KM_ALGORITHM_EC),
            kmtest::Find(chars->hw_enforced, KM_TAG_ALGORITHM)->enumerated);
  EXPECT_EQ(256u, kmtest::Find(chars->hw_enforced, KM_TAG_KEY_SIZE)->integer);
  EXPECT_EQ(2u, kmtest::CountOf(chars->hw_enforced, KM_TAG_PURPOSE));
  kmtest::FreeCharacteristics(chars);

  Params in;
  in.Enum(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
  keymaster_operation_handle_t op = 0;
  ASSERT_EQ(KM_ERROR_OK, dev_->begin(dev_, KM_PURPOSE_SIGN, &blob, in.Set(), nullptr, &op));
  EXPECT_EQ(KM_ERROR_OK, dev_->abort(dev_, op));
  EXPECT_EQ(static_cast<keymaster_error_t>(-28),
            dev_->abort(dev_, op));  // invalid operation handle
  EXPECT_EQ(KM_ERROR_OK, dev_->delete_key(dev_, &blob));
  EXPECT_EQ(KM_ERROR_OK, dev_->delete_all_keys(dev_));
  kmtest::FreeBlob(&blob);
}

// Closing the device shuts the app down; it starts again on the next open
// under a new key.
TEST_F(KeymasterOnTheKernel, CloseShutsTheAppDownAndOpenStartsItAgain) {
  ASSERT_EQ(0, Open());
  const uint64_t first = tz::GetStats().app_key;
  ASSERT_EQ(0, dev_->common.close(&dev_->common));
  dev_ = nullptr;
  EXPECT_FALSE(loaded("keymaster"));
  EXPECT_EQ(tz::GetStats().app_key, 0u);
  g_app = std::make_unique<hostsub::sekracom::TestKeymasterApp>();
  g_app->SetClock(listener_clock, nullptr);
  ASSERT_EQ(0, Open());
  EXPECT_NE(tz::GetStats().app_key, first);
  Params p = kmtest::EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  EXPECT_TRUE(kmtest::ParseSpki(Export(blob)));
  kmtest::FreeBlob(&blob);
}

// The kernel refuses an unsigned or altered image: the module's open fails
// and leaves nothing loaded; so does a missing image.
TEST_F(KeymasterOnTheKernel, RefusedImagesFailTheOpen) {
  // A refused authentication answers -12 in the status word itself; a
  // segment that does not match its hash is refused with -45.
  struct refusal {
    test_app::signing sign;
    int64_t status, code;
  };
  const refusal cases[] = {{test_app::signing::unsigned_image, -12, 0},
                           {test_app::signing::tampered_segment, -2, -45}};
  for (const refusal &c : cases) {
    put_image(keymaster_image(c.sign));
    EXPECT_NE(0, Open());
    EXPECT_EQ(dev_, nullptr);
    EXPECT_FALSE(loaded("keymaster"));
    const tz::Stats st = tz::GetStats();
    EXPECT_EQ(static_cast<int64_t>(st.last_answer[0]), c.status);
    if (c.code != 0) {
      EXPECT_EQ(static_cast<int64_t>(st.last_answer[1]), c.code);
    }
  }
  std::filesystem::remove(TzMachine::dir + "/keymaster.mbn");
  EXPECT_NE(0, Open());
  EXPECT_FALSE(loaded("keymaster"));
}

// ---- The rich OS's time through the client's listener --------------------------

// A new key's creation date-time is the rich OS's time: the app asks the
// time listener from inside the command, the command comes back to the
// client as a listener request, the client serves it and answers with the
// listener response, and only then does the command complete. A failing
// listener leaves the date out; the command still succeeds.
TEST_F(KeymasterOnTheKernel, NewKeysCarryTheRichOsTimeFromTheTimeListener) {
  ASSERT_EQ(0, Open());
  struct clock_case {
    const char *what;
    uint64_t seconds;
    int32_t status;
    bool dated;
  };
  const clock_case cases[] = {{"the listener answers", 1760000000, 0, true},
                              {"a later answer", 1893456000, 0, true},
                              {"the listener reports a failure", 1760000000, -5, false}};
  for (const clock_case &c : cases) {
    SCOPED_TRACE(c.what);
    g_time.seconds = c.seconds;
    g_time.status = c.status;
    const int served = g_time.requests;
    const tz::ListenerStats before = tz::GetListenerStats();
    Params p = kmtest::EcSignParams(256);
    keymaster_key_blob_t blob = Generate(p);
    ASSERT_NE(blob.key_material, nullptr);
    EXPECT_EQ(g_time.requests, served + 1);
    const tz::ListenerStats after = tz::GetListenerStats();
    EXPECT_EQ(after.requests, before.requests + 1);
    EXPECT_EQ(after.last_id, 11u);
    EXPECT_EQ(tz::GetStats().last_answer[2], 0xEE01u);  // the command's own answer came last
    const keymaster_key_param_t *created = Characteristic(blob, KM_TAG_CREATION_DATETIME);
    if (c.dated) {
      ASSERT_NE(created, nullptr);
      EXPECT_EQ(created->date_time, c.seconds * 1000);
    } else {
      EXPECT_EQ(created, nullptr);
    }
    // The key works after the exchange.
    EXPECT_EQ(KM_ERROR_OK, BeginSign(blob));
    kmtest::FreeBlob(&blob);
  }
  // Commands that need no listener leave it alone.
  const tz::ListenerStats before = tz::GetListenerStats();
  ASSERT_NO_FATAL_FAILURE(kmtest::ExpectRsaAndEcAlgorithms(dev_));
  EXPECT_EQ(tz::GetListenerStats().requests, before.requests);
}

// The client's listener registrations: the secure world's refusals come
// back unchanged, a stopped listener is no longer asked (the key is made
// without a date), and a request for a listener that someone else
// registered and nobody here serves is answered with a failure, so the
// app finishes the command instead of waiting for ever.
TEST_F(KeymasterOnTheKernel, ListenerRegistrationsAndTheirRefusals) {
  ASSERT_EQ(0, Open());
  EXPECT_EQ(tz::ServeListener(0xFFFF0000, 0x1000, serve_time, &g_time), -1);  // reserved id
  EXPECT_EQ(tz::ServeListener(11, 0x1000, serve_time, &g_time), -1);          // served already
  // An empty buffer fails the call's buffer check.
  EXPECT_EQ(tz::ServeListener(12, 0, serve_time, &g_time), -8);
  EXPECT_EQ(tz::ServeListener(12, 0x20000, serve_time, &g_time), -1);  // above 64 KB
  EXPECT_EQ(tz::StopListener(12), -1);

  struct phase {
    const char *what;
    bool registered_elsewhere;
  };
  for (const phase &ph :
       {phase{"nobody registered", false}, phase{"registered, not served", true}}) {
    SCOPED_TRACE(ph.what);
    ASSERT_EQ(tz::StopListener(11), 0);
    constexpr uint64_t kOtherBuf = 0x90E00000;
    if (ph.registered_elsewhere) {
      ASSERT_EQ(nw::smc(0, 0x32000201, 0x83, {11, kOtherBuf, 0x1000}).status, 0);
    }
    const int served = g_time.requests;
    const tz::ListenerStats before = tz::GetListenerStats();
    Params p = kmtest::EcSignParams(256);
    keymaster_key_blob_t blob = Generate(p);
    ASSERT_NE(blob.key_material, nullptr);
    EXPECT_EQ(Characteristic(blob, KM_TAG_CREATION_DATETIME), nullptr);
    EXPECT_EQ(g_time.requests, served);
    EXPECT_EQ(tz::GetListenerStats().requests, before.requests + (ph.registered_elsewhere ? 1 : 0));
    kmtest::FreeBlob(&blob);
    if (ph.registered_elsewhere) {
      ASSERT_EQ(nw::smc(0, 0x32000202, 0x1, {11}).status, 0);
    }
    ASSERT_EQ(tz::ServeListener(11, 0x1000, serve_time, &g_time), 0);
    keymaster_key_blob_t dated = Generate(p);
    ASSERT_NE(Characteristic(dated, KM_TAG_CREATION_DATETIME), nullptr);
    EXPECT_EQ(g_time.requests, served + 1);
    kmtest::FreeBlob(&dated);
  }
}

// Polls a condition of another thread for at most ten seconds.
template <typename F>
bool wait_until(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Another app's request holds the time listener while the keymaster app
// needs it: the command comes back with the busy answer, the client lets
// the app look again with the continue call, and once the rich OS has
// answered the other request (from the other CPU) the keymaster app's own
// request is served and its command completes.
TEST_F(KeymasterOnTheKernel, ABusyListenerIsWaitedForUntilItsRequestIsAnswered) {
  ASSERT_EQ(0, Open());
  constexpr uint64_t kImage = 0x91000000, kReq = 0x90800000, kRsp = 0x90810000;
  test_app::image_options o;
  o.metadata = "n=neighbour;o=8;p=30";
  const std::vector<uint8_t> img = test_app::build(o);
  std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
  const nw::answer st = nw::smc(0, 0x32000101, 0x3, {0, img.size(), kImage});
  ASSERT_EQ(st.status, 0);
  const uint64_t neighbour = st.x[3];
  // The neighbour asks listener 11 (its test command 3) and waits.
  const uint32_t req[3] = {3, 11, 0x6B636974};
  std::memcpy(nw::mem(kReq, sizeof(req)), req, sizeof(req));
  const nw::answer asked = nw::smc(0, 0x30000001, 0x885, {neighbour, kReq, sizeof(req), kRsp, 16});
  ASSERT_EQ(asked.x[1], 1u);
  ASSERT_EQ(asked.x[2], 0xEE02u);
  ASSERT_EQ(asked.x[3], 11u);

  const int busy_before = tz::GetListenerStats().busy;
  const int served = g_time.requests;
  nw::answer neighbour_done{};
  bool saw_busy = false;
  std::thread rich_os([&] {
    saw_busy = wait_until([&] { return tz::GetListenerStats().busy > busy_before; });
    neighbour_done = nw::smc(0, 0x32000203, 0x2, {11, 0});
  });
  Params p = kmtest::EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  rich_os.join();
  EXPECT_TRUE(saw_busy);
  EXPECT_EQ(neighbour_done.status, 0);
  EXPECT_EQ(neighbour_done.x[2], 0xEE01u);
  EXPECT_EQ(neighbour_done.x[3], neighbour);
  ASSERT_NE(blob.key_material, nullptr);
  EXPECT_EQ(g_time.requests, served + 1);  // the keymaster app's own request
  const keymaster_key_param_t *created = Characteristic(blob, KM_TAG_CREATION_DATETIME);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->date_time, g_time.seconds * 1000);
  kmtest::FreeBlob(&blob);
  EXPECT_EQ(nw::smc(0, 0x32000102, 0x1, {neighbour}).status, 0);
}

// ---- Key upgrade -----------------------------------------------------------------

// After a system update a key made before it must be upgraded: the app
// refuses to use the old blob, upgrade hands back the same key raised to
// the system's versions, which then signs for the old public key; an
// up-to-date blob comes back unchanged; a rolled-back system takes no newer
// key, and a blob that is not the app's is refused.
TEST_F(KeymasterOnTheKernel, UpgradeRaisesAnOldBlobToTheSystemVersions) {
  ASSERT_EQ(0, Open());
  ASSERT_NO_FATAL_FAILURE(Configure(90000, 202301));
  Params p = kmtest::EcSignParams(256);
  keymaster_key_blob_t old_blob = Generate(p);
  ASSERT_NE(old_blob.key_material, nullptr);
  const Bytes spki = Export(old_blob);
  ASSERT_EQ(KM_ERROR_OK, BeginSign(old_blob));
  ASSERT_NE(Characteristic(old_blob, KM_TAG_OS_PATCHLEVEL), nullptr);
  EXPECT_EQ(Characteristic(old_blob, KM_TAG_OS_PATCHLEVEL)->integer, 202301u);

  ASSERT_NO_FATAL_FAILURE(Configure(90000, 202312));
  EXPECT_EQ(KM_ERROR_KEY_REQUIRES_UPGRADE, BeginSign(old_blob));
  keymaster_key_blob_t upgraded{};
  ASSERT_EQ(KM_ERROR_OK, upgrade_key(Ctx(), &old_blob, nullptr, &upgraded));
  ASSERT_NE(upgraded.key_material, nullptr);
  EXPECT_NE(Bytes(old_blob.key_material, old_blob.key_material + old_blob.key_material_size),
            Bytes(upgraded.key_material, upgraded.key_material + upgraded.key_material_size));
  EXPECT_EQ(Characteristic(upgraded, KM_TAG_OS_PATCHLEVEL)->integer, 202312u);
  EXPECT_EQ(Characteristic(upgraded, KM_TAG_OS_VERSION)->integer, 90000u);
  EXPECT_EQ(Characteristic(upgraded, KM_TAG_ALGORITHM)->enumerated,
            static_cast<uint32_t>(KM_ALGORITHM_EC));
  EXPECT_EQ(spki, Export(upgraded));
  const Bytes msg(64, 0x5A);
  keymaster_error_t ret = KM_ERROR_UNKNOWN_ERROR;
  const Bytes sig = Run(KM_PURPOSE_SIGN, upgraded, msg, &ret);
  ASSERT_EQ(KM_ERROR_OK, ret);
  kmtest::Pkey pub = kmtest::ParseSpki(spki);
  EXPECT_TRUE(kmtest::VerifyDer(pub.get(), msg, sig, EVP_sha256()));

  // Already current: the same blob comes back.
  keymaster_key_blob_t again{};
  ASSERT_EQ(KM_ERROR_OK, upgrade_key(Ctx(), &upgraded, nullptr, &again));
  EXPECT_EQ(Bytes(upgraded.key_material, upgraded.key_material + upgraded.key_material_size),
            Bytes(again.key_material, again.key_material + again.key_material_size));
  kmtest::FreeBlob(&again);

  // Refusals: the app's codes pass through the module; the module's own
  // checks send nothing.
  ASSERT_NO_FATAL_FAILURE(Configure(90000, 202301));
  keymaster_key_blob_t out{};
  EXPECT_EQ(KM_ERROR_INVALID_ARGUMENT, upgrade_key(Ctx(), &upgraded, nullptr, &out));
  EXPECT_EQ(out.key_material, nullptr);
  EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB, BeginSign(upgraded));
  Bytes garbage(upgraded.key_material, upgraded.key_material + upgraded.key_material_size);
  garbage[0] ^= 0xFF;  // not the app's blob
  const keymaster_key_blob_t bad = {garbage.data(), garbage.size()};
  EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB, upgrade_key(Ctx(), &bad, nullptr, &out));
  EXPECT_EQ(out.key_material, nullptr);
  const int sends = tz::GetStats().sends;
  const keymaster_key_blob_t empty = {nullptr, 0};
  EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, upgrade_key(Ctx(), &empty, nullptr, &out));
  EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, upgrade_key(Ctx(), &upgraded, nullptr, nullptr));
  EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, upgrade_key(nullptr, &upgraded, nullptr, &out));
  EXPECT_EQ(tz::GetStats().sends, sends);
  kmtest::FreeBlob(&upgraded);
  kmtest::FreeBlob(&old_blob);
}

// ---- Attestation -----------------------------------------------------------------

struct x509_free {
  void operator()(X509 *x) const { X509_free(x); }
};
using x509_ptr = std::unique_ptr<X509, x509_free>;

x509_ptr parse_cert(const keymaster_blob_t &b) {
  const unsigned char *p = b.data;
  x509_ptr c(d2i_X509(nullptr, &p, static_cast<long>(b.data_length)));
  if (c && p != b.data + b.data_length) c.reset();  // trailing bytes
  return c;
}

// Whether `leaf` chains up to `root` through `intermediate` (times not
// checked: the test's dates are fixed, the wall clock is not).
bool chain_verifies(X509 *leaf, X509 *intermediate, X509 *root) {
  X509_STORE *store = X509_STORE_new();
  X509_STORE_add_cert(store, root);
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  sk_X509_push(untrusted, intermediate);
  X509_STORE_CTX *ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, leaf, untrusted);
  X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_NO_CHECK_TIME | X509_V_FLAG_X509_STRICT);
  const bool ok = X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  return ok;
}

// The DER elements of a SEQUENCE's content: {tag number with its class
// byte, the whole element}. Context tags above 30 use the long form.
struct der_element {
  uint8_t first = 0;
  uint32_t tag = 0;
  Bytes value;  // the content octets
};
std::vector<der_element> der_children(const Bytes &content) {
  std::vector<der_element> out;
  size_t i = 0;
  while (i < content.size()) {
    der_element e;
    e.first = content[i++];
    e.tag = e.first & 0x1F;
    if (e.tag == 0x1F) {
      e.tag = 0;
      while (i < content.size() && (content[i] & 0x80))
        e.tag = (e.tag << 7) | (content[i++] & 0x7F);
      if (i < content.size()) e.tag = (e.tag << 7) | content[i++];
    }
    if (i >= content.size()) return {};
    size_t len = content[i++];
    if (len & 0x80) {
      const size_t n = len & 0x7F;
      len = 0;
      for (size_t k = 0; k < n && i < content.size(); ++k) len = (len << 8) | content[i++];
    }
    if (len > content.size() - i) return {};
    e.value.assign(content.begin() + static_cast<long>(i),
                   content.begin() + static_cast<long>(i + len));
    i += len;
    out.push_back(std::move(e));
  }
  return out;
}

// The INTEGER inside an explicitly tagged element, read by OpenSSL.
uint64_t tagged_integer(const der_element &e) {
  const unsigned char *p = e.value.data();
  ASN1_INTEGER *i = d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(e.value.size()));
  uint64_t v = ~uint64_t{0};
  if (i == nullptr || ASN1_INTEGER_get_uint64(&v, i) != 1) v = ~uint64_t{0};
  ASN1_INTEGER_free(i);
  return v;
}

// The attestation record of a leaf certificate: the top-level items as
// OpenSSL reads them.
struct key_description {
  std::vector<int> types;
  int64_t attestation_security = -1, keymaster_security = -1;
  Bytes challenge;
  Bytes software, hardware;  // content octets of the two lists
};

bool read_description(X509 *leaf, key_description *d) {
  ASN1_OBJECT *oid = OBJ_txt2obj("1.3.6.1.4.1.11129.2.1.17", 1);
  const int at = X509_get_ext_by_OBJ(leaf, oid, -1);
  ASN1_OBJECT_free(oid);
  if (at < 0) return false;
  const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(X509_get_ext(leaf, at));
  const unsigned char *p = ASN1_STRING_get0_data(data);
  ASN1_SEQUENCE_ANY *seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, ASN1_STRING_length(data));
  if (seq == nullptr) return false;
  for (int i = 0; i < sk_ASN1_TYPE_num(seq); ++i) {
    const ASN1_TYPE *t = sk_ASN1_TYPE_value(seq, i);
    d->types.push_back(ASN1_TYPE_get(t));
    if (i == 1 && t->type == V_ASN1_ENUMERATED)
      d->attestation_security = ASN1_ENUMERATED_get(t->value.enumerated);
    if (i == 3 && t->type == V_ASN1_ENUMERATED)
      d->keymaster_security = ASN1_ENUMERATED_get(t->value.enumerated);
    if (i == 4 && t->type == V_ASN1_OCTET_STRING) {
      const unsigned char *c = ASN1_STRING_get0_data(t->value.octet_string);
      d->challenge.assign(c, c + ASN1_STRING_length(t->value.octet_string));
    }
    if ((i == 6 || i == 7) && t->type == V_ASN1_SEQUENCE) {
      // The whole SEQUENCE encoding; keep its content.
      const unsigned char *c = ASN1_STRING_get0_data(t->value.sequence);
      const std::vector<der_element> whole =
          der_children(Bytes(c, c + ASN1_STRING_length(t->value.sequence)));
      if (whole.size() == 1) (i == 6 ? d->software : d->hardware) = whole[0].value;
    }
  }
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return true;
}

// An attested key's chain verifies up to a self-signed root with OpenSSL;
// its certificate holds the attested key and the challenge, is valid from
// the key's active date-time (the first date block the module sends) or,
// without one, from the rich OS's time (the time listener), until its usage
// expiry (the second block) or without expiry, and carries
// the key's hardware-enforced characteristics. The app refuses a request
// without a challenge and a blob that is not its own.
TEST_F(KeymasterOnTheKernel, AttestationChainsVerifyAndNameTheKeyWithOpenSsl) {
  ASSERT_EQ(0, Open());
  ASSERT_NO_FATAL_FAILURE(Configure(110000, 202405));
  kmtest::Pkey rsa = kmtest::GenerateKey("RSA", nullptr, 2048);
  struct attest_case {
    const char *what;
    uint64_t active_ms;  // 0: none
    uint64_t expiry_ms;  // 0: none
    bool import_rsa;
    const char *not_before, *not_after;
    uint32_t algorithm;
  };
  const attest_case cases[] = {
      {"generated P-256 with an active date-time and a usage expiry", 1700000000123ull,
       1893456000000ull, false, "231114221320Z", "300101000000Z", 3},
      {"imported RSA-2048 without either", 0, 0, true, "251009085320Z", "99991231235959Z", 1},
  };
  Bytes first_root;
  for (const attest_case &c : cases) {
    SCOPED_TRACE(c.what);
    g_app->SetActiveDateTime(c.active_ms);
    keymaster_key_blob_t blob{};
    Bytes spki;
    if (c.import_rsa) {
      Params p = kmtest::RsaParams(2048);
      if (c.expiry_ms != 0) p.Long(KM_TAG_USAGE_EXPIRE_DATETIME, c.expiry_ms);
      const Bytes der = kmtest::Pkcs8(rsa.get());
      const keymaster_blob_t data = {der.data(), der.size()};
      ASSERT_EQ(KM_ERROR_OK,
                dev_->import_key(dev_, p.Set(), KM_KEY_FORMAT_PKCS8, &data, &blob, nullptr));
      spki = kmtest::Spki(rsa.get());
    } else {
      Params p = kmtest::EcSignParams(256);
      if (c.expiry_ms != 0) p.Long(KM_TAG_USAGE_EXPIRE_DATETIME, c.expiry_ms);
      blob = Generate(p);
      spki = Export(blob);
    }
    ASSERT_NE(blob.key_material, nullptr);
    Params params;
    const Bytes challenge = {'n', 'o', 'n', 'c', 'e', '-', 0x00, 0xFF, 0x42};
    params.Blob(KM_TAG_ATTESTATION_CHALLENGE, challenge)
        .Blob(KM_TAG_ATTESTATION_APPLICATION_ID, {'c', 'o', 'm', '.', 'a', 'p', 'p'});
    const int time_requests = g_time.requests;
    keymaster_cert_chain_t chain{};
    ASSERT_EQ(KM_ERROR_OK, attest_key(Ctx(), &blob, params.Set(), &chain));
    EXPECT_EQ(g_time.requests, time_requests + (c.active_ms == 0 ? 1 : 0));
    ASSERT_EQ(chain.entry_count, 3u);
    const x509_ptr leaf = parse_cert(chain.entries[0]);
    const x509_ptr intermediate = parse_cert(chain.entries[1]);
    const x509_ptr root = parse_cert(chain.entries[2]);
    ASSERT_TRUE(leaf && intermediate && root);
    EXPECT_TRUE(chain_verifies(leaf.get(), intermediate.get(), root.get()));
    EXPECT_EQ(X509_check_issued(root.get(), root.get()), X509_V_OK);
    EXPECT_FALSE(
        chain_verifies(leaf.get(), root.get(), root.get()));  // the root did not sign the leaf
    const Bytes root_der(chain.entries[2].data,
                         chain.entries[2].data + chain.entries[2].data_length);
    if (first_root.empty()) first_root = root_der;
    EXPECT_EQ(root_der, first_root);  // one root for all the app's keys

    // The attested key, as OpenSSL encodes it.
    unsigned char *pub = nullptr;
    const int pub_len = i2d_PUBKEY(X509_get0_pubkey(leaf.get()), &pub);
    ASSERT_GT(pub_len, 0);
    EXPECT_EQ(Bytes(pub, pub + pub_len), spki);
    OPENSSL_free(pub);
    // Validity: the two date blocks, or the rich OS's time and no expiry.
    ASN1_TIME *want = ASN1_TIME_new();
    ASSERT_EQ(ASN1_TIME_set_string(want, c.not_before), 1);
    EXPECT_EQ(ASN1_TIME_compare(X509_get0_notBefore(leaf.get()), want), 0);
    ASSERT_EQ(ASN1_TIME_set_string(want, c.not_after), 1);
    EXPECT_EQ(ASN1_TIME_compare(X509_get0_notAfter(leaf.get()), want), 0);
    ASN1_TIME_free(want);

    // The attestation record.
    key_description d;
    ASSERT_TRUE(read_description(leaf.get(), &d));
    const std::vector<int> types = {V_ASN1_INTEGER,    V_ASN1_ENUMERATED,   V_ASN1_INTEGER,
                                    V_ASN1_ENUMERATED, V_ASN1_OCTET_STRING, V_ASN1_OCTET_STRING,
                                    V_ASN1_SEQUENCE,   V_ASN1_SEQUENCE};
    EXPECT_EQ(d.types, types);
    EXPECT_EQ(d.attestation_security, 1);  // trusted environment
    EXPECT_EQ(d.keymaster_security, 1);
    EXPECT_EQ(d.challenge, challenge);
    std::map<uint32_t, der_element> hw, sw;
    for (der_element &e : der_children(d.hardware)) hw[e.tag] = e;
    for (der_element &e : der_children(d.software)) sw[e.tag] = e;
    ASSERT_EQ(hw.count(2), 1u);
    EXPECT_EQ(tagged_integer(hw[2]), c.algorithm);
    EXPECT_EQ(tagged_integer(hw[3]), c.import_rsa ? 2048u : 256u);
    EXPECT_EQ(tagged_integer(hw[705]), 110000u);
    EXPECT_EQ(tagged_integer(hw[706]), 202405u);
    EXPECT_EQ(tagged_integer(hw[702]), c.import_rsa ? 2u : 0u);  // imported, generated
    EXPECT_EQ(hw.count(1), 1u);                                  // purposes
    ASSERT_EQ(sw.count(701), 1u);
    EXPECT_EQ(tagged_integer(sw[701]), g_time.seconds * 1000);  // creation, from the time listener
    ASSERT_EQ(sw.count(709), 1u);
    EXPECT_EQ(sw[709].value, Bytes({0x04, 7, 'c', 'o', 'm', '.', 'a', 'p', 'p'}));

    // A changed signature byte breaks the chain.
    Bytes bent(chain.entries[0].data, chain.entries[0].data + chain.entries[0].data_length);
    bent[bent.size() - 3] ^= 0x01;
    const keymaster_blob_t bent_blob = {bent.data(), bent.size()};
    const x509_ptr bent_leaf = parse_cert(bent_blob);
    ASSERT_TRUE(bent_leaf);
    EXPECT_FALSE(chain_verifies(bent_leaf.get(), intermediate.get(), root.get()));
    for (size_t i = 0; i < chain.entry_count; ++i)
      free(const_cast<uint8_t *>(chain.entries[i].data));
    free(chain.entries);

    // Refusals pass through with the app's codes and hand out no chain.
    keymaster_cert_chain_t none{};
    Params no_challenge;
    EXPECT_EQ(KM_ERROR_ATTESTATION_CHALLENGE_MISSING,
              attest_key(Ctx(), &blob, no_challenge.Set(), &none));
    EXPECT_EQ(none.entries, nullptr);
    Bytes other(blob.key_material, blob.key_material + blob.key_material_size);
    other[0] ^= 0xFF;
    const keymaster_key_blob_t not_ours = {other.data(), other.size()};
    EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB, attest_key(Ctx(), &not_ours, params.Set(), &none));
    EXPECT_EQ(none.entries, nullptr);
    EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, attest_key(Ctx(), &blob, params.Set(), nullptr));
    kmtest::FreeBlob(&blob);
  }
}

}  // namespace keymaster_tz_test

// The keymaster module against a keymaster test app on the booted simulated
// secure kernel: the module loads its secure-channel library by name, which
// starts the signed app image from the app directory with the app-start
// monitor call and carries every command record through the send-data call;
// the app, built on the secure-app library and entered at EL0, answers the
// records in place in the shared buffer. OpenSSL checks what comes back.
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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
  g_app->Handle(q, static_cast<uint32_t>(req_len), r, static_cast<uint32_t>(rsp_len));
  return 0;
}

std::vector<uint8_t> keymaster_image(test_app::signing sign = test_app::signing::signed_image) {
  test_app::image_options o;
  o.metadata = "n=keymaster;o=8;p=11";
  o.command = km_command;
  o.sign = sign;
  return test_app::build(o);
}

// ---- The machine -------------------------------------------------------------

bool machine_smc(uint32_t cpu, uint64_t regs[8]) { return securehw::ns_smc(cpu, regs); }
uint8_t *machine_mem(uint64_t pa, uint64_t len) { return securehw::phys(pa, len); }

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
  }
  void TearDown() override {
    tz::Detach();
    std::filesystem::remove_all(dir);
    securehw::shutdown();
  }
  static inline bool booted = false;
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
    property_set("vendor.sys.listeners.registered", "true");
    g_app = std::make_unique<hostsub::sekracom::TestKeymasterApp>();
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

}  // namespace keymaster_tz_test

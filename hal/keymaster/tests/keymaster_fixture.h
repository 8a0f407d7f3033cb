// Shared fixture of the keymaster tests: opens the module against the
// in-process test keymaster app and offers OpenSSL helpers that work
// independently of the module's own conversions.
#ifndef HAL_KEYMASTER_TESTS_KEYMASTER_FIXTURE_H
#define HAL_KEYMASTER_TESTS_KEYMASTER_FIXTURE_H

#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hal/keymaster/keymaster_hlv.h"
#include "hostsub/log_capture.h"
#include "hostsub/sekracom_sim.h"

namespace kmtest {

namespace sim = hostsub::sekracom;
using Bytes = std::vector<uint8_t>;

// Replaces the module's wait between two reads of the listener property.
// Null: sleep for real.
void SetSleepHook(std::function<void(useconds_t)> hook);

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Parameter list built in a test; strings are kept alive by the list.
class Params {
 public:
  Params& Enum(keymaster_tag_t tag, uint32_t v) {
    keymaster_key_param_t p{};
    p.tag = tag;
    p.enumerated = v;
    list_.push_back(p);
    return *this;
  }
  Params& Long(keymaster_tag_t tag, uint64_t v) {
    keymaster_key_param_t p{};
    p.tag = tag;
    p.long_integer = v;
    list_.push_back(p);
    return *this;
  }
  Params& Bool(keymaster_tag_t tag) {
    keymaster_key_param_t p{};
    p.tag = tag;
    p.boolean = true;
    list_.push_back(p);
    return *this;
  }
  Params& Blob(keymaster_tag_t tag, const Bytes& b) {
    strings_.push_back(std::make_unique<Bytes>(b));
    keymaster_key_param_t p{};
    p.tag = tag;
    p.blob = {strings_.back()->data(), strings_.back()->size()};
    list_.push_back(p);
    return *this;
  }
  keymaster_key_param_set_t* Set() {
    set_ = {list_.data(), list_.size()};
    return &set_;
  }

 private:
  std::vector<keymaster_key_param_t> list_;
  std::vector<std::unique_ptr<Bytes>> strings_;
  keymaster_key_param_set_t set_{};
};

Params EcSignParams(uint32_t bits);
Params RsaParams(uint32_t bits);

// Log lines of the module, captured while a fixture runs.
class LogLines {
 public:
  void Start();
  void Stop();
  bool Has(const std::string& text) const;
  std::string All() const;

 private:
  std::vector<std::string> lines_;
};

// Owns the opened device; closes it at the end of the test.
class KeymasterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the device against an app of the given version; 0 or the result.
  int Open(uint32_t ta_major = 2, uint32_t ta_minor = 15);
  void Close();
  hlv_keymaster_handle* Ctx() const { return static_cast<hlv_keymaster_handle*>(dev_->context); }
  size_t Sent() const { return sim::GetStats().commands.size(); }
  uint32_t RequestWord(uint32_t off) const;

  // Generates a key through the device; fails the test on error.
  keymaster_key_blob_t Generate(Params& p, keymaster_key_characteristics_t** chars = nullptr);
  Bytes ExportSpki(const keymaster_key_blob_t& blob, keymaster_error_t* err = nullptr);
  // Begins a signing operation without parameters; 0 on failure.
  keymaster_operation_handle_t BeginSign(const keymaster_key_blob_t& blob);
  // Signs `msg` through begin/update/finish; returns the finish result.
  keymaster_error_t Sign(const keymaster_key_blob_t& blob, const Bytes& msg, Bytes* signature,
                         uint32_t digest = KM_DIGEST_SHA_2_256);

  keymaster1_device_t* dev_ = nullptr;
  LogLines log_;
};

void FreeBlob(keymaster_key_blob_t* b);
void FreeBlob(keymaster_blob_t* b);
void FreeCharacteristics(keymaster_key_characteristics_t* c);
// The first entry of `tag` in a list, or null.
const keymaster_key_param_t* Find(const keymaster_key_param_set_t& set, keymaster_tag_t tag);
size_t CountOf(const keymaster_key_param_set_t& set, keymaster_tag_t tag);

// OpenSSL side.
Pkey GenerateKey(const char* type, const char* curve_or_null, unsigned bits = 0);
Bytes Pkcs8(EVP_PKEY* key);
Bytes Spki(EVP_PKEY* key);
Pkey ParseSpki(const Bytes& der);
bool VerifyDer(EVP_PKEY* pub, const Bytes& msg, const Bytes& der_sig, const EVP_MD* md);
Bytes BigBytes(EVP_PKEY* key, const char* name, size_t width = 0);
bool Contains(const uint8_t* hay, size_t n, const Bytes& needle);

// Capability queries whose answers the test apps share (call them under
// ASSERT_NO_FATAL_FAILURE): the algorithms are RSA and EC, in that order;
// EC signing has six digests.
void ExpectRsaAndEcAlgorithms(keymaster1_device_t* dev);
void ExpectSixEcSignDigests(keymaster1_device_t* dev);

inline void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace kmtest

#endif  // HAL_KEYMASTER_TESTS_KEYMASTER_FIXTURE_H

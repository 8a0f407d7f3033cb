// Secure software download on the booted machine, through the normal
// world's calls: the "SSD" key store sealed for this device, metadata
// signed, image keys wrapped and payloads encrypted by OpenSSL; the kernel
// loads the store, verifies and parses the metadata, unwraps the key and
// decrypts whole images and fragments of segments.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostsub/crypto_engine_model.h"
#include "kernel_test_env.h"
#include "ossl_ref.h"
#include "secure/kernel/crypto/ssd/ssd.h"
#include "ssd_image.h"

namespace ssd_machine_test {

using bytes = std::vector<uint8_t>;
using kenv::Machine;
using namespace ssd_image;

[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Machine);

constexpr uint64_t kStore = nw::kScratch + 0x100000;
constexpr uint64_t kImage = nw::kScratch + 0x200000;
constexpr uint64_t kPtrs = nw::kScratch + 0x300000;

uint32_t load_store(const bytes &store, uint64_t size_override = 0, uint64_t at = kStore) {
  std::memcpy(nw::mem(at, store.size()), store.data(), store.size());
  const nw::answer a = nw::smc(1, TZ_SMC_SSD_LOAD_KEYSTORE, 0x22, {at, size_override != 0 ? size_override : store.size()});
  EXPECT_EQ(a.status, 0);
  return static_cast<uint32_t>(a.x[1]);
}

void ensure_store() {
  ASSERT_EQ(load_store(sealed_store(device_entries(), "SSD")), 0u);
}

struct parse_answer {
  uint32_t status, context;
  uint64_t address;
};
parse_answer parse(const bytes &img, uint64_t at = kImage, uint64_t size = 0) {
  std::memcpy(nw::mem(at, img.size()), img.data(), img.size());
  const nw::answer a = nw::smc(1, TZ_SMC_SSD_PARSE_MD, 0x82, {size != 0 ? size : img.size(), at});
  EXPECT_EQ(a.status, 0);
  return {static_cast<uint32_t>(a.x[1]), static_cast<uint32_t>(a.x[1] >> 32), a.x[2]};
}

uint32_t fragment(uint32_t segment, uint32_t last_segment, uint32_t last_fragment, uint64_t at, uint64_t size,
                  uint32_t context = 1) {
  const nw::answer a =
      nw::smc(1, TZ_SMC_SSD_DECRYPT_ELF_SEG_FRAG, 0x8006, {context, segment, last_segment, last_fragment, size, at});
  EXPECT_EQ(a.status, 0);
  return static_cast<uint32_t>(a.x[1]);
}

void end_download() { fragment(0, 0, 1, 0, 0); }

TEST(SsdStore, OnlyAStoreSealedForThisDeviceLoads) {
  ASSERT_TRUE(Machine::booted);
  // Before any store the key ids name nothing: the metadata is refused.
  md_spec s;
  EXPECT_EQ(parse(image(metadata(s), pattern(64, 1))).status, 7u);
  const bytes good = sealed_store(device_entries(), "SSD");
  // Sealed under another name (an app could have that store sealed for it),
  // a changed byte, sizes and buffers the call refuses.
  EXPECT_EQ(load_store(sealed_store(device_entries(), "app")), 6u);
  bytes bent = good;
  bent[480 + 56 + 40] ^= 1;
  EXPECT_EQ(load_store(bent), 6u);
  EXPECT_EQ(load_store(good, 807), 2u);
  EXPECT_EQ(load_store(good, 0, kStore + 2), 3u);
  // Secure memory never reaches the handler: the call layer refuses it.
  EXPECT_EQ(nw::smc(1, TZ_SMC_SSD_LOAD_KEYSTORE, 0x22, {0x86500000, good.size()}).status, -8);
  // The device's store loads; a second load keeps it.
  EXPECT_EQ(load_store(good), 0u);
  EXPECT_EQ(load_store(sealed_store(device_entries(), "app")), 0u);
}

TEST(SsdDecrypt, FragmentsOfSegmentsChainAndRestartPerSegment) {
  ASSERT_TRUE(Machine::booted);
  ensure_store();
  md_spec s;
  const bytes seg5 = pattern(96, 5), seg6 = pattern(48, 6);
  const bytes c5 = ossl_cipher("AES-128-CBC", s.iek, segment_iv(s.image_iv, 5), true, seg5);
  const bytes c6 = ossl_cipher("AES-128-CBC", s.iek, segment_iv(s.image_iv, 6), true, seg6);
  const bytes img = image(metadata(s), bytes(16, 0));
  const parse_answer p = parse(img);
  ASSERT_EQ(p.status, 0u);
  EXPECT_EQ(p.context, 1u);
  EXPECT_EQ(p.address, kImage + img.size() - 16);
  // A second parse while the download runs.
  EXPECT_EQ(parse(img, kImage + 0x40000).status, 4u);
  // Segment 5 in two fragments (64 + 32), segment 6 in one.
  const uint64_t buf = kImage + 0x20000;
  std::memcpy(nw::mem(buf, 96), c5.data(), 96);
  EXPECT_EQ(fragment(5, 0, 0, buf, 64), 0u);
  EXPECT_EQ(fragment(5, 0, 1, buf + 64, 32), 0u);
  EXPECT_EQ(bytes(nw::mem(buf, 96), nw::mem(buf, 96) + 96), seg5);
  std::memcpy(nw::mem(buf, 48), c6.data(), 48);
  EXPECT_EQ(fragment(6, 0, 1, buf, 48, 2), 2u);  // another context id
  EXPECT_EQ(fragment(6, 0, 1, 0x86500000, 48), 1u);  // not normal-world memory
  EXPECT_EQ(fragment(6, 1, 1, buf, 48), 0u);
  EXPECT_EQ(bytes(nw::mem(buf, 48), nw::mem(buf, 48) + 48), seg6);
  // The last fragment of the last segment ended the download.
  EXPECT_EQ(fragment(7, 1, 1, buf, 16), 2u);
  // The explicit end frees a running download.
  ASSERT_EQ(parse(img).status, 0u);
  end_download();
  EXPECT_EQ(fragment(0, 1, 1, buf, 16), 2u);
  // A non-final fragment of 24 bytes fails and ends the download.
  ASSERT_EQ(parse(img).status, 0u);
  EXPECT_EQ(fragment(5, 0, 0, buf, 24), 3u);
  EXPECT_EQ(fragment(5, 0, 0, buf, 32), 2u);
}

TEST(SsdDecrypt, WholeImagesWithEitherWrappingAndUnencryptedImages) {
  ASSERT_TRUE(Machine::booted);
  ensure_store();
  for (const char *algo : {"RSA-2048", "AES-128"}) {
    md_spec s;
    s.iek_algo = algo;
    s.iek = pattern(16, 0x40);
    const bytes plain = pattern(4096 + 48, 9);
    const bytes img = image(metadata(s), ossl_cipher("AES-128-CBC", s.iek, segment_iv(s.image_iv, 0), true, plain));
    std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
    const uint64_t addr = kImage;
    const uint32_t len = static_cast<uint32_t>(img.size());
    std::memcpy(nw::mem(kPtrs, 8), &addr, 8);
    std::memcpy(nw::mem(kPtrs + 8, 4), &len, 4);
    const nw::answer a = nw::smc(1, TZ_SMC_SSD_DECRYPT_IMG, 0xA2, {kPtrs, kPtrs + 8});
    EXPECT_EQ(a.status, 0) << algo;
    uint64_t got_addr = 0;
    uint32_t got_len = 0;
    std::memcpy(&got_addr, nw::mem(kPtrs, 8), 8);
    std::memcpy(&got_len, nw::mem(kPtrs + 8, 4), 4);
    EXPECT_EQ(got_len, plain.size()) << algo;
    EXPECT_EQ(got_addr, kImage + img.size() - plain.size()) << algo;
    EXPECT_EQ(bytes(nw::mem(got_addr, plain.size()), nw::mem(got_addr, plain.size()) + plain.size()), plain) << algo;
  }
  // Not encrypted: status 1 with the payload address; the image call only
  // moves past the metadata.
  md_spec s;
  s.img_algo = "NULL";
  const bytes plain = pattern(64, 3);
  const bytes img = image(metadata(s), plain);
  const parse_answer p = parse(img);
  EXPECT_EQ(p.status, 1u);
  EXPECT_EQ(p.address, kImage + img.size() - 64);
  const uint64_t addr = kImage;
  const uint32_t len = static_cast<uint32_t>(img.size());
  std::memcpy(nw::mem(kPtrs, 8), &addr, 8);
  std::memcpy(nw::mem(kPtrs + 8, 4), &len, 4);
  EXPECT_EQ(nw::smc(1, TZ_SMC_SSD_DECRYPT_IMG, 0xA2, {kPtrs, kPtrs + 8}).status, 0);
  uint64_t got_addr = 0;
  std::memcpy(&got_addr, nw::mem(kPtrs, 8), 8);
  EXPECT_EQ(got_addr, kImage + img.size() - 64);
  EXPECT_EQ(bytes(nw::mem(got_addr, 64), nw::mem(got_addr, 64) + 64), plain);
}

TEST(SsdDecrypt, BadMetadataIsRefusedWithItsStatus) {
  ASSERT_TRUE(Machine::booted);
  ensure_store();
  const std::string good = metadata(md_spec{});
  struct refusal {
    const char *what;
    std::string md;
    uint32_t status;
  };
  auto bent = [](void (*f)(md_spec &)) {
    md_spec s;
    f(s);
    return metadata(s);
  };
  std::string replaced = good;
  replaced.replace(replaced.find("CBC_MODE"), 8, "CBC_MOD");
  std::string early = good;
  early.erase(0, 38);  // "<SSD_METADATA>" within the first 36 bytes
  const refusal cases[] = {
      {"signed by another key", bent([](md_spec &s) { s.signer = &K().other; }), 7},
      {"signed part changed", bent([](md_spec &s) { s.flip_signed_byte = 60; }), 7},
      {"signed with the SHA-256 DigestInfo in the block",
       bent([](md_spec &s) { s.digest_info = true; }), 7},
      {"a value that is only the start of a word", bent([](md_spec &s) { s.img_algo = "AES-128"; }),
       7},
      {"a changed word", replaced, 7},
      {"unknown unwrapping key", bent([](md_spec &s) { s.iek_id = bytes(32, 0xEE); }), 7},
      {"AES key named for RSA", bent([](md_spec &s) { s.iek_id = K().aes_id; }), 7},
      {"wrapped key of the wrong size",
       bent([](md_spec &s) { s.iek_cipher_b64 = b64(bytes(255, 1)); }), 7},
      {"wrapped key that does not unwrap",
       bent([](md_spec &s) { s.iek_cipher_b64 = b64(bytes(256, 0x01)); }), 8},
      {"no metadata", early, 3},
  };
  for (const refusal &c : cases) {
    EXPECT_EQ(parse(image(c.md, bytes(32, 0))).status, c.status) << c.what;
  }
  // The first half of the metadata: incomplete, with the address of the
  // declaration (the metadata's own closing tag is missing).
  const bytes half(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  bytes padded = half;
  padded.resize((padded.size() + 3) & ~size_t{3}, ' ');
  const parse_answer p = parse(padded);
  EXPECT_EQ(p.status, 6u);
  EXPECT_EQ(p.address, kImage);
  // Buffers outside normal-world memory or misaligned.
  EXPECT_EQ(parse(image(good, bytes(16, 0)), 0x86500000).status, 5u);
  EXPECT_EQ(parse(image(good, bytes(16, 0)), kImage + 2).status, 5u);
  // Nothing was left behind: a good image still parses.
  EXPECT_EQ(parse(image(good, bytes(16, 0))).status, 0u);
  end_download();
}

// The engine's BAM with a hook: the first register write of the engine's
// next operation runs `once` (the normal world writing while the kernel
// works), then the BAM goes on as before.
struct bam_hook : securehw::device_model {
  std::shared_ptr<securehw::device_model> bam;
  std::function<void()> once;
  uint32_t read(uint64_t pa) override { return bam->read(pa); }
  void write(uint64_t pa, uint32_t v) override {
    if (once) {
      const std::function<void()> f = std::move(once);
      once = nullptr;
      f();
    }
    bam->write(pa, v);
  }
};

// The metadata is checked as one copy: values read from the normal world's
// buffer while it still carried another image IV, and a signed part hashed
// after the buffer was put back, would pass a forged IV off as signed.
TEST(SsdDecrypt, MetadataIsVerifiedAsTheCopyItIsReadFrom) {
  ASSERT_TRUE(Machine::booted);
  ensure_store();
  md_spec s;
  const bytes img = image(metadata(s), bytes(32, 0));
  const std::string signed_iv = b64(s.image_iv), forged_iv = b64(bytes(16, 0x33));
  ASSERT_EQ(signed_iv.size(), forged_iv.size());
  bytes forged = img;
  const auto at = std::search(forged.begin(), forged.end(), signed_iv.begin(), signed_iv.end());
  ASSERT_NE(at, forged.end());
  ASSERT_GT(at - forged.begin(), 200);  // past what the hash takes before the engine runs
  std::copy(forged_iv.begin(), forged_iv.end(), at);
  constexpr uint64_t kWindow = securehw::ce::kEngineBase - securehw::ce::kBamBase;
  auto hook = std::make_shared<bam_hook>();
  hook->bam = std::dynamic_pointer_cast<securehw::device_model>(securehw::ce::bam());
  ASSERT_NE(hook->bam, nullptr);
  hook->once = [&] { std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size()); };
  securehw::attach_device(securehw::ce::kBamBase, kWindow, hook);
  const parse_answer p = parse(forged);
  securehw::attach_device(securehw::ce::kBamBase, kWindow, hook->bam);
  EXPECT_FALSE(hook->once) << "the engine never ran";
  EXPECT_EQ(p.status, 7u);
  if (p.status == 0) end_download();
  // The signed metadata itself still parses.
  EXPECT_EQ(parse(img).status, 0u);
  end_download();
}

}  // namespace ssd_machine_test

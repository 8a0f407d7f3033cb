// The download key store provisioned as docs/download_store.md says, from
// its worked example alone: the store in the clear is read from the
// document's listing, sealed by the sealing call, loaded by the loading
// call, and an image whose metadata names the store's keys is verified and
// decrypted on the booted machine. The example's OEM key signs the
// metadata as the device maker's signing tool would.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_test_env.h"
#include "ossl_ref.h"
#include "secure/kernel/crypto/ssd/ssd.h"
#include "ssd_image.h"

namespace ssd_store_doc_test {

using bytes = std::vector<uint8_t>;
using kenv::Machine;
using namespace ssd_image;

[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Machine);

std::string read_text(const char *path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The document's listing (the fenced block marked "hex"): every line an
// offset and the bytes from there, with an optional "#" comment; bytes not
// listed are 00 and the store ends with the last byte listed. A line of
// any other form fails the test, so the listing cannot drift from what a
// reader would take from it.
bytes listing(const std::string &doc) {
  const std::string open = "```hex\n";
  const size_t at = doc.find(open);
  EXPECT_NE(at, std::string::npos) << "no listing";
  if (at == std::string::npos) return {};
  const size_t end = doc.find("```", at + open.size());
  std::istringstream lines(doc.substr(at + open.size(), end - at - open.size()));
  const std::regex form(R"(([0-9a-f]{4}): ((?:[0-9a-f]{2})(?: [0-9a-f]{2})*)(?: +# .*)?)");
  bytes store;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, form)) << line;
    if (!std::regex_match(line, m, form)) continue;
    size_t offset = std::stoul(m[1].str(), nullptr, 16);
    std::istringstream values(m[2].str());
    for (std::string b; values >> b; ++offset) {
      if (store.size() <= offset) store.resize(offset + 1, 0);
      store[offset] = static_cast<uint8_t>(std::stoul(b, nullptr, 16));
    }
  }
  return store;
}

uint32_t le32(const bytes &b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The example's OEM key, made with openssl genpkey.
EVP_PKEY *example_oem_key() {
  FILE *f = std::fopen(SSD_EXAMPLE_DIR "/oem_example_key.pem", "r");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return nullptr;
  EVP_PKEY *k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return k;
}

TEST(DownloadStoreDocument, TheWorkedExampleProvisionsTheStore) {
  ASSERT_TRUE(Machine::booted);
  const bytes store = listing(read_text(DOWNLOAD_STORE_DOC));
  ASSERT_EQ(store.size(), 902u);
  // What the document's layout says the listing holds: the header, two
  // index records (usage, id) and the two entries after it.
  ASSERT_EQ(le32(store, 0), 2u);
  const uint32_t header_len = le32(store, 36);
  ASSERT_EQ(le32(store, 56 + 4), 2u);
  const size_t record1 = 56 + 8 + 36, record2 = record1 + 36;
  ASSERT_EQ(le32(store, record1), 1u);
  ASSERT_EQ(le32(store, record2), 5u);
  const bytes oem_id(store.begin() + record1 + 4, store.begin() + record1 + 36);
  const bytes aes_id(store.begin() + record2 + 4, store.begin() + record2 + 36);
  const size_t entry1 = 56 + header_len, oem_len = le32(store, entry1 + 36);
  const size_t entry2 = entry1 + 56 + oem_len;
  ASSERT_EQ(le32(store, entry2 + 36), 16u);
  ASSERT_EQ(entry2 + 56 + 16, store.size());
  const bytes aes_key(store.begin() + static_cast<long>(entry2) + 56, store.end());
  // The modulus in the listing is the example key's.
  rsa_key oem(example_oem_key());
  ASSERT_NE(oem.key, nullptr);
  EXPECT_EQ(bytes(store.begin() + static_cast<long>(entry1) + 56 + 33,
                  store.begin() + static_cast<long>(entry1) + 56 + 33 + 256),
            oem.param("n", 256));

  // Step 1 and 2: the magic and the store, sealed in place by 0x02000702.
  constexpr uint64_t kBlob = nw::kScratch + 0x100000, kWords = nw::kScratch + 0x0F8000;
  constexpr uint64_t kAddr = kWords, kLen = kWords + 8;
  std::memcpy(nw::mem(kBlob, 8), "ssdksimg", 8);
  std::memcpy(nw::mem(kBlob + 8, store.size()), store.data(), store.size());
  nw::put64(kAddr, kBlob);
  nw::put32(kLen, static_cast<uint32_t>(8 + store.size()));
  ASSERT_EQ(nw::smc(0, 0x02000702, 0xA2, {kAddr, kLen}).status, 0);
  ASSERT_EQ(nw::get64(kAddr), kBlob + 8);
  ASSERT_EQ(nw::get32(kLen), store.size());
  const bytes sealed(nw::mem(kBlob + 8, store.size()), nw::mem(kBlob + 8, store.size()) + store.size());
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), aes_key.begin(), aes_key.end()), sealed.end());

  // Step 3: the sealed store loads.
  const nw::answer load = nw::smc(0, TZ_SMC_SSD_LOAD_KEYSTORE, 0x22, {kBlob + 8, sealed.size()});
  ASSERT_EQ(load.status, 0);
  ASSERT_EQ(load.x[1], 0u);

  // Step 4: an image signed with the example key, its image key wrapped
  // with the store's AES key, parses and decrypts.
  md_spec s;
  s.signer = &oem;
  s.oem_id = oem_id;
  s.iek_algo = "AES-128";
  s.iek_id = aes_id;
  s.iek_cipher_b64 = b64(ossl_cipher("AES-128-CBC", aes_key, s.iek_iv, true, s.iek));
  const bytes plain = pattern(4096, 0x21);
  const bytes img = image(metadata(s), ossl_cipher("AES-128-CBC", s.iek, segment_iv(s.image_iv, 0), true, plain));
  constexpr uint64_t kImage = nw::kScratch + 0x200000;
  std::memcpy(nw::mem(kImage, img.size()), img.data(), img.size());
  const nw::answer parsed = nw::smc(0, TZ_SMC_SSD_PARSE_MD, 0x82, {img.size(), kImage});
  ASSERT_EQ(parsed.status, 0);
  EXPECT_EQ(static_cast<uint32_t>(parsed.x[1]), 0u);  // key loaded
  EXPECT_EQ(static_cast<uint32_t>(parsed.x[1] >> 32), 1u);
  EXPECT_EQ(nw::smc(0, TZ_SMC_SSD_DECRYPT_ELF_SEG_FRAG, 0x8006, {1, 0, 0, 1, 0, 0}).x[1], 0u);  // ends it
  nw::put64(kAddr, kImage);
  nw::put32(kLen, static_cast<uint32_t>(img.size()));
  ASSERT_EQ(nw::smc(0, TZ_SMC_SSD_DECRYPT_IMG, 0xA2, {kAddr, kLen}).status, 0);
  const uint64_t payload = nw::get64(kAddr);
  ASSERT_EQ(nw::get32(kLen), plain.size());
  EXPECT_EQ(bytes(nw::mem(payload, plain.size()), nw::mem(payload, plain.size()) + plain.size()), plain);
}

}  // namespace ssd_store_doc_test

// Sealed key stores on the simulated crypto engine: a store round-trips for
// the name it was sealed under and is refused under any other name, counter
// or change; the normal world's sealing call seals "SSD" and app stores and
// refuses the storage-key store, which only the kernel makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hostsub/securehw.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/crypto/ks/keystore.h"

namespace keystore_test {

using bytes = std::vector<uint8_t>;

bytes id_of(uint8_t v) { return bytes(32, v); }

// A fresh store named `name` with `n` entries of 24 bytes.
bytes make_store(const char *name, uint32_t n, zazez_keystore *ks, bytes &buf) {
  buf.assign(4096, 0);
  *ks = zazez_keystore{buf.data(), 0, static_cast<uint32_t>(buf.size()), name, 0};
  EXPECT_EQ(zazez_keystore_create(ks), 0);
  for (uint32_t i = 1; i <= n; ++i) {
    const bytes data(24, static_cast<uint8_t>(0x40 + i));
    const uint32_t usage = i;
    EXPECT_EQ(zazez_keystore_add_entry(ks, data.data(), 24, id_of(static_cast<uint8_t>(i)).data(), &usage), 0);
  }
  return bytes(buf.begin(), buf.begin() + ks->used);
}

TEST(Keystore, RoundTripsForItsNameAndRefusesForeignOrChangedStores) {
  zazez_keystore ks{};
  bytes buf;
  const bytes plain = make_store("keymaster", 3, &ks, buf);
  ASSERT_EQ(ks.used, 480u + 3 * 80u);
  ASSERT_EQ(zazez_keystore_seal(buf.data(), ks.used, 5), 0);
  const bytes sealed(buf.begin(), buf.begin() + ks.used);
  // The data no longer reads as written; tags and IVs are set.
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), plain.end() - 24, plain.end()), sealed.end());
  EXPECT_NE(bytes(sealed.begin() + 4, sealed.begin() + 36), bytes(32, 0));
  // Unsealed under its name and counter.
  ASSERT_EQ(zazez_keystore_unseal(&ks, 5), 0);
  EXPECT_EQ(bytes(buf.begin(), buf.begin() + ks.used), plain);
  const uint8_t *data = nullptr;
  uint32_t len = 0;
  const uint32_t usage2 = 2;
  ASSERT_EQ(zazez_keystore_find_entry(&ks, id_of(2).data(), &usage2, &data, &len), 0);
  EXPECT_EQ(len, 24u);
  EXPECT_EQ(data[0], 0x42);
  const uint32_t wrong_usage = 3;
  EXPECT_EQ(zazez_keystore_find_entry(&ks, id_of(2).data(), &wrong_usage, &data, &len), -1);

  // Another name, another counter, or one changed byte: -21.
  struct refusal {
    const char *name;
    uint32_t counter;
    size_t flip;  // 0: none
  };
  const refusal cases[] = {{"other_app", 5, 0}, {"keymaster", 4, 0}, {"keymaster", 5, 480 + 56 + 3}, {"keymaster", 5, 60}};
  for (const refusal &c : cases) {
    bytes copy = sealed;
    if (c.flip != 0) copy[c.flip] ^= 0x01;
    zazez_keystore k2{copy.data(), static_cast<uint32_t>(copy.size()), static_cast<uint32_t>(copy.size()), c.name, 1};
    EXPECT_EQ(zazez_keystore_unseal(&k2, c.counter), -21) << c.name << " " << c.counter << " " << c.flip;
  }
}

TEST(Keystore, EntriesAreAddedUpToTheIndexSpaceAndDeletedInPlace) {
  zazez_keystore ks{};
  bytes buf;
  make_store("app", 10, &ks, buf);
  const bytes data(8, 1);
  const uint32_t usage = 11;
  EXPECT_EQ(zazez_keystore_add_entry(&ks, data.data(), 8, id_of(11).data(), &usage), -51);
  uint32_t n = 0;
  std::memcpy(&n, buf.data() + 60, 4);
  EXPECT_EQ(n, 10u);
  const uint32_t u1 = 1;
  EXPECT_EQ(zazez_keystore_add_entry(&ks, data.data(), 8, id_of(1).data(), &u1), -13);
  // Delete entry 1 of three: 2 and 3 move down, the tail is zero.
  make_store("app", 3, &ks, buf);
  const uint32_t used = ks.used;
  ASSERT_EQ(zazez_keystore_delete_entry(&ks, id_of(1).data(), &u1), 0);
  EXPECT_EQ(ks.used, used - 80);
  EXPECT_EQ(buf[480 + 56], 0x42);
  EXPECT_EQ(bytes(buf.begin() + used - 80, buf.begin() + used), bytes(80, 0));
  const uint8_t *d = nullptr;
  uint32_t len = 0;
  const uint32_t u3 = 3;
  ASSERT_EQ(zazez_keystore_find_entry(&ks, id_of(3).data(), &u3, &d, &len), 0);
  EXPECT_EQ(d[0], 0x43);
}

TEST(Keystore, NormalWorldSealsTheDownloadStoreAndAppStoresButNotTheStorageKeyStore) {
  zazez_secure_region_table_reset();
  zazez_secure_region_set_bounds(0x80000000, 0xC0000000);
  constexpr uint64_t kBlob = 0x90400000, kAddr = 0x90410000, kLen = 0x90410008;
  // Record 0's 32 bytes as given (a name, NUL-padded, or more after a NUL).
  auto run = [&](const bytes &name, uint32_t length) {
    zazez_keystore ks{};
    bytes buf;
    bytes store = make_store("", 1, &ks, buf);
    std::copy(name.begin(), name.end(), store.begin() + 56 + 8 + 4);
    uint8_t *p = securehw::phys(kBlob, 8 + store.size());
    std::memcpy(p, "ssdksimg", 8);
    std::memcpy(p + 8, store.data(), store.size());
    std::memcpy(securehw::phys(kAddr, 8), &kBlob, 8);
    std::memcpy(securehw::phys(kLen, 4), &length, 4);
    return zazez_smc_keystore_seal_blob(kAddr, kLen, nullptr);
  };
  auto text = [](const char *s) { return bytes(s, s + std::strlen(s)); };
  // Sealed: unseals under `opens`, and under no other of these names.
  struct sealed_case {
    const char *what;
    bytes name;
    const char *opens;
  };
  const sealed_case sealed_cases[] = {
      {"the download store", text("SSD"), "SSD"},
      {"a store without a name is the download store", bytes{}, "SSD"},
      {"an app's store", text("app"), "app"},
      {"a name of the full 32 bytes", bytes(32, 'k'), "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
  };
  const uint32_t full = 8 + 480 + 80;
  for (const sealed_case &c : sealed_cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(c.name, full), 0);
    uint64_t addr = 0;
    uint32_t len = 0;
    std::memcpy(&addr, securehw::phys(kAddr, 8), 8);
    std::memcpy(&len, securehw::phys(kLen, 4), 4);
    EXPECT_EQ(addr, kBlob + 8);
    EXPECT_EQ(len, full - 8);
    for (const char *name : {"SSD", "app", "SEKRA_Dynamic", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"}) {
      bytes copy(securehw::phys(addr, len), securehw::phys(addr, len) + len);
      zazez_keystore ks{copy.data(), len, len, name, 1};
      EXPECT_EQ(zazez_keystore_unseal(&ks, 0), std::strcmp(name, c.opens) == 0 ? 0 : -21) << name;
    }
  }
  // Refused, the blob left as it was: the storage-key store (also with more
  // after its name's end), and a blob too short for a store.
  bytes dyn_tail(32, 0);
  std::memcpy(dyn_tail.data(), "SEKRA_Dynamic\0x", 15);
  for (const bytes &name : {text("SEKRA_Dynamic"), dyn_tail}) {
    EXPECT_EQ(run(name, full), -1);
    uint64_t addr = 0;
    std::memcpy(&addr, securehw::phys(kAddr, 8), 8);
    EXPECT_EQ(addr, kBlob);
    EXPECT_EQ(securehw::phys(kBlob + 8 + 56 + 8 + 4, 1)[0], 'S');
  }
  EXPECT_EQ(run(text("app"), 488), -1);
  // Pointers outside normal-world memory.
  EXPECT_EQ(zazez_smc_keystore_seal_blob(0x86500000, kLen, nullptr), -18);
}

}  // namespace keystore_test

// Opening, the handshake and the new function set, driven through the device
// record the way the keystore daemon drives it; OpenSSL checks every key and
// signature that comes back.
#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>

#include "keymaster_fixture.h"

namespace kmtest {
namespace {

// Drives the module from open to close against a simulated secure app. An open waits for the
// listener property, starts the app, exchanges versions and picks a function set; after that a
// device call packs a request into the shared buffer, and the simulator answers there. Tests look
// at both ends of that path: the request words as sent, and what the module makes of an answer
// that a reply hook has altered. Simulator, properties and the module's operation tables are
// shared state, so tests that open several devices close each one before the next. The last test
// needs a process of its own with another build of the channel library.
TEST_F(KeymasterTest, OpenRefusesOtherDeviceNamesAndStartsNothing) {
  // The name has to match exactly: "Keymaster" differs from the accepted name in one letter's case
  // and is refused with -22, which is -EINVAL.
  for (const char* name : {"keymaster0", "", "Keymaster", "gatekeeper"}) {
    hw_device_t* d = nullptr;
    EXPECT_EQ(-22, HMI.methods->open(&HMI, name, &d)) << name;
    EXPECT_EQ(nullptr, d);
  }
  EXPECT_EQ(0, sim::GetStats().starts);
}

// The platform loads the module library and finds the module record by its
// symbol name; the record's open works against the secure app. (The other
// tests link the module's code statically, to reach its helpers.)
TEST_F(KeymasterTest, ModuleRecord) {
  // RTLD_LOCAL keeps the library's symbols apart from the copy of the module linked into this
  // program, so the lookups below go through the library's own handle.
  void* lib = dlopen(KEYSTORE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  EXPECT_EQ(nullptr, dlsym(lib, "HwKmOpen")) << "only the record is the module's entry";
  // HMI is the symbol name under which Android's hardware module loader looks for a module record.
  const auto* m = static_cast<const hw_module_t*>(dlsym(lib, "HMI"));
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(static_cast<uint32_t>(HARDWARE_MODULE_TAG), m->tag);
  // The high byte is the major version and the low byte the minor, so 0x0100 stands for 1.0.
  EXPECT_EQ(0x0100, m->module_api_version);
  EXPECT_EQ(0x0100, m->hal_api_version);
  EXPECT_STREQ("keystore", m->id);
  EXPECT_STREQ("Keymaster HLV HAL", m->name);
  ASSERT_NE(nullptr, m->methods);
  ASSERT_NE(nullptr, m->methods->open);
  hw_device_t* d = nullptr;
  ASSERT_EQ(0, m->methods->open(m, "keymaster", &d));
  // The device has to point at the record inside the loaded library, not at the HMI linked into
  // the test.
  EXPECT_EQ(m, d->module);
  EXPECT_EQ(1, sim::GetStats().starts);
  // The close function lives in the library, so the device must be closed before dlclose unmaps
  // its code.
  EXPECT_EQ(0, d->close(d));
  dlclose(lib);
}

// The listener property is set only after the module has polled it twice:
// the app must not start before, and each wait is 100 ms.
TEST_F(KeymasterTest, WaitsForListenersThenHandshakes) {
  // Clears the listener property, so that the open has something to wait for.
  hostsub::ResetProperties();
  std::vector<useconds_t> waits;
  // The hook runs inside the module's wait, which lets the property change between two polls and
  // shows that the app has not been started by then.
  SetSleepHook([&](useconds_t us) {
    EXPECT_EQ(0, sim::GetStats().starts) << "app started before the listeners";
    waits.push_back(us);
    // "yes" does not count as registered. The module waits a third time and goes on only after the
    // value is "true", hence three waits of 100 ms.
    if (waits.size() == 2) property_set("vendor.sys.listeners.registered", "yes");
    if (waits.size() == 3) property_set("vendor.sys.listeners.registered", "true");
  });
  ASSERT_EQ(0, Open(2, 15));
  EXPECT_EQ((std::vector<useconds_t>{100000, 100000, 100000}), waits);

  const auto& st = sim::GetStats();
  EXPECT_EQ(1, st.starts);
  EXPECT_EQ("/vendor/firmware_mnt/image", st.start_path);
  EXPECT_EQ("keymaster", st.start_name);
  EXPECT_EQ(40960u, st.start_size);
  // 0x200 asks for the app's version and 0x207 sets the module's; the order matters, and nothing
  // else is sent during an open.
  EXPECT_EQ((std::vector<uint32_t>{0x200, 0x207}), st.commands);
  // The votes balance: as many down as up, so the open leaves no bandwidth request standing.
  EXPECT_EQ(2, st.bandwidth_up);
  EXPECT_EQ(2, st.bandwidth_down);
  // The set-version record as sent, with its reply right behind it.
  ASSERT_EQ(24u, st.last_request.size());
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ((std::array<uint32_t, 6>{0x207, 0x100, 1, 1, 1, 1}[i]), RequestWord(4 * i));
  // The reply area begins where the 24-byte request ends and gets the rest of the buffer: 40960 -
  // 24 = 40936.
  EXPECT_EQ(24u, st.last_reply_offset);
  EXPECT_EQ(40936u, st.last_reply_room);
  EXPECT_TRUE(log_.Has("set_version_req->flags: 1"));
  EXPECT_TRUE(log_.Has("Keymaster Initialized"));
  EXPECT_TRUE(log_.Has("TA Major Verion: 2"));
  EXPECT_TRUE(log_.Has("TA Minor Verion: 15"));

  EXPECT_EQ(static_cast<uint32_t>(HARDWARE_DEVICE_TAG), dev_->common.tag);
  EXPECT_EQ(1u, dev_->common.version);
  EXPECT_EQ(&HMI, dev_->common.module);
  EXPECT_EQ(2u, dev_->flags);
  EXPECT_EQ(2u, Ctx()->ta_major);
  EXPECT_EQ(15u, Ctx()->ta_minor);
  EXPECT_EQ(1u, Ctx()->ta_api_major);
}

// The old set votes the bus bandwidth around each command, the new set does
// not: that tells which set a device carries.
TEST_F(KeymasterTest, VersionSelectsFunctionSet) {
  struct Case {
    uint32_t major, minor;
    bool new_set;
  };
  // The version is compared as a pair, major first. 1.20 stays with the old set although 20 is
  // above 15, and 3.0 gets the new one although 0 is below it; 2.14 and 2.15 lie on either side of
  // the border.
  const Case cases[] = {
      {2, 14, false}, {2, 15, true}, {1, 20, false}, {2, 16, true},  {3, 0, true},
      {3, 14, true},  {0, 0, false}, {1, 15, false}, {0, 99, false}, {4, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TA " << c.major << "." << c.minor);
    sim::Reset();
    // Each time the listeners register only after the first wait.
    hostsub::ResetProperties();
    int waits = 0;
    SetSleepHook([&](useconds_t) {
      if (++waits == 1) property_set("vendor.sys.listeners.registered", "true");
    });
    ASSERT_EQ(0, Open(c.major, c.minor));
    EXPECT_EQ(1, waits);
    // Checks the helper's answer here and the device's behaviour below, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(c.new_set, km_uses_new_set(c.major, c.minor));
    // Opening votes in both sets, so the count is taken after it and only the vote of the next
    // command makes a difference.
    const int before = sim::GetStats().bandwidth_up;
    EXPECT_EQ(KM_ERROR_OK, dev_->delete_all_keys(dev_));
    EXPECT_EQ(c.new_set ? before : before + 1, sim::GetStats().bandwidth_up);
    Close();
  }
}

// Every failed open releases what it got: the started app is shut down, and
// LeakSanitizer sees the context and the device record freed.
TEST_F(KeymasterTest, FailedOpenReleasesEverything) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int result;
    const char* log;
    int shutdowns;
  };
  // Send and vote errors come back unchanged (-5, -9, -3), while a failed app start gives -1
  // whatever its own code was. The shutdown count is 0 only for that first case, because there is
  // no running app to shut down.
  const Case cases[] = {
      {"app start fails", [] { sim::SetStartResult(-7); }, -1, "Loading keymaster app failed", 0},
      {"get-version send fails", [] { sim::SetSendResult(0x200, -5); }, -5,
       "Get Version send cmd failed", 1},
      {"set-version send fails", [] { sim::SetSendResult(0x207, -9); }, -9,
       "Set Version send cmd failed", 1},
      {"bandwidth vote fails", [] { sim::SetBandwidthResults(-3, 0); }, -3,
       "HwKmOpen() failed to enable clks, ret = -3", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    log_.Start();
    // The failure is set up after the reset, which has to clear the one injected for the previous
    // case.
    c.arrange();
    hw_device_t* d = nullptr;
    EXPECT_EQ(c.result, HMI.methods->open(&HMI, "keymaster", &d));
    EXPECT_EQ(nullptr, d);
    EXPECT_TRUE(log_.Has(c.log)) << log_.All();
    EXPECT_EQ(c.shutdowns, sim::GetStats().shutdowns);
    // The shared buffer goes away with the channel, so a null pointer here shows that the channel
    // was released.
    EXPECT_EQ(nullptr, sim::SharedBuffer());
  }
}

// A handshake reply with a non-zero status is logged and the open goes on:
// the device works, with the function set its version words choose.
TEST_F(KeymasterTest, HandshakeStatusIsOnlyLogged) {
  struct Case {
    const char* name;
    int32_t get_status, set_status;
    const char* log;
  };
  // These are statuses inside replies that did arrive. A send that fails, by contrast, makes the
  // open fail with the send's error.
  const Case cases[] = {
      {"get-version status", -1000, 0, "Get Version send cmd failed"},
      {"set-version status", 0, -38, "Set Version send cmd failed"},
      {"both", -1, -1, "Set Version send cmd failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    log_.Start();
    sim::SetHandshakeStatus(c.get_status, c.set_status);
    ASSERT_EQ(0, Open(2, 15));
    EXPECT_TRUE(log_.Has(c.log)) << log_.All();
    // With only one bad status, that one must be in the log; in the last case both are -1, so the
    // text is the same whichever is picked.
    EXPECT_TRUE(
        log_.Has("resp->status: " + std::to_string(c.get_status ? c.get_status : c.set_status)));
    // The set-version command goes out even when the get-version reply carried an error status.
    EXPECT_EQ((std::vector<uint32_t>{0x200, 0x207}), sim::GetStats().commands);
    EXPECT_EQ(15u, Ctx()->ta_minor);
    EXPECT_EQ(KM_ERROR_OK, dev_->delete_all_keys(dev_));
    Close();
    // An open that went on after a bad status is closed like a normal one, with a single shutdown.
    EXPECT_EQ(1, sim::GetStats().shutdowns);
  }
}

TEST_F(KeymasterTest, FailedBandwidthReleaseIsOnlyLogged) {
  // The vote up succeeds and the vote down returns 1. The handshake is complete by then, so the
  // open still succeeds.
  sim::SetBandwidthResults(0, 1);
  ASSERT_EQ(0, Open(2, 15));
  EXPECT_TRUE(log_.Has("HwKmOpen() failed to disable clks"));
}

TEST_F(KeymasterTest, CloseShutsTheAppDownOnce) {
  ASSERT_EQ(0, Open());
  // The shutdown happens during the close, and the simulator's counters can still be read once the
  // device is gone.
  Close();
  EXPECT_EQ(1, sim::GetStats().shutdowns);
  EXPECT_TRUE(log_.Has("HwKmClose"));
}

TEST_F(KeymasterTest, CloseWithoutChannelRefuses) {
  ASSERT_EQ(0, Open());
  // Keeps the channel pointer, as the context is about to lose it and the device could not be
  // closed without it.
  SEKRACom_handle* channel = Ctx()->sekracom_handle;
  Ctx()->sekracom_handle = nullptr;
  // The refusal must come before anything is shut down or freed, otherwise the device could not be
  // put back together below.
  EXPECT_EQ(-1, dev_->common.close(&dev_->common));
  EXPECT_TRUE(log_.Has("Context  == NULL"));
  EXPECT_EQ(0, sim::GetStats().shutdowns);
  // Put the device back together so that the fixture closes it.
  Ctx()->sekracom_handle = channel;
  // A null device gets the same -1 as one without a channel.
  EXPECT_EQ(-1, HwKmClose(nullptr));
}

TEST(KeymasterTags, NamesFromTheTable) {
  EXPECT_STREQ("KM_TAG_INVALID", TagToString(KM_TAG_INVALID));
  EXPECT_STREQ("KM_TAG_PURPOSE", TagToString(KM_TAG_PURPOSE));
  EXPECT_STREQ("KM_TAG_AUTH_TIMEOUT", TagToString(KM_TAG_AUTH_TIMEOUT));
  EXPECT_STREQ("KM_TAG_RESET_SINCE_ID_ROTATION", TagToString(KM_TAG_RESET_SINCE_ID_ROTATION));
  // The type bits are valid (3, an unsigned integer) but tag number 0x63 is not in the table. The
  // result is null, so a caller that prints the name has to be ready for that.
  EXPECT_EQ(nullptr, TagToString(static_cast<keymaster_tag_t>(0x30000063)));
}

// ---- New set ----

TEST_F(KeymasterTest, P256SignatureVerifiesWithOpenSsl) {
  ASSERT_EQ(0, Open());
  Params p = EcSignParams(256);
  keymaster_key_characteristics_t* chars = nullptr;
  keymaster_key_blob_t blob = Generate(p, &chars);
  ASSERT_NE(nullptr, chars);
  // A blob of 394 bytes or less is refused as too short, so a generated one has to be longer.
  EXPECT_GT(blob.key_material_size, 394u);
  // The generate request: parameters at 12, their count at 8.
  EXPECT_EQ(0x108u, sim::GetStats().commands.back());

  const auto& hw = chars->hw_enforced;
  ASSERT_NE(nullptr, Find(hw, KM_TAG_ALGORITHM));
  // 3 is KM_ALGORITHM_EC. Further down, curve 1 is KM_EC_CURVE_P_256 and origin 0 is
  // KM_ORIGIN_GENERATED.
  EXPECT_EQ(3u, Find(hw, KM_TAG_ALGORITHM)->enumerated);
  EXPECT_EQ(256u, Find(hw, KM_TAG_KEY_SIZE)->integer);
  EXPECT_EQ(2u, CountOf(hw, KM_TAG_PURPOSE));
  EXPECT_EQ(2u, CountOf(hw, KM_TAG_DIGEST));
  EXPECT_EQ(1u, Find(hw, KM_TAG_EC_CURVE)->enumerated);
  EXPECT_TRUE(Find(hw, KM_TAG_NO_AUTH_REQUIRED)->boolean);
  EXPECT_EQ(0u, Find(hw, KM_TAG_ORIGIN)->enumerated);
  EXPECT_EQ(hw.params[0].tag, KM_TAG_PURPOSE);  // arrays first
  ASSERT_NE(nullptr, Find(chars->sw_enforced, KM_TAG_CREATION_DATETIME));
  EXPECT_EQ(1700000000000ull, Find(chars->sw_enforced, KM_TAG_CREATION_DATETIME)->date_time);
  FreeCharacteristics(chars);

  const Bytes spki = ExportSpki(blob);
  // OpenSSL parses the export on its own, so the signature check below does not depend on the
  // module's idea of the key.
  Pkey pub = ParseSpki(spki);
  ASSERT_TRUE(pub) << "export is not a SubjectPublicKeyInfo";
  EXPECT_EQ(EVP_PKEY_EC, EVP_PKEY_get_base_id(pub.get()));
  EXPECT_EQ(256, EVP_PKEY_get_bits(pub.get()));

  const Bytes msg = {'t', 'r', 'a', 'n', 's', 'i', 't', ' ', 'f', 'a', 'r', 'e'};
  Bytes sig;
  ASSERT_EQ(KM_ERROR_OK, Sign(blob, msg, &sig)) << log_.All();
  EXPECT_TRUE(VerifyDer(pub.get(), msg, sig, EVP_sha256()));
  EXPECT_TRUE(km_ec_ops.empty()) << "finish leaves the EC operation table";
  // Flipping one bit of the message must break the signature, which shows that the check above can
  // fail.
  Bytes other = msg;
  other.back() ^= 1;
  EXPECT_FALSE(VerifyDer(pub.get(), other, sig, EVP_sha256()));
  FreeBlob(&blob);
}

// On every curve and in both function sets, the app's raw signature comes
// out as DER that OpenSSL verifies; the range edges r or s = 1 and n - 1 in
// the curve's full width pass as the same integers, while n, a value of
// another curve's width and an empty answer fail without output.
TEST_F(KeymasterTest, EcSignatureFollowsTheKeyCurve) {
  struct Curve {
    uint32_t bits;
    int nid;
    size_t width;
  };
  // The width is the bytes needed for the curve's order: 521 bits take (521 + 7) / 8 = 66.
  const Curve curves[] = {{224, NID_secp224r1, 28},
                          {256, NID_X9_62_prime256v1, 32},
                          {384, NID_secp384r1, 48},
                          {521, NID_secp521r1, 66}};
  const Bytes msg = {'e', 'd', 'g', 'e'};
  for (bool old_set : {false, true}) {
    for (const Curve& c : curves) {
      SCOPED_TRACE(testing::Message() << (old_set ? "old " : "new ") << c.bits);
      // 2.14 and 2.15 are the versions next to the border between the two function sets.
      ASSERT_EQ(0, Open(2, old_set ? 14 : 15));
      Params p = EcSignParams(c.bits);
      keymaster_key_blob_t blob = Generate(p);
      Pkey pub = ParseSpki(ExportSpki(blob));
      ASSERT_TRUE(pub);
      Bytes sig;
      ASSERT_EQ(KM_ERROR_OK, Sign(blob, msg, &sig)) << log_.All();
      EXPECT_TRUE(VerifyDer(pub.get(), msg, sig, EVP_sha256()));

      EC_GROUP* g = EC_GROUP_new_by_curve_name(c.nid);
      ASSERT_NE(nullptr, g);
      const BIGNUM* n = EC_GROUP_get0_order(g);
      // A signature's r and s must lie from 1 to n - 1, where n is the order of the curve. low is
      // the highest value allowed and n the first one refused.
      BIGNUM* low = BN_dup(n);
      BN_sub_word(low, 1);
      // Pads on the left to the full width, because the app's raw halves have a fixed size
      // whatever the value.
      auto fixed = [&](const BIGNUM* v) {
        Bytes b(c.width);
        BN_bn2binpad(v, b.data(), static_cast<int>(c.width));
        return b;
      };
      Bytes one(c.width, 0);
      one.back() = 1;
      const Bytes nb = fixed(n), lowb = fixed(low);
      struct Case {
        const char* what;
        Bytes r, s;
        bool ok;
      };
      // The short halves still hold the value 1, so the length alone is what gets them refused: on
      // P-256 the answer is 62 bytes instead of 64.
      const Case cases[] = {{"r = n - 1, s = 1", lowb, one, true},
                            {"r = 1, s = n - 1", one, lowb, true},
                            {"r = n", nb, one, false},
                            {"s = n", one, nb, false},
                            {"halves one byte short", Bytes(one.begin() + 1, one.end()),
                             Bytes(one.begin() + 1, one.end()), false},
                            {"halves one byte long", Bytes(c.width + 1, 1), Bytes(c.width + 1, 1),
                             false},
                            {"empty", {}, {}, false}};
      for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The app's raw answer is r followed by s with no header, so the module has to split it by
        // the key's curve.
        Bytes rs = k.r;
        rs.insert(rs.end(), k.s.begin(), k.s.end());
        // The hook refers to rs by reference, so it is removed after the call, before rs goes out
        // of scope.
        sim::SetReplyHook([&](uint32_t cmd, uint8_t* rsp, uint32_t) {
          if (cmd != KM_CMD_FINISH) return;
          // Word 12 of the finish reply is the output length and word 8 its offset; the bytes are
          // written where the app put its own signature.
          Put32(rsp + 12, static_cast<uint32_t>(rs.size()));
          if (!rs.empty()) std::memcpy(rsp + Get32(rsp + 8), rs.data(), rs.size());
        });
        Bytes der;
        EXPECT_EQ(k.ok ? KM_ERROR_OK : KM_ERROR_UNKNOWN_ERROR, Sign(blob, msg, &der));
        sim::SetReplyHook(nullptr);
        // The operation's record goes away in both sets, whether the signature was accepted or
        // not.
        EXPECT_TRUE(km_ec_ops.empty() && km_ec_ops_old.empty());
        if (!k.ok) {
          EXPECT_TRUE(der.empty());
          continue;
        }
        // OpenSSL reads back exactly r and s, with nothing behind them.
        const unsigned char* q = der.data();
        // d2i_ECDSA_SIG moves q past what it has read, so q at the end of the buffer rules out
        // trailing bytes.
        ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &q, static_cast<long>(der.size()));
        ASSERT_NE(nullptr, parsed);
        EXPECT_EQ(der.data() + der.size(), q);
        // DER drops leading zeros and adds one when the top bit is set, so the integers are padded
        // back to the curve's width before they are compared. The value 1 takes one byte in DER
        // and 32 here on P-256.
        EXPECT_EQ(k.r, fixed(ECDSA_SIG_get0_r(parsed)));
        EXPECT_EQ(k.s, fixed(ECDSA_SIG_get0_s(parsed)));
        ECDSA_SIG_free(parsed);
      }
      BN_free(low);
      EC_GROUP_free(g);
      FreeBlob(&blob);
      Close();
    }
  }
}

// A DER signature made by OpenSSL goes to the app as raw r and s; the app's
// verdict comes back unchanged.
TEST_F(KeymasterTest, EcVerifyConvertsTheSignatureForTheApp) {
  ASSERT_EQ(0, Open());
  Params p = EcSignParams(384);
  keymaster_key_blob_t blob = Generate(p);
  const Bytes msg(300, 0x5a);
  Bytes sig;
  ASSERT_EQ(KM_ERROR_OK, Sign(blob, msg, &sig));

  for (bool tamper : {false, true}) {
    SCOPED_TRACE(tamper ? "tampered" : "intact");
    Bytes s = sig;
    // The last byte belongs to s, so flipping its lowest bit leaves the DER structure valid. The
    // signature still reaches the app, and the refusal is the app's.
    if (tamper) s[s.size() - 1] ^= 0x01;
    Params in;
    in.Enum(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
    keymaster_operation_handle_t op = 0;
    ASSERT_EQ(KM_ERROR_OK, dev_->begin(dev_, KM_PURPOSE_VERIFY, &blob, in.Set(), nullptr, &op));
    // 3 is KM_PURPOSE_VERIFY. Finish needs the recorded purpose to know which way to convert the
    // signature.
    EXPECT_EQ(3u, km_ec_ops.at(op).purpose);
    const keymaster_blob_t input = {msg.data(), msg.size()};
    size_t consumed = 0;
    ASSERT_EQ(KM_ERROR_OK, dev_->update(dev_, op, nullptr, &input, &consumed, nullptr, nullptr));
    const keymaster_blob_t signature = {s.data(), s.size()};
    keymaster_blob_t out{};
    EXPECT_EQ(tamper ? KM_ERROR_VERIFICATION_FAILED : KM_ERROR_OK,
              dev_->finish(dev_, op, nullptr, &signature, nullptr, &out));
    EXPECT_EQ(0u, out.data_length);
    // The record is gone after a failed verification as well as after a good one.
    EXPECT_EQ(0u, km_ec_ops.count(op));
    // The signature went as the raw record: r at 16, s right behind.
    const Bytes& req = sim::GetStats().last_request;
    // In this set the signature's offset is word 28 of the finish request and its length word 32;
    // the old set has them at 20 and 24.
    const uint32_t sig_off = RequestWord(28), sig_len = RequestWord(32);
    // Bounds the signature within the request before any of its words are read.
    ASSERT_LE(sig_off + sig_len, req.size());
    const uint8_t* rec = req.data() + sig_off;
    // The record starts with four words: offset and length of r, then offset and length of s. If
    // both halves take 48 bytes, s starts at 64 and the record is 16 + 96 = 112 bytes long.
    EXPECT_EQ(16u, Get32(rec));
    EXPECT_EQ(16 + Get32(rec + 4), Get32(rec + 8));
    EXPECT_EQ(sig_len, 16 + Get32(rec + 4) + Get32(rec + 12));
  }
  FreeBlob(&blob);
}

TEST_F(KeymasterTest, DerSignatureWithTrailingByteIsRefusedBeforeSending) {
  ASSERT_EQ(0, Open());
  Params p = EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  Bytes sig;
  ASSERT_EQ(KM_ERROR_OK, Sign(blob, {1, 2, 3}, &sig));
  // The DER before the extra byte is a genuine signature, so the trailing byte is the one reason
  // to refuse it.
  sig.push_back(0);
  keymaster_operation_handle_t op = 0;
  ASSERT_EQ(KM_ERROR_OK, dev_->begin(dev_, KM_PURPOSE_VERIFY, &blob, nullptr, nullptr, &op));
  // Taken after begin, so that the abort is the one command expected on top.
  const size_t sent = Sent();
  const keymaster_blob_t signature = {sig.data(), sig.size()};
  keymaster_blob_t out{};
  // The signature does not verify; no finish goes out, the app's operation
  // is ended with an abort.
  EXPECT_EQ(KM_ERROR_VERIFICATION_FAILED,
            dev_->finish(dev_, op, nullptr, &signature, nullptr, &out));
  ASSERT_EQ(sent + 1, Sent());
  EXPECT_EQ(0x113u, sim::GetStats().commands.back());
  EXPECT_TRUE(log_.Has("ecsig_to_internal error"));
  // The app has already ended the operation, so a second abort finds no such handle.
  EXPECT_EQ(KM_ERROR_INVALID_OPERATION_HANDLE, dev_->abort(dev_, op));
  FreeBlob(&blob);
}

// OpenSSL's P-521 keys, with a 66-byte scalar and with a shorter one, import
// as 521-bit keys; the private scalar leaves no trace in the shared buffer.
TEST_F(KeymasterTest, OpenSslP521Pkcs8KeyImports) {
  ASSERT_EQ(0, Open());
  bool seen_full = false, seen_short = false;
  // The top bit of a 521-bit scalar is the only one in its first byte, so about half of the random
  // keys have a shorter scalar. In 64 tries the chance of not seeing both kinds is about 2 to the
  // power -63.
  for (int i = 0; i < 64 && !(seen_full && seen_short); ++i) {
    Pkey key = GenerateKey("EC", "P-521");
    const Bytes d = BigBytes(key.get(), OSSL_PKEY_PARAM_PRIV_KEY);
    const bool full = d.size() == 66;
    // A second key of a kind already seen adds nothing, so it is skipped before the import.
    if ((full && seen_full) || (!full && seen_short)) continue;
    (full ? seen_full : seen_short) = true;
    SCOPED_TRACE(testing::Message() << "scalar of " << d.size() << " bytes");

    const Bytes der = Pkcs8(key.get());
    const keymaster_blob_t key_data = {der.data(), der.size()};
    Params p;
    // The key size is left out on purpose: 521 has to be found from the curve in the PKCS#8 data.
    p.Enum(KM_TAG_ALGORITHM, KM_ALGORITHM_EC).Enum(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
    keymaster_key_blob_t blob{};
    keymaster_key_characteristics_t* chars = nullptr;
    ASSERT_EQ(KM_ERROR_OK,
              dev_->import_key(dev_, p.Set(), KM_KEY_FORMAT_PKCS8, &key_data, &blob, &chars))
        << log_.All();
    EXPECT_EQ(521u, Find(chars->hw_enforced, KM_TAG_KEY_SIZE)->integer);
    // 2 is KM_ORIGIN_IMPORTED, where a key made by the app has 0.
    EXPECT_EQ(2u, Find(chars->hw_enforced, KM_TAG_ORIGIN)->enumerated);
    FreeCharacteristics(chars);

    // The raw record as sent: key size in bits, d, x and y of 66 bytes each.
    const Bytes& req = sim::GetStats().last_request;
    const uint32_t rec_off = RequestWord(16), rec_len = RequestWord(20);
    // The key record is the last thing in the request, so its end must be the request's end.
    ASSERT_EQ(req.size(), rec_off + rec_len);
    const uint8_t* rec = req.data() + rec_off;
    EXPECT_EQ(521u, Get32(rec));
    // The header is seven words: the key size, then offset and length for d, x and y. Hence d
    // starts at 28, and the whole record takes 28 + 198 = 226 bytes.
    EXPECT_EQ(28u, Get32(rec + 4));
    EXPECT_EQ(66u, Get32(rec + 8));
    EXPECT_EQ(66u, Get32(rec + 16));
    EXPECT_EQ(66u, Get32(rec + 24));
    EXPECT_EQ(28u + 3 * 66, rec_len);
    // A shorter scalar is padded on the left to 66 bytes, so d fills 28 to 94 and x 94 to 160 for
    // both kinds of key.
    EXPECT_EQ(BigBytes(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, 66), Bytes(rec + 28, rec + 94));
    EXPECT_EQ(BigBytes(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, 66), Bytes(rec + 94, rec + 160));

    // This looks for the scalar without padding, so one pattern serves both lengths. It must run
    // before the export below, whose request would overwrite parts of the buffer.
    EXPECT_FALSE(Contains(sim::SharedBuffer(), kKmSharedBufferSize,
                          BigBytes(key.get(), OSSL_PKEY_PARAM_PRIV_KEY)))
        << "private scalar left in the shared buffer";
    EXPECT_EQ(Spki(key.get()), ExportSpki(blob));
    FreeBlob(&blob);
  }
  EXPECT_TRUE(seen_full && seen_short);
}

// An RSA key from OpenSSL goes in as PKCS#8 and comes back as exactly
// OpenSSL's SubjectPublicKeyInfo; its PKCS#8 bytes are wiped after the send.
TEST_F(KeymasterTest, RsaExportEqualsOpenSslEncoding) {
  ASSERT_EQ(0, Open());
  Pkey key = GenerateKey("RSA", nullptr, 2048);
  const Bytes der = Pkcs8(key.get());
  const keymaster_blob_t key_data = {der.data(), der.size()};
  Params p = RsaParams(2048);
  keymaster_key_blob_t blob{};
  ASSERT_EQ(KM_ERROR_OK,
            dev_->import_key(dev_, p.Set(), KM_KEY_FORMAT_PKCS8, &key_data, &blob, nullptr));
  // Unlike an EC key, which is turned into a raw record, the RSA encoding travels unchanged at the
  // end of the request.
  EXPECT_EQ(Bytes(der.begin(), der.end()),
            Bytes(sim::GetStats().last_request.begin() + RequestWord(16),
                  sim::GetStats().last_request.end()));
  // Searches for 32 bytes from inside the encoding, so that a partial leftover is found too; a
  // search for the whole key would miss it.
  EXPECT_FALSE(Contains(sim::SharedBuffer(), kKmSharedBufferSize,
                        Bytes(der.begin() + 40, der.begin() + 72)));
  EXPECT_EQ(Spki(key.get()), ExportSpki(blob));
  // The same through the app's own generation, checked by OpenSSL.
  Params g = RsaParams(1024);
  keymaster_key_blob_t gen = Generate(g);
  Pkey pub = ParseSpki(ExportSpki(gen));
  ASSERT_TRUE(pub);
  // Parsing the export and encoding it again with OpenSSL must give the same bytes, so the
  // module's encoding has no room for variants.
  EXPECT_EQ(Spki(pub.get()), ExportSpki(gen));
  Bytes sig;
  ASSERT_EQ(KM_ERROR_OK, Sign(gen, {9, 8, 7}, &sig));
  EXPECT_TRUE(VerifyDer(pub.get(), {9, 8, 7}, sig, EVP_sha256()));
  FreeBlob(&blob);
  FreeBlob(&gen);
}

TEST_F(KeymasterTest, RsaPkcs8OnTheEcPathIsRefused) {
  ASSERT_EQ(0, Open());
  Pkey key = GenerateKey("RSA", nullptr, 1024);
  const Bytes der = Pkcs8(key.get());
  const keymaster_blob_t key_data = {der.data(), der.size()};
  Params p;
  // The algorithm tag chooses the import path, so this RSA key is parsed as if it were an EC key.
  p.Enum(KM_TAG_ALGORITHM, KM_ALGORITHM_EC);
  keymaster_key_blob_t blob{};
  const size_t sent = Sent();
  EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB,
            dev_->import_key(dev_, p.Set(), KM_KEY_FORMAT_PKCS8, &key_data, &blob, nullptr));
  // The numbers are OpenSSL's identifiers: 6 for rsaEncryption and 408 for id-ecPublicKey.
  EXPECT_TRUE(log_.Has("EVP key algorithm was 6, not the expected 408")) << log_.All();
  EXPECT_TRUE(log_.Has("(keymaster_error_t)pkcs8_to_internal failed"));
  EXPECT_EQ(sent, Sent());
  EXPECT_EQ(nullptr, blob.key_material);
}

TEST_F(KeymasterTest, ImportWithoutAlgorithmIsRefused) {
  ASSERT_EQ(0, Open());
  const Bytes der = {0x30, 0x00};
  const keymaster_blob_t key_data = {der.data(), der.size()};
  Params p;
  // A purpose alone does not tell whether the data should take the RSA or the EC path.
  p.Enum(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
  keymaster_key_blob_t blob{};
  EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB,
            dev_->import_key(dev_, p.Set(), KM_KEY_FORMAT_PKCS8, &key_data, &blob, nullptr));
}

TEST_F(KeymasterTest, GetCharacteristicsReadsTheCallersBlobFirst) {
  ASSERT_EQ(0, Open());
  Params p = EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  const Bytes good(blob.key_material, blob.key_material + blob.key_material_size);

  // The caller's blob carries the header: it is read, whatever the app says.
  sim::SetReplyHook([](uint32_t cmd, uint8_t* rsp, uint32_t) {
    // Byte 12 of the reply is the length of the app's returned blob here. With 3 that blob would
    // be useless, so success proves that the caller's own was read.
    if (cmd == 0x109) Put32(rsp + 12, 3);
  });
  keymaster_key_characteristics_t* chars = nullptr;
  ASSERT_EQ(KM_ERROR_OK, dev_->get_key_characteristics(dev_, &blob, nullptr, nullptr, &chars));
  EXPECT_EQ(256u, Find(chars->hw_enforced, KM_TAG_KEY_SIZE)->integer);
  FreeCharacteristics(chars);
  // Request layout: blob at 28, absent client id and app data as 0, 0.
  EXPECT_EQ(28u, RequestWord(4));
  EXPECT_EQ(good.size(), RequestWord(8));
  // An absent optional blob goes as offset 0 and length 0, not as an offset pointing at nothing.
  for (uint32_t off : {12u, 16u, 20u, 24u}) EXPECT_EQ(0u, RequestWord(off));

  // Without the header the app's returned blob is read, if it has one.
  Bytes plain = good;
  // One changed byte at the start is enough for the header not to be recognised; the rest of the
  // blob stays the same.
  plain[0] ^= 0xff;
  const keymaster_key_blob_t plain_blob = {plain.data(), plain.size()};
  for (bool app_has_header : {true, false}) {
    SCOPED_TRACE(app_has_header ? "app blob with header" : "app blob without header");
    sim::SetReplyHook([&](uint32_t cmd, uint8_t* rsp, uint32_t) {
      if (cmd != 0x109) return;
      // The status is forced to 0, so the result depends only on the blob that the hook places at
      // byte 64 and not on what the app thinks of the changed one.
      Put32(rsp, 0);
      Put32(rsp + 8, 64);
      Put32(rsp + 12, static_cast<uint32_t>(good.size()));
      std::memcpy(rsp + 64, app_has_header ? good.data() : plain.data(), good.size());
    });
    chars = nullptr;
    EXPECT_EQ(app_has_header ? KM_ERROR_OK : KM_ERROR_INVALID_KEY_BLOB,
              dev_->get_key_characteristics(dev_, &plain_blob, nullptr, nullptr, &chars));
    EXPECT_EQ(app_has_header, chars != nullptr);
    if (chars) FreeCharacteristics(chars);
  }

  // A caller's blob of exactly 394 bytes with the header is too short.
  sim::SetReplyHook(nullptr);
  // Points into good, so the header is genuine and the length is the one thing wrong with it.
  const keymaster_key_blob_t short_blob = {good.data(), 394};
  chars = nullptr;
  EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB,
            dev_->get_key_characteristics(dev_, &short_blob, nullptr, nullptr, &chars));
  EXPECT_EQ(nullptr, chars);
  FreeBlob(&blob);
}

TEST_F(KeymasterTest, GeneratedBlobOf394BytesIsRefused) {
  ASSERT_EQ(0, Open());
  sim::SetReplyHook([](uint32_t cmd, uint8_t* rsp, uint32_t) {
    // Byte 12 of the generate reply is the blob's length. 394 is the largest length still refused.
    if (cmd == 0x108) Put32(rsp + 12, 394);
  });
  Params p = EcSignParams(256);
  // The output starts out non-null, so the test can tell a module that clears it on failure from
  // one that leaves it untouched.
  keymaster_key_blob_t blob{reinterpret_cast<const uint8_t*>("x"), 1};
  keymaster_key_characteristics_t* chars = nullptr;
  EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB, dev_->generate_key(dev_, p.Set(), &blob, &chars));
  EXPECT_EQ(nullptr, blob.key_material);
  EXPECT_EQ(0u, blob.key_material_size);
  EXPECT_EQ(nullptr, chars);
}

TEST_F(KeymasterTest, InvalidTagFailsTheRequestBeforeSending) {
  ASSERT_EQ(0, Open());
  Params p = EcSignParams(256);
  // The type bits of this tag are zero, so there is no way to know how its value should be packed.
  // The old set answers the same mistake with -1.
  p.Enum(static_cast<keymaster_tag_t>(0x00000123), 1);
  const size_t sent = Sent();
  keymaster_key_blob_t blob{};
  EXPECT_EQ(KM_ERROR_INVALID_TAG, dev_->generate_key(dev_, p.Set(), &blob, nullptr));
  EXPECT_TRUE(log_.Has("serialize_param failed"));
  EXPECT_EQ(sent, Sent());
}

// A Boolean parameter goes to the app as 1 whatever else the caller's
// parameter record holds in the bytes of its value: a record written as an
// integer (here 0xE0 in the byte of the Boolean) was read as a bool, which
// holds only 0 or 1.
TEST_F(KeymasterTest, BooleanParametersGoAsOneWhateverTheirValueBytes) {
  for (uint32_t minor : {15u, 1u}) {  // the new and the old function set
    SCOPED_TRACE(minor);
    ASSERT_EQ(0, Open(2, minor));
    Params p = EcSignParams(256);
    // Writes the full integer member of the value, which shares its storage with the Boolean.
    p.Enum(KM_TAG_NO_AUTH_REQUIRED, 0xE0);
    const keymaster_key_param_set_t* set = p.Set();
    keymaster_key_blob_t blob{};
    ASSERT_EQ(KM_ERROR_OK, dev_->generate_key(dev_, set, &blob, nullptr));
    // The records follow the 12-byte header in the caller's order.
    const uint32_t at = 12 + 12 * static_cast<uint32_t>(set->length - 1);
    // The added record is the last one, so it starts at 12 + 12 * (length - 1). With eight
    // parameters that would be 96, and its value would follow at 100.
    EXPECT_EQ(static_cast<uint32_t>(KM_TAG_NO_AUTH_REQUIRED), RequestWord(at));
    EXPECT_EQ(1u, RequestWord(at + 4));
    FreeBlob(&blob);
    Close();
  }
}

// A finish that fails before its request is sent still ends the operation in
// the app: the module forgets the operation at any failed finish, and an app
// operation left behind would hold one of the app's operation slots for
// good (and a later finish on the handle would reach it without the
// signature conversion). The app then knows the handle no more.
TEST_F(KeymasterTest, AFinishRefusedBeforeSendingEndsTheAppsOperation) {
  struct Case {
    const char* what;
    keymaster_error_t expected_new, expected_old;  // -1: the old set's packing failure
  };
  const Case cases[] = {
      {"invalid tag in the parameters", KM_ERROR_INVALID_TAG, static_cast<keymaster_error_t>(-1)},
      {"parameter data beyond the shared buffer", KM_ERROR_INVALID_INPUT_LENGTH,
       KM_ERROR_INVALID_INPUT_LENGTH},
      // The old set caps the signature and sends it.
      {"signature beyond the shared buffer", KM_ERROR_INVALID_INPUT_LENGTH, KM_ERROR_OK},
  };
  for (uint32_t minor : {15u, 1u}) {  // the new and the old function set
    ASSERT_EQ(0, Open(2, minor));
    Params gen = EcSignParams(256);
    keymaster_key_blob_t blob = Generate(gen);
    for (const Case& c : cases) {
      const keymaster_error_t expected = minor == 15 ? c.expected_new : c.expected_old;
      // A case the old set accepts is no refusal, so there is nothing to check here.
      if (expected == KM_ERROR_OK) continue;
      SCOPED_TRACE(testing::Message() << c.what << ", TA minor " << minor);
      // A failed finish ends its operation, so each case needs a new one.
      const keymaster_operation_handle_t op = BeginSign(blob);
      Params in;
      // The first letter of the case's text selects the fault: i for the tag, p for the
      // parameters, s for the signature. A new or reworded case has to keep to that.
      if (c.what[0] == 'i') in.Enum(static_cast<keymaster_tag_t>(0x00000123), 1);
      // The data alone is as large as the buffer, so with any header in front it cannot fit.
      if (c.what[0] == 'p') in.Blob(KM_TAG_APPLICATION_DATA, Bytes(kKmSharedBufferSize, 1));
      const Bytes big(kKmSharedBufferSize + 1, 0x30);
      const keymaster_blob_t sig = {big.data(), big.size()};
      keymaster_blob_t out{};
      EXPECT_EQ(expected,
                dev_->finish(dev_, op, in.Set(), c.what[0] == 's' ? &sig : nullptr, nullptr, &out));
      EXPECT_EQ(nullptr, out.data);
      // An abort that finds no operation shows that the failed finish has already ended it in the
      // app.
      EXPECT_EQ(KM_ERROR_INVALID_OPERATION_HANDLE, dev_->abort(dev_, op));
    }
    FreeBlob(&blob);
    Close();
  }
}

// A caller's parameter data larger than the shared buffer is refused, not
// written past its end.
TEST_F(KeymasterTest, OversizedRequestsAreRefused) {
  ASSERT_EQ(0, Open());
  Params big = EcSignParams(256);
  // 40950 bytes of data and the 12-byte header already come to 40962, two more than the buffer
  // holds, before any record is counted.
  big.Blob(KM_TAG_APPLICATION_ID, Bytes(40950, 0xab));
  const size_t sent = Sent();
  keymaster_key_blob_t blob{};
  EXPECT_EQ(KM_ERROR_INVALID_INPUT_LENGTH, dev_->generate_key(dev_, big.Set(), &blob, nullptr));
  Params ok = EcSignParams(256);
  keymaster_key_blob_t key = Generate(ok);
  // Leaves 460 bytes of the buffer, too few for the export header and this key's blob together.
  const Bytes huge_id(40500, 1);
  const keymaster_blob_t client_id = {huge_id.data(), huge_id.size()};
  keymaster_blob_t out{};
  EXPECT_EQ(KM_ERROR_INVALID_INPUT_LENGTH,
            dev_->export_key(dev_, KM_KEY_FORMAT_X509, &key, &client_id, nullptr, &out));
  // Parameters pushing the update input past 0x6000.
  Params many;
  many.Blob(KM_TAG_ASSOCIATED_DATA, Bytes(0x6000, 2));
  // A non-zero start value shows that a refused update sets the count to 0, so the caller does not
  // skip input that was never taken.
  size_t consumed = 7;
  const Bytes in = {1};
  const keymaster_blob_t input = {in.data(), in.size()};
  EXPECT_EQ(KM_ERROR_INVALID_INPUT_LENGTH,
            dev_->update(dev_, 1, many.Set(), &input, &consumed, nullptr, &out));
  EXPECT_EQ(0u, consumed);
  EXPECT_EQ(sent + 1, Sent());  // only the good generate went out
  FreeBlob(&key);
}

TEST_F(KeymasterTest, UpdateSendsAtMost16KiBAndReportsWhatTheAppTook) {
  ASSERT_EQ(0, Open());
  Params p = EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  const keymaster_operation_handle_t op = BeginSign(blob);
  const Bytes in(20000, 0x11);
  const keymaster_blob_t input = {in.data(), in.size()};
  size_t consumed = 0;
  keymaster_blob_t out{};
  ASSERT_EQ(KM_ERROR_OK, dev_->update(dev_, op, nullptr, &input, &consumed, nullptr, &out));
  // One update takes at most 16384 bytes, so 3616 of the 20000 remain, and the caller has to send
  // them in another call.
  EXPECT_EQ(16384u, consumed);
  // Without parameters the input starts right behind the 28-byte header.
  EXPECT_EQ(28u, RequestWord(20));
  EXPECT_EQ(16384u, RequestWord(24));
  EXPECT_EQ(static_cast<uint32_t>(op), RequestWord(4));

  // An app that claims to have taken more than it got is held to what it got;
  // an app that fails still reports what it took.
  sim::SetReplyHook([](uint32_t cmd, uint8_t* rsp, uint32_t) {
    // Byte 16 of the update reply is the number of bytes the app says it took.
    if (cmd == 0x111) Put32(rsp + 16, 99999);
  });
  EXPECT_EQ(KM_ERROR_OK, dev_->update(dev_, op, nullptr, &input, &consumed, nullptr, &out));
  EXPECT_EQ(16384u, consumed);
  sim::SetReplyHook([](uint32_t cmd, uint8_t* rsp, uint32_t) {
    // -21 is KM_ERROR_INVALID_INPUT_LENGTH; the count of 100 is reported along with the error.
    if (cmd == 0x111) Put32(rsp, static_cast<uint32_t>(-21)), Put32(rsp + 16, 100);
  });
  EXPECT_EQ(KM_ERROR_INVALID_INPUT_LENGTH,
            dev_->update(dev_, op, nullptr, &input, &consumed, nullptr, &out));
  EXPECT_EQ(100u, consumed);
  EXPECT_TRUE(log_.Has("Update send cmd failed"));
  EXPECT_TRUE(log_.Has("resp->status: -21"));
  // The failed update did not end the operation, so it can and must still be aborted.
  EXPECT_EQ(KM_ERROR_OK, dev_->abort(dev_, op));
  FreeBlob(&blob);
}

TEST_F(KeymasterTest, AbortRemovesTheEcOperation) {
  ASSERT_EQ(0, Open());
  Params p = EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  const keymaster_operation_handle_t op = BeginSign(blob);
  EXPECT_NE(0u, op >> 32) << "handles use both words";
  // 2 is KM_PURPOSE_SIGN. Purpose and curve are noted at begin, because finish is given the handle
  // and no key.
  EXPECT_EQ(2u, km_ec_ops.at(op).purpose);
  EXPECT_EQ(uint32_t{KM_EC_CURVE_P_256}, km_ec_ops.at(op).curve) << "the curve read from the blob";
  EXPECT_EQ(KM_ERROR_OK, dev_->abort(dev_, op));
  EXPECT_EQ(0u, km_ec_ops.count(op));
  EXPECT_EQ(0x113u, RequestWord(0));
  // The 64-bit handle is split into its low word at 4 and its high word at 8, which makes the
  // abort request 12 bytes long.
  EXPECT_EQ(static_cast<uint32_t>(op >> 32), RequestWord(8));
  EXPECT_EQ(12u, sim::GetStats().last_reply_offset);
  // The app no longer knows the operation: its status comes back.
  keymaster_blob_t out{};
  // -28 is KM_ERROR_INVALID_OPERATION_HANDLE. The module has no record left and sends the finish
  // anyway, so this answer is the app's own.
  EXPECT_EQ(-28, dev_->finish(dev_, op, nullptr, nullptr, nullptr, &out));
  EXPECT_TRUE(log_.Has("Finish send cmd failed"));
  FreeBlob(&blob);
}

TEST_F(KeymasterTest, BeginHandsOutTheAppsNonce) {
  ASSERT_EQ(0, Open());
  Params p = EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  sim::SetReplyHook([](uint32_t cmd, uint8_t* rsp, uint32_t) {
    if (cmd != 0x10f) return;
    // In this set the nonce lies in the reply itself, from byte 20, with its length at 36, and the
    // module builds the parameter from it. The old set gets packed parameter records instead.
    for (int i = 0; i < 12; ++i) rsp[20 + i] = static_cast<uint8_t>(0xa0 + i);
    Put32(rsp + 36, 12);
  });
  keymaster_key_param_set_t out{};
  keymaster_operation_handle_t op = 0;
  ASSERT_EQ(KM_ERROR_OK, dev_->begin(dev_, KM_PURPOSE_SIGN, &blob, nullptr, &out, &op));
  ASSERT_EQ(1u, out.length);
  EXPECT_EQ(KM_TAG_NONCE, out.params[0].tag);
  ASSERT_EQ(12u, out.params[0].blob.data_length);
  EXPECT_EQ(0xa0, out.params[0].blob.data[0]);
  EXPECT_EQ(0xab, out.params[0].blob.data[11]);
  // The module allocated the set and the nonce in it, and the caller has to release both.
  km_free_param_set(&out);
  EXPECT_EQ(KM_ERROR_OK, dev_->abort(dev_, op));

  // Without room for the nonce the operation is aborted at once.
  EXPECT_EQ(KM_ERROR_OUTPUT_PARAMETER_NULL,
            dev_->begin(dev_, KM_PURPOSE_SIGN, &blob, nullptr, nullptr, &op));
  // The handle is cleared, so the caller cannot go on with an operation that has already been
  // aborted.
  EXPECT_EQ(0u, op);
  EXPECT_EQ(0x113u, sim::GetStats().commands.back());
  EXPECT_TRUE(km_ec_ops.empty());
  FreeBlob(&blob);
}

TEST_F(KeymasterTest, AttestSendsTheKeysDatesAndCopiesTheChain) {
  // 2023-11-14 22:13:20.123 UTC.
  sim::SetActiveDateTime(1700000000123ull);
  ASSERT_EQ(0, Open());
  Params p = EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  Params challenge;
  challenge.Blob(KM_TAG_ATTESTATION_CHALLENGE, {'c', 'h'});
  keymaster_cert_chain_t chain{};
  // attest_key takes the context and not the device, so it is called directly as a helper.
  ASSERT_EQ(KM_ERROR_OK, attest_key(Ctx(), &blob, challenge.Set(), &chain)) << log_.All();
  ASSERT_EQ(2u, chain.entry_count);
  EXPECT_EQ(ExportSpki(blob),
            Bytes(chain.entries[0].data, chain.entries[0].data + chain.entries[0].data_length));
  ASSERT_EQ(72u, chain.entries[1].data_length);
  // Second, minute, hour, day, month and year. The month counts from 0, so 10 is November, while
  // the year is written in full.
  const uint32_t expected[6] = {20, 13, 22, 14, 10, 2023};
  // The 72 bytes are two blocks of 36. The first six words of each must hold the same date; the
  // remaining 12 bytes are not compared.
  for (int block = 0; block < 2; ++block)
    for (int w = 0; w < 6; ++w)
      EXPECT_EQ(expected[w], Get32(chain.entries[1].data + 36 * block + 4 * w))
          << block << "/" << w;
  // The chain record is on the stack here, so the certificates and the entry array are freed by
  // hand.
  for (size_t i = 0; i < chain.entry_count; ++i) free(const_cast<uint8_t*>(chain.entries[i].data));
  free(chain.entries);

  // A chain record from the heap goes back through keymaster_cert_chain_free.
  auto* heap_chain =
      static_cast<keymaster_cert_chain_t*>(calloc(1, sizeof(keymaster_cert_chain_t)));
  ASSERT_EQ(KM_ERROR_OK, attest_key(Ctx(), &blob, challenge.Set(), heap_chain));
  // Frees the record along with its contents, which is why this one had to come from calloc.
  keymaster_cert_chain_free(heap_chain);
  FreeBlob(&blob);
}

TEST_F(KeymasterTest, UpgradeConfigureDeleteAndCapabilities) {
  ASSERT_EQ(0, Open());
  Params p = EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  keymaster_key_blob_t upgraded{};
  ASSERT_EQ(KM_ERROR_OK, upgrade_key(Ctx(), &blob, nullptr, &upgraded));
  EXPECT_EQ(Bytes(blob.key_material, blob.key_material + blob.key_material_size),
            Bytes(upgraded.key_material, upgraded.key_material + upgraded.key_material_size));
  FreeBlob(&upgraded);
  Params os;
  os.Enum(KM_TAG_OS_VERSION, 90000).Enum(KM_TAG_OS_PATCHLEVEL, 202312);
  EXPECT_EQ(KM_ERROR_OK, configure(Ctx(), os.Set()));
  // The records start at 12 and their count is at 8; the first record's tag is at 12, so its
  // value, 90000, is at 16.
  EXPECT_EQ(12u, RequestWord(4));
  EXPECT_EQ(2u, RequestWord(8));
  EXPECT_EQ(90000u, RequestWord(16));
  EXPECT_EQ(KM_ERROR_OK, dev_->delete_key(dev_, &blob));
  EXPECT_EQ(12u, RequestWord(4));
  EXPECT_EQ(blob.key_material_size, RequestWord(8));

  // delete_all_keys passes the app's status on.
  sim::SetReplyHook([](uint32_t cmd, uint8_t* rsp, uint32_t) {
    if (cmd == 0x10e) Put32(rsp, static_cast<uint32_t>(-49));
  });
  EXPECT_EQ(-49, dev_->delete_all_keys(dev_));
  EXPECT_TRUE(log_.Has("Delete All send cmd failed"));
  sim::SetReplyHook(nullptr);

  const int votes = sim::GetStats().bandwidth_up;
  ASSERT_NO_FATAL_FAILURE(kmtest::ExpectRsaAndEcAlgorithms(dev_));
  // The reply area starts at byte 4, inside the 64 bytes of the request, so this answer overwrites
  // most of what was asked.
  EXPECT_EQ(64u, sim::GetStats().last_request.size());
  EXPECT_EQ(4u, sim::GetStats().last_reply_offset);
  ASSERT_NO_FATAL_FAILURE(kmtest::ExpectSixEcSignDigests(dev_));
  EXPECT_EQ(12u, sim::GetStats().last_request.size());
  size_t n = 0;
  keymaster_padding_t* pads = nullptr;
  ASSERT_EQ(KM_ERROR_OK,
            dev_->get_supported_padding_modes(dev_, KM_ALGORITHM_RSA, KM_PURPOSE_SIGN, &pads, &n));
  EXPECT_EQ(2u, n);
  free(pads);
  // A non-null start value shows that an empty list is reported by setting the pointer to null,
  // not by leaving it alone.
  keymaster_block_mode_t* modes = reinterpret_cast<keymaster_block_mode_t*>(&n);
  ASSERT_EQ(KM_ERROR_OK,
            dev_->get_supported_block_modes(dev_, KM_ALGORITHM_EC, KM_PURPOSE_SIGN, &modes, &n));
  EXPECT_EQ(nullptr, modes);
  EXPECT_EQ(0u, n);
  keymaster_key_format_t* formats = nullptr;
  ASSERT_EQ(KM_ERROR_OK, dev_->get_supported_import_formats(dev_, KM_ALGORITHM_EC, &formats, &n));
  ASSERT_EQ(1u, n);
  EXPECT_EQ(KM_KEY_FORMAT_PKCS8, formats[0]);
  free(formats);
  EXPECT_EQ(8u, sim::GetStats().last_request.size());
  EXPECT_EQ(12u, sim::GetStats().last_reply_offset);
  ASSERT_EQ(KM_ERROR_OK, dev_->get_supported_export_formats(dev_, KM_ALGORITHM_RSA, &formats, &n));
  EXPECT_EQ(KM_KEY_FORMAT_X509, formats[0]);
  free(formats);
  // The capability queries vote in the new set too, once per query: algorithms, digests, paddings,
  // block modes, import formats and export formats make six.
  EXPECT_EQ(votes + 6, sim::GetStats().bandwidth_up);
  EXPECT_EQ(votes + 6, sim::GetStats().bandwidth_down);
  // A failing capability query leaves no list behind.
  formats = reinterpret_cast<keymaster_key_format_t*>(&n);
  EXPECT_EQ(KM_ERROR_UNSUPPORTED_ALGORITHM,
            dev_->get_supported_export_formats(dev_, KM_ALGORITHM_AES, &formats, &n));
  EXPECT_EQ(nullptr, formats);
  EXPECT_EQ(0u, n);
  EXPECT_TRUE(log_.Has("Supported export formats send cmd failed"));
  FreeBlob(&blob);
}

// Entropy is accepted and nothing is sent, in both sets; a missing device,
// data or length is refused.
TEST_F(KeymasterTest, AddRngEntropyAcceptsTheDataAndSendsNothing) {
  for (uint32_t minor : {15u, 14u}) {
    SCOPED_TRACE(minor == 15 ? "new set" : "old set");
    sim::Reset();
    ASSERT_EQ(0, Open(2, minor));
    const size_t sent = Sent();
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(KM_ERROR_OK, dev_->add_rng_entropy(dev_, data, sizeof(data)));
    EXPECT_EQ(KM_ERROR_OK, dev_->add_rng_entropy(dev_, data, 1));
    EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, dev_->add_rng_entropy(dev_, nullptr, 4));
    EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, dev_->add_rng_entropy(dev_, nullptr, 0));
    // A length of 0 is refused with the null pointer error even when the data pointer is valid.
    EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, dev_->add_rng_entropy(dev_, data, 0));
    EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, dev_->add_rng_entropy(nullptr, data, 4));
    EXPECT_EQ(sent, Sent());
    Close();
  }
}

// Null arguments of every device function, in both sets.
TEST_F(KeymasterTest, NullArgumentsAreRefusedBeforeSending) {
  for (uint32_t minor : {15u, 14u}) {
    SCOPED_TRACE(minor == 15 ? "new set" : "old set");
    sim::Reset();
    ASSERT_EQ(0, Open(2, minor));
    const size_t sent = Sent();
    Params p = EcSignParams(256);
    keymaster_key_blob_t blob{};
    keymaster_blob_t out{};
    keymaster_key_characteristics_t* chars = nullptr;
    keymaster_operation_handle_t op = 0;
    size_t consumed = 0;
    const uint8_t byte = 0;
    // One dummy byte is enough, because the calls are meant to fail on the missing argument before
    // the contents are looked at.
    const keymaster_key_blob_t key = {&byte, 1};
    const keymaster_blob_t data = {&byte, 1};
    const keymaster_key_param_set_t empty = {nullptr, 0};
    struct Case {
      const char* what;
      keymaster_error_t expected;
      std::function<keymaster_error_t()> call;
    };
    // A missing device or input gives the unexpected null pointer error, a missing output the
    // output parameter one. The empty parameter set is the exception: it names no algorithm, so
    // the import fails as an invalid key blob.
    const Case cases[] = {
        {"generate, no device", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->generate_key(nullptr, p.Set(), &blob, &chars); }},
        {"generate, no blob out", KM_ERROR_OUTPUT_PARAMETER_NULL,
         [&] { return dev_->generate_key(dev_, p.Set(), nullptr, &chars); }},
        {"characteristics, no blob", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->get_key_characteristics(dev_, nullptr, nullptr, nullptr, &chars); }},
        {"characteristics, no out", KM_ERROR_OUTPUT_PARAMETER_NULL,
         [&] { return dev_->get_key_characteristics(dev_, &key, nullptr, nullptr, nullptr); }},
        {"import, no data", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] {
           return dev_->import_key(dev_, p.Set(), KM_KEY_FORMAT_PKCS8, nullptr, &blob, &chars);
         }},
        {"import, no blob out", KM_ERROR_OUTPUT_PARAMETER_NULL,
         [&] {
           return dev_->import_key(dev_, p.Set(), KM_KEY_FORMAT_PKCS8, &data, nullptr, &chars);
         }},
        {"import, empty params", KM_ERROR_INVALID_KEY_BLOB,
         [&] { return dev_->import_key(dev_, &empty, KM_KEY_FORMAT_PKCS8, &data, &blob, &chars); }},
        {"export, no blob", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] {
           return dev_->export_key(dev_, KM_KEY_FORMAT_X509, nullptr, nullptr, nullptr, &out);
         }},
        {"export, no out", KM_ERROR_OUTPUT_PARAMETER_NULL,
         [&] {
           return dev_->export_key(dev_, KM_KEY_FORMAT_X509, &key, nullptr, nullptr, nullptr);
         }},
        {"delete, no blob", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->delete_key(dev_, nullptr); }},
        {"delete all, no device", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->delete_all_keys(nullptr); }},
        {"begin, no blob", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->begin(dev_, KM_PURPOSE_SIGN, nullptr, nullptr, nullptr, &op); }},
        {"begin, no handle out", KM_ERROR_OUTPUT_PARAMETER_NULL,
         [&] { return dev_->begin(dev_, KM_PURPOSE_SIGN, &key, nullptr, nullptr, nullptr); }},
        {"update, no consumed out", KM_ERROR_OUTPUT_PARAMETER_NULL,
         [&] { return dev_->update(dev_, 1, nullptr, &data, nullptr, nullptr, &out); }},
        {"update, no device", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->update(nullptr, 1, nullptr, &data, &consumed, nullptr, &out); }},
        {"finish, no device", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->finish(nullptr, 1, nullptr, nullptr, nullptr, &out); }},
        {"abort, no device", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->abort(nullptr, 1); }},
        {"characteristics, no device", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->get_key_characteristics(nullptr, &key, nullptr, nullptr, &chars); }},
        {"import, no device", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] {
           return dev_->import_key(nullptr, p.Set(), KM_KEY_FORMAT_PKCS8, &data, &blob, &chars);
         }},
        {"export, no device", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->export_key(nullptr, KM_KEY_FORMAT_X509, &key, nullptr, nullptr, &out); }},
        {"delete, no device", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->delete_key(nullptr, &key); }},
        {"begin, no device", KM_ERROR_UNEXPECTED_NULL_POINTER,
         [&] { return dev_->begin(nullptr, KM_PURPOSE_SIGN, &key, nullptr, nullptr, &op); }},
    };
    // The calls are stored as lambdas over the variables above and run here, one by one, so those
    // variables must outlive the table.
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.call()) << c.what;
    EXPECT_EQ(sent, Sent());
    Close();
  }
}

// A device whose context lost its channel answers -38 (the old set logs
// which part is missing).
TEST_F(KeymasterTest, MissingChannelGivesInvalidArgument) {
  for (uint32_t minor : {15u, 14u}) {
    sim::Reset();
    log_.Start();
    ASSERT_EQ(0, Open(2, minor));
    // Kept aside, because closing needs the channel again at the end of the round.
    SEKRACom_handle* channel = Ctx()->sekracom_handle;
    Ctx()->sekracom_handle = nullptr;
    EXPECT_EQ(KM_ERROR_INVALID_ARGUMENT, dev_->delete_all_keys(dev_));
    EXPECT_TRUE(log_.Has("Sekracom handle NULL"));
    if (minor == 15) {
      EXPECT_TRUE(log_.Has("req handle NULL"));
    }
    keymaster_algorithm_t* algs = nullptr;
    size_t n = 0;
    EXPECT_EQ(KM_ERROR_INVALID_ARGUMENT, dev_->get_supported_algorithms(dev_, &algs, &n));
    // The send helper has its own answer, -1000, for a context without a channel and for no
    // context at all; the device functions turn the missing channel into -38.
    EXPECT_EQ(-1000, send_cmd(Ctx(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(-1000, send_cmd(nullptr, nullptr, 0, nullptr, 0));
    EXPECT_EQ(nullptr, sekracom_dev_init(nullptr));
    EXPECT_TRUE(log_.Has("km_handle NULL"));
    // Has to be restored before Close, which refuses a context without a channel and would leave
    // the app running.
    Ctx()->sekracom_handle = channel;
    Close();
  }
}

}  // namespace
}  // namespace kmtest

// The secure-channel library built without its bandwidth call: the module
// refuses to bind it. Runs only in the process that loads that build.
TEST(NoBandwidthLibrary, OpenFailsNamingTheMissingCall) {
  namespace sim = hostsub::sekracom;
  // Stops the test at once in a process that has the normal library, where the open below would
  // succeed.
  ASSERT_FALSE(sim::HasBandwidthCall()) << "run with the library built without the bandwidth call";
  sim::Reset();
  hostsub::ResetProperties();
  // No fixture prepares this test. Without the property the open would wait for the listeners and
  // never reach the library.
  property_set("vendor.sys.listeners.registered", "true");
  kmtest::LogLines log;
  log.Start();
  hw_device_t* d = nullptr;
  EXPECT_EQ(-1, HMI.methods->open(&HMI, "keymaster", &d));
  EXPECT_EQ(nullptr, d);
  EXPECT_TRUE(log.Has("dlsym: Error Loading SEKRACom_scale_bus_bandwidth")) << log.All();
  // The library's calls are looked up before the app is started, so a missing one leaves nothing
  // to shut down.
  EXPECT_EQ(0, sim::GetStats().starts);
  log.Stop();
}

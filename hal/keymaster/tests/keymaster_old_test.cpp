// The old function set, for apps before version (2, 15): bandwidth votes
// around every command, characteristics from lists in the reply, its own
// finish record.
#include <openssl/core_names.h>

#include "keymaster_fixture.h"

namespace kmtest {
namespace {

// Checks the functions a device carries when its secure app is older than 2.15, against a
// simulated app. A test opens the device with a version of its choice, calls through dev_, and
// then reads the simulator's record of commands, votes and the last request. A reply hook can
// rewrite the app's answer before the module decodes it, which is how odd lists and output
// parameters are produced. Command and vote counts are compared as differences, because opening
// the device already talks to the app.
class OldSet : public KeymasterTest {};

TEST_F(OldSet, EcImportNeedsTaMinorTwoOrLater) {
  struct Case {
    uint32_t major, minor;
    keymaster_error_t expected;
  };
  // Both version words count: 0.5 has a minor above two and is refused all the same, while 1.2 is
  // the lowest version in the table that imports.
  const Case cases[] = {{1, 1, KM_ERROR_UNSUPPORTED_ALGORITHM},
                        {1, 2, KM_ERROR_OK},
                        {0, 5, KM_ERROR_UNSUPPORTED_ALGORITHM},
                        {2, 14, KM_ERROR_OK}};
  Pkey key = GenerateKey("EC", "P-256");
  const Bytes der = Pkcs8(key.get());
  const keymaster_blob_t data = {der.data(), der.size()};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TA " << c.major << "." << c.minor);
    sim::Reset();
    ASSERT_EQ(0, Open(c.major, c.minor));
    const size_t sent = Sent();
    Params p;
    // No key size is passed, so the 256 expected in the characteristics has to come from the P-256
    // key itself.
    p.Enum(KM_TAG_ALGORITHM, KM_ALGORITHM_EC).Enum(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
    keymaster_key_blob_t blob{};
    keymaster_key_characteristics_t* chars = nullptr;
    EXPECT_EQ(c.expected,
              dev_->import_key(dev_, p.Set(), KM_KEY_FORMAT_PKCS8, &data, &blob, &chars));
    if (c.expected == KM_ERROR_OK) {
      EXPECT_EQ(256u, Find(chars->hw_enforced, KM_TAG_KEY_SIZE)->integer);
      EXPECT_FALSE(Contains(sim::SharedBuffer(), kKmSharedBufferSize,
                            BigBytes(key.get(), OSSL_PKEY_PARAM_PRIV_KEY)))
          << "private scalar left in the shared buffer";
      EXPECT_EQ(Spki(key.get()), ExportSpki(blob));
      FreeCharacteristics(chars);
      FreeBlob(&blob);
    } else {
      // The refusal comes before anything is sent, so the count taken after Open is unchanged.
      EXPECT_EQ(sent, Sent());
    }
    Close();
  }
}

TEST_F(OldSet, CharacteristicsComeFromTheReplyLists) {
  ASSERT_EQ(0, Open(1, 3));
  Params p = EcSignParams(256);
  const int votes = sim::GetStats().bandwidth_up;
  keymaster_key_characteristics_t* chars = nullptr;
  keymaster_key_blob_t blob = Generate(p, &chars);
  EXPECT_EQ(votes + 1, sim::GetStats().bandwidth_up);
  EXPECT_EQ(votes + 1, sim::GetStats().bandwidth_down);
  ASSERT_NE(nullptr, chars);
  // Pass 0 checks the characteristics from generate_key, frees them and fetches those of the same
  // blob, which pass 1 then holds to the same values.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "generate" : "get_key_characteristics");
    EXPECT_EQ(3u, Find(chars->hw_enforced, KM_TAG_ALGORITHM)->enumerated);
    EXPECT_EQ(256u, Find(chars->hw_enforced, KM_TAG_KEY_SIZE)->integer);
    EXPECT_EQ(2u, CountOf(chars->hw_enforced, KM_TAG_PURPOSE));
    EXPECT_EQ(1700000000000ull, Find(chars->sw_enforced, KM_TAG_CREATION_DATETIME)->date_time);
    const keymaster_key_param_t* root = Find(chars->sw_enforced, KM_TAG_ROOT_OF_TRUST);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(Bytes({'r', 'o', 'o', 't'}),
              Bytes(root->blob.data, root->blob.data + root->blob.data_length));
    FreeCharacteristics(chars);
    chars = nullptr;
    if (pass == 0) {
      ASSERT_EQ(KM_ERROR_OK, dev_->get_key_characteristics(dev_, &blob, nullptr, nullptr, &chars));
    }
  }
  // A list of 25 bytes holds two records (lengths round down to 12 bytes).
  sim::SetReplyHook([](uint32_t cmd, uint8_t* rsp, uint32_t) {
    // Byte 12 of this reply holds the hardware list's length in bytes: 25 / 12 gives 2 records,
    // and the odd byte is dropped.
    if (cmd == 0x109) Put32(rsp + 12, 25);
  });
  ASSERT_EQ(KM_ERROR_OK, dev_->get_key_characteristics(dev_, &blob, nullptr, nullptr, &chars));
  EXPECT_EQ(2u, chars->hw_enforced.length);
  FreeCharacteristics(chars);
  FreeBlob(&blob);
}

TEST_F(OldSet, P256SignatureVerifiesWithOpenSsl) {
  ASSERT_EQ(0, Open(2, 14));
  Params p = EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  Pkey pub = ParseSpki(ExportSpki(blob));
  ASSERT_TRUE(pub);
  const Bytes msg(1000, 0x42);
  Bytes sig;
  ASSERT_EQ(KM_ERROR_OK, Sign(blob, msg, &sig)) << log_.All();
  EXPECT_TRUE(VerifyDer(pub.get(), msg, sig, EVP_sha256()));
  EXPECT_TRUE(km_ec_ops_old.empty());
  EXPECT_TRUE(km_ec_ops.empty());
  FreeBlob(&blob);
}

// Keymaster 1 finish carries no input: parameters at 28, the signature right
// behind their data.
TEST_F(OldSet, FinishRecordCarriesParametersThenSignature) {
  ASSERT_EQ(0, Open(2, 14));
  Params p = RsaParams(1024);
  // The same key signs and then begins a verification, so it needs the verify purpose as well.
  p.Enum(KM_TAG_PURPOSE, KM_PURPOSE_VERIFY);
  keymaster_key_blob_t blob = Generate(p);
  const Bytes msg = {'m', 's', 'g'};
  Bytes sig;
  ASSERT_EQ(KM_ERROR_OK, Sign(blob, msg, &sig));

  Params in;
  in.Enum(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
  keymaster_operation_handle_t op = 0;
  ASSERT_EQ(KM_ERROR_OK, dev_->begin(dev_, KM_PURPOSE_VERIFY, &blob, in.Set(), nullptr, &op));
  // The message has to go through update, since finish has no place for it in this set.
  const keymaster_blob_t input = {msg.data(), msg.size()};
  size_t consumed = 0;
  ASSERT_EQ(KM_ERROR_OK, dev_->update(dev_, op, nullptr, &input, &consumed, nullptr, nullptr));
  Params two;
  two.Blob(KM_TAG_ASSOCIATED_DATA, {'h', 'e', 'l', 'l', 'o'})
      .Enum(KM_TAG_PADDING, KM_PAD_RSA_PKCS1_1_5_SIGN);
  const keymaster_blob_t signature = {sig.data(), sig.size()};
  keymaster_blob_t out{};
  EXPECT_EQ(KM_ERROR_OK, dev_->finish(dev_, op, two.Set(), &signature, nullptr, &out));
  EXPECT_EQ(0x112u, RequestWord(0));
  EXPECT_EQ(28u, RequestWord(12));
  EXPECT_EQ(2u, RequestWord(16));
  // The header takes 28 bytes, the two records 2 * 12 = 24 and the blob data 5, so the signature
  // starts at 57.
  EXPECT_EQ(28u + 24 + 5, RequestWord(20));
  EXPECT_EQ(sig.size(), RequestWord(24));
  // First record: bytes at block offset 24, length 5.
  EXPECT_EQ(static_cast<uint32_t>(KM_TAG_ASSOCIATED_DATA), RequestWord(28));
  EXPECT_EQ(24u, RequestWord(32));
  EXPECT_EQ(5u, RequestWord(36));
  const Bytes& req = sim::GetStats().last_request;
  EXPECT_EQ(sig, Bytes(req.begin() + 57, req.end()));
  FreeBlob(&blob);
}

TEST_F(OldSet, BandwidthVotes) {
  ASSERT_EQ(0, Open(2, 14));
  const size_t sent = Sent();
  // A failed vote up stops the command: its result is returned and nothing is sent. A failed vote
  // down, tried next, is only logged, because the command has already run.
  sim::SetBandwidthResults(-5, 0);
  EXPECT_EQ(-5, dev_->delete_all_keys(dev_));
  EXPECT_TRUE(log_.Has("delete_all_keys_old() failed to enable clks, ret = -5"));
  EXPECT_EQ(sent, Sent());
  sim::SetBandwidthResults(0, 4);
  EXPECT_EQ(KM_ERROR_OK, dev_->delete_all_keys(dev_));
  EXPECT_TRUE(log_.Has("delete_all_keys_old() failed to disable clks"));
  EXPECT_EQ(sent + 1, Sent());
}

// The old set checks room before it packs; an invalid tag gives -1.
TEST_F(OldSet, PackingRefusals) {
  ASSERT_EQ(0, Open(2, 14));
  const size_t sent = Sent();
  Params big = EcSignParams(256);
  // 40950 bytes leave 10 of the 40960 in the shared buffer, fewer than the 12-byte request header
  // alone.
  big.Blob(KM_TAG_APPLICATION_ID, Bytes(40950, 0xab));
  keymaster_key_blob_t blob{};
  EXPECT_EQ(KM_ERROR_INVALID_INPUT_LENGTH, dev_->generate_key(dev_, big.Set(), &blob, nullptr));
  EXPECT_TRUE(log_.Has("(keymaster_error_t)KmSerialize_old failed"));
  Params bad = EcSignParams(256);
  // The top four bits of a tag give its type; they are zero here, which is the invalid type.
  bad.Enum(static_cast<keymaster_tag_t>(0x0000002a), 1);
  EXPECT_EQ(-1, dev_->generate_key(dev_, bad.Set(), &blob, nullptr));
  EXPECT_EQ(sent, Sent());
  EXPECT_EQ(nullptr, blob.key_material);
}

TEST_F(OldSet, BeginUnpacksTheAppsOutParams) {
  ASSERT_EQ(0, Open(2, 14));
  Params p = EcSignParams(256);
  keymaster_key_blob_t blob = Generate(p);
  sim::SetReplyHook([](uint32_t cmd, uint8_t* rsp, uint32_t) {
    if (cmd != 0x10f) return;
    // The parameter block is placed at byte 64 of the reply and holds two records. Its blob
    // offsets count from the block, so the nonce at 24 lies right behind the 2 * 12 record bytes.
    Put32(rsp + 8, 64);
    Put32(rsp + 12, 2);
    uint8_t* rec = rsp + 64;
    Put32(rec, KM_TAG_NONCE), Put32(rec + 4, 24), Put32(rec + 8, 3);
    Put32(rec + 12, KM_TAG_MAC_LENGTH), Put32(rec + 16, 128);
    rec[24] = 'n', rec[25] = 'o', rec[26] = 'n';
  });
  keymaster_key_param_set_t out{};
  keymaster_operation_handle_t op = 0;
  ASSERT_EQ(KM_ERROR_OK, dev_->begin(dev_, KM_PURPOSE_SIGN, &blob, nullptr, &out, &op));
  ASSERT_EQ(2u, out.length);
  EXPECT_EQ(Bytes({'n', 'o', 'n'}), Bytes(out.params[0].blob.data, out.params[0].blob.data + 3));
  EXPECT_EQ(128u, out.params[1].integer);
  EXPECT_EQ(2u, km_ec_ops_old.at(op).purpose);
  km_free_param_set(&out);
  // Without a place for them the operation is aborted.
  EXPECT_EQ(KM_ERROR_OUTPUT_PARAMETER_NULL,
            dev_->begin(dev_, KM_PURPOSE_SIGN, &blob, nullptr, nullptr, &op));
  EXPECT_EQ(0x113u, sim::GetStats().commands.back());
  // The refused begin was given op too, so the first operation is named by its literal handle; the
  // table is empty once it is gone.
  EXPECT_EQ(KM_ERROR_OK, dev_->abort(dev_, 0x1234567800000001ull));
  EXPECT_TRUE(km_ec_ops_old.empty());
  FreeBlob(&blob);
}

}  // namespace
}  // namespace kmtest

// Key format conversion and parameter packing, checked against OpenSSL's own
// encodings and against the packed layout byte by byte.
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include "hal/keymaster/km_convert.h"
#include "keymaster_fixture.h"

namespace kmtest {
namespace {

// A size in bits has to lead to the same curve through choose_group and to its nominal size
// through return_ec_key_size. 528 counts as P-521 because that curve's 66-byte field width times 8
// is 528, and the size comes back as 521. Any other size in the table, such as 512 or 192, gives a
// null group and size 0.
TEST(KeyConversion, CurveAndSizeTables) {
  struct Case {
    uint32_t bits;
    int nid;
    uint32_t size;
  };
  const Case cases[] = {{224, NID_secp224r1, 224}, {256, NID_X9_62_prime256v1, 256},
                        {384, NID_secp384r1, 384}, {521, NID_secp521r1, 521},
                        {528, NID_secp521r1, 521}, {512, NID_undef, 0},
                        {0, NID_undef, 0},         {192, NID_undef, 0}};
  for (const Case& c : cases) {
    EC_GROUP* g = choose_group(c.bits);
    // A refused size yields a null group, which is mapped to NID_undef here because the curve name
    // can only be asked of a real group. EC_GROUP_free accepts null.
    EXPECT_EQ(c.nid, g ? EC_GROUP_get_curve_name(g) : NID_undef) << c.bits;
    EC_GROUP_free(g);
    EXPECT_EQ(c.size, return_ec_key_size(c.bits)) << c.bits;
  }
  EXPECT_EQ(EVP_PKEY_RSA, convert_to_evp(KM_ALGORITHM_RSA));
  EXPECT_EQ(EVP_PKEY_EC, convert_to_evp(KM_ALGORITHM_EC));
  EXPECT_EQ(-1, convert_to_evp(KM_ALGORITHM_AES));
}

// A raw signature from the secure app is taken only with r and s each as
// wide as the key curve's order n and in [1, n-1] (n from OpenSSL).
TEST(KeyConversion, RawEcSignatureRange) {
  struct Curve {
    uint32_t curve;
    int nid;
    size_t width;
  };
  const Curve curves[] = {{KM_EC_CURVE_P_224, NID_secp224r1, 28},
                          {KM_EC_CURVE_P_256, NID_X9_62_prime256v1, 32},
                          {KM_EC_CURVE_P_384, NID_secp384r1, 48},
                          {KM_EC_CURVE_P_521, NID_secp521r1, 66}};
  for (const auto& [curve, nid, width_of_curve] : curves) {
    // Before C++20 a lambda cannot capture a structured binding, so the width needs a plain
    // variable.
    const size_t width = width_of_curve;  // a lambda below captures it
    SCOPED_TRACE(width);
    EC_GROUP* g = EC_GROUP_new_by_curve_name(nid);
    ASSERT_NE(nullptr, g);
    // EC_GROUP_get0_order returns a pointer that the group owns, so the order is duplicated before
    // the group is freed.
    BIGNUM* n = BN_dup(EC_GROUP_get0_order(g));
    EC_GROUP_free(g);
    // Pads to the full curve width with leading zeros, so on P-256 the value 1 becomes 31 zero
    // bytes and 01. BN_bn2binpad returns -1 when the value does not fit, which the expectation
    // would report.
    auto fixed = [&](const BIGNUM* v) {
      Bytes b(width);
      EXPECT_EQ(static_cast<int>(width), BN_bn2binpad(v, b.data(), static_cast<int>(width)));
      return b;
    };
    BIGNUM* one = BN_new();
    BIGNUM* below = BN_dup(n);
    BIGNUM* above = BN_dup(n);
    BN_one(one);
    BN_sub_word(below, 1);
    BN_add_word(above, 1);
    // All ones exceeds n on each of these curves; on P-521 it is a 528-bit value against a 521-bit
    // order.
    const Bytes zero(width, 0), ones(width, 0xFF), v1 = fixed(one), vn = fixed(n), vlow = fixed(below),
                vhigh = fixed(above);
    struct Case {
      const char* what;
      const Bytes& r;
      const Bytes& s;
      bool valid;
    };
    // The two valid rows put both ends of the range, 1 and n - 1, in each half. Most refused rows
    // spoil one half and keep the other at 1, so a check that looks at only r or only s would let
    // one of them through.
    const Case cases[] = {{"r = 1, s = n - 1", v1, vlow, true},  {"r = n - 1, s = 1", vlow, v1, true},
                          {"r = 0", zero, v1, false},            {"s = 0", v1, zero, false},
                          {"r = s = 0", zero, zero, false},      {"r = n", vn, v1, false},
                          {"s = n", v1, vn, false},              {"s = n + 1", v1, vhigh, false},
                          {"r all ones", ones, v1, false}};
    for (const Case& c : cases) {
      Bytes rs = c.r;
      rs.insert(rs.end(), c.s.begin(), c.s.end());
      EXPECT_EQ(c.valid, ec_raw_sig_valid(curve, rs.data(), rs.size())) << c.what;
    }
    // A valid pair of another curve's width, or no curve at all, is refused.
    for (const Curve& other : curves) {
      if (other.curve == curve) continue;
      // Each half is 0x0101..01, which is in range for the other curve, so only the length can
      // cause the refusal.
      const Bytes rs(2 * other.width, 1);
      EXPECT_FALSE(ec_raw_sig_valid(curve, rs.data(), rs.size())) << other.width;
    }
    Bytes rs = v1;
    rs.insert(rs.end(), v1.begin(), v1.end());
    EXPECT_FALSE(ec_raw_sig_valid(kKmNoCurve, rs.data(), rs.size()));
    // One byte less gives an odd length, which cannot be split into equal halves.
    EXPECT_FALSE(ec_raw_sig_valid(curve, rs.data(), rs.size() - 1));
    BN_free(one), BN_free(below), BN_free(above), BN_free(n);
  }
  // Lengths that are no P-256 signature, whatever the values.
  const Bytes small(2 * 66, 1);
  // 63 and 65 sit on either side of the right length of 64, while 96 and 132 are the pair lengths
  // of P-384 and P-521. The buffer holds 132 bytes, so the longest case still reads inside it.
  for (size_t len : {0, 1, 2, 40, 63, 65, 66, 96, 132})
    EXPECT_FALSE(ec_raw_sig_valid(KM_EC_CURVE_P_256, small.data(), len)) << len;
}

// The raw public key of each curve encodes to exactly OpenSSL's
// SubjectPublicKeyInfo; the x length picks the curve.
TEST(KeyConversion, EcPublicKeyToSubjectPublicKeyInfo) {
  for (const char* curve : {"P-224", "P-256", "P-384", "P-521"}) {
    SCOPED_TRACE(curve);
    Pkey key = GenerateKey("EC", curve);
    // Rounds bits up to whole bytes: 256 gives 32 and 521 gives (521 + 7) / 8 = 66. The
    // coordinates are padded to this width because a dropped leading zero would change the x
    // length that selects the curve.
    const size_t w = (static_cast<size_t>(EVP_PKEY_get_bits(key.get())) + 7) / 8;
    const Bytes x = BigBytes(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, w);
    Bytes y = BigBytes(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, w);
    _keymaster_export_internal_t rec = {};
    rec.alg = KM_ALGORITHM_EC;
    // The record borrows the storage of x and y, so both vectors must outlive the calls. The bit
    // flipped in y further down is seen through the same pointer without filling the record again.
    rec.pub_x = x.data(), rec.pub_x_len = x.size();
    rec.pub_y = y.data(), rec.pub_y_len = y.size();
    keymaster_blob_t out{};
    ASSERT_EQ(KM_ERROR_OK, internal_to_x509(&rec, &out));
    EXPECT_EQ(Spki(key.get()), Bytes(out.data, out.data + out.data_length));
    FreeBlob(&out);
    // A point off the curve is refused.
    y.back() ^= 1;
    // For a given x only y and p - y satisfy the curve equation, so changing the lowest bit of y
    // leaves the curve. FreeBlob has already cleared out, and the failing call must leave it null.
    EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB, internal_to_x509(&rec, &out));
    EXPECT_EQ(nullptr, out.data);
  }
}

TEST(KeyConversion, RsaPublicKeyToSubjectPublicKeyInfo) {
  Pkey key = GenerateKey("RSA", nullptr, 2048);
  // Without a width BigBytes returns the shortest form: 256 bytes for the 2048-bit modulus and the
  // three bytes 01 00 01 for the exponent 65537.
  const Bytes n = BigBytes(key.get(), OSSL_PKEY_PARAM_RSA_N);
  const Bytes e = BigBytes(key.get(), OSSL_PKEY_PARAM_RSA_E);
  _keymaster_export_internal_t rec = {};
  rec.alg = KM_ALGORITHM_RSA;
  rec.modulus = n.data(), rec.modulus_len = n.size();
  rec.exponent = e.data(), rec.exponent_len = e.size();
  keymaster_blob_t out{};
  ASSERT_EQ(KM_ERROR_OK, internal_to_x509(&rec, &out));
  EXPECT_EQ(Spki(key.get()), Bytes(out.data, out.data + out.data_length));
  FreeBlob(&out);

  struct Case {
    const char* what;
    std::function<void(_keymaster_export_internal_t*)> damage;
    keymaster_error_t expected;
  };
  // The EC row only switches the algorithm: the record was filled for RSA, so its pub_x is still
  // null. Algorithm 2 is neither RSA (1) nor EC (3).
  const Case cases[] = {
      {"empty exponent", [](auto* r) { r->exponent_len = 0; }, static_cast<keymaster_error_t>(-22)},
      {"no modulus", [](auto* r) { r->modulus = nullptr; }, static_cast<keymaster_error_t>(-22)},
      {"unknown algorithm", [](auto* r) { r->alg = 2; }, KM_ERROR_UNSUPPORTED_ALGORITHM},
      {"EC without x", [](auto* r) { r->alg = KM_ALGORITHM_EC; },
       static_cast<keymaster_error_t>(-22)},
  };
  for (const Case& c : cases) {
    // Each row damages its own copy, so faults do not add up. The copy is shallow and still points
    // into n and e.
    _keymaster_export_internal_t bad = rec;
    c.damage(&bad);
    EXPECT_EQ(c.expected, internal_to_x509(&bad, &out)) << c.what;
    EXPECT_EQ(nullptr, out.data) << c.what;
  }
  EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, internal_to_x509(nullptr, &out));
}

// DER ECDSA-Sig-Value to r and s and back, against OpenSSL's own parse.
TEST(KeyConversion, EcdsaSignatureBothWays) {
  Pkey key = GenerateKey("EC", "P-256");
  // ECDSA signatures differ from round to round, and DER adds a zero byte before an r or s whose
  // top bit is set. Repeating the test lets encodings of different lengths occur.
  for (int i = 0; i < 16; ++i) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const Bytes msg = {static_cast<uint8_t>(i)};
    size_t n = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key.get());
    // With a null output this call only reports the largest possible signature size. The second
    // call stores the real length in n, which can be smaller, and the buffer is cut to it.
    EVP_DigestSign(ctx, nullptr, &n, msg.data(), msg.size());
    Bytes der(n);
    ASSERT_EQ(1, EVP_DigestSign(ctx, der.data(), &n, msg.data(), msg.size()));
    der.resize(n);
    EVP_MD_CTX_free(ctx);

    const unsigned char* p = der.data();
    ECDSA_SIG* ref = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    // BN_num_bytes counts the magnitude without the DER sign byte, so an r encoded in 33 bytes
    // with a leading 00 is 32 bytes here. The numbers belong to ref and are copied out before it
    // is freed.
    Bytes r(static_cast<size_t>(BN_num_bytes(ECDSA_SIG_get0_r(ref))));
    Bytes s(static_cast<size_t>(BN_num_bytes(ECDSA_SIG_get0_s(ref))));
    BN_bn2bin(ECDSA_SIG_get0_r(ref), r.data());
    BN_bn2bin(ECDSA_SIG_get0_s(ref), s.data());
    ECDSA_SIG_free(ref);

    const keymaster_blob_t blob = {der.data(), der.size()};
    _keymaster_ec_sig_internal_t sig = {};
    ASSERT_EQ(KM_ERROR_OK, ecsig_to_internal(&blob, &sig));
    EXPECT_EQ(r, Bytes(sig.r, sig.r + sig.r_len));
    EXPECT_EQ(s, Bytes(sig.s, sig.s + sig.s_len));
    keymaster_blob_t back{};
    // DER allows one encoding per value, so the round trip must restore the sign bytes exactly to
    // reproduce the input.
    ASSERT_EQ(KM_ERROR_OK, internal_to_ecsig(&sig, &back));
    EXPECT_EQ(der, Bytes(back.data, back.data + back.data_length));
    FreeBlob(&back);
    km_free_ec_sig(&sig);

    Bytes trailing = der;
    trailing.push_back(0);
    const keymaster_blob_t t = {trailing.data(), trailing.size()};
    EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, ecsig_to_internal(&t, &sig));
    // One byte short, the length in the outer SEQUENCE header reaches past the end of the input.
    const keymaster_blob_t cut = {der.data(), der.size() - 1};
    EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, ecsig_to_internal(&cut, &sig));
  }
  // r = 0 has no bytes at all.
  const Bytes zero_r = {0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01};
  // This is well-formed DER, a six-byte SEQUENCE of INTEGER 0 and INTEGER 1. It is refused for its
  // value, with another error code than the broken encodings above.
  const keymaster_blob_t z = {zero_r.data(), zero_r.size()};
  _keymaster_ec_sig_internal_t sig = {};
  EXPECT_EQ(KM_ERROR_UNKNOWN_ERROR, ecsig_to_internal(&z, &sig));
  EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, ecsig_to_internal(nullptr, &sig));
  const uint8_t one = 1;
  // The r pointer refers to a local variable, so this record must not be handed to km_free_ec_sig.
  // The cast is needed because the field is a pointer to non-const bytes.
  _keymaster_ec_sig_internal_t empty_s = {const_cast<uint8_t*>(&one), 1, nullptr, 0};
  keymaster_blob_t out{};
  EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, internal_to_ecsig(&empty_s, &out));
}

// A PKCS#8 private key is split into a fixed-width scalar and public coordinates, each compared
// with the values OpenSSL reports for the same key.
TEST(KeyConversion, Pkcs8ToRawEcRecord) {
  Pkey key = GenerateKey("EC", "P-256");
  const Bytes der = Pkcs8(key.get());
  const keymaster_blob_t blob = {der.data(), der.size()};
  _keymaster_ec_import_internal_t rec = {};
  ASSERT_EQ(KM_ERROR_OK, pkcs8_to_internal(KM_ALGORITHM_EC, &blob, &rec));
  EXPECT_EQ(256u, rec.key_size);
  EXPECT_EQ(BigBytes(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, 32),
            Bytes(rec.priv_key, rec.priv_key + rec.priv_key_len));
  EXPECT_EQ(BigBytes(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, 32),
            Bytes(rec.pub_x, rec.pub_x + rec.pub_x_len));
  EXPECT_EQ(BigBytes(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, 32),
            Bytes(rec.pub_y, rec.pub_y + rec.pub_y_len));
  // Releasing the record also nulls its pointers, so it can be reused for the refusals below,
  // where the last check relies on priv_key still being null.
  km_free_ec_import(&rec);
  EXPECT_EQ(nullptr, rec.priv_key);

  uint32_t size = 0;
  Pkey p521 = GenerateKey("EC", "P-521");
  const Bytes der521 = Pkcs8(p521.get());
  EXPECT_EQ(KM_ERROR_OK, pkcs8_get_key_size(KM_ALGORITHM_EC, der521.data(), der521.size(), &size));
  // This size is in bytes, ceil(521 / 8) = 66, whereas key_size in the record above is in bits.
  EXPECT_EQ(66u, size);

  // Refusals: garbage, nulls, RSA on the EC path, and a curve the app cannot
  // name by size alone.
  const Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x01};
  // The bytes are valid DER, a SEQUENCE holding INTEGER 1, but not a PKCS#8 structure.
  const keymaster_blob_t junk_blob = {junk.data(), junk.size()};
  EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB, pkcs8_to_internal(KM_ALGORITHM_EC, &junk_blob, &rec));
  EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, pkcs8_to_internal(KM_ALGORITHM_EC, nullptr, &rec));
  const keymaster_blob_t empty = {der.data(), 0};
  EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER, pkcs8_to_internal(KM_ALGORITHM_EC, &empty, &rec));
  EXPECT_EQ(KM_ERROR_UNEXPECTED_NULL_POINTER,
            pkcs8_get_key_size(KM_ALGORITHM_EC, der.data(), 0, &size));
  Pkey rsa = GenerateKey("RSA", nullptr, 1024);
  const Bytes rsa_der = Pkcs8(rsa.get());
  EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB,
            pkcs8_get_key_size(KM_ALGORITHM_RSA, rsa_der.data(), rsa_der.size(), &size));
  // secp256k1 has 256 bits just like P-256, so a test of the size alone would take this key for a
  // P-256 key.
  Pkey k1 = GenerateKey("EC", "secp256k1");
  const Bytes k1_der = Pkcs8(k1.get());
  const keymaster_blob_t k1_blob = {k1_der.data(), k1_der.size()};
  EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB, pkcs8_to_internal(KM_ALGORITHM_EC, &k1_blob, &rec));
  EXPECT_EQ(nullptr, rec.priv_key);
}

// ---- Packing ----

TEST(ParameterPacking, RecordsByTagType) {
  // The list mixes value types, ends with an empty string and includes a tag of type 11 (top
  // nibble 0xB). Each becomes one 12-byte record of tag and two words, with string bytes gathered
  // behind the last record.
  Params p;
  p.Enum(KM_TAG_ALGORITHM, 3)
      .Long(KM_TAG_RSA_PUBLIC_EXPONENT, 0x1122334455667788ull)
      .Blob(KM_TAG_APPLICATION_ID, {'a', 'b', 'c', 'd', 'e'})
      .Bool(KM_TAG_NO_AUTH_REQUIRED)
      .Long(KM_TAG_USER_SECURE_ID, 0xAABBCCDD00000001ull)
      .Enum(static_cast<keymaster_tag_t>(0xB0000001u), 7)
      .Blob(KM_TAG_NONCE, {});
  keymaster_key_param_set_t* set = p.Set();
  // Seven records take 84 bytes and the only non-empty string takes 5. The 0xee fill makes a word
  // that was never written stand out.
  std::vector<uint8_t> buf(7 * 12 + 5, 0xee);
  auto* packed = reinterpret_cast<hlv_keymaster_key_param_t*>(buf.data());
  // On entry this is the space for string bytes alone, without the records; on return it is the
  // number of string bytes written.
  uint32_t room = 5;
  ASSERT_EQ(KM_ERROR_OK, KmSerialize(set->params, packed, 7, &room));
  EXPECT_EQ(5u, room);
  // 64-bit values are stored low word first. A string record holds its offset from the block start
  // and its length: the first string starts at 7 * 12 = 84, and the empty one points to 84 + 5 =
  // 89. The type-11 tag leaves a record of zeros, tag included.
  const uint32_t expect[7][3] = {
      {0x10000002, 3, 0},  {0x500000c8, 0x55667788, 0x11223344}, {0x90000259, 84, 5},
      {0x700001f7, 1, 0},  {0xa00001f6, 1, 0xAABBCCDD},          {0, 0, 0},
      {0x900003e9, 89, 0},
  };
  for (int i = 0; i < 7; ++i)
    for (int w = 0; w < 3; ++w)
      EXPECT_EQ(expect[i][w], Get32(buf.data() + 12 * i + 4 * w)) << i << "/" << w;
  EXPECT_EQ(Bytes({'a', 'b', 'c', 'd', 'e'}), Bytes(buf.begin() + 84, buf.end()));

  // One byte short of room for the string.
  room = 4;
  EXPECT_EQ(KM_ERROR_INVALID_INPUT_LENGTH, KmSerialize(set->params, packed, 7, &room));
  keymaster_key_param_t invalid{};
  // Ample room leaves the zero tag as the only reason to refuse.
  room = 100;
  EXPECT_EQ(KM_ERROR_INVALID_TAG, KmSerialize(&invalid, packed, 1, &room));
  EXPECT_EQ(-1, KmSerialize_old(&invalid, packed, 1));

  // Back again (the all-zero record of the type-11 tag is left out).
  keymaster_key_param_t out[4] = {};
  // A count of 4 reads only the first four records, up to the boolean.
  ASSERT_EQ(KM_ERROR_OK, KmDeserialize(buf.data(), static_cast<uint32_t>(buf.size()), out, 4));
  EXPECT_EQ(3u, out[0].enumerated);
  EXPECT_EQ(0x1122334455667788ull, out[1].long_integer);
  EXPECT_EQ(Bytes({'a', 'b', 'c', 'd', 'e'}),
            Bytes(out[2].blob.data, out[2].blob.data + out[2].blob.data_length));
  EXPECT_TRUE(out[3].boolean);
  // The string was returned as a heap copy that the caller must free. The pointer left in out[2]
  // is stale from here on, and the refused calls below must replace it with null.
  free(const_cast<uint8_t*>(out[2].blob.data));
  // A string that leaves its block, and records that leave it, are refused.
  EXPECT_EQ(KM_ERROR_UNKNOWN_ERROR, KmDeserialize(buf.data(), 88, out, 4));
  EXPECT_EQ(KM_ERROR_UNKNOWN_ERROR, KmDeserialize(buf.data(), 40, out, 4));
  EXPECT_EQ(nullptr, out[2].blob.data);
}

// A bytes parameter of 5 behind two others sits at block offset 36.
TEST(ParameterPacking, SerializeParamPlacesDataBehindTheRecords) {
  Params p;
  p.Enum(KM_TAG_PURPOSE, 2).Enum(KM_TAG_DIGEST, 4).Blob(KM_TAG_APPLICATION_DATA, {1, 2, 3, 4, 5});
  std::vector<uint8_t> buf(kKmSharedBufferSize, 0);
  uint32_t offset = 12;
  uint32_t room = kKmSharedBufferSize - offset;
  ASSERT_EQ(KM_ERROR_OK,
            serialize_param(&offset, p.Set(),
                            reinterpret_cast<hlv_keymaster_key_param_t*>(buf.data() + 12), &room));
  // The offset moves past the three records only, 12 + 3 * 12 = 48, which is where the string
  // begins. The string's length is reported through room.
  EXPECT_EQ(48u, offset);
  EXPECT_EQ(5u, room);
  // The third record starts 24 bytes into the block. Its string offset counts from the block, not
  // from the shared buffer, so it is 36 and not 48.
  EXPECT_EQ(36u, Get32(buf.data() + 12 + 24 + 4));
  EXPECT_EQ(5u, Get32(buf.data() + 12 + 24 + 8));
  EXPECT_EQ(5, buf[12 + 36 + 4]);
  // Records that do not fit behind the offset.
  offset = kKmSharedBufferSize - 30;
  room = 30;
  // Three records need 36 bytes and 30 are left. The null destination also requires the refusal to
  // come before any write.
  EXPECT_EQ(KM_ERROR_INVALID_INPUT_LENGTH, serialize_param(&offset, p.Set(), nullptr, &room));
  // 2^40 records of 12 bytes come to 0 when cut to 32 bits, so a size computed in 32 bits would
  // seem to fit.
  keymaster_key_param_set_t huge = {p.Set()->params, size_t{1} << 40};
  offset = 12;
  room = kKmSharedBufferSize;
  EXPECT_EQ(KM_ERROR_INVALID_INPUT_LENGTH, serialize_param(&offset, &huge, nullptr, &room));
  char dst[3] = {};
  // The copy is limited to the smaller of the two sizes, and that count is returned: 3 of 6 here,
  // then 2 of 2.
  EXPECT_EQ(3u, km_memscpy(dst, sizeof(dst), "abcdef", 6));
  EXPECT_EQ(2u, km_memscpy(dst, sizeof(dst), "xy", 2));
}

// Key characteristics from the app's blob fields.
TEST(ParameterPacking, CharacteristicsFromBlobFields) {
  // Fields are packed without alignment, some at odd offsets such as 53 and 195, hence the writes
  // through Put32.
  Bytes blob(400, 0);
  Put32(&blob[0], 0x4B4D4B44);
  // The count has to match the hardware-enforced items set below: purpose, secure id, algorithm,
  // timeout, exportable and caller nonce.
  Put32(&blob[24], 6);
  // Repeated values are an array followed by its count. Five 4-byte purposes fill 28 to 47 with
  // the count at 48, and five 8-byte ids fill 195 to 234 with the count at 235.
  Put32(&blob[28], 2), Put32(&blob[48], 1);       // one purpose
  Put32(&blob[195], 0x11), Put32(&blob[235], 1);  // one user secure id (u64)
  // An optional number is a presence byte followed directly by its value.
  blob[52] = 1, Put32(&blob[53], 1);              // algorithm RSA
  blob[245] = 1, Put32(&blob[246], 300999);       // timeout in ms
  blob[251] = 1;                                  // exportable
  blob[158] = 1;                                  // caller nonce
  // This is the count of the software-enforced list, which holds only the user id.
  Put32(&blob[273], 1);
  blob[304] = 1, Put32(&blob[305], 10);  // user id
  keymaster_key_characteristics_t c{};
  ASSERT_EQ(KM_ERROR_OK, getCharacteristics(blob.data(), blob.size(), &c));
  ASSERT_EQ(6u, c.hw_enforced.length);
  // Repeated tags come first in the output, then the single values in the order of their blob
  // offsets.
  const uint32_t tags[6] = {KM_TAG_PURPOSE,      KM_TAG_USER_SECURE_ID, KM_TAG_ALGORITHM,
                            KM_TAG_CALLER_NONCE, KM_TAG_AUTH_TIMEOUT,   0x7000025a};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(tags[i], static_cast<uint32_t>(c.hw_enforced.params[i].tag)) << i;
  EXPECT_EQ(0x11u, c.hw_enforced.params[1].long_integer);
  // Milliseconds become whole seconds, rounded down: 300999 / 1000 = 300.
  EXPECT_EQ(300u, c.hw_enforced.params[4].integer);
  ASSERT_EQ(1u, c.sw_enforced.length);
  EXPECT_EQ(10u, c.sw_enforced.params[0].integer);
  km_free_characteristics_lists(&c);
  EXPECT_EQ(KM_ERROR_OK, getCharacteristics(blob.data(), blob.size(), nullptr));
  // All the fields set above end before byte 394, so the refusal concerns the length of the blob
  // itself.
  EXPECT_EQ(KM_ERROR_INVALID_KEY_BLOB, getCharacteristics(blob.data(), 394, &c));
}

}  // namespace
}  // namespace kmtest

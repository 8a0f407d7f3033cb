// The private-key parser's fields: keys made by OpenSSL load, and every
// INTEGER in another encoding than DER's, every value that is not positive,
// every field outside its size and every value no key has is refused. OpenSSL checks the
// encoding of its own keys here (the DER these tests build is byte for
// byte what it writes) and reads every key the parser takes; of the
// refused forms it reads most itself (its RSA fields take any INTEGER
// contents, negative, empty or zero, and its EC private key any length),
// so it is no oracle for those.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "secure/appbase/tests/lib_fixture.h"
#include "secure/appbase/tests/pk_oracle.h"

namespace {

Bytes Tlv(uint8_t tag, const Bytes& v) {
  Bytes out = {tag};
  if (v.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(v.size()));
  } else if (v.size() < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(v.size())});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(v.size() >> 8), static_cast<uint8_t>(v.size())});
  }
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// DER contents of a positive value given as a big-endian magnitude.
Bytes Positive(Bytes magnitude) {
  while (magnitude.size() > 1 && magnitude[0] == 0) magnitude.erase(magnitude.begin());
  if ((magnitude[0] & 0x80) != 0) magnitude.insert(magnitude.begin(), 0);
  return magnitude;
}

const Bytes kRsaAlgorithm = Tlv(0x30, Cat({Tlv(6, Hex("2a864886f70d010101")), Bytes{5, 0}}));
const Bytes kEcAlgorithm = Tlv(0x30, Cat({Tlv(6, Hex("2a8648ce3d0201")), Tlv(6, Hex("2a8648ce3d030107"))}));

// PrivateKeyInfo around an RSAPrivateKey of these eight INTEGER elements
// (n, e, d, p, q, dP, dQ, qInv), each given whole (identifier, length,
// contents).
Bytes RsaPkcs8(const std::vector<Bytes>& elements) {
  Bytes fields = Tlv(2, {0});
  for (const Bytes& e : elements) fields.insert(fields.end(), e.begin(), e.end());
  return Tlv(0x30, Cat({Tlv(2, {0}), kRsaAlgorithm, Tlv(4, Tlv(0x30, fields))}));
}

// PrivateKeyInfo around an ECPrivateKey: version element, private key
// octets, public key BIT STRING contents.
Bytes EcPkcs8(const Bytes& version, const Bytes& priv, const Bytes& bits) {
  const Bytes ec = Tlv(0x30, Cat({version, Tlv(4, priv), Tlv(0xA1, Tlv(3, bits))}));
  return Tlv(0x30, Cat({Tlv(2, {0}), kEcAlgorithm, Tlv(4, ec)}));
}

bool OpenSslReads(const Bytes& der) {
  const unsigned char* p = der.data();
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (info == nullptr) return false;
  EVP_PKEY* key = EVP_PKCS82PKEY(info);
  PKCS8_PRIV_KEY_INFO_free(info);
  EVP_PKEY_free(key);
  return key != nullptr;
}

class DerKeyTest : public LibTest {
 protected:
  // Parses a copy of exactly the given size (so ASan sees any over-read),
  // kept until the next parse for the slices that point into it.
  int32_t Parse(const Bytes& der, sekra_der_key_t* out) {
    last_ = Bytes(der.begin(), der.end());
    return rsa_->parse_private_key(last_.data(), static_cast<uint32_t>(last_.size()), out);
  }
  static Bytes Slice(const sekra_der_slice_t& s) { return Bytes(s.data, s.data + s.length); }
  Bytes last_;
};

const char* const kRsaFields[8] = {"n", "e", "d", "rsa-factor1", "rsa-factor2", "rsa-exponent1", "rsa-exponent2",
                                   "rsa-coefficient1"};
const char* const kRsaNames[8] = {"n", "e", "d", "p", "q", "dP", "dQ", "qInv"};

TEST_F(DerKeyTest, RsaFieldsAreDerIntegersAboveZeroWithinTheirBounds) {
  EVP_PKEY* key = pk::GenRsa(1024);
  std::vector<Bytes> magnitude(8), element(8);
  for (size_t i = 0; i < 8; ++i) {
    magnitude[i] = pk::Param(key, kRsaFields[i]);
    element[i] = Tlv(2, Positive(magnitude[i]));
  }
  // The fields as DER writes them are OpenSSL's own encoding of the key,
  // and load as OpenSSL's values (sign octets dropped).
  const Bytes der = pk::Pkcs8(key);
  ASSERT_EQ(RsaPkcs8(element), der);
  sekra_der_key_t parsed;
  ASSERT_EQ(Parse(der, &parsed), 0);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Slice(parsed.slice[i]), magnitude[i]) << kRsaNames[i];
  EVP_PKEY_free(key);

  // Each field in turn, as each form other than DER's: refused.
  struct form {
    const char* what;
    Bytes (*make)(const Bytes& contents);
  };
  const form forms[] = {
      {"a redundant leading 00", [](const Bytes& c) { return Tlv(2, Cat({{0}, c})); }},
      {"negative (sign bit set)",
       [](const Bytes& c) { return Tlv(2, c[0] == 0 ? Bytes(c.begin() + 1, c.end()) : Cat({{0xFF}, c})); }},
      {"negative with a redundant leading FF",
       [](const Bytes& c) { return Tlv(2, Cat({{0xFF}, c[0] == 0 ? Bytes(c.begin() + 1, c.end()) : Cat({{0xFF}, c})})); }},
      {"empty", [](const Bytes&) { return Bytes{2, 0}; }},
      {"zero", [](const Bytes&) { return Bytes{2, 1, 0}; }},
      {"its length in a longer form than needed",
       [](const Bytes& c) {
         return Cat({{2, 0x82, static_cast<uint8_t>(c.size() >> 8), static_cast<uint8_t>(c.size())}, c});
       }},
      {"constructed", [](const Bytes& c) { return Tlv(0x22, Tlv(2, c)); }},
  };
  for (size_t i = 0; i < 8; ++i) {
    for (const form& f : forms) {
      std::vector<Bytes> bent = element;
      bent[i] = f.make(Positive(magnitude[i]));
      EXPECT_EQ(Parse(RsaPkcs8(bent), &parsed), 0x15) << kRsaNames[i] << ": " << f.what;
    }
  }

  // Sizes: e and d at most n's, p and q at most n's, dP and qInv at most
  // p's, dQ at most q's (a sign octet beside the magnitude is no size).
  // A field at its bound loads, one octet over is refused. The values are
  // ones a key can have: odd (e must be), below n's top octet (d must be:
  // OpenSSL's moduli begin with an octet of at least 0x90).
  auto of_size = [](size_t n, uint8_t top) {
    Bytes m(n, 0x5A);
    m[0] = top;
    m.back() = 0x5B;
    return m;
  };
  const size_t n_len = magnitude[0].size(), p_len = magnitude[3].size(), q_len = magnitude[4].size();
  ASSERT_GT(magnitude[0][0], 0x81);
  struct size_case {
    size_t field;
    size_t octets;
    uint8_t top;
    int32_t code;
  };
  const size_case sizes[] = {
      {1, n_len, 0x01, 0},       {1, n_len + 1, 0x01, 0x15}, {2, n_len, 0x81, 0},       {2, n_len + 1, 0x01, 0x15},
      {3, n_len, 0x81, 0},       {3, n_len + 1, 0x01, 0x15}, {4, n_len + 1, 0x01, 0x15}, {5, p_len, 0x80, 0},
      {5, p_len + 1, 0x01, 0x15}, {6, q_len, 0xFF, 0},       {6, q_len + 1, 0x01, 0x15}, {7, p_len + 1, 0x01, 0x15},
  };
  for (const size_case& c : sizes) {
    std::vector<Bytes> bent = element;
    const Bytes m = of_size(c.octets, c.top);
    bent[c.field] = Tlv(2, Positive(m));
    const Bytes d = RsaPkcs8(bent);
    ASSERT_EQ(Parse(d, &parsed), c.code) << kRsaNames[c.field] << " of " << c.octets << " octets";
    if (c.code == 0) {
      EXPECT_EQ(Slice(parsed.slice[c.field]), m) << kRsaNames[c.field];
      EXPECT_TRUE(OpenSslReads(d)) << kRsaNames[c.field];
    }
  }
  // The PrivateKeyInfo and RSAPrivateKey versions are INTEGERs too.
  const Bytes rsa_key = Tlv(0x30, Cat({Tlv(2, {0}), element[0], element[1], element[2], element[3], element[4],
                                       element[5], element[6], element[7]}));
  EXPECT_EQ(Parse(Tlv(0x30, Cat({Bytes{2, 2, 0, 0}, kRsaAlgorithm, Tlv(4, rsa_key)})), &parsed), 0x15);
  EXPECT_EQ(Parse(Tlv(0x30, Cat({Bytes{2, 0x81, 1, 0}, kRsaAlgorithm, Tlv(4, rsa_key)})), &parsed), 0x15);
  EXPECT_EQ(Parse(Tlv(0x30, Cat({Tlv(0x22, Tlv(2, {0})), kRsaAlgorithm, Tlv(4, rsa_key)})), &parsed), 0x15);
}

// A P-256 key pair whose private key is d, made by OpenSSL.
EVP_PKEY* P256KeyOf(const Bytes& d) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  EC_POINT* q = EC_POINT_new(group);
  BIGNUM* bn = BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
  EC_POINT_mul(group, q, bn, nullptr, nullptr, nullptr);
  Bytes pub(65);
  EC_POINT_point2oct(group, q, POINT_CONVERSION_UNCOMPRESSED, pub.data(), pub.size(), nullptr);
  OSSL_PARAM_BLD* b = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(b, OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0);
  OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_PRIV_KEY, bn);
  OSSL_PARAM_BLD_push_octet_string(b, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
  EVP_PKEY* key = pk::KeyFromParams("EC", EVP_PKEY_KEYPAIR, b);
  BN_free(bn);
  EC_POINT_free(q);
  EC_GROUP_free(group);
  return key;
}

TEST_F(DerKeyTest, P256PrivateKeyAndPointHaveTheCurvesSize) {
  // OpenSSL's keys: a fresh one, and ones whose private key begins with
  // zero octets, which the format still writes in the curve's 32.
  Bytes small(32, 0);
  small[2] = 0x01;
  small[31] = 0x07;
  std::vector<EVP_PKEY*> keys = {pk::GenP256(), P256KeyOf(small), P256KeyOf(Cat({Bytes(31, 0x00), {0x03}}))};
  sekra_der_key_t parsed;
  Bytes priv, bits;
  for (EVP_PKEY* key : keys) {
    ASSERT_NE(key, nullptr);
    const Bytes der = pk::Pkcs8(key);
    const Bytes d = pk::Param(key, "priv", 32), pub = pk::EcPub(key);
    ASSERT_EQ(EcPkcs8(Tlv(2, {1}), d, Cat({{0}, pub})), der);
    ASSERT_EQ(Parse(der, &parsed), 0);
    EXPECT_EQ(parsed.kind, 1u);
    EXPECT_EQ(Slice(parsed.slice[0]), d);
    EXPECT_EQ(Slice(parsed.slice[1]), Bytes(pub.begin() + 1, pub.begin() + 33));
    EXPECT_EQ(Slice(parsed.slice[2]), Bytes(pub.begin() + 33, pub.end()));
    priv = d;
    bits = Cat({{0}, pub});
    EVP_PKEY_free(key);
  }

  struct ec_case {
    const char* what;
    Bytes der;
    int32_t code;
  };
  const Bytes v1 = Tlv(2, {1});
  const Bytes point(bits.begin() + 2, bits.end());
  const ec_case cases[] = {
      {"a private key of 31 octets", EcPkcs8(v1, Bytes(priv.begin() + 1, priv.end()), bits), 0x15},
      {"a private key of 33 octets", EcPkcs8(v1, Cat({{0}, priv}), bits), 0x15},
      {"an empty private key", EcPkcs8(v1, {}, bits), 0x15},
      {"a point of 62 octets", EcPkcs8(v1, priv, Cat({{0, 4}, Bytes(point.begin(), point.end() - 2)})), 0x15},
      {"a point of 63 octets", EcPkcs8(v1, priv, Cat({{0, 4}, Bytes(point.begin(), point.end() - 1)})), 0x15},
      {"a point of 66 octets", EcPkcs8(v1, priv, Cat({{0, 4}, point, {0, 0}})), 0x15},
      {"a point of 2 octets", EcPkcs8(v1, priv, {0, 4, 1, 2}), 0x15},
      {"the version with a redundant leading 00", EcPkcs8(Bytes{2, 2, 0, 1}, priv, bits), 0x15},
      {"the version constructed", EcPkcs8(Tlv(0x22, v1), priv, bits), 0x15},
      {"the version empty", EcPkcs8(Bytes{2, 0}, priv, bits), 0x15},
  };
  for (const ec_case& c : cases) {
    EXPECT_EQ(Parse(c.der, &parsed), c.code) << c.what;
    if (c.code == 0) {
      EXPECT_TRUE(OpenSslReads(c.der)) << c.what;
    }
  }
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// OpenSSL reads the key and its own key check passes.
bool OpenSslAccepts(const Bytes& der) {
  const unsigned char* p = der.data();
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (info == nullptr) return false;
  EVP_PKEY* key = EVP_PKCS82PKEY(info);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (key == nullptr) return false;
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  const bool ok = EVP_PKEY_check(c) == 1;
  EVP_PKEY_CTX_free(c);
  EVP_PKEY_free(key);
  return ok;
}

// Big-endian magnitude arithmetic through OpenSSL's numbers.
Bytes BnOp(const Bytes& a, long add, const Bytes& b = {}, int b_times = 0) {
  BIGNUM* x = BN_bin2bn(a.data(), static_cast<int>(a.size()), nullptr);
  BIGNUM* y = BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr);
  BN_mul_word(y, static_cast<BN_ULONG>(b_times < 0 ? -b_times : b_times));
  if (b_times < 0) {
    BN_sub(x, x, y);
  } else {
    BN_add(x, x, y);
  }
  if (add < 0) {
    BN_sub_word(x, static_cast<BN_ULONG>(-add));
  } else {
    BN_add_word(x, static_cast<BN_ULONG>(add));
  }
  Bytes out(static_cast<size_t>(BN_num_bytes(x)));
  BN_bn2bin(x, out.data());
  BN_free(x);
  BN_free(y);
  return out;
}

Bytes Pad32(const Bytes& v) {
  Bytes out(32 - std::min<size_t>(v.size(), 32), 0);
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

// Every key file of valid_keys/ (made by its make_keys.sh with the openssl
// command: RSA moduli of 512 to 4096 bits, whole bytes and not, exponents
// 3, 65537 and 2^32 + 1; P-256 keys), keys made here, and keys at the edge
// of each range: OpenSSL's key check takes them, and so does the parser,
// with OpenSSL's values.
TEST_F(DerKeyTest, EveryKeyOpenSslMakesIsTaken) {
  std::vector<std::pair<std::string, Bytes>> keys;
  for (const auto& f : std::filesystem::directory_iterator(VALID_KEYS_DIR)) {
    if (f.path().extension() == ".der") keys.emplace_back(f.path().filename().string(), ReadFile(f.path()));
  }
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(keys.size(), 16u);
  for (int i = 0; i < 8; ++i) {
    EVP_PKEY* k = i < 4 ? pk::GenRsa(1024 + 8 * static_cast<unsigned>(i)) : pk::GenP256();
    keys.emplace_back("made here " + std::to_string(i), pk::Pkcs8(k));
    EVP_PKEY_free(k);
  }
  // P-256 private keys 1 and n - 1 (public points G and -G).
  EVP_PKEY* one = P256KeyOf({1});
  keys.emplace_back("P-256 private key 1", pk::Pkcs8(one));
  EVP_PKEY_free(one);
  const Bytes order = Hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  EVP_PKEY* last = P256KeyOf(BnOp(order, -1));
  keys.emplace_back("P-256 private key n - 1", pk::Pkcs8(last));
  EVP_PKEY_free(last);
  for (const auto& [name, der] : keys) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(OpenSslAccepts(der));
    sekra_der_key_t parsed;
    ASSERT_EQ(Parse(der, &parsed), 0);
    const unsigned char* p = der.data();
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(key, nullptr);
    if (parsed.kind == 0) {
      EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
      // A field other than n, p and q keeps leading zero octets up to its
      // bound's length.
      for (size_t i = 0; i < 8; ++i) {
        Bytes value = Slice(parsed.slice[i]);
        const auto first = std::find_if(value.begin(), value.end(), [](uint8_t b) { return b != 0; });
        value.erase(value.begin(), first);
        EXPECT_EQ(value, pk::Param(key, kRsaFields[i])) << kRsaNames[i];
      }
    } else {
      const Bytes pub = pk::EcPub(key);
      EXPECT_EQ(Slice(parsed.slice[0]), pk::Param(key, "priv", 32));
      EXPECT_EQ(Slice(parsed.slice[1]), Bytes(pub.begin() + 1, pub.begin() + 33));
      EXPECT_EQ(Slice(parsed.slice[2]), Bytes(pub.begin() + 33, pub.end()));
    }
    EVP_PKEY_free(key);
  }
}

// Values no key has, each in a key otherwise as OpenSSL made it: refused
// with the parser's code for a malformed key (0x15), as OpenSSL's key
// check refuses them (where it reads them at all). The values at the edge
// of each range load.
TEST_F(DerKeyTest, ValuesNoKeyHasAreRefused) {
  EVP_PKEY* rsa = pk::GenRsa(1024);
  std::vector<Bytes> m(8);
  for (size_t i = 0; i < 8; ++i) m[i] = pk::Param(rsa, kRsaFields[i]);
  EVP_PKEY_free(rsa);
  const Bytes& n = m[0];
  // The key with field i replaced by the value v.
  auto rsa_with = [&](size_t i, const Bytes& v) {
    std::vector<Bytes> e(8);
    for (size_t k = 0; k < 8; ++k) e[k] = Tlv(2, Positive(k == i ? v : m[k]));
    return RsaPkcs8(e);
  };
  EVP_PKEY* ec = pk::GenP256();
  const Bytes d = pk::Param(ec, "priv", 32), pub = pk::EcPub(ec);
  EVP_PKEY_free(ec);
  const Bytes v1 = Tlv(2, {1});
  auto ec_with = [&](const Bytes& priv, const Bytes& point) { return EcPkcs8(v1, priv, Cat({{0}, point})); };
  const Bytes x(pub.begin() + 1, pub.begin() + 33), y(pub.begin() + 33, pub.end());
  const Bytes order = Hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  const Bytes prime = Hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
  // A point whose x is below 2^256 - p, so that x + p still fits the 32
  // octets of a coordinate: the point written with x + p is the same point
  // modulo p, but not a coordinate a point has.
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  EC_POINT* low = EC_POINT_new(group);
  BIGNUM* bx = BN_new();
  for (BN_ULONG i = 0; EC_POINT_set_compressed_coordinates(group, low, bx, 0, nullptr) != 1; ++i) BN_set_word(bx, i);
  Bytes low_pub(65);
  EC_POINT_point2oct(group, low, POINT_CONVERSION_UNCOMPRESSED, low_pub.data(), low_pub.size(), nullptr);
  BN_free(bx);
  EC_POINT_free(low);
  EC_GROUP_free(group);
  const Bytes low_x(low_pub.begin() + 1, low_pub.begin() + 33), low_y(low_pub.begin() + 33, low_pub.end());
  struct value_case {
    const char* what;
    Bytes der;
    int32_t code;
  };
  const value_case cases[] = {
      {"RSA: an even modulus", rsa_with(0, BnOp(n, -1)), 0x15},
      {"RSA: public exponent 1", rsa_with(1, {1}), 0x15},
      {"RSA: public exponent 2", rsa_with(1, {2}), 0x15},
      {"RSA: public exponent 65536", rsa_with(1, {1, 0, 0}), 0x15},
      {"RSA: public exponent 65538", rsa_with(1, {1, 0, 2}), 0x15},
      {"RSA: an even public exponent as long as n", rsa_with(1, BnOp(n, -1, {}, 0)), 0x15},
      {"RSA: private exponent n", rsa_with(2, n), 0x15},
      {"RSA: private exponent n + 2", rsa_with(2, BnOp(n, 2)), 0x15},
      {"RSA: public exponent 3", rsa_with(1, {3}), 0},
      {"RSA: private exponent n - 1", rsa_with(2, BnOp(n, -1)), 0},
      {"RSA: private exponent 1", rsa_with(2, {1}), 0},
      {"P-256: private key 0", ec_with(Bytes(32, 0), pub), 0x15},
      {"P-256: private key n", ec_with(order, pub), 0x15},
      {"P-256: private key n + 1", ec_with(BnOp(order, 1), pub), 0x15},
      {"P-256: private key 2^256 - 1", ec_with(Bytes(32, 0xFF), pub), 0x15},
      {"P-256: a point off the curve", ec_with(d, Cat({{4}, x, BnOp(y, y.back() == 0xFF ? -1 : 1)})), 0x15},
      {"P-256: the point (0, 0)", ec_with(d, Cat({{4}, Bytes(64, 0)})), 0x15},
      {"P-256: a point's x written as x + p", ec_with(d, Cat({{4}, Pad32(BnOp(low_x, 0, prime, 1)), low_y})), 0x15},
      {"P-256: the point at infinity (00 00)", EcPkcs8(v1, d, {0, 0}), 0x15},
      {"P-256: a point of the curve", ec_with(d, low_pub), 0},
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(c.what);
    sekra_der_key_t parsed;
    EXPECT_EQ(Parse(c.der, &parsed), c.code);
    if (c.code != 0) {
      EXPECT_FALSE(OpenSslAccepts(c.der));
    }
  }
}

}  // namespace

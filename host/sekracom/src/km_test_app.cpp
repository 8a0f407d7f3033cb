#include "km_test_app.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The app's own key blob: "DKMK", format 0, private key DER length at +8, the
// app's algorithm at +12, the characteristic fields the normal world reads,
// and the private key DER from +400 on, masked with a fixed pattern so that a
// test can tell the key's own bytes from the blob. This is a test fixture,
// not a keystore: the mask is no protection.

namespace hostsub::sekracom {
namespace {

constexpr uint32_t kMagic = 0x4B4D4B44u;
constexpr uint32_t kKeyOffset = 400;

// Tag numbers and codes of the keymaster protocol, as this app needs them.
constexpr uint32_t kTagPurpose = 0x20000001u, kTagAlgorithm = 0x10000002u,
                   kTagKeySize = 0x30000003u, kTagDigest = 0x20000005u, kTagPadding = 0x20000006u,
                   kTagEcCurve = 0x1000000au, kTagRsaExponent = 0x500000c8u,
                   kTagNoAuth = 0x700001f7u, kTagOrigin = 0x100002beu, kTagCreation = 0x600002bdu,
                   kTagRootOfTrust = 0x900002c0u;
constexpr int32_t kErrUnsupportedAlgorithm = -4, kErrUnsupportedKeySize = -6,
                  kErrInvalidOperationHandle = -28, kErrVerificationFailed = -30,
                  kErrInvalidKeyBlob = -33, kErrInvalidArgument = -38, kErrUnimplemented = -100;

uint32_t R32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t R64(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}
void W32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void W64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "test keymaster app: %s\n", what);
  std::abort();
}

// A view of the request with checked reads: the module under test must never
// name bytes outside what it sent.
struct Req {
  const uint8_t* p;
  uint32_t len;
  uint32_t U32(uint32_t off) const {
    if (uint64_t{off} + 4 > len) Fault("request word outside the request");
    return R32(p + off);
  }
  std::vector<uint8_t> Bytes(uint32_t off, uint32_t n) const {
    if (n == 0) return {};
    if (uint64_t{off} + n > len) Fault("request part outside the request");
    return std::vector<uint8_t>(p + off, p + off + n);
  }
};

struct Param {
  uint32_t tag = 0;
  uint64_t value = 0;
  std::vector<uint8_t> bytes;
};

std::vector<Param> ParseParams(const Req& r, uint32_t off, uint32_t count) {
  std::vector<Param> out;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t rec = off + 12 * i;
    Param p;
    p.tag = r.U32(rec);
    const uint32_t type = p.tag >> 28;
    if (type == 8 || type == 9) {
      p.bytes = r.Bytes(off + r.U32(rec + 4), r.U32(rec + 8));
    } else {
      p.value = r.U32(rec + 4) | (uint64_t{r.U32(rec + 8)} << 32);
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<uint64_t> Values(const std::vector<Param>& ps, uint32_t tag) {
  std::vector<uint64_t> v;
  for (const auto& p : ps)
    if (p.tag == tag) v.push_back(p.value);
  return v;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

const char* CurveName(uint32_t bits) {
  switch (bits) {
    case 224:
      return "P-224";
    case 256:
      return "P-256";
    case 384:
      return "P-384";
    case 521:
      return "P-521";
    default:
      return nullptr;
  }
}

int CurveNid(uint32_t bits) {
  switch (bits) {
    case 224:
      return NID_secp224r1;
    case 256:
      return NID_X9_62_prime256v1;
    case 384:
      return NID_secp384r1;
    case 521:
      return NID_secp521r1;
    default:
      return NID_undef;
  }
}

const EVP_MD* Digest(uint64_t d) {
  switch (d) {
    case 2:
      return EVP_sha1();
    case 3:
      return EVP_sha224();
    case 4:
      return EVP_sha256();
    case 5:
      return EVP_sha384();
    case 6:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

void Mask(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] ^= static_cast<uint8_t>(0x5c + 7 * i);
}

uint32_t KeyBits(EVP_PKEY* k) { return static_cast<uint32_t>(EVP_PKEY_get_bits(k)); }

// Builds a key blob with the characteristics of `params` for `key`.
std::vector<uint8_t> MakeBlob(EVP_PKEY* key, uint32_t alg, const std::vector<Param>& params,
                              uint32_t origin, uint64_t active_ms) {
  unsigned char* der = nullptr;
  const int der_len = i2d_PrivateKey(key, &der);
  if (der_len <= 0) Fault("i2d_PrivateKey");
  std::vector<uint8_t> b(kKeyOffset + static_cast<uint32_t>(der_len), 0);
  W32(&b[0], kMagic);
  W32(&b[8], static_cast<uint32_t>(der_len));
  W32(&b[12], alg);
  std::memcpy(&b[kKeyOffset], der, static_cast<size_t>(der_len));
  Mask(&b[kKeyOffset], static_cast<size_t>(der_len));
  OPENSSL_clear_free(der, static_cast<size_t>(der_len));

  uint32_t hw = 0, sw = 0;
  const auto purposes = Values(params, kTagPurpose);
  for (size_t i = 0; i < purposes.size() && i < 5; ++i, ++hw)
    W32(&b[28 + 4 * i], uint32_t(purposes[i]));
  W32(&b[48], static_cast<uint32_t>(std::min<size_t>(purposes.size(), 5)));
  b[52] = 1, W32(&b[53], alg), ++hw;
  b[57] = 1, W32(&b[58], KeyBits(key)), ++hw;
  const auto digests = Values(params, kTagDigest);
  for (size_t i = 0; i < digests.size() && i < 8; ++i, ++hw)
    W32(&b[86 + 4 * i], uint32_t(digests[i]));
  W32(&b[118], static_cast<uint32_t>(std::min<size_t>(digests.size(), 8)));
  const auto paddings = Values(params, kTagPadding);
  for (size_t i = 0; i < paddings.size() && i < 8; ++i, ++hw)
    W32(&b[122 + 4 * i], uint32_t(paddings[i]));
  W32(&b[154], static_cast<uint32_t>(std::min<size_t>(paddings.size(), 8)));
  if (alg == 3) {
    const uint32_t bits = KeyBits(key);
    b[164] = 1, W32(&b[165], bits == 224 ? 0 : bits == 256 ? 1 : bits == 384 ? 2 : 3), ++hw;
  } else {
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key, "e", &e);
    b[169] = 1, W64(&b[170], BN_get_word(e)), ++hw;
    BN_free(e);
  }
  if (!Values(params, kTagNoAuth).empty()) b[239] = 1, ++hw;
  b[252] = 1, W32(&b[253], origin), ++hw;
  W32(&b[24], hw);
  if (active_ms) b[277] = 1, W64(&b[278], active_ms), ++sw;
  b[310] = 1, W64(&b[311], 1700000000000ull), ++sw;
  W32(&b[273], sw);
  return b;
}

// The key inside one of this app's blobs, or null.
Pkey OpenBlob(const std::vector<uint8_t>& b, uint32_t* alg) {
  if (b.size() < kKeyOffset || R32(&b[0]) != kMagic) return nullptr;
  const uint32_t len = R32(&b[8]);
  if (uint64_t{kKeyOffset} + len != b.size()) return nullptr;
  std::vector<uint8_t> der(b.begin() + kKeyOffset, b.end());
  Mask(der.data(), der.size());
  const unsigned char* p = der.data();
  Pkey k(d2i_AutoPrivateKey(nullptr, &p, len));
  OPENSSL_cleanse(der.data(), der.size());
  *alg = R32(&b[12]);
  return k;
}

void PutBig(const BIGNUM* bn, uint8_t* out, uint32_t width) {
  if (BN_bn2binpad(bn, out, static_cast<int>(width)) < 0) Fault("BN_bn2binpad");
}

// Packs a list in the app's reply form for the old set: records, then data.
uint32_t PackList(const std::vector<Param>& ps, uint8_t* out, uint32_t room) {
  uint32_t data = 12 * static_cast<uint32_t>(ps.size());
  uint32_t total = data;
  for (const auto& p : ps) total += static_cast<uint32_t>(p.bytes.size());
  if (total > room) Fault("reply room too small for a list");
  for (size_t i = 0; i < ps.size(); ++i) {
    uint8_t* rec = out + 12 * i;
    W32(rec, ps[i].tag);
    const uint32_t type = ps[i].tag >> 28;
    if (type == 8 || type == 9) {
      W32(rec + 4, data), W32(rec + 8, static_cast<uint32_t>(ps[i].bytes.size()));
      std::memcpy(out + data, ps[i].bytes.data(), ps[i].bytes.size());
      data += static_cast<uint32_t>(ps[i].bytes.size());
    } else {
      W32(rec + 4, uint32_t(ps[i].value)), W32(rec + 8, uint32_t(ps[i].value >> 32));
    }
  }
  return 12 * static_cast<uint32_t>(ps.size());
}

// The characteristic lists of an app blob for the old set.
void OldLists(const std::vector<uint8_t>& b, std::vector<Param>* hw, std::vector<Param>* sw) {
  for (uint32_t i = 0; i < R32(&b[48]) && i < 5; ++i)
    hw->push_back({kTagPurpose, R32(&b[28 + 4 * i]), {}});
  hw->push_back({kTagAlgorithm, R32(&b[53]), {}});
  hw->push_back({kTagKeySize, R32(&b[58]), {}});
  for (uint32_t i = 0; i < R32(&b[118]) && i < 8; ++i)
    hw->push_back({kTagDigest, R32(&b[86 + 4 * i]), {}});
  hw->push_back({kTagOrigin, R32(&b[253]), {}});
  sw->push_back({kTagCreation, R64(&b[311]), {}});
  sw->push_back({kTagRootOfTrust, 0, {'r', 'o', 'o', 't'}});
}

// Writes a reply of generated/imported key: blob, and for the old set its lists.
void KeyReply(bool old_set, const std::vector<uint8_t>& blob, uint8_t* rsp, uint32_t room) {
  uint32_t at = 32;
  if (at + blob.size() > room) Fault("reply room too small for a key blob");
  W32(rsp + 8, at), W32(rsp + 12, static_cast<uint32_t>(blob.size()));
  std::memcpy(rsp + at, blob.data(), blob.size());
  at += static_cast<uint32_t>(blob.size());
  if (!old_set) return;
  std::vector<Param> hw, sw;
  OldLists(blob, &hw, &sw);
  W32(rsp + 16, at), W32(rsp + 20, PackList(hw, rsp + at, room - at));
  at += 512;
  W32(rsp + 24, at), W32(rsp + 28, PackList(sw, rsp + at, room - at));
}

}  // namespace

struct TestKeymasterApp::Operation {
  Pkey key;
  uint32_t alg = 0;
  uint32_t purpose = 0;
  uint64_t digest = 0;
  std::vector<uint8_t> data;
};

TestKeymasterApp::TestKeymasterApp() = default;
TestKeymasterApp::~TestKeymasterApp() = default;

void TestKeymasterApp::Handle(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  if (req_len < 4 || room < 8) Fault("request or reply room too short");
  const uint32_t cmd = R32(req);
  // Every reply starts with the status word; the handlers set it otherwise.
  W32(rsp, 0);
  switch (cmd) {
    case 0x200:
      return GetVersion(rsp, room);
    case 0x207:
      if (Req{req, req_len}.U32(0) != 0x207 || req_len != 24) Fault("set-version record");
      W32(rsp, static_cast<uint32_t>(set_status_));
      return;
    case 0x101:
    case 0x102:
    case 0x103:
    case 0x104:
    case 0x105:
    case 0x106:
      return Capabilities(cmd, req, rsp, room);
    case 0x108:
      return Generate(req, req_len, rsp, room);
    case 0x109:
      return Characteristics(req, req_len, rsp, room);
    case 0x10b:
      return Import(req, req_len, rsp, room);
    case 0x10c:
      return Export(req, req_len, rsp, room);
    case 0x10d:
    case 0x10e:
    case 0x116:
      return;
    case 0x10f:
      return Begin(req, req_len, rsp, room);
    case 0x111:
      return Update(req, req_len, rsp, room);
    case 0x112:
      return Finish(req, req_len, rsp, room);
    case 0x113: {
      const Req r{req, req_len};
      const uint64_t h = r.U32(4) | (uint64_t{r.U32(8)} << 32);
      if (ops_.erase(h) == 0) W32(rsp, static_cast<uint32_t>(kErrInvalidOperationHandle));
      return;
    }
    case 0x114:
      return Upgrade(req, req_len, rsp, room);
    case 0x115:
      return Attest(req, req_len, rsp, room);
    default:
      W32(rsp, static_cast<uint32_t>(kErrUnimplemented));
  }
}

void TestKeymasterApp::GetVersion(uint8_t* rsp, uint32_t room) {
  if (room < 20) Fault("get-version reply room");
  W32(rsp, static_cast<uint32_t>(get_status_));
  W32(rsp + 4, version_.api_major);
  W32(rsp + 8, version_.api_minor);
  W32(rsp + 12, version_.major);
  W32(rsp + 16, version_.minor);
}

void TestKeymasterApp::Capabilities(uint32_t cmd, const uint8_t* req, uint8_t* rsp, uint32_t) {
  std::vector<uint32_t> v;
  const uint32_t alg = cmd == 0x101 ? 0 : R32(req + 4);
  switch (cmd) {
    case 0x101:
      v = {1, 3};
      break;
    case 0x102:
      v = {};
      break;
    case 0x103:
      v = alg == 1 ? std::vector<uint32_t>{1, 5} : std::vector<uint32_t>{};
      break;
    case 0x104:
      v = {0, 2, 3, 4, 5, 6};
      break;
    case 0x105:
      v = {1};
      break;
    case 0x106:
      v = {0};
      break;
  }
  if (alg != 0 && alg != 1 && alg != 3) {
    W32(rsp, static_cast<uint32_t>(kErrUnsupportedAlgorithm));
    return;
  }
  W32(rsp + 4, static_cast<uint32_t>(4 * v.size()));
  for (size_t i = 0; i < v.size(); ++i) W32(rsp + 8 + 4 * i, v[i]);
}

void TestKeymasterApp::Generate(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  const auto params = ParseParams(r, r.U32(4), r.U32(8));
  const auto alg = Values(params, kTagAlgorithm);
  const auto size = Values(params, kTagKeySize);
  Pkey key;
  if (alg.size() == 1 && alg[0] == 3) {
    uint32_t bits = size.empty() ? 0 : static_cast<uint32_t>(size[0]);
    const auto curve = Values(params, kTagEcCurve);
    if (bits == 0 && !curve.empty())
      bits = curve[0] == 0 ? 224 : curve[0] == 1 ? 256 : curve[0] == 2 ? 384 : 521;
    const char* name = CurveName(bits);
    if (!name) return W32(rsp, static_cast<uint32_t>(kErrUnsupportedKeySize));
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", name));
  } else if (alg.size() == 1 && alg[0] == 1) {
    const size_t bits = size.empty() ? 2048 : size[0];
    if (bits < 512 || bits > 4096) return W32(rsp, static_cast<uint32_t>(kErrUnsupportedKeySize));
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits));
  } else {
    return W32(rsp, static_cast<uint32_t>(kErrUnsupportedAlgorithm));
  }
  if (!key) Fault("key generation");
  KeyReply(OldSet(), MakeBlob(key.get(), static_cast<uint32_t>(alg[0]), params, 0, active_ms_), rsp,
           room);
}

void TestKeymasterApp::Import(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  const auto params = ParseParams(r, r.U32(8), r.U32(12));
  const auto alg = Values(params, kTagAlgorithm);
  if (alg.empty()) return W32(rsp, static_cast<uint32_t>(kErrInvalidArgument));
  const uint32_t data_off = r.U32(16), data_len = r.U32(20);
  Pkey key;
  if (alg[0] == 3) {
    // Raw record: bits, then (offset, length) of d, x and y from its start.
    const Req rec{req + data_off, data_len};
    if (uint64_t{data_off} + data_len > req_len) Fault("EC import record outside the request");
    const uint32_t bits = rec.U32(0);
    const auto d = rec.Bytes(rec.U32(4), rec.U32(8));
    const auto x = rec.Bytes(rec.U32(12), rec.U32(16));
    const auto y = rec.Bytes(rec.U32(20), rec.U32(24));
    if (CurveNid(bits) == NID_undef || d.empty())
      return W32(rsp, static_cast<uint32_t>(kErrUnsupportedKeySize));
    EC_KEY* ec = EC_KEY_new_by_curve_name(CurveNid(bits));
    BIGNUM* bd = BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
    BIGNUM* bx = BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr);
    BIGNUM* by = BN_bin2bn(y.data(), static_cast<int>(y.size()), nullptr);
    const EC_GROUP* g = EC_KEY_get0_group(ec);
    EC_POINT* pub = EC_POINT_new(g);
    bool ok = EC_POINT_mul(g, pub, bd, nullptr, nullptr, nullptr) == 1 &&
              EC_KEY_set_private_key(ec, bd) == 1 && EC_KEY_set_public_key(ec, pub) == 1;
    // The public half must be the one that belongs to d.
    BIGNUM* cx = BN_new();
    BIGNUM* cy = BN_new();
    ok = ok && EC_POINT_get_affine_coordinates(g, pub, cx, cy, nullptr) == 1 &&
         BN_cmp(cx, bx) == 0 && BN_cmp(cy, by) == 0;
    BN_free(cx), BN_free(cy), BN_clear_free(bd), BN_free(bx), BN_free(by);
    EC_POINT_free(pub);
    if (ok) {
      key.reset(EVP_PKEY_new());
      EVP_PKEY_set1_EC_KEY(key.get(), ec);
    }
    EC_KEY_free(ec);
    if (!ok) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  } else if (alg[0] == 1) {
    const auto der = r.Bytes(data_off, data_len);
    const unsigned char* p = der.data();
    key.reset(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
      return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  } else {
    return W32(rsp, static_cast<uint32_t>(kErrUnsupportedAlgorithm));
  }
  KeyReply(OldSet(), MakeBlob(key.get(), static_cast<uint32_t>(alg[0]), params, 2, active_ms_), rsp,
           room);
}

void TestKeymasterApp::Characteristics(const uint8_t* req, uint32_t req_len, uint8_t* rsp,
                                       uint32_t room) {
  const Req r{req, req_len};
  const auto blob = r.Bytes(r.U32(4), r.U32(8));
  uint32_t alg = 0;
  if (!OpenBlob(blob, &alg)) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  if (!OldSet()) {
    if (32 + blob.size() > room) Fault("reply room");
    W32(rsp + 8, 32), W32(rsp + 12, static_cast<uint32_t>(blob.size()));
    std::memcpy(rsp + 32, blob.data(), blob.size());
    return;
  }
  std::vector<Param> hw, sw;
  OldLists(blob, &hw, &sw);
  W32(rsp + 8, 32), W32(rsp + 12, PackList(hw, rsp + 32, room - 32));
  W32(rsp + 16, 1024), W32(rsp + 20, PackList(sw, rsp + 1024, room - 1024));
}

void TestKeymasterApp::Export(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  uint32_t alg = 0;
  Pkey key = OpenBlob(r.Bytes(r.U32(4), r.U32(8)), &alg);
  if (!key) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  const uint32_t km = R32(rsp + 12), km_room = R32(rsp + 16);
  if (km != 20 || uint64_t{km} + km_room > room) Fault("export reply pre-fill");
  uint8_t* out = rsp + km;
  W32(rsp + 8, alg);
  if (alg == 1) {
    BIGNUM *n = nullptr, *e = nullptr;
    EVP_PKEY_get_bn_param(key.get(), "n", &n);
    EVP_PKEY_get_bn_param(key.get(), "e", &e);
    const uint32_t nl = static_cast<uint32_t>(BN_num_bytes(n)),
                   el = static_cast<uint32_t>(BN_num_bytes(e));
    if (16 + nl + el > km_room) Fault("export room");
    W32(out, 16), W32(out + 4, nl), W32(out + 8, 16 + nl), W32(out + 12, el);
    PutBig(n, out + 16, nl), PutBig(e, out + 16 + nl, el);
    W32(rsp + 16, 16 + nl + el);
    BN_free(n), BN_free(e);
  } else {
    BIGNUM *x = nullptr, *y = nullptr;
    EVP_PKEY_get_bn_param(key.get(), "qx", &x);
    EVP_PKEY_get_bn_param(key.get(), "qy", &y);
    const uint32_t w = (KeyBits(key.get()) + 7) / 8;
    if (28 + 2 * w > km_room) Fault("export room");
    W32(out, KeyBits(key.get()));
    W32(out + 12, 28), W32(out + 16, w), W32(out + 20, 28 + w), W32(out + 24, w);
    PutBig(x, out + 28, w), PutBig(y, out + 28 + w, w);
    W32(rsp + 16, 28 + 2 * w);
    BN_free(x), BN_free(y);
  }
}

void TestKeymasterApp::Begin(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t) {
  const Req r{req, req_len};
  auto op = std::make_unique<Operation>();
  op->purpose = r.U32(4);
  op->key = OpenBlob(r.Bytes(r.U32(8), r.U32(12)), &op->alg);
  if (!op->key) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  const auto params = ParseParams(r, r.U32(16), r.U32(20));
  const auto digest = Values(params, kTagDigest);
  op->digest = digest.empty() ? 0 : digest[0];
  if (op->purpose != 2 && op->purpose != 3)
    return W32(rsp, static_cast<uint32_t>(kErrUnimplemented));
  const uint64_t h = next_handle_++;
  const uint32_t alg = op->alg;
  ops_[h] = std::move(op);
  if (OldSet()) {
    W32(rsp + 16, uint32_t(h)), W32(rsp + 20, uint32_t(h >> 32)), W32(rsp + 24, alg);
  } else {
    W64(rsp + 8, h), W32(rsp + 16, alg);
  }
}

void TestKeymasterApp::Update(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t) {
  const Req r{req, req_len};
  const uint64_t h = r.U32(4) | (uint64_t{r.U32(8)} << 32);
  auto it = ops_.find(h);
  if (it == ops_.end()) return W32(rsp, static_cast<uint32_t>(kErrInvalidOperationHandle));
  const auto in = r.Bytes(r.U32(20), r.U32(24));
  it->second->data.insert(it->second->data.end(), in.begin(), in.end());
  W32(rsp + 12, 0);
  W32(rsp + 16, static_cast<uint32_t>(in.size()));
}

void TestKeymasterApp::Finish(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  const uint64_t h = r.U32(4) | (uint64_t{r.U32(8)} << 32);
  auto it = ops_.find(h);
  if (it == ops_.end()) return W32(rsp, static_cast<uint32_t>(kErrInvalidOperationHandle));
  std::unique_ptr<Operation> op = std::move(it->second);
  ops_.erase(it);
  std::vector<uint8_t> sig;
  if (OldSet()) {
    sig = r.Bytes(r.U32(20), r.U32(24));
  } else {
    const auto in = r.Bytes(r.U32(20), r.U32(24));
    op->data.insert(op->data.end(), in.begin(), in.end());
    sig = r.Bytes(r.U32(28), r.U32(32));
  }
  const EVP_MD* md = Digest(op->digest);
  std::vector<uint8_t> msg = op->data;
  if (md) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int dl = 0;
    EVP_Digest(op->data.data(), op->data.size(), d, &dl, md, nullptr);
    msg.assign(d, d + dl);
  }
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(op->key.get(), nullptr);
  const bool rsa = op->alg == 1;
  auto setup = [&](int init) {
    if (init != 1) Fault("EVP_PKEY init");
    if (rsa) {
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
      if (md) EVP_PKEY_CTX_set_signature_md(ctx, md);
    }
  };
  if (op->purpose == 2) {
    setup(EVP_PKEY_sign_init(ctx));
    size_t n = 0;
    EVP_PKEY_sign(ctx, nullptr, &n, msg.data(), msg.size());
    std::vector<uint8_t> der(n);
    if (EVP_PKEY_sign(ctx, der.data(), &n, msg.data(), msg.size()) != 1) Fault("EVP_PKEY_sign");
    der.resize(n);
    std::vector<uint8_t> out = der;
    if (!rsa) {
      // The app answers raw r || s, each the width of the field.
      const unsigned char* p = der.data();
      ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
      const uint32_t w = (KeyBits(op->key.get()) + 7) / 8;
      out.assign(size_t{2} * w, 0);
      PutBig(ECDSA_SIG_get0_r(s), out.data(), w);
      PutBig(ECDSA_SIG_get0_s(s), out.data() + w, w);
      ECDSA_SIG_free(s);
    }
    const uint32_t at = R32(rsp + 8), out_room = R32(rsp + 12);
    if (at != 16 || out.size() > out_room || uint64_t{at} + out_room > room)
      Fault("finish reply pre-fill");
    std::memcpy(rsp + at, out.data(), out.size());
    W32(rsp + 12, static_cast<uint32_t>(out.size()));
  } else {
    setup(EVP_PKEY_verify_init(ctx));
    std::vector<uint8_t> der = sig;
    if (!rsa) {
      // EC signatures arrive as the raw record: (offset, length) of r and s.
      const Req rec{sig.data(), static_cast<uint32_t>(sig.size())};
      const auto rr = rec.Bytes(rec.U32(0), rec.U32(4));
      const auto ss = rec.Bytes(rec.U32(8), rec.U32(12));
      ECDSA_SIG* s = ECDSA_SIG_new();
      ECDSA_SIG_set0(s, BN_bin2bn(rr.data(), static_cast<int>(rr.size()), nullptr),
                     BN_bin2bn(ss.data(), static_cast<int>(ss.size()), nullptr));
      unsigned char* p = nullptr;
      const int n = i2d_ECDSA_SIG(s, &p);
      der.assign(p, p + n);
      OPENSSL_free(p);
      ECDSA_SIG_free(s);
    }
    if (EVP_PKEY_verify(ctx, der.data(), der.size(), msg.data(), msg.size()) != 1)
      W32(rsp, static_cast<uint32_t>(kErrVerificationFailed));
    W32(rsp + 12, 0);
  }
  EVP_PKEY_CTX_free(ctx);
}

void TestKeymasterApp::Attest(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  uint32_t alg = 0;
  Pkey key = OpenBlob(r.Bytes(r.U32(4), r.U32(8)), &alg);
  if (!key) return W32(rsp, static_cast<uint32_t>(kErrInvalidKeyBlob));
  // Certificate 0: the key's SubjectPublicKeyInfo; certificate 1: both date
  // blocks as received, so that a test can read them back.
  unsigned char* spki = nullptr;
  const int spki_len = i2d_PUBKEY(key.get(), &spki);
  const auto dates = r.Bytes(20, 72);
  const uint32_t table = 24, data = 16;
  if (table + data + static_cast<uint32_t>(spki_len) + 72 > room) Fault("attest room");
  uint8_t* t = rsp + table;
  W32(t, data), W32(t + 4, static_cast<uint32_t>(spki_len));
  W32(t + 8, data + static_cast<uint32_t>(spki_len)), W32(t + 12, 72);
  std::memcpy(t + data, spki, static_cast<size_t>(spki_len));
  std::memcpy(t + data + spki_len, dates.data(), dates.size());
  OPENSSL_free(spki);
  W32(rsp + 8, table), W32(rsp + 16, 2);
}

void TestKeymasterApp::Upgrade(const uint8_t* req, uint32_t req_len, uint8_t* rsp, uint32_t room) {
  const Req r{req, req_len};
  const auto blob = r.Bytes(r.U32(4), r.U32(8));
  if (32 + blob.size() > room) Fault("upgrade room");
  W32(rsp + 8, 32), W32(rsp + 12, static_cast<uint32_t>(blob.size()));
  std::memcpy(rsp + 32, blob.data(), blob.size());
}

}  // namespace hostsub::sekracom

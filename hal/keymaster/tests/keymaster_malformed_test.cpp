// Malformed answers of the secure app: every offset, length and count that
// an answer names is checked against the shared buffer. Each row corrupts one
// field of one reply; AddressSanitizer watches for any read or write outside
// the 40960-byte buffer, which the channel substitute allocates exactly.
#include "keymaster_fixture.h"

namespace kmtest {
namespace {

enum class Op {
  kGenerate,
  kCharacteristics,
  kExport,
  kUpdate,
  kFinish,
  kAttest,
  kBegin,
  kCapability,
  kUpgrade
};

using Mutate = std::function<void(uint8_t* rsp, uint32_t room)>;

struct Row {
  const char* what;
  bool old_set;
  Op op;
  uint32_t cmd;  // the reply that the row corrupts
  bool rsa;
  Mutate mutate;
  keymaster_error_t expected;
};

constexpr auto kBad = static_cast<keymaster_error_t>(-1000);
constexpr auto kBadBlob = KM_ERROR_INVALID_KEY_BLOB;

// Field setters on the reply (`at` from the reply start).
Mutate Word(uint32_t at, uint32_t v) {
  return [=](uint8_t* rsp, uint32_t) { Put32(rsp + at, v); };
}
Mutate RoomWord(uint32_t at, uint32_t minus) {
  return [=](uint8_t* rsp, uint32_t room) { Put32(rsp + at, room - minus); };
}
// A word inside the key blob of a new-set generate reply.
Mutate BlobWord(uint32_t at, uint32_t v) {
  return [=](uint8_t* rsp, uint32_t) { Put32(rsp + Get32(rsp + 8) + at, v); };
}
// A word inside the key material record of an export reply.
Mutate MaterialWord(uint32_t at, uint32_t v) {
  return [=](uint8_t* rsp, uint32_t) { Put32(rsp + Get32(rsp + 12) + at, v); };
}
// A word of certificate entry `i` of an attest reply.
Mutate CertWord(uint32_t i, uint32_t at, uint32_t v) {
  return [=](uint8_t* rsp, uint32_t) { Put32(rsp + Get32(rsp + 8) + 8 * i + at, v); };
}
// A word of record `i` in the list that the old reply names at `field`.
Mutate ListRecordWord(uint32_t field, uint32_t i, uint32_t at, uint32_t v) {
  return [=](uint8_t* rsp, uint32_t) { Put32(rsp + Get32(rsp + field) + 12 * i + at, v); };
}
// The raw EC signature of a finish reply replaced by `rs` (r then s).
Mutate Signature(const std::vector<uint8_t>& rs) {
  return [=](uint8_t* rsp, uint32_t) {
    Put32(rsp + 12, static_cast<uint32_t>(rs.size()));
    std::memcpy(rsp + Get32(rsp + 8), rs.data(), rs.size());
  };
}
// P-256 signatures with r and s as given (32 bytes each).
std::vector<uint8_t> P256(const std::vector<uint8_t>& r, const std::vector<uint8_t>& s) {
  std::vector<uint8_t> rs(r);
  rs.insert(rs.end(), s.begin(), s.end());
  return rs;
}
const std::vector<uint8_t> kP256Order = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                         0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
std::vector<uint8_t> P256Word(uint8_t last) {
  std::vector<uint8_t> v(32, 0);
  v[31] = last;
  return v;
}

// A signature of halves `width` bytes wide: r = 2^(8 * width - 8) - 1
// (all ones below a zero top byte), s = 1.
std::vector<uint8_t> WideSignature(size_t width) {
  std::vector<uint8_t> rs(2 * width, 0);
  std::fill(rs.begin() + 1, rs.begin() + static_cast<std::ptrdiff_t>(width), 0xFF);
  rs.back() = 1;
  return rs;
}

Mutate Both(const Mutate& a, const Mutate& b) {
  return [=](uint8_t* rsp, uint32_t room) { a(rsp, room), b(rsp, room); };
}

const Row kRows[] = {
    // Generate: blob span and the counts inside the blob.
    {"blob offset past the buffer", false, Op::kGenerate, 0x108, false, Word(8, 0xFFFFFFF0), kBad},
    {"blob length past the buffer", false, Op::kGenerate, 0x108, false, RoomWord(12, 31), kBad},
    {"blob span wraps", false, Op::kGenerate, 0x108, false,
     Both(Word(8, 0x20), Word(12, 0xFFFFFFF0)), kBad},
    {"hardware count huge", false, Op::kGenerate, 0x108, false, BlobWord(24, 0xFFFFFFFF), kBadBlob},
    {"hardware count below items", false, Op::kGenerate, 0x108, false, BlobWord(24, 1), kBadBlob},
    {"software count huge", false, Op::kGenerate, 0x108, false, BlobWord(273, 200), kBadBlob},
    {"purpose count over capacity", false, Op::kGenerate, 0x108, false, BlobWord(48, 6), kBadBlob},
    {"digest count huge", false, Op::kGenerate, 0x108, false, BlobWord(118, 0x40000000), kBadBlob},
    {"user secure id count over capacity", false, Op::kGenerate, 0x108, false, BlobWord(235, 6),
     kBadBlob},
    // Characteristics read from the app's returned blob.
    {"returned blob past the buffer", false, Op::kCharacteristics, 0x109, false,
     Both(Word(0, 0), Both(Word(8, 0x10), Word(12, 0xFFFF0000))), kBad},
    // Export: key material span and the fields inside it.
    {"key material offset past the buffer", false, Op::kExport, 0x10c, false, Word(12, 0xFFFFFFFF),
     kBad},
    {"key material length past the buffer", false, Op::kExport, 0x10c, false, RoomWord(16, 19),
     kBad},
    {"EC x offset past the material", false, Op::kExport, 0x10c, false, MaterialWord(12, 0xFFFF),
     kBad},
    {"EC y length past the material", false, Op::kExport, 0x10c, false,
     MaterialWord(24, 0x7FFFFFFF), kBad},
    {"EC material shorter than its record", false, Op::kExport, 0x10c, false, Word(16, 27), kBad},
    {"RSA modulus length past the material", false, Op::kExport, 0x10c, true,
     MaterialWord(4, 40000), kBad},
    {"RSA exponent span wraps", false, Op::kExport, 0x10c, true,
     Both(MaterialWord(8, 0xFFFFFFFC), MaterialWord(12, 8)), kBad},
    {"unknown exported algorithm", false, Op::kExport, 0x10c, false, Word(8, 7),
     KM_ERROR_UNSUPPORTED_ALGORITHM},
    // Update and finish outputs.
    {"update output length huge", false, Op::kUpdate, 0x111, false,
     Both(Word(8, 20), Word(12, 0xFFFFFFFF)), kBad},
    {"update output offset past the buffer", false, Op::kUpdate, 0x111, false,
     Both(Word(8, 0xFFFFFF00), Word(12, 4)), kBad},
    {"finish output length past the buffer", false, Op::kFinish, 0x112, false, RoomWord(12, 15),
     kBad},
    {"finish output offset past the buffer", false, Op::kFinish, 0x112, false, Word(8, 0x80000000),
     kBad},
    {"EC signature of odd length", false, Op::kFinish, 0x112, false, Word(12, 63), kBad},
    // EC signatures that sign nothing: r or s outside [1, n-1], or halves
    // of no curve's width.
    {"EC signature r = s = 0 in two bytes", false, Op::kFinish, 0x112, false, Signature({0, 0}), kBad},
    {"EC signature r = 0", false, Op::kFinish, 0x112, false, Signature(P256(P256Word(0), P256Word(1))),
     kBad},
    {"EC signature s = 0", false, Op::kFinish, 0x112, false, Signature(P256(P256Word(7), P256Word(0))),
     kBad},
    {"EC signature s = n", false, Op::kFinish, 0x112, false, Signature(P256(P256Word(1), kP256Order)),
     kBad},
    {"EC signature r all ones", false, Op::kFinish, 0x112, false,
     Signature(P256(std::vector<uint8_t>(32, 0xFF), P256Word(1))), kBad},
    {"EC signature halves of 20 bytes", false, Op::kFinish, 0x112, false,
     Signature(std::vector<uint8_t>(40, 0x11)), kBad},
    // The key's curve (P-256) decides the width: an empty signature, or one
    // of another curve's width, is refused whatever its values.
    {"EC signature empty", false, Op::kFinish, 0x112, false, Word(12, 0), kBad},
    {"EC signature of P-384 width, r = 2^376 - 1", false, Op::kFinish, 0x112, false,
     Signature(WideSignature(48)), kBad},
    {"EC signature of P-224 width", false, Op::kFinish, 0x112, false, Signature(WideSignature(28)),
     kBad},
    {"EC signature of P-521 width", false, Op::kFinish, 0x112, false, Signature(WideSignature(66)),
     kBad},
    // Attestation certificate table.
    {"certificate table past the buffer", false, Op::kAttest, 0x115, false, Word(8, 0xFFFFFFF8),
     kBad},
    {"certificate count huge", false, Op::kAttest, 0x115, false, Word(16, 0x20000000), kBad},
    {"certificate offset past the buffer", false, Op::kAttest, 0x115, false,
     CertWord(1, 0, 0x7FFFFFFF), kBad},
    {"certificate length past the buffer", false, Op::kAttest, 0x115, false, CertWord(0, 4, 40960),
     kBad},
    // Begin nonce, capability list, upgraded blob.
    {"nonce longer than its field", false, Op::kBegin, 0x10f, false, Word(36, 17), kBad},
    {"capability list past the buffer", false, Op::kCapability, 0x104, false, Word(4, 0xFFFFFFF0),
     kBad},
    {"upgraded blob past the buffer", false, Op::kUpgrade, 0x114, false, Word(12, 0x10000), kBad},
    // Old set: lists in the replies.
    {"old: hardware list past the buffer", true, Op::kGenerate, 0x108, false, Word(16, 0xFFFFFFF4),
     kBad},
    {"old: software list length huge", true, Op::kGenerate, 0x108, false, Word(28, 0xFFFFFFF0),
     kBad},
    {"old: list string past the buffer", true, Op::kGenerate, 0x108, false,
     ListRecordWord(24, 1, 4, 0xFFFFFF00), kBad},
    {"old: blob past the buffer", true, Op::kGenerate, 0x108, false, Word(12, 0x7FFFFFFF), kBad},
    {"old: characteristics list past the buffer", true, Op::kCharacteristics, 0x109, false,
     Word(8, 0xFFFFFF00), kBad},
    {"old: out params count huge", true, Op::kBegin, 0x10f, false,
     Both(Word(8, 40), Word(12, 0x20000000)), kBad},
    {"old: out param with invalid tag", true, Op::kBegin, 0x10f, false,
     Both(Word(8, 40), Both(Word(12, 1), Word(40, 0))), static_cast<keymaster_error_t>(-1)},
    {"old: RSA key material of 20 bytes", true, Op::kExport, 0x10c, true, Word(16, 20), kBad},
    {"old: finish output past the buffer", true, Op::kFinish, 0x112, false, Word(12, 0xFFFFFFFF),
     kBad},
    {"old: EC signature r = s = 0 in two bytes", true, Op::kFinish, 0x112, false, Signature({0, 0}), kBad},
    {"old: EC signature empty", true, Op::kFinish, 0x112, false, Word(12, 0), kBad},
    {"old: EC signature of P-384 width, r = 2^376 - 1", true, Op::kFinish, 0x112, false,
     Signature(WideSignature(48)), kBad},
};

class MalformedAnswer : public KeymasterTest {};

TEST_F(MalformedAnswer, TableOfRefusals) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    sim::Reset();
    log_.Start();
    ASSERT_EQ(0, Open(2, row.old_set ? 14 : 15));
    Params gen = row.rsa ? RsaParams(1024) : EcSignParams(256);
    keymaster_key_blob_t key{};
    if (row.op != Op::kGenerate && row.op != Op::kCapability) key = Generate(gen);
    keymaster_operation_handle_t op = 0;
    if (row.op == Op::kUpdate || row.op == Op::kFinish) {
      ASSERT_EQ(KM_ERROR_OK, dev_->begin(dev_, KM_PURPOSE_SIGN, &key, nullptr, nullptr, &op));
      const Bytes m = {1, 2, 3};
      const keymaster_blob_t in = {m.data(), m.size()};
      size_t consumed = 0;
      ASSERT_EQ(KM_ERROR_OK, dev_->update(dev_, op, nullptr, &in, &consumed, nullptr, nullptr));
    }
    Bytes plain(key.key_material, key.key_material + key.key_material_size);
    if (!plain.empty() && row.op == Op::kCharacteristics && !row.old_set) plain[0] ^= 0xff;
    const keymaster_key_blob_t plain_blob = {plain.data(), plain.size()};

    sim::SetReplyHook([&](uint32_t cmd, uint8_t* rsp, uint32_t room) {
      if (cmd == row.cmd) row.mutate(rsp, room);
    });
    keymaster_error_t ret = KM_ERROR_OK;
    keymaster_key_blob_t blob_out{};
    keymaster_blob_t out{};
    keymaster_key_characteristics_t* chars = nullptr;
    keymaster_key_param_set_t out_params{};
    switch (row.op) {
      case Op::kGenerate:
        ret = dev_->generate_key(dev_, gen.Set(), &blob_out, &chars);
        break;
      case Op::kCharacteristics:
        ret = dev_->get_key_characteristics(dev_, &plain_blob, nullptr, nullptr, &chars);
        break;
      case Op::kExport:
        ret = dev_->export_key(dev_, KM_KEY_FORMAT_X509, &key, nullptr, nullptr, &out);
        break;
      case Op::kUpdate: {
        const Bytes m = {4, 5};
        const keymaster_blob_t in = {m.data(), m.size()};
        size_t consumed = 0;
        ret = dev_->update(dev_, op, nullptr, &in, &consumed, &out_params, &out);
        break;
      }
      case Op::kFinish:
        ret = dev_->finish(dev_, op, nullptr, nullptr, &out_params, &out);
        break;
      case Op::kAttest: {
        keymaster_cert_chain_t chain{};
        Params none;
        ret = attest_key(Ctx(), &key, none.Set(), &chain);
        EXPECT_EQ(nullptr, chain.entries);
        break;
      }
      case Op::kBegin:
        ret = dev_->begin(dev_, KM_PURPOSE_SIGN, &key, nullptr, &out_params, &op);
        EXPECT_EQ(0u, op);
        EXPECT_EQ(0x113u, sim::GetStats().commands.back()) << "operation not aborted";
        EXPECT_TRUE(km_ec_ops.empty() && km_ec_ops_old.empty());
        break;
      case Op::kCapability: {
        keymaster_digest_t* list = nullptr;
        size_t n = 0;
        ret = dev_->get_supported_digests(dev_, KM_ALGORITHM_EC, KM_PURPOSE_SIGN, &list, &n);
        EXPECT_EQ(nullptr, list);
        EXPECT_EQ(0u, n);
        break;
      }
      case Op::kUpgrade:
        ret = upgrade_key(Ctx(), &key, nullptr, &blob_out);
        break;
    }
    EXPECT_EQ(row.expected, ret) << log_.All();
    EXPECT_EQ(nullptr, blob_out.key_material);
    EXPECT_EQ(nullptr, out.data);
    EXPECT_EQ(nullptr, chars);
    EXPECT_EQ(nullptr, out_params.params);
    sim::SetReplyHook(nullptr);
    if (row.op == Op::kUpdate) {
      EXPECT_EQ(KM_ERROR_OK, dev_->abort(dev_, op));
    }
    FreeBlob(&key);
    Close();
  }
}

}  // namespace
}  // namespace kmtest

// Test-side writer of signed images with OpenSSL: RSA keys, an X.509 chain
// (attestation certificate naming the image's identities, CA, root), an
// ELF file whose hash segment holds the header, the hash table, the image
// signature and the chain. The kernel's verification is checked against
// what these writers produce.
#pragma once

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace signed_image {

using bytes = std::vector<uint8_t>;

struct key_deleter {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using key = std::unique_ptr<EVP_PKEY, key_deleter>;

inline key rsa_key(int bits) {
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  EVP_PKEY *k = nullptr;
  EVP_PKEY_keygen_init(c);
  EVP_PKEY_CTX_set_rsa_keygen_bits(c, bits);
  EVP_PKEY_keygen(c, &k);
  EVP_PKEY_CTX_free(c);
  return key(k);
}

inline bytes sha256(const bytes &a, const bytes &b = {}) {
  bytes d(32);
  EVP_MD_CTX *c = EVP_MD_CTX_new();
  EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
  EVP_DigestUpdate(c, a.data(), a.size());
  EVP_DigestUpdate(c, b.data(), b.size());
  unsigned int n = 0;
  EVP_DigestFinal_ex(c, d.data(), &n);
  EVP_MD_CTX_free(c);
  return d;
}

inline std::string hex16(uint64_t v) {
  char s[17];
  std::snprintf(s, sizeof(s), "%016llX", static_cast<unsigned long long>(v));
  return s;
}

// What a certificate says and how it is made.
struct cert_spec {
  std::string cn;
  std::vector<std::string> ou;  // organisational units of the subject
  bool ca = false;
  bool basic_constraints = true;
  bool key_cert_sign = true;
  int days_valid = 3650;
};

inline bytes der_of(X509 *x) {
  const int n = i2d_X509(x, nullptr);
  bytes out(static_cast<size_t>(n));
  uint8_t *p = out.data();
  i2d_X509(x, &p);
  return out;
}

// A v3 certificate of `subject_key` issued by `issuer` (null: self-signed).
inline bytes make_cert(const cert_spec &s, EVP_PKEY *subject_key, EVP_PKEY *issuer_key, X509 *issuer, X509 **keep,
                       long serial) {
  X509 *x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), static_cast<long>(s.days_valid) * 86400);
  X509_NAME *name = X509_get_subject_name(x);
  for (const std::string &ou : s.ou) {
    X509_NAME_add_entry_by_txt(name, "OU", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(ou.c_str()), -1,
                               -1, 0);
  }
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(s.cn.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(x, subject_key);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  auto add = [&](int nid, const char *value) {
    X509_EXTENSION *e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
  };
  if (s.basic_constraints) add(NID_basic_constraints, s.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  if (s.ca) add(NID_key_usage, s.key_cert_sign ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  X509_sign(x, issuer_key, EVP_sha256());
  bytes der = der_of(x);
  if (keep != nullptr) {
    *keep = x;
  } else {
    X509_free(x);
  }
  return der;
}

// An image's identities and the device it is bound to.
struct image_spec {
  uint32_t sw_id = 3;
  uint32_t version = 2;
  uint64_t hw_id = 0x0000ABCD00010000ull;
  uint64_t debug = 2;
  bool ca_is_ca = true;
  bool ca_signs_certs = true;
  std::optional<uint64_t> app_id;  // the attestation certificate's APP_ID field
  int att_bits = 2048;             // size of the key that signs the image
  int ca_bits = 2048;              // size of the CA's key (signs the attestation certificate)
  int root_bits = 2048;            // size of the root's key (signs the CA's certificate)
};

struct chain {
  key root_key, ca_key, att_key;
  bytes root, ca, att;
  bytes der() const {
    bytes out = att;
    out.insert(out.end(), ca.begin(), ca.end());
    out.insert(out.end(), root.begin(), root.end());
    return out;
  }
  bytes root_digest() const { return sha256(root); }
};

// The attestation certificate of `s`, issued by the CA `ca` with `ca_key`.
inline bytes make_attestation(const image_spec &s, EVP_PKEY *att_key, EVP_PKEY *ca_key, X509 *ca) {
  cert_spec as{"Test Image",
               {"01 " + hex16((uint64_t{s.version} << 32) | s.sw_id) + " SW_ID", "02 " + hex16(s.hw_id) + " HW_ID",
                "03 " + hex16(s.debug) + " DEBUG", "07 0001 SHA256"},
               false};
  if (s.app_id.has_value()) as.ou.push_back("08 " + hex16(*s.app_id) + " APP_ID");
  return make_cert(as, att_key, ca_key, ca, nullptr, 3);
}

// A chain for `s` made with the given keys (each shared, not copied).
inline chain make_chain_with(const image_spec &s, EVP_PKEY *root_key, EVP_PKEY *ca_key, EVP_PKEY *att_key) {
  chain c;
  for (EVP_PKEY *k : {root_key, ca_key, att_key}) EVP_PKEY_up_ref(k);
  c.root_key.reset(root_key);
  c.ca_key.reset(ca_key);
  c.att_key.reset(att_key);
  X509 *root = nullptr, *ca = nullptr;
  cert_spec rs{"Test Root", {}, true};
  c.root = make_cert(rs, c.root_key.get(), c.root_key.get(), nullptr, &root, 1);
  cert_spec cs{"Test Attestation CA", {}, s.ca_is_ca, true, s.ca_signs_certs};
  if (!s.ca_is_ca) cs.ca = false;
  c.ca = make_cert(cs, c.ca_key.get(), c.root_key.get(), root, &ca, 2);
  c.att = make_attestation(s, c.att_key.get(), c.ca_key.get(), ca);
  X509_free(root);
  X509_free(ca);
  return c;
}

inline chain make_chain(const image_spec &s) {
  const key root = rsa_key(s.root_bits), ca = rsa_key(s.ca_bits), att = rsa_key(s.att_bits);
  return make_chain_with(s, root.get(), ca.get(), att.get());
}

// The same root and CA with a new attestation certificate for `s` (the
// attestation key is kept).
inline chain reissue(const chain &base, const image_spec &s) {
  chain c;
  EVP_PKEY_up_ref(base.root_key.get());
  EVP_PKEY_up_ref(base.ca_key.get());
  EVP_PKEY_up_ref(base.att_key.get());
  c.root_key.reset(base.root_key.get());
  c.ca_key.reset(base.ca_key.get());
  c.att_key.reset(base.att_key.get());
  c.root = base.root;
  c.ca = base.ca;
  const uint8_t *p = base.ca.data();
  X509 *ca = d2i_X509(nullptr, &p, static_cast<long>(base.ca.size()));
  c.att = make_attestation(s, c.att_key.get(), c.ca_key.get(), ca);
  X509_free(ca);
  return c;
}

// RSA PKCS#1 v1.5 block type 1 over `value` itself (no DigestInfo).
inline bytes sign_raw(EVP_PKEY *k, const bytes &value) {
  EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(k, nullptr);
  EVP_PKEY_sign_init(c);
  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
  size_t n = 0;
  EVP_PKEY_sign(c, nullptr, &n, value.data(), value.size());
  bytes sig(n);
  EVP_PKEY_sign(c, sig.data(), &n, value.data(), value.size());
  sig.resize(n);
  EVP_PKEY_CTX_free(c);
  return sig;
}

inline bytes be64_xor(uint64_t v, uint8_t pad) {
  bytes b(8);
  for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>((v >> (56 - 8 * i)) ^ pad);
  return b;
}

inline void put32(bytes &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The chain as the hash segment carries it: padded to four bytes, then
// sixteen bytes of filler.
inline bytes padded_chain(const chain &c) {
  bytes d = c.der();
  while (d.size() % 4 != 0) d.push_back(0xFF);
  for (int i = 0; i < 16; ++i) d.push_back(0xFF);
  return d;
}

// Signature length of the attestation key.
inline uint32_t signature_size(const chain &c) { return static_cast<uint32_t>(EVP_PKEY_get_size(c.att_key.get())); }

// Length of the hash segment of an image with `phnum` program headers.
inline uint32_t hash_segment_size(const chain &c, uint32_t phnum) {
  return 40 + 32 * phnum + signature_size(c) + static_cast<uint32_t>(padded_chain(c).size());
}

// The hash segment for a hash table: the 40-byte header, the table, the
// attestation key's signature over header and table (bound to the image's
// software id and the device's hardware id), the chain.
inline bytes hash_segment(const image_spec &s, const chain &c, const bytes &table) {
  const bytes chain_der = padded_chain(c);
  const uint32_t sig_len = signature_size(c), tbl = static_cast<uint32_t>(table.size());
  bytes hdr(40, 0);
  const uint32_t sum = tbl + sig_len + static_cast<uint32_t>(chain_der.size());
  put32(hdr, 16, (sum + 3) & ~3u);
  put32(hdr, 20, tbl);
  put32(hdr, 28, sig_len);
  put32(hdr, 36, static_cast<uint32_t>(chain_der.size()));
  bytes seg = hdr;
  seg.insert(seg.end(), table.begin(), table.end());
  const bytes m = sha256(seg);
  const bytes inner = sha256(be64_xor((uint64_t{s.version} << 32) | s.sw_id, 0x36), m);
  const bytes d = sha256(be64_xor(s.hw_id, 0x5C), inner);
  const bytes sig = sign_raw(c.att_key.get(), d);
  seg.insert(seg.end(), sig.begin(), sig.end());
  seg.insert(seg.end(), chain_der.begin(), chain_der.end());
  return seg;
}

// The fuse words that hold a root certificate's SHA-256 digest: seven bytes
// in each of the four root-hash rows (low word at 0xA01E0 + 8 r, the upper
// three bytes at 0xA01E4 + 8 r), the last four bytes at 0xA0200.
inline std::vector<std::pair<uint32_t, uint32_t>> root_hash_fuse_words(const bytes &digest) {
  std::vector<std::pair<uint32_t, uint32_t>> words;
  for (uint32_t r = 0; r < 4; ++r) {
    uint32_t lo = 0, hi = 0;
    std::memcpy(&lo, digest.data() + 7 * r, 4);
    std::memcpy(&hi, digest.data() + 7 * r + 4, 3);
    words.emplace_back(0xA01E0 + 8 * r, lo);
    words.emplace_back(0xA01E4 + 8 * r, hi);
  }
  uint32_t last = 0;
  std::memcpy(&last, digest.data() + 28, 4);
  words.emplace_back(0xA0200, last);
  return words;
}

// The hash segment of an unsigned image: the header says there is neither
// signature nor chain, the table follows it.
inline bytes unsigned_hash_segment(const bytes &table) {
  bytes seg(40 + table.size(), 0);
  put32(seg, 16, static_cast<uint32_t>(table.size()));
  put32(seg, 20, static_cast<uint32_t>(table.size()));
  std::memcpy(seg.data() + 40, table.data(), table.size());
  return seg;
}

// A 32-bit ELF: header, three program headers (a null header, the hash
// segment and one loadable segment), the hash segment, the code.
struct image {
  bytes elf;
  size_t hash_offset = 0;
  uint32_t hash_size = 0;
  uint32_t phnum = 3;
  bytes segment() const { return bytes(elf.begin() + static_cast<long>(hash_offset), elf.begin() + static_cast<long>(hash_offset + hash_size)); }
};

inline image make_image(const image_spec &s, const chain &c) {
  constexpr uint32_t kEhdr = 52, kPhdr = 32, kPhnum = 3;
  const bytes code(4096, 0x5A);
  const uint32_t hash_size = hash_segment_size(c, kPhnum);
  image img;
  img.hash_offset = kEhdr + kPhdr * kPhnum;
  img.hash_size = hash_size;
  const uint32_t code_off = static_cast<uint32_t>((img.hash_offset + hash_size + 0xFFF) & ~size_t{0xFFF});
  img.elf.assign(code_off + code.size(), 0);
  bytes &e = img.elf;
  const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
  std::memcpy(e.data(), ident, 16);
  const uint16_t type = 2, machine = 40, ehsize = kEhdr, phentsize = kPhdr, phnum = kPhnum;
  std::memcpy(e.data() + 16, &type, 2);
  std::memcpy(e.data() + 18, &machine, 2);
  put32(e, 20, 1);
  put32(e, 24, 0x86000000);
  put32(e, 28, kEhdr);
  std::memcpy(e.data() + 40, &ehsize, 2);
  std::memcpy(e.data() + 42, &phentsize, 2);
  std::memcpy(e.data() + 44, &phnum, 2);
  auto phdr = [&](uint32_t i, uint32_t ptype, uint32_t off, uint32_t vaddr, uint32_t size, uint32_t flags) {
    const size_t at = kEhdr + kPhdr * i;
    put32(e, at, ptype);
    put32(e, at + 4, off);
    put32(e, at + 8, vaddr);
    put32(e, at + 12, vaddr);
    put32(e, at + 16, size);
    put32(e, at + 20, size);
    put32(e, at + 24, flags);
    put32(e, at + 28, 0x1000);
  };
  phdr(0, 0, 0, 0, 0, 7u << 24);
  phdr(1, 0, static_cast<uint32_t>(img.hash_offset), 0x86001000, hash_size, 2u << 24);
  phdr(2, 1, code_off, 0x86000000, static_cast<uint32_t>(code.size()), 0x5);
  std::memcpy(e.data() + code_off, code.data(), code.size());
  // Hash table: the headers, no entry for the hash segment's own header,
  // and the loadable segment.
  bytes headers(e.begin(), e.begin() + kEhdr + kPhdr * kPhnum);
  bytes tbl = sha256(headers);
  const bytes z(32, 0);
  tbl.insert(tbl.end(), z.begin(), z.end());
  const bytes cd = sha256(code);
  tbl.insert(tbl.end(), cd.begin(), cd.end());
  const bytes seg = hash_segment(s, c, tbl);
  std::memcpy(e.data() + img.hash_offset, seg.data(), seg.size());
  return img;
}

}  // namespace signed_image

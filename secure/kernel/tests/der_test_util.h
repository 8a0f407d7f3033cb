// DER building blocks for tests that take apart a certificate OpenSSL made,
// change elements of its to-be-signed part and sign it again, as a careless
// or hostile issuer would. Definite lengths up to two bytes only: enough for
// the certificates the tests make.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace der_test {

using Bytes = std::vector<uint8_t>;

// A DER element: identifier, shortest length, contents.
inline Bytes Tlv(uint8_t tag, const Bytes &content) {
  Bytes out{tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// The contents of one element (definite length, short or long form).
inline Bytes Contents(const Bytes &tlv) {
  size_t at = 1, len = tlv[at++];
  if (len >= 0x80) {
    const size_t n = len & 0x7F;
    len = 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | tlv[at++];
  }
  return Bytes(tlv.begin() + static_cast<long>(at), tlv.begin() + static_cast<long>(at + len));
}

// The elements (each with its identifier and length) inside a constructed
// element's contents.
inline std::vector<Bytes> Children(const Bytes &content) {
  std::vector<Bytes> out;
  size_t at = 0;
  while (at < content.size()) {
    size_t p = at + 1, len = content[p++];
    if (len >= 0x80) {
      const size_t n = len & 0x7F;
      len = 0;
      for (size_t i = 0; i < n; ++i) len = (len << 8) | content[p++];
    }
    out.emplace_back(content.begin() + static_cast<long>(at), content.begin() + static_cast<long>(p + len));
    at = p + len;
  }
  return out;
}

inline Bytes Join(const std::vector<Bytes> &parts) {
  Bytes out;
  for (const Bytes &b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The certificate with the elements of its to-be-signed part changed by
// `edit`, signed again with `issuer_key` (SHA-256 with RSA).
template <typename Edit>
Bytes Resigned(const Bytes &cert, EVP_PKEY *issuer_key, Edit edit) {
  const std::vector<Bytes> parts = Children(Contents(cert));
  std::vector<Bytes> tbs = Children(Contents(parts[0]));
  edit(tbs);
  const Bytes tbs_der = Tlv(0x30, Join(tbs));
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  size_t n = 0;
  EXPECT_EQ(EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, issuer_key), 1);
  EXPECT_EQ(EVP_DigestSign(md, nullptr, &n, tbs_der.data(), tbs_der.size()), 1);
  Bytes sig(n + 1, 0);
  EXPECT_EQ(EVP_DigestSign(md, sig.data() + 1, &n, tbs_der.data(), tbs_der.size()), 1);
  EVP_MD_CTX_free(md);
  sig.resize(n + 1);
  return Tlv(0x30, Join({tbs_der, parts[1], Tlv(0x03, sig)}));
}

// The RSA modulus INTEGER's contents in a to-be-signed part replaced (its
// element 6 is the subject's public key).
inline void SetModulus(std::vector<Bytes> &tbs, const Bytes &modulus) {
  std::vector<Bytes> spki = Children(Contents(tbs[6]));
  const Bytes bits = Contents(spki[1]);
  std::vector<Bytes> key = Children(Contents(Bytes(bits.begin() + 1, bits.end())));
  key[0] = Tlv(0x02, modulus);
  spki[1] = Tlv(0x03, Join({{0x00}, Tlv(0x30, Join(key))}));
  tbs[6] = Tlv(0x30, Join(spki));
}

}  // namespace der_test

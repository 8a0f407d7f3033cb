// libFuzzer target over the DER reader and the X.509 parser: any input is
// walked element by element (BER and DER views) and parsed as a
// certificate; nothing may be read outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "secure/kernel/crypto/pk/secasn1.h"
#include "secure/kernel/crypto/pk/secx509.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

// The kernel services the parser calls, for the fuzzer process.
void zazez_log(uint32_t, const char *, ...) {}
void *zazez_malloc(uint64_t size) { return std::malloc(size); }
void zazez_free(void *p) { std::free(p); }
// The digest of the signed part is not what the parser's walk depends on:
// a fixed one keeps the engine out of the fuzzer process.
int32_t zazez_hash(uint32_t, const void *, uint32_t, void *digest, uint32_t capacity) {
  if (digest == nullptr || capacity < 32) return -1;
  std::memset(digest, 0, 32);
  return 0;
}

namespace {

void fuzz_walk(secasn1_data_type *view, int depth) {
  for (int guard = 0; guard < 256; ++guard) {
    secasn1_data_type inner{};
    const uint32_t r = secasn1_next_field(view, &inner, 0);
    if (r != SECASN1_OK) return;
    if (depth < 8) {
      secasn1_data_type copy = inner;
      fuzz_walk(&copy, depth + 1);
      if (inner.indefinite != 0) {
        secasn1_close_sequence(view, &copy);
        if (secasn1_end(&copy) != SECASN1_OK) return;
      }
    } else if (inner.indefinite != 0) {
      return;
    }
    secasn1_bit_string_type bs{};
    secasn1_decode_bit_string(&inner, &bs);
    uint8_t flag = 0;
    secasn1_decode_boolean(&inner, &flag);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A private copy of exactly the input's size, so that any read past it
  // is caught.
  std::vector<uint8_t> buf(data, data + size);
  const uint8_t *p = buf.empty() ? nullptr : buf.data();
  for (uint8_t strict = 0; strict < 2 && p != nullptr; ++strict) {
    secasn1_data_type view{};
    if (secasn1_start_bounded(p, static_cast<uint32_t>(size), strict, &view) == SECASN1_OK) fuzz_walk(&view, 0);
  }
  static bool ready = secx509_init() == 0;
  if (ready && p != nullptr) {
    secx509_cert *cert = nullptr;
    secx509_parse_certificate(p, static_cast<uint32_t>(size), &cert, nullptr);
    if (cert != nullptr) {
      char name[64];
      secx509_get_subject_name(cert, name, sizeof name);
      secx509_dn_to_text(&cert->issuer, name, sizeof name, '/');
      static const uint8_t kCn[] = {0x55, 0x04, 0x03};
      secx509_dn_get_attr(&cert->subject, kCn, sizeof kCn, 0x0C, name, sizeof name);
      secx509_cert_free(cert);
    }
  }
  return 0;
}

// libFuzzer target of the PKCS #8 private-key parser: any input is either
// refused or parsed into slices that lie inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "secure/appbase/rsa/rsa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sekra_der_key_t key;
  const int32_t r = sekra_rsa_parse_private_key(data, static_cast<uint32_t>(size), &key);
  if (r != 0) return 0;
  const int slices = key.kind == 0 ? 8 : 3;
  for (int i = 0; i < slices; ++i) {
    const sekra_der_slice_t& s = key.slice[i];
    if (s.length == 0) continue;
    if (s.data < data || s.data + s.length > data + size) std::abort();
  }
  return 0;
}

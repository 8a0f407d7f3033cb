// The two word dictionary readers under libFuzzer: any bytes, loaded as a
// "Dictionary/dict.tst" or "Dictionary/dict.mph" image and then queried, must
// be refused or read without touching memory outside the image.
#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hwr/src/hwr/search/mph.h"
#include "hwr/src/hwr/search/vocab_tst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool tree = (data[0] & 1) != 0;
  // Keys to look up: a few slices of the input itself, as characters.
  std::wstring keys[3];
  for (size_t i = 1; i < size && i < 40; ++i) {
    keys[i % 3].push_back(static_cast<wchar_t>(data[i] | (data[i - 1] << 8)));
  }
  keys[2].clear();  // the empty key
  auto element = boost::make_shared<varnel::StaticDataBlockElement>();
  element->resize(size - 1);
  if (size > 1) std::memcpy(element->get(), data + 1, size - 1);
  if (tree) {
    varnel::BasicVocabTst<wchar_t, int> dictionary;
    dictionary.Load(element);
    for (const std::wstring& key : keys) dictionary.Lookup(key);
  } else {
    varnel::mphl::Mphl<std::wstring> hash;
    if (size > 1 && hash.Load(reinterpret_cast<const unsigned char*>(element->get()), size - 1)) {
      for (const std::wstring& key : keys) hash.Find(key);
    }
  }
  return 0;
}

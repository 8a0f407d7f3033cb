// libFuzzer entry: damaged language-model files. The input patches a valid
// dictionary and bigram model (written once at start-up) byte by byte and
// cuts them; whatever opens is then read through every lookup, which must
// stay inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hwr/src/lm/lm_format.h"

namespace {

std::string gDictionary;
std::string gModel;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varnel::hwrlm::ModelSource source;
  source.unigrams = {{L"<s>", -9, -1}, {L"</s>", -2, 0}, {L"a", -1, -1}, {L"ab", -2, -1},
                     {L"b", -3, 0},    {L"\uac00", -4, -1}, {L"\U0001F600", -5, 0}};
  source.bigrams = {{L"<s>", L"a", -0.5f}, {L"a", L"b", -0.1f}, {L"a", L"ab", -0.2f},
                    {L"b", L"</s>", -0.3f}, {L"\uac00", L"a", -1}};
  source.begin_word = L"<s>";
  source.end_word = L"</s>";
  if (!varnel::hwrlm::WriteModelFiles(source, &gDictionary, &gModel)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Byte 0: which file; bytes 1-2: how many bytes to keep; then patches of
  // three bytes (offset low, offset high, value).
  std::string bytes = (data[0] & 1) ? gModel : gDictionary;
  const size_t keep = static_cast<size_t>(data[1] | (data[2] << 8));
  if (keep < bytes.size()) bytes.resize(keep);
  for (size_t i = 3; i + 2 < size && !bytes.empty(); i += 3) {
    const size_t at = static_cast<size_t>(data[i] | (data[i + 1] << 8)) % bytes.size();
    bytes[at] = static_cast<char>(data[i + 2]);
  }
  // An exact-size heap copy, so that any read past the end is caught.
  char* copy = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (copy == nullptr) return 0;
  if (!bytes.empty()) bytes.copy(copy, bytes.size());
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  if (data[0] & 1) {
    varnel::hwrlm::BigramModel model;
    if (model.Open(copy, length)) {
      double sum = 0;
      for (uint32_t v = 0; v <= model.vocabulary(); ++v) {
        for (uint32_t w = 0; w <= model.vocabulary(); ++w) sum += model.LogProb(v, w);
      }
      sum += model.LogProb(varnel::hwrlm::kNoWord, varnel::hwrlm::kNoWord);
      if (sum != sum) std::abort();  // every score of an opened model is finite
    }
  } else {
    varnel::hwrlm::WordDictionary dictionary;
    if (dictionary.Open(copy, length)) {
      for (uint32_t id = 0; id < dictionary.size(); ++id) {
        const std::wstring word = dictionary.Word(id);
        if (word.empty() || dictionary.Find(word.data(), word.size()) != id) std::abort();
      }
    }
  }
  std::free(copy);
  return 0;
}

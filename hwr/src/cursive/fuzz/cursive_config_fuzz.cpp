// libFuzzer entry: damaged search-acceptor files and configuration texts of
// the cursive recognizer. Byte 0 picks the reader:
//   0, 1  the search acceptor: a valid automaton (written once at start-up)
//         cut to bytes 1-2 and patched by the triples that follow (offset
//         low, offset high, value); what loads must save to a form that
//         reads back to itself, and tokenize any class list without leaving the automaton;
//   2     the rest is a cursive configuration (INI or JSON);
//   3     the rest is a feature configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/cursive/cursive_configuration.h"
#include "hwr/src/cursive/features/feature_param.h"
#include "hwr/src/cursive/searcher/search_acceptor.h"

namespace {

std::string gAcceptor;

varnel::MemoryDataBlock FuzzBlock(const uint8_t* data, size_t size) {
  varnel::MemoryDataBlock block;
  if (size > 0) {
    boost::shared_ptr<varnel::DataBlockElementBase> element = block;
    element->resize(size);
    std::memcpy(element->get(), data, size);
  }
  return block;
}

void FuzzAcceptor(const uint8_t* data, size_t size) {
  if (size < 3) return;
  std::string bytes = gAcceptor;
  const size_t keep = static_cast<size_t>(data[1] | (data[2] << 8));
  if (keep < bytes.size()) bytes.resize(keep);
  for (size_t i = 3; i + 2 < size && !bytes.empty(); i += 3) {
    const size_t at = static_cast<size_t>(data[i] | (data[i + 1] << 8)) % bytes.size();
    bytes[at] = static_cast<char>(data[i + 2]);
  }
  varnel::hwr::cursive::SearchAcceptor acceptor;
  if (!acceptor.Load(bytes.data(), bytes.size())) {
    if (acceptor.states() != 0 || acceptor.classes() != 0) std::abort();  // kept the empty one
    return;
  }
  // Any negative transition reads as -1, so the saved form is the canonical
  // one: it must read back to itself.
  const std::string saved = acceptor.Save();
  if (saved.size() != bytes.size()) std::abort();
  varnel::hwr::cursive::SearchAcceptor again;
  if (!again.Load(saved.data(), saved.size()) || again.Save() != saved) std::abort();
  // Tokenize the patch values as classes, with some outside the automaton.
  std::vector<unsigned int> classes;
  for (size_t i = 3; i < size; ++i) classes.push_back(data[i] % (acceptor.classes() + 2));
  std::vector<unsigned int> ends;
  acceptor.Tokenize(classes, 0, static_cast<int>(classes.size()), &ends);
  for (unsigned int end : ends) {
    if (end > classes.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Three states over five classes, with rejecting and tokenizing moves.
  const uint32_t states = 3;
  const uint32_t classes = 5;
  std::vector<int32_t> next(states * classes);
  std::vector<uint8_t> tokenize(states * classes);
  for (uint32_t s = 0; s < states; ++s) {
    for (uint32_t c = 0; c < classes; ++c) {
      next[s * classes + c] = (c == 4 && s == 2) ? -1 : static_cast<int32_t>((s + c) % states);
      tokenize[s * classes + c] = (c % 2) ? 1 : 0;
    }
  }
  varnel::hwr::cursive::SearchAcceptor acceptor;
  if (!acceptor.Assign(states, classes, next, tokenize, {1, 0, 1})) std::abort();
  gAcceptor = acceptor.Save();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] & 3) {
    case 0:
    case 1:
      FuzzAcceptor(data, size);
      break;
    case 2: {
      varnel::hwr::CursiveConfiguration configuration;
      if (!configuration.Read(FuzzBlock(data + 1, size - 1)) && !configuration.options().empty()) {
        std::abort();  // a refused text leaves no options
      }
      break;
    }
    default: {
      varnel::hwr::FeatureParam param;
      if (param.Read(FuzzBlock(data + 1, size - 1))) {
        const auto found = param.options.find("extractor");
        if (param.type != varnel::hwr::FeatureParam::kNone &&
            (found == param.options.end() || varnel::hwr::FeatureParam::TypeOf(found->second) !=
                                                 param.type)) {
          std::abort();
        }
      }
      break;
    }
  }
  return 0;
}

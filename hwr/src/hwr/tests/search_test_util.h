// Helpers of the searcher tests: lattice building, resource data, and writers
// of the two word dictionary files ("Dictionary/dict.tst" as a flattened
// ternary tree, "Dictionary/dict.mph" as a BDZ perfect hash built with the
// CMPH library).
#ifndef HWR_SRC_HWR_TESTS_SEARCH_TEST_UTIL_H
#define HWR_SRC_HWR_TESTS_SEARCH_TEST_UTIL_H

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/hwr/module/stage_interfaces.h"
#include "hwr/src/hwr/recognizer/reco_block.h"
#include "hwr/src/hwr/search/mph.h"

#ifdef INKORA_SEARCH_WITH_CMPH
#include <cmph.h>
#endif

namespace varnel::hwr::search_test {

struct CellSpec {
  unsigned long first;
  unsigned long last;
  std::vector<std::pair<std::wstring, double>> candidates;
  double weight = 1.0;
  std::vector<unsigned int> strokes = {};
};

// A lattice of `n` segments with the given cells filled (others empty).
inline TriangularMatrix<RecoBlock> MakeLattice(unsigned long n, const std::vector<CellSpec>& cells) {
  TriangularMatrix<RecoBlock> lattice(n);
  for (const CellSpec& spec : cells) {
    RecoBlock& cell = lattice.At(spec.first, spec.last);
    for (const auto& [text, score] : spec.candidates) {
      Candidate c;
      c.text = text;
      c.score = score;
      cell.candidates.push_back(c);
    }
    cell.weight = spec.weight;
    cell.strokes = spec.strokes;
  }
  return lattice;
}

inline std::vector<std::wstring> Texts(const std::vector<Candidate>& list) {
  std::vector<std::wstring> out;
  for (const Candidate& c : list) out.push_back(c.text);
  return out;
}

// A memory block holding `bytes`.
inline boost::shared_ptr<DataBlock> Block(const std::string& bytes) {
  auto block = boost::make_shared<MemoryDataBlock>();
  if (!bytes.empty()) {
    boost::shared_ptr<DataBlockElementBase> element = *block;
    element->resize(bytes.size());
    std::memcpy(element->get(), bytes.data(), bytes.size());
  }
  return block;
}

inline ResourceData Resources(const std::map<std::string, std::string>& files) {
  auto data = boost::make_shared<DataBlockMap>();
  for (const auto& [name, bytes] : files) (*data)[name] = Block(bytes);
  return data;
}

// Settings of the given language asking for `candidates` candidates.
inline SettingPtr Settings(LocaleCode::IsoCode locale, int candidates = 10) {
  auto setting = boost::make_shared<InternalSettingBase>();
  setting->locale = locale;
  setting->candidate_count = candidates;
  return setting;
}

inline void PutU32(std::string* out, size_t at, uint32_t v) {
  if (out->size() < at + 4) out->resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}

inline void PutU16(std::string* out, size_t at, uint16_t v) {
  if (out->size() < at + 2) out->resize(at + 2, '\0');
  (*out)[at] = static_cast<char>(v & 0xFFu);
  (*out)[at + 1] = static_cast<char>(v >> 8);
}

// ------------------------------------------------------------ tree file

struct TstNode {
  uint16_t character;
  int32_t distance;
};

// Emits the subtree of `suffixes` (all sharing the prefix already emitted):
// one node per distinct next character (0 for a word ending here), in
// ascending order, each followed by its own subtree, and each pointing to the
// next alternative by its distance.
inline void EmitTst(const std::vector<std::wstring>& suffixes, std::vector<TstNode>* out) {
  std::map<uint16_t, std::vector<std::wstring>> groups;
  for (const std::wstring& s : suffixes) {
    if (s.empty()) {
      groups[0];
    } else {
      groups[static_cast<uint16_t>(s[0])].push_back(s.substr(1));
    }
  }
  size_t previous = SIZE_MAX;
  for (const auto& [character, rest] : groups) {
    const size_t at = out->size();
    if (previous != SIZE_MAX) (*out)[previous].distance = static_cast<int32_t>(at - previous);
    out->push_back({character, 2147483647});
    if (character != 0) EmitTst(rest, out);
    previous = at;
  }
}

inline std::vector<TstNode> BuildTstNodes(const std::vector<std::wstring>& words) {
  std::vector<TstNode> nodes;
  if (!words.empty()) EmitTst(words, &nodes);
  return nodes;
}

// A "Dictionary/dict.tst" file: 20 bytes of anything, offset, count, nodes.
inline std::string TstFile(const std::vector<TstNode>& nodes, uint32_t node_offset = 32) {
  std::string out(node_offset, '\0');
  for (size_t i = 0; i < 20 && i < out.size(); ++i) out[i] = static_cast<char>('T' + i);
  PutU32(&out, 20, node_offset);
  PutU32(&out, 24, static_cast<uint32_t>(nodes.size()));
  for (size_t i = 0; i < nodes.size(); ++i) {
    const size_t at = node_offset + 8 * i;
    PutU16(&out, at, nodes[i].character);
    PutU16(&out, at + 2, 0xBEEF);  // not read
    PutU32(&out, at + 4, static_cast<uint32_t>(nodes[i].distance));
  }
  return out;
}

inline std::string TstWords(const std::vector<std::wstring>& words) {
  return TstFile(BuildTstNodes(words));
}

// ------------------------------------------------------------ perfect hash

// The hashed bytes of a key: the low 16 bits of each character, low first.
inline std::string KeyBytes(const std::wstring& key) {
  std::string bytes;
  for (wchar_t c : key) {
    const auto v = static_cast<uint32_t>(c);
    bytes.push_back(static_cast<char>(v & 0xFFu));
    bytes.push_back(static_cast<char>((v >> 8) & 0xFFu));
  }
  return bytes;
}

#ifdef INKORA_SEARCH_WITH_CMPH

// A perfect hash built by CMPH over the keys' bytes, with its BDZ tables.
class CmphHash {
 public:
  explicit CmphHash(const std::vector<std::wstring>& keys) {
    for (const std::wstring& k : keys) source_.keys.push_back(KeyBytes(k));
    cmph_io_adapter_t adapter{&source_, static_cast<cmph_uint32>(source_.keys.size()), &Read,
                              &Dispose, &Rewind};
    cmph_config_t* config = cmph_config_new(&adapter);
    cmph_config_set_algo(config, CMPH_BDZ);
    mphf_ = cmph_new(config);
    cmph_config_destroy(config);
    if (mphf_ == nullptr) return;
    std::vector<char> packed(cmph_packed_size(mphf_));
    cmph_pack(mphf_, packed.data());
    // Packed BDZ: algorithm, hash type, jenkins seed, r, rank table size,
    // rank table, b (one byte), g.
    auto u32 = [&packed](size_t at) {
      uint32_t v = 0;
      std::memcpy(&v, packed.data() + at, 4);
      return v;
    };
    seed = u32(8);
    r = u32(12);
    const uint32_t rank_size = u32(16);
    for (uint32_t i = 0; i < rank_size; ++i) rank_table.push_back(u32(20 + 4 * i));
    const size_t b_at = 20 + 4 * static_cast<size_t>(rank_size);
    b = static_cast<uint8_t>(packed[b_at]);
    const size_t g_bytes = (3 * static_cast<size_t>(r) + 3) / 4;
    g.assign(packed.begin() + static_cast<std::ptrdiff_t>(b_at + 1),
             packed.begin() + static_cast<std::ptrdiff_t>(b_at + 1 + g_bytes));
  }
  ~CmphHash() {
    if (mphf_ != nullptr) cmph_destroy(mphf_);
  }
  CmphHash(const CmphHash&) = delete;
  CmphHash& operator=(const CmphHash&) = delete;

  bool ok() const { return mphf_ != nullptr; }
  uint32_t Index(const std::wstring& key) const {
    const std::string bytes = KeyBytes(key);
    return cmph_search(mphf_, bytes.data(), static_cast<cmph_uint32>(bytes.size()));
  }

  uint32_t seed = 0;
  uint32_t r = 0;
  uint32_t b = 0;
  std::vector<uint32_t> rank_table;
  std::vector<uint8_t> g;

 private:
  struct Source {
    std::vector<std::string> keys;
    size_t next = 0;
  };
  static int Read(void* data, char** key, cmph_uint32* length) {
    auto* source = static_cast<Source*>(data);
    const std::string& k = source->keys[source->next++];
    *key = static_cast<char*>(std::malloc(k.size() + 1));
    std::memcpy(*key, k.data(), k.size());
    *length = static_cast<cmph_uint32>(k.size());
    return static_cast<int>(k.size());
  }
  static void Dispose(void* /*data*/, char* key, cmph_uint32 /*length*/) { std::free(key); }
  static void Rewind(void* data) { static_cast<Source*>(data)->next = 0; }

  Source source_;
  cmph_t* mphf_ = nullptr;
};

// A "Dictionary/dict.mph" file over `keys`: key i gets value `first_value`+i
// and its check value, at the index CMPH gives it.
inline std::string MphFile(const std::vector<std::wstring>& keys, const CmphHash& hash,
                           uint32_t first_value = 1000) {
  std::string out(44, '\0');
  for (size_t i = 0; i < 8; ++i) out[i] = static_cast<char>('M' + i);
  const auto m = static_cast<uint32_t>(keys.size());
  PutU32(&out, 8, m);
  PutU32(&out, 12, 0xAAAAAAAAu);
  PutU32(&out, 16, hash.r);
  PutU32(&out, 20, hash.seed);
  PutU32(&out, 24, 0x55555555u);
  PutU32(&out, 28, hash.b);
  const uint32_t rank_offset = 44;
  const uint32_t g_offset = rank_offset + 4 * static_cast<uint32_t>(hash.rank_table.size());
  const uint32_t value_offset = g_offset + static_cast<uint32_t>(hash.g.size());
  PutU32(&out, 32, rank_offset);
  PutU32(&out, 36, g_offset);
  PutU32(&out, 40, value_offset);
  for (size_t i = 0; i < hash.rank_table.size(); ++i) PutU32(&out, rank_offset + 4 * i, hash.rank_table[i]);
  out.append(hash.g.begin(), hash.g.end());
  out.resize(value_offset + 8ull * m, '\0');
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t index = hash.Index(keys[i]);
    PutU32(&out, value_offset + 8ull * index, first_value + i);
    PutU32(&out, value_offset + 8ull * index + 4, mphl::CheckValue(keys[i]));
  }
  return out;
}

#endif  // INKORA_SEARCH_WITH_CMPH

}  // namespace varnel::hwr::search_test

#endif  // HWR_SRC_HWR_TESTS_SEARCH_TEST_UTIL_H

// The writer of signed 32-bit ELF images for the secure loader: the ELF
// header, the program headers (the hash segment first), the hash segment
// signed with the test apps' chain, then the loadable segments on page
// boundaries. The last two loadable segments are the dynamic table and the
// relocation entries (R_ARM_RELATIVE), written from the words to relocate.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "signed_image.h"
#include "test_app.h"

namespace test_image32 {

using bytes = std::vector<uint8_t>;

struct segment {
  uint32_t flags;  // 1 execute, 2 write, 4 read
  uint32_t vaddr;  // link address (images are linked at 0)
  uint32_t memsz;
  bytes data;
};

inline void put16(bytes &b, size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); }
inline void put32(bytes &b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }

// A 16-byte code record of host code at `off` of a segment: `magic` is
// "EL0CODE" for app code, "A32CODE" for code the monitor enters.
template <typename F>
void code_record(bytes &seg, uint32_t off, const char (&magic)[8], F *fn) {
  std::memcpy(seg.data() + off, magic, 8);
  const uint64_t p = reinterpret_cast<uintptr_t>(fn);
  std::memcpy(seg.data() + off + 8, &p, 8);
}

// `relocs`: link addresses of 32-bit words that hold link addresses; the
// loader adds the load base to each. The dynamic table and the entries go
// at `dyn_at` and `dyn_at + 0x1000`.
inline bytes build(std::vector<segment> segs, uint32_t entry, const std::vector<uint32_t> &relocs, uint32_t dyn_at,
                   const signed_image::chain &signer = test_app::default_signer(),
                   const signed_image::image_spec &spec = test_app::app_spec()) {
  const uint32_t rel_at = dyn_at + 0x1000;
  bytes dyn(24, 0);
  put32(dyn, 0, 17);  // DT_REL
  put32(dyn, 4, rel_at);
  put32(dyn, 8, 19);  // DT_RELENT
  put32(dyn, 12, 8);
  segs.push_back({6, dyn_at, 24, dyn});
  bytes rel(8 * relocs.size(), 0);
  for (size_t i = 0; i < relocs.size(); ++i) {
    put32(rel, 8 * i, relocs[i]);
    put32(rel, 8 * i + 4, 23);  // R_ARM_RELATIVE
  }
  segs.push_back({4, rel_at, static_cast<uint32_t>(rel.size()), rel});

  const uint32_t nph = static_cast<uint32_t>(segs.size()) + 1;
  const uint32_t phoff = 52;
  const uint32_t hash_off = phoff + 32 * nph;
  const uint32_t hash_len = signed_image::hash_segment_size(signer, nph);
  const uint32_t first = (hash_off + hash_len + 0xFFF) & ~0xFFFu;
  bytes f(first + 0x1000 * segs.size(), 0);
  const uint8_t ident[8] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
  std::memcpy(f.data(), ident, 8);
  put16(f, 16, 3);   // ET_DYN
  put16(f, 18, 40);  // ARM
  put32(f, 20, 1);
  put32(f, 24, entry);
  put32(f, 28, phoff);
  put16(f, 40, 52);
  put16(f, 42, 32);
  put16(f, 44, static_cast<uint16_t>(nph));
  // The hash segment's header first: it has no entry in the hash table.
  put32(f, phoff + 0, 0);
  put32(f, phoff + 4, hash_off);
  put32(f, phoff + 16, hash_len);
  put32(f, phoff + 24, 0x02000000);
  std::vector<bytes> entries;
  uint32_t ph = phoff + 32, at = first;
  for (const segment &s : segs) {
    put32(f, ph, 1);
    put32(f, ph + 4, at);
    put32(f, ph + 8, s.vaddr);
    put32(f, ph + 12, s.vaddr);
    put32(f, ph + 16, static_cast<uint32_t>(s.data.size()));
    put32(f, ph + 20, s.memsz);
    put32(f, ph + 24, s.flags);
    put32(f, ph + 28, 0x1000);
    if (!s.data.empty()) std::memcpy(f.data() + at, s.data.data(), s.data.size());
    entries.push_back(signed_image::sha256(s.data));
    ph += 32;
    at += 0x1000;
  }
  f.resize(at - 0x1000 + segs.back().data.size());
  bytes table = signed_image::sha256(bytes(f.begin(), f.begin() + hash_off));
  for (const bytes &e : entries) table.insert(table.end(), e.begin(), e.end());
  const bytes hs = signed_image::hash_segment(spec, signer, table);
  std::memcpy(f.data() + hash_off, hs.data(), hs.size());
  return f;
}

}  // namespace test_image32

// Packs ELF images (32- or 64-bit) for the arm64 board and signs them with
// a test chain made for this run, and writes the board's fuse rows with the
// chain's root:
//
//   zazez_sign_image --fuses FUSES [--image SW_ID IN OUT]... [--unsigned SW_ID IN OUT]...
//
// A packed image is the ELF header, the program headers (the hash segment's
// first, then the input's loadable segments), the hash segment (header,
// hash table, signature, chain) and the loadable segments at page offsets.
// An --unsigned image carries the hash table without signature or chain.
//
// FUSES is the board's fuse provisioning file: "ZZFUSE01", a u32 count, a
// u32 zero, then {u32 address, u32 value} rows: the chain root's SHA-256 in
// the root-hash rows, code segment 1's configuration (authentication on,
// root from the fuses) and the hardware id's upper half the chain names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "secure/kernel/tests/signed_image.h"

namespace {

using signed_image::bytes;

struct elf_layout {
  bool is64;
  uint64_t ehsize, phent;
};

uint64_t get(const bytes &b, uint64_t at, unsigned n) {
  uint64_t v = 0;
  std::memcpy(&v, b.data() + at, n);
  return v;
}
void set(bytes &b, uint64_t at, unsigned n, uint64_t v) { std::memcpy(b.data() + at, &v, n); }

struct segment {
  uint32_t type, flags;
  uint64_t offset, vaddr, paddr, filesz, memsz, align;
};

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "zazez_sign_image: %s\n", what.c_str());
  std::exit(1);
}

bytes read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) fail("cannot read " + path);
  return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const bytes &b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) fail("cannot write " + path);
}

segment read_phdr(const bytes &e, const elf_layout &l, uint64_t at) {
  segment s{};
  if (l.is64) {
    s = {static_cast<uint32_t>(get(e, at, 4)), static_cast<uint32_t>(get(e, at + 4, 4)), get(e, at + 8, 8),
         get(e, at + 16, 8), get(e, at + 24, 8), get(e, at + 32, 8), get(e, at + 40, 8), get(e, at + 48, 8)};
  } else {
    s = {static_cast<uint32_t>(get(e, at, 4)), static_cast<uint32_t>(get(e, at + 24, 4)), get(e, at + 4, 4),
         get(e, at + 8, 4), get(e, at + 12, 4), get(e, at + 16, 4), get(e, at + 20, 4), get(e, at + 28, 4)};
  }
  return s;
}

void write_phdr(bytes &e, const elf_layout &l, uint64_t at, const segment &s) {
  if (l.is64) {
    set(e, at, 4, s.type);
    set(e, at + 4, 4, s.flags);
    set(e, at + 8, 8, s.offset);
    set(e, at + 16, 8, s.vaddr);
    set(e, at + 24, 8, s.paddr);
    set(e, at + 32, 8, s.filesz);
    set(e, at + 40, 8, s.memsz);
    set(e, at + 48, 8, s.align);
  } else {
    set(e, at, 4, s.type);
    set(e, at + 4, 4, s.offset);
    set(e, at + 8, 4, s.vaddr);
    set(e, at + 12, 4, s.paddr);
    set(e, at + 16, 4, s.filesz);
    set(e, at + 20, 4, s.memsz);
    set(e, at + 24, 4, s.flags);
    set(e, at + 28, 4, s.align);
  }
}

// Packs `in` with its hash segment; `sign` false leaves signature and
// chain out.
bytes pack(const bytes &in, const signed_image::image_spec &spec, const signed_image::chain &c, bool sign) {
  if (in.size() < 52 || std::memcmp(in.data(), "\x7F" "ELF", 4) != 0) fail("input is no ELF file");
  if (in[4] != 1 && in[4] != 2) fail("unknown ELF class");
  if (in[5] != 1) fail("input is not little-endian");
  const elf_layout l{in[4] == 2, in[4] == 2 ? 64u : 52u, in[4] == 2 ? 56u : 32u};
  if (in.size() < l.ehsize) fail("truncated ELF header");
  const uint64_t phoff = get(in, l.is64 ? 32 : 28, l.is64 ? 8 : 4);
  const uint64_t phnum = get(in, l.is64 ? 56 : 44, 2);
  if (get(in, l.is64 ? 54 : 42, 2) != l.phent || phoff > in.size() || phnum * l.phent > in.size() - phoff) {
    fail("bad program headers");
  }
  std::vector<segment> load;
  for (uint64_t i = 0; i < phnum; ++i) {
    const segment s = read_phdr(in, l, phoff + i * l.phent);
    if (s.type != 1) continue;
    if (s.offset > in.size() || s.filesz > in.size() - s.offset || s.filesz > s.memsz) fail("bad loadable segment");
    load.push_back(s);
  }
  if (load.empty()) fail("no loadable segment");
  const uint32_t out_phnum = static_cast<uint32_t>(load.size()) + 1;
  const uint64_t hash_off = l.ehsize + l.phent * out_phnum;
  const uint64_t hash_len = signed_image::hash_segment_size(c, out_phnum);
  // Segments keep their page offsets.
  uint64_t at = hash_off + hash_len;
  for (segment &s : load) {
    at = ((at + 0xFFF) & ~uint64_t{0xFFF}) + (s.vaddr & 0xFFF);
    s.offset = at;
    at += s.filesz;
  }
  bytes out(at, 0);
  std::memcpy(out.data(), in.data(), l.ehsize);
  set(out, l.is64 ? 32 : 28, l.is64 ? 8 : 4, l.ehsize);      // program headers follow the header
  set(out, l.is64 ? 40 : 32, l.is64 ? 8 : 4, 0);             // no section headers
  set(out, l.is64 ? 60 : 48, 2, 0);
  set(out, l.is64 ? 62 : 50, 2, 0);
  set(out, l.is64 ? 56 : 44, 2, out_phnum);
  write_phdr(out, l, l.ehsize, {0, 0x02000000u, hash_off, 0, 0, hash_len, hash_len, 0});
  std::vector<bytes> entries;
  std::vector<segment> src;
  for (uint64_t i = 0; i < phnum; ++i) {
    const segment s = read_phdr(in, l, phoff + i * l.phent);
    if (s.type == 1) src.push_back(s);
  }
  for (size_t k = 0; k < load.size(); ++k) {
    write_phdr(out, l, l.ehsize + l.phent * (k + 1), load[k]);
    const bytes data(in.begin() + static_cast<long>(src[k].offset),
                     in.begin() + static_cast<long>(src[k].offset + src[k].filesz));
    std::memcpy(out.data() + load[k].offset, data.data(), data.size());
    entries.push_back(data.empty() ? bytes(32, 0) : signed_image::sha256(data));
  }
  // The hash table: the headers, then one entry per loadable segment.
  bytes table = signed_image::sha256(bytes(out.begin(), out.begin() + static_cast<long>(hash_off)));
  for (const bytes &e : entries) table.insert(table.end(), e.begin(), e.end());
  const bytes seg = sign ? signed_image::hash_segment(spec, c, table) : signed_image::unsigned_hash_segment(table);
  if (seg.size() > hash_len) fail("hash segment overflows its place");
  std::memcpy(out.data() + hash_off, seg.data(), seg.size());
  return out;
}

// Fuse rows of a device that authenticates code segment 1 against the
// chain's root (as the kernel tests' machine is fused).
bytes fuse_file(const signed_image::chain &c, const signed_image::image_spec &spec) {
  std::vector<std::pair<uint32_t, uint32_t>> rows = signed_image::root_hash_fuse_words(c.root_digest());
  rows.emplace_back(0xA6034, 0x30);
  rows.emplace_back(0xA607C, static_cast<uint32_t>(spec.hw_id >> 32));
  bytes out(16, 0);
  std::memcpy(out.data(), "ZZFUSE01", 8);
  signed_image::put32(out, 8, static_cast<uint32_t>(rows.size()));
  for (const auto &[addr, value] : rows) {
    const size_t at = out.size();
    out.resize(at + 8);
    signed_image::put32(out, at, addr);
    signed_image::put32(out, at + 4, value);
  }
  return out;
}

uint32_t parse_sw_id(const char *s) {
  char *end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 0);
  if (end == s || *end != 0 || v > 0xFFFFFFFFul) fail(std::string("bad software id ") + s);
  return static_cast<uint32_t>(v);
}

}  // namespace

int main(int argc, char **argv) {
  struct job {
    bool sign;
    uint32_t sw_id;
    std::string in, out;
  };
  std::string fuses;
  std::vector<job> jobs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--fuses" && i + 1 < argc) {
      fuses = argv[++i];
    } else if ((a == "--image" || a == "--unsigned") && i + 3 < argc) {
      jobs.push_back({a == "--image", parse_sw_id(argv[i + 1]), argv[i + 2], argv[i + 3]});
      i += 3;
    } else {
      fail("usage: zazez_sign_image --fuses FUSES [--image SW_ID IN OUT]... [--unsigned SW_ID IN OUT]...");
    }
  }
  if (fuses.empty()) fail("no fuse file named");
  const signed_image::image_spec base{};
  const signed_image::chain root = signed_image::make_chain(base);
  for (const job &j : jobs) {
    signed_image::image_spec spec = base;
    spec.sw_id = j.sw_id;
    const signed_image::chain c = signed_image::reissue(root, spec);
    write_file(j.out, pack(read_file(j.in), spec, c, j.sign));
  }
  write_file(fuses, fuse_file(root, base));
  return 0;
}

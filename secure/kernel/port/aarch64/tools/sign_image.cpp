// Packs ELF images (32- or 64-bit) for the arm64 board and signs them with
// a test chain made for this run, and writes the board's fuse rows with the
// chain's root:
//
//   zazez_sign_image [--keys DIR] --fuses FUSES [--image SW_ID IN OUT]...
//                    [--unsigned SW_ID IN OUT]... [--services32 SW_ID A32_ELF T32_ELF OUT]...
//
// Without --keys the chain is new on each run. With --keys DIR the chain is
// kept in DIR (made there on the first run): the root's, the CA's and the
// attestation key's private keys (PEM, readable by the owner only) and the
// root and CA certificates (DER), so that every run signs for the same
// fuse rows. DIR belongs in the build tree; nothing of it is written
// beside the images.
//
// A packed image is the ELF header, the program headers (the hash segment's
// first, then the input's loadable segments), the hash segment (header,
// hash table, signature, chain) and the loadable segments at page offsets.
// An --unsigned image carries the hash table without signature or chain.
//
// --services32 packs a 32-bit services image in the layout the kernel's
// relocating loader takes (code and data segments, then the dynamic table
// and the R_ARM_RELATIVE entries as the last two segments, written from the
// words the input's dynamic relocations name). Inputs: the image linked at
// 0 as a position-independent executable, built A32 and with its entry and
// C code in T32. OUT is a bundle: "SVC32BND", u32 count, u32 0, then per image
// {u32 offset, u32 size} from the bundle's start, then the images on page
// boundaries: 0 A32 signed, 1 signed by a chain whose root is not in the
// fuses, 2 signed and then changed in its code, 3 with its signature
// cleared, 4 the T32 build signed, 5 the A32 build signed with an undefined
// instruction at its entry (it faults before it sets its own vectors).
//
// FUSES is the board's fuse provisioning file: "ZZFUSE01", a u32 count, a
// u32 zero, then {u32 address, u32 value} rows: the chain root's SHA-256 in
// the root-hash rows, code segment 1's configuration (authentication on,
// root from the fuses) and the hardware id's upper half the chain names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <sys/stat.h>

#include "secure/kernel/tests/signed_image.h"
#include "secure/kernel/tests/test_image32.h"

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
  // Segments keep their page offsets; `src` keeps where they are in `in`.
  const std::vector<segment> src = load;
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

// A linked 32-bit services image: its code and data segments and the link
// addresses of the words its dynamic relocations name.
struct linked32 {
  std::vector<test_image32::segment> segs;
  std::vector<uint32_t> relocs;
  uint32_t entry = 0, end = 0;
};

uint32_t get32_checked(const bytes &b, uint64_t at) {
  if (at > b.size() || b.size() - at < 4) fail("truncated ELF file");
  return static_cast<uint32_t>(get(b, at, 4));
}

// The loadable segments that execute or are written (the read-only one that
// carries the dynamic tables is not part of the image), and the relocations.
linked32 read_linked32(const bytes &f) {
  if (f.size() < 52 || std::memcmp(f.data(), "\x7F" "ELF", 4) != 0 || f[4] != 1 || f[5] != 1) {
    fail("services image: not a 32-bit little-endian ELF file");
  }
  if (get(f, 18, 2) != 40) fail("services image: not an ARM image");
  if (get(f, 42, 2) != 32) fail("services image: unexpected program header size");
  linked32 out;
  out.entry = static_cast<uint32_t>(get(f, 24, 4));
  const uint32_t phoff = static_cast<uint32_t>(get(f, 28, 4));
  const uint32_t phnum = static_cast<uint32_t>(get(f, 44, 2));
  uint32_t dyn_off = 0, dyn_size = 0;
  struct load {
    uint32_t off, vaddr, filesz, memsz, flags;
  };
  std::vector<load> loads;
  for (uint32_t i = 0; i < phnum; ++i) {
    const uint64_t at = phoff + uint64_t{32} * i;
    const uint32_t type = get32_checked(f, at), flags = get32_checked(f, at + 24);
    if (type == 2) {
      dyn_off = get32_checked(f, at + 4);
      dyn_size = get32_checked(f, at + 16);
    }
    if (type == 1) {
      loads.push_back({get32_checked(f, at + 4), get32_checked(f, at + 8), get32_checked(f, at + 16),
                       get32_checked(f, at + 20), flags});
    }
  }
  for (const load &l : loads) {
    if ((l.flags & 3) == 0) continue;  // the dynamic tables
    if (l.off > f.size() || l.filesz > f.size() - l.off || l.filesz > l.memsz) fail("services image: bad segment");
    // The loader's layout puts each segment's data in one page of the file.
    if (l.filesz > 0x1000 || (l.vaddr & 0xFFF) != 0) fail("services image: segment larger than a page or unaligned");
    out.segs.push_back({l.flags, l.vaddr, l.memsz, bytes(f.begin() + l.off, f.begin() + l.off + l.filesz)});
    if (l.vaddr + l.memsz > out.end) out.end = l.vaddr + l.memsz;
  }
  if (out.segs.size() != 2) fail("services image: expected one code and one data segment");
  // DT_REL (17) and DT_RELSZ (18); the entries' file place is found through
  // the segment that holds them.
  uint32_t rel = 0, relsz = 0;
  for (uint64_t at = dyn_off; dyn_size != 0 && at + 8 <= uint64_t{dyn_off} + dyn_size; at += 8) {
    const uint32_t tag = get32_checked(f, at), val = get32_checked(f, at + 4);
    if (tag == 0) break;
    if (tag == 17) rel = val;
    if (tag == 18) relsz = val;
    if (tag == 7) fail("services image: RELA relocations are not supported");
  }
  if (relsz == 0) return out;
  uint64_t rel_file = 0;
  bool found = false;
  for (const load &l : loads) {
    if (rel >= l.vaddr && rel - l.vaddr < l.filesz) {
      rel_file = l.off + uint64_t{rel - l.vaddr};
      found = true;
    }
  }
  if (!found) fail("services image: relocation entries outside the file");
  for (uint32_t k = 0; k + 8 <= relsz; k += 8) {
    const uint32_t where = get32_checked(f, rel_file + k), info = get32_checked(f, rel_file + k + 4);
    if ((info & 0xFF) != 23) fail("services image: a relocation other than R_ARM_RELATIVE");
    out.relocs.push_back(where);
  }
  return out;
}

// Clears the signature inside the hash segment of an image packed by
// test_image32::build (ELF header, program headers, hash segment first).
void clear_signature32(bytes &img) {
  const uint32_t phoff = get32_checked(img, 28);
  const uint32_t hash_off = get32_checked(img, phoff + 4);
  const uint32_t tbl = get32_checked(img, hash_off + 20), sig = get32_checked(img, hash_off + 28);
  const uint64_t at = uint64_t{hash_off} + 40 + tbl;
  if (at + sig > img.size()) fail("hash segment outside the image");
  std::memset(img.data() + at, 0, sig);
}

// The services image bundle (see the top of this file).
bytes services32_bundle(const bytes &a32_file, const bytes &t32_file, const signed_image::image_spec &spec,
                     const signed_image::chain &signer) {
  const linked32 l = read_linked32(a32_file);
  const linked32 thumb = read_linked32(t32_file);
  if ((thumb.entry & 1) == 0) fail("the T32 build's entry is not a Thumb address");
  // The loader relocates by the entry address, which for a Thumb entry is
  // one past the load base: the T32 build must carry no relocated word.
  if (!thumb.relocs.empty()) fail("the T32 build must not carry relocated words");
  if (l.relocs.empty()) fail("the A32 build carries no relocated word");
  const uint32_t dyn_at = (l.end + 0xFFF) & ~0xFFFu;
  const uint32_t thumb_dyn_at = (thumb.end + 0xFFF) & ~0xFFFu;
  const signed_image::chain stranger = signed_image::make_chain(spec);
  std::vector<bytes> images;
  images.push_back(test_image32::build(l.segs, l.entry, l.relocs, dyn_at, signer, spec));
  images.push_back(test_image32::build(l.segs, l.entry, l.relocs, dyn_at, stranger, spec));
  bytes altered = images[0];
  // The code segment is the first loadable one after the hash segment.
  const uint32_t phoff = get32_checked(altered, 28);
  const uint32_t code_off = get32_checked(altered, phoff + 32 + 4);
  if (uint64_t{code_off} + 0x40 >= altered.size()) fail("no code to change");
  altered[code_off + 0x40] ^= 0x01;
  images.push_back(altered);
  bytes unsigned_image = images[0];
  clear_signature32(unsigned_image);
  images.push_back(unsigned_image);
  images.push_back(test_image32::build(thumb.segs, thumb.entry, thumb.relocs, thumb_dyn_at, signer, spec));
  std::vector<test_image32::segment> faulting = l.segs;
  if (uint64_t{l.entry} + 4 > faulting[0].data.size()) fail("the entry is outside the code");
  test_image32::put32(faulting[0].data, l.entry, 0xE7F000F0);  // udf #0
  images.push_back(test_image32::build(faulting, l.entry, l.relocs, dyn_at, signer, spec));

  bytes out(16 + 8 * images.size(), 0);
  std::memcpy(out.data(), "SVC32BND", 8);
  signed_image::put32(out, 8, static_cast<uint32_t>(images.size()));
  for (size_t k = 0; k < images.size(); ++k) {
    const size_t at = (out.size() + 0xFFF) & ~size_t{0xFFF};
    signed_image::put32(out, 16 + 8 * k, static_cast<uint32_t>(at));
    signed_image::put32(out, 16 + 8 * k + 4, static_cast<uint32_t>(images[k].size()));
    out.resize(at, 0);
    out.insert(out.end(), images[k].begin(), images[k].end());
  }
  return out;
}

// The chain kept in `dir`: read when the directory holds it, else made and
// written there.
signed_image::chain kept_chain(const std::string &dir, const signed_image::image_spec &base) {
  namespace fs = std::filesystem;
  const char *const key_names[3] = {"root_key.pem", "ca_key.pem", "attestation_key.pem"};
  const std::string root_der = dir + "/root_cert.der", ca_der = dir + "/ca_cert.der";
  bool complete = fs::exists(root_der) && fs::exists(ca_der);
  for (const char *k : key_names) complete = complete && fs::exists(dir + "/" + k);
  if (!complete) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) fail("cannot create " + dir);
    ::chmod(dir.c_str(), 0700);
    signed_image::chain c = signed_image::make_chain(base);
    EVP_PKEY *keys[3] = {c.root_key.get(), c.ca_key.get(), c.att_key.get()};
    for (int i = 0; i < 3; ++i) {
      const std::string path = dir + "/" + key_names[i];
      // Created owner-only before any key byte is written.
      const mode_t old = ::umask(077);
      FILE *f = std::fopen(path.c_str(), "wb");
      ::umask(old);
      if (f == nullptr) fail("cannot write " + path);
      const int ok = PEM_write_PrivateKey(f, keys[i], nullptr, nullptr, 0, nullptr, nullptr);
      if (std::fclose(f) != 0 || ok != 1) fail("cannot write " + path);
    }
    write_file(root_der, c.root);
    write_file(ca_der, c.ca);
    return c;
  }
  signed_image::chain c;
  signed_image::key *slots[3] = {&c.root_key, &c.ca_key, &c.att_key};
  for (int i = 0; i < 3; ++i) {
    const std::string path = dir + "/" + key_names[i];
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fail("cannot read " + path);
    EVP_PKEY *k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (k == nullptr) fail("no private key in " + path);
    slots[i]->reset(k);
  }
  c.root = read_file(root_der);
  c.ca = read_file(ca_der);
  const uint8_t *p = c.ca.data();
  X509 *ca = d2i_X509(nullptr, &p, static_cast<long>(c.ca.size()));
  if (ca == nullptr) fail("no certificate in " + ca_der);
  c.att = signed_image::make_attestation(base, c.att_key.get(), c.ca_key.get(), ca);
  X509_free(ca);
  return c;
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
    std::string thumb_in;  // a --services32 set's T32 build; empty for the others
  };
  std::string fuses, keys;
  std::vector<job> jobs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--fuses" && i + 1 < argc) {
      fuses = argv[++i];
    } else if (a == "--keys" && i + 1 < argc) {
      keys = argv[++i];
    } else if ((a == "--image" || a == "--unsigned") && i + 3 < argc) {
      jobs.push_back({a == "--image", parse_sw_id(argv[i + 1]), argv[i + 2], argv[i + 3], {}});
      i += 3;
    } else if (a == "--services32" && i + 4 < argc) {
      jobs.push_back({true, parse_sw_id(argv[i + 1]), argv[i + 2], argv[i + 4], argv[i + 3]});
      i += 4;
    } else {
      fail("usage: zazez_sign_image [--keys DIR] --fuses FUSES [--image SW_ID IN OUT]... [--unsigned SW_ID IN OUT]... "
           "[--services32 SW_ID A32_ELF T32_ELF OUT]...");
    }
  }
  if (fuses.empty()) fail("no fuse file named");
  const signed_image::image_spec base{};
  const signed_image::chain root = keys.empty() ? signed_image::make_chain(base) : kept_chain(keys, base);
  for (const job &j : jobs) {
    signed_image::image_spec spec = base;
    spec.sw_id = j.sw_id;
    const signed_image::chain c = signed_image::reissue(root, spec);
    if (!j.thumb_in.empty()) {
      write_file(j.out, services32_bundle(read_file(j.in), read_file(j.thumb_in), spec, c));
    } else {
      write_file(j.out, pack(read_file(j.in), spec, c, j.sign));
    }
  }
  write_file(fuses, fuse_file(root, base));
  return 0;
}

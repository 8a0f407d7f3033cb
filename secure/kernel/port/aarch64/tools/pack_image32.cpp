// Packs and signs the 32-bit test services image for the arm64 board.
//
//   pack_image32 <A32 image ELF> <T32 image ELF> <bundle out> <fuse rows out>
//
// The inputs are the image linked at 0 as a position-independent executable
// (A32, and with its entry and C code in T32):
// its loadable code and data segments are taken as they are, and the words
// its dynamic relocations name (R_ARM_RELATIVE only) become the relocation
// list of the secure loader's format. The image is signed with a test
// signing chain made for this run; the chain's root goes into the fuse rows
// the board is provisioned with (the kernel image carries no key).
//
// Bundle: "SVC32BND", u32 count, u32 0, then per image {u32 offset, u32
// size} from the bundle's start, then the images: 0 signed, 1 signed by a
// chain whose root is not in the fuses, 2 signed and then changed in its
// code, 3 with its signature cleared, 4 the T32 build signed, 5 the A32
// build signed with an undefined instruction at its entry (it faults before
// it sets its own exception vectors).
// Fuse rows: "ZFUSEROW", u32 count, u32 0, then count {u32 address, u32
// value}: the root digest in the root-hash rows, authentication on with the
// root from the fuses, and the hardware id the chain names.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "secure/kernel/tests/test_image32.h"

namespace {

using bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const std::string &why) {
  std::fprintf(stderr, "pack_image32: %s\n", why.c_str());
  std::exit(1);
}

uint32_t rd32(const bytes &b, uint64_t off) {
  if (off > b.size() || b.size() - off < 4) fail("truncated ELF file");
  uint32_t v = 0;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
uint16_t rd16(const bytes &b, uint64_t off) {
  if (off > b.size() || b.size() - off < 2) fail("truncated ELF file");
  uint16_t v = 0;
  std::memcpy(&v, b.data() + off, 2);
  return v;
}

struct linked {
  std::vector<test_image32::segment> segs;
  std::vector<uint32_t> relocs;
  uint32_t entry = 0, end = 0;
};

// The loadable segments (execute or write; the read-only segment that
// carries the dynamic tables is not part of the image) and the relocations.
linked read_linked(const bytes &f) {
  if (f.size() < 52 || std::memcmp(f.data(), "\x7F" "ELF", 4) != 0 || f[4] != 1 || f[5] != 1) {
    fail("not a 32-bit little-endian ELF file");
  }
  if (rd16(f, 18) != 40) fail("not an ARM image");
  linked out;
  out.entry = rd32(f, 24);
  const uint32_t phoff = rd32(f, 28);
  const uint16_t phentsize = rd16(f, 42), phnum = rd16(f, 44);
  if (phentsize != 32) fail("unexpected program header size");
  uint32_t dyn_off = 0, dyn_size = 0;
  struct load {
    uint32_t off, vaddr, filesz, memsz, flags;
  };
  std::vector<load> loads;
  for (uint32_t i = 0; i < phnum; ++i) {
    const uint64_t at = phoff + uint64_t{32} * i;
    const uint32_t type = rd32(f, at), flags = rd32(f, at + 24);
    if (type == 2) {
      dyn_off = rd32(f, at + 4);
      dyn_size = rd32(f, at + 16);
    }
    if (type == 1) loads.push_back({rd32(f, at + 4), rd32(f, at + 8), rd32(f, at + 16), rd32(f, at + 20), flags});
  }
  for (const load &l : loads) {
    if ((l.flags & 3) == 0) continue;  // the dynamic tables
    if (l.off > f.size() || l.filesz > f.size() - l.off) fail("segment outside the file");
    // The loader's format puts each segment's data in one page of the file.
    if (l.filesz > 0x1000 || (l.vaddr & 0xFFF) != 0) fail("segment larger than a page or not page-aligned");
    out.segs.push_back({l.flags, l.vaddr, l.memsz, bytes(f.begin() + l.off, f.begin() + l.off + l.filesz)});
    if (l.vaddr + l.memsz > out.end) out.end = l.vaddr + l.memsz;
  }
  if (out.segs.size() != 2) fail("expected one code and one data segment");
  // The dynamic table: DT_REL (17), DT_RELSZ (18); the entries' file place
  // is found through the segment that holds them.
  uint32_t rel = 0, relsz = 0;
  for (uint32_t at = dyn_off; dyn_size != 0 && at + 8 <= dyn_off + dyn_size; at += 8) {
    const uint32_t tag = rd32(f, at), val = rd32(f, at + 4);
    if (tag == 0) break;
    if (tag == 17) rel = val;
    if (tag == 18) relsz = val;
    if (tag == 7) fail("RELA relocations are not supported");
  }
  if (relsz == 0) return out;
  uint64_t rel_file = 0;
  bool found = false;
  for (const load &l : loads) {
    if (rel >= l.vaddr && rel - l.vaddr < l.filesz) {
      rel_file = l.off + (rel - l.vaddr);
      found = true;
    }
  }
  if (!found) fail("relocation entries outside the file");
  for (uint32_t k = 0; k + 8 <= relsz; k += 8) {
    const uint32_t where = rd32(f, rel_file + k), info = rd32(f, rel_file + k + 4);
    if ((info & 0xFF) != 23) fail("a relocation other than R_ARM_RELATIVE");
    out.relocs.push_back(where);
  }
  return out;
}

void put32(bytes &b, uint32_t v) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
  b.insert(b.end(), p, p + 4);
}

bytes read_file(const char *path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(std::string("cannot read ") + path);
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const bytes &b) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!o) fail("cannot write " + path);
}

// The signature inside the hash segment of a packed image (ELF header,
// program headers, hash segment first): 40-byte header, table, signature.
void clear_signature(bytes &img) {
  const uint32_t phoff = rd32(img, 28);
  const uint32_t hash_off = rd32(img, phoff + 4);
  const uint32_t tbl = rd32(img, hash_off + 20), sig = rd32(img, hash_off + 28);
  const uint64_t at = uint64_t{hash_off} + 40 + tbl;
  if (at + sig > img.size()) fail("hash segment outside the image");
  std::memset(img.data() + at, 0, sig);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: pack_image32 <A32 image ELF> <T32 image ELF> <bundle out> <fuse rows out>\n");
    return 2;
  }
  const linked l = read_linked(read_file(argv[1]));
  const linked thumb = read_linked(read_file(argv[2]));
  if ((thumb.entry & 1) == 0) fail("the T32 build's entry is not a Thumb address");
  // The loader relocates by the entry address, which for a Thumb entry is
  // one past the load base.
  if (!thumb.relocs.empty()) fail("the T32 build must not carry relocated words");
  if (l.relocs.empty()) fail("the A32 build carries no relocated word");
  const uint32_t dyn_at = (l.end + 0xFFF) & ~0xFFFu;
  const uint32_t thumb_dyn_at = (thumb.end + 0xFFF) & ~0xFFFu;

  const signed_image::image_spec ids = test_app::app_spec();
  const signed_image::chain signer = signed_image::make_chain(ids);
  const signed_image::chain stranger = signed_image::make_chain(ids);
  std::vector<bytes> images;
  images.push_back(test_image32::build(l.segs, l.entry, l.relocs, dyn_at, signer, ids));
  images.push_back(test_image32::build(l.segs, l.entry, l.relocs, dyn_at, stranger, ids));
  bytes altered = images[0];
  // The code segment is the first loadable one after the hash segment.
  const uint32_t phoff = rd32(altered, 28);
  const uint32_t code_off = rd32(altered, phoff + 32 + 4);
  if (code_off + 0x40 >= altered.size()) fail("no code to change");
  altered[code_off + 0x40] ^= 0x01;
  images.push_back(altered);
  bytes unsigned_image = images[0];
  clear_signature(unsigned_image);
  images.push_back(unsigned_image);
  images.push_back(test_image32::build(thumb.segs, thumb.entry, thumb.relocs, thumb_dyn_at, signer, ids));
  std::vector<test_image32::segment> faulting = l.segs;
  if (l.entry + 4 > faulting[0].data.size()) fail("the entry is outside the code");
  test_image32::put32(faulting[0].data, l.entry, 0xE7F000F0);  // udf #0
  images.push_back(test_image32::build(faulting, l.entry, l.relocs, dyn_at, signer, ids));

  bytes bundle(8);
  std::memcpy(bundle.data(), "SVC32BND", 8);
  put32(bundle, static_cast<uint32_t>(images.size()));
  put32(bundle, 0);
  uint32_t at = static_cast<uint32_t>(16 + 8 * images.size());
  for (const bytes &i : images) {
    at = (at + 0xFFF) & ~0xFFFu;
    put32(bundle, at);
    put32(bundle, static_cast<uint32_t>(i.size()));
    at += static_cast<uint32_t>(i.size());
  }
  for (size_t k = 0; k < images.size(); ++k) {
    uint32_t off = 0;
    std::memcpy(&off, bundle.data() + 16 + 8 * k, 4);
    bundle.resize(off, 0);
    bundle.insert(bundle.end(), images[k].begin(), images[k].end());
  }
  write_file(argv[3], bundle);

  // The root-hash rows hold the digest seven bytes per row pair, the last
  // four bytes in the row after them.
  const bytes digest = signer.root_digest();
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (uint32_t r = 0; r < 4; ++r) {
    uint32_t lo = 0, hi = 0;
    std::memcpy(&lo, digest.data() + 7 * r, 4);
    std::memcpy(&hi, digest.data() + 7 * r + 4, 3);
    rows.emplace_back(0xA01E0 + 8 * r, lo);
    rows.emplace_back(0xA01E4 + 8 * r, hi);
  }
  uint32_t last = 0;
  std::memcpy(&last, digest.data() + 28, 4);
  rows.emplace_back(0xA0200, last);
  rows.emplace_back(0xA6034, 0x30);  // code segment 1: authentication on, root from the fuses
  rows.emplace_back(0xA607C, static_cast<uint32_t>(ids.hw_id >> 32));
  bytes fuses(8);
  std::memcpy(fuses.data(), "ZFUSEROW", 8);
  put32(fuses, static_cast<uint32_t>(rows.size()));
  put32(fuses, 0);
  for (const auto &[addr, value] : rows) {
    put32(fuses, addr);
    put32(fuses, value);
  }
  write_file(argv[4], fuses);
  return 0;
}

/*
 * Builds the memory images that a test places in simulated memory: a shared memory region with its
 * heap and partitions, and a configuration image made from a cfg_image. The smem functions write
 * straight into that memory, and smem_format() has to come first because the others build on the
 * fields it clears or sets. write_config_image() instead assembles everything in local vectors and
 * copies the finished image in one step. Both go through at(), which throws when a range is not
 * backed by simulated memory.
 */
#include "hostsub/secure_images.h"

#include <cstring>
#include <stdexcept>

#include "hostsub/securehw.h"

namespace securehw {
namespace {

uint8_t *at(uint64_t pa, uint64_t len) {
  uint8_t *p = phys(pa, len);
  if (p == nullptr) throw std::runtime_error("image writer outside simulated memory");
  return p;
}
void w32(uint64_t pa, uint32_t v) { std::memcpy(at(pa, 4), &v, 4); }
void w16(uint64_t pa, uint16_t v) { std::memcpy(at(pa, 2), &v, 2); }
uint32_t r32(uint64_t pa) {
  uint32_t v;
  std::memcpy(&v, at(pa, 4), 4);
  return v;
}

// Fixed buffers: version array at 0x40, heap information at 0xC0,
// allocation table at 0xD0, the last fixed buffer ends at 0x21C8.
constexpr uint64_t kVersions = 0x40, kHeapInfo = 0xC0, kTable = 0xD0, kHeapStart = 0x21C8;

// Grows the vector as needed and leaves zeros in any gap, which later code relies on for padding
// and reserved fields. An empty source returns early, as its data pointer may be null.
void put(std::vector<uint8_t> &v, size_t off, const void *p, size_t n) {
  if (n == 0) return;
  if (v.size() < off + n) v.resize(off + n);
  std::memcpy(v.data() + off, p, n);
}
void put32(std::vector<uint8_t> &v, size_t off, uint32_t x) { put(v, off, &x, 4); }
void put64(std::vector<uint8_t> &v, size_t off, uint64_t x) { put(v, off, &x, 8); }

}  // namespace

// Each step is h * 33 + c, wrapping in 32 bits: "a" gives 5381 * 33 + 97 = 177670. Taking the
// characters as unsigned keeps bytes from 0x80 up positive.
uint32_t djb2(const std::string &s) {
  uint32_t h = 5381;
  for (unsigned char c : s) h = (h << 5) + h + c;
  return h;
}

void smem_format(uint64_t base, uint32_t size) {
  std::memset(at(base, size), 0, size);
  w32(base + kHeapInfo, 1);
  w32(base + kHeapInfo + 4, static_cast<uint32_t>(kHeapStart));
  // The last 0x1000 bytes stay out of the heap because smem_add_partition() puts its table there.
  // A region of 0x10000 leaves 0xCE38 bytes; the size must be at least 0x31C8, or the subtraction
  // wraps.
  w32(base + kHeapInfo + 8, size - 0x1000 - static_cast<uint32_t>(kHeapStart));
}

uint64_t smem_add_item(uint64_t base, uint32_t id, uint32_t size) {
  // Sizes are rounded up to 8, so 13 bytes take 16 and the next item stays aligned.
  const uint32_t need = (size + 7) / 8 * 8;
  const uint32_t free_off = r32(base + kHeapInfo + 4);
  const uint32_t left = r32(base + kHeapInfo + 8);
  // Returns before anything is written, so a refused item leaves the heap and the table as they
  // were.
  if (need > left) return 0;
  w32(base + kHeapInfo + 4, free_off + need);
  w32(base + kHeapInfo + 8, left - need);
  smem_set_entry(base, id, 1, free_off, need, 0);
  return base + free_off;
}

void smem_set_entry(uint64_t base, uint32_t id, uint32_t allocated, uint32_t offset, uint32_t size,
                    uint32_t selector) {
  const uint64_t e = base + kTable + 16ull * id;
  w32(e + 4, offset);
  w32(e + 8, size);
  w32(e + 12, selector);
  // The allocated word goes in last, after the fields it announces.
  w32(e, allocated);
}

void smem_set_version(uint64_t base, uint32_t slot, uint32_t value) { w32(base + kVersions + 4ull * slot, value); }
uint32_t smem_version(uint64_t base, uint32_t slot) { return r32(base + kVersions + 4ull * slot); }

void smem_add_partition(uint64_t base, uint32_t region_size, const smem_toc_entry &e) {
  const uint64_t toc = base + region_size - 0x1000;
  // Without the marker the table does not exist yet, so the first call creates it; later calls
  // only append.
  if (r32(toc) != 0x434F5424) {
    w32(toc, 0x434F5424);
    w32(toc + 4, 1);
    w32(toc + 8, 1);
    // Entry 0: the table of contents itself.
    w32(toc + 0x20, region_size - 0x1000);
    w32(toc + 0x24, 0x1000);
    w16(toc + 0x2C, 8);
    w16(toc + 0x2E, 8);
  }
  // The count includes entry 0, so the first partition becomes entry 1, at toc + 0x50.
  const uint32_t n = r32(toc + 8);
  const uint64_t ent = toc + 0x20 + 48ull * n;
  w32(ent, e.offset);
  w32(ent + 4, e.size);
  w32(ent + 8, e.flags);
  w16(ent + 0x0C, e.host0);
  w16(ent + 0x0E, e.host1);
  w32(ent + 0x10, e.cacheline);
  w32(toc + 8, n + 1);
  if (e.write_header) {
    const uint64_t h = base + e.offset;
    w32(h, 0x54525024);
    w16(h + 4, e.host0);
    w16(h + 6, e.host1);
    w32(h + 8, e.size);
    // The free offset starts at 0x20, and smem_partition_item() moves it up from there.
    w32(h + 0x0C, 0x20);
    w32(h + 0x10, e.size);
  }
}

// Writes only the 16-byte item header; filling in the data is left to the caller, who also picks
// the canary.
void smem_partition_item(uint64_t partition, uint32_t at_off, uint16_t canary, uint16_t id, uint32_t data_size) {
  const uint64_t h = partition + at_off;
  w16(h, canary);
  w16(h + 2, id);
  w32(h + 4, data_size);
  w32(h + 8, 0);
  w32(h + 12, 0);
  // Move the uncached free pointer past the item.
  const uint32_t free_now = r32(partition + 0x0C);
  // An item at 0x20 with 24 bytes of data moves the pointer to 0x48. It only ever moves up, so an
  // item placed lower does not free what lies above it.
  if (at_off + 16 + data_size > free_now) w32(partition + 0x0C, at_off + 16 + data_size);
}

// Works in two stages: first the blob with its property lists, then the image around it.
// References inside the blob are offsets from its start, while those in the outer tables are
// absolute addresses, so the image is valid only at base. Returns the image size in bytes.
uint32_t write_config_image(const cfg_image &img, uint64_t base) {
  // Blob sections are assembled apart, then laid out in order.
  std::vector<uint8_t> names, strings, bytes, words, lists;
  std::vector<uint32_t> list_off(img.devices.size());
  // Returns where the string starts in the section. Equal strings are not merged.
  auto intern = [](std::vector<uint8_t> &sec, const std::string &s) {
    const uint32_t off = static_cast<uint32_t>(sec.size());
    sec.insert(sec.end(), s.begin(), s.end());
    sec.push_back(0);
    return off;
  };
  // Entries refer to sections by relative offset; fixed up below.
  for (size_t d = 0; d < img.devices.size(); ++d) {
    list_off[d] = static_cast<uint32_t>(lists.size());
    for (const cfg_prop &p : img.devices[d].props) {
      // Bit 23 tells the two kinds of key apart: a plain id fits below it, while a name at offset
      // 5 becomes 0x800005.
      const uint32_t key = p.name.empty() ? (p.id & 0x7FFFFF) : (0x800000u | intern(names, p.name));
      const uint32_t header = (uint32_t{p.type} << 24) | key;
      const size_t e = lists.size();
      put32(lists, e, header);
      switch (p.type) {
        case 0x08: {
          std::vector<uint8_t> body;
          // The length is stored less one in a single byte, so 1 to 256 bytes can be given. Five
          // bytes make a body of 6, padded to 8 to keep the next entry aligned.
          body.push_back(static_cast<uint8_t>(p.bytes.size() - 1));
          body.insert(body.end(), p.bytes.begin(), p.bytes.end());
          while (body.size() % 4 != 0) body.push_back(0);
          put(lists, e + 4, body.data(), body.size());
          break;
        }
        case 0x11:
          put32(lists, e + 4, intern(strings, p.text));
          break;
        case 0x14: {
          while (words.size() % 4 != 0) words.push_back(0);
          put32(lists, e + 4, static_cast<uint32_t>(words.size()));
          // The count is again stored less one, here as a full word, so at least one word is
          // needed. The offset above counts bytes.
          const uint32_t n1 = static_cast<uint32_t>(p.words.size() - 1);
          put(words, words.size(), &n1, 4);
          put(words, words.size(), p.words.data(), 4 * p.words.size());
          break;
        }
        case 0x18:
          put32(lists, e + 4, static_cast<uint32_t>(bytes.size()));
          bytes.push_back(static_cast<uint8_t>(p.bytes.size() - 1));
          bytes.insert(bytes.end(), p.bytes.begin(), p.bytes.end());
          break;
        default:
          put32(lists, e + 4, p.u);
          break;
      }
    }
    // Each device's list gets this end word, even one without properties.
    put32(lists, lists.size(), 0xFF00FF00u);
  }
  // Devices without a name go into the table inside the blob, the others into the image's own
  // table. The device and list vectors are filled in step and share an index.
  std::vector<const cfg_device *> numbered, named;
  std::vector<uint32_t> numbered_list, named_list;
  for (size_t d = 0; d < img.devices.size(); ++d) {
    if (img.devices[d].name.empty()) {
      numbered.push_back(&img.devices[d]);
      numbered_list.push_back(list_off[d]);
    } else {
      named.push_back(&img.devices[d]);
      named_list.push_back(list_off[d]);
    }
  }
  // The header takes 24 bytes and each numbered device 8, so two devices put the names at 40. Only
  // the word and list sections are rounded up to 4, as they hold 32-bit values.
  const uint32_t n_off = 24 + 8 * static_cast<uint32_t>(numbered.size());
  const uint32_t s_off = n_off + static_cast<uint32_t>(names.size());
  const uint32_t b_off = s_off + static_cast<uint32_t>(strings.size());
  const uint32_t w_off = (b_off + static_cast<uint32_t>(bytes.size()) + 3) & ~3u;
  const uint32_t l_off = (w_off + static_cast<uint32_t>(words.size()) + 3) & ~3u;
  std::vector<uint8_t> blob;
  put32(blob, 4, n_off);
  put32(blob, 8, s_off);
  put32(blob, 12, b_off);
  put32(blob, 16, w_off);
  put32(blob, 20, static_cast<uint32_t>(numbered.size()));
  for (size_t i = 0; i < numbered.size(); ++i) {
    put32(blob, 24 + 8 * i, numbered[i]->id);
    put32(blob, 28 + 8 * i, l_off + numbered_list[i]);
  }
  put(blob, n_off, names.data(), names.size());
  put(blob, s_off, strings.data(), strings.size());
  put(blob, b_off, bytes.data(), bytes.size());
  put(blob, w_off, words.data(), words.size());
  put(blob, l_off, lists.data(), lists.size());
  // The total size goes in last, when all sections are in place.
  put32(blob, 0, static_cast<uint32_t>(blob.size()));

  // Image: platform rows and their end row, directory, struct table and
  // records, named table with collision lists and names, then the blob.
  std::vector<uint8_t> out;
  // One row more than there are families, for the end row. Two families give 3 rows, so the
  // directory sits at 96 and the struct table at 128.
  const size_t rows = img.families.size() + 1;
  const size_t dir = 32 * rows;
  const size_t stab = dir + 32;
  size_t pos = stab + 16 * img.structs.size();
  std::vector<size_t> rec_at;
  for (const auto &r : img.structs) {
    pos = (pos + 7) & ~size_t{7};
    rec_at.push_back(pos);
    put(out, pos, r.data(), r.size());
    pos += r.size();
  }
  pos = (pos + 7) & ~size_t{7};
  const size_t ntab = pos;
  pos += 40 * named.size();
  std::vector<uint32_t> hashes(named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    // A test can force a collision by reusing the previous hash. Forced hashes chain, so three
    // entries in a row can share one.
    hashes[i] = named[i]->same_hash_as_previous && i > 0 ? hashes[i - 1] : djb2(named[i]->name);
  }
  for (size_t i = 0; i < named.size(); ++i) {
    const size_t e = ntab + 40 * i;
    put(out, pos, named[i]->name.c_str(), named[i]->name.size() + 1);
    put64(out, e, base + pos);
    pos += named[i]->name.size() + 1;
    put32(out, e + 8, hashes[i]);
    put32(out, e + 12, l_off + named_list[i]);
    put32(out, e + 24, 0);
  }
  // The first entry of each group of equal hashes lists the whole group.
  for (size_t i = 0; i < named.size(); ++i) {
    bool first = true;
    for (size_t j = 0; j < i; ++j) first = first && hashes[j] != hashes[i];
    if (!first) continue;
    std::vector<uint32_t> group;
    // With hashes A, B, A entry 0 gets count 2 and the list {0, 2}; entry 2 keeps count 0. A hash
    // used once gets no list.
    for (size_t j = i; j < named.size(); ++j) {
      if (hashes[j] == hashes[i]) group.push_back(static_cast<uint32_t>(j));
    }
    if (group.size() < 2) continue;
    pos = (pos + 3) & ~size_t{3};
    put(out, pos, group.data(), 4 * group.size());
    put32(out, ntab + 40 * i + 24, static_cast<uint32_t>(group.size()));
    put64(out, ntab + 40 * i + 32, base + pos);
    pos += 4 * group.size();
  }
  pos = (pos + 7) & ~size_t{7};
  const size_t blob_at = pos;
  put(out, blob_at, blob.data(), blob.size());
  for (size_t i = 0; i < img.structs.size(); ++i) {
    put32(out, stab + 16 * i, static_cast<uint32_t>(img.structs[i].size()));
    put64(out, stab + 16 * i + 8, base + rec_at[i]);
  }
  put64(out, dir, base + blob_at);
  put64(out, dir + 8, img.structs.empty() ? 0 : base + stab);
  put32(out, dir + 16, static_cast<uint32_t>(named.size()));
  put64(out, dir + 24, named.empty() ? 0 : base + ntab);
  for (size_t r = 0; r < img.families.size(); ++r) {
    put32(out, 32 * r, img.families[r]);
    // The rows of all families point to the same directory.
    put64(out, 32 * r + 8, base + dir);
  }
  // The end row is recognisable by its zero directory address. Writing it also gives the row its
  // place if nothing else has.
  put64(out, 32 * img.families.size() + 8, 0);
  // The whole range is checked before the copy, so an image that does not fit throws and leaves
  // memory untouched.
  std::memcpy(at(base, out.size()), out.data(), out.size());
  return static_cast<uint32_t>(out.size());
}

}  // namespace securehw

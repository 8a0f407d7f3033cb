/*
 * Turns "key=value;" metadata text into a reference-counted object and uses such objects to broker
 * services between their owners. sekra_parse_metadata fills a small dictionary and two number
 * sets, privileges and services, then links the object into one global list. Opening a service
 * through sekra_metadata_invoke checks the caller's privileges, walks that list for a provider and
 * hands it a query object for reading the caller's entries. sekra_set_loading_cert_id has to run
 * before the parse, which copies the id it stored. The list holds no references, so an object
 * leaves it at its last release.
 */
#include "secure/kernel/core/metadata.h"

#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

void sekra_app_log_write(const char *text, uint64_t len);

namespace {

sekra_metadata *g_first = nullptr;  // creation order
sekra_metadata *g_last = nullptr;
uint8_t g_loading_cid[8] = {};

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes [v, v+n) into out (capacity cap, terminated); the
// decoded length.
uint32_t decode(const char *v, uint32_t n, char *out, uint32_t cap) {
  // Counts every decoded character, even those that do not fit, so a call with a null out measures
  // the value first. "a%20b" gives 3.
  uint32_t o = 0;
  for (uint32_t i = 0; i < n; ++i) {
    char c = v[i];
    // An escape counts only when both hex digits lie inside the range; otherwise the '%' is copied
    // as it stands, so "%4" stays two characters.
    if (c == '%' && i + 2 < n + 0 && hexval(v[i + 1]) >= 0 && hexval(v[i + 2]) >= 0) {
      c = static_cast<char>(hexval(v[i + 1]) * 16 + hexval(v[i + 2]));
      i += 2;
    }
    if (out != nullptr && o + 1 < cap) out[o] = c;
    ++o;
  }
  // When the text does not fit, the terminator takes the last byte, leaving the first cap - 1
  // characters.
  if (out != nullptr && cap > 0) out[o < cap ? o : cap - 1] = 0;
  return o;
}

// Numbers are stored in groups of 32, each labelled by its highest member: 37 has key 63 and bit
// 5. Since x | 31 is never 0, key 0 can mark an unused pair.
bool bitset_has(const sekra_bitset_block *b, uint32_t x) {
  const int32_t key = static_cast<int32_t>(x | 31);
  for (; b != nullptr; b = b->next) {
    for (const auto &p : b->pairs) {
      if (p.key == key && (p.bits & (1u << (x & 31))) != 0) return true;
    }
  }
  return false;
}

// Looks through the whole chain for the number's group before taking a free pair, so a group never
// gets two pairs. Returns false only when a new block cannot be allocated.
bool bitset_add(sekra_bitset_block **head, uint32_t x) {
  const int32_t key = static_cast<int32_t>(x | 31);
  sekra_bitset_block::pair *free_pair = nullptr;
  // Points at the link to fill, either the head or the last block's next, so an empty chain needs
  // no special case.
  sekra_bitset_block **tail = head;
  for (sekra_bitset_block *b = *head; b != nullptr; b = b->next) {
    for (auto &p : b->pairs) {
      if (p.key == key) {
        p.bits |= 1u << (x & 31);
        return true;
      }
      if (p.key == 0 && free_pair == nullptr) free_pair = &p;
    }
    tail = &b->next;
  }
  if (free_pair == nullptr) {
    auto *nb = static_cast<sekra_bitset_block *>(zazez_malloc(sizeof(sekra_bitset_block)));
    if (nb == nullptr) return false;
    // Zeroing marks each pair as unused and ends the chain at this block.
    std::memset(nb, 0, sizeof(*nb));
    *tail = nb;
    free_pair = &nb->pairs[0];
  }
  free_pair->key = key;
  free_pair->bits = 1u << (x & 31);
  return true;
}

void bitset_free(sekra_bitset_block *b) {
  while (b != nullptr) {
    // The link has to be read before the block holding it is freed.
    sekra_bitset_block *n = b->next;
    zazez_free(b);
    b = n;
  }
}

// A list of hexadecimal numbers with N:M elements.
bool parse_list(const char *v, uint32_t n, sekra_bitset_block **set) {
  // False means that memory ran out. A malformed character just ends the parse with true, and the
  // numbers added before it stay in the set.
  uint32_t i = 0;
  while (i < n) {
    if (v[i] == ',') {
      ++i;
      continue;
    }
    if (hexval(v[i]) < 0) return true;
    uint32_t num = 0;
    while (i < n && hexval(v[i]) >= 0) num = num * 16 + static_cast<uint32_t>(hexval(v[i++]));
    if (!bitset_add(set, num)) return false;
    if (i < n && v[i] == ':') {
      ++i;
      // The digits after ':' are a bit mask for the numbers following N, lowest bit first within
      // each digit, and each further digit covers the next four. "10:5" adds 16 itself, then 17
      // and 19; "10:01" adds 16 and 21.
      uint32_t k = 1;
      while (i < n && hexval(v[i]) >= 0) {
        const int d = hexval(v[i++]);
        for (int b = 0; b < 4; ++b, ++k) {
          if ((d & (1 << b)) != 0 && !bitset_add(set, num + k)) return false;
        }
      }
    }
    if (i < n && v[i] != ',' && v[i] != ':' && hexval(v[i]) < 0) return true;
  }
  return true;
}

// One "key=value" entry of the ';'-separated metadata text, starting at `at`:
// the key, the value (empty when the entry has no '='), and where the next
// entry starts.
struct text_item {
  // Both pointers lead into the source text and are not terminated, so use them only with their
  // lengths and while that text lives.
  const char *key;
  uint32_t klen;
  const char *val;
  uint32_t vlen;
  uint32_t next;
};

text_item next_item(const char *text, uint32_t length, uint32_t at) {
  uint32_t end = at;
  while (end < length && text[end] != ';') ++end;
  const char *e = text + at;
  const uint32_t n = end - at;
  uint32_t eq = 0;
  while (eq < n && e[eq] != '=') ++eq;
  // The next position skips the ';', so after the last entry it is length + 1; callers must loop
  // on at < length, not on equality. In "p=1,2;s=3" the first entry has a value length of 3 and
  // the next starts at 6.
  return {e, eq, eq < n ? e + eq + 1 : e + n, eq < n ? n - eq - 1 : 0, end + 1};
}

// Does not unlink, so it may run only on an object outside the list: one whose parse failed before
// linking, or one just unlinked by its last release.
void free_object(sekra_metadata *m) {
  bitset_free(m->privileges);
  bitset_free(m->services);
  zazez_free(m->text);
  zazez_free(m);
}

}  // namespace

// Each later parse copies the id set here; objects that already exist keep theirs.
void sekra_set_loading_cert_id(const uint8_t cid[8]) { std::memcpy(g_loading_cid, cid, 8); }

namespace {

// A key of one to four characters packed into a word; 0 for any other.
uint32_t packed_key(const char *key, uint32_t len) {
  if (len < 1 || len > 4) return 0;
  uint32_t v = 0;
  // The cast through uint8_t keeps a character above 0x7F from sign-extending over the other
  // bytes.
  for (uint32_t i = 0; i < len; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(key[i])) << (8 * i);
  return v;
}

// Built in the same order as packed_key, first character in the lowest byte, which makes "cid"
// 0x646963.
constexpr uint32_t kKeyCid = 'c' | ('i' << 8) | ('d' << 16);
constexpr uint32_t kKeyU = 'u';

}  // namespace

// The pointer leads into the object itself, so it is valid only while the caller's reference keeps
// m alive.
sekra_module_dict *sekra_metadata_dict(sekra_metadata *m) { return m != nullptr ? &m->dict : nullptr; }

// Only "cid" can be written, with exactly 8 bytes. Any other key, "u" included, gives -3, a wrong
// length -23 and a null argument -16.
int32_t sekra_dict_set(sekra_module_dict *d, const char *key, uint32_t key_len, const void *value, uint32_t value_len) {
  if (d == nullptr || key == nullptr || value == nullptr) return -16;
  if (packed_key(key, key_len) != kKeyCid) return -3;
  if (value_len != 8) return -23;
  std::memcpy(d->cid, value, 8);
  return 0;
}

int32_t sekra_dict_get(const sekra_module_dict *d, const char *key, uint32_t key_len, void *buf, uint32_t size,
                       uint32_t *out_len) {
  if (d == nullptr || key == nullptr || buf == nullptr || out_len == nullptr) return -16;
  const uint32_t k = packed_key(key, key_len);
  const uint8_t *value = nullptr;
  uint32_t n = 0;
  if (k == kKeyCid) {
    value = d->cid;
    n = 8;
  } else if (k == kKeyU) {
    value = d->uuid;
    n = 16;
  } else {
    return -3;
  }
  // A short buffer gets nothing, not a partial value; a larger one is fine, and out_len tells how
  // much was used.
  if (size < n) {
    *out_len = 0;
    return -23;
  }
  std::memcpy(buf, value, n);
  *out_len = n;
  return 0;
}

// The caller owns the one reference that the new object starts with. Null means that an allocation
// failed; malformed entries do not fail the parse.
sekra_metadata *sekra_parse_metadata(const char *text, uint32_t length) {
  auto *m = static_cast<sekra_metadata *>(zazez_malloc(sizeof(sekra_metadata)));
  if (m == nullptr) return nullptr;
  // Keys absent from the text keep these zeros, which read as an empty set, no UUID and no
  // provider object.
  std::memset(m, 0, sizeof(*m));
  m->refs = 1;
  if (text != nullptr && length > 0) {
    // The raw copy is kept for the query object, which lists entries from it later. It has no
    // terminator; text_len bounds it.
    m->text = static_cast<char *>(zazez_malloc(length));
    if (m->text == nullptr) {
      free_object(m);
      return nullptr;
    }
    std::memcpy(m->text, text, length);
    m->text_len = length;
    uint32_t at = 0;
    while (at < length) {
      const text_item it = next_item(text, length, at);
      const char *e = it.key;
      const uint32_t klen = it.klen;
      const char *val = it.val;
      const uint32_t vlen = it.vlen;
      if (klen > 0) {
        // Dictionary entries are chosen by the first character of the key alone, and a later entry
        // replaces an earlier one.
        switch (e[0]) {
          case 'm':
            m->dict.module_flag = vlen > 0 && val[0] == 'x' ? 1 : 0;
            break;
          case 'n':
            decode(val, vlen, m->dict.name, 32);
            break;
          case 'o': {
            uint64_t v = 0;
            bool ok = true;
            for (uint32_t i = 0; i < vlen; ++i) {
              if (val[i] < '0' || val[i] > '9') {
                ok = false;
                break;
              }
              v = v * 10 + static_cast<uint64_t>(val[i] - '0');
              // Clamping after every digit keeps the next multiplication far from 64-bit overflow,
              // however long the number is.
              if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
            }
            // One character that is not a digit makes the whole value 0: "12x" gives 0, not 12.
            m->dict.object_slots = ok ? static_cast<int32_t>(static_cast<uint32_t>(v)) : 0;
            break;
          }
          case 'u': {
            uint8_t u[16] = {};
            uint32_t pairs = 0;
            while (2 * pairs + 1 < vlen + 0 && hexval(val[2 * pairs]) >= 0 && hexval(val[2 * pairs + 1]) >= 0) {
              // Pairs past the sixteenth are counted but not stored, so a value that is too long
              // fails the test for exactly 16 below.
              if (pairs < 16) u[pairs] = static_cast<uint8_t>(hexval(val[2 * pairs]) * 16 + hexval(val[2 * pairs + 1]));
              ++pairs;
            }
            if (pairs == 16) {
              std::memcpy(m->dict.uuid, u, 16);
            } else {
              // Also wipes the UUID of an earlier entry. A zero UUID means none, and
              // sekra_metadata_uuid_matches refuses it.
              std::memset(m->dict.uuid, 0, 16);
            }
            break;
          }
          default:
            break;
        }
        // Unlike the switch, this needs a key of exactly one character. Repeated entries add to
        // the same set instead of replacing it.
        if (klen == 1 && (e[0] == 'p' || e[0] == 's')) {
          if (!parse_list(val, vlen, e[0] == 'p' ? &m->privileges : &m->services)) {
            free_object(m);
            return nullptr;
          }
        }
      }
      at = it.next;
    }
  }
  // The id comes from the loader's setting, not from the text; a "cid" entry in the text stays in
  // the raw copy and does not reach the dictionary.
  std::memcpy(m->dict.cid, g_loading_cid, 8);
  // Linking comes after every step that can fail, so the error paths above can free the object
  // without unlinking it.
  m->prev = g_last;
  if (g_last != nullptr) g_last->next = m;
  g_last = m;
  if (g_first == nullptr) g_first = m;
  return m;
}

void sekra_metadata_retain(sekra_metadata *m) {
  if (m != nullptr) ++m->refs;
}

void sekra_metadata_release(sekra_metadata *m) {
  if (m == nullptr || --m->refs > 0) return;
  // Both neighbours and both list ends are repaired before the memory goes; for the only object in
  // the list, g_first and g_last become null.
  if (m->prev != nullptr) m->prev->next = m->next;
  if (m->next != nullptr) m->next->prev = m->prev;
  if (g_first == m) g_first = m->next;
  if (g_last == m) g_last = m->prev;
  free_object(m);
}

int32_t sekra_metadata_has(const sekra_metadata *m, uint32_t number) {
  return m != nullptr && bitset_has(m->privileges, number) ? 1 : 0;
}

int32_t sekra_metadata_has_service(const sekra_metadata *m, uint32_t number) {
  return m != nullptr && bitset_has(m->services, number) ? 1 : 0;
}

// Returns 1 if the privilege was held and 0 otherwise, so a second drop of the same number gives
// 0. The raw text is not edited, so the query object still shows the original list.
int32_t sekra_metadata_drop(sekra_metadata *m, uint32_t number) {
  if (m == nullptr) return 0;
  const int32_t key = static_cast<int32_t>(number | 31);
  for (sekra_bitset_block *b = m->privileges; b != nullptr; b = b->next) {
    for (auto &p : b->pairs) {
      if (p.key == key && (p.bits & (1u << (number & 31))) != 0) {
        // The pair keeps its key even with no bits left, so it stays reserved for this group of
        // 32.
        p.bits &= ~(1u << (number & 31));
        return 1;
      }
    }
  }
  return 0;
}

// The metadata takes its own reference to obj and holds it until another object replaces it or
// sekra_metadata_clear_invoke runs.
void sekra_metadata_set_invoke(sekra_metadata *m, sekra_object obj) {
  if (m == nullptr) return;
  if (m->invoke.invoke != nullptr) sekra_object_release(m->invoke);
  sekra_object_retain(obj);
  m->invoke = obj;
}

void sekra_metadata_clear_invoke(sekra_metadata *m) {
  if (m == nullptr || m->invoke.invoke == nullptr) return;
  // The object gets operation 1 while the reference is still held; only then is it released.
  sekra_object_invoke(m->invoke, 1, nullptr, 0);
  sekra_object_release(m->invoke);
  // With the slot empty, a second call does nothing and the service search skips this object.
  m->invoke = {};
}

// Takes no reference itself; retain and release on the returned object act on the count in m.
sekra_object sekra_metadata_get_object(sekra_metadata *m) { return {sekra_metadata_invoke, m}; }

// 0 means a match and 10 anything else, so the result must not be used as a boolean.
int32_t sekra_metadata_uuid_matches(const sekra_metadata *m, const uint8_t *uuid, uint32_t size) {
  static const uint8_t zero[16] = {};
  if (m == nullptr || uuid == nullptr || size != 16) return 10;
  // Without this, a zero UUID would match every object that has no valid "u" entry.
  if (std::memcmp(uuid, zero, 16) == 0 || std::memcmp(m->dict.uuid, zero, 16) == 0) return 10;
  return std::memcmp(uuid, m->dict.uuid, 16) == 0 ? 0 : 10;
}

// Reads the name straight from the text, with no metadata object needed, and stops at the first
// matching entry. A name cut to fit still returns 1; on 0, buf is untouched.
int32_t sekra_metadata_get_name(const char *text, uint32_t length, char *buf, uint32_t size) {
  uint32_t at = 0;
  while (text != nullptr && at < length) {
    const text_item it = next_item(text, length, at);
    if (it.klen > 0 && it.key[0] == 'n') {
      decode(it.val, it.vlen, buf, size);
      return 1;
    }
    at = it.next;
  }
  return 0;
}

// The id is the first 8 bytes of a 32-byte hash over the name without its terminator. On failure,
// out is left unwritten.
int32_t sekra_app_name_to_id(const char *name, uint8_t *out, uint32_t size) {
  if (size != 8) {
    zazez_log(5, "(%x %lx)", static_cast<uint32_t>(-264), static_cast<unsigned long>(size));
    return -1;
  }
  if (name == nullptr || name[0] == 0) {
    zazez_log(3, "(%x)", static_cast<uint32_t>(-46));
    return -1;
  }
  uint8_t digest[32];
  const int32_t rc = zazez_hash(3, name, static_cast<uint32_t>(std::strlen(name)), digest, 32);
  if (rc != 0) {
    zazez_log(3, "(%x %lx)", static_cast<uint32_t>(-265), static_cast<unsigned long>(static_cast<int64_t>(rc)));
    return rc;
  }
  static const uint8_t zero[8] = {};
  // Refuses a digest whose first 8 bytes are zero, so a zero id is never returned as a valid one.
  if (std::memcmp(digest, zero, 8) == 0) {
    zazez_log(3, "(%x)", static_cast<uint32_t>(-266));
    return -1;
  }
  std::memcpy(out, digest, 8);
  return 0;
}

bool sekra_uuid_parse(const char *text, uint32_t length, uint8_t out[16]) {
  // The layout is 8-4-4-16 digits with three dashes, 35 characters in all, so the common
  // 36-character form with a fourth dash is rejected.
  if (text == nullptr || length != 35 || text[8] != '-' || text[13] != '-' || text[18] != '-') return false;
  // A UUID names an app only when every digit is hexadecimal; a stray
  // character would otherwise set bits and could match another app.
  uint64_t groups[3] = {};
  const int starts[3] = {0, 9, 14};
  const int lens[3] = {8, 4, 4};
  for (int g = 0; g < 3; ++g) {
    for (int i = 0; i < lens[g]; ++i) {
      const int d = hexval(text[starts[g] + i]);
      if (d < 0) return false;
      groups[g] = (groups[g] << 4) | static_cast<uint64_t>(d);
    }
  }
  const uint32_t g0 = static_cast<uint32_t>(groups[0]);
  const uint16_t g1 = static_cast<uint16_t>(groups[1]), g2 = static_cast<uint16_t>(groups[2]);
  // The first three groups are stored as integers in the machine's byte order: on a little-endian
  // CPU "12345678" becomes 78 56 34 12. The last eight bytes keep the order of the text.
  std::memcpy(out, &g0, 4);
  std::memcpy(out + 4, &g1, 2);
  std::memcpy(out + 6, &g2, 2);
  for (int i = 0; i < 8; ++i) {
    const int hi = hexval(text[19 + 2 * i]);
    const int lo = hexval(text[20 + 2 * i]);
    // By now the first 8 bytes of out are written, so callers must ignore out when the result is
    // false.
    if (hi < 0 || lo < 0) return false;
    out[8 + i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The query object: the caller's credentials as providers see them

namespace {

// Entry i of the text: key and raw value ranges.
bool text_entry(const sekra_metadata *m, uint32_t index, const char **k, uint32_t *klen, const char **v,
                uint32_t *vlen) {
  uint32_t at = 0, i = 0;
  while (m->text != nullptr && at < m->text_len) {
    const text_item it = next_item(m->text, m->text_len, at);
    // Entries with an empty key take no index: in "a=1;;b=2", index 1 is b.
    if (it.klen > 0) {
      if (i == index) {
        *k = it.key;
        *klen = it.klen;
        *v = it.val;
        *vlen = it.vlen;
        return true;
      }
      ++i;
    }
    at = it.next;
  }
  return false;
}

}  // namespace

int32_t sekra_metadata_query_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *m = static_cast<sekra_metadata *>(ctx);
  op &= 0xFFFF;
  // The query object has no count of its own; a provider that retains it keeps the caller's whole
  // metadata alive.
  if (op == SEKRA_OP_RETAIN) {
    sekra_metadata_retain(m);
    return 0;
  }
  if (op == SEKRA_OP_RELEASE) {
    sekra_metadata_release(m);
    return 0;
  }
  // In counts, the lowest hex digit is the number of input buffers and the next the number of
  // output buffers, so 0x21 is one input, the index, and two outputs, key and value.
  if (op == 0 && counts == 0x21 && args[0].b == 4) {
    uint32_t index = 0;
    std::memcpy(&index, reinterpret_cast<const void *>(args[0].a), 4);
    const char *k = nullptr, *v = nullptr;
    uint32_t klen = 0, vlen = 0;
    if (!text_entry(m, index, &k, &klen, &v, &vlen)) return 10;
    // Both sizes are checked before anything is written, so 11 (key) and 12 (value) leave the
    // outputs alone. For "n=a%20b" the key needs 2 bytes and the value 4, terminators included.
    if (args[1].b < klen + 1) return 11;
    const uint32_t dlen = decode(v, vlen, nullptr, 0);
    if (args[2].b < dlen + 1) return 12;
    std::memcpy(reinterpret_cast<void *>(args[1].a), k, klen);
    reinterpret_cast<char *>(args[1].a)[klen] = 0;
    args[1].b = klen + 1;
    decode(v, vlen, reinterpret_cast<char *>(args[2].a), static_cast<uint32_t>(args[2].b));
    args[2].b = dlen + 1;
    return 0;
  }
  if (op == 1 && counts == 0x11) {
    const char *key = reinterpret_cast<const char *>(args[0].a);
    const uint32_t len = static_cast<uint32_t>(args[0].b);
    // -1 means that the key is a different one and the search goes on; 0 or more is the final
    // answer.
    const auto dict_hit = [&](const char *name, const uint8_t *value, uint32_t n) -> int32_t {
      if (len != std::strlen(name) || std::memcmp(key, name, len) != 0) return -1;
      if (args[1].b < n) return 12;
      std::memcpy(reinterpret_cast<void *>(args[1].a), value, n);
      args[1].b = n;
      return 0;
    };
    // The dictionary goes before the text, so "u" returns the 16 binary bytes and not the hex
    // digits of the entry.
    int32_t rc = dict_hit("cid", m->dict.cid, 8);
    if (rc >= 0) return rc;
    rc = dict_hit("u", m->dict.uuid, 16);
    if (rc >= 0) return rc;
    const char *k = nullptr, *v = nullptr;
    uint32_t klen = 0, vlen = 0;
    for (uint32_t i = 0; text_entry(m, i, &k, &klen, &v, &vlen); ++i) {
      const uint32_t n = klen < len ? klen : len;
      if (std::memcmp(k, key, n) != 0) continue;
      const uint32_t dlen = decode(v, vlen, nullptr, 0);
      if (args[1].b < dlen) return 12;
      // decode always writes a terminator, which the caller's buffer need not have room for, so
      // the value goes through tmp and exactly dlen bytes are copied. This limits values to 255
      // bytes.
      char tmp[256];
      if (dlen >= sizeof(tmp)) return 12;
      decode(v, vlen, tmp, sizeof(tmp));
      std::memcpy(reinterpret_cast<void *>(args[1].a), tmp, dlen);
      args[1].b = dlen;
      return 0;
    }
    return 10;
  }
  return 2;
}

// ---------------------------------------------------------------------------
// The metadata object

int32_t sekra_metadata_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *m = static_cast<sekra_metadata *>(ctx);
  op &= 0xFFFF;
  switch (op) {
    case SEKRA_OP_RETAIN:
      sekra_metadata_retain(m);
      return 0;
    case SEKRA_OP_RELEASE:
      sekra_metadata_release(m);
      return 0;
    case 0: {  // open service
      // The two higher digits of counts are objects passed in and objects returned: 0x1001 is the
      // id in and one object out, while 0x1101 below also passes one in.
      if (counts != 0x1001 || args == nullptr || args[0].b != 4) return 2;
      uint32_t id = 0;
      std::memcpy(&id, reinterpret_cast<const void *>(args[0].a), 4);
      // Cleared first, so a refusal or a failed search leaves the caller an empty object.
      args[1] = {};
      // The caller must hold the service number as a privilege; the provider, found below, must
      // list the same number among its services.
      if (sekra_metadata_has(m, id) == 0) return 11;
      for (sekra_metadata *p = g_first; p != nullptr; p = p->next) {
        if (p->invoke.invoke == nullptr || sekra_metadata_has_service(p, id) == 0) continue;
        // The provider gets the number and a query object over the caller's metadata, not its own.
        // No reference is taken for it here.
        sekra_arg a[3] = {{reinterpret_cast<uintptr_t>(&id), 4},
                          {reinterpret_cast<uintptr_t>(sekra_metadata_query_invoke), reinterpret_cast<uintptr_t>(m)},
                          {0, 0}};
        const int32_t rc = sekra_object_invoke(p->invoke, 0, a, 0x1101);
        // 10 means that this provider declines, and the search goes on in creation order. Any
        // other result, errors included, ends it and goes back to the caller.
        if (rc != 10) {
          args[1] = a[2];
          return rc;
        }
      }
      return 10;
    }
    case 1: {  // log into the app log ring
      if (counts != 1 || args == nullptr) return 2;
      sekra_app_log_write(reinterpret_cast<const char *>(args[0].a), args[0].b);
      return 0;
    }
    case 2: {  // notify
      if (counts != 1 || args == nullptr || args[0].b != 4) return 2;
      uint32_t v = 0;
      std::memcpy(&v, reinterpret_cast<const void *>(args[0].a), 4);
      // With no handler set the value is dropped, and the call still succeeds.
      if (m->notify != nullptr) m->notify(m->notify_ctx, v);
      return 0;
    }
    default:
      return 2;
  }
}

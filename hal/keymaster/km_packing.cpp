// Packed key parameters, key characteristics read from the app's key blob,
// and the common steps of one command round trip.

#include <cstdlib>
#include <cstring>

#include "hal/keymaster/keymaster_hlv.h"
#include "hal/keymaster/km_log.h"

namespace {

// The type is the top four bits of a tag; 8 and 9 are big numbers and byte strings, the two kinds
// whose value is a blob with its own storage. Packing, sizing and freeing all rely on this one
// test.
bool IsStringType(uint32_t type) { return type == 8 || type == 9; }

// Packs `count` parameters: records at `packed`, strings behind them. `room`
// is the number of data bytes free (in) and used (out).
keymaster_error_t Pack(const keymaster_key_param_t* params, hlv_keymaster_key_param_t* packed,
                       uint32_t count, uint32_t* room, keymaster_error_t invalid_tag) {
  auto* data = reinterpret_cast<uint8_t*>(packed + count);
  // String offsets count from the start of the records, not from the string area. With two 12-byte
  // records base is 24, so a first string of 5 bytes gets offset 24 and the next one 29.
  const uint64_t base = uint64_t{count} * sizeof(hlv_keymaster_key_param_t);
  uint32_t used = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const keymaster_key_param_t& p = params[i];
    const uint32_t tag = static_cast<uint32_t>(p.tag);
    const uint32_t type = tag >> 28;
    hlv_keymaster_key_param_t rec = {tag, 0, 0};
    // Returns at once, with *room unchanged and earlier records already written, so after an error
    // the packed area must not be sent.
    if (type == 0) return invalid_tag;
    if (type >= 1 && type <= 4) {
      rec.word1 = p.integer;
    } else if (type == 5 || type == 6 || type == 10) {
      rec.word1 = static_cast<uint32_t>(p.long_integer);
      rec.word2 = static_cast<uint32_t>(p.long_integer >> 32);
    } else if (type == 7) {
      // The byte of the value, read as a byte: a record written through
      // another member of the value can hold any byte there, and a bool
      // holds only 0 or 1.
      uint8_t b = 0;
      std::memcpy(&b, &p.boolean, 1);
      rec.word1 = b != 0 ? 1u : 0u;
    } else if (IsStringType(type)) {
      const size_t n = p.blob.data_length;
      // used never exceeds *room, so the subtraction can't wrap, while used + n could. The test
      // also keeps n within 32 bits for the casts below.
      if (n > *room - used) return KM_ERROR_INVALID_INPUT_LENGTH;
      if (n > 0 && !p.blob.data) return KM_ERROR_UNEXPECTED_NULL_POINTER;
      if (n > 0) std::memcpy(data + used, p.blob.data, n);
      rec.word1 = static_cast<uint32_t>(base + used);
      rec.word2 = static_cast<uint32_t>(n);
      used += static_cast<uint32_t>(n);
    } else {
      // Types 11 to 15 become an all-zero record rather than being skipped, so the records behind
      // them keep their index and the count stays right.
      rec = {0, 0, 0};
    }
    // Copied bytewise, so the write does not depend on how packed is aligned in the buffer.
    std::memcpy(&packed[i], &rec, sizeof(rec));
  }
  *room = used;
  return KM_ERROR_OK;
}

// Reverse of Pack for bytes that come from a reply: block_len covers records and strings, and
// offsets count from packed. params must have space for count entries. On success the caller owns
// the malloc'd strings; on failure they are freed here.
keymaster_error_t Unpack(const uint8_t* packed, uint32_t block_len, keymaster_key_param_t* params,
                         uint32_t count, keymaster_error_t invalid_tag) {
  // The product is taken in 64 bits. In 32 bits a count of 357913942 times 12 would wrap to 8 and
  // pass for a tiny block.
  if (uint64_t{count} * sizeof(hlv_keymaster_key_param_t) > block_len) return kKmMalformedReply;
  keymaster_error_t ret = KM_ERROR_OK;
  uint32_t i = 0;
  for (; i < count && ret == KM_ERROR_OK; ++i) {
    hlv_keymaster_key_param_t rec;
    std::memcpy(&rec, packed + i * sizeof(rec), sizeof(rec));
    keymaster_key_param_t& p = params[i];
    // Clears the whole entry first, since only one member of the value is set below. It also
    // leaves an empty or refused string with a null pointer, which the cleanup depends on.
    std::memset(&p, 0, sizeof(p));
    const uint32_t type = rec.tag >> 28;
    p.tag = static_cast<keymaster_tag_t>(rec.tag);
    if (type == 0) {
      ret = invalid_tag;
    } else if (type >= 1 && type <= 4) {
      p.integer = rec.word1;
    } else if (type == 5 || type == 6 || type == 10) {
      p.long_integer = rec.word1 | (uint64_t{rec.word2} << 32);
    } else if (type == 7) {
      // Looks at the low byte alone, matching the single byte Pack reads: a word of 0x100 gives
      // false.
      p.boolean = (rec.word1 & 0xFFu) != 0;
    } else if (IsStringType(type)) {
      // Checked for empty strings too, so a zero length with an offset outside the block still
      // fails the reply.
      if (!km_span_ok(rec.word1, rec.word2, block_len)) {
        ret = kKmMalformedReply;
      } else if (rec.word2 > 0) {
        auto* copy = static_cast<uint8_t*>(malloc(rec.word2));
        if (!copy) {
          ret = KM_ERROR_MEMORY_ALLOCATION_FAILED;
        } else {
          std::memcpy(copy, packed + rec.word1, rec.word2);
          p.blob.data = copy;
          p.blob.data_length = rec.word2;
        }
      }
    }
  }
  // i has already moved past the failing entry, because ++i runs before the loop test: a failure
  // at index 2 leaves i at 3. Freeing that entry is harmless, as its pointer is null. Entries from
  // i on were never written and must not be touched.
  if (ret != KM_ERROR_OK) {
    // Free the strings copied so far (the failing entry holds none).
    keymaster_key_param_set_t done = {params, i};
    for (size_t k = 0; k < done.length; ++k)
      if (IsStringType(static_cast<uint32_t>(params[k].tag) >> 28))
        free(const_cast<uint8_t*>(params[k].blob.data)), params[k].blob = {};
  }
  return ret;
}

// Fills one characteristics list up to its capacity.
struct ListFill {
  // Borrowed from getCharacteristics, which allocates the array and frees it on failure.
  keymaster_key_param_t* params;
  size_t cap;
  size_t n = 0;
  // Stays set once an item has found no space, so the filling code can run to its end and test for
  // it once.
  bool overflow = false;
  // Hands out the next free entry, or null when the list is full. The setters below then drop the
  // item, and overflow tells getCharacteristics to refuse the blob. A list filled exactly to cap
  // is not an overflow.
  keymaster_key_param_t* Next(uint32_t tag) {
    if (n == cap) {
      overflow = true;
      return nullptr;
    }
    keymaster_key_param_t* p = &params[n++];
    p->tag = static_cast<keymaster_tag_t>(tag);
    return p;
  }
  void U32(uint32_t tag, uint32_t v) {
    if (auto* p = Next(tag)) p->integer = v;
  }
  void U64(uint32_t tag, uint64_t v) {
    if (auto* p = Next(tag)) p->long_integer = v;
  }
  // Takes no value: an item whose flag byte is zero is left out of the list, so a listed one is
  // true.
  void Bool(uint32_t tag) {
    if (auto* p = Next(tag)) p->boolean = true;
  }
};

// Field offsets of the app's key blob.
constexpr uint32_t kBlobHwCount = hlv_keyBlob_t::kHwCountOffset;
constexpr uint32_t kBlobSwCount = hlv_keyBlob_t::kSwCountOffset;
// An array has a fixed number of slots of width bytes starting at offset, and a 32-bit count of
// those in use at count_offset. For KM_TAG_PURPOSE, five slots of 4 bytes from 28 end at 48, where
// its count lies.
struct BlobArray {
  uint32_t tag, offset, count_offset, capacity, width;
};
// These arrays feed the hardware list alone, and table order is the order of the entries in it. A
// changed capacity also has to be carried into kMaxHwItems.
constexpr BlobArray kBlobArrays[] = {
    {KM_TAG_PURPOSE, 28, 48, 5, 4},          {KM_TAG_BLOCK_MODE, 62, 82, 5, 4},
    {KM_TAG_DIGEST, 86, 118, 8, 4},          {KM_TAG_PADDING, 122, 154, 8, 4},
    {KM_TAG_USER_SECURE_ID, 195, 235, 5, 8},
};
// Flagged items: flag byte, value at flag + 1 of `width` bytes (0 for a bool
// that is both flag and value).
struct BlobItem {
  // For KM_TAG_KEY_SIZE the flag is byte 57 and the value takes bytes 58 to 61.
  uint32_t tag, flag, width;
};
// The top four bits are 7, the bool type, which fits its width of 0 in the table below.
constexpr uint32_t kTagExportable = 0x7000025au;
constexpr BlobItem kBlobHwItems[] = {
    {KM_TAG_ALGORITHM, 52, 4},
    {KM_TAG_KEY_SIZE, 57, 4},
    {KM_TAG_CALLER_NONCE, 158, 0},
    {KM_TAG_MIN_MAC_LENGTH, 159, 4},
    {KM_TAG_EC_CURVE, 164, 4},
    {KM_TAG_RSA_PUBLIC_EXPONENT, 169, 8},
    {KM_TAG_INCLUDE_UNIQUE_ID, 178, 0},
    {KM_TAG_BLOB_USAGE_REQUIREMENTS, 179, 4},
    {KM_TAG_MIN_SECONDS_BETWEEN_OPS, 184, 4},
    {KM_TAG_MAX_USES_PER_BOOT, 189, 4},
    {KM_TAG_ALL_USERS, 194, 0},
    {KM_TAG_NO_AUTH_REQUIRED, 239, 0},
    {KM_TAG_USER_AUTH_TYPE, 240, 4},
    {KM_TAG_AUTH_TIMEOUT, 245, 4},
    {KM_TAG_ALL_APPLICATIONS, 250, 0},
    {kTagExportable, 251, 0},
    {KM_TAG_ORIGIN, 252, 4},
    {KM_TAG_ROLLBACK_RESISTANT, 257, 0},
    {KM_TAG_OS_VERSION, 258, 4},
    {KM_TAG_OS_PATCHLEVEL, 263, 4},
};
constexpr BlobItem kBlobSwItems[] = {
    {KM_TAG_ACTIVE_DATETIME, 277, 8},       {KM_TAG_ORIGINATION_EXPIRE_DATETIME, 286, 8},
    {KM_TAG_USAGE_EXPIRE_DATETIME, 295, 8}, {KM_TAG_USER_ID, 304, 4},
    {KM_TAG_ALLOW_WHILE_ON_BODY, 309, 0},   {KM_TAG_CREATION_DATETIME, 310, 8},
};
// The five literals repeat the capacities in kBlobArrays, 31 slots in all; with the 20 flagged
// items the limit is 51. The software list has no arrays, so its limit is its 6 items.
constexpr size_t kMaxHwItems = 5 + 5 + 8 + 8 + 5 + sizeof(kBlobHwItems) / sizeof(BlobItem);
constexpr size_t kMaxSwItems = sizeof(kBlobSwItems) / sizeof(BlobItem);

// Adds the flagged items of one table to a list, in table order. A width other than 0 or 8 is read
// as 4 bytes, so a new item of another size needs its own branch.
void FillItems(const uint8_t* blob, const BlobItem* items, size_t n, ListFill* list) {
  for (size_t i = 0; i < n; ++i) {
    const BlobItem& it = items[i];
    if (blob[it.flag] == 0) continue;
    if (it.width == 0) {
      list->Bool(it.tag);
    } else if (it.width == 8) {
      list->U64(it.tag, km_get64(blob + it.flag + 1));
    } else {
      uint32_t v = km_get32(blob + it.flag + 1);
      // Integer division drops the rest: 1500 becomes 1, and anything below 1000 becomes 0.
      if (it.tag == KM_TAG_AUTH_TIMEOUT) v /= 1000;  // milliseconds to seconds
      list->U32(it.tag, v);
    }
  }
}

}  // namespace

// Records of running operations, keyed by operation handle, in a separate pair of maps for the old
// set. An operation has to be erased from the pair it was recorded in; KmAbort_old looks in the
// _old maps only.
std::map<uint64_t, KmEcOp> km_ec_ops;
std::map<uint64_t, KmEcOp> km_ec_ops_old;
std::map<uint64_t, KmRsaOp> km_rsa_sign_ops;
std::map<uint64_t, KmRsaOp> km_rsa_sign_ops_old;

// Works out the curve of a key from its blob without asking the app. Whenever the blob gives no
// usable answer, the record still carries the purpose, with kKmNoCurve as its curve.
KmEcOp km_ec_op_of(uint32_t purpose, const keymaster_key_blob_t* key) {
  KmEcOp op = {purpose, kKmNoCurve};
  // The blob's hardware-enforced fields: the curve (flag at 164, value at
  // 165), else the key size (flag at 57, value at 58).
  const uint8_t* b = key ? key->key_material : nullptr;
  // b is null when key is, so the first test guards the second. The last byte read below is 168,
  // the end of the curve value, which 170 bytes cover.
  if (!b || key->key_material_size < 170 || km_get32(b) != hlv_keyBlob_t::kMagic) return op;
  // A set curve flag settles the matter: a value out of range leaves kKmNoCurve, and the key size
  // is not tried instead.
  if (b[164] != 0) {
    const uint32_t curve = km_get32(b + 165);
    if (curve <= KM_EC_CURVE_P_521) op.curve = curve;
  } else if (b[57] != 0) {
    // Sizes that belong to no listed curve, such as 2048 for an RSA key, keep kKmNoCurve.
    switch (km_get32(b + 58)) {
      case 224: op.curve = KM_EC_CURVE_P_224; break;
      case 256: op.curve = KM_EC_CURVE_P_256; break;
      case 384: op.curve = KM_EC_CURVE_P_384; break;
      case 521: op.curve = KM_EC_CURVE_P_521; break;
      default: break;
    }
  }
  return op;
}

keymaster_error_t KmSerialize(const keymaster_key_param_t* params,
                              hlv_keymaster_key_param_t* packed, uint32_t count, uint32_t* room) {
  return Pack(params, packed, count, room, KM_ERROR_INVALID_TAG);
}

// Differs from KmSerialize in two ways: a tag of type 0 yields -1 instead of KM_ERROR_INVALID_TAG,
// and the number of string bytes used is not reported back.
keymaster_error_t KmSerialize_old(const keymaster_key_param_t* params,
                                  hlv_keymaster_key_param_t* packed, uint32_t count) {
  // The old set checks the whole packed size against the buffer first.
  uint32_t room = kKmSharedBufferSize;
  return Pack(params, packed, count, &room, static_cast<keymaster_error_t>(-1));
}

// Packs a whole set and moves the caller's bookkeeping. *offset advances past the records alone,
// and *room turns from bytes free into string bytes used. With offset 40, room 1000 and two
// parameters, one a 5-byte string, offset becomes 64 and room 5, so the next free byte is 64 + 5 =
// 69.
keymaster_error_t serialize_param(uint32_t* offset, const keymaster_key_param_set_t* params,
                                  hlv_keymaster_key_param_t* packed, uint32_t* room) {
  const size_t count = params ? params->length : 0;
  if (count > 0 && !params->params) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  const uint64_t records = uint64_t{count} * sizeof(hlv_keymaster_key_param_t);
  // The order matters: the count limit rules out a product that wrapped, and the offset limit
  // keeps the subtraction after it from wrapping. Nothing has been changed yet when this fails.
  if (count > kKmSharedBufferSize || *offset > kKmSharedBufferSize ||
      records > kKmSharedBufferSize - *offset || records > *room)
    return KM_ERROR_INVALID_INPUT_LENGTH;
  *offset += static_cast<uint32_t>(records);
  *room -= static_cast<uint32_t>(records);
  // No strings were written, so *room must become 0; otherwise a caller would take the free space
  // for used bytes.
  if (count == 0) {
    *room = 0;
    return KM_ERROR_OK;
  }
  return KmSerialize(params->params, packed, static_cast<uint32_t>(count), room);
}

keymaster_error_t KmDeserialize(const uint8_t* packed, uint32_t block_len,
                                keymaster_key_param_t* params, uint32_t count) {
  return Unpack(packed, block_len, params, count, KM_ERROR_INVALID_TAG);
}

// Same as KmDeserialize but for the error on a tag of type 0, which is -1 here.
keymaster_error_t KmDeserialize_old(const uint8_t* packed, uint32_t block_len,
                                    keymaster_key_param_t* params, uint32_t count) {
  return Unpack(packed, block_len, params, count, static_cast<keymaster_error_t>(-1));
}

// Bytes that Pack would need for the set, records plus strings: three parameters, one holding 16
// bytes, take 3 * 12 + 16 = 52. A null set or array counts as 0. The sum is 64 bits wide, so
// compare it with a limit before narrowing it.
uint64_t km_packed_size(const keymaster_key_param_set_t* params) {
  if (!params || !params->params) return 0;
  uint64_t n = uint64_t{params->length} * sizeof(hlv_keymaster_key_param_t);
  for (size_t i = 0; i < params->length; ++i)
    if (IsStringType(static_cast<uint32_t>(params->params[i].tag) >> 28))
      n += params->params[i].blob.data_length;
  return n;
}

// Copies what fits and cuts off the rest without an error; a caller that cares has to compare the
// result with src_size. With a size of zero the pointers are not used.
size_t km_memscpy(void* dst, size_t dst_size, const void* src, size_t src_size) {
  const size_t n = dst_size < src_size ? dst_size : src_size;
  if (n > 0) std::memcpy(dst, src, n);
  return n;
}

// Frees the strings, then the array, and leaves the set empty so that a second call does nothing.
// The set structure itself stays with the caller, and the strings must come from malloc, as those
// of Unpack do.
void km_free_param_set(keymaster_key_param_set_t* set) {
  if (!set) return;
  for (size_t i = 0; set->params && i < set->length; ++i)
    if (IsStringType(static_cast<uint32_t>(set->params[i].tag) >> 28))
      free(const_cast<uint8_t*>(set->params[i].blob.data));
  free(set->params);
  set->params = nullptr;
  set->length = 0;
}

void km_free_characteristics_lists(keymaster_key_characteristics_t* c) {
  if (!c) return;
  km_free_param_set(&c->hw_enforced);
  km_free_param_set(&c->sw_enforced);
}

// Unlike km_free_param_set this also frees the structure passed in, so the chain must be on the
// heap and the pointer is dead afterwards.
void keymaster_cert_chain_free(keymaster_cert_chain_t* chain) {
  if (!chain) return;
  for (size_t i = 0; chain->entries && i < chain->entry_count; ++i)
    free(const_cast<uint8_t*>(chain->entries[i].data));
  free(chain->entries);
  free(chain);
}

// Builds both lists from a key blob: check the counts, allocate, fill, then hand over.
// *characteristics is written in the success path alone, so after an error it holds what it held
// before, and there is nothing for the caller to free.
keymaster_error_t getCharacteristics(const uint8_t* blob, size_t blob_len,
                                     keymaster_key_characteristics_t* characteristics) {
  if (!characteristics) return KM_ERROR_OK;
  // The one length test in this function. Table reads reach up to byte 318, the end of the 8-byte
  // value whose flag is at 310, so an entry placed further out needs this minimum to keep up.
  if (!blob || blob_len <= kKmMinCharacteristicsBlob) return KM_ERROR_INVALID_KEY_BLOB;
  const uint32_t hw_count = km_get32(blob + kBlobHwCount);
  const uint32_t sw_count = km_get32(blob + kBlobSwCount);
  // Counts beyond what a blob can hold, or arrays beyond their capacity, mark
  // a damaged blob.
  if (hw_count > kMaxHwItems || sw_count > kMaxSwItems) return KM_ERROR_INVALID_KEY_BLOB;
  // Keeps the copy loop below inside the slots of each array, since that loop trusts the count it
  // reads.
  for (const BlobArray& a : kBlobArrays)
    if (km_get32(blob + a.count_offset) > a.capacity) return KM_ERROR_INVALID_KEY_BLOB;

  // At least one entry is requested, because calloc may return null for zero entries and that
  // would look like running out of memory.
  auto* hw = static_cast<keymaster_key_param_t*>(
      calloc(hw_count ? hw_count : 1, sizeof(keymaster_key_param_t)));
  auto* sw = static_cast<keymaster_key_param_t*>(
      calloc(sw_count ? sw_count : 1, sizeof(keymaster_key_param_t)));
  if (!hw || !sw) {
    KMLOG("hw_enforced allocation failed: %u", hw_count);
    free(hw);
    free(sw);
    return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  }
  // The capacity is the blob's own count, which ties that count to the contents. With a count of
  // 3, two purposes and two flagged items make a fourth entry, which sets overflow and fails the
  // blob. Fewer items than counted are accepted.
  ListFill hw_list{hw, hw_count};
  for (const BlobArray& a : kBlobArrays) {
    const uint32_t n = km_get32(blob + a.count_offset);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* v = blob + a.offset + size_t{i} * a.width;
      if (a.width == 8) {
        hw_list.U64(a.tag, km_get64(v));
      } else {
        hw_list.U32(a.tag, km_get32(v));
      }
    }
  }
  FillItems(blob, kBlobHwItems, sizeof(kBlobHwItems) / sizeof(BlobItem), &hw_list);
  ListFill sw_list{sw, sw_count};
  FillItems(blob, kBlobSwItems, sizeof(kBlobSwItems) / sizeof(BlobItem), &sw_list);
  if (hw_list.overflow || sw_list.overflow) {
    free(hw);
    free(sw);
    return KM_ERROR_INVALID_KEY_BLOB;
  }
  // Stores the number of entries filled, not the count from the blob. Both arrays now belong to
  // the caller, to be released with km_free_characteristics_lists; lists already in the structure
  // are overwritten, not freed.
  characteristics->hw_enforced = {hw, hw_list.n};
  characteristics->sw_enforced = {sw, sw_list.n};
  return KM_ERROR_OK;
}

// Adds n bytes at the end of a request and reports where they went. Empty data succeeds with
// offset 0 and leaves *len alone, while a null pointer with a nonzero n fails.
bool km_append(uint8_t* buf, uint32_t* len, const void* data, size_t n, uint32_t* off) {
  if (n == 0 || !data) {
    *off = 0;
    return n == 0;
  }
  // The first half keeps the subtraction from wrapping. On this failure neither *len nor *off is
  // changed.
  if (*len > kKmSharedBufferSize || n > kKmSharedBufferSize - *len) return false;
  std::memcpy(buf + *len, data, n);
  *off = *len;
  *len += static_cast<uint32_t>(n);
  return true;
}

bool km_copy_reply(const uint8_t* reply, uint32_t room, uint32_t off, uint32_t len, uint8_t** out) {
  *out = nullptr;
  if (!km_span_ok(off, len, room)) {
    KMLOG("reply span %u+%u outside %u bytes", off, len, room);
    return false;
  }
  // An empty span is a success with a null *out, so callers must go by the returned bool, not by
  // the pointer. False covers both a bad span and a failed malloc; on success the caller frees
  // *out.
  if (len == 0) return true;
  *out = static_cast<uint8_t*>(malloc(len));
  if (*out) std::memcpy(*out, reply + off, len);
  return *out != nullptr;
}

// Sends the request lying at the start of the shared buffer and checks the status in the reply.
// *reply points into that same buffer, so it must not be freed, and what is needed from it has to
// be copied before the next command. reply_min should be at least 4, since the status word is read
// in any case.
keymaster_error_t km_round_trip(hlv_keymaster_handle* h, uint32_t req_len, uint32_t reply_off,
                                uint32_t reply_min, const char* fail_text, const char* vote_fn,
                                uint8_t** reply, uint32_t* room) {
  if (req_len > kKmSharedBufferSize || reply_off > kKmSharedBufferSize ||
      kKmSharedBufferSize - reply_off < reply_min) {
    KMLOG("request of %u bytes leaves no reply room", req_len);
    return KM_ERROR_INVALID_INPUT_LENGTH;
  }
  uint8_t* buf = h->sekracom_handle->ion_sbuffer;
  *reply = buf + reply_off;
  *room = kKmSharedBufferSize - reply_off;
  int ret = 0;
  // A non-null vote_fn selects the path with bandwidth votes and names the caller in the log; a
  // null one leaves the send to send_cmd.
  if (vote_fn) {
    const int up = h->scale_bus_bandwidth(h->sekracom_handle, 2);
    // Nothing has been sent at this point and no lowering vote follows. Only a negative result
    // counts as failure.
    if (up < 0) {
      KMLOG("%s() failed to enable clks, ret = %d", vote_fn, up);
      return static_cast<keymaster_error_t>(up);
    }
    ret = h->send(h->sekracom_handle, buf, req_len, *reply, *room);
    // Runs whether or not the send worked, so the vote is not left raised. A failure here is just
    // logged, because the command's own result is already known.
    if (h->scale_bus_bandwidth(h->sekracom_handle, 0) != 0)
      KMLOG("%s() failed to disable clks", vote_fn);
  } else {
    ret = send_cmd(h, buf, req_len, *reply, *room);
  }
  const int32_t status = static_cast<int32_t>(km_get32(*reply));
  if (ret != 0 || status != 0) {
    KMLOG("%s", fail_text);
    KMLOG("ret: %d", ret);
    KMLOG("resp->status: %d", status);
    // A transport error takes precedence, since the status word means little when the send failed.
    // Otherwise the app's status is passed on as the error code.
    return static_cast<keymaster_error_t>(ret != 0 ? ret : status);
  }
  return KM_ERROR_OK;
}

// Command records of the keymaster app and the bodies that both function sets
// share. Every offset and length in a reply is checked against the shared
// buffer before it is used.
#include "hal/keymaster/km_commands.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hal/keymaster/km_convert.h"
#include "hal/keymaster/km_log.h"

namespace {

// Builds each command's request at the start of the shared buffer, sends it with the reply placed
// behind it, and turns the reply into heap copies for the caller. Bodies shared by both function
// sets take a flavor that selects the record layout, the operation maps and the bandwidth vote;
// the context functions check their arguments first, and the device adapters sit on top of those.
// Beginning an operation may record its EC or RSA key facts by handle, and finish or abort removes
// them. A reply lives in the shared buffer, so it must be read or copied before the next command
// starts.
constexpr uint32_t kExportKeyMaterialOffset = 20;
// An update reply has five words before its output: the last three are output offset (8), output
// length (12) and bytes consumed (16), so data can start at 20. The offset counts from the start
// of the reply, not of the shared buffer.
constexpr uint32_t kUpdateOutputOffset = 20;
// A finish reply has no consumed count, so its output starts one word earlier than that of an
// update.
constexpr uint32_t kFinishOutputOffset = 16;

// Overwrites the record without freeing what it pointed to, so it suits output records that own
// nothing yet. A null pointer is accepted because some outputs are optional.
void SetEmpty(keymaster_blob_t* b) {
  if (b) *b = keymaster_blob_t{nullptr, 0};
}
void SetEmpty(keymaster_key_param_set_t* s) {
  if (s) *s = keymaster_key_param_set_t{nullptr, 0};
}

// A missing set counts as empty. The length is narrowed to 32 bits because the request field that
// carries it is one word.
uint32_t Count(const keymaster_key_param_set_t* params) {
  return params ? static_cast<uint32_t>(params->length) : 0;
}

// Clears the first `*len` bytes of the shared buffer when it goes out of
// scope: the request that carried private key material.
class RequestWipe {
 public:
  // Keeps the address of the length, not its value, so the wipe covers whatever was appended after
  // the guard was made. With a header of 24 bytes that has grown to 1500 by the time of the
  // return, 1500 bytes are cleared. The length variable must therefore be declared before the
  // guard, so that it is destroyed after it.
  RequestWipe(uint8_t* buf, const uint32_t* len) : buf_(buf), len_(len) {}
  // OPENSSL_cleanse is used because a plain memset of memory that is not read again may be dropped
  // by the compiler.
  ~RequestWipe() { OPENSSL_cleanse(buf_, *len_); }
  RequestWipe(const RequestWipe&) = delete;
  RequestWipe& operator=(const RequestWipe&) = delete;

 private:
  uint8_t* buf_;
  const uint32_t* len_;
};

}  // namespace

// Unpacks a list of packed parameters from the reply into a new array that the caller owns. The
// output is emptied first and set again after full success, so a failure or an empty list leaves
// it null with length 0.
keymaster_error_t km_read_list(const uint8_t* reply, uint32_t room, uint32_t off, uint32_t len,
                               keymaster_key_param_set_t* out) {
  SetEmpty(out);
  if (!km_span_ok(off, len, room)) {
    KMLOG("reply list %u+%u outside %u bytes", off, len, room);
    return kKmMalformedReply;
  }
  // The length covers the 12-byte records alone, and a remainder is ignored: 30 bytes give 2
  // records, and fewer than 12 give an empty list and success.
  const uint32_t count = len / sizeof(hlv_keymaster_key_param_t);
  if (count == 0) return KM_ERROR_OK;
  auto* params = static_cast<keymaster_key_param_t*>(calloc(count, sizeof(keymaster_key_param_t)));
  if (!params) return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  // The block passed on reaches to the end of the reply and not just to the end of the records,
  // because the data that records refer to can lie behind them. The subtraction cannot wrap, since
  // the span check has shown that the offset is at most the room.
  const keymaster_error_t ret = KmDeserialize_old(reply + off, room - off, params, count);
  if (ret != KM_ERROR_OK) {
    KMLOG("(keymaster_error_t)KmDeserialize_old failed");
    KMLOG("ret: %d", ret);
    free(params);
    return ret;
  }
  *out = {params, count};
  return KM_ERROR_OK;
}

namespace {

// The key blob of a generate or import reply, and its characteristics: from
// the blob (new set) or from the lists behind it (old set).
keymaster_error_t ReadKeyReply(const KmFlavor& f, const uint8_t* rsp, uint32_t room,
                               keymaster_key_blob_t* key_blob,
                               keymaster_key_characteristics_t* characteristics) {
  // These reads need no check of their own: generate and import demand at least 16 reply bytes in
  // the new set and 32 in the old one from the round trip.
  const uint32_t off = km_get32(rsp + 8), len = km_get32(rsp + 12);
  if (!km_span_ok(off, len, room)) {
    KMLOG("key blob %u+%u outside %u bytes", off, len, room);
    return kKmMalformedReply;
  }
  // The new set parses the characteristics out of the blob itself, so a blob too short for the
  // fixed fields is refused before copying: 394 bytes fail, 395 pass. The old set gets them as
  // separate lists and has no such minimum.
  if (!f.old && len <= kKmMinCharacteristicsBlob) return KM_ERROR_INVALID_KEY_BLOB;
  uint8_t* copy = nullptr;
  // The span has been checked above, so a failure here is reported as a lack of memory.
  if (!km_copy_reply(rsp, room, off, len, &copy)) return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  keymaster_error_t ret = KM_ERROR_OK;
  if (!f.old) {
    // Parses the heap copy, not the shared buffer, so what is parsed is exactly the blob that the
    // caller will receive.
    ret = getCharacteristics(copy, len, characteristics);
  } else if (characteristics) {
    // The old reply names two lists behind the blob's own pair: hardware-enforced at 16 and 20,
    // software-enforced at 24 and 28. They are skipped when the caller wants no characteristics.
    ret = km_read_list(rsp, room, km_get32(rsp + 16), km_get32(rsp + 20),
                       &characteristics->hw_enforced);
    if (ret == KM_ERROR_OK)
      ret = km_read_list(rsp, room, km_get32(rsp + 24), km_get32(rsp + 28),
                         &characteristics->sw_enforced);
    if (ret != KM_ERROR_OK) km_free_characteristics_lists(characteristics);
  }
  if (ret != KM_ERROR_OK) {
    free(copy);
    return ret;
  }
  // The blob is handed over last, once the characteristics are known to be good. From here the
  // caller owns the copy; on the failure path above it has been freed and the output is untouched.
  key_blob->key_material = copy;
  key_blob->key_material_size = len;
  return KM_ERROR_OK;
}

// Tells whether a blob starts with the known magic and format version 0. The length test comes
// first, as the two words occupy bytes 0 to 7.
bool HasHeader(const uint8_t* blob, size_t len) {
  return blob && len >= 8 &&
         km_get32(blob + hlv_keyBlob_t::kMagicOffset) == hlv_keyBlob_t::kMagic &&
         km_get32(blob + hlv_keyBlob_t::kVersionOffset) == 0;
}

// Writes a UTC time as six 32-bit words: second, minute, hour, day of month, month, year. A time
// that gmtime_r cannot express is logged and leaves the 24 bytes as they were; the caller is not
// told.
void DateBlock(uint8_t* at, uint64_t ms, const char* failure) {
  // Milliseconds are cut to whole seconds, not rounded.
  const time_t secs = static_cast<time_t>(ms / 1000);
  struct tm t;
  if (!gmtime_r(&secs, &t)) {
    KMLOG("%s", failure);
    return;
  }
  // The month stays zero-based as in struct tm, while the year is made a full number. For 90061000
  // ms, that is one day, one hour, one minute and one second after the epoch, the words are 1, 1,
  // 1, 2, 0, 1970.
  const uint32_t words[6] = {
      static_cast<uint32_t>(t.tm_sec),  static_cast<uint32_t>(t.tm_min),
      static_cast<uint32_t>(t.tm_hour), static_cast<uint32_t>(t.tm_mday),
      static_cast<uint32_t>(t.tm_mon),  static_cast<uint32_t>(t.tm_year) + 1900u};
  std::memcpy(at, words, sizeof(words));
}

// Appends the client id and the app data and writes their (offset, length)
// pairs at `field` and `field` + 8 (absent parts: 0, 0).
bool AppendIds(uint8_t* buf, uint32_t* len, const keymaster_blob_t* client_id,
               const keymaster_blob_t* app_data, uint32_t field) {
  // The order of this array fixes the order of the fields. With a field of 16, as export uses, the
  // client id goes to 16 and 20 and the app data to 24 and 28, which fills a 32-byte header
  // exactly.
  const keymaster_blob_t* parts[2] = {client_id, app_data};
  for (size_t i = 0; i < 2; ++i) {
    const keymaster_blob_t* p = parts[i];
    uint32_t off = 0;
    // A part with a null pointer or a zero length is treated as absent, and its fields are still
    // written, so no stale words from an earlier command remain in the header.
    const bool present = p && p->data && p->data_length > 0;
    // On failure the header may be half filled; the callers return without sending it.
    if (present && !km_append(buf, len, p->data, p->data_length, &off)) return false;
    km_put32(buf + field + 8 * i, off);
    km_put32(buf + field + 4 + 8 * i, present ? static_cast<uint32_t>(p->data_length) : 0);
  }
  return true;
}

// The new set's flavor: new record layouts, and no function name, which means that no bus
// bandwidth is voted around the send.
const KmFlavor kNew = {false, nullptr};

}  // namespace

// First step of a command: returns the start of the shared buffer, or null when the channel cannot
// be used, which callers turn into an invalid-argument error. Writing the new request destroys the
// previous reply, so pointers into that reply must no longer be needed.
uint8_t* km_begin_request(hlv_keymaster_handle* h, const KmFlavor& f) {
  // The old set checks each link down to the shared buffer separately, so the log names the one
  // that is missing. The new set leaves the checking to sekracom_dev_init and logs one message for
  // a null result.
  if (f.old) {
    if (!h) {
      KMLOG("km_handle NULL");
      return nullptr;
    }
    if (!h->sekracom_handle) {
      KMLOG("Sekracom handle NULL");
      return nullptr;
    }
    if (!h->sekracom_handle->ion_sbuffer) {
      KMLOG("handle->ion_sbuffer handle NULL");
      return nullptr;
    }
  }
  uint8_t* buf = sekracom_dev_init(h);
  if (!buf && !f.old) KMLOG("req handle NULL");
  return buf;
}

// Packs the parameters at the current end of the request and moves *len past them. The caller must
// have written the record offset and count itself; the offset is the value of *len before this
// call.
keymaster_error_t km_pack(uint8_t* buf, uint32_t* len, const keymaster_key_param_set_t* params,
                          const KmFlavor& f) {
  auto* packed = reinterpret_cast<hlv_keymaster_key_param_t*>(buf + *len);
  keymaster_error_t ret = KM_ERROR_OK;
  if (!f.old) {
    // Goes in as the space left in the shared buffer. After success it is added to *len, so it
    // must then hold the size of what was packed.
    uint32_t room = kKmSharedBufferSize - *len;
    ret = serialize_param(len, params, packed, &room);
    if (ret == KM_ERROR_OK) *len += room;
    if (ret != KM_ERROR_OK) KMLOG("serialize_param failed");
    return ret;
  }
  const uint32_t count = Count(params);
  // A set that claims entries but has no array is refused; a null set or a length of 0 is valid
  // and packs nothing.
  if (count > 0 && !params->params) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  // Checked before packing: the packed records and data must fit behind the
  // header in the shared buffer.
  const uint64_t size = km_packed_size(params);
  // KmSerialize_old is not told how much room there is, so the bound has to be settled here.
  // Behind a 12-byte header, 40948 bytes still fit and 40949 are refused.
  if (size > kKmSharedBufferSize - *len) {
    KMLOG("(keymaster_error_t)KmSerialize_old failed");
    KMLOG("ret: %d", KM_ERROR_INVALID_INPUT_LENGTH);
    return KM_ERROR_INVALID_INPUT_LENGTH;
  }
  if (count > 0) ret = KmSerialize_old(params->params, packed, count);
  if (ret != KM_ERROR_OK) {
    KMLOG("(keymaster_error_t)KmSerialize_old failed");
    KMLOG("ret: %d", ret);
    return ret;
  }
  *len += static_cast<uint32_t>(size);
  return KM_ERROR_OK;
}

// Request: command, offset of the parameters (12), their count, then the packed parameters. The
// caller must pass a key_blob that is not null and has been emptied, because failures return
// without touching it.
keymaster_error_t km_generate(hlv_keymaster_handle* h, const KmFlavor& f,
                              const keymaster_key_param_set_t* params,
                              keymaster_key_blob_t* key_blob,
                              keymaster_key_characteristics_t* characteristics) {
  uint8_t* buf = km_begin_request(h, f);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  uint32_t len = 12;
  km_put32(buf, KM_CMD_GENERATE_KEY);
  km_put32(buf + 4, 12);
  km_put32(buf + 8, Count(params));
  keymaster_error_t ret = km_pack(buf, &len, params, f);
  if (ret != KM_ERROR_OK) return ret;
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  // The reply starts right where the request ends. One integer parameter makes a request of 12 +
  // 12 = 24 bytes, so the reply starts at 24 and has 40936 bytes of room. The old set needs 32
  // reply bytes because four more words locate its two characteristics lists.
  ret = km_round_trip(h, len, len, f.old ? 32 : 16, "Generate key send cmd failed", f.fn, &rsp,
                      &room);
  if (ret != KM_ERROR_OK) return ret;
  return ReadKeyReply(f, rsp, room, key_blob, characteristics);
}

// Request: a 24-byte header, the parameters, then the key data, whose offset and length go to 16
// and 20 once they are known. An EC key is converted from PKCS#8 to the app's own record; key data
// of other algorithms is sent as given. The set pointer must not be null, though its array may be.
keymaster_error_t km_import(hlv_keymaster_handle* h, const KmFlavor& f,
                            const keymaster_key_param_set_t* params,
                            keymaster_key_format_t key_format, const keymaster_blob_t* key_data,
                            keymaster_key_blob_t* key_blob,
                            keymaster_key_characteristics_t* characteristics) {
  uint32_t alg = 0;
  bool found = false;
  // The first algorithm parameter decides and later ones are ignored. Without one there is no way
  // to choose the form of the key data, so the import is refused before the channel is touched.
  for (size_t i = 0; params->params && i < params->length && !found; ++i) {
    if (params->params[i].tag == KM_TAG_ALGORITHM) {
      alg = params->params[i].enumerated;
      found = true;
    }
  }
  if (!found) return KM_ERROR_INVALID_KEY_BLOB;
  // In the old set an EC import depends on the app's version: with a major number of 1, minor 2
  // passes and minor 1 does not. A null context is refused here too, ahead of the channel check.
  if (f.old && alg == KM_ALGORITHM_EC && !(h && h->ta_major != 0 && h->ta_minor >= 2))
    return KM_ERROR_UNSUPPORTED_ALGORITHM;
  uint8_t* buf = km_begin_request(h, f);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  // Declared ahead of the guard below, which reads it in its destructor.
  uint32_t len = 24;
  // The request carries private key material: wiped from the shared buffer
  // on every way out.
  RequestWipe wipe(buf, &len);
  km_put32(buf, KM_CMD_IMPORT_KEY);
  km_put32(buf + 4, static_cast<uint32_t>(key_format));
  km_put32(buf + 8, 24);
  km_put32(buf + 12, Count(params));
  keymaster_error_t ret = km_pack(buf, &len, params, f);
  if (ret != KM_ERROR_OK) return ret;

  uint32_t data_off = 0, data_len = 0;
  if (alg == KM_ALGORITHM_EC) {
    _keymaster_ec_import_internal_t ec = {};
    // After success the record owns heap copies of the private key and both coordinates. Each
    // later path in this branch must release them with km_free_ec_import.
    ret = pkcs8_to_internal(KM_ALGORITHM_EC, key_data, &ec);
    if (ret != KM_ERROR_OK) {
      KMLOG("(keymaster_error_t)pkcs8_to_internal failed");
      KMLOG("ret: %d", ret);
      return ret;
    }
    // Seven header words take 28 bytes; with three 32-byte parts the record is 28 + 96 = 124
    // bytes. The sum is made in 64 bits and compared before the lengths are narrowed below, so an
    // oversized part cannot wrap into a small total.
    const uint64_t record = 28 + uint64_t{ec.priv_key_len} + ec.pub_x_len + ec.pub_y_len;
    if (record > kKmSharedBufferSize - len) {
      km_free_ec_import(&ec);
      return KM_ERROR_INVALID_INPUT_LENGTH;
    }
    const uint32_t d = static_cast<uint32_t>(ec.priv_key_len);
    const uint32_t x = static_cast<uint32_t>(ec.pub_x_len);
    const uint32_t y = static_cast<uint32_t>(ec.pub_y_len);
    uint8_t* r = buf + len;
    // Key size, then an offset and a length for the private key, x and y. Offsets count from the
    // start of this record, not of the request: 32-byte parts give 28/32, 60/32 and 92/32.
    const uint32_t header[7] = {ec.key_size, 28, d, 28 + d, x, 28 + d + x, y};
    std::memcpy(r, header, sizeof(header));
    std::memcpy(r + 28, ec.priv_key, d);
    std::memcpy(r + 28 + d, ec.pub_x, x);
    std::memcpy(r + 28 + d + x, ec.pub_y, y);
    // The bytes are in the request now, so the heap copies can go before the send.
    km_free_ec_import(&ec);
    data_off = len;
    data_len = static_cast<uint32_t>(record);
    // Moving the length past the record does two things: the record becomes part of what is sent,
    // and the private key in it falls within the range that the guard clears.
    len += data_len;
  } else if (!km_append(buf, &len, key_data->data, key_data->data_length, &data_off)) {
    return KM_ERROR_INVALID_INPUT_LENGTH;
  } else {
    data_len = static_cast<uint32_t>(key_data->data_length);
  }
  // Written last because the position of the key data depends on how much room the parameters
  // took.
  km_put32(buf + 16, data_off);
  km_put32(buf + 20, data_len);
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  ret =
      km_round_trip(h, len, len, f.old ? 32 : 16, "Import key send cmd failed", f.fn, &rsp, &room);
  if (ret != KM_ERROR_OK) return ret;
  return ReadKeyReply(f, rsp, room, key_blob, characteristics);
}

// Sends the key blob with its optional ids and gets back raw public key numbers, which it encodes
// as an X.509 public key for the caller. km_track_op uses it as well, to learn an RSA key's
// modulus.
keymaster_error_t km_export(hlv_keymaster_handle* h, const KmFlavor& f,
                            keymaster_key_format_t export_format,
                            const keymaster_key_blob_t* key_to_export,
                            const keymaster_blob_t* client_id, const keymaster_blob_t* app_data,
                            keymaster_blob_t* export_data) {
  uint8_t* buf = km_begin_request(h, f);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  uint32_t len = 32, off = 0;
  km_put32(buf, KM_CMD_EXPORT_KEY);
  km_put32(buf + 12, static_cast<uint32_t>(export_format));
  // The header is 32 bytes: command, blob offset and length, format, and the two id pairs from 16
  // on. The blob goes straight behind it.
  if (!km_append(buf, &len, key_to_export->key_material, key_to_export->key_material_size, &off))
    return KM_ERROR_INVALID_INPUT_LENGTH;
  km_put32(buf + 4, off);
  km_put32(buf + 8, static_cast<uint32_t>(key_to_export->key_material_size));
  if (!AppendIds(buf, &len, client_id, app_data, 16)) return KM_ERROR_INVALID_INPUT_LENGTH;
  // The next two writes reach 20 bytes past the request, so that much must be left; it also keeps
  // the subtraction for the room from wrapping.
  if (kKmSharedBufferSize - len < kExportKeyMaterialOffset) return KM_ERROR_INVALID_INPUT_LENGTH;
  // Tells the app, in the reply's own fields, where to put the key material and how much may go
  // there. The fields lie beyond the length sent, at the same places from which the answer is read
  // later. A request of 532 bytes leaves 40960 - 20 - 532 = 40408 bytes.
  km_put32(buf + len + 12, kExportKeyMaterialOffset);
  km_put32(buf + len + 16, kKmSharedBufferSize - kExportKeyMaterialOffset - len);
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  keymaster_error_t ret = km_round_trip(h, len, len, 20, "Export cmd failed", f.fn, &rsp, &room);
  if (ret != KM_ERROR_OK) return ret;

  // The app states the algorithm of the key, and this word alone decides how the material is read
  // below.
  const uint32_t alg = km_get32(rsp + 8);
  const uint32_t km_off = km_get32(rsp + 12), km_len = km_get32(rsp + 16);
  // Must come before the pointer to the material is formed, since everything after it trusts the
  // material's length as a bound.
  if (!km_span_ok(km_off, km_len, room)) {
    KMLOG("key material %u+%u outside %u bytes", km_off, km_len, room);
    return kKmMalformedReply;
  }
  // The old set asks for at least 24 bytes for RSA and 28 for EC before the fields are looked at.
  // The new set has the limits of 16 and 28 further down.
  if (f.old &&
      ((alg == KM_ALGORITHM_RSA && km_len < 24) || (alg == KM_ALGORITHM_EC && km_len < 28)))
    return KM_ERROR_UNKNOWN_ERROR;
  const uint8_t* km = rsp + km_off;
  _keymaster_export_internal_t rec = {};
  rec.alg = alg;
  // Two (offset, length) pairs inside the key material record.
  auto pair = [&](uint32_t at, const uint8_t** p, size_t* n) {
    // Offsets count from the start of the key material and are checked against its length, so a
    // field cannot point into another part of the reply. The pointers handed out refer to the
    // shared buffer and are good until the next command.
    const uint32_t o = km_get32(km + at), l = km_get32(km + at + 4);
    if (!km_span_ok(o, l, km_len)) return false;
    *p = km + o;
    *n = l;
    return true;
  };
  bool ok = true;
  if (alg == KM_ALGORITHM_RSA) {
    // The length test stands first because the two pairs occupy bytes 0 to 15; the && keeps them
    // from being read out of a shorter record.
    ok = km_len >= 16 && pair(0, &rec.modulus, &rec.modulus_len) &&
         pair(8, &rec.exponent, &rec.exponent_len);
  } else if (alg == KM_ALGORITHM_EC) {
    // The coordinate pairs start at 12 and 20 and end at 28, which is where the minimum comes
    // from. The first 12 bytes of an EC record are not used here.
    ok = km_len >= 28 && pair(12, &rec.pub_x, &rec.pub_x_len) &&
         pair(20, &rec.pub_y, &rec.pub_y_len);
  } else {
    KMLOG("Unsupported alg: %u", alg);
    return KM_ERROR_UNSUPPORTED_ALGORITHM;
  }
  if (!ok) {
    KMLOG("key material fields outside %u bytes", km_len);
    return kKmMalformedReply;
  }
  // The record still points into the shared buffer, so the encoding has to happen now, before
  // another command is built.
  return internal_to_x509(&rec, export_data);
}

// Request: command, blob offset, blob length, then the blob. An empty blob is not refused here:
// its offset and length are both sent as 0.
keymaster_error_t km_delete(hlv_keymaster_handle* h, const KmFlavor& f,
                            const keymaster_key_blob_t* key) {
  uint8_t* buf = km_begin_request(h, f);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  uint32_t len = 12, off = 0;
  km_put32(buf, KM_CMD_DELETE_KEY);
  if (!km_append(buf, &len, key->key_material, key->key_material_size, &off))
    return KM_ERROR_INVALID_INPUT_LENGTH;
  km_put32(buf + 4, off);
  km_put32(buf + 8, static_cast<uint32_t>(key->key_material_size));
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  // The reply carries no data that is used, so 4 bytes of reply room are enough and the round
  // trip's result is the answer.
  return km_round_trip(h, len, len, 4, "Delete send cmd failed", f.fn, &rsp, &room);
}

// The command word is the whole request, so the reply starts at offset 4.
keymaster_error_t km_delete_all(hlv_keymaster_handle* h, const KmFlavor& f) {
  uint8_t* buf = km_begin_request(h, f);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  km_put32(buf, KM_CMD_DELETE_ALL_KEYS);
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  return km_round_trip(h, 4, 4, 4, "Delete All send cmd failed", f.fn, &rsp, &room);
}

// Sends one piece of an operation's input and returns what the app produced. The consumed count
// must not be null, as it is written unconditionally; it and the outputs are cleared first, so an
// early return reports nothing consumed and nothing produced.
keymaster_error_t km_update(hlv_keymaster_handle* h, const KmFlavor& f,
                            keymaster_operation_handle_t handle,
                            const keymaster_key_param_set_t* in_params,
                            const keymaster_blob_t* input, size_t* input_consumed,
                            keymaster_key_param_set_t* out_params, keymaster_blob_t* output) {
  *input_consumed = 0;
  SetEmpty(out_params);
  SetEmpty(output);
  uint8_t* buf = km_begin_request(h, f);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  uint32_t len = 28;
  km_put32(buf, KM_CMD_UPDATE);
  // The 64-bit handle travels as two words, low half first.
  km_put32(buf + 4, static_cast<uint32_t>(handle));
  km_put32(buf + 8, static_cast<uint32_t>(handle >> 32));
  km_put32(buf + 12, 28);
  km_put32(buf + 16, Count(in_params));
  keymaster_error_t ret = km_pack(buf, &len, in_params, f);
  if (ret != KM_ERROR_OK) return ret;
  // At this point the length is the offset at which the input would go, and the new set limits
  // that to 24576. This is no promise of room: a full 16384 bytes of input at that offset would
  // end at 40960, and the check for the output header then refuses the request.
  if (!f.old && len > kKmMaxInputOffset) return KM_ERROR_INVALID_INPUT_LENGTH;
  // One call carries at most 16384 bytes. Given 20000, it sends 16384; the consumed count tells
  // the caller that at least 3616 bytes remain to be passed again. A null input counts as empty.
  const size_t in_len =
      input && input->data ? std::min<size_t>(input->data_length, kKmMaxInput) : 0;
  uint32_t in_off = 0;
  if (!km_append(buf, &len, input ? input->data : nullptr, in_len, &in_off))
    return KM_ERROR_INVALID_INPUT_LENGTH;
  km_put32(buf + 20, in_off);
  km_put32(buf + 24, static_cast<uint32_t>(in_len));
  if (kKmSharedBufferSize - len < kUpdateOutputOffset) return KM_ERROR_INVALID_INPUT_LENGTH;
  // Announces the output area in the reply's own fields, in the way export does: data from byte 20
  // of the reply, up to the end of the shared buffer.
  km_put32(buf + len + 8, kUpdateOutputOffset);
  km_put32(buf + len + 12, kKmSharedBufferSize - kUpdateOutputOffset - len);
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  ret = km_round_trip(h, len, len, 20, "Update send cmd failed", f.fn, &rsp, &room);
  // The app may take less than it was given, never more.
  if (!rsp) return ret;
  *input_consumed = std::min<size_t>(km_get32(rsp + 16), in_len);
  // Tested after the count has been set, so when there is a reply, the consumed bytes are reported
  // even if the app's result is an error.
  if (ret != KM_ERROR_OK) return ret;
  const uint32_t out_off = km_get32(rsp + 8), out_len = km_get32(rsp + 12);
  // Output counts as present when both words are nonzero; otherwise the emptied output record
  // stands and the call succeeds.
  if (out_len != 0 && out_off != 0) {
    if (!output) return KM_ERROR_OUTPUT_PARAMETER_NULL;
    uint8_t* copy = nullptr;
    // Checked apart from the copy, so that a bad span is reported as a malformed reply and not as
    // a lack of memory.
    if (!km_span_ok(out_off, out_len, room)) {
      KMLOG("update output %u+%u outside %u bytes", out_off, out_len, room);
      return kKmMalformedReply;
    }
    if (!km_copy_reply(rsp, room, out_off, out_len, &copy))
      return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    *output = {copy, out_len};
  }
  return KM_ERROR_OK;
}

// Ends an operation and returns its output, converting ECDSA signatures between DER and the app's
// raw r and s in both directions. The records made at the begin are taken out first, and they
// decide whether a signature must be supplied, how it is sent and how strictly the answer is
// checked.
keymaster_error_t km_finish(hlv_keymaster_handle* h, const KmFlavor& f,
                            keymaster_operation_handle_t handle,
                            const keymaster_key_param_set_t* in_params,
                            const keymaster_blob_t* input, const keymaster_blob_t* signature,
                            keymaster_key_param_set_t* out_params, keymaster_blob_t* output) {
  // Each set has its own maps, so a handle is looked up among the operations begun through the
  // same set.
  std::map<uint64_t, KmEcOp>& ops = f.old ? km_ec_ops_old : km_ec_ops;
  // Stands for a handle without an EC record: purpose 0 is neither sign nor verify, so such an
  // operation takes none of the EC branches.
  KmEcOp ec = {0, kKmNoCurve};
  if (auto it = ops.find(handle); it != ops.end()) {
    ec = it->second;
    // The operation ends here, whatever the outcome.
    ops.erase(it);
  }
  std::map<uint64_t, KmRsaOp>& rsa_ops = f.old ? km_rsa_sign_ops_old : km_rsa_sign_ops;
  bool rsa_sign = false;
  KmRsaOp rsa = {0, {}};
  if (auto it = rsa_ops.find(handle); it != rsa_ops.end()) {
    // The modulus is moved out before the entry is erased, because the check of the signature
    // comes after the send.
    rsa = std::move(it->second);
    rsa_sign = true;
    rsa_ops.erase(it);
  }
  SetEmpty(out_params);
  SetEmpty(output);
  if (ec.purpose == KM_PURPOSE_VERIFY) {
    // A verification needs its signature: without one, or with one that is no
    // ECDSA signature, it fails here, and the app's operation is ended with
    // an abort instead of a finish carrying an empty signature record.
    keymaster_error_t refused = KM_ERROR_OK;
    // A missing signature record is an argument error, while a present but empty one is a
    // signature that does not verify.
    if (!signature) {
      refused = KM_ERROR_INVALID_ARGUMENT;
    } else if (!signature->data || signature->data_length == 0) {
      refused = KM_ERROR_VERIFICATION_FAILED;
    }
    if (refused != KM_ERROR_OK) {
      KMLOG("EC verification without a signature");
      // Runs before the finish request is begun, because the abort builds its own request in the
      // same buffer.
      km_abort(h, f, handle);
      return refused;
    }
  }
  uint8_t* buf = km_begin_request(h, f);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  // The operation ends with this call whatever its outcome: a finish refused
  // before its request is sent ends it in the app too, or the app would hold
  // it (and one of its operation slots) for good.
  const auto unsent = [&](keymaster_error_t ret) {
    // The abort overwrites the half-built finish request, so the caller of this lambda has to
    // return at once. The abort's own result is dropped in favour of the error that caused it.
    km_abort(h, f, handle);
    return ret;
  };
  // The new header has an input pair at 20 and 24 and the signature pair at 28 and 32, 36 bytes in
  // all. The old one has no input pair, so its signature pair moves up to 20 and 24 and it ends at
  // 28.
  const uint32_t header = f.old ? 28 : 36;
  uint32_t len = header;
  km_put32(buf, KM_CMD_FINISH);
  km_put32(buf + 4, static_cast<uint32_t>(handle));
  km_put32(buf + 8, static_cast<uint32_t>(handle >> 32));
  km_put32(buf + 12, header);
  km_put32(buf + 16, Count(in_params));
  keymaster_error_t ret = km_pack(buf, &len, in_params, f);
  if (ret != KM_ERROR_OK) return unsent(ret);
  const uint32_t sig_field = f.old ? 20 : 28;
  if (!f.old) {
    // The same limit on the input's offset as in an update of the new set.
    if (len > kKmMaxInputOffset) return unsent(KM_ERROR_INVALID_INPUT_LENGTH);
    const size_t in_len =
        input && input->data ? std::min<size_t>(input->data_length, kKmMaxInput) : 0;
    uint32_t in_off = 0;
    if (!km_append(buf, &len, input ? input->data : nullptr, in_len, &in_off))
      return unsent(KM_ERROR_INVALID_INPUT_LENGTH);
    km_put32(buf + 20, in_off);
    km_put32(buf + 24, static_cast<uint32_t>(in_len));
  }
  uint32_t sig_off = 0, sig_len = 0;
  // The app wants an ECDSA signature as separate r and s numbers, so the caller's DER form is
  // taken apart before it is sent.
  if (ec.purpose == KM_PURPOSE_VERIFY && signature && signature->data) {
    _keymaster_ec_sig_internal_t sig = {};
    ret = ecsig_to_internal(signature, &sig);
    if (ret != KM_ERROR_OK) {
      KMLOG("ecsig_to_internal error");
      // Nothing has been sent yet, so the app still holds the operation and has to be told to drop
      // it.
      km_abort(h, f, handle);
      // Malformed DER, or an r or s of zero: the signature does not verify
      // (the conversion's own codes say null pointer and unknown error).
      return ret == KM_ERROR_MEMORY_ALLOCATION_FAILED ? ret : KM_ERROR_VERIFICATION_FAILED;
    }
    // Four header words and the two numbers. With r and s of 32 bytes each, the words are 16, 32,
    // 48, 32 and the record is 80 bytes long; the offsets count from the start of the record.
    const uint64_t record = 16 + uint64_t{sig.r_len} + sig.s_len;
    if (record > kKmSharedBufferSize - len) {
      // Releases r and s first, as the return below leaves the branch without reaching the other
      // release.
      km_free_ec_sig(&sig);
      return unsent(KM_ERROR_INVALID_INPUT_LENGTH);
    }
    const uint32_t rl = static_cast<uint32_t>(sig.r_len), sl = static_cast<uint32_t>(sig.s_len);
    const uint32_t words[4] = {16, rl, 16 + rl, sl};
    std::memcpy(buf + len, words, sizeof(words));
    std::memcpy(buf + len + 16, sig.r, rl);
    std::memcpy(buf + len + 16 + rl, sig.s, sl);
    km_free_ec_sig(&sig);
    // The record was written at the old end of the request, so that is its offset; the length
    // moves past it afterwards.
    sig_off = len;
    sig_len = static_cast<uint32_t>(record);
    len += sig_len;
  } else if (signature && signature->data) {
    const size_t n =
        f.old ? std::min<size_t>(signature->data_length, kKmMaxInput) : signature->data_length;
    // In other cases the signature bytes go in without a record header, since the app is not given
    // separate numbers.
    if (!km_append(buf, &len, signature->data, n, &sig_off))
      return unsent(KM_ERROR_INVALID_INPUT_LENGTH);
    sig_len = static_cast<uint32_t>(n);
  }
  // Filled in for both sets and also without a signature; offset and length are then 0 and 0.
  km_put32(buf + sig_field, sig_off);
  km_put32(buf + sig_field + 4, sig_len);
  if (kKmSharedBufferSize - len < kFinishOutputOffset) return unsent(KM_ERROR_INVALID_INPUT_LENGTH);
  // The output area starts at byte 16 of the reply here, as the finish reply has one word less
  // than an update's.
  km_put32(buf + len + 8, kFinishOutputOffset);
  km_put32(buf + len + 12, kKmSharedBufferSize - kFinishOutputOffset - len);
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  ret = km_round_trip(h, len, len, 16, "Finish send cmd failed", f.fn, &rsp, &room);
  // No abort from here on: the finish request has been handed to the channel.
  if (ret != KM_ERROR_OK) return ret;

  const uint32_t out_off = km_get32(rsp + 8), out_len = km_get32(rsp + 12);
  // A signing operation on an EC or RSA key ends with a signature of the
  // key's size or fails: an empty or short answer is no success.
  if (out_len == 0 && ec.purpose != KM_PURPOSE_SIGN && !rsa_sign) return KM_ERROR_OK;
  // Comes before the signature checks, which read the output where it lies in the shared buffer.
  if (!km_span_ok(out_off, out_len, room)) {
    KMLOG("finish output %u+%u outside %u bytes", out_off, out_len, room);
    return kKmMalformedReply;
  }
  // The RSA signature is checked against the size and modulus recorded at the begin. As this
  // precedes the test for a missing output record, a bad signature is reported as such even when
  // the caller passed none.
  if (rsa_sign && !rsa_raw_sig_valid(rsa, rsp + out_off, out_len)) return kKmMalformedReply;
  if (!output) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  if (ec.purpose == KM_PURPOSE_SIGN) {
    // Raw r || s, each half as wide as the key's curve and in [1, n-1]:
    // anything else signs nothing and is refused, not handed on.
    if (!ec_raw_sig_valid(ec.curve, rsp + out_off, out_len)) {
      KMLOG("ecsig_to_internal error");
      return kKmMalformedReply;
    }
    // An accepted signature has two halves of equal width: 64 bytes give r in bytes 0 to 31 and s
    // in 32 to 63.
    const uint32_t half = out_len / 2;
    // This record borrows the shared buffer and must not be released with km_free_ec_sig. The
    // casts are needed because its members are not const; the encoder writes its result to the
    // caller's output.
    _keymaster_ec_sig_internal_t sig = {const_cast<uint8_t*>(rsp + out_off), half,
                                        const_cast<uint8_t*>(rsp + out_off + half), half};
    ret = internal_to_ecsig(&sig, output);
    if (ret != KM_ERROR_OK) KMLOG("ecsig_to_internal error");
    return ret;
  }
  // Other output, including an accepted RSA signature, is handed over as the app wrote it, in a
  // heap copy that the caller owns.
  uint8_t* copy = nullptr;
  if (!km_copy_reply(rsp, room, out_off, out_len, &copy)) return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  *output = {copy, out_len};
  return KM_ERROR_OK;
}

// Sends the blob with its optional ids and leaves the reply to the caller, because the two sets
// read it differently. The returned pointer refers to the shared buffer, so it has to be used up
// before another command begins.
keymaster_error_t km_characteristics_request(hlv_keymaster_handle* h, const KmFlavor& f,
                                             const keymaster_key_blob_t* key_blob,
                                             const keymaster_blob_t* client_id,
                                             const keymaster_blob_t* app_data, uint8_t** rsp,
                                             uint32_t* room) {
  uint8_t* buf = km_begin_request(h, f);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  uint32_t len = 28, off = 0;
  km_put32(buf, KM_CMD_GET_KEY_CHARACTERISTICS);
  if (!km_append(buf, &len, key_blob->key_material, key_blob->key_material_size, &off))
    return KM_ERROR_INVALID_INPUT_LENGTH;
  km_put32(buf + 4, off);
  km_put32(buf + 8, static_cast<uint32_t>(key_blob->key_material_size));
  // The id pairs start at 12 here, not at 16 as in an export, because this header has no format
  // word: 12 + 16 bytes end at 28.
  if (!AppendIds(buf, &len, client_id, app_data, 12)) return KM_ERROR_INVALID_INPUT_LENGTH;
  return km_round_trip(h, len, len, f.old ? 24 : 16, "Get key charac send cmd failed", f.fn, rsp,
                       room);
}

// Sends the request that opens an operation; reading the handle and the rest of the reply is left
// to the caller. Once this has succeeded, the app holds an open operation, and a caller that then
// fails must abort it.
keymaster_error_t km_begin_send(hlv_keymaster_handle* h, const KmFlavor& f,
                                keymaster_purpose_t purpose, const keymaster_key_blob_t* key,
                                const keymaster_key_param_set_t* in_params, uint8_t** rsp,
                                uint32_t* room) {
  uint8_t* buf = km_begin_request(h, f);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  uint32_t len = 24, off = 0;
  km_put32(buf, KM_CMD_BEGIN);
  km_put32(buf + 4, static_cast<uint32_t>(purpose));
  if (!km_append(buf, &len, key->key_material, key->key_material_size, &off))
    return KM_ERROR_INVALID_INPUT_LENGTH;
  km_put32(buf + 8, off);
  km_put32(buf + 12, static_cast<uint32_t>(key->key_material_size));
  // The parameters follow the blob, so their offset is known only after the blob is in. It must be
  // written before km_pack moves the length on.
  km_put32(buf + 16, len);
  km_put32(buf + 20, Count(in_params));
  keymaster_error_t ret = km_pack(buf, &len, in_params, f);
  if (ret != KM_ERROR_OK) return ret;
  // The new reply is 40 bytes: handle at 8, algorithm at 16, a 16-byte nonce field at 20 and the
  // nonce length at 36. The old set reads a reply of at least 28 bytes.
  return km_round_trip(h, len, len, f.old ? 28 : 40, "Begin send cmd failed", f.fn, rsp, room);
}

// Forgets the operation on this side before anything can fail, so no record outlives the call even
// when the channel is unusable. A handle without a record is fine, as erasing an absent key does
// nothing; km_finish relies on that, having removed its records already.
keymaster_error_t km_abort(hlv_keymaster_handle* h, const KmFlavor& f,
                           keymaster_operation_handle_t handle) {
  (f.old ? km_ec_ops_old : km_ec_ops).erase(handle);
  (f.old ? km_rsa_sign_ops_old : km_rsa_sign_ops).erase(handle);
  uint8_t* buf = km_begin_request(h, f);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  km_put32(buf, KM_CMD_ABORT);
  km_put32(buf + 4, static_cast<uint32_t>(handle));
  km_put32(buf + 8, static_cast<uint32_t>(handle >> 32));
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  return km_round_trip(h, 12, 12, 4, "Abort send cmd failed", f.fn, &rsp, &room);
}

// Remembers what km_finish needs to know about an operation just begun. For an RSA signing key it
// sends an export of its own, which overwrites the begin reply, so the caller must have read that
// reply completely. It returns success in every case; missing key facts merely weaken the later
// check.
keymaster_error_t km_track_op(hlv_keymaster_handle* h, const KmFlavor& f,
                              keymaster_operation_handle_t handle, uint32_t algorithm,
                              keymaster_purpose_t purpose, const keymaster_key_blob_t* key,
                              const keymaster_key_param_set_t* in_params) {
  // EC operations are recorded for any purpose, as finish treats signing and verifying
  // differently. RSA is recorded for signing alone.
  if (algorithm == KM_ALGORITHM_EC)
    (f.old ? km_ec_ops_old : km_ec_ops)[handle] = km_ec_op_of(purpose, key);
  if (algorithm != KM_ALGORITHM_RSA || purpose != KM_PURPOSE_SIGN) return KM_ERROR_OK;
  // The key's size from its blob (hardware-enforced key size, flag at 57,
  // value at 58), and its modulus as the app exports it with the operation's
  // own application id and data. An export that fails leaves the size check.
  KmRsaOp op = {0, {}};
  const uint8_t* b = key ? key->key_material : nullptr;
  // The key size word ends at byte 62, hence the minimum length. A shorter blob, another magic or
  // a cleared flag leaves the size at 0, which stands for unknown.
  if (b && key->key_material_size >= 62 && km_get32(b) == hlv_keyBlob_t::kMagic && b[57] != 0)
    op.bits = km_get32(b + 58);
  keymaster_blob_t client_id = {nullptr, 0}, app_data = {nullptr, 0};
  // Picks up the ids that the key may be bound to, since the app may refuse the export without
  // them. If a tag occurs twice, the last one counts. The blobs are borrowed from the caller's
  // parameters and not copied.
  for (size_t i = 0; in_params && in_params->params && i < in_params->length; ++i) {
    const keymaster_key_param_t& p = in_params->params[i];
    if (p.tag == KM_TAG_APPLICATION_ID) client_id = p.blob;
    if (p.tag == KM_TAG_APPLICATION_DATA) app_data = p.blob;
  }
  keymaster_blob_t spki = {nullptr, 0};
  // Absent ids are passed as null, which the request turns into offset 0 and length 0.
  const keymaster_error_t ret =
      km_export(h, f, KM_KEY_FORMAT_X509, key, client_id.data ? &client_id : nullptr,
                app_data.data ? &app_data : nullptr, &spki);
  // The modulus is parsed out only if the export succeeded. On failure it is cleared, so no
  // partial number is left to compare a signature with.
  if (ret != KM_ERROR_OK || !rsa_modulus_of_spki(spki.data, spki.data_length, &op.modulus)) {
    KMLOG("RSA signing without the key's modulus: export %d", ret);
    op.modulus.clear();
  }
  // The modulus is held in its own vector by now, so the exported key can go. After a failed
  // export the pointer may be null, which free accepts.
  free(const_cast<uint8_t*>(spki.data));
  (f.old ? km_rsa_sign_ops_old : km_rsa_sign_ops)[handle] = std::move(op);
  return KM_ERROR_OK;
}

// ---- Context functions of the new set ----

keymaster_error_t generate_key(hlv_keymaster_handle* ctx, const keymaster_key_param_set_t* params,
                               keymaster_key_blob_t* key_blob,
                               keymaster_key_characteristics_t* characteristics) {
  // Key generation needs at least one parameter, so an empty set is refused just like a missing
  // one. Absent inputs and an absent output record give different error codes, inputs being tested
  // first.
  if (!ctx || !params || !params->params || params->length == 0)
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  if (!key_blob) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  *key_blob = keymaster_key_blob_t{nullptr, 0};
  return km_generate(ctx, kNew, params, key_blob, characteristics);
}

// Asks the app first and parses second: the app sees the blob together with the ids, and no
// characteristics are reported unless it accepts them.
keymaster_error_t get_key_characteristics(hlv_keymaster_handle* ctx,
                                          const keymaster_key_blob_t* key_blob,
                                          const keymaster_blob_t* client_id,
                                          const keymaster_blob_t* app_data,
                                          keymaster_key_characteristics_t* characteristics) {
  if (!ctx || !key_blob || !key_blob->key_material || key_blob->key_material_size == 0)
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  if (!characteristics) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  keymaster_error_t ret =
      km_characteristics_request(ctx, kNew, key_blob, client_id, app_data, &rsp, &room);
  if (ret != KM_ERROR_OK) return ret;
  // A blob in the known format is parsed from the caller's own copy. One without that header
  // cannot be read here, so the blob in the app's reply is used in its place.
  if (HasHeader(key_blob->key_material, key_blob->key_material_size)) {
    if (key_blob->key_material_size <= kKmMinCharacteristicsBlob) return KM_ERROR_INVALID_KEY_BLOB;
    return getCharacteristics(key_blob->key_material, key_blob->key_material_size, characteristics);
  }
  const uint32_t b_off = km_get32(rsp + 8), b_len = km_get32(rsp + 12);
  if (!km_span_ok(b_off, b_len, room)) {
    KMLOG("key blob %u+%u outside %u bytes", b_off, b_len, room);
    return kKmMalformedReply;
  }
  // The span has been checked, so the header can be read. The reply's blob must meet the same
  // conditions as the caller's: known header and more than 394 bytes.
  if (!HasHeader(rsp + b_off, b_len) || b_len <= kKmMinCharacteristicsBlob)
    return KM_ERROR_INVALID_KEY_BLOB;
  return getCharacteristics(rsp + b_off, b_len, characteristics);
}

keymaster_error_t import_key(hlv_keymaster_handle* ctx, const keymaster_key_param_set_t* params,
                             keymaster_key_format_t key_format, const keymaster_blob_t* key_data,
                             keymaster_key_blob_t* key_blob,
                             keymaster_key_characteristics_t* characteristics) {
  // The parameter array is not tested here: km_import treats a null array as a set without an
  // algorithm and refuses it.
  if (!ctx || !params || !key_data || !key_data->data || key_data->data_length == 0)
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  if (!key_blob) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  *key_blob = keymaster_key_blob_t{nullptr, 0};
  return km_import(ctx, kNew, params, key_format, key_data, key_blob, characteristics);
}

keymaster_error_t export_key(hlv_keymaster_handle* ctx, keymaster_key_format_t export_format,
                             const keymaster_key_blob_t* key_to_export,
                             const keymaster_blob_t* client_id, const keymaster_blob_t* app_data,
                             keymaster_blob_t* export_data) {
  if (!ctx || !key_to_export || !key_to_export->key_material ||
      key_to_export->key_material_size == 0)
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  if (!export_data) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  // Emptied before the request, so every failure after this point leaves a record that owns
  // nothing.
  SetEmpty(export_data);
  return km_export(ctx, kNew, export_format, key_to_export, client_id, app_data, export_data);
}

keymaster_error_t delete_key(hlv_keymaster_handle* ctx, const keymaster_key_blob_t* key) {
  // The blob's size is not tested, unlike in export: a blob of length 0 is passed on to the app.
  if (!ctx || !key || !key->key_material) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return km_delete(ctx, kNew, key);
}

keymaster_error_t delete_all_keys(hlv_keymaster_handle* ctx) {
  if (!ctx) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return km_delete_all(ctx, kNew);
}

// Opens an operation, hands out the nonce if the app made one, and records the key facts for the
// finish. The handle is set to 0 first and gets its value only when nothing more can fail, so a
// caller that sees an error has no operation to end.
keymaster_error_t begin_operation(hlv_keymaster_handle* ctx, keymaster_purpose_t purpose,
                                  const keymaster_key_blob_t* key,
                                  const keymaster_key_param_set_t* in_params,
                                  keymaster_key_param_set_t* out_params,
                                  keymaster_operation_handle_t* operation_handle) {
  if (!ctx || !key || !key->key_material) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  if (!operation_handle) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  *operation_handle = 0;
  SetEmpty(out_params);
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  keymaster_error_t ret = km_begin_send(ctx, kNew, purpose, key, in_params, &rsp, &room);
  if (ret != KM_ERROR_OK) return ret;
  // All three values are read before any abort or tracking, as both of those reuse the shared
  // buffer.
  const uint64_t handle = km_get64(rsp + 8);
  const uint32_t alg = km_get32(rsp + 16);
  const uint32_t nonce_len = km_get32(rsp + 36);
  // The nonce field spans bytes 20 to 35, and the next word is the length itself, so a length
  // above 16 would read past the field.
  if (nonce_len > 16) {
    KMLOG("nonce length %u beyond its 16-byte field", nonce_len);
    // The app has already opened the operation. The caller will not learn the handle, so it must
    // be ended here or it would stay open.
    abort_operation(ctx, handle);
    return kKmMalformedReply;
  }
  if (nonce_len > 0) {
    // A nonce made by the app is needed to decrypt later, so an operation whose nonce cannot be
    // delivered is ended.
    if (!out_params) {
      abort_operation(ctx, handle);
      return KM_ERROR_OUTPUT_PARAMETER_NULL;
    }
    auto* nonce = static_cast<uint8_t*>(malloc(nonce_len));
    auto* param = static_cast<keymaster_key_param_t*>(calloc(1, sizeof(keymaster_key_param_t)));
    // Either allocation may have failed alone; free accepts null, so both are released without
    // asking which.
    if (!nonce || !param) {
      free(nonce);
      free(param);
      abort_operation(ctx, handle);
      return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    // Copied out while the reply is still intact. The caller owns both the one-element array and
    // the nonce bytes.
    std::memcpy(nonce, rsp + 20, nonce_len);
    param->tag = KM_TAG_NONCE;
    param->blob = {nonce, nonce_len};
    *out_params = {param, 1};
  }
  *operation_handle = handle;
  // Last step, because tracking an RSA signing key sends an export that overwrites the begin
  // reply.
  return km_track_op(ctx, kNew, handle, alg, purpose, key, in_params);
}

keymaster_error_t update_operation(hlv_keymaster_handle* ctx,
                                   keymaster_operation_handle_t operation_handle,
                                   const keymaster_key_param_set_t* in_params,
                                   const keymaster_blob_t* input, size_t* input_consumed,
                                   keymaster_key_param_set_t* out_params,
                                   keymaster_blob_t* output) {
  if (!ctx) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  // Required, unlike the outputs: without the count the caller could not tell which part of its
  // input is still to be sent.
  if (!input_consumed) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  return km_update(ctx, kNew, operation_handle, in_params, input, input_consumed, out_params,
                   output);
}

keymaster_error_t finish_operation(hlv_keymaster_handle* ctx,
                                   keymaster_operation_handle_t operation_handle,
                                   const keymaster_key_param_set_t* in_params,
                                   const keymaster_blob_t* input, const keymaster_blob_t* signature,
                                   keymaster_key_param_set_t* out_params,
                                   keymaster_blob_t* output) {
  // Even without a context the operation counts as over on this side, so its records are dropped
  // before the error is returned.
  if (!ctx) {
    km_ec_ops.erase(operation_handle);
    km_rsa_sign_ops.erase(operation_handle);
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  }
  return km_finish(ctx, kNew, operation_handle, in_params, input, signature, out_params, output);
}

keymaster_error_t abort_operation(hlv_keymaster_handle* ctx,
                                  keymaster_operation_handle_t operation_handle) {
  // Done ahead of the context test, so the records go even when no abort can be sent. km_abort
  // erases them again, which has no effect.
  km_ec_ops.erase(operation_handle);
  km_rsa_sign_ops.erase(operation_handle);
  if (!ctx) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return km_abort(ctx, kNew, operation_handle);
}

// Sends an old blob with the upgrade parameters and returns the new blob in a heap copy owned by
// the caller. The output is emptied first; the old blob is left alone.
keymaster_error_t upgrade_key(hlv_keymaster_handle* ctx, const keymaster_key_blob_t* key_to_upgrade,
                              const keymaster_key_param_set_t* upgrade_params,
                              keymaster_key_blob_t* upgraded_key) {
  if (!ctx || !key_to_upgrade || !key_to_upgrade->key_material || !upgraded_key)
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  *upgraded_key = keymaster_key_blob_t{nullptr, 0};
  uint8_t* buf = km_begin_request(ctx, kNew);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  uint32_t len = 20, off = 0;
  km_put32(buf, KM_CMD_UPGRADE_KEY);
  if (!km_append(buf, &len, key_to_upgrade->key_material, key_to_upgrade->key_material_size, &off))
    return KM_ERROR_INVALID_INPUT_LENGTH;
  km_put32(buf + 4, off);
  km_put32(buf + 8, static_cast<uint32_t>(key_to_upgrade->key_material_size));
  // Offset of the parameters, which start where the blob ends; it has to be taken before they are
  // packed.
  km_put32(buf + 12, len);
  km_put32(buf + 16, Count(upgrade_params));
  keymaster_error_t ret = km_pack(buf, &len, upgrade_params, kNew);
  if (ret != KM_ERROR_OK) return ret;
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  ret = km_round_trip(ctx, len, len, 16, "Upgrade send cmd failed", nullptr, &rsp, &room);
  if (ret != KM_ERROR_OK) return ret;
  uint8_t* copy = nullptr;
  const uint32_t b_off = km_get32(rsp + 8), b_len = km_get32(rsp + 12);
  // Separates a malformed reply from a failed allocation, which the copy below could not tell
  // apart.
  if (!km_span_ok(b_off, b_len, room)) {
    KMLOG("key blob %u+%u outside %u bytes", b_off, b_len, room);
    return kKmMalformedReply;
  }
  if (!km_copy_reply(rsp, room, b_off, b_len, &copy)) return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  *upgraded_key = {copy, b_len};
  return KM_ERROR_OK;
}

// Sends a key blob with its validity dates and the attestation parameters, and builds the
// certificate chain from a table in the reply. The chain is assigned in the last step, so each
// failure leaves it empty.
keymaster_error_t attest_key(hlv_keymaster_handle* ctx, const keymaster_key_blob_t* key_to_attest,
                             const keymaster_key_param_set_t* attest_params,
                             keymaster_cert_chain_t* cert_chain) {
  if (!ctx || !key_to_attest || !key_to_attest->key_material || !attest_params || !cert_chain)
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  *cert_chain = keymaster_cert_chain_t{nullptr, 0};
  uint8_t* buf = km_begin_request(ctx, kNew);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  // Five words, then two date areas of 36 bytes each, at 20 and 56: 20 + 72 = 92. A date fills the
  // first 24 bytes of its area.
  uint32_t len = 92, off = 0;
  km_put32(buf, KM_CMD_ATTEST_KEY);
  const uint8_t* blob = key_to_attest->key_material;
  const size_t blob_len = key_to_attest->key_material_size;
  // The length test also covers the reads below, the last of which ends at byte 304. For a blob in
  // another format, no dates are written.
  if (blob_len > kKmMinCharacteristicsBlob && HasHeader(blob, blob_len)) {
    // The first block is the key's active date-time; the second its usage
    // expiry when the key has one, else the active date-time again.
    const uint64_t active = km_get64(blob + 278);
    DateBlock(buf + 20, active, "activeDateTime handle is NULL");
    // Byte 295 says whether the key has a usage expiry; its value follows at 296.
    DateBlock(buf + 56, blob[295] ? km_get64(blob + 296) : active,
              "usageExpireDateTime handle is NULL");
  }
  if (!km_append(buf, &len, blob, blob_len, &off)) return KM_ERROR_INVALID_INPUT_LENGTH;
  km_put32(buf + 4, off);
  km_put32(buf + 8, static_cast<uint32_t>(blob_len));
  km_put32(buf + 12, len);
  km_put32(buf + 16, Count(attest_params));
  keymaster_error_t ret = km_pack(buf, &len, attest_params, kNew);
  if (ret != KM_ERROR_OK) return ret;
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  ret = km_round_trip(ctx, len, len, 20, "Attest send cmd failed", nullptr, &rsp, &room);
  if (ret != KM_ERROR_OK) return ret;
  const uint32_t table_off = km_get32(rsp + 8), count = km_get32(rsp + 16);
  // The product is made in 64 bits: a count of 0x20000000 times 8 would be 0 in 32 bits and would
  // pass the check.
  if (!km_span_ok(table_off, uint64_t{count} * 8, room)) {
    KMLOG("certificate table %u x %u outside %u bytes", table_off, count, room);
    return kKmMalformedReply;
  }
  if (count == 0) return KM_ERROR_OK;
  const uint8_t* table = rsp + table_off;
  // The offsets in the table count from the table itself, so the room is what is left behind its
  // start, not the whole reply.
  const uint32_t table_room = room - table_off;
  // All spans are checked before anything is allocated, so a malformed table can be refused
  // without cleaning up.
  for (uint32_t i = 0; i < count; ++i) {
    if (!km_span_ok(km_get32(table + size_t{8} * i), km_get32(table + size_t{8} * i + 4),
                    table_room)) {
      KMLOG("certificate %u outside %u bytes", i, table_room);
      return kKmMalformedReply;
    }
  }
  auto* entries = static_cast<keymaster_blob_t*>(calloc(count, sizeof(keymaster_blob_t)));
  if (!entries) return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  keymaster_cert_chain_t chain = {entries, count};
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* copy = nullptr;
    const uint32_t c_len = km_get32(table + size_t{8} * i + 4);
    // The spans are known to be good, so a failure here means no memory. A certificate of length 0
    // may have no copy and is still accepted.
    if (!km_copy_reply(table, table_room, km_get32(table + size_t{8} * i), c_len, &copy) ||
        (c_len > 0 && !copy)) {
      // Entries before i own their copies and are released one by one; entry i and those after it
      // hold nothing yet.
      for (uint32_t k = 0; k < i; ++k) free(const_cast<uint8_t*>(entries[k].data));
      free(entries);
      return KM_ERROR_MEMORY_ALLOCATION_FAILED;
    }
    entries[i] = {copy, c_len};
  }
  *cert_chain = chain;
  return KM_ERROR_OK;
}

// Sends the parameters and expects no data back. A null set is allowed and goes out with a count
// of 0.
keymaster_error_t configure(hlv_keymaster_handle* ctx, const keymaster_key_param_set_t* params) {
  if (!ctx) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  uint8_t* buf = km_begin_request(ctx, kNew);
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  uint32_t len = 12;
  km_put32(buf, KM_CMD_CONFIGURE);
  km_put32(buf + 4, 12);
  km_put32(buf + 8, Count(params));
  keymaster_error_t ret = km_pack(buf, &len, params, kNew);
  if (ret != KM_ERROR_OK) return ret;
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  return km_round_trip(ctx, len, len, 4, "Configure send cmd failed", nullptr, &rsp, &room);
}

// ---- Keymaster 1 adapters of the new set ----

namespace {

keymaster_error_t generate_key_10(const keymaster1_device_t* dev,
                                  const keymaster_key_param_set_t* params,
                                  keymaster_key_blob_t* key_blob,
                                  keymaster_key_characteristics_t** characteristics) {
  // The device pointer is tested in each adapter before Ctx takes the context out of it; all other
  // arguments are left to the context function.
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  // The device interface returns the characteristics through a pointer to a pointer, while the
  // context function fills a record in place; WithCharacteristics connects the two forms.
  return WithCharacteristics(characteristics, [&](keymaster_key_characteristics_t* c) {
    return generate_key(Ctx(dev), params, key_blob, c);
  });
}

keymaster_error_t get_key_characteristics_10(const keymaster1_device_t* dev,
                                             const keymaster_key_blob_t* key_blob,
                                             const keymaster_blob_t* client_id,
                                             const keymaster_blob_t* app_data,
                                             keymaster_key_characteristics_t** characteristics) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  // Refused here because the characteristics are the whole result of this call. Generate and
  // import do not test the pointer themselves, as their main result is the key blob.
  if (!characteristics) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  return WithCharacteristics(characteristics, [&](keymaster_key_characteristics_t* c) {
    return get_key_characteristics(Ctx(dev), key_blob, client_id, app_data, c);
  });
}

keymaster_error_t import_key_10(const keymaster1_device_t* dev,
                                const keymaster_key_param_set_t* params,
                                keymaster_key_format_t key_format, const keymaster_blob_t* key_data,
                                keymaster_key_blob_t* key_blob,
                                keymaster_key_characteristics_t** characteristics) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return WithCharacteristics(characteristics, [&](keymaster_key_characteristics_t* c) {
    return import_key(Ctx(dev), params, key_format, key_data, key_blob, c);
  });
}

keymaster_error_t export_key_10(const keymaster1_device_t* dev,
                                keymaster_key_format_t export_format,
                                const keymaster_key_blob_t* key_to_export,
                                const keymaster_blob_t* client_id, const keymaster_blob_t* app_data,
                                keymaster_blob_t* export_data) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return export_key(Ctx(dev), export_format, key_to_export, client_id, app_data, export_data);
}

keymaster_error_t delete_key_10(const keymaster1_device_t* dev, const keymaster_key_blob_t* key) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return delete_key(Ctx(dev), key);
}

keymaster_error_t delete_all_keys_10(const keymaster1_device_t* dev) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return delete_all_keys(Ctx(dev));
}

keymaster_error_t begin_operation_10(const keymaster1_device_t* dev, keymaster_purpose_t purpose,
                                     const keymaster_key_blob_t* key,
                                     const keymaster_key_param_set_t* in_params,
                                     keymaster_key_param_set_t* out_params,
                                     keymaster_operation_handle_t* operation_handle) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return begin_operation(Ctx(dev), purpose, key, in_params, out_params, operation_handle);
}

keymaster_error_t update_operation_10(const keymaster1_device_t* dev,
                                      keymaster_operation_handle_t operation_handle,
                                      const keymaster_key_param_set_t* in_params,
                                      const keymaster_blob_t* input, size_t* input_consumed,
                                      keymaster_key_param_set_t* out_params,
                                      keymaster_blob_t* output) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return update_operation(Ctx(dev), operation_handle, in_params, input, input_consumed, out_params,
                          output);
}

keymaster_error_t finish_operation_10(const keymaster1_device_t* dev,
                                      keymaster_operation_handle_t operation_handle,
                                      const keymaster_key_param_set_t* in_params,
                                      const keymaster_blob_t* signature,
                                      keymaster_key_param_set_t* out_params,
                                      keymaster_blob_t* output) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  // This device interface has no input in its finish call, so null is passed, which is sent as
  // input of offset 0 and length 0. Remaining data has to go through update before.
  return finish_operation(Ctx(dev), operation_handle, in_params, nullptr, signature, out_params,
                          output);
}

keymaster_error_t abort_operation_10(const keymaster1_device_t* dev,
                                     keymaster_operation_handle_t operation_handle) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return abort_operation(Ctx(dev), operation_handle);
}

}  // namespace

// The app has no command that takes entropy: the data is accepted and nothing
// is sent, as callers that add entropy expect success.
keymaster_error_t add_rng_entropy_10(const keymaster1_device_t* dev, const uint8_t* data,
                                     size_t data_length) {
  // Empty data is refused with the same code as a null pointer.
  if (!dev || !data || data_length == 0) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return KM_ERROR_OK;
}

// Sets the operation slots alone; the slots for the supported algorithms, modes and formats keep
// what they hold. The device record must not be null.
void km_fill_new_set(keymaster1_device_t* dev) {
  dev->add_rng_entropy = add_rng_entropy_10;
  dev->generate_key = generate_key_10;
  dev->get_key_characteristics = get_key_characteristics_10;
  dev->import_key = import_key_10;
  dev->export_key = export_key_10;
  dev->delete_key = delete_key_10;
  dev->delete_all_keys = delete_all_keys_10;
  dev->begin = begin_operation_10;
  dev->update = update_operation_10;
  dev->finish = finish_operation_10;
  dev->abort = abort_operation_10;
}

// ---- Capability commands (both sets) ----

namespace {

// Common body of the capability queries: sends a command with up to two arguments and returns the
// app's list of words as a heap array of T that the caller owns. The outputs are cleared first, so
// a failure or an empty list gives null and 0.
template <typename T>
keymaster_error_t Capability(const keymaster1_device_t* dev, uint32_t cmd, uint32_t algorithm,
                             uint32_t purpose, T** out, size_t* out_len, const char* fn,
                             const char* fail_text) {
  // One list item is one 32-bit word of the reply, so an enum of another size could not be filled
  // by this conversion.
  static_assert(sizeof(T) == sizeof(uint32_t));
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  if (!out || !out_len) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  *out = nullptr;
  *out_len = 0;
  hlv_keymaster_handle* h = Ctx(dev);
  // Uses the old flavor for both sets, which brings the detailed channel checks. The function name
  // is also passed to the round trip, so these sends are made with a bandwidth vote.
  uint8_t* buf = km_begin_request(h, KmFlavor{true, fn});
  if (!buf) return KM_ERROR_INVALID_ARGUMENT;
  km_put32(buf, cmd);
  // Values for the query of algorithms, which takes no argument: 64 bytes are sent and the reply
  // is expected at offset 4, right behind the command word.
  uint32_t send_len = 64, reply_off = 4;
  // Relies on block modes, padding modes and digests having consecutive command numbers, 0x102 to
  // 0x104. These take both arguments, and their reply follows the 12 bytes sent.
  if (cmd >= KM_CMD_GET_SUPPORTED_BLOCK_MODES && cmd <= KM_CMD_GET_SUPPORTED_DIGESTS) {
    km_put32(buf + 4, algorithm);
    km_put32(buf + 8, purpose);
    send_len = reply_off = 12;
  } else if (cmd != KM_CMD_GET_SUPPORTED_ALGORITHMS) {
    // The two format queries take the algorithm alone. Their request is 8 bytes long, but the
    // reply still starts at 12, so the two values must be kept apart.
    km_put32(buf + 4, algorithm);
    send_len = 8;
    reply_off = 12;
  }
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  keymaster_error_t ret = km_round_trip(h, send_len, reply_off, 8, fail_text, fn, &rsp, &room);
  if (ret != KM_ERROR_OK) return ret;
  // The length is in bytes, not items. The list begins at byte 8 of the reply, behind this word,
  // which is why the span is checked from 8.
  const uint32_t bytes = km_get32(rsp + 4);
  if (!km_span_ok(8, bytes, room)) {
    KMLOG("%s: list of %u bytes outside %u bytes", fn, bytes, room);
    return kKmMalformedReply;
  }
  // Incomplete words are dropped: 14 bytes give 3 items. Fewer than 4 bytes count as an empty
  // list, which is a success.
  const uint32_t n = bytes / 4;
  if (n == 0) return KM_ERROR_OK;
  T* list = static_cast<T*>(malloc(n * sizeof(T)));
  if (!list) return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  // Each word is fetched with km_get32 and converted, so the code does not depend on the reply
  // being aligned for T.
  for (size_t i = 0; i < n; ++i) list[i] = static_cast<T>(km_get32(rsp + 8 + 4 * i));
  *out = list;
  *out_len = n;
  return KM_ERROR_OK;
}

}  // namespace

keymaster_error_t get_supported_algorithms(const keymaster1_device_t* dev,
                                           keymaster_algorithm_t** algorithms, size_t* length) {
  // The two zeros fill the argument places of the shared body; they are not sent with this
  // command.
  return Capability(dev, KM_CMD_GET_SUPPORTED_ALGORITHMS, 0, 0, algorithms, length,
                    "get_supported_algorithms", "Supported algorithms send cmd failed");
}

keymaster_error_t get_supported_block_modes(const keymaster1_device_t* dev,
                                            keymaster_algorithm_t algorithm,
                                            keymaster_purpose_t purpose,
                                            keymaster_block_mode_t** modes, size_t* length) {
  return Capability(dev, KM_CMD_GET_SUPPORTED_BLOCK_MODES, algorithm, purpose, modes, length,
                    "get_supported_block_modes", "Supported block modes send cmd failed");
}

keymaster_error_t get_supported_padding_modes(const keymaster1_device_t* dev,
                                              keymaster_algorithm_t algorithm,
                                              keymaster_purpose_t purpose,
                                              keymaster_padding_t** modes, size_t* length) {
  return Capability(dev, KM_CMD_GET_SUPPORTED_PADDING_MODES, algorithm, purpose, modes, length,
                    "get_supported_padding_modes", "Supported padding modes send cmd failed");
}

keymaster_error_t get_supported_digests(const keymaster1_device_t* dev,
                                        keymaster_algorithm_t algorithm,
                                        keymaster_purpose_t purpose, keymaster_digest_t** digests,
                                        size_t* length) {
  return Capability(dev, KM_CMD_GET_SUPPORTED_DIGESTS, algorithm, purpose, digests, length,
                    "get_supported_digests", "Supported digests send cmd failed");
}

keymaster_error_t get_supported_import_formats(const keymaster1_device_t* dev,
                                               keymaster_algorithm_t algorithm,
                                               keymaster_key_format_t** formats, size_t* length) {
  // The purpose of 0 is a filler: the format commands send the algorithm and nothing else.
  return Capability(dev, KM_CMD_GET_SUPPORTED_IMPORT_FORMATS, algorithm, 0, formats, length,
                    "get_supported_import_formats", "Supported import formats send cmd failed");
}

keymaster_error_t get_supported_export_formats(const keymaster1_device_t* dev,
                                               keymaster_algorithm_t algorithm,
                                               keymaster_key_format_t** formats, size_t* length) {
  return Capability(dev, KM_CMD_GET_SUPPORTED_EXPORT_FORMATS, algorithm, 0, formats, length,
                    "get_supported_export_formats", "Supported export formats send cmd failed");
}

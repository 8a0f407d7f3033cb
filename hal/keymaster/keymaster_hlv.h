// Keymaster hardware module: context, secure-app channel, packed parameters
// and the two function sets that the device record can carry.
#ifndef HAL_KEYMASTER_KEYMASTER_HLV_H
#define HAL_KEYMASTER_KEYMASTER_HLV_H

#include <hardware/keymaster1.h>
#include <sekracom/SEKRAComAPI.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#define KM_CMD_GET_SUPPORTED_ALGORITHMS 0x101u
#define KM_CMD_GET_SUPPORTED_BLOCK_MODES 0x102u
#define KM_CMD_GET_SUPPORTED_PADDING_MODES 0x103u
#define KM_CMD_GET_SUPPORTED_DIGESTS 0x104u
#define KM_CMD_GET_SUPPORTED_IMPORT_FORMATS 0x105u
#define KM_CMD_GET_SUPPORTED_EXPORT_FORMATS 0x106u
#define KM_CMD_GENERATE_KEY 0x108u
#define KM_CMD_GET_KEY_CHARACTERISTICS 0x109u
#define KM_CMD_IMPORT_KEY 0x10bu
#define KM_CMD_EXPORT_KEY 0x10cu
#define KM_CMD_DELETE_KEY 0x10du
#define KM_CMD_DELETE_ALL_KEYS 0x10eu
#define KM_CMD_BEGIN 0x10fu
#define KM_CMD_UPDATE 0x111u
#define KM_CMD_FINISH 0x112u
#define KM_CMD_ABORT 0x113u
#define KM_CMD_UPGRADE_KEY 0x114u
#define KM_CMD_ATTEST_KEY 0x115u
#define KM_CMD_CONFIGURE 0x116u
#define KM_CMD_GET_VERSION 0x200u
#define KM_CMD_SET_VERSION 0x207u

// Size of the buffer shared with the secure app.
constexpr uint32_t kKmSharedBufferSize = 40960;
// Largest input that one update or finish carries.
constexpr uint32_t kKmMaxInput = 16384;
// Highest input offset of an update or finish request.
constexpr uint32_t kKmMaxInputOffset = 0x6000;
// A key blob from which characteristics are read is longer than this.
constexpr uint32_t kKmMinCharacteristicsBlob = 394;

// The secure app's key blob: opaque bytes made by the app, of which the
// module reads fixed fields (little-endian, no alignment) to report a key's
// characteristics. The offsets of the header and of the two item counts.
struct hlv_keyBlob_t {
  static constexpr uint32_t kMagic = 0x4B4D4B44;  // the bytes "DKMK"
  static constexpr uint32_t kMagicOffset = 0;
  static constexpr uint32_t kVersionOffset = 4;    // format version 0
  static constexpr uint32_t kHwCountOffset = 24;   // hardware-enforced items
  static constexpr uint32_t kSwCountOffset = 273;  // software-enforced items
};

// One opened device.
struct hlv_keymaster_handle {
  uint32_t ta_api_major;
  uint32_t ta_api_minor;
  uint32_t ta_major;
  uint32_t ta_minor;
  SEKRACom_handle* sekracom_handle;
  void* libhandle;
  SEKRACom_start_app_fn start_app;
  SEKRACom_shutdown_app_fn shutdown_app;
  SEKRACom_send_cmd_fn send;
  SEKRACom_send_modified_cmd_fn send_modified;
  SEKRACom_set_bandwidth_fn set_bandwidth;
  SEKRACom_scale_bus_bandwidth_fn scale_bus_bandwidth;
};

// One key parameter as the secure app reads it: tag and two value words.
#pragma pack(push, 1)
struct hlv_keymaster_key_param_t {
  uint32_t tag;
  uint32_t word1;
  uint32_t word2;
};
#pragma pack(pop)
static_assert(sizeof(hlv_keymaster_key_param_t) == 12);

// What the module exports besides its record: the context functions, the
// debug hooks and the helpers that callers holding a context use. Everything
// else is hidden.
#define KM_EXPORT __attribute__((visibility("default")))

extern "C" {
extern KM_EXPORT struct hw_module_t HMI;
int HwKmOpen(const hw_module_t* module, const char* name, hw_device_t** device);
int HwKmClose(hw_device_t* device);
}

// Channel (module file).
int hlv_km_get_lib_sym(hlv_keymaster_handle* km_handle);
uint8_t* sekracom_dev_init(hlv_keymaster_handle* km_handle);
int send_cmd(hlv_keymaster_handle* km_handle, void* send_buf, uint32_t sbuf_len, void* resp_buf,
             uint32_t rbuf_len);
void keymaster_dev_cleanup(hlv_keymaster_handle* km_handle);
const char* TagToString(keymaster_tag_t tag);
KM_EXPORT void PrintParam(const keymaster_key_param_t* param);
KM_EXPORT void PrintParams(const keymaster_key_param_set_t* params);
KM_EXPORT void PrintParamPacked(const hlv_keymaster_key_param_t* param);
KM_EXPORT void PrintParamsPacked(const hlv_keymaster_key_param_t* params, uint32_t count);
// Whether a secure app of version (major, minor) gets the new function set.
bool km_uses_new_set(uint32_t ta_major, uint32_t ta_minor);

// Parameter packing.
keymaster_error_t KmSerialize(const keymaster_key_param_t* params,
                              hlv_keymaster_key_param_t* packed, uint32_t count, uint32_t* room);
keymaster_error_t serialize_param(uint32_t* offset, const keymaster_key_param_set_t* params,
                                  hlv_keymaster_key_param_t* packed, uint32_t* room);
// Unpacks `count` records from a block of `block_len` bytes; every string is
// checked to lie inside the block and copied to the heap.
KM_EXPORT keymaster_error_t KmDeserialize(const uint8_t* packed, uint32_t block_len,
                                keymaster_key_param_t* params, uint32_t count);
keymaster_error_t KmSerialize_old(const keymaster_key_param_t* params,
                                  hlv_keymaster_key_param_t* packed, uint32_t count);
keymaster_error_t KmDeserialize_old(const uint8_t* packed, uint32_t block_len,
                                    keymaster_key_param_t* params, uint32_t count);
size_t km_memscpy(void* dst, size_t dst_size, const void* src, size_t src_size);
KM_EXPORT void keymaster_cert_chain_free(keymaster_cert_chain_t* chain);
keymaster_error_t getCharacteristics(const uint8_t* blob, size_t blob_len,
                                     keymaster_key_characteristics_t* characteristics);
// Frees the parameter data and the arrays of a characteristics record (not
// the record itself).
void km_free_characteristics_lists(keymaster_key_characteristics_t* characteristics);
// Frees the strings of a parameter set and its array; leaves it empty.
void km_free_param_set(keymaster_key_param_set_t* set);

// Context functions of the new set.
KM_EXPORT keymaster_error_t generate_key(hlv_keymaster_handle* ctx, const keymaster_key_param_set_t* params,
                               keymaster_key_blob_t* key_blob,
                               keymaster_key_characteristics_t* characteristics);
KM_EXPORT keymaster_error_t get_key_characteristics(hlv_keymaster_handle* ctx,
                                          const keymaster_key_blob_t* key_blob,
                                          const keymaster_blob_t* client_id,
                                          const keymaster_blob_t* app_data,
                                          keymaster_key_characteristics_t* characteristics);
KM_EXPORT keymaster_error_t import_key(hlv_keymaster_handle* ctx, const keymaster_key_param_set_t* params,
                             keymaster_key_format_t key_format, const keymaster_blob_t* key_data,
                             keymaster_key_blob_t* key_blob,
                             keymaster_key_characteristics_t* characteristics);
KM_EXPORT keymaster_error_t export_key(hlv_keymaster_handle* ctx, keymaster_key_format_t export_format,
                             const keymaster_key_blob_t* key_to_export,
                             const keymaster_blob_t* client_id, const keymaster_blob_t* app_data,
                             keymaster_blob_t* export_data);
KM_EXPORT keymaster_error_t delete_key(hlv_keymaster_handle* ctx, const keymaster_key_blob_t* key);
KM_EXPORT keymaster_error_t delete_all_keys(hlv_keymaster_handle* ctx);
KM_EXPORT keymaster_error_t begin_operation(hlv_keymaster_handle* ctx, keymaster_purpose_t purpose,
                                  const keymaster_key_blob_t* key,
                                  const keymaster_key_param_set_t* in_params,
                                  keymaster_key_param_set_t* out_params,
                                  keymaster_operation_handle_t* operation_handle);
KM_EXPORT keymaster_error_t update_operation(hlv_keymaster_handle* ctx,
                                   keymaster_operation_handle_t operation_handle,
                                   const keymaster_key_param_set_t* in_params,
                                   const keymaster_blob_t* input, size_t* input_consumed,
                                   keymaster_key_param_set_t* out_params, keymaster_blob_t* output);
KM_EXPORT keymaster_error_t finish_operation(hlv_keymaster_handle* ctx,
                                   keymaster_operation_handle_t operation_handle,
                                   const keymaster_key_param_set_t* in_params,
                                   const keymaster_blob_t* input, const keymaster_blob_t* signature,
                                   keymaster_key_param_set_t* out_params, keymaster_blob_t* output);
KM_EXPORT keymaster_error_t abort_operation(hlv_keymaster_handle* ctx,
                                  keymaster_operation_handle_t operation_handle);
KM_EXPORT keymaster_error_t upgrade_key(hlv_keymaster_handle* ctx, const keymaster_key_blob_t* key_to_upgrade,
                              const keymaster_key_param_set_t* upgrade_params,
                              keymaster_key_blob_t* upgraded_key);
KM_EXPORT keymaster_error_t attest_key(hlv_keymaster_handle* ctx, const keymaster_key_blob_t* key_to_attest,
                             const keymaster_key_param_set_t* attest_params,
                             keymaster_cert_chain_t* cert_chain);
KM_EXPORT keymaster_error_t configure(hlv_keymaster_handle* ctx, const keymaster_key_param_set_t* params);

// Capability functions (both sets).
keymaster_error_t get_supported_algorithms(const keymaster1_device_t* dev,
                                           keymaster_algorithm_t** algorithms, size_t* length);
keymaster_error_t get_supported_block_modes(const keymaster1_device_t* dev,
                                            keymaster_algorithm_t algorithm,
                                            keymaster_purpose_t purpose,
                                            keymaster_block_mode_t** modes, size_t* length);
keymaster_error_t get_supported_padding_modes(const keymaster1_device_t* dev,
                                              keymaster_algorithm_t algorithm,
                                              keymaster_purpose_t purpose,
                                              keymaster_padding_t** modes, size_t* length);
keymaster_error_t get_supported_digests(const keymaster1_device_t* dev,
                                        keymaster_algorithm_t algorithm,
                                        keymaster_purpose_t purpose, keymaster_digest_t** digests,
                                        size_t* length);
keymaster_error_t get_supported_import_formats(const keymaster1_device_t* dev,
                                               keymaster_algorithm_t algorithm,
                                               keymaster_key_format_t** formats, size_t* length);
keymaster_error_t get_supported_export_formats(const keymaster1_device_t* dev,
                                               keymaster_algorithm_t algorithm,
                                               keymaster_key_format_t** formats, size_t* length);

// An open operation on an EC key: its purpose (2 sign, 3 verify) and the
// key's curve (`KM_EC_CURVE_*`), read from the key blob when the operation
// begins; `kKmNoCurve` when the blob names none.
constexpr uint32_t kKmNoCurve = 0xFFFFFFFFu;
struct KmEcOp {
  uint32_t purpose;
  uint32_t curve;
};
// Open operations on EC keys of each set, by operation handle.
extern std::map<uint64_t, KmEcOp> km_ec_ops;
extern std::map<uint64_t, KmEcOp> km_ec_ops_old;
// The EC operation record of a key blob that begins an operation.
KmEcOp km_ec_op_of(uint32_t purpose, const keymaster_key_blob_t* key);

// An open signing operation on an RSA key: the key's size in bits from its
// blob (0 when the blob names none) and its public modulus, big-endian without
// leading zeros, as the app exported it when the operation began (empty when
// the export failed). A signature must be as long as the modulus and below it.
struct KmRsaOp {
  uint32_t bits;
  std::vector<uint8_t> modulus;
};
extern std::map<uint64_t, KmRsaOp> km_rsa_sign_ops;
extern std::map<uint64_t, KmRsaOp> km_rsa_sign_ops_old;

// One round trip: sends `req_len` bytes from the start of the shared buffer
// with the reply at `reply_off` and the rest of the buffer as reply room, which
// must hold at least `reply_min` bytes. `vote_fn` names the calling function
// when the bus bandwidth is voted around the send (null: no vote). Applies
// the result rule; on failure logs `fail_text`, "ret" and "resp->status".
keymaster_error_t km_round_trip(hlv_keymaster_handle* h, uint32_t req_len, uint32_t reply_off,
                                uint32_t reply_min, const char* fail_text, const char* vote_fn,
                                uint8_t** reply, uint32_t* room);
// Appends `n` bytes of `data` to the request at *len and reports their offset
// (0 for an empty part); false when they do not fit in the shared buffer.
bool km_append(uint8_t* buf, uint32_t* len, const void* data, size_t n, uint32_t* off);
// Bytes that a parameter set takes packed (records and data).
uint64_t km_packed_size(const keymaster_key_param_set_t* params);
// Copies [off, off + len) of a reply with `room` bytes into a new heap
// buffer; false (and nothing allocated) when the span leaves the reply.
bool km_copy_reply(const uint8_t* reply, uint32_t room, uint32_t off, uint32_t len, uint8_t** out);
// The app's result for a reply span that leaves the shared buffer.
constexpr keymaster_error_t kKmMalformedReply = KM_ERROR_UNKNOWN_ERROR;

// Fills the function slots of `dev` with the new or the old set.
void km_fill_new_set(keymaster1_device_t* dev);
void km_fill_old_set(keymaster1_device_t* dev);

// Little-endian words in the shared buffer.
inline uint32_t km_get32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t km_get64(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}
inline void km_put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Whether [off, off + len) lies inside `room` bytes.
inline bool km_span_ok(uint64_t off, uint64_t len, uint64_t room) {
  return off <= room && len <= room - off;
}

#endif  // HAL_KEYMASTER_KEYMASTER_HLV_H

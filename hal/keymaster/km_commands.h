// Command bodies shared by the new and the old function set. A flavour says
// which set runs: the old set checks the channel itself, votes the bus
// bandwidth around each send, packs with KmSerialize_old and reads the
// characteristics from lists in the reply.
#ifndef HAL_KEYMASTER_KM_COMMANDS_H
#define HAL_KEYMASTER_KM_COMMANDS_H

#include <cstdlib>

#include "hal/keymaster/keymaster_hlv.h"

struct KmFlavor {
  bool old;
  const char* fn;  // function name in the old set's bandwidth logs
};

// The shared buffer cleared for a new request, or null after logging (the
// result for the caller is then -38).
uint8_t* km_begin_request(hlv_keymaster_handle* h, const KmFlavor& f);
// Packs `params` at *len and advances it.
keymaster_error_t km_pack(uint8_t* buf, uint32_t* len, const keymaster_key_param_set_t* params,
                          const KmFlavor& f);
keymaster_error_t km_generate(hlv_keymaster_handle* h, const KmFlavor& f,
                              const keymaster_key_param_set_t* params,
                              keymaster_key_blob_t* key_blob,
                              keymaster_key_characteristics_t* characteristics);
keymaster_error_t km_import(hlv_keymaster_handle* h, const KmFlavor& f,
                            const keymaster_key_param_set_t* params,
                            keymaster_key_format_t key_format, const keymaster_blob_t* key_data,
                            keymaster_key_blob_t* key_blob,
                            keymaster_key_characteristics_t* characteristics);
keymaster_error_t km_export(hlv_keymaster_handle* h, const KmFlavor& f,
                            keymaster_key_format_t export_format,
                            const keymaster_key_blob_t* key_to_export,
                            const keymaster_blob_t* client_id, const keymaster_blob_t* app_data,
                            keymaster_blob_t* export_data);
keymaster_error_t km_delete(hlv_keymaster_handle* h, const KmFlavor& f,
                            const keymaster_key_blob_t* key);
keymaster_error_t km_delete_all(hlv_keymaster_handle* h, const KmFlavor& f);
keymaster_error_t km_update(hlv_keymaster_handle* h, const KmFlavor& f,
                            keymaster_operation_handle_t handle,
                            const keymaster_key_param_set_t* in_params,
                            const keymaster_blob_t* input, size_t* input_consumed,
                            keymaster_key_param_set_t* out_params, keymaster_blob_t* output);
keymaster_error_t km_finish(hlv_keymaster_handle* h, const KmFlavor& f,
                            keymaster_operation_handle_t handle,
                            const keymaster_key_param_set_t* in_params,
                            const keymaster_blob_t* input, const keymaster_blob_t* signature,
                            keymaster_key_param_set_t* out_params, keymaster_blob_t* output);
keymaster_error_t km_abort(hlv_keymaster_handle* h, const KmFlavor& f,
                           keymaster_operation_handle_t handle);
// Records an operation that has just begun in the set's tables: EC
// operations with their purpose and curve, RSA signing operations with the
// key's size and modulus (exported from the app, a further round trip).
keymaster_error_t km_track_op(hlv_keymaster_handle* h, const KmFlavor& f,
                              keymaster_operation_handle_t handle, uint32_t algorithm,
                              keymaster_purpose_t purpose, const keymaster_key_blob_t* key,
                              const keymaster_key_param_set_t* in_params);

keymaster_error_t km_characteristics_request(hlv_keymaster_handle* h, const KmFlavor& f,
                                             const keymaster_key_blob_t* key_blob,
                                             const keymaster_blob_t* client_id,
                                             const keymaster_blob_t* app_data, uint8_t** rsp,
                                             uint32_t* room);
keymaster_error_t km_begin_send(hlv_keymaster_handle* h, const KmFlavor& f,
                                keymaster_purpose_t purpose, const keymaster_key_blob_t* key,
                                const keymaster_key_param_set_t* in_params, uint8_t** rsp,
                                uint32_t* room);
// Unpacks a list that an old-set reply names by (offset, length from the
// reply start) into a new parameter array of length / 12 entries.
keymaster_error_t km_read_list(const uint8_t* reply, uint32_t room, uint32_t off, uint32_t len,
                               keymaster_key_param_set_t* out);
keymaster_error_t add_rng_entropy_10(const keymaster1_device_t* dev, const uint8_t* data,
                                     size_t data_length);

inline hlv_keymaster_handle* Ctx(const keymaster1_device_t* dev) {
  return static_cast<hlv_keymaster_handle*>(dev->context);
}

// Calls `body` with a new characteristics record when the caller asks for
// one, and hands it over only on success.
template <typename Body>
inline keymaster_error_t WithCharacteristics(keymaster_key_characteristics_t** out, Body body) {
  keymaster_key_characteristics_t* c = nullptr;
  if (out) {
    *out = nullptr;
    c = static_cast<keymaster_key_characteristics_t*>(calloc(1, sizeof(*c)));
    if (!c) return KM_ERROR_MEMORY_ALLOCATION_FAILED;
  }
  const keymaster_error_t ret = body(c);
  if (ret != KM_ERROR_OK) {
    km_free_characteristics_lists(c);
    free(c);
    return ret;
  }
  if (out) *out = c;
  return KM_ERROR_OK;
}

#endif  // HAL_KEYMASTER_KM_COMMANDS_H

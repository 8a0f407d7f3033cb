// The old function set, for keymaster apps before version (2, 15): the same
// records as the new set, with the bus bandwidth voted around every send and
// the key characteristics taken from lists in the reply.
#include <cstdlib>

#include "hal/keymaster/km_commands.h"
#include "hal/keymaster/km_log.h"

namespace {

// Builds the tag that the handlers here pass to the km_ helpers: the true flag is the same for
// each of them, and the name is that of the calling function, so a renamed handler needs its
// string changed too.
constexpr KmFlavor Old(const char* fn) { return KmFlavor{true, fn}; }

// Ends an operation on both sides: first the local records, then the app's operation through
// km_abort. begin_old also calls it directly to give up a handle whose reply it can't hand on.
keymaster_error_t KmAbort_old(const keymaster1_device_t* dev,
                              keymaster_operation_handle_t operation_handle) {
  // The handle may be in either map or in neither. Erasing an absent key does nothing, so no
  // lookup is needed. Both erasures come before the null check so that a call without a device
  // still drops the records.
  km_ec_ops_old.erase(operation_handle);
  km_rsa_sign_ops_old.erase(operation_handle);
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return km_abort(Ctx(dev), Old("KmAbort_old"), operation_handle);
}

// A null characteristics is not refused here, unlike in get_key_characteristics_old; it goes on to
// WithCharacteristics, which runs the lambda that makes the key.
keymaster_error_t generate_key_old(const keymaster1_device_t* dev,
                                   const keymaster_key_param_set_t* params,
                                   keymaster_key_blob_t* key_blob,
                                   keymaster_key_characteristics_t** characteristics) {
  if (!dev || !params) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  // The output blob is emptied right after this check, so a failure further on does not leave the
  // caller's old pointer in it to be taken for a new key.
  if (!key_blob) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  *key_blob = keymaster_key_blob_t{nullptr, 0};
  return WithCharacteristics(characteristics, [&](keymaster_key_characteristics_t* c) {
    return km_generate(Ctx(dev), Old("generate_key_old"), params, key_blob, c);
  });
}

keymaster_error_t get_key_characteristics_old(const keymaster1_device_t* dev,
                                              const keymaster_key_blob_t* key_blob,
                                              const keymaster_blob_t* client_id,
                                              const keymaster_blob_t* app_data,
                                              keymaster_key_characteristics_t** characteristics) {
  if (!dev || !key_blob || !key_blob->key_material) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  if (!characteristics) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  // The two lists come from spans of one reply: offset and byte length at 8 and 12 for the
  // hardware list, at 16 and 20 for the software list. begin_old differs, as its word at 12 is a
  // record count.
  return WithCharacteristics(characteristics, [&](keymaster_key_characteristics_t* c) {
    uint8_t* rsp = nullptr;
    uint32_t room = 0;
    keymaster_error_t ret = km_characteristics_request(Ctx(dev), Old("get_key_characteristics_old"),
                                                       key_blob, client_id, app_data, &rsp, &room);
    // rsp stays null until the request succeeds, so the reply words may be read only behind this
    // test. A failed hardware list also skips the software list, and its error is the one
    // returned.
    if (ret == KM_ERROR_OK)
      ret = km_read_list(rsp, room, km_get32(rsp + 8), km_get32(rsp + 12), &c->hw_enforced);
    if (ret == KM_ERROR_OK)
      ret = km_read_list(rsp, room, km_get32(rsp + 16), km_get32(rsp + 20), &c->sw_enforced);
    return ret;
  });
}

keymaster_error_t import_key_old(const keymaster1_device_t* dev,
                                 const keymaster_key_param_set_t* params,
                                 keymaster_key_format_t key_format,
                                 const keymaster_blob_t* key_data, keymaster_key_blob_t* key_blob,
                                 keymaster_key_characteristics_t** characteristics) {
  // Key data of length zero is treated like a missing pointer. client-side checks on params are
  // split: a null set fails here, an empty one further down with a different code.
  if (!dev || !params || !key_data || !key_data->data || key_data->data_length == 0)
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  if (!key_blob) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  *key_blob = keymaster_key_blob_t{nullptr, 0};
  // Tested after key_blob has been cleared, so an import refused for having no parameters still
  // leaves an empty blob behind.
  if (!params->params || params->length == 0) return KM_ERROR_INVALID_KEY_BLOB;
  return WithCharacteristics(characteristics, [&](keymaster_key_characteristics_t* c) {
    return km_import(Ctx(dev), Old("import_key_old"), params, key_format, key_data, key_blob, c);
  });
}

keymaster_error_t export_key_old(const keymaster1_device_t* dev,
                                 keymaster_key_format_t export_format,
                                 const keymaster_key_blob_t* key_to_export,
                                 const keymaster_blob_t* client_id,
                                 const keymaster_blob_t* app_data, keymaster_blob_t* export_data) {
  // client_id and app_data are not checked, and pass to km_export as they came, null included.
  if (!dev || !key_to_export || !key_to_export->key_material ||
      key_to_export->key_material_size == 0)
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  if (!export_data) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  *export_data = keymaster_blob_t{nullptr, 0};
  return km_export(Ctx(dev), Old("export_key_old"), export_format, key_to_export, client_id,
                   app_data, export_data);
}

keymaster_error_t delete_key_old(const keymaster1_device_t* dev, const keymaster_key_blob_t* key) {
  // Just the pointers are tested; a key_material_size of zero passes on to km_delete, whereas
  // export_key_old refuses it.
  if (!dev || !key || !key->key_material) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return km_delete(Ctx(dev), Old("delete_key_old"), key);
}

keymaster_error_t delete_all_keys_old(const keymaster1_device_t* dev) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  return km_delete_all(Ctx(dev), Old("delete_all_keys_old"));
}

// Starts an operation in three steps: send the request, copy the returned parameters, record the
// handle. Once the reply has given a handle, a failure to deliver the parameters must abort it, or
// the app would keep an operation the caller has no handle for.
keymaster_error_t begin_old(const keymaster1_device_t* dev, keymaster_purpose_t purpose,
                            const keymaster_key_blob_t* key,
                            const keymaster_key_param_set_t* in_params,
                            keymaster_key_param_set_t* out_params,
                            keymaster_operation_handle_t* operation_handle) {
  if (!dev || !key || !key->key_material) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  if (!operation_handle) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  *operation_handle = 0;
  // Both outputs are emptied before the send, so an early return leaves handle 0 and no
  // parameters.
  if (out_params) *out_params = keymaster_key_param_set_t{nullptr, 0};
  uint8_t* rsp = nullptr;
  uint32_t room = 0;
  keymaster_error_t ret =
      km_begin_send(Ctx(dev), Old("begin_old"), purpose, key, in_params, &rsp, &room);
  if (ret != KM_ERROR_OK) return ret;
  const uint32_t params_off = km_get32(rsp + 8), count = km_get32(rsp + 12);
  // The handle arrives as two 32-bit words, low word first. The high word is widened before the
  // shift, because shifting a 32-bit value by 32 is undefined in C++.
  const uint64_t handle = km_get32(rsp + 16) | (uint64_t{km_get32(rsp + 20)} << 32);
  const uint32_t alg = km_get32(rsp + 24);
  // A caller may pass a null out_params as long as the app returns no parameters. With some to
  // deliver, the operation is given up, since the caller would lose them.
  if (count != 0) {
    if (!out_params) {
      KmAbort_old(dev, handle);
      return KM_ERROR_OUTPUT_PARAMETER_NULL;
    }
    // The list read checks the records and their data against the reply.
    ret = km_read_list(rsp, room, params_off,
                       count > kKmSharedBufferSize ? kKmSharedBufferSize + 1 : count * 12,
                       out_params);
    // The handle has not been stored in *operation_handle yet, so the caller still sees 0 after
    // this abort.
    if (ret != KM_ERROR_OK) {
      KmAbort_old(dev, handle);
      return ret;
    }
  }
  *operation_handle = handle;
  // Called last, once the parameters are delivered, so the two abort paths above run before
  // anything is recorded for this handle. alg is the app's word from the reply, not a value taken
  // from in_params.
  return km_track_op(Ctx(dev), Old("begin_old"), handle, alg, purpose, key, in_params);
}

keymaster_error_t update_old(const keymaster1_device_t* dev,
                             keymaster_operation_handle_t operation_handle,
                             const keymaster_key_param_set_t* in_params,
                             const keymaster_blob_t* input, size_t* input_consumed,
                             keymaster_key_param_set_t* out_params, keymaster_blob_t* output) {
  if (!dev) return KM_ERROR_UNEXPECTED_NULL_POINTER;
  // input_consumed is the one output that must be present here; out_params and output go to
  // km_update unchecked.
  if (!input_consumed) return KM_ERROR_OUTPUT_PARAMETER_NULL;
  return km_update(Ctx(dev), Old("update_old"), operation_handle, in_params, input, input_consumed,
                   out_params, output);
}

keymaster_error_t finish_old(const keymaster1_device_t* dev,
                             keymaster_operation_handle_t operation_handle,
                             const keymaster_key_param_set_t* in_params,
                             const keymaster_blob_t* signature,
                             keymaster_key_param_set_t* out_params, keymaster_blob_t* output) {
  // finish ends the operation even when it fails for want of a device, so the records are dropped
  // here just as KmAbort_old does it.
  if (!dev) {
    km_ec_ops_old.erase(operation_handle);
    km_rsa_sign_ops_old.erase(operation_handle);
    return KM_ERROR_UNEXPECTED_NULL_POINTER;
  }
  // The nullptr fills a km_finish argument for which this signature has no counterpart.
  return km_finish(Ctx(dev), Old("finish_old"), operation_handle, in_params, nullptr, signature,
                   out_params, output);
}

keymaster_error_t add_rng_entropy_old(const keymaster1_device_t* dev, const uint8_t* data,
                                      size_t data_length) {
  // No check and no KmFlavor here: the arguments, a null dev included, go straight to
  // add_rng_entropy_10.
  return add_rng_entropy_10(dev, data, data_length);
}

}  // namespace

// Installs the handlers above in a device table. dev must not be null, as it is written without a
// check, and members not assigned here keep their former values. The begin, update, finish and
// abort entries belong together, because finish_old and KmAbort_old erase from the _old maps.
void km_fill_old_set(keymaster1_device_t* dev) {
  dev->add_rng_entropy = add_rng_entropy_old;
  dev->generate_key = generate_key_old;
  dev->get_key_characteristics = get_key_characteristics_old;
  dev->import_key = import_key_old;
  dev->export_key = export_key_old;
  dev->delete_key = delete_key_old;
  dev->delete_all_keys = delete_all_keys_old;
  dev->begin = begin_old;
  dev->update = update_old;
  dev->finish = finish_old;
  dev->abort = KmAbort_old;
}

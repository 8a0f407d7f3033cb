// Host substitute of the keymaster 1 device record: the common device head,
// the module's context and the function slots that the keystore daemon calls.
#ifndef HOST_HARDWARE_KEYMASTER1_H
#define HOST_HARDWARE_KEYMASTER1_H

#include <hardware/hardware.h>
#include <hardware/keymaster_defs.h>

#ifdef __cplusplus
extern "C" {
#endif

// The two strings name different things: the first is the id of the module that is looked up, the
// second is the device name passed as `id` to that module's `open`. They are compared as text with
// what the module library was built with, so changing either one makes the lookup or the open
// fail.
#define KEYMASTER_HARDWARE_MODULE_ID "keystore"
#define KEYMASTER_HARDWARE_KEYMASTER "keymaster"

struct keymaster1_device;
// Declared ahead of the record so that the function slots inside it and C callers can both name
// the type; C would otherwise need the `struct` keyword at each use.
typedef struct keymaster1_device keymaster1_device_t;

// A caller gets this record from the module's `open` as a `hw_device_t*`, casts it, calls through
// the slots and ends with `common.close`. Each slot takes the record itself as `dev` and reports
// its outcome as a `keymaster_error_t`, with results going through pointer arguments. The order
// and signatures of the members are a binary contract: a module built against another layout would
// have its functions called through the wrong slots.
struct keymaster1_device {
  // Must stay the first member, since the cast between `hw_device_t*` and this record relies on
  // both having the same address.
  struct hw_device_t common;
  uint32_t client_version;
  uint32_t flags;
  // Opaque to callers. Slots receive a const `dev`, but that const does not reach what this
  // pointer refers to, so the module can keep its changing state here.
  void* context;

  // The query slots return a list in two parts: the callee stores an array pointer in the first
  // output and its element count, not its byte size, in the second.
  keymaster_error_t (*get_supported_algorithms)(const struct keymaster1_device* dev,
                                                keymaster_algorithm_t** algorithms,
                                                size_t* algorithms_length);
  // Support is asked for one algorithm and purpose together, so an answer for AES encryption says
  // nothing about another pair.
  keymaster_error_t (*get_supported_block_modes)(const struct keymaster1_device* dev,
                                                 keymaster_algorithm_t algorithm,
                                                 keymaster_purpose_t purpose,
                                                 keymaster_block_mode_t** modes,
                                                 size_t* modes_length);
  keymaster_error_t (*get_supported_padding_modes)(const struct keymaster1_device* dev,
                                                   keymaster_algorithm_t algorithm,
                                                   keymaster_purpose_t purpose,
                                                   keymaster_padding_t** modes,
                                                   size_t* modes_length);
  keymaster_error_t (*get_supported_digests)(const struct keymaster1_device* dev,
                                             keymaster_algorithm_t algorithm,
                                             keymaster_purpose_t purpose,
                                             keymaster_digest_t** digests, size_t* digests_length);
  // Import and export formats are separate queries because the two sets can differ for the same
  // algorithm.
  keymaster_error_t (*get_supported_import_formats)(const struct keymaster1_device* dev,
                                                    keymaster_algorithm_t algorithm,
                                                    keymaster_key_format_t** formats,
                                                    size_t* formats_length);
  keymaster_error_t (*get_supported_export_formats)(const struct keymaster1_device* dev,
                                                    keymaster_algorithm_t algorithm,
                                                    keymaster_key_format_t** formats,
                                                    size_t* formats_length);
  keymaster_error_t (*add_rng_entropy)(const struct keymaster1_device* dev, const uint8_t* data,
                                       size_t data_length);
  // The caller describes the wanted key wholly through tagged `params`; the blob written to
  // `key_blob` is what later slots take to identify the key.
  keymaster_error_t (*generate_key)(const struct keymaster1_device* dev,
                                    const keymaster_key_param_set_t* params,
                                    keymaster_key_blob_t* key_blob,
                                    keymaster_key_characteristics_t** characteristics);
  // `client_id` and `app_data` stand for the values a key may have been bound to through
  // KM_TAG_APPLICATION_ID and KM_TAG_APPLICATION_DATA. They are passed again because the caller,
  // not the blob, has to supply them.
  keymaster_error_t (*get_key_characteristics)(const struct keymaster1_device* dev,
                                               const keymaster_key_blob_t* key_blob,
                                               const keymaster_blob_t* client_id,
                                               const keymaster_blob_t* app_data,
                                               keymaster_key_characteristics_t** characteristics);
  // Works as generate_key does, except that the key material comes from `key_data`, read according
  // to `key_format`.
  keymaster_error_t (*import_key)(const struct keymaster1_device* dev,
                                  const keymaster_key_param_set_t* params,
                                  keymaster_key_format_t key_format,
                                  const keymaster_blob_t* key_data, keymaster_key_blob_t* key_blob,
                                  keymaster_key_characteristics_t** characteristics);
  keymaster_error_t (*export_key)(const struct keymaster1_device* dev,
                                  keymaster_key_format_t export_format,
                                  const keymaster_key_blob_t* key_to_export,
                                  const keymaster_blob_t* client_id,
                                  const keymaster_blob_t* app_data, keymaster_blob_t* export_data);
  keymaster_error_t (*delete_key)(const struct keymaster1_device* dev,
                                  const keymaster_key_blob_t* key);
  keymaster_error_t (*delete_all_keys)(const struct keymaster1_device* dev);
  // Starts the sequence begin, update as often as needed, then finish or abort. The handle written
  // here ties the later calls to this operation, and `out_params` carries values produced at the
  // start, such as a generated nonce.
  keymaster_error_t (*begin)(const struct keymaster1_device* dev, keymaster_purpose_t purpose,
                             const keymaster_key_blob_t* key,
                             const keymaster_key_param_set_t* in_params,
                             keymaster_key_param_set_t* out_params,
                             keymaster_operation_handle_t* operation_handle);
  // `input_consumed` may be less than the input length, so the caller must advance by that count
  // and offer the rest again.
  keymaster_error_t (*update)(const struct keymaster1_device* dev,
                              keymaster_operation_handle_t operation_handle,
                              const keymaster_key_param_set_t* in_params,
                              const keymaster_blob_t* input, size_t* input_consumed,
                              keymaster_key_param_set_t* out_params, keymaster_blob_t* output);
  // There is no input argument, so all message data has to go through update first. `signature` is
  // for the verify purpose.
  keymaster_error_t (*finish)(const struct keymaster1_device* dev,
                              keymaster_operation_handle_t operation_handle,
                              const keymaster_key_param_set_t* in_params,
                              const keymaster_blob_t* signature,
                              keymaster_key_param_set_t* out_params, keymaster_blob_t* output);
  keymaster_error_t (*abort)(const struct keymaster1_device* dev,
                             keymaster_operation_handle_t operation_handle);
};

#ifdef __cplusplus
}
#endif

#endif  // HOST_HARDWARE_KEYMASTER1_H

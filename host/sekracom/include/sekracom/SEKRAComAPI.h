// Secure-channel client library: starts a secure app with a shared buffer and
// carries command records to it. Loaded by name ("libSEKRAComAPI.so").
#ifndef HOST_SEKRACOM_SEKRACOMAPI_H
#define HOST_SEKRACOM_SEKRACOMAPI_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Channel handle filled by SEKRACom_start_app; the first field is the shared
// buffer that the caller writes requests into and reads replies from.
struct SEKRACom_handle {
  unsigned char* ion_sbuffer;
  uint32_t sbuf_len;
};

// Loads the app `appname` from `path` with a shared buffer of `sb_size` bytes.
int SEKRACom_start_app(struct SEKRACom_handle** handle, const char* path, const char* appname,
                       uint32_t sb_size);
// Stops the app and releases the buffer; clears *handle.
int SEKRACom_shutdown_app(struct SEKRACom_handle** handle);
// Delivers the request (inside the shared buffer) and returns once the app has
// written its reply at `rcv_buf`; 0 on success.
int SEKRACom_send_cmd(struct SEKRACom_handle* handle, void* send_buf, uint32_t sbuf_len,
                      void* rcv_buf, uint32_t rbuf_len);
// Same as SEKRACom_send_cmd with an extra description of shared memory.
int SEKRACom_send_modified_cmd(struct SEKRACom_handle* handle, void* send_buf, uint32_t sbuf_len,
                               void* rcv_buf, uint32_t rbuf_len, void* info);
// Selects the high (true) or low crypto bandwidth.
int SEKRACom_set_bandwidth(struct SEKRACom_handle* handle, bool high);
// Votes the bus bandwidth: mode 2 before a command, 0 after it.
int SEKRACom_scale_bus_bandwidth(struct SEKRACom_handle* handle, uint32_t mode);

typedef int (*SEKRACom_start_app_fn)(struct SEKRACom_handle**, const char*, const char*, uint32_t);
typedef int (*SEKRACom_shutdown_app_fn)(struct SEKRACom_handle**);
typedef int (*SEKRACom_send_cmd_fn)(struct SEKRACom_handle*, void*, uint32_t, void*, uint32_t);
typedef int (*SEKRACom_send_modified_cmd_fn)(struct SEKRACom_handle*, void*, uint32_t, void*,
                                             uint32_t, void*);
typedef int (*SEKRACom_set_bandwidth_fn)(struct SEKRACom_handle*, bool);
typedef int (*SEKRACom_scale_bus_bandwidth_fn)(struct SEKRACom_handle*, uint32_t);

#ifdef __cplusplus
}
#endif

#endif  // HOST_SEKRACOM_SEKRACOMAPI_H

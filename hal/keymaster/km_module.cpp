// Module record, opening and closing, binding of the secure-channel library,
// the version handshake and the common rules of one round trip.
#include <cutils/properties.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "hal/keymaster/keymaster_hlv.h"
#include "hal/keymaster/km_log.h"

namespace {

// Opens and closes the keymaster device and gives the command code its access to the secure app.
// HwKmOpen binds the channel library, waits for the listeners, starts the app, exchanges versions
// in two handshakes and then fills the device's function table with the new or the old set. The
// state lives in one hlv_keymaster_handle, kept in the device's context. Requests are written at
// the start of the shared buffer that sekracom_dev_init clears, and in the handshakes the reply
// follows directly behind the request. A failed open undoes its steps through ReleaseOpen.
constexpr const char* kAppDirectory = "/vendor/firmware_mnt/image";
constexpr const char* kAppName = "keymaster";
constexpr const char* kListenersProperty = "vendor.sys.listeners.registered";
// 100000 microseconds, so the property is read about ten times a second while the open waits.
constexpr useconds_t kListenerPollMicros = 100000;

struct TagName {
  uint32_t tag;
  // Stored inline, so a pointer returned by TagToString points into the static table and must not
  // be freed.
  char name[100];
};

// Searched from the top by TagToString; the order carries no meaning, and a tag that is absent
// here has no name.
const TagName tag_string[] = {
    {KM_TAG_INVALID, "KM_TAG_INVALID"},
    {KM_TAG_PURPOSE, "KM_TAG_PURPOSE"},
    {KM_TAG_ALGORITHM, "KM_TAG_ALGORITHM"},
    {KM_TAG_KEY_SIZE, "KM_TAG_KEY_SIZE"},
    {KM_TAG_BLOCK_MODE, "KM_TAG_BLOCK_MODE"},
    {KM_TAG_DIGEST, "KM_TAG_DIGEST"},
    {KM_TAG_PADDING, "KM_TAG_PADDING"},
    {KM_TAG_CALLER_NONCE, "KM_TAG_CALLER_NONCE"},
    {KM_TAG_MIN_MAC_LENGTH, "KM_TAG_MIN_MAC_LENGTH"},
    {KM_TAG_EC_CURVE, "KM_TAG_EC_CURVE"},
    {KM_TAG_RSA_PUBLIC_EXPONENT, "KM_TAG_RSA_PUBLIC_EXPONENT"},
    {KM_TAG_INCLUDE_UNIQUE_ID, "KM_TAG_INCLUDE_UNIQUE_ID"},
    {KM_TAG_BLOB_USAGE_REQUIREMENTS, "KM_TAG_BLOB_USAGE_REQUIREMENTS"},
    {KM_TAG_ACTIVE_DATETIME, "KM_TAG_ACTIVE_DATETIME"},
    {KM_TAG_ORIGINATION_EXPIRE_DATETIME, "KM_TAG_ORIGINATION_EXPIRE_DATETIME"},
    {KM_TAG_USAGE_EXPIRE_DATETIME, "KM_TAG_USAGE_EXPIRE_DATETIME"},
    {KM_TAG_MIN_SECONDS_BETWEEN_OPS, "KM_TAG_MIN_SECONDS_BETWEEN_OPS"},
    {KM_TAG_MAX_USES_PER_BOOT, "KM_TAG_MAX_USES_PER_BOOT"},
    {KM_TAG_ALL_USERS, "KM_TAG_ALL_USERS"},
    {KM_TAG_USER_ID, "KM_TAG_USER_ID"},
    {KM_TAG_USER_SECURE_ID, "KM_TAG_USER_SECURE_ID"},
    {KM_TAG_NO_AUTH_REQUIRED, "KM_TAG_NO_AUTH_REQUIRED"},
    {KM_TAG_USER_AUTH_TYPE, "KM_TAG_USER_AUTH_TYPE"},
    {KM_TAG_AUTH_TIMEOUT, "KM_TAG_AUTH_TIMEOUT"},
    {KM_TAG_ALLOW_WHILE_ON_BODY, "KM_TAG_ALLOW_WHILE_ON_BODY"},
    {KM_TAG_ALL_APPLICATIONS, "KM_TAG_ALL_APPLICATIONS"},
    {KM_TAG_APPLICATION_ID, "KM_TAG_APPLICATION_ID"},
    {KM_TAG_APPLICATION_DATA, "KM_TAG_APPLICATION_DATA"},
    {KM_TAG_CREATION_DATETIME, "KM_TAG_CREATION_DATETIME"},
    {KM_TAG_ORIGIN, "KM_TAG_ORIGIN"},
    {KM_TAG_ROLLBACK_RESISTANT, "KM_TAG_ROLLBACK_RESISTANT"},
    {KM_TAG_ROOT_OF_TRUST, "KM_TAG_ROOT_OF_TRUST"},
    {KM_TAG_OS_VERSION, "KM_TAG_OS_VERSION"},
    {KM_TAG_OS_PATCHLEVEL, "KM_TAG_OS_PATCHLEVEL"},
    {KM_TAG_UNIQUE_ID, "KM_TAG_UNIQUE_ID"},
    {KM_TAG_ATTESTATION_CHALLENGE, "KM_TAG_ATTESTATION_CHALLENGE"},
    {KM_TAG_ATTESTATION_APPLICATION_ID, "KM_TAG_ATTESTATION_APPLICATION_ID"},
    {KM_TAG_ASSOCIATED_DATA, "KM_TAG_ASSOCIATED_DATA"},
    {KM_TAG_NONCE, "KM_TAG_NONCE"},
    {KM_TAG_AUTH_TOKEN, "KM_TAG_AUTH_TOKEN"},
    {KM_TAG_MAC_LENGTH, "KM_TAG_MAC_LENGTH"},
    {KM_TAG_RESET_SINCE_ID_ROTATION, "KM_TAG_RESET_SINCE_ID_ROTATION"},
};
// Adding or removing an entry has to change this count too, or the build stops.
static_assert(sizeof(tag_string) / sizeof(tag_string[0]) == 42);

// Version records of the handshake.
struct km_get_version_rsp_t {
  // First word of the reply, the same word that Handshake reads as the status.
  int32_t status;
  uint32_t major;
  uint32_t minor;
  uint32_t ta_major;
  uint32_t ta_minor;
};
struct km_set_version_req_t {
  uint32_t cmd_id;
  uint32_t api_major;
  uint32_t api_minor;
  uint32_t ta_major;
  uint32_t flags;
  uint32_t reserved;
};
// Both records are copied byte for byte to or from the shared buffer, so padding or a changed
// field would shift the words: five 4-byte words make 20, six make 24.
static_assert(sizeof(km_get_version_rsp_t) == 20 && sizeof(km_set_version_req_t) == 24);

hw_module_methods_t keystore_module_methods = {HwKmOpen};

// Releases everything an open got so far: the app, the library, the context
// and the device record.
void ReleaseOpen(hlv_keymaster_handle* h, keymaster1_device_t* dev) {
  // Also works on a half-finished open. The handle comes from calloc, so steps not reached yet
  // have left null pointers and are skipped.
  if (h) {
    // The app is shut down before the library is closed, because shutdown_app points into that
    // library.
    if (h->sekracom_handle && h->shutdown_app) h->shutdown_app(&h->sekracom_handle);
    if (h->libhandle) dlclose(h->libhandle);
    free(h);
  }
  free(dev);
}

// One handshake round trip with the bus bandwidth voted around it. Returns
// the send result (or a failed vote). A non-zero reply status is logged
// under `what` and the open goes on: the version words of the reply (zero
// when the app left them, which selects the old set) decide the function set.
int Handshake(hlv_keymaster_handle* h, uint32_t req_len, int32_t* status, const char* what) {
  uint8_t* buf = h->sekracom_handle->ion_sbuffer;
  // The vote comes before the send, and a negative result returns without sending, so *status is
  // not written in that case.
  const int up = h->scale_bus_bandwidth(h->sekracom_handle, 2);
  if (up < 0) {
    KMLOG("%s() failed to enable clks, ret = %d", "HwKmOpen", up);
    return up;
  }
  // The reply area starts right after the request and takes the rest of the buffer. A 4-byte
  // request thus has its reply at buf + 4.
  const int ret =
      h->send(h->sekracom_handle, buf, req_len, buf + req_len, kKmSharedBufferSize - req_len);
  // A failure to drop the vote is only logged, since the reply has already arrived and stays
  // usable.
  if (h->scale_bus_bandwidth(h->sekracom_handle, 0) != 0)
    KMLOG("%s() failed to disable clks", "HwKmOpen");
  *status = static_cast<int32_t>(km_get32(buf + req_len));
  if (ret != 0 || *status != 0) {
    KMLOG("%s", what);
    KMLOG("ret: %d", ret);
    KMLOG("resp->status: %d", *status);
  }
  return ret;
}

}  // namespace

extern "C" {

// Android's module loader finds this record by the symbol name HMI, so it needs C linkage and must
// stay exported.
KM_EXPORT hw_module_t HMI = {
    .tag = HARDWARE_MODULE_TAG,
    .module_api_version = 0x0100,
    .hal_api_version = 0x0100,
    .id = KEYMASTER_HARDWARE_MODULE_ID,
    .name = "Keymaster HLV HAL",
    .author = "Terminal vendor keystore team",
    .methods = &keystore_module_methods,
    .dso = nullptr,
};

// Returns 0 with *device set, or a non-zero code with *device untouched. Each step relies on the
// one before it, and the function table is filled last because its choice depends on the version
// the app reports.
int HwKmOpen(const hw_module_t* module, const char* name, hw_device_t** device) {
  if (!name || std::strcmp(name, KEYMASTER_HARDWARE_KEYMASTER) != 0) return -22;
  if (!device) return -22;
  // Zeroed memory matters here: ReleaseOpen takes null fields as steps not yet done.
  auto* h = static_cast<hlv_keymaster_handle*>(calloc(1, sizeof(hlv_keymaster_handle)));
  if (!h) {
    KMLOG("Memalloc for keymaster handle failed");
    return -1;
  }
  // On failure the binding has closed the library itself, so only the handle is left to free.
  if (hlv_km_get_lib_sym(h) != 0) {
    free(h);
    return -1;
  }
  auto* dev = static_cast<keymaster1_device_t*>(calloc(1, sizeof(keymaster1_device_t)));
  if (!dev) {
    KMLOG("Memalloc for keymaster device failed");
    ReleaseOpen(h, nullptr);
    return -1;
  }

  // The secure side serves the app only once its listeners are registered.
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get(kListenersProperty, value, "");
  // The open blocks until the property reads exactly "true", and the app is not started before
  // that.
  while (std::strcmp(value, "true") != 0) {
    usleep(kListenerPollMicros);
    property_get(kListenersProperty, value, "");
  }

  dev->context = h;
  if (h->start_app(&h->sekracom_handle, kAppDirectory, kAppName, kKmSharedBufferSize) != 0) {
    KMLOG("Loading keymaster app failed");
    // No app is running, so the handle is cleared to keep ReleaseOpen from shutting one down.
    h->sekracom_handle = nullptr;
    ReleaseOpen(h, dev);
    return -1;
  }
  // A start that reports success must also deliver a handle and its buffer, because everything
  // below writes to that buffer. If only the buffer is absent, ReleaseOpen still shuts the app
  // down.
  if (!h->sekracom_handle || !h->sekracom_handle->ion_sbuffer) {
    KMLOG(h->sekracom_handle ? "handle->ion_sbuffer handle NULL" : "km_handle NULL");
    ReleaseOpen(h, dev);
    return -38;
  }

  uint8_t* buf = sekracom_dev_init(h);
  km_put32(buf, KM_CMD_GET_VERSION);
  int32_t status = 0;
  int ret = Handshake(h, 4, &status, "Get Version send cmd failed");
  // Only the send result ends the open; a non-zero status has been logged by Handshake and is not
  // tested here.
  if (ret != 0) {
    ReleaseOpen(h, dev);
    return ret;
  }
  km_get_version_rsp_t version;
  // The request was one 4-byte command word, so the reply begins at offset 4. Copying it out keeps
  // the values when the buffer is cleared for the next request.
  std::memcpy(&version, buf + 4, sizeof(version));
  KMLOG("Keymaster Initialized");
  KMLOG("TA API Major Verion: %u", version.major);
  KMLOG("TA API Minor Verion: %u", version.minor);
  KMLOG("TA Major Verion: %u", version.ta_major);
  KMLOG("TA Minor Verion: %u", version.ta_minor);
  h->ta_api_major = version.major;
  h->ta_api_minor = version.minor;
  h->ta_major = version.ta_major;
  h->ta_minor = version.ta_minor;

  // Clears the first exchange, so stale reply words cannot be taken for the answer to the second
  // request.
  buf = sekracom_dev_init(h);
  const km_set_version_req_t set_req = {KM_CMD_SET_VERSION, 0x100, 1, 1, 1, 1};
  std::memcpy(buf, &set_req, sizeof(set_req));
  KMLOG("set_version_req->flags: %u", set_req.flags);
  ret = Handshake(h, sizeof(set_req), &status, "Set Version send cmd failed");
  if (ret != 0) {
    ReleaseOpen(h, dev);
    return ret;
  }

  dev->common.tag = HARDWARE_DEVICE_TAG;
  dev->common.version = 1;
  dev->common.module = const_cast<hw_module_t*>(module);
  dev->common.close = HwKmClose;
  dev->flags = 2;
  dev->get_supported_algorithms = get_supported_algorithms;
  dev->get_supported_block_modes = get_supported_block_modes;
  dev->get_supported_padding_modes = get_supported_padding_modes;
  dev->get_supported_digests = get_supported_digests;
  dev->get_supported_import_formats = get_supported_import_formats;
  dev->get_supported_export_formats = get_supported_export_formats;
  // Decided by the app's own version and not by its API version, although both were stored above.
  if (km_uses_new_set(h->ta_major, h->ta_minor)) {
    km_fill_new_set(dev);
  } else {
    km_fill_old_set(dev);
  }
  *device = &dev->common;
  return 0;
}

// Shuts the app down and frees both records, after which the device pointer is dead. Without a
// context or an app handle it returns -1 and frees nothing.
int HwKmClose(hw_device_t* device) {
  KMLOG("HwKmClose");
  // The cast works because the common part is the first member of the device record, so both have
  // the same address.
  auto* dev = reinterpret_cast<keymaster1_device_t*>(device);
  auto* h = dev ? static_cast<hlv_keymaster_handle*>(dev->context) : nullptr;
  if (!h || !h->sekracom_handle) {
    KMLOG("Context  == NULL");
    return -1;
  }
  // Must come before free(h), as the call is given the address of a field inside h.
  h->shutdown_app(&h->sekracom_handle);
  free(h);
  free(dev);
  return 0;
}

}  // extern "C"

// The minor number counts only for major 2: 2.14 selects the old set, 2.15 and 3.0 the new one. A
// version left at 0.0 selects the old set.
bool km_uses_new_set(uint32_t ta_major, uint32_t ta_minor) {
  return ta_major > 2 || (ta_major == 2 && ta_minor >= 15);
}

// Loads the channel library and fills the function pointers of the handle. Every listed symbol is
// required: the first one not found closes the library and returns -1, so a return of 0 means all
// the pointers can be called.
int hlv_km_get_lib_sym(hlv_keymaster_handle* h) {
  h->libhandle = dlopen("libSEKRAComAPI.so", RTLD_NOW);
  if (!h->libhandle) {
    KMLOG("failed to load sekracom library");
    return -1;
  }
  struct Entry {
    const char* name;
    // Address of the handle's function pointer, seen as void* so that one loop can fill pointers
    // of different types.
    void** slot;
  };
  const Entry entries[] = {
      {"SEKRACom_start_app", reinterpret_cast<void**>(&h->start_app)},
      {"SEKRACom_shutdown_app", reinterpret_cast<void**>(&h->shutdown_app)},
      {"SEKRACom_send_cmd", reinterpret_cast<void**>(&h->send)},
      {"SEKRACom_send_modified_cmd", reinterpret_cast<void**>(&h->send_modified)},
      {"SEKRACom_set_bandwidth", reinterpret_cast<void**>(&h->set_bandwidth)},
      {"SEKRACom_scale_bus_bandwidth", reinterpret_cast<void**>(&h->scale_bus_bandwidth)},
  };
  for (const Entry& e : entries) {
    *e.slot = dlsym(h->libhandle, e.name);
    if (!*e.slot) {
      KMLOG("dlsym: Error Loading %s", e.name);
      dlclose(h->libhandle);
      // Cleared so that a later release does not close the library a second time.
      h->libhandle = nullptr;
      return -1;
    }
  }
  return 0;
}

// Starts a new request by zeroing the whole shared buffer, which also destroys the previous reply;
// anything needed from that reply must be copied out first. The returned pointer belongs to the
// channel and must not be freed.
uint8_t* sekracom_dev_init(hlv_keymaster_handle* h) {
  if (!h) {
    KMLOG("km_handle NULL");
    return nullptr;
  }
  if (!h->sekracom_handle || !h->sekracom_handle->ion_sbuffer) {
    KMLOG("Sekracom handle NULL");
    return nullptr;
  }
  std::memset(h->sekracom_handle->ion_sbuffer, 0, kKmSharedBufferSize);
  return h->sekracom_handle->ion_sbuffer;
}

// Sends without voting any bandwidth. The result is either the library's own send code or
// KM_ERROR_UNKNOWN_ERROR for an absent handle, and neither speaks of the status inside the reply.
int send_cmd(hlv_keymaster_handle* h, void* send_buf, uint32_t sbuf_len, void* resp_buf,
             uint32_t rbuf_len) {
  if (!h) {
    KMLOG("km_handle NULL");
    return KM_ERROR_UNKNOWN_ERROR;
  }
  if (!h->sekracom_handle) {
    KMLOG("Sekracom handle NULL");
    return KM_ERROR_UNKNOWN_ERROR;
  }
  return h->send(h->sekracom_handle, send_buf, sbuf_len, resp_buf, rbuf_len);
}

// Only checks and logs the handle. The app keeps running and the memory stays allocated; HwKmClose
// is what releases them.
void keymaster_dev_cleanup(hlv_keymaster_handle* h) {
  if (!h) {
    KMLOG("km_handle NULL");
    return;
  }
  if (!h->sekracom_handle) KMLOG("Sekracom handle NULL");
}

// Gives null for a tag outside the table, so the result has to be tested before it is printed as a
// string.
const char* TagToString(keymaster_tag_t tag) {
  for (const TagName& t : tag_string)
    if (t.tag == static_cast<uint32_t>(tag)) return t.name;
  return nullptr;
}

void PrintParam(const keymaster_key_param_t*) {}
void PrintParams(const keymaster_key_param_set_t*) {}
void PrintParamPacked(const hlv_keymaster_key_param_t*) {}
void PrintParamsPacked(const hlv_keymaster_key_param_t*, uint32_t) {}

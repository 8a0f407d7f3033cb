// Host substitute of the platform's hardware-module records: the record a
// module library exports, its method table and the common head of every
// device record that a module's open method hands out.
#ifndef HOST_HARDWARE_HARDWARE_H
#define HOST_HARDWARE_HARDWARE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAKE_TAG_CONSTANT(A, B, C, D) (((A) << 24) | ((B) << 16) | ((C) << 8) | (D))
#define HARDWARE_MODULE_TAG MAKE_TAG_CONSTANT('H', 'W', 'M', 'T')
#define HARDWARE_DEVICE_TAG MAKE_TAG_CONSTANT('H', 'W', 'D', 'T')

struct hw_module_t;
struct hw_device_t;

typedef struct hw_module_methods_t {
  // Opens the device `id` of `module`; 0 and a device record in `device`.
  int (*open)(const struct hw_module_t* module, const char* id, struct hw_device_t** device);
} hw_module_methods_t;

typedef struct hw_module_t {
  uint32_t tag;
  uint16_t module_api_version;
  uint16_t hal_api_version;
  const char* id;
  const char* name;
  const char* author;
  struct hw_module_methods_t* methods;
  void* dso;
} hw_module_t;

typedef struct hw_device_t {
  uint32_t tag;
  uint32_t version;
  struct hw_module_t* module;
  int (*close)(struct hw_device_t* device);
} hw_device_t;

#ifdef __cplusplus
}
#endif

#endif  // HOST_HARDWARE_HARDWARE_H

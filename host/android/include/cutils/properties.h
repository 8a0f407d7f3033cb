// Host substitute of the Android system properties. Values live in process
// memory; the file named by HOST_PROPERTY_FILE ("key=value" lines) seeds them.
#ifndef HOST_CUTILS_PROPERTIES_H
#define HOST_CUTILS_PROPERTIES_H

#ifdef __cplusplus
extern "C" {
#endif

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

// Copies the value of `key` (or `default_value` when unset) into `value`,
// which holds PROPERTY_VALUE_MAX bytes; returns the length copied.
int property_get(const char* key, char* value, const char* default_value);
// Sets `key`; returns 0, or -1 for a missing key or a value too long.
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif

#endif  // HOST_CUTILS_PROPERTIES_H

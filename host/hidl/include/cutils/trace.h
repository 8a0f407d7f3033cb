// Host substitute of the platform trace facility: sections begun and ended
// by name under a tag mask. Sections are handed to the sink that
// hostsub/hidl_control.h installs; with no sink and no tag set they cost one
// atomic load.
#ifndef HOST_CUTILS_TRACE_H
#define HOST_CUTILS_TRACE_H
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif

#define ATRACE_TAG_HAL (1ULL << 11)

// Reads the enabled tags once; later calls do nothing.
void atrace_setup(void);
// Current mask of enabled tags.
uint64_t atrace_get_enabled_tags(void);
void atrace_begin_body(const char* name);
void atrace_end_body(void);

#ifdef __cplusplus
}
#endif
#endif  // HOST_CUTILS_TRACE_H

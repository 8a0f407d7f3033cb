// Log lines of the ink file processors and utilities: the engine's "hwr"
// channel with its "<file>(<line>)-><function>: " prefix.
#ifndef HWR_SRC_BASE_INK_SRC_INK_INK_LOG_H_
#define HWR_SRC_BASE_INK_SRC_INK_INK_LOG_H_

#include "hwr/src/base/common/result.h"

#define INK_LOG(level, ...) VARNEL_LOG((level), __VA_ARGS__)
#define INK_REPORT(code) VARNEL_REPORT(code)

#endif  // HWR_SRC_BASE_INK_SRC_INK_INK_LOG_H_

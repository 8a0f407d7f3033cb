// Host substitute of the platform status codes (status_t).
#ifndef HOST_UTILS_ERRORS_H
#define HOST_UTILS_ERRORS_H
#include <errno.h>
#include <stdint.h>

namespace android {

using status_t = int32_t;

enum : status_t {
  OK = 0,
  NO_ERROR = 0,
  UNKNOWN_ERROR = INT32_MIN,
  NO_MEMORY = -ENOMEM,
  INVALID_OPERATION = -ENOSYS,
  BAD_VALUE = -EINVAL,
  BAD_TYPE = UNKNOWN_ERROR + 1,
  NAME_NOT_FOUND = -ENOENT,
  PERMISSION_DENIED = -EPERM,
  NO_INIT = -ENODEV,
  ALREADY_EXISTS = -EEXIST,
  DEAD_OBJECT = -EPIPE,
  FAILED_TRANSACTION = UNKNOWN_ERROR + 2,
  BAD_INDEX = -EOVERFLOW,
  NOT_ENOUGH_DATA = -ENODATA,
  WOULD_BLOCK = -EWOULDBLOCK,
  TIMED_OUT = -ETIMEDOUT,
  UNKNOWN_TRANSACTION = -EBADMSG,
  FDS_NOT_ALLOWED = UNKNOWN_ERROR + 7,
  UNEXPECTED_NULL = UNKNOWN_ERROR + 8,
};

// Short name of a status value for messages ("BAD_TYPE", "-22").
const char* statusToString(status_t status);

}  // namespace android

#endif  // HOST_UTILS_ERRORS_H

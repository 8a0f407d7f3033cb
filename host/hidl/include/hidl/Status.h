// Host substitute of the HIDL call status: Status (an exception code with a
// message, or a transport error) and Return<T>, the result of every
// interface call.
#ifndef HOST_HIDL_STATUS_H
#define HOST_HIDL_STATUS_H
#include <utils/Errors.h>

#include <string>
#include <utility>

namespace android {
namespace hardware {

class Parcel;

class Status final {
 public:
  enum Exception : int32_t {
    EX_NONE = 0,
    EX_SECURITY = -1,
    EX_BAD_PARCELABLE = -2,
    EX_ILLEGAL_ARGUMENT = -3,
    EX_NULL_POINTER = -4,
    EX_ILLEGAL_STATE = -5,
    EX_NETWORK_MAIN_THREAD = -6,
    EX_UNSUPPORTED_OPERATION = -7,
    EX_HAS_REPLY_HEADER = -128,
    EX_TRANSACTION_FAILED = -129,
  };

  Status() = default;
  static Status ok() { return Status(); }
  static Status fromExceptionCode(int32_t exceptionCode);
  static Status fromExceptionCode(int32_t exceptionCode, const char* message);
  // OK gives an ok status; any other value EX_TRANSACTION_FAILED with it.
  static Status fromStatusT(status_t status);

  void setException(int32_t ex, const char* message);
  void setFromStatusT(status_t status);
  void setOk() { *this = Status(); }

  bool isOk() const { return mException == EX_NONE; }
  int32_t exceptionCode() const { return mException; }
  const char* exceptionMessage() const { return mMessage.c_str(); }
  // The transport error behind EX_TRANSACTION_FAILED (OK otherwise).
  status_t transactionError() const { return mException == EX_TRANSACTION_FAILED ? mErrorCode : OK; }
  std::string description() const;

 private:
  int32_t mException = EX_NONE;
  status_t mErrorCode = OK;
  std::string mMessage;
};

// The reply header of every two-way call.
status_t writeToParcel(const Status& s, Parcel* parcel);
status_t readFromParcel(Status* s, const Parcel& parcel);

namespace details {

class return_status {
 public:
  return_status() = default;
  return_status(const Status& s) : mStatus(s) {}  // NOLINT
  bool isOk() const { return mStatus.isOk(); }
  bool isDeadObject() const {
    return !mStatus.isOk() && mStatus.exceptionCode() == Status::EX_TRANSACTION_FAILED &&
           mStatus.transactionError() == DEAD_OBJECT;
  }
  // Ends the process when the status is not ok.
  void assertOk() const;
  std::string description() const { return mStatus.description(); }
  const Status& status() const { return mStatus; }

 protected:
  Status mStatus;
};

}  // namespace details

template <typename T>
class Return : public details::return_status {
 public:
  Return(T v) : details::return_status(), mVal(std::move(v)) {}  // NOLINT
  Return(const Status& s) : details::return_status(s), mVal() {}  // NOLINT
  T withDefault(T t) const { return isOk() ? mVal : t; }
  // The value; a failed status ends the process, as on the platform.
  operator T() const {
    assertOk();
    return mVal;
  }

 private:
  T mVal;
};

template <>
class Return<void> : public details::return_status {
 public:
  Return() = default;
  Return(const Status& s) : details::return_status(s) {}  // NOLINT
};

inline Return<void> Void() { return Return<void>(); }

}  // namespace hardware
}  // namespace android

#endif  // HOST_HIDL_STATUS_H

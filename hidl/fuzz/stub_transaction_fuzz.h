// The input handling shared by the fuzz targets that feed arbitrary bytes to
// HIDL stubs as a received transaction (hidl/fuzz/parcel_fuzz.cpp and
// location/service/fuzz/transaction_fuzz.cpp).
//   byte 0: the stub; byte 1: the method code (high bits) and the oneway
//   flag (bit 0); the rest: the flattened parcel.
#ifndef HIDL_FUZZ_STUB_TRANSACTION_FUZZ_H_
#define HIDL_FUZZ_STUB_TRANSACTION_FUZZ_H_

#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "host/hidl/src/connection.h"

namespace stub_transaction_fuzz {

using Connection = ::android::hardware::details::Connection;
using Stubs = std::vector<::android::sp<::android::hardware::BHwBinder>>;

// The connection the parcels are read over, made on the first call.
inline const std::shared_ptr<Connection>& FuzzConnection() {
  static int sv[2] = {-1, -1};
  if (sv[0] < 0) {
    // No peer reads: the far end is closed, so releases of proxies that
    // the input made fail at once instead of filling the socket.
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv);
    close(sv[1]);
  }
  static auto* conn = new std::shared_ptr<Connection>(std::make_shared<Connection>(dup(sv[0])));
  return *conn;
}

// Reads the input as a parcel over FuzzConnection() and hands it, as
// transaction (data[1] >> 1) % codes, to stub data[0] % stubs.size().
// Inputs shorter than two bytes or that do not read as a parcel are dropped.
inline int TransactInput(const Stubs& stubs, uint32_t codes, const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const ::android::sp<::android::hardware::BHwBinder>& stub = stubs[data[0] % stubs.size()];
  const uint32_t code = (data[1] >> 1) % codes;
  const uint32_t flags = data[1] & 1;
  ::android::hardware::Parcel parcel;
  std::vector<int> fds;
  if (parcel.unflatten(*FuzzConnection(), data + 2, size - 2, &fds) != ::android::OK) return 0;
  ::android::hardware::Parcel reply;
  stub->transact(code, parcel, &reply, flags);
  return 0;
}

}  // namespace stub_transaction_fuzz

#endif  // HIDL_FUZZ_STUB_TRANSACTION_FUZZ_H_

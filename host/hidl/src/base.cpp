// IBase: the default local bodies, the stub base and the proxy marshallers
// of the IBase methods.
#include <android/hidl/base/1.0/BnHwBase.h>
#include <hidl/HidlTransportSupport.h>
#include <string.h>
#include <unistd.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace details = ::android::hardware::details;

// Answers the base interface calls on both ends of a binder link. The first part gives an object's
// local answers, mostly by calling a callback before returning. `BnHwBase::onTransact` is the
// receiving side: it checks the code, the one-way flag and the interface token, runs the call on
// `mImpl` or on the stub itself, and writes a status followed by the result. The `BpHwBase`
// functions are the sending side and go through `call`, which must write and read parcels in the
// same order as the stub.
const char* IBase::descriptor = "android.hidl.base@1.0::IBase";
// Digest of this substitute's own definition text of IBase.
const Hash IBase::kHash = {0xb5, 0xeb, 0x7c, 0x5e, 0x87, 0xa0, 0x92, 0xc2, 0x31, 0xe0, 0xfd, 0x1c,
                           0x62, 0x05, 0x76, 0x14, 0x10, 0xc3, 0x60, 0x1f, 0x98, 0xb3, 0x37, 0xe3,
                           0x98, 0x87, 0x0b, 0xa7, 0x57, 0xa1, 0xd8, 0x43};

// Uses -1 and 0 as the neutral pid and pointer. The architecture follows the pointer width of the
// process running this code, so 8-byte pointers give IS_64BIT. The stub starts from the same
// values and then replaces pid and ptr.
DebugInfo defaultDebugInfo() {
  return DebugInfo{-1, 0, sizeof(void*) == 8 ? DebugInfo::Architecture::IS_64BIT : DebugInfo::Architecture::IS_32BIT};
}

Return<void> IBase::interfaceChain(interfaceChain_cb _hidl_cb) {
  // The chain holds just this interface's own descriptor. The vector is a temporary that ends with
  // this statement, so a callback that wants to keep it must copy it.
  _hidl_cb(hidl_vec<hidl_string>{hidl_string(descriptor)});
  return Void();
}
Return<void> IBase::debug(const hidl_handle&, const hidl_vec<hidl_string>&) { return Void(); }
Return<void> IBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(hidl_string(descriptor));
  return Void();
}
Return<void> IBase::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb(hidl_vec<Hash>{kHash});
  return Void();
}
Return<void> IBase::setHALInstrumentation() { return Void(); }
// Nothing is registered here and the cookie is ignored; the result says only whether the recipient
// was non-null.
Return<bool> IBase::linkToDeath(const sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t) {
  return recipient != nullptr;
}
Return<void> IBase::ping() { return Void(); }
Return<void> IBase::getDebugInfo(getDebugInfo_cb _hidl_cb) {
  _hidl_cb(defaultDebugInfo());
  return Void();
}
Return<void> IBase::notifySyspropsChanged() {
  ::android::report_sysprop_change();
  return Void();
}
Return<bool> IBase::unlinkToDeath(const sp<::android::hardware::hidl_death_recipient>& recipient) {
  return recipient != nullptr;
}

// No remote check takes place: the same pointer comes back, so a null parent yields null.
Return<sp<IBase>> IBase::castFrom(const sp<IBase>& parent, bool) { return parent; }

// ---- stub base -------------------------------------------------------------
BnHwBase::BnHwBase(const sp<IBase>& impl) : BnHwBase(impl, "android.hidl.base@1.0", "IBase") {}

BnHwBase::BnHwBase(const sp<IBase>& impl, const std::string& prefix, const std::string& interfaceName)
    : details::HidlInstrumentor(prefix, interfaceName), mImpl(impl) {}

BnHwBase::~BnHwBase() = default;

Return<void> BnHwBase::ping() { return Void(); }

Return<void> BnHwBase::getDebugInfo(IBase::getDebugInfo_cb cb) {
  DebugInfo info = defaultDebugInfo();
  // Unlike the local default, a remote caller gets the stub's view: the pid as `getPidIfSharable`
  // reports it, and the address of this stub rather than of `mImpl`. The address stays 0 unless
  // the build is debuggable.
  info.pid = details::getPidIfSharable();
  info.ptr = details::debuggable() ? reinterpret_cast<uint64_t>(this) : 0;
  cb(info);
  return Void();
}

namespace {
// Reply of a call whose result is one value written by `write`.
template <typename Write>
status_t replyOk(Parcel* reply, Write&& write) {
  // The status has to come first because `call` on the other side reads a status before it looks
  // for a result. If this write fails, the result is not written at all.
  status_t err = ::android::hardware::writeToParcel(Status::ok(), reply);
  if (err != OK) return err;
  return write();
}
}  // namespace

status_t BnHwBase::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                              TransactCallback callback) {
  const bool oneway = (flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0;
  // These two codes are the one-way ones and the rest are two-way. The flag must agree in both
  // directions: a ping sent with FLAG_ONEWAY and a sysprops change sent without it both end in
  // UNKNOWN_ERROR.
  const bool onewayCode = code == HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION || code == HIDL_SYSPROPS_CHANGED_TRANSACTION;
  // This first pass only filters codes, so an unknown one is answered with UNKNOWN_TRANSACTION
  // before the parcel is read. A new code must be added here as well as in the second switch.
  switch (code) {
    case HIDL_INTERFACE_CHAIN_TRANSACTION:
    case HIDL_DEBUG_TRANSACTION:
    case HIDL_INTERFACE_DESCRIPTOR_TRANSACTION:
    case HIDL_GET_HASH_CHAIN_TRANSACTION:
    case HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION:
    case HIDL_PING_TRANSACTION:
    case HIDL_GET_DEBUG_INFO_TRANSACTION:
    case HIDL_SYSPROPS_CHANGED_TRANSACTION:
      break;
    default:
      return UNKNOWN_TRANSACTION;
  }
  if (oneway != onewayCode) return UNKNOWN_ERROR;
  // Reads the token that `call` wrote first, which leaves the parcel positioned at the arguments.
  if (!data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
  // The lambdas below capture this by reference and set it while the `mImpl` call is still
  // running, so its value is ready at the final return.
  status_t err = OK;
  switch (code) {
    case HIDL_INTERFACE_CHAIN_TRANSACTION:
      mImpl->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
        err = replyOk(reply, [&] { return ::android::hardware::writeStringVecToParcel(chain, reply); });
      });
      break;
    case HIDL_INTERFACE_DESCRIPTOR_TRANSACTION:
      mImpl->interfaceDescriptor([&](const hidl_string& d) {
        err = replyOk(reply, [&] {
          size_t handle = 0;
          // The string object itself goes in as one buffer, and its characters follow as an
          // embedded buffer tied to it by `handle` at offset 0. The proxy reads the two in the
          // same order.
          status_t e = reply->writeBuffer(&d, sizeof d, &handle);
          return e != OK ? e : ::android::hardware::writeEmbeddedToParcel(d, reply, handle, 0);
        });
      });
      break;
    case HIDL_GET_HASH_CHAIN_TRANSACTION:
      mImpl->getHashChain([&](const hidl_vec<Hash>& chain) {
        err = replyOk(reply, [&] {
          size_t handle = 0;
          return ::android::hardware::writeVecToParcel(chain, reply, &handle);
        });
      });
      break;
    case HIDL_DEBUG_TRANSACTION: {
      const native_handle_t* fd = nullptr;
      const hidl_vec<hidl_string>* options = nullptr;
      // The handle is borrowed from `data`, not duplicated, and `options` also points into the
      // parcel. Both are valid only while this transaction runs, so an implementation that needs
      // the descriptor later must duplicate it.
      err = data.readNullableNativeHandleNoDup(&fd);
      if (err == OK) err = ::android::hardware::readStringVecFromParcel(data, &options);
      // Leaves before `debug` runs, so `options` is never dereferenced after a failed read.
      if (err != OK) return err;
      mImpl->debug(hidl_handle(fd), *options);
      err = ::android::hardware::writeToParcel(Status::ok(), reply);
      break;
    }
    case HIDL_PING_TRANSACTION:
      // Answered by the stub, so a ping shows that the process and its binder threads respond
      // without entering `mImpl`.
      ping();
      err = ::android::hardware::writeToParcel(Status::ok(), reply);
      break;
    case HIDL_GET_DEBUG_INFO_TRANSACTION:
      getDebugInfo([&](const DebugInfo& info) {
        err = replyOk(reply, [&] {
          size_t handle = 0;
          return reply->writeBuffer(&info, sizeof info, &handle);
        });
      });
      break;
    case HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION:
      // The stub refreshes its own instrumentation before passing the request on. Being one-way,
      // this case returns directly and skips both the reply and the callback below.
      configureInstrumentation();
      mImpl->setHALInstrumentation();
      return OK;
    case HIDL_SYSPROPS_CHANGED_TRANSACTION:
      mImpl->notifySyspropsChanged();
      return OK;
  }
  // Reached by the two-way codes alone, once their reply has been filled in.
  if (callback) callback(*reply);
  return err;
}

// ---- proxy marshallers -----------------------------------------------------
namespace {

using ::android::hardware::IInterface;
using Instrumentor = details::HidlInstrumentor;

// Sends `code` with the IBase token and the arguments that `write` adds;
// on success hands the reply (its status already checked) to `read`.
template <typename Write, typename Read>
Return<void> call(IInterface* self, const char* method, uint32_t code, bool oneway, Write&& write, Read&& read) {
  // Each exit path below must close this trace section with `traceEnd`, so a new early return
  // needs its own call.
  details::traceBegin("IBase", method, "client");
  Parcel data, reply;
  status_t err = data.writeInterfaceToken(IBase::descriptor);
  if (err == OK) err = write(data);
  if (err == OK) {
    err = IInterface::asBinder(self)->transact(code, data, &reply, oneway ? ::android::hardware::IBinder::FLAG_ONEWAY : 0);
  }
  if (err != OK) {
    details::traceEnd();
    return Status::fromStatusT(err);
  }
  // A one-way call has no reply to parse, so success here means only that the transaction was
  // handed over; `read` is not run.
  if (!oneway) {
    Status status;
    err = ::android::hardware::readFromParcel(&status, reply);
    if (err != OK) {
      details::traceEnd();
      return Status::fromStatusT(err);
    }
    // The transport worked but the remote side reported a failure. That status is passed on
    // unchanged, and `read` is skipped because no result can be relied on.
    if (!status.isOk()) {
      details::traceEnd();
      return status;
    }
    // `read` invokes the user's callback while `reply` is still alive. What it passes on may point
    // into that parcel, so callers must copy whatever they want to keep.
    err = read(reply);
    if (err != OK) {
      details::traceEnd();
      return Status::fromStatusT(err);
    }
  }
  details::traceEnd();
  return Void();
}

// For calls without arguments; the parcel then carries the interface token alone.
status_t noArgs(Parcel&) { return OK; }
status_t noResult(const Parcel&) { return OK; }

}  // namespace

Return<void> BpHwBase::_hidl_interfaceChain(IInterface* self, Instrumentor*, IBase::interfaceChain_cb cb) {
  // A missing callback is refused before anything is sent, so the remote method does not run for a
  // result nobody can receive.
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, "Null synchronous callback passed.");
  return call(self, "interfaceChain", HIDL_INTERFACE_CHAIN_TRANSACTION, false, noArgs, [&](const Parcel& reply) {
    const hidl_vec<hidl_string>* chain = nullptr;
    status_t err = ::android::hardware::readStringVecFromParcel(reply, &chain);
    if (err == OK) cb(*chain);
    return err;
  });
}

Return<void> BpHwBase::_hidl_debug(IInterface* self, Instrumentor*, const hidl_handle& fd,
                                   const hidl_vec<hidl_string>& options) {
  return call(
      self, "debug", HIDL_DEBUG_TRANSACTION, false,
      [&](Parcel& data) {
        // The parcel borrows the descriptors, so `fd` must stay open until the call returns. The
        // handle goes before the options because the stub reads them in that order.
        status_t err = data.writeNativeHandleNoDup(fd.getNativeHandle());
        return err != OK ? err : ::android::hardware::writeStringVecToParcel(options, &data);
      },
      noResult);
}

Return<void> BpHwBase::_hidl_interfaceDescriptor(IInterface* self, Instrumentor*, IBase::interfaceDescriptor_cb cb) {
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, "Null synchronous callback passed.");
  return call(self, "interfaceDescriptor", HIDL_INTERFACE_DESCRIPTOR_TRANSACTION, false, noArgs,
              [&](const Parcel& reply) {
                size_t handle = 0;
                const void* buf = nullptr;
                status_t err = reply.readBuffer(sizeof(hidl_string), &handle, &buf);
                if (err != OK) return err;
                const auto* d = static_cast<const hidl_string*>(buf);
                // The buffer holds just the string object; its characters sit in a second buffer.
                // The callback may see the string only after this step has resolved them.
                err = ::android::hardware::readEmbeddedFromParcel(*d, reply, handle, 0);
                if (err == OK) cb(*d);
                return err;
              });
}

Return<void> BpHwBase::_hidl_getHashChain(IInterface* self, Instrumentor*, IBase::getHashChain_cb cb) {
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, "Null synchronous callback passed.");
  return call(self, "getHashChain", HIDL_GET_HASH_CHAIN_TRANSACTION, false, noArgs, [&](const Parcel& reply) {
    const hidl_vec<Hash>* chain = nullptr;
    size_t handle = 0;
    status_t err = ::android::hardware::readVecFromParcel(reply, &chain, &handle);
    if (err == OK) cb(*chain);
    return err;
  });
}

Return<void> BpHwBase::_hidl_setHALInstrumentation(IInterface* self, Instrumentor*) {
  // Sent one-way: an OK result does not mean the remote side has acted yet. The stub rejects this
  // code if the flag is absent.
  return call(self, "setHALInstrumentation", HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION, true, noArgs, noResult);
}

Return<void> BpHwBase::_hidl_ping(IInterface* self, Instrumentor*) {
  return call(self, "ping", HIDL_PING_TRANSACTION, false, noArgs, noResult);
}

Return<void> BpHwBase::_hidl_getDebugInfo(IInterface* self, Instrumentor*, IBase::getDebugInfo_cb cb) {
  if (!cb) return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, "Null synchronous callback passed.");
  return call(self, "getDebugInfo", HIDL_GET_DEBUG_INFO_TRANSACTION, false, noArgs, [&](const Parcel& reply) {
    size_t handle = 0;
    const void* buf = nullptr;
    status_t err = reply.readBuffer(sizeof(DebugInfo), &handle, &buf);
    if (err != OK) return err;
    DebugInfo info;
    // The struct is copied out of the reply, so the callback gets a local object. One buffer is
    // enough because the stub writes the struct as a single block with nothing embedded.
    memcpy(&info, buf, sizeof info);
    cb(info);
    return status_t{OK};
  });
}

Return<void> BpHwBase::_hidl_notifySyspropsChanged(IInterface* self, Instrumentor*) {
  return call(self, "notifySyspropsChanged", HIDL_SYSPROPS_CHANGED_TRANSACTION, true, noArgs, noResult);
}

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

/*
 * Carries the imager's command bytes over an i2c-dev node, one message per request. The base class
 * keeps the slave address and a mutex and refuses transfers; the Linux class opens the node in its
 * constructor, and its Write and Read both go through Transfer to the ioctl hook. Neither takes
 * the mutex, so a caller that needs a command and its response kept together holds Lock around
 * both. Failed transfers return false and share one counter that limits logging.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cstring>

#include "peripherals/imager/debug/dbg_log.h"
#include "peripherals/imager/i2c/i2c_interface.h"
#include "peripherals/imager/port/imager_ops.h"

namespace imager {

namespace {
// Failures logged in a row before the log falls silent until a success.
constexpr int kLoggedFailures = 5;
}  // namespace

I2cInterface::I2cInterface() : _dwSlaveAddress(SX7100_7BIT_SLAVE_ADDR), LockObj(SAL_MutexCreate()) {
  int address = 0;
  // The configured value is stored without a range check here; Transfer refuses one above 0x7F.
  if (SAL_GetSysProperty(SAL_PROP_I2CADDRESS, &address, sizeof(address), nullptr) != 0 && address != 0) {
    _dwSlaveAddress = static_cast<uint32_t>(address);
  }
}

// Runs after the derived destructor has closed the node; nobody may still hold or wait for the
// lock.
I2cInterface::~I2cInterface() { SAL_MutexDestroy(LockObj); }

bool I2cInterface::Write(uint8_t*, uint32_t, uint32_t*) { return false; }
bool I2cInterface::Read(uint8_t*, uint32_t, uint32_t*) { return false; }
bool I2cInterface::SetBaudRate(uint32_t) { return false; }
bool I2cInterface::SetSlaveAddress(uint8_t) { return false; }
uint8_t I2cInterface::GetSlaveAddress() { return 0; }
void I2cInterface::Lock() { SAL_MutexEnter(LockObj); }
void I2cInterface::Unlock() { SAL_MutexExit(LockObj); }

// The caller owns the object and deletes it. It is returned even when no node could be opened, and
// its transfers then fail.
I2cInterface* I2cInterface::Create(const char* platform, const char* device) {
  (void)platform;
  return new I2cLinux(device);
}

I2cLinux::I2cLinux(const char* device) : hI2CDev(-1), iErrCount(0) {
  const char* name = device == nullptr || std::strcmp(device, "NULL") == 0 ? DEFAULT_I2C_DEV_NAME : device;
  // The second result is ignored: if both opens fail, hI2CDev stays -1.
  if (!OpenNode(name)) OpenNode(DEFAULT_I2C_DEV_NAME_OLD);
}

bool I2cLinux::OpenNode(const char* name) {
  const int fd = Ops().open(name, O_RDWR);
  if (fd < 0) {
    ICL_TRACE(kTraceError, "I2cLinux::I2cLinux(%02X) open(%s) FAILED ret=%d errno=%d", _dwSlaveAddress, name, fd,
              errno);
    return false;
  }
  hI2CDev = fd;
  ICL_TRACE(kTraceDetail, "I2cLinux::I2cLinux() open() OK");
  return true;
}

I2cLinux::~I2cLinux() {
  if (hI2CDev >= 0) {
    ICL_TRACE(kTraceDetail, "I2cLinux::I2cLinux() closing()");
    Ops().close(hI2CDev);
    hI2CDev = -1;
  }
}

bool I2cLinux::SetSlaveAddress(uint8_t address) {
  ICL_TRACE(kTraceVerbose, "I2cLinux Set I2C slave address to 0x%x", address);
  _dwSlaveAddress = address;
  return true;
}

uint8_t I2cLinux::GetSlaveAddress() {
  ICL_TRACE(kTraceVerbose, "I2cLinux Current I2C slave address is 0x%x", _dwSlaveAddress);
  return static_cast<uint8_t>(_dwSlaveAddress);
}

int I2cLinux::Transfer(uint16_t flags, uint8_t* buffer, uint32_t length) {
  // An 8-bit style address such as 0xB8 fails here; cut to seven bits it would become 0x38.
  if (_dwSlaveAddress > 0x7F) {
    // No 7-bit address: cut to one, it would name another device on the bus.
    errno = EINVAL;
    return -1;
  }
  struct i2c_msg msg;
  msg.addr = static_cast<uint16_t>(_dwSlaveAddress);
  msg.flags = flags;
  // The field has 16 bits, so callers check the length first: 65536 would turn into 0.
  msg.len = static_cast<uint16_t>(length);
  msg.buf = buffer;
  struct i2c_rdwr_ioctl_data data;
  data.msgs = &msg;
  data.nmsgs = 1;
  return Ops().ioctl(hI2CDev, I2C_RDWR, &data);
}

// Unlike Read, a length of 0 is passed on to the driver.
bool I2cLinux::Write(uint8_t* buffer, uint32_t length, uint32_t* actual) {
  if (buffer == nullptr || actual == nullptr) return false;
  // A message carries at most 65535 bytes; a longer one is refused rather
  // than sent cut.
  const int ret = length <= 0xFFFF ? Transfer(0, buffer, length) : -1;
  if (ret >= 0) {
    *actual = length;
    iErrCount = 0;
    return true;
  }
  const int err = errno;
  *actual = 0;
  // The counter is compared before it is raised, so failures 1 to 5 are logged and the sixth is
  // not. A success in either direction resets it.
  if (iErrCount++ < kLoggedFailures) {
    ICL_TRACE(kTraceProgress, "I2cLinux::Write: FAILED dwLen=%u, ret=%d, errno=%d", length, -1, err);
  }
  return false;
}

bool I2cLinux::Read(uint8_t* buffer, uint32_t length, uint32_t* actual) {
  if (actual == nullptr || buffer == nullptr || length == 0) return false;
  const int ret = hI2CDev >= 0 && length <= 0xFFFF ? Transfer(I2C_M_RD, buffer, length) : -1;
  if (ret >= 0) {
    *actual = length;
    iErrCount = 0;
    return true;
  }
  // Without an open node no request was made and errno says nothing about this call, so EBADF is
  // reported.
  const int err = hI2CDev >= 0 ? errno : EBADF;
  *actual = 0;
  if (iErrCount++ < kLoggedFailures) {
    ICL_TRACE(kTraceProgress, "I2cLinux::Read: FAILED len=%u, ret=%d, errno=%d", length, -1, err);
  }
  return false;
}

}  // namespace imager

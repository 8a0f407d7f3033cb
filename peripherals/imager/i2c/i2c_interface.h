// Imager command channel transport: the abstract I2C interface and its Linux
// form over an i2c-dev node (combined-transfer request I2C_RDWR).
#ifndef PERIPHERALS_IMAGER_I2C_I2C_INTERFACE_H
#define PERIPHERALS_IMAGER_I2C_I2C_INTERFACE_H

#include <cstdint>

#include "peripherals/imager/sal/sal.h"

namespace imager {

constexpr uint8_t SX7100_7BIT_SLAVE_ADDR = 0x5C;
constexpr uint8_t SX7100_8BIT_SLAVE_ADDR = 0xB8;
// Alternative address selected by the response length -9.
constexpr uint8_t SX7100_ALT_7BIT_SLAVE_ADDR = 0x6E;

class I2cInterface {
 public:
  // Slave address from the I2CAddress property when present and not 0, else 0x5C.
  I2cInterface();
  virtual ~I2cInterface();
  virtual bool Write(uint8_t* buffer, uint32_t length, uint32_t* actual);
  virtual bool Read(uint8_t* buffer, uint32_t length, uint32_t* actual);
  virtual bool SetBaudRate(uint32_t rate);
  virtual bool SetSlaveAddress(uint8_t address);
  virtual uint8_t GetSlaveAddress();
  void Lock();
  void Unlock();
  // A new transport on `device`; the platform name selects nothing (Linux is
  // the only platform). Never null.
  static I2cInterface* Create(const char* platform, const char* device);

 protected:
  uint32_t _dwSlaveAddress;
  SAL_MUTEX_OBJ LockObj;
};

class I2cLinux : public I2cInterface {
 public:
  static constexpr const char* DEFAULT_I2C_DEV_NAME = "/dev/icl_control";
  static constexpr const char* DEFAULT_I2C_DEV_NAME_OLD = "/dev/brakka_icl";

  // Opens `device` (null or "NULL": the default node), else the old node.
  explicit I2cLinux(const char* device);
  ~I2cLinux() override;
  bool Write(uint8_t* buffer, uint32_t length, uint32_t* actual) override;
  bool Read(uint8_t* buffer, uint32_t length, uint32_t* actual) override;
  bool SetSlaveAddress(uint8_t address) override;
  uint8_t GetSlaveAddress() override;

 private:
  // One I2C_RDWR request with one message; the result of the request.
  int Transfer(uint16_t flags, uint8_t* buffer, uint32_t length);
  bool OpenNode(const char* name);

  int hI2CDev;
  int iErrCount;  // consecutive failed transfers
};

}  // namespace imager

#endif  // PERIPHERALS_IMAGER_I2C_I2C_INTERFACE_H

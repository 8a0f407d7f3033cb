// Test fixture: libcardreader wired to the reader driver simulator with a
// virtual clock.
#ifndef PERIPHERALS_CARDREADER_TESTS_NFC_SIM_FIXTURE_H
#define PERIPHERALS_CARDREADER_TESTS_NFC_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "hostsub/extnfc_sim.h"
#include "hostsub/log_capture.h"
#include "peripherals/cardreader/nfc/nfc_api.h"

namespace cardreader::test {

// Installs `sim` as the reader device; sleeps advance `*virtualUs` and, when
// realDivisor is non-zero, also pause for 1/realDivisor of the time so that a
// polling thread does not spin.
inline DeviceOps SimDeviceOps(hostsub::ExtNfcSimulator* sim, std::atomic<uint64_t>* virtualUs,
                              unsigned realDivisor = 0) {
  DeviceOps ops = SystemDeviceOps();
  ops.open = [sim](const char* p, int f) { return sim->Open(p, f); };
  ops.close = [sim](int fd) { return sim->Close(fd); };
  ops.ioctl = [sim](int fd, unsigned long r, void* a) { return sim->Ioctl(fd, r, a); };
  ops.sleep_us = [virtualUs, realDivisor](unsigned us) {
    virtualUs->fetch_add(us);
    if (realDivisor != 0) usleep(us / realDivisor + 1);
  };
  return ops;
}

class NfcSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsub::SetLogEcho(false);
    ops_ = SimDeviceOps(&sim_, &virtualUs_, RealDivisor());
    SetNfcDeviceOps(&ops_);
    ASSERT_EQ(KVNfcHal_Open(), 0);
  }
  void TearDown() override {
    KVNFC_Close();
    KVNfcHal_Close();
    g_nCardDetected = 0;
    KVNFC_SetCardTypeForPolling(3);
    SetNfcDeviceOps(nullptr);
  }
  virtual unsigned RealDivisor() const { return 0; }

  hostsub::ExtNfcSimulator sim_;
  std::atomic<uint64_t> virtualUs_{0};
  DeviceOps ops_;
};

}  // namespace cardreader::test

#endif  // PERIPHERALS_CARDREADER_TESTS_NFC_SIM_FIXTURE_H

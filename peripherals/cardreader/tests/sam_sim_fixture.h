// Test fixture: libaccessmodule wired to the SAM reader simulator on a real
// pseudo-terminal, with sleeps shortened fivefold.
#ifndef PERIPHERALS_CARDREADER_TESTS_SAM_SIM_FIXTURE_H
#define PERIPHERALS_CARDREADER_TESTS_SAM_SIM_FIXTURE_H

#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <memory>

#include "hostsub/log_capture.h"
#include "hostsub/sam_reader_sim.h"
#include "peripherals/cardreader/sam/sam_link.h"

namespace cardreader::test {

inline DeviceOps SamSimOps(hostsub::SamReaderSimulator* sim) {
  DeviceOps ops = SystemDeviceOps();
  ops.open = [sim](const char* p, int f) {
    return sim->DevPath() == p ? sim->DevOpen(p, f) : ::open(p, f);
  };
  ops.close = [sim](int fd) { return sim->IsDevFd(fd) ? sim->DevClose(fd) : ::close(fd); };
  ops.ioctl = [sim](int fd, unsigned long r, void* a) { return sim->DevIoctl(fd, r, a); };
  ops.sleep_us = [](unsigned us) { usleep(us / 5 + 1); };
  return ops;
}

class SamSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsub::SetLogEcho(false);
    sim_ = std::make_unique<hostsub::SamReaderSimulator>();
    property_set(kSamTtyPathKey, sim_->TtyPath().c_str());
    ops_ = SamSimOps(sim_.get());
    SetSamDeviceOps(&ops_);
  }
  void TearDown() override {
    if (fd >= 0) sam_close();
    // A Calypso open that failed leaves the link in Calypso mode with no
    // port to close (only a close clears the mode): the next test starts
    // from a plain link.
    g_bSamCalypsoMode = false;
    SetSamDeviceOps(nullptr);
    property_set(kSamTtyPathKey, "");
    sim_.reset();
  }

  std::unique_ptr<hostsub::SamReaderSimulator> sim_;
  DeviceOps ops_;
};

}  // namespace cardreader::test

#endif  // PERIPHERALS_CARDREADER_TESTS_SAM_SIM_FIXTURE_H

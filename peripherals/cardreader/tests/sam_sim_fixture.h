// Test fixture: libaccessmodule wired to the SAM reader simulator on a real
// pseudo-terminal, on the simulator's clock.
#ifndef PERIPHERALS_CARDREADER_TESTS_SAM_SIM_FIXTURE_H
#define PERIPHERALS_CARDREADER_TESTS_SAM_SIM_FIXTURE_H

#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <memory>

#include "hostsub/log_capture.h"
#include "hostsub/sam_reader_sim.h"
#include "peripherals/cardreader/sam/sam_link.h"
#include "peripherals/cardreader/tests/sam_sim_ops.h"

namespace cardreader::test {

class SamSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsub::SetLogEcho(false);
    sim_ = std::make_unique<hostsub::SamReaderSimulator>();
    property_set(kSamTtyPathKey, sim_->TtyPath().c_str());
    ops_ = SamSimOps(sim_.get());
    // Count the 0xEA frames the driver writes.
    ops_.write = [this, sim = sim_.get()](int f, const void* b, size_t n) {
      if (n > 0 && static_cast<const uint8_t*>(b)[0] == 0xEA) ++framesWritten_;
      return sim->HostWrite(f, b, n);
    };
    SetSamDeviceOps(&ops_);
  }
  void TearDown() override {
    // The test's handlers may refer to its own variables, gone by now.
    sim_->SetReplyShaper({});
    sim_->SetApduHandler({});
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
  size_t framesWritten_ = 0;
};

}  // namespace cardreader::test

#endif  // PERIPHERALS_CARDREADER_TESTS_SAM_SIM_FIXTURE_H

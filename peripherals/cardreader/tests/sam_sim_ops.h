// The SAM reader driver's device hooks on the SAM reader simulator: the
// power node is the simulator's, the line its pseudo-terminal, and the
// driver's pauses advance the simulator's clock, which is the driver's
// steady clock. A read waits for the
// simulator to have taken what was written and for its answers to arrive,
// so the driver's read windows (about a second) are counted on that clock
// and never run out because this machine is busy.
#ifndef PERIPHERALS_CARDREADER_TESTS_SAM_SIM_OPS_H
#define PERIPHERALS_CARDREADER_TESTS_SAM_SIM_OPS_H

#include "hostsub/sam_reader_sim.h"
#include "peripherals/cardreader/port/device_ops.h"

namespace cardreader::test {

// `open` maps the power node to the simulator and opens any other path as
// it is (the test names the line through the line's setting).
inline DeviceOps SamSimOps(hostsub::SamReaderSimulator* sim) {
  DeviceOps ops = SystemDeviceOps();
  ops.open = [sim](const char* p, int f) {
    return sim->DevPath() == p ? sim->DevOpen(p, f) : ::open(p, f);
  };
  ops.close = [sim](int fd) { return sim->IsDevFd(fd) ? sim->DevClose(fd) : sim->HostClose(fd); };
  ops.ioctl = [sim](int fd, unsigned long r, void* a) { return sim->DevIoctl(fd, r, a); };
  ops.read = [sim](int fd, void* b, size_t n) { return sim->HostRead(fd, b, n); };
  ops.write = [sim](int fd, const void* b, size_t n) { return sim->HostWrite(fd, b, n); };
  ops.poll = [sim](struct pollfd* fds, nfds_t n, int timeoutMs) {
    return sim->HostPoll(fds, n, timeoutMs);
  };
  ops.sleep_us = [sim](unsigned us) { sim->Sleep(us); };
  ops.steady_us = [sim] { return sim->Now(); };
  return ops;
}

}  // namespace cardreader::test

#endif  // PERIPHERALS_CARDREADER_TESTS_SAM_SIM_OPS_H

// Test controls of the diagnostic service substitute: what was registered,
// failure switches, and requests delivered from the service's own thread
// (a native thread unknown to any Java VM).
#ifndef HOSTSUB_DIAG_CONTROL_H
#define HOSTSUB_DIAG_CONTROL_H

#include <cstdint>
#include <optional>
#include <vector>

#include "diag/diag_service.h"

namespace hostsub {

struct DiagTableRecord {
  uint16_t delay_flag, cmd_code, subsys_id, count, proc_id;
  std::vector<DiagDispatchEntry> entries;
};

std::vector<DiagTableRecord> DiagRegisteredTables();
void DiagSetInitResult(bool ok);
void DiagFailAllocs(bool fail);
// Hands the request (an exactly sized heap copy) to the registered handler on
// the service thread and waits for it; the reply bytes, or nothing when no
// handler matched or the handler gave no reply.
std::optional<std::vector<uint8_t>> DiagInject(const std::vector<uint8_t>& request);

}  // namespace hostsub

#endif  // HOSTSUB_DIAG_CONTROL_H

// Fuzzes the factory-test packet dispatcher with arbitrary request packets
// (the host computer is outside input). No Java VM: handler commands answer
// -1. The file commands work in a fresh temporary directory, the process's
// working directory, since no base directory is set.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hostsub/diag_control.h"
#include "hostsub/log_capture.h"
#include "tools/factorydiag/ftm_diag.h"

namespace {

std::string g_dir;

void RemoveDir() {
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hostsub::SetLogEcho(false);
  char dir[] = "/tmp/ftm_fuzz_XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
  g_dir = dir;
  atexit(RemoveDir);
  // The registration JNI_OnLoad makes, without a VM.
  static const DiagDispatchEntry kEntries[] = {{52, 52, ftm_ap_dispatch}};
  static const DiagDispatchTable kTable = {0, 0xFF, 11, 1, 0, kEntries};
  diagpkt_tbl_reg(&kTable);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // Header fields that route the packet to the dispatcher, then the input.
  std::vector<uint8_t> req = {0x4B, 11, 52, 0};
  req.insert(req.end(), data, data + size);
  if (req.size() >= 6) req[5] = 0;  // ids 0 to 255, so that most reach a command
  const auto reply = hostsub::DiagInject(req);
  // A whole header with an id of 0 to 14 always gets a reply (a reply buffer can
  // always be had here); shorter packets and other ids never do.
  const bool known = req.size() >= 10 && req[4] < 15;
  if (reply.has_value() != known) abort();
  if (reply && (reply->size() < 12 || (*reply)[0] != 0x4B || (*reply)[4] != req[4])) abort();
  return 0;
}

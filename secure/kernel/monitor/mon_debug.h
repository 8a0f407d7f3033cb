// The monitor's services to the debug reset path: its log buffer (text kept
// for post-mortem reading, and the flag asking the reset path to copy it into
// the dump buffers) and the registration of the kernel's debug-reset entry.
#pragma once

#include <cstdint>

constexpr uint32_t ZAZEZ_MON_LOG_SIZE = 40960;
constexpr uint32_t ZAZEZ_MON_LOG_MARKER = 0xCADDCADD;

struct zazez_mon_log_record {
  char text[ZAZEZ_MON_LOG_SIZE];
  uint32_t used;
  uint32_t marker;  // ZAZEZ_MON_LOG_MARKER while the text is valid
};

zazez_mon_log_record *zazez_mon_log();
uint32_t *zazez_mon_log_copy_pending();

// Monitor call 12: the kernel entry the monitor runs on a CPU after a debug
// reset, and the 408-byte area it saves that CPU's registers into first.
void zazez_mon_register_dump_entry(uint64_t entry, uint64_t context_area);

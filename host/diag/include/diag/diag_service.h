// Host substitute of the diagnostic service library: connection, dispatch
// table registration and reply allocation. On the device the platform's
// library answers these calls.
#ifndef HOST_DIAG_DIAG_SERVICE_H
#define HOST_DIAG_DIAG_SERVICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Handles one request packet of `length` bytes; returns the reply buffer
// obtained from diagpkt_subsys_alloc, or null for no reply.
typedef void* (*DiagPacketHandler)(void* request, uint16_t length);

// One row of a dispatch table: subsystem command codes lo..hi.
typedef struct {
  uint16_t cmd_code_lo;
  uint16_t cmd_code_hi;
  DiagPacketHandler handler;
} DiagDispatchEntry;

typedef struct {
  uint16_t delay_flag;
  uint16_t cmd_code;    // 0xFF: subsystem commands
  uint16_t subsys_id;
  uint16_t count;       // rows in entries
  uint16_t proc_id;
  const DiagDispatchEntry* entries;
} DiagDispatchTable;

// Connects the process to the diagnostic service; nonzero on success.
int Diag_LSM_Init(uint8_t* arg);
// Registers a table; requests of its subsystem and command range are handed
// to the row's handler from then on. The table must stay valid.
void diagpkt_tbl_reg(const DiagDispatchTable* table);
// A reply buffer of `length` bytes (the whole reply), or null.
void* diagpkt_subsys_alloc(uint16_t subsys_id, uint16_t subsys_cmd_code, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif  // HOST_DIAG_DIAG_SERVICE_H

// Factory-test diagnostic library: answers the factory-test packets of the
// diagnostic channel (subsystem 11, command 52) and hands most test commands
// to the factory-test service's Java method commandHandler.
#ifndef TOOLS_FACTORYDIAG_FTM_DIAG_H
#define TOOLS_FACTORYDIAG_FTM_DIAG_H

#include <stdint.h>

extern "C" {
// The library's interface: exported (the rest of the library is hidden).
#pragma GCC visibility push(default)

extern const char kInterfacePath[];  // class whose object receives commands
extern const char kDataPath[];

// Packet layout (little-endian): 0 command code 0x4B, 1 subsystem 11,
// 2 subsystem command 52 (16 bits), 4 test command id (16 bits), 6 data
// length, 8 reply size, data from 10. Every handler takes the request and its
// length (all request fields are bounded by it) and returns the reply from
// diagpkt_subsys_alloc, or null for no reply.
void* ftm_ap_dispatch(void* request, uint16_t length);
void* ftm_app_status(const uint8_t* request, uint16_t length);
void* ftm_select_sequence(const uint8_t* request, uint16_t length);
void* ftm_clear_results(const uint8_t* request, uint16_t length);
void* ftm_execute_single_test(const uint8_t* request, uint16_t length);
void* ftm_execute_all_tests(const uint8_t* request, uint16_t length);
void* ftm_read_file(const uint8_t* request, uint16_t length);
void* ftm_write_file(const uint8_t* request, uint16_t length);
void* ftm_erase_all_files(const uint8_t* request, uint16_t length);
void* ftm_test_list_to_file(const uint8_t* request, uint16_t length);
void* ftm_dir_to_file(const uint8_t* request, uint16_t length);
void* ftm_exit_test(const uint8_t* request, uint16_t length);
void* ftm_utility(const uint8_t* request, uint16_t length);
void* ftm_append_to_res(const uint8_t* request, uint16_t length);
void* ftm_read_app_version(const uint8_t* request, uint16_t length);
void* ftm_set_token(const uint8_t* request, uint16_t length);

#pragma GCC visibility pop
}  // extern "C"

#endif  // TOOLS_FACTORYDIAG_FTM_DIAG_H

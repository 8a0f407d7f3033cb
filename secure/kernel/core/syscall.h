// Secure-app system calls: the supervisor-call entry, argument checks, the
// call table and the handlers that belong to this layer (shared buffers,
// kernel word, register read, wait, exit, abort), the handle table, and
// the ending of an app that misbehaves.
//
// For app writers: a request handler must return. The kernel ends an app
// that faults or aborts, but not one that loops: a loop holds the secure
// world for every CPU. It is interrupted only by an interrupt of the normal
// world on the calling CPU (the caller's timer, with its IRQs unmasked at
// the call), which hands the call back to the normal world suspended;
// meanwhile every other normal-world call, the app's own shutdown among
// them, answers -13 (busy), and the app is continued when the caller
// continues the call. Without such an interrupt no other CPU's call is
// answered at all. Nothing ends a looping app before the next boot (see
// secure/kernel/monitor/monitor.h for the conditions in full).
#pragma once

#include <cstdint>

#include "secure/kernel/core/thread.h"

struct zazez_port_el0_frame;

constexpr uint32_t SEKRA_SVC_IMM = 0x1400;

constexpr int32_t SEKRA_SYSCALL_EXIT = -256;
constexpr int32_t SEKRA_SYSCALL_WAIT = -255;
constexpr int32_t SEKRA_SYSCALL_REGISTER_SHARED_BUF = -252;
constexpr int32_t SEKRA_SYSCALL_DEREGISTER_SHARED_BUF = -251;
constexpr int32_t SEKRA_SYSCALL_PREP_SHARED_BUF_FOR_NS_READ = -250;
constexpr int32_t SEKRA_SYSCALL_PREP_SHARED_BUF_FOR_SECURE_READ = -249;
constexpr int32_t SEKRA_SYSCALL_READ_SOC_REG = -248;
constexpr int32_t SEKRA_SYSCALL_SET_KERNEL_WORD = -247;
constexpr int32_t SEKRA_SYSCALL_GET_KERNEL_WORD = -246;
constexpr int32_t SEKRA_SYSCALL_RESERVED_245 = -245;
constexpr int32_t SEKRA_SYSCALL_ABORT = -244;
constexpr int32_t SEKRA_SYSCALL_OBJECT_INVOKE = -243;
constexpr int32_t SEKRA_SYSCALL_THREAD_RETURN = -242;
constexpr int32_t SEKRA_SYSCALL_IS_RPMB_COUNTER_ON = -121;
constexpr int32_t SEKRA_SYSCALL_CHANNEL_READ = -115;
constexpr int32_t SEKRA_SYSCALL_CHANNEL_WRITE = -114;
constexpr int32_t SEKRA_SYSCALL_RESERVED_113 = -113;
constexpr int32_t SEKRA_SYSCALL_KM_DEINIT = -110;
constexpr int32_t SEKRA_SYSCALL_KM_CLOSE_CM_SESSION = -109;
constexpr int32_t SEKRA_SYSCALL_KM_GETKEY = -108;
constexpr int32_t SEKRA_SYSCALL_KM_CMD_SERVICE = -107;
constexpr int32_t SEKRA_SYSCALL_KM_OPEN_CM_SESSION = -106;
constexpr int32_t SEKRA_SYSCALL_KM_INIT = -105;
constexpr int32_t SEKRA_SYSCALL_RESERVED_104 = -104;
constexpr int32_t SEKRA_SYSCALL_DECRYPT_IMAGE_SEG = -103;
constexpr int32_t SEKRA_SYSCALL_GET_APP_CERT_ID = -97;
constexpr int32_t SEKRA_SYSCALL_COUNTER_GET_GENERATION = -96;
constexpr int32_t SEKRA_SYSCALL_GET_CONFIG_PROP = -95;
constexpr int32_t SEKRA_SYSCALL_CE_PIPE_SET_USER_KEY = -94;
constexpr int32_t SEKRA_SYSCALL_FDE_DELETE_KEY = -93;
constexpr int32_t SEKRA_SYSCALL_ICE_CLEAR_KEY_SLOT = -92;
constexpr int32_t SEKRA_SYSCALL_ICE_CONFIG_KEY_SLOT = -91;
constexpr int32_t SEKRA_SYSCALL_COUNTER_SET_DIR = -83;
constexpr int32_t SEKRA_SYSCALL_NOP_79 = -79;
constexpr int32_t SEKRA_SYSCALL_RESERVED_78 = -78;
constexpr int32_t SEKRA_SYSCALL_RESERVED_77 = -77;
constexpr int32_t SEKRA_SYSCALL_RESERVED_76 = -76;
constexpr int32_t SEKRA_SYSCALL_GET_SECURE_STATE = -75;
constexpr int32_t SEKRA_SYSCALL_RESERVED_74 = -74;
constexpr int32_t SEKRA_SYSCALL_GET_BOOT_BYTE = -72;
constexpr int32_t SEKRA_SYSCALL_GET_IMAGE_INFO = -71;
constexpr int32_t SEKRA_SYSCALL_RESERVED_70 = -70;
// The app's own key store, which the normal world sealed under the app's
// name (0x02000702). a0 of both calls is the app's 32-byte store record
// {u64 store address, u32 used size, u32 capacity, u64 name, u8 valid, 7
// reserved bytes} (the 64-bit layout for 32-bit apps too), of which the
// kernel reads the store address and size only; the record and the store
// must lie in the app's own memory. The kernel names the store after the
// calling app, whatever the record's name field holds; a name of 32
// characters or more answers -1. -66 unseals the store in place
// (-1 for an app named "SSD", "SEKRA_Dynamic" or nothing, whose store would
// be the kernel's; -21 for a store sealed under another name). -67 finds an
// entry of the unsealed store: (record, 32-byte id, u32 usage word, u64 data
// address out, u32 length out); the address points into the store.
constexpr int32_t SEKRA_SYSCALL_KEYSTORE_SEAL_ENTRY = -67;
constexpr int32_t SEKRA_SYSCALL_KEYSTORE_UNSEAL_ENTRY = -66;
constexpr int32_t SEKRA_SYSCALL_RESERVED_61 = -61;
constexpr int32_t SEKRA_SYSCALL_COUNTER_DELETE = -59;
constexpr int32_t SEKRA_SYSCALL_COUNTER_INCREMENT = -58;
constexpr int32_t SEKRA_SYSCALL_COUNTER_READ = -57;
constexpr int32_t SEKRA_SYSCALL_COUNTER_CREATE = -56;
constexpr int32_t SEKRA_SYSCALL_NOP_50 = -50;
constexpr int32_t SEKRA_SYSCALL_UNSEAL_DATA = -48;
constexpr int32_t SEKRA_SYSCALL_SEAL_DATA = -47;
constexpr int32_t SEKRA_SYSCALL_RPMB_CLOSE_PARTITION = -44;
constexpr int32_t SEKRA_SYSCALL_RPMB_SEND_FRAME = -43;
constexpr int32_t SEKRA_SYSCALL_RPMB_PARTITION_OP = -42;
// Writing replay-protected blocks (-41) is atomic per exchange with the
// rich OS's storage service, not per call: a write longer than one
// exchange (the listener buffer holds (size - 20) / 796 frames, two per
// sector) goes out in several, each stored on its own. When a later
// exchange fails (its answer lost, refused by the device or forged), the
// call answers the error (-1, -2, -9, -10 ...) while the sectors of the
// earlier exchanges already hold the new data and the rest the old: the
// range is torn. The kernel re-reads the device's write counter after
// every failure, so the writer's remedy is to write the whole range again
// (or to keep its own version or checksum in the data to detect a torn
// range on the next read).
constexpr int32_t SEKRA_SYSCALL_RPMB_WRITE_BLOCKS = -41;
constexpr int32_t SEKRA_SYSCALL_RPMB_READ_BLOCKS = -40;
constexpr int32_t SEKRA_SYSCALL_RPMB_GET_PARTITION_INFO = -39;
constexpr int32_t SEKRA_SYSCALL_RPMB_GET_DEVICE_INFO = -38;
constexpr int32_t SEKRA_SYSCALL_RPMB_ADD_PARTITION = -37;
constexpr int32_t SEKRA_SYSCALL_RPMB_OPEN_PARTITION = -36;
constexpr int32_t SEKRA_SYSCALL_RPMB_INIT = -35;
constexpr int32_t SEKRA_SYSCALL_SSD_DECRYPT_IMG = -34;
constexpr int32_t SEKRA_SYSCALL_SECURE_CHANNEL_UNWRAP = -33;
constexpr int32_t SEKRA_SYSCALL_SECURE_CHANNEL_WRAP = -32;
constexpr int32_t SEKRA_SYSCALL_CRYPTO_QUERY_31 = -31;
constexpr int32_t SEKRA_SYSCALL_PRNG_GETDATA = -30;
constexpr int32_t SEKRA_SYSCALL_FUSE_READ_ROW = -14;
constexpr int32_t SEKRA_SYSCALL_FUSE_WRITE_ROW = -13;
constexpr int32_t SEKRA_SYSCALL_SET_SECURITY_FEATURE_BIT = -10;
constexpr int32_t SEKRA_SYSCALL_GET_SECURITY_FEATURE_BIT = -9;
constexpr int32_t SEKRA_SYSCALL_RESERVED_8 = -8;
constexpr int32_t SEKRA_SYSCALL_WDOG_PET = -3;
constexpr int32_t SEKRA_SYSCALL_WDOG_STOP = -2;
constexpr int32_t SEKRA_SYSCALL_GET_TIME_MS = -1;

// Access kinds of the buffer check.
constexpr uint32_t SEKRA_ACCESS_W = 2;
constexpr uint32_t SEKRA_ACCESS_R = 4;
constexpr uint32_t SEKRA_ACCESS_RW = 6;

// Privilege numbers with a fixed meaning.
constexpr uint32_t SEKRA_PRIV_NO_APP = 14;
constexpr uint32_t SEKRA_PRIV_INT_MASK = 53;
constexpr uint32_t SEKRA_PRIV_ANY_SHARED_BUF = 128;
// Stopping the secure watchdog is a privilege of its own.
constexpr uint32_t SEKRA_PRIV_WDOG_STOP = 0x29;
// Programming, configuring or clearing inline-crypto key slots.
constexpr uint32_t SEKRA_PRIV_ICE_KEY_SLOTS = 0x4C;

// The EL1 vector entries taken from EL0.
void sekra_svc_vector(zazez_port_el0_frame *frame);
void sekra_el0_fault_vector(zazez_port_el0_frame *frame, uint64_t esr, uint64_t far);

void sekra_svc_entry(int32_t number, uint64_t int_mask);
void sekra_syscall_dispatch(int32_t number, const uint64_t args[6]);
void sekra_set_syscall_result(uint32_t result, uint32_t second);
int32_t sekra_check_user_buffer(uint64_t address, uint64_t length, const zazez_thread *t, uint32_t access,
                                uint32_t region_mask);
[[noreturn]] void sekra_kill_current_app();
[[noreturn]] void sekra_app_fault(uint32_t record);
void sekra_set_app_context_reg(const zazez_thread *t);
void sekra_record_svc_status(uint64_t spsr);

// Shared buffers.
int32_t sekra_sys_register_shared_buf(uint64_t address, uint32_t size);
int32_t sekra_sys_deregister_shared_buf(uint64_t address);
void sekra_release_shared_bufs(zazez_thread *t);

// Handle table.
int32_t sekra_handle_table_init();
uint64_t sekra_handle_alloc(void *object, uint32_t type, uint64_t owner);
void *sekra_handle_lookup(uint64_t handle, uint32_t type, uint64_t owner);
int32_t sekra_handle_free(uint64_t handle, uint32_t type, uint64_t owner);

// Hooks answered by the app environment (defaults when it is absent).
// Whether the current app holds a privilege.
int32_t sekra_current_app_has_privilege(uint32_t number);
// Whether the range lies in a segment of a loaded common library with the
// given access bits, or in the current request and response buffers.
bool sekra_range_in_common_lib(uint64_t address, uint64_t length, uint32_t access);
bool sekra_range_in_current_request(const zazez_thread *t, uint64_t address, uint64_t length);
// Whether a span is admitted by the shared-memory list of the request the
// app serves (no request, or a request without a list: refused).
bool sekra_shared_buf_admitted(const zazez_thread *t, uint64_t start, uint64_t end);
// Ends an image's start-up call (the kernel context that entered it resumes).
[[noreturn]] void sekra_app_start_return(int32_t result, uint64_t record);
// Tears the app's object table down when its thread is killed.
void sekra_app_kill_cleanup(zazez_thread *t);

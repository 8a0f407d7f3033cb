// Secure apps: the app memory pool, the image loader, the start protocol,
// the app table, lookup, state and shutdown.
#pragma once

#include <cstdint>

#include "secure/kernel/core/object.h"
#include "secure/kernel/core/thread.h"

// Forward declarations are enough here, since both types appear in this header only behind
// pointers; code that reads their members needs the full definitions.
struct zazez_smc_result;
struct sekra_metadata;

// Monitor-call identifiers of the secure-app environment.
constexpr uint32_t SEKRA_SMC_APP_SEND_DATA = 0x30000001;
constexpr uint32_t SEKRA_SMC_GP_OPEN_SESSION = 0x30000002;
constexpr uint32_t SEKRA_SMC_GP_CLOSE_SESSION = 0x30000003;
constexpr uint32_t SEKRA_SMC_GP_INVOKE_COMMAND = 0x30000004;
constexpr uint32_t SEKRA_SMC_GP_REQUEST_CANCELLATION = 0x30000005;
// The shared-list form of a call in this group lies five above the plain one: open session
// 0x30000002 becomes 0x30000007. Cancellation, 0x30000005, has no list form. The listener response
// further down does not follow this step (0x32000203 becomes 0x32000205), so use the named
// constants and do not compute one from another.
constexpr uint32_t SEKRA_SMC_APP_SEND_DATA_SHMLIST = 0x30000006;
constexpr uint32_t SEKRA_SMC_GP_OPEN_SESSION_SHMLIST = 0x30000007;
constexpr uint32_t SEKRA_SMC_GP_CLOSE_SESSION_SHMLIST = 0x30000008;
constexpr uint32_t SEKRA_SMC_GP_INVOKE_COMMAND_SHMLIST = 0x30000009;
constexpr uint32_t SEKRA_SMC_APP_START = 0x32000101;
constexpr uint32_t SEKRA_SMC_APP_SHUTDOWN = 0x32000102;
constexpr uint32_t SEKRA_SMC_APP_LOOKUP = 0x32000103;
constexpr uint32_t SEKRA_SMC_APP_GET_STATE = 0x32000104;
constexpr uint32_t SEKRA_SMC_APP_REGION_NOTIFY = 0x32000105;
constexpr uint32_t SEKRA_SMC_REGISTER_LOG_BUFFER = 0x32000106;
constexpr uint32_t SEKRA_SMC_LOAD_COMMON_LIB = 0x32000107;
constexpr uint32_t SEKRA_SMC_UNLOAD_COMMON_LIB = 0x32000108;
constexpr uint32_t SEKRA_SMC_REGISTER_LISTENER = 0x32000201;
constexpr uint32_t SEKRA_SMC_DEREGISTER_LISTENER = 0x32000202;
constexpr uint32_t SEKRA_SMC_LISTENER_RESPONSE = 0x32000203;
// Lies between the two listener-response identifiers, although its handler takes an app key and no
// listener id.
constexpr uint32_t SEKRA_SMC_APP_CONTINUE_BLOCKED = 0x32000204;
constexpr uint32_t SEKRA_SMC_LISTENER_RESPONSE_SHMLIST = 0x32000205;
constexpr uint32_t SEKRA_SMC_LOAD_SERVICES_IMAGE = 0x32000301;
constexpr uint32_t SEKRA_SMC_UNLOAD_SERVICES_IMAGE = 0x32000302;
constexpr uint32_t SEKRA_SMC_RPMB_PROVISION_KEY = 0x32000401;
constexpr uint32_t SEKRA_SMC_RPMB_ERASE = 0x32000402;
constexpr uint32_t SEKRA_SMC_RPMB_CHECK_PROV_STATUS = 0x32000403;
constexpr uint32_t SEKRA_SMC_FDE_CREATE_KEY = 0x32000501;
constexpr uint32_t SEKRA_SMC_FDE_DELETE_KEY = 0x32000502;
constexpr uint32_t SEKRA_SMC_FDE_GET_MAX_KEYS = 0x32000503;
constexpr uint32_t SEKRA_SMC_CE_PIPE_SET_USER_KEY = 0x32000504;
constexpr uint32_t SEKRA_SMC_FDE_UPDATE_KEY = 0x32000505;
constexpr uint32_t SEKRA_SMC_ICE_CLEAR_KEY_SLOT = 0x32001702;
constexpr uint32_t SEKRA_SMC_APP_INTR_NOTIFY = 0x3300FA01;
constexpr uint32_t SEKRA_SMC_OBJECT_INVOKE = 0x3400FA04;
constexpr uint32_t TZ_SMC_SET_HLOS_DUMP_BUFFER = 0x0200030E;
constexpr uint32_t TZ_SMC_INFO_GET_FEATURE_VERSION = 0x02000603;
constexpr uint32_t TZ_SMC_DERIVE_HW_KEY = 0x02001C01;

constexpr uint32_t SEKRA_APP_TABLE_SIZE = 16;
constexpr uint32_t SEKRA_SEGMENTS = 7;

// Fourteen 64-bit words, 14 * 8 = 112 bytes, with no padding. The words have no names here, so
// whoever writes and whoever reads the record must agree on the index of each.
struct sekra_app_start_record {
  uint64_t word[14];
};
// A word added or dropped above fails the build here instead of shifting the layout for code that
// reads the record by offset.
static_assert(sizeof(sekra_app_start_record) == 112, "start record is 112 bytes");

// Gathers what belongs to one app: its key, metadata, command object, the buffers of a request,
// its object table and its thread. Copying an entry copies the pointers in it, not what they point
// to.
struct sekra_app_entry {
  // Signed and 32 bits wide, while the monitor-call handlers take the key as an unsigned 64-bit
  // value. Convert to one width before comparing: -1 here widens to 0xFFFFFFFFFFFFFFFF, not to
  // 0xFFFFFFFF.
  int32_t key;
  sekra_metadata *metadata;
  sekra_object command;
  uint64_t req_addr, req_len, rsp_addr, rsp_len;
  void *shm_list;
  uint64_t context_value;
  sekra_object_table *table;
  zazez_thread *thread;
};

// Pool.
int32_t sekra_app_region_notify(uint64_t address, uint64_t size);
// One block comes back as two addresses, the virtual one through va and the physical one through
// pa. The release call wants the virtual address and the size, so the caller has to keep both of
// those.
int32_t sekra_app_mem_alloc(uint64_t size, uint64_t *va, uint64_t *pa, uint32_t placement);
void sekra_app_mem_release(uint64_t va, uint64_t size, int32_t unmap);
// Pages of the pool in use: physical pages of the app region, and virtual
// pages marked in the DDR page bitmap.
void sekra_app_pool_usage(uint64_t *region_pages, uint64_t *ddr_pages);
// A kernel-mapped block of pool pages (header copies): its address, or 0.
uint64_t sekra_app_mem_alloc_kernel(uint64_t size);
// Offers the same unmap choice as sekra_app_mem_release, but for a set of segment records. The
// array comes without a count, so its extent has to be agreed between caller and callee.
void sekra_app_free_segments(sekra_segment_record *segs, int32_t unmap);
// The first three arguments share one type, as do access and attr, so a call with two of them
// swapped still compiles.
int32_t sekra_map_range(uint64_t va, uint64_t pa, uint64_t size, uint32_t access, uint32_t attr, int32_t el0);

// Loader.
int32_t sekra_app_load_elf(uint64_t image, uint64_t header_size, uint64_t seg_size, int32_t is64,
                           int32_t kernel_map, int32_t relocate, int32_t virtual_link, uint8_t *hash_out);

// Table.
sekra_app_entry *sekra_app_table_find(int32_t key);
// The app whose metadata name is the given text (not terminated), or null.
sekra_app_entry *sekra_app_table_find_by_name(const char *name, uint32_t length);
// Works from the app's thread and not from its key. A caller that holds just the key gets there
// through sekra_app_table_find and the thread field of the entry.
void sekra_app_unload(zazez_thread *t);
void sekra_smc_fill_app_answer(uint32_t type, int32_t key, zazez_smc_result *res);

// Secure monitor call handlers.
int32_t sekra_smc_app_start(uint64_t header_size, uint64_t seg_size, uint64_t image, zazez_smc_result *res);
int32_t sekra_smc_app_shutdown(uint64_t key, zazez_smc_result *res);
// The length is 64 bits wide here but 32 bits in sekra_app_table_find_by_name. Passed on without a
// range check, 0x100000005 would turn into 5.
int32_t sekra_smc_app_lookup(uint64_t text, uint64_t length, zazez_smc_result *res);
int32_t sekra_smc_app_get_state(uint64_t key, zazez_smc_result *res);
int32_t sekra_smc_app_region_notify(uint64_t address, uint64_t size, zazez_smc_result *res);
int32_t sekra_smc_register_log_buffer(uint64_t buffer, uint64_t size, zazez_smc_result *res);

// The two 16-byte integrity markers an executable segment may carry.
extern const uint8_t SEKRA_MARKER_A[16];
// The extern matters: a const at namespace scope is otherwise private to its source file, and C++
// refuses it without an initialiser.
extern const uint8_t SEKRA_MARKER_B[16];

// Requests to apps.
void sekra_app_map_request(const zazez_thread *t, bool in);
// The request calls from here to the cancellation share the order key, request, response, each
// buffer followed by its length. The shared-list forms add the list and its length after these,
// and res stays last.
int32_t sekra_smc_app_send_data(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp, uint64_t rsp_len,
                                zazez_smc_result *res);
int32_t sekra_smc_app_send_data_shmlist(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp,
                                        uint64_t rsp_len, uint64_t list, uint64_t list_len, zazez_smc_result *res);
int32_t sekra_smc_gp_open_session(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp, uint64_t rsp_len,
                                  zazez_smc_result *res);
int32_t sekra_smc_gp_open_session_shmlist(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp,
                                          uint64_t rsp_len, uint64_t list, uint64_t list_len,
                                          zazez_smc_result *res);
int32_t sekra_smc_gp_close_session(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp, uint64_t rsp_len,
                                   zazez_smc_result *res);
int32_t sekra_smc_gp_close_session_shmlist(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp,
                                           uint64_t rsp_len, uint64_t list, uint64_t list_len,
                                           zazez_smc_result *res);
int32_t sekra_smc_gp_invoke_command(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp, uint64_t rsp_len,
                                    zazez_smc_result *res);
int32_t sekra_smc_gp_invoke_command_shmlist(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp,
                                            uint64_t rsp_len, uint64_t list, uint64_t list_len,
                                            zazez_smc_result *res);
int32_t sekra_smc_gp_request_cancellation(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp,
                                          uint64_t rsp_len, zazez_smc_result *res);

// Listeners.
int32_t sekra_smc_register_listener(uint64_t id, uint64_t buffer, uint64_t length, zazez_smc_result *res);
int32_t sekra_smc_deregister_listener(uint64_t id, zazez_smc_result *res);
// The id names a listener. The call that resumes a blocked app, sekra_app_continue_blocked, is
// given the app key instead.
int32_t sekra_smc_listener_response(uint64_t id, uint64_t status, zazez_smc_result *res);
int32_t sekra_smc_listener_response_shmlist(uint64_t id, uint64_t status, uint64_t list, uint64_t list_len,
                                            zazez_smc_result *res);
int32_t sekra_app_continue_blocked(uint64_t key, zazez_smc_result *res);
// Takes real pointers where the handlers above take integers, so both buffers must already be
// addressable by the kernel when it is called.
int32_t sekra_listener_request(uint64_t id, const void *req, uint64_t req_len, void *rsp, uint64_t rsp_len);

// The common library.
int32_t sekra_smc_load_common_lib(uint64_t header_size, uint64_t seg_size, uint64_t image, zazez_smc_result *res);
int32_t sekra_smc_unload_common_lib(zazez_smc_result *res);
// The services image and its notification channel.
int32_t sekra_load_external_elf(uint64_t header_size, uint64_t seg_size, uint64_t image, zazez_smc_result *res);
int32_t sekra_smc_unload_services_image(zazez_smc_result *res);
// Services state word: 0 not running, 1 being started, 2 idle, 3 forwarding
// a notification, 4 delivering interrupts, 5 an answer arrived.
uint32_t sekra_services_state();
// Loader services of the services image (kernel service table group 1):
// row 6 the start-record and configuration pages, row 7 the state word,
// row 8 the notify routine bound to the built-in metadata object, row 9
// obtaining the normal world's notification object, row 10 dropping it.
struct sekra_shared_regions;
// The structure is just declared above, so through this header a caller can pass the pointer on
// but cannot read members through it.
const sekra_shared_regions *sekra_services_start_pages();
int32_t sekra_services_set_state(uint32_t state);
int32_t sekra_services_notify(void *ctx, uint32_t value);
int32_t sekra_services_get_notify_object();
int32_t sekra_services_drop_notify_object();
int32_t sekra_smc_app_intr_notify(uint64_t in, uint64_t in_len, uint64_t out, uint64_t out_len, zazez_smc_result *res);
int32_t zazez_smc_derive_hw_key(uint64_t buffer, uint64_t size, zazez_smc_result *res);

// Storage and feature calls.
int32_t sekra_rpmb_map_error(int32_t e);
int32_t sekra_smc_rpmb_provision_key(uint64_t type, zazez_smc_result *res);
int32_t sekra_smc_rpmb_erase(zazez_smc_result *res);
int32_t sekra_smc_rpmb_check_prov_status(zazez_smc_result *res);
int32_t zazez_smc_set_hlos_dump_buffer(uint64_t address, uint64_t size, zazez_smc_result *res);
int32_t zazez_smc_info_get_feature_version(uint64_t feature, zazez_smc_result *res);
int32_t sekra_get_app_cert_id(uint8_t *buf, uint32_t size);
int32_t sekra_get_app_img_hash(uint8_t *buf, uint32_t size);
// The flag has the opposite sense to the is64 argument of sekra_app_load_elf, so a value carried
// from one to the other must be negated.
int32_t sekra_app_start_call(uint64_t entry, bool is32);
// The compiler does not check the 16 in the brackets: the parameter is a plain pointer, and the
// caller has to supply all sixteen bytes.
int32_t sekra_app_key_by_uuid(const uint8_t uuid[16]);

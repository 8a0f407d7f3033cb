// Kernel threads and scheduling: thread control blocks, the 32 ready
// queues and the priority scheduler, wait queues and events, the three
// call workers that run secure monitor calls, and the idle thread.
#pragma once

#include <cstdint>

#include "secure/kernel/core/pending_services.h"

struct zazez_port_context;
struct zazez_thread;

constexpr uint32_t ZAZEZ_THREAD_MAGIC = 0xFFFF04;
constexpr uint32_t ZAZEZ_WAIT_QUEUE_MAGIC = 0xFFFF03;
constexpr uint32_t ZAZEZ_EVENT_MAGIC = 0xFFFF01;

constexpr int32_t ZAZEZ_THREAD_SUSPENDED = 0;
constexpr int32_t ZAZEZ_THREAD_READY = 1;
constexpr int32_t ZAZEZ_THREAD_RUNNING = 2;
constexpr int32_t ZAZEZ_THREAD_BLOCKED = 3;

constexpr uint32_t ZAZEZ_THREAD_PRIORITIES = 32;
constexpr int32_t ZAZEZ_THREAD_SLICE = 5;
constexpr int32_t ZAZEZ_PRIO_APP = 31;
constexpr int32_t ZAZEZ_PRIO_WORKER = 29;
constexpr int32_t ZAZEZ_PRIO_IDLE = 0;
constexpr uint32_t ZAZEZ_SMC_WORKERS = 3;
constexpr uint64_t ZAZEZ_WORKER_STACK = 0x4000;
constexpr uint32_t ZAZEZ_THREAD_NAME_LEN = 36;
constexpr int32_t ZAZEZ_WAIT_REASON_NONE = -1;
constexpr int32_t ZAZEZ_WAIT_REASON_BUSY_LISTENER = static_cast<int32_t>(0xFFFF0001u);
constexpr int32_t ZAZEZ_THREAD_KILLED = -90;

struct zazez_wait_queue {
  uint32_t magic;
  zazez_thread *first;  // longest waiter first
  zazez_thread *last;
  int32_t count;
};

struct zazez_event {
  uint32_t magic;
  uint8_t signalled;
  uint32_t flags;  // bit 0: auto-clearing
  zazez_wait_queue queue;
};
constexpr uint32_t ZAZEZ_EVENT_AUTOCLEAR = 1;

// One loaded segment of an image (empty when vaddr is 0).
struct sekra_segment_record {
  uint64_t paddr;
  uint64_t vaddr;
  uint64_t mem_size;
  uint64_t flags;  // ELF flags: 1 execute, 2 write, 4 read
  uint64_t file_size;
};

// One shared-buffer slot of an app thread (free when size is 0).
struct sekra_shared_buf {
  uint64_t address;
  uint32_t size;
};

// Register area: x0-x30, program counter, EL0 stack pointer, kernel
// context (where a kernel-mode thread resumes) and saved status.
struct zazez_thread_regs {
  uint64_t x[31];
  uint64_t pc;
  uint64_t sp_el0;
  zazez_port_context *kctx;
  uint64_t spsr;
};

using zazez_thread_entry_fn = int32_t (*)(void *arg);

struct zazez_thread {
  uint32_t magic;
  zazez_thread *list_next, *list_prev;    // global list of all threads
  zazez_thread *queue_next, *queue_prev;  // a ready queue or a wait queue
  uint8_t teardown;
  int32_t priority;
  int32_t app_key;
  int32_t unload_pending;
  int32_t kernel_mode;
  int32_t service;
  int32_t wait_reason;
  int32_t state;
  int32_t saved_lock_count;
  int32_t slice;
  zazez_wait_queue *blocked_on;
  int32_t wait_result;
  zazez_event own_event;
  zazez_thread_regs regs;
  uint64_t stack_base, stack_size, kstack_top, spare;
  zazez_thread_entry_fn entry;
  void *entry_arg;
  void *app_ctx;  // the app's object table; null for kernel threads
  // Further per-thread state.
  char name[ZAZEZ_THREAD_NAME_LEN];
  uint8_t app_id[8];
  int32_t inherited;
  int32_t exit_code;
  sekra_shared_buf shared[6];
  sekra_segment_record segs[7];  // the app's loaded segments
  uint64_t context_value;        // loaded into the thread register at every switch in
  uint8_t cert_id[8];
  uint8_t image_hash[32];
  uint8_t is32;                  // a 32-bit app
  uint8_t seal_key[16];          // keys of sealed messages to this app
  uint8_t seal_mac_key[32];
  // Floating-point state: null until the thread first uses the unit; then
  // live (in the registers) or saved in its area.
  zazez_thread_fp_state *fp;
  void *fp_block;  // the allocation that holds fp
  uint8_t reap;    // when it ends, its heap block is freed by the next thread to run
};

// Call-worker block: a thread and its call slot.
struct zazez_smc_worker {
  zazez_thread thread;
  uint32_t busy;
  int32_t result;
  int32_t (*routine)(void *a, void *b, uint32_t n);
  void *a, *b;
  uint32_t n;
};

// Creation, start, exit.
zazez_thread *zazez_thread_create(const char *name, zazez_thread_entry_fn entry, void *arg,
                                  int32_t priority, zazez_thread *block, uint64_t stack_base,
                                  uint64_t stack_size, int32_t app_key, uint64_t spare,
                                  int32_t kernel_mode, int32_t service, const uint8_t *app_id);
void zazez_thread_reset(zazez_thread *t, const char *name);
int32_t zazez_thread_resume(zazez_thread *t);
[[noreturn]] void zazez_thread_exit(int32_t code);
void zazez_thread_free(zazez_thread *t);
void zazez_thread_yield();
void zazez_thread_reschedule();

// Wait queues and events.
void zazez_wait_queue_init(zazez_wait_queue *q);
int32_t zazez_wait_queue_block(zazez_wait_queue *q, int32_t timeout);
int32_t zazez_wait_queue_wake_one(zazez_wait_queue *q, int32_t reschedule, int32_t result);
int32_t zazez_wait_queue_wake_all(zazez_wait_queue *q, int32_t reschedule, int32_t result);
void zazez_wait_queue_destroy(zazez_wait_queue *q, int32_t reschedule);
void zazez_event_init(zazez_event *e, uint8_t signalled, uint32_t flags);
int32_t zazez_event_wait(zazez_event *e, int32_t timeout);
int32_t zazez_event_signal(zazez_event *e, int32_t reschedule);
void zazez_event_unsignal(zazez_event *e);
void zazez_event_destroy(zazez_event *e);
int32_t sekra_sys_wait();
int32_t zazez_thread_signal(zazez_thread *t, int32_t reschedule);
void zazez_thread_unsignal_self();

// Queries.
zazez_thread *zazez_thread_current();
zazez_thread *zazez_thread_idle();
zazez_thread_regs *zazez_thread_saved_regs();
uint64_t zazez_thread_kstack_top();
void zazez_thread_set_kstack_top(uint64_t top);
void zazez_thread_set_name(const char *name);
const char *sekra_get_current_app_name();
int32_t sekra_copy_current_app_name(char *buf, uint32_t len);
struct sekra_buf_desc {
  const uint8_t *ptr;
  uint32_t len;
};
int32_t sekra_get_current_app_id(sekra_buf_desc *desc);
zazez_thread *sekra_thread_by_app_key(int32_t key);
int32_t sekra_app_key_by_name(const char *name);
int32_t sekra_app_id_is_free(const uint8_t id[8]);
int32_t zazez_thread_is_valid(const zazez_thread *t);
uint32_t zazez_thread_lock_count();
// The thread list, for walks over all threads (first, then list_next).
zazez_thread *zazez_thread_list_first();

// Lazy floating point: 1 once the current thread has a live state, 0 when
// no save area can be had.
int32_t zazez_fp_enable();
uint32_t zazez_thread_fp_state_of(const zazez_thread *t);  // 0 none, 1 live, 2 saved

// Boot steps.
void zazez_threads_init();
void zazez_smc_workers_init();
void zazez_thread_become_idle();
zazez_smc_worker *zazez_smc_worker_at(uint32_t i);

// Listener hooks of the call-worker rule (the listener table answers them;
// -1 and null while no listener is busy).
int64_t sekra_listener_busy_id();
zazez_thread *sekra_listener_waiter(int64_t id);

// The normal world's interrupt mask (A, I, F bits) recorded by the app calls;
// app threads they resume take its I and F bits.
void sekra_record_ns_int_mask();
uint64_t sekra_ns_int_mask();

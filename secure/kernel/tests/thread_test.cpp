// Kernel threads on the simulated CPU 0: the test thread plays the boot
// thread, starts the thread system and the call workers and becomes the
// idle thread, as cold boot does; threads switch for real on stacks of
// their own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_test_env.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/crypto/crypto_services.h"
// After the crypto header: its table-row type shares the position call's name.
#include "secure/kernel/core/service_tables.h"

namespace thread_test {

[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new kenv::Cpu0);

std::vector<std::string> g_trace;

struct thread_box {
  zazez_thread block{};
  alignas(16) uint8_t stack[0x4000];
};

int32_t record_name(void *) {
  g_trace.emplace_back(zazez_thread_current()->name);
  return 0;
}

// Boots the thread system with the test thread as the boot thread, which
// then becomes the idle thread.
class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace.clear();
    zazez_threads_init();
    zazez_smc_workers_init();
    zazez_thread_become_idle();
  }

  void TearDown() override {
    // Ended and waiting threads give back their contexts.
    for (auto &b : boxes_) {
      if (b->block.magic == ZAZEZ_THREAD_MAGIC) zazez_thread_free(&b->block);
    }
    for (uint32_t i = 0; i < ZAZEZ_SMC_WORKERS; ++i) zazez_thread_free(&zazez_smc_worker_at(i)->thread);
  }

  zazez_thread *make(const char *name, zazez_thread_entry_fn fn, int32_t prio, void *arg = nullptr,
                     int32_t kernel_mode = 1) {
    boxes_.emplace_back(new thread_box);
    thread_box *b = boxes_.back().get();
    return zazez_thread_create(name, fn, arg, prio, &b->block, reinterpret_cast<uintptr_t>(b->stack),
                               sizeof(b->stack), 0, 0, kernel_mode, 0, nullptr);
  }

  std::vector<std::unique_ptr<thread_box>> boxes_;
};

TEST_F(Threads, BootLeavesThreeWorkersWaitingAndTheIdleThreadRunning) {
  zazez_thread *idle = zazez_thread_current();
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle, zazez_thread_idle());
  EXPECT_STREQ(idle->name, "idle");
  EXPECT_EQ(idle->priority, 0);
  EXPECT_EQ(idle->state, ZAZEZ_THREAD_RUNNING);
  const char *names[] = {"service0", "service1", "service2"};
  for (uint32_t i = 0; i < 3; ++i) {
    zazez_smc_worker *w = zazez_smc_worker_at(i);
    EXPECT_STREQ(w->thread.name, names[i]);
    EXPECT_EQ(w->thread.priority, 29);
    EXPECT_EQ(w->thread.state, ZAZEZ_THREAD_BLOCKED);  // on its own event
    EXPECT_EQ(w->thread.kernel_mode, 1);
    EXPECT_EQ(w->thread.service, 1);
    EXPECT_EQ(w->busy, 0u);
    EXPECT_EQ(zazez_thread_is_valid(&w->thread), 1);
  }
  EXPECT_EQ(zazez_smc_worker_at(3), nullptr);
}

TEST_F(Threads, HigherPriorityRunsFirstAndEqualPrioritiesInResumeOrder) {
  // Resumed threads stay suspended until the idle thread lets them run: a
  // resumed thread of higher priority than the caller runs at once, so the
  // caller here is a priority-31 thread that resumes the others.
  static zazez_thread *low, *mid_a, *mid_b;
  low = make("low", record_name, 10);
  mid_a = make("mid_a", record_name, 20);
  mid_b = make("mid_b", record_name, 20);
  zazez_thread *starter = make("starter", [](void *) {
    EXPECT_EQ(zazez_thread_resume(low), 0);
    EXPECT_EQ(zazez_thread_resume(mid_a), 0);
    EXPECT_EQ(zazez_thread_resume(mid_b), 0);
    g_trace.emplace_back("starter");
    return 0;
  }, 31);
  ASSERT_EQ(zazez_thread_resume(starter), 0);
  // A resumed thread goes to the front of its queue: mid_b before mid_a.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"starter", "mid_b", "mid_a", "low"}));
  EXPECT_EQ(low->state, ZAZEZ_THREAD_SUSPENDED);  // ended
}

TEST_F(Threads, ResumingAReadyOrRunningThreadIsRefused) {
  static zazez_thread *self;
  self = make("self", [](void *) {
    g_trace.push_back(std::to_string(zazez_thread_resume(self)));
    return 0;
  }, 5);
  ASSERT_EQ(zazez_thread_resume(self), 0);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"-10"}));
  EXPECT_EQ(zazez_thread_resume(nullptr), -16);
}

TEST_F(Threads, AWokenThreadRunsBeforeAnEqualPriorityThreadThatYielded) {
  static zazez_thread *sleeper, *yielder, *waker;
  sleeper = make("sleeper", [](void *) {
    zazez_event_wait(&zazez_thread_current()->own_event, -1);
    g_trace.emplace_back("sleeper");
    return 0;
  }, 20);
  yielder = make("yielder", [](void *) {
    g_trace.emplace_back("yielder-1");
    zazez_thread_yield();  // to the back of queue 20
    g_trace.emplace_back("yielder-2");
    return 0;
  }, 20);
  waker = make("waker", [](void *) {
    zazez_thread_yield();  // lets the yielder run and yield
    zazez_thread_signal(sleeper, 0);  // the woken one goes to the front
    g_trace.emplace_back("waker");
    return 0;
  }, 20);
  ASSERT_EQ(zazez_thread_resume(sleeper), 0);  // runs and blocks
  ASSERT_EQ(sleeper->state, ZAZEZ_THREAD_BLOCKED);
  // Resumed from a higher thread, so that neither runs before both are queued.
  zazez_thread *starter = make("starter", [](void *) {
    zazez_thread_resume(yielder);
    zazez_thread_resume(waker);
    return 0;
  }, 31);
  ASSERT_EQ(zazez_thread_resume(starter), 0);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"yielder-1", "waker", "sleeper", "yielder-2"}));
}

TEST_F(Threads, EventsAutoClearingAndManual) {
  zazez_event ev;
  zazez_event_init(&ev, 0, ZAZEZ_EVENT_AUTOCLEAR);
  EXPECT_EQ(ev.magic, ZAZEZ_EVENT_MAGIC);
  // No waiter: the event stays signalled, the next wait returns at once
  // and clears it.
  EXPECT_EQ(zazez_event_signal(&ev, 1), 0);
  EXPECT_EQ(ev.signalled, 1);
  EXPECT_EQ(zazez_event_wait(&ev, -1), 0);
  EXPECT_EQ(ev.signalled, 0);
  // A wait with time-out 0 does not block.
  EXPECT_EQ(zazez_event_wait(&ev, 0), -13);

  // A manual event wakes every waiter and stays signalled.
  static zazez_event manual;
  zazez_event_init(&manual, 0, 0);
  for (const char *n : {"w1", "w2", "w3"}) {
    zazez_thread *t = make(n, [](void *) {
      zazez_event_wait(&manual, -1);
      g_trace.emplace_back(zazez_thread_current()->name);
      return 0;
    }, 10);
    ASSERT_EQ(zazez_thread_resume(t), 0);
  }
  EXPECT_EQ(manual.queue.count, 3);
  EXPECT_TRUE(g_trace.empty());
  EXPECT_EQ(zazez_event_signal(&manual, 1), 0);
  EXPECT_EQ(manual.signalled, 1);
  EXPECT_EQ(g_trace.size(), 3u);
  EXPECT_EQ(zazez_event_wait(&manual, -1), 0);  // stays signalled
  EXPECT_EQ(manual.signalled, 1);
}

TEST_F(Threads, DestroyedQueueWakesItsWaitersWithMinus11) {
  static zazez_wait_queue q;
  zazez_wait_queue_init(&q);
  EXPECT_EQ(zazez_wait_queue_wake_one(&q, 1, 0), 0);
  for (const char *n : {"a", "b"}) {
    zazez_thread *t = make(n, [](void *) {
      g_trace.push_back(std::string(zazez_thread_current()->name) + "=" +
                        std::to_string(zazez_wait_queue_block(&q, -1)));
      return 0;
    }, 10);
    ASSERT_EQ(zazez_thread_resume(t), 0);
    EXPECT_EQ(t->blocked_on, &q);
  }
  EXPECT_EQ(zazez_wait_queue_wake_one(&q, 1, 7), 1);  // the longest waiter
  EXPECT_EQ(g_trace, (std::vector<std::string>{"a=7"}));
  zazez_wait_queue_destroy(&q, 1);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"a=7", "b=-11"}));
  EXPECT_EQ(q.magic, 0u);
  EXPECT_EQ(q.count, 0);
}

TEST_F(Threads, ASwitchedInThreadGetsAFullSliceAndAYieldLeavesIt) {
  static int32_t seen[3];
  static zazez_thread *other;
  other = make("other", record_name, 10);
  zazez_thread *t = make("slicer", [](void *) {
    seen[0] = zazez_thread_current()->slice;
    zazez_thread_yield();  // alone at its priority: it keeps running with 0
    seen[1] = zazez_thread_current()->slice;
    zazez_thread_resume(other);  // yields to the other thread of priority 10
    seen[2] = zazez_thread_current()->slice;
    return 0;
  }, 10);
  ASSERT_EQ(zazez_thread_resume(t), 0);
  EXPECT_EQ(seen[0], ZAZEZ_THREAD_SLICE);
  EXPECT_EQ(seen[1], 0);
  EXPECT_EQ(seen[2], ZAZEZ_THREAD_SLICE);  // switched in again: a full slice
  EXPECT_EQ(g_trace, (std::vector<std::string>{"other"}));
}

TEST_F(Threads, AKernelModeLessSubsysConfigThreadStartsInTheKernel) {
  // Any other thread without the kernel-mode flag starts at EL0 with its
  // stack top as stack pointer.
  zazez_thread *t = make("subsys_config", [](void *) {
    g_trace.emplace_back("kernel");
    return 3;
  }, 10, nullptr, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->regs.sp_el0, 0u);
  ASSERT_EQ(zazez_thread_resume(t), 0);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"kernel"}));
  EXPECT_EQ(t->exit_code, 3);

  thread_box b;
  zazez_thread *app = zazez_thread_create("app", record_name, nullptr, 10, &b.block,
                                          reinterpret_cast<uintptr_t>(b.stack) + 1, 0x100, 0, 0, 0, 0,
                                          nullptr);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->regs.sp_el0, (reinterpret_cast<uintptr_t>(b.stack) + 0x101) & ~uint64_t{7});
  zazez_thread_free(app);
  EXPECT_EQ(zazez_thread_is_valid(app), 0);
  // No stack: no thread.
  EXPECT_EQ(zazez_thread_create("x", record_name, nullptr, 1, &b.block, 0, 0x100, 0, 0, 1, 0, nullptr),
            nullptr);
}

// ---- The call workers -------------------------------------------------------

int32_t blocking_call(void *a, void *, uint32_t) {
  // The handler waits as a listener request does; its result arrives when
  // the gate opens.
  zazez_event_wait(static_cast<zazez_event *>(a), -1);
  return 42;
}

int32_t quick_call(void *, void *, uint32_t n) { return static_cast<int32_t>(n); }

TEST_F(Threads, ACallRunsOnTheFirstFreeWorkerAndReturnsItsResult) {
  static std::string where;
  const int32_t rc = zazez_smc_run_on_thread(
      [](void *, void *, uint32_t) {
        where = zazez_thread_current()->name;
        return 9;
      },
      nullptr, nullptr, 0, 0x02000A01);
  EXPECT_EQ(rc, 9);
  EXPECT_EQ(where, "service0");
  EXPECT_EQ(zazez_smc_worker_at(0)->busy, 0u);
  EXPECT_EQ(zazez_thread_current(), zazez_thread_idle());
}

TEST_F(Threads, BusyWorkersRefuseAppCallsButLetAnswersThrough) {
  static zazez_event gate0, gate1;
  zazez_event_init(&gate0, 0, ZAZEZ_EVENT_AUTOCLEAR);
  zazez_event_init(&gate1, 0, ZAZEZ_EVENT_AUTOCLEAR);
  // A handler that blocks leaves its worker busy; its caller gets 0.
  EXPECT_EQ(zazez_smc_run_on_thread(blocking_call, &gate0, nullptr, 0, 0x32000101), 0);
  EXPECT_EQ(zazez_smc_worker_at(0)->busy, 1u);

  // Owner 0x32 is refused while any worker is busy; a 64-bit form too.
  EXPECT_EQ(zazez_smc_run_on_thread(quick_call, nullptr, nullptr, 5, 0x32000101), -12);
  EXPECT_EQ(zazez_smc_run_on_thread(quick_call, nullptr, nullptr, 5, 0x72000102), -12);
  // Owner 0x30 runs while two workers are free, on the next free one.
  EXPECT_EQ(zazez_smc_run_on_thread(quick_call, nullptr, nullptr, 5, 0x30000001), 5);
  // Owner 0x02 likewise; with a second worker blocked only one is free.
  EXPECT_EQ(zazez_smc_run_on_thread(blocking_call, &gate1, nullptr, 0, 0x02000A01), 0);
  EXPECT_EQ(zazez_smc_worker_at(1)->busy, 1u);
  EXPECT_EQ(zazez_smc_run_on_thread(quick_call, nullptr, nullptr, 5, 0x30000001), -12);
  // Listener answers and resumption always run.
  for (uint32_t id : {0x32000203u, 0x32000204u, 0x32000205u}) {
    EXPECT_EQ(zazez_smc_run_on_thread(quick_call, nullptr, nullptr, 6, id), 6) << std::hex << id;
    EXPECT_EQ(zazez_smc_worker_at(2)->busy, 0u);
  }
  // An answer that opens a gate: the blocked worker finishes first, then
  // the answering call ends with its own result.
  static zazez_event *open;
  open = &gate0;
  EXPECT_EQ(zazez_smc_run_on_thread(
                [](void *, void *, uint32_t) {
                  zazez_event_signal(open, 1);
                  return 8;
                },
                nullptr, nullptr, 0, 0x32000203),
            8);
  EXPECT_EQ(zazez_smc_worker_at(0)->busy, 0u);
  EXPECT_EQ(zazez_smc_worker_at(0)->result, 42);
  // With all three busy nothing runs: no free worker.
  EXPECT_EQ(zazez_smc_run_on_thread(blocking_call, &gate0, nullptr, 0, 0x32000203), 0);
  static zazez_event gate2;
  zazez_event_init(&gate2, 0, ZAZEZ_EVENT_AUTOCLEAR);
  EXPECT_EQ(zazez_smc_run_on_thread(blocking_call, &gate2, nullptr, 0, 0x32000203), 0);
  EXPECT_EQ(zazez_smc_run_on_thread(quick_call, nullptr, nullptr, 1, 0x32000203), -1);
  zazez_event_signal(&gate0, 1);
  zazez_event_signal(&gate1, 1);
  zazez_event_signal(&gate2, 1);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(zazez_smc_worker_at(i)->busy, 0u);
}

// ---- Service tables of loaded code ----------------------------------------------

int64_t own_row() { return 0x5E5; }

// Position calls read through the table addresses that boot registers; a
// later descriptor replaces only the groups it names.
TEST(ServiceTables, PositionCallsReadTheRegisteredTables) {
  if (zazez_service_row(2, 7) == 0) {
    EXPECT_EQ(zazez_service_row(1, 1), 0u);  // nothing registered before the boot step
    ASSERT_EQ(zazez_service_tables_init(zazez_service_descriptor(), nullptr, nullptr), 0);
  }
  for (uint32_t g = 1; g <= 7; ++g) EXPECT_NE(zazez_service_row(g, 1), 0u) << g;
  EXPECT_EQ(zazez_service_row(7, 3), 0u);  // group 7 has two rows
  const uint64_t group3_row6 = zazez_service_row(3, 6);
  const uint64_t own[][2] = {{1, reinterpret_cast<uint64_t>(&own_row)}, {0xFFFFFFFF, 0}};
  const zazez_service_group d[] = {{3, reinterpret_cast<uint64_t>(own)}, {0xFFFFFFFF, 0}};
  zazez_register_image_ops(d);
  EXPECT_EQ(zazez_service_row(3, 1), reinterpret_cast<uint64_t>(&own_row));
  EXPECT_EQ(zazez_service_row(3, 2), 0u);
  EXPECT_NE(zazez_service_row(2, 7), 0u);
  zazez_register_image_ops(zazez_service_descriptor());
  EXPECT_EQ(zazez_service_row(3, 6), group3_row6);
  EXPECT_EQ(zazez_service_tables_init(nullptr, nullptr, nullptr), -16);
}

TEST(ServiceTables, AnInterruptNumberIsCheckedBeforeTheController) {
  if (zazez_service_row(2, 7) == 0) zazez_service_tables_init(zazez_service_descriptor(), nullptr, nullptr);
  using set_pending_fn = int64_t(uint32_t);
  auto *set_pending = reinterpret_cast<set_pending_fn *>(zazez_service_row(2, 7));
  auto *send_sgi = reinterpret_cast<set_pending_fn *>(zazez_service_row(2, 8));
  ASSERT_NE(set_pending, nullptr);
  securehw::clear_reg_writes();
  // Numbers past the controller's lines would index registers beyond its
  // pending bank.
  for (uint32_t n : {1020u, 4096u, 0xFFFFFFFFu}) EXPECT_EQ(set_pending(n), -1) << n;
  for (const auto &e : securehw::events()) EXPECT_NE(e.kind, 'w') << std::hex << e.what;
  EXPECT_EQ(set_pending(100), 0);
  EXPECT_TRUE(securehw::pending(100));
  securehw::clear_pending_on(0, 100);
  EXPECT_EQ(send_sgi(16), -1);
  EXPECT_EQ(zazez_service_row(2, 9), 0u);  // past the end
  EXPECT_EQ(zazez_service_row(9, 1), 0u);  // no such group
}

TEST(ServiceTables, InterruptConfigurationReadsBackWhatWasSet) {
  zazez_int_set_config(100, 1, 1, 1, 0x40, 0x02);
  uint8_t enabled = 0, edge = 0, secure = 0;
  uint32_t priority = 0, targets = 0;
  zazez_int_get_config(100, &enabled, &edge, &secure, &priority, &targets);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(edge, 1);
  EXPECT_EQ(secure, 1);
  EXPECT_EQ(priority, 0x40u);
  EXPECT_EQ(targets, 0x02u);
  zazez_int_set_config(100, 0, 0, 0, 0x80, 0x01);
  zazez_int_get_config(100, &enabled, &edge, &secure, &priority, &targets);
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(priority, 0x80u);
  EXPECT_EQ(targets, 0x01u);
}

}  // namespace thread_test

// App context, system calls and objects; log output; time client and the
// wait throttle with scripted time and wait services.
#include <gtest/gtest.h>

#include <cstring>

#include "hostsub/app_host.h"
#include "hostsub/appbase_port.h"
#include "hostsub/rich_os.h"
#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/runtime/listener.h"
#include "secure/appbase/runtime/log.h"
#include "secure/appbase/runtime/time_client.h"

namespace {

// Drives the runtime library against a simulated host application, with the fixture replacing the
// clock and the abort action by values the tests set and read. Library calls find the application
// through its context, so tests change masks, thresholds and fault switches there and then check
// return codes, log lines, recorded exchanges and aborts. The derived fixture adds a wait service
// that records each requested duration, so throttle decisions are checked without real delays.
// Within a test the steps build on each other, since masks, listeners and stored times carry over.
class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeTest() {
    hostsub::SetTimeSource([this] {
      ++clock_reads_;
      return now_;
    });
    // Recording the number lets a test continue after an abort, so several abort paths can be
    // checked in one process.
    hostsub::SetAbortHook([this](int32_t n) { aborts_.push_back(n); });
  }
  // Both hooks capture this, so they must be cleared before the fixture's members go away.
  ~RuntimeTest() override {
    hostsub::SetTimeSource({});
    hostsub::SetAbortHook({});
  }
  hostsub::HostApp app_{"unit%sapp"};
  uint64_t now_ = 1000;
  int clock_reads_ = 0;
  std::vector<int32_t> aborts_;
};

TEST_F(RuntimeTest, SystemCallsThroughThePort) {
  EXPECT_EQ(sekra_get_app_ctx(), &app_.ctx());
  // The clock is 64 bits wide but the call returns the low 32 bits, so 2^32 + 5 reads as 5.
  now_ = (1ULL << 32) + 5;
  EXPECT_EQ(sekra_get_time_ms(), 5u);  // wraps at 2^32
  sekra_abort();
  EXPECT_EQ(aborts_, std::vector<int32_t>{-244});
  sekra_syscall(-77);  // unknown numbers end the application as well
  EXPECT_EQ(aborts_.back(), -77);
}

TEST_F(RuntimeTest, RandomNumberObject) {
  uint8_t buf[32] = {};
  EXPECT_EQ(sekra_random_bytes(buf, 32), 32u);
  EXPECT_EQ(sekra_random_fill(buf, 32), 1);
  // A short supply is reported differently by the two calls: the first returns the count it got,
  // 10, while the fill returns 0 and also aborts, which gives the single entry in aborts_.
  app_.SetRandomLimit(10);
  EXPECT_EQ(sekra_random_bytes(buf, 32), 10u);
  EXPECT_EQ(sekra_random_fill(buf, 32), 0);
  EXPECT_EQ(aborts_.size(), 1u);
  app_.SetObjectMissing(SEKRA_OBJ_PRNG, true);
  EXPECT_EQ(sekra_random_bytes(buf, 32), 0u);
}

TEST_F(RuntimeTest, RequestServiceAndObject11) {
  uint8_t req[4] = {1, 2, 3, 4}, rsp[4] = {};
  // A missing object and a missing listener both return 1; the empty exchange list shows that the
  // first case stops before any call.
  app_.SetObjectMissing(SEKRA_OBJ_REQUEST_SERVICE, true);
  EXPECT_EQ(sekra_request_service(10, req, 4, rsp, 4), 1);
  EXPECT_TRUE(app_.exchanges().empty());  // nothing called
  app_.SetObjectMissing(SEKRA_OBJ_REQUEST_SERVICE, false);
  EXPECT_EQ(sekra_request_service(10, req, 4, rsp, 4), 1);  // no listener 10
  app_.SetListener(10, [](const uint8_t* q, size_t, uint8_t* r, size_t) {
    r[0] = static_cast<uint8_t>(q[0] + 1);
    return 0;
  });
  EXPECT_EQ(sekra_request_service(10, req, 4, rsp, 4), 0);
  EXPECT_EQ(rsp[0], 2);

  std::vector<uintptr_t> lengths;
  int32_t answer = 0;
  uint32_t seen_counts = 0;
  app_.SetObject11([&](sekra_obj_buf_t* args, uint32_t counts) {
    seen_counts = counts;
    lengths.clear();
    for (int i = 0; i < 4; ++i) lengths.push_back(args[i].len);
    return answer;
  });
  uint8_t out[8];
  // A null buffer is passed on with length 0, whatever length the caller gave, here 5. The counts
  // value 0x13 has 3 in its low four bits and 1 in the next four, matching three input buffers and
  // one output buffer.
  EXPECT_EQ(sekra_object11_call(nullptr, 5, req, 4, req, 2, out, 8), 0);
  EXPECT_EQ(seen_counts, 0x13u);
  EXPECT_EQ(lengths, (std::vector<uintptr_t>{0, 4, 2, 8}));
  // Object answers are translated: 2 becomes -1 and 9 becomes -3. A missing object also gives -1,
  // so callers cannot tell it from answer 2.
  answer = 2;
  EXPECT_EQ(sekra_object11_call(req, 4, req, 4, req, 4, out, 8), -1);
  answer = 9;
  EXPECT_EQ(sekra_object11_call(req, 4, req, 4, req, 4, out, 8), -3);
  app_.SetObjectMissing(SEKRA_OBJ_11, true);
  EXPECT_EQ(sekra_object11_call(req, 4, req, 4, req, 4, out, 8), -1);
}

TEST_F(RuntimeTest, MemoryHelpers) {
  // The arrays differ in the last byte alone, so comparing 7 bytes, or none, finds no difference.
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  EXPECT_EQ(sekra_mem_differ(a, b, 8), 1);
  EXPECT_EQ(sekra_mem_differ(a, b, 7), 0);
  EXPECT_EQ(sekra_mem_differ(a, b, 0), 0);
  uint8_t dst[4] = {};
  EXPECT_EQ(sekra_copy_bounded(dst, 4, a, 8), 4u);
  EXPECT_EQ(sekra_copy_bounded(dst, 4, a, 2), 2u);
}

TEST_F(RuntimeTest, LogFiltersPrefixesAndNeverInterpretsData) {
  app_.ctx().log_mask = 0x08;
  sekra_log(3, "dropped");
  EXPECT_TRUE(app_.log_lines().empty());
  sekra_log(8, "kept %d%%", 5);
  ASSERT_EQ(app_.log_lines().size(), 1u);
  // The name holds "%s": it reaches the output as text.
  EXPECT_EQ(app_.log_lines()[0], "<8>unit%sapp: kept 5%");
  // A message argument holding conversions is data too.
  sekra_log(8, "%s", "100%s %n %d");
  EXPECT_EQ(app_.log_lines()[1], "<8>unit%sapp: 100%s %n %d");
  // A long message is cut so that the line holds 119 characters.
  std::string long_text(200, 'x');
  // The prefix takes 14 characters, which leaves room for 105 of the 200.
  sekra_log(8, "%s", long_text.c_str());
  EXPECT_EQ(app_.log_lines()[2].size(), 119u);

  // Bit 0x20 ends up clear although both the old mask and the argument have it set. The getter
  // leaves out the top two bits, which switch the wait throttle, so 0xC1 reads as 0x01.
  app_.ctx().log_mask = 0xE0;
  sekra_log_set_mask(0xFF);
  EXPECT_EQ(app_.ctx().log_mask, 0xDF);
  app_.ctx().log_mask = 0xC1;
  EXPECT_EQ(sekra_log_get_mask(), 0x01u);
}

TEST_F(RuntimeTest, TimeClient) {
  hostsub::TimeScript script;
  script.time64 = 0x1122334455667788ULL;
  for (int i = 0; i < 9; ++i) script.calendar[i] = 2000 + i;
  app_.SetListener(11, hostsub::MakeTimeListener(&script));
  uint8_t value[8] = {};
  EXPECT_EQ(sekra_time_get_time64(value), 0);
  EXPECT_EQ(sekra_record::get_u64(value), script.time64);
  int32_t cal[9] = {};
  // A nonzero service status is handed back unchanged, and the calendar is still copied out, so
  // its last entry is 2000 + 8.
  script.status = 7;
  EXPECT_EQ(sekra_time_get_datetime(cal), 7);
  EXPECT_EQ(cal[8], 2008);
  EXPECT_EQ(app_.exchanges().back().request.size(), 4u);
  // A missing listener is a failure; the output keeps its content.
  app_.RemoveListener(11);
  std::memset(value, 0xEE, 8);
  EXPECT_EQ(sekra_time_get_time64(value), -1);
  EXPECT_EQ(value[0], 0xEE);
  app_.FailAllocationsAfter(1);
  EXPECT_EQ(sekra_time_get_datetime(cal), -1);
  app_.FailAllocationsAfter(-1);
  // Request and response memory must be released on failure as well as on success.
  EXPECT_EQ(app_.live_blocks(), 0u);

  EXPECT_EQ(sekra_is_leap_year(2000), 1);
  EXPECT_EQ(sekra_is_leap_year(2024), 1);
  EXPECT_EQ(sekra_is_leap_year(1900), 0);
  EXPECT_EQ(sekra_is_leap_year(2023), 0);
}

class WaitTest : public RuntimeTest {
 protected:
  WaitTest() { app_.SetListener(0x1100, hostsub::MakeWaitService(&waits_)); }
  ~WaitTest() override {
    // The throttle allocates this cell on first use and leaves it in the context. It is freed
    // here, while the base fixture's app_ still exists.
    if (app_.ctx().time_cell != nullptr) sekra_free(app_.ctx().time_cell);
  }
  // The mask is shared: its low bits select log levels, and either 0x40 or 0x80 turns the throttle
  // on.
  void Configure(uint8_t mask, uint32_t threshold, uint32_t duration) {
    app_.ctx().log_mask = mask;
    app_.ctx().wait_threshold = threshold;
    app_.ctx().wait_duration = duration;
  }
  std::vector<uint32_t> waits_;
};

TEST_F(WaitTest, ThrottleOffTouchesNothing) {
  Configure(0x3F, 0, 5);
  cyWait::wait(0);
  cyWait::wait(1);
  EXPECT_EQ(clock_reads_, 0);
  EXPECT_EQ(app_.ctx().time_cell, nullptr);
  EXPECT_TRUE(waits_.empty());
}

TEST_F(WaitTest, ThresholdZeroWaitsEveryCall) {
  Configure(0x40, 0, 5);
  // The clock stands still, but an elapsed time of 0 already meets a threshold of 0.
  for (int i = 0; i < 3; ++i) cyWait::wait(0);
  EXPECT_EQ(waits_, (std::vector<uint32_t>{5, 5, 5}));
  Configure(0x40, 0, 0);
  cyWait::wait(0);
  EXPECT_EQ(waits_.size(), 3u);  // a duration of 0 never waits
}

TEST_F(WaitTest, WaitsOnceTheThresholdHasPassed) {
  Configure(0x88, 100, 20);  // throttle on, level 8 logged
  cyWait::wait(1);  // marks
  EXPECT_EQ(*app_.ctx().time_cell, 1000u);
  // 50 ms since the mark is below 100. At 1100 the difference is exactly 100, which is enough, and
  // a successful wait moves the mark to 1100.
  now_ = 1050;
  cyWait::wait(0);
  EXPECT_TRUE(waits_.empty());
  now_ = 1100;
  cyWait::wait(0);
  EXPECT_EQ(waits_, std::vector<uint32_t>{20});
  EXPECT_EQ(*app_.ctx().time_cell, 1100u);
  // A counter that wrapped counts as overdue.
  now_ = 10;
  cyWait::wait(0);
  EXPECT_EQ(waits_.size(), 2u);
  // A failed wait is logged and not marked, so the next call retries.
  app_.RemoveListener(0x1100);
  now_ = 500;
  cyWait::wait(0);
  EXPECT_TRUE(app_.LogContains("cyWait::sekra_request_service failed (ret = 1)"));
  EXPECT_EQ(*app_.ctx().time_cell, 10u);
}

TEST_F(WaitTest, TimeCellAllocationFailureEndsTheApplication) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Configure(0x40, 0, 5);
  // The statement runs in a child process, so removing the hook and failing allocations there
  // leaves this process unchanged. With the recording hook in place, the abort would return
  // instead of ending the child.
  EXPECT_DEATH(
      {
        hostsub::SetAbortHook({});
        app_.FailAllocationsAfter(0);
        cyWait::wait(0);
      },
      "sekra_abort");
}

}  // namespace

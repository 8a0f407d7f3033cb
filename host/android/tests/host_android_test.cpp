/*
 * Checks the host log and property substitutes through their public C calls. Both tests change
 * process-wide state, so the log test puts the echo and sink back, and the property test starts
 * from an emptied store.
 */
#include <android/log.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsub/log_capture.h"

namespace {

TEST(HostLog, FormatsAndReachesSink) {
  struct Line { int prio; std::string tag, text; };
  std::vector<Line> lines;
  hostsub::SetLogEcho(false);
  hostsub::SetLogSink([&](int p, const std::string& t, const std::string& m) { lines.push_back({p, t, m}); });
  __android_log_print(ANDROID_LOG_ERROR, "tag", "value %d %s", 42, "x");
  __android_log_write(ANDROID_LOG_INFO, "other", "plain");
  // The sink holds a reference to the local vector, so it is removed before the first ASSERT,
  // which could leave the test early.
  hostsub::SetLogSink({});
  hostsub::SetLogEcho(true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "tag");
  EXPECT_EQ(lines[0].text, "value 42 x");
  EXPECT_EQ(lines[1].text, "plain");
}

TEST(HostProperties, GetSetDefaultAndLimits) {
  hostsub::ResetProperties();
  char buf[PROPERTY_VALUE_MAX];
  EXPECT_EQ(property_get("ro.missing", buf, "dflt"), 4);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_EQ(property_get("ro.missing", buf, nullptr), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(property_set("a.b", "1"), 0);
  EXPECT_EQ(property_get("a.b", buf, "dflt"), 1);
  EXPECT_STREQ(buf, "1");
  // 92 characters leave no room for the terminator in a 92-byte buffer, so the set is refused.
  EXPECT_EQ(property_set("a.b", std::string(PROPERTY_VALUE_MAX, 'x').c_str()), -1);
  EXPECT_EQ(property_set("", "v"), -1);
  EXPECT_EQ(property_set(nullptr, "v"), -1);
}

}  // namespace

// Imager access interface end to end: configuration fixture, connection
// through the camera driver substitute, sessions and frames, and the command
// channel to the imager substitute.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "imager_fixture.h"
#include "peripherals/imager/camera/sx7100.h"
#include "peripherals/imager/ial.h"
#include "peripherals/imager/sal/sal_internal.h"

extern "C" void* pI2CObj;

namespace {

using std::chrono::milliseconds;

// Runs first in the binary: what the library does before IAL_Initialize.
TEST(IalBeforeInitialize, ListIsEmptyAndCallsFail) {
  if (Imager_list[0] != nullptr) GTEST_SKIP() << "initialised by an earlier test";
  imagertest::FakeRoot root;
  imagertest::Devices devices;
  devices.camera.SetPath("/dev/video-none");
  devices.imager.SetNodes({});
  const imager::ImagerOps ops = devices.Ops(root);
  imager::SetImagerOps(&ops);
  IAL_IMAGER_OBJ list[3] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(IAL_GetImagerList(list, 3), ICL_STAT_SUCCESS);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(list[1], IAL_NO_IMAGER);
  EXPECT_EQ(list[2], IAL_NO_IMAGER);
  EXPECT_EQ(IAL_FrameReady(), ICL_STAT_FAILED);
  hostsub::CameraDriverSim sim(2, 16);
  IAL_SetCamIOCtl(&hostsub::CameraDriverSim::Hook, &sim);  // no device: no effect
  uint8_t cmd = 1;
  uint32_t len = 0;
  EXPECT_EQ(IAL_CommandDevice(nullptr, &cmd, 1, nullptr, &len, 10, false), ICL_STAT_FAILED);
  IAL_Initialize();
  EXPECT_EQ(IAL_Connect(Imager_list[0], nullptr), ICL_STAT_FAILED);  // no hook, no node
  EXPECT_EQ(sim.Codes().size(), 0u);
  IAL_Disconnect(Imager_list[0]);
  imager::SetImagerOps(nullptr);
}

// Frames handed to FrameAvailCallback.
struct Frames {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<IAL_IMAGE_DESC> got;
  std::vector<uint32_t> firstWord;
  ICL_STAT answer = ICL_STAT_FAILED;  // FAILED: give the buffer back at once

  static ICL_STAT Callback(IAL_IMAGER_OBJ, IAL_CALLBACK_ARG arg, IAL_IMAGE_DESC* desc) {
    auto* f = static_cast<Frames*>(arg);
    std::lock_guard<std::mutex> g(f->mu);
    f->got.push_back(*desc);
    uint32_t word = 0;
    std::memcpy(&word, desc->ICLImage.pFrame, 4);
    f->firstWord.push_back(word);
    f->cv.notify_all();
    return f->answer;
  }
  bool WaitCount(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu);
    return got.size();
  }
  IAL_CALLBACKS Callbacks() { return IAL_CALLBACKS{this, nullptr, &Frames::Callback}; }
};

constexpr const char* kConfig =
    "# imager test configuration\n"
    "DebugMode = 1\n"
    "DebugLevel = 50\n"
    "CamDevName = \"/dev/video2\"\n"
    "IALPriority = 5\n";

class ImagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ops_ = devices_.Ops(root_);
    imager::SetImagerOps(&ops_);
    root_.Write("/system/etc/icl.conf", kConfig);
    imagertest::ReloadConfig();
    IAL_Initialize();
    IAL_GetImagerList(&obj_, 1);
    ASSERT_NE(obj_, nullptr);
    Device()->ReadCameraConfig();
    devices_.camera.SetPath("/dev/video2");
    IAL_SetCamIOCtl(&hostsub::CameraDriverSim::Hook, &devices_.camera);
  }
  void TearDown() override {
    IAL_Disconnect(obj_);
    IAL_SetCamIOCtl(nullptr, nullptr);
    root_.Remove("/system/etc/icl.conf");
    imagertest::ReloadConfig();
    imager::SetImagerOps(nullptr);
  }
  imager::SX7100_LX* Device() { return static_cast<imager::SX7100_LX*>(static_cast<imager::ImagerDev*>(obj_)); }
  void UseCamera(hostsub::CameraDriverSim* sim) { IAL_SetCamIOCtl(&hostsub::CameraDriverSim::Hook, sim); }
  // Filled frames reach the callback after IAL_FrameReady.
  void Deliver(hostsub::CameraDriverSim& sim, int n, Frames& frames) {
    const size_t before = frames.Count();
    ASSERT_EQ(sim.Fill(n), n);
    ASSERT_EQ(IAL_FrameReady(), ICL_STAT_SUCCESS);
    ASSERT_TRUE(frames.WaitCount(before + static_cast<size_t>(n)));
  }
  // Returns once the connection thread has left its current drain: a call that
  // takes the device lock waits for it.
  void Settle() {
    Device()->Lock();
    Device()->Unlock();
  }

  imagertest::FakeRoot root_;
  imagertest::Devices devices_;
  imager::ImagerOps ops_;
  IAL_IMAGER_OBJ obj_ = nullptr;
};

TEST_F(ImagerTest, ListHoldsTheDeviceOnceInitialised) {
  IAL_IMAGER_OBJ list[3] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(IAL_Initialize(), ICL_STAT_SUCCESS);
  EXPECT_EQ(IAL_GetImagerList(list, 3), ICL_STAT_SUCCESS);
  EXPECT_EQ(list[0], obj_);
  EXPECT_EQ(list[1], IAL_NO_IMAGER);
  EXPECT_EQ(list[2], IAL_NO_IMAGER);
  IAL_IMAGER_OBJ untouched = IAL_NO_IMAGER;
  EXPECT_EQ(IAL_GetImagerList(&untouched, 0), ICL_STAT_SUCCESS);
  EXPECT_EQ(untouched, IAL_NO_IMAGER);
}

TEST_F(ImagerTest, VideoSessionDeliversFramesInSequence) {
  hostsub::CameraDriverSim& sim = devices_.camera;
  Frames frames;
  IAL_CALLBACKS cbs = frames.Callbacks();
  ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
  EXPECT_EQ(sim.Count(hostsub::kCamAlloc), 1u);
  EXPECT_FALSE(sim.Acquiring());  // a fresh connection is not acquiring
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
  EXPECT_EQ(sim.Submitted(), (std::vector<uint32_t>{0, 1, 2, 3}));
  Deliver(sim, 3, frames);
  Deliver(sim, 3, frames);  // released buffers went back into the ring
  std::lock_guard<std::mutex> g(frames.mu);
  ASSERT_EQ(frames.got.size(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    const IAL_IMAGE_DESC& d = frames.got[i];
    EXPECT_EQ(d.udwFrameSeqNum, i + 1);
    EXPECT_EQ(frames.firstWord[i], i + 1);  // the driver's fill number: the right buffer
    EXPECT_EQ(d.ICLImage.pFrame, sim.Buffer(d.FrameID));
    EXPECT_EQ(d.ICLImage.udwMaxLength, 256u);
    EXPECT_EQ(d.ICLImage.udwActLength, 0u);
  }
}

TEST_F(ImagerTest, KeptFrameLeavesTheRingUntilReleased) {
  hostsub::CameraDriverSim& sim = devices_.camera;
  Frames frames;
  frames.answer = ICL_STAT_SUCCESS;
  IAL_CALLBACKS cbs = frames.Callbacks();
  ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
  Deliver(sim, 1, frames);
  Settle();
  IAL_IMAGE_DESC kept = frames.got[0];
  EXPECT_EQ(sim.Submitted(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(IAL_ReleaseFrameBuffer(obj_, &kept), ICL_STAT_SUCCESS);
  EXPECT_EQ(sim.Submitted(), (std::vector<uint32_t>{1, 2, 3, 0}));
  IAL_IMAGE_DESC bogus = kept;
  bogus.FrameID = 4;
  EXPECT_EQ(IAL_ReleaseFrameBuffer(obj_, &bogus), ICL_STAT_FAILED);
}

// Only a buffer the service holds goes back to the driver: a release of a
// buffer the driver already has would queue it twice, and the driver would
// fill it again while the service reads the frame in it (and hand it out
// twice). Such a release fails without a driver request.
TEST_F(ImagerTest, ReleasingABufferTheDriverHoldsIsRefused) {
  hostsub::CameraDriverSim& sim = devices_.camera;
  struct Case {
    const char* what;
    bool releasedBefore;  // the kept frame was released once already
    bool restart;         // session stopped and started again in between
    uint32_t releaseID;   // FrameID of the descriptor released
  };
  const Case cases[] = {
      {"released twice", true, false, 0},
      {"never handed out", false, false, 2},
      {"kept over a restart that resubmitted it", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frames frames;
    frames.answer = ICL_STAT_SUCCESS;
    IAL_CALLBACKS cbs = frames.Callbacks();
    ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
    ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
    Deliver(sim, 1, frames);
    Settle();
    IAL_IMAGE_DESC desc = frames.got[0];
    if (c.releasedBefore) {
      ASSERT_EQ(IAL_ReleaseFrameBuffer(obj_, &desc), ICL_STAT_SUCCESS);
    }
    if (c.restart) {
      ASSERT_EQ(IAL_StopSession(obj_), ICL_STAT_SUCCESS);
      ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
    }
    const std::vector<uint32_t> queued = sim.Submitted();
    const uint32_t submits = sim.Count(hostsub::kCamSubmit);
    desc.FrameID = c.releaseID;
    EXPECT_EQ(IAL_ReleaseFrameBuffer(obj_, &desc), ICL_STAT_FAILED);
    EXPECT_EQ(sim.Count(hostsub::kCamSubmit), submits);
    EXPECT_EQ(sim.Submitted(), queued);
    // The ring goes on: every queued buffer comes back once.
    Deliver(sim, static_cast<int>(queued.size()), frames);
    IAL_Disconnect(obj_);
  }
}

TEST_F(ImagerTest, SnapshotGivesExactlyOneFrame) {
  hostsub::CameraDriverSim& sim = devices_.camera;
  Frames frames;
  frames.answer = ICL_STAT_SUCCESS;
  IAL_CALLBACKS cbs = frames.Callbacks();
  ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_SNAPSHOT), ICL_STAT_SUCCESS);
  ASSERT_EQ(sim.Fill(2), 2);
  ASSERT_EQ(IAL_FrameReady(), ICL_STAT_SUCCESS);
  ASSERT_TRUE(frames.WaitCount(1));
  Settle();
  EXPECT_EQ(frames.Count(), 1u);
  EXPECT_EQ(sim.Count(hostsub::kCamGetBuffer), 1u);
  EXPECT_FALSE(sim.Acquiring());
  // Outside the session the kept frame cannot go back; the next session
  // submits every buffer again.
  IAL_IMAGE_DESC kept = frames.got[0];
  EXPECT_EQ(IAL_ReleaseFrameBuffer(obj_, &kept), ICL_STAT_FAILED);
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
  EXPECT_EQ(sim.Submitted(), (std::vector<uint32_t>{0, 1, 2, 3}));
  Deliver(sim, 1, frames);
  EXPECT_EQ(frames.got[1].udwFrameSeqNum, 2u);
}

TEST_F(ImagerTest, BadModeIsRefusedWithoutBlockingLaterSessions) {
  Frames frames;
  IAL_CALLBACKS cbs = frames.Callbacks();
  ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
  const uint32_t setModes = devices_.camera.Count(hostsub::kCamSetMode);
  for (int mode : {0, 3, 7, -1}) {
    EXPECT_EQ(IAL_StartSession(obj_, static_cast<IAL_MODE>(mode)), ICL_STAT_FAILED) << mode;
  }
  EXPECT_EQ(devices_.camera.Count(hostsub::kCamSetMode), setModes);
  EXPECT_EQ(IAL_StartSession(obj_, IAL_MODE_SNAPSHOT), ICL_STAT_SUCCESS);
  // A second start while in session fails without any driver request.
  const size_t requests = devices_.camera.Codes().size();
  EXPECT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_FAILED);
  EXPECT_EQ(devices_.camera.Codes().size(), requests);
}

TEST_F(ImagerTest, DriverFailuresDuringConnectAndStart) {
  struct Case {
    uint32_t code;
    const char* what;
    bool connects;
  };
  const Case cases[] = {
      {hostsub::kCamAlloc, "allocation", false},
      {hostsub::kCamSetMode, "mode", true},
      {hostsub::kCamSubmit, "submit", true},
      {hostsub::kCamStart, "start", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hostsub::CameraDriverSim sim(4, 64);
    UseCamera(&sim);
    sim.FailNext(c.code, 5);
    Frames frames;
    IAL_CALLBACKS cbs = frames.Callbacks();
    EXPECT_EQ(IAL_Connect(obj_, &cbs), c.connects ? ICL_STAT_SUCCESS : ICL_STAT_FAILED);
    if (c.connects) {
      EXPECT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_FAILED);
      EXPECT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);  // the next one works
      Deliver(sim, 1, frames);
      EXPECT_EQ(frames.got[0].udwFrameSeqNum, 1u);
    } else {
      EXPECT_EQ(IAL_FrameReady(), ICL_STAT_FAILED);  // not connected
    }
    IAL_Disconnect(obj_);
    UseCamera(&devices_.camera);
  }
}

TEST_F(ImagerTest, DriverOfferingMoreThanEightBuffersIsRefused) {
  hostsub::CameraDriverSim nine(9, 64);
  UseCamera(&nine);
  Frames frames;
  IAL_CALLBACKS cbs = frames.Callbacks();
  EXPECT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_FAILED);
  EXPECT_EQ(IAL_FrameReady(), ICL_STAT_FAILED);
  EXPECT_EQ(nine.Count(hostsub::kCamSubmit), 0u);

  hostsub::CameraDriverSim eight(8, 64);
  UseCamera(&eight);
  ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
  EXPECT_EQ(eight.Submitted().size(), 8u);
  Deliver(eight, 8, frames);
  // A buffer index the driver never offered is refused.
  const uint32_t gets = eight.Count(hostsub::kCamGetBuffer);
  eight.HandOut(8);
  ASSERT_EQ(IAL_FrameReady(), ICL_STAT_SUCCESS);
  ASSERT_TRUE(eight.WaitForCount(hostsub::kCamGetBuffer, gets + 1, milliseconds(5000)));
  Settle();
  EXPECT_EQ(frames.Count(), 8u);
  IAL_Disconnect(obj_);
  UseCamera(&devices_.camera);
}

TEST_F(ImagerTest, ReconnectTakesNewCallbacksAndStopsAcquisition) {
  Frames first;
  Frames second;
  IAL_CALLBACKS a = first.Callbacks();
  IAL_CALLBACKS b = second.Callbacks();
  ASSERT_EQ(IAL_Connect(obj_, &a), ICL_STAT_SUCCESS);
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
  ASSERT_EQ(IAL_Connect(obj_, &b), ICL_STAT_SUCCESS);
  EXPECT_EQ(devices_.camera.Count(hostsub::kCamAlloc), 1u);
  EXPECT_FALSE(devices_.camera.Acquiring());
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
  Deliver(devices_.camera, 1, second);
  EXPECT_EQ(first.Count(), 0u);
}

TEST_F(ImagerTest, CameraNodeWhenNoHookIsInstalled) {
  IAL_SetCamIOCtl(nullptr, nullptr);
  Frames frames;
  IAL_CALLBACKS cbs = frames.Callbacks();
  ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
  EXPECT_EQ(devices_.camera.OpenCount(), 1);
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
  Deliver(devices_.camera, 2, frames);
  IAL_Disconnect(obj_);
  // Neither node nor hook: connection fails and leaves nothing behind.
  devices_.camera.SetPath("/dev/video9");
  EXPECT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_FAILED);
  EXPECT_EQ(IAL_FrameReady(), ICL_STAT_FAILED);
}

TEST_F(ImagerTest, CameraNodeFromTheConfigurationMustBeACameraNode) {
  struct Case {
    const char* configured;
    const char* used;
  };
  const Case cases[] = {{"/dev/video12", "/dev/video12"},
                        {"/data/local/tmp/fake", "/dev/video0"},
                        {"/dev/video0/../sda", "/dev/video0"},
                        {"/dev/videox", "/dev/video0"}};
  for (const Case& c : cases) {
    root_.Write("/system/etc/icl.conf", std::string("CamDevName = \"") + c.configured + "\"\n");
    imagertest::ReloadConfig();
    Device()->ReadCameraConfig();
    EXPECT_STREQ(Device()->CameraNode(), c.used) << c.configured;
  }
}

TEST_F(ImagerTest, EmptyGetBufferIsQuietOtherDriverFailuresAreLogged) {
  imagertest::LogLines log;
  Frames frames;
  IAL_CALLBACKS cbs = frames.Callbacks();
  ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
  ASSERT_EQ(IAL_FrameReady(), ICL_STAT_SUCCESS);  // nothing filled: status 21
  ASSERT_TRUE(devices_.camera.WaitForCount(hostsub::kCamGetBuffer, 1, milliseconds(5000)));
  Settle();
  EXPECT_FALSE(log.Has("ctl=3 FAILED")) << log.Text();
  devices_.camera.FailNext(hostsub::kCamGetBuffer, 5);
  ASSERT_EQ(IAL_FrameReady(), ICL_STAT_SUCCESS);
  ASSERT_TRUE(devices_.camera.WaitForCount(hostsub::kCamGetBuffer, 2, milliseconds(5000)));
  Settle();
  EXPECT_TRUE(log.Has("<SX7100:ctl_CAM ctl=3 FAILED io.dwRet=5, errno=")) << log.Text();
}

TEST_F(ImagerTest, DisconnectRightAfterFramesDoesNotWaitOutTheThread) {
  Frames frames;
  IAL_CALLBACKS cbs = frames.Callbacks();
  for (int round = 0; round < 10; ++round) {
    hostsub::CameraDriverSim sim(4, 64);
    UseCamera(&sim);
    ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
    ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
    sim.Fill(4);
    IAL_FrameReady();
    const auto start = std::chrono::steady_clock::now();
    IAL_Disconnect(obj_);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000)) << round;
    EXPECT_FALSE(sim.Acquiring());
    UseCamera(&devices_.camera);
  }
}

// A frame signal that wakes the connection thread while Disconnect holds the
// device lock: the thread then needs the lock to finish, so Disconnect must
// not keep it while it waits for the thread.
TEST_F(ImagerTest, DisconnectLetsAWokenThreadFinish) {
  Frames frames;
  IAL_CALLBACKS cbs = frames.Callbacks();
  ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
  auto* event = static_cast<imager::waitObj_s*>(Device()->FrameEvent());
  auto consumed = [event] {
    pthread_mutex_lock(&event->event.mutex);
    const bool done = event->event.triggered == 0;
    pthread_mutex_unlock(&event->event.mutex);
    return done;
  };
  bool armed = true;
  // Runs inside Disconnect's stop request, with the device lock held and the
  // device still connected.
  devices_.camera.OnRequest(hostsub::kCamStop, [&] {
    if (!armed) return;
    armed = false;
    ASSERT_EQ(IAL_FrameReady(), ICL_STAT_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    while (!consumed() && std::chrono::steady_clock::now() - start < milliseconds(2000)) std::this_thread::yield();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IAL_Disconnect(obj_), ICL_STAT_SUCCESS);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000));
  EXPECT_FALSE(armed);
  devices_.camera.OnRequest(hostsub::kCamStop, nullptr);
}

// The scanner service's calls nest inside its frame callback, Disconnect
// among them. Made there, on the connection thread, it waited the whole
// 2500 ms for that thread to end (the thread waiting on itself) and then left
// the frame event behind for good; a Connect made next in the same callback
// ran beside the old thread. The thread now leaves after the callback and
// takes its event with it.
struct DisconnectInCallback {
  bool reconnect = false;
  Frames* next = nullptr;  // callbacks of the connection made inside
  std::atomic<int> calls{0};
  std::atomic<long long> disconnectMs{-1};
  std::atomic<int> results{0};

  static ICL_STAT Callback(IAL_IMAGER_OBJ obj, IAL_CALLBACK_ARG arg, IAL_IMAGE_DESC*) {
    auto* self = static_cast<DisconnectInCallback*>(arg);
    if (self->calls.fetch_add(1) != 0) return ICL_STAT_FAILED;
    const auto start = std::chrono::steady_clock::now();
    int failed = IAL_Disconnect(obj) != ICL_STAT_SUCCESS ? 1 : 0;
    self->disconnectMs = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (self->reconnect) {
      IAL_CALLBACKS cb = self->next->Callbacks();
      failed += IAL_Connect(obj, &cb) != ICL_STAT_SUCCESS ? 1 : 0;
      failed += IAL_StartSession(obj, IAL_MODE_VIDEO) != ICL_STAT_SUCCESS ? 1 : 0;
    }
    self->results = failed;
    return ICL_STAT_FAILED;
  }
};

TEST_F(ImagerTest, DisconnectFromInsideTheFrameCallback) {
  for (bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "disconnect and connect again" : "disconnect");
    imagertest::LogLines log;
    Frames next;
    DisconnectInCallback inside;
    inside.reconnect = reconnect;
    inside.next = &next;
    IAL_CALLBACKS cbs{&inside, nullptr, &DisconnectInCallback::Callback};
    ASSERT_EQ(IAL_Connect(obj_, &cbs), ICL_STAT_SUCCESS);
    ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
    ASSERT_EQ(devices_.camera.Fill(2), 2);
    ASSERT_EQ(IAL_FrameReady(), ICL_STAT_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    while (inside.disconnectMs.load() < 0 && std::chrono::steady_clock::now() - start < milliseconds(5000)) {
      std::this_thread::yield();
    }
    Settle();
    EXPECT_EQ(inside.calls.load(), 1);
    EXPECT_EQ(inside.results.load(), 0);
    EXPECT_GE(inside.disconnectMs.load(), 0);
    EXPECT_LT(inside.disconnectMs.load(), 2000);
    EXPECT_FALSE(log.Has("thread did not end")) << log.Text();
    if (reconnect) {
      // The connection made inside delivers, once per frame.
      Deliver(devices_.camera, 1, next);
      Settle();
      EXPECT_EQ(next.Count(), 1u);
    }
    IAL_Disconnect(obj_);
    EXPECT_FALSE(log.Has("thread did not end")) << log.Text();
  }
}

TEST_F(ImagerTest, DisconnectWithoutConnectSucceeds) {
  EXPECT_EQ(IAL_Disconnect(obj_), ICL_STAT_SUCCESS);
  EXPECT_EQ(devices_.camera.Count(hostsub::kCamStop), 1u);
  EXPECT_EQ(IAL_Disconnect(nullptr), ICL_STAT_SUCCESS);
}

TEST_F(ImagerTest, SessionsNeedAConnection) {
  // Never connected, then connected and disconnected twice: a session start
  // fails without a driver request, as do frame calls.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      Frames frames;
      IAL_CALLBACKS cb = frames.Callbacks();
      ASSERT_EQ(IAL_Connect(obj_, &cb), ICL_STAT_SUCCESS);
      ASSERT_EQ(IAL_Disconnect(obj_), ICL_STAT_SUCCESS);
      ASSERT_EQ(IAL_Disconnect(obj_), ICL_STAT_SUCCESS);
    }
    const uint32_t starts = devices_.camera.Count(hostsub::kCamStart);
    const uint32_t submits = devices_.camera.Count(hostsub::kCamSubmit);
    EXPECT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_FAILED);
    EXPECT_EQ(devices_.camera.Count(hostsub::kCamStart), starts);
    EXPECT_EQ(devices_.camera.Count(hostsub::kCamSubmit), submits);
    EXPECT_EQ(IAL_FrameReady(), ICL_STAT_FAILED);
    IAL_IMAGE_DESC desc{};
    EXPECT_EQ(IAL_ReleaseFrameBuffer(obj_, &desc), ICL_STAT_FAILED);
  }
  // A connection after all that works as the first one.
  Frames frames;
  IAL_CALLBACKS cb = frames.Callbacks();
  ASSERT_EQ(IAL_Connect(obj_, &cb), ICL_STAT_SUCCESS);
  ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
  Deliver(devices_.camera, 1, frames);
  EXPECT_EQ(frames.firstWord.at(0), 1u);
}

// A driver whose buffer answer edits the simulator's: one address missing,
// buffers of no size, or an answer that stops after the two counts.
struct EditedAlloc {
  hostsub::CameraDriverSim* sim;
  std::function<void(imager::DrvBufferInfo_t&)> edit;
  static int Hook(void* self, uint32_t code, void* record) {
    auto* e = static_cast<EditedAlloc*>(self);
    if (code != hostsub::kCamAlloc) return hostsub::CameraDriverSim::Hook(e->sim, code, record);
    auto* r = static_cast<hostsub::CamRequest*>(record);
    imager::DrvBufferInfo_t answer{};
    hostsub::CamRequest mine = *r;
    mine.out = &answer;
    mine.outMax = sizeof(answer);
    const int ret = hostsub::CameraDriverSim::Hook(e->sim, code, &mine);
    e->edit(answer);
    // A short answer writes only the two counts into the caller's record.
    const bool short_answer = answer.ppBuffers[7] == reinterpret_cast<uint8_t*>(1);
    std::memcpy(r->out, &answer, short_answer ? 8 : sizeof(answer));
    r->status = mine.status;
    r->bytesReturned = short_answer ? 8 : mine.bytesReturned;
    return ret;
  }
};

TEST_F(ImagerTest, ConnectRefusesBuffersWithoutAddressOrSize) {
  // An earlier connection leaves its buffer addresses behind in the device.
  {
    Frames frames;
    IAL_CALLBACKS cb = frames.Callbacks();
    ASSERT_EQ(IAL_Connect(obj_, &cb), ICL_STAT_SUCCESS);
    ASSERT_EQ(IAL_Disconnect(obj_), ICL_STAT_SUCCESS);
  }
  struct Case {
    const char* name;
    std::function<void(imager::DrvBufferInfo_t&)> edit;
  } const cases[] = {
      {"one address missing", [](imager::DrvBufferInfo_t& b) { b.ppBuffers[2] = nullptr; }},
      {"buffers of no size", [](imager::DrvBufferInfo_t& b) { b.nBufferSize = 0; }},
      {"answer of the two counts only", [](imager::DrvBufferInfo_t& b) { b.ppBuffers[7] = reinterpret_cast<uint8_t*>(1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hostsub::CameraDriverSim other(4, 256);
    EditedAlloc driver{&other, c.edit};
    IAL_SetCamIOCtl(&EditedAlloc::Hook, &driver);
    Frames frames;
    IAL_CALLBACKS cb = frames.Callbacks();
    imagertest::LogLines log;
    EXPECT_EQ(IAL_Connect(obj_, &cb), ICL_STAT_FAILED);
    EXPECT_TRUE(log.Has("driver buffers unusable")) << log.Text();
    EXPECT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_FAILED);
    EXPECT_EQ(other.Count(hostsub::kCamStart), 0u);
    IAL_Disconnect(obj_);
    IAL_SetCamIOCtl(&hostsub::CameraDriverSim::Hook, &devices_.camera);
  }
  // Buffers of no count and no size are no fault of their own.
  hostsub::CameraDriverSim none(0, 0);
  UseCamera(&none);
  Frames frames;
  IAL_CALLBACKS cb = frames.Callbacks();
  EXPECT_EQ(IAL_Connect(obj_, &cb), ICL_STAT_SUCCESS);
  IAL_Disconnect(obj_);
  UseCamera(&devices_.camera);
}

// A driver that claims buffer 0 filled on every request, at once.
struct EndlessDriver {
  hostsub::CameraDriverSim* sim;
  std::atomic<int> gets{0};
  static int Hook(void* self, uint32_t code, void* record) {
    auto* d = static_cast<EndlessDriver*>(self);
    if (code != hostsub::kCamGetBuffer) return hostsub::CameraDriverSim::Hook(d->sim, code, record);
    ++d->gets;
    auto* r = static_cast<hostsub::CamRequest*>(record);
    const uint32_t zero = 0;
    std::memcpy(r->out, &zero, 4);
    r->bytesReturned = 4;
    return 0;
  }
};

TEST_F(ImagerTest, ADriverThatNeverRunsOutOfFramesDoesNotHoldTheThread) {
  // The service keeps its frames (first round) or gives them back at once
  // (second): buffer 0 is handed out once while kept, and one wake hands out
  // no more frames than the driver has buffers.
  for (const ICL_STAT answer : {ICL_STAT_SUCCESS, ICL_STAT_FAILED}) {
    SCOPED_TRACE(static_cast<int>(answer));
    EndlessDriver driver{&devices_.camera};
    IAL_SetCamIOCtl(&EndlessDriver::Hook, &driver);
    Frames frames;
    frames.answer = answer;
    IAL_CALLBACKS cb = frames.Callbacks();
    ASSERT_EQ(IAL_Connect(obj_, &cb), ICL_STAT_SUCCESS);
    ASSERT_EQ(IAL_StartSession(obj_, IAL_MODE_VIDEO), ICL_STAT_SUCCESS);
    ASSERT_EQ(IAL_FrameReady(), ICL_STAT_SUCCESS);
    ASSERT_TRUE(frames.WaitCount(1));
    Settle();
    EXPECT_LE(frames.Count(), answer == ICL_STAT_SUCCESS ? 1u : 4u);
    EXPECT_LE(driver.gets.load(), 5);
    IAL_Disconnect(obj_);
    IAL_SetCamIOCtl(&hostsub::CameraDriverSim::Hook, &devices_.camera);
  }
}

// The command channel.
class CommandTest : public ImagerTest {
 protected:
  void SetUp() override {
    ImagerTest::SetUp();
    IAL_DiscoverImagers();
    ASSERT_NE(pI2CObj, nullptr);
  }
  ICL_STAT Command(std::vector<uint8_t> cmd, uint32_t* len, uint32_t limitMs = 5, bool wanted = true) {
    response_.assign(16, 0);
    return IAL_CommandDevice(obj_, cmd.empty() ? nullptr : cmd.data(), static_cast<uint32_t>(cmd.size()),
                             response_.data(), len, limitMs, wanted);
  }
  hostsub::ImagerI2cSim& imager() { return devices_.imager; }
  std::vector<uint8_t> response_;
};

TEST_F(CommandTest, EchoedResponse) {
  imager().SetPayload({0x10, 0x20});
  uint32_t len = 5;
  ASSERT_EQ(Command({0xA5, 0x01, 0x02}, &len), ICL_STAT_SUCCESS);
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(imager().Writes(), 1);
  EXPECT_EQ(imager().Reads(), 1);
  EXPECT_EQ(std::vector<uint8_t>(response_.begin(), response_.begin() + 5),
            (std::vector<uint8_t>{0xA5, 0x10, 0x20, 0x10, 0x20}));
  const auto transfers = imager().Transfers();
  EXPECT_EQ(transfers[0].addr, 0x5C);
  EXPECT_EQ(transfers[0].data, (std::vector<uint8_t>{0xA5, 0x01, 0x02}));
  EXPECT_EQ(devices_.pauses.load(), 0u);
}

TEST_F(CommandTest, RetriesReadsUntilTheEchoOrTheLimit) {
  struct Case {
    const char* what;
    int lies;
    int silent;
    ICL_STAT result;
    int reads;
  };
  // Reads at 0, 0, 0.5, 1.0 ... 5.0 ms of the fake clock for a 5 ms limit.
  const Case cases[] = {
      {"two wrong echoes, then right", 2, 0, ICL_STAT_SUCCESS, 3},
      {"always wrong", -1, 0, ICL_STAT_FAILED, 12},
      {"buffer left untouched", 0, -1, ICL_STAT_FAILED, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hostsub::ImagerI2cSim fresh;
    devices_.imager.LieReads(c.lies);
    devices_.imager.SilentReads(c.silent);
    const int readsBefore = imager().Reads();
    devices_.nowUs = 0;
    devices_.pauses = 0;
    uint32_t len = 5;
    EXPECT_EQ(Command({0x3C}, &len), c.result);
    EXPECT_EQ(imager().Reads() - readsBefore, c.reads);
    EXPECT_EQ(len, c.result == ICL_STAT_SUCCESS ? 5u : 5u);  // failure keeps the input value
    EXPECT_EQ(devices_.pauses.load(), static_cast<unsigned>(c.reads - 1));
    devices_.imager.LieReads(0);
    devices_.imager.SilentReads(0);
  }
}

TEST_F(CommandTest, ResponseLengthForms) {
  uint32_t len = static_cast<uint32_t>(-5);
  imager().LieReads(1);
  ASSERT_EQ(Command({0x42}, &len), ICL_STAT_SUCCESS);  // no echo check
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(imager().Reads(), 1);

  len = 0;
  ASSERT_EQ(Command({0x42}, &len), ICL_STAT_SUCCESS);  // write only
  EXPECT_EQ(imager().Reads(), 1);
  EXPECT_EQ(IAL_CommandDevice(obj_, response_.data(), 1, nullptr, &len, 5, true), ICL_STAT_SUCCESS);
  EXPECT_EQ(imager().Reads(), 1);

  len = 5;
  ASSERT_EQ(Command({0x42}, &len, 5, false), ICL_STAT_SUCCESS);  // no response wanted
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(imager().Reads(), 1);
  EXPECT_EQ(imager().Writes(), 4);

  // -9 and -19 switch the address without touching the bus.
  len = static_cast<uint32_t>(-9);
  ASSERT_EQ(Command({0x42}, &len), ICL_STAT_SUCCESS);
  EXPECT_EQ(imager().Writes(), 4);
  len = 0;
  EXPECT_EQ(Command({0x42}, &len), ICL_STAT_FAILED);  // nobody answers at 0x6E
  EXPECT_EQ(imager().Transfers().back().addr, 0x6E);
  len = static_cast<uint32_t>(-19);
  ASSERT_EQ(Command({0x42}, &len), ICL_STAT_SUCCESS);
  len = 0;
  EXPECT_EQ(Command({0x42}, &len), ICL_STAT_SUCCESS);
  EXPECT_EQ(imager().Transfers().back().addr, 0x5C);
}

TEST_F(CommandTest, FailedWritesRetryOnlyWithTheEchoCheck) {
  uint32_t len = 0;
  imager().FailWrites(1);
  EXPECT_EQ(Command({0x01}, &len), ICL_STAT_FAILED);
  EXPECT_EQ(imager().Writes(), 1);

  len = 4;
  imager().FailWrites(2);
  EXPECT_EQ(Command({0x01}, &len), ICL_STAT_SUCCESS);
  EXPECT_EQ(imager().Writes(), 4);
  EXPECT_EQ(imager().Reads(), 1);

  // A limit of 0 makes one attempt per phase.
  len = 4;
  imager().FailWrites(1);
  EXPECT_EQ(Command({0x01}, &len, 0), ICL_STAT_FAILED);
  EXPECT_EQ(imager().Writes(), 5);
  len = 4;
  imager().LieReads(1);
  EXPECT_EQ(Command({0x01}, &len, 0), ICL_STAT_FAILED);
  EXPECT_EQ(imager().Reads(), 2);
}

// The retries end at the first check after the limit, also when the clock
// moves in large steps (the terminal suspended while the bus hung) and the
// limit is the largest one: counted in 32 bits, the time elapsed stepped over
// it and wrapped, and the retries went on for good. The imager gives in after
// 3000 attempts, so that a run that misses the limit still ends.
TEST_F(CommandTest, RetriesEndAfterTheLargestLimitWhenTheClockJumps) {
  imager::ImagerOps ops = ops_;
  ops.ioctl = [this](int fd, unsigned long request, void* arg) {
    devices_.nowUs += 3600000000ull;  // an hour per transfer
    return ops_.ioctl(fd, request, arg);
  };
  imager::SetImagerOps(&ops);
  struct Case {
    const char* what;
    bool failWrites;
  };
  const Case cases[] = {{"unanswered reads", false}, {"failed writes", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.failWrites) {
      imager().FailWrites(3000);
    } else {
      imager().LieReads(3000);
    }
    const int before = c.failWrites ? imager().Writes() : imager().Reads();
    uint32_t len = 4;
    EXPECT_EQ(Command({0x2A}, &len, UINT32_MAX), ICL_STAT_FAILED);
    const int attempts = (c.failWrites ? imager().Writes() : imager().Reads()) - before;
    // 2^32 - 1 ms are 1193.05 hours: the 1194th attempt is the last.
    EXPECT_EQ(attempts, 1194);
    imager().FailWrites(0);
    imager().LieReads(0);
  }
  imager::SetImagerOps(&ops_);
}

// A clock that does not move (a stalled tick source) cannot keep the retries
// going: the pauses fit two attempts in a millisecond, and the attempts end at
// that count for the limit (with one tick of margin) even though no time
// seems to pass. Before, they ran until the imager answered.
TEST_F(CommandTest, RetriesEndAtTheirCountWhenTheClockStands) {
  imager::ImagerOps ops = ops_;
  ops.tick_ms = [] { return 7u; };
  ops.sleep_us = [](unsigned) {};
  imager::SetImagerOps(&ops);
  struct Case {
    uint32_t limitMs;
    int attempts;
  };
  const Case cases[] = {{0, 1}, {5, 14}, {40, 84}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limitMs);
    imager().LieReads(500);  // answers right after 500 wrong echoes
    const int before = imager().Reads();
    uint32_t len = 4;
    EXPECT_EQ(Command({0x2A}, &len, c.limitMs), ICL_STAT_FAILED);
    EXPECT_EQ(imager().Reads() - before, c.attempts);
    imager().LieReads(0);
  }
  imager::SetImagerOps(&ops_);
}

// A command under way on one thread while the control thread disconnects: the
// transport was deleted under the command, which went on using it (a use after
// free). The disconnection now ends the command at its next retry, waits for
// it to leave the transport and only then deletes it; the command fails, also
// with the largest time limit. Each case lets the disconnection run while the
// command pauses between two attempts: the pause lasts until the transport's
// node is closed, or 100 ms.
TEST_F(CommandTest, DisconnectEndsACommandUnderWayOnAnotherThread) {
  struct Case {
    const char* what;
    bool failWrites;  // the command phase retries (echo check on), else the response phase
    IAL_IMAGER_OBJ (*handle)(IAL_IMAGER_OBJ);
  };
  const Case cases[] = {
      {"unanswered reads, interface only", false,
       [](IAL_IMAGER_OBJ) -> IAL_IMAGER_OBJ { return nullptr; }},
      {"refused writes, connected device", true, [](IAL_IMAGER_OBJ obj) { return obj; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex m;
    std::condition_variable cv;
    bool pausing = false, closed = false;
    imager::ImagerOps ops = ops_;
    ops.sleep_us = [&](unsigned) {
      std::unique_lock<std::mutex> lock(m);
      pausing = true;
      cv.notify_all();
      cv.wait_for(lock, milliseconds(100), [&] { return closed; });
    };
    ops.close = [&](int fd) {
      const int r = ops_.close(fd);
      if (devices_.imager.OwnsFd(fd)) {
        std::lock_guard<std::mutex> lock(m);
        closed = true;
        cv.notify_all();
      }
      return r;
    };
    imager::SetImagerOps(&ops);
    IAL_DiscoverImagers();
    IAL_CALLBACKS cb{nullptr, nullptr, nullptr};
    if (c.handle(obj_) != nullptr) {
      ASSERT_EQ(IAL_Connect(obj_, &cb), ICL_STAT_SUCCESS);
    }
    if (c.failWrites) {
      imager().FailWrites(-1);
    } else {
      imager().FailReads(-1);
    }
    const int writes = imager().Writes(), reads = imager().Reads();
    ICL_STAT result = ICL_STAT_SUCCESS;
    uint32_t len = 4;
    std::vector<uint8_t> cmd = {0x31}, response(8, 0);
    std::thread command([&] {
      result = IAL_CommandDevice(obj_, cmd.data(), 1, response.data(), &len, UINT32_MAX, true);
    });
    {
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return pausing; }));
    }
    EXPECT_EQ(IAL_Disconnect(c.handle(obj_)), ICL_STAT_SUCCESS);
    EXPECT_FALSE(imager().IsOpen());
    command.join();
    EXPECT_EQ(result, ICL_STAT_FAILED);
    EXPECT_EQ(len, 4u);
    // The attempt before the pause and the one after it, no more.
    EXPECT_EQ(imager().Writes() - writes, c.failWrites ? 2 : 1);
    EXPECT_EQ(imager().Reads() - reads, c.failWrites ? 0 : 2);
    EXPECT_EQ(pI2CObj, nullptr);
    imager().FailWrites(0);
    imager().FailReads(0);
    imager::SetImagerOps(&ops_);
  }
  // A new interface serves commands again.
  IAL_DiscoverImagers();
  uint32_t len = 2;
  EXPECT_EQ(Command({0x31}, &len), ICL_STAT_SUCCESS);
}

TEST_F(CommandTest, OnlyFiveFailuresInARowAreLogged) {
  imagertest::LogLines log;
  imager().FailReads(-1);
  uint32_t len = static_cast<uint32_t>(-2);
  EXPECT_EQ(Command({0x07}, &len, 3), ICL_STAT_FAILED);
  EXPECT_GT(imager().Reads(), 5);
  size_t count = 0;
  const std::string text = log.Text();
  for (size_t at = text.find("I2cLinux::Read: FAILED len=2"); at != std::string::npos;
       at = text.find("I2cLinux::Read: FAILED len=2", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 5u);
  EXPECT_TRUE(log.Has("SX7100 Err: Failed to receive response."));
  // One success re-arms the log.
  imager().FailReads(0);
  EXPECT_EQ(Command({0x07}, &len, 3), ICL_STAT_SUCCESS);
  imager().FailReads(1);
  log.Clear();
  len = static_cast<uint32_t>(-2);
  EXPECT_EQ(Command({0x07}, &len, 0), ICL_STAT_FAILED);
  EXPECT_TRUE(log.Has("I2cLinux::Read: FAILED len=2"));
}

// A configured address that is no 7-bit address reaches no device: cut to
// its low 7 bits it named another one (0x1DC the imager at 0x5C, 0xB8, the
// imager's 8-bit form, a device at 0x38), which got the commands. Every
// transfer fails instead, without a request on the bus.
TEST_F(CommandTest, AnAddressBeyondSevenBitsReachesNoDevice) {
  const char* configs[] = {"I2CAddress = 0x1DC\n", "I2CAddress = 0xB8\n", "I2CAddress = -1\n"};
  for (const char* config : configs) {
    SCOPED_TRACE(config);
    IAL_Disconnect(nullptr);
    root_.Write("/system/etc/icl.conf", config);
    imagertest::ReloadConfig();
    IAL_DiscoverImagers();
    ASSERT_NE(pI2CObj, nullptr);
    const size_t transfers = imager().Transfers().size();
    uint32_t len = 2;
    EXPECT_EQ(Command({0x5A}, &len, 0), ICL_STAT_FAILED);
    len = static_cast<uint32_t>(-2);
    EXPECT_EQ(IAL_CommandDevice(obj_, nullptr, 0, response_.data(), &len, 0, true), ICL_STAT_FAILED);
    EXPECT_EQ(imager().Transfers().size(), transfers);
    // The address switches still lead to the imager's own addresses.
    len = static_cast<uint32_t>(-19);
    ASSERT_EQ(Command({0x5A}, &len), ICL_STAT_SUCCESS);
    len = 2;
    EXPECT_EQ(Command({0x5A}, &len), ICL_STAT_SUCCESS);
    EXPECT_EQ(imager().Transfers().back().addr, 0x5C);
  }
}

TEST_F(CommandTest, InterfaceLifetimeNodesAndAddress) {
  EXPECT_EQ(imager().Opened(), (std::vector<std::string>{"/dev/icl_control"}));
  IAL_Disconnect(nullptr);  // deletes the interface, closing its node
  EXPECT_EQ(pI2CObj, nullptr);
  EXPECT_FALSE(imager().IsOpen());
  uint32_t len = 0;
  EXPECT_EQ(Command({0x01}, &len), ICL_STAT_FAILED);

  struct Case {
    const char* config;
    std::vector<std::string> nodes;
    const char* opened;
    uint16_t address;
  };
  const Case cases[] = {
      {"I2CDevName = \"/dev/brakka_icl\"\n", {"/dev/brakka_icl", "/dev/icl_control"}, "/dev/brakka_icl", 0x5C},
      {"I2CDevName = \"/dev/i2c-3\"\n", {"/dev/i2c-3", "/dev/icl_control"}, "/dev/icl_control", 0x5C},
      {"I2CDevName = \"/data/evil\"\n", {"/data/evil", "/dev/icl_control"}, "/dev/icl_control", 0x5C},
      {"I2CDevName = \"NULL\"\n", {"/dev/icl_control"}, "/dev/icl_control", 0x5C},
      {"PlatformName = \"Linux\"\n", {"/dev/brakka_icl"}, "/dev/brakka_icl", 0x5C},
      {"I2CAddress = 0x6E   # alternative\nDebugLevel = 50\n", {"/dev/icl_control"}, "/dev/icl_control", 0x6E},
      {"I2CAddress = 0\n", {"/dev/icl_control"}, "/dev/icl_control", 0x5C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    root_.Write("/system/etc/icl.conf", c.config);
    imagertest::ReloadConfig();
    hostsub::ImagerI2cSim sim(c.address);
    sim.SetNodes(c.nodes);
    imager::ImagerOps ops = ops_;
    ops.open = [&sim](const char* p, int f) { return sim.Open(p, f); };
    ops.close = [&sim](int fd) { return sim.Close(fd); };
    ops.ioctl = [&sim](int fd, unsigned long r, void* a) { return sim.Ioctl(fd, r, a); };
    imager::SetImagerOps(&ops);
    IAL_DiscoverImagers();
    EXPECT_EQ(sim.Opened(), (std::vector<std::string>{c.opened}));
    len = 2;
    EXPECT_EQ(Command({0x55}, &len), ICL_STAT_SUCCESS);
    IAL_Disconnect(nullptr);
    EXPECT_FALSE(sim.IsOpen());
    imager::SetImagerOps(&ops_);
  }
  // No node at all: the interface exists, every transfer fails.
  imager().SetNodes({});
  IAL_DiscoverImagers();
  ASSERT_NE(pI2CObj, nullptr);
  len = 0;
  EXPECT_EQ(Command({0x01}, &len), ICL_STAT_FAILED);
  len = static_cast<uint32_t>(-1);
  EXPECT_EQ(IAL_CommandDevice(obj_, nullptr, 0, response_.data(), &len, 0, true), ICL_STAT_FAILED);
}

}  // namespace

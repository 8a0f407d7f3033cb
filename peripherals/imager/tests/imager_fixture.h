// Test harness of libimageraccess: a private file-system root for the fixed
// configuration and log paths, and a device seam that routes the camera node
// to the camera driver substitute and the command node to the imager
// substitute.
#ifndef PERIPHERALS_IMAGER_TESTS_IMAGER_FIXTURE_H
#define PERIPHERALS_IMAGER_TESTS_IMAGER_FIXTURE_H

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

#include <cutils/properties.h>

#include "hostsub/camdrv_sim.h"
#include "hostsub/iclimager_sim.h"
#include "hostsub/log_capture.h"
#include "peripherals/imager/debug/dbg_log.h"
#include "peripherals/imager/port/imager_ops.h"
#include "peripherals/imager/sal/sal.h"

namespace imagertest {

// A directory that stands for "/" of the device's file paths.
class FakeRoot {
 public:
  FakeRoot() {
    char tmpl[] = "/tmp/imagertest.XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const char* d : {"/mnt/sdcard", "/system/etc", "/data", "/vendor/etc"}) {
      std::filesystem::create_directories(dir_ + d);
    }
  }
  ~FakeRoot() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Map(const std::string& path) const { return dir_ + path; }
  void Write(const std::string& path, const std::string& text) const {
    std::ofstream(Map(path), std::ios::binary | std::ios::trunc) << text;
  }
  void Remove(const std::string& path) const {
    std::error_code ec;
    std::filesystem::remove(Map(path), ec);
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(Map(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& path) const { return std::filesystem::exists(Map(path)); }

 private:
  std::string dir_;
};

// The substitutes behind the device seam, and a clock that moves only when
// the library pauses.
struct Devices {
  hostsub::CameraDriverSim camera{4, 256};
  hostsub::ImagerI2cSim imager;
  std::atomic<uint64_t> nowUs{0};
  std::atomic<unsigned> pauses{0};

  imager::ImagerOps Ops(const FakeRoot& root) {
    imager::ImagerOps ops;
    ops.open = [this](const char* path, int flags) {
      const int fd = camera.Open(path, flags);
      return fd >= 0 ? fd : imager.Open(path, flags);
    };
    ops.close = [this](int fd) { return camera.OwnsFd(fd) ? camera.Close(fd) : imager.Close(fd); };
    ops.ioctl = [this](int fd, unsigned long request, void* arg) {
      return camera.OwnsFd(fd) ? camera.Ioctl(fd, request, arg) : imager.Ioctl(fd, request, arg);
    };
    ops.file_path = [&root](const std::string& path) { return root.Map(path); };
    ops.sleep_us = [this](unsigned us) {
      nowUs += us;
      ++pauses;
    };
    ops.tick_ms = [this] { return static_cast<uint32_t>(nowUs.load() / 1000u); };
    return ops;
  }
};

// The library's traces are captured where a test looks at them; they are not
// copied to standard error.
inline const bool kQuietLog = (hostsub::SetLogEcho(false), true);

// Reloads the configuration and the debug log from the files now in place.
inline void ReloadConfig() {
  SAL_Destroy(nullptr);
  DBG_Init();
}

// Collects log lines of tag "ICL".
class LogLines {
 public:
  LogLines() {
    previous_ = hostsub::SetLogSink([this](int, const std::string& tag, const std::string& text) {
      if (tag != "ICL") return;
      std::lock_guard<std::mutex> g(mu_);
      text_ += text;
      text_ += '\n';
    });
  }
  ~LogLines() {
    hostsub::SetLogSink(previous_);
  }
  std::string Text() const {
    std::lock_guard<std::mutex> g(mu_);
    return text_;
  }
  bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    text_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
  hostsub::LogSink previous_;
};

// Waits up to `limit` for `done` to hold, woken through `cv`.
template <class Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Pred done,
             std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  return cv.wait_for(lock, limit, done);
}

}  // namespace imagertest

#endif  // PERIPHERALS_IMAGER_TESTS_IMAGER_FIXTURE_H

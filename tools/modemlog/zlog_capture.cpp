// Capture thread (port to data files) and the stop sequence.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include "tools/modemlog/zlog.h"

namespace {

// Names a new data file from the local time. Two files opened within one
// second would get the same name and the second would truncate the first, so
// a taken name gets a counter before its extension.
void NameDataFile() {
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char stamp[64];
  snprintf(stamp, sizeof(stamp), "%d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
           t.tm_min, t.tm_sec);
  // A cut name is no name: the counter would be cut away with it and the
  // search would not end. The empty path then fails to open.
  bool fits = format_path(g_log_file_path, sizeof(g_log_file_path), "%s%s.nuxa", g_log_dir, stamp);
  struct stat st;
  for (int i = 1; fits && stat(g_log_file_path, &st) == 0; ++i) {
    fits =
        format_path(g_log_file_path, sizeof(g_log_file_path), "%s%s_%d.nuxa", g_log_dir, stamp, i);
  }
  if (!fits) g_log_file_path[0] = '\0';
}

// Free space of the run directory in KB, or -1 when it cannot be had. 64-bit
// arithmetic: block counts times block size overflow 32 bits on large disks.
long long FreeSpaceKb() {
  struct statvfs vfs;
  if (statvfs(g_log_dir, &vfs) != 0) return -1;
  return static_cast<long long>(static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_bsize / 1024u);
}

// Throughput report of the capture.
struct Throughput {
  time_t start = 0;
  unsigned long long bytes = 0;

  void Add(int count) {
    bytes += static_cast<unsigned long long>(count);
    const time_t now = time(nullptr);
    if (start == 0) {
      start = now;
      return;
    }
    const time_t elapsed = now - start;
    if (elapsed >= 10) {
      log_message("received(%.2fKB), tick(%us), %.2fKB/s", static_cast<double>(static_cast<float>(bytes) / 1000.0f),
                  static_cast<unsigned>(elapsed),
                  static_cast<double>(static_cast<float>(bytes) / (static_cast<float>(elapsed) * 1000.0f)));
      bytes = 0;
      start = now;
    }
  }
};

// Appends the pending bytes to the data file and flushes them: every read
// reaches the file at once. False, with the error on both logs, when the file
// system refuses them (full, or over the process's file-size limit): the
// capture must then end with a failure instead of dropping data unseen.
bool SaveBytes(FILE* data, const unsigned char* bytes, int count) {
  errno = 0;
  const size_t written = fwrite(bytes, 1, static_cast<size_t>(count), data);
  int err = errno;
  if (written == static_cast<size_t>(count) && fflush(data) == 0) return true;
  if (err == 0) err = errno;
  log_message("write log file failed.");
  log_file("write log file failed, %zu of %d bytes written, errno(%d).", written, count, err);
  return false;
}

}  // namespace

void* halvern_serial_log_thread(void*) {
  unsigned char* buffer = static_cast<unsigned char*>(malloc(kCaptureSize));
  if (buffer == nullptr) {
    log_message("malloc %d bytes error", kCaptureSize);
    log_file("malloc %d bytes error, errno(%d)!", kCaptureSize, errno);
    return nullptr;
  }
  log_file("log started!");
  FILE* data = nullptr;
  int pending = 0;
  Throughput rate;
  const long long limit = static_cast<long long>(g_log_size) * 1048576LL;
  enum { kOpen, kSizeCheck, kRead, kFinish } step = g_log_running.load() == 0 ? kFinish : kOpen;
  while (step != kFinish) {
    if (step == kOpen) {
      const long long free_kb = FreeSpaceKb();
      if (free_kb >= 0) {
        printf("%s availabe space = %lld M\n", g_log_dir, free_kb / 1024);
        fflush(stdout);
        if (free_kb < kLowSpaceKb) {
          log_message("[%s]no enough disk space!", g_log_dir);
          g_error_programe.store(0);
          step = kFinish;
          continue;
        }
      }
      if (g_log_reopen.load()) {
        data = fopen(g_log_file_path, "ab+");
        g_log_reopen.store(false);
      } else {
        g_log_file_path[0] = '\0';
        NameDataFile();
        data = fopen(g_log_file_path, "wb");
      }
      if (data == nullptr) {
        log_message("create log file failed.");
        log_file("create log file failed, errno(%d).", errno);
        // Nothing can be captured: the program ends with a failure status.
        g_error_programe.store(0);
        step = kFinish;
        continue;
      }
      log_message("log file(%s)", g_log_file_path);
      log_file("log file(%s)", g_log_file_path);
      step = kRead;
      continue;
    }
    if (step == kSizeCheck) {
      const long pos = ftell(data);
      fseek(data, 0, SEEK_END);
      const long long size = ftell(data);
      fseek(data, pos, SEEK_SET);
      if (size > limit) {
        const bool closed = fclose(data) == 0;
        data = nullptr;
        if (!closed) {
          log_message("write log file failed.");
          log_file("close log file failed, errno(%d).", errno);
          g_error_programe.store(0);
          step = kFinish;
          continue;
        }
        step = kOpen;
        continue;
      }
      step = kRead;
      continue;
    }
    // kRead
    if (CheckLogFile(&data, &g_diag_log_fp) == 0) {
      g_error_programe.store(0);
      step = kFinish;
      continue;
    }
    int count = 0;
    serial_read(buffer + pending, kCaptureSize - pending, &count);
    pending += count;
    // A port that has hung up answers every wait at once with no data: it is
    // lost like a vanished node (the supervision loop reconnects when it
    // can) instead of being read again and again.
    const bool hung_up = count == 0 && g_port_hangup.exchange(false);
    if (count == 0 && (hung_up || vertify_serailport() == 0)) {
      char name[kPathSize];
      port_device_name(name, sizeof(name));
      serial_disconnect();
      if (pending > 0 && data != nullptr && !SaveBytes(data, buffer, pending)) g_error_programe.store(0);
      pending = 0;
      log_message("port[%s] disconnected", name);
      g_log_reopen.store(true);
      g_port_lost.store(1);
      step = kFinish;
      continue;
    }
    if (pending > 0 && data != nullptr) {
      const bool saved = SaveBytes(data, buffer, pending);
      pending = 0;
      if (!saved) {
        g_error_programe.store(0);
        step = kFinish;
        continue;
      }
    }
    rate.Add(count);
    if (g_log_running.load() == 0) {
      step = kFinish;
    } else {
      step = data == nullptr ? kOpen : kSizeCheck;
    }
  }
  if (data != nullptr && fclose(data) != 0) {
    log_message("write log file failed.");
    log_file("close log file failed, errno(%d).", errno);
    g_error_programe.store(0);
  }
  free(buffer);
  log_file("log stopped!");
  return nullptr;
}

int halvern_serial_logstop() {
  static const char* const kStopFrames[] = {
      "60 00 12 6a  7e",
      "73 00 00 00  00 00 00 00 da 81 7e",
      "7d 5d 05 00  00 00 00 00 00 74 41 7e",
      "4b 04 0e 00  0d d3 7e",
      "4b 04 0e 00  0d d3 7e",
  };
  bool ok = serial_autoconnect() >= 0;
  if (ok && g_log_running.load() != 1) {
    serial_disconnect();
    return 1;
  }
  for (const char* frame : kStopFrames) {
    if (!ok) break;
    if (serial_write_hexstring(frame) == 0) {
      ok = false;
      break;
    }
    usleep(100 * 1000);
  }
  if (ok) {
    g_log_running.store(0);
    log_message("stop catching log, directory<%s>.", g_log_dir);
    log_file("stop catching log, directory<%s>.", g_log_dir);
    serial_disconnect();
    return 1;
  }
  log_message("Log stop error.");
  log_file("Log stop error.");
  serial_disconnect();
  g_log_running.store(0);
  return 0;
}

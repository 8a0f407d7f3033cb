// Debug log: trace lines to the Android log or to a buffered log file.
#include "peripherals/imager/debug/dbg_log.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <android/log.h>

#include "peripherals/imager/config/icl_config.h"
#include "peripherals/imager/port/imager_ops.h"
#include "peripherals/imager/sal/sal.h"

extern "C" {
// All entries start at 0, so traces with a positive threshold stay closed until DBG_Init sets the
// levels.
int dbgMtraceLevel[7] = {0, 0, 0, 0, 0, 0, 0};
int armSX7101Trace = 0;
}

namespace imager {
namespace {

constexpr const char* kTag = "ICL";
constexpr size_t kLineMax = 512;
constexpr size_t kBufferSize = 10240;
constexpr const char* kDefaultLogName = "/mnt/sdcard/icl.log";
// Indexed by class number; index 0 is blank because dbgSetLevel treats class 0 as all levels and
// looks names up for 1 to 6 only.
constexpr const char* kClassNames[7] = {"", "Motion Detect", "Camera", "Event System", "TSM", "System", "HAL"};

// Everything below is guarded by s_lock.
std::mutex s_lock;
DebugTargets debugMode = DebugToNowhere;
bool fAddEOL = false;
bool fAddTS = false;
char logName[256] = "/mnt/sdcard/icl.log";
// Raw bytes without a terminating null; dlen is the number in use.
char dbuf[kBufferSize];
size_t dlen = 0;

// Levels are stored atomically and not under s_lock, because dbgTraceLevel reads entry 0 without
// taking it.
void SetLevel(int entry, int level) { __atomic_store_n(&dbgMtraceLevel[entry], level, __ATOMIC_RELAXED); }

// The caller holds s_lock. The buffer is emptied even when the open or the write fails, so those
// lines are dropped and later lines still find room.
void FlushLocked() {
  if (dlen == 0 || debugMode != DebugToFile) return;
  const std::string path = Ops().file_path(logName);
  // O_APPEND keeps what earlier flushes wrote. O_NOFOLLOW makes the open fail when the last path
  // component is a symbolic link, which matters because the log directory is on shared storage.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "DBG_Flush: open FAILED!!!");
  } else {
    if (::write(fd, dbuf, dlen) <= 0) __android_log_print(ANDROID_LOG_DEBUG, kTag, "DBG_Flush: write FAILED!!!");
    ::close(fd);
  }
  dlen = 0;
}

// Builds a new format from the prefix and the caller's format, then expands it once with ap. The
// prefixes hold only digits and punctuation, so they add no conversions of their own. The caller
// holds s_lock.
void OutputLocked(const char* format, va_list ap) {
  if (debugMode == DebugToNowhere) return;
  char lineFormat[kLineMax];
  size_t n = 0;
  if (fAddTS) {
    const uint32_t tick = SAL_GetTickCountInMsec();
    // Minutes, seconds and milliseconds of the tick, wrapping each hour: tick 125007 gives
    // "02:05.007 ".
    n += static_cast<size_t>(snprintf(lineFormat, sizeof(lineFormat), "%02d:%02d.%03d ",
                                      static_cast<int>(tick / 60000u % 60u), static_cast<int>(tick / 1000u % 60u),
                                      static_cast<int>(tick % 1000u)));
  }
  n += static_cast<size_t>(snprintf(lineFormat + n, sizeof(lineFormat) - n, "[%04x] ", SAL_ThreadId()));
  // The caller's format, cut so that the newline still fits.
  const size_t room = sizeof(lineFormat) - n - (fAddEOL ? 2 : 1);
  // With a 10-character timestamp, a 7-character thread prefix and a newline, room is 512 - 17 - 2
  // = 493 characters.
  size_t flen = std::strlen(format);
  if (flen > room) flen = room;
  // Never cut a conversion in two: drop a trailing lone '%'.
  std::memcpy(lineFormat + n, format, flen);
  n += flen;
  if (flen > 0 && lineFormat[n - 1] == '%') --n;
  if (fAddEOL) lineFormat[n++] = '\n';
  lineFormat[n] = '\0';
  if (debugMode == DebugToWindow) {
    __android_log_vprint(ANDROID_LOG_DEBUG, kTag, lineFormat, ap);
    return;
  }
  char line[kLineMax];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int len = vsnprintf(line, sizeof(line), lineFormat, ap);
#pragma GCC diagnostic pop
  if (len < 0) return;
  // vsnprintf returns the length the full text would have had, so it is cut to the 511 characters
  // line really holds.
  if (static_cast<size_t>(len) >= sizeof(line)) len = static_cast<int>(sizeof(line) - 1);
  // Flushing first keeps dlen below kBufferSize: with 10000 bytes pending, a line of 240 reaches
  // 10240 and triggers it.
  if (dlen + static_cast<size_t>(len) >= kBufferSize) FlushLocked();
  std::memcpy(dbuf + dlen, line, static_cast<size_t>(len));
  dlen += static_cast<size_t>(len);
}

}  // namespace
}  // namespace imager

using namespace imager;

extern "C" {

// Takes s_lock, which is not recursive, so code that holds the lock must not call this.
void dbgOutput(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  {
    std::lock_guard<std::mutex> g(s_lock);
    OutputLocked(format, ap);
  }
  va_end(ap);
}

void dbgSetLevel(int dbgClass, int level) {
  if (dbgClass == 0) {
    for (int i = 0; i < 7; ++i) SetLevel(i, level);
    dbgOutput("Setting global debug level to %d", level);
  } else if (dbgClass >= 1 && dbgClass <= 6) {
    SetLevel(dbgClass, level);
    dbgOutput("Setting debug level for '%s' to %d", kClassNames[dbgClass], level);
  }
}

void DBG_Flush(void) {
  std::lock_guard<std::mutex> g(s_lock);
  FlushLocked();
}

void DBG_DeInit(void) { DBG_Flush(); }

void DBG_Init(void) {
  // Properties are read without the log lock: reading them may trace.
  int mode = 0;
  const bool haveMode = SAL_GetSysProperty(SAL_PROP_DEBUGMODE, &mode, sizeof(mode), nullptr) != 0;
  // The default 50 equals kTraceProgress: error and progress traces pass, object traces at 51 do
  // not.
  int level = 50;
  if (SAL_GetSysProperty(SAL_PROP_DEBUGLEVEL, &level, sizeof(level), nullptr) == 0) level = 50;
  DebugTargets target = DebugToNowhere;
  if (haveMode) {
    // Only the low byte selects the target, so 0x102 also means file.
    switch (mode & 0xFF) {
      case 2:
        target = DebugToFile;
        break;
      case 1:
        target = DebugToWindow;
        dbgOutput("ICL - Logging to Console");
        break;
      default:
        dbgOutput("ICL - Logging is Disabled");
        break;
    }
  }
  char name[256] = {0};
  bool nameGiven = false;
  if (target == DebugToFile) {
    nameGiven = SAL_GetSysProperty(SAL_PROP_DEBUGFILE, name, sizeof(name), nullptr) != 0;
    if (nameGiven && !IsLogPathAllowed(name)) {
      // A log path outside the log directory could overwrite any file the
      // service may write: keep the default.
      __android_log_print(ANDROID_LOG_WARN, kTag, "DebugFile %s is outside %s, using the default", name,
                          kLogDirectory);
      nameGiven = false;
    }
  }
  {
    // Target, flags and name change under one lock, so no line is formatted with a mix of old and
    // new settings. The flush comes before the new name is stored, so lines pending from an
    // earlier file mode go to the old file.
    std::lock_guard<std::mutex> g(s_lock);
    if (target == DebugToFile) FlushLocked();
    debugMode = target;
    // Lines in the file need their own newline, while the Android log keeps entries apart itself.
    fAddEOL = target == DebugToFile;
    fAddTS = target == DebugToFile;
    std::snprintf(logName, sizeof(logName), "%s", nameGiven ? name : kDefaultLogName);
  }
  // The low byte goes to all seven entries, so this must run before the loop, or it would
  // overwrite the class levels.
  dbgSetLevel(0, level & 0xFF);
  for (int c = 1; c <= 6; ++c) {
    // Bits 16 to 21 pick classes 1 to 6, which share the level in bits 8 to 15. For 0x20A32 the
    // global level is 0x32 = 50, and bit 17 gives class 2 the level 0x0A = 10.
    if (level & (1 << (15 + c))) dbgSetLevel(c, (level >> 8) & 0xFF);
  }
  if (target == DebugToFile) {
    std::string banner = "\n ICL: Logging to ";
    if (!nameGiven) banner += " (DEFAULT) ";
    {
      std::lock_guard<std::mutex> g(s_lock);
      banner += logName;
      banner += "\n";
      // Writes out the lines dbgSetLevel has just queued, without waiting for the buffer to fill.
      FlushLocked();
    }
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s", banner.c_str());
  }
}

}  // extern "C"

namespace {
// May run before other static objects are constructed; s_lock and the buffers need no run-time
// construction.
__attribute__((constructor)) void DbgOnLoad() { DBG_Init(); }
// Lines still in the buffer would otherwise be lost at unload.
__attribute__((destructor)) void DbgOnUnload() { DBG_Flush(); }
}  // namespace

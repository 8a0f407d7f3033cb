// Run directory, data files, text log and console log.
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "tools/modemlog/zlog.h"

namespace {

// One line at a time in the text log, and no close while a line is written.
std::mutex g_text_log_mutex;

constexpr int kCheckRounds = 3;  // rounds of CheckLogFile before it gives up

// Any stat failure counts as absent, including a path that cannot be searched.
bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// localtime_r fills the caller's own struct, so threads logging at once do not share localtime's
// static buffer.
struct tm LocalNow() {
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  return t;
}

}  // namespace

// vsnprintf returns the length it wanted without the terminator, so n equal to size already means
// a cut: with size 8, seven characters fit and eight return false.
bool format_path(char* out, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(out, size, format, ap);
  va_end(ap);
  return n >= 0 && static_cast<size_t>(n) < size;
}

// Creates only the levels followed by a separator: "a/b/" makes "a" and "a/b", while "a/b" makes
// just "a". Starting at index 1 skips the empty name before a leading slash. mkdir results are
// ignored because upper levels usually exist already.
void make_dir_levels(const char* path) {
  char level[kPathSize];
  for (int i = 1; i < kPathSize - 1 && path[i] != '\0'; ++i) {
    if (path[i] != '/' && path[i] != '\\') continue;
    memcpy(level, path, static_cast<size_t>(i));
    level[i] = '\0';
    mkdir(level, 0700);
  }
}

bool create_log(const char* path) {
  std::lock_guard<std::mutex> lock(g_text_log_mutex);
  if (g_diag_log_fp != nullptr) fclose(g_diag_log_fp);
  g_diag_log_fp = fopen(path, "wt");
  return g_diag_log_fp != nullptr;
}

// Appends, so a resumed run keeps the lines written before the port was lost; create_log empties
// the file instead.
bool open_log(const char* path) {
  std::lock_guard<std::mutex> lock(g_text_log_mutex);
  if (g_diag_log_fp != nullptr) fclose(g_diag_log_fp);
  g_diag_log_fp = fopen(path, "at+");
  return g_diag_log_fp != nullptr;
}

int close_log() {
  std::lock_guard<std::mutex> lock(g_text_log_mutex);
  if (g_diag_log_fp != nullptr) {
    // Clearing the pointer makes a second close harmless and lets log_file drop later lines.
    fclose(g_diag_log_fp);
    g_diag_log_fp = nullptr;
  }
  return 1;
}

int log_file(const char* format, ...) {
  // The time is taken before the lock, so lines from two threads can land slightly out of time
  // order.
  const struct tm t = LocalNow();
  char line[kTextLineMax + 1];
  int n = snprintf(line, sizeof(line), "[%d-%02d-%02d %02d:%02d:%02d]", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                   t.tm_hour, t.tm_min, t.tm_sec);
  va_list ap;
  va_start(ap, format);
  // The message is cut so that the line with its CR LF fits in 299 bytes.
  const int room = kTextLineMax - 2 - n;
  const int m = vsnprintf(line + n, static_cast<size_t>(room) + 1, format, ap);
  va_end(ap);
  // vsnprintf reports the uncut length, so it is clamped to what was stored. With a 21-byte stamp,
  // room is 276; a 400-character message adds 276, and CR LF brings the line to 299.
  n += m < 0 ? 0 : (m > room ? room : m);
  line[n++] = '\r';
  line[n++] = '\n';
  std::lock_guard<std::mutex> lock(g_text_log_mutex);
  if (g_diag_log_fp == nullptr) return 0;
  const size_t w = fwrite(line, 1, static_cast<size_t>(n), g_diag_log_fp);
  // Flushing each line keeps it from being lost in the stdio buffer if the process is killed.
  fflush(g_diag_log_fp);
  return static_cast<int>(w);
}

int log_message(const char* format, ...) {
  char message[kConsoleMessageMax + 1];
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, sizeof(message), format, ap);
  va_end(ap);
  char line[kConsoleMessageMax + 16];
  const int n = snprintf(line, sizeof(line), "Z_LOG: %s\r\n", message);
  const int r = fputs(line, stdout);
  fflush(stdout);
  return r < 0 ? r : n;
}

bool halvern_create_logfile(const char* config_file, const char* save_path) {
  char base[kPathSize];
  snprintf(base, sizeof(base), "%s", save_path);
  const size_t len = strlen(base);
  // Drops one trailing separator, since the formats add their own; "/" becomes empty and still
  // yields a path under the root.
  if (len > 0 && (base[len - 1] == '/' || base[len - 1] == '\\')) base[len - 1] = '\0';
  // One clock reading serves both names, so the directory in the two paths cannot differ by a
  // second.
  const struct tm t = LocalNow();
  const int y = t.tm_year + 1900, mo = t.tm_mon + 1;
  const bool dir_fits =
      format_path(g_log_dir, sizeof(g_log_dir), "%s/lumdilog_%d%02d%02d%02d%02d%02d/", base, y, mo,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  const bool log_fits = format_path(
      g_diag_log_path, sizeof(g_diag_log_path),
      "%s/lumdilog_%d%02d%02d%02d%02d%02d/DIAG%d%02d%02d%02d%02d%02d.log", base, y, mo, t.tm_mday,
      t.tm_hour, t.tm_min, t.tm_sec, y, mo, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  if (!dir_fits || !log_fits) {
    // A save path shorter than 1024 characters can still leave no room for
    // the names under it; cut names would put the files elsewhere (and the
    // data files on the text log), so nothing is created.
    g_log_dir[0] = '\0';
    g_diag_log_path[0] = '\0';
    log_message("[ERROR]The path length is out of range");
    return false;
  }
  // Must precede create_log, because fopen does not create missing directories.
  make_dir_levels(g_log_dir);
  log_message("start to catch log, configuration file<%s>, log directory<%s>", config_file, g_log_dir);
  create_log(g_diag_log_path);
  log_file("start to catch log, configuration file<%s>, log directory<%s>", config_file, g_log_dir);
  return true;
}

// Checks by path, since a stream whose file was deleted still accepts writes that nobody can find.
// Missing files are reopened through the caller's pointers; returns 1 once both exist, 0 on
// failure.
int CheckLogFile(FILE** data, FILE** text) {
  for (int round = 0; round < kCheckRounds; ++round) {
    if (!Exists(g_log_dir)) make_dir_levels(g_log_dir);
    if (!Exists(g_log_file_path)) {
      if (*data != nullptr) fclose(*data);
      *data = fopen(g_log_file_path, "wb");
      if (*data == nullptr) {
        // If the directory vanished again before fopen, another round can rebuild it; if it is
        // there, retrying would not help.
        if (!Exists(g_log_dir)) continue;
        log_message("Create log failed");
        return 0;
      }
    }
    if (Exists(g_diag_log_path)) return 1;
    bool created = false;
    {
      // Held only for the swap: log_file below takes the same non-recursive mutex and would
      // deadlock inside this block.
      std::lock_guard<std::mutex> lock(g_text_log_mutex);
      if (*text != nullptr) fclose(*text);
      *text = fopen(g_diag_log_path, "wt");
      created = *text != nullptr;
    }
    if (created) {
      log_file("log start");
      return 1;
    }
    if (Exists(g_log_dir)) {
      log_message("Create log file failed");
      return 0;
    }
  }
  // The run directory could be neither found nor recreated.
  log_message("Create log failed");
  return 0;
}

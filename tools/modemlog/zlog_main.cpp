// Command line, start sequence, command file, console commands and the
// supervision loop.
#include <ctype.h>
#include <cutils/properties.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tools/modemlog/zlog.h"

std::atomic<int32_t> g_fd_port{-1};
std::atomic<int32_t> g_port_connected{0};
int32_t g_port_num = 0;
int32_t g_log_cache = 64;
int32_t g_log_size = 20;
int32_t g_log_baudrate = 115200;
std::atomic<int32_t> g_error_programe{1};
std::atomic<int32_t> g_log_running{0};
std::atomic<int32_t> g_port_lost{0};
std::atomic<bool> g_port_hangup{false};
std::atomic<bool> g_log_reopen{false};
std::atomic<int32_t> g_sigint{0};
char g_log_dir[kPathSize];
char g_diag_log_path[kPathSize];
char g_log_file_path[kPathSize];
FILE* g_diag_log_fp = nullptr;
log_dat_info g_dat_info = {nullptr, 0, nullptr};
pthread_t g_log_thread;
pthread_t g_stop_thread;

namespace {

// The console thread reads standard input for the whole run: one is started,
// and resumes reuse it.
std::atomic<bool> g_console_started{false};

constexpr int kFrameWrites = 10;  // writes of one command-file frame at most
constexpr const char* kOptions[] = {"-p", "-s", "-f", "-c", "-m", "-b"};

int IntSetting(const char* key, int fallback) {
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get(key, value, "");
  if (value[0] == '\0') return fallback;
  char* end = nullptr;
  const long v = strtol(value, &end, 10);
  return (end != nullptr && *end == '\0' && v >= 0 && v <= 3600000) ? static_cast<int>(v) : fallback;
}

ZlogSettings LoadSettings() {
  ZlogSettings s;
  property_get("vendor.zlog.port_prefix", s.port_prefix, "/dev/ttyUSB");
  if (s.port_prefix[0] == '\0') snprintf(s.port_prefix, sizeof(s.port_prefix), "/dev/ttyUSB");
  s.read_timeout_ms = IntSetting("vendor.zlog.read_timeout_ms", 3000);
  s.supervise_ms = IntSetting("vendor.zlog.supervise_ms", 10000);
  s.resend_pause_ms = IntSetting("vendor.zlog.resend_pause_ms", 8000);
  s.resume_pause_ms = IntSetting("vendor.zlog.resume_pause_ms", 1000);
  return s;
}

bool IsOption(const char* arg) {
  for (const char* o : kOptions)
    if (strcmp(arg, o) == 0) return true;
  return false;
}

bool AllDigits(const char* s) {
  for (; *s != '\0'; ++s)
    if (!isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Decimal value of a digit string, saturated so that long values stay large.
long DigitValue(const char* s) {
  long v = 0;
  for (; *s != '\0'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > 100000000L) return 100000000L;
  }
  return v;
}

void Refuse(int* valid, const char* message) {
  log_message("%s", message);
  *valid = 0;
}

// The two checks every option makes first; false when one failed.
bool CommonChecks(int* valid, char** argv, int argc, int index) {
  if (vertify_parameter(argc, argv, index) != 0) {
    Refuse(valid, "[ERROR]Parameter format error");
    return false;
  }
  if (index + 1 >= argc) {
    Refuse(valid, "[ERROR]Missing parameter");
    return false;
  }
  return true;
}

void BlockSigint(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, old);
}

// Sends one command-file frame: up to ten writes, each whole write followed
// by a wait for any reply.
void SendFrame(const unsigned char* frame, int length) {
  unsigned char reply[kReplySize];
  serial_flush();
  for (int write = 0; write < kFrameWrites; ++write) {
    const int n = serial_write(frame, length);
    if (n == length) {
      int count = 0;
      serial_read(reply, kReplySize, &count);
      if (count > 0 || write == kFrameWrites - 1) return;
    } else {
      log_message("write %d bytes failed. in fact write %d bytes ,send again.\n", length, n);
      zlog_pause_ms(zlog_settings().resend_pause_ms);
    }
  }
}

}  // namespace

const ZlogSettings& zlog_settings() {
  static const ZlogSettings settings = LoadSettings();
  return settings;
}

void port_device_name(char* out, size_t size) { snprintf(out, size, "%s%d", zlog_settings().port_prefix, g_port_num); }

void zlog_pause_ms(int ms) {
  struct timespec ts = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted pause (SIGINT) ends early; the caller checks the flags.
  nanosleep(&ts, &ts);
}

// ---- Option checks ----

int vertify_parameter(int argc, char** argv, int index) {
  if (index + 2 < argc && !IsOption(argv[index + 2])) return -1;
  return 0;
}

int Resolve_port(const char* value) {
  const size_t len = strlen(value);
  if ((len != 7 && len != 8) || strncmp(value, "ttyUSB", 6) != 0) return -1;
  if (!AllDigits(value + 6)) return -1;
  return static_cast<int>(DigitValue(value + 6));
}

bool testbaudrat(const char* value) {
  static const char* const kRates[] = {"4800", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"};
  for (const char* r : kRates)
    if (strcmp(value, r) == 0) return true;
  return false;
}

void vertify_port(int* valid, char** argv, int argc, int index) {
  if (!CommonChecks(valid, argv, argc, index)) return;
  const int port = Resolve_port(argv[index + 1]);
  if (port < 0) {
    Refuse(valid, "[ERROR]Port is incorrect");
    return;
  }
  g_port_num = port;
}

void vertify_savepath(int* valid, char** argv, int argc, int index, config_type* config) {
  if (!CommonChecks(valid, argv, argc, index)) return;
  const char* value = argv[index + 1];
  // An empty path names no directory: the run directory would be made at the
  // file-system root.
  if (value[0] == '\0' || strlen(value) >= kPathSize) {
    Refuse(valid, "[ERROR]The path length is out of range");
    return;
  }
  snprintf(config->save_path, sizeof(config->save_path), "%s", value);
}

void vertify_filename(int* valid, char** argv, int argc, int index, config_type* config) {
  if (!CommonChecks(valid, argv, argc, index)) return;
  const char* value = argv[index + 1];
  if (strlen(value) >= kPathSize) {
    Refuse(valid, "[ERROR]File name length is out of range");
    return;
  }
  if (access(value, F_OK) != 0) {
    Refuse(valid, "[ERROR]File not found");
    return;
  }
  snprintf(config->config_file, sizeof(config->config_file), "%s", value);
}

void vertify_cache(int* valid, char** argv, int argc, int index, config_type* config) {
  if (!CommonChecks(valid, argv, argc, index)) return;
  const char* value = argv[index + 1];
  if (!AllDigits(value)) {
    Refuse(valid, "[ERROR]Cache size format error");
    return;
  }
  const long kb = DigitValue(value);
  if (kb > 1024) {
    Refuse(valid, "[ERROR]Cache size can not exceed 1024KB");
    return;
  }
  g_log_cache = static_cast<int32_t>(kb);
  config->cache_kb = g_log_cache;
}

void vertify_maxsize(int* valid, char** argv, int argc, int index, config_type* config) {
  if (!CommonChecks(valid, argv, argc, index)) return;
  const char* value = argv[index + 1];
  if (!AllDigits(value)) {
    Refuse(valid, "[ERROR]File size format error");
    return;
  }
  const long mb = DigitValue(value);
  if (mb == 0) {
    Refuse(valid, "[ERROR]File size cannot be 0");
    return;
  }
  // Values beyond the 32-bit range saturate (the size limit is computed in 64 bits).
  g_log_size = static_cast<int32_t>(mb);
  config->max_size_mb = g_log_size;
}

void vertify_baudrate(int* valid, char** argv, int argc, int index) {
  if (!CommonChecks(valid, argv, argc, index)) return;
  const char* value = argv[index + 1];
  if (!testbaudrat(value)) {
    Refuse(valid, "[ERROR]Baudrate size format error");
    return;
  }
  g_log_baudrate = static_cast<int32_t>(DigitValue(value));
}

void vertify_arg(int* valid, char** argv, int index) {
  if (index >= 1 && argv[index][0] == '-') Refuse(valid, "[ERROR]Parameter not recognized");
}

// ---- Command file ----

int halvern_dat_read(log_dat_info* info, const char* path) {
  if (serial_autoconnect() < 0) return -1;
  serial_flush();
  info->fp = fopen(path, "rb");
  if (info->fp == nullptr) {
    log_message("read configuration file <%s> failed, errno(%d)!", path, errno);
    return -1;
  }
  fseek(info->fp, 0, SEEK_END);
  const long size = ftell(info->fp);
  fseek(info->fp, 0, SEEK_SET);
  if (size < 1 || size > INT32_MAX) {
    log_message("get configuration file size failed, size(%d)!", static_cast<int>(size));
    return -1;
  }
  info->buffer = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
  if (info->buffer == nullptr) {
    log_message("malloc (%d) bytes buffer for configuration file failed! errno[%d]", static_cast<int>(size), errno);
    return -1;
  }
  const size_t n = fread(info->buffer, 1, static_cast<size_t>(size), info->fp);
  if (n == 0) {
    log_message("read configuration file failed, errno(%d)!", errno);
    return -1;
  }
  info->size = static_cast<int32_t>(n);
  return 1;
}

int halvern_send_datstart(log_dat_info* info) {
  if (info->size < 1) return 1;
  unsigned char frame[kFrameSize];
  int length = 0;
  bool overlong = false;
  for (int i = 0; i < info->size; ++i) {
    const unsigned char b = info->buffer[i];
    if (length < kFrameSize) {
      frame[length++] = b;
    } else {
      overlong = true;  // the frame outgrows its buffer: dropped at its 0x7E
    }
    if (b != 0x7E) continue;
    if (overlong) {
      log_message("frame longer than %d bytes skipped", kFrameSize);
      log_file("frame longer than %d bytes skipped", kFrameSize);
    } else {
      SendFrame(frame, length);
    }
    length = 0;
    overlong = false;
  }
  return 1;
}

// ---- Start, console, signal ----

int halvern_serial_logstart(const char* config_file, const char* save_path, int resume) {
  g_dat_info = {nullptr, 0, nullptr};
  g_log_running.store(1);
  bool failed = false;
  if (resume != 0) {
    open_log(g_diag_log_path);
  } else {
    failed = !halvern_create_logfile(config_file, save_path);
  }
  if (!failed) {
    log_file("the file of max size is %dM", g_log_size);
    log_file("the cache  is %dK", g_log_cache);
    failed = halvern_dat_read(&g_dat_info, config_file) < 0;
  }
  if (!failed) {
    halvern_send_datstart(&g_dat_info);
    // Only the main thread takes SIGINT: the threads start with it blocked.
    sigset_t old;
    BlockSigint(&old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int log_rc = pthread_create(&g_log_thread, &attr, halvern_serial_log_thread, nullptr);
    pthread_attr_destroy(&attr);
    int stop_rc = 0;
    if (!g_console_started.exchange(true)) {
      pthread_attr_t console_attr;
      pthread_attr_init(&console_attr);
      pthread_attr_setdetachstate(&console_attr, PTHREAD_CREATE_DETACHED);
      stop_rc = pthread_create(&g_stop_thread, &console_attr, halvern_serial_log_stop_thread, nullptr);
      pthread_attr_destroy(&console_attr);
      if (stop_rc != 0) g_console_started.store(false);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (stop_rc != 0) {
      log_message("pthread stop create failed");
      log_file("pthread stop create failed");
      failed = true;
    } else if (log_rc != 0) {
      log_message("pthread_create log thread create failed.  errno[%d]", log_rc);
      log_file("pthread_create log thread create failed.  errno[%d]", log_rc);
      failed = true;
    }
  }
  if (g_dat_info.fp != nullptr) fclose(g_dat_info.fp);
  free(g_dat_info.buffer);
  g_dat_info = {nullptr, 0, nullptr};
  if (!failed) return 0;
  g_error_programe.store(0);
  log_message("start to catch log error.");
  log_file("start to catch log error.");
  serial_disconnect();
  return -1;
}

void* halvern_serial_log_stop_thread(void*) {
  char word[100];
  for (;;) {
    // At most 99 characters per word; the end of input ends the thread.
    if (scanf("%99s", word) != 1) break;
    if (strcmp(word, "stoplog") == 0) {
      log_message("program is coming to the end...");
      log_file("program is coming to the end...");
      halvern_serial_logstop();
      break;
    }
    if (g_log_running.load() == 0) break;
  }
  g_console_started.store(false);
  return nullptr;
}

// SIGINT: only marks the request; the main thread runs the stop sequence.
void Stop(int) { g_sigint.store(1); }

int zlog_main(int argc, char** argv) {
  log_message("ZLog Version: LTE_ZLog_Linux&Android_V1.1.0\n");
  log_file("ZLog Version: LTE_ZLog_Linux&Android_V1.1.0\n");
  config_type config;
  snprintf(config.save_path, sizeof(config.save_path), "./lumdilog");
  snprintf(config.config_file, sizeof(config.config_file), "diag_start.dat");
  config.cache_kb = g_log_cache;
  config.max_size_mb = g_log_size;
  int valid = 1;

  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = Stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a pause of the main thread ends at once
  sigaction(SIGINT, &sa, nullptr);
  // A data file that reaches the process's file-size limit must end the
  // capture as a full disk does ("write log file failed.", failure status),
  // not kill the tool without a word: with SIGXFSZ ignored, the write past
  // the limit fails with EFBIG and the bytes up to the limit stay.
  signal(SIGXFSZ, SIG_IGN);
  // The console is not the capture: a console read through a pipe by a
  // program that quits (`ZLog ... | head`) must not end the tool. With
  // SIGPIPE ignored, a console line without a reader fails (EPIPE) and is
  // dropped; the capture goes on, and its messages still reach the text log.
  signal(SIGPIPE, SIG_IGN);

  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (strlen(a) == 1 && strchr("psfcmb", a[0]) != nullptr) {
      log_message("[ERROR]:Invalid Parameter %s", a);
      valid = 0;
    }
    if (strcmp(a, "-p") == 0) {
      vertify_port(&valid, argv, argc, i);
    } else if (strcmp(a, "-s") == 0) {
      vertify_savepath(&valid, argv, argc, i, &config);
    } else if (strcmp(a, "-f") == 0) {
      vertify_filename(&valid, argv, argc, i, &config);
    } else if (strcmp(a, "-c") == 0) {
      vertify_cache(&valid, argv, argc, i, &config);
    } else if (strcmp(a, "-m") == 0) {
      vertify_maxsize(&valid, argv, argc, i, &config);
    } else if (strcmp(a, "-b") == 0) {
      vertify_baudrate(&valid, argv, argc, i);
    } else {
      vertify_arg(&valid, argv, i);
    }
  }
  char port[kPathSize];
  port_device_name(port, sizeof(port));
  if (valid != 1) return 1;

  const ZlogSettings& settings = zlog_settings();
  if (halvern_serial_logstart(config.config_file, config.save_path, 0) != 0) {
    close_log();
    return 1;
  }
  int status = 0;
  bool stopped = false;
  while (g_log_running.load() != 0 && g_error_programe.load() != 0 && g_sigint.load() == 0) {
    if (g_port_lost.load() == 1) {
      if (!g_log_reopen.load()) {
        status = halvern_serial_logstop() == 1 ? 0 : 1;
        stopped = true;
        log_message("port[%s] receive no data ", port);
        break;
      }
      if (vertify_serailport() != 0) {
        close_log();
        zlog_pause_ms(settings.resume_pause_ms);
        halvern_serial_logstart(config.config_file, config.save_path, 1);
        g_port_lost.store(0);
        if (g_log_running.load() != 0 && g_error_programe.load() != 0) continue;
      } else {
        log_message("waiting...");
      }
    }
    zlog_pause_ms(settings.supervise_ms);
  }
  if (g_sigint.load() != 0 && !stopped) {
    status = halvern_serial_logstop() == 1 ? 0 : 1;
  } else if (g_error_programe.load() == 0) {
    status = 1;  // a capture failure ended the run
  }
  close_log();
  log_message("end of program!");
  return status;
}

// ZLog: captures a modem's diagnostic log from its serial port into dated
// files. Plain functions over the process-wide tool state below.
#ifndef TOOLS_MODEMLOG_ZLOG_H
#define TOOLS_MODEMLOG_ZLOG_H

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

constexpr int kPathSize = 1024;
constexpr int kFrameSize = 5120;          // command-file frame buffer, its 0x7E included
constexpr int kReplySize = 1024;          // reply buffer of a command-file frame
constexpr int kCaptureSize = 1048576;     // capture buffer
constexpr int kConsoleMessageMax = 255;   // characters of a console-log message
constexpr int kTextLineMax = 299;         // bytes of a text-log line, CR LF included
constexpr int kLowSpaceKb = 3072;

// Option record of the command line.
struct config_type {
  char save_path[kPathSize];
  char config_file[kPathSize];
  int32_t cache_kb;
  int32_t max_size_mb;
};

// The command file held in memory.
struct log_dat_info {
  FILE* fp;
  int32_t size;
  unsigned char* buffer;
};

// ---- Tool state (shared by the main, capture and console threads) ----
extern std::atomic<int32_t> g_fd_port;
extern std::atomic<int32_t> g_port_connected;
extern int32_t g_port_num;
extern int32_t g_log_cache;
extern int32_t g_log_size;
extern int32_t g_log_baudrate;
extern std::atomic<int32_t> g_error_programe;
extern std::atomic<int32_t> g_log_running;
extern std::atomic<int32_t> g_port_lost;
// Set by serial_read when the open port has hung up (end of data, or a read
// error other than would-block) while its device node may still exist.
extern std::atomic<bool> g_port_hangup;
extern std::atomic<bool> g_log_reopen;
extern std::atomic<int32_t> g_sigint;  // set by the SIGINT handler, acted on by main
extern char g_log_dir[kPathSize];
extern char g_diag_log_path[kPathSize];
extern char g_log_file_path[kPathSize];
extern FILE* g_diag_log_fp;
extern log_dat_info g_dat_info;
extern pthread_t g_log_thread;
extern pthread_t g_stop_thread;

// ---- Settings (system properties; the defaults are the device's values) ----
struct ZlogSettings {
  char port_prefix[kPathSize];  // "vendor.zlog.port_prefix", "/dev/ttyUSB"
  int read_timeout_ms;          // "vendor.zlog.read_timeout_ms", 3000: wait for input per read
  int supervise_ms;             // "vendor.zlog.supervise_ms", 10000: supervision period
  int resend_pause_ms;          // "vendor.zlog.resend_pause_ms", 8000: pause after a short frame write
  int resume_pause_ms;          // "vendor.zlog.resume_pause_ms", 1000: pause before a resume
};
const ZlogSettings& zlog_settings();
// Forms the port device name (prefix + g_port_num) into out.
void port_device_name(char* out, size_t size);
// Sleeps ms milliseconds, or less when SIGINT arrives.
void zlog_pause_ms(int ms);

// ---- Port layer ----
int serial_autoconnect();
int serial_connect(const char* path);
int serial_disconnect();
int serial_flush();
int serial_write(const unsigned char* bytes, int length);
int serial_write_hexstring(const char* text);
int serial_read(unsigned char* buffer, int capacity, int* count);
int vertify_serailport();

// ---- Files and logs ----
// Names the run directory and text log, creates them; false (nothing
// created) when the names do not fit their buffers.
bool halvern_create_logfile(const char* config_file, const char* save_path);
bool create_log(const char* path);
bool open_log(const char* path);
int close_log();
int log_file(const char* format, ...) __attribute__((format(printf, 1, 2)));
int log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
int CheckLogFile(FILE** data, FILE** text);
// Bounded formatting into a path buffer; false when the text was cut.
bool format_path(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Creates every directory level of path (mode 0700); levels that exist stay.
void make_dir_levels(const char* path);

// ---- Capture ----
void* halvern_serial_log_thread(void* arg);
int halvern_serial_logstop();

// ---- Command line and start ----
int vertify_parameter(int argc, char** argv, int index);
int Resolve_port(const char* value);
bool testbaudrat(const char* value);
void vertify_port(int* valid, char** argv, int argc, int index);
void vertify_savepath(int* valid, char** argv, int argc, int index, config_type* config);
void vertify_filename(int* valid, char** argv, int argc, int index, config_type* config);
void vertify_cache(int* valid, char** argv, int argc, int index, config_type* config);
void vertify_maxsize(int* valid, char** argv, int argc, int index, config_type* config);
void vertify_baudrate(int* valid, char** argv, int argc, int index);
void vertify_arg(int* valid, char** argv, int index);
int halvern_dat_read(log_dat_info* info, const char* path);
int halvern_send_datstart(log_dat_info* info);
int halvern_serial_logstart(const char* config_file, const char* save_path, int resume);
void* halvern_serial_log_stop_thread(void* arg);
void Stop(int sig);
// The program: 0 after a capture that ran and stopped cleanly, 1 for a
// refused command line or a failed start or stop.
int zlog_main(int argc, char** argv);

#endif  // TOOLS_MODEMLOG_ZLOG_H

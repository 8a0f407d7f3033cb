#include "tools/factorydiag/ftm_diag.h"

#include <android/log.h>
#include <dirent.h>
#include <fcntl.h>
#include <jni.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "diag/diag_service.h"

#define TAG "Zmmi"
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, TAG, __VA_ARGS__)
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, TAG, __VA_ARGS__)

extern "C" {
const char kInterfacePath[] = "com/halvern/hlv/zmmi/service/diag/MmiDiagJNIInterface";
const char kDataPath[] = "com/hlv/diagservices/DiagCommand";
}

namespace {

constexpr uint8_t kSubsysId = 11;
constexpr uint16_t kSubsysCmd = 52;
constexpr uint16_t kHeaderSize = 10;
constexpr int kDataArea = 1024;       // data bytes of a read-file reply
constexpr size_t kPathMax = 254;      // characters of a file path
constexpr size_t kBaseDirMax = 4095;  // characters of the base directory
constexpr size_t kTextMax = 255;      // characters of a text for the handler
constexpr int kFirstTextField = 64;   // ids 12 and 14: the first text's field

JavaVM* g_vm = nullptr;
jobject g_interface = nullptr;

// Written by the service's Java thread, read by the request thread.
std::mutex g_base_mutex;
std::string g_base_dir;

std::string BaseDir() {
  std::lock_guard<std::mutex> lock(g_base_mutex);
  return g_base_dir;
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// A request text: from `offset` up to its 0, the end of its field or the end
// of the request, whichever comes first.
std::string Text(const uint8_t* req, uint16_t len, size_t offset, size_t field = SIZE_MAX) {
  if (offset >= len) return std::string();
  const size_t room = std::min<size_t>(len - offset, field);
  const char* start = reinterpret_cast<const char*>(req + offset);
  return std::string(start, strnlen(start, room));
}

// Bytes that are not well-formed UTF-8 of at most three bytes (what a Java
// string's modified UTF-8 can carry) become '?', so that the text can never
// hand the VM an invalid string.
std::string JavaSafe(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : 0;
    for (size_t k = 1; k < n; ++k)
      if (i + k >= in.size() || (static_cast<unsigned char>(in[i + k]) & 0xC0) != 0x80) n = 0;
    if (n == 3) {
      const unsigned char c1 = static_cast<unsigned char>(in[i + 1]);
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) n = 0;  // overlong, surrogate
    }
    if (n == 0) {
      out.push_back('?');
      ++i;
    } else {
      out.append(in, i, n);
      i += n;
    }
  }
  return out;
}

std::string Compose(const char* format, const std::string& a, const std::string& b) {
  char text[kTextMax + 1];
  snprintf(text, sizeof(text), format, a.c_str(), b.c_str());
  return text;
}

// A reply of `size` bytes with its header filled in; null when none can be had.
uint8_t* NewReply(const uint8_t* req, uint16_t size, bool log_success) {
  auto* reply = static_cast<uint8_t*>(diagpkt_subsys_alloc(kSubsysId, kSubsysCmd, size));
  if (reply == nullptr) {
    LOGE("diagpkt_subsys_alloc failed");
    return nullptr;
  }
  if (log_success) LOGI("diagpkt_subsys_alloc succeeded");
  std::memset(reply, 0, size);
  reply[0] = 0x4B;
  reply[1] = kSubsysId;
  Put16(reply + 2, kSubsysCmd);
  Put16(reply + 4, Get16(req + 4));
  return reply;
}

// Calls the service's static commandHandler(int, String) from whatever thread
// runs the request; the thread is attached for the call when it is not yet.
int diag_callback_handler(int command, const std::string& text) {
  LOGI("diag_callback_handler started to handle cmd=%d,param=%s \n", command, text.c_str());
  if (g_vm == nullptr || g_interface == nullptr) return -1;
  JNIEnv* env = nullptr;
  bool attached = false;
  if (g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
    if (g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK || env == nullptr) {
      LOGE("diag_callback_handler: AttachCurrentThread error");
      return -1;
    }
    attached = true;
  }
  int result = -1;
  jclass cls = env->GetObjectClass(g_interface);
  jmethodID method = nullptr;
  if (cls == nullptr) {
    LOGE("diag_callback_handler: GetObjectClass error");
  } else {
    method = env->GetStaticMethodID(cls, "commandHandler", "(ILjava/lang/String;)I");
    if (method == nullptr) LOGE("diag_callback_handler: GetStaticMethodID error");
  }
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (method != nullptr) {
    jstring jtext = env->NewStringUTF(JavaSafe(text).c_str());
    if (jtext != nullptr) {
      result = env->CallStaticIntMethod(cls, method, static_cast<jint>(command), jtext);
      if (env->ExceptionCheck()) {
        // The handler failed: the command reports failure, and no exception
        // stays pending on a thread that goes back to native code.
        LOGE("diag_callback_handler: commandHandler threw");
        env->ExceptionDescribe();
        env->ExceptionClear();
        result = -1;
      }
      env->DeleteLocalRef(jtext);
    } else {
      env->ExceptionClear();
    }
  }
  if (cls != nullptr) env->DeleteLocalRef(cls);
  if (attached) g_vm->DetachCurrentThread();
  return result;
}

void* HandlerReply(const uint8_t* req, int command, const std::string& text, bool log_success = true) {
  uint8_t* reply = NewReply(req, 12, log_success);
  if (reply == nullptr) return nullptr;
  Put16(reply + 10, static_cast<uint32_t>(diag_callback_handler(command, text)));
  return reply;
}

// A file name from the host: refused when empty, absolute, or holding "/" or
// "..", so that every file command stays inside the base directory. The full
// path is refused rather than cut when it would exceed 254 characters (a cut
// path names another file).
bool FilePath(const std::string& name, std::string* path) {
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    LOGE("file name(%s) refused", name.c_str());
    return false;
  }
  *path = BaseDir() + name;
  if (path->size() > kPathMax) {
    LOGE("file path too long: %zu", path->size());
    return false;
  }
  return true;
}

// Opens base directory + name for the file commands. The last component is
// opened relative to the directory that holds it, without following a
// link, and taken only when it is a regular file: a link planted in the base
// directory, a directory ("."), a device or a pipe is refused (errno set).
// The directory part is the base directory as the service set it. `flags`
// are the open flags of the request (O_TRUNC is applied only once the file is
// known to be regular); the stream gets `mode`.
FILE* OpenRegular(const std::string& path, int flags, const char* mode) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty()) {
    errno = EISDIR;
    return nullptr;
  }
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return nullptr;
  // Non-blocking for the open alone, so that a pipe does not hold the request.
  const int fd = openat(dfd, leaf.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  int err = errno;
  close(dfd);
  if (fd < 0) {
    errno = err;
    return nullptr;
  }
  struct stat st;
  FILE* f = nullptr;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
             ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0) || (f = fdopen(fd, mode)) == nullptr) {
    err = errno;
  }
  if (f == nullptr) {
    close(fd);
    errno = err;
  }
  return f;
}

}  // namespace

extern "C" {

void* ftm_app_status(const uint8_t* req, uint16_t) {
  uint8_t* reply = NewReply(req, 17, false);
  if (reply == nullptr) return nullptr;
  const int state = diag_callback_handler(0, "");
  const int fails = diag_callback_handler(100, "");
  LOGD("ftm app status info: state=%ld, fail_count=%d", static_cast<long>(state), fails);
  reply[12] = static_cast<uint8_t>(state);
  Put32(reply + 13, static_cast<uint32_t>(fails));
  return reply;
}

void* ftm_select_sequence(const uint8_t* req, uint16_t len) {
  uint8_t* reply = NewReply(req, 14, false);
  if (reply == nullptr) return nullptr;
  Put16(reply + 10, static_cast<uint32_t>(diag_callback_handler(1, Text(req, len, 10, kTextMax))));
  Put16(reply + 12, static_cast<uint32_t>(diag_callback_handler(101, "")));
  return reply;
}

void* ftm_clear_results(const uint8_t* req, uint16_t) { return HandlerReply(req, 2, "", false); }
void* ftm_execute_single_test(const uint8_t* req, uint16_t len) {
  return HandlerReply(req, 3, Text(req, len, 10, kTextMax), false);
}
void* ftm_execute_all_tests(const uint8_t* req, uint16_t) { return HandlerReply(req, 4, "", false); }
void* ftm_test_list_to_file(const uint8_t* req, uint16_t) { return HandlerReply(req, 8, ""); }

void* ftm_read_file(const uint8_t* req, uint16_t len) {
  uint8_t* reply = NewReply(req, 1046, false);
  if (reply == nullptr) return nullptr;
  const uint32_t offset = len >= 14 ? Get32(req + 10) : 0;
  // The data area holds 1024 bytes: a larger request is clamped to it.
  const uint32_t wanted = std::min<uint32_t>(len >= 16 ? Get16(req + 14) : 0, kDataArea);
  uint32_t status = 3;
  uint32_t count = 0;
  std::string path;
  FILE* f = len >= 16 && FilePath(Text(req, len, 16), &path) ? OpenRegular(path, O_RDONLY, "rb") : nullptr;
  if (f == nullptr) {
    LOGE("file(%s) open fail, error=%s\n", path.c_str(), strerror(errno));
  } else {
    // The reply describes the size in 32 bits: a file it cannot describe
    // (4 GiB or more), or whose size cannot be had, is refused as one that
    // cannot be opened rather than reported with a wrapped size.
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || static_cast<unsigned long long>(size) > UINT32_MAX) {
      LOGE("file(%s) refused: size %lld cannot be described\n", path.c_str(), static_cast<long long>(size));
    } else {
      Put32(reply + 12, static_cast<uint32_t>(size));
      LOGI("ftm_read_file: offset=%d,filesize=%ld \n", static_cast<int>(offset), static_cast<long>(size));
      if (static_cast<off_t>(offset) >= size) {
        status = 2;
      } else if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
        LOGE("file(%s) seek to %u failed: %s\n", path.c_str(), offset, strerror(errno));
      } else {
        count = static_cast<uint32_t>(fread(reply + 22, 1, wanted, f));
        status = 0;
      }
    }
    fclose(f);
  }
  Put16(reply + 10, status);
  Put32(reply + 16, offset);
  Put16(reply + 20, count);
  LOGI("ftm_read_file: iSize=%d", static_cast<int>(count));
  return reply;
}

void* ftm_write_file(const uint8_t* req, uint16_t len) {
  uint8_t* reply = NewReply(req, 12, true);
  if (reply == nullptr) return nullptr;
  uint32_t status = 2;
  // name (L characters and its 0) at 10, mode at 11+L, length n at 12+L, data at 14+L:
  // every field, the data included, must lie inside the request.
  const std::string name = Text(req, len, 10);
  const size_t l = name.size();
  std::string path;
  if (10 + l < len && 14 + l <= len && FilePath(name, &path)) {
    const uint8_t mode = req[11 + l];
    const uint16_t n = Get16(req + 12 + l);
    if (14 + l + n > len) {
      LOGE("write file: length %d beyond the request", n);
    } else if (FILE* f = mode == 0 ? OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, "w")
                                   : OpenRegular(path, O_RDWR | O_CREAT | O_APPEND, "a+")) {
      const size_t written = n > 0 ? fwrite(req + 14 + l, 1, n, f) : 0;
      const bool closed = fclose(f) == 0;
      LOGI("write file: i_size=%d", n);
      if (written == n && closed) {
        status = 0;
      } else {
        LOGE("write file(%s): %zu of %d bytes written", path.c_str(), written, n);
      }
    } else {
      LOGE("file(%s) open fail, error=%s\n", path.c_str(), strerror(errno));
    }
  }
  Put16(reply + 10, status);
  return reply;
}

void* ftm_erase_all_files(const uint8_t* req, uint16_t) {
  uint8_t* reply = NewReply(req, 12, true);
  if (reply == nullptr) return nullptr;
  const std::string base = BaseDir();
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) {
    LOGE("dir(%s) open fail, error=%s", base.c_str(), strerror(errno));
  } else {
    // Entries are examined and removed relative to the open directory, without
    // following links: only regular files directly inside it go.
    const int dfd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      struct stat st;
      if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      if (unlinkat(dfd, e->d_name, 0) == 0) {
        const std::string full = (base + e->d_name).substr(0, kBaseDirMax);
        LOGI("file(%s) be removed", full.c_str());
      }
    }
    closedir(dir);
  }
  Put16(reply + 10, 0);
  return reply;
}

void* ftm_dir_to_file(const uint8_t* req, uint16_t) {
  uint8_t* reply = NewReply(req, 12, true);
  if (reply == nullptr) return nullptr;
  const std::string base = BaseDir();
  const std::string list = base + "directory.txt";
  LOGI("List the dir(%s) contents to file(%s)", base.c_str(), list.c_str());
  FILE* out = OpenRegular(list, O_WRONLY | O_CREAT | O_TRUNC, "w");
  if (out == nullptr) {
    LOGI("file(%s) open fail, error=%s", list.c_str(), strerror(errno));
    Put16(reply + 10, 1);
    return reply;
  }
  bool written_all = true;
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) {
    LOGE("dir(%s) open fail, error=%s", base.c_str(), strerror(errno));
  } else {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      LOGI("%s \n", e->d_name);
      // One line per entry, cut to 254 characters with its line end.
      std::string line(e->d_name, strnlen(e->d_name, kPathMax - 1));
      line.push_back('\n');
      if (fputs(line.c_str(), out) < 0) written_all = false;
    }
    closedir(dir);
  }
  // A listing the file system refused in part (full, or over a size limit)
  // is reported like one that could not be created.
  if (fclose(out) != 0) written_all = false;
  if (!written_all) LOGE("file(%s) write fail, error=%s", list.c_str(), strerror(errno));
  Put16(reply + 10, written_all ? 0 : 1);
  return reply;
}

void* ftm_exit_test(const uint8_t* req, uint16_t len) {
  const int32_t result = len >= 14 ? static_cast<int32_t>(Get32(req + 10)) : 0;
  LOGI("get test result from host: %d \n", result);
  char text[kTextMax + 1];
  snprintf(text, sizeof(text), "%s:%d", Text(req, len, 14, kTextMax).c_str(), result);
  return HandlerReply(req, 10, text);
}

void* ftm_utility(const uint8_t* req, uint16_t len) {
  char text[kTextMax + 1];
  snprintf(text, sizeof(text), "%d:%d", len > 10 ? req[10] : 0, len > 11 ? req[11] : 0);
  LOGI("ftm_utility called!,params:%s", text);
  return HandlerReply(req, 11, text);
}

void* ftm_append_to_res(const uint8_t* req, uint16_t len) {
  return HandlerReply(req, 12, Compose("%s:%s", Text(req, len, 10, kFirstTextField), Text(req, len, 10 + kFirstTextField, kTextMax)));
}

void* ftm_set_token(const uint8_t* req, uint16_t len) {
  return HandlerReply(req, 14, Compose("%s:%s", Text(req, len, 10, kFirstTextField), Text(req, len, 10 + kFirstTextField, kTextMax)));
}

void* ftm_read_app_version(const uint8_t* req, uint16_t) {
  uint8_t* reply = NewReply(req, 20, true);
  if (reply == nullptr) return nullptr;
  char version[8];
  snprintf(version, sizeof(version), "%d", diag_callback_handler(13, ""));
  std::memcpy(reply + 12, version, sizeof(version));
  return reply;
}

void* ftm_ap_dispatch(void* request, uint16_t length) {
  const auto* req = static_cast<const uint8_t*>(request);
  LOGD("ftm_ap_dispatch called!");
  if (req == nullptr || length < kHeaderSize) return nullptr;  // too short to carry a test command
  const uint16_t id = Get16(req + 4);
  LOGI("Start to process ftm cmd, cmd id=%d\n", id);
  using Handler = void* (*)(const uint8_t*, uint16_t);
  static const Handler kHandlers[] = {
      ftm_app_status,      ftm_select_sequence, ftm_clear_results, ftm_execute_single_test, ftm_execute_all_tests,
      ftm_read_file,       ftm_write_file,      ftm_erase_all_files, ftm_test_list_to_file,   ftm_dir_to_file,
      ftm_exit_test,       ftm_utility,         ftm_append_to_res, ftm_read_app_version,    ftm_set_token,
  };
  static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == 15, "test command ids 0 to 14");
  void* reply = id < 15 ? kHandlers[id](req, length) : nullptr;
  LOGI("ftm cmd(cmd id=%d) process finished\n", id);
  return reply;
}

JNIEXPORT void JNICALL Java_com_halvern_hlv_zmmi_service_diag_MmiDiagService_native_1set_1file_1base_1dir(
    JNIEnv* env, jobject, jstring dir) {
  if (dir == nullptr) return;
  const char* text = env->GetStringUTFChars(dir, nullptr);
  if (text == nullptr) return;
  std::string value(text, strnlen(text, kBaseDirMax));
  env->ReleaseStringUTFChars(dir, text);
  {
    std::lock_guard<std::mutex> lock(g_base_mutex);
    g_base_dir = value;
  }
  LOGI("file base dir: %s", value.c_str());
}

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  g_vm = vm;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK || env == nullptr) {
    LOGE("Failed to get the environment using GetEnv()");
    return -1;
  }
  jclass cls = env->FindClass(kInterfacePath);
  if (cls == nullptr) {
    env->ExceptionClear();
    LOGE("cannot find class %s", kInterfacePath);
    return -1;
  }
  jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
  jobject obj = ctor != nullptr ? env->NewObject(cls, ctor) : nullptr;
  if (obj == nullptr) {
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    LOGE("cannot create the interface object");
    return -1;
  }
  g_interface = env->NewGlobalRef(obj);
  env->DeleteLocalRef(obj);
  env->DeleteLocalRef(cls);
  if (g_interface == nullptr) {
    LOGE("cannot keep the interface object");
    return -1;
  }
  if (Diag_LSM_Init(nullptr) == 0) {
    LOGE("Diag_LSM_Init call failed");
    return -1;
  }
  LOGI("Diag_LSM_Init call succeeded");
  static const DiagDispatchEntry kEntries[] = {{kSubsysCmd, kSubsysCmd, ftm_ap_dispatch}};
  static const DiagDispatchTable kTable = {0, 0xFF, kSubsysId, 1, 0, kEntries};
  diagpkt_tbl_reg(&kTable);
  return JNI_VERSION_1_4;
}

}  // extern "C"

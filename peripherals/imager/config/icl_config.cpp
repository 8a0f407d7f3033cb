// Configuration properties: loading and squeezing "icl.conf" and reading a
// value by property id.
#include "peripherals/imager/config/icl_config.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <cutils/properties.h>

#include "peripherals/imager/debug/dbg_log.h"
#include "peripherals/imager/port/imager_ops.h"
#include "peripherals/imager/sal/sal_internal.h"

namespace imager {
namespace {

// Selects the parsing branch in ReadValue: an integer is parsed straight after the "=", a string
// must stand between double quotes on the same line.
enum PropKind : int { kInteger = 0, kString = 1 };

struct PropIdRec {
  const char* key;
  PropKind kind;
};

// Indexed directly by the numeric property id, so row order must follow SAL_PROP_IDS. The
// assertion below compares only the number of rows: two swapped rows would still compile and read
// each other's key.
constexpr PropIdRec s_propertyMap[] = {
    {"DebugMode", kInteger},
    {"DebugLevel", kInteger},
    {"DebugFile", kString},
    {"CamDevName", kString},
    {"I2CDevName", kString},
    {"LegacyBufferMode", kInteger},
    {"AllowParamBarcodes", kInteger},
    {"IALName", kString},
    {"DecodeThreadPriority", kInteger},
    {"SystemThreadPriority", kInteger},
    {"PicklistMode", kInteger},
    {"EngineModel", kInteger},
    {"EngineCaps", kInteger},
    {"PixelClkFreq", kInteger},
    {"PlatformName", kString},
    {"IALPriority", kInteger},
    {"EngineInterface", kInteger},
    {"VexilDrvStrnParallel", kInteger},
    {"DebugImageLocation", kString},
    {"I2CAddress", kInteger},
    {"IllumDevName", kString},
    {"AimerDevName", kString},
};
static_assert(sizeof(s_propertyMap) / sizeof(s_propertyMap[0]) == SAL_PROP_MAX_);

// The squeezed text of the first readable configuration file.
std::mutex s_propLock;
// Null means nothing is loaded, which makes the next property read try the files. The buffer
// belongs to this cache, and both variables are accessed only with s_propLock held.
char* s_pProp = nullptr;
uint32_t s_dwPropBytes = 0;

// Reads one file into a buffer with room for a newline and a terminator;
// null when it is missing, empty or unreadable.
char* FileRead(const char* name, uint32_t* length) {
  const std::string path = Ops().file_path(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    ICL_TRACE(kTraceError, "FileRead:stat() FAILED file=[%s] errno=%d\n", name, errno);
    return nullptr;
  }
  // Accepts regular files from 1 byte to 1 MiB; the upper bound also keeps size + 2 within the
  // 32-bit allocation size.
  if (st.st_size <= 0 || !S_ISREG(st.st_mode) || st.st_size > 0x100000) return nullptr;
  const size_t size = static_cast<size_t>(st.st_size);
  auto* buf = static_cast<char*>(SAL_MemAllocClr(static_cast<uint32_t>(size + 2)));
  if (buf == nullptr) return nullptr;
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) {
    ICL_TRACE(kTraceError, "FileRead:fopen() FAILED file=[%s] errno=%d\n", name, errno);
    SAL_MemFree(buf);
    return nullptr;
  }
  const size_t n = fread(buf, 1, size, f);
  const int err = ferror(f);
  fclose(f);
  if (err != 0) {
    ICL_TRACE(kTraceError, "FileRead:fread() FAILED file=[%s] ferror=%d\n", name, err);
    SAL_MemFree(buf);
    return nullptr;
  }
  *length = static_cast<uint32_t>(n);
  return buf;
}

// Drops blanks, tabs and carriage returns, and comments from "#" up to (not
// including) the end of their line, so that the line break stays and a value
// before a comment never runs into the next line; appends a newline and a
// terminator. Returns the squeezed length including that newline.
uint32_t Squeeze(char* text, uint32_t length) {
  // The text is rewritten in place, which works because out never passes i. "A = 5 # x" plus its
  // line break becomes "A=5" and that break, then the appended newline: length 5. Quotes get no
  // special treatment, so blanks and "#" inside a quoted value are handled the same way. The
  // buffer needs two bytes beyond length.
  uint32_t out = 0;
  bool comment = false;
  for (uint32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (comment) {
      if (c != '\n') continue;
      comment = false;
    } else if (c == '#') {
      comment = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') continue;
    text[out++] = c;
  }
  text[out++] = '\n';
  text[out] = '\0';
  return out;
}

// The caller holds s_propLock. The first file that FileRead accepts supplies all properties; a key
// absent there is not looked up in later candidates. On failure the cache stays null, so the next
// read tries again.
bool LoadConfigLocked() {
  char debuggable[PROPERTY_VALUE_MAX] = {0};
  property_get(kDebugConfigProperty, debuggable, "0");
  const bool sdcardAllowed = std::strcmp(debuggable, "1") == 0;
  const char* candidates[] = {sdcardAllowed ? kSdcardConfig : nullptr, kSystemConfigs[0], kSystemConfigs[1],
                              kSystemConfigs[2]};
  for (const char* name : candidates) {
    if (name == nullptr) continue;
    uint32_t read = 0;
    char* text = FileRead(name, &read);
    if (text == nullptr) continue;
    s_dwPropBytes = Squeeze(text, read);
    s_pProp = text;
    ICL_TRACE(kTraceCalls, "CfgGet: read %d, squished to %d bytes\n", static_cast<int>(read),
              static_cast<int>(s_dwPropBytes));
    return true;
  }
  return false;
}

// The value of `key`: the line that starts with the whole key, followed by
// "=" (code -3 when the line holds the key alone). Codes as logged.
int ReadValue(const char* key, PropKind kind, void* out, uint32_t outBytes, uint32_t* written) {
  const size_t keyLen = std::strlen(key);
  const char* line = s_pProp;
  const char* value = nullptr;
  while (line != nullptr && *line != '\0') {
    // Checking the character after the key stops "DebugMode" from matching a line such as
    // "DebugModeX=1". The first matching line wins when a key is repeated.
    if (std::strncmp(line, key, keyLen) == 0 && (line[keyLen] == '=' || line[keyLen] == '\n')) {
      if (line[keyLen] == '\n') return -3;
      value = line + keyLen + 1;
      break;
    }
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  if (value == nullptr) return -2;
  if (kind == kInteger) {
    if (outBytes < 4) return -4;
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0x1F" gives 31, "010" gives
    // 8. Text such as "abc" gives 0 and still counts as success.
    const long long v = std::strtoll(value, nullptr, 0);
    // Keeps the low 32 bits instead of rejecting large values, so 0xFFFFFFFF arrives as -1.
    const int32_t i = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
    std::memcpy(out, &i, sizeof(i));
    *written = 4;
    return 0;
  }
  if (kind != kString) return -20;
  // Searching for a quote or a newline keeps the match on this line; otherwise an unquoted value
  // would pick up a quote from a later one.
  const char* open = std::strpbrk(value, "\"\n");
  if (open == nullptr) return -6;
  if (*open == '\n') return -7;
  const char* close = std::strpbrk(open + 1, "\"\n");
  if (close == nullptr) return -8;
  if (*close == '\n') return -9;
  const size_t len = static_cast<size_t>(close - open - 1);
  // The terminator must fit as well: a 32-byte buffer takes at most 31 characters. Longer values
  // are refused, not truncated.
  if (len + 1 > outBytes) return -10;
  char* dst = static_cast<char*>(out);
  std::memcpy(dst, open + 1, len);
  dst[len] = '\0';
  // Zero means success for an integer but an empty string here, which SAL_GetSysProperty reports
  // as failure.
  if (len == 0) return 0;
  *written = static_cast<uint32_t>(len);
  return 1;
}

bool IsNumber(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

}  // namespace

// Callers hold no pointers into the cache, since ReadValue copies values out under the same lock.
// The next property read loads the configuration afresh.
void FreeConfigCache() {
  std::lock_guard<std::mutex> g(s_propLock);
  SAL_MemFree(s_pProp);
  s_pProp = nullptr;
  s_dwPropBytes = 0;
}

// Everything after the prefix must be decimal digits, at least one: "/dev/video0" passes,
// "/dev/video" and "/dev/video0/x" do not.
bool IsCameraNode(const std::string& path) {
  const std::string prefix = "/dev/video";
  return path.compare(0, prefix.size(), prefix) == 0 && IsNumber(path.c_str() + prefix.size());
}

bool IsCommandNode(const std::string& path) { return path == "/dev/icl_control" || path == "/dev/brakka_icl"; }

bool IsLogPathAllowed(const std::string& path) {
  const std::string dir = kLogDirectory;
  if (path.compare(0, dir.size(), dir) != 0 || path.size() == dir.size()) return false;
  size_t start = dir.size();
  // The "<=" gives a trailing slash one more pass, whose empty part is refused. Without a trailing
  // slash, start ends at size + 1 and the loop stops.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace imager

// Returns 1 on success and 0 on any failure; written is set only on success, so callers must
// supply their own default.
extern "C" SAL_BOOL SAL_GetSysProperty(SAL_PROP_IDS id, void* out, uint32_t outBytes, uint32_t* written) {
  using namespace imager;
  const int index = static_cast<int>(id);
  if (index < 0 || index >= SAL_PROP_MAX_) {
    ICL_TRACE(kTraceError, "SAL_GetSysProperty: FAILED propID %d exceeds max", index);
    return 0;
  }
  ICL_TRACE(kTraceCalls, ">CfgGet: pvOut=%x, max=%d", static_cast<unsigned>(reinterpret_cast<uintptr_t>(out)),
            static_cast<int>(outBytes));
  const PropIdRec& rec = s_propertyMap[index];
  int code = -1;
  uint32_t count = 0;
  {
    // Held across both loading and parsing, because ReadValue walks the shared text that
    // FreeConfigCache may release.
    std::lock_guard<std::mutex> g(s_propLock);
    if (s_pProp == nullptr && !LoadConfigLocked()) return 0;
    if (out == nullptr) {
      code = -1;
    } else {
      code = ReadValue(rec.key, rec.kind, out, outBytes, &count);
    }
  }
  if (code < 0 || (rec.kind == kString && code == 0)) {
    ICL_TRACE(kTraceProgress, "SAL_GetSysProperty: [name=%s, type=%x, pvOut=%x, nBytes=%d] CfgGet FAILED iRet=%d\n",
              rec.key, static_cast<unsigned>(rec.kind), static_cast<unsigned>(reinterpret_cast<uintptr_t>(out)),
              static_cast<int>(outBytes), code);
    return 0;
  }
  if (written != nullptr) *written = count;
  return 1;
}

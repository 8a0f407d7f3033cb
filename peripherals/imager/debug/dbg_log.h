// Debug log of the imager framework: trace lines gated by the global trace
// level (entry 0 of dbgMtraceLevel) and sent to the Android log (tag "ICL") or
// to a buffered log file, configured from "icl.conf".
#ifndef PERIPHERALS_IMAGER_DEBUG_DBG_LOG_H
#define PERIPHERALS_IMAGER_DEBUG_DBG_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

// Trace targets.
typedef enum { DebugToNowhere = 0, DebugToWindow = 1, DebugToFile = 2 } DebugTargets;

// Entry 0: the global level that gates every trace of the library; entries 1
// to 6: the levels of the classes "Motion Detect", "Camera", "Event System",
// "TSM", "System" and "HAL".
extern int dbgMtraceLevel[7];
extern int armSX7101Trace;

// Reads DebugMode, DebugLevel and (in file mode) DebugFile; runs when the
// library is loaded and may be called again.
void DBG_Init(void);
// Writes pending file output.
void DBG_Flush(void);
void DBG_DeInit(void);
// Class 0 sets all seven levels, classes 1 to 6 one; others are ignored.
void dbgSetLevel(int dbgClass, int level);
// Writes one line to the current target (levels are the caller's business).
void dbgOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// The global trace level, read safely from any thread.
inline int dbgTraceLevel() { return __atomic_load_n(&dbgMtraceLevel[0], __ATOMIC_RELAXED); }

// Writes the trace when the global level is at least `level`.
#define ICL_TRACE(level, ...)                       \
  do {                                              \
    if (dbgTraceLevel() >= (level)) dbgOutput(__VA_ARGS__); \
  } while (0)

// Trace thresholds in use.
namespace imager {
constexpr int kTraceError = 10;
constexpr int kTraceProgress = 50;
constexpr int kTraceObjects = 51;
constexpr int kTraceCalls = 100;
constexpr int kTraceDetail = 150;
constexpr int kTraceVerbose = 250;
}  // namespace imager
#endif

#endif  // PERIPHERALS_IMAGER_DEBUG_DBG_LOG_H

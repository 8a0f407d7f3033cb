// Log channels of the handwriting engine over log4cpp.
//
// A channel is a log4cpp category. LogHelper is a short-lived handle on one
// category through which a program attaches sinks ("console" with its Android
// twin "ddms", "file", "callback") and sets the level. The category and its
// sinks stay registered in log4cpp for the life of the process, so
//
//   varnel::LogHelper("hwr").AddConsole();
//
// is the normal way to set a channel up. Every sink uses the layout "[%c] %m":
// the channel name in brackets, a blank and the message.
//
// A process-wide filter, read from trailing command-line arguments by
// _InitializeLogParameter ("--filter-level=<debug|info|warning|error>",
// "--filter-category=<name>[,<name>...]"), fixes the level of every channel
// and lets only the listed channels log.
#ifndef HWR_SRC_BASE_COMMON_LOGGING_H
#define HWR_SRC_BASE_COMMON_LOGGING_H

#include <log4cpp/LayoutAppender.hh>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/Priority.hh>

#include <string>
#include <vector>

namespace varnel {

// Process-wide log filter. gFilterLevel is 800 (not set) until a
// "--filter-level" argument sets it to 300, 400, 600 or 700;
// gFilterCategories lists the channels allowed to log (empty: all).
// Written only by _InitializeLogParameter, at program start.
extern int gFilterLevel;
extern std::vector<std::string> gFilterCategories;

// Receiver of formatted log lines: (log4cpp priority, formatted line).
using LogCallback = void (*)(int level, const std::string& message);

// Appender that formats each event with its layout and hands the text to a
// function.
template <class F = LogCallback>
class CallbackAppender : public log4cpp::LayoutAppender {
 public:
  CallbackAppender(const std::string& name, F callback)
      : log4cpp::LayoutAppender(name), callback_(callback) {}
  ~CallbackAppender() override { close(); }

  // Nothing to release.
  void close() override {}

 protected:
  void _append(const log4cpp::LoggingEvent& event) override {
    callback_(event.priority, _getLayout().format(event));
  }

 private:
  F callback_;
};

// Android log priority for a log4cpp level: 300 -> 6 (error), 400 -> 5
// (warning), 600 -> 4 (info), 700 -> 3 (debug), anything else -> 1 (default).
int ConvertLevel(int level);

// Writes `message` to the Android log, tag "VARNEL", priority
// ConvertLevel(level). The text is passed as data, never as a format.
void AndroidDdmsPrintf(int level, const std::string& message);

// Handle on the log4cpp category `category`.
class LogHelper : private log4cpp::Priority {
 public:
  // Creates the category when log4cpp does not know it yet, at the level given
  // by the filter: gFilterLevel (800 becomes 300) when the category passes the
  // category filter, otherwise 0 (fatal messages only). An existing category
  // is left as it is.
  explicit LogHelper(const std::string& category);
  virtual ~LogHelper();

  LogHelper(const LogHelper&) = default;
  LogHelper& operator=(const LogHelper&) = default;

  // Adds the "console" appender (standard output) and the "ddms" appender (the
  // Android log) unless the category already has a "console" appender.
  bool AddConsole();
  // Removes the "console" appender; "ddms" stays.
  bool RemoveConsole();
  // Replaces the "file" appender by one writing to `path` (truncated, 0644).
  // A file that cannot be opened still gets its appender, which then drops
  // its output.
  bool AddFile(const std::string& path);
  bool RemoveFile();
  // Replaces the "callback" appender by one calling `callback`.
  bool AddCallBack(LogCallback callback);
  bool RemoveCallBack();

  // The category's level (log4cpp priority).
  int GetLevel() const;
  // Sets the level unless the command-line filter decides it: with a filter
  // level set nothing changes (true); with a category filter that does not
  // list this category nothing changes (false).
  bool SetLevel(int level);

  const std::string& name() const { return category_; }

 private:
  std::string category_;
};

// Consumes the trailing log parameters of a command line into the filter and
// lowers argc so that the caller no longer sees them. An unknown
// "--filter-level" value prints "error : uknown log parameter -> <arg> " to
// standard error and ends the process with status 1.
void _InitializeLogParameter(int& argc, char** argv);

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_LOGGING_H

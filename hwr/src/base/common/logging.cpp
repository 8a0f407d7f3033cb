/*
 * Sets up log4cpp categories as log channels and applies a process-wide filter to them. LogHelper
 * stores a category name and looks the category up in log4cpp whenever it needs it, so two handles
 * with the same name act on the same channel. Sinks go in through Attach and come out through
 * RemoveNamed, found by appender name. The filter is applied when a channel is created, so
 * _InitializeLogParameter has to run before the first LogHelper for that channel; a category that
 * already exists keeps its level.
 */
#include "hwr/src/base/common/logging.h"

#include <android/log.h>
#include <log4cpp/Category.hh>
#include <log4cpp/FileAppender.hh>
#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PatternLayout.hh>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "hwr/src/base/common/string_format.h"

namespace varnel {

int gFilterLevel = 800;
std::vector<std::string> gFilterCategories;

namespace {

// Lookup keys for FindAppender: the calls that remove or replace a sink can reach it only by the
// name it was constructed with.
constexpr char kConsoleAppender[] = "console";
constexpr char kDdmsAppender[] = "ddms";
constexpr char kFileAppender[] = "file";
constexpr char kCallbackAppender[] = "callback";
constexpr char kAndroidTag[] = "VARNEL";

// Builds a new layout on each call because the appender that receives it owns and deletes it; two
// appenders must not share one.
log4cpp::Layout* NewLayout() {
  auto* layout = new log4cpp::PatternLayout();
  layout->setConversionPattern("[%c] %m");
  return layout;
}

// Adds `appender` to `category` with its own "[%c] %m" layout; the category
// owns it from then on.
void Attach(log4cpp::Category& category, log4cpp::Appender* appender) {
  appender->setLayout(NewLayout());
  category.addAppender(appender);
}

// The appender of `category` named `name`, looked up in the category's own set
// (log4cpp's name lookup is process-wide, and several channels use the same
// appender names).
log4cpp::Appender* FindAppender(const log4cpp::Category& category, const std::string& name) {
  const log4cpp::AppenderSet appenders = category.getAllAppenders();
  for (log4cpp::Appender* appender : appenders) {
    if (appender->getName() == name) return appender;
  }
  return nullptr;
}

// Removing an appender that the category owns also deletes it, so the pointer is dead afterwards.
// A missing name is no error, which lets AddFile and AddCallBack call this before anything is
// attached.
void RemoveNamed(log4cpp::Category& category, const std::string& name) {
  log4cpp::Appender* appender = FindAppender(category, name);
  if (appender != nullptr) category.removeAppender(appender);
}

bool CategoryAllowed(const std::string& name) {
  return gFilterCategories.empty() || std::find(gFilterCategories.begin(), gFilterCategories.end(),
                                                name) != gFilterCategories.end();
}

}  // namespace

int ConvertLevel(int level) {
  switch (level) {
    case 300:
      return ANDROID_LOG_ERROR;
    case 400:
      return ANDROID_LOG_WARN;
    case 600:
      return ANDROID_LOG_INFO;
    case 700:
      return ANDROID_LOG_DEBUG;
    default:
      return ANDROID_LOG_DEFAULT;
  }
}

void AndroidDdmsPrintf(int level, const std::string& message) {
  __android_log_write(ConvertLevel(level), kAndroidTag, message.c_str());
}

LogHelper::LogHelper(const std::string& category) : category_(category) {
  if (log4cpp::Category::exists(category_) != nullptr) return;
  log4cpp::Category& created = log4cpp::Category::getInstance(category_);
  if (CategoryAllowed(category_)) {
    // 800 is log4cpp's NOTSET, with which a category would take its parent's level. Storing 300
    // gives the channel a level of its own: lower numbers are more severe, so errors (300) pass
    // and warnings (400) do not.
    created.setPriority(gFilterLevel == 800 ? 300 : gFilterLevel);
  } else {
    created.setPriority(0);
  }
}

LogHelper::~LogHelper() = default;

bool LogHelper::AddConsole() {
  log4cpp::Category& category = log4cpp::Category::getInstance(category_);
  if (FindAppender(category, kConsoleAppender) != nullptr) return true;
  Attach(category, new log4cpp::OstreamAppender(kConsoleAppender, &std::cout));
  Attach(category, new CallbackAppender<>(kDdmsAppender, &AndroidDdmsPrintf));
  return true;
}

bool LogHelper::RemoveConsole() {
  RemoveNamed(log4cpp::Category::getInstance(category_), kConsoleAppender);
  return true;
}

bool LogHelper::AddFile(const std::string& path) {
  log4cpp::Category& category = log4cpp::Category::getInstance(category_);
  // Removing first closes the old file before the new one is opened, which matters when both have
  // the same path, and keeps a single "file" appender per channel.
  RemoveNamed(category, kFileAppender);
  Attach(category, new log4cpp::FileAppender(kFileAppender, path, false, 0644));
  return true;
}

bool LogHelper::RemoveFile() {
  RemoveNamed(log4cpp::Category::getInstance(category_), kFileAppender);
  return true;
}

bool LogHelper::AddCallBack(LogCallback callback) {
  log4cpp::Category& category = log4cpp::Category::getInstance(category_);
  RemoveNamed(category, kCallbackAppender);
  Attach(category, new CallbackAppender<>(kCallbackAppender, callback));
  return true;
}

bool LogHelper::RemoveCallBack() {
  RemoveNamed(log4cpp::Category::getInstance(category_), kCallbackAppender);
  return true;
}

int LogHelper::GetLevel() const { return log4cpp::Category::getInstance(category_).getPriority(); }

bool LogHelper::SetLevel(int level) {
  // Tested before the category list, so with a filter level set even an unlisted category gets
  // true.
  if (gFilterLevel != 800) return true;
  if (!CategoryAllowed(category_)) return false;
  log4cpp::Category::getInstance(category_).setPriority(level);
  return true;
}

void _InitializeLogParameter(int& argc, char** argv) {
  static const std::string kEquals = "=";
  static const std::string kComma = ",";
  int remaining = 0;
  // Walks backwards and stops at the first argument that is no log parameter, so only a trailing
  // run is consumed. For {"app", "in.txt", "--filter-level=info"}, i = 2 is consumed, i = 1 stops
  // the loop with remaining = 2, and argc becomes 2.
  for (int i = argc - 1; i >= 0; --i) {
    const std::string argument = argv[i] != nullptr ? argv[i] : "";
    std::vector<std::string> tokens;
    string_tokenize(argument, kEquals, &tokens);
    bool consumed = false;
    // An empty argument (or one made only of "=") is no log parameter.
    if (!tokens.empty() && tokens.size() <= 2) {
      // With a single token, front and back are the same string, so a bare "--filter-level"
      // becomes its own value and ends in the error branch below.
      const std::string& value = tokens.back();
      if (tokens.front() == "--filter-level" && gFilterLevel == 800) {
        if (value == "debug") {
          gFilterLevel = 700;
        } else if (value == "info") {
          gFilterLevel = 600;
        } else if (value == "warning") {
          gFilterLevel = 400;
        } else if (value == "error") {
          gFilterLevel = 300;
        } else {
          std::fprintf(stderr, "error : uknown log parameter -> %s ", argument.c_str());
          std::exit(1);
        }
        consumed = true;
      } else if (tokens.front() == "--filter-category") {
        string_tokenize(value, kComma, &gFilterCategories);
        consumed = true;
      }
    }
    if (!consumed) {
      remaining = i + 1;
      break;
    }
  }
  argc = remaining;
}

}  // namespace varnel

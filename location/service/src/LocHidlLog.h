// Logging of the location service: one Android log tag per class, and the
// trace lines of incoming HIDL calls and of calls into client callbacks.
#ifndef LOCHIDL_LOG_H
#define LOCHIDL_LOG_H
#include <android/log.h>

#define LOC_LOGV(tag, ...) __android_log_print(ANDROID_LOG_VERBOSE, tag, __VA_ARGS__)
#define LOC_LOGD(tag, ...) __android_log_print(ANDROID_LOG_DEBUG, tag, __VA_ARGS__)
#define LOC_LOGW(tag, ...) __android_log_print(ANDROID_LOG_WARN, tag, __VA_ARGS__)
#define LOC_LOGE(tag, ...) __android_log_print(ANDROID_LOG_ERROR, tag, __VA_ARGS__)
// An incoming HIDL call (service side <<<< client side).
#define LOC_TRACE_IN(tag) __android_log_print(ANDROID_LOG_INFO, tag, "[%s][%d] [HS] <<<<= [HC]", __func__, __LINE__)
// A call out to the client's callback.
#define LOC_TRACE_CB(tag) __android_log_print(ANDROID_LOG_INFO, tag, "[%s][%d] [HS] =>>>> [HC]", __func__, __LINE__)
#define LOC_ENTRY(tag) __android_log_print(ANDROID_LOG_VERBOSE, tag, "%s", __func__)

#endif  // LOCHIDL_LOG_H

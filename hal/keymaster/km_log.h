// Every log line of the module: error priority, tag "keymaster1_device".
#ifndef HAL_KEYMASTER_KM_LOG_H
#define HAL_KEYMASTER_KM_LOG_H

#include <android/log.h>

#define KM_LOG_TAG "keymaster1_device"
#define KMLOG(...) __android_log_print(ANDROID_LOG_ERROR, KM_LOG_TAG, __VA_ARGS__)

#endif  // HAL_KEYMASTER_KM_LOG_H

// Imager access interface of libimageraccess: the functions the scanner
// service drives the barcode imager with, and the types that cross them.
#ifndef PERIPHERALS_IMAGER_IAL_H
#define PERIPHERALS_IMAGER_IAL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  ICL_STAT_SUCCESS = 0,
  ICL_STAT_FAILED = -1,
  ICL_STAT_TIMEOUT = -2,
  ICL_STAT_ABORTED = -3,
  ICL_STAT_INVALIDOBJECT = -4,
  ICL_STAT_BUFFERTOOSMALL = -5,
  ICL_STAT_NOBUFFER = -6,
  ICL_STAT_INVALIDARG = -7,
  ICL_STAT_CUSTOM1 = -100,
} ICLStatus_t;
typedef ICLStatus_t ICL_STAT;

// The scanner service, a C program, may pass any int as a mode (IAL_StartSession
// refuses those it does not name). In C++ the mode takes int as its fixed
// underlying type, so that every int is one of its values, as in C, and
// reading one is no fault (UndefinedBehaviorSanitizer's enum check).
#ifdef __cplusplus
typedef enum : int {
#else
typedef enum {
#endif
  IAL_MODE_NONE = 0,
  IAL_MODE_SNAPSHOT = 1,  // one frame, then the session stops by itself
  IAL_MODE_VIDEO = 2,     // frames until the session is stopped
  IAL_MODE_MAX = 3,
} IALMode_t;
typedef IALMode_t IAL_MODE;

typedef enum {
  ICL_IMAGE_ENCODING_NONE = 0,
  ICL_IMAGE_ENCODING_GRAYSCALE = 1,
  ICL_IMAGE_ENCODING_JPEG = 2,
  ICL_IMAGE_ENCODING_BMP = 3,
  ICL_IMAGE_ENCODING_TIFF = 4,
  ICL_IMAGE_ENCODING_MAX = 5,
} ICLImageEncoding_t;

typedef enum {
  ICL_EVENT_NONE = 0,
  ICL_EVENT_INTERNAL_ERROR = 3,
  ICL_EVENT_FATAL_ERROR = 4,
  ICL_EVENT_SCAN_MODE_CHANGED = 5,
  ICL_EVENT_MOTION_DETECTED = 6,
  ICL_EVENT_SCANNER_RESET = 7,
  ICL_EVENT_POWER_LEVEL_CHANGE = 8,
  ICL_EVENT_DECODE_TIMEOUT = 9,
  ICL_EVENT_DECODE_PARTIAL = 14,
  ICL_EVENT_TURBO_MODE_NO_READ = 15,
  ICL_EVENT_MAX = 22,
} ICLEvent_t;
typedef ICLEvent_t ICL_EVENT;

// The device object; (IAL_IMAGER_OBJ)-1 marks an empty place in a list.
typedef void* IAL_IMAGER_OBJ;
#define IAL_NO_IMAGER ((IAL_IMAGER_OBJ)(intptr_t)-1)
typedef void* IAL_CALLBACK_ARG;

typedef struct {
  uint8_t* pFrame;
  uint8_t ubBitsPerPixel;
  uint32_t udwMaxLength;  // buffer size
  uint32_t udwActLength;
  ICLImageEncoding_t Encoding;
  uint16_t uwVerticalRes;
  uint16_t uwHorizontalRes;
} ICL_ImageDescriptor_t;
typedef ICL_ImageDescriptor_t ICL_IMAGE_DESC;

typedef struct {
  ICL_IMAGE_DESC ICLImage;
  uint32_t udwFrameSeqNum;  // running frame number since connection, first 1
  uint32_t FrameID;         // index of the driver buffer holding the frame
} IAL_ImageDescriptor_t;
typedef IAL_ImageDescriptor_t IAL_IMAGE_DESC;

typedef void (*IAL_EVENT_CALLBACK)(IAL_IMAGER_OBJ, IAL_CALLBACK_ARG, ICL_EVENT, uint32_t);
// Called on the connection thread, with the device lock held, for each filled
// frame. ICL_STAT_SUCCESS keeps the buffer until IAL_ReleaseFrameBuffer.
typedef ICL_STAT (*IAL_FRAME_AVAIL_CALLBACK)(IAL_IMAGER_OBJ, IAL_CALLBACK_ARG, IAL_IMAGE_DESC*);

typedef struct {
  IAL_CALLBACK_ARG userArg;
  IAL_EVENT_CALLBACK onEvent;  // stored, never called
  IAL_FRAME_AVAIL_CALLBACK FrameAvailCallback;
} IAL_Callbacks_t;
typedef IAL_Callbacks_t IAL_CALLBACKS;

// Camera ioctl hook: receives the code and the 32-byte LinuxIoctl_t record the
// camera node would receive; -1 means failure.
typedef int (*PFNCAMIOCTL)(void* context, uint32_t code, void* record);

extern IAL_IMAGER_OBJ Imager_list[1];

ICL_STAT IAL_Initialize(void);
void IAL_DiscoverImagers(void);
ICL_STAT IAL_GetImagerList(IAL_IMAGER_OBJ* list, uint32_t count);
ICL_STAT IAL_Connect(IAL_IMAGER_OBJ imager, IAL_CALLBACKS* callbacks);
ICL_STAT IAL_Disconnect(IAL_IMAGER_OBJ imager);
ICL_STAT IAL_StartSession(IAL_IMAGER_OBJ imager, IAL_MODE mode);
ICL_STAT IAL_StopSession(IAL_IMAGER_OBJ imager);
ICL_STAT IAL_ReleaseFrameBuffer(IAL_IMAGER_OBJ imager, IAL_IMAGE_DESC* desc);
void IAL_SetCamIOCtl(PFNCAMIOCTL fn, void* context);
ICL_STAT IAL_FrameReady(void);
// One command transaction over the I2C command channel. The response length
// cell, read as signed: -19 / -9 switch the slave address to 0x5C / 0x6E; n > 0
// expects n bytes echoing the command's first byte; n < 0 expects -n bytes
// without the echo check; 0 expects none.
ICL_STAT IAL_CommandDevice(IAL_IMAGER_OBJ imager, uint8_t* command, uint32_t commandLength, uint8_t* response,
                           uint32_t* responseLength, uint32_t timeLimitMs, bool responseWanted);

#ifdef __cplusplus
}
#endif

#endif  // PERIPHERALS_IMAGER_IAL_H

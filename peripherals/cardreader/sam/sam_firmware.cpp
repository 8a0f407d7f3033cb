// SAM reader firmware version check and boot-loader download. The boot loader
// speaks short frames [command][length lo][length hi][data][sum], where sum is
// the low 8 bits of the sum of the preceding bytes.
#include <android/log.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "peripherals/cardreader/sam/sam_link.h"

// Asks the SAM reader for its firmware version and downloads a new image when the reader answers
// from its boot loader or reports a version other than 2.38. firmware_get_version powers the
// reader, opens the line and queries it; firmware_update then resets it, negotiates the faster
// line speed and sends the image block by block. They share the global fd and the buffers g_SamTx,
// g_SamRx and g_SamResponse, so each answer must be examined before the next exchange replaces it.
#define SAM_TAG "sam_hal"
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, SAM_TAG, __VA_ARGS__)
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, SAM_TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, SAM_TAG, __VA_ARGS__)

namespace cardreader {
int SamOpenTty();
int SamSendEscape(const uint8_t* data, unsigned n);
void SamClearBuffers();
// Sends the command or block in the transmit buffer and reads its answer
// until it holds `least` bytes: -1 when nothing was sent, else the bytes read.
int SamBootExchange(unsigned least);
}  // namespace cardreader

namespace {

using cardreader::SamOps;

// Pauses through the device table, so a replaced clock applies here too.
void SleepMs(unsigned ms) { SamOps().sleep_us(ms * 1000u); }

// Loads the firmware image; it must be exactly the size the download sends.
bool LoadImage(std::vector<uint8_t>* image) {
  const std::string path =
      cardreader::DevicePathSetting(cardreader::kSamFirmwarePathKey, cardreader::kSamFirmwarePathDefault);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    LOGE("open error : %s\n", path.c_str());
    return false;
  }
  // One byte more than expected is requested, so a file that is too long reads as size + 1 and
  // fails the equality test below, just as a short one does.
  image->assign(cardreader::kSamFirmwareSize + 1, 0);
  const size_t n = std::fread(image->data(), 1, image->size(), f);
  std::fclose(f);
  if (n != cardreader::kSamFirmwareSize) {
    LOGE("firmware image %s: %zu bytes, expected %u\n", path.c_str(), n, cardreader::kSamFirmwareSize);
    return false;
  }
  image->resize(n);
  return true;
}

// Sends a boot-loader command and reads its answer (at least `least` bytes).
void SendBootCommand(const uint8_t* frame, unsigned n, unsigned least) {
  // The frame must fit in g_SamTx.buf. The exchange result is dropped here; a caller that cares
  // looks at g_SamRx afterwards.
  std::memset(&g_SamTx, 0, sizeof(g_SamTx));
  std::memcpy(g_SamTx.buf, frame, n);
  g_SamTx.len = static_cast<int>(n);
  (void)cardreader::SamBootExchange(least);
  SleepMs(20);
}

// A negative result means no answer, and 0x81 means the boot loader is running. The version bytes
// are read from g_SamResponse.buf[1] and buf[2].
int QueryVersion() {
  static const uint8_t kVersion[1] = {0x01};
  return cardreader::SamSendEscape(kVersion, 1);
}

}  // namespace

extern "C" {

// Needs fd open on entry and leaves it open. The line may still be at 115200 on return, so callers
// set 9600 again before they query the reader.
int firmware_update(void) {
  std::vector<uint8_t> image;
  (void)sam_ic_reset();
  SleepMs(20);
  uart_init(2, 9600);
  SleepMs(1);
  LOGI("Update firmware...\n");
  // A missing or wrongly sized image stops the update before any boot command goes out.
  if (!LoadImage(&image)) return -1;

  static const uint8_t kResync[4] = {0x46, 0x00, 0x00, 0x46};
  static const uint8_t kGetProt[4] = {0x40, 0x00, 0x00, 0x40};
  // The length is low byte first, 02 00 for two data bytes, and the sum is 0x42 + 0x02 + 0x00 +
  // 0x21 + 0x0C = 0x71.
  static const uint8_t kSetProt[6] = {0x42, 0x02, 0x00, 0x21, 0x0C, 0x71};
  static const uint8_t kGetDev[4] = {0x44, 0x00, 0x00, 0x44};
  LOGD("cmd_resync Resynchronization: 0x46\n");
  SendBootCommand(kResync, sizeof(kResync), 1);
  LOGD("cmd_getprot Get Protocol: 0x040\n");
  SendBootCommand(kGetProt, sizeof(kGetProt), 1);
  LOGD("cmd_setprot Set Protocol: 0x042\n");
  SendBootCommand(kSetProt, sizeof(kSetProt), 1);
  // The speed changes after Set Protocol has gone out at 9600. The Get Device ID answer, checked
  // below, therefore shows that both ends talk at 115200.
  uart_init(2, 115200);
  SleepMs(1);
  LOGD("cmd_getdev Get Device ID: 0x44\n");
  SendBootCommand(kGetDev, sizeof(kGetDev), 2);
  if (g_SamRx.len < 2 || g_SamRx.buf[0] != 0x45 || g_SamRx.buf[1] != 0x00) {
    LOGE("Failed Device Resync..");
    return -1;
  }

  unsigned count = 0;
  uint8_t s3 = 0, s4 = 0;
  bool ok = true;
  for (unsigned i = 0; i < cardreader::kSamFirmwareBlocks; ++i) {
    std::memset(&g_SamTx, 0, sizeof(g_SamTx));
    // The image already holds the blocks in the form they are sent; block i starts at
    // kSamFirmwareBlock * i.
    std::memcpy(g_SamTx.buf, image.data() + cardreader::kSamFirmwareBlock * i, cardreader::kSamFirmwareBlock);
    g_SamTx.len = static_cast<int>(cardreader::kSamFirmwareBlock);
    // Counted from one, so the failure message names the block that failed.
    count = i + 1;
    if (fd <= 0) {
      ok = false;
      break;
    }
    // On this exit s3 and s4 still hold the status of the block before.
    if (cardreader::SamBootExchange(5) < 0) {
      ok = false;
      break;
    }
    // An answer under five bytes is logged as status 0 0 and refused by the length test.
    s3 = g_SamRx.len >= 5 ? g_SamRx.buf[3] : 0;
    s4 = g_SamRx.len >= 5 ? g_SamRx.buf[4] : 0;
    if (g_SamRx.len < 5 || s3 != 0x90 || s4 != 0x00) {
      LOGD("[firmware download] count: %d/%d, status: 0x%x 0x%x\n", count, cardreader::kSamFirmwareBlocks, s3, s4);
      ok = false;
      break;
    }
    LOGD("[firmware download] count: %d/%d, status: 0x%x 0x%x\n", count, cardreader::kSamFirmwareBlocks, 0x90, s4);
  }
  if (ok) {
    LOGI("successful firmware updated...\n");
    return 0;
  }
  LOGI("failur firmware updated... count=%d, status=0x%x 0x%x\n", count, s3, s4);
  return -1;
}

int firmware_get_version(void) {
  // The port is opened and closed once before the first power-on; tty_flag makes later calls skip
  // this.
  if (tty_flag <= 0) {
    const int prime = cardreader::SamOpenTty();
    if (prime >= 0) SamOps().close(prime);
    ++tty_flag;
  }
  if (sam_ic_on() != 0) {
    LOGE("sam_ic_on error.\n");
    return -1;
  }
  fd = cardreader::SamOpenTty();
  if (fd < 0) {
    LOGE("open error : %s\n",
         cardreader::DevicePathSetting(cardreader::kSamTtyPathKey, cardreader::kSamTtyPathDefault).c_str());
    sam_ic_off();
    fd = -1;
    return -1;
  }
  // Discards leftover bytes so they cannot pass for the answer to the version query.
  cardreader::SamClearBuffers();
  uart_init(1, 9600);
  SleepMs(20);
  int r = QueryVersion();
  if (r < 0) {
    LOGE("sam not response..\n");
    sam_ic_off();
    SamOps().close(fd);
    fd = -1;
    return -1;
  }
  if (r == 0x81) {
    LOGD("Bootloader mode... Start firmware download.\n");
    r = firmware_update();
    uart_init(2, 9600);
    if (r == 0) {
      (void)sam_ic_reset();
      SleepMs(20);
      r = QueryVersion();
      LOGI("Download complete: ver.%x.%x\n", g_SamResponse.buf[1], g_SamResponse.buf[2]);
    }
    // This path returns the result of the download or of the query after it, not a packed version.
    sam_close();
    return r;
  }
  // The length is tested first, so bytes from a shorter answer are not taken for a version.
  if (g_SamResponse.len >= 3 && g_SamResponse.buf[1] == 0x02 && g_SamResponse.buf[2] == 0x38) {
    LOGI("This Firmware is Latest version: ver.%2x.%2x\n", 2, 0x38);
    sam_close();
    return 0x0238;
  }
  static const uint8_t kBoot[1] = {0x04};
  (void)cardreader::SamSendEscape(kBoot, 1);
  r = firmware_update();
  uart_init(2, 9600);
  if (r == 0) {
    (void)sam_ic_reset();
    SleepMs(20);
    r = QueryVersion();
    LOGI("Download complete: ver.%x.%x\n", g_SamResponse.buf[1], g_SamResponse.buf[2]);
  }
  // The power-off result is kept until the port is closed, so a failure here does not leave fd
  // open.
  const int off = sam_ic_off();
  // Major byte high, minor byte low: 2 and 0x38 give 0x0238. After a failed download the value is
  // discarded below.
  const int version = (g_SamResponse.buf[1] << 8) | g_SamResponse.buf[2];
  SamOps().close(fd);
  fd = -1;
  // A positive result such as 0x81, the boot loader still answering, becomes -1.
  if (r != 0) return r < 0 ? r : -1;  // a failed download is never reported as 0
  if (off != 0) return -1;
  return version;
}

}  // extern "C"

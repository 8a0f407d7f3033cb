// TLMM GPIO driver: named pin configurations of "/tlmm/configs" bound by
// handle, configured, driven, read and released through it; the register
// layer over the pin registers; the pin defaults kept in the global context
// item "DALTLMM"; and the protection of listed pins in the TLMM's own
// access-control partitions.
//
// Results: 0 success, -1 failure (TLMM_Init: 0 or 1).
#pragma once

#include <cstdint>

// Client configuration record.
struct TLMM_GpioConfig {
  uint32_t direction;  // bit 0: output
  uint32_t pull;       // bits 0-1
  uint32_t drive;      // bits 0-3
};

int32_t TLMM_Init();
int32_t TLMM_DeviceInit();
int32_t TLMM_GetGpioId(const char *name, uint32_t *handle);
int32_t TLMM_ConfigGpio(uint32_t handle, const TLMM_GpioConfig *config);
int32_t TLMM_GpioOut(uint32_t handle, uint32_t level);
int32_t TLMM_GpioIn(uint32_t handle, uint32_t *level);
int32_t TLMM_ReleaseGpioId(uint32_t handle);
int32_t TLMM_SelectGpioConfig(uint32_t handle, uint32_t inactive, const TLMM_GpioConfig *config);
int32_t TLMM_RestoreGpioDefault(uint32_t handle);
int32_t TLMM_GetGpioStatus(uint32_t gpio, uint32_t out[6]);
int32_t TLMM_GetOutputLevel(uint32_t gpio, uint32_t *level);

// Forgets the driver's state (a fresh boot).
void TLMM_Reset();

// ---- Register layer ----------------------------------------------------------
// Packed GPIO word: bits 0-3 function, 4-13 GPIO, 14 direction (1 output),
// 15-16 pull, 17-20 drive, 21-24 initial output (2 low, 3 high).
constexpr uint32_t tlmm_pack(uint32_t gpio, uint32_t function, uint32_t dir, uint32_t pull,
                             uint32_t drive, uint32_t out = 0) {
  return (function & 0xF) | ((gpio & 0x3FF) << 4) | ((dir & 1) << 14) | ((pull & 3) << 15) |
         ((drive & 0xF) << 17) | ((out & 0xF) << 21);
}

struct HAL_tlmm_InitType {
  uint32_t count;
  uint32_t base;
};
void HAL_tlmm_Init(const HAL_tlmm_InitType *init);
void HAL_tlmm_WriteConfig(uint32_t gpio, uint32_t value);
void HAL_tlmm_ConfigGpio(uint32_t word);
void HAL_tlmm_SetOutput(uint32_t word, uint32_t level);
uint32_t HAL_tlmm_ReadInput(uint32_t word);
void HAL_tlmm_SetOutputs(const uint32_t *words, uint32_t count, uint32_t level);
void HAL_tlmm_ConfigGpios(const uint32_t *words, uint32_t count);
uint32_t HAL_tlmm_ReadOutput(uint32_t gpio);
void HAL_tlmm_SetFunction(uint32_t gpio, uint32_t function);
// {function, direction, pull, drive}.
void HAL_tlmm_ReadConfig(uint32_t gpio, uint8_t out[4]);

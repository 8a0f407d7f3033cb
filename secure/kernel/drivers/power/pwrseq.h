// Power sequencer blocks of the CPUs, the clusters and the interconnect:
// each runs a byte-code program from its own sequence memory when its power
// domain goes idle. This driver configures a block, loads its programs and
// selects the program that runs next.
#pragma once

#include <cstdint>

struct HAL_pwrseq_pmic_data {
  uint32_t index;
  uint8_t data;         // bits 0-7
  uint8_t bits24_26;
  uint32_t bit20;
  uint8_t bits16_18;
};

struct HAL_pwrseq_config {
  uint8_t power_control;  // register 0x00C bits 0-4
  uint8_t bit3;
  uint32_t control_field; // register 0x000 bits 1-2
  uint16_t delay[3];
  const HAL_pwrseq_pmic_data *pmic;
  uint8_t pmic_count;
};

struct HAL_pwrseq_mode {
  const uint8_t *program;
  uint16_t length;
  uint8_t mode;
  uint32_t control_template;
  int16_t load_address;  // -1 while not loaded
};

struct HAL_pwrseq_instance {
  const char *name;
  uint64_t block_offset;
  const HAL_pwrseq_config *config;
  HAL_pwrseq_mode *modes;
  uint32_t mode_count;
  uint64_t regs;       // register block, set by initialisation
  uint32_t next_free;  // first unused byte of sequence memory while loading
};

constexpr uint64_t HAL_PWRSEQ_APCS_BASE = 0x0B000000;
constexpr uint64_t ZAZEZ_QTIMER_COUNT_LO = 0x0B024000;  // counter of the timer frame read by the waits

uint32_t HAL_pwrseq_CountByName(const char *name);
uint32_t HAL_pwrseq_FindByName(const char *name, uint32_t capacity, HAL_pwrseq_instance **out);
uint32_t HAL_pwrseq_Init(HAL_pwrseq_instance *inst);
uint32_t HAL_pwrseq_Enable(HAL_pwrseq_instance *inst, uint32_t on);
uint32_t HAL_pwrseq_SelectMode(HAL_pwrseq_instance *inst, uint8_t mode);
uint32_t HAL_pwrseq_GetActiveMode(const HAL_pwrseq_instance *inst, int16_t *out);
uint32_t HAL_pwrseq_SetFlag17(HAL_pwrseq_instance *inst, uint32_t on);
uint32_t HAL_pwrseq_ReadBusy(uint64_t regs);
void HAL_pwrseq_Reset(uint64_t regs);

void HAL_pwrseq_SetPowerControl(uint64_t regs, uint32_t value);
void HAL_pwrseq_SetBit3(uint64_t regs, uint32_t on);
void HAL_pwrseq_SetControlField(uint64_t regs, uint32_t value);
void HAL_pwrseq_SetStartAddress(uint64_t regs, uint32_t address);
void HAL_pwrseq_SetHighBit(uint64_t regs, uint32_t bit, uint32_t on);
void HAL_pwrseq_SetDelay(uint64_t regs, uint32_t selector, uint32_t value);
void HAL_pwrseq_SetDelays(uint64_t regs, uint32_t d0, uint32_t d1, uint32_t d2);
void HAL_pwrseq_WritePmicData(uint64_t regs, uint32_t index, uint32_t data, uint32_t bits16_18,
                              uint32_t bit20, uint32_t bits24_26);
void HAL_pwrseq_WriteSequenceWord(uint64_t regs, uint32_t index, uint32_t value);
void HAL_pwrseq_WriteSequenceByte(uint64_t regs, uint32_t index, uint32_t lane, uint8_t value);
uint32_t HAL_pwrseq_ReadIdentity(uint64_t regs);
uint32_t HAL_pwrseq_ReadWordCount(uint64_t regs);
uint32_t HAL_pwrseq_ReadStatus(uint64_t regs);
uint32_t HAL_pwrseq_ReadAddress(uint64_t regs);
uint32_t HAL_pwrseq_ReadStatus900(uint64_t regs);
uint32_t HAL_pwrseq_BytesPerWord();
uint32_t HAL_pwrseq_WordsForBytes(uint32_t n);

// The instance table of this SoC and its row count.
HAL_pwrseq_instance *HAL_pwrseq_Table(uint32_t *count);

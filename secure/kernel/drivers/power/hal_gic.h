// Interrupt controller (GIC architecture version 2 register map, with the
// few operations of version 3 redistributors): stateless register
// operations over the bases recorded by HAL_gic_Init.
#pragma once

#include <cstdint>

struct HAL_gic_info {
  uint32_t revision;
  uint32_t implementer;
  uint32_t lockable_spis;
  uint32_t cpus;
  uint32_t lines;
  uint8_t security_extensions;
};

// {distributor, CPU interface, two further blocks, redistributor or 0}.
void HAL_gic_Init(const uint64_t *config);
void HAL_gic_Reset();
void HAL_gic_EnableDistributor();
void HAL_gic_DisableDistributor();
void HAL_gic_EnableDistributorGroup1();
void HAL_gic_DisableDistributorGroup1();
void HAL_gic_SetSecurity(uint32_t id, uint32_t secure);  // 1: group 0 (secure); else group 1
void HAL_gic_GetSecurity(uint32_t id, uint32_t *secure);
void HAL_gic_SetSecurityAll(uint32_t secure);
void HAL_gic_Enable(uint32_t id);
void HAL_gic_Disable(uint32_t id);
uint32_t HAL_gic_IsEnabled(uint32_t id);
void HAL_gic_SetPending(uint32_t id);
void HAL_gic_ClearPending(uint32_t id);
uint32_t HAL_gic_IsPending(uint32_t id);
uint32_t HAL_gic_IsActive(uint32_t id);
void HAL_gic_SetPriority(uint32_t id, uint32_t priority);
void HAL_gic_GetPriority(uint32_t id, uint32_t *priority);
void HAL_gic_SetPriorityAll(uint32_t priority);
void HAL_gic_SetTargets(uint32_t id, uint32_t mask);
void HAL_gic_GetTargets(uint32_t id, uint32_t *mask);
void HAL_gic_SetTrigger(uint32_t id, uint32_t edge);
void HAL_gic_GetTrigger(uint32_t id, uint32_t *edge);
void HAL_gic_SendSGI(uint32_t sgi, uint32_t secure, uint32_t targets);
void HAL_gic_EnableCpuGroup0();
void HAL_gic_DisableCpuGroup0();
void HAL_gic_EnableCpuGroup1();
void HAL_gic_DisableCpuGroup1();
void HAL_gic_SetFiqEnable(uint32_t on);
void HAL_gic_SetAckControl(uint32_t on);
void HAL_gic_SetPriorityMask(uint32_t mask);
void HAL_gic_SetBinaryPoint(uint32_t value);
void HAL_gic_SetCommonBinaryPoint(uint32_t on);
void HAL_gic_SetNsAccessControl(uint32_t value);
void HAL_gic_Acknowledge(uint32_t *id, uint32_t *cpu);
void HAL_gic_EndOfInterrupt(uint32_t id, uint32_t cpu);
void HAL_gic_GetHighestPending(uint32_t *id, uint32_t *cpu);
void HAL_gic_GetHighestPendingAliased(uint32_t *id, uint32_t *cpu);
void HAL_gic_GetRunningPriority(uint32_t *priority);
void HAL_gic_GetInfo(HAL_gic_info *info);
uint32_t HAL_gic_IsSgi(uint32_t id);
uint32_t HAL_gic_IsPpi(uint32_t id);
uint32_t HAL_gic_IsSpi(uint32_t id);
void HAL_gic_SleepController();
void HAL_gic_WakeController();
void HAL_gic_RedistributorSleep(uint32_t cpu);
void HAL_gic_RedistributorWake(uint32_t cpu);
// Clears the calling CPU's interface control register (the kernel's
// per-CPU set-up starts from it).
void HAL_gic_ClearCpuControl();

/* The test normal world's own timer: the virtual timer, whose interrupt
 * (PPI 27, Non-secure Group 1) reaches the normal world's IRQ vector
 * (start.S, nw_irq in main.c, which acknowledges it and stops the timer). */
#ifndef NW_TIMER_H
#define NW_TIMER_H

#include <stdint.h>

#define NW_VTIMER_PPI 27
#define NW_GICD 0x08000000ull
#define NW_GICR0_SGI (0x080A0000ull + 0x10000) /* CPU 0's redistributor, SGI frame */

extern char nw_vectors[];

static inline uint64_t nw_counter(void) {
  uint64_t v;
  __asm__ volatile("isb\n\tmrs %0, cntvct_el0" : "=r"(v));
  return v;
}

static inline uint64_t nw_counter_freq(void) {
  uint64_t v;
  __asm__ volatile("mrs %0, cntfrq_el0" : "=r"(v));
  return v;
}

/* Arms the virtual timer at counter value `at`. Its interrupt wakes a WFI
 * even with IRQs masked, which bounds waits. */
static inline void nw_arm_vtimer(uint64_t at) {
  __asm__ volatile("msr cntv_cval_el0, %0\n\tisb" ::"r"(at) : "memory");
  __asm__ volatile("msr cntv_ctl_el0, %0\n\tisb" ::"r"((uint64_t)1) : "memory");
}

static inline void nw_stop_vtimer(void) { __asm__ volatile("msr cntv_ctl_el0, xzr\n\tisb" ::: "memory"); }

/* The controller for CPU 0's normal world: its vectors, Group 1 enabled in
 * the distributor, the timer's interrupt enabled, all priorities let
 * through, Group 1 enabled at this CPU's interface. */
static inline void nw_timer_setup(void) {
  __asm__ volatile("msr vbar_el1, %0\n\tisb" ::"r"((uint64_t)(uintptr_t)nw_vectors) : "memory");
  volatile uint32_t *ctlr = (volatile uint32_t *)(uintptr_t)NW_GICD;
  *ctlr = *ctlr | 0x2u;
  while ((*ctlr & 0x80000000u) != 0) {
  }
  *(volatile uint32_t *)(uintptr_t)(NW_GICR0_SGI + 0x100) = 1u << NW_VTIMER_PPI;
  __asm__ volatile("msr icc_pmr_el1, %0\n\tisb" ::"r"((uint64_t)0xFF) : "memory");
  __asm__ volatile("msr icc_igrpen1_el1, %0\n\tisb" ::"r"((uint64_t)1) : "memory");
}

/* How many interrupts the normal world's IRQ vector has taken (main.c). */
uint32_t nw_irq_count(void);
/* The timer as a periodic tick of `ticks` (0 stops it), main.c. */
void nw_timer_periodic(uint64_t ticks);

#endif

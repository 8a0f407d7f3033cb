/* What the 32-bit test services image and the test normal world agree on:
 * the normal world's shared page, the monitor calls, the answer and the
 * checks the image reports (one bit each). C, for both. */
#ifndef SECURE_KERNEL_PORT_AARCH64_IMAGE32_ABI_H
#define SECURE_KERNEL_PORT_AARCH64_IMAGE32_ABI_H

#define IMAGE32_NS_PAGE 0x90E00000u  /* normal-world memory, the table calls' arguments */
#define IMAGE32_OBJ_INVOKE 0x3400FA04u
#define IMAGE32_OBJ_PARAM 0x4u
#define IMAGE32_RETURN_ANSWER 0u
#define IMAGE32_MAGIC 0xE5E5u
#define IMAGE32_IRQ 200u
#define IMAGE32_KERNEL_IRQ 227u
/* The interrupt controller's distributor: set-pending registers. */
#define IMAGE32_GICD_ISPENDR 0x08000200u

enum {
  IMAGE32_CHECK_CLASS,
  IMAGE32_CHECK_RECORD_SIZE,
  IMAGE32_CHECK_RECORD_RANGE,
  IMAGE32_CHECK_RECORD_PAGES,
  IMAGE32_CHECK_RELOCATED,
  IMAGE32_CHECK_EMPTY_SLOT,
  IMAGE32_CHECK_RETAIN,
  IMAGE32_CHECK_OPEN_CLASS14,
  IMAGE32_CHECK_IRQ_REGISTER,
  IMAGE32_CHECK_IRQ_TWICE,
  IMAGE32_CHECK_IRQ_REMOVE,
  IMAGE32_CHECK_IRQ_AGAIN,
  IMAGE32_CHECK_IRQ_KERNEL,
  IMAGE32_CHECK_TICK_START,
  IMAGE32_CHECK_TICK_RUNNING,
  IMAGE32_CHECK_TICK_STOP,
  IMAGE32_CHECK_TICK_AGAIN,
  IMAGE32_CHECK_TICK_IRQ,
  IMAGE32_CHECK_RELEASE,
  IMAGE32_CHECK_IRQ_WAITS,
  IMAGE32_CHECK_ENTRY_STATE,
  IMAGE32_CHECKS
};
#define IMAGE32_ALL_CHECKS ((1u << IMAGE32_CHECKS) - 1u)
/* The T32 build has no relocated word (its entry address, the loader's
 * relocation offset, has bit 0 set). */
#define IMAGE32_T32_CHECKS (IMAGE32_ALL_CHECKS & ~(1u << IMAGE32_CHECK_RELOCATED))

#endif

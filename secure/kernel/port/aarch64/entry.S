// Reset entry, EL3 and EL1 exception vectors and the register-level context
// switches of the arm64 port. Everything above the register level is C++
// (port_aarch64.cpp).
//
// Per-CPU block (struct a64_cpu in a64_cpu.h; offsets must match):
#define CPU_NUM        0
#define CPU_NS_TOP     8     // EL3 stack for exceptions from the normal world
#define CPU_SEC_TOP    16    // EL3 stack for exceptions from the secure world
#define CPU_EL1_TOP    24    // the CPU's EL1 kernel stack
#define CPU_SIZE_SHIFT 11    // 2 KB per CPU block

#define FRAME_SIZE     272   // x0-x30, ELR, SPSR, spare (34 words)

#include "regs.inc"

        .section .text.reset, "ax"
        .global a64_reset_vector
// Every CPU starts here at reset. The image itself lives in DDR; this stub
// sits in the boot ROM slot.
a64_reset_vector:
        ldr     x16, =a64_image_entry
        br      x16
        .ltorg

        .section .text.boot, "ax"
        .global a64_image_entry
a64_image_entry:
        msr     daifset, #0xf
        mrs     x19, mpidr_el1
        and     x1, x19, #0xff              // affinity 0: CPU in cluster
        ubfx    x2, x19, #8, #8             // affinity 1: cluster
        add     x20, x1, x2, lsl #2         // CPU number
        cmp     x20, #8
        b.hs    a64_park
        ldr     x0, =a64_cpus
        add     x21, x0, x20, lsl #CPU_SIZE_SHIFT
        msr     tpidr_el3, x21
        // EL3 stacks: two per CPU, 8 KB each.
        ldr     x0, =a64_el3_stacks
        add     x0, x0, x20, lsl #14
        add     x1, x0, #0x2000             // normal-world exception stack top
        add     x2, x0, #0x4000             // secure-world exception stack top
        str     x20, [x21, #CPU_NUM]
        str     x1, [x21, #CPU_NS_TOP]
        str     x2, [x21, #CPU_SEC_TOP]
        ldr     x0, =a64_el1_stacks
        add     x0, x0, x20, lsl #14
        add     x0, x0, #0x4000
        str     x0, [x21, #CPU_EL1_TOP]
        mov     sp, x2
        adr     x0, a64_el3_vector_table
        msr     vbar_el3, x0
        // Lower levels in AArch64; SMC enabled.
        mov     x0, #(1 << 10)
        msr     scr_el3, x0
        isb
        cbnz    x20, 2f
        // CPU 0: cold start of the image.
        bl      a64_cold_start                // zero BSS, constructors, board set-up
        b       3f
2:      // Other CPUs wait in the holding pen until they are released.
        mov     x0, x20
        bl      a64_pen_wait
3:      mov     x0, x20
        bl      a64_cpu_start                 // does not return
a64_park:
        wfe
        b       a64_park

// ---------------------------------------------------------------------------
// EL3 vectors
// ---------------------------------------------------------------------------

// Opens a frame of \size bytes on the current stack and saves x0-x29 at its
// start (x30 and the return state follow, see SAVE_ELR_SPSR).
.macro SAVE_FRAME size=FRAME_SIZE
        sub     sp, sp, #\size
        STORE_X0_X7 sp
        STORE_X8_X17 sp
        stp     x18, x19, [sp, #144]
        stp     x20, x21, [sp, #160]
        stp     x22, x23, [sp, #176]
        stp     x24, x25, [sp, #192]
        stp     x26, x27, [sp, #208]
        stp     x28, x29, [sp, #224]
.endm

.macro SAVE_ELR_SPSR el
        mrs     x0, elr_\el
        mrs     x1, spsr_\el
        stp     x30, x0, [sp, #240]
        str     x1, [sp, #256]
.endm

// Loads x2-x29 from the frame at sp (the places SAVE_FRAME stores them at).
.macro LOAD_X2_X29
        ldp     x2, x3, [sp, #16]
        ldp     x4, x5, [sp, #32]
        ldp     x6, x7, [sp, #48]
        LOAD_X8_X17 sp
        ldp     x18, x19, [sp, #144]
        ldp     x20, x21, [sp, #160]
        ldp     x22, x23, [sp, #176]
        ldp     x24, x25, [sp, #192]
        ldp     x26, x27, [sp, #208]
        ldp     x28, x29, [sp, #224]
.endm

.macro RESTORE_FRAME el
        ldr     x1, [sp, #256]
        ldp     x30, x0, [sp, #240]
        msr     elr_\el, x0
        msr     spsr_\el, x1
        ldp     x0, x1, [sp, #0]
        LOAD_X2_X29
        add     sp, sp, #FRAME_SIZE
.endm

// An exception from a lower level. SP_EL3 is always left at the stack that
// belongs to the world being returned to (see port_aarch64.cpp), so the
// frame never lands on the other world's suspended monitor path.
.macro EL3_LOWER kind
        SAVE_FRAME
        SAVE_ELR_SPSR el3
        mov     x0, sp
        mov     x1, #\kind
        bl      a64_el3_lower
        RESTORE_FRAME el3
        eret
.endm

.macro EL3_CURRENT kind
        SAVE_FRAME
        SAVE_ELR_SPSR el3
        mov     x0, sp
        mov     x1, #\kind
        bl      a64_el3_current
        b       a64_park
.endm

        .section .text.vectors, "ax"
        .balign 2048
        .global a64_el3_vector_table
a64_el3_vector_table:
        .balign 128
        EL3_CURRENT 0   // current level SP0 sync
        .balign 128
        EL3_CURRENT 1
        .balign 128
        EL3_CURRENT 2
        .balign 128
        EL3_CURRENT 3
        .balign 128
        EL3_CURRENT 4   // current level SPx sync
        .balign 128
        EL3_CURRENT 5
        .balign 128
        EL3_CURRENT 6
        .balign 128
        EL3_CURRENT 7
        .balign 128
        b       a64_el3_lower_sync   // lower level 64-bit sync
        .balign 128
        b       a64_el3_lower_irq
        .balign 128
        b       a64_el3_lower_fiq
        .balign 128
        b       a64_el3_lower_serror
        // Lower level 32-bit: the secure AArch32 image of the monitor's
        // object context (port_aarch64.cpp), handled as from 64-bit code.
        .balign 128
        b       a64_el3_lower_sync
        .balign 128
        b       a64_el3_lower_irq
        .balign 128
        b       a64_el3_lower_fiq
        .balign 128
        b       a64_el3_lower_serror

a64_el3_lower_sync:
        EL3_LOWER 0
a64_el3_lower_irq:
        EL3_LOWER 1
a64_el3_lower_fiq:
        EL3_LOWER 2
a64_el3_lower_serror:
        EL3_LOWER 3

// ---------------------------------------------------------------------------
// EL1 vectors of the secure kernel
// ---------------------------------------------------------------------------

.macro EL1_ENTRY kind
        SAVE_FRAME
        SAVE_ELR_SPSR el1
        mov     x0, sp
        mov     x1, #\kind
        bl      a64_el1_exception
        msr     daifset, #0xf               // ELR and SPSR must survive to the ERET
        RESTORE_FRAME el1
        eret
.endm

// An interrupt or SError taken from EL0: as EL1_ENTRY, and SP_EL0 in the
// frame's spare word, since the handler may run other app threads before
// this one continues.
.macro EL1_ENTRY_LOWER kind
        SAVE_FRAME
        SAVE_ELR_SPSR el1
        mrs     x0, sp_el0
        str     x0, [sp, #264]
        mov     x0, sp
        mov     x1, #\kind
        bl      a64_el1_exception
        msr     daifset, #0xf
        ldr     x0, [sp, #264]
        msr     sp_el0, x0
        RESTORE_FRAME el1
        eret
.endm

// Each slot branches to its routine: a routine that saves and restores the
// whole frame is longer than the slot's 32 instructions.
        .balign 2048
        .global a64_el1_vector_table
a64_el1_vector_table:
        .balign 128
        b       a64_el1_entry_0
        .balign 128
        b       a64_el1_entry_1
        .balign 128
        b       a64_el1_entry_2
        .balign 128
        b       a64_el1_entry_3
        .balign 128
        b       a64_el1_entry_4
        .balign 128
        b       a64_el1_entry_5
        .balign 128
        b       a64_el1_entry_6
        .balign 128
        b       a64_el1_entry_7
        .balign 128
        b       a64_el1_entry_8
        .balign 128
        b       a64_el1_entry_9
        .balign 128
        b       a64_el1_entry_10
        .balign 128
        b       a64_el1_entry_11
        .balign 128
        b       a64_el1_entry_12
        .balign 128
        b       a64_el1_entry_13
        .balign 128
        b       a64_el1_entry_14
        .balign 128
        b       a64_el1_entry_15

a64_el1_entry_0:
        EL1_ENTRY 0
a64_el1_entry_1:
        EL1_ENTRY 1
a64_el1_entry_2:
        EL1_ENTRY 2
a64_el1_entry_3:
        EL1_ENTRY 3
a64_el1_entry_4:
        EL1_ENTRY 4
a64_el1_entry_5:
        EL1_ENTRY 5
a64_el1_entry_6:
        EL1_ENTRY 6
a64_el1_entry_7:
        EL1_ENTRY 7
a64_el1_entry_8:
        b       a64_el1_el0_sync
a64_el1_entry_9:
        EL1_ENTRY_LOWER 9
a64_el1_entry_10:
        EL1_ENTRY_LOWER 10
a64_el1_entry_11:
        EL1_ENTRY_LOWER 11
a64_el1_entry_12:
        b       a64_el1_el0_sync
a64_el1_entry_13:
        EL1_ENTRY_LOWER 13
a64_el1_entry_14:
        EL1_ENTRY_LOWER 14
a64_el1_entry_15:
        EL1_ENTRY_LOWER 15

// A synchronous exception from EL0 (a supervisor call or a fault), 64- or
// 32-bit: the app's registers go into a zazez_port_el0_frame on the kernel
// stack (x0-x30, pc, SP_EL0, SPSR; EL0_FRAME_* below), the handler gets it,
// and the app continues with the registers the frame then holds. SP_EL1 at
// EL0 is always the base of the EL0 run record (a64_el0_run), so this frame
// sits right under it.
#define EL0_FRAME_PC   248
#define EL0_FRAME_SP   256
#define EL0_FRAME_SPSR 264
#define EL0_FRAME_SIZE 272

a64_el1_el0_sync:
        SAVE_FRAME EL0_FRAME_SIZE
        mrs     x0, elr_el1
        stp     x30, x0, [sp, #240]
        mrs     x0, sp_el0
        mrs     x1, spsr_el1
        stp     x0, x1, [sp, #EL0_FRAME_SP]
        mov     x0, sp
        mrs     x1, esr_el1
        mrs     x2, far_el1
        mov     x29, xzr                    // the call chain ends here
        bl      a64_el0_sync
        // fall through: back to EL0 with the frame at sp

// Exception return to EL0 from the frame at sp (EL0_FRAME_SIZE bytes, popped).
a64_el0_return:
        msr     daifset, #0xf               // ELR and SPSR must survive to the ERET
        ldr     x0, [sp, #EL0_FRAME_PC]
        msr     elr_el1, x0
        ldp     x0, x1, [sp, #EL0_FRAME_SP]
        msr     sp_el0, x0
        // Only EL0 is entered from here: the mode field says EL0 (AArch64)
        // or user mode (AArch32, M[4] set), whatever the frame holds.
        tbnz    x1, #4, 1f
        and     x1, x1, #~0x1f
        b       2f
1:      and     x1, x1, #~0x1f
        orr     x1, x1, #0x10
2:      msr     spsr_el1, x1
        LOAD_X2_X29
        ldr     x30, [sp, #240]
        ldp     x0, x1, [sp, #0]
        add     sp, sp, #EL0_FRAME_SIZE
        eret
        dsb     nsh                         // no speculation past the ERET
        isb

// ---------------------------------------------------------------------------
// Context switches
// ---------------------------------------------------------------------------

        .text
// Stores x19-x30 at [\base, #0] to [\base, #88].
.macro STORE_X19_X30 base
        stp     x19, x20, [\base, #0]
        stp     x21, x22, [\base, #16]
        stp     x23, x24, [\base, #32]
        stp     x25, x26, [\base, #48]
        stp     x27, x28, [\base, #64]
        stp     x29, x30, [\base, #80]
.endm

// Loads x19-x30 from [\base, #0] to [\base, #88].
.macro LOAD_X19_X30 base
        ldp     x19, x20, [\base, #0]
        ldp     x21, x22, [\base, #16]
        ldp     x23, x24, [\base, #32]
        ldp     x25, x26, [\base, #48]
        ldp     x27, x28, [\base, #64]
        ldp     x29, x30, [\base, #80]
.endm

// Keeps x19-x30 and SP in the context at x0 (x9 is used up).
.macro SAVE_CTX
        mov     x9, sp
        STORE_X19_X30 x0
        str     x9, [x0, #96]
.endm
// a64_ctx_switch(save, load): keeps x19-x30 and SP in *save, continues from
// *load (which was filled by a64_ctx_switch or a64_ctx_save).
        .global a64_ctx_switch
a64_ctx_switch:
        SAVE_CTX
        // fall through
        .global a64_ctx_load
a64_ctx_load:
        LOAD_X19_X30 x1
        ldr     x9, [x1, #96]
        mov     sp, x9
        ret

// a64_ctx_save_and_eret(save, regs[8], elr, spsr, sp_el3): keeps the caller
// in *save (a64_ctx_load later returns from this call), sets the EL3 stack
// for the next exception and returns to a lower level with x0-x7 = regs.
        .global a64_ctx_save_and_eret
a64_ctx_save_and_eret:
        SAVE_CTX
        // fall through
        .global a64_eret_to
// a64_eret_to(unused, regs[8], elr, spsr, sp_el3): does not return; an
// sp_el3 of 0 keeps the current stack.
a64_eret_to:
        msr     elr_el3, x2
        msr     spsr_el3, x3
        cbz     x4, 1f
        mov     sp, x4
1:
        mov     x9, x1
        LOAD_X0_X7 x9
        mov     x8, xzr
        mov     x9, xzr
        mov     x10, xzr
        mov     x11, xzr
        mov     x12, xzr
        mov     x13, xzr
        mov     x14, xzr
        mov     x15, xzr
        mov     x16, xzr
        mov     x17, xzr
        mov     x18, xzr
        mov     x19, xzr
        mov     x20, xzr
        mov     x21, xzr
        mov     x22, xzr
        mov     x23, xzr
        mov     x24, xzr
        mov     x25, xzr
        mov     x26, xzr
        mov     x27, xzr
        mov     x28, xzr
        mov     x29, xzr
        mov     x30, xzr
        isb
        eret

// Kernel threads. A thread context (a64::thread_ctx) keeps x19-x30, SP and
// TPIDR_EL1 (the EL0 run record of the thread, see a64_el0_run); everything
// else the C calling convention lets the caller lose, and the kernel code
// has no floating-point registers of its own (the kernel's lazy save covers
// the apps'). DAIF stays with the CPU: the continued thread runs with the
// mask the switching one had, and interrupts are masked while SP and the
// registers are half exchanged.
#define TCTX_SP    96
#define TCTX_TPIDR 104

// a64_thread_switch(save, load)
        .global a64_thread_switch
a64_thread_switch:
        mrs     x9, daif
        msr     daifset, #0xf
        mov     x10, sp
        mrs     x11, tpidr_el1
        STORE_X19_X30 x0
        stp     x10, x11, [x0, #TCTX_SP]
        // The context may be continued by another CPU: the saved words are
        // visible before anything the kernel publishes after the switch.
        dmb     ish
        LOAD_X19_X30 x1
        ldp     x10, x11, [x1, #TCTX_SP]
        mov     sp, x10
        msr     tpidr_el1, x11
        msr     daif, x9
        ret

// First run of a new thread context: a64_thread_ctx_init left the context
// in x19, and a64_thread_run calls its entry.
        .global a64_thread_first
a64_thread_first:
        mov     x0, x19
        mov     x29, xzr
        mov     x30, xzr
        b       a64_thread_run

// EL0 run record, on the kernel stack of the thread that runs EL0 code:
// x19-x30 and SP of the caller of zazez_port_el0_run, its frame, the
// TPIDR_EL1 of an outer run and the caller's DAIF. TPIDR_EL1 points to it
// while the run lasts.
#define RUN_SP     96
#define RUN_FRAME  104
#define RUN_OUTER  112
#define RUN_DAIF   120
#define RUN_SIZE   128

// zazez_port_el0_run(frame): exception return to EL0 with the frame's
// registers; comes back through zazez_port_el0_leave.
        .global _Z18zazez_port_el0_runP20zazez_port_el0_frame
_Z18zazez_port_el0_runP20zazez_port_el0_frame:
        mrs     x9, daif
        msr     daifset, #0xf
        sub     sp, sp, #RUN_SIZE
        STORE_X19_X30 sp
        add     x10, sp, #RUN_SIZE
        stp     x10, x0, [sp, #RUN_SP]
        mrs     x11, tpidr_el1
        stp     x11, x9, [sp, #RUN_OUTER]
        mov     x10, sp
        msr     tpidr_el1, x10
        // The EL0 registers as an exception frame under the record; the
        // common return path loads and pops it, leaving SP_EL1 at the record.
        sub     sp, sp, #EL0_FRAME_SIZE
        mov     x1, x0
        mov     x0, sp
        mov     x2, #EL0_FRAME_SIZE
        bl      memcpy
        b       a64_el0_return

// zazez_port_el0_leave(): called from the handler of an exception taken
// from EL0; the frame of that exception lies right under the run record.
// Copies it out to the caller's frame and returns from zazez_port_el0_run.
        .global _Z20zazez_port_el0_leavev
_Z20zazez_port_el0_leavev:
        msr     daifset, #0xf
        mrs     x19, tpidr_el1
        cbz     x19, 1f
        // Run on the record's own stack from here: what the handler left
        // below it is given up.
        sub     sp, x19, #EL0_FRAME_SIZE
        ldr     x0, [x19, #RUN_FRAME]
        mov     x1, sp
        mov     x2, #EL0_FRAME_SIZE
        bl      memcpy
        ldp     x10, x9, [x19, #RUN_OUTER]
        msr     tpidr_el1, x10
        mov     x1, x19
        LOAD_X19_X30 x1
        ldr     x10, [x1, #RUN_SP]
        mov     sp, x10
        msr     daif, x9
        ret
1:      mov     x0, #0xe10e                 // no EL0 run to leave
        b       _Z15zazez_port_haltj

// zazez_port_el0_svc(frame): the supervisor call as EL0 code makes it: x0-x7
// from the frame into the call, x0-x7 as the kernel left them back.
        .global _Z18zazez_port_el0_svcP20zazez_port_el0_frame
_Z18zazez_port_el0_svcP20zazez_port_el0_frame:
        stp     x19, x30, [sp, #-16]!
        mov     x19, x0
        LOAD_X0_X7 x19
        svc     #0
        STORE_X0_X7 x19
        ldp     x19, x30, [sp], #16
        ret

// zazez_port_smc(regs): SMC #0 with x0-x7 from regs, answer back into regs.
        .global _Z14zazez_port_smcPm
_Z14zazez_port_smcPm:
        SMC_WITH_REGS

// Floating point: q0-q31, then FPCR and FPSR, 528 bytes.
        .global _Z23zazez_port_fp_regs_savePv
_Z23zazez_port_fp_regs_savePv:
        stp     q0, q1, [x0, #0]
        stp     q2, q3, [x0, #32]
        stp     q4, q5, [x0, #64]
        stp     q6, q7, [x0, #96]
        stp     q8, q9, [x0, #128]
        stp     q10, q11, [x0, #160]
        stp     q12, q13, [x0, #192]
        stp     q14, q15, [x0, #224]
        stp     q16, q17, [x0, #256]
        stp     q18, q19, [x0, #288]
        stp     q20, q21, [x0, #320]
        stp     q22, q23, [x0, #352]
        stp     q24, q25, [x0, #384]
        stp     q26, q27, [x0, #416]
        stp     q28, q29, [x0, #448]
        stp     q30, q31, [x0, #480]
        mrs     x1, fpcr
        mrs     x2, fpsr
        str     x1, [x0, #512]
        str     x2, [x0, #520]
        ret

        .global _Z26zazez_port_fp_regs_restorePKv
_Z26zazez_port_fp_regs_restorePKv:
        ldp     q0, q1, [x0, #0]
        ldp     q2, q3, [x0, #32]
        ldp     q4, q5, [x0, #64]
        ldp     q6, q7, [x0, #96]
        ldp     q8, q9, [x0, #128]
        ldp     q10, q11, [x0, #160]
        ldp     q12, q13, [x0, #192]
        ldp     q14, q15, [x0, #224]
        ldp     q16, q17, [x0, #256]
        ldp     q18, q19, [x0, #288]
        ldp     q20, q21, [x0, #320]
        ldp     q22, q23, [x0, #352]
        ldp     q24, q25, [x0, #384]
        ldp     q26, q27, [x0, #416]
        ldp     q28, q29, [x0, #448]
        ldp     q30, q31, [x0, #480]
        ldr     x1, [x0, #512]
        ldr     x2, [x0, #520]
        msr     fpcr, x1
        msr     fpsr, x2
        ret

        .section .port_stacks, "aw", %nobits
        .balign 16
        .global a64_el3_stacks
a64_el3_stacks:
        .space  8 * 0x4000
        .section .port_el1_stacks, "aw", %nobits
        .balign 16
        .global a64_el1_stacks
a64_el1_stacks:
        .space  8 * 0x4000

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

// Saves x0-x30, ELR_EL3 and SPSR_EL3 into a frame on the current stack.
.macro SAVE_FRAME
        sub     sp, sp, #FRAME_SIZE
        stp     x0, x1, [sp, #0]
        stp     x2, x3, [sp, #16]
        stp     x4, x5, [sp, #32]
        stp     x6, x7, [sp, #48]
        stp     x8, x9, [sp, #64]
        stp     x10, x11, [sp, #80]
        stp     x12, x13, [sp, #96]
        stp     x14, x15, [sp, #112]
        stp     x16, x17, [sp, #128]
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

.macro RESTORE_FRAME el
        ldr     x1, [sp, #256]
        ldp     x30, x0, [sp, #240]
        msr     elr_\el, x0
        msr     spsr_\el, x1
        ldp     x0, x1, [sp, #0]
        ldp     x2, x3, [sp, #16]
        ldp     x4, x5, [sp, #32]
        ldp     x6, x7, [sp, #48]
        ldp     x8, x9, [sp, #64]
        ldp     x10, x11, [sp, #80]
        ldp     x12, x13, [sp, #96]
        ldp     x14, x15, [sp, #112]
        ldp     x16, x17, [sp, #128]
        ldp     x18, x19, [sp, #144]
        ldp     x20, x21, [sp, #160]
        ldp     x22, x23, [sp, #176]
        ldp     x24, x25, [sp, #192]
        ldp     x26, x27, [sp, #208]
        ldp     x28, x29, [sp, #224]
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
        .balign 128
        EL3_CURRENT 12  // lower level 32-bit
        .balign 128
        EL3_CURRENT 13
        .balign 128
        EL3_CURRENT 14
        .balign 128
        EL3_CURRENT 15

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
        EL1_ENTRY 8
a64_el1_entry_9:
        EL1_ENTRY 9
a64_el1_entry_10:
        EL1_ENTRY 10
a64_el1_entry_11:
        EL1_ENTRY 11
a64_el1_entry_12:
        EL1_ENTRY 12
a64_el1_entry_13:
        EL1_ENTRY 13
a64_el1_entry_14:
        EL1_ENTRY 14
a64_el1_entry_15:
        EL1_ENTRY 15

// ---------------------------------------------------------------------------
// Context switches
// ---------------------------------------------------------------------------

        .text
// a64_ctx_switch(save, load): keeps x19-x30 and SP in *save, continues from
// *load (which was filled by a64_ctx_switch or a64_ctx_save).
        .global a64_ctx_switch
a64_ctx_switch:
        mov     x9, sp
        stp     x19, x20, [x0, #0]
        stp     x21, x22, [x0, #16]
        stp     x23, x24, [x0, #32]
        stp     x25, x26, [x0, #48]
        stp     x27, x28, [x0, #64]
        stp     x29, x30, [x0, #80]
        str     x9, [x0, #96]
        // fall through
        .global a64_ctx_load
a64_ctx_load:
        ldp     x19, x20, [x1, #0]
        ldp     x21, x22, [x1, #16]
        ldp     x23, x24, [x1, #32]
        ldp     x25, x26, [x1, #48]
        ldp     x27, x28, [x1, #64]
        ldp     x29, x30, [x1, #80]
        ldr     x9, [x1, #96]
        mov     sp, x9
        ret

// a64_ctx_save_and_eret(save, regs[8], elr, spsr, sp_el3): keeps the caller
// in *save (a64_ctx_load later returns from this call), sets the EL3 stack
// for the next exception and returns to a lower level with x0-x7 = regs.
        .global a64_ctx_save_and_eret
a64_ctx_save_and_eret:
        mov     x9, sp
        stp     x19, x20, [x0, #0]
        stp     x21, x22, [x0, #16]
        stp     x23, x24, [x0, #32]
        stp     x25, x26, [x0, #48]
        stp     x27, x28, [x0, #64]
        stp     x29, x30, [x0, #80]
        str     x9, [x0, #96]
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
        ldp     x0, x1, [x9, #0]
        ldp     x2, x3, [x9, #16]
        ldp     x4, x5, [x9, #32]
        ldp     x6, x7, [x9, #48]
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

// zazez_port_smc(regs): SMC #0 with x0-x7 from regs, answer back into regs.
        .global _Z14zazez_port_smcPm
_Z14zazez_port_smcPm:
        stp     x29, x30, [sp, #-32]!
        str     x0, [sp, #16]
        mov     x9, x0
        ldp     x0, x1, [x9, #0]
        ldp     x2, x3, [x9, #16]
        ldp     x4, x5, [x9, #32]
        ldp     x6, x7, [x9, #48]
        smc     #0
        ldr     x9, [sp, #16]
        stp     x0, x1, [x9, #0]
        stp     x2, x3, [x9, #16]
        stp     x4, x5, [x9, #32]
        stp     x6, x7, [x9, #48]
        ldp     x29, x30, [sp], #32
        ret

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

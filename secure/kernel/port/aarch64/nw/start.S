// Entry of the test normal world (EL1, non-secure): every CPU gets a stack
// of its own and runs nw_main (CPU 0) or nw_secondary (the others).
#include "../regs.inc"

        .section .text.start, "ax"
        .global nw_entry
nw_entry:
        msr     daifset, #0xf
        mov     x19, x0                     // context word from the CPU_ON call
        mrs     x1, mpidr_el1
        and     x2, x1, #0xff
        ubfx    x3, x1, #8, #8
        add     x20, x2, x3, lsl #2         // CPU number
        ldr     x0, =nw_stacks
        add     x0, x0, x20, lsl #14
        add     sp, x0, #0x4000
        cbnz    x20, 1f
        bl      nw_main
        b       2f
1:      mov     x0, x20
        mov     x1, x19
        bl      nw_secondary
2:      wfe
        b       2b

// nw_smc(regs): SMC #0 with x0-x7 from regs, the answer back into regs.
        .text
        .global nw_smc
nw_smc:
        SMC_WITH_REGS

// The normal world's exception vectors (EL1 with SP_EL1): an IRQ runs
// nw_irq with the interrupted registers kept; anything else ends in
// nw_unexpected(slot).
        .balign 2048
        .global nw_vectors
nw_vectors:
        .irp slot, 0, 1, 2, 3, 4
        .balign 128
        mov     x0, #\slot
        b       nw_unexpected
        .endr
        .balign 128                         // current level, SP_EL1, IRQ
        b       nw_irq_entry
        .irp slot, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        .balign 128
        mov     x0, #\slot
        b       nw_unexpected
        .endr

nw_irq_entry:
        sub     sp, sp, #192
        STORE_X0_X7 sp
        STORE_X8_X17 sp
        stp     x18, x29, [sp, #144]
        mrs     x0, elr_el1
        mrs     x1, spsr_el1
        stp     x30, x0, [sp, #160]
        str     x1, [sp, #176]
        bl      nw_irq
        ldr     x1, [sp, #176]
        ldp     x30, x0, [sp, #160]
        msr     elr_el1, x0
        msr     spsr_el1, x1
        LOAD_X0_X7 sp
        LOAD_X8_X17 sp
        ldp     x18, x29, [sp, #144]
        add     sp, sp, #192
        eret

// nw_semihost(op, arg): a semihosting call.
        .global nw_semihost
nw_semihost:
        hlt     #0xf000
        ret

        .section .bss.stacks, "aw", %nobits
        .balign 16
nw_stacks:
        .space  8 * 0x4000

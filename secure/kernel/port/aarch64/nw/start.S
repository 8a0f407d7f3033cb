// Entry of the test normal world (EL1, non-secure): every CPU gets a stack
// of its own and runs nw_main (CPU 0) or nw_secondary (the others).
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
        stp     x0, x1, [sp, #0]
        stp     x2, x3, [sp, #16]
        stp     x4, x5, [sp, #32]
        stp     x6, x7, [sp, #48]
        stp     x8, x9, [sp, #64]
        stp     x10, x11, [sp, #80]
        stp     x12, x13, [sp, #96]
        stp     x14, x15, [sp, #112]
        stp     x16, x17, [sp, #128]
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
        ldp     x0, x1, [sp, #0]
        ldp     x2, x3, [sp, #16]
        ldp     x4, x5, [sp, #32]
        ldp     x6, x7, [sp, #48]
        ldp     x8, x9, [sp, #64]
        ldp     x10, x11, [sp, #80]
        ldp     x12, x13, [sp, #96]
        ldp     x14, x15, [sp, #112]
        ldp     x16, x17, [sp, #128]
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

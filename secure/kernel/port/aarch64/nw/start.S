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

// nw_semihost(op, arg): a semihosting call.
        .global nw_semihost
nw_semihost:
        hlt     #0xf000
        ret

        .section .bss.stacks, "aw", %nobits
        .balign 16
nw_stacks:
        .space  8 * 0x4000

// Entry of the 32-bit test services image (A32, secure EL1 supervisor
// mode, interrupts masked). The monitor enters it with r0 = the start
// record's physical address and r1 = the image's class byte. Position
// independent: the loader moves it and relocates its data words.
// Built as A32, or with the entry and the C code in T32 (the entry's
// address then has bit 0 set and the monitor enters it in Thumb state); the
// exception vectors are A32 either way.
        .syntax unified
        .arch   armv7-a
        .arch_extension sec

        .section .text.start, "ax"
        .global image_entry
        .type   image_entry, %function
#ifdef __thumb__
        .thumb
        .thumb_func
image_entry:
        ldr     r2, .Lstack_offset
.Lstack_base:
        add     r2, pc                      // pc reads as .Lstack_base + 4
        mov     sp, r2
        .set    .Lpc_ahead, 4
#else
        .arm
image_entry:
        ldr     r2, .Lstack_offset
.Lstack_base:
        add     sp, pc, r2                  // pc reads as .Lstack_base + 8
        .set    .Lpc_ahead, 8
#endif
        // Its own exception vectors: a fault ends the run with its kind.
        adr     r2, image_vectors
        mcr     p15, 0, r2, c12, c0, 0      // VBAR
        isb
        bl      image_main
1:      b       1b
        .balign 4
.Lstack_offset:
        .word   image_stack_top - (.Lstack_base + .Lpc_ahead)

        .arm

// An exception taken by the image itself: the run ends (monitor call 0)
// with the answer {0xFA00 + vector, 0xE5E5, 0, the faulting address}.
        .balign 32
image_vectors:
        .irp    n, 0, 1, 2, 3, 4, 5, 6, 7
        mov     r1, #\n
        b       image_fault
        .endr
image_fault:
        orr     r1, r1, #0xFA00
        ldr     r2, .Lmagic
        mov     r3, #0
        mov     r4, lr
        mov     r0, #0
        smc     #0
        b       image_fault
.Lmagic:
        .word   0xE5E5

// image_smc(regs[6]): a monitor call with r0-r5 from regs; r0 and r1 of
// the answer back into regs[0] and regs[1] (the monitor hands back r0-r7).
        .text
        .global image_smc
        .type   image_smc, %function
image_smc:
        push    {r4-r8, lr}
        mov     r8, r0
        ldm     r8, {r0-r5}
        smc     #0
        stm     r8, {r0-r1}
        pop     {r4-r8, pc}

        .section .bss.stack, "aw", %nobits
        .balign 16
image_stack:
        .space  2048
image_stack_top:

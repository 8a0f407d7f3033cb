// Start-up entry of the AArch32 test app, in ARM state at the image's first
// byte (the loader relocates relative to the entry, so it must be the even
// address 0). The kernel enters it in user mode with r0 = 2 and r1 = 1 and
// no stack: it takes the start-up stack in its own data, then app_startup
// fills the start record and ends with the exit call.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global a64_app_start
a64_app_start:
        ldr     r9, 1f
2:      add     r9, pc, r9
        add     sp, r9, #1024
        blx     app_startup
3:      b       3b
1:      .word   a64_app_startup_stack - (2b + 8)

        .bss
        .balign 16
        .global a64_app_startup_stack
a64_app_startup_stack:
        .space  1024

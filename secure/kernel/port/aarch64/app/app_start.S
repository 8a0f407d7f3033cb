// Start-up entry of the test app, at the image's first byte (the loader
// relocates relative to it). The kernel enters it at EL0 with x0 = 2 and
// x1 = 1 and no stack: it takes the start-up stack in its own data, then
// app_startup fills the start record and ends with the exit call.
        .section .text.start, "ax"
        .global a64_app_start
a64_app_start:
        adrp    x9, a64_app_startup_stack
        add     x9, x9, :lo12:a64_app_startup_stack
        add     sp, x9, #1024
        bl      app_startup
1:      b       1b

        .bss
        .balign 16
        .global a64_app_startup_stack
a64_app_startup_stack:
        .space  1024

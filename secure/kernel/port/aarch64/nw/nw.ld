/* The test normal world, loaded at the entry the boot loader names. */
ENTRY(nw_entry)
PHDRS {
  text PT_LOAD;
  data PT_LOAD;
}
SECTIONS {
  .text 0x80080000 : { KEEP(*(.text.start)) *(.text .text.*) } :text
  .rodata : { *(.rodata .rodata.*) } :text
  .data ALIGN(4096) : { *(.data .data.*) } :data
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) } :data
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}

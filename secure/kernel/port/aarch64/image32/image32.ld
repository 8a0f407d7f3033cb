/* The 32-bit test services image: linked at 0 as a position-independent
   executable; the packing tool takes the code and data segments and the
   words the dynamic relocations name. */
ENTRY(image_entry)
PHDRS {
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
  dynamic PT_DYNAMIC;
  meta PT_LOAD FLAGS(4);
}
SECTIONS {
  . = 0;
  __image_base = .;
  .text : { KEEP(*(.text.start)) *(.text .text.*) *(.rodata .rodata.*) } :text
  . = ALIGN(0x1000);
  .data : { *(.data.rel.ro .data.rel.ro.*) *(.data .data.*) *(.got .got.*) } :data
  .bss : { *(.bss .bss.* COMMON) } :data
  __image_end = .;
  . = ALIGN(0x1000);
  .dynamic : { *(.dynamic) } :meta :dynamic
  .rel.dyn : { *(.rel.dyn) } :meta
  .dynsym : { *(.dynsym) } :meta
  .dynstr : { *(.dynstr) } :meta
  .hash : { *(.hash) } :meta
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) *(.note*) *(.interp) }
}

/* The test app: position-independent, linked at 0 with its start-up code
   first. Loadable segments in the order the loader expects: code, read-only
   data, data, then the dynamic table and the relocation entries (the last
   two, released once the loader has applied them). */
ENTRY(a64_app_start)
PHDRS {
  text PT_LOAD FLAGS(5);
  rodata PT_LOAD FLAGS(4);
  data PT_LOAD FLAGS(6);
  dynamic PT_LOAD FLAGS(6);
  rela PT_LOAD FLAGS(4);
}
SECTIONS {
  .text 0 : { KEEP(*(.text.start)) *(.text .text.*) } :text
  .rodata ALIGN(4096) : { *(.rodata .rodata.*) } :rodata
  /* The linker's own tables, in sections of their own (merged into
     .rodata they were written over its start). */
  .dynsym : { *(.dynsym) } :rodata
  .dynstr : { *(.dynstr) } :rodata
  .hash : { *(.hash) } :rodata
  .gnu.hash : { *(.gnu.hash) } :rodata
  .data ALIGN(4096) : {
    *(.data.rel.ro .data.rel.ro.*) *(.got) *(.got.plt) *(.data .data.*)
  } :data
  .bss : { *(.bss .bss.* COMMON) } :data
  .dynamic ALIGN(4096) : { *(.dynamic) } :dynamic
  .rela.dyn ALIGN(4096) : { *(.rela .rela.*) } :rela
  /DISCARD/ : { *(.interp) *(.eh_frame*) *(.comment) *(.note*) }
}

/* The arm64 common library image: position-independent, linked at 0 with
   its entry first. Loadable segments in the order the kernel's loader
   expects: code, read-only data, the relocated data (operation tables and
   address words, the only segment the relocations write), then the dynamic
   table and the relocation entries (the last two, released once the loader
   has applied them). */
ENTRY(appbaselib_entry)
PHDRS {
  text PT_LOAD FLAGS(5);
  rodata PT_LOAD FLAGS(4);
  relro PT_LOAD FLAGS(6);
  dynamic PT_LOAD FLAGS(6);
  rela PT_LOAD FLAGS(4);
}
SECTIONS {
  .text 0 : { KEEP(*(.text.appbaselib_entry)) *(.text .text.*) } :text
  .rodata ALIGN(4096) : { *(.rodata .rodata.*) } :rodata
  .dynsym : { *(.dynsym) } :rodata
  .dynstr : { *(.dynstr) } :rodata
  .hash : { *(.hash) } :rodata
  .gnu.hash : { *(.gnu.hash) } :rodata
  .data.rel.ro ALIGN(4096) : {
    /* Initialised data too: the compiler puts some constant tables that
       C++ does not count as constant there; the library never writes
       them, and once loaded they are read-only like the rest. */
    *(.data.rel.ro .data.rel.ro.*) *(.got) *(.got.plt) *(.data .data.* .sdata .sdata.*)
    /* Zero-initialised data exists to be written at run time, and start-up
       code would have to run before the entry: either fails the link
       below. */
    __appbaselib_rw_start = .;
    *(.bss .bss.* .sbss .sbss.* COMMON .tdata .tdata.* .tbss .tbss.*)
    /* Kept, or the linker would drop the start-up code unseen (and with
       it the initialisation of what it fills). */
    KEEP(*(.init_array .init_array.* .fini_array .fini_array.* .ctors .ctors.* .dtors .dtors.*))
    __appbaselib_rw_end = .;
  } :relro
  .dynamic ALIGN(4096) : { *(.dynamic) } :dynamic
  .rela.dyn ALIGN(4096) : { *(.rela .rela.*) } :rela
  /DISCARD/ : { *(.interp) *(.eh_frame*) *(.comment) *(.note*) }
}
ASSERT(appbaselib_entry == 0, "the library's entry must be at offset 0")
ASSERT(__appbaselib_rw_end == __appbaselib_rw_start,
       "the library keeps zero-initialised or start-up data; the kernel maps it read-only for every app")

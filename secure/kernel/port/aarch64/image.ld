/* Layout of the secure image (one-to-one physical addresses). The regions
   match secure/kernel/core/memmap.h for this build; the ASSERTs keep each
   part inside its region. */
ENTRY(a64_image_entry)

MON_CODE_BASE    = 0x86500000;
MON_CODE_END     = 0x86509000;
KERNEL_CODE_BASE = 0x86524000;
KERNEL_CODE_END  = 0x865B0000;
RODATA_BASE      = 0x865B0000;
RODATA_END       = 0x865C4000;
DATA_BASE        = 0x865C4000;
DATA_END         = 0x86640000;
PORT_STACKS      = 0x86688000;
PORT_STACKS_END  = 0x866A8000;

PHDRS {
  reset PT_LOAD;
  mon PT_LOAD;
  code PT_LOAD;
  rodata PT_LOAD;
  data PT_LOAD;
}

SECTIONS {
  /* The reset vector in the boot ROM slot of the board. */
  .reset 0x0 : { KEEP(*(.text.reset)) } :reset

  .mon MON_CODE_BASE : {
    KEEP(*(.text.boot))
    KEEP(*(.text.vectors))
  } :mon
  ASSERT(. <= MON_CODE_END, "monitor entry code overflows its slot")

  .text KERNEL_CODE_BASE : {
    *(.text .text.*)
  } :code
  ASSERT(. <= KERNEL_CODE_END, "code overflows its region")

  .rodata RODATA_BASE : {
    *(.rodata .rodata.*)
    . = ALIGN(8);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } :rodata
  ASSERT(. <= RODATA_END, "read-only data overflows its region")

  .data DATA_BASE : {
    *(.data .data.*)
    . = ALIGN(16);
  } :data
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  } :data
  /* The CPUs' kernel stacks and blocks, in the kernel's data region (the
     kernel maps it); not cleared at start-up, the CPUs fill them first. */
  .port_el1 (NOLOAD) : {
    . = ALIGN(2048);
    KEEP(*(.port_cpus))
    KEEP(*(.port_el1_stacks))
  } :data
  ASSERT(. <= DATA_END, "data overflows its region")

  /* The monitor's stacks, used with translation off at EL3. */
  .stacks PORT_STACKS (NOLOAD) : {
    KEEP(*(.port_stacks))
  }
  ASSERT(. <= PORT_STACKS_END, "monitor stacks overflow their region")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.ARM.exidx*) *(.init) *(.fini) }
}

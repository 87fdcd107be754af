/* Memory layout of guest test programs: code and constants in the cartridge, data and stacks in
   internal work RAM, large buffers in external work RAM (section .ewram), and code the program
   copies to internal work RAM itself (sections .iwram_copy0-2). */
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
  rom   (rx)  : ORIGIN = 0x08000000, LENGTH = 32M
  ewram (rwx) : ORIGIN = 0x02000000, LENGTH = 256K
  iwram (rwx) : ORIGIN = 0x03000000, LENGTH = 31K
}

SECTIONS {
  .text : {
    KEEP(*(.crt0))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.glue_7 .glue_7t)
    . = ALIGN(4);
  } > rom

  .iwram : {
    __iwram_start = .;
    *(.iwram .iwram.*)
    *(.data .data.*)
    . = ALIGN(4);
    __iwram_end = .;
  } > iwram AT > rom
  __iwram_lma = LOADADDR(.iwram);

  /* Code a program copies to internal work RAM itself (by a copy loop, DMA or a BIOS call), as
     demos do with their main loop: loaded in the cartridge, run in IWRAM. */
  .iwram_copy0 : { __iwram_copy0_start = .; *(.iwram_copy0 .iwram_copy0.*) . = ALIGN(4); __iwram_copy0_end = .; } > iwram AT > rom
  __iwram_copy0_lma = LOADADDR(.iwram_copy0);
  .iwram_copy1 : { __iwram_copy1_start = .; *(.iwram_copy1 .iwram_copy1.*) . = ALIGN(4); __iwram_copy1_end = .; } > iwram AT > rom
  __iwram_copy1_lma = LOADADDR(.iwram_copy1);
  .iwram_copy2 : { __iwram_copy2_start = .; *(.iwram_copy2 .iwram_copy2.*) . = ALIGN(4); __iwram_copy2_end = .; } > iwram AT > rom
  __iwram_copy2_lma = LOADADDR(.iwram_copy2);

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > iwram

  .ewram (NOLOAD) : {
    *(.ewram .ewram.*)
  } > ewram

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) }
}

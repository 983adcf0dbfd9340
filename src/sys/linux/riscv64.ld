/* GNU ld before 2.42 places riscv's GOT after the end of RELRO, where it would
   stay writable after start-up: the image's GOT holds the addresses of the
   canary and of functions, which must be sealed with the relocated tables. This
   script, added to ld's own, puts the GOT right after the dynamic section, within
   RELRO, as ld does on other processors. */
SECTIONS
{
  .got : { *(.got.plt) *(.igot.plt) *(.got) *(.igot) }
}
INSERT AFTER .dynamic;

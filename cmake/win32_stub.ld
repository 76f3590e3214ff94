/* The Win32 stub's sections: code, read-only data and the import tables
   share one read-only, executable section (the loader opens the import
   address table for writing while it binds the imports and closes it
   again), the zero-filled state is the one writable section, and the
   base relocations follow. Fewer sections lose less to the file
   alignment's padding and leave the headers room for the resource
   section that the packer adds. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*)) *(.rodata) *(.rodata.*)
    /* The import directory, its end marked by an empty entry, then the
       lookup tables, the address table and the names. */
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.data) *(.data$*) *(.bss) *(.bss$*) *(COMMON)
  }
  /DISCARD/ :
  {
    *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*) *(.eh_frame*) *(.pdata*) *(.debug*)
    *(.ctors) *(.dtors) *(.CRT$*) *(.tls*)
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}

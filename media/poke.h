// Poke files (.pok): named trainers, each a list of memory writes. Loading one
// opens the cheat menu (one row per trainer) and changes nothing else; a row
// posts the command POKE with the trainer's writes as its argument, which the
// dispatcher hands to pok_apply.
//
// File lines: "N name" starts a trainer, "M bank address value previous" is a
// write with more to follow, "Z ..." the trainer's last write, "Y" ends the
// file. Bank 8 or more: the memory paged in now; 0 to 7: that 128K RAM bank.
// Value 256: ask the user (the trainer then gets no menu row).
// Poke list (the POKE argument): ":bank,address,value,previous" per write.
#pragma once
#include <stddef.h>

enum { POK_COMMAND = 0x504F4B45 };   // 'POKE'

// Reads a poke file (at most size bytes, or up to a NUL) and opens the cheat
// menu: title, trainers, a spacer and Cancel. 1 when the whole file was read;
// 0 when it does not begin with 'N' or is malformed (any other line, a write
// with fewer than four numbers or an address above 0xFFFF, no Y line): the
// menu is then emptied and ".pok error" logged.
int pok_load(const char *text, size_t size);
// 1 when pok_load would read the file whole; the menu is not touched.
int pok_check(const char *text, size_t size);

// Performs the writes of a poke list. Entries without four numbers, or with
// an address outside 0 to 0xFFFF, are skipped.
void pok_apply(const char *list);

// Asks for a value: the title, a prompt and the default text; returns the
// answer (the default when cancelled). The shell points it at the input box;
// NULL (the default) takes the default without asking.
extern const char *(*pok_input_box)(const char *title, const char *prompt, const char *text);

// The debugger's state text and disassembly listing.
#pragma once
#include <stdint.h>

enum { DEBUG_TEXT_SIZE = 2000 };

extern char debug_state_text[DEBUG_TEXT_SIZE];  // the last state text
extern char debug_listing[DEBUG_TEXT_SIZE];     // the last listing

// The +3 controller's activity light (1 on); NULL (no controller) reads 0.
extern int (*debug_disk_led)(void);

// Registers, AY registers, paging with a hash digit pair per RAM bank, ports;
// a title (or NULL) heads it. Returns debug_state_text.
const char *debug_dump_state(const char *title);

// One listing line: length digit, paging tag, address, text, bytes
// ("1...2.0 0000: DI             F3"). A ring string.
const char *debug_disasm_line(uint32_t address);
// count lines from address (each without its length digit) into
// debug_listing, as many as fit. Returns debug_listing.
const char *debug_disasm_lines(uint32_t address, int count);

// The disassembler's byte source and character sink over disasm_pc and
// disasm_line; the _cb forms fit z80_disasm_cb.
int debug_peek(void);
void debug_putc(int c);
int debug_peek_cb(void *user);
void debug_putc_cb(int c, void *user);

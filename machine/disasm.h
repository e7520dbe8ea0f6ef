// Z80 disassembler: one instruction at a time, upper-case Zilog syntax with
// '#' for hexadecimal numbers, the undocumented forms included.
//
// z80_disasm reads the bytes at disasm_pc through the read page table (what
// the CPU sees now) and appends the text to disasm_line; z80_disasm_cb does
// the same work over a caller's byte source and character sink.
#pragma once
#include <stdint.h>

enum { DISASM_LINE_SIZE = 132 };

extern char disasm_line[DISASM_LINE_SIZE];  // text of the last instruction, NUL-terminated
extern uint32_t disasm_pc;                  // byte cursor, read modulo 65,536

// The next byte of the instruction (0-255).
typedef int (*z80_disasm_peek_fn)(void *user);
// One character of the text.
typedef void (*z80_disasm_putc_fn)(int c, void *user);

// Disassembles the instruction at disasm_pc (the caller sets it to address and
// empties disasm_line), appends its text and leaves disasm_pc behind it.
// Returns address plus the instruction's length (1-4), not reduced modulo
// 65,536.
uint32_t z80_disasm(uint32_t address);

// The same over callbacks: peek gives the bytes in order from address on;
// putc receives the text (NULL: only the length is measured). A doubled
// index prefix reads the second prefix byte but does not count it.
uint32_t z80_disasm_cb(uint32_t address, z80_disasm_peek_fn peek, z80_disasm_putc_fn putc, void *user);

// "+5", "-128": a signed displacement through the sink.
void z80_disasm_disp(int8_t d, z80_disasm_putc_fn putc, void *user);
// "#1234": a 16-bit number through the sink.
void z80_disasm_hex16(uint16_t value, z80_disasm_putc_fn putc, void *user);

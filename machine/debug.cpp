// The debugger's state text and disassembly listing.
#include "machine/debug.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "host/text.h"
#include "machine/disasm.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/z80.h"

// Formats the machine's state and its disassembled code as text in fixed buffers, which the next
// call overwrites. The listing is built line by line through debug_disasm_line, which resets
// disasm_line and disasm_pc before it disassembles. debug_peek and debug_putc work on that same
// pair, reading at one and appending to the other, so they depend on the reset.
char debug_state_text[DEBUG_TEXT_SIZE];
char debug_listing[DEBUG_TEXT_SIZE];
int (*debug_disk_led)(void) = 0;

// Appends to a buffer of DEBUG_TEXT_SIZE bytes, cutting at its end.
static void append(char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void append(char *buffer, const char *format, ...)
{
    // The end is found by strlen, so the buffer must already be terminated; the dump empties it
    // first.
    size_t used = strlen(buffer);
    if (used + 1 >= DEBUG_TEXT_SIZE) return;
    va_list args;
    va_start(args, format);
    vsnprintf(buffer + used, DEBUG_TEXT_SIZE - used, format, args);
    va_end(args);
}

static uint8_t read_byte(uint32_t address)
{
    uint16_t a = (uint16_t)address;
    return machine_read_page[a >> 14][a & 0x3FFF];
}

// ROM, screen bank, 2 and the bank at 0xC000, as the 0x7FFD latch says.
static void paging_tag(char tag[5])
{
    // Four digits and the terminator fill tag exactly: a latch of 0x10 gives 1520, and 0x1F gives
    // 1727.
    snprintf(tag, 5, "%d%d%d%d", (machine_7ffd >> 4) & 1, (machine_7ffd & 8) ? 7 : 5, 2, machine_7ffd & 7);
}

const char *debug_dump_state(const char *title)
{
    const z80_state *c = &machine_cpu;
    char *t = debug_state_text;
    t[0] = 0;
    if (title) append(t, "\n--- %s ---\n", title);
    append(t, "af:%04x,af'%04x,bc:%04x,bc':%04x,pc:%04x,SZYHXPNC\n", c->af, c->af2, c->bc, c->bc2, c->pc);
    int f = c->af & 0xFF;
    append(t, "de:%04x,de'%04x,hl:%04x,hl':%04x,sp:%04x,", c->de, c->de2, c->hl, c->hl2, c->sp);
    append(t, "%d%d%d%d%d%d%d%d\n", (f >> 7) & 1, (f >> 6) & 1, (f >> 5) & 1, (f >> 4) & 1, (f >> 3) & 1,
           (f >> 2) & 1, (f >> 1) & 1, f & 1);
    append(t, "iff%04x,im:%04x,ir:%02x%02x,ix :%04x,iy:%04x\n", (c->iff1 << 8) | c->iff2, c->im, c->ir >> 8,
           c->ir & 0xFF, c->ix, c->iy);
    int chip = ay_chip & 1;
    append(t, "ay%dreg%X ", ay_chip, ay_reg_latch[chip]);
    for (int r = 0; r < 16; r++) append(t, "%02x", ay_regs[chip][r] & 0xFF);
    append(t, "\nmem%d%d%d%d%s", (machine_7ffd >> 4) & 1, (machine_7ffd & 8) ? 7 : 5, 2, machine_7ffd & 7,
           (machine_7ffd & 0x20) ? "!" : " ");
    for (int b = 0; b < 16; b++) {
        // Two digits per bank, taken from the hash's top byte, show which banks differ between two
        // dumps. Equal digits do not prove equal contents.
        uint64_t h = hash_fnv1a64(machine_ram + (size_t)b * MACHINE_BANK, MACHINE_BANK);
        append(t, "%02x", (unsigned)((h >> 56) ^ 0x9C) & 0xFF);
    }
    int led = debug_disk_led ? (debug_disk_led() ? 1 : 0) : 0;
    append(t, "\nFE:%02x 2A:%02x 128:%02x LED:%d MOD:%02x\n", machine_border, machine_1ffd, machine_7ffd, led,
           machine_rom_patches & 0xFF);
    return t;
}

const char *debug_disasm_line(uint32_t address)
{
    address &= 0xFFFF;
    disasm_line[0] = 0;
    disasm_pc = address;
    uint32_t next = z80_disasm(address);
    // The mask keeps the length right across the top of memory: from 0xFFFF to 0x0001 is 2 bytes.
    int n = (int)((next - address) & 0xFFFF);
    char bytes[16] = "";
    for (int i = 0; i < n && i < 4; i++) {
        size_t used = strlen(bytes);
        snprintf(bytes + used, sizeof bytes - used, "%s%02X", i ? " " : "", read_byte(address + (uint32_t)i));
    }
    char tag[5];
    paging_tag(tag);
    // The length comes first, as one digit, because debug_disasm_lines reads it from there and
    // leaves it out of the listing.
    return tmp_format("%d%s %04X: %-13s  %s", n, tag, (unsigned)address, disasm_line, bytes);
}

const char *debug_disasm_lines(uint32_t address, int count)
{
    debug_listing[0] = 0;
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        const char *line = debug_disasm_line(address);
        size_t length = strlen(line + 1);
        // Room is needed for the newline and the terminator; a line that does not fit is left out
        // whole.
        if (used + length + 2 > DEBUG_TEXT_SIZE) break;
        memcpy(debug_listing + used, line + 1, length);
        used += length;
        debug_listing[used++] = '\n';
        debug_listing[used] = 0;
        // Steps by the length digit and wraps at 64K, so a listing can run on from 0xFFFF to
        // 0x0000.
        address = (address + (uint32_t)(line[0] - '0')) & 0xFFFF;
    }
    return debug_listing;
}

int debug_peek(void)
{
    // disasm_pc may count past 0xFFFF, since read_byte keeps only the low 16 bits.
    uint8_t b = read_byte(disasm_pc);
    disasm_pc++;
    return b;
}

void debug_putc(int c)
{
    size_t used = strlen(disasm_line);
    // Once the line is full further characters are dropped, which keeps the last byte for the
    // terminator.
    if (used + 1 >= DISASM_LINE_SIZE) return;
    disasm_line[used] = (char)c;
    disasm_line[used + 1] = 0;
}

// The two callback forms ignore their context pointer, as the position and the text are global.
int debug_peek_cb(void *) { return debug_peek(); }
void debug_putc_cb(int c, void *) { debug_putc(c); }

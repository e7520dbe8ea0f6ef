// A bare CP/M machine for the Z80 exercisers: 64K of RAM, the program at
// 0x0100, BDOS at 0x0005 with console output (C = 2: the character in E;
// C = 9: the text at DE up to '$'); reaching 0x0000 ends the run.
// Shared by tools/zexrun and bench/z80_bench.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "machine/z80.h"

enum { CPM_BDOS = 0x0005, CPM_BDOS_BODY = 0xFE00, CPM_LOAD = 0x0100 };

typedef struct cpm_machine {
    uint8_t mem[65536];
    FILE *out;          // console output, NULL to drop it
    int last_char;      // last character printed, for the error scan
    unsigned errors;    // lines that began with "ERROR"
    char line[8];       // start of the current output line
    unsigned line_len;
} cpm_machine;

// Reads a .com file into memory; returns 0 when it cannot be read or is too large.
static inline int cpm_load(cpm_machine *m, const char *path)
{
    memset(m, 0, sizeof *m);
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    size_t n = fread(m->mem + CPM_LOAD, 1, CPM_BDOS_BODY - CPM_LOAD, f);
    int extra = fgetc(f);
    fclose(f);
    if (n == 0 || extra != EOF) return 0;
    // 0x0005: JP body; the word at 0x0006 is also the top of the program's memory.
    m->mem[CPM_BDOS] = 0xC3;
    m->mem[CPM_BDOS + 1] = CPM_BDOS_BODY & 0xFF;
    m->mem[CPM_BDOS + 2] = CPM_BDOS_BODY >> 8;
    m->mem[CPM_BDOS_BODY] = 0xC9;  // RET
    return 1;
}

static inline void cpm_putc(cpm_machine *m, int ch)
{
    if (ch == '\r') return;
    if (m->out) fputc(ch, m->out);
    if (ch == '\n') {
        if (m->out) fflush(m->out);
        m->line_len = 0;
        return;
    }
    if (m->line_len < sizeof m->line) m->line[m->line_len] = (char)ch;
    m->line_len++;
    if (m->line_len == 5 && !memcmp(m->line, "ERROR", 5)) m->errors++;
}

static inline void cpm_bdos(cpm_machine *m, const z80_state *cpu)
{
    uint8_t fn = (uint8_t)cpu->bc;
    if (fn == 2) {
        cpm_putc(m, (uint8_t)cpu->de);
    } else if (fn == 9) {
        for (uint16_t a = cpu->de, n = 0; m->mem[a] != '$' && n < 0xFFFF; a++, n++) cpm_putc(m, m->mem[a]);
    }
}

// Runs the loaded program from 0x0100 for at most max_tstates clocks (0: no
// limit) and returns the clocks run; *finished is set when it reached 0x0000.
static inline uint64_t cpm_run(cpm_machine *m, z80_state *cpu, uint64_t max_tstates, int *finished)
{
    z80_setup(cpu);
    z80_jump(cpu, CPM_LOAD);
    cpu->sp = 0xFFFF;
    uint64_t pins = 0, t = 0, limit = max_tstates ? max_tstates : ~0ull;
    uint8_t *mem = m->mem;
    *finished = 0;
    for (;;) {
        pins = z80_cycle(cpu, pins);
        if (pins & PIN_MREQ) {
            uint16_t a = pin_addr(pins);
            if (pins & PIN_RD) {
                // An opcode fetch at 0x0000 ends the program; at 0x0005 it calls BDOS.
                if (__builtin_expect(a <= CPM_BDOS, 0) && (pins & PIN_M1)) {
                    if (a == 0) {
                        *finished = 1;
                        return t + 1;
                    }
                    if (a == CPM_BDOS) cpm_bdos(m, cpu);
                }
                pins = pin_set_data(pins, mem[a]);
            } else if (pins & PIN_WR) {
                mem[a] = pin_data(pins);
            }
        } else if (pins & PIN_IORQ) {
            if (pins & (PIN_RD | PIN_M1)) pins = pin_set_data(pins, 0xFF);
        }
        if (++t >= limit) return t;
    }
}

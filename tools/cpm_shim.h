// A bare CP/M machine for the Z80 exercisers: 64K of RAM, the program at
// 0x0100, BDOS at 0x0005 with console output (C = 2: the character in E;
// C = 9: the text at DE up to '$'); reaching 0x0000 ends the run.
// Shared by tools/zexrun and bench/z80_bench.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "machine/z80.h"
#include "machine/z80_ops.h"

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

// BDOS and the end at an opcode fetch; returns 1 when the fetch at 0x0000 ends the program.
static inline int cpm_fetch(cpm_machine *m, const z80_state *cpu, uint16_t a)
{
    if (a == 0) return 1;
    if (a == CPM_BDOS) cpm_bdos(m, cpu);
    return 0;
}

// One clock of the clock-by-clock core with its request served; returns 1
// when it fetched at 0x0000.
static inline int cpm_clock(cpm_machine *m, z80_state *cpu, uint64_t *pins)
{
    uint64_t p = z80_cycle(cpu, *pins);
    int done = 0;
    if (p & PIN_MREQ) {
        uint16_t a = pin_addr(p);
        if (p & PIN_RD) {
            // An opcode fetch at 0x0000 ends the program; at 0x0005 it calls BDOS.
            if (__builtin_expect(a <= CPM_BDOS, 0) && (p & PIN_M1)) done = cpm_fetch(m, cpu, a);
            p = pin_set_data(p, m->mem[a]);
        } else if (p & PIN_WR) {
            m->mem[a] = pin_data(p);
        }
    } else if (p & PIN_IORQ) {
        if (p & (PIN_RD | PIN_M1)) p = pin_set_data(p, 0xFF);
    }
    *pins = p;
    return done;
}

// The fused clock loop (machine/z80_run.inc) over the flat memory, from the
// current step until a boundary at or after `until` clocks, the end of the
// program or a step it leaves to the clock-by-clock core. Adds the clocks
// run to *t; returns 1 when the program ended.
static inline int cpm_fused(cpm_machine *m, z80_state *c, uint64_t *pins_io, uint64_t *t_io, uint64_t until)
{
    uint64_t pins = *pins_io, lp = c->last_pins, t = *t_io;
    uint8_t *mem = m->mem;
    int done = 0;
#define RUN_GO (t < until && !done)
#define RUN_IDLE (lp = pins, t++)
#define RUN_READ (lp = pins, pins = pin_set_data(pins, mem[pin_addr(pins)]), t++)
#define RUN_REFRESH RUN_IDLE
#define RUN_WRITE (lp = pins, mem[pin_addr(pins)] = pin_data(pins), t++)
#define RUN_FETCH                                                                               \
    {                                                                                           \
        uint16_t a_ = pin_addr(pins);                                                           \
        if (__builtin_expect(a_ <= CPM_BDOS, 0)) done = cpm_fetch(m, c, a_);                    \
        RUN_READ;                                                                               \
    }
#include "machine/z80_run.inc"
#undef RUN_GO
#undef RUN_IDLE
#undef RUN_READ
#undef RUN_REFRESH
#undef RUN_WRITE
#undef RUN_FETCH
run_exit:
    c->last_pins = lp;
    *pins_io = pins;
    *t_io = t;
    return done;
}

// Runs the loaded program from 0x0100 for at most max_tstates clocks (0: no
// limit) and returns the clocks run; *finished is set when it reached 0x0000.
// With clocked set every clock is a z80_cycle call; otherwise the fused loop
// runs all it can, the same steps without a call per clock.
static inline uint64_t cpm_run(cpm_machine *m, z80_state *cpu, uint64_t max_tstates, int *finished, bool clocked = false)
{
    z80_setup(cpu);
    z80_jump(cpu, CPM_LOAD);
    cpu->sp = 0xFFFF;
    uint64_t pins = 0, t = 0, limit = max_tstates ? max_tstates : ~0ull;
    *finished = 0;
    // The fused loop stops at a boundary past its bound, at most one
    // instruction (with its prefixes) later: it keeps clear of the limit.
    uint64_t fused_until = limit > 64 ? limit - 64 : 0;
    for (;;) {
        if (!clocked && t < fused_until) {
            uint64_t before = t;
            if (cpm_fused(m, cpu, &pins, &t, fused_until)) {
                *finished = 1;
                return t;
            }
            if (t != before) continue;
        }
        t++;
        if (cpm_clock(m, cpu, &pins)) {
            *finished = 1;
            return t;
        }
        if (t >= limit) return t;
    }
}

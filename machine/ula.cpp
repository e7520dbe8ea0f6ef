// The video frame: the T-state loop, ULA fetch and drawing, contention, the
// interrupt pulse, the floating bus and the picture's after-effects.
#include "machine/ula.h"

#include <math.h>
#include <string.h>

#include "host/log.h"
#include "host/settings_vars.h"
#include "machine/audio.h"
#include "machine/display.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/state.h"
#include "machine/z80.h"

uint64_t machine_tstates = 0;
uint8_t machine_int_request = 0;
int machine_int_countdown = 0;
uint8_t machine_ula_fetch[4];
int machine_float_bus = -1;
uint32_t machine_border_phase = 0;
int machine_frame_t = 0;
int machine_hal10_frames = 0;

Tigr *machine_rf_buffer = 0;
int machine_rf_last = 1;
uint8_t machine_rf_phase = 0;
int machine_rf_counter = 0;

machine_layout machine_frame_layout;

// --- contention -----------------------------------------------------------------

enum { ULA_TABLE = 72 * 1024 };
static uint8_t ula_delay_table[ULA_TABLE];  // wait of a check at each frame T-state
// T-states from each frame T-state to the next one whose check can wait (255
// for that many or more): spans without waits need no checks.
static uint8_t ula_wait_dist[ULA_TABLE];
static int ula_internal_checks;             // internal T-states are checked (not the +2A/+3)
static int ula_io_contention;               // I/O cycles follow the ULA's rules
static int ula_contention_on = 1;           // off while the turbo-ROM option loads data

// The checks of a cycle are recognised at its request clock. The idle clocks
// between the end of the last cycle and a request are internal T-states or
// the first T-states of that request's cycle; the request tells which, and
// the waits found are inserted before it is served. Idle clocks are counted
// from CPU clock numbers (T-states less the held ones), so only requests do
// work; the idle clocks of a run are consecutive T-states, since the CPU is
// held only next to a request.
typedef struct contention_state {
    int stall;              // T-states left in which the CPU is held
    int deferred;           // the held request is served when the stall ends
    int post;               // checks due before each of the next CPU clocks
    int tracking;           // requests are being classified
    int trail;              // idle clocks that belong to the last cycle
    uint16_t last_addr;     // address bits since the last request
    uint64_t last_clock;    // CPU clock number of the last request
    uint64_t held;          // held T-states so far (clock number = T-states - held)
} contention_state;
// Segments work on a local copy (kept in registers) and store it back.
static contention_state ce;

static inline int table_delay(int t)
{
    return (unsigned)t < (unsigned)ULA_TABLE && ula_contention_on ? ula_delay_table[t] : 0;
}

static inline int addr_contended(uint16_t a)
{
    uintptr_t p = (uintptr_t)machine_read_page[a >> 14] - (uintptr_t)machine_ram;
    if (p >= MACHINE_RAM_SIZE) return 0;
    return (machine_contended_banks >> (p / MACHINE_BANK)) & 1;
}

static inline int mem_delay(int t, uint16_t a)
{
    int d = table_delay(t);
    return d && addr_contended(a) ? d : 0;
}

int ula_contention_delay(int t) { return table_delay(t); }

static void ula_setup_frame_tables(void);

void ula_setup_model(void)
{
    machine_layout *L = &machine_frame_layout;
    static const uint8_t pattern_ula[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    static const uint8_t pattern_gate_array[8] = {1, 0, 7, 6, 5, 4, 3, 2};
    const uint8_t *pattern = pattern_ula;
    memset(ula_delay_table, 0, sizeof ula_delay_table);
    ula_internal_checks = 1;
    ula_io_contention = 1;
    if (machine_pentagon && ZX == 128) {
        *L = machine_layout{36, -17, 63, 301, 224, 188, 0, 37};
        ula_setup_frame_tables();
        return;
    }
    if (ZX < 128) {
        *L = machine_layout{196, -8, 55, 302, 224, 28, 14335, 32};
    } else if (ZX < 210) {
        // The fetch group starts where the pattern waits 1, as on the 48K.
        *L = machine_layout{198, -7, 55, 302, 228, 30, 14361, 37};
    } else {
        // Likewise: the gate array's pattern waits 1 at 14,365.
        *L = machine_layout{197, -7, 55, 302, 228, 31, 14365, 32};
        pattern = pattern_gate_array;
        ula_internal_checks = 0;
        ula_io_contention = 0;
    }
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 128; x++) ula_delay_table[L->contention_start + y * L->line_tstates + x] = pattern[x & 7];
    ula_setup_frame_tables();
}

// The frame's segments in the order machine_frame runs them; the lazily drawn
// frame walks them.
typedef struct ula_segment {
    int start, length, column, line;
} ula_segment;
enum { ULA_SEGMENTS = 1024 };
static ula_segment ula_segments[ULA_SEGMENTS];
static int ula_segment_count;
static int ula_frame_length;    // T-states of all segments

static void ula_add_segment(int length, int column, int line)
{
    if (length < 1 || ula_segment_count >= ULA_SEGMENTS) return;
    ula_segments[ula_segment_count++] = ula_segment{ula_frame_length, length, column, line};
    ula_frame_length += length;
}

static void ula_setup_frame_tables(void)
{
    const machine_layout *L = &machine_frame_layout;
    ula_segment_count = 0;
    ula_frame_length = 0;
    ula_add_segment(L->int_segment, 0, -1);
    for (int line = L->first_line; line <= L->last_line; line++) {
        int y = line - L->paper_line;
        if (y >= 0 && y < 192) {
            ula_add_segment(32, 0, line);
            ula_add_segment(128, 64, line);
            ula_add_segment(L->line_tstates - 160, 320, line);
        } else {
            ula_add_segment(L->line_tstates, 0, line);
        }
    }
    ula_add_segment(L->closing, 0, -1);
    int next = ULA_TABLE + 255;
    for (int t = ULA_TABLE - 1; t >= 0; t--) {
        if (ula_delay_table[t]) next = t;
        ula_wait_dist[t] = (uint8_t)(next - t < 255 ? next - t : 255);
    }
}

void ula_reset(void)
{
    machine_int_request = 0;
    machine_int_countdown = 0;
    machine_border_phase = 0;
    machine_float_bus = -1;
    machine_frame_t = 0;
    ce = contention_state{};
    ula_contention_on = 1;
}

uint8_t ula_floating_bus(void) { return machine_float_bus >= 0 ? machine_ula_fetch[machine_float_bus] : 0xFF; }

// The audio step runs in batches: brought up to date before every I/O access
// (the only way its inputs change) and at the end of each segment.
static uint64_t ula_audio_done;     // machine_tstates up to which audio has run

static inline void audio_flush(void)
{
    if (machine_tstates != ula_audio_done) {
        machine_audio_run((int)(machine_tstates - ula_audio_done));
        ula_audio_done = machine_tstates;
    }
}

// Non-zero while a T-state needs the slow path's work: the interrupt pulse,
// the disk byte timer. Recomputed there; set after I/O.
static int ula_rare;

static inline void rare_update(void)
{
    ula_rare = (machine_int_countdown > 0) | machine_int_request | (machine_disk_tick != 0);
}

// A memory request: the TR-DOS paging check, then the byte through the tables.
__attribute__((always_inline)) static inline uint64_t bus_memory(uint64_t p)
{
    uint16_t a = pin_addr(p);
    if (p & PIN_RD) {
        if (machine_pentagon) machine_trdos_check();
        return pin_set_data(p, machine_read_page[a >> 14][a & 0x3FFF]);
    }
    if (p & PIN_WR) machine_write_page[a >> 14][a & 0x3FFF] = pin_data(p);
    return p;
}

static uint64_t io_bus(uint64_t pins)
{
    audio_flush();
    machine_pins = pins;
    pins = machine_bus(pins);
    ula_rare = 1;
    return pins;
}

// --- the picture drawn behind the CPU ------------------------------------------------
// A running frame draws lazily: the ULA's work for T-states up to t is done
// by ula_render_to(t) just before anything it would see changes (an I/O
// access, a write into the screen, the interrupt that restarts the border
// phase) and at the end of the frame. It walks the same segments as the
// T-state loop and does for each T-state what that loop's ULA does, so the
// picture, the floating bus and the border phase come out the same.
static void ula_render_to(int t);
static uint64_t ula_frame_base;     // machine_tstates at T-state 0 of the lazily drawn frame

// The frame T-state of the T-state being run (machine_tstates counts it already).
static inline int lazy_now(void) { return (int)(machine_tstates - ula_frame_base) - 1; }

static inline const uint8_t *ula_screen_bank(void)
{
    return machine_ram + (size_t)((machine_7ffd & 8) ? 7 : 5) * MACHINE_BANK;
}

// Serves one request; memory inline, I/O through the port decoder. With lazy
// set the picture is brought up to this T-state first where the request
// could change it.
__attribute__((always_inline)) static inline uint64_t serve(uint64_t p, int lazy = 0)
{
    if (p & PIN_MREQ) {
        if (lazy && (p & PIN_WR)) {
            uint16_t a = pin_addr(p);
            if ((size_t)(&machine_write_page[a >> 14][a & 0x3FFF] - ula_screen_bank()) < 0x1B00) ula_render_to(lazy_now());
        }
        return bus_memory(p);
    }
    if (p & PIN_IORQ) {
        if (lazy) ula_render_to(lazy_now());
        return io_bus(p);
    }
    return p;
}

// Classifies a request made by CPU clock number clk at frame T-state t and
// serves it, now or after the waits its checks call for; returns the pin word.
__attribute__((always_inline)) static inline uint64_t request_done(contention_state &c, uint64_t p, uint64_t req, int t,
                                                                   uint64_t clk, int lazy = 0)
{
    // Idle clocks since the last cycle's own: the run just before this one.
    int64_t idle = (int64_t)(clk - 1 - (c.last_clock + (uint64_t)c.trail));
    int n = idle > 0 ? (int)idle : 0, start = t - n;
    uint16_t run_addr = c.last_addr, a = pin_addr(p);
    c.last_clock = clk;
    c.last_addr = a;
    if (req & PIN_RFSH) {
        c.trail = 1;
        return p;
    }
    int off = 0;
    if (req & PIN_MREQ) {
        // A fetch checks at its request clock, a read or write at the clock before.
        int internal = (req & PIN_M1) ? n : n - 1;
        if (ula_internal_checks)
            for (int j = 0; j < internal; j++) off += mem_delay(start + j + off, run_addr);
        int t1 = (req & PIN_M1) ? t : (n ? start + n - 1 : t - 1);
        off += mem_delay(t1 + off, a);
        c.trail = 1;
    } else if (req & PIN_M1) {
        c.trail = 1;    // interrupt acknowledge: no checks
    } else {
        // I/O: the cycle began two clocks (read) or one clock (write) before the request.
        int lead = (req & PIN_RD) ? 2 : 1;
        int internal = n - lead;
        if (ula_internal_checks)
            for (int j = 0; j < internal; j++) off += mem_delay(start + j + off, run_addr);
        int s = n >= lead ? start + n - lead : t - lead;
        if (ula_io_contention) {
            int high = addr_contended(a), low = !(a & 1);
            if (high && !low) {
                // C:1, C:1, C:1, C:1: the checks after the request wait before the following clocks.
                for (int o = 0; o <= lead; o++) off += table_delay(s + o + off);
                c.post = 3 - lead;
            } else if (high) {
                off += table_delay(s + off);        // C:1
                off += table_delay(s + 1 + off);    // C:3
            } else if (low) {
                off += table_delay(s + 1 + off);    // N:1, C:3
            }
        }
        c.trail = (req & PIN_RD) ? 1 : 2;
    }
    if (off) {
        c.stall = off;
        c.deferred = 1;
        return p;
    }
    return serve(p, lazy);
}

// --- bus -------------------------------------------------------------------------

uint64_t machine_bus(uint64_t pins)
{
    uint16_t a = pin_addr(pins);
    if (pins & PIN_MREQ) return bus_memory(pins);
    if (pins & PIN_IORQ) {
        if (pins & PIN_M1) return pin_set_data(pins, 0xFF);
        if (pins & PIN_RD) {
            uint8_t v;
            if (machine_rzx_playing && machine_rzx_in) {
                v = machine_rzx_in();
            } else {
                v = machine_port_in(a);
                if (machine_rzx_recording && machine_rzx_record_in) machine_rzx_record_in(v);
            }
            return pin_set_data(pins, v);
        }
        if (pins & PIN_WR) machine_port_out(a, pin_data(pins));
    }
    return pins;
}

// --- drawing ------------------------------------------------------------------------

// Bit masks of the 8 pixels of a bitmap byte (leftmost first), so that a
// byte's pixels are ink or paper by one AND each.
static uint32_t ula_pixel_masks[256][8];
static int ula_masks_made = [] {
    for (int v = 0; v < 256; v++)
        for (int b = 0; b < 8; b++) ula_pixel_masks[v][b] = (v >> (7 - b)) & 1 ? 0xFFFFFFFFu : 0;
    return 1;
}();

__attribute__((always_inline)) static inline void draw8(TPixel *pixels, const TPixel *palette, const TPixel *clip_end,
                                                        uint8_t bitmap, uint8_t a)
{
    int ink, paper;
    if (ulaplus.enabled && ZX_ULAPLUS) {
        ink = 16 * (a >> 6) + (a & 7);
        paper = 16 * (a >> 6) + 8 + ((a >> 3) & 7);
    } else {
        int bright = (a >> 6) & 1;
        ink = (a & 7) + 8 * bright;
        paper = ((a >> 3) & 7) + 8 * bright;
        if ((a & 0x80) && app_flash_phase) bitmap = (uint8_t)~bitmap;
    }
    // Pixels move as 32-bit words (TPixel is 4 bytes, R G B A).
    uint32_t i, p;
    memcpy(&i, &palette[ink], 4);
    memcpy(&p, &palette[paper], 4);
    uint32_t x = i ^ p, row[8];
    const uint32_t *m = ula_pixel_masks[bitmap];
    for (int b = 0; b < 8; b++) row[b] = p ^ (x & m[b]);
    if (clip_end - pixels >= 8) {
        memcpy(pixels, row, sizeof row);
    } else if (clip_end > pixels) {
        memcpy(pixels, row, (size_t)(clip_end - pixels) * 4);
    }
}

void machine_draw8(TPixel *pixels, const TPixel *palette, const TPixel *clip_end, uint8_t bitmap, uint8_t a)
{
    (void)ula_masks_made;
    draw8(pixels, palette, clip_end, bitmap, a);
}

static inline void draw_border8(TPixel *out, const TPixel *end)
{
    uint32_t c, row[8];
    memcpy(&c, &palette_live[machine_border], 4);
    for (int b = 0; b < 8; b++) row[b] = c;
    if (end - out >= 8) {
        memcpy(out, row, sizeof row);
    } else if (end > out) {
        memcpy(out, row, (size_t)(end - out) * 4);
    }
}

// Pseudo-random numbers 0-32767 for the RF jitter and the grain.
static uint32_t ula_random_state = 0x2545F491u;
static inline int ula_random(void)
{
    ula_random_state = ula_random_state * 1103515245u + 12345u;
    return (int)((ula_random_state >> 16) & 0x7FFF);
}

// --- the T-state loop ---------------------------------------------------------------

// T-states [k, k_end) of a border segment where nothing is pending: the ULA
// draws, the CPU clocks and its requests are served at once. Returns after
// the first I/O access (which may change what the next T-state needs) or at
// k_end.
static int border_fast(contention_state &c, int k, int k_end, TPixel **outp, const TPixel *end)
{
    uint64_t pins = machine_pins;
    TPixel *out = *outp;
    uint32_t phase = machine_border_phase;
    int k0 = k;
    while (k < k_end) {
        if ((phase & 3) == 1 && out) {
            draw_border8(out, end);
            out += 8;
            if (out >= end) out = NULL;
        }
        phase++;
        pins = z80_cycle(&machine_cpu, pins);
        k++;
        if (pins & PIN_MREQ) {
            pins = bus_memory(pins);
        } else if (pins & PIN_IORQ) {
            machine_tstates += (uint64_t)(k - k0);
            if (machine_tape_playing) machine_tape_clock += (uint64_t)(k - k0);
            machine_border_phase = phase;
            machine_pins = pins;
            pins = io_bus(pins);
            machine_pins = pins;
            *outp = out;
            return k;
        }
    }
    machine_tstates += (uint64_t)(k - k0);
    if (machine_tape_playing) machine_tape_clock += (uint64_t)(k - k0);
    machine_border_phase = phase;
    machine_pins = pins;
    *outp = out;
    return k;
}

// --- frames counted in opcode fetches ------------------------------------------------
// While an input recording plays or is being made, every CPU clock of a
// running frame is looked at once the CPU has made it: a refresh outside the
// interrupt acknowledge is one fetch, and a clock that ran the boundary
// routine (fetch_count moved) is an instruction boundary, where frames begin
// and end.
typedef struct counted_state {
    uint64_t boundaries;    // fetch_count after the last clock
    int raised;             // playback: the fetches are done, the interrupt raised
    int sampled;            // recording: the CPU has seen this frame's interrupt
    int after_ack;          // recording: the frame boundary follows the acknowledge
    int end_t;              // recording: the frame ends at a boundary from this T-state on
    int done;               // the frame ends with this clock
} counted_state;
static counted_state cs;

static inline int in_acknowledge(uint16_t step) { return step >= Z80_STEP_IM0 && step < Z80_STEP_INDEX; }

// A recording's frame boundary: the recorder takes the frame's fetches.
static void counted_boundary(uint64_t pins, uint64_t frame_base)
{
    machine_pins = pins;
    machine_frame_t = (int)(machine_tstates - frame_base);
    uint32_t fetches = machine_rzx_counted;
    machine_rzx_counted = 0;
    if (machine_rzx_frame) machine_rzx_frame(fetches);
}

// After a CPU clock of a counted frame; before is the pin word the CPU kept
// from the clock before (what its boundary routine looked at).
__attribute__((always_inline)) static inline void counted_clock(uint64_t &pins, uint64_t before, uint64_t frame_base)
{
    z80_state *cpu = &machine_cpu;
    if ((pins & PIN_RFSH) && !in_acknowledge(cpu->step)) machine_rzx_counted++;
    int boundary = cpu->fetch_count != cs.boundaries;
    cs.boundaries = cpu->fetch_count;
    if (machine_rzx_playing) {
        if (cs.raised) {
            if (boundary) cs.done = 1;
        } else if (machine_rzx_counted >= machine_rzx_fetches) {
            cs.raised = 1;
            if (!machine_rzx_final) {
                // As though the line had been high in the clock just made: the
                // boundary that ends this instruction sees the interrupt.
                pins |= PIN_INT;
                cpu->last_pins |= PIN_INT;
                machine_int_countdown = machine_frame_layout.int_length;
                ula_rare = 1;
            }
        }
        return;
    }
    if (!boundary) return;
    if (cs.after_ack) {
        cs.after_ack = 0;
        counted_boundary(pins, frame_base);
    } else if (!cs.sampled && (before & PIN_INT)) {
        cs.sampled = 1;
        if (in_acknowledge(cpu->step)) {
            cs.after_ack = 1;
        } else {
            counted_boundary(pins, frame_base);
        }
    }
    if ((int)(machine_tstates - frame_base) >= cs.end_t) cs.done = 1;
}

// The CPU side of one T-state. frame_base is machine_tstates at the frame's
// T-state 0. Contention is tracked from slow_from on and while a wait or an
// unresolved run is pending; before that requests are served straight away,
// which is exact where no check can wait. counted: the frame counts fetches.
__attribute__((always_inline)) static inline void cpu_tstate(contention_state &c, uint64_t &pins, int k, int slow_from,
                                                             uint64_t frame_base, int lazy = 0, int counted = 0)
{
    machine_tstates++;
    if (__builtin_expect(ula_rare | c.stall | c.post, 0)) {
        int t = (int)(machine_tstates - frame_base) - 1;
        if (machine_disk_tick) machine_disk_tick();
        if (c.stall) {
            c.held++;
            if (--c.stall == 0 && c.deferred) {
                c.deferred = 0;
                pins = serve(pins, lazy);
            }
            return;
        }
        if (c.post) {
            c.post--;
            int d = table_delay(t);
            if (d) {
                c.held++;
                c.stall = d - 1;
                return;
            }
        }
        if (machine_int_countdown > 0 && --machine_int_countdown == 0) pins &= ~PIN_INT;
        if (machine_int_request) {
            if (lazy) ula_render_to(t);     // the border phase restarts after this T-state's drawing
            machine_int_request = 0;
            pins |= PIN_INT;
            machine_border_phase = 0;
            machine_int_countdown = machine_frame_layout.int_length;
        }
        rare_update();
    }
    if (machine_tape_playing) machine_tape_clock++;
    uint64_t before = counted ? machine_cpu.last_pins : 0;
    pins = z80_cycle(&machine_cpu, pins);
    if (counted) counted_clock(pins, before, frame_base);
    uint64_t req = pins & (PIN_M1 | PIN_MREQ | PIN_IORQ | PIN_RD | PIN_WR | PIN_RFSH);
    if (k >= slow_from || c.tracking) {
        uint64_t clk = machine_tstates - c.held;
        if (!c.tracking) {
            // Tracking starts here: the clocks before were served directly.
            c.tracking = 1;
            c.last_clock = clk - 1;
            c.trail = 0;
            c.last_addr = pin_addr(pins);
        }
        if (req) {
            pins = request_done(c, pins, req, (int)(machine_tstates - frame_base) - 1, clk, lazy);
            // Outside the window tracking ends at the first request that waits for nothing.
            if (k < slow_from && !c.stall && !c.post) c.tracking = 0;
        }
    } else if (pins & (PIN_MREQ | PIN_IORQ)) {
        pins = serve(pins, lazy);
    }
}

// One T-state of the paper fetch: bitmap, attribute, bitmap, attribute, then
// four idle T-states; the two byte pairs are drawn in the fourth.
__attribute__((always_inline)) static inline void paper_fetch(int h, int group, uint32_t bitmap_offset,
                                                              uint32_t attr_offset, TPixel *&out, const TPixel *end)
{
    if (h < 4) {
        const uint8_t *screen = machine_ram + (size_t)((machine_7ffd & 8) ? 7 : 5) * MACHINE_BANK;
        uint32_t column = (uint32_t)(group * 2 + (h >> 1));
        machine_ula_fetch[h] = (h & 1) ? screen[attr_offset + column] : screen[bitmap_offset + column];
        machine_float_bus = h;
        if (h == 3 && out) {
            draw8(out, palette_live, end, machine_ula_fetch[0], machine_ula_fetch[1]);
            draw8(out + 8, palette_live, end, machine_ula_fetch[2], machine_ula_fetch[3]);
            out += 16;
            if (out >= end) out = NULL;
        }
    } else if (h == 4) {
        machine_float_bus = -1;
    }
}

static void paper_segment(int run, TPixel *out, const TPixel *end, int y, int slow_from)
{
    uint32_t bitmap_offset = (uint32_t)(((y & 0xC0) << 5) | ((y & 7) << 8) | (((y >> 3) & 7) << 5));
    uint32_t attr_offset = 0x1800u + (uint32_t)(y >> 3) * 32u;
    if (out && ZX_RF) {
        if (out < end) *out = palette_live[machine_border];
        if (ula_random() < (app_max_speed ? 16383 : 1023)) out++;
    }
    if (!run) {
        for (int g = 0; g < 16; g++)
            for (int h = 0; h < 8; h++) paper_fetch(h, g, bitmap_offset, attr_offset, out, end);
        return;
    }
    uint64_t frame_base = machine_tstates - (uint64_t)machine_frame_t;
    uint64_t pins = machine_pins;
    contention_state c = ce;
    ula_audio_done = machine_tstates;
    rare_update();
    for (int g = 0; g < 16; g++) {
#pragma GCC unroll 8
        for (int h = 0; h < 8; h++) {
            paper_fetch(h, g, bitmap_offset, attr_offset, out, end);
            cpu_tstate(c, pins, g * 8 + h, slow_from, frame_base);
        }
    }
    ce = c;
    machine_pins = pins;
    machine_frame_t = (int)(machine_tstates - frame_base);
    audio_flush();
}

// A segment outside the paper: border drawn 8 pixels every 4 T-states.
static void border_segment(int run, int tstates, TPixel *out, const TPixel *end, int slow_from)
{
    machine_float_bus = -1;
    if (!run) {
        for (int k = 0; k < tstates; k++) {
            if ((machine_border_phase & 3) == 1 && out) {
                draw_border8(out, end);
                out += 8;
                if (out >= end) out = NULL;
            }
            machine_border_phase++;
        }
        return;
    }
    uint64_t frame_base = machine_tstates - (uint64_t)machine_frame_t;
    ula_audio_done = machine_tstates;
    rare_update();
    contention_state c = ce;
    int fast_end = slow_from < tstates ? slow_from : tstates;
    uint64_t pins = machine_pins;
    for (int k = 0; k < tstates;) {
        // Before slow_from the fast path serves the CPU unless something is pending.
        if (k < fast_end && !(ula_rare | c.stall | c.post | c.tracking)) {
            machine_pins = pins;
            k = border_fast(c, k, fast_end, &out, end);
            pins = machine_pins;
            rare_update();
            continue;
        }
        if ((machine_border_phase & 3) == 1 && out) {
            draw_border8(out, end);
            out += 8;
            if (out >= end) out = NULL;
        }
        machine_border_phase++;
        cpu_tstate(c, pins, k, slow_from, frame_base);
        k++;
    }
    ce = c;
    machine_pins = pins;
    machine_frame_t = (int)(machine_tstates - frame_base);
    audio_flush();
}

void machine_run_tstates(int tstates)
{
    if (tstates > 0) border_segment(1, tstates, NULL, NULL, 0);
}

void machine_scanline(int run, int int_request, int tstates, int column, int line, TPixel *pixels)
{
    if (tstates < 1) {
        log_printf("error in scanline, TS=%d\n", tstates);
        return;
    }
    if (run) machine_int_request = (uint8_t)int_request;
    TPixel *out = NULL;
    const TPixel *end = NULL;
    if (pixels && line >= 0 && line < APP_SCREEN_H && column >= 0 && column < APP_SCREEN_W) {
        out = pixels + line * APP_SCREEN_W + column;
        end = pixels + APP_SCREEN_W * APP_SCREEN_H;
    }
    int paper_y = line - machine_frame_layout.paper_line;
    int paper_line = paper_y >= 0 && paper_y < 192 && !machine_pentagon;
    if (tstates == 128 && column == 64 && paper_y >= 0 && paper_y < 192) {
        paper_segment(run, out, end, paper_y, machine_contended_banks ? 0 : tstates);
    } else if (paper_line && column == 0) {
        // A paper line begins: the turbo-ROM option lifts contention while
        // loading data. Checks can wait from a few T-states before the paper.
        if (run) ula_contention_on = !(ZX_TURBOROM && machine_tape_playing && machine_tape_in_data && machine_tape_in_data());
        border_segment(run, tstates, out, end, tstates - 12);
    } else {
        border_segment(run, tstates, out, end, tstates);
    }
}

// --- the lazily drawn frame ------------------------------------------------------------------

// Where the drawing stands: the segment, the T-states drawn and the pixels.
typedef struct lazy_render {
    int seg;                    // segment being drawn
    int done;                   // frame T-states drawn
    int seg_end;                // frame T-state where the segment ends
    int paper;                  // it is a paper segment
    TPixel *canvas;
    TPixel *out;
    const TPixel *end;
    uint32_t bitmap_offset, attr_offset;
} lazy_render;
static lazy_render lz;

// A segment begins: what machine_scanline and the segment's start do for the ULA.
static void lazy_enter(int i)
{
    const ula_segment *s = &ula_segments[i];
    lz.seg = i;
    lz.seg_end = s->start + s->length;
    lz.out = NULL;
    lz.end = NULL;
    if (lz.canvas && s->line >= 0 && s->line < APP_SCREEN_H && s->column >= 0 && s->column < APP_SCREEN_W) {
        lz.out = lz.canvas + s->line * APP_SCREEN_W + s->column;
        lz.end = lz.canvas + APP_SCREEN_W * APP_SCREEN_H;
    }
    int y = s->line - machine_frame_layout.paper_line;
    lz.paper = s->length == 128 && s->column == 64 && y >= 0 && y < 192;
    if (lz.paper) {
        lz.bitmap_offset = (uint32_t)(((y & 0xC0) << 5) | ((y & 7) << 8) | (((y >> 3) & 7) << 5));
        lz.attr_offset = 0x1800u + (uint32_t)(y >> 3) * 32u;
        if (lz.out && ZX_RF) {
            if (lz.out < lz.end) *lz.out = palette_live[machine_border];
            if (ula_random() < (app_max_speed ? 16383 : 1023)) lz.out++;
        }
    } else {
        machine_float_bus = -1;
    }
}

static void lazy_begin(TPixel *canvas)
{
    lz.canvas = canvas;
    lz.done = 0;
    lazy_enter(0);
}

// T-states [k0, k1) of the current segment.
static void lazy_draw(int k0, int k1)
{
    if (lz.paper) {
        int k = k0;
        while (k < k1) {
            if (!(k & 7) && k + 8 <= k1) {
#pragma GCC unroll 8
                for (int h = 0; h < 8; h++) paper_fetch(h, k >> 3, lz.bitmap_offset, lz.attr_offset, lz.out, lz.end);
                k += 8;
            } else {
                paper_fetch(k & 7, k >> 3, lz.bitmap_offset, lz.attr_offset, lz.out, lz.end);
                k++;
            }
        }
        return;
    }
    // Border: 8 pixels in each T-state whose phase (before the count) is 1 mod 4.
    int n = k1 - k0;
    if (lz.out) {
        for (int i = (int)((1u - (machine_border_phase & 3)) & 3); i < n; i += 4) {
            draw_border8(lz.out, lz.end);
            lz.out += 8;
            if (lz.out >= lz.end) {
                lz.out = NULL;
                break;
            }
        }
    }
    machine_border_phase += (uint32_t)n;
}

// The ULA's work for the frame's T-states up to and including t.
static void ula_render_to(int t)
{
    int target = t + 1 < ula_frame_length ? t + 1 : ula_frame_length;
    while (lz.done < target) {
        if (lz.done == lz.seg_end) lazy_enter(lz.seg + 1);
        int stop = target < lz.seg_end ? target : lz.seg_end;
        int start = ula_segments[lz.seg].start;
        lazy_draw(lz.done - start, stop - start);
        lz.done = stop;
    }
}

// The machine's fused clock loop (below): runs the CPU from frame T-state x.t
// with memory served and contention applied at once, until the bound or a
// step that the T-state loop must run.
typedef struct exec_state {
    int t;                  // frame T-state of the next clock
    int limit;              // no instruction or prefix begins at or after it
    int waits;              // checks can wait in this frame
    int trail;              // contention tracking, as in contention_state
    uint16_t last_addr;
    uint64_t last_clock;
    uint64_t held;
    uint64_t clock_base;    // machine_tstates at frame T-state 0, plus 1
    const uint8_t *screen;  // the bank the ULA shows
} exec_state;
static int exec_run(exec_state &x, uint64_t &pins);

// Whether a frame can run with the lazy picture and the fused clock loop:
// not while the disk controller needs its byte timer, nor with the turbo-ROM
// option (it decides contention per paper line from the tape).
int machine_fast_frames = 1;

int ula_fast_frame_possible(void)
{
    return machine_fast_frames && !machine_disk_tick && !ZX_TURBOROM && ula_segment_count > 0 &&
           ula_frame_length == machine_frame_tstates;
}

// One running frame: the CPU in the fused clock loop wherever it can, the
// T-state loop (with lazy drawing) for the interrupt pulse, I/O, waits left
// pending and the frame's last instruction; then the rest of the picture.
static void frame_fast(TPixel *canvas)
{
    const int T = ula_frame_length;
    uint64_t frame_base = machine_tstates;
    ula_frame_base = frame_base;
    lazy_begin(canvas);
    machine_int_request = 1;
    ula_contention_on = 1;  // as at every paper line without the turbo-ROM option
    ula_audio_done = machine_tstates;
    rare_update();
    // An instruction that begins before the limit ends inside the frame,
    // with room for its waits where the frame's end could wait.
    int margin = 24;
    for (int t = T - 224; t < T; t++)
        if (t >= 0 && t < ULA_TABLE && ula_delay_table[t]) margin = 224;
    exec_state x;
    x.limit = T - margin;
    x.clock_base = frame_base + 1;
    int any_waits = 0;
    for (int t = 0; t < T && t < ULA_TABLE && !any_waits; t += 4) any_waits = ula_wait_dist[t] < 8;
    contention_state c = ce;
    uint64_t pins = machine_pins;
    int t = 0;
    while (t < T) {
        if (t < x.limit && c.tracking && !(c.stall | c.deferred | c.post) && machine_int_countdown <= 0 &&
            !machine_int_request && !machine_disk_tick && !(pins & PIN_WAIT) &&
            !((machine_cpu.last_pins ^ pins) & (PIN_INT | PIN_NMI))) {
            x.t = t;
            x.waits = any_waits && ula_contention_on;
            x.trail = c.trail;
            x.last_addr = c.last_addr;
            x.last_clock = c.last_clock;
            x.held = c.held;
            x.screen = ula_screen_bank();
            int clocks = exec_run(x, pins);
            if (x.t != t) {
                machine_tstates = frame_base + (uint64_t)x.t;
                if (machine_tape_playing) machine_tape_clock += (uint64_t)clocks;
                c.trail = x.trail;
                c.last_addr = x.last_addr;
                c.last_clock = x.last_clock;
                c.held = x.held;
                t = x.t;
                continue;
            }
        }
        cpu_tstate(c, pins, 0, 0, frame_base, 1);
        t = (int)(machine_tstates - frame_base);
    }
    ce = c;
    machine_pins = pins;
    ula_render_to(T - 1);
    machine_frame_t = T;
    audio_flush();
}

// One running frame of an input recording, T-state by T-state with the
// picture drawn lazily. Playing, it ends at the boundary after the recorded
// fetches, with the interrupt raised for that boundary; recording, it begins
// with the interrupt as usual and ends at the first boundary from the frame's
// last T-state on.
static void frame_counted(TPixel *canvas)
{
    const int T = ula_frame_length;
    int playing = machine_rzx_playing;
    uint64_t frame_base = machine_tstates;
    ula_frame_base = frame_base;
    if (playing) machine_border_phase = 0;  // the frame's picture starts here
    lazy_begin(canvas);
    machine_int_request = playing ? 0 : 1;
    ula_contention_on = 1;
    ula_audio_done = machine_tstates;
    rare_update();
    cs.boundaries = machine_cpu.fetch_count;
    cs.raised = 0;
    cs.sampled = 0;
    cs.done = 0;
    cs.end_t = T;
    contention_state c = ce;
    uint64_t pins = machine_pins;
    // No frame of a recording runs this long: the fetches it asks for never
    // came (the player then reports the recording out of step).
    const int limit = 16 * T;
    int t = 0;
    while (!cs.done && t < limit) {
        cpu_tstate(c, pins, 0, 0, frame_base, 1, 1);
        t = (int)(machine_tstates - frame_base);
    }
    ce = c;
    machine_pins = pins;
    ula_render_to(T - 1);
    machine_frame_t = t;
    audio_flush();
    if (playing) {
        uint32_t fetches = machine_rzx_counted;
        machine_rzx_counted = 0;
        if (machine_rzx_frame) machine_rzx_frame(fetches);
    }
}

// --- after the frame ------------------------------------------------------------------------

static void rgb_to_hsv(TPixel p, float *h, float *s, float *v)
{
    float r = p.r / 255.0f, g = p.g / 255.0f, b = p.b / 255.0f;
    float mx = fmaxf(r, fmaxf(g, b)), mn = fminf(r, fminf(g, b)), d = mx - mn;
    float hue = 0;
    if (d > 0) {
        if (mx == r) {
            hue = 60.0f * ((g - b) / d);    // within -1..1: the remainder by 6 is the value
        } else if (mx == g) {
            hue = 60.0f * ((b - r) / d + 2.0f);
        } else {
            hue = 60.0f * ((r - g) / d + 4.0f);
        }
    }
    if (hue < 0) hue += 360.0f;
    *h = hue;
    *s = mx > 0 ? d / mx : 0;
    *v = mx;
}

static TPixel hsv_to_rgb(float h, float s, float v)
{
    // h is below 360 here; hh - 2 floor(hh / 2) is the exact remainder by 2.
    float c = v * s, hh = h / 60.0f, x = c * (1.0f - fabsf(hh - 2.0f * floorf(hh * 0.5f) - 1.0f)), m = v - c;
    float r = 0, g = 0, b = 0;
    switch ((int)hh) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    TPixel p = {(uint8_t)(int)((r + m) * 255), (uint8_t)(int)((g + m) * 255), (uint8_t)(int)((b + m) * 255), 255};
    return p;
}

// One pixel through HSV: hue quantised to half-degrees (and scaled), value scaled.
static TPixel hsv_pass(TPixel p, int quantise_hue, float hue_scale, float value_scale)
{
    float h, s, v;
    rgb_to_hsv(p, &h, &s, &v);
    if (quantise_hue) {
        uint8_t half = (uint8_t)(int)(h * 0.5f);
        half = (uint8_t)(int)(half * hue_scale);
        h = half * 2.0f;
    }
    uint8_t vv = (uint8_t)(int)((int)(v * 255) * value_scale);
    uint8_t ss = (uint8_t)(int)(s * 255);
    return hsv_to_rgb(h, ss / 255.0f, vv / 255.0f);
}

// The three HSV passes of the RF look are pure functions of a colour; a small
// cache of their results spares the float work for the few colours a frame has.
enum { RF_CACHE = 4096 };
static uint32_t rf_cache_key[RF_CACHE], rf_cache_value[RF_CACHE];

static TPixel hsv_cached(TPixel p, int pass)
{
    static const struct {
        int quantise;
        float hue, value;
    } passes[3] = {{1, 0.99f, 0.98f}, {1, 1.0f, 0.99f}, {0, 1.0f, 0.95f}};
    uint32_t key = (uint32_t)p.r | (uint32_t)p.g << 8 | (uint32_t)p.b << 16 | (uint32_t)(pass + 1) << 24;
    uint32_t slot = (key * 2654435761u) >> 20;
    if (rf_cache_key[slot] == key) return tigr_from_u32(rf_cache_value[slot]);
    TPixel q = hsv_pass(p, passes[pass].quantise, passes[pass].hue, passes[pass].value);
    rf_cache_key[slot] = key;
    rf_cache_value[slot] = tigr_to_u32(q);
    return q;
}

static void machine_rf_hsv(Tigr *canvas)
{
    for (int y = 0; y < canvas->h; y += 2)
        for (int x = 0; x < canvas->w; x++) {
            TPixel *p = &canvas->pix[y * canvas->w + x];
            *p = hsv_cached(*p, 0);
        }
}

static void machine_rf_blend(Tigr *canvas)
{
    for (int y = 55; y <= 247 && y < canvas->h; y++) {
        TPixel *row = canvas->pix + y * canvas->w;
        for (int g = 0; g < 32; g++) {
            machine_rf_phase++;
            int x0 = 64 + 8 * g + (machine_rf_phase & 1);
            TPixel before[10];
            for (int i = -2; i < 8; i++) before[i + 2] = row[x0 + i];
            TPixel *P = before + 2;
            for (int i = 0; i < 8; i++) {
                TPixel q = P[i];
                if (i & 1) {
                    q.b = P[i - 2].b;
                } else {
                    q.r = (uint8_t)((3 * P[i].r + P[i - 1].r) >> 2);
                    q.g = (uint8_t)((3 * P[i].g + P[i - 1].g) >> 2);
                    q.b = (uint8_t)((P[i - 2].b + 3 * P[i - 1].b) >> 2);
                }
                q.a = 255;
                if (g & 1) q = hsv_cached(q, 1);
                machine_rf_counter = (machine_rf_counter + 1) % 31;
                if (machine_rf_counter <= 1) q = hsv_cached(q, 2);
                q.a = 255;
                row[x0 + i] = q;
            }
        }
    }
}

static void after_frame(int render, int run)
{
    if (run && !machine_pentagon && (ZX == 128 || ZX == 200)) {
        int i = machine_cpu.ir >> 8;
        int hal = -1;
        if (i >= 0x40 && i <= 0x7F) {
            hal = 5;
        } else if (i >= 0xC0 && (machine_7ffd & 1)) {
            hal = machine_7ffd & 7;
        }
        if (hal >= 0) {
            machine_hal10_frames++;
            log_printf("HAL10 I=$%02x[bank:%d] (seen %d frames)\n", i, hal, machine_hal10_frames);
        } else {
            machine_hal10_frames = 0;
        }
    }
    if (render <= 0 || !app_screen) return;
    Tigr *canvas = app_screen;
    int n = canvas->w * canvas->h;
    if (ZX_GRAIN > 0) {
        uint8_t amplitude = (uint8_t)((int)(ZX_GRAIN * 0.63) & 0xFF);
        for (int i = 0; i < n; i++) {
            uint8_t r = (uint8_t)(ula_random() & amplitude);
            canvas->pix[i].r |= r;
            canvas->pix[i].g |= r;
            canvas->pix[i].b |= r;
        }
    }
    int previous = machine_rf_last;
    machine_rf_last = ZX_RF;
    if (!ZX_RF) return;
    if (!machine_rf_buffer) {
        machine_rf_buffer = tigrBitmap(canvas->w, canvas->h);
        if (!machine_rf_buffer) return;
    }
    if (ZX_RF != previous) tigrBlit(machine_rf_buffer, canvas, 0, 0, 0, 0, canvas->w, canvas->h);
    tigrBlitTint(machine_rf_buffer, canvas, 0, 0, 0, 0, canvas->w, canvas->h, tigrRGBA(255, 255, 255, 127));
    tigrBlit(canvas, machine_rf_buffer, 0, 0, 0, 0, canvas->w, canvas->h);
    machine_rf_hsv(canvas);
    machine_rf_blend(canvas);
}

void machine_frame(int render, int run)
{
    if (run && machine_tape_autoplay) machine_tape_autoplay();
    if (run) machine_frame_t = 0;    // frame T-states restart at the interrupt
    const machine_layout *L = &machine_frame_layout;
    TPixel *canvas = NULL;
    if (render >= 0 && app_screen && app_screen->w == APP_SCREEN_W && app_screen->h == APP_SCREEN_H)
        canvas = app_screen->pix;
    int right = L->line_tstates - 160;
    if (run && (machine_rzx_playing | machine_rzx_recording)) {
        frame_counted(canvas);
    } else if (run && ula_fast_frame_possible()) {
        frame_fast(canvas);
    } else {
        machine_scanline(run, 1, L->int_segment, 0, -1, NULL);
        for (int line = L->first_line; line <= L->last_line; line++) {
            int y = line - L->paper_line;
            if (y >= 0 && y < 192) {
                machine_scanline(run, 0, 32, 0, line, canvas);
                machine_scanline(run, 0, 128, 64, line, canvas);
                machine_scanline(run, 0, right, 320, line, canvas);
            } else {
                machine_scanline(run, 0, L->line_tstates, 0, line, canvas);
            }
        }
        machine_scanline(run, 0, L->closing, 0, -1, NULL);
    }
    // NMI is edge-triggered: once the CPU has seen the line high (and latched
    // the request) the line falls again, so the next request is a new edge.
    if (run && (machine_cpu.last_pins & PIN_NMI)) machine_pins &= ~PIN_NMI;
    // The Pentagon's frame ends a line early: its last canvas row is border.
    if (canvas && L->last_line < APP_SCREEN_H - 1) {
        TPixel c = palette_live[machine_border];
        for (int row = L->last_line + 1; row < APP_SCREEN_H; row++)
            for (int x = 0; x < APP_SCREEN_W; x++) canvas[row * APP_SCREEN_W + x] = c;
    }
    after_frame(render, run);
}

// --- state slots ----------------------------------------------------------------------

// The contention tracker runs across frame boundaries, so state slots copy it
// with the machine.
static int ula_register_state(void)
{
    state_register("ula.contention", &ce, sizeof ce, NULL);
    state_register("ula.contention_on", &ula_contention_on, sizeof ula_contention_on, NULL);
    return 1;
}
[[maybe_unused]] static const int ula_state_registered = ula_register_state();

int ula_cpu_held(void) { return ce.stall || ce.deferred || ce.post; }

// --- the machine's fused clock loop -----------------------------------------------------------
// The Z80's steps as one loop (machine/z80_run.inc) with this machine's bus:
// memory through the page tables, the contention checks of each request as
// request_done makes them, writes into the shown screen after the picture is
// drawn up to their T-state. I/O, the interrupt acknowledge and the tape trap
// leave the loop, and so does any clock the loop is not entered for.
#include "machine/z80_ops.h"

enum { EXEC_READ, EXEC_FETCH, EXEC_WRITE, EXEC_REFRESH };

// A request of the clock at x.t: its checks (the idle clocks since the last
// cycle, then the cycle's own), then the access at the T-state they lead to.
__attribute__((always_inline)) static inline uint64_t exec_request(exec_state &x, uint64_t p, int kind)
{
    uint64_t clk = x.clock_base + (uint64_t)x.t - x.held;
    int64_t idle = (int64_t)(clk - 1 - (x.last_clock + (uint64_t)x.trail));
    uint16_t run_addr = x.last_addr, a = pin_addr(p);
    x.last_clock = clk;
    x.last_addr = a;
    x.trail = 1;
    if (kind != EXEC_REFRESH) {
        if (x.waits) {
            int n = idle > 0 ? (int)idle : 0, start = x.t - n;
            // The checks fall in [start - 1, t] while none waits.
            int s = start > 0 ? start - 1 : 0;
            if (ula_wait_dist[s] <= x.t - s) {
                int off = 0;
                int internal = kind == EXEC_FETCH ? n : n - 1;
                if (ula_internal_checks)
                    for (int j = 0; j < internal; j++) off += mem_delay(start + j + off, run_addr);
                int t1 = kind == EXEC_FETCH ? x.t : (n ? start + n - 1 : x.t - 1);
                off += mem_delay(t1 + off, a);
                x.t += off;
                x.held += (uint64_t)off;
            }
        }
        if (kind == EXEC_WRITE) {
            uint8_t *w = &machine_write_page[a >> 14][a & 0x3FFF];
            if ((size_t)(w - x.screen) < 0x1B00) ula_render_to(x.t);
            *w = pin_data(p);
        } else {
            if (machine_pentagon) machine_trdos_check();
            p = pin_set_data(p, machine_read_page[a >> 14][a & 0x3FFF]);
        }
    }
    x.t++;
    return p;
}

// Returns the CPU clocks run (T-states less the waits).
static int exec_run(exec_state &x, uint64_t &pins_io)
{
    z80_state *c = &machine_cpu;
    uint64_t pins = pins_io, lp = c->last_pins;
    int t_begin = x.t;
    uint64_t held_begin = x.held;
#define RUN_GO (x.t < x.limit)
#define RUN_IDLE (lp = pins, x.t++)
#define RUN_READ (lp = pins, pins = exec_request(x, pins, EXEC_READ))
#define RUN_FETCH (lp = pins, pins = exec_request(x, pins, EXEC_FETCH))
#define RUN_WRITE (lp = pins, pins = exec_request(x, pins, EXEC_WRITE))
#define RUN_REFRESH (lp = pins, pins = exec_request(x, pins, EXEC_REFRESH))
#include "machine/z80_run.inc"
#undef RUN_GO
#undef RUN_IDLE
#undef RUN_READ
#undef RUN_FETCH
#undef RUN_WRITE
#undef RUN_REFRESH
run_exit:
    c->last_pins = lp;
    pins_io = pins;
    return (x.t - t_begin) - (int)(x.held - held_begin);
}

// The video frame: T-state loop, ULA fetch and drawing, contention, the
// interrupt pulse, the floating bus, film grain and the RF look.
//
// machine_frame runs one frame in line segments (machine_scanline). Each
// T-state the ULA fetches and draws, the T-state and audio advance, and unless
// the ULA holds the CPU the Z80 makes one clock and machine_bus serves it.
//
// A running frame normally takes a faster way to the same result: the CPU
// runs in the fused clock loop (machine/z80_run.inc) with memory served and
// each request's contention checks applied at once, the picture is drawn
// lazily (the ULA's work caught up just before an I/O access, a write into
// the shown screen, the interrupt, and at the frame's end), and the T-state
// loop runs only what the fused loop leaves: the interrupt pulse, I/O clocks,
// waits still pending and the frame's last instruction. machine_fast_frames
// 0 turns it off; tests hold the two ways equal.
//
// Contention follows the hardware's published timing: every contention check
// of an instruction (the first T-state of each opcode fetch, read and write,
// and each extra internal T-state, at the address on the bus) waits by the
// model's pattern at the T-state of the check; I/O cycles follow the
// N:4 / N:1,C:3 / C:1,C:1,C:1,C:1 / C:1,C:3 rules. The CPU core is clocked one
// T-state at a time and shows a request only in its request clock, so the
// checks are recognised from the request that follows them and the wait is
// inserted before that request is served; bus accesses therefore happen at the
// same T-states as if the CPU had been held at each check.
//
// The ULA fetches bitmap, attribute, bitmap, attribute in the first four
// T-states of each 8-T-state group of a paper line; the first group of a line
// begins where the line's pattern waits 1 (48K 14,340, 128K/+2 14,366,
// +2A/+3 14,365 T-states after the interrupt). An idle port read returns the
// byte fetched in the T-state of its request, 0xFF between fetches.
#pragma once
#include <stdint.h>
#include "host/bitmap.h"

extern uint64_t machine_tstates;        // T-states since reset
extern uint8_t machine_int_request;     // raise INT at the next uncontended T-state
extern int machine_int_countdown;       // CPU clocks left of the interrupt pulse
extern uint8_t machine_ula_fetch[4];    // bitmap, attribute, bitmap, attribute
extern int machine_float_bus;           // index into machine_ula_fetch, -1 when idle
extern uint32_t machine_border_phase;   // non-paper T-states since the interrupt
extern int machine_frame_t;             // T-state within the frame (kept at segment ends)
extern int machine_hal10_frames;

// RF look state.
extern Tigr *machine_rf_buffer;
extern int machine_rf_last;
extern uint8_t machine_rf_phase;
extern int machine_rf_counter;

// Frame layout of the current model (set by machine_setup_model).
typedef struct machine_layout {
    int int_segment;    // T-states of the interrupt segment (no drawing)
    int first_line;     // first frame line after it
    int paper_line;     // frame line of paper row 0 (canvas row)
    int last_line;      // last frame line
    int line_tstates;   // T-states per line
    int closing;        // T-states of the closing segment
    int contention_start; // frame T-state of the first contention check delay
    int int_length;     // CPU clocks of the interrupt pulse
} machine_layout;
extern machine_layout machine_frame_layout;

// Non-zero (the default): running frames draw the picture lazily and run the
// CPU in the fused clock loop wherever the T-state loop would give the same
// result; 0 runs every frame T-state by T-state (tests compare the two).
extern int machine_fast_frames;
// 1 when the next running frame takes that way.
int ula_fast_frame_possible(void);

// Render above 0 draws and post-processes, 0 draws only, below 0 draws
// nothing; run 0 redraws the picture from memory without running.
void machine_frame(int render, int run);
// One segment: T-states at a canvas column and frame line; pixels NULL (or a
// line outside 0-302) draws nothing.
void machine_scanline(int run, int int_request, int tstates, int column, int line, TPixel *pixels);
// Runs T-states from the current frame position without drawing, every
// clock classified for contention (single stepping, tests).
void machine_run_tstates(int tstates);
// Serves the request of one CPU clock.
uint64_t machine_bus(uint64_t pins);
// Writes 8 pixels of one bitmap byte in its attribute's colours.
void machine_draw8(TPixel *pixels, const TPixel *palette, const TPixel *clip_end, uint8_t bitmap, uint8_t attribute);

// Sets the layout and the contention table of the model in ZX (and the
// Pentagon flag); machine_setup_model calls it.
void ula_setup_model(void);
// Contention wait of a check at frame T-state t on a contended address.
int ula_contention_delay(int t);
// The floating-bus byte (255 while the ULA is idle).
uint8_t ula_floating_bus(void);
// Clears the interrupt, border phase and contention state (reset).
void ula_reset(void);
// 1 while contention holds the CPU or a request waits to be served.
int ula_cpu_held(void);

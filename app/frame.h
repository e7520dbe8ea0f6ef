// The emulation half of a main-loop pass, which needs no window: the model's
// frame rate, pacing, the flash phase and the run-ahead sequence. The
// program's pass (app/mainloop) and the tests and benchmarks call the same
// functions.
#pragma once
#include <stdint.h>

// Seconds the last pass took, as the pacing step measured it.
extern float app_frame_dt;
// Pass counter of the flash phase (wraps at 256).
extern uint8_t app_frame_count;

// A pacing deadline that has fallen this far behind (a stall: a modal box, a
// debugger, a suspended process) starts a new grid instead of racing to catch
// up. Smaller delays are made up by the following passes, so the long-term
// rate stays exact.
#define APP_PACE_RESYNC 0.25

// Frames per second of the running model at 100 %: its CPU clock over its
// frame length (50.08 on the 16K/48K, 50.02 on the 128K family, 48.83 on the
// Pentagon), so the machine makes exactly as much sound as the output plays.
double app_model_rate(void);
// The paced rate: the model's rate times ZX_FPSMUL per cent. While the
// browser is open a ZX_FPSMUL of 0 counts as 100.
double app_pace_target(int browser);

// Ends a pass. Paced: waits until the pass's deadline on a fixed grid of
// 1 / target seconds. Not paced: only measures, and flips app_flash_phase
// every 0.32 s of real time. Either way app_frame_dt gets the pass's length.
void app_pace(int paced, int browser);
// Forgets the pacing stamp and the grid (the next pass starts a new one).
void app_pace_reset(void);

// Seconds between two shown pictures while the passes run unpaced: one
// display refresh, at most 60 a second (app_present_rate sets it from the
// refresh rate in Hz; 0, unknown, counts as 60).
extern double app_present_interval;
void app_present_rate(int hz);
// Before a pass runs its frame (now: time_ns()): 1 when its picture is drawn
// and presented at the start of the next pass. Always for a paced pass;
// while unpaced (fast-forward, maximum speed) only once app_present_interval
// has passed since the last shown picture, so the machine runs flat out,
// undrawn, between presents.
int app_frame_shown(int paced, int64_t now);
// During a pass: 1 while its picture is put together (what app_frame_shown
// gave it); drawing that reads the window back waits for such a pass.
int app_frame_is_shown(void);
// At the start of a pass: 1 when it presents the previous pass's picture (the
// previous pass was shown, or ended early: a pause, the first pass).
int app_present_due(void);
// Passes that presented (app_present_due gave 1) since the program started.
extern long long app_present_count;

// One pass of the flash counter: every 16th pass that is not fast flips
// app_flash_phase.
void app_flash_tick(int fast);

// Runs the machine for one pass. Level 0: one frame, drawn. Level 1 or 2:
// that many hidden frames (no drawing, no sound), state slot 10 saved after
// the first, then the shown frame, then slot 10 restored, so the machine
// advances one frame per pass and shows the state one or two frames ahead.
// run 0 only redraws the picture from memory.
void app_emulate(int level, int run);
// app_emulate whose shown frame is drawn only when shown is non-zero (its
// sound is made either way).
void app_emulate_shown(int level, int run, int shown);

// What the loop needs of the tape deck.
typedef struct app_tape_view {
    int inserted;        // a tape is in the deck
    int playing;         // tape_is_playing
    int flash;           // flash-load mode (TAP data)
    int pulse_records;   // records of a pulse tape (0 in flash-load mode)
    int index;           // playback index
    int kind;            // kind letter of the record at the index (' ' past the end)
    int ear_high;        // the tape's EAR output is high
} app_tape_view;
void app_tape_read(app_tape_view *out);
// Puts the tape back at a stored record: only a pulse tape (not flash-load
// mode) and only a record that exists.
void app_tape_restore(long long index);
// The turbo loader patch, once per ROM installation, while ZX_TURBOROM is on.
void app_turbo_rom(void);

// Every key of the emulated keyboard up (while the overlay takes the keys).
void app_keyboard_release(void);
// The loader detector's port-0xFE read rate.
int app_loader_fe_rate(void);

// The fast-forward decision of a pass from its inputs: the pass is then
// neither paced nor flash-counted and runs no run-ahead.
typedef struct app_fast_inputs {
    int max_speed, embedded, focused, right_shift;
    int pulse_records, at_stop, flash;   // the tape
    int fast_tape, tape_playing, pc, fe_rate, disk_busy, browser;
} app_fast_inputs;
int app_fast_forward(const app_fast_inputs *in);

// The keep test of a browser pick: r and the title are the two sides of one
// title (base names of equal length, at least 9, whose bytes differ by +1 or
// -1 in sum), so loading r keeps the machine running.
int app_keep_running(const char *r, const char *title);

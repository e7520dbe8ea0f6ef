// Plug points of the machine for modules that come later or live on higher
// floors (tape deck, media loader, recordings, disk controllers, sound chips,
// the window and input layers). Each is a plain function pointer or a global;
// NULL or the initial value means "not there", and the machine then does what
// a machine without the device does. The owners fill them at start-up. None is
// called per T-state except machine_disk_tick, which the disk controller sets
// only while it needs the byte timer.
#pragma once
#include <stdint.h>

// --- tape deck -------------------------------------------------------------
// The tape clock: advanced by the machine in every uncontended T-state while
// machine_tape_playing is non-zero. The tape deck keeps its time here.
extern uint64_t machine_tape_clock;
extern int machine_tape_playing;
// EAR level at a port 0xFE read (tape_update): 0 or 0x40. NULL: 0.
extern int (*machine_tape_update)(uint64_t tape_clock);
// Non-zero while a tape counts as loaded for the loader detector.
extern int (*machine_tape_loaded)(void);
// Non-zero when the tape plays data that the turbo-ROM option loads without
// contention (not a pause, stop or end record, no TAP flash loading).
extern int (*machine_tape_in_data)(void);
// Called by machine_reset: rewind to the first pulse, set the playing flag.
extern void (*machine_tape_reset)(void);
// Called at the start of a running frame (tape_autoplay: automatic play and stop).
extern void (*machine_tape_autoplay)(void);

// --- media loader and recordings ------------------------------------------
// Ejects all media (media_eject; resets both disk controllers). Called by
// machine_reset without flag bit 0.
extern void (*machine_media_eject)(void);
// Input recordings. While one plays or is being made, running frames are
// counted in opcode fetches: every M1 cycle with its refresh (prefixes and
// repeated HALT fetches included) except the interrupt acknowledge's, which
// is exactly the count the R register advances by, less the acknowledge.
// machine_rzx_counted holds the fetches since the last frame boundary, an
// instruction boundary.
// Playing (machine_rzx_playing): I/O reads return machine_rzx_in() (the
// frame's next IN value, 250 when used up). A frame ends at the instruction
// boundary after machine_rzx_fetches fetches, and the interrupt is raised so
// that the CPU sees it there (not after the recording's last frame:
// machine_rzx_final); then machine_rzx_frame(fetches counted) reads the next
// frame, or ends playback.
// Recording (machine_rzx_recording): frames are timed by the ULA as usual but
// end at the instruction boundary at or after their last T-state, every I/O
// read value goes to machine_rzx_record_in, and machine_rzx_frame(fetches)
// runs at the boundary where the CPU first sees the frame's interrupt (after
// the acknowledge when it takes it).
// machine_rzx_stop ends playback (loading a state slot does).
extern int machine_rzx_playing;
extern int machine_rzx_recording;
extern uint32_t machine_rzx_fetches;
extern int machine_rzx_final;
extern uint32_t machine_rzx_counted;
extern uint8_t (*machine_rzx_in)(void);
extern void (*machine_rzx_record_in)(uint8_t value);
extern void (*machine_rzx_frame)(uint32_t fetches);
extern void (*machine_rzx_stop)(void);

// --- disk controllers --------------------------------------------------------
// Beta 128 (WD1793) registers 0-3 and 4 (the system register).
extern uint8_t (*machine_wd1793_read)(int reg);
extern void (*machine_wd1793_write)(int reg, uint8_t value);
extern void (*machine_wd1793_reset)(void);
// +3 uPD765: main status, data register, motor (bit 3 of 0x1FFD). NULL: a
// controller with no drive that is always ready for a command byte.
extern uint8_t (*machine_upd765_status)(void);
extern uint8_t (*machine_upd765_read)(void);
extern void (*machine_upd765_write)(uint8_t value);
extern void (*machine_upd765_motor)(int on);
// Set by the controller while its execution phase needs one call per T-state.
extern void (*machine_disk_tick)(void);
// Called by machine_configure (first = 1 on the first call only).
extern void (*machine_disk_configure)(int first);

// --- sound -----------------------------------------------------------------
// Beeper and AY cores set up for machine_clock_hz (machine_configure);
// at machine_reset the beeper and both AY cores cleared, the sound effects
// stopped and the audio ring reset.
extern void (*machine_sound_configure)(void);
extern void (*machine_sound_reset)(void);
// The AY cores follow the register file: a latch and a write of one chip.
extern void (*machine_ay_latch)(int chip, int reg);
extern void (*machine_ay_write)(int chip, int reg, uint8_t value);
// Drive and camera sound effects (sfx_play): start (repeats > 0) or stop (0).
extern void (*machine_sfx_play)(uint32_t id, int repeats);

// --- window and input --------------------------------------------------------
// The mouse as the input layer last read it (mouse_read): window pixels,
// already corrected for the CRT curvature, and buttons. Filled each frame.
typedef struct machine_mouse_state {
    int x, y;
    int left, right, middle;
} machine_mouse_state;
extern machine_mouse_state machine_mouse;
// Window cursor shape (window_cursor: 1 arrow, 0 hidden) and mouse capture
// (mouse_capture).
extern void (*machine_window_cursor)(int shape);
extern void (*machine_mouse_capture)(int on);

// --- messages ------------------------------------------------------------------
// A "Warning" box for the user (alert; standard error when headless).
void machine_warn(const char *text);

// The machine's plug points, all empty until their owners fill them.
#include "machine/hooks.h"

#include "host/alert.h"

// Holds the shared flags, counters and function pointers through which the machine reaches its
// tape, disk, recording, sound and window modules. A null pointer stands for an absent device, so
// callers test it before calling, as machine_reset and machine_configure do. The initialisers are
// constants, in place before any code runs, so they cannot wipe out a pointer that an owner sets
// during start-up.
uint64_t machine_tape_clock = 0;
int machine_tape_playing = 0;
int (*machine_tape_update)(uint64_t) = 0;
int (*machine_tape_loaded)(void) = 0;
int (*machine_tape_in_data)(void) = 0;
void (*machine_tape_reset)(void) = 0;
void (*machine_tape_autoplay)(void) = 0;

void (*machine_media_eject)(void) = 0;
int machine_rzx_playing = 0;
int machine_rzx_recording = 0;
uint32_t machine_rzx_fetches = 0;
int machine_rzx_final = 0;
uint32_t machine_rzx_counted = 0;
uint8_t (*machine_rzx_in)(void) = 0;
void (*machine_rzx_record_in)(uint8_t) = 0;
void (*machine_rzx_frame)(uint32_t) = 0;
void (*machine_rzx_stop)(void) = 0;

uint8_t (*machine_wd1793_read)(int) = 0;
void (*machine_wd1793_write)(int, uint8_t) = 0;
void (*machine_wd1793_reset)(void) = 0;
uint8_t (*machine_upd765_status)(void) = 0;
uint8_t (*machine_upd765_read)(void) = 0;
void (*machine_upd765_write)(uint8_t) = 0;
void (*machine_upd765_motor)(int) = 0;
void (*machine_disk_tick)(void) = 0;
void (*machine_disk_configure)(int) = 0;

void (*machine_sound_configure)(void) = 0;
void (*machine_sound_reset)(void) = 0;
void (*machine_ay_latch)(int, int) = 0;
void (*machine_ay_write)(int, int, uint8_t) = 0;
void (*machine_sfx_play)(uint32_t, int) = 0;

machine_mouse_state machine_mouse = {0, 0, 0, 0, 0};
void (*machine_window_cursor)(int) = 0;
void (*machine_mouse_capture)(int) = 0;

// The title is fixed here, so machine code passes just the message and needs no header from the
// host layer.
void machine_warn(const char *text) { alert("Warning", text); }

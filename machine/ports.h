// I/O ports and peripherals: port decoding in a fixed order, the keyboard
// matrix, joysticks, the Kempston mouse, light guns, ULAplus, the AY register
// ports with TurboSound chip selection, the +3 controller's ports and the
// loader detector.
#pragma once
#include <stdint.h>

// Half-rows [1..4][1..2], active low.
extern int machine_keyboard[5][5];
typedef struct machine_key_cell {
    uint8_t row, half, mask;
} machine_key_cell;
// Keys 0-9, A-Z, SPACE, ENTER, CAPS SHIFT, SYMBOL SHIFT (indices 0-39).
extern const machine_key_cell machine_key_cells[40];
enum { ZXKEY_0 = 0, ZXKEY_A = 10, ZXKEY_SPACE = 36, ZXKEY_ENTER = 37, ZXKEY_CAPS = 38, ZXKEY_SYMBOL = 39 };
// Up to four queued key presses, 1-based indices into machine_key_cells,
// lowest byte first (the input mapping presses them).
extern int input_key_queue;
// Kempston, second Kempston (active high), Fuller (active low).
extern uint8_t machine_joy_ports[3];
extern const uint8_t machine_joystick_table[12][5];

// AY register file of both chips.
extern int ay_regs[2][16];
extern uint8_t ay_reg_latch[2];
extern int ay_chip;
extern const uint8_t ay_reg_masks[16];

typedef struct ulaplus_state {
    uint8_t group;      // 0 palette, else the mode group
    uint8_t reg;        // 0-63
    uint8_t enabled;
    uint8_t grey;
    uint8_t palette[64];
    uint8_t mode;
} ulaplus_state;
extern ulaplus_state ulaplus;

extern uint8_t machine_mouse_active;    // bits 0-2: 0xFADF, 0xFBDF, 0xFFDF read
extern uint64_t machine_lightgun_time;
extern int mouse_autofire;

// Loader detector (port 0xFE reads while a tape is loaded).
extern int loader_reads, loader_fe_rate, loader_busy_frames, loader_idle_frames;
extern int loader_window_reads;
extern uint64_t loader_window_start;

void machine_port_out(uint16_t port, uint8_t value);
uint8_t machine_port_in(uint16_t port);

// The chip the ports address: ay_chip while ZX_TURBOSOUND is on, else 0.
int ay_port_chip(void);
void ay_select(uint8_t value);
void ay_write(uint8_t value);
uint8_t ay_read(void);
void ay_regs_clear(void);
void ulaplus_reset(void);
// The colour of a ULAplus palette byte.
uint32_t ulaplus_colour(uint8_t value, int grey);

void machine_joystick(int device, int up, int down, int left, int right, int fire);
uint8_t machine_lightgun(uint8_t value);
int machine_lightgun_hit(void);

uint8_t machine_plus3_status(void);
uint8_t machine_plus3_read(void);
void machine_plus3_write(uint8_t value);

// Presses key k (0-39) in the matrix.
void machine_press_key(int k);
// All keys up.
void machine_keyboard_clear(void);
// Clears the mouse detection, AY file, ULAplus and loader counters (reset).
void ports_reset(void);

// What the machine draws with and reads of the shell's display state.
//
// The storage lives here, on the machine's floor, because the ULA writes the
// canvas and reads the palette; the shell (start-up, main loop, palettes)
// creates the canvas and changes the values.
#pragma once
#include <stdint.h>
#include "host/bitmap.h"

enum { APP_SCREEN_W = 384, APP_SCREEN_H = 303, PALETTE_ROWS = 34, PALETTE_ENTRIES = 64 };

// The 384 x 303 canvas of the emulated display (border and paper); NULL until
// the shell or a tool creates it (the machine then draws nothing).
extern Tigr *app_screen;
// Minus the canvas position in the window: window pixel (x, y) shows canvas
// pixel (x + origin x, y + origin y).
typedef struct app_point {
    int x, y;
} app_point;
extern app_point app_screen_origin;

// The colours in use: 0-15 the Spectrum palette, all 64 with ULAplus.
// Starts as the default palette.
extern TPixel palette_live[PALETTE_ENTRIES];
// The built-in palettes (row 0 the default; the palette module fills the rest).
extern TPixel palette_table[PALETTE_ROWS][PALETTE_ENTRIES];

extern int app_flash_phase;     // non-zero: flashing cells show inverted
extern int app_frame_visible;   // 0 while a hidden run-ahead frame runs
extern int app_max_speed;       // running at maximum speed
extern int browser_open;        // the game browser is open (keyboard reads 255)

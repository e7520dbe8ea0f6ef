// Display storage shared by the machine and the shell.
#include "machine/display.h"

// Defines the display globals with values that hold before a canvas exists: no canvas, default
// colours, visible frames and normal speed.
Tigr *app_screen = 0;
app_point app_screen_origin = {0, 0};

#define RGB(v) {(uint8_t)((v) >> 16), (uint8_t)((v) >> 8), (uint8_t)(v), 255}
#define DEFAULT_PALETTE                                                                        \
    RGB(0x121012), RGB(0x0000AC), RGB(0xAC0000), RGB(0xAC00AC), RGB(0x00AC00), RGB(0x00ACAC), \
        RGB(0xACAC00), RGB(0xACACAC), RGB(0x121012), RGB(0x0000FF), RGB(0xFF0000), RGB(0xFF00FF), \
        RGB(0x00FF00), RGB(0x00FFFF), RGB(0xFFFF00), RGB(0xFFFFFF)

// The macro fills 16 entries; the other 48 start as zero, alpha included.
TPixel palette_live[PALETTE_ENTRIES] = {DEFAULT_PALETTE};
TPixel palette_table[PALETTE_ROWS][PALETTE_ENTRIES] = {{DEFAULT_PALETTE}};

int app_flash_phase = 0;
int app_frame_visible = 1;
int app_max_speed = 0;
int browser_open = 0;

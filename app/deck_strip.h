// The deck's displays of time: the strip of saved states in the right panel,
// the tape counter and the tape bar along the bottom edge.
//
// They draw into ui_layer and read the pointer and the buttons only from the
// ui state (cleared by the composer while a menu is open).
#pragma once
#include <stdint.h>

#include "host/bitmap.h"

// The strip, its left edge and top at the ui cursor (placed by the right
// panel); not drawn while the panel is out (the edge at W - 10 or beyond).
void deck_strip_update(void);
// The tape counter and the tape bar; every frame, whatever the panels' level.
void deck_tape_update(void);

// This frame's mouse wheel steps, positive towards the user; the default
// reads the window's mouse (tests replace it).
extern float (*deck_wheel_read)(void);

// The strip's state, for tests: the vertical spacing as a fraction of the
// picture height, the number of quick saves made, and the thumbnail of
// slot k (NULL before the strip was first drawn).
float deck_strip_fold(void);
int deck_strip_saves(void);
Tigr *deck_strip_thumbnail(int k);

// The tape counter's reading for a pulse index counted from the counter's
// origin: the three digits (hundreds first) and how far each column has
// rolled towards its next digit (0..7 pixels).
void deck_counter_reading(double records, int digits[3], int rolls[3]);

// Forgets the strip's and the bar's state (fold, save count, first-use flags).
void deck_strip_reset(void);

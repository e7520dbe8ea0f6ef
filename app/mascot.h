// The screen mascot: a little figure of the UI font that walks (cursor keys
// and the pads bound to them), jumps (Tab, the fire binding), crouches and
// drops through what it stands on (down and fire), can be dragged with the
// pointer, and stands on whatever is drawn in the window. It is the joystick
// menu's live tester and, with ZX_RARURO, stays up while playing. Pixels
// outside the window count as background: it never reads beyond the bitmap.
#pragma once

#include "host/bitmap.h"

// One step of the mascot, drawn straight into the window bitmap (the
// composer calls it last, above everything else). Its place and motion live
// for the run: it starts at a quarter of the width just above the top edge.
// It steps once per picture shown (every pass at normal speed, one per
// display refresh while running unpaced).
void mascot_update(Tigr *window);

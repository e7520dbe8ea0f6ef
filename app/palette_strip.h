// The palette strip: while ZX_PALETTE_PREVIEW is on, the 16 colours of the
// current palette as swatches at the top of the window. Two clicks on two
// swatches swap their colours, two on one swatch open the colour picker for
// it, a swatch and then a click elsewhere sets the emulated border to the
// swatch's colour number, the right button opens the palette menu, and "<"
// and ">" step through the palettes. Edits change the palette table in
// memory only, for the rest of the run.
#pragma once

#include "host/bitmap.h"

// One pass of the strip on the window: the 16 colours of row (edited in
// place) and the palette's name without its two bloom digits (NULL or ""
// for none). 1 when the palette changed (colours edited or ZX_PALETTE
// stepped): the caller then puts the palette in use again.
int palette_preview(Tigr *window, TPixel *row, const char *name);

// Plugs the strip into the main loop's pass (the current palette, applied
// with its bloom on a change).
void palette_strip_install(void);

// The UI composer and its layers. After the emulated picture is in the window
// bitmap, ui_compose lays everything else over it once per pass, in this
// order: the developer overlay, the AY waveforms, the overlay deck with its
// tooltip, the overlay picture (zoom viewer), the chat lobby, the open menu
// and the screen mascot.
//
// The layers are bitmaps of the window's size, rebuilt whenever that size
// changes. The UI layer, the developer layer and the menu layer record where
// they were drawn (bitmap_track), so a pass clears and blends only that;
// code that writes their pixels itself records the rows it writes
// (bitmap_dirty_rect).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "host/bitmap.h"

extern Tigr *ui_layer;        // the deck, labels, tooltips (and the browser) draw here
extern Tigr *debug_layer;     // the developer overlay's text
extern Tigr *menu_layer;      // the open menu
extern Tigr *overlay_image;   // the overlay picture, any size
extern int overlay_shown;     // the overlay picture is shown (keys do not reach the machine)

// The button bits of this pass as the pointer has them (bit 0 left, bit 1
// right), also while a menu is open and the deck sees no buttons: a menu
// choice that acts only once its slider is let go waits for these.
extern int ui_held_buttons;

// Largest side of a picture overlay_show_image takes.
enum { OVERLAY_MAX_SIDE = 8192 };

// Frees and recreates the four layers at the window bitmap's size (zeroed,
// no clipping, blending on), hides the overlay picture, then fills the
// window with opaque black. 1; a layer that cannot be made stays NULL and is
// left out of the composition.
int ui_layers_create(void);

// Shows an encoded picture (PNG, JPEG, ...) as the overlay picture at its own
// size and resets the zoom viewer. 0, with nothing changed, when the bytes
// are no picture, a side is over OVERLAY_MAX_SIDE (refused before decoding)
// or memory runs out.
int overlay_show_image(const void *bytes, size_t length);
// The same with decoded RGBA pixels (copied); 0 without pixels.
int overlay_show_pixels(const uint32_t *pixels, int width, int height);

// Draws n sample curves across the layer: channel i around the row
// (H / (n + 1)) x (i + 1), 16 pixels per unit, column j showing sample
// j mod count, each column joined to the previous one. The pixels are
// stored as 0x20FFFFFF, only inside the layer.
void ui_waveforms(Tigr *layer, int n, const float *const *arrays, int count);

// One pass of composition over app_window; the status text is the
// developer status line. 1.
int ui_compose(const char *status);

// The deck ui_compose runs (deck_update; tests put a control of their own).
extern void (*ui_compose_deck)(void);

// Fills the main loop's layer and composer plug points.
void ui_compose_install(void);

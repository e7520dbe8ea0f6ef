// Widgets on top of the UI font: the notice bar that every tooltip uses, text
// labels that know when the pointer is over them, the rectangle outline, and
// the image loader that fits a picture to a size (optionally snapped to the
// 16 colours of the current palette).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "host/bitmap.h"

// Sets the notice text (NULL clears it) and stamps the time; calling it every
// frame keeps the notice up. '#' in the text breaks the line.
void ui_tooltip(const char *text);
// Draws the notice into the ui target; once per frame.
void ui_tooltip_draw(void);
// The notice text as it is drawn (line breaks applied).
const char *ui_tooltip_text(void);

// 0 for the next ui_label only: no hover underline, hand pointer or tooltip.
extern int label_highlight;

// Prints the text at the ui cursor and moves the cursor past it; returns 1
// when the pointer is over the label (leading and trailing spaces excluded).
int ui_label(const char *tooltip, const char *text);

// One-pixel outline through both corners (inclusive, any order) in the ink of
// ui with the alpha of ui.
void ui_rect(Tigr *bmp, int x0, int y0, int x1, int y1);

// The 16 colours that snapping picks from: the current palette. The shell
// points this at its palette table at start-up; the default gives the
// standard Spectrum colours. May be called from any thread.
extern const TPixel *(*image_palette_hook)(void);

// Decodes an image (from memory when length is not 0, else from the file
// named by data) and fits it to width x height: point sampling when snapped,
// the Mitchell filter otherwise. A new RGBA buffer the caller frees, or NULL.
uint32_t *image_load_fit(const void *data, size_t length, int width, int height, int snap);
// Snaps the pixels in place when asked, then resizes (Mitchell when smooth,
// else point sampling; at the same size a plain copy) into a new buffer;
// NULL without pixels.
uint32_t *image_fit_pixels(uint32_t *pixels, int width, int height, int new_width, int new_height,
                           int snap, int smooth);
// 1 and the size when the bytes are an image stb_image reads, else 0.
int image_probe_size(const void *data, size_t length, int *width, int *height);
// Replaces every pixel by the nearest palette colour (alpha included).
void image_snap(uint32_t *pixels, size_t count);

// The zoom viewer: while the overlay picture (a game map, an inlay, a
// screen) is shown, one call per frame lets the user pan it with the left
// button and zoom it with the wheel about the pointer, and draws a small
// crosshair at the pointer. The view is resampled with a bicubic filter and
// kept between frames; it is rebuilt only on frames with wheel movement or a
// button held.
//
// Scale: at zoom z one window pixel covers s = max(picture w, h) /
// (window width * z) picture pixels, so at zoom 1 the picture's larger side
// spans the window width.
#pragma once
#include <stdint.h>

#include "host/bitmap.h"

typedef struct zoom_view_state {
    int ready;                 // set up for the current picture
    int dragging;              // the left button was held at the previous call
    int last_x, last_y;        // pointer at the previous call while dragging
    double zoom, zoom_min, zoom_max;
    double centre_x, centre_y; // picture point shown at the window centre
    Tigr *cached;              // the last resampled view (window-sized), or NULL
} zoom_view_state;

extern zoom_view_state zoom_state;

// One frame: bit 0 of buttons is the left button; a positive wheel zooms in.
// With both bitmaps NULL it only clears ready. A window or picture with no
// pixels (a minimised window) draws nothing and changes nothing.
void zoom_view(Tigr *window, const Tigr *picture, int mouse_x, int mouse_y, int buttons, float wheel);
// The next call starts afresh (a new picture).
void zoom_view_reset(void);
// Picture pixels per window pixel at the current zoom for a window width.
double zoom_scale(const Tigr *picture, int window_width);

// Cubic convolution kernel with a = -0.5.
double zoom_cubic_weight(double x);
// The picture's colour at a fractional point from its 4 x 4 neighbours
// (indices clamped to the picture), each channel clamped to 0..255.
uint32_t zoom_sample_bicubic(const Tigr *picture, double x, double y);
// Fills every target pixel (j, i) whose source point (cx + s (j - W/2),
// cy + s (i - H/2)) lies inside the picture; other pixels stay as they are.
void zoom_resample(Tigr *target, const Tigr *picture, double cx, double cy, double scale);

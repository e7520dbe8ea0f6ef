// The OpenGL presenter: each frame the window's bitmap goes into a texture
// drawn as one quad over the bitmap's rectangle, through one post-process
// shader: a function `fxShader(out vec4 color, in vec2 uv)` compiled behind
// a fixed fragment header that declares `image` (texture unit 0),
// `parameters` (fx[0..3]) and `parameters2` (fx[4..7]).
#pragma once

#include "host/bitmap.h"

// The fixed vertex shader and fragment header.
extern const char presenter_vertex_shader[];
extern const char presenter_fragment_header[];

// Built-in post-process texts. Default: sharp-or-free sampling by
// parameters.xy, scanlines by .z, contrast by .w. Plain: texel centres at
// parameters2.y 0, free sampling at 1, times the gain parameters2.x. CRT:
// curvature, edge fade, sharpness, colour fringes, gain, refresh band.
extern const char presenter_fx_default[];
extern const char presenter_fx_plain[];
extern const char presenter_fx_crt[];

// The colour the client area is cleared to before the bitmap is drawn.
extern double window_clear_rgba[4];

// Creates the context, the quad, the texture and the default program.
// Failures end the process through window_fatal.
void window_gl_init(Tigr *window);

// Builds a post-process program from the text (length bytes; -1: up to the
// terminator) and makes it current. The context must be current. A text that
// does not compile or link leaves the previous program in place, shows the
// driver's log in a "Warning" box and returns 0; 1 on success.
int window_build_fx(Tigr *window, const char *text, int length);

// Draws the bitmap into a client area of w x h pixels. The context must be
// current; a GL error ends the process through window_fatal.
void window_present(Tigr *window, int w, int h);

// Releases the program, texture, quad and the context.
void window_gl_free(Tigr *window);

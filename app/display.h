// Display set-up: the main window for a zoom and fullscreen choice, the
// post-process shader, the external-shader picker and the window title.
#pragma once
#include <stdint.h>

#include "host/bitmap.h"

// (Re)creates app_window: a 384 x 303 bitmap that follows the client area,
// at the scale of zoom (0 and 1: 1, 2-4: that, 5 and above: 8), fullscreen
// when asked. The new window is made before the old one is closed, so a
// failed re-creation leaves the old window working. Non-zero when a new
// window was made, or when the one there already matches ZX_ZOOM and
// ZX_FULLSCREEN; the caller stores the new values itself on success.
int app_window_open(const char *title, int fullscreen, int zoom);
// The zoom the open window was made with (as ZOOM stores it: 0 as 1); 1
// before any window was made.
int app_window_zoom(void);

// Chooses the post-process shader (external, CRT or plain, by ZX_SHADED and
// ZX_CRT) and builds it in the window's GL context.
void shader_apply(void);
// Lets the user pick an external shader file ("SHAD").
void shader_browse(void);

// Sets the window title for the media name (NULL: none): "Vorlunex 48 -
// game.tap", or "Vorlunex 128" without media; ZX_TITLE becomes the base name.
void app_title(const char *name);
// The title text app_title shows (a ring string).
const char *app_title_text(const char *name);
// "16", "48", "128", "P128", "+2", "+2A", "+3" for the running model.
const char *app_model_name(void);

// The palette module's shader hooks on the main window. Build: the text
// becomes the post-process program (0 when it does not compile). Compile:
// the same while a window exists; before the window exists the text is
// accepted on its text checks and compiled when shader_apply builds it.
int app_shader_build(const char *text, int length);
int app_shader_compile(const char *text, int length);

// The window maker app_window_open calls (window_create); tests replace it.
extern Tigr *(*app_window_create_fn)(int w, int h, const char *title, uint32_t flags);
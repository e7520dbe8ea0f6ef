// Palettes (the built-in table, the colours in use, the external ".pal"
// palette) and external post-process shaders (".fx"). Accepted files are
// copied into the data folder (host/datafolder.h), where the settings reader finds
// them at the next start. Pure: the shader compile and upload reach the
// window layer through hooks.
#pragma once
#include <stddef.h>

#include "host/datafolder.h"
#include "machine/display.h"

enum { PALETTE_EXTERNAL = 33 };

// Row names: two digits of bloom, then the name shown ("40CPC"); names that
// end in '\n' end a row of the palette menu.
extern const char *const palette_names[PALETTE_ROWS];

// Fills palette_table rows 1-32 from the built-in colours (row 0 is the
// default palette already; row 33 is left as it is). Runs at start-up by
// itself; callable again to undo edits.
void palette_init(void);

// Copies the 16 colours of the row into palette_live; with bloom, ZX_BLOOM
// becomes the row's bloom digits. An index outside 0-33 does nothing.
void palette_use(int index, int bloom);

// A ".pal" file: 64 bytes (red, green, blue, ignored) or 48 bytes (red,
// green, blue) of 16 colours. Stores the data as "Vorlunex.pal" in the data folder
// and fills row 33 (alpha 255); 1 when accepted, 0 for another size or when
// the copy cannot be written (row 33 then stays).
int palette_import(const void *data, size_t size);
int palette_load(const char *path);

// The accepted external shader text (heap, NUL-terminated) or NULL.
extern char *shader_source;

// Compiles a post-process text without making it current; 1 when it
// compiles. Filled by the window layer; NULL accepts on the text checks.
extern int (*shader_compile_hook)(const char *text, int length);
// Builds the text as the window's post-process shader (inside make-current
// and release); filled by the window layer. 1 on success.
extern int (*shader_build_hook)(const char *text, int length);

// Accepts a shader text: not empty, contains " fxShader(", compiles (hook),
// and is stored as "Vorlunex.fx" in the data folder; shader_source then becomes a copy.
// 0 (shader_source unchanged) otherwise.
int shader_import_text(const char *text, size_t length);
int shader_import(const char *path);

// Builds the text as the post-process shader; nothing for NULL.
int shader_upload(const char *text);

// The data-folder copies (host/datafolder.h).
#define PALETTE_DATA_PATH data_path("Vorlunex.pal")
#define SHADER_DATA_PATH data_path("Vorlunex.fx")

// The shell's side of the media loader: shader and palette files opened as
// media go to the palette module, and become the ones in use.
#pragma once

// ".fx": accepted by shader_import, it is built as the post-process shader,
// ZX_SHADER becomes a copy of the path and ZX_SHADED 1.
int loader_open_shader(const char *path);
// ".pal": accepted by palette_import, ZX_PALETTE becomes the external
// palette (33) and its colours are put in use.
int loader_open_palette(const char *path);

// Fills the media loader's shader and palette plug points. Called at start-up.
void loader_hooks_install(void);

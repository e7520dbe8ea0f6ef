// The settings file "Vorlunex.ini" and the user ROM files of the data folder
// (host/datafolder.h). The variables themselves live in host/settings_vars.h.
//
// The file holds one "key=value" line per setting: the 148 integer keys,
// then the 4 strings, in the order of settings_int_keys and
// settings_string_keys. Reading takes two passes over the text (integers,
// then strings), compares keys without regard to case, lets the last
// occurrence of a key win and ignores unknown keys.
#pragma once
#include <stddef.h>

#include "host/datafolder.h"

// The tape position cut from ZX_MEDIA's "@N" suffix when the file was read
// (0 when it had none); start-up restores the tape to it.
extern long long settings_media_position;

// Reads the settings file (when present), then the user ROM files, the
// data-folder shader and palette. 1 when the file was read and every line
// parsed.
int settings_load(void);
// Writes the settings file (through a temporary file) and every user ROM
// file that does not exist yet. 1 when the settings file was written.
int settings_save(void);

// The file's two passes over a text in memory (size bytes, no terminator
// needed): values that index tables and are out of range become their
// defaults; ZX bit 0 becomes the Pentagon flag; ZX_MEDIA is cut at its
// position suffix. 1 when every line parsed.
int settings_parse(const char *text, size_t size);
// The file's text for the current values (heap, NUL-terminated; *size set).
char *settings_format(size_t *size);

// User ROM files: name in the data folder, image index (machine/roms.h).
enum { SETTINGS_USER_ROMS = 5 };
typedef struct settings_user_rom {
    const char *name;
    int image;
} settings_user_rom;
extern const settings_user_rom settings_user_roms[SETTINGS_USER_ROMS];

#define SETTINGS_PATH data_path("Vorlunex.ini")

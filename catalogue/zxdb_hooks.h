// The catalogue's plug points: start-up's catalogue sources (a file, items
// appended to the executable, the catalogue built into the program) and the
// media loader's lookups and fetches of catalogue references.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The catalogue built into the program (NULL and 0 when the build has none).
extern const uint8_t *const zxdb_builtin_data;
extern const size_t zxdb_builtin_size;

// Fills app_catalogue_load_hook, app_catalogue_builtin_hook and the media
// loader's catalogue hooks. Start-up calls it before it loads the catalogue.
void zxdb_install_hooks(void);

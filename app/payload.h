// Items appended to the program's executable, and standalone game
// executables (MAKE).
//
// Layout: the executable as it was built, then for each item the 16-byte
// marker and the item's bytes; an item that another item follows ends with
// one filler byte that belongs to no item. The last item runs to the end of
// the file. A catalogue item replaces the built-in catalogue; a game item
// turns the program into a player of that game alone.
//
// The marker is made at run time from a lower-case form, so the program's
// own image never holds it and the first marker in a file always begins the
// appended data. `strip` rewrites an executable without what follows its
// image, the items with it.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { PAYLOAD_MARKER_SIZE = 16 };

// The 16 marker bytes.
void payload_marker(uint8_t out[PAYLOAD_MARKER_SIZE]);

// Item n (from 0) of a file's bytes: a pointer into them with *item_size
// set, or NULL (and 0) when there is no such item or it is empty. An item
// that another marker follows ends one byte before it; markers less than
// two bytes apart leave an empty item between them.
const uint8_t *payload_item(const uint8_t *bytes, size_t size, int n, size_t *item_size);

// An item that is a catalogue: a gzip member whose stored name is
// "Vorlunex.db", or a RAR archive with that name at byte 56. Any other
// non-empty item is a game.
int payload_is_catalogue(const uint8_t *data, size_t size);

// The running program's bytes, read from /proc/self/exe on first use and
// kept for the run; a program that cannot read itself stops ("cannot read
// argv[0]", exit code -1).
const uint8_t *exe_image(size_t *size);
// Item n of the running program (app_payload_hook).
const uint8_t *exe_payload_find(int n, size_t *size);

// The standalone executable's bytes: the executable, a filler byte when it
// already carries items, the marker and the game; a heap block, NULL
// without memory.
uint8_t *payload_build(const uint8_t *exe, size_t exe_size, const uint8_t *game, size_t game_size,
                       size_t *out_size);

// MAKE with a game file: writes PATH.run, PATH-CRT.run, PATH-CRT-RF.run and
// PATH-RF.run (executable), each the running program with the game
// appended. The message menu's text for the result (ring string), NULL
// when there is nothing to say (an empty game file writes nothing).
const char *payload_make(const char *game_path);

// Plugs the reader into start-up (app_payload_hook).
void payload_install(void);

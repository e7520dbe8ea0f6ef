// The Spectrum keys that type a character into the ROM's editor: digits,
// lower-case letters, space and line feed on their own key; capitals with
// Caps Shift; symbols with Symbol Shift; a few more (` \ { } (c) ] [) with
// Symbol Shift while the editor is in extended mode. The window's input
// mapping, pasted text and zxheadless --type all type through this table.
#pragma once
#include <stdint.h>

// The keys (indices into machine_key_cells, Caps or Symbol Shift first) of a
// character given as a code point; the count, 0 when no key types it.
// *extended (when not NULL) is set to 1 when the editor must first be put in
// extended mode (keymap_extended_mode), else 0. The typographic double
// quotes U+201C and U+201D type '"'; other code points above U+00FF type
// nothing.
int keymap_char_keys(uint32_t c, int keys[2], int *extended);

// Puts the ROM's editor in extended mode: 1 into the system variable MODE
// (23617) through the write page table.
void keymap_extended_mode(void);

// Presses the keys of a character in machine_keyboard (and sets extended
// mode first when it needs it). The count of keys pressed.
int keymap_press_char(uint32_t c);

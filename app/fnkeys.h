// The command table (the commands a user may bind to keys or give on the
// command line, each with a glyph and a help text), the function-key bind
// menus over ZX_FN, and the labels of key codes that the gamepad-binding
// editor and the screen mascot draw.
#pragma once

enum { COMMAND_ROWS = 34, FNKEY_KEYS = 13 };

// The flat table: entry 2 r is row r's glyph (UTF-8 for the UI font), entry
// 2 r + 1 its text: the code right-aligned in four characters, ':', the help
// text, and optionally a line feed and a line of values.
extern const char *const command_table[2 * COMMAND_ROWS];

// The index in the flat table of the row text that begins with the word
// written right-aligned in four characters ('TV' finds "  TV:..." at 63), or
// -1. Each entry is compared within its own length.
int command_lookup(int word);
// The command word of row r (its code without the spaces); 0 outside the table.
int command_row_word(int row);
// The help text of a row (after the ':') up to its line feed, into out.
void command_row_help(int row, char *out, int size);

// "ESC" for key 0, "F1" .. "F12" for 1 .. 12; "" otherwise.
const char *fnkey_name(int key);
// The word posted for the bind menu of F1 .. F12: "F01" .. "F09", "F0:",
// "F0;", "F0<"; 0 for another key.
int fnkey_menu_word(int key);

// Opens the bind menu of key 0 (Escape's slot) .. 12 (F12): a row per
// command, red when another key holds it, cyan when this key does, then
// Reset and Cancel. Other keys do nothing.
void fnkey_menu(int key);
// The menu rows' callback. Argument "K W" binds word W to key K (0 unbinds);
// a word already on another key asks "Command already bound to another key.
// Assign anyways?" first, whose "Yes, continue" passes "K W 1": the third
// number forces the binding (so does a negative K, for keys 1 .. 12). The
// other key keeps the word too. Text without two numbers, or a key outside
// 0 .. 12, does nothing.
void fnkey_bind(char *argument);

// 256 labels indexed by key_code (NULL: none): the printable codes 32-127
// themselves, arrows for the cursor keys, the fire glyph for Tab, a box for
// Space and a return arrow for Return.
const char *const *input_key_labels(void);

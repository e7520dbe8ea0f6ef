// Driving the machine without a window (tools, tests, benchmarks): typing
// text into the keyboard matrix, reading the screen back as text, hashing the
// machine state.
//
// Typing goes one character at a time over frames. Each character (UTF-8)
// becomes the Spectrum key combination that the window's typing mode gives it
// (machine/keymap.h): digits, letters (Caps Shift for capitals), space,
// Symbol Shift for symbols, extended mode for ` \ { } (c) ] [; escapes
// "\n" ENTER, "\b" DELETE, "\e" EDIT, "\u" "\d" "\l" "\r" the cursor keys,
// "\x" BREAK, "\\" nothing.
// Keys are held a few frames and released a few frames, as the ROM's keyboard
// scan needs to see a new key.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { TYPING_HOLD_FRAMES = 3, TYPING_RELEASE_FRAMES = 6 };

// The keys (indices into machine_key_cells) of the character at text[*pos];
// advances *pos past it (and its escape). Returns the number of keys (0 for a
// character that has no key, which is skipped).
int typing_keys(const char *text, size_t *pos, int keys[3]);

// Starts typing a copy of text (replacing what was still being typed).
void typing_start(const char *text);
// 1 while characters remain to be typed or released.
int typing_busy(void);
// Sets the keyboard matrix for the next frame: all keys up, then the keys of
// the current character while it is held.
void typing_frame(void);

// Runs frames (drawing into app_screen when it exists) while typing_busy,
// at most max_frames; returns the frames run.
int typing_run(int max_frames);

// The 24 text rows of the screen: each 8x8 cell matched against the ROM
// character set (normal or inverted); an empty cell is a space, a cell that
// matches nothing '?'. Rows are NUL-terminated with trailing spaces removed.
void screen_text(char rows[24][33]);

// FNV-1a 64 of the RAM and the CPU registers.
uint64_t machine_state_hash(void);

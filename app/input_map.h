// Input mapping: once per main-loop pass, what the user does on the PC
// becomes what the emulated machine sees. The keyboard matrix and the
// joystick bytes are rebuilt from nothing every pass, so a Spectrum key is
// down exactly while something holds it.
//
// While the ROM waits for a key (typing mode), typed and pasted characters
// are typed with the key combination that gives each of them
// (machine/keymap.h), through the queue that feeds them at the ROM's pace
// (machine/keyfeed.h); otherwise (games) PC keys press the Spectrum keys with
// the same caption. The cursor keys and Tab drive the keyboard joystick,
// gamepads drive theirs (and press the keys their buttons are bound to in
// ZX_GAMEPAD), autofire pulses fire, and the function keys post their bound
// commands (ZX_FN) or open their bind menus.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { INPUT_DEVICES = 5 };

// While set (DEVT), PC keys, typed and pasted characters do not reach the
// Spectrum keyboard; joysticks still do.
extern int app_devtools;

// Clipboard text being typed (heap, owned here; NULL when none) and the
// position of its next character. Fed to the typing queue a character at a
// time, as fast as the ROM takes them, only while it waits for a key.
extern char *input_paste_text;
extern size_t input_paste_cursor;

// Autofire phase of each input device (0 keyboard, 1-4 gamepads) this pass:
// 1 while fire is masked.
extern int autofire_phase[INPUT_DEVICES];

// Starts typing a heap text (taken over) unless one is being typed already,
// in which case the new text is freed. 1 when it was taken.
int input_paste_begin(char *text);
// Ends a paste at once.
void input_paste_cancel(void);

// 1 while the emulated machine waits in its ROM for a key.
int input_typing_mode(void);

// The pass's input mapping (the main loop calls it before the frame runs).
void input_update(void);

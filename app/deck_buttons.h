// The right panel of the overlay deck: the machine buttons, their option
// menus, the shadow values that turn settled menu choices into commands, and
// the reset button's disturbance. A step of deck_update, every frame.
//
// It draws into ui_layer through the ui cursor and reads the pointer and the
// buttons only from the ui state (the composer clears the buttons while a
// menu is open, so no button acts under a menu).
#pragma once
#include <stdint.h>

// level: how far the panels have slid in (0..1, not clamped).
void deck_buttons_update(float level);

// The name the model button shows for the running model: " 16K", " 48K",
// "128K", "P128", " +2", " +2A", " +3"; "" for another code.
const char *deck_model_name(void);
// The joystick letter of an interface bit set (ZX_JOYSTICKS entry 0).
char deck_joystick_letter(int bits);

// The reset button's pseudo-random source: xoroshiro128+ (rotations and shift
// 55, 14, 36), seeded from SplitMix64 over the time of day when both state
// words are 0. deck_random_state gives the two words (tests seed it).
uint64_t deck_random(void);
uint64_t *deck_random_state(void);

// Forgets the shadow values and first-use flags (as on the deck's first
// frame); for tests and a new session.
void deck_buttons_reset(void);

// The model guess: which machine should run a file, judged from its bytes
// (signatures, the name in a tape's first header, well-known sizes, disk-image
// signatures and the .z80 header), and whether two file names are the two
// sides of one title.
#pragma once
#include <stddef.h>
#include <stdint.h>

// A model code (16, 48, 128, 129 for the Pentagon 128, 200, 210, 300) or 0 for
// no guess. Reads only; the machine is not changed.
int media_guess_model(const uint8_t *data, size_t size);

// 1 when the names (folders ignored) are longer than 8 characters, of one
// length, and their characters add up to a difference of exactly one
// ("Game - Side 1.dsk" and "Game - Side 2.dsk").
int media_is_other_side(const char *a, const char *b);

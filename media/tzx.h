// TZX tapes: every block becomes pulse records in one pass. Loops are
// unrolled; jumps, calls and selections are read over. Long silences (50 s)
// go where a tape is likely to wait for the user: before a later program,
// at a stop, at a text naming another side or level.
#pragma once
#include <stddef.h>
#include <stdint.h>

// 1 when it read the tape (an empty one too), 0 without the TZX signature or
// at a block id it does not know. A block cut short by the end of the file
// plays what it holds and ends the tape.
int tape_load_tzx(const uint8_t *data, size_t size);

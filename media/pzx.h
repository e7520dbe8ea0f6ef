// PZX tapes: pulses, bit-encoded data with per-bit pulse sequences, pauses
// and stops.
#pragma once
#include <stddef.h>
#include <stdint.h>

// 1 when it read the tape; 0 when the data does not begin "PZXT" or its
// version is refused. A block that runs past the end of the file is read as
// far as it goes.
int tape_load_pzx(const uint8_t *data, size_t size);

// CSW tapes: a sampled square wave stored as run lengths (version 1.01 RLE,
// version 2.00 RLE or zlib-compressed Z-RLE).
#pragma once
#include <stddef.h>
#include <stdint.h>

// 1 when it read the tape; 0 for a short file, a missing signature, an
// unknown version or compression, a sample rate of 0 or a stream that does
// not inflate. A refused file leaves the previous tape in place.
int tape_load_csw(const uint8_t *data, size_t size);

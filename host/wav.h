// WAV files of the audio stream: 44,100 Hz 16-bit stereo PCM.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Bytes of the WAV file holding `count` interleaved float frames (left,
// right; clipped to -1..1): a new heap block and its size in *size, NULL when
// out of memory or the count is too large for the format.
uint8_t *wav_encode(const float *frames, int count, size_t *size);
// wav_encode written to path (temporary file, then renamed); 1 on success.
int wav_write(const char *path, const float *frames, int count);

// WAV encoding of float frames.
#include "host/wav.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "host/audio.h"
#include "host/file.h"

// Turns float stereo frames into a 16-bit PCM WAV image in memory, 44 header bytes and then the
// samples, and can write it to a file. The put helpers store the low byte first on any machine;
// wav_write frees the block wav_encode made.
static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static void put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

uint8_t *wav_encode(const float *frames, int count, size_t *size)
{
    if (size) *size = 0;
    // The RIFF size field holds 36 + data in 32 bits, so larger counts are refused. A count of 0
    // gives a bare header.
    if (count < 0 || (uint64_t)count * 4 > 0xFFFFFFFFull - 36) return NULL;
    uint32_t data = (uint32_t)count * 4;
    uint8_t *w = (uint8_t *)malloc(44 + (size_t)data);
    if (!w) return NULL;
    memcpy(w, "RIFF", 4);
    put32(w + 4, 36 + data);
    memcpy(w + 8, "WAVEfmt ", 8);
    put32(w + 16, 16);
    put16(w + 20, 1);               // PCM
    put16(w + 22, 2);               // stereo
    put32(w + 24, AUDIO_RATE);
    put32(w + 28, AUDIO_RATE * 4);  // bytes per second
    put16(w + 32, 4);               // bytes per frame
    put16(w + 34, 16);
    memcpy(w + 36, "data", 4);
    put32(w + 40, data);
    uint8_t *p = w + 44;
    for (size_t i = 0; i < (size_t)count * 2; i++) {
        float v = frames[i];
        if (!(v > -1.0f)) v = -1.0f;    // NaN too
        if (v > 1.0f) v = 1.0f;
        // 1.0 becomes 32767 and -1.0 becomes -32767, so -32768 is never produced.
        put16(p, (uint32_t)(uint16_t)(int16_t)lrintf(v * 32767.0f));
        p += 2;
    }
    if (size) *size = 44 + (size_t)data;
    return w;
}

int wav_write(const char *path, const float *frames, int count)
{
    size_t size;
    uint8_t *w = wav_encode(frames, count, &size);
    if (!w) return 0;
    int ok = file_write(path, w, size);
    free(w);
    return ok;
}

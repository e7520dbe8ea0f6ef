// Sound effects: four voices of short recorded sounds (disk motor, head seek,
// sector read, camera shutter, and a caller's stream such as a music track)
// played on top of the machine's sound. Main thread only.
#pragma once
#include <stdint.h>

#define SFX_ID(a, b, c, d) (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))
enum : uint32_t {
    SFX_MOTO = SFX_ID('m', 'o', 't', 'o'),
    SFX_SEEK = SFX_ID('s', 'e', 'e', 'k'),
    SFX_READ = SFX_ID('r', 'e', 'a', 'd'),
    SFX_CAM = SFX_ID(0, 'c', 'a', 'm'),
    SFX_MP3 = SFX_ID(0, 'm', 'p', '3'),
};
enum { SFX_VOICES = 4, SFX_SOUNDS = 4, SFX_RATE = 22050 };

typedef struct sfx_voice {
    uint32_t id;            // four-character code, first character highest
    const float *samples;   // not owned
    int count;
    int repeats;            // left; 0 idle, -1 endless
    double position;        // in samples
} sfx_voice;

extern sfx_voice sfx_voices[SFX_VOICES];

// The built sounds, in the order of sfx_recordings.
typedef struct sfx_sound {
    sfx_voice voice;
    int built;
} sfx_sound;
extern sfx_sound sfx_samples[SFX_SOUNDS];

// The recordings built into the program (generated at build time): RIFF/WAVE,
// PCM 16-bit mono 22,050 Hz, data from byte 44 on.
typedef struct sfx_recording {
    uint32_t id;
    const uint8_t *wav;
    int size;
    float gain;
} sfx_recording;
extern const sfx_recording sfx_recordings[SFX_SOUNDS];

// Starts (or, with repeats 0, stops) a built sound; 1 when a voice took it.
int sfx_play(uint32_t id, int repeats);
// Plays the caller's samples under an id (repeats not 0), or stops the voice
// holding the id (repeats 0: 1 when one did).
int sfx_stream(uint32_t id, const float *samples, int count, int repeats);
// The next mixed sample: voices advance by step samples; the average of the
// voices that sound, 0 while ZX_AY is 0.
float sfx_mix(double step);
// All voices idle and cleared.
void sfx_reset(void);
// The voice playing an id, NULL when none.
sfx_voice *sfx_find(uint32_t id);

// Decodes one recording into samples (value / 32,768 x gain); the sample
// count, 0 when the data is not a WAV of the expected format or out is too
// small. Reads only within size.
int sfx_decode_wav(const uint8_t *data, int size, float gain, float *out, int room);

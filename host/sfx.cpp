// Sound effects: the four voices and the built sounds.
#include "host/sfx.h"

#include <string.h>

#include "host/settings_vars.h"

// Mixes short sounds from a fixed set of voices into one output sample at a time. The first
// sfx_play decodes the recordings into a shared float pool; sfx_play and sfx_stream then claim a
// voice by id and set its repeats, and sfx_mix advances the voices and averages them. The repeats
// field steers a voice: 0 is idle and free to claim, a positive number counts down at each wrap, a
// negative one runs until it is stopped.
sfx_voice sfx_voices[SFX_VOICES];
sfx_sound sfx_samples[SFX_SOUNDS];

// Room for all four built sounds.
enum { SFX_POOL = 32768 };
static float sfx_pool[SFX_POOL];
static int sfx_built_once = 0;

static uint32_t le32(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
static int le16(const uint8_t *p) { return p[0] | p[1] << 8; }

int sfx_decode_wav(const uint8_t *d, int size, float gain, float *out, int room)
{
    if (!d || size < 44) return 0;
    if (memcmp(d, "RIFF", 4) != 0 || memcmp(d + 8, "WAVE", 4) != 0 || memcmp(d + 12, "fmt ", 4) != 0) return 0;
    if (le16(d + 20) != 1 || le16(d + 22) != 1 || le32(d + 24) != SFX_RATE || le16(d + 34) != 16) return 0;
    if (memcmp(d + 36, "data", 4) != 0) return 0;
    uint32_t bytes = le32(d + 40);
    // A stated length beyond the file is cut to what is there: with size 100 and a stated 400, 56
    // bytes remain, giving 28 samples.
    if (bytes > (uint32_t)(size - 44)) bytes = (uint32_t)(size - 44);
    int n = (int)(bytes / 2);
    if (n < 1 || n > room) return 0;
    for (int i = 0; i < n; i++) {
        int16_t v = (int16_t)le16(d + 44 + 2 * i);
        out[i] = v / 32768.0f * gain;
    }
    return n;
}

static void sfx_build(void)
{
    if (sfx_built_once) return;
    // Set before the work, so a recording that fails to decode is not tried again; its built stays
    // 0 and sfx_play refuses it.
    sfx_built_once = 1;
    int used = 0;
    for (int k = 0; k < SFX_SOUNDS; k++) {
        const sfx_recording *r = &sfx_recordings[k];
        sfx_sound *s = &sfx_samples[k];
        memset(s, 0, sizeof *s);
        s->voice.id = r->id;
        int n = sfx_decode_wav(r->wav, r->size, r->gain, sfx_pool + used, SFX_POOL - used);
        if (n > 0) {
            s->voice.samples = sfx_pool + used;
            s->voice.count = n;
            s->built = 1;
            used += n;
        }
    }
}

sfx_voice *sfx_find(uint32_t id)
{
    // A voice keeps its id after running out, so the id alone does not show that it plays.
    for (int i = 0; i < SFX_VOICES; i++)
        if (sfx_voices[i].id == id && sfx_voices[i].repeats != 0) return &sfx_voices[i];
    return 0;
}

// The voice holding the id (playing or not), else the first idle one set up
// from the descriptor; NULL when all are busy.
static sfx_voice *sfx_take(uint32_t id, const float *samples, int count)
{
    for (int i = 0; i < SFX_VOICES; i++)
        if (sfx_voices[i].id == id) return &sfx_voices[i];
    for (int i = 0; i < SFX_VOICES; i++) {
        sfx_voice *v = &sfx_voices[i];
        if (v->repeats == 0) {
            v->id = id;
            v->samples = samples;
            v->count = count;
            v->position = 0;
            return v;
        }
    }
    return 0;
}

int sfx_play(uint32_t id, int repeats)
{
    sfx_build();
    const sfx_sound *sound = 0;
    for (int k = 0; k < SFX_SOUNDS; k++)
        if (sfx_samples[k].voice.id == id && sfx_samples[k].built) sound = &sfx_samples[k];
    if (!sound) return 0;
    sfx_voice *v = sfx_take(id, sound->voice.samples, sound->voice.count);
    if (!v) return 0;
    v->repeats = repeats;
    return 1;
}

int sfx_stream(uint32_t id, const float *samples, int count, int repeats)
{
    if (repeats == 0) {
        for (int i = 0; i < SFX_VOICES; i++) {
            sfx_voice *v = &sfx_voices[i];
            if (v->id == id && v->repeats != 0) {
                // Without the id, the next start goes through the setup in sfx_take and begins at
                // position 0.
                v->id = 0;
                v->repeats = 0;
                return 1;
            }
        }
        return 0;
    }
    if (!samples || count < 1) return 0;
    sfx_voice *v = sfx_take(id, samples, count);
    if (!v) return 0;
    // The same buffer and count keep the position, so a repeated call does not restart the sound.
    if (v->samples != samples || v->count != count) {
        v->samples = samples;
        v->count = count;
        v->position = 0;
    }
    v->repeats = repeats;
    return 1;
}

float sfx_mix(double step)
{
    float sum = 0;
    int n = 0;
    for (int i = 0; i < SFX_VOICES; i++) {
        sfx_voice *v = &sfx_voices[i];
        if (v->repeats == 0) continue;
        v->position += step;
        if (v->position >= v->count) {
            // Subtracting the count instead of writing 0 keeps the fraction, so loops stay in
            // step.
            v->position -= v->count;
            if (v->repeats > 0) v->repeats--;
            if (v->repeats == 0) continue;
        }
        int at = (int)v->position;
        if (at >= v->count) at = v->count - 1;
        sum += v->samples[at];
        n++;
    }
    // Tested after the loop, so voices still advance and run out while muted.
    if (n == 0 || ZX_AY == 0) return 0;
    return sum / n;
}

void sfx_reset(void) { memset(sfx_voices, 0, sizeof sfx_voices); }

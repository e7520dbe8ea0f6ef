// The audio output ring, the stereo spread and the hand-over to the layer.
#include "host/audio.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/alert.h"
#include "host/settings_vars.h"
#include "host/sfx.h"

// Samples enter through audio_push at audio_write_pos and leave through audio_flush at
// audio_read_pos, which adds the sound effects and passes the frames to audio_kit.push. Both
// positions wrap at AUDIO_RING, and equal positions mean an empty ring. audio_push itself triggers
// the flush, once per AUDIO_BLOCK calls, when the layer reports space. The capture functions at
// the end install a layer that stores frames in memory, replacing whatever audio_kit held.
audio_kit_ops audio_kit = {};
const saudio_desc audio_desc = {AUDIO_RATE, 2, 1024, 64, 32};

float audio_ring[AUDIO_RING][2];
int audio_write_pos = 0;
int audio_read_pos = 0;
float audio_scope[AUDIO_LEVELS][AUDIO_RING];
void (*audio_push_hook)(float, const float *, float) = 0;

// Pushes until the layer is asked again for its free space.
static int audio_block_left = 0;

// Adding AUDIO_RING keeps the dividend positive after the writer has wrapped: write 10 and read
// 8190 give 12 waiting frames.
int audio_pending(void) { return (audio_write_pos - audio_read_pos + AUDIO_RING) % AUDIO_RING; }

void audio_init(void)
{
    static int registered = 0;
    if (audio_kit.setup && audio_kit.setup(&audio_desc) && audio_kit.isvalid && audio_kit.isvalid()) {
        // A layer that lacks either query reads as 0 here and so takes the fatal path.
        int rate = audio_kit.sample_rate ? audio_kit.sample_rate() : 0;
        int channels = audio_kit.channels ? audio_kit.channels() : 0;
        if (rate != AUDIO_RATE || channels != 2) {
            char text[96];
            snprintf(text, sizeof text, "Cannot initialize audio [%dHz,%dch]", rate, channels);
            alert("Warning", text);
            exit(-1);
        }
    }
    // Keeps a second audio_init from registering the exit handler twice.
    if (!registered) {
        atexit(audio_shutdown);
        registered = 1;
    }
    audio_reset();
}

static int audio_layer_ready(void) { return audio_kit.expect && audio_kit.push && (!audio_kit.isvalid || audio_kit.isvalid()); }

double audio_rate_trim(void)
{
    if (!audio_layer_ready()) return 1.0;
    const double aim = AUDIO_PRIME / 2;
    double error = (aim - (double)audio_pending()) / aim;
    // With an aim of 2048, 1024 waiting frames give error 0.5 and factor 1.001. A nearly full ring
    // would give about -3, so the clamp holds the factor at 0.998.
    if (error > 1) error = 1;
    if (error < -1) error = -1;
    return 1.0 + 0.002 * error;
}

void audio_reset(void)
{
    memset(audio_scope, 0, sizeof audio_scope);
    memset(audio_ring, 0, sizeof audio_ring);
    audio_write_pos = AUDIO_PRIME;
    audio_read_pos = 0;
    audio_block_left = 0;
    if (audio_layer_ready()) {
        static const float silence[1024][2] = {};
        for (int i = 0; i < 4; i++) audio_kit.push(&silence[0][0], 1024);
    }
}

void audio_flush(int n)
{
    if (!audio_kit.push) return;
    int pending = audio_pending();
    if (n > pending) n = pending;
    while (n > 0) {
        // The layer needs contiguous memory, so a flush across the ring's end takes two pushes:
        // 500 frames from position 8000 go as 192, then 308 from position 0.
        int run = AUDIO_RING - audio_read_pos;
        if (run > n) run = n;
        float(*frames)[2] = audio_ring + audio_read_pos;
        for (int i = 0; i < run; i++) {
            float e = sfx_mix(0.5);
            frames[i][0] += e;
            frames[i][1] += e;
        }
        audio_kit.push(&frames[0][0], run);
        // Advances by the whole run whatever push returns; frames the layer refuses are not sent
        // again.
        audio_read_pos = (audio_read_pos + run) % AUDIO_RING;
        n -= run;
    }
}

void audio_push(float x, const float *L, float d)
{
    if (audio_push_hook) audio_push_hook(x, L, d);
    // Ask the layer for its free space once per block of samples.
    if (--audio_block_left <= 0) {
        audio_block_left = AUDIO_BLOCK;
        if (audio_layer_ready()) {
            int n = audio_kit.expect();
            if (n > 0 && audio_pending() > n) audio_flush(n);
        }
    }
    // One slot stays free, since a completely full ring would have equal positions and look empty.
    int next = (audio_write_pos + 1) % AUDIO_RING;
    if (next == audio_read_pos) return;     // full: dropped
    float left = x, right = x;
    if (ZX_STEREO != 0) {
        // The middle channel goes to both sides at half weight, and 1.5 is the sum of the weights.
        // In the first spread a = 1 alone gives left 0.98 / 3, about 0.327, and right 0.
        float a = (L[1] + L[4]) / d, b = (L[2] + L[5]) / d, c = (L[3] + L[6]) / d;
        float g = x != 0 ? 0.98f : 0.0f;
        float beeper = L[0] / 2;
        if (ZX_STEREO < 2) {
            left = (beeper + ((a + b / 2) / 1.5f) / 2) * g;
            right = (beeper + ((c + b / 2) / 1.5f) / 2) * g;
        } else {
            left = (beeper + ((a + c / 2) / 1.5f) / 2) * g;
            right = (beeper + ((b + c / 2) / 1.5f) / 2) * g;
        }
    }
    int w = audio_write_pos;
    audio_ring[w][0] = left;
    audio_ring[w][1] = right;
    for (int i = 0; i < AUDIO_LEVELS; i++) audio_scope[i][w] = L[i];
    audio_write_pos = next;
}

void audio_shutdown(void)
{
    if (audio_kit.shutdown) audio_kit.shutdown();
}

// --- capture layer -------------------------------------------------------------

static float *capture_frames = 0;
static int capture_count = 0, capture_room = 0, capture_dropped = 0;

static int capture_isvalid(void) { return 1; }
static int capture_rate(void) { return AUDIO_RATE; }
static int capture_channels(void) { return 2; }
static int capture_expect(void) { return 1024; }

static int capture_push(const float *frames, int count)
{
    int take = count;
    if (take > capture_room - capture_count) take = capture_room - capture_count;
    if (take < 0) take = 0;
    memcpy(capture_frames + (size_t)capture_count * 2, frames, (size_t)take * 2 * sizeof(float));
    capture_count += take;
    capture_dropped += count - take;
    // Reports the full count even when some frames found no room; capture_dropped holds the
    // difference.
    return count;
}

int audio_capture_start(int max_frames)
{
    // Frees the buffer of an earlier capture and resets its counts before the new one is
    // allocated.
    audio_capture_stop();
    if (max_frames < 1) max_frames = 1;
    capture_frames = (float *)malloc((size_t)max_frames * 2 * sizeof(float));
    if (!capture_frames) return 0;
    capture_room = max_frames;
    capture_count = capture_dropped = 0;
    audio_kit = audio_kit_ops{0, capture_isvalid, capture_rate, capture_channels, capture_expect, capture_push, 0};
    return 1;
}

const float *audio_capture_frames(int *count)
{
    if (count) *count = capture_count;
    return capture_frames;
}

int audio_capture_dropped(void) { return capture_dropped; }

void audio_capture_drain(void) { audio_flush(audio_pending()); }

void audio_capture_stop(void)
{
    // Another layer installed in the meantime is left in place. Pointers obtained from
    // audio_capture_frames are invalid after the free below.
    if (audio_kit.push == capture_push) audio_kit = audio_kit_ops{};
    free(capture_frames);
    capture_frames = 0;
    capture_count = capture_room = capture_dropped = 0;
}

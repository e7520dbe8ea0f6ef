// The audio output ring: one stereo frame per period of the 44,100 Hz stream,
// the stereo spread of the sound chips' channels (ZX_STEREO), the waveform
// scope and the hand-over to the audio-output layer.
//
// The machine calls audio_push once per output sample. Frames wait in the
// ring and go to the output layer as fast as it can take them; the sound
// effects are mixed in on the way out. The output layer is a platform module
// (host/saudio.h) that fills `audio_kit`; without it (tools, tests) the ring
// fills and further frames are dropped. Main thread only.
#pragma once
#include <stdint.h>

enum {
    AUDIO_RATE = 44100,
    AUDIO_RING = 8192,          // frames; holds at most 8,191
    AUDIO_LEVELS = 7,           // beeper, chip 1 A B C, chip 2 A B C
    AUDIO_BLOCK = 64,           // pushes between two questions to the layer
    AUDIO_PRIME = 4096,         // frames of silence queued by audio_reset
};

// Set-up description of the output layer.
typedef struct saudio_desc {
    int sample_rate;
    int num_channels;
    int buffer_frames;          // frames per device callback
    int packet_frames;          // frames per packet of the layer's queue
    int num_packets;            // packets in the queue
} saudio_desc;

// The output layer's operations. All NULL: no layer.
typedef struct audio_kit_ops {
    int (*setup)(const saudio_desc *desc);  // 1 when a device plays
    int (*isvalid)(void);
    int (*sample_rate)(void);
    int (*channels)(void);
    int (*expect)(void);                    // frames the layer can take now
    int (*push)(const float *frames, int count);    // copies; frames taken
    void (*shutdown)(void);
} audio_kit_ops;
extern audio_kit_ops audio_kit;

// The description audio_init passes: 44,100 Hz, 2 channels, 1,024-frame
// buffer, 32 packets of 64 frames.
extern const saudio_desc audio_desc;

extern float audio_ring[AUDIO_RING][2];
extern int audio_write_pos;     // next frame to write
extern int audio_read_pos;      // next frame to send
// Per-level history, written at the same index as the ring frame.
extern float audio_scope[AUDIO_LEVELS][AUDIO_RING];

// Test seam: sees every audio_push call before the frame is made (NULL: none).
extern void (*audio_push_hook)(float mono, const float *levels, float divisor);

// Start-up: sets the layer up (when audio_kit has one), registers
// audio_shutdown at exit, then audio_reset. A layer that opened a device with
// another rate or channel count is fatal ("Cannot initialize audio [%dHz,%dch]");
// a layer without a device leaves the program silent.
void audio_init(void);
// Clears scope and ring and primes the layer with silence.
void audio_reset(void);
// Adds one frame: the mono sample, the seven levels and the divisor of the
// summed chip channels.
void audio_push(float mono, const float *levels, float divisor);
// Sends n ring frames to the layer, the sound effects mixed in.
void audio_flush(int n);
// Frames waiting in the ring.
int audio_pending(void);
// The factor (0.998 to 1.002) by which the pacer trims the frame rate so the
// machine makes as many samples as the output plays: the machine's sample
// period is a whole number of sixteenths of a T-state, a little short of the
// output's, and the output's clock is not the system's. It steers the ring
// towards AUDIO_PRIME / 2 frames; 1 without an output layer.
double audio_rate_trim(void);
void audio_shutdown(void);

// A layer that keeps every frame it is given in memory, for tools and tests:
// installs itself into audio_kit, room for max_frames (further frames are
// counted but dropped). The layer always has room for one block, so the ring
// keeps ahead of it as before a real device.
int audio_capture_start(int max_frames);
// The frames captured so far (interleaved left, right) and their count.
const float *audio_capture_frames(int *count);
// Frames given to the capture layer beyond its room.
int audio_capture_dropped(void);
// Sends every frame still in the ring to the layer.
void audio_capture_drain(void);
// Removes the capture layer and frees its memory.
void audio_capture_stop(void);

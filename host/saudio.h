// The audio-output layer over SDL2 audio: a fixed 44,100 Hz stereo float
// stream played by the system's device on its own callback thread, fed from a
// queue that the main thread fills. Logs as "saudio".
//
// saudio_install puts these functions into audio_kit (host/audio.h); start-up
// calls it before audio_init. When no device opens, the layer stays invalid
// and the program goes on silent.
#pragma once
#include "host/audio.h"

// Opens the device and the queue (packet_frames x num_packets frames);
// 1 when a device plays.
int saudio_setup(const saudio_desc *desc);
int saudio_isvalid(void);
int saudio_sample_rate(void);       // 0 while not valid
int saudio_channels(void);          // 0 while not valid
// Frames the queue can take now (read under the queue's lock).
int saudio_expect(void);
// Copies up to count interleaved frames into the queue; the frames taken.
int saudio_push(const float *frames, int count);
void saudio_shutdown(void);

void saudio_install(void);
